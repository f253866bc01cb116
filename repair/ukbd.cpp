// The repair utility's keyboard reader over the BIOS keyboard service of the platform. The
// menu, the message viewer and the one-line input read their keys here.
//
// Layout tables by scan code (both pairs hold the same characters; 0 = no entry):
//   02h-0Dh  1 .. =   lower "1234567890-="   upper !"#;:,.*()_+
//   10h-1Bh  Q .. ]   "йцукенгшщзхё"          "ЙЦУКЕНГШЩЗХЁ"
//   1Eh-29h  A .. `   "фывапролджэъ"          "ФЫВАПРОЛДЖЭЪ"
//   2Bh      \        э                       Э
//   2Ch-34h  Z .. .   "ячсмитьбю"             "ЯЧСМИТЬБЮ"
//   35h      /        /                       ?
// Keypad with Num Lock on, 47h-53h: 7 8 9 - 4 5 6 + 1 2 3 0 .
#include "repair/ukbd.h"

#include <cstring>

#include "platform/pf_clock.h"
#include "platform/pf_keys.h"
#include "platform/pf_cp866.h"
#include "platform/pf_signal.h"
#include "platform/pf_term.h"

UkbdState ukbd_state = {1, 1, 0, nullptr};

namespace {

constexpr int TABLE_SIZE = 0x36;  // scan codes 00h..35h

struct Layout {
  uint8_t lower[TABLE_SIZE];
  uint8_t upper[TABLE_SIZE];
};

// Places a run of characters at consecutive scan codes.
constexpr void put_run(uint8_t* t, int scan, const uint8_t* chars) {
  for (int i = 0; chars[i]; i++) t[scan + i] = chars[i];
}

Layout make_layout() {
  Layout l{};
  put_run(l.lower, 0x02, reinterpret_cast<const uint8_t*>("1234567890-="));
  put_run(l.upper, 0x02, reinterpret_cast<const uint8_t*>("!\"#;:,.*()_+"));
  put_run(l.lower, 0x10, "йцукенгшщзхё"_cp);
  put_run(l.upper, 0x10, "ЙЦУКЕНГШЩЗХЁ"_cp);
  put_run(l.lower, 0x1E, "фывапролджэъ"_cp);
  put_run(l.upper, 0x1E, "ФЫВАПРОЛДЖЭЪ"_cp);
  put_run(l.lower, 0x2B, "э"_cp);
  put_run(l.upper, 0x2B, "Э"_cp);
  put_run(l.lower, 0x2C, "ячсмитьбю"_cp);
  put_run(l.upper, 0x2C, "ЯЧСМИТЬБЮ"_cp);
  l.lower[0x35] = '/';
  l.upper[0x35] = '?';
  return l;
}

const Layout pairs[2] = {make_layout(), make_layout()};

constexpr uint8_t KEYPAD_FIRST = 0x47, KEYPAD_LAST = 0x53;
const char keypad[] = "789-456+1230.";

enum : uint8_t {
  SCAN_ESC = 0x01, SCAN_BACKSPACE = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C, SCAN_GREY_STAR = 0x37,
  SCAN_F1 = 0x3B, SCAN_KEYPAD_MINUS = 0x4A, SCAN_KEYPAD_PLUS = 0x4E, SCAN_NOT_SPECIAL = 0x5C,
};
constexpr uint8_t SHIFT_EITHER = 0x03, NUM_LOCK = 0x20, CAPS_LOCK = 0x40;
// Shift with a keypad key has a code of its own: scan + 70.
constexpr int KEYPAD_SHIFTED = 0x46;

}  // namespace

void ukbd_reset() { ukbd_state = {1, 1, 0, nullptr}; }

KeyCode ukbd_decode(uint16_t word, uint8_t flags) {
  int scan = word >> 8;
  uint8_t ch = static_cast<uint8_t>(word & 0xFF);
  bool shift = (flags & SHIFT_EITHER) != 0, caps = (flags & CAPS_LOCK) != 0;
  if (scan >= KEYPAD_FIRST && scan <= KEYPAD_LAST) {
    if ((flags & NUM_LOCK) && ch && scan != SCAN_KEYPAD_MINUS && scan != SCAN_KEYPAD_PLUS)
      return static_cast<uint8_t>(keypad[scan - KEYPAD_FIRST]);
    if (shift) scan += KEYPAD_SHIFTED;
  }
  if (ch == 0 || (scan >= SCAN_F1 && scan != SCAN_NOT_SPECIAL)) {
    if (ch == 0 && scan >= 0x10 && scan <= 0x34) return KEY_NONE;  // Alt with a letter
    KeyCode code = static_cast<KeyCode>(-scan);
    if (code == KEY_CTRL_F9) ukbd_state.pair ^= 1;
    if (code == KEY_F9) ukbd_state.latin = ukbd_state.latin ? 0 : 1;
    return code;
  }
  switch (scan) {
    case SCAN_ESC: return KEY_ESC;
    case SCAN_BACKSPACE: return shift ? KEY_SHIFT_BACKSPACE : KEY_BACKSPACE;
    case SCAN_TAB: return ch == 0x09 ? KEY_TAB : KEY_BACKTAB;
    case SCAN_ENTER: return shift ? KEY_SHIFT_ENTER : KEY_ENTER;
    case SCAN_GREY_STAR: return KEY_PRTSC;
    default: break;
  }
  if (ch < 0x20 || ch >= 0x80 || !ukbd_state.russian_enabled || ukbd_state.latin || scan < 0x02 ||
      scan >= TABLE_SIZE)
    return ch;
  const Layout& l = pairs[ukbd_state.pair & 1];
  uint8_t c = (shift || caps) ? l.upper[scan] : l.lower[scan];
  return c ? c : ch;
}

KeyCode ukbd_read_key() {
  // DOS noticed a Ctrl-Break at its console checks; the wait checks between its tests for a
  // key, resting now and then while a person types at the terminal instead of spinning.
  for (uint32_t polls = 0; pf_bios_key_peek() == 0; polls++) {
    if (pf_console_check()) {
      pf_break_clear();
      if (ukbd_state.break_handler) ukbd_state.break_handler();
    }
    if (pf_term_active() && polls % 8 == 7) pf_delay(1);
  }
  uint16_t word = pf_bios_key_read();
  return ukbd_decode(word, pf_bios_shift_flags());
}
