// Day numbers of the table converters: dBASE date fields (YYYYMMDD text) to and from the
// system's DayNumber (day 0 is 17 September 1993, Gregorian). Called by TABIMP and TABEXP.
#pragma once
#include <cstdint>

// Era count (days since 1 January of year 0) of day 0.
inline constexpr int32_t TDATE_ERA_DAY0 = 728188;
// A date field's text and its terminating zero byte.
inline constexpr int TDATE_TEXT_SIZE = 9;

struct TdateDate {
  int32_t year, month, day;  // month 1..12, day 1..31
};

// A negative era count (a day before 1 January of year 0) gives 17 September 1993.
TdateDate tdate_from_day(int32_t day_number);
// A year below 100 has 1900 added; the year is then taken modulo 10000. Month 1..12; days
// are not checked (day 0 is the last day of the month before).
int32_t tdate_to_day(int32_t year, int32_t month, int32_t day);
// "%4d%02d%02d" and a zero byte into buf (TDATE_TEXT_SIZE bytes). False, with buf left
// empty, for a day after 31 December 9999, whose year would not fit the 8 characters.
bool tdate_text_from_day(uint8_t* buf, int32_t day_number);
// Days from 1 January of year 0 to the date; month index 0..11, day index from 0.
int32_t tdate_days_from_year_zero(int32_t year, int month_index, int32_t day_index);
