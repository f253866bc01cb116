// The BIOS keyboard service over a key script: keys come one at a time when the program
// blocks or has tested 100 times, emptying the buffer drops only released keys, and the end of
// the script ends the run with code 100 and an "end" dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pf_clock.h"
#include "platform/pf_dump.h"
#include "platform/pf_keys.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"
#include "platform/pf_video.h"

namespace {
// Each test gets a temporary directory with its own dump file, a virtual clock, a reset screen and
// no pending break. script() turns text into items and hands them to the keyboard service; the
// test then plays the program, calling peek, read or the console check, and judges the result by
// key words, clock or dump_file(). The settings, clock, keys and break flag are shared by the
// whole process, so TearDown puts them back.
class KeyRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vor_keys_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    dump_ = dir_ + "/dump.txt";
    pf_setting_override("VOR_DUMP", dump_.c_str());
    pf_setting_override("VOR_DUMP_ATTR", nullptr);
    pf_setting_override("VOR_DUMP_PNG", nullptr);
    // Comes after the overrides so that the dump starts from this test's settings; TearDown
    // repeats it once they are cleared.
    pf_dump_init();
    pf_video_reset();
    pf_break_clear();
    pf_clock_set_virtual(PfDateTime{2024, 5, 1, 10, 0, 0, 0, 0});
  }
  void TearDown() override {
    std::remove(dump_.c_str());
    // rmdir removes only an empty directory, so the dump file has to go first.
    rmdir(dir_.c_str());
    pf_setting_clear_overrides();
    pf_dump_init();
    pf_keys_reset();
    pf_clock_set_real();
    pf_break_clear();
  }
  // A failed ASSERT here leaves only this helper: the test is marked failed, but its body goes on
  // without the script.
  void script(const char* text) {
    std::vector<PfScriptItem> items;
    std::string err;
    ASSERT_TRUE(pf_key_script_parse(text, std::strlen(text), items, err)) << err;
    pf_keys_use_script(items);
  }
  // A file that was never written reads as "", the same as an empty one.
  std::string dump_file() {
    std::ifstream f(dump_);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir_, dump_;
};
}  // namespace

// A key word holds the scan code in the high byte and the character in the low one; a plain letter
// in a script has scan code 0, so 'a' is 0061h. The 100th test still answers 0 and the 101st shows
// the key. Reading it starts a new count of 100 for 'b'.
TEST_F(KeyRelease, AKeyComesAfterOneHundredTests) {
  script("ab");
  for (int i = 1; i <= 100; i++) ASSERT_EQ(pf_bios_key_peek(), 0) << "test " << i;
  EXPECT_EQ(pf_bios_key_peek(), 0x0061);
  EXPECT_EQ(pf_bios_key_peek(), 0x0061);  // a waiting key stays until it is read
  EXPECT_EQ(pf_bios_key_read(), 0x0061);
  for (int i = 1; i <= 100; i++) ASSERT_EQ(pf_bios_key_peek(), 0) << "test " << i;
  EXPECT_EQ(pf_bios_key_read(), 0x0062);
}

TEST_F(KeyRelease, ABlockingReadTakesTheNextKeyAtOnce) {
  script("x{SHIFT-ENTER}");
  EXPECT_EQ(pf_bios_key_read(), 0x0078);
  EXPECT_EQ(pf_bios_key_read(), 0x1C0D);
  EXPECT_EQ(pf_bios_shift_flags(), PF_SHIFT_LEFT);
}

TEST_F(KeyRelease, OnlyOneScriptKeyWaitsAtATime) {
  script("ab");
  // 500 tests would be enough for both keys if the count went on while 'a' waited.
  for (int i = 0; i < 500; i++) pf_bios_key_peek();
  EXPECT_EQ(pf_bios_key_read(), 0x0061);
  EXPECT_EQ(pf_bios_key_peek(), 0);  // b was not released while a waited
}

TEST_F(KeyRelease, EmptyingTheBufferDropsOnlyReleasedKeys) {
  script("ab");
  for (int i = 0; i < 100; i++) pf_bios_key_peek();
  ASSERT_EQ(pf_bios_key_peek(), 0x0061);
  // 'a' is in the buffer and is dropped; 'b' is still in the script, so the next test finds
  // nothing and only the blocking read brings it.
  pf_bios_key_flush();
  EXPECT_EQ(pf_bios_key_peek(), 0);
  EXPECT_EQ(pf_bios_key_read(), 0x0062);
}

TEST_F(KeyRelease, TestsMoveTheVirtualClock) {
  script("a");
  uint32_t before = pf_clock_hundredths();
  for (int i = 0; i < 10; i++) pf_bios_key_peek();
  // Each test adds one hundredth of a second to the virtual clock.
  EXPECT_EQ(pf_clock_hundredths(), before + 10);
  pf_bios_key_read();
  EXPECT_EQ(pf_clock_hundredths(), before + 10);  // a blocking read is not a test
}

TEST_F(KeyRelease, WaitLetsTimePassAndSnapDumps) {
  script("{#WAIT 2.5}a{#SNAP}b");
  uint32_t before = pf_clock_hundredths();
  EXPECT_EQ(pf_bios_key_read(), 0x0061);
  // The blocking read passes the whole wait in one call: 2.5 s is 250 hundredths.
  EXPECT_EQ(pf_clock_hundredths(), before + 250);
  EXPECT_EQ(dump_file(), "");  // the snapshot waits until a is handled
  // Stands for the program handling 'a'. The snapshot is taken by the next read, so it must show
  // this cell.
  pf_text_cell(0, 0)[0] = 'A';
  EXPECT_EQ(pf_bios_key_read(), 0x0062);
  std::string d = dump_file();
  // rfind with position 0 matches only at the start, so the dump has to begin with this text.
  EXPECT_EQ(d.rfind("=== dump 1: snap ===\nA ", 0), 0u) << d;
}

TEST_F(KeyRelease, AWaitIsAReleaseStepOfItsOwn) {
  script("{#WAIT 1}a");
  uint32_t before = pf_clock_hundredths();
  for (int i = 0; i < 100; i++) pf_bios_key_peek();
  // 100 hundredths from the tests themselves and 100 from the one-second wait that the 100th test
  // releases.
  EXPECT_EQ(pf_clock_hundredths(), before + 100 + 100);  // a timed read sees the time pass
  EXPECT_EQ(pf_bios_key_peek(), 0);                       // before the key comes
  // With the test above these make 100 since the wait, which releases 'a' for the test that
  // follows.
  for (int i = 0; i < 99; i++) pf_bios_key_peek();
  EXPECT_EQ(pf_bios_key_peek(), 0x0061);
}

TEST_F(KeyRelease, BreakReachesThePollPointsButNotAPlainRead) {
  script("{#BREAK}a{#BREAK}b");
  for (int i = 0; i < 100; i++) pf_bios_key_peek();
  EXPECT_TRUE(pf_break_pending());
  pf_break_clear();
  EXPECT_EQ(pf_bios_key_read(), 0x0061);
  // The second break stands behind 'a' in the script and has not been reached yet.
  EXPECT_FALSE(pf_break_pending());
  EXPECT_EQ(pf_bios_key_read(), 0x0062);  // the break came during the read: lost, as on DOS
  EXPECT_FALSE(pf_break_pending());
}

TEST_F(KeyRelease, BreakInterruptsAComputationThatNeverTestsForKeys) {
  script("{#BREAK}");
  // Console checks count towards release as key tests do: 99 answer false and the 100th reports
  // the break. The limit of 1000 ends the loop if it never comes.
  int checks = 0;
  while (!pf_console_check() && checks < 1000) checks++;
  EXPECT_EQ(checks, 99);
}

TEST_F(KeyRelease, BlockingAtTheEndOfTheScriptEndsTheRun) {
  // EXPECT_EXIT runs its block in a child process, so the end of the run does not stop the tests;
  // the dump file the child leaves is read here afterwards.
  script("a");
  EXPECT_EXIT(
      {
        pf_bios_key_read();
        pf_text_cell(1, 2)[0] = 'Z';
        pf_bios_key_read();
      },
      ::testing::ExitedWithCode(100), "");
  std::string d = dump_file();
  EXPECT_EQ(d.rfind("=== dump 1: end ===\n", 0), 0u) << d;
  // The cell is row 1, column 2, counted from 0: a line starting with two blanks and then Z.
  EXPECT_NE(d.find("\n  Z"), std::string::npos);
}

// After 'a' is read, 999 tests answer 0 and the 1000th ends the run. The text on stderr proves
// that the first 999 returned; codes 7 and 8 would mean an unexpected key or a run that did not
// end.
TEST_F(KeyRelease, AThousandTestsAfterTheEndEndTheRun) {
  script("a");
  EXPECT_EXIT(
      {
        pf_bios_key_read();
        for (int i = 1; i < 1000; i++)
          if (pf_bios_key_peek() != 0) std::_Exit(7);
        std::fprintf(stderr, "still running\n");
        pf_bios_key_peek();
        std::_Exit(8);
      },
      ::testing::ExitedWithCode(100), "still running");
}

TEST_F(KeyRelease, ControlItemsAtTheEndStillRun) {
  // The second read finds no key, but takes the snapshot before it ends the run, hence two dumps
  // in this order.
  script("a{#SNAP}");
  EXPECT_EXIT(
      {
        pf_bios_key_read();
        pf_bios_key_read();
      },
      ::testing::ExitedWithCode(100), "");
  std::string d = dump_file();
  EXPECT_NE(d.find("=== dump 1: snap ==="), std::string::npos) << d;
  EXPECT_NE(d.find("=== dump 2: end ==="), std::string::npos) << d;
}

TEST_F(KeyRelease, PushedKeysWaitInTheBuffer) {
  pf_keys_reset();
  pf_keys_push(PfKeyEvent{0x1C, 0x0D, PF_SHIFT_LEFT});
  // Its word would be 0, which is how a test says that no key waits.
  pf_keys_push(PfKeyEvent{0, 0, 0});  // never queued
  pf_keys_push(PfKeyEvent{0x1E, 0x61, 0});
  // The shift flags follow the key last read, not the keys queued behind it.
  EXPECT_EQ(pf_bios_shift_flags(), 0);
  EXPECT_EQ(pf_bios_key_read(), 0x1C0D);
  EXPECT_EQ(pf_bios_shift_flags(), PF_SHIFT_LEFT);
  EXPECT_EQ(pf_bios_key_read(), 0x1E61);
  EXPECT_EXIT(pf_bios_key_read(), ::testing::ExitedWithCode(100), "");
}

namespace {
int pump_polls, pump_blocks;
// A poll only counts and brings no key; a blocking call has to supply one, or the read that made
// it would have nothing to return.
void test_pump(bool block) {
  if (!block) {
    pump_polls++;
    return;
  }
  pump_blocks++;
  pf_keys_push(PfKeyEvent{0x1E, 0x61, 0});
}
}  // namespace

TEST_F(KeyRelease, APumpFeedsTheBufferUntilItsInputCloses) {
  pf_keys_reset();
  pf_set_key_pump(test_pump);
  pump_polls = pump_blocks = 0;
  EXPECT_EQ(pf_bios_key_peek(), 0);
  EXPECT_EQ(pump_polls, 1);
  EXPECT_EQ(pf_bios_key_read(), 0x1E61);
  EXPECT_EQ(pump_blocks, 1);
  for (int i = 0; i < 16; i++) pf_console_check();  // the console check looks now and then
  // The first poll came from the peek; 16 console checks together add just one, and the blocking
  // read added none.
  EXPECT_EQ(pump_polls, 2);
  // From here an empty buffer ends the run, although the pump could still deliver keys.
  pf_keys_end_of_input();
  EXPECT_EXIT(pf_bios_key_read(), ::testing::ExitedWithCode(100), "");
}
