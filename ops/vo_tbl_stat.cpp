// VO_TBL statistics: Колич, Сумма, Средн, Дисперс, Макс and Мин over any number of arguments,
// each a number, an integer, a frame holding one or a cell range (its number cells). What is no
// number is left out; no argument raises an error. Registered by vo_tbl_init.
#include <bit>

#include "kernel/vs_ctrl.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_tbl_ops.h"

namespace {

// What Макс and Мин give when no number was found: one tenth of the largest double.
const double STAT_NO_MAX = std::bit_cast<double>(uint64_t{0xFFB999999999999A});
const double STAT_NO_MIN = std::bit_cast<double>(uint64_t{0x7FB999999999999A});

// The switches say what stat_accumulate keeps. The count is 32 bits wide: a range of a whole
// table holds close to a million cells.
struct StatAcc {
  bool sum_on, squares_on;
  int32_t n;
  double sum, mean, squares, min, max;
};

void stat_accumulate(StatAcc& a, double x) {
  // Minimum and maximum start from the first number: a start value would stand in for numbers
  // beyond it (Мин(1e308) is 1e308).
  if (a.n == 0 || x < a.min) a.min = x;
  if (a.n == 0 || x > a.max) a.max = x;
  a.n++;
  if (a.sum_on) a.sum += x;
  if (a.squares_on) {
    double d = a.mean - x;
    a.squares += d * d;
  }
}

void stat_range(StatAcc& a, const CellRange& r) {
  const TableHeader* t = r.table;
  if (!t) return;
  int32_t last_row = r.row2 < t->rows - 1 ? r.row2 : t->rows - 1;
  int32_t last_col = r.col2 < t->cols - 1 ? r.col2 : t->cols - 1;
  for (int32_t row = r.row1 < 0 ? 0 : r.row1; row <= last_row; row++)
    for (int32_t col = r.col1 < 0 ? 0 : r.col1; col <= last_col; col++) {
      const TableCell* c = tbl_cell_at(t, static_cast<int16_t>(row), static_cast<int16_t>(col));
      if (c && tbl_cell_kind(*c) == VT_NUMBER) stat_accumulate(a, c->value.number);
    }
}

// One pass over the c arguments in the slots above base. A frame stands for what it holds (a
// table frame for its whole table); the slots themselves stay as they are.
void stat_collect(StatAcc& a, int16_t base, int16_t c) {
  a.n = 0;
  for (int16_t i = 1; i <= c; i++) {
    StackSlot v = ctrl.value_stack[base + i];
    v.owns = 0;
    if (v.type == VT_FRAME) value_resolve(&v);
    switch (v.type) {
      case VT_NUMBER: stat_accumulate(a, v.value.number); break;
      case VT_INTEGER: stat_accumulate(a, v.value.integer); break;
      case VT_RANGE: stat_range(a, v.value.range); break;
      default: break;
    }
    value_release(&v);  // a string frame being edited gives a copy of its text
  }
}

enum StatKind { STAT_COUNT, STAT_SUM, STAT_MEAN, STAT_VARIANCE, STAT_MAX, STAT_MIN };

template <StatKind K>
void op_stat() {
  int16_t c = args_count();
  err_require(c >= 0 && ctrl.stack_top >= c, 18310);
  // The arguments stay on the stack while they are read, so that an error on the way (a
  // deleted frame) releases them with the rest; then they go, owned strings freed.
  int16_t base = static_cast<int16_t>(ctrl.stack_top - c);
  StatAcc a{};
  a.sum_on = K == STAT_SUM || K == STAT_MEAN || K == STAT_VARIANCE;
  stat_collect(a, base, c);
  if (K == STAT_VARIANCE && a.n > 0) {
    a.mean = a.sum / a.n;
    a.sum_on = false;
    a.squares_on = true;
    stat_collect(a, base, c);
  }
  stack_drop(c);
  switch (K) {
    case STAT_COUNT:
      // Beyond the 16-bit integers the count is given as a number.
      if (a.n <= 32767) stack_push_integer(static_cast<int16_t>(a.n));
      else stack_push_number(a.n);
      break;
    case STAT_SUM: stack_push_number(a.sum); break;
    case STAT_MEAN: stack_push_number(a.n > 0 ? a.sum / a.n : 0.0); break;
    case STAT_VARIANCE: stack_push_number(a.n > 0 ? a.squares / a.n : 0.0); break;
    case STAT_MAX: stack_push_number(a.n > 0 ? a.max : STAT_NO_MAX); break;
    case STAT_MIN: stack_push_number(a.n > 0 ? a.min : STAT_NO_MIN); break;
  }
}

}  // namespace

void vo_tbl_stat_init() {
  exec_register(OP_KOLICH, op_stat<STAT_COUNT>);       // Колич: how many numbers
  exec_register(OP_SUMMA, op_stat<STAT_SUM>);          // Сумма: their sum
  exec_register(OP_SREDN, op_stat<STAT_MEAN>);         // Средн: their mean
  exec_register(OP_DISPERS, op_stat<STAT_VARIANCE>);   // Дисперс: the population variance
  exec_register(OP_MAKS, op_stat<STAT_MAX>);           // Макс: the largest
  exec_register(OP_MIN, op_stat<STAT_MIN>);            // Мин: the smallest
}
