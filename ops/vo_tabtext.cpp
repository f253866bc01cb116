// VO_DISK's table text exchange: a range of a table written as a table text file, and a table
// text file read into a table. Записать and Считать call here; the reader and the cell forms
// are the converters' own (convert/tabtext.h), so that TABIMP and TABEXP read what this writes
// and the other way round.
//
// TableTextFile (a text file: CR LF line ends, 1Ah ends it on reading):
//   | part      | form                                                                   |
//   |-----------|------------------------------------------------------------------------|
//   | size line | rows, a blank, columns, a line end ("%d %d"); an empty range "0 0"      |
//   | cells     | rows x columns cells row by row, each followed by ','; a line end after |
//   |           | the last cell of each row                                              |
//   | end line  | "#" and a line end; never read                                         |
//   Cells written: a number with 15 significant digits ("%.15g"); a string between double
//   quotes, each double quote in it doubled; any other cell (empty, no value, picture, text)
//   nothing. On reading blanks and control characters before a cell and before its ',' are
//   skipped, so line ends mean nothing; the size line alone says how many cells follow.
#include <cstring>

#include "convert/tabtext.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_disk.h"
#include "platform/pf_cp866.h"

namespace {

// "Неправильная структура рамкового файла"
inline constexpr ErrorCode TEXT_ERR_SIZE_LINE = 14223;     // not two counts, or a negative one
inline constexpr ErrorCode TEXT_ERR_STRING_LONG = 14323;   // a string of 250 characters or more
inline constexpr ErrorCode TEXT_ERR_NUMBER = 14423;        // a cell that reads as no number
inline constexpr ErrorCode TEXT_ERR_NO_COMMA = 14523;      // a cell not followed by ','
inline constexpr size_t TEXT_STRING_MAX = 249;

// The form of one cell and its ',' through line_out; a string too long for the work buffer is
// composed in a heap block of its size.
void write_cell(const TableCell* cell) {
  uint8_t* buf = disk_ctx.scratch;
  size_t n = 0;
  uint8_t* own = nullptr;
  uint8_t kind = cell ? tbl_cell_kind(*cell) : static_cast<uint8_t>(VT_EMPTY);
  if (kind == VT_NUMBER) {
    n = ttf_format_number(buf, cell->value.number);
  } else if (kind == VT_STRING && cell->value.string) {
    const uint8_t* s = cell->value.string;
    size_t len = std::strlen(reinterpret_cast<const char*>(s));
    n = ttf_format_string(buf, DISK_SCRATCH_SIZE - 2, s, len);
    if (n == 0) {
      size_t cap = 2 * len + 4;
      own = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(cap)));
      buf = own;
      n = ttf_format_string(buf, cap - 2, s, len);
    }
  }
  buf[n++] = TTF_CELL_END;
  buf[n] = 0;
  try {
    line_out(buf);
  } catch (const VorError&) {
    if (own) mem_free(own);
    throw;
  }
  if (own) mem_free(own);
}

// One cell of the file into the table's cell.
void read_cell(TtfReader* r, TableCell* cell, int16_t operation) {
  uint8_t border = cell->kind_border & static_cast<uint8_t>(~TBL_CELL_KIND_MASK);
  int c = ttf_skip_blanks(r);
  if (c == TTF_QUOTE) {
    uint8_t text[TEXT_STRING_MAX + 1];
    size_t len = 0;
    TtfQuoted q = ttf_read_quoted(r, text, TEXT_STRING_MAX, &len);
    if (q == TTF_TOO_LONG) err_raise(TEXT_ERR_STRING_LONG);
    // The file ends inside the string: no ',' follows it, and the cell stays as it was.
    if (q == TTF_UNCLOSED) err_raise(TEXT_ERR_NO_COMMA);
    // The string is what a C string of it holds: up to a NUL byte the file may have.
    len = strnlen(reinterpret_cast<const char*>(text), len);
    size_t from = 0;
    while (len > 0 && text[len - 1] == ' ') len--;
    while (from < len && text[from] == ' ') from++;
    text[len] = 0;
    // The copy is made before the old value goes, so a shortage leaves the cell as it was.
    uint8_t* copy = util_str_dup(text + from);
    tbl_cell_free(cell);
    cell->value.string = copy;
    tbl_cell_set_kind(*cell, VT_STRING);
  } else if (c == TTF_CELL_END) {
    ttf_ungetc(r, c);  // an empty cell leaves the cell as it is
  } else {
    ttf_ungetc(r, c);
    double x = 0;
    if (!ttf_read_number(r, &x)) err_raise(TEXT_ERR_NUMBER);
    if (tbl_cell_kind(*cell) != VT_NUMBER) {
      tbl_cell_free(cell);
      cell->value.number = 0;
      tbl_cell_set_kind(*cell, VT_NUMBER);
    }
    double& v = cell->value.number;
    switch (operation) {
      case 0: v = x; break;
      case 1: v = v + x; break;
      case 2: v = v * x; break;
      case -1: v = v - x; break;
      case -2: v = x - v; break;
      default: break;
    }
  }
  if (ttf_skip_blanks(r) != TTF_CELL_END) err_raise(TEXT_ERR_NO_COMMA);
  cell->kind_border = static_cast<uint8_t>((cell->kind_border & TBL_CELL_KIND_MASK) | border);
}

}  // namespace

void tbl_range_write_text(const CellRange& range, PfStream* stream) {
  line_out_start(stream);
  TableHeader* t = range.table;
  int32_t last_row = range.row2 < t->rows - 1 ? range.row2 : t->rows - 1;
  int32_t last_col = range.col2 < t->cols - 1 ? range.col2 : t->cols - 1;
  if (last_row < range.row1 || last_col < range.col1) {
    line_out("0 0\n"_cp);
  } else {
    size_t n = ttf_format_size_line(disk_ctx.scratch, last_row - range.row1 + 1,
                                    last_col - range.col1 + 1);
    disk_ctx.scratch[n++] = '\n';
    disk_ctx.scratch[n] = 0;
    line_out_buffer();
    for (int32_t row = range.row1; row <= last_row; row++) {
      for (int32_t col = range.col1; col <= last_col; col++)
        write_cell(tbl_cell_at(t, static_cast<int16_t>(row), static_cast<int16_t>(col)));
      line_out("\n"_cp);
    }
  }
  line_out("#\n"_cp);
}

void tbl_range_read_text(const CellRange& range, PfStream* stream, int16_t operation) {
  TtfReader r;
  ttf_reader_init(&r, stream);
  long rows = 0, cols = 0;
  if (!ttf_read_size_line(&r, &rows, &cols) || rows < 0 || cols < 0) err_raise(TEXT_ERR_SIZE_LINE);
  if (rows == 0 || cols == 0) return;  // no cell to read: the table does not grow
  TableHeader* t = range.table;
  // The last cell in 64 bits: a size the table cannot reach is refused before anything moves.
  int64_t last_row = static_cast<int64_t>(range.row1) + rows - 1;
  int64_t last_col = static_cast<int64_t>(range.col1) + cols - 1;
  if (last_row >= TBL_MAX_ROWS) err_raise(TBL_ERR_ROWS_LIMIT);
  if (last_col >= TBL_MAX_COLS) err_raise(TBL_ERR_COLS_LIMIT);
  tbl_ensure_cell(t, static_cast<int16_t>(last_row), static_cast<int16_t>(last_col));
  if (t->owner) t->owner->flags |= FRAME_MODIFIED;
  for (int32_t row = range.row1; row <= last_row; row++) {
    tbl_mark_row_dirty(t, static_cast<int16_t>(row));
    for (int32_t col = range.col1; col <= last_col; col++)
      read_cell(&r, tbl_cell_at(t, static_cast<int16_t>(row), static_cast<int16_t>(col)), operation);
  }
}
