// TX (head): character case and classes through the keyboard driver's ToUp, ToLo and ChCl0
// entries, CP866 comparison and heap copies of strings. Used by every module that handles
// names and text.
#include "kernel/tx.h"

#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "platform/pf_cp866.h"

namespace {
uint8_t builtin_to_up(uint8_t ch) { return cp866_to_upper[ch]; }
uint8_t builtin_to_lo(uint8_t ch) { return cp866_to_lower[ch]; }
uint8_t builtin_class(uint8_t ch) { return cp866_class[ch]; }

constexpr TxCaseEntries builtin_entries = {builtin_to_up, builtin_to_lo, builtin_class};
TxCaseEntries case_entries = builtin_entries;
}  // namespace

void util_bind_case_entries(const TxCaseEntries* entries) {
  case_entries = builtin_entries;
  if (!entries) return;
  // An entry the driver does not export keeps the built-in one.
  if (entries->to_up) case_entries.to_up = entries->to_up;
  if (entries->to_lo) case_entries.to_lo = entries->to_lo;
  if (entries->char_class) case_entries.char_class = entries->char_class;
}

int16_t util_min(int16_t a, int16_t b) { return a < b ? a : b; }
int16_t util_max(int16_t a, int16_t b) { return a > b ? a : b; }

uint8_t util_str_char_upper(uint8_t ch) { return case_entries.to_up(ch); }
uint8_t util_str_char_lower(uint8_t ch) { return case_entries.to_lo(ch); }
uint8_t util_str_char_class(uint8_t ch) { return case_entries.char_class(ch); }
bool util_str_char_is_digit(uint8_t ch) { return (util_str_char_class(ch) & 0x80) != 0; }
bool util_str_char_is_letter(uint8_t ch) { return (util_str_char_class(ch) & 0x40) != 0; }
bool util_str_char_is_alnum(uint8_t ch) { return (util_str_char_class(ch) & 0xC0) != 0; }
bool util_str_char_is_cyrillic(uint8_t ch) { return (util_str_char_class(ch) & 0x10) != 0; }

void util_str_upper(uint8_t* s) {
  if (!s) return;
  for (; *s; s++) *s = util_str_char_upper(*s);
}

void util_str_lower(uint8_t* s) {
  if (!s) return;
  for (; *s; s++) *s = util_str_char_lower(*s);
}

int util_str_compare(const uint8_t* a, const uint8_t* b) {
  static const uint8_t empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  for (;; a++, b++) {
    // The terminator is the smallest byte, so a prefix comes before the longer string.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

uint8_t* util_str_dup(const uint8_t* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(reinterpret_cast<const char*>(s)) + 1;
  // A copy that would not fit a block is a shortage like any other.
  if (n >= 0xFFF5) err_raise(ERR_NO_MEMORY);
  auto* p = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(n)));
  std::memcpy(p, s, n);
  return p;
}

bool txt_line_is_page_break(const uint8_t* line) {
  if (!line) return false;
  return line[0] == 12 || (line[0] != 0 && line[1] == 12);
}
