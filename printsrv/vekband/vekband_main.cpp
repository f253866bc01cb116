// vekband, the second pass of the picture print server: replays the display list "prg.run"
// band by band into the spool file "VEK3PRN.RU~" for vekspool. The program only binds the
// platform to the main loop.
#include <memory>

#include "platform/pf_console.h"
#include "platform/pf_exit.h"
#include "platform/pf_init.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "printsrv/vekband/pdrv.h"
#include "printsrv/vekband/vekband.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  // The band buffer is a quarter of a megabyte: the context lives on the heap.
  std::unique_ptr<VekbandContext> vb(new VekbandContext);
  vekband_context_init(*vb);
  pdrv_reset();
  // Esc and Ctrl-C are looked for only where someone can type them: otherwise every test for
  // a key would count towards the end of input.
  if (pf_keys_interactive()) {
    vb->key_peek = pf_bios_key_peek;
    vb->key_read = pf_bios_key_read;
  }
  vb->break_poll = pf_console_check;
  int code = rast_main(*vb, argc, argv);
  pf_con_flush();
  pf_exit(code);
}
