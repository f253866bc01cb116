// The table object and its view: the header and cells of a table frame, inserting and deleting
// rows and columns, sizes, cell addresses, rendering of cells and rows, the layout of a table in
// its window, redraw of changed rows, scrolling and the cursor. Called by the frame layer, the
// value stack, the table operations, the frame file and the table editor.
#pragma once
#include <cstdint>

#include "kernel/scr_win.h"

struct FrameRecord;
struct TextObject;

struct TableCell {                 // one per stored row and column
  uint8_t kind_border;             // bits 0-2 kind (ValueType 1..6), bit 3 double lines, bits 4-7 junction
  uint8_t format;                  // DisplayFormat; 0 = unset (0xBF when edited)
  uint8_t* formula;                // owned compiled formula (byte 10 ...) or null
  union { double number; uint8_t* string; TextObject* text; void* pointer; uint8_t bytes[8]; } value;
};

struct TableHeader {               // the content of a table frame (type 11)
  uint8_t kind;                    // 11
  uint8_t marking;                 // 1 while a block is marked
  uint8_t flags;                   // TBL_FLAG_*; new tables 15
  uint8_t changed;
  FrameRecord* owner;
  int16_t title_rows, title_cols, first_row, first_col, rows, cols;
  int16_t cursor_row, cursor_col, anchor_row, anchor_col;
  uint8_t* widths;                 // heap block, one byte per stored column (>= 1 byte)
  uint8_t* heights;                // heap block, one byte per stored row (>= 1 byte)
  TableCell** row_table;           // heap block, one pointer per stored row, each to a heap array of cols cells
  uint32_t redraw_mask;
};

// Flags of a table.
inline constexpr uint8_t TBL_FLAG_AUTO_RECALC = 0x01;    // recalculate after a change
inline constexpr uint8_t TBL_FLAG_HINT_CONTENT = 0x02;   // the cursor cell's content on the hint line
inline constexpr uint8_t TBL_FLAG_LETTERS = 0x04;        // the column letter line
inline constexpr uint8_t TBL_FLAG_NUMBERS = 0x08;        // row numbers
inline constexpr uint8_t TBL_FLAG_BLANK_NO_VALUE = 0x10; // a cell without value shows blanks, not "?"
inline constexpr uint8_t TBL_FLAG_STOP_ON_ERROR = 0x20;  // any error stops a recalculation
inline constexpr uint8_t TBL_FLAG_SHOW_FORMULAS = 0x40;  // formulas instead of values
inline constexpr uint8_t TBL_FLAGS_NEW = 15;

inline constexpr uint8_t TBL_KIND_TABLE = 11;
inline constexpr int16_t TBL_MAX_ROWS = 999;
inline constexpr int16_t TBL_MAX_COLS = 998;
// Growing past the limits: message 7, "Исчерпана оперативная память", like a shortage.
inline constexpr int32_t TBL_ERR_ROWS_LIMIT = 7207;
inline constexpr int32_t TBL_ERR_COLS_LIMIT = 7607;
inline constexpr uint8_t TBL_DEFAULT_WIDTH = 9;   // a column beyond the stored ones
inline constexpr uint8_t TBL_DEFAULT_HEIGHT = 1;  // a row beyond the stored ones
inline constexpr uint32_t TBL_REDRAW_ALL = 0xFFFFFFFFu;

// Border bits of a cell.
inline constexpr uint8_t TBL_CELL_KIND_MASK = 0x07;
inline constexpr uint8_t TBL_CELL_DOUBLE = 0x08;

inline uint8_t tbl_cell_kind(const TableCell& c) { return c.kind_border & 7; }
inline uint8_t tbl_cell_junction(const TableCell& c) { return c.kind_border >> 4; }
inline bool tbl_cell_double(const TableCell& c) { return (c.kind_border & TBL_CELL_DOUBLE) != 0; }
// The border code indexing the ruling character tables: junction x 2 + double bit.
inline uint8_t tbl_cell_border_code(const TableCell& c) {
  return static_cast<uint8_t>((c.kind_border >> 4) * 2 + ((c.kind_border >> 3) & 1));
}
inline void tbl_cell_set_kind(TableCell& c, uint8_t kind) {
  c.kind_border = static_cast<uint8_t>((c.kind_border & 0xF8) | (kind & 7));
}
inline void tbl_cell_set_junction(TableCell& c, uint8_t junction, bool double_lines) {
  c.kind_border = static_cast<uint8_t>((c.kind_border & 7) | ((junction & 15) << 4) |
                                       (double_lines ? TBL_CELL_DOUBLE : 0));
}

// Ruling characters by border code (junction x 2 + double bit); junctions 12..15 are not
// used and draw as blanks.
uint8_t tbl_corner_char(uint8_t border_code);
uint8_t tbl_vertical_char(uint8_t border_code);
bool tbl_junction_has_vertical(uint8_t junction);  // a vertical line above the corner
bool tbl_junction_has_bottom(uint8_t junction);    // a bottom line

// --- the table object --------------------------------------------------------------------------

void tbl_init(TableHeader* t, FrameRecord* owner);        // 7107 on shortage
void tbl_create_for_frame(FrameRecord* f);                // allocates f->content.table and inits it
void tbl_clear(TableHeader* t);
// Frees every cell, row and the three tables without initialising again (the header block
// itself stays with its owner); frame_destroy_content frees the header after it.
void tbl_release(TableHeader* t);
void tbl_cell_init(TableCell** rows, int16_t row, int16_t col);
void tbl_cell_clear_value(TableCell* c);
void tbl_cell_free(TableCell* c);
int16_t tbl_insert_rows(TableHeader* t, int16_t pos, int16_t n);
int16_t tbl_insert_cols(TableHeader* t, int16_t pos, int16_t n);
int16_t tbl_delete_rows(TableHeader* t, int16_t pos, int16_t n);
int16_t tbl_delete_cols(TableHeader* t, int16_t pos, int16_t n);
void tbl_resize(TableHeader* t, int16_t row, int16_t col, int16_t nrows, int16_t ncols);
void tbl_ensure_cell(TableHeader* t, int16_t row, int16_t col);
// Null beyond the stored cells. Inline: every cell reference of every formula reads through it.
inline TableCell* tbl_cell_at(TableHeader* t, int16_t row, int16_t col) {
  if (!t || row < 0 || col < 0 || row >= t->rows || col >= t->cols || !t->row_table) return nullptr;
  TableCell* r = t->row_table[row];
  return r ? &r[col] : nullptr;
}
inline const TableCell* tbl_cell_at(const TableHeader* t, int16_t row, int16_t col) {
  return tbl_cell_at(const_cast<TableHeader*>(t), row, col);
}
int tbl_col_width(const TableHeader* t, int16_t col);
int tbl_row_height(const TableHeader* t, int16_t row);
int tbl_cell_content_width(const TableHeader* t, int16_t row, int16_t col);
int tbl_cell_content_height(const TableHeader* t, int16_t row, int16_t col);
// Room for the longest address text: two letters, three digits and a kind word.
inline constexpr int TBL_ADDRESS_SIZE = 32;
void tbl_cell_address_text(uint8_t* out, const TableHeader* t, int16_t row, int16_t col, bool with_kind);
// The column letters alone (one or two letters and a NUL); out holds at least 3 bytes.
void tbl_col_letters(uint8_t* out, int16_t col);

// Line l of a text with its indent given back as blanks, packed into out (TXT_PACK_SIZE bytes);
// empty when the text has no such line. The text's cursor comes back to its line.
void tbl_text_line(TextObject* text, int l, uint8_t* out);

// Rendering. The shared line buffer of table text output holds 5120 characters.
inline constexpr int TBL_LINE_SIZE = 5120;
// line < 0 draws the whole cell at its laid-out position; line >= 0 appends line `line` of the
// cell as text to out (at most out_room - 1 characters, NUL-terminated); returns the number of
// characters written to out.
int tbl_render_cell(TableHeader* t, int16_t row, int16_t col, int16_t line, uint8_t* out,
                    int out_room);
// Line `line` of a row for every laid-out column into tbl_line_buffer; returns its length.
int tbl_render_row(TableHeader* t, int16_t row, int16_t line);
extern uint8_t tbl_line_buffer[TBL_LINE_SIZE];

// --- the view ------------------------------------------------------------------------------------

inline constexpr int TBL_ROW_SLOTS = 90;
inline constexpr int TBL_COL_SLOTS = 130;

// view (the shared layout record)
struct TableView {
  int16_t win_row, win_col, win_rows, win_cols;   // the table's window
  bool letter_line; int16_t number_width;         // 3 or 0
  int16_t row_line[90];                           // screen line per row slot, -1 past the last
  int16_t col_pos[130];                           // screen column per column slot, -1 past the last
  int16_t row_limit, col_limit;
  int16_t pending_key, entry_direction;
  bool modified, recalculated, scrolled;
  int16_t ref_row, ref_col;                       // cell that relative references are taken from
  TableHeader* table;                             // the table this layout is valid for
  WindowDescriptor window;                        // the table's window as tbl_display_init found it
  // The cell a recalculation is computing, shown by the error report; -1 when none.
  int16_t calc_row, calc_col;
};
extern TableView tbl_view;
void tbl_view_reset();   // tests: a fresh layout record

// The slot of a row or column in the layout, -1 when it is not laid out.
int tbl_row_slot(const TableHeader* t, int16_t row);
int tbl_col_slot(const TableHeader* t, int16_t col);
// Window-relative screen line of a laid-out row, column of a laid-out column; -1 when not.
int16_t tbl_row_screen_line(const TableHeader* t, int16_t row);
int16_t tbl_col_screen_pos(const TableHeader* t, int16_t col);

void tbl_layout(TableHeader* t, bool draw);
void tbl_display_init(TableHeader* t);
void tbl_mark_row_dirty(TableHeader* t, int16_t row);
bool tbl_row_is_dirty(const TableHeader* t, int16_t row);
void tbl_redraw_all(TableHeader* t);
void tbl_redraw_dirty(TableHeader* t);
void tbl_highlight_block(TableHeader* t, int16_t row, int16_t col, int16_t other_row,
                         int16_t other_col);
// A window over a cell area given in the table window's own coordinates (as the layout gives
// them), clipped to the table window's clip rectangle.
void tbl_cell_window(int16_t row, int16_t col, int16_t height, int16_t width);
int tbl_scroll_down(TableHeader* t);
int tbl_scroll_up(TableHeader* t);
int tbl_scroll_left(TableHeader* t);
int tbl_scroll_right(TableHeader* t);
// Keeping the cursor visible: returns true when the view must scroll one at a time (the
// follow operations do that), false when it jumped or needs nothing.
bool tbl_fit_cols(TableHeader* t, int16_t cursor, int16_t first, int available);
bool tbl_fit_rows(TableHeader* t, int16_t cursor, int16_t first, int available);
void tbl_follow_left(TableHeader* t);
void tbl_follow_right(TableHeader* t);
void tbl_follow_up(TableHeader* t);
void tbl_follow_down(TableHeader* t);
void tbl_show_status(TableHeader* t);
void tbl_toggle_cursor(TableHeader* t);
// Block marking off; the next redraw of the table takes the block's inversion away.
void tbl_drop_block(TableHeader* t);
void tbl_cursor_first_col(TableHeader* t);
void tbl_cursor_last_col(TableHeader* t);
void tbl_cursor_first_row(TableHeader* t);
void tbl_cursor_last_row(TableHeader* t);
void tbl_wait_key(TableHeader* t);

// The frame layer's drawing hooks for table frames (frame_draw_init fills them).
void tbl_frame_draw(FrameRecord* f, bool top_level);
void tbl_frame_setup_display(FrameRecord* f);
bool tbl_frame_rows_pending(FrameRecord* f);
// Defines the frame's window and redraws only the table rows marked for redraw.
void tbl_frame_redraw_rows(FrameRecord* f);
