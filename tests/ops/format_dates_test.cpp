// Day numbers against the calendar of the standard library, far from 1993 too; typed dates in
// every form, with today's date from a virtual clock; months the table has no entry for.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ops/vo_format.h"
#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"

namespace {

using Bytes = std::string;
// Only reinterprets the pointer, so the result lives no longer than the string it came from.
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
Bytes b(const uint8_t* s) { return Bytes(reinterpret_cast<const char*>(s)); }

// An independent count of days from 17.09.1993, which is day 0. A day past the month's end runs on
// into the next month: 31.02.1993 counts as 03.03.1993.
int32_t chrono_day(int y, int m, int d) {
  using namespace std::chrono;
  return static_cast<int32_t>((sys_days{year{y} / m / d} - sys_days{year{1993} / 9 / 17}).count());
}

class Dates : public ::testing::Test {
 protected:
  // The clock is fixed at 27.12.2026, so dates typed without a month or year have one known
  // answer. The format state is shared between calls and must not carry a date over from an
  // earlier test.
  void SetUp() override {
    pf_clock_set_virtual(PfDateTime{2026, 12, 27, 10, 30, 0, 0, 0});
    format_state_reset();
  }
  // The clock is global: left virtual, it would feed the fixed date to tests that run later.
  void TearDown() override { pf_clock_set_real(); }
};

TEST_F(Dates, DayNumbersOfKnownDates) {
  EXPECT_EQ(0, date_to_day_number(17, 9, 1993));
  EXPECT_EQ(-32767, date_to_day_number(1, 1, 1904));
  EXPECT_EQ(date_to_day_number(29, 2, 2000) + 1, date_to_day_number(1, 3, 2000));
  // 1900 and 2100 are not leap years, so 1 March follows 28 February directly; 2000 is one.
  EXPECT_EQ(date_to_day_number(28, 2, 1900) + 1, date_to_day_number(1, 3, 1900));
  EXPECT_EQ(date_to_day_number(28, 2, 2100) + 1, date_to_day_number(1, 3, 2100));
  EXPECT_EQ(-DAY_NUMBER_EPOCH, date_to_day_number(1, 1, 1));
  // Days are not checked; day 0 is the last day of the month before.
  EXPECT_EQ(date_to_day_number(3, 3, 1993), date_to_day_number(31, 2, 1993));
  // Month 13 is accepted, so day 0 of it gives 31 December without changing the year.
  EXPECT_EQ(date_to_day_number(31, 12, 1993), date_to_day_number(0, 13, 1993));
  EXPECT_EQ(date_to_day_number(31, 8, 1993), date_to_day_number(0, 9, 1993));
}

TEST_F(Dates, MonthsWithoutATableEntryAreUnreadable) {
  for (int m : {0, -1, 14, 99, INT32_MIN, INT32_MAX})
    EXPECT_EQ(DAY_UNREADABLE, date_to_day_number(1, m, 1993)) << m;
}

TEST_F(Dates, EveryDayOfTheYearsOneToTenThousandRoundTrips) {
  using namespace std::chrono;
  sys_days first = sys_days{year{1} / 1 / 1}, last = sys_days{year{9999} / 12 / 31};
  // Over three and a half million days are walked, so the checks are ASSERTs: the first mismatch
  // ends the test instead of flooding the log.
  for (sys_days d = first; d <= last; d += days{1}) {
    year_month_day ymd{d};
    int y = int(ymd.year()), m = int(unsigned(ymd.month())), dd = int(unsigned(ymd.day()));
    int32_t n = date_to_day_number(dd, m, y);
    ASSERT_EQ(chrono_day(y, m, dd), n) << y << "-" << m << "-" << dd;
    FormatDate back = day_number_to_date(n);
    ASSERT_EQ(dd, back.day) << n;
    ASSERT_EQ(m, back.month) << n;
    ASSERT_EQ(y, back.year) << n;
  }
}

TEST_F(Dates, DayNumbersBeforeYearOneAndFarAhead) {
  // 1.1.1 is day -727822; anything earlier is held to that date.
  FormatDate d = day_number_to_date(-800000);
  EXPECT_EQ(1, d.day);
  EXPECT_EQ(1, d.month);
  EXPECT_EQ(1, d.year);
  d = day_number_to_date(INT32_MIN);
  EXPECT_EQ(1, d.year);
  // 2147483647 days is about 5.88 million years. The date returned last is also kept in the format
  // state.
  d = day_number_to_date(INT32_MAX);  // no overflow on the way
  EXPECT_GT(d.year, 5000000);
  EXPECT_EQ(d.year, format_state.last_date.year);
}

// What is left out comes from the clock: "5" is 5.12.2026. A quarter stands for its last day, a
// month with a year for its first. Year 0 means the current one, 1 and 93 fall in the 1900s, and
// 12345 keeps its last four digits.
TEST_F(Dates, TypedDates) {
  struct Case { Bytes text; int32_t day, month, year; } cases[] = {
      {"17.09.1993", 17, 9, 1993},
      {"17/9/93", 17, 9, 1993},
      {"17 09 1993", 17, 9, 1993},
      {b("17 сен 1993"_cp), 17, 9, 1993},
      {b("17 СЕН 1993"_cp), 17, 9, 1993},
      {b("17 сентября 1993"_cp), 17, 9, 1993},
      {b("1 май 2040"_cp), 1, 5, 2040},
      {b("17 сен"_cp), 17, 9, 2026},
      {b("сен 1993"_cp), 1, 9, 1993},
      {b("III кв. 1993"_cp), 30, 9, 1993},
      {b("II кв. 1993"_cp), 30, 6, 1993},
      {b("I кв. 1993"_cp), 31, 3, 1993},
      {b("IV кв. 1993"_cp), 31, 12, 1993},
      {b("III кв."_cp), 30, 9, 2026},
      {"5", 5, 12, 2026},
      {"17.09", 17, 9, 2026},
      {"31.02.1993", 3, 3, 1993},
      {"0.13.1993", 31, 12, 1993},
      {"1.1.0", 1, 1, 2026},
      {"1.1.12345", 1, 1, 2345},
      {"29.2.2000", 29, 2, 2000},
      {"1.3.1", 1, 3, 1901},
  };
  for (auto& c : cases)
    EXPECT_EQ(chrono_day(c.year, c.month, c.day), date_parse(u(c.text.c_str()))) << c.text;
}

TEST_F(Dates, UnreadableDates) {
  // Month 13 is read in "0.13.1993", but "17.13" without a year is refused.
  for (const char* t : {"", "abc", "17.14.1993", "17.0.1993", "17.-3.1993", "123", "17.13",
                        "iii kv. 1993"})
    EXPECT_EQ(DAY_UNREADABLE, date_parse(u(t))) << t;
  // A month name needs a day or a year beside it.
  EXPECT_EQ(DAY_UNREADABLE, date_parse("сен"_cp));
}

TEST_F(Dates, FormattedDatesReadBack) {
  // -600000 falls in the fourth century and 365 * 40 in 2033, so these styles must write the year
  // in a form that keeps its century.
  for (int32_t n : {0, 1, -32767, 2253, 365 * 40, -600000}) {
    for (uint8_t s : {0, 1, 7}) {
      uint8_t out[FORMAT_NUMBER_SIZE];
      date_format(s, n, out);
      EXPECT_EQ(n, date_parse(out)) << n << " " << b(out);
    }
  }
}

TEST_F(Dates, TodayComesFromThePlatformClock) {
  EXPECT_EQ(chrono_day(2026, 12, 27), today_day_number());
  // One minute before midnight is still day 0: the time of day does not count.
  pf_clock_set_virtual(PfDateTime{1993, 9, 17, 23, 59, 0, 0, 5});
  EXPECT_EQ(0, today_day_number());
}

TEST_F(Dates, MonthAndQuarterNames) {
  EXPECT_EQ(1, month_from_name("янв"_cp));
  EXPECT_EQ(12, month_from_name("Декабрь"_cp));
  // Two letters are too few to name a month; three are enough, and case is ignored.
  EXPECT_EQ(0, month_from_name("де"_cp));
  EXPECT_EQ(0, month_from_name(u("")));
  // The result is the quarter plus one, which leaves 0 for a name that is no quarter.
  EXPECT_EQ(2, quarter_from_name(u("I")));
  EXPECT_EQ(5, quarter_from_name(u("IV")));
  EXPECT_EQ(0, quarter_from_name(u("")));
  EXPECT_EQ(0, quarter_from_name(u("V")));
}

}  // namespace
