// vek, the first pass of the picture print server: translates a G-code picture file into the
// display list "prg.run" for vekband. The program only binds the platform to the translator.
#include "platform/pf_exit.h"
#include "platform/pf_init.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "printsrv/vek/vek.h"

namespace {
VekContext vk;
// A run can end inside a key read (the end of a key script); the stacks go all the same.
void vek_on_exit() { trn_release(vk); }
}  // namespace

int main(int argc, char** argv) {
  pf_init(argc, argv);
  vek_context_init(vk);
  pf_exit_on_close(vek_on_exit);
  if (pf_keys_interactive()) {
    vk.key_peek = pf_bios_key_peek;
    vk.key_read = pf_bios_key_read;
  }
  vk.break_poll = pf_console_check;
  pf_exit(trn_main(vk, argc, argv));
}
