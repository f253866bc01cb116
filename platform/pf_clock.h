// Date, time and waits. Real time, unless VOR_CLOCK="YYYY-MM-DD HH:MM:SS" starts a virtual
// clock that advances by one hundredth at each test for a key, by every wait the system makes
// and by {#WAIT n} of a key script. Every date and time the system reads comes from here.
#pragma once
#include <cstdint>

struct PfDateTime {
  int year, month, day;          // 1980..2099, 1..12, 1..31
  int hour, minute, second, hundredths;
  int weekday;                   // 0 = Sunday, as DOS
};

void pf_clock_init();                        // reads VOR_CLOCK; called by pf_init
void pf_clock_now(PfDateTime* out);
uint32_t pf_clock_hundredths();              // time of day in hundredths, 0..8639999
// Hundredths that only ever grow, across midnight too (the virtual clock's days and time of
// day; the system's monotonic clock otherwise): deadlines are measured on it.
uint64_t pf_clock_monotonic();
uint32_t pf_clock_bios_ticks();              // BIOS tick count since midnight (18.2 per second)
// Waits that long (tones, pauses, time-outs all come here): sleeps, or advances the virtual
// clock. Polls nothing.
void pf_delay(uint32_t hundredths);
void pf_clock_key_test();                    // a test for a key: +1 hundredth when virtual
// Tests: a virtual clock at a fixed moment; pf_clock_advance moves it.
void pf_clock_set_virtual(const PfDateTime& at);
void pf_clock_advance(uint32_t hundredths);
bool pf_clock_is_virtual();
void pf_clock_set_real();  // tests: back to real time
// Reads "YYYY-MM-DD HH:MM:SS" (the form of VOR_CLOCK), years 1980..2099; false when the text
// is not a valid moment. The weekday is filled in.
bool pf_clock_parse(const char* text, PfDateTime* out);
