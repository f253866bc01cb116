// VO_TBL search and formulas: ТабПоиск (a value looked up along a row or a column of cells),
// Формула, УстФормулу and ЕстьФормула (the formulas of cells and the numbered actions of
// frames as texts) and Пересчет (a range recalculated). Registered by vo_tbl_init.
#include "kernel/er.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_args.h"
#include "ops/vo_tbl.h"
#include "ops/vo_tbl_ops.h"

namespace {

inline constexpr ErrorCode TBL_ERR_SEARCH_MODE = 9312;   // ТабПоиск: m outside -1..1
inline constexpr ErrorCode TBL_ERR_SEARCH_KEY = 9412;    // ТабПоиск: a key that is no string or number
inline constexpr ErrorCode TBL_ERR_HAS_FORMULA_N = 9512; // ЕстьФормула (frame, n, m): n not 0
inline constexpr ErrorCode TBL_ERR_ACTION_NUMBER = 9912; // УстФормулу: action number 30 or more
inline constexpr int16_t ACTION_FORMULAS_END = 30;       // action numbers below hold formulas

// --- ТабПоиск --------------------------------------------------------------------------------------

// The next character of a line with attribute escapes, skipping the escapes (0xFF 0xFF is a
// character 0xFF); -1 at its end. Strings of any length compare without a buffer.
int next_visible(const uint8_t*& p) {
  for (;;) {
    if (!*p) return -1;
    if (*p == TXT_ESC) {
      uint8_t e = p[1];
      if (e == TXT_ESC) {
        p += 2;
        return TXT_ESC;
      }
      if ((e >= '0' && e <= '7') || e == '_' || e == '.') {
        p += 2;
        continue;
      }
    }
    return *p++;
  }
}

// -1, 0 or 1 as a is smaller than, equal to or greater than b, unsigned and escapes left out;
// a prefix ranks first.
int compare_visible(const uint8_t* a, const uint8_t* b) {
  for (;;) {
    int x = next_visible(a), y = next_visible(b);
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

void op_table_search() {
  int16_t k = 1, m = 0;
  if (args_take(0, 4, VT_RANGE, VT_ANY, VT_INTEGER, VT_INTEGER)) {
    k = ctrl.argument_area[2].integer;
    m = ctrl.argument_area[3].integer;
  } else if (args_take(0, 3, VT_RANGE, VT_ANY, VT_INTEGER)) {
    k = ctrl.argument_area[2].integer;
  } else {
    args_take(1, 2, VT_RANGE, VT_ANY);
  }
  TakenArgs args(args_count());  // the key is released whichever way the search ends
  err_require(m >= -1 && m <= 1, TBL_ERR_SEARCH_MODE);
  CellRange r = ctrl.argument_area[0].range;
  StackSlot& key = args[1];
  value_resolve(&key);
  bool by_string = key.type == VT_STRING;
  double number = 0;
  if (!by_string) {
    err_require(value_resolve_number(&key) != 0, TBL_ERR_SEARCH_KEY);
    number = key.type == VT_NUMBER ? key.value.number : key.value.integer;
  }
  const TableHeader* t = r.table;
  bool along_row = r.row1 == r.row2 && r.col2 > r.col1;
  int32_t first = along_row ? r.col1 : r.row1;
  int32_t last = along_row ? r.col2 : r.row2;
  // Cells beyond the stored ones are not searched, nor is a line that lies beyond them.
  int32_t stored = along_row ? t->cols - 1 : t->rows - 1;
  bool line_stored = along_row ? r.row1 < t->rows : r.col1 < t->cols;
  if (last > stored) last = stored;
  if (!line_stored) last = first - 1;
  int32_t found = -1;
  for (int32_t i = first; i <= last && found < 0; i++) {
    const TableCell* c = along_row ? tbl_cell_at(t, r.row1, static_cast<int16_t>(i))
                                   : tbl_cell_at(t, static_cast<int16_t>(i), r.col1);
    uint8_t kind = c ? tbl_cell_kind(*c) : uint8_t{VT_EMPTY};
    int cmp;
    if (by_string && kind == VT_STRING && c->value.string)
      cmp = compare_visible(slot_string(key), c->value.string);
    else if (!by_string && kind == VT_NUMBER)
      cmp = number < c->value.number ? -1 : (number > c->value.number ? 1 : 0);
    else
      cmp = m ? -m : 1;
    if (m == 0 ? cmp == 0 : m * cmp <= 0) found = i;
  }
  args.done();
  int32_t row, col;
  if (found >= 0) {
    row = along_row ? r.row1 + k : found;
    col = along_row ? found : r.col1 + k;
  } else {
    if (m == 0) {
      stack_push_empty();
      return;
    }
    int32_t past = (last >= first ? last : first - 1) + 1;
    row = along_row ? r.row1 + k : past;
    col = along_row ? past : r.col1 + k;
    if (row < 0 || col < 0) {
      stack_push_empty();
      return;
    }
  }
  tbl_push_cell(r.table, row, col);
}

// --- Формула, УстФормулу, ЕстьФормула ----------------------------------------------------------

// A formula as text: a compiled one gives a new text, a text kept in its place itself
// (borrowed), none a new empty text.
void push_formula_text(void* formula, int row, int col) {
  uint8_t fresh = 0;
  TextObject* text = formula_to_text(formula, row, col, &fresh);
  stack_push_pointer(VT_TEXT, text, fresh);
}

void op_formula() {
  if (args_take(0, 1, VT_RANGE)) {
    const CellRange& r = ctrl.argument_area[0].range;
    const TableCell* c = tbl_cell_at(r.table, r.row1, r.col1);
    push_formula_text(c ? c->formula : nullptr, r.row1, r.col1);
    return;
  }
  args_take(1, 2, VT_FRAME, VT_INTEGER);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  int16_t n = ctrl.argument_area[1].integer;
  push_formula_text(n < ACTION_FORMULAS_END ? frame_get_action(f, n) : nullptr, 0, 0);
}

// УстФормулу of a cell: 1 when a formula was stored.
int16_t set_cell_formula(const CellRange& r, TextObject* text) {
  TableHeader* t = r.table;
  txt_move(text, -32767);
  tbl_ensure_cell(t, r.row1, r.col1);
  if (txt_line_count(text) == 0) {
    tbl_cell_free(tbl_cell_at(t, r.row1, r.col1));
    tbl_owner_modified(t);
    tbl_mark_row_dirty(t, r.row1);
    return 0;
  }
  uint8_t* f = formula_compile(text, r.row1, r.col1);
  if (!f) return 0;  // the compiler wrote its message into the text
  TableCell* cell = tbl_cell_at(t, r.row1, r.col1);
  tbl_cell_free(cell);
  cell->formula = f;
  tbl_cell_set_kind(*cell, VT_ERROR);  // no value until the next recalculation
  tbl_mark_row_dirty(t, r.row1);
  t->changed = 1;
  tbl_owner_modified(t);
  return 1;
}

// УстФормулу of an action: 1 when a formula was stored.
int16_t set_action_formula(FrameRecord* fr, int16_t n, TextObject* text) {
  frame_check(fr);
  err_require(n < ACTION_FORMULAS_END, TBL_ERR_ACTION_NUMBER);
  txt_move(text, -32767);
  int16_t stored = 0;
  if (txt_line_count(text) == 0) {
    frame_delete_action(fr, n);
  } else if (uint8_t* f = formula_compile(text, 0, 0)) {
    // The action list keeps no entry 0: a formula there would be stored nowhere.
    if (n == 0) {
      formula_free(f);
    } else {
      frame_set_action(fr, n, f);
      stored = 1;
    }
  }
  action_load_group();
  return stored;
}

void op_set_formula() {
  int16_t stored;
  if (args_take(0, 2, VT_RANGE, VT_TEXT)) {
    TakenArgs args(2);  // the text is released at the end, whichever way it ends
    stored = set_cell_formula(ctrl.argument_area[0].range, arg_text(ctrl.argument_area[1]));
    args.done();
  } else {
    args_take(1, 3, VT_FRAME, VT_INTEGER, VT_TEXT);
    TakenArgs args(3);
    stored = set_action_formula(arg_frame(ctrl.argument_area[0]), ctrl.argument_area[1].integer,
                                arg_text(ctrl.argument_area[2]));
    args.done();
  }
  stack_push_integer(stored);
}

void op_has_formula() {
  if (args_take(0, 1, VT_RANGE)) {
    const CellRange& r = ctrl.argument_area[0].range;
    const TableCell* c = tbl_cell_at(r.table, r.row1, r.col1);
    stack_push_integer(c && c->formula ? 1 : 0);
    return;
  }
  if (args_take(0, 2, VT_FRAME, VT_INTEGER)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    int16_t n = ctrl.argument_area[1].integer;
    bool has = false;
    for (const FrameActionNode* a = f->actions; a && !has; a = a->next) has = a->number == n;
    stack_push_integer(has ? 1 : 0);
    return;
  }
  args_take(1, 3, VT_FRAME, VT_INTEGER, VT_INTEGER);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  err_require(ctrl.argument_area[1].integer == 0, TBL_ERR_HAS_FORMULA_N);
  int16_t m = ctrl.argument_area[2].integer;
  // The numbers of the formula actions in their stored order: the first, or the first after
  // the entry m.
  const FrameActionNode* a = f->actions;
  if (m != 0) {
    while (a && a->number != m) a = a->next;
    if (a) a = a->next;
  }
  while (a && a->number >= ACTION_FORMULAS_END) a = a->next;
  stack_push_integer(a ? a->number : 0);
}

// --- Пересчет -----------------------------------------------------------------------------------

void op_recalculate() {
  bool row_wise = true;
  if (!args_take(0, 1, VT_RANGE)) {
    args_take(1, 2, VT_RANGE, VT_INTEGER);
    row_wise = ctrl.argument_area[1].integer != 0;
  }
  CellRange r = ctrl.argument_area[0].range;
  tbl_recalc_range(r.table, r.row1, r.col1, r.row2, r.col2, row_wise);
}

}  // namespace

void vo_tbl_formula_init() {
  exec_register(OP_TAB_POISK, op_table_search);   // ТабПоиск: a value along a row or column
  exec_register(OP_FORMULA, op_formula);          // Формула: a cell's or an action's formula text
  exec_register(OP_UST_FORMULU, op_set_formula);  // УстФормулу: compiles and stores one
  exec_register(OP_EST_FORMULA, op_has_formula);  // ЕстьФормула: tests and lists them
  exec_register(OP_PERESCHET, op_recalculate);    // Пересчет: recalculates a range
}
