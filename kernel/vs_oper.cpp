// Operand items (literals, constants, frame and member names), the arithmetic, comparison and
// logical operators and Тип, with the operand and result steps that the mathematical
// built-ins share. Run by exec_formula through the OperationTable.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/er.h"
#include "kernel/tx.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_oper.h"

static StackSlot& left_slot() { return ctrl.value_stack[ctrl.stack_top - 1]; }
static StackSlot& right_slot() { return ctrl.value_stack[ctrl.stack_top]; }

static void need_operands(int16_t n) {
  if (ctrl.stack_top < n) err_raise(18415);  // broken code: an operator without operands
}

// --- operand items ------------------------------------------------------------------------

void opc_number() { stack_push_number(exec_read_f64()); }

void opc_integer() { stack_push_integer(exec_read_i16()); }

void opc_constant() {
  uint16_t index = exec_read_u16();
  if (index >= KEYWORD_COUNT) err_raise(18415);
  stack_push_integer(keyword_table[index].second);
}

void opc_heap_string() {
  uint8_t* s = bc_handle_string(exec_read_u32());
  if (!s) err_raise(18415);
  stack_push_string(s, 0);
}

void opc_inline_string() { stack_push_string(exec_read_string(), 0); }

void opc_frame_name() {
  const uint8_t* name = exec_read_string();
  stack_push_string(name, 0);
  err_require(value_string_to_frame(&ctrl.value_stack[ctrl.stack_top]) != 0, 2118);
}

void opc_member_name() {
  const uint8_t* name = exec_read_string();
  need_operands(1);
  StackSlot& top = right_slot();
  err_assert(top.type == VT_FRAME, "VO_FRM", 10);
  frame_check(slot_frame(top));
  FrameRecord* child = frame_find_child(slot_frame(top), name);
  err_require(child != nullptr, 2218);
  top.value.pointer = child;
}

// --- result and operand steps -------------------------------------------------------------

void opr_number_pop(double x) {
  ctrl.stack_top--;
  StackSlot& s = right_slot();
  s.type = VT_NUMBER;
  s.value.number = x;
}

void opr_integer_pop(int16_t n) {
  ctrl.stack_top--;
  StackSlot& s = right_slot();
  s.type = VT_INTEGER;
  s.value.integer = n;
}

void opr_empty_pop() {
  ctrl.stack_top--;
  right_slot().type = VT_EMPTY;
}

void opr_number_in_place(double x) {
  StackSlot& s = right_slot();
  s.type = VT_NUMBER;
  s.value.number = x;
}

void opr_integer_in_place(int16_t n) {
  StackSlot& s = right_slot();
  s.type = VT_INTEGER;
  s.value.integer = n;
}

static void logical_with_release(int16_t n) {
  value_release(&right_slot());
  value_release(&left_slot());
  ctrl.stack_top--;
  StackSlot& s = right_slot();
  s.type = VT_INTEGER;
  s.owns = 0;
  s.value.integer = n;
}

void opr_fail() {
  if (ctrl.stack_top >= 1) value_release(&right_slot());
  if (ctrl.stack_top >= 2) value_release(&left_slot());
  if (ctrl.stack_top >= 1) ctrl.stack_top--;
  err_raise(17412);
}

static bool is_numeric(uint8_t type) { return opr_is_numeric(type); }

// An integer operand becomes a number in place, as value_coerce makes it.
static void integer_to_number(StackSlot& s) {
  if (s.type == VT_INTEGER) {
    s.value.number = s.value.integer;
    s.type = VT_NUMBER;
  }
}

int opr_prepare_binary() {
  need_operands(2);
  StackSlot& l = left_slot();
  StackSlot& r = right_slot();
  // Cell references are the commonest operands of table formulas: their cells' values are
  // taken here, as the conversion below would take them.
  if (l.type == VT_RANGE) value_of_cell(&l);
  if (r.type == VT_RANGE) value_of_cell(&r);
  if (is_numeric(l.type) && is_numeric(r.type)) {
    integer_to_number(l);
    integer_to_number(r);
    return OPR_NUMBERS;
  }
  if (value_coerce(&l, VT_NUMBER) && value_coerce(&r, VT_NUMBER)) return OPR_NUMBERS;
  value_coerce(&r, VT_NUMBER);
  if (l.type == VT_EMPTY && r.type == VT_EMPTY) {
    opr_empty_pop();
    return OPR_BOTH_EMPTY;
  }
  if (l.type == VT_EMPTY && r.type == VT_NUMBER) {
    l.value.number = 0.0;
    return OPR_LEFT_EMPTY;
  }
  if (l.type == VT_NUMBER && r.type == VT_EMPTY) {
    r.value.number = 0.0;
    return OPR_RIGHT_EMPTY;
  }
  opr_fail();
}

uint8_t opr_prepare_unary() {
  need_operands(1);
  uint8_t t = value_resolve_number(&right_slot());
  if (t == VT_NUMBER) return 1;
  if (t == VT_INTEGER) return 2;
  value_release(&right_slot());
  err_raise(17412);
}

static void opr_prepare_logical() {
  need_operands(2);
  if (!value_coerce(&left_slot(), VT_INTEGER) || !value_coerce(&right_slot(), VT_INTEGER))
    opr_fail();
}

// A result beyond the doubles would reach the 15-digit printer as an infinity: it is refused
// like an operand the operator cannot take, and so is a division that fails.
static void arith_result_pop(uint8_t op) {
  double r;
  if (!arith_numbers(op, left_slot().value.number, right_slot().value.number, &r)) opr_fail();
  opr_number_pop(r);
}

// --- arithmetic ---------------------------------------------------------------------------

void opc_add() {
  if (opr_prepare_binary() != OPR_BOTH_EMPTY) arith_result_pop(BC_ADD);
}

void opc_sub() {
  if (opr_prepare_binary() != OPR_BOTH_EMPTY) arith_result_pop(BC_SUB);
}

void opc_mul() {
  int c = opr_prepare_binary();
  if (c == OPR_NUMBERS) arith_result_pop(BC_MUL);
  else if (c != OPR_BOTH_EMPTY) opr_empty_pop();
}

void opc_div() {
  int c = opr_prepare_binary();
  if (c == OPR_NUMBERS) arith_result_pop(BC_DIV);
  else if (c != OPR_BOTH_EMPTY) opr_empty_pop();
}

// The library's power with the errors it reported: a negative base with a fractional exponent,
// a zero base with a negative exponent, a result beyond the doubles.
static bool power_checked(double x, double y, double* out) {
  if (std::isnan(x) || std::isnan(y)) return false;
  if (x < 0 && std::isfinite(y) && y != std::trunc(y)) return false;
  if (x == 0 && y < 0) return false;
  double r = std::pow(x, y);
  if (!std::isfinite(r)) return false;
  *out = r;
  return true;
}

void opc_pow() {
  int c = opr_prepare_binary();
  if (c == OPR_NUMBERS) {
    double r;
    if (!power_checked(left_slot().value.number, right_slot().value.number, &r)) err_raise(112);
    opr_number_pop(r);
  } else if (c != OPR_BOTH_EMPTY) {
    opr_empty_pop();
  }
}

void opc_negate() {
  if (opr_prepare_unary() == 1) {
    opr_number_in_place(-right_slot().value.number);
  } else {
    // 16-bit two's complement: -32768 stays -32768.
    opr_integer_in_place(static_cast<int16_t>(-static_cast<int32_t>(right_slot().value.integer)));
  }
}

void opc_plus() { opr_prepare_unary(); }

// --- comparisons --------------------------------------------------------------------------

static int sign_of(double a, double b) { return compare_sign(a, b); }

// Steps shared by =, <= and >=: numbers and integers compare by value, everything else by its
// text; false when the two values cannot be compared (both slots then still hold them).
static bool compare_values(CompareKind k, int16_t* result) {
  StackSlot& l = left_slot();
  StackSlot& r = right_slot();
  uint8_t lt = value_resolve_number(&l);
  if (lt == VT_NUMBER) {
    if (value_coerce(&r, VT_NUMBER)) {
      int s = sign_of(l.value.number, r.value.number);
      opr_integer_pop(s == 2 ? 0 : compare_result(k, s));
      *result = right_slot().value.integer;
      return true;
    }
  } else if (lt == VT_INTEGER) {
    if (value_resolve_number(&r) == VT_INTEGER) {
      int a = l.value.integer, b = r.value.integer;
      opr_integer_pop(compare_result(k, a < b ? -1 : (a > b ? 1 : 0)));
      *result = right_slot().value.integer;
      return true;
    }
    if (value_coerce(&l, VT_NUMBER) && value_coerce(&r, VT_NUMBER)) {
      int s = sign_of(l.value.number, r.value.number);
      opr_integer_pop(s == 2 ? 0 : compare_result(k, s));
      *result = right_slot().value.integer;
      return true;
    }
  }
  if (value_coerce(&l, VT_STRING) && value_coerce(&r, VT_STRING)) {
    int16_t n = compare_result(k, util_str_compare(slot_string(l), slot_string(r)));
    logical_with_release(n);
    *result = n;
    return true;
  }
  return false;
}

// Two values that are numbers or integers already: what compare_values does with them,
// without the steps of resolving and converting that they do not need.
static int16_t compare_numeric(CompareKind k) {
  StackSlot& l = left_slot();
  StackSlot& r = right_slot();
  int16_t n = compare_numeric_values(k, l.type, l.value, r.type, r.value);
  opr_integer_pop(n);
  return n;
}

static int16_t equal() {
  need_operands(2);
  StackSlot& l = left_slot();
  StackSlot& r = right_slot();
  if (is_numeric(l.type) && is_numeric(r.type)) return compare_numeric(CMP_EQ);
  if (l.type == VT_FRAME && r.type == VT_FRAME) {
    int16_t n = l.value.pointer == r.value.pointer;
    opr_integer_pop(n);
    return n;
  }
  int16_t n;
  if (compare_values(CMP_EQ, &n)) return n;
  logical_with_release(0);  // a text, picture, set, formula or error value: never equal
  return 0;
}

static int16_t order(CompareKind k) {
  need_operands(2);
  if (is_numeric(left_slot().type) && is_numeric(right_slot().type)) return compare_numeric(k);
  int16_t n;
  if (!compare_values(k, &n)) opr_fail();
  return n;
}

static void invert_result() {
  StackSlot& s = right_slot();
  s.value.integer = s.value.integer == 0;
}

void opc_eq() { equal(); }
void opc_ne() { equal(); invert_result(); }
void opc_le() { order(CMP_LE); }
void opc_ge() { order(CMP_GE); }
void opc_lt() { order(CMP_GE); invert_result(); }
void opc_gt() { order(CMP_LE); invert_result(); }

// --- logic --------------------------------------------------------------------------------

void opc_and() {
  opr_prepare_logical();
  opr_integer_pop(left_slot().value.integer != 0 && right_slot().value.integer != 0);
}

void opc_or() {
  opr_prepare_logical();
  opr_integer_pop(left_slot().value.integer != 0 || right_slot().value.integer != 0);
}

void opc_not() {
  need_operands(1);
  StackSlot& s = right_slot();
  if (s.type == VT_EMPTY) {
    opr_integer_in_place(1);
    return;
  }
  if (!value_coerce(&s, VT_INTEGER)) {
    value_release(&s);
    err_raise(17412);
  }
  opr_integer_in_place(s.value.integer == 0);
}

// --- Тип ----------------------------------------------------------------------------------

void opc_type() {
  int16_t n = 1;
  if (!args_take(0, 1, VT_ANY)) {
    args_take(1, 2, VT_ANY, VT_INTEGER);
    n = ctrl.argument_area[1].integer;
  }
  StackSlot* v = &ctrl.value_stack[ctrl.stack_top + 1];
  uint8_t code = v->type;
  if (n != 0) {
    if (code == VT_RANGE) {
      value_resolve(v);
      code = v->type;
    } else if (code == VT_FRAME) {
      frame_check(slot_frame(*v));
      code = slot_frame(*v)->type;
    }
  }
  if (code == VT_INTEGER) code = VT_NUMBER;
  value_release(v);
  stack_push_integer(code);
}
