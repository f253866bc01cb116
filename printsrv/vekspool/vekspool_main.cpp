// vekspool, the third pass of the picture print server: copies the spool file of vekband to
// the printer on LPT1 or LPT2. The program only binds the platform to the spooler.
#include "platform/pf_exit.h"
#include "platform/pf_init.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "printsrv/vekspool/vekspool.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  static SpoolerContext sp;
  spooler_context_init(sp);
  if (pf_keys_interactive()) {
    sp.key_peek = pf_bios_key_peek;
    sp.key_read = pf_bios_key_read;
  }
  sp.break_poll = pf_console_check;
  pf_exit(spooler_main(sp, argc, argv));
}
