// KB_MAC: kbd_get_key, the one key reader of the runtime: macro playback from a stack of
// private text copies, the Alt trigger of the 38 macro slots, the final F9 decision, the key
// trace; the key names both ways (the table itself is platform data, pf_keyname).
#include "kernel/kb_mac.h"

#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keyname.h"
#include "platform/pf_termkeys.h"

namespace {
MacState fresh_mac_state() {
  MacState m{};
  m.echo_on = 1;
  m.f9_switches_always = 1;
  m.key_input_mode = 1;
  return m;
}
}  // namespace

MacState mac_state = fresh_mac_state();

namespace {
constexpr ErrorCode MAC_ERR_STACK_FULL = 808;  // "Переполнен стек"

TextLine* first_line(TextObject* t) {
  TextLine* l = t->line_at ? t->line_at : t->line_before;
  while (l && l->prev) l = l->prev;
  return l;
}

// The newest entry that still has a text, 0 when none plays.
int playing_entry() {
  for (int i = mac_state.depth; i >= 1; i--)
    if (mac_state.stack[i].text) return i;
  return 0;
}

void release_text(MacEntry& e) {
  txt_free(e.text);
  e.text = nullptr;
  e.line = nullptr;
  e.pos = nullptr;
}

void pop_top() {
  MacEntry& e = mac_state.stack[mac_state.depth];
  release_text(e);
  e.kind = 0;
  mac_state.depth--;
}

// The slot of the key that types ch (A2S), -1 for a key without one.
int slot_of(uint8_t ch) {
  int scan = kbd_char_to_scan(ch);
  return scan >= MAC_FIRST_SCAN && scan <= MAC_LAST_SCAN ? scan - MAC_FIRST_SCAN : -1;
}

bool f9_switches() { return mac_state.key_input_mode == 0 || mac_state.f9_switches_always; }

// One step of the playing entry i: a key, 0 for a line end or a name that gives none, -200
// when the text is used up.
KeyCode play_step(int i) {
  MacEntry& e = mac_state.stack[i];
  uint8_t c = *e.pos;
  if (c == 0) {
    TextLine* next = e.line->next;
    if (!next) {
      release_text(e);
      if (i == mac_state.depth) {
        err_assert(e.kind == 1, "KB_MAC", 30);
        mac_state.depth--;
      }
      return KEY_LINE_END;
    }
    e.line = next;
    e.pos = txt_line_text(next);
    return KEY_NONE;
  }
  if (c != '{') {
    e.pos++;
    return c;
  }
  int n = 0;
  while (n < MAC_KEY_MAX && e.pos[n]) {
    mac_state.key_buf[n] = e.pos[n];
    if (e.pos[n++] == '}') break;
  }
  mac_state.key_buf[n] = 0;
  e.pos += n;
  KeyCode key = mac_parse_key(mac_state.key_buf, n);
  if (key == KEY_F9 && kbd_drv.f9 && f9_switches()) {
    kbd_drv.klat = kbd_drv.klat ? 0 : 1;
    status_show_clock();
    key = KEY_NONE;
  }
  return key;
}

bool starts_with(const uint8_t* s, const uint8_t* prefix) {
  return std::strncmp(reinterpret_cast<const char*>(s), reinterpret_cast<const char*>(prefix),
                      std::strlen(reinterpret_cast<const char*>(prefix))) == 0;
}

// Name buffers: "{" name "}".
void braced(uint8_t* out, const uint8_t* name) {
  size_t n = std::strlen(reinterpret_cast<const char*>(name));
  if (n > MAC_NAME_TEXT - 3) n = MAC_NAME_TEXT - 3;
  out[0] = '{';
  std::memcpy(out + 1, name, n);
  out[n + 1] = '}';
  out[n + 2] = 0;
}

}  // namespace

void mac_reset() { mac_state = fresh_mac_state(); }

void kbd_init() {
  // The terminal's escape sequences become BIOS key events from here on.
  pf_termkeys_install();
}

KeyCode mac_parse_key(const uint8_t* text, int n) {
  if (!text || n <= 0) return 0;
  if (text[0] != '{') return text[0];
  if (n >= 2 && ((text[1] >= '0' && text[1] <= '9') || text[1] == '-')) {
    // As "%d" read it: a sign and digits; the 16-bit result wraps as the old integer did.
    int k = 1;
    bool negative = text[k] == '-';
    if (negative) k++;
    if (k >= n || text[k] < '0' || text[k] > '9') return 0;
    uint32_t v = 0;
    for (; k < n && text[k] >= '0' && text[k] <= '9'; k++) v = (v * 10 + (text[k] - '0')) & 0xFFFF;
    if (negative) v = (0x10000 - v) & 0xFFFF;
    return static_cast<KeyCode>(static_cast<uint16_t>(v));
  }
  if (n >= 3 && text[2] == '}' && (text[1] == '{' || text[1] == ' ')) return text[1];
  int end = 1;
  while (end < n && text[end] != '}') end++;
  if (end >= n) return 0;
  if (end == 1) {
    // "{}" is the name of the table's first entry without a name, as the search in order finds.
    for (const PfKeyName& k : pf_key_names)
      if (!k.ru[0] || !k.en[0]) return k.code;
    return 0;
  }
  const PfKeyName* k = pf_key_name_find(text + 1, end - 1);
  return k ? k->code : 0;
}

const uint8_t* mac_key_text(KeyCode code) {
  uint8_t* ru = mac_state.name_ru;
  uint8_t* en = mac_state.name_en;
  if (code <= 0) {
    if (const PfKeyName* k = pf_key_name_of_code(code)) {
      braced(ru, k->ru);
      braced(en, k->en);
      return ru;
    }
    std::snprintf(reinterpret_cast<char*>(ru), MAC_NAME_TEXT, "{%d}", static_cast<int>(code));
  } else if (code == ' ') {
    std::memcpy(ru, "{ }", 4);
  } else if (code == '{') {
    std::memcpy(ru, "{{}", 4);
  } else {
    ru[0] = static_cast<uint8_t>(code);
    ru[1] = 0;
  }
  std::memcpy(en, ru, MAC_NAME_TEXT);
  return ru;
}

uint8_t kbd_char_to_scan(uint8_t ch) { return kbd_drv.entries.a2s(ch); }

int kbd_buffer_empty() { return kbd_drv.entries.equ_bkey(1) == 0; }

void kbd_flush_buffer() {
  while (kbd_drv.entries.equ_bkey(1) != 0) kbd_drv.entries.equ_bkey(0);
}

void mac_define(uint8_t ch, TextObject* text) {
  int s = slot_of(ch);
  if (s < 0) return;
  txt_free(mac_state.slot[s]);
  mac_state.slot[s] = nullptr;
  if (text && text->kind == TXT_KIND && text->line_count > 0) mac_state.slot[s] = txt_clone(text);
}

TextObject* mac_get_text(uint8_t ch) {
  int s = slot_of(ch);
  if (s >= 0 && mac_state.slot[s]) return txt_clone(mac_state.slot[s]);
  return txt_new(nullptr);
}

int mac_push(TextObject* text) {
  err_require(mac_state.depth < MAC_STACK_MAX, MAC_ERR_STACK_FULL);
  if (!text) {
    MacEntry& e = mac_state.stack[++mac_state.depth];
    e = MacEntry{nullptr, nullptr, nullptr, 0};
    return 0;
  }
  err_assert(text->kind == TXT_KIND, "KB_MAC", 10);
  err_assert(text->line_count > 0 && first_line(text) != nullptr, "KB_MAC", 20);
  TextObject* copy = txt_clone(text);
  TextLine* line = first_line(copy);
  MacEntry& e = mac_state.stack[++mac_state.depth];
  e = MacEntry{copy, line, txt_line_text(line), 1};
  return 1;
}

int mac_depth() { return mac_state.depth; }

int mac_boundary_level() {
  for (int i = mac_state.depth; i >= 1; i--)
    if (mac_state.stack[i].kind == 0) return i;
  return 0;
}

void mac_drop_level() {
  int b = mac_boundary_level();
  if (b > 0)
    while (mac_state.depth >= b) pop_top();
  while (mac_state.depth > 0 && mac_state.stack[mac_state.depth].kind == 1 &&
         !mac_state.stack[mac_state.depth].text)
    pop_top();
}

void mac_stop() {
  int b = mac_boundary_level();
  while (mac_state.depth > b) pop_top();
  for (int i = 1; i < b; i++) release_text(mac_state.stack[i]);
}

void mac_flush() {
  mac_stop();
  kbd_flush_buffer();
}

KeyCode kbd_get_key() {
  uint16_t kept = kbd_drv.klat;
  KeyCode key;
  if (int i = playing_entry()) {
    key = play_step(i);
  } else {
    key = kbd_read_timed();
    if (kbd_drv.last_ascii == 0 && kbd_drv.last_scan >= MAC_FIRST_SCAN &&
        kbd_drv.last_scan <= MAC_LAST_SCAN) {
      // Alt with a letter: that key's macro, if it has one.
      if (TextObject* m = mac_state.slot[kbd_drv.last_scan - MAC_FIRST_SCAN]) mac_push(m);
      key = KEY_NONE;
    } else if (key == KEY_F9 || key == KEY_CTRL_F9) {
      kbd_drv.klat = key == KEY_F9 && f9_switches() ? (kept ? 0 : 1) : kept;
      status_show_clock();
    }
  }
  bool at_top = mac_state.depth == 0 || mac_state.stack[mac_state.depth].kind == 0;
  if (ctrl.trace_mode == 2 || (ctrl.trace_mode == 1 && ctrl.trace_frame && at_top))
    trace_show_key(key);
  if (kbd_drv.f9 && key == KEY_F9 && f9_switches()) key = KEY_NONE;
  return key;
}

int kbd_input_idle() {
  int i = playing_entry();
  if (!i) return kbd_buffer_empty();
  if (mac_state.echo_on) return 1;
  const MacEntry& e = mac_state.stack[i];
  const TextLine* line = e.line;
  const uint8_t* p = e.pos;
  while (*p == 0) {
    line = line->next;
    if (!line) return 0;
    p = txt_line_text(line);
  }
  static const uint8_t* const waits[] = {"{ЖДАТЬ}"_cp, "{WAIT}"_cp, "{КЛАВИША}"_cp, "{KEY}"_cp};
  for (const uint8_t* w : waits)
    if (starts_with(p, w)) return 1;
  return 0;
}
