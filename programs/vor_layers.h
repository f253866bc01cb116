// The start that vorrun and vordev share: the platform, then each layer's init, which fills the
// hooks through which the layers below reach it. Both programs then hand over to vs_main_run;
// vordev sets its tool settings in between.
#pragma once

void vor_layers_init(int argc, char** argv);
