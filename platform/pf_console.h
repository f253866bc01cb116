// The programs' console streams. What the system writes is CP866; stdout and stderr carry it
// as UTF-8 unless VOR_CHARSET=cp866 keeps it raw.
#pragma once
#include <cstddef>
#include <cstdint>

void pf_con_write(const uint8_t* s, size_t n);   // standard output
void pf_con_puts(const uint8_t* s);              // NUL-terminated
void pf_err_write(const uint8_t* s, size_t n);   // standard error
void pf_err_puts(const uint8_t* s);
void pf_err_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));  // ASCII/CP866
void pf_con_flush();
