// Strict decimal scanning and 15-digit printing, independent of the process locale.
#include "platform/pf_num.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// strtod and snprintf follow LC_NUMERIC; the system's numbers always use the C locale.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
}  // namespace

NumScan num_scan(const uint8_t* s, size_t n) {
  NumScan r{0.0, 0, false};
  auto at = [&](size_t i) -> uint8_t { return i < n ? s[i] : 0; };
  size_t i = 0;
  while (i < n && (at(i) == ' ' || at(i) == '\t')) i++;
  size_t start = i;
  if (at(i) == '+' || at(i) == '-') i++;
  size_t int_digits = 0, frac_digits = 0;
  while (i < n && is_digit(at(i))) { i++; int_digits++; }
  if (at(i) == '.' && i < n) {
    size_t j = i + 1;
    while (j < n && is_digit(at(j))) { j++; frac_digits++; }
    if (int_digits > 0 || frac_digits > 0) i = j;
  }
  if (int_digits == 0 && frac_digits == 0) return r;
  if (i < n && (at(i) == 'e' || at(i) == 'E')) {
    size_t j = i + 1;
    if (j < n && (at(j) == '+' || at(j) == '-')) j++;
    size_t exp_digits = 0;
    while (j < n && is_digit(at(j))) { j++; exp_digits++; }
    if (exp_digits > 0) i = j;
  }
  // The validated text is copied so that strtod sees exactly it and rounds it correctly.
  size_t len = i - start;
  char small[128];
  char* buf = len < sizeof small ? small : static_cast<char*>(std::malloc(len + 1));
  if (!buf) return r;
  std::memcpy(buf, s + start, len);
  buf[len] = 0;
  errno = 0;
  double v = strtod_l(buf, nullptr, c_locale());
  if (errno == ERANGE && std::isinf(v)) r.out_of_range = true;
  if (buf != small) std::free(buf);
  r.value = v;
  r.used = i;
  return r;
}

size_t num_format15(double v, char* buf) {
  locale_t old = uselocale(c_locale());
  int len = std::snprintf(buf, NUM_TEXT_MAX, "%.15g", v);
  uselocale(old);
  return len < 0 ? 0 : static_cast<size_t>(len);
}
