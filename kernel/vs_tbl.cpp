// VS_TBL: the table object (header, cells, inserting and deleting rows and columns, sizes,
// addresses, rendering of cells and rows) and the table view (layout in the window, redraw of
// changed rows, scrolling, the cursor, the block, the status). Called by the frame layer, the
// value stack, the table operations, the frame file and the table editor.
#include "kernel/vs_tbl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_pic.h"
#include "kernel/vs_tbl2.h"
#include "platform/pf_cp866.h"
#include "platform/pf_num.h"

namespace {

TableView fresh_view() {
  TableView v{};
  std::fill(std::begin(v.row_line), std::end(v.row_line), int16_t{-1});
  std::fill(std::begin(v.col_pos), std::end(v.col_pos), int16_t{-1});
  v.calc_row = v.calc_col = -1;
  return v;
}

}  // namespace

TableView tbl_view = fresh_view();
uint8_t tbl_line_buffer[TBL_LINE_SIZE];

namespace {

// Every failure of the object carries message 7, "Исчерпана оперативная память", the size
// limits included.
constexpr ErrorCode TBL_ERR_INIT = 7107;
constexpr ErrorCode TBL_ERR_ROWS_TABLE = 7307;
constexpr ErrorCode TBL_ERR_HEIGHTS = 7407;
constexpr ErrorCode TBL_ERR_ROW_CELLS = 7507;
constexpr ErrorCode TBL_ERR_WIDTHS = 7707;
constexpr ErrorCode TBL_ERR_COL_CELLS = 7807;

constexpr uint8_t FORMAT_UNSET_DEFAULT = 0xBF;
constexpr uint8_t FORMAT_ALIGN = 0x88;
constexpr uint8_t FORMAT_KIND = 0x70;
constexpr int16_t LAST_INDEX = 998;  // the cursor and the first scrolled row or column stop here

// Ruling characters by border code (junction x 2 + double bit), 24 each; codes from the
// unused junctions 12..15 fall outside and draw as blanks.
constexpr int BORDER_CODES = 24;
const uint8_t* const corner_chars = "  │║├╠┌╔└╚─═┼╬┤╣┴╩┬╦┐╗┘╝"_cp;
const uint8_t* const vertical_chars = "  │║│║  │║  │║│║│║    │║"_cp;
const uint8_t* const horizontal_chars = "─═"_cp;

// Junction sets: a line going down out of the corner, one going right, the vertical line
// above the corner, the bottom line.
constexpr uint16_t DOWN_STROKE = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 6) | (1 << 7) | (1 << 9) | (1 << 10);
constexpr uint16_t RIGHT_STROKE = (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 8) | (1 << 9);
constexpr uint16_t VERTICAL = (1 << 1) | (1 << 2) | (1 << 4) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 11);

bool in_set(uint16_t set, uint8_t j) { return j < 16 && ((set >> j) & 1); }

// Junctions 12..15 are not used; a damaged file may still hold them: they rule nothing.
uint8_t junction_of(const TableCell* c) {
  if (!c) return 0;
  uint8_t j = tbl_cell_junction(*c);
  return j <= 11 ? j : 0;
}
uint8_t border_code_of(const TableCell* c) {
  uint8_t j = junction_of(c);
  return static_cast<uint8_t>(j * 2 + (j && tbl_cell_double(*c) ? 1 : 0));
}

int16_t clamp16(int32_t v, int32_t lo, int32_t hi) {
  return static_cast<int16_t>(v < lo ? lo : (v > hi ? hi : v));
}

void* raw_alloc(uint32_t n) { return mem_raw_alloc(n ? n : 1); }

uint32_t cells_bytes(int32_t cols) {
  return static_cast<uint32_t>(cols > 0 ? cols : 0) * static_cast<uint32_t>(sizeof(TableCell));
}

void mark_owner_modified(TableHeader* t) {
  if (t->owner) t->owner->flags |= FRAME_MODIFIED;
}

// Allocates the three one-byte tables of an empty table; false (nothing kept) on shortage.
bool alloc_empty_tables(uint8_t** widths, uint8_t** heights, TableCell*** rows) {
  *widths = static_cast<uint8_t*>(raw_alloc(1));
  *heights = static_cast<uint8_t*>(raw_alloc(1));
  *rows = static_cast<TableCell**>(raw_alloc(1));
  if (*widths && *heights && *rows) return true;
  if (*widths) mem_free(*widths);
  if (*heights) mem_free(*heights);
  if (*rows) mem_free(*rows);
  *widths = *heights = nullptr;
  *rows = nullptr;
  return false;
}

void fill_header(TableHeader* t, FrameRecord* owner, uint8_t* widths, uint8_t* heights,
                 TableCell** rows) {
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  t->kind = TBL_KIND_TABLE;
  t->owner = owner;
  t->flags = TBL_FLAGS_NEW;
  t->widths = widths;
  t->heights = heights;
  t->row_table = rows;
  t->redraw_mask = TBL_REDRAW_ALL;
}

}  // namespace

// --- ruling ------------------------------------------------------------------------------------

uint8_t tbl_corner_char(uint8_t code) { return code < BORDER_CODES ? corner_chars[code] : ' '; }
uint8_t tbl_vertical_char(uint8_t code) { return code < BORDER_CODES ? vertical_chars[code] : ' '; }
bool tbl_junction_has_vertical(uint8_t j) { return in_set(VERTICAL, j); }
bool tbl_junction_has_bottom(uint8_t j) { return j >= 5 && j <= 11; }

// --- the header ----------------------------------------------------------------------------------

void tbl_init(TableHeader* t, FrameRecord* owner) {
  uint8_t* widths;
  uint8_t* heights;
  TableCell** rows;
  if (!alloc_empty_tables(&widths, &heights, &rows)) err_raise(TBL_ERR_INIT);
  fill_header(t, owner, widths, heights, rows);
}

void tbl_create_for_frame(FrameRecord* f) {
  err_assert(f && f->type == TBL_KIND_TABLE, "VS_TBL", 10);
  auto* t = static_cast<TableHeader*>(mem_raw_alloc(sizeof(TableHeader)));
  if (!t) err_raise(TBL_ERR_INIT);
  try {
    tbl_init(t, f);
  } catch (const VorError&) {
    mem_free(t);
    f->content.table = nullptr;
    throw;
  }
  f->content.table = t;
}

void tbl_release(TableHeader* t) {
  if (!t) return;
  if (t->row_table) {
    for (int16_t r = 0; r < t->rows; r++) {
      TableCell* row = t->row_table[r];
      if (!row) continue;
      for (int16_t c = 0; c < t->cols; c++) tbl_cell_free(&row[c]);
      mem_free(row);
    }
    mem_free(t->row_table);
  }
  if (t->widths) mem_free(t->widths);
  if (t->heights) mem_free(t->heights);
  t->row_table = nullptr;
  t->widths = t->heights = nullptr;
  t->rows = t->cols = 0;
  if (tbl_view.table == t) tbl_view.table = nullptr;
}

void tbl_clear(TableHeader* t) {
  // The empty tables come first: a shortage leaves the table as it was.
  uint8_t* widths;
  uint8_t* heights;
  TableCell** rows;
  if (!alloc_empty_tables(&widths, &heights, &rows)) err_raise(TBL_ERR_INIT);
  FrameRecord* owner = t->owner;
  tbl_release(t);
  fill_header(t, owner, widths, heights, rows);
  mark_owner_modified(t);
}

// --- cells ---------------------------------------------------------------------------------------

void tbl_cell_init(TableCell** rows, int16_t r, int16_t c) {
  TableCell* cell = &rows[r][c];
  const TableCell* above = r > 0 ? &rows[r - 1][c] : nullptr;
  const TableCell* left = c > 0 ? &rows[r][c - 1] : nullptr;
  cell->formula = nullptr;
  std::memset(cell->value.bytes, 0, sizeof cell->value.bytes);
  cell->format = above ? above->format : FORMAT_UNSET_DEFAULT;
  uint8_t junction = 0;
  const TableCell* from = nullptr;  // the neighbour whose double bit is taken
  if (above && in_set(DOWN_STROKE, tbl_cell_junction(*above))) {
    junction = 1;
    from = above;
  } else if (left && in_set(RIGHT_STROKE, tbl_cell_junction(*left))) {
    junction = 5;
    from = left;
  } else {
    from = left ? left : above;
  }
  cell->kind_border = 0;
  tbl_cell_set_junction(*cell, junction, from && tbl_cell_double(*from));
  tbl_cell_set_kind(*cell, VT_EMPTY);
}

void tbl_cell_clear_value(TableCell* c) {
  switch (tbl_cell_kind(*c)) {
    case VT_STRING:
      if (c->value.string) mem_free(c->value.string);
      break;
    case VT_PICTURE:
    case VT_TEXT:
      if (c->value.text) txt_free(c->value.text);
      break;
    default:
      break;
  }
  std::memset(c->value.bytes, 0, sizeof c->value.bytes);
  tbl_cell_set_kind(*c, VT_ERROR);
}

void tbl_cell_free(TableCell* c) {
  tbl_cell_clear_value(c);
  tbl_cell_release_formula(c);
  tbl_cell_set_kind(*c, VT_EMPTY);
}


// --- inserting and deleting ----------------------------------------------------------------------

int16_t tbl_insert_rows(TableHeader* t, int16_t pos, int16_t n) {
  err_assert(n > 0 && pos >= 0, "VS_TBL", 90);
  int32_t p = pos, count = n;
  if (p >= t->rows) {
    // At or beyond the end: every row up to the new ones comes into being.
    count += p - t->rows;
    p = t->rows;
  }
  int32_t new_rows = t->rows + count;
  if (new_rows > TBL_MAX_ROWS) err_raise(TBL_ERR_ROWS_LIMIT);
  auto** rows = static_cast<TableCell**>(raw_alloc(static_cast<uint32_t>(new_rows * sizeof(TableCell*))));
  if (!rows) err_raise(TBL_ERR_ROWS_TABLE);
  auto* heights = static_cast<uint8_t*>(raw_alloc(static_cast<uint32_t>(new_rows)));
  if (!heights) {
    mem_free(rows);
    err_raise(TBL_ERR_HEIGHTS);
  }
  for (int32_t r = 0; r < p; r++) {
    rows[r] = t->row_table[r];
    heights[r] = t->heights[r];
  }
  for (int32_t r = p; r < t->rows; r++) {
    rows[r + count] = t->row_table[r];
    heights[r + count] = t->heights[r];
  }
  for (int32_t i = 0; i < count; i++) {
    int32_t r = p + i;
    rows[r] = static_cast<TableCell*>(raw_alloc(cells_bytes(t->cols)));
    if (!rows[r]) {
      for (int32_t k = p; k < r; k++) mem_free(rows[k]);
      mem_free(heights);
      mem_free(rows);
      err_raise(TBL_ERR_ROW_CELLS);
    }
    heights[r] = TBL_DEFAULT_HEIGHT;
    for (int16_t c = 0; c < t->cols; c++) tbl_cell_init(rows, static_cast<int16_t>(r), c);
  }
  mem_free(t->row_table);
  mem_free(t->heights);
  t->row_table = rows;
  t->heights = heights;
  t->rows = static_cast<int16_t>(new_rows);
  // The rows after the new ones moved down on the screen as well.
  for (int32_t r = p; r < new_rows; r++) tbl_mark_row_dirty(t, static_cast<int16_t>(r));
  return t->rows;
}

int16_t tbl_insert_cols(TableHeader* t, int16_t pos, int16_t n) {
  err_assert(n > 0, "VS_TBL", 100);
  err_assert(pos >= 0, "VS_TBL", 110);
  int32_t p = pos, count = n;
  if (p >= t->cols) {
    count += p - t->cols;
    p = t->cols;
  }
  int32_t new_cols = t->cols + count;
  if (new_cols > TBL_MAX_COLS) err_raise(TBL_ERR_COLS_LIMIT);
  auto* widths = static_cast<uint8_t*>(raw_alloc(static_cast<uint32_t>(new_cols)));
  if (!widths) err_raise(TBL_ERR_WIDTHS);
  for (int32_t c = 0; c < p; c++) widths[c] = t->widths[c];
  for (int32_t c = p; c < p + count; c++) widths[c] = TBL_DEFAULT_WIDTH;
  for (int32_t c = p; c < t->cols; c++) widths[c + count] = t->widths[c];
  // Every row gets its enlarged array before any old one goes, so that a shortage half-way
  // leaves the table as it was.
  auto** rows = static_cast<TableCell**>(raw_alloc(static_cast<uint32_t>(t->rows * sizeof(TableCell*))));
  if (!rows) {
    mem_free(widths);
    err_raise(TBL_ERR_COL_CELLS);
  }
  for (int16_t r = 0; r < t->rows; r++) {
    rows[r] = static_cast<TableCell*>(raw_alloc(cells_bytes(new_cols)));
    if (!rows[r]) {
      for (int16_t k = 0; k < r; k++) mem_free(rows[k]);
      mem_free(rows);
      mem_free(widths);
      err_raise(TBL_ERR_COL_CELLS);
    }
    TableCell* old = t->row_table[r];
    for (int32_t c = 0; c < p; c++) rows[r][c] = old[c];
    for (int32_t c = p; c < t->cols; c++) rows[r][c + count] = old[c];
    for (int32_t c = p; c < p + count; c++) tbl_cell_init(rows, r, static_cast<int16_t>(c));
  }
  for (int16_t r = 0; r < t->rows; r++) {
    mem_free(t->row_table[r]);
    t->row_table[r] = rows[r];
  }
  mem_free(rows);
  mem_free(t->widths);
  t->widths = widths;
  t->cols = static_cast<int16_t>(new_cols);
  t->redraw_mask = TBL_REDRAW_ALL;
  return t->cols;
}

int16_t tbl_delete_rows(TableHeader* t, int16_t pos, int16_t n) {
  err_assert(n > 0, "VS_TBL", 20);
  err_assert(pos >= 0, "VS_TBL", 30);
  if (pos >= t->rows) return t->rows;
  int32_t count = std::min<int32_t>(n, t->rows - pos);
  for (int32_t r = pos; r < pos + count; r++) {
    TableCell* row = t->row_table[r];
    for (int16_t c = 0; c < t->cols; c++) tbl_cell_free(&row[c]);
    mem_free(row);
  }
  for (int32_t r = pos + count; r < t->rows; r++) {
    t->row_table[r - count] = t->row_table[r];
    t->heights[r - count] = t->heights[r];
  }
  int32_t left = t->rows - count;
  t->rows = static_cast<int16_t>(left);
  // Shrinking a block in place cannot fail; the checks say so should the heap disagree.
  void* rows = mem_realloc(t->row_table, left ? static_cast<uint32_t>(left * sizeof(TableCell*)) : 1);
  err_assert(rows != nullptr, "VS_TBL", 40);
  if (rows) t->row_table = static_cast<TableCell**>(rows);
  void* heights = mem_realloc(t->heights, left ? static_cast<uint32_t>(left) : 1);
  err_assert(heights != nullptr, "VS_TBL", 50);
  if (heights) t->heights = static_cast<uint8_t*>(heights);
  for (int32_t r = pos; r < pos + count + left && r <= TBL_MAX_ROWS; r++)
    tbl_mark_row_dirty(t, static_cast<int16_t>(r));
  return t->rows;
}

int16_t tbl_delete_cols(TableHeader* t, int16_t pos, int16_t n) {
  err_assert(n > 0 && pos >= 0, "VS_TBL", 60);
  if (pos >= t->cols) return t->cols;
  int32_t count = std::min<int32_t>(n, t->cols - pos);
  int32_t left = t->cols - count;
  for (int16_t r = 0; r < t->rows; r++) {
    TableCell* row = t->row_table[r];
    for (int32_t c = pos; c < pos + count; c++) tbl_cell_free(&row[c]);
    for (int32_t c = pos + count; c < t->cols; c++) row[c - count] = row[c];
    void* shrunk = mem_realloc(row, left ? cells_bytes(left) : 1);
    err_assert(shrunk != nullptr, "VS_TBL", 70);
    if (shrunk) t->row_table[r] = static_cast<TableCell*>(shrunk);
  }
  for (int32_t c = pos + count; c < t->cols; c++) t->widths[c - count] = t->widths[c];
  t->cols = static_cast<int16_t>(left);
  void* widths = mem_realloc(t->widths, left ? static_cast<uint32_t>(left) : 1);
  err_assert(widths != nullptr, "VS_TBL", 80);
  if (widths) t->widths = static_cast<uint8_t*>(widths);
  t->redraw_mask = TBL_REDRAW_ALL;
  return t->cols;
}

void tbl_resize(TableHeader* t, int16_t row, int16_t col, int16_t nrows, int16_t ncols) {
  if (ncols > 0) tbl_insert_cols(t, col, ncols);
  else if (ncols < 0) tbl_delete_cols(t, col, clamp16(-static_cast<int32_t>(ncols), 0, 32767));
  if (nrows > 0) tbl_insert_rows(t, row, nrows);
  else if (nrows < 0) tbl_delete_rows(t, row, clamp16(-static_cast<int32_t>(nrows), 0, 32767));
}

void tbl_ensure_cell(TableHeader* t, int16_t row, int16_t col) {
  if (row < 0 || col < 0) return;  // no cell has such an address
  if (row < t->rows && col < t->cols) return;
  mark_owner_modified(t);
  int16_t nrows = row >= t->rows ? static_cast<int16_t>(row - t->rows + 1) : 0;
  int16_t ncols = col >= t->cols ? static_cast<int16_t>(col - t->cols + 1) : 0;
  tbl_resize(t, t->rows, t->cols, nrows, ncols);
}

// --- sizes and addresses ------------------------------------------------------------------------

int tbl_col_width(const TableHeader* t, int16_t col) {
  if (!t || col < 0 || col >= t->cols || !t->widths) return TBL_DEFAULT_WIDTH;
  return t->widths[col];
}

int tbl_row_height(const TableHeader* t, int16_t row) {
  if (!t || row < 0 || row >= t->rows || !t->heights) return TBL_DEFAULT_HEIGHT;
  return t->heights[row];
}

int tbl_cell_content_width(const TableHeader* t, int16_t row, int16_t col) {
  int w = tbl_col_width(t, col);
  uint8_t j = junction_of(tbl_cell_at(t, row, col));
  if ((j >= 1 && j <= 4) || (j >= 6 && j <= 11)) w--;
  return w;
}

int tbl_cell_content_height(const TableHeader* t, int16_t row, int16_t col) {
  int h = tbl_row_height(t, row);
  if (junction_of(tbl_cell_at(t, row, col)) >= 5) h--;
  return h;
}

void tbl_col_letters(uint8_t* out, int16_t col) {
  int n = 0;
  if (col < 0 || col >= 32 * 33) {
    out[n++] = '?';  // no letters name it
  } else if (col < 32) {
    out[n++] = static_cast<uint8_t>(0x80 + col);
  } else {
    out[n++] = static_cast<uint8_t>(0x80 + col / 32 - 1);
    out[n++] = static_cast<uint8_t>(0x80 + col % 32);
  }
  out[n] = 0;
}

namespace {

const uint8_t* kind_word(const TableCell& c) {
  if (c.formula) return " формула"_cp;
  switch (tbl_cell_kind(c)) {
    case VT_ERROR: return " <ош>"_cp;
    case VT_EMPTY: return " пусто"_cp;
    case VT_NUMBER:
      switch (c.format & FORMAT_KIND) {
        case 0x40: return " время"_cp;
        case 0x50: return " дата"_cp;
        case 0x70: return " валюта"_cp;
        default: return " число"_cp;
      }
    case VT_STRING: return " строка"_cp;
    case VT_PICTURE: return " рисунок"_cp;
    case VT_TEXT: return " текст"_cp;
    default: return reinterpret_cast<const uint8_t*>("");
  }
}

}  // namespace

void tbl_cell_address_text(uint8_t* out, const TableHeader* t, int16_t row, int16_t col,
                           bool with_kind) {
  uint8_t letters[4];
  tbl_col_letters(letters, col);
  const uint8_t* word = reinterpret_cast<const uint8_t*>("");
  if (with_kind)
    if (const TableCell* c = tbl_cell_at(t, row, col)) word = kind_word(*c);
  std::snprintf(reinterpret_cast<char*>(out), TBL_ADDRESS_SIZE, "%s%d%s",
                reinterpret_cast<const char*>(letters), static_cast<int>(row) + 1,
                reinterpret_cast<const char*>(word));
}

// Line l of a text with its indent given back as blanks, packed (TXT_PACK_SIZE); the text's
// cursor comes back to its line.
void tbl_text_line(TextObject* text, int l, uint8_t* out) {
  out[0] = 0;
  if (!text) return;
  int16_t back = txt_cursor_line(text);
  txt_goto_line(text, l);
  if (text->line_at && txt_cursor_line(text) == l) {
    const TextLine* line = text->line_at;
    int indent = std::min<int>(line->indent, TXT_LINE_MAX);
    const uint8_t* s = txt_line_text(line);
    size_t n = std::strlen(reinterpret_cast<const char*>(s));
    size_t room = TXT_PACK_SIZE - 1 - static_cast<size_t>(indent);
    if (n > room) n = room;
    std::memset(out, ' ', static_cast<size_t>(indent));
    std::memcpy(out + indent, s, n);
    out[indent + n] = 0;
  }
  txt_goto_line(text, back);
}


// --- rendering -----------------------------------------------------------------------------------

namespace {

// Room for one packed cell line: the content (a packed line) and a few ruling and escape bytes.
constexpr int CELL_LINE_ROOM = static_cast<int>(TXT_PACK_SIZE) + 16;
constexpr int FORMAT_ROOM = 1024;

struct CellGeom {
  int w_full, h_full;  // the column's width and the row's height
  int w, h;            // what the content may take
  uint8_t j;
  uint8_t vertical, corner, horizontal;
};

CellGeom cell_geom(const TableHeader* t, int16_t row, int16_t col) {
  CellGeom g{};
  g.w_full = g.w = tbl_col_width(t, col);
  g.h_full = g.h = tbl_row_height(t, row);
  const TableCell* c = tbl_cell_at(t, row, col);
  g.j = junction_of(c);
  uint8_t code = border_code_of(c);
  bool vertical = tbl_junction_has_vertical(g.j);
  if (g.j >= 1 && g.j <= 4) {
    if (g.h_full < 2 || vertical) g.w--;
  } else if (g.j >= 5) {
    g.h--;
    if (vertical) g.w--;
  }
  g.vertical = tbl_vertical_char(code);
  g.corner = tbl_corner_char(code);
  g.horizontal = horizontal_chars[code & 1];
  return g;
}

// Whose content a cell shows: its own, or that of a cell to its left running over into it.
struct CellSource {
  const TableCell* cell;  // null: the cell stays blank
  int16_t row, col;
  int32_t offset;         // characters of that content shown before this cell
  bool overflow;
  bool formula_shown;     // the formula's source text takes the value's place
};

bool shows_content(const TableHeader* t, const TableCell& c) {
  if ((t->flags & TBL_FLAG_SHOW_FORMULAS) && c.formula) return true;
  return (c.format & FORMAT_ALIGN) && tbl_cell_kind(c) != VT_EMPTY;
}

CellSource cell_source(const TableHeader* t, int16_t row, int16_t col) {
  CellSource s{};
  bool formulas = t->flags & TBL_FLAG_SHOW_FORMULAS;
  const TableCell* own = tbl_cell_at(t, row, col);
  if (own && shows_content(t, *own)) {
    s = {own, row, col, 0, false, formulas && own->formula};
    return s;
  }
  if (row < 0 || row >= t->rows) return s;
  int32_t d = 0;
  int32_t k = col - 1;
  if (k >= t->cols) {
    // Columns beyond the stored ones hold nothing and have the default width.
    d += static_cast<int32_t>(k - (t->cols - 1)) * TBL_DEFAULT_WIDTH;
    k = t->cols - 1;
  }
  for (; k >= 0; k--) {
    d += tbl_col_width(t, static_cast<int16_t>(k));
    const TableCell* c = tbl_cell_at(t, row, static_cast<int16_t>(k));
    if (!c) continue;
    if (tbl_junction_has_vertical(junction_of(c))) return s;  // the line stops it
    if (shows_content(t, *c)) {
      s = {c, row, static_cast<int16_t>(k), d, true, formulas && c->formula};
      return s;
    }
  }
  return s;
}

bool has_escape(const uint8_t* s) { return std::strchr(reinterpret_cast<const char*>(s), TXT_ESC) != nullptr; }

// Characters from..from+w-1 of a packed line, packed again into out (TXT_PACK_SIZE).
int slice_packed(const uint8_t* src, int32_t from, int w, uint8_t* out) {
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  uint8_t cut[TXT_UNPACK_SIZE], cut_attrs[TXT_UNPACK_SIZE];
  int n = txt_unpack_attrs(src, chars, attrs);
  int k = 0;
  for (int32_t i = from < 0 ? 0 : from; i < n && k < w && k < TXT_LINE_MAX; i++, k++) {
    cut[k] = chars[i];
    cut_attrs[k] = attrs[i];
  }
  cut[k] = 0;
  cut_attrs[k] = 0;
  return txt_pack_attrs(cut, cut_attrs, out);
}

// The source text of a cell's formula; *fresh tells whether it is ours to free. Only a
// compiled formula or a formula text is printed: anything else (a damaged file) would fail the
// printer's internal check, and the redraw after it, at every redraw.
TextObject* formula_source(uint8_t* formula, int16_t row, int16_t col, uint8_t* fresh) {
  *fresh = 0;
  if (!formula || (formula[0] != 10 && formula[0] != TXT_KIND)) return nullptr;
  return formula_to_text(formula, row, col, fresh);
}
TextObject* formula_text(const CellSource& s, uint8_t* fresh) {
  return formula_source(s.cell->formula, s.row, s.col, fresh);
}

uint8_t shown_kind(const CellSource& s) {
  if (!s.cell) return uint8_t{VT_EMPTY};
  if (s.formula_shown) return uint8_t{VT_TEXT};
  uint8_t k = tbl_cell_kind(*s.cell);
  // A kind outside 1..6 only comes from a damaged file: it shows as a cell without value
  // rather than failing an internal check at every redraw.
  return (k >= VT_ERROR && k <= VT_TEXT) ? k : uint8_t{VT_ERROR};
}

// Line l of the content, at most w characters, packed into out (CELL_LINE_ROOM); pictures and
// texts on the screen draw themselves and come here only for table text.
void content_line(const TableHeader* t, const CellSource& s, int l, int w, uint8_t* out) {
  out[0] = 0;
  if (w <= 0) return;
  w = std::min(w, TXT_LINE_MAX);
  uint8_t buf[FORMAT_ROOM];
  buf[0] = 0;
  switch (shown_kind(s)) {
    case VT_ERROR:
      if (s.overflow || l != 0) return;
      std::memset(out, (t->flags & TBL_FLAG_BLANK_NO_VALUE) ? ' ' : '?', static_cast<size_t>(w));
      out[w] = 0;
      return;
    case VT_NUMBER:
      if (l != 0) return;
      if (!frame_draw_hooks.format_number) err_not_built("format_number");
      if (!s.overflow) {
        frame_draw_hooks.format_number(s.cell->format, s.cell->value.number, buf, w);
        buf[sizeof buf - 1] = 0;
        slice_packed(buf, 0, w, out);
      } else {
        frame_draw_hooks.format_number(s.cell->format, s.cell->value.number, buf, 0);
        buf[sizeof buf - 1] = 0;
        slice_packed(buf, s.offset, w, out);
      }
      break;
    case VT_STRING:
      if (l != 0 || !s.cell->value.string) return;
      if (!s.overflow) {
        if (!frame_draw_hooks.format_align_field) err_not_built("format_align_field");
        frame_draw_hooks.format_align_field(s.cell->format, s.cell->value.string, buf, w);
        buf[sizeof buf - 1] = 0;
        slice_packed(buf, 0, w, out);
      } else {
        slice_packed(s.cell->value.string, s.offset, w, out);
      }
      break;
    case VT_TEXT: {
      uint8_t fresh = 0;
      TextObject* text = s.formula_shown ? formula_text(s, &fresh) : s.cell->value.text;
      tbl_text_line(text, l, buf);
      if (fresh) txt_free(text);
      slice_packed(buf, s.overflow ? s.offset : 0, w, out);
      break;
    }
    default:  // empty cells and pictures
      return;
  }
  if (has_escape(out)) {
    // The next cell starts in font 0 without underlining.
    size_t n = std::strlen(reinterpret_cast<char*>(out));
    const uint8_t tail[] = {TXT_ESC, '0', TXT_ESC, '.', 0};
    std::memcpy(out + n, tail, sizeof tail);
  }
}

void append_char(uint8_t* out, uint8_t c) {
  size_t n = std::strlen(reinterpret_cast<char*>(out));
  out[n] = c;
  out[n + 1] = 0;
}

// Line l (0 .. h_full - 1) of a cell as packed text, ruling included (CELL_LINE_ROOM).
void compose_line(const TableHeader* t, const CellGeom& g, const CellSource& s, int l,
                  bool with_content, uint8_t* out) {
  out[0] = 0;
  bool last = l == g.h_full - 1;
  if (last && g.j >= 5) {
    int n = std::max(0, g.w_full - 1);
    for (int i = 0; i < n; i++) out[i] = g.horizontal;
    out[n] = g.corner;
    out[n + 1] = 0;
    return;
  }
  bool corner_here = last && g.j >= 1 && g.j <= 4;
  int cw = corner_here ? std::min(g.w, g.w_full - 1) : g.w;
  if (with_content) content_line(t, s, l, cw, out);
  int shown = txt_visible_length(out);
  size_t n = std::strlen(reinterpret_cast<char*>(out));
  for (; shown < cw; shown++) out[n++] = ' ';
  out[n] = 0;
  if (corner_here) append_char(out, g.corner);
  else if (g.vertical != ' ') append_char(out, g.vertical);
}

bool in_block(const TableHeader* t, int16_t row, int16_t col) {
  if (!t->marking) return false;
  int16_t r1 = std::min(t->anchor_row, t->cursor_row), r2 = std::max(t->anchor_row, t->cursor_row);
  int16_t c1 = std::min(t->anchor_col, t->cursor_col), c2 = std::max(t->anchor_col, t->cursor_col);
  return row >= r1 && row <= r2 && col >= c1 && col <= c2;
}

// The cell's content area as a window, the text or picture drawn in it, the table's window
// back afterwards.
void draw_in_cell(const CellGeom& g, const CellSource& s, int16_t y, int16_t x) {
  uint8_t kind = shown_kind(s);
  if (g.w <= 0 || g.h <= 0) return;
  for (int i = 0; i < g.h; i++) scr_clear_at(static_cast<int16_t>(y + i), x, static_cast<int16_t>(g.w));
  if (kind == VT_PICTURE) {
    if (s.overflow || !s.cell->value.text || s.cell->value.text->line_count == 0)
      return;  // an empty picture draws nothing
    tbl_cell_window(y, x, static_cast<int16_t>(g.h), static_cast<int16_t>(g.w));
    pic_draw(s.cell->value.text, true, true);
    disp_restore_window(&tbl_view.window);
    return;
  }
  uint8_t fresh = 0;
  TextObject* text = s.formula_shown ? formula_text(s, &fresh) : s.cell->value.text;
  if (!text) return;
  uint8_t offset = text->horizontal_offset;
  text->horizontal_offset = static_cast<uint8_t>(std::min<int32_t>(255, offset + s.offset));
  tbl_cell_window(y, x, static_cast<int16_t>(g.h), static_cast<int16_t>(g.w));
  edit_show_text(text);
  text->horizontal_offset = offset;
  disp_restore_window(&tbl_view.window);
  if (fresh) txt_free(text);
}

void draw_cell(TableHeader* t, int16_t row, int16_t col, int16_t y, int16_t x) {
  CellGeom g = cell_geom(t, row, col);
  if (g.w_full <= 0 || g.h_full <= 0) return;
  CellSource s = cell_source(t, row, col);
  uint8_t kind = shown_kind(s);
  bool self_drawn = kind == VT_TEXT || kind == VT_PICTURE;
  if (self_drawn) draw_in_cell(g, s, y, x);
  uint8_t line[CELL_LINE_ROOM];
  for (int l = 0; l < g.h_full; l++) {
    int16_t yy = static_cast<int16_t>(y + l);
    bool last = l == g.h_full - 1;
    if (self_drawn && l < g.h && !(last && g.j >= 1 && g.j <= 4)) {
      if (g.vertical != ' ') scr_put_char_at(yy, static_cast<int16_t>(x + g.w_full - 1), g.vertical, 0);
      continue;
    }
    if (self_drawn && last && g.j >= 1 && g.j <= 4) {
      scr_put_char_at(yy, static_cast<int16_t>(x + g.w_full - 1), g.corner, 0);
      continue;
    }
    compose_line(t, g, s, l, !self_drawn, line);
    scr_print_at(yy, x, line);
    scr_set_attr(0);
  }
  if (in_block(t, row, col))
    for (int l = 0; l < g.h_full; l++)
      scr_invert_at(static_cast<int16_t>(y + l), x, static_cast<int16_t>(g.w_full));
}

}  // namespace

int tbl_render_cell(TableHeader* t, int16_t row, int16_t col, int16_t line, uint8_t* out,
                    int out_room) {
  if (line < 0) {
    int16_t y = tbl_row_screen_line(t, row), x = tbl_col_screen_pos(t, col);
    if (y < 0 || x < 0) return 0;
    draw_cell(t, row, col, y, x);
    return 0;
  }
  if (!out || out_room <= 0) return 0;
  out[0] = 0;
  CellGeom g = cell_geom(t, row, col);
  if (g.w_full <= 0 || g.h_full <= 0 || line >= g.h_full) return 0;
  uint8_t text[CELL_LINE_ROOM];
  compose_line(t, g, cell_source(t, row, col), line, true, text);
  size_t n = std::strlen(reinterpret_cast<char*>(text));
  if (n > static_cast<size_t>(out_room - 1)) n = static_cast<size_t>(out_room - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
  return static_cast<int>(n);
}

namespace {

// The columns the layout places, in order, without the bound of the layout's slots: table text
// lays out windows far wider than the screen.
struct ColWalk {
  const TableHeader* t;
  int32_t col, pos;
};
ColWalk col_walk_start(const TableHeader* t) {
  int32_t sh = t->owner ? t->owner->scroll_h : 0;
  return {t, 0, tbl_view.number_width + (sh < 0 ? -sh : 0)};
}
// The next column laid out, -1 at the end; *pos gets its window position.
int32_t col_walk_next(ColWalk& w, int32_t* pos) {
  if (w.col == w.t->title_cols && w.col < w.t->first_col) w.col = w.t->first_col;
  if (w.col > LAST_INDEX || w.pos > tbl_view.win_cols) return -1;
  *pos = w.pos;
  w.pos += tbl_col_width(w.t, static_cast<int16_t>(w.col));
  return w.col++;
}

}  // namespace

int tbl_render_row(TableHeader* t, int16_t row, int16_t line) {
  int n = 0;
  tbl_line_buffer[0] = 0;
  uint8_t cell_text[CELL_LINE_ROOM];
  ColWalk walk = col_walk_start(t);
  int32_t pos;
  for (int32_t col = col_walk_next(walk, &pos); col >= 0; col = col_walk_next(walk, &pos)) {
    int k = tbl_render_cell(t, row, static_cast<int16_t>(col), line, cell_text, sizeof cell_text);
    if (n + k >= TBL_LINE_SIZE) {
      tbl_line_buffer[n] = 0;
      err_assert(false, "VS_TBL", 170);
      return n;
    }
    std::memcpy(tbl_line_buffer + n, cell_text, static_cast<size_t>(k));
    n += k;
    tbl_line_buffer[n] = 0;
  }
  return n;
}

// --- the view ------------------------------------------------------------------------------------

namespace {

// Title and scroll positions come from files and formulas: the layout takes them into range
// rather than failing its checks at every redraw.
void tbl_normalize_view(TableHeader* t) {
  t->title_rows = clamp16(t->title_rows, 0, TBL_MAX_ROWS);
  t->title_cols = clamp16(t->title_cols, 0, TBL_MAX_ROWS);
  t->first_row = clamp16(t->first_row, t->title_rows, std::max<int16_t>(t->title_rows, LAST_INDEX));
  t->first_col = clamp16(t->first_col, t->title_cols, std::max<int16_t>(t->title_cols, LAST_INDEX));
}

int32_t first_line(const TableHeader* t) {
  int32_t sv = t->owner ? t->owner->scroll_v : 0;
  return (tbl_view.letter_line ? 1 : 0) + (sv < 0 ? -sv : 0);
}

// Window line where the scrolled rows start, position where the scrolled columns start.
int32_t scrolled_top(const TableHeader* t) {
  int32_t line = first_line(t);
  for (int16_t r = 0; r < t->title_rows; r++) line += tbl_row_height(t, r);
  return line;
}
int32_t scrolled_left(const TableHeader* t) {
  int32_t sh = t->owner ? t->owner->scroll_h : 0;
  int32_t pos = tbl_view.number_width + (sh < 0 ? -sh : 0);
  for (int16_t c = 0; c < t->title_cols; c++) pos += tbl_col_width(t, c);
  return pos;
}

int16_t slot_row(const TableHeader* t, int slot) {
  return static_cast<int16_t>(slot < t->title_rows ? slot : t->first_row + slot - t->title_rows);
}
int16_t slot_col(const TableHeader* t, int slot) {
  return static_cast<int16_t>(slot < t->title_cols ? slot : t->first_col + slot - t->title_cols);
}

void draw_row(TableHeader* t, int16_t row) {
  int sr = tbl_row_slot(t, row);
  if (sr < 0) return;
  for (int sc = 0; sc < TBL_COL_SLOTS && tbl_view.col_pos[sc] >= 0; sc++)
    draw_cell(t, row, slot_col(t, sc), tbl_view.row_line[sr], tbl_view.col_pos[sc]);
}

void draw_col(TableHeader* t, int16_t col) {
  int sc = tbl_col_slot(t, col);
  if (sc < 0) return;
  for (int sr = 0; sr < TBL_ROW_SLOTS && tbl_view.row_line[sr] >= 0; sr++)
    draw_cell(t, slot_row(t, sr), col, tbl_view.row_line[sr], tbl_view.col_pos[sc]);
}

// Inverts the cells of a rectangle that are laid out.
void invert_rect(TableHeader* t, int16_t r1, int16_t c1, int16_t r2, int16_t c2) {
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  for (int sr = 0; sr < TBL_ROW_SLOTS && tbl_view.row_line[sr] >= 0; sr++) {
    int16_t row = slot_row(t, sr);
    if (row < r1 || row > r2) continue;
    int h = tbl_row_height(t, row);
    for (int sc = 0; sc < TBL_COL_SLOTS && tbl_view.col_pos[sc] >= 0; sc++) {
      int16_t col = slot_col(t, sc);
      if (col < c1 || col > c2) continue;
      int16_t w = static_cast<int16_t>(tbl_col_width(t, col));
      for (int l = 0; l < h; l++)
        scr_invert_at(static_cast<int16_t>(tbl_view.row_line[sr] + l), tbl_view.col_pos[sc], w);
    }
  }
}

// The cursor can see a row or column when it is laid out and shown whole, or when it is the
// first scrolled one (nothing better can be done) or a title.
bool col_visible(const TableHeader* t, int16_t col) {
  int sc = tbl_col_slot(t, col);
  if (sc < 0) return false;
  if (col < t->title_cols || col == t->first_col) return true;
  return tbl_view.col_pos[sc] + tbl_col_width(t, col) <= tbl_view.win_cols;
}
bool row_visible(const TableHeader* t, int16_t row) {
  int sr = tbl_row_slot(t, row);
  if (sr < 0) return false;
  if (row < t->title_rows || row == t->first_row) return true;
  return tbl_view.row_line[sr] + tbl_row_height(t, row) <= tbl_view.win_rows;
}

// The last scrolled row or column shown whole, first - 1 when none.
int32_t last_visible(const TableHeader* t, bool cols) {
  int32_t last = (cols ? t->first_col : t->first_row) - 1;
  int slots = cols ? TBL_COL_SLOTS : TBL_ROW_SLOTS;
  int titles = cols ? t->title_cols : t->title_rows;
  for (int s = titles; s < slots; s++) {
    bool laid = cols ? tbl_view.col_pos[s] >= 0 : tbl_view.row_line[s] >= 0;
    if (!laid) break;
    int16_t index = cols ? slot_col(t, s) : slot_row(t, s);
    if (cols ? col_visible(t, index) : row_visible(t, index)) last = index;
  }
  return last;
}

// Keeping the cursor visible, for either axis: true when the view is to scroll one row or
// column at a time; a jump sets the first index itself.
bool fit(TableHeader* t, bool cols, int16_t cursor, int16_t first, int available) {
  int16_t titles = cols ? t->title_cols : t->title_rows;
  auto size = [&](int32_t k) {
    return cols ? tbl_col_width(t, static_cast<int16_t>(k)) : tbl_row_height(t, static_cast<int16_t>(k));
  };
  // Without room after the titles no first index shows the cursor: the view stays.
  if (cursor < titles || available <= 0) return false;
  if (tbl_view.table != t) tbl_layout(t, false);
  int32_t last = last_visible(t, cols);
  if (cursor >= first && cursor <= last) return false;
  int32_t sum = 0;
  if (cursor > last) {
    if (cursor - last < 3) return true;
    for (int32_t k = last + 1; k <= cursor; k++) sum += size(k);
  } else {
    if (first - cursor < 2) return true;
    for (int32_t k = cursor; k < first; k++) sum += size(k);
  }
  if (sum < available / 4) return true;
  // The jump: the leftmost first index from which everything up to the cursor still fits.
  t->redraw_mask = TBL_REDRAW_ALL;
  int32_t total = 0;
  int32_t k = cursor;
  for (; k >= titles; k--) {
    total += size(k);
    if (total > available) break;
  }
  int32_t new_first = k < titles ? titles : (k != cursor ? k + 1 : k);
  new_first = std::max<int32_t>(new_first, titles);
  new_first = std::min<int32_t>(new_first, std::max<int32_t>(titles, LAST_INDEX));
  if (cols) t->first_col = static_cast<int16_t>(new_first);
  else t->first_row = static_cast<int16_t>(new_first);
  tbl_layout(t, false);
  return false;
}

// A move of the first row or column that the screen cannot follow by scrolling: the whole
// table is redrawn at the next redraw.
int moved_whole(TableHeader* t) {
  t->redraw_mask = TBL_REDRAW_ALL;
  tbl_layout(t, false);
  return 1;
}

int16_t abs_row(int32_t line) { return clamp16(tbl_view.win_row + line, -32768, 32767); }
int16_t abs_col(int32_t pos) { return clamp16(tbl_view.win_col + pos, -32768, 32767); }

// Moves the first scrolled row or column by one (dir 1 on, -1 back): the screen moves with it
// where it can, and what comes into view is drawn; 0 when no move is possible.
int scroll_by_one(TableHeader* t, bool cols, int dir) {
  TableView& v = tbl_view;
  v.scrolled = true;
  if (v.table != t) tbl_layout(t, false);
  int16_t& first = cols ? t->first_col : t->first_row;
  int16_t titles = cols ? t->title_cols : t->title_rows;
  if (dir > 0) {
    bool at_end = cols ? v.col_limit >= 1000 : v.row_limit > TBL_MAX_ROWS;
    if (at_end || first >= LAST_INDEX) return 0;
  } else if (first <= titles) {
    return 0;
  }
  auto size = [&](int32_t k) {
    return cols ? tbl_col_width(t, static_cast<int16_t>(k)) : tbl_row_height(t, static_cast<int16_t>(k));
  };
  int32_t start = cols ? scrolled_left(t) : scrolled_top(t);  // where the scrolled rows or columns begin
  int32_t extent = cols ? v.win_cols : v.win_rows;
  // Titles that fill the window leave no room to scroll into: nothing moves, so that the
  // loops that follow the cursor end.
  if (extent - start <= 0) return 0;
  int moving = size(dir > 0 ? first : first - 1);  // the one that leaves, or the one that comes
  first = static_cast<int16_t>(first + dir);
  // What cannot be scrolled in (taller or wider than the space) is drawn whole next time.
  if (moving >= extent - start) return moved_whole(t);
  if (moving > 0) {
    int16_t n = static_cast<int16_t>(dir > 0 ? moving : -moving);
    if (cols) scr_scroll_window(static_cast<int16_t>(start), static_cast<int16_t>(-n));
    else scr_scroll_region(abs_row(start), abs_row(v.win_rows - 1), abs_col(0), abs_col(v.win_cols - 1), n);
  }
  tbl_layout(t, true);
  if (dir < 0) {
    if (cols) draw_col(t, first);
    else draw_row(t, first);
    return 1;
  }
  // Those reaching into the space that came free: the new ones and the one cut off before.
  int32_t from = extent - moving;
  int slots = cols ? TBL_COL_SLOTS : TBL_ROW_SLOTS;
  for (int s = titles; s < slots; s++) {
    int16_t at = cols ? v.col_pos[s] : v.row_line[s];
    if (at < 0) break;
    int16_t index = cols ? slot_col(t, s) : slot_row(t, s);
    if (at + size(index) <= from) continue;
    if (cols) draw_col(t, index);
    else draw_row(t, index);
  }
  return 1;
}

}  // namespace

void tbl_view_reset() { tbl_view = fresh_view(); }

int tbl_row_slot(const TableHeader* t, int16_t row) {
  if (!t || tbl_view.table != t || row < 0) return -1;
  int32_t slot;
  if (row < t->title_rows) slot = row;
  else if (row >= t->first_row) slot = t->title_rows + row - t->first_row;
  else return -1;
  if (slot >= TBL_ROW_SLOTS || tbl_view.row_line[slot] < 0) return -1;
  return static_cast<int>(slot);
}

int tbl_col_slot(const TableHeader* t, int16_t col) {
  if (!t || tbl_view.table != t || col < 0) return -1;
  int32_t slot;
  if (col < t->title_cols) slot = col;
  else if (col >= t->first_col) slot = t->title_cols + col - t->first_col;
  else return -1;
  if (slot >= TBL_COL_SLOTS || tbl_view.col_pos[slot] < 0) return -1;
  return static_cast<int>(slot);
}

int16_t tbl_row_screen_line(const TableHeader* t, int16_t row) {
  int s = tbl_row_slot(t, row);
  return s < 0 ? int16_t{-1} : tbl_view.row_line[s];
}
int16_t tbl_col_screen_pos(const TableHeader* t, int16_t col) {
  int s = tbl_col_slot(t, col);
  return s < 0 ? int16_t{-1} : tbl_view.col_pos[s];
}

void tbl_layout(TableHeader* t, bool draw) {
  TableView& v = tbl_view;
  tbl_normalize_view(t);
  v.table = t;
  v.letter_line = (t->flags & TBL_FLAG_LETTERS) != 0;
  v.number_width = (t->flags & TBL_FLAG_NUMBERS) ? 3 : 0;
  if (draw && t->owner && (t->owner->flags & FRAME_REDRAW)) {
    t->owner->flags &= static_cast<uint8_t>(~FRAME_REDRAW);
    scr_draw_window();
  }
  // Rows: the titles, then from the first scrolled row on, while a row's first line is inside.
  std::fill(std::begin(v.row_line), std::end(v.row_line), int16_t{-1});
  int32_t line = first_line(t);
  int32_t row = 0;
  int slot = 0;
  while (slot < TBL_ROW_SLOTS) {
    if (row == t->title_rows && row < t->first_row) row = t->first_row;
    if (line >= v.win_rows || row >= 32767) break;
    if (!draw && row > LAST_INDEX) break;
    v.row_line[slot++] = static_cast<int16_t>(line);
    int h = tbl_row_height(t, static_cast<int16_t>(row));
    if (draw && v.number_width) {
      char number[16];
      for (int i = 0; i < h && line + i < v.win_rows; i++) {
        if (i == 0 && row < TBL_MAX_ROWS) std::snprintf(number, sizeof number, "%3d", static_cast<int>(row) + 1);
        else std::snprintf(number, sizeof number, "   ");
        int16_t y = static_cast<int16_t>(line + i);
        scr_print_at(y, 0, reinterpret_cast<const uint8_t*>(number));
        scr_invert_at(y, 0, 3);
      }
    }
    line += h;
    row++;
  }
  v.row_limit = static_cast<int16_t>(row);
  // Columns alike, after the row-number column, while a column's first position is at most
  // the window's width (table text relies on the last column of its range being placed).
  std::fill(std::begin(v.col_pos), std::end(v.col_pos), int16_t{-1});
  ColWalk walk = col_walk_start(t);
  int32_t pos;
  slot = 0;
  while (slot < TBL_COL_SLOTS && col_walk_next(walk, &pos) >= 0) v.col_pos[slot++] = static_cast<int16_t>(pos);
  v.col_limit = static_cast<int16_t>(walk.col);
  if (!draw || !v.letter_line || v.win_cols <= 0) return;
  // The letter line: each column's letters at its first position in a line of the window's
  // width plus 9, so that the letters of a column starting at the edge still fit.
  err_assert(v.win_cols < 5111, "VS_TBL", 140);
  int width = std::clamp<int>(v.win_cols, 0, 5110) + 9;
  static uint8_t letters_line[TBL_LINE_SIZE];
  std::memset(letters_line, ' ', static_cast<size_t>(width));
  letters_line[width] = 0;
  for (int s = 0; s < TBL_COL_SLOTS && v.col_pos[s] >= 0; s++) {
    uint8_t letters[4];
    tbl_col_letters(letters, slot_col(t, s));
    for (int i = 0; letters[i] && v.col_pos[s] + i < width; i++) letters_line[v.col_pos[s] + i] = letters[i];
  }
  if (v.win_cols < width) letters_line[std::max<int>(v.win_cols, 0)] = 0;
  scr_print_at(0, 0, letters_line);
  if (v.win_cols > 0) scr_invert_at(0, 0, v.win_cols);
}

void tbl_display_init(TableHeader* t) {
  TableView& v = tbl_view;
  disp_save_window(&v.window);
  v.win_row = v.window.origin_row;
  v.win_col = v.window.origin_col;
  v.win_rows = v.window.rows;
  v.win_cols = v.window.cols;
  tbl_layout(t, false);
}

void tbl_mark_row_dirty(TableHeader* t, int16_t row) {
  if (!t || row < 0) return;
  int32_t bit;
  if (row < t->title_rows) {
    bit = row;
  } else if (row >= t->first_row) {
    // Rows far below the first one cannot be on the screen.
    if (row - t->first_row >= 25) return;
    bit = t->title_rows + row - t->first_row;
  } else {
    return;
  }
  if (bit < 32) t->redraw_mask |= 1u << bit;
}

bool tbl_row_is_dirty(const TableHeader* t, int16_t row) {
  int slot = tbl_row_slot(t, row);
  if (slot < 0) return false;
  return slot >= 32 || ((t->redraw_mask >> slot) & 1u);
}

void tbl_redraw_all(TableHeader* t) {
  scr_draw_window();
  t->redraw_mask = TBL_REDRAW_ALL;
  tbl_redraw_dirty(t);
}

void tbl_redraw_dirty(TableHeader* t) {
  if (!t->redraw_mask) return;
  tbl_layout(t, true);
  // The mask goes first: a cell that fails to draw must not fail again at every refresh.
  uint32_t mask = t->redraw_mask;
  t->redraw_mask = 0;
  for (int s = 0; s < TBL_ROW_SLOTS && tbl_view.row_line[s] >= 0; s++)
    if (s >= 32 || ((mask >> s) & 1u)) draw_row(t, slot_row(t, s));
}

void tbl_highlight_block(TableHeader* t, int16_t row, int16_t col, int16_t other_row,
                         int16_t other_col) {
  invert_rect(t, row, col, other_row, other_col);
}

void tbl_cell_window(int16_t row, int16_t col, int16_t height, int16_t width) {
  const WindowDescriptor& w = tbl_view.window;
  int32_t top = tbl_view.win_row + row, left = tbl_view.win_col + col;
  int32_t bottom = top + height - 1, right = left + width - 1;
  int16_t ct = clamp16(std::max<int32_t>(top, w.clip_top), -32768, 32767);
  int16_t cl = clamp16(std::max<int32_t>(left, w.clip_left), -32768, 32767);
  int16_t cb = clamp16(std::min<int32_t>(bottom, w.clip_bottom), -32768, 32767);
  int16_t cr = clamp16(std::min<int32_t>(right, w.clip_right), -32768, 32767);
  disp_define_window(nullptr, 0, clamp16(top, -32768, 32767), clamp16(left, -32768, 32767), height,
                     width, static_cast<uint8_t>(w.attribute), ct, cl, cb, cr, ct, cl, cb, cr);
}

int tbl_scroll_down(TableHeader* t) { return scroll_by_one(t, false, 1); }
int tbl_scroll_up(TableHeader* t) { return scroll_by_one(t, false, -1); }
int tbl_scroll_right(TableHeader* t) { return scroll_by_one(t, true, 1); }
int tbl_scroll_left(TableHeader* t) { return scroll_by_one(t, true, -1); }

bool tbl_fit_cols(TableHeader* t, int16_t cursor, int16_t first, int available) {
  return fit(t, true, cursor, first, available);
}

bool tbl_fit_rows(TableHeader* t, int16_t cursor, int16_t first, int available) {
  return fit(t, false, cursor, first, available);
}

// One row or column at a time; a table has at most 999 in either direction.
void tbl_follow_left(TableHeader* t) {
  for (int i = 0; i < 1000 && t->cursor_col >= t->title_cols && t->cursor_col < t->first_col; i++)
    if (!tbl_scroll_left(t)) break;
}
void tbl_follow_right(TableHeader* t) {
  if (tbl_view.table != t) tbl_layout(t, false);
  for (int i = 0; i < 1000 && t->cursor_col > t->first_col && !col_visible(t, t->cursor_col); i++)
    if (!tbl_scroll_right(t)) break;
}
void tbl_follow_up(TableHeader* t) {
  for (int i = 0; i < 1000 && t->cursor_row >= t->title_rows && t->cursor_row < t->first_row; i++)
    if (!tbl_scroll_up(t)) break;
}
void tbl_follow_down(TableHeader* t) {
  if (tbl_view.table != t) tbl_layout(t, false);
  for (int i = 0; i < 1000 && t->cursor_row > t->first_row && !row_visible(t, t->cursor_row); i++)
    if (!tbl_scroll_down(t)) break;
}

void tbl_show_status(TableHeader* t) {
  uint8_t text[2 * TBL_ADDRESS_SIZE + 2];
  uint8_t address[TBL_ADDRESS_SIZE];
  text[0] = 0;
  if (t->marking) {
    tbl_cell_address_text(text, t, t->anchor_row, t->anchor_col, false);
    std::strcat(reinterpret_cast<char*>(text), ":");
  }
  tbl_cell_address_text(address, t, t->cursor_row, t->cursor_col, true);
  std::strcat(reinterpret_cast<char*>(text), reinterpret_cast<const char*>(address));
  status_show_selected(text);
  if (!(t->flags & TBL_FLAG_HINT_CONTENT)) return;
  const TableCell* c = tbl_cell_at(t, t->cursor_row, t->cursor_col);
  uint8_t hint[MSG_TEXT_MAX + 1];
  size_t n = 0;
  auto add = [&](const uint8_t* s) {
    while (*s && n < MSG_TEXT_MAX) hint[n++] = *s++;
  };
  if (c && c->formula) {
    uint8_t fresh = 0;
    TextObject* source = formula_source(c->formula, t->cursor_row, t->cursor_col, &fresh);
    uint8_t line[TXT_PACK_SIZE];
    tbl_text_line(source, 0, line);
    if (fresh) txt_free(source);
    add(reinterpret_cast<const uint8_t*>("="));
    add(line);
  } else if (c && tbl_cell_kind(*c) == VT_STRING && c->value.string) {
    add(reinterpret_cast<const uint8_t*>("\""));
    add(c->value.string);
  } else if (c && tbl_cell_kind(*c) == VT_NUMBER && std::isfinite(c->value.number)) {
    char number[NUM_TEXT_MAX];
    num_format15(c->value.number, number);
    add(reinterpret_cast<const uint8_t*>(number));
  }
  hint[n] = 0;
  msg_show_hint(hint);
}

void tbl_toggle_cursor(TableHeader* t) {
  if (t->marking) return;
  invert_rect(t, t->cursor_row, t->cursor_col, t->cursor_row, t->cursor_col);
}

void tbl_drop_block(TableHeader* t) {
  if (!t->marking) return;
  t->marking = 0;
  t->redraw_mask = TBL_REDRAW_ALL;
}

void tbl_cursor_first_col(TableHeader* t) {
  t->cursor_col = t->title_cols;
  if (t->marking) t->redraw_mask = TBL_REDRAW_ALL;
}
void tbl_cursor_last_col(TableHeader* t) {
  t->cursor_col = std::max<int16_t>(t->title_cols, static_cast<int16_t>(t->cols - 1));
  if (t->marking) t->redraw_mask = TBL_REDRAW_ALL;
}
void tbl_cursor_first_row(TableHeader* t) {
  t->cursor_row = t->title_rows;
  if (t->marking) t->redraw_mask = TBL_REDRAW_ALL;
}
void tbl_cursor_last_row(TableHeader* t) {
  t->cursor_row = std::max<int16_t>(t->title_rows, static_cast<int16_t>(t->rows - 1));
  if (t->marking) t->redraw_mask = TBL_REDRAW_ALL;
}

void tbl_wait_key(TableHeader* t) {
  TableView& v = tbl_view;
  if (v.pending_key != 0) return;
  if (v.table != t) {
    if (t->owner) frame_draw(t->owner);  // the window and the layout of this table
    else tbl_layout(t, false);
  } else {
    disp_restore_window(&v.window);
    tbl_layout(t, false);
  }
  int avail_cols = static_cast<int>(v.win_cols - scrolled_left(t));
  if (tbl_fit_cols(t, t->cursor_col, t->first_col, avail_cols)) {
    if (t->cursor_col < t->first_col) tbl_follow_left(t);
    else tbl_follow_right(t);
  }
  int avail_rows = static_cast<int>(v.win_rows - scrolled_top(t));
  if (tbl_fit_rows(t, t->cursor_row, t->first_row, avail_rows)) {
    if (t->cursor_row < t->first_row) tbl_follow_up(t);
    else tbl_follow_down(t);
  }
  tbl_redraw_dirty(t);
  tbl_show_status(t);
  tbl_toggle_cursor(t);
  KeyCode key = KEY_NONE;
  while (key == KEY_NONE) key = kbd_get_key();
  tbl_toggle_cursor(t);
  v.ref_row = t->cursor_row;
  v.ref_col = t->cursor_col;
  ctrl.cell_base_row = t->cursor_row;
  ctrl.cell_base_col = t->cursor_col;
  v.pending_key = action_run_key(key);
}

// --- the frame layer's calls ------------------------------------------------------------------

void tbl_frame_draw(FrameRecord* f, bool) {
  if (f->content.table) tbl_redraw_all(f->content.table);
}

void tbl_frame_setup_display(FrameRecord* f) {
  if (f->content.table) tbl_display_init(f->content.table);
}

bool tbl_frame_rows_pending(FrameRecord* f) {
  return f && f->type == TBL_KIND_TABLE && f->content.table && f->content.table->redraw_mask != 0;
}

void tbl_frame_redraw_rows(FrameRecord* f) {
  TableHeader* t = f->content.table;
  if (!t) return;
  if (frame_window_geometry(f).name_only) {
    t->redraw_mask = 0;  // a closed frame shows its name only
    return;
  }
  frame_draw(f);
  tbl_redraw_dirty(t);
}
