// vorrun: the runtime program. Starts the platform and the layers (vor_layers_init) and hands
// over to the start-up of VS_MAIN, which ends in the main loop. The program leaves only
// through the exit routine.
#include "kernel/vs_main.h"
#include "programs/vor_layers.h"

int main(int argc, char** argv) {
  vor_layers_init(argc, argv);
  vs_main_run(argc, argv);
}
