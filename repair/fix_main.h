// FIX_MAIN: the repair utility's program: its start, the main menu and the simple menu
// actions (opening and closing areas, deleting a set by its reference, the report file, the
// message viewer, the end), the printing every pass uses (fix_printf and the check errors),
// the area-code question, the Ctrl-Break handler and the state the error reports name.
#pragma once
#include <cstdint>

#include "db/vm_rec.h"

// Check errors of the passes (printed by fix_print_check_error).
enum : int {
  FIX_ERR_NEIGHBOUR = 31,    // a neighbour of a B-tree node does not point back
  FIX_ERR_PARENT = 32,       // a node's parent reference is not its parent
  FIX_ERR_NO_NODE = 33,      // a node cannot be located
  FIX_ERR_NODE_HEADER = 34,  // a node's header or size is wrong
  FIX_ERR_BODY = 35,         // a member record of the wrong kind or length
  FIX_ERR_TEXT = 36,         // a picture or text value's line chain is broken
  FIX_ERR_STRING = 37,       // a string value is missing or of the wrong kind
  FIX_ERR_NO_BODY = 38,      // a member record cannot be located
  FIX_ERR_INDEX = 39,        // a set's member index is broken
  FIX_ERR_OPEN = 40,         // an area cannot be opened
  FIX_ERR_NOT_OPEN = 41,     // the area code names no open area
  FIX_ERR_DELETE = 42,       // a set cannot be deleted
  FIX_ERR_PASSWORD = 43,     // the area's password was wrong
};

inline constexpr int FIX_NAME_MAX = 80;

// What the error reports name: the last area code asked for or opened, the set, index node,
// record and field value being handled, and the file name last asked for.
struct FixState {
  int area;
  RecordRef set, node, record, value;
  uint8_t file_name[FIX_NAME_MAX];
  bool marks_set;  // a correction run has marks in the areas that it has not cleared yet
  bool breaking;   // the Ctrl-Break handler is at work
};
extern FixState fix_state;

// printf-style output into the message history (a 300-byte buffer; longer text is cut).
void fix_printf(const uint8_t* format, ...);
void fix_print_record_address(const uint8_t* text, RecordRef ref);
void fix_print_check_error(int code);
// Asks the area code; unless it names an open area (0..19), raises 41. An answer that is no
// whole number is refused with a message and a silent stop (error 1).
int fix_ask_area_code();
// A whole number at text[*pos] (blanks before it skipped, a sign allowed, at most 9 digits);
// false when there is none there. *pos moves past it.
bool fix_scan_int(const uint8_t* text, int* pos, long* value);
// A Ctrl-Break seen at a poll point clears the marks of a correction run under way, writes
// back and closes every area, then ends (code 1).
void fix_poll_break();
// The way out of the program: writes back and closes every area, unless an internal check
// failed (nothing the pool holds is trusted then).
void fix_close_at_exit();

void fix_menu_open_area();
void fix_menu_close_area();
void fix_delete_set_by_key();
void fix_menu_write_report();
void fix_show_message_window();
[[noreturn]] void fix_quit();

// Start: screen, pool and areas, the title and description windows, then the menu for ever.
[[noreturn]] void fix_main(int argc, char** argv);
void fix_reset();  // tests: fresh state
