// VO_TBL looks of a table: Разграфка (the ruling of cells), Формат (the format byte of cells
// and frames; of a text, the text layout operations), ШирЯч (column widths; Ширина of a range
// comes here), РежимТаблицы (the table's flags), ШапкаБоковик (title rows and columns) and
// ТабКурсор (the cursor and the marked block). Registered by vo_tbl_init.
#include "kernel/er.h"
#include "kernel/tx_layout.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_args.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"
#include "ops/vo_tbl.h"
#include "ops/vo_tbl_ops.h"

namespace {

inline constexpr ErrorCode TBL_ERR_TEXT_OPERATION = 8612;  // Формат of a text: 0..4 and -3
inline constexpr ErrorCode TBL_ERR_MODE_NO_TABLE = 8825;   // РежимТаблицы
inline constexpr ErrorCode TBL_ERR_TITLES_NO_TABLE = 8925; // ШапкаБоковик
inline constexpr ErrorCode TBL_ERR_CURSOR_NO_SCOPE = 9025; // ТабКурсор() without a table
inline constexpr ErrorCode TBL_ERR_CURSOR_IN_TITLES = 9112;
inline constexpr ErrorCode TBL_ERR_CURSOR_NO_TABLE = 9225; // ТабКурсор of a frame
inline constexpr int16_t TBL_LAST_INDEX = 998;  // the table editor's cursor stops here too
inline constexpr uint8_t TBL_BORDER_BITS = 0xF8;

TableHeader* table_of_frame(FrameRecord* f, ErrorCode code) {
  frame_check(f);
  err_require(f->type == VT_RANGE && f->content.table, code);
  return f->content.table;
}

// The stored cells of a range row by row, the row marked for redraw after its cells: f(cell).
template <class F>
void for_range_cells(TableHeader* t, const CellRange& r, F&& f) {
  for (int16_t row = r.row1; row <= r.row2; row++) {
    for (int16_t col = r.col1; col <= r.col2; col++)
      if (TableCell* c = tbl_cell_at(t, row, col)) f(*c);
    tbl_mark_row_dirty(t, row);
  }
}

// --- Разграфка ---------------------------------------------------------------------------------

void op_ruling() {
  if (args_take(0, 1, VT_RANGE)) {
    const CellRange& r = ctrl.argument_area[0].range;
    const TableCell* c = tbl_cell_at(r.table, r.row1, r.col1);
    stack_push_integer(c ? c->kind_border & TBL_BORDER_BITS : 0);
    return;
  }
  args_take(1, 2, VT_RANGE, VT_INTEGER);
  CellRange r = ctrl.argument_area[0].range;
  uint8_t b = static_cast<uint8_t>(ctrl.argument_area[1].integer & TBL_BORDER_BITS);
  // A code without junction number clears the ruling; so does one of the junctions 12..15,
  // which no ruling character stands for.
  if (b <= TBL_CELL_DOUBLE || (b >> 4) > 11) b = 0;
  TableHeader* t = r.table;
  tbl_owner_modified(t);
  tbl_ensure_cell(t, r.row2, r.col2);
  for_range_cells(t, r, [&](TableCell& c) { c.kind_border = static_cast<uint8_t>((c.kind_border & TBL_CELL_KIND_MASK) | b); });
  stack_push_integer(b);
}

// --- Формат --------------------------------------------------------------------------------------

uint8_t format_apply(uint8_t old, uint8_t f) {
  // A format with a kind replaces the byte; alignment alone keeps kind and decimals.
  if (f & FMT_KIND) return f;
  return static_cast<uint8_t>((old & (FMT_KIND | FMT_DECIMALS)) | f);
}

// Формат (text, operation) but the contents list: the text layout on the text value.
void format_text(TextObject* text, int16_t operation) {
  static const uint8_t no_header[] = "";
  switch (operation) {
    case 0: case 1: txt_reformat_paragraph(text, operation == 1); break;
    case 2: txt_reformat_all(text); break;
    case 3: txt_paginate(text, no_header); break;
    case -3: txt_remove_page_breaks(text, no_header); break;
    default: err_raise(TBL_ERR_TEXT_OPERATION);
  }
}

void op_format() {
  int16_t n = args_count();
  err_require(n == 1 || n == 2, 18310);
  uint8_t first = tbl_arg_type(n, 0);
  if (n == 1 && first == VT_RANGE) {
    args_take(1, 1, VT_RANGE);
    const CellRange& r = ctrl.argument_area[0].range;
    const TableCell* c = tbl_cell_at(r.table, r.row1, r.col1);
    stack_push_integer(c ? c->format : 0);
    return;
  }
  if (n == 1) {
    args_take(1, 1, VT_FRAME);
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    stack_push_integer(f->display_format);
    return;
  }
  if (first == VT_RANGE) {
    args_take(1, 2, VT_RANGE, VT_INTEGER);
    CellRange r = ctrl.argument_area[0].range;
    int16_t f = ctrl.argument_area[1].integer;
    TableHeader* t = r.table;
    tbl_owner_modified(t);
    tbl_ensure_cell(t, r.row2, r.col2);
    for_range_cells(t, r, [&](TableCell& c) { c.format = format_apply(c.format, static_cast<uint8_t>(f)); });
    stack_push_integer(f);
    return;
  }
  if (first == VT_TEXT) {
    args_take(1, 2, VT_TEXT, VT_INTEGER);
    TakenArgs args(2);  // a computed text is released once the layout is done
    TextObject* text = arg_text(ctrl.argument_area[0]);
    int16_t operation = ctrl.argument_area[1].integer;
    if (operation == 4) {
      TextObject* contents = txt_new(nullptr);
      try {
        txt_build_contents(text, contents);
      } catch (const VorError&) {
        txt_free(contents);
        throw;
      }
      args.done();
      stack_push_pointer(VT_TEXT, contents, 1);
      return;
    }
    format_text(text, operation);
    args.done();
    stack_push_integer(0);
    return;
  }
  args_take(1, 2, VT_FRAME, VT_INTEGER);
  FrameRecord* fr = arg_frame(ctrl.argument_area[0]);
  int16_t f = ctrl.argument_area[1].integer;
  frame_check(fr);
  fr->display_format = format_apply(fr->display_format, static_cast<uint8_t>(f));
  fr->flags |= FRAME_MODIFIED;
  frm_mark_redraw(fr);
  stack_push_integer(f);
}

// --- ШирЯч ---------------------------------------------------------------------------------------

void op_cell_width() {
  if (args_take(0, 1, VT_RANGE)) {
    const CellRange& r = ctrl.argument_area[0].range;
    int32_t sum = 0;
    for (int32_t col = r.col1; col <= r.col2; col++) sum += tbl_col_width(r.table, static_cast<int16_t>(col));
    // 998 columns of up to 255 characters: kept within the integers of the language.
    stack_push_integer(tbl_saturate16(sum));
    return;
  }
  args_take(1, 2, VT_RANGE, VT_INTEGER);
  CellRange r = ctrl.argument_area[0].range;
  int16_t w = ctrl.argument_area[1].integer;
  uint8_t width = static_cast<uint8_t>(w < 0 ? 0 : (w > 80 ? 80 : w));
  TableHeader* t = r.table;
  tbl_owner_modified(t);
  tbl_ensure_cell(t, 0, r.col2);
  for (int16_t col = r.col1; col <= r.col2; col++) {
    err_assert(col >= 0 && col < t->cols, "VO_TBL", 60);
    if (col >= 0 && col < t->cols) t->widths[col] = width;
  }
  t->redraw_mask = TBL_REDRAW_ALL;
  ctrl.stack_top++;  // the range is the result
}

// --- РежимТаблицы, ШапкаБоковик --------------------------------------------------------------

void op_table_mode() {
  if (args_take(0, 2, VT_FRAME, VT_INTEGER)) {
    TableHeader* t = table_of_frame(arg_frame(ctrl.argument_area[0]), TBL_ERR_MODE_NO_TABLE);
    t->flags = static_cast<uint8_t>(ctrl.argument_area[1].integer);
    t->redraw_mask = TBL_REDRAW_ALL;
    stack_push_integer(t->flags);
    return;
  }
  args_take(1, 1, VT_FRAME);
  stack_push_integer(table_of_frame(arg_frame(ctrl.argument_area[0]), TBL_ERR_MODE_NO_TABLE)->flags);
}

void op_titles() {
  if (args_count() == 1 && tbl_arg_type(1, 0) == VT_RANGE) {
    args_take(1, 1, VT_RANGE);
    const CellRange& r = ctrl.argument_area[0].range;
    TableHeader* t = r.table;
    if (t->first_row != t->title_rows || t->first_col != t->title_cols) t->redraw_mask = TBL_REDRAW_ALL;
    t->title_rows = t->first_row = r.row1;
    t->title_cols = t->first_col = r.col1;
    // The cursor may not stand in the titles, where the editor cannot move it out.
    if (t->cursor_row < t->title_rows) t->cursor_row = t->title_rows;
    if (t->cursor_col < t->title_cols) t->cursor_col = t->title_cols;
    ctrl.stack_top++;  // the range is the result
    return;
  }
  args_take(1, 1, VT_FRAME);
  TableHeader* t = table_of_frame(arg_frame(ctrl.argument_area[0]), TBL_ERR_TITLES_NO_TABLE);
  tbl_push_cell(t, t->title_rows, t->title_cols);
}

// --- ТабКурсор ---------------------------------------------------------------------------------

int16_t cursor_bound(int16_t v) { return v > TBL_LAST_INDEX ? TBL_LAST_INDEX : v; }

void op_table_cursor() {
  int16_t n = args_count();
  if (n == 0) {
    args_take(1, 0);
    TableHeader* t = tbl_table_in_scope();
    err_require(t != nullptr, TBL_ERR_CURSOR_NO_SCOPE);
    tbl_push_cursor_range(t);
    return;
  }
  if (tbl_arg_type(n, 0) != VT_RANGE) {
    args_take(1, 1, VT_FRAME);
    tbl_push_cursor_range(table_of_frame(arg_frame(ctrl.argument_area[0]), TBL_ERR_CURSOR_NO_TABLE));
    return;
  }
  int16_t mark = 0;
  bool two = args_take_optional_integer(VT_RANGE, &mark) == 2;
  CellRange r = ctrl.argument_area[0].range;
  bool marking = mark != 0;
  TableHeader* t = r.table;
  err_require(r.row1 >= t->title_rows && r.col1 >= t->title_cols, TBL_ERR_CURSOR_IN_TITLES);
  bool current = t->owner && t->owner == frame_state.current_container;
  if (current && t->marking) {
    tbl_layout(t, false);
    tbl_highlight_block(t, t->anchor_row, t->anchor_col, t->cursor_row, t->cursor_col);
  }
  // The cursor stays where the editor's keys can reach, however far the range lies.
  t->marking = marking ? 1 : 0;
  t->cursor_row = cursor_bound(r.row1);
  t->cursor_col = cursor_bound(r.col1);
  if (marking) {
    t->anchor_row = cursor_bound(r.row2);
    t->anchor_col = cursor_bound(r.col2);
  }
  if (!current && two) {
    t->first_row = t->cursor_row;
    t->first_col = t->cursor_col;
    t->redraw_mask = TBL_REDRAW_ALL;
    frm_mark_redraw(t->owner);
  } else if (marking) {
    tbl_layout(t, false);
    tbl_highlight_block(t, t->anchor_row, t->anchor_col, t->cursor_row, t->cursor_col);
  }
  tbl_push_cursor_range(t);
}

}  // namespace

void vo_tbl_view_init() {
  exec_register(OP_RAZGRAFKA, op_ruling);             // Разграфка: the ruling of cells
  exec_register(OP_FORMAT, op_format);                // Формат: cells, frames, text layout
  exec_register(OP_SHIR_YACH, op_cell_width);         // ШирЯч: column widths
  exec_register(OP_REZHIM_TABLITSY, op_table_mode);   // РежимТаблицы: the table's flags
  exec_register(OP_SHAPKA_BOKOVIK, op_titles);        // ШапкаБоковик: title rows and columns
  exec_register(OP_TAB_KURSOR, op_table_cursor);      // ТабКурсор: cursor and marked block
}
