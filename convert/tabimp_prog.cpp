// Program entry of TABIMP: starts the platform (which takes the command line into CP866) and ends
// with the exit code of imp_main.
#include "convert/tabimp.h"
#include "platform/pf_exit.h"
#include "platform/pf_init.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  pf_exit(imp_main(argc, argv));
}
