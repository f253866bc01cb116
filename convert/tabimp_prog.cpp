// Program entry of TABIMP: starts the platform, takes the command line into CP866 and ends
// with the exit code of imp_main.
#include "convert/conv_args.h"
#include "convert/tabimp.h"
#include "platform/pf_exit.h"
#include "platform/pf_init.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  conv_args_to_cp866(argc, argv);
  pf_exit(imp_main(argc, argv));
}
