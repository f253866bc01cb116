// VO_TBL: table operations of formulas. This part makes and takes apart cell ranges: the cell
// reference items (DCh..DFh) and the range operator ':', Яч, ПервГор, ПервВер, ПослГор,
// ПослВер; the cell store that Присв and the recalculation store values with; the pointing
// into a table for Указать. Installed by vo_tbl_init; the frame operations call the cell store
// and the pointing directly.
#include "ops/vo_tbl.h"

#include <utility>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_tbl_ops.h"

namespace {

inline constexpr ErrorCode ERR_BAD_ADDRESS = 8326;   // "Неправильный адрес ячейки"
inline constexpr ErrorCode ERR_RANGE_LEFT = 8411;    // ':' of a left operand that is no range
inline constexpr ErrorCode ERR_RANGE_RIGHT = 8511;
inline constexpr ErrorCode ERR_TWO_TABLES = 9712;    // ':' joining cells of two tables
inline constexpr uint8_t FORMAT_UNSET_DEFAULT = 0xBF;


// --- cell references and ranges ------------------------------------------------------------

// A cell reference item: the row and column words after the opcode, each relative part added
// to the cell base.
template <bool RowRelative, bool ColRelative>
void op_cell_ref() {
  // Both words at once: every cell a table formula reads comes through here.
  if (ctrl.pos.end - ctrl.pos.ip < 4) err_raise(18415);
  int32_t row = bc_get_i16(ctrl.pos.ip);
  int32_t col = bc_get_i16(ctrl.pos.ip + 2);
  ctrl.pos.ip += 4;
  if (RowRelative) row += ctrl.cell_base_row;
  if (ColRelative) col += ctrl.cell_base_col;
  tbl_push_cell(tbl_table_in_scope(), row, col);
}

// ':' from the left operand's first cell to the right operand's last cell.
void op_range() {
  if (ctrl.stack_top < 2) err_raise(18415);  // broken code: an operator without operands
  StackSlot& left = ctrl.value_stack[ctrl.stack_top - 1];
  StackSlot& right = ctrl.value_stack[ctrl.stack_top];
  err_require(value_coerce(&left, VT_RANGE) != 0, ERR_RANGE_LEFT);
  err_require(value_coerce(&right, VT_RANGE) != 0, ERR_RANGE_RIGHT);
  err_require(left.value.range.table == right.value.range.table, ERR_TWO_TABLES);
  left.value.range.row2 = right.value.range.row2;
  left.value.range.col2 = right.value.range.col2;
  tbl_range_order(&left.value.range);
  ctrl.stack_top--;
}

// Яч (row, column) absolute and counted from 1; Яч (row, column, row flag, column flag): a
// coordinate whose flag is 0 is an offset from the cell base.
void op_cell() {
  int16_t row, col, row_abs = 1, col_abs = 1;
  if (args_take(0, 2, VT_INTEGER, VT_INTEGER)) {
    row = ctrl.argument_area[0].integer;
    col = ctrl.argument_area[1].integer;
  } else {
    args_take(1, 4, VT_INTEGER, VT_INTEGER, VT_INTEGER, VT_INTEGER);
    row = ctrl.argument_area[0].integer;
    col = ctrl.argument_area[1].integer;
    row_abs = ctrl.argument_area[2].integer;
    col_abs = ctrl.argument_area[3].integer;
  }
  int32_t r = row_abs ? row - 1 : ctrl.cell_base_row + row;
  int32_t c = col_abs ? col - 1 : ctrl.cell_base_col + col;
  tbl_push_cell(tbl_table_in_scope(), r, c);
}

// ПервГор, ПервВер, ПослГор, ПослВер: a corner of a range, counted from 1.
enum Corner { FIRST_ROW, FIRST_COL, LAST_ROW, LAST_COL };
template <Corner K>
void op_corner() {
  args_take(1, 1, VT_RANGE);
  const CellRange& r = ctrl.argument_area[0].range;
  int32_t v = K == FIRST_ROW ? r.row1 : K == FIRST_COL ? r.col1 : K == LAST_ROW ? r.row2 : r.col2;
  stack_push_integer(tbl_saturate16(v + 1));
}

}  // namespace

int16_t tbl_saturate16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

void tbl_owner_modified(TableHeader* t) {
  if (t && t->owner) t->owner->flags |= FRAME_MODIFIED;
}

TableHeader* tbl_table_in_scope() {
  FrameRecord* s = frame_state.scope_frame;
  if (s && s->type == VT_RANGE) return s->content.table;
  FrameRecord* c = frame_state.current_container;
  if (c && c->type == VT_RANGE) return c->content.table;
  return nullptr;
}

void tbl_push_cell(TableHeader* t, int32_t row, int32_t col) {
  err_require(t != nullptr, TBL_ERR_NO_TABLE);
  // Addresses are 16-bit: a relative reference that passes them names no cell either.
  err_require(row >= 0 && col >= 0 && row <= 32767 && col <= 32767, ERR_BAD_ADDRESS);
  // Written into the slot field by field: a range built aside and copied in whole would be
  // read back before its parts have reached memory.
  err_require(ctrl.stack_top < STACK_VALUES_MAX, 18108);
  StackSlot& slot = ctrl.value_stack[++ctrl.stack_top];
  slot.type = VT_RANGE;
  slot.owns = 0;
  CellRange& r = slot.value.range;
  r.table = t;
  r.row1 = r.row2 = static_cast<int16_t>(row);
  r.col1 = r.col2 = static_cast<int16_t>(col);
}

void tbl_push_cursor_range(TableHeader* t) {
  CellRange r{t, t->cursor_row, t->cursor_col, t->cursor_row, t->cursor_col};
  if (t->marking) {
    r.row2 = t->anchor_row;
    r.col2 = t->anchor_col;
  }
  tbl_range_order(&r);
  stack_push_range(r);
}

void tbl_range_order(CellRange* r) {
  if (r->col1 > r->col2) std::swap(r->col1, r->col2);
  if (r->row1 > r->row2) std::swap(r->row1, r->row2);
}

void tbl_range_from_stack(int16_t k, CellRange* dest) {
  const StackSlot& s = ctrl.value_stack[k];
  err_assert(k > 0 && k <= ctrl.stack_top && s.type == VT_RANGE, "VO_TBL", 20);
  *dest = s.type == VT_RANGE ? s.value.range : CellRange{};
}

bool tbl_is_cell_ref(uint8_t opcode) { return opcode >= BC_CELL_ABS && opcode <= BC_CELL_REL; }

void tbl_ref_target(const uint8_t* item, int32_t* row, int32_t* col) {
  uint8_t op = item[0];
  *row = bc_get_i16(item + 1);
  *col = bc_get_i16(item + 3);
  if (op == BC_CELL_ROW_REL || op == BC_CELL_REL) *row += ctrl.cell_base_row;
  if (op == BC_CELL_COL_REL || op == BC_CELL_REL) *col += ctrl.cell_base_col;
}

// --- the cell store -----------------------------------------------------------------------

void tbl_cell_store(TableHeader* t, int16_t row, int16_t col) {
  TableCell* cell = tbl_cell_at(t, row, col);
  err_assert(row >= 0 && col >= 0 && cell != nullptr, "VO_TBL", 10);
  if (!cell) return;
  if (t->owner) t->owner->flags |= FRAME_MODIFIED;
  if (cell->format == 0) cell->format = FORMAT_UNSET_DEFAULT;
  tbl_mark_row_dirty(t, row);
  StackSlot& top = stack_top_slot();
  if (top.type == VT_NUMBER || top.type == VT_INTEGER) {
    double x = top.type == VT_NUMBER ? top.value.number : top.value.integer;
    tbl_cell_clear_value(cell);
    cell->value.number = x;
    tbl_cell_set_kind(*cell, VT_NUMBER);
    return;
  }
  // The value the top stands for, borrowed unless resolving made a copy of its own (the edit
  // text of a string frame being typed).
  StackSlot v = top;
  v.owns = 0;
  value_resolve(&v);
  // The new value is made before the old one goes: what is stored may be the cell's own
  // value, or point into it.
  uint8_t kind = VT_EMPTY;
  decltype(cell->value) value{};
  switch (v.type) {
    case VT_ERROR:
      kind = VT_ERROR;
      break;
    case VT_NUMBER:
      value.number = v.value.number;
      kind = VT_NUMBER;
      break;
    case VT_INTEGER:
      value.number = v.value.integer;
      kind = VT_NUMBER;
      break;
    case VT_STRING:
    case VT_PICTURE:
    case VT_TEXT: {
      // An owned value is taken over, and the slot lets it go so that the next cell the same
      // value is stored into copies it; a borrowed one is copied.
      bool given = top.owns && top.type == v.type && top.value.pointer == v.value.pointer;
      if (v.owns || given) {
        value.pointer = v.value.pointer;
        if (given) top.owns = 0;
      } else if (v.type == VT_STRING) {
        value.pointer = util_str_dup(slot_string(v));
      } else {
        value.pointer = txt_clone(slot_text(v));
      }
      kind = v.type;
      break;
    }
    default:  // empty, sets, formulas, ranges, frames: the cell is empty
      break;
  }
  uint8_t old_kind = tbl_cell_kind(*cell);
  bool old_object = old_kind == VT_STRING || old_kind == VT_PICTURE || old_kind == VT_TEXT;
  void* old = old_object ? cell->value.pointer : nullptr;
  tbl_cell_clear_value(cell);
  cell->value = value;
  tbl_cell_set_kind(*cell, kind);
  // A value borrowed from the one that just went (a formula giving what it assigned to its own
  // cell) borrows the copy that took its place.
  if (old && !top.owns && top.value.pointer == old) top.value.pointer = value.pointer;
}

// --- pointing into a table ---------------------------------------------------------------

void tbl_point_start(TableHeader* t, int16_t type, bool flag, TblPointMark* mark) {
  *mark = TblPointMark{t->first_row, t->first_col, t->cursor_row, t->cursor_col};
  if (!flag || t->marking || type != VT_RANGE) return;
  t->anchor_row = t->cursor_row;
  t->anchor_col = t->cursor_col;
  t->marking = 1;
  tbl_layout(t, false);
  tbl_highlight_block(t, t->anchor_row, t->anchor_col, t->cursor_row, t->cursor_col);
}

void tbl_point_range(TableHeader* t) {
  tbl_push_cursor_range(t);
  tbl_drop_block(t);
}

void tbl_point_restore(TableHeader* t, const TblPointMark& mark) {
  if (t->first_row != mark.first_row || t->first_col != mark.first_col) {
    t->first_row = mark.first_row;
    t->first_col = mark.first_col;
    t->redraw_mask = TBL_REDRAW_ALL;
  }
  t->cursor_row = mark.cursor_row;
  t->cursor_col = mark.cursor_col;
}

void vo_tbl_init() {
  exec_register(BC_CELL_ABS, op_cell_ref<false, false>);   // cell reference, both absolute
  exec_register(BC_CELL_ROW_REL, op_cell_ref<true, false>); // row relative to the cell base
  exec_register(BC_CELL_COL_REL, op_cell_ref<false, true>); // column relative
  exec_register(BC_CELL_REL, op_cell_ref<true, true>);      // both relative
  exec_register(BC_RANGE, op_range);                        // ':' the range of two cells
  exec_register(OP_YACH, op_cell);                          // Яч: a cell by numbers
  exec_register(OP_PERV_GOR, op_corner<FIRST_ROW>);         // ПервГор: first row + 1
  exec_register(OP_PERV_VER, op_corner<FIRST_COL>);         // ПервВер: first column + 1
  exec_register(OP_POSL_GOR, op_corner<LAST_ROW>);          // ПослГор: last row + 1
  exec_register(OP_POSL_VER, op_corner<LAST_COL>);          // ПослВер: last column + 1
  tbl_hooks.cell_store = tbl_cell_store;
  vo_tbl_stat_init();
  vo_tbl_cells_init();
  vo_tbl_view_init();
  vo_tbl_formula_init();
  vo_tbl_text_init();
}
