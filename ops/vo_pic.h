// Picture operations of formulas: Рисунок (a text as a picture value), Нарисовать (a picture
// drawn into the current container's window, or the picture cursor shown) and График (the
// application's chart frame called). Installed in the operation table by vo_pic_init.
#pragma once

// Installs the handlers in the operation table; vorrun's start-up calls it once.
void vo_pic_init();
