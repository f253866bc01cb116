// Small string utilities of the kernel: case and character classes through the keyboard
// driver's ToUp, ToLo and ChCl0 entries (the built-in tables until a driver is bound), CP866
// comparison and heap copies.
#pragma once
#include <cstdint>

int16_t util_min(int16_t a, int16_t b);
int16_t util_max(int16_t a, int16_t b);
uint8_t util_str_char_upper(uint8_t ch);
uint8_t util_str_char_lower(uint8_t ch);
bool util_str_char_is_digit(uint8_t ch);     // class bit 80h
bool util_str_char_is_letter(uint8_t ch);    // 40h
bool util_str_char_is_alnum(uint8_t ch);     // C0h
bool util_str_char_is_cyrillic(uint8_t ch);  // 10h
uint8_t util_str_char_class(uint8_t ch);
void util_str_upper(uint8_t* s);             // in place, NUL-terminated
void util_str_lower(uint8_t* s);
int util_str_compare(const uint8_t* a, const uint8_t* b);  // -1, 0, 1 by unsigned bytes
uint8_t* util_str_dup(const uint8_t* s);     // heap copy (707 on shortage); null stays null
bool txt_line_is_page_break(const uint8_t* line);

// The keyboard driver binds its case and class entries here; null restores the built-in ones.
struct TxCaseEntries {
  uint8_t (*to_up)(uint8_t);
  uint8_t (*to_lo)(uint8_t);
  uint8_t (*char_class)(uint8_t);
};
void util_bind_case_entries(const TxCaseEntries* entries);
