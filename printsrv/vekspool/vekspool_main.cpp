// vekspool, the third pass of the picture print server: copies the spool file of vekband to
// the printer on LPT1 or LPT2. The program only binds the platform to the spooler.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "platform/pf_init.h"
#include "platform/pf_keys.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"
#include "printsrv/vekspool/vekspool.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  // The file name is a DOS name in CP866, like every name the system handles; the report of a
  // bad argument goes back to the terminal in UTF-8.
  static std::vector<std::string> args(static_cast<size_t>(argc));
  static std::vector<char*> argv866(static_cast<size_t>(argc) + 1, nullptr);
  for (int i = 0; i < argc; i++) {
    utf8_to_cp866(argv[i], std::strlen(argv[i]), args[static_cast<size_t>(i)]);
    argv866[static_cast<size_t>(i)] = args[static_cast<size_t>(i)].data();
  }
  static SpoolerContext sp;
  spooler_context_init(sp);
  // Esc and Ctrl-C are looked for only where someone can type them: with stdin not a
  // terminal and no key script every test for a key would count towards the end of input.
  if (pf_setting("VOR_KEYS") || isatty(STDIN_FILENO)) {
    sp.key_peek = pf_bios_key_peek;
    sp.key_read = pf_bios_key_read;
  }
  sp.break_poll = pf_console_check;
  pf_exit(spooler_main(sp, argc, argv866.data()));
}
