// vorfix: the database repair utility. Starts the platform and the terminal's key decoder
// and hands over to the utility's start (repair/fix_main), which runs the menu until
// "Конец работы"; the program leaves only through the exit routine.
#include "platform/pf_init.h"
#include "platform/pf_term.h"
#include "platform/pf_termkeys.h"
#include "repair/fix_main.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  pf_frontend_init();
  pf_termkeys_install();
  fix_main(argc, argv);
}
