// vordev: the tool environment, vorrun with the tool settings. Starts the platform and the
// layers as vorrun does, sets the tool build's settings and its ОтмФунк (vd_tool_init) and
// hands over to the same start-up. The program leaves only through the exit routine.
#include "kernel/vs_main.h"
#include "programs/vor_layers.h"
#include "toolenv/vd_tool.h"

int main(int argc, char** argv) {
  vor_layers_init(argc, argv);
  vd_tool_init();
  vs_main_run(argc, argv);
}
