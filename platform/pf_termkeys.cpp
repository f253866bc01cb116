// The terminal's key decoder: turns what a terminal sends into the BIOS key events of an AT
// keyboard, and the key pump that reads the terminal for the key source. The terminal front
// end (pf_term) draws; this module listens. The kernel's keyboard driver reads the events.
//
// What the terminal sends                       BIOS event (word, flags)  key code
// ---------------------------------------------------------------------------------------
// printable ASCII                               US key's scan, Shift      as typed; the
//                                               when shifted              Russian layout
//                                                                          (F9) applies
// other UTF-8 text (Cyrillic ...)               scan 0, CP866 character   as typed
// CR / keypad Enter (ESC O M)                   1C0D / E00D               ENTER
// Tab, CSI Z                                    0F09, 0F00 + Shift        TAB, BACKTAB
// DEL (7Fh) or BS (08h)                         0E08                      BACKSPACE
// ESC alone (nothing follows within 30 ms)      011B                      ESC
// ESC + key                                     Alt + key                 ALT-..., macros
// Ctrl-A .. Ctrl-Z (01h-1Ah)                    letter scan, Ctrl         the characters
// Ctrl-C (03h)                                  Ctrl-Break                (the break question)
// F1-F10 (SS3 P-S, CSI 11~-21~, CSI [A-[E),     3B00.., Shift 5400..,     F1.., SHIFT-F..,
//   modifiers as CSI 1;m P or CSI n;m ~          Ctrl 5E00.., Alt 6800..   CTRL-F.., ALT-F..
// arrows, Home, End, PgUp, PgDn, Ins, Del,      4700.. (grey keys), with  HOME.., SHIFT-HOME..,
//   keypad 5 (CSI E); CSI 1;m X, CSI n;m ~,       Shift the keypad word,  CTRL-LEFT..,
//   rxvt CSI a-d, SS3 a-d, CSI n$, CSI n^          Ctrl 7300..             REPEAT (Shift-5)
// keypad - + * / digits (application keypad:   4A2D 4E2B 372A E02F ...   MINUS PLUS PRTSC ...
//   SS3 m k j o p-y n; kitty CSI 57399..57414u)
// modified Enter, Tab, Backspace, letters       as the key with those     (see fallbacks)
//   (CSI 13;2u, CSI 27;2;13~ ...)                modifiers
//
// Fallbacks for keys a terminal cannot send (each takes a combination that gives no key on
// DOS, so nothing is lost):
//   SHIFT-ENTER      Shift-Enter when the terminal reports it; else Alt-Enter (ESC CR),
//                    Ctrl-Enter or Ctrl-J (LF)
//   SHIFT-BACKSPACE  Shift-Backspace when reported; else Alt-Backspace (ESC DEL)
//   MINUS, PLUS      keypad - and + in application keypad mode; else F11 and F12
//   SHIFT-MINUS/PLUS Shift-F11, Shift-F12
//   PRTSC            keypad *; else Alt-F12;   CTRL-PRTSC: Alt-F11
//   SHIFT-HOME ..    Alt with the grey keys (Home, Up, PgUp, Left, Right, End, Down, PgDn,
//   SHIFT-DEL        Ins, Del, keypad 5) gives their Shift forms, for terminals that keep
//                    Shift-PgUp and Shift-Ins to themselves
#include "platform/pf_termkeys.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pf_cp866.h"
#include "platform/pf_signal.h"
#include "platform/pf_term.h"

namespace {
constexpr uint8_t SH = PF_SHIFT_LEFT, CT = PF_SHIFT_CTRL, AL = PF_SHIFT_ALT;
constexpr uint8_t ESC = 0x1B;

// Modifiers as xterm counts them in "CSI 1;m": m - 1 = Shift 1, Alt 2, Ctrl 4, Meta 8.
enum : int { MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4 };

int mods_of_param(int m) {
  if (m < 2) return 0;
  int bits = m - 1;
  int mods = bits & (MOD_SHIFT | MOD_ALT | MOD_CTRL);
  if (bits & 8) mods |= MOD_ALT;  // Meta counts as Alt
  return mods;
}

// Keys that are not characters.
enum TermKey : int {
  K_NONE, K_F1, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12,
  K_HOME, K_UP, K_PGUP, K_LEFT, K_BEGIN, K_RIGHT, K_END, K_DOWN, K_PGDN, K_INS, K_DEL,
  K_KP_MINUS, K_KP_PLUS, K_KP_ENTER, K_KP_MUL, K_KP_DIV, K_ENTER, K_TAB, K_BACKSPACE, K_ESC,
};

// The grey keys in keypad order: scan code, the keypad character Shift gives with it, and the
// Ctrl word's scan code.
struct NavKey {
  TermKey key;
  uint8_t scan, pad_char, ctrl_scan;
};
constexpr NavKey nav_keys[] = {
    {K_HOME, 0x47, '7', 0x77}, {K_UP, 0x48, '8', 0x8D},   {K_PGUP, 0x49, '9', 0x84},
    {K_LEFT, 0x4B, '4', 0x73}, {K_BEGIN, 0x4C, '5', 0x8F}, {K_RIGHT, 0x4D, '6', 0x74},
    {K_END, 0x4F, '1', 0x75},  {K_DOWN, 0x50, '2', 0x91}, {K_PGDN, 0x51, '3', 0x76},
    {K_INS, 0x52, '0', 0x92},  {K_DEL, 0x53, '.', 0x93},
};

PfTermKey ev(uint16_t word, uint8_t shift) {
  return PfTermKey{false, PfKeyEvent{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), shift}};
}

// The BIOS event of a special key with modifiers; false for none.
bool special_event(TermKey k, int mods, PfTermKey* out) {
  bool shift = mods & MOD_SHIFT, alt = mods & MOD_ALT, ctrl = mods & MOD_CTRL;
  if (k >= K_F1 && k <= K_F10) {
    int i = k - K_F1;
    if (alt) *out = ev(static_cast<uint16_t>((0x68 + i) << 8), AL);
    else if (ctrl) *out = ev(static_cast<uint16_t>((0x5E + i) << 8), CT);
    else if (shift) *out = ev(static_cast<uint16_t>((0x54 + i) << 8), SH);
    else *out = ev(static_cast<uint16_t>((0x3B + i) << 8), 0);
    return true;
  }
  switch (k) {
    case K_F11:
      if (alt) *out = ev(0x7200, CT);  // CTRL-PRTSC
      else if (ctrl) *out = ev(0x8900, CT);
      else *out = ev(0x4A2D, shift ? SH : 0);  // MINUS, SHIFT-MINUS
      return true;
    case K_F12:
      if (alt) *out = ev(0x372A, 0);  // PRTSC
      else if (ctrl) *out = ev(0x8A00, CT);
      else *out = ev(0x4E2B, shift ? SH : 0);  // PLUS, SHIFT-PLUS
      return true;
    case K_KP_MINUS:
      *out = ctrl ? ev(0x8E00, CT) : ev(0x4A2D, shift || alt ? SH : 0);
      return true;
    case K_KP_PLUS:
      *out = ctrl ? ev(0x9000, CT) : ev(0x4E2B, shift || alt ? SH : 0);
      return true;
    case K_KP_MUL: *out = ev(0x372A, shift ? SH : 0); return true;
    case K_KP_DIV: *out = ev(0xE02F, shift ? SH : 0); return true;
    case K_KP_ENTER: *out = ev(0xE00D, mods ? SH : 0); return true;
    case K_ENTER: *out = ev(0x1C0D, mods ? SH : 0); return true;  // any modifier: SHIFT-ENTER
    case K_TAB:
      if (ctrl) *out = ev(0x9400, CT);
      else if (alt) *out = ev(0xA500, AL);
      else *out = shift ? ev(0x0F00, SH) : ev(0x0F09, 0);
      return true;
    case K_BACKSPACE:
      *out = ctrl ? ev(0x0E7F, CT) : ev(0x0E08, shift || alt ? SH : 0);
      return true;
    case K_ESC: *out = ev(0x011B, 0); return true;
    default: break;
  }
  for (const NavKey& n : nav_keys) {
    if (n.key != k) continue;
    if (ctrl) *out = ev(static_cast<uint16_t>(n.ctrl_scan << 8), CT);
    else if (shift || alt) *out = ev(static_cast<uint16_t>(n.scan << 8 | n.pad_char), SH);
    else *out = ev(static_cast<uint16_t>(n.scan << 8), 0);
    return true;
  }
  return false;
}

// The US keyboard: the key of each printable ASCII character, and whether Shift types it.
struct KeyRow {
  uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
constexpr KeyRow us_rows[] = {{0x02, "1234567890-=", "!@#$%^&*()_+"},
                              {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
                              {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
                              {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"}};
// The keys of the Russian layout, for Alt with a Cyrillic letter typed in the terminal's own
// Russian layout: the letter's key is the macro slot.
struct RuRow {
  uint8_t first_scan;
  const uint8_t* letters;
};
const RuRow ru_rows[] = {{0x10, "йцукенгшщзхъ"_cp}, {0x1E, "фывапролджэё"_cp}, {0x2C, "ячсмитьбю"_cp}};

// Scan code of an ASCII character's key (0 none); *shifted tells whether Shift types it.
uint8_t ascii_scan(uint8_t c, bool* shifted) {
  *shifted = false;
  if (c == ' ') return 0x39;
  for (const KeyRow& r : us_rows) {
    if (const char* p = std::strchr(r.plain, c); p && c)
      return static_cast<uint8_t>(r.first_scan + (p - r.plain));
    if (const char* p = std::strchr(r.shifted, c); p && c) {
      *shifted = true;
      return static_cast<uint8_t>(r.first_scan + (p - r.shifted));
    }
  }
  return 0;
}

uint8_t cyrillic_scan(uint8_t c) {
  uint8_t lower = cp866_to_lower[c];
  for (const RuRow& r : ru_rows)
    for (int k = 0; r.letters[k]; k++)
      if (r.letters[k] == lower) return static_cast<uint8_t>(r.first_scan + k);
  return 0;
}

// The event of a character (CP866) with modifiers; false for none.
bool char_event(uint8_t c, int mods, PfTermKey* out) {
  bool shifted = false;
  uint8_t scan = c < 0x80 ? ascii_scan(c, &shifted) : cyrillic_scan(c);
  if (mods & MOD_ALT) {
    if (c == ' ') {
      *out = ev(0x3920, AL);
      return true;
    }
    const char* top = "1234567890-=";
    if (const char* p = std::strchr(top, c); p && c) {
      *out = ev(static_cast<uint16_t>((0x78 + (p - top)) << 8), AL);
      return true;
    }
    if (!scan) return false;
    *out = ev(static_cast<uint16_t>(scan << 8), AL);
    return true;
  }
  if (mods & MOD_CTRL) {
    if (c == 'c' || c == 'C') {
      *out = PfTermKey{true, {}};
      return true;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      *out = ev(static_cast<uint16_t>(scan << 8 | (c & 0x1F)), CT);
      return true;
    }
    switch (c) {
      case '[': *out = ev(0x1A1B, CT); return true;
      case ']': *out = ev(0x1B1D, CT); return true;
      case '\\': *out = ev(0x2B1C, CT); return true;
      case '6': case '^': *out = ev(0x071E, CT); return true;
      case '-': case '_': *out = ev(0x0C1F, CT); return true;
      case '2': case '@': case ' ': *out = ev(0x0300, CT); return true;
      default: break;
    }
  }
  if (c == 0) return false;
  bool shift = shifted || (mods & MOD_SHIFT);
  *out = ev(static_cast<uint16_t>(scan << 8 | c), shift ? SH : 0);
  return true;
}

// A control byte (00h-1Fh, 7Fh) as typed, with Alt when an ESC came before it.
bool control_event(uint8_t b, bool alt, PfTermKey* out) {
  int mods = alt ? MOD_ALT : 0;
  switch (b) {
    case 0x0D: return special_event(K_ENTER, mods, out);
    case 0x0A: return special_event(K_ENTER, MOD_CTRL, out);  // Ctrl-J: SHIFT-ENTER
    case 0x09: return special_event(K_TAB, mods, out);
    case 0x08: case 0x7F: return special_event(K_BACKSPACE, mods, out);
    case 0x03: *out = PfTermKey{true, {}}; return true;
    case 0x00: *out = ev(0x0300, CT); return true;
    case 0x1C: *out = ev(0x2B1C, CT); return true;
    case 0x1D: *out = ev(0x1B1D, CT); return true;
    case 0x1E: *out = ev(0x071E, CT); return true;
    case 0x1F: *out = ev(0x0C1F, CT); return true;
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) {
    uint8_t letter = static_cast<uint8_t>('a' + b - 1);
    if (alt) return char_event(letter, MOD_ALT, out);
    bool shifted;
    *out = ev(static_cast<uint16_t>(ascii_scan(letter, &shifted) << 8 | b), CT);
    return true;
  }
  return false;
}

// The key of a Unicode code point that CSI u and modifyOtherKeys report.
bool codepoint_event(uint32_t cp, int mods, PfTermKey* out) {
  switch (cp) {
    case 13: return special_event(K_ENTER, mods, out);
    case 9: return special_event(K_TAB, mods, out);
    case 127: case 8: return special_event(K_BACKSPACE, mods, out);
    case 27: return special_event(K_ESC, mods, out);
    case 57412: return special_event(K_KP_MINUS, mods, out);
    case 57413: return special_event(K_KP_PLUS, mods, out);
    case 57414: return special_event(K_KP_ENTER, mods, out);
    case 57411: return special_event(K_KP_MUL, mods, out);
    case 57410: return special_event(K_KP_DIV, mods, out);
    default: break;
  }
  if (cp >= 57399 && cp <= 57409) {  // keypad 0-9 and the decimal point
    static const uint16_t words[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35,
                                     0x4D36, 0x4737, 0x4838, 0x4939, 0x532E};
    uint16_t w = words[cp - 57399];
    if (mods & MOD_SHIFT) *out = ev(static_cast<uint16_t>(w & 0xFF00), SH);
    else *out = ev(w, 0);
    return true;
  }
  int b = cp < 0x80 ? static_cast<int>(cp) : cp866_from_unicode(cp);
  if (b <= 0) return false;
  return char_event(static_cast<uint8_t>(b), mods, out);
}

// CSI n ~ numbers.
TermKey tilde_key(int n) {
  switch (n) {
    case 1: case 7: return K_HOME;
    case 2: return K_INS;
    case 3: return K_DEL;
    case 4: case 8: return K_END;
    case 5: return K_PGUP;
    case 6: return K_PGDN;
    case 11: return K_F1;
    case 12: return K_F2;
    case 13: return K_F3;
    case 14: return K_F4;
    case 15: return K_F5;
    case 17: return K_F6;
    case 18: return K_F7;
    case 19: return K_F8;
    case 20: return K_F9;
    case 21: return K_F10;
    case 23: return K_F11;
    case 24: return K_F12;
    default: return K_NONE;
  }
}

// Final letters of CSI and SS3 sequences.
TermKey letter_key(uint8_t f, bool ss3) {
  switch (f) {
    case 'A': return K_UP;
    case 'B': return K_DOWN;
    case 'C': return K_RIGHT;
    case 'D': return K_LEFT;
    case 'H': return K_HOME;
    case 'F': return K_END;
    case 'E': return K_BEGIN;
    case 'P': return K_F1;
    case 'Q': return K_F2;
    case 'R': return K_F3;
    case 'S': return K_F4;
    default: break;
  }
  if (!ss3) return K_NONE;
  switch (f) {
    case 'M': return K_KP_ENTER;
    case 'm': return K_KP_MINUS;
    case 'k': return K_KP_PLUS;
    case 'j': return K_KP_MUL;
    case 'o': return K_KP_DIV;
    default: return K_NONE;
  }
}

struct Params {
  int v[4];
  int count;
  uint8_t private_mark;  // '<', '=', '>', '?' or 0
};

void emit(std::vector<PfTermKey>& out, bool ok, const PfTermKey& k) {
  if (ok) out.push_back(k);
}

// A whole CSI sequence: parameters and the final byte.
void decode_csi(const Params& p, uint8_t final, std::vector<PfTermKey>& out) {
  PfTermKey k{};
  int p0 = p.count > 0 ? p.v[0] : 0;
  int mods = p.count > 1 ? mods_of_param(p.v[1]) : 0;
  if (p.private_mark) return;  // replies and reports, not keys
  switch (final) {
    case '~':
      if (p0 == 27 && p.count >= 3) {  // xterm modifyOtherKeys: CSI 27;m;code~
        emit(out, codepoint_event(static_cast<uint32_t>(p.v[2]), mods_of_param(p.v[1]), &k), k);
        return;
      }
      emit(out, special_event(tilde_key(p0), mods, &k), k);
      return;
    case '$':  // rxvt: Shift
      emit(out, special_event(tilde_key(p0), MOD_SHIFT, &k), k);
      return;
    case '^':  // rxvt: Ctrl
      emit(out, special_event(tilde_key(p0), MOD_CTRL, &k), k);
      return;
    case '@':  // rxvt: Ctrl-Shift
      emit(out, special_event(tilde_key(p0), MOD_CTRL | MOD_SHIFT, &k), k);
      return;
    case 'u':  // CSI code;m u
      if (p.count >= 1) emit(out, codepoint_event(static_cast<uint32_t>(p0), mods, &k), k);
      return;
    case 'Z': emit(out, special_event(K_TAB, MOD_SHIFT, &k), k); return;
    case 'a': emit(out, special_event(K_UP, MOD_SHIFT, &k), k); return;  // rxvt Shift arrows
    case 'b': emit(out, special_event(K_DOWN, MOD_SHIFT, &k), k); return;
    case 'c': emit(out, special_event(K_RIGHT, MOD_SHIFT, &k), k); return;
    case 'd': emit(out, special_event(K_LEFT, MOD_SHIFT, &k), k); return;
    default: break;
  }
  emit(out, special_event(letter_key(final, false), mods, &k), k);
}

void decode_ss3(int mods, uint8_t f, std::vector<PfTermKey>& out) {
  PfTermKey k{};
  if (f >= 'p' && f <= 'y') {  // keypad digits in application mode
    static const uint16_t words[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                     0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
    out.push_back(ev(words[f - 'p'], 0));
    return;
  }
  if (f == 'n') {
    out.push_back(ev(0x532E, 0));
    return;
  }
  if (f >= 'a' && f <= 'd') {  // rxvt: Ctrl with the arrows
    static const TermKey arrows[] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};
    emit(out, special_event(arrows[f - 'a'], MOD_CTRL, &k), k);
    return;
  }
  emit(out, special_event(letter_key(f, true), mods, &k), k);
}

// Length of the UTF-8 character that starts with b (0 for a byte that cannot start one).
int utf8_length(uint8_t b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

uint32_t utf8_value(const uint8_t* s, int len) {
  uint32_t c = len == 1 ? s[0] : len == 2 ? (s[0] & 0x1Fu) : len == 3 ? (s[0] & 0x0Fu) : (s[0] & 0x07u);
  for (int k = 1; k < len; k++) {
    if ((s[k] & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = c << 6 | (s[k] & 0x3Fu);
  }
  return c;
}

// One character (a control byte or UTF-8 text) at s[0..n), with Alt when alt. Returns the
// bytes it takes, 0 when the character is not complete yet.
int decode_char(const uint8_t* s, int n, bool alt, std::vector<PfTermKey>& out) {
  PfTermKey k{};
  uint8_t b = s[0];
  if (b < 0x20 || b == 0x7F) {
    emit(out, control_event(b, alt, &k), k);
    return 1;
  }
  int len = utf8_length(b);
  if (len == 0) return 1;  // a stray continuation byte
  if (len > n) return 0;
  uint32_t cp = utf8_value(s, len);
  if (cp == 0xFFFFFFFF) return 1;
  int c = cp < 0x80 ? static_cast<int>(cp) : cp866_from_unicode(cp);
  if (c > 0) {
    if (alt) emit(out, char_event(static_cast<uint8_t>(c), MOD_ALT, &k), k);
    else if (c < 0x80) emit(out, char_event(static_cast<uint8_t>(c), 0, &k), k);
    else out.push_back(ev(static_cast<uint16_t>(c), 0));  // typed text: as typed
  }
  return len;
}

// Decodes one input at the start of s[0..n); returns the bytes taken, 0 when it needs more.
int decode_one(const uint8_t* s, int n, std::vector<PfTermKey>& out) {
  if (s[0] != ESC) return decode_char(s, n, false, out);
  if (n < 2) return 0;
  uint8_t second = s[1];
  if (second == '[' || second == 'O') {
    bool ss3 = second == 'O';
    Params p{};
    int i = 2;
    if (!ss3 && i < n && s[i] == '[') {  // Linux console F1-F5: CSI [ A..E
      if (i + 1 >= n) return 0;
      PfTermKey k{};
      uint8_t f = s[i + 1];
      if (f >= 'A' && f <= 'E') emit(out, special_event(static_cast<TermKey>(K_F1 + (f - 'A')), 0, &k), k);
      return i + 2;
    }
    if (!ss3 && i < n && (s[i] == '<' || s[i] == '=' || s[i] == '>' || s[i] == '?')) p.private_mark = s[i++];
    for (; i < n; i++) {
      uint8_t c = s[i];
      if (c >= '0' && c <= '9') {
        if (p.count == 0) p.count = 1;
        int& v = p.v[p.count - 1];
        if (v < 100000) v = v * 10 + (c - '0');
        continue;
      }
      if (c == ';' || c == ':') {
        if (p.count == 0) p.count = 1;
        if (p.count < 4) p.count++;
        continue;
      }
      break;
    }
    if (i >= n) return n >= PF_TERMKEYS_PENDING ? n : 0;
    uint8_t f = s[i];
    if (f < 0x20 || f > 0x7E) return i;  // not a sequence after all: drop what came before
    if (ss3) {
      // Old forms put the modifier right after O: SS3 2 P is Shift-F1.
      decode_ss3(p.count ? mods_of_param(p.v[0]) : 0, f, out);
    } else {
      decode_csi(p, f, out);
    }
    return i + 1;
  }
  if (second == ESC) {
    // ESC ESC [ A and the like: Alt with a special key (rxvt); else the first ESC alone.
    if (n >= 3 && (s[2] == '[' || s[2] == 'O')) {
      std::vector<PfTermKey> inner;
      int used = decode_one(s + 1, n - 1, inner);
      if (used == 0) return 0;
      for (PfTermKey& k : inner) {
        if (!k.is_break && k.key.shift == 0 && k.key.ch == 0) {
          // Alt with an unmodified special key: F1-F10 take their Alt words, the grey keys
          // their Alt fallback (the Shift form).
          if (k.key.scan >= 0x3B && k.key.scan <= 0x44)
            k = ev(static_cast<uint16_t>((k.key.scan + 0x2D) << 8), AL);
          for (const NavKey& nk : nav_keys)
            if (nk.scan == k.key.scan) k = ev(static_cast<uint16_t>(nk.scan << 8 | nk.pad_char), SH);
        }
        out.push_back(k);
      }
      return used + 1;
    }
    if (n < 3) return 0;
    PfTermKey k{};
    emit(out, special_event(K_ESC, 0, &k), k);
    return 1;
  }
  int used = decode_char(s + 1, n - 1, true, out);
  return used ? used + 1 : 0;
}
}  // namespace

void pf_termkeys_reset(PfTermKeys& d) { d.count = 0; }

void pf_termkeys_feed(PfTermKeys& d, const uint8_t* bytes, size_t n, std::vector<PfTermKey>& out) {
  for (size_t i = 0; i < n; i++) {
    if (d.count == PF_TERMKEYS_PENDING) {
      // A sequence this long is none we know: drop it rather than hold up the keys.
      d.count = 0;
    }
    d.pending[d.count++] = bytes[i];
    int start = 0;
    while (start < d.count) {
      int used = decode_one(d.pending + start, d.count - start, out);
      if (used == 0) break;
      start += used;
    }
    if (start > 0) {
      std::memmove(d.pending, d.pending + start, static_cast<size_t>(d.count - start));
      d.count -= start;
    }
  }
}

void pf_termkeys_idle(PfTermKeys& d, std::vector<PfTermKey>& out) {
  int start = 0;
  while (start < d.count) {
    const uint8_t* s = d.pending + start;
    int n = d.count - start;
    PfTermKey k{};
    if (s[0] == ESC) {
      if (n == 1 || s[1] == ESC) {
        emit(out, special_event(K_ESC, 0, &k), k);
        start += 1;
        continue;
      }
      if (s[1] == '[' || s[1] == 'O') {
        // Alt-[ or Alt-O typed alone, or a sequence cut short: Alt with the character.
        emit(out, char_event(s[1], MOD_ALT, &k), k);
        start += 2;
        continue;
      }
    }
    int used = decode_one(s, n, out);
    // An incomplete UTF-8 character that never completed: drop its first byte.
    start += used ? used : 1;
  }
  d.count = 0;
}

namespace {
int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct TermPump {
  PfTermKeys decoder;
  int64_t last_byte_ms;
  int64_t last_refresh_ms;
};
TermPump pump_state = {};

constexpr int64_t ESC_WAIT_MS = 30;       // a lone ESC is the Esc key after this long
constexpr int64_t POLL_REFRESH_MS = 50;   // while a program polls, draw this often

// Hands decoded keys to the key source; true when any key or break went.
bool deliver(std::vector<PfTermKey>& keys) {
  for (const PfTermKey& k : keys) {
    if (k.is_break) pf_break_set();
    else pf_keys_push(k.key);
  }
  bool any = !keys.empty();
  keys.clear();
  return any;
}
}  // namespace

void pf_termkeys_pump(bool block) {
  TermPump& t = pump_state;
  if (block || now_ms() - t.last_refresh_ms >= POLL_REFRESH_MS) {
    pf_term_refresh();
    t.last_refresh_ms = now_ms();
  }
  std::vector<PfTermKey> keys;
  for (;;) {
    int timeout = block ? 100 : 0;
    if (t.decoder.count > 0) {
      int64_t left = ESC_WAIT_MS - (now_ms() - t.last_byte_ms);
      if (left <= 0) {
        pf_termkeys_idle(t.decoder, keys);
        if (deliver(keys) || !block) return;
        continue;
      }
      if (block) timeout = static_cast<int>(left);
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, timeout);
    if (pf_stop_pending()) return;
    if (ready < 0 && errno != EINTR) {
      pf_keys_end_of_input();
      return;
    }
    if (ready <= 0) {
      if (!block) return;
      if (t.decoder.count == 0) {
        // Waiting: the screen may have been resized, or a program drew before it blocked.
        pf_term_refresh();
      }
      continue;
    }
    uint8_t buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      pf_termkeys_idle(t.decoder, keys);
      deliver(keys);
      pf_keys_end_of_input();
      return;
    }
    t.last_byte_ms = now_ms();
    pf_termkeys_feed(t.decoder, buf, static_cast<size_t>(n), keys);
    if (deliver(keys) || !block) return;
  }
}

void pf_termkeys_install() {
  if (pf_term_active()) pf_set_key_pump(pf_termkeys_pump);
}
