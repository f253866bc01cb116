// Day numbers of the table converters: the exact Gregorian conversion between dates and the
// DayNumber scale of the runtime (day 0 = 17 September 1993). Called by TABIMP and TABEXP.
#include "convert/tdate.h"

namespace {

// Days before each month of a common year; the 13th entry closes December.
constexpr int32_t tdate_month_table[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

constexpr int32_t DAYS_400_YEARS = 146097;
constexpr int32_t DAYS_CENTURY = 36524;       // a century whose first year is not leap
constexpr int32_t DAYS_4_YEARS = 1461;

bool tdate_is_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int32_t tdate_days_from_year_zero(int32_t year, int month_index, int32_t day_index) {
  // Callers pass 0..11; anything else is held to the nearest month rather than read past the
  // table.
  if (month_index < 0) month_index = 0;
  if (month_index > 11) month_index = 11;
  // Leap years among 0 .. year-1: year 0 is one of them (divisible by 400).
  int32_t leap_days = year > 0 ? (year + 3) / 4 - (year + 99) / 100 + (year + 399) / 400 : 0;
  int32_t days = 365 * year + leap_days + tdate_month_table[month_index] + day_index;
  if (month_index > 1 && tdate_is_leap(year)) days += 1;
  return days;
}

int32_t tdate_to_day(int32_t year, int32_t month, int32_t day) {
  if (year < 100) year += 1900;
  year %= 10000;
  if (year < 0) year += 10000;  // a negative year from a damaged field stays in 0..9999
  return tdate_days_from_year_zero(year, month - 1, day - 1) - TDATE_ERA_DAY0;
}

TdateDate tdate_from_day(int32_t day_number) {
  int64_t e = static_cast<int64_t>(day_number) + TDATE_ERA_DAY0;
  if (e < 0) e = TDATE_ERA_DAY0;
  int64_t cycles = e / DAYS_400_YEARS;
  int32_t r = static_cast<int32_t>(e % DAYS_400_YEARS);
  // The first century of a 400-year cycle starts with a leap year, the others do not.
  int32_t century, in_century;
  if (r < DAYS_CENTURY + 1) {
    century = 0;
    in_century = r;
  } else {
    century = 1 + (r - DAYS_CENTURY - 1) / DAYS_CENTURY;
    in_century = (r - DAYS_CENTURY - 1) % DAYS_CENTURY;
  }
  // In a century not divisible by 400 the first four years hold only 1460 days.
  int32_t quad, in_quad;
  bool quad_starts_leap = true;
  if (century == 0) {
    quad = in_century / DAYS_4_YEARS;
    in_quad = in_century % DAYS_4_YEARS;
  } else if (in_century < DAYS_4_YEARS - 1) {
    quad = 0;
    in_quad = in_century;
    quad_starts_leap = false;
  } else {
    quad = 1 + (in_century - DAYS_4_YEARS + 1) / DAYS_4_YEARS;
    in_quad = (in_century - DAYS_4_YEARS + 1) % DAYS_4_YEARS;
  }
  int32_t year_in_quad, day_of_year;
  if (!quad_starts_leap) {
    year_in_quad = in_quad / 365;
    day_of_year = in_quad % 365;
  } else if (in_quad < 366) {
    year_in_quad = 0;
    day_of_year = in_quad;
  } else {
    year_in_quad = 1 + (in_quad - 366) / 365;
    day_of_year = (in_quad - 366) % 365;
  }
  // Years stay below 2^31: the largest day number reaches about year 5.88 million.
  TdateDate d;
  d.year = static_cast<int32_t>(400 * cycles) + 100 * century + 4 * quad + year_in_quad;
  int32_t leap = tdate_is_leap(d.year) ? 1 : 0;
  int m = 0;
  while (m < 11 && day_of_year >= tdate_month_table[m + 1] + (m + 1 > 1 ? leap : 0)) m++;
  d.month = m + 1;
  d.day = day_of_year - tdate_month_table[m] - (m > 1 ? leap : 0) + 1;
  return d;
}

bool tdate_text_from_day(uint8_t* buf, int32_t day_number) {
  TdateDate d = tdate_from_day(day_number);
  if (d.year > 9999) {
    buf[0] = 0;
    return false;
  }
  // "%4d%02d%02d": the year blank-padded to four places (years from 0 on), month and day
  // zero-padded.
  int32_t year = d.year;
  for (int i = 3; i >= 0; i--) {
    buf[i] = (year > 0 || i == 3) ? static_cast<uint8_t>('0' + year % 10) : ' ';
    year /= 10;
  }
  buf[4] = static_cast<uint8_t>('0' + d.month / 10);
  buf[5] = static_cast<uint8_t>('0' + d.month % 10);
  buf[6] = static_cast<uint8_t>('0' + d.day / 10);
  buf[7] = static_cast<uint8_t>('0' + d.day % 10);
  buf[8] = 0;
  return true;
}
