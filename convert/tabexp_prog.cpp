// Program entry of TABEXP: starts the platform (which takes the command line into CP866) and ends
// with the exit code of exp_main.
#include "convert/tabexp.h"
#include "platform/pf_exit.h"
#include "platform/pf_init.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  pf_exit(exp_main(argc, argv));
}
