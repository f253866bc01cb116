// SCR_WIN: the one current window (origin, size, attribute, border, title, clipping and
// outer rectangles), its saving and restoring, border drawing, window-relative text output,
// line insertion and deletion, scrolling and the cursor. Frames, tables, the text editor, the
// message lines, dialogues and menus draw through here.
#pragma once
#include <cstdint>

// A saved window. The border character set and the outer mode are not part of it.
struct WindowDescriptor {
  const uint8_t* title;  // NUL-terminated, scr_put_string escapes allowed; or null
  uint16_t flags;        // bits 0-1 border: 0 none, 1 single, 2 double, 3 half-block; bit 2 title
  int16_t origin_row, origin_col, rows, cols;
  uint16_t attribute;
  int16_t clip_top, clip_left, clip_bottom, clip_right;
  int16_t outer_top, outer_left, outer_bottom, outer_right;
  int16_t row_offset, col_offset, clip_width, clip_height;
};

inline constexpr uint16_t SCR_BORDER_MASK = 3, SCR_SHOW_TITLE = 4;

// The current window. Its attribute and clip are the screen record's (scr_state), which the
// cell output reads; the copies in d are not kept up to date and never read.
struct ScrWindow {
  WindowDescriptor d;
  const uint8_t* border;  // left, right, top, bottom, top-right, bottom-right, bottom-left,
                          // top-left; null without a border
  bool outer_mode;
  int16_t saved_clip[4];  // top, left, bottom, right while in outer mode
};
extern ScrWindow scr_window;

void scr_window_reset();  // tests: the whole screen, no border, no title

void scr_define_window(const uint8_t* title, uint16_t flags, int16_t origin_row, int16_t origin_col,
                       int16_t rows, int16_t cols, uint8_t attribute, int16_t clip_top,
                       int16_t clip_left, int16_t clip_bottom, int16_t clip_right, int16_t outer_top,
                       int16_t outer_left, int16_t outer_bottom, int16_t outer_right);
void disp_define_window(const uint8_t* title, uint16_t flags, int16_t origin_row, int16_t origin_col,
                        int16_t rows, int16_t cols, uint8_t attribute, int16_t clip_top,
                        int16_t clip_left, int16_t clip_bottom, int16_t clip_right, int16_t outer_top,
                        int16_t outer_left, int16_t outer_bottom, int16_t outer_right);
void scr_save_window(WindowDescriptor* d);
void disp_save_window(WindowDescriptor* d);
void scr_restore_window(const WindowDescriptor* d);
void disp_restore_window(const WindowDescriptor* d);
void scr_use_outer_rect();
void scr_use_clip_rect();

// Window-relative output.
void scr_draw_window();
void scr_set_attr(uint8_t code);  // bit 3 underline, bits 0-2 font slot
void scr_clear_at(int16_t row, int16_t col, int16_t n);
void scr_print_at(int16_t row, int16_t col, const uint8_t* text);
void scr_put_char_at(int16_t row, int16_t col, uint8_t code, uint8_t attr_code);
void scr_invert_at(int16_t row, int16_t col, int16_t n);
void scr_invert_outline(int16_t row, int16_t col, int16_t height, int16_t width);
void scr_insert_line(int16_t row, int16_t col, const uint8_t* text);
void scr_delete_line(int16_t row, int16_t col, const uint8_t* text);

// The cursor (absolute); in graphics mode the cell under it is shown inverted.
void scr_set_cursor(int16_t row, int16_t col);
void scr_hide_cursor();

// Scrolling (absolute): up by n rows (n > 0), down by -n; the region is clipped first.
void scr_scroll_region(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t n);
// The clip's rows sideways from window column col: right by n (n > 0), left by -n.
void scr_scroll_window(int16_t col, int16_t n);
