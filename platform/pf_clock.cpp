// The clock of every program: local real time, or the virtual clock of VOR_CLOCK that the key
// source, the delays and {#WAIT} of key scripts move. The kernel's date and time operations,
// file stamps, the status line and the BIOS tick count all read it.
#include "platform/pf_clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/pf_console.h"
#include "platform/pf_exit.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"

namespace {
constexpr uint32_t DAY_HUNDREDTHS = 8640000;

struct ClockState {
  bool is_virtual;
  int64_t day;         // virtual: days since 1970-01-01
  uint32_t hundredths; // virtual: time of day, 0..8639999
};
ClockState clock_state = {false, 0, 0};

// Days since 1970-01-01 of a Gregorian date, and back (the usual era arithmetic: 400-year
// eras of 146097 days, years counted from March so that the leap day ends the year).
int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int weekday_of_days(int64_t days) {  // 1970-01-01 was a Thursday
  int64_t w = (days + 4) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

int days_in_month(int y, int m) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : len[m - 1];
}

void fill_from_virtual(PfDateTime* out) {
  civil_from_days(clock_state.day, &out->year, &out->month, &out->day);
  uint32_t h = clock_state.hundredths;
  out->hundredths = static_cast<int>(h % 100);
  h /= 100;
  out->second = static_cast<int>(h % 60);
  h /= 60;
  out->minute = static_cast<int>(h % 60);
  out->hour = static_cast<int>(h / 60);
  out->weekday = weekday_of_days(clock_state.day);
}

void fill_from_real(PfDateTime* out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  out->year = lt.tm_year + 1900;
  out->month = lt.tm_mon + 1;
  out->day = lt.tm_mday;
  out->hour = lt.tm_hour;
  out->minute = lt.tm_min;
  out->second = lt.tm_sec > 59 ? 59 : lt.tm_sec;  // a leap second shows as :59, as DOS had none
  out->hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  out->weekday = lt.tm_wday;
}

// Reads exactly `digits` decimal digits at s[*i].
bool read_field(const char* s, size_t* i, int digits, int* value) {
  int v = 0;
  for (int k = 0; k < digits; k++) {
    char c = s[*i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    (*i)++;
  }
  *value = v;
  return true;
}

bool expect(const char* s, size_t* i, char c) {
  if (s[*i] != c) return false;
  (*i)++;
  return true;
}
}  // namespace

bool pf_clock_parse(const char* text, PfDateTime* out) {
  if (!text) return false;
  PfDateTime t{};
  size_t i = 0;
  if (!read_field(text, &i, 4, &t.year) || !expect(text, &i, '-') ||
      !read_field(text, &i, 2, &t.month) || !expect(text, &i, '-') ||
      !read_field(text, &i, 2, &t.day) || !expect(text, &i, ' ') ||
      !read_field(text, &i, 2, &t.hour) || !expect(text, &i, ':') ||
      !read_field(text, &i, 2, &t.minute) || !expect(text, &i, ':') ||
      !read_field(text, &i, 2, &t.second) || text[i] != 0)
    return false;
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  t.weekday = weekday_of_days(days_from_civil(t.year, t.month, t.day));
  *out = t;
  return true;
}

void pf_clock_init() {
  const char* setting = pf_setting("VOR_CLOCK");
  if (!setting) {
    clock_state.is_virtual = false;
    return;
  }
  PfDateTime at{};
  if (!pf_clock_parse(setting, &at)) {
    std::fprintf(stderr, "VOR_CLOCK: \"%s\" is not a moment of the form YYYY-MM-DD HH:MM:SS\n", setting);
    pf_exit(101);
  }
  pf_clock_set_virtual(at);
}

void pf_clock_now(PfDateTime* out) {
  if (clock_state.is_virtual)
    fill_from_virtual(out);
  else
    fill_from_real(out);
}

uint32_t pf_clock_hundredths() {
  if (clock_state.is_virtual) return clock_state.hundredths;
  PfDateTime t{};
  fill_from_real(&t);
  return static_cast<uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
}

uint64_t pf_clock_monotonic() {
  if (clock_state.is_virtual)
    return static_cast<uint64_t>(clock_state.day) * DAY_HUNDREDTHS + clock_state.hundredths;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 100u + static_cast<uint64_t>(ts.tv_nsec / 10000000);
}

uint32_t pf_clock_bios_ticks() {
  // The timer chip's 1193180 Hz divided by 65536 per tick, from midnight.
  uint64_t h = pf_clock_hundredths();
  return static_cast<uint32_t>(h * 1193180u / (65536u * 100u));
}

void pf_delay(uint32_t hundredths) {
  if (clock_state.is_virtual) {
    pf_clock_advance(hundredths);
    return;
  }
  timespec want{static_cast<time_t>(hundredths / 100),
                static_cast<long>(hundredths % 100) * 10000000L};
  timespec left{};
  // A signal cuts the sleep short only when it asks the program to stop; the next poll point
  // then leaves.
  while (nanosleep(&want, &left) != 0 && errno == EINTR && !pf_stop_pending()) want = left;
}

void pf_clock_key_test() {
  if (clock_state.is_virtual) pf_clock_advance(1);
}

void pf_clock_set_virtual(const PfDateTime& at) {
  clock_state.is_virtual = true;
  clock_state.day = days_from_civil(at.year, at.month, at.day);
  uint64_t h = ((static_cast<uint64_t>(at.hour) * 60 + at.minute) * 60 + at.second) * 100 +
               static_cast<uint64_t>(at.hundredths);
  clock_state.day += static_cast<int64_t>(h / DAY_HUNDREDTHS);
  clock_state.hundredths = static_cast<uint32_t>(h % DAY_HUNDREDTHS);
}

void pf_clock_advance(uint32_t hundredths) {
  if (!clock_state.is_virtual) return;
  uint64_t total = static_cast<uint64_t>(clock_state.hundredths) + hundredths;
  clock_state.day += static_cast<int64_t>(total / DAY_HUNDREDTHS);
  clock_state.hundredths = static_cast<uint32_t>(total % DAY_HUNDREDTHS);
}

bool pf_clock_is_virtual() { return clock_state.is_virtual; }

void pf_clock_set_real() { clock_state.is_virtual = false; }
