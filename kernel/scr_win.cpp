// SCR_WIN: the current window and everything drawn relative to it: borders and titles,
// text at window positions, inserted and deleted lines, region scrolls (the BIOS where it
// can, our own block moves on the CGA, the Hercules and the VGA in graphics), and the cursor.
// Frames, tables, the editor, the message lines and dialogues call in.
#include "kernel/scr_win.h"

#include <cstring>

#include "kernel/scr_video.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"
#include "platform/pf_vbios.h"
#include "platform/pf_video.h"

// Turns positions counted from the current window's origin into absolute screen cells and passes
// them to the scr_video output calls, which cut them at the clip in scr_state. Window state lives
// in two places: the descriptor here holds geometry and title, while the attribute and clip in
// force are in scr_state, so defining and restoring write both and saving gathers both. Defining a
// window draws nothing; scr_draw_window does that, widening the clip to the outer rectangle and
// then putting it back. Inserting or deleting a line scrolls first, then clears and prints the
// freed row.
ScrWindow scr_window;

namespace {
// Left, right, top, bottom, top-right, bottom-right, bottom-left, top-left.
enum { B_LEFT, B_RIGHT, B_TOP, B_BOTTOM, B_TOP_RIGHT, B_BOTTOM_RIGHT, B_BOTTOM_LEFT, B_TOP_LEFT };
// The signs stand in the order of the enum above, because scr_draw_window indexes them by it: in
// set 2 the fifth sign, ╗, is B_TOP_RIGHT. Null means no border.
const uint8_t* border_set(uint16_t flags) {
  switch (flags & SCR_BORDER_MASK) {
    case 3: return "▌▐▄▀▄▀▀▄"_cp;
    case 2: return "║║══╗╝╚╔"_cp;
    case 1: return "││──┐┘└┌"_cp;
    default: return nullptr;
  }
}

// Saturates instead of wrapping, so a position far off one side stays on that side: 40000 becomes
// 32767, where a plain cast would give -25536.
int16_t narrow16(int v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// Row -1 is the border and title row: with the origin at row 5 it gives screen row 4.
int16_t abs_row(int r) { return narrow16(scr_window.d.origin_row + r); }
int16_t abs_col(int c) { return narrow16(scr_window.d.origin_col + c); }

void put_repeated(uint8_t code, int n) {
  for (int i = 0; i < n; i++) scr_put_char(code);
}

bool in_graphics() { return scr_state.graphics_mode != 0; }

// The graphics cursor is one inverted cell; it belongs to the screen, not to the window
// that happens to be current, so it is drawn through a clip of the whole screen.
void invert_cursor_cell(int row, int col) {
  if (row < 0 || row >= PF_ROWS || col < 0 || col >= PF_COLS) return;
  // Clip and output position are put back afterwards, so moving the cursor between two outputs
  // does not shift where the next character lands.
  int16_t top = scr_state.clip_top, left = scr_state.clip_left, bottom = scr_state.clip_bottom,
          right = scr_state.clip_right;
  int16_t out_col = scr_state.out_col, out_row = scr_state.out_row;
  uint16_t out_offset = scr_state.out_row_offset;
  scr_state.clip_top = 0;
  scr_state.clip_left = 0;
  scr_state.clip_bottom = PF_ROWS - 1;
  scr_state.clip_right = PF_COLS - 1;
  scr_goto(static_cast<int16_t>(row), static_cast<int16_t>(col));
  scr_invert_run(1);
  scr_state.clip_top = top;
  scr_state.clip_left = left;
  scr_state.clip_bottom = bottom;
  scr_state.clip_right = right;
  scr_state.out_col = out_col;
  scr_state.out_row = out_row;
  scr_state.out_row_offset = out_offset;
}

// BIOS function 02h on page 0, row in DH and column in DL: row 25, column 0 is DX = 1900h.
void bios_cursor_to(int row, int col) {
  PfRegs r = {0x0200, 0, 0, pf_hilo(static_cast<uint8_t>(row), static_cast<uint8_t>(col))};
  pf_int10(r);
}

// The CGA in graphics scrolls down by one row itself: each text row is four line pairs,
// 320 bytes apart per row in both 8 KB banks.
void cga_scroll_down_one(int top, int bottom, int left, int right) {
  // Runs from the bottom up because each row is copied from the one above it; top-down would
  // repeat the top row all the way. The top row keeps its old pixels, and scr_insert_line clears
  // it afterwards.
  for (int row = bottom; row > top; row--)
    for (int pair = 0; pair < 4; pair++)
      for (int bank = 0; bank < 2; bank++) {
        // For row 3, pair 1, bank 1, column 10 and lines of 80 bytes: 8192 + 960 + 80 + 10 = 9242,
        // filled from 8922, the same line one text row higher.
        uint32_t to = static_cast<uint32_t>(bank * 0x2000 + row * 320 + pair * PF_GFX_LINE_BYTES + left);
        std::memmove(pf_video.b800 + to, pf_video.b800 + to - 320, static_cast<size_t>(right - left + 1));
      }
  // The character record has to move with the pixels, or it would describe the wrong rows.
  pf_char_record_scroll(top, bottom, left, right, -1, false, 0);
}
}  // namespace

// Outer bounds are inclusive, hence the - 1, while rows, cols and the clip sizes are counts. The
// clip and attribute in scr_state are not touched.
void scr_window_reset() {
  scr_window = ScrWindow{};
  scr_window.d.rows = PF_ROWS;
  scr_window.d.cols = PF_COLS;
  scr_window.d.outer_bottom = PF_ROWS - 1;
  scr_window.d.outer_right = PF_COLS - 1;
  scr_window.d.clip_width = PF_COLS;
  scr_window.d.clip_height = PF_ROWS;
}

void scr_define_window(const uint8_t* title, uint16_t flags, int16_t origin_row, int16_t origin_col,
                       int16_t rows, int16_t cols, uint8_t attribute, int16_t clip_top,
                       int16_t clip_left, int16_t clip_bottom, int16_t clip_right, int16_t outer_top,
                       int16_t outer_left, int16_t outer_bottom, int16_t outer_right) {
  // Monochrome text ignores the caller's colours and uses 07h; Hercules graphics keeps them unless
  // the mono_attributes option is set.
  bool mono_text = !in_graphics() &&
                   (scr_state.display_adapter == SCR_MDA || scr_state.display_adapter == SCR_HERCULES);
  if (vs_options.mono_attributes || mono_text) attribute = 0x07;
  // The last four values are derived: the clip's offset from the origin, then its width and height
  // with both ends included. Origin row 3 and clip rows 5 to 20 give offset 2 and height 16.
  WindowDescriptor w = {title, flags, origin_row, origin_col, rows, cols, attribute,
                        clip_top, clip_left, clip_bottom, clip_right,
                        outer_top, outer_left, outer_bottom, outer_right,
                        narrow16(clip_top - origin_row), narrow16(clip_left - origin_col),
                        narrow16(clip_right - clip_left + 1), narrow16(clip_bottom - clip_top + 1)};
  scr_restore_window(&w);
  scr_window.border = border_set(flags);
  // The new clip is already in force, so a clip saved for the previous window must not be given
  // back later.
  scr_window.outer_mode = false;
}

void disp_define_window(const uint8_t* title, uint16_t flags, int16_t origin_row, int16_t origin_col,
                        int16_t rows, int16_t cols, uint8_t attribute, int16_t clip_top,
                        int16_t clip_left, int16_t clip_bottom, int16_t clip_right, int16_t outer_top,
                        int16_t outer_left, int16_t outer_bottom, int16_t outer_right) {
  scr_define_window(title, flags, origin_row, origin_col, rows, cols, attribute, clip_top, clip_left,
                    clip_bottom, clip_right, outer_top, outer_left, outer_bottom, outer_right);
  // Runs after the window is in place, since the pictures scale to it; scr_define_window alone
  // leaves their scale unchanged.
  if (in_graphics() && scr_hooks.picture_rescale) scr_hooks.picture_rescale();
}

void scr_save_window(WindowDescriptor* d) {
  *d = scr_window.d;
  // Attribute and clip come from scr_state, as they may have changed since the window was defined.
  // In outer mode the clip recorded would be the outer rectangle.
  d->attribute = scr_state.attribute;
  d->clip_top = scr_state.clip_top;
  d->clip_left = scr_state.clip_left;
  d->clip_bottom = scr_state.clip_bottom;
  d->clip_right = scr_state.clip_right;
}

void disp_save_window(WindowDescriptor* d) { scr_save_window(d); }

// The border set stays that of the last window defined: descriptors do not carry it.
void scr_restore_window(const WindowDescriptor* d) {
  scr_window.d = *d;
  scr_state.attribute = static_cast<uint8_t>(d->attribute);
  scr_state.clip_top = d->clip_top;
  scr_state.clip_left = d->clip_left;
  scr_state.clip_bottom = d->clip_bottom;
  scr_state.clip_right = d->clip_right;
}

void disp_restore_window(const WindowDescriptor* d) {
  scr_restore_window(d);
  if (in_graphics() && scr_hooks.picture_rescale) scr_hooks.picture_rescale();
}

void scr_use_outer_rect() {
  // A second call would save the outer rectangle over the real clip, which would then be lost.
  if (scr_window.outer_mode) return;
  scr_window.saved_clip[0] = scr_state.clip_top;
  scr_window.saved_clip[1] = scr_state.clip_left;
  scr_window.saved_clip[2] = scr_state.clip_bottom;
  scr_window.saved_clip[3] = scr_state.clip_right;
  scr_state.clip_top = scr_window.d.outer_top;
  scr_state.clip_left = scr_window.d.outer_left;
  scr_state.clip_bottom = scr_window.d.outer_bottom;
  scr_state.clip_right = scr_window.d.outer_right;
  scr_window.outer_mode = true;
}

// Only a clip that was saved is given back: outside outer mode the clip stays as it is.
void scr_use_clip_rect() {
  if (!scr_window.outer_mode) return;
  scr_state.clip_top = scr_window.saved_clip[0];
  scr_state.clip_left = scr_window.saved_clip[1];
  scr_state.clip_bottom = scr_window.saved_clip[2];
  scr_state.clip_right = scr_window.saved_clip[3];
  scr_window.outer_mode = false;
}

// The border and title lie outside the text area, so they are drawn under the outer rectangle.
// Underline stays off and font slot 0 stays selected on return.
void scr_draw_window() {
  const ScrWindow& w = scr_window;
  scr_use_outer_rect();
  scr_set_attr(0);
  const uint8_t* b = w.border;
  if (b) {
    scr_goto(abs_row(-1), abs_col(-1));
    scr_put_char(b[B_TOP_LEFT]);
    put_repeated(b[B_TOP], w.d.cols);
    scr_put_char(b[B_TOP_RIGHT]);
    scr_goto(abs_row(w.d.rows), abs_col(-1));
    scr_put_char(b[B_BOTTOM_LEFT]);
    put_repeated(b[B_BOTTOM], w.d.cols);
    scr_put_char(b[B_BOTTOM_RIGHT]);
    for (int r = w.d.rows - 1; r >= 0; r--) {
      scr_goto(abs_row(r), abs_col(-1));
      scr_put_char(b[B_LEFT]);
      scr_clear_run(w.d.cols);
      scr_put_char(b[B_RIGHT]);
    }
  } else {
    for (int r = w.d.rows - 1; r >= 0; r--) {
      scr_goto(abs_row(r), w.d.origin_col);
      scr_clear_run(w.d.cols);
    }
  }
  if ((w.d.flags & SCR_SHOW_TITLE) && w.d.title) {
    int length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(w.d.title)));
    // Centred over the text columns: 20 columns and a 7-byte title start at column 6. A longer
    // title gets a negative offset and starts left of the origin. Without a border it starts at
    // the origin column, still in row -1.
    int col = b ? w.d.origin_col + (w.d.cols - length) / 2 : w.d.origin_col;
    scr_goto(abs_row(-1), narrow16(col));
    scr_put_string(w.d.title);
  }
  scr_use_clip_rect();
}

// Bits 0-2 choose the font slot and bit 3 underlining, so 0Bh is slot 3 underlined. The colour
// attribute is separate and stays.
void scr_set_attr(uint8_t code) {
  scr_state.underline = code & 8;
  scr_state.font_slot = code & 7;
  scr_state.current_font = scr_state.font_table[scr_state.font_slot];
}

void scr_clear_at(int16_t row, int16_t col, int16_t n) {
  scr_goto(abs_row(row), abs_col(col));
  scr_clear_run(n);
}

void scr_print_at(int16_t row, int16_t col, const uint8_t* text) {
  scr_goto(abs_row(row), abs_col(col));
  scr_put_string(text);
}

// The attribute code stays in force for later output.
void scr_put_char_at(int16_t row, int16_t col, uint8_t code, uint8_t attr_code) {
  scr_goto(abs_row(row), abs_col(col));
  scr_set_attr(attr_code);
  scr_put_char(code);
}

void scr_invert_at(int16_t row, int16_t col, int16_t n) {
  scr_goto(abs_row(row), abs_col(col));
  scr_invert_run(n);
}

// Inverts the frame of cells around the block, each once, so a repeated call removes it. Row 2,
// column 5, height 3, width 10 gives columns 4 to 15 in rows 1 and 5, and columns 4 and 15 in rows
// 2 to 4. The side loop skips the corners, which would otherwise be inverted back.
void scr_invert_outline(int16_t row, int16_t col, int16_t height, int16_t width) {
  int16_t left = narrow16(col - 1), across = narrow16(width + 2);
  scr_invert_at(narrow16(row - 1), left, across);
  scr_invert_at(narrow16(row + height), left, across);
  for (int r = 0; r < height; r++) {
    scr_invert_at(narrow16(row + r), left, 1);
    scr_invert_at(narrow16(row + r), narrow16(col + width), 1);
  }
}

void scr_insert_line(int16_t row, int16_t col, const uint8_t* text) {
  const ScrWindow& w = scr_window;
  // On the last row there is nothing to push down, so it is only cleared and printed. Otherwise
  // the last row's text is lost.
  if (w.d.rows - row >= 2)
    scr_scroll_region(abs_row(row), abs_row(w.d.rows - 1), w.d.origin_col, abs_col(w.d.cols - 1), -1);
  scr_clear_at(row, 0, w.d.cols);
  scr_print_at(row, col, text);
}

void scr_delete_line(int16_t row, int16_t col, const uint8_t* text) {
  const ScrWindow& w = scr_window;
  if (w.d.rows - row >= 2)
    scr_scroll_region(abs_row(row), abs_row(w.d.rows - 1), w.d.origin_col, abs_col(w.d.cols - 1), 1);
  // The scroll stops at the clip, so the freed row is the clip's last one, which may lie above the
  // window's: clip_bottom 12 with origin row 3 gives row 9.
  int16_t bottom = narrow16(scr_state.clip_bottom - w.d.origin_row);
  scr_clear_at(bottom, 0, w.d.cols);
  scr_print_at(bottom, col, text);
}

// The BIOS position is set in graphics too, because scr_hide_cursor reads it back to find the
// inverted cell. A cursor already showing must be hidden first, as its cell is not restored here.
void scr_set_cursor(int16_t row, int16_t col) {
  bios_cursor_to(row, col);
  if (in_graphics()) invert_cursor_cell(row, col);
}

void scr_hide_cursor() {
  PfRegs r = {0x0300, 0, 0, 0};
  pf_int10(r);
  int row = pf_hi(r.dx), col = pf_lo(r.dx);
  // A row below the screen means the cursor is already hidden; inverting again would make it
  // reappear.
  if (row >= PF_ROWS) return;
  bios_cursor_to(PF_ROWS, 0);
  if (in_graphics()) invert_cursor_cell(row, col);
}

// Takes absolute, inclusive bounds; n > 0 moves the text up, n < 0 down.
void scr_scroll_region(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t n) {
  if (left < scr_state.clip_left) left = scr_state.clip_left;
  if (right > scr_state.clip_right) right = scr_state.clip_right;
  if (top < scr_state.clip_top) top = scr_state.clip_top;
  if (bottom > scr_state.clip_bottom) bottom = scr_state.clip_bottom;
  // Nothing of the screen lies outside rows 0-24 and columns 0-79.
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom > PF_ROWS - 1) bottom = PF_ROWS - 1;
  if (right > PF_COLS - 1) right = PF_COLS - 1;
  int16_t adapter = scr_state.display_adapter;
  if (in_graphics() && adapter == SCR_CGA && n == -1) {
    if (top < bottom && left < right) cga_scroll_down_one(top, bottom, left, right);
    return;
  }
  // The sign is turned because scr_herc_scroll_rows takes a negative direction as up. It moves one
  // row whatever the size of n.
  if (in_graphics() && (adapter == SCR_HERCULES || adapter == SCR_HERCULES_2)) {
    if (top <= bottom && left <= right)
      scr_herc_scroll_rows(top, left, narrow16(bottom - top + 1), narrow16(right - left + 1), narrow16(-n));
    return;
  }
  if (in_graphics() && adapter == SCR_VGA) {
    if (n < 0) scr_vga_scroll_down(top, bottom, left, right, narrow16(-n));
    else scr_vga_scroll_up(top, bottom, left, right, n);
    return;
  }
  if (left > right || top >= bottom) return;
  int by = n < 0 ? -n : n;
  if (by > 255) by = 255;  // more rows than the region holds blanks it, as 255 does
  // In CGA graphics the fill byte goes into pixel memory, so a text attribute would leave lit
  // dots.
  uint8_t fill = in_graphics() && adapter == SCR_CGA ? 0 : scr_state.attribute;
  // Function 6 scrolls up and 7 down: n = -1 with attribute 07h gives AX = 0701h and BX = 0700h.
  PfRegs r = {pf_hilo(n < 0 ? 7 : 6, static_cast<uint8_t>(by)), pf_hilo(fill, 0),
              pf_hilo(static_cast<uint8_t>(top), static_cast<uint8_t>(left)),
              pf_hilo(static_cast<uint8_t>(bottom), static_cast<uint8_t>(right))};
  pf_int10(r);
}

// Moves the cells from window column col to the clip's right edge sideways, right for n > 0 and
// left for n < 0. On the Hercules, a start at screen column 10 with the clip ending at 79 makes a
// block 70 cells wide.
void scr_scroll_window(int16_t col, int16_t n) {
  int16_t from = abs_col(col);
  if (in_graphics() && scr_state.display_adapter == SCR_HERCULES) {
    scr_herc_move_block(scr_state.clip_top, from, narrow16(scr_state.clip_bottom - scr_state.clip_top + 1),
                        narrow16(scr_state.clip_right - from + 1), n);
    return;
  }
  if (n > 0) scr_shift_right(from, n);
  else scr_shift_left(from, narrow16(-n));
}
