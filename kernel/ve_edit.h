// VE_EDIT: the full-screen text editor over a TextObject in the current window, its query
// and dialogue modes, the pocket shared by every editor and the search strings. The main loop,
// the input dialogue, the executor (edit_detach), frame drawing and the
// table cells call in.
#pragma once
#include <cstdint>

#include "kernel/kb_drv.h"
#include "kernel/scr_win.h"
#include "kernel/tx_text.h"

inline constexpr int EDIT_STRING_SIZE = 256;

// The editor's state: one record, so that a test starts from a fresh one (edit_reset).
struct EditState {
  TextObject* text;        // attached text, null when detached
  TextObject header;       // the working copy of its header, written back on detaching
  WindowDescriptor window; // the window as it was when the text was attached
  // The cursor line unpacked: characters from the line's start column on, one attribute each.
  uint8_t chars[TXT_UNPACK_SIZE];
  uint8_t attrs[TXT_UNPACK_SIZE];
  int start;               // the line's start column (its indent)
  int length;
  uint8_t buffer_state;    // 0 clean, 1 cursor line changed, 2 new line past the last one
  uint8_t redraw;          // 0 up to date, 1 status, 2 whole window
  bool query_mode;
  bool dialogue_mode;
  bool frame_edit = true;  // off while a menu or a table cell's entry dialogue runs
  bool showing_rect;       // Показать redraws a rectangle: attaching keeps the window row
  bool wait_message;       // a "...ЖДИ" message stands until the next key
  KeyCode pending_key;
  KeyCode last_key;
  TextObject* pocket;      // the last cut block, shared by all editors; created on first use
  uint8_t search[EDIT_STRING_SIZE];       // Параметр -1
  uint8_t replacement[EDIT_STRING_SIZE];  // Параметр -2
};
extern EditState edit_state;

// Tests and start-up: detached, pocket freed, empty search strings, frame-edit flag on.
void edit_reset();

// The editor loop; mode 1 is the dialogue mode of disp_input_dialogue. A null text gives
// MINUS (-74) at once; otherwise the key that made it leave.
KeyCode edit_loop(TextObject* text, KeyCode first_key, int mode);
// 1 when the window row had to move.
int edit_attach(TextObject* text);
// With write set the changed cursor line is written back; the header goes back to the text.
void edit_detach(bool write);
// Frames the window and draws the text in it from the line at its top.
void edit_show_text(TextObject* text);
