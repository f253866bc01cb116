// keyprobe: a test program for the platform's key source. It starts the platform, reads keys
// through the BIOS keyboard service and prints each as "WORD FLAGS" (hex); the characters go to
// the text screen one cell after another, so that dumps show what was typed. ESC ends it with
// code 0. With -p it waits by testing for keys (and checking the console) instead of blocking,
// printing the tests each key took and "break" for each Ctrl-Break seen.
#include <cstdio>
#include <cstring>

#include "platform/pf_clock.h"
#include "platform/pf_console.h"
#include "platform/pf_exit.h"
#include "platform/pf_init.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "platform/pf_video.h"

namespace {
void say(const char* line) { pf_con_puts(reinterpret_cast<const uint8_t*>(line)); }

void show(int n, uint16_t word) {
  int cell = n % (PF_ROWS * PF_COLS);
  uint8_t* c = pf_text_cell(cell / PF_COLS, cell % PF_COLS);
  c[0] = static_cast<uint8_t>(word & 0xFF);
  c[1] = 0x07;
  pf_video.cursor_row = (cell + 1) / PF_COLS % PF_ROWS;
  pf_video.cursor_col = (cell + 1) % PF_COLS;
}
}  // namespace

int main(int argc, char** argv) {
  pf_init(argc, argv);
  bool polling = argc > 1 && std::strcmp(argv[1], "-p") == 0;
  for (int n = 0;; n++) {
    unsigned tests = 0;
    if (polling) {
      for (;;) {
        if (pf_console_check()) {
          pf_break_clear();
          say("break\n");
        }
        tests++;
        if (pf_bios_key_peek() != 0) break;
      }
    }
    uint16_t word = pf_bios_key_read();
    char line[64];
    if (polling)
      std::snprintf(line, sizeof line, "%04X %02X after %u tests\n", word, pf_bios_shift_flags(), tests);
    else
      std::snprintf(line, sizeof line, "%04X %02X\n", word, pf_bios_shift_flags());
    say(line);
    pf_con_flush();  // a test that signals the probe waits for this line
    show(n, word);
    if (word == 0x011B) pf_exit(0);
  }
}
