// The one number syntax of the system: a strict decimal scanner for every number read from
// text, and the 15-digit printer for every number written as text.
#pragma once
#include <cstddef>
#include <cstdint>

struct NumScan {
  double value;     // the number read (0 when none)
  size_t used;      // characters taken; 0 when the text does not begin with a number
  bool out_of_range;  // the digits name a number beyond the doubles (value is then +-HUGE_VAL)
};

// Reads the longest prefix [blanks][sign](digits[.[digits]] | .digits)[(e|E)[sign]digits] of
// s (n bytes, or up to the NUL when n is SIZE_MAX). Blanks are spaces and tabs. No hex, no
// "inf"/"nan"; "12,5" reads 12 and stops at the comma; "1e" reads 1 and leaves the "e".
NumScan num_scan(const uint8_t* s, size_t n = SIZE_MAX);
inline NumScan num_scan(const char* s, size_t n = SIZE_MAX) {
  return num_scan(reinterpret_cast<const uint8_t*>(s), n);
}

// "%.15g" as glibc prints it in the C locale ("0.3", "1e+20", "1e-05", "-0"). buf holds at
// least 32 bytes; returns the length. Callers never pass infinities or NaNs.
inline constexpr size_t NUM_TEXT_MAX = 32;
size_t num_format15(double v, char* buf);
