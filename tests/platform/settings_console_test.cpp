// Settings with test overrides, the VOR_MEMORY size, and the console streams' charset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_init.h"
#include "platform/pf_settings.h"

TEST(Settings, OverridesStandInFrontOfTheEnvironment) {
  setenv("VOR_TEST_SETTING", "env", 1);
  EXPECT_STREQ(pf_setting("VOR_TEST_SETTING"), "env");
  pf_setting_override("VOR_TEST_SETTING", "first");
  const char* first = pf_setting("VOR_TEST_SETTING");
  pf_setting_override("VOR_TEST_SETTING", "second");
  EXPECT_STREQ(first, "first");  // a value handed out stays readable
  EXPECT_STREQ(pf_setting("VOR_TEST_SETTING"), "second");
  // A null override hides the variable, which is still "env" in the environment; it does not
  // remove the override. Only clearing the overrides brings the environment back.
  pf_setting_override("VOR_TEST_SETTING", nullptr);
  EXPECT_EQ(pf_setting("VOR_TEST_SETTING"), nullptr);
  // An empty value counts as set and must stay distinct from null.
  pf_setting_override("VOR_TEST_EMPTY", "");
  ASSERT_NE(pf_setting("VOR_TEST_EMPTY"), nullptr);
  EXPECT_STREQ(pf_setting("VOR_TEST_EMPTY"), "");
  pf_setting_clear_overrides();
  EXPECT_STREQ(pf_setting("VOR_TEST_SETTING"), "env");
  EXPECT_EQ(pf_setting("VOR_TEST_EMPTY"), nullptr);
  // The environment belongs to the whole process, so later tests would see the variable.
  unsetenv("VOR_TEST_SETTING");
}

// Null, the unset case, gives the default of 640 * 1024 = 655360. A K in either case multiplies by
// 1024, and 1048576 is the largest size accepted, so 1024K passes and 1025K fails.
TEST(Settings, MemorySize) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; the zeros in the refused rows are not checked.
    uint32_t bytes;
  } cases[] = {
      {nullptr, true, 655360}, {"640K", true, 655360}, {"512k", true, 524288},
      {"1024K", true, 1048576}, {"300000", true, 300000}, {"1025K", false, 0},
      {"1048577", false, 0},   {"", false, 0},          {"64KB", false, 0},
      {"-5", false, 0},        {" 640K", false, 0},      {"0", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t bytes = 0;
    EXPECT_EQ(pf_memory_setting(c.text, &bytes), c.ok) << (c.text ? c.text : "(unset)");
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(Console, Utf8UnlessRawIsAsked) {
  ::testing::internal::CaptureStdout();
  pf_con_puts("Да\x07"_cp);
  // Flushed before the capture is read, so that no text is still held back.
  pf_con_flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Да\x07");
  pf_setting_override("VOR_CHARSET", "cp866");
  ::testing::internal::CaptureStdout();
  pf_con_puts("Да"_cp);
  pf_con_flush();
  // The CP866 bytes of the two letters, passed through unconverted.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\x84\xA0");
  ::testing::internal::CaptureStderr();
  pf_err_printf("%d %s\n", 12, reinterpret_cast<const char*>("Ж"_cp));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "12 \x86\n");
  pf_setting_clear_overrides();
  ::testing::internal::CaptureStderr();
  // The same call as above gives UTF-8 again, so the charset follows the setting and is not fixed
  // at first use.
  pf_err_printf("%d %s\n", 12, reinterpret_cast<const char*>("Ж"_cp));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "12 Ж\n");
}
