// The converters' day numbers: the dates of the date fields against the runtime's day-number
// scale (day 0 = 17 September 1993).
#include <gtest/gtest.h>

#include <cstring>

#include "convert/tdate.h"

namespace {

// The runtime's own count, written out independently: days since 1 January of year 1 (day 0)
// minus 727822.
int32_t runtime_day_number(int32_t day, int32_t month, int32_t year) {
  static const int32_t cum[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  int32_t y = year - 1;
  int32_t days = (y / 4) * 1461 + (y % 4) * 365 - y / 100 + y / 400 + cum[month - 1] + day - 1;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (leap && month > 2) days += 1;
  return days - 727822;
}

struct DateCase {
  int32_t year, month, day, number;
};

}  // namespace

TEST(Tdate, KnownDates) {
  const DateCase cases[] = {
      {1993, 9, 17, 0},      {1994, 1, 1, 106},     {1993, 9, 16, -1},
      {2000, 2, 29, 2356},   {2000, 3, 1, 2357},    {1900, 2, 28, runtime_day_number(28, 2, 1900)},
      {1900, 3, 1, runtime_day_number(28, 2, 1900) + 1},
      {1900, 1, 1, runtime_day_number(1, 1, 1900)}, {1800, 2, 28, runtime_day_number(28, 2, 1800)},
      {1999, 12, 31, runtime_day_number(31, 12, 1999)},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.year * 10000 + c.month * 100 + c.day);
    EXPECT_EQ(c.number, tdate_to_day(c.year, c.month, c.day));
    TdateDate d = tdate_from_day(c.number);
    EXPECT_EQ(c.year, d.year);
    EXPECT_EQ(c.month, d.month);
    EXPECT_EQ(c.day, d.day);
  }
  EXPECT_EQ(728188, tdate_days_from_year_zero(1993, 8, 16));
}

// Every day from 1 January of year 1 to 31 December 9999 maps both ways exactly as the
// runtime's scale does.
TEST(Tdate, AgreesWithTheRuntimeScaleOverAllYears) {
  int32_t first = runtime_day_number(1, 1, 1);
  int32_t last = runtime_day_number(31, 12, 9999);
  int32_t y = 1, m = 1, d = 1;
  static const int32_t len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int32_t n = first; n <= last; n++) {
    TdateDate got = tdate_from_day(n);
    if (got.year != y || got.month != m || got.day != d) {
      FAIL() << "day " << n << " gives " << got.year << "-" << got.month << "-" << got.day
             << ", want " << y << "-" << m << "-" << d;
    }
    if (y >= 100 && tdate_to_day(y, m, d) != n) FAIL() << "date " << y << "-" << m << "-" << d;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++d > len[m - 1] + (m == 2 && leap ? 1 : 0)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        y++;
      }
    }
  }
}

TEST(Tdate, YearsBelowAHundredAndBeyondTenThousand) {
  EXPECT_EQ(tdate_to_day(1994, 3, 5), tdate_to_day(94, 3, 5));
  EXPECT_EQ(tdate_to_day(1900, 1, 1), tdate_to_day(0, 1, 1));
  EXPECT_EQ(tdate_to_day(1234, 1, 1), tdate_to_day(11234, 1, 1));
  // Days are not checked: day 0 is the last day of the month before.
  EXPECT_EQ(tdate_to_day(1993, 8, 31), tdate_to_day(1993, 9, 0));
}

TEST(Tdate, BeforeYearZeroGivesDayZero) {
  TdateDate d = tdate_from_day(-728189);
  EXPECT_EQ(1993, d.year);
  EXPECT_EQ(9, d.month);
  EXPECT_EQ(17, d.day);
  d = tdate_from_day(-728188);  // 1 January of year 0
  EXPECT_EQ(0, d.year);
  EXPECT_EQ(1, d.month);
  EXPECT_EQ(1, d.day);
}

TEST(Tdate, DateTexts) {
  uint8_t buf[TDATE_TEXT_SIZE];
  ASSERT_TRUE(tdate_text_from_day(buf, 0));
  EXPECT_STREQ("19930917", reinterpret_cast<char*>(buf));
  ASSERT_TRUE(tdate_text_from_day(buf, tdate_to_day(9999, 12, 31)));
  EXPECT_STREQ("99991231", reinterpret_cast<char*>(buf));
  ASSERT_TRUE(tdate_text_from_day(buf, -728188 + 366 + 365));  // 1 January of year 2
  EXPECT_STREQ("   20101", reinterpret_cast<char*>(buf));
  // A day whose year has five digits would not fit the field.
  EXPECT_FALSE(tdate_text_from_day(buf, tdate_to_day(9999, 12, 31) + 1));
  EXPECT_FALSE(tdate_text_from_day(buf, INT32_MAX));
  ASSERT_TRUE(tdate_text_from_day(buf, INT32_MIN));
  EXPECT_STREQ("19930917", reinterpret_cast<char*>(buf));
}
