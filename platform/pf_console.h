// The programs' console streams. What the system writes is CP866; stdout and stderr carry it
// as UTF-8 unless VOR_CHARSET=cp866 keeps it raw. While the terminal front end shows the
// screen, what goes to a standard error that is a terminal is held and written once the
// terminal is back in its own modes, so that no line lands in the middle of the screen.
#pragma once
#include <cstddef>
#include <cstdint>

void pf_con_write(const uint8_t* s, size_t n);   // standard output
void pf_con_puts(const uint8_t* s);              // NUL-terminated
void pf_err_write(const uint8_t* s, size_t n);   // standard error
void pf_err_puts(const uint8_t* s);
void pf_err_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));  // ASCII/CP866
void pf_con_flush();

// Standard error at the descriptor level, so that every writer is held alike: hold sends it
// to an unnamed file (only when it is a terminal); release writes what was held to the real
// stream and puts it back (nothing when not held). The crash form uses only calls a signal
// handler may make.
void pf_err_hold();
void pf_err_release();
void pf_err_release_at_crash();
