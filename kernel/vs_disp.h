// VS_DISP: the three top rows of the screen (message line, hint line with the menu line,
// status line with its fields and clock), the colour stack, the key wait with its prompt, the
// input dialogue, the bell and the speaker tones, and the windows of the internal check and
// of the Ctrl-Break and critical-error questions. The frame layer, the editors, the menus and
// the operations that talk to the user call in.
#pragma once
#include <cstdint>

#include "kernel/kb_drv.h"
#include "platform/pf_file.h"

struct StackSlot;
struct TextObject;

inline constexpr int DISP_COLOUR_STACK = 3;
inline constexpr int MSG_TEXT_MAX = 100;  // characters of a standing message or hint

// Screen rows of the lines.
inline constexpr int16_t DISP_MESSAGE_ROW = 0, DISP_HINT_ROW = 1, DISP_STATUS_ROW = 2;

// What a colour-stack push keeps of the current window.
struct DispColourEntry {
  int16_t origin_row, origin_col;
  int16_t clip_top, clip_left, clip_bottom, clip_right;
  uint8_t attribute;
  uint8_t font_slot;
};

struct DispState {
  uint8_t message_attr = 0x07, hint_attr = 0x07, status_attr = 0x07;  // msg_set_colours
  DispColourEntry colour_stack[DISP_COLOUR_STACK] = {};
  uint8_t colour_depth = 0;
  int16_t status_line_requested = 0;  // Статус (m); the refresh makes status_line_on follow it
  bool memory_stats_mode = false;     // the status line shows the heap figures instead
  uint8_t path_end_column = 0;        // where the selected frame's name starts
  bool input_escape_allowed = true;   // ESC ends an input dialogue only while set
  bool timeout_ends_waits = false;    // a TIMER key ends key waits and dialogues as ESC would
  // The standing texts of rows 0 and 1, which the message operations keep and msg_restore
  // redraws (CP866, NUL-terminated).
  uint8_t saved_message_text[MSG_TEXT_MAX + 1] = {};
  uint8_t saved_hint_text[MSG_TEXT_MAX + 1] = {};
};
extern DispState disp_state;

// Tests: colours 07h, empty colour stack and texts, escape allowed, no statistics mode.
void disp_state_reset();
// Start-up: gives the error module the bell and the internal-check window.
void disp_init();

// Message and hint lines (nothing in silent mode); null writes an empty line.
void msg_show_message(const uint8_t* text);
void msg_show_hint(const uint8_t* text);
void msg_clear();
void msg_restore();  // both lines from the standing texts
// Keeps a text (at most 100 characters) as the standing message or hint.
void msg_save_message(const uint8_t* text);
void msg_save_hint(const uint8_t* text);
// The three line colours; on the MDA or under -W all three are 07h whatever is asked.
void msg_set_colours(uint8_t message, uint8_t hint, uint8_t status);

// The colour stack: the current window's origin, clip, attribute and font slot, saved while
// a top line is written over the whole screen in the given attribute.
void disp_colour_push(uint8_t attribute);
void disp_colour_pop();

// The status line (row 2). Nothing is drawn while status_line_on is off.
void status_show_indicator(const uint8_t* text);  // columns 0-19; "УКАЗАНИЕ" in silent mode
void status_show_wait();                          // "ЖДИ", once start-up has loaded the files
void status_show_path(const uint8_t* text);       // columns 21-58; moves the path end column
void status_show_selected(const uint8_t* name);   // "(" name ")" after the path
void status_show_clock();                         // Latin/Russian indicator, date and clock
void status_nop();

// "ЖДУ КЛАВИШУ" in the indicator, then the next key other than 0, -200 and TIMER; a TIMER
// while timeout_ends_waits is on clears the key deadline and gives timeout_value instead.
KeyCode msg_wait_key(KeyCode timeout_value);

// Lets the user edit a text in a window of the hint colour (rows limited to 0..25, columns to
// 1..80, clipped to the screen). Returns after ENTER with the edited text in the object;
// ESC (while input_escape_allowed) and a time-out that counts as ESC raise error 1.
void disp_input_dialogue(const uint8_t* prompt, TextObject* text, KeyCode first_key, int16_t row,
                         int16_t col, int16_t rows, int16_t cols);

// The horizontal menu line on row 1: items are slot pairs (item text, hint text), strings.
void disp_menu_draw(const StackSlot* items, int count);
// Item k inverted and its hint on the message line.
void disp_menu_select(const StackSlot* items, int count, int k);
// Column of item k of the menu line (the layout disp_menu_draw uses).
int32_t disp_menu_item_column(const StackSlot* items, int count, int k);

void disp_beep();  // BEL on standard output
// Timer channel 2 at that divisor for that many hundredths of a second (frequency: the
// timer's 1.19 MHz clock divided by the divisor); negative lengths play for no time.
void speaker_tone(uint16_t divisor, int32_t hundredths);
// ((hour x 60 + minute) x 60 + second) x 100 + hundredths.
uint32_t time_of_day_hundredths();

// The internal-check window: 3 rows of 40 columns at row 10, column 20, double border,
// attribute 7; waits for one key through the BIOS key service (DOS input without echo).
void disp_assert_window(const uint8_t* line0, const uint8_t* line1, const uint8_t* line2);
// The questions' message and hint lines: written in silent mode too, since the user must
// see what is being asked before answering.
void disp_question_message(const uint8_t* text);
void disp_question_hint(const uint8_t* text);

// Ctrl-Break, run at the poll points when a break is pending: returns to go on; SHIFT-DEL
// leaves through exit_to_dos(1); PLUS or ESC turns the trace off and stops the computation
// (error 1). Asked only while vs_state.break_prompt_on is set.
void break_handler();
// DOS critical errors (pf_set_critical_hook): ENTER retries (raises 21 while
// path_file_exists tests a file, so that the test repeats itself), ESC raises 1.
PfCritAnswer critical_error_handler(const PfCritical& what);
