// The virtual clock: its start from VOR_CLOCK's form, its advance by tests and delays, the
// day rollover at midnight and the BIOS tick count.
#include <gtest/gtest.h>

#include "platform/pf_clock.h"
#include "platform/pf_settings.h"

namespace {
class VirtualClock : public ::testing::Test {
 protected:
  // The clock and the settings are process-wide, so a virtual time or a VOR_CLOCK override left by
  // one test would carry over into the next.
  void TearDown() override {
    pf_clock_set_real();
    pf_setting_clear_overrides();
  }
  // The text carries the hundredths and the weekday too (0 is Sunday), so one comparison catches a
  // missed carry or a date that moved without its weekday.
  static std::string now() {
    PfDateTime t{};
    pf_clock_now(&t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d w%d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.hundredths, t.weekday);
    return buf;
  }
};
}  // namespace

TEST_F(VirtualClock, ParsesOnlyTheExactForm) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024-02-29 23:59:59", true}, {"1980-01-01 00:00:00", true}, {"2099-12-31 12:00:00", true},
      {"2023-02-29 10:00:00", false}, {"2024-13-01 10:00:00", false}, {"2024-04-31 10:00:00", false},
      {"2024-01-01 24:00:00", false}, {"2024-01-01 10:60:00", false}, {"1979-12-31 10:00:00", false},
      {"2024-01-01T10:00:00", false}, {"2024-01-01 10:00", false},   {"2024-01-01 10:00:00 ", false},
      {"2024-1-01 10:00:00", false},  {"", false},
  };
  for (const Case& c : cases) {
    PfDateTime t{};
    EXPECT_EQ(pf_clock_parse(c.text, &t), c.ok) << c.text;
  }
  // The text holds no weekday, so the parser has to work it out from the date.
  PfDateTime t{};
  ASSERT_TRUE(pf_clock_parse("1980-01-01 00:00:00", &t));
  EXPECT_EQ(t.weekday, 2);  // a Tuesday
}

TEST_F(VirtualClock, StartsFromTheSetting) {
  pf_setting_override("VOR_CLOCK", "2024-05-01 13:45:30");
  pf_clock_init();
  EXPECT_TRUE(pf_clock_is_virtual());
  EXPECT_EQ(now(), "2024-05-01 13:45:30.00 w3");
  // 13:45:30 is 49530 seconds after midnight, hence 4953000 hundredths.
  EXPECT_EQ(pf_clock_hundredths(), ((13u * 60 + 45) * 60 + 30) * 100);
  // A null override makes the setting absent, and the next init then returns to the real clock.
  pf_setting_override("VOR_CLOCK", nullptr);
  pf_clock_init();
  EXPECT_FALSE(pf_clock_is_virtual());
}

TEST_F(VirtualClock, AdvancesByTestsAndDelays) {
  // The last field, the weekday, is passed as 0, yet w3 is expected below: it is derived from the
  // date and not taken from the caller.
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 10, 0, 0, 0, 0});
  pf_clock_key_test();
  pf_clock_key_test();
  pf_delay(250);
  // Each key test moves the clock by one hundredth and the delay counts in hundredths: 1 + 1 + 250
  // = 252, or 2.52 seconds.
  EXPECT_EQ(now(), "2024-05-01 10:00:02.52 w3");
}

TEST_F(VirtualClock, RollsOverAtMidnightWithTheDate) {
  pf_clock_set_virtual(PfDateTime{2023, 12, 31, 23, 59, 59, 99, 0});
  // A day has 8640000 hundredths, so this is the last count before the rollover.
  EXPECT_EQ(pf_clock_hundredths(), 8639999u);
  pf_clock_key_test();
  EXPECT_EQ(now(), "2024-01-01 00:00:00.00 w1");
  EXPECT_EQ(pf_clock_hundredths(), 0u);
  pf_clock_set_virtual(PfDateTime{2024, 2, 28, 23, 0, 0, 0, 0});
  // 2024 is a leap year: two days from 28 February 23:00 lead over the 29th to 1 March 23:00, and
  // the hour then ends exactly at midnight of 2 March.
  pf_clock_advance(2 * 8640000 + 360000);  // two days and an hour
  EXPECT_EQ(now(), "2024-03-02 00:00:00.00 w6");
}

TEST_F(VirtualClock, MonotonicCountGoesOnPastMidnight) {
  pf_clock_set_virtual(PfDateTime{2023, 12, 31, 23, 59, 59, 90, 0});
  uint64_t before = pf_clock_monotonic();
  pf_delay(25);
  // Ten of the 25 hundredths reach midnight and 15 fall into the new day. The time of day restarts
  // there, while the monotonic count must not, so intervals are measured with the latter.
  EXPECT_EQ(pf_clock_hundredths(), 15u);
  EXPECT_EQ(pf_clock_monotonic(), before + 25);
  pf_clock_set_real();
  uint64_t a = pf_clock_monotonic();
  pf_delay(2);
  // On the real clock a delay of 2 may show as one step less in whole hundredths, so only a step
  // of 1 is demanded.
  EXPECT_GE(pf_clock_monotonic(), a + 1);
}

TEST_F(VirtualClock, BiosTicksCountFromMidnight) {
  // The BIOS counts 1573040 ticks a day, about 18.2 a second, and fractions are cut off: one
  // second gives 18, noon exactly half the day's count, and the last hundredth still 1573039.
  struct Case {
    int h, m, s, cs;
    uint32_t ticks;
  } cases[] = {
      {0, 0, 0, 0, 0}, {0, 0, 1, 0, 18}, {12, 0, 0, 0, 786520}, {23, 59, 59, 99, 1573039},
  };
  for (const Case& c : cases) {
    pf_clock_set_virtual(PfDateTime{2024, 1, 1, c.h, c.m, c.s, c.cs, 0});
    EXPECT_EQ(pf_clock_bios_ticks(), c.ticks) << c.h << ":" << c.m;
  }
}

TEST_F(VirtualClock, RealTimeIsNotMovedByTests) {
  pf_clock_set_real();
  pf_clock_advance(100000);
  EXPECT_FALSE(pf_clock_is_virtual());
  EXPECT_LT(pf_clock_hundredths(), 8640000u);
}
