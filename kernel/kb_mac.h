// KB_MAC: the one key reader of the runtime (kbd_get_key): keyboard macros (38 slots, the
// playback stack), the Alt trigger, the F9 decision and the key trace; the key names and
// their conversions. Every frame loop, editor, menu, dialogue and key operation reads here.
#pragma once
#include <cstdint>

#include "kernel/kb_drv.h"

struct TextObject;

inline constexpr int MAC_SLOTS = 38;         // scan codes 10h..35h
inline constexpr uint8_t MAC_FIRST_SCAN = 0x10, MAC_LAST_SCAN = 0x35;
inline constexpr int MAC_STACK_MAX = 19;
inline constexpr int MAC_KEY_MAX = 19;       // characters of a key name with its braces
inline constexpr int MAC_NAME_TEXT = 24;     // room of each name buffer of mac_key_text

// One playback entry: a private copy of a macro text, or an input boundary (no text).
struct TextLine;
struct MacEntry {
  TextObject* text;      // the copy; null for a boundary and once used up
  TextLine* line;        // the copy's current line
  const uint8_t* pos;    // next character of that line
  uint8_t kind;          // 1 text entry, 0 input boundary
};

struct MacState {
  TextObject* slot[MAC_SLOTS];
  MacEntry stack[MAC_STACK_MAX + 1];  // entries 1..depth
  uint8_t depth;                      // 0 empty
  uint8_t echo_on;                    // playback counts as idle input (the screen follows)
  uint8_t f9_switches_always;         // Параметр (-8)
  uint8_t key_input_mode;             // 1; 0 one-line input, 2 text input
  uint8_t key_buf[MAC_KEY_MAX + 1];   // the key being formed from a macro text
  uint8_t name_ru[MAC_NAME_TEXT];     // mac_key_text's two results
  uint8_t name_en[MAC_NAME_TEXT];
};
extern MacState mac_state;

// When the terminal front end is up, makes the terminal key decoder its key pump. Start-up
// calls it after the front ends start and before the driver is bound.
void kbd_init();
void mac_reset();  // tests: no slots, empty stack, defaults (the old texts are not freed)

// The next key: from a playing macro, else from the driver with the key time-out. 0 or -200
// when a macro step gave no key (callers read again).
KeyCode kbd_get_key();
// 1 when no input is ready now (the screen may be refreshed): nothing plays and the buffer is
// empty, or a macro plays while echo is on, or its next text is {ЖДАТЬ} {WAIT} {КЛАВИША} {KEY}.
int kbd_input_idle();
int kbd_buffer_empty();                 // EquBKey (1) reports no waiting key
uint8_t kbd_char_to_scan(uint8_t ch);   // the driver's A2S

// The key code of a key name at text (which starts at any character; "{" starts a name);
// n is the number of characters available (a name is looked for only within them).
KeyCode mac_parse_key(const uint8_t* text, int n);
// The key's Russian name text; the English one is left in mac_state.name_en.
const uint8_t* mac_key_text(KeyCode code);

// Slots, by any character that types the key (through A2S).
void mac_define(uint8_t ch, TextObject* text);  // null or empty text: the slot is emptied
TextObject* mac_get_text(uint8_t ch);                  // a new copy, or a new empty text

// The playback stack.
int mac_push(TextObject* text);  // 1 text, 0 input boundary; 808 when 19 are held
int mac_depth();
int mac_boundary_level();              // index of the newest input boundary, 0 when none
void mac_drop_level();                 // after a caught error and at Ctrl-Break
void mac_flush();                      // stops playback above the boundary, empties the buffer
void mac_stop();                       // mac_flush without emptying the keyboard buffer
void kbd_flush_buffer();               // reads and discards keys while the buffer holds any
