// FIX_PHYS: the physical check of area files: length, space maps and the directories of
// data blocks made consistent with the block formats, read and written straight through the
// file. Run by the menu entries "Коррекция структуры области" and "... всех областей".
#pragma once

void fix_menu_check_area_blocks();
void fix_menu_check_all_blocks();
// Checks and mends one open area; false when it stopped at a read or write failure (which it
// reported) or could not keep its copy of the file.
bool fix_check_area_blocks(int area);
