// The operators' work on two numbers or integers, shared by their handlers (vs_oper.cpp) and
// the typed steps of the decoded loop (vs_decode.cpp), so that both give the same results.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/vs_ctrl.h"
#include "kernel/vs_keyword.h"

// VT_NUMBER (3) and VT_INTEGER (7) are the two types that give 7 with bit 2 set.
EXEC_INLINE bool opr_is_numeric(uint8_t type) { return (type | 4) == VT_INTEGER; }
EXEC_INLINE double opr_number_of(uint8_t type, const SlotValue& v) {
  return type == VT_INTEGER ? v.integer : v.number;
}

enum CompareKind { CMP_EQ, CMP_LE, CMP_GE };

EXEC_INLINE int16_t compare_result(CompareKind k, int sign) {
  switch (k) {
    case CMP_EQ: return sign == 0;
    case CMP_LE: return sign <= 0;
    default: return sign >= 0;
  }
}

// 2 when the two cannot be ordered (a NaN from stored code).
EXEC_INLINE int compare_sign(double a, double b) { return a < b ? -1 : (a > b ? 1 : (a == b ? 0 : 2)); }

// compare_result of the two values' compare_sign, 0 for a NaN, which the doubles' own
// comparisons give (integers are doubles exactly).
EXEC_INLINE int16_t compare_numeric_values(CompareKind k, uint8_t lt, const SlotValue& l, uint8_t rt,
                                      const SlotValue& r) {
  double a = opr_number_of(lt, l), b = opr_number_of(rt, r);
  switch (k) {
    case CMP_EQ: return a == b;
    case CMP_LE: return a <= b;
    default: return a >= b;
  }
}

// A comparison operator as the kind it asks and whether it gives the negation (< and > are
// the negations of >= and <=, # of =): kind | 4 for a negation.
inline uint8_t compare_operator_code(uint8_t op) {
  switch (op) {
    case BC_EQ: return CMP_EQ;
    case BC_NE: return CMP_EQ | 4;
    case BC_LE: return CMP_LE;
    case BC_GE: return CMP_GE;
    case BC_LT: return CMP_GE | 4;
    default: return CMP_LE | 4;  // BC_GT
  }
}

// The value of a comparison (compare_operator_code) of two numeric values.
EXEC_INLINE int16_t compare_operator_numeric(uint8_t code, uint8_t lt, const SlotValue& l, uint8_t rt,
                                        const SlotValue& r) {
  int16_t n = compare_numeric_values(static_cast<CompareKind>(code & 3), lt, l, rt, r);
  return code & 4 ? n == 0 : n;
}

// The word of a double that holds its sign, its exponent and four fraction bits, sign cleared.
inline int opr_exponent_word(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<int>((bits >> 48) & 0x7FFF);
}

// x op y for + - * /; false when the operator fails instead: a division by zero or one whose
// result would pass the doubles, a result that is no finite number.
EXEC_INLINE bool arith_numbers(uint8_t op, double x, double y, double* r) {
  if (op == BC_ADD) {
    *r = x + y;
  } else if (op == BC_SUB) {
    *r = x - y;
  } else if (op == BC_MUL) {
    *r = x * y;
  } else {  // BC_DIV
    if (y == 0.0 || opr_exponent_word(x) - opr_exponent_word(y) >= 16300) return false;
    *r = x / y;
  }
  return std::isfinite(*r);
}
