// The repair utility's keyboard reader: BIOS keys (through the platform's key source) turned
// into key codes with its own Russian layout, F9 switching between Latin and Russian. There is
// no keyboard driver in the utility.
#pragma once
#include <cstdint>

using UkbdKey = int16_t;  // the kernel's KeyCode scheme: characters positive, special keys -scan

// The codes the utility's windows answer.
enum : int16_t {
  UKEY_NONE = 0,
  UKEY_ESC = -1,
  UKEY_BACKSPACE = -14,
  UKEY_ENTER = -28,
  UKEY_F9 = -67,
  UKEY_HOME = -71,
  UKEY_UP = -72,
  UKEY_PGUP = -73,
  UKEY_GREY_MINUS = -74,
  UKEY_LEFT = -75,
  UKEY_CENTRE = -76,
  UKEY_RIGHT = -77,
  UKEY_GREY_PLUS = -78,
  UKEY_END = -79,
  UKEY_DOWN = -80,
  UKEY_PGDN = -81,
  UKEY_CTRL_F9 = -102,
};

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
UkbdKey ukbd_decode(uint16_t word, uint8_t shift_flags);
// Waits for a key (a pending Ctrl-Break is handed to the break handler first) and decodes it.
UkbdKey ukbd_read_key();
void ukbd_reset();  // start-up state: layout enabled, Latin, first pair, no break handler
