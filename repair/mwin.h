// MWIN: the repair utility's windows: the window descriptors of the title, description,
// prompt, message, menu, viewer and background windows, the vertical menu, the message
// history with the message window that shows its last lines, the full-screen message viewer
// and the one-line input. The program and every pass write through here (fix_printf).
#pragma once
#include <cstdint>

#include "kernel/scr_win.h"

inline constexpr int MWIN_HISTORY_MAX = 1000;  // lines kept; the oldest goes first
inline constexpr int MWIN_BUFFER = 300;        // one message formatted at a time
inline constexpr int MWIN_ANSWER_MAX = 37;     // characters of an answer: the prompt's width
inline constexpr uint16_t MWIN_FRAMED = 6;     // double border with a title
inline constexpr uint16_t MWIN_PLAIN_FRAME = 2;

struct MwinState {
  WindowDescriptor title, description, prompt, messages, menu, viewer, background;
  uint8_t* lines[MWIN_HISTORY_MAX];  // heap strings, oldest first
  int count;
  long dropped;        // lines pushed out of the history so far
  long first_shown;    // the message window's first line, counted with the dropped ones
  long drawn_first;    // what the window shows now (-1: nothing known)
  bool messages_ready; // the message window is set up
  uint8_t buffer[MWIN_BUFFER];
};
extern MwinState mwin_state;

// Fills a descriptor (inner rectangle row..row + height - 1, column..column + width - 1, the
// outer one a cell larger on every side), defines the window and draws it.
void mwin_init(WindowDescriptor* d, const uint8_t* title, uint16_t style, int row, int col,
               int height, int width, uint8_t attribute);
void mwin_open(const WindowDescriptor* d);  // makes it the current window again
void mwin_open_background();                // clears the screen with the background window
void mwin_setup_messages();                 // sets up the message window and shows its lines
// Runs the vertical menu in its window and returns the index chosen with Enter.
int mwin_run_menu(const WindowDescriptor* d, const uint8_t* const* items, int count);
// Appends text to the history: each line feed starts a new line, text before the first one
// goes on the last line. Running out of memory for messages ends the program (code 1).
void mwin_add_message(const uint8_t* text);
// Redraws the message window from its first shown line, a footer at column 50 of its bottom
// frame line (null: none).
void mwin_redraw(const uint8_t* footer);
void mwin_view();  // the full-screen viewer of the whole history
// One-line input under a prompt into buf (room bytes, always terminated); hidden answers show
// '*' for each character.
void mwin_prompt_line(const uint8_t* prompt, uint8_t* buf, int room, bool hidden = false);
void mwin_reset();  // tests and start: no history, nothing shown
