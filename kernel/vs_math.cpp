// Mathematical built-ins of the formula language: the elementary functions, Абс, Окр, Цел,
// БольЦел, Ост and the generator of Случай. Run by exec_formula through the OperationTable.
// The library reported its errors through a hook that this library lacks: the arguments and
// results that made it report are checked here, each raising 112.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "kernel/er.h"
#include "kernel/vs_ctrl.h"

[[noreturn]] static void math_error() { err_raise(112); }

static StackSlot& top_slot() { return ctrl.value_stack[ctrl.stack_top]; }

// One argument, converted to a number in its own slot; count error code given by the caller.
static double opr_prepare_math(ErrorCode count_error) {
  if (args_count() != 1) err_raise(count_error);
  if (ctrl.stack_top < 1) err_raise(18415);
  StackSlot& s = top_slot();
  if (!value_coerce(&s, VT_NUMBER)) {
    value_release(&s);
    err_raise(17412);
  }
  return s.value.number;
}

static void math_result(double r) {
  if (!std::isfinite(r)) math_error();
  opr_number_in_place(r);
}

// Thresholds past which the library reported overflow or a result below the normal doubles.
static constexpr double EXP_MAX = 709.7822265625;
static constexpr double EXP_MIN = -708.39599609375;
static constexpr double HYPERBOLIC_MAX = 710.4755859375;

void opc_sin() { math_result(std::sin(opr_prepare_math(17110))); }
void opc_cos() { math_result(std::cos(opr_prepare_math(17110))); }
void opc_tg() { math_result(std::tan(opr_prepare_math(17110))); }
void opc_arctg() { math_result(std::atan(opr_prepare_math(17110))); }

// The cotangent of 0 is taken at the smallest normal double instead: a large number, no error.
void opc_ctg() {
  double x = opr_prepare_math(17110);
  if (x == 0.0) x = DBL_MIN;
  math_result(1.0 / std::tan(x));
}

void opc_arcsin() {
  double x = opr_prepare_math(17110);
  if (!(x >= -1.0 && x <= 1.0)) math_error();
  math_result(std::asin(x));
}

void opc_arccos() {
  double x = opr_prepare_math(17110);
  if (!(x >= -1.0 && x <= 1.0)) math_error();
  math_result(std::acos(x));
}

void opc_sh() {
  double x = opr_prepare_math(17110);
  if (!(std::fabs(x) < HYPERBOLIC_MAX)) math_error();
  math_result(std::sinh(x));
}

void opc_ch() {
  double x = opr_prepare_math(17110);
  if (!(std::fabs(x) < HYPERBOLIC_MAX)) math_error();
  math_result(std::cosh(x));
}

void opc_ln() {
  double x = opr_prepare_math(17110);
  if (!(x > 0.0)) math_error();
  math_result(std::log(x));
}

void opc_exp() {
  double x = opr_prepare_math(17110);
  if (!(x >= EXP_MIN && x <= EXP_MAX)) math_error();
  math_result(std::exp(x));
}

void opc_sqrt() {
  double x = opr_prepare_math(17110);
  if (!(x >= 0.0)) math_error();
  math_result(std::sqrt(x));
}

void opc_abs() {
  if (args_count() != 1) err_raise(17210);
  if (opr_prepare_unary() == 1) {
    opr_number_in_place(std::fabs(top_slot().value.number));
  } else {
    int32_t n = top_slot().value.integer;
    opr_integer_in_place(static_cast<int16_t>(n < 0 ? -n : n));  // -32768 stays -32768
  }
}

// Rounds to a multiple of 10 to the power n; halves go up towards plus infinity.
void opc_round() {
  double x;
  int16_t n = 0;
  if (args_take(0, 2, VT_NUMBER, VT_INTEGER)) {
    x = ctrl.argument_area[0].number;
    n = ctrl.argument_area[1].integer;
  } else {
    args_take(1, 1, VT_NUMBER);
    x = ctrl.argument_area[0].number;
  }
  double p = std::pow(10.0, std::fabs(static_cast<double>(n)));
  if (!std::isfinite(p)) math_error();
  double r;
  if (n >= 0) {
    r = std::floor(x / p + 0.5) * p;
  } else {
    double scaled = x * p;
    // So large a number has no digits at that depth: it is its own rounding.
    r = std::isfinite(scaled) ? std::floor(scaled + 0.5) / p : x;
  }
  if (!std::isfinite(r)) math_error();
  stack_push_number(r);
}

void opc_floor() {
  args_take(1, 1, VT_NUMBER);
  stack_push_number(std::floor(ctrl.argument_area[0].number));
}

void opc_ceil() {
  args_take(1, 1, VT_NUMBER);
  stack_push_number(std::ceil(ctrl.argument_area[0].number));
}

void opc_remainder() {
  if (args_count() != 2) err_raise(17310);
  int c = opr_prepare_binary();
  if (c == OPR_NUMBERS) {
    double x = ctrl.value_stack[ctrl.stack_top - 1].value.number;
    double y = top_slot().value.number;
    opr_number_pop(y == 0.0 ? 0.0 : std::fmod(x, y));
  } else if (c != OPR_BOTH_EMPTY) {
    opr_empty_pop();
  }
}

// The low 16 bits of a seed truncated to a 64-bit integer; a seed beyond that range gives the
// coprocessor's integer indefinite, whose low bits are 0.
static uint16_t seed_bits(double x) {
  double t = std::trunc(x);
  if (!(t > -9223372036854775808.0 && t < 9223372036854775808.0)) return 0;
  return static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(t)) & 0xFFFFu);
}

void opc_random() {
  if (args_take(0, 1, VT_NUMBER)) ctrl.random_state = seed_bits(ctrl.argument_area[0].number);
  else args_take(1, 0);
  ctrl.random_state = static_cast<uint16_t>((ctrl.random_state * 25173u + 13849u) & 0xFFFFu);
  stack_push_number((2.0 * ctrl.random_state + 1.0) / 131072.0);
}
