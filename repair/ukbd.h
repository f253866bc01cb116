// The repair utility's keyboard reader: BIOS keys (through the platform's key source) turned
// into key codes with its own Russian layout, F9 switching between Latin and Russian. There is
// no keyboard driver in the utility.
#pragma once
#include <cstdint>

#include "platform/pf_keycode.h"

struct UkbdState {
  uint8_t russian_enabled;  // 1: the layout applies at all
  uint16_t latin;           // 0 Russian, non-zero Latin
  int pair;                 // the table pair in use, 0 or 1 (both hold the same characters)
  // The handler of a Ctrl-Break noticed while waiting for a key; unset, it is passed over.
  void (*break_handler)();
};
extern UkbdState ukbd_state;

// Turns a BIOS key word and the shift flags into a key code, switching the layout state on F9
// and the table pair on CTRL-F9.
KeyCode ukbd_decode(uint16_t word, uint8_t shift_flags);
// Waits for a key (a pending Ctrl-Break is handed to the break handler first) and decodes it.
KeyCode ukbd_read_key();
void ukbd_reset();  // start-up state: layout enabled, Latin, first pair, no break handler
