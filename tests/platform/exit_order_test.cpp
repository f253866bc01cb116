// The exit routine: the final dump first, then the closers (last registered first, each once,
// also when one of them leaves through pf_exit again), the terminal, the streams, the code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/pf_dump.h"
#include "platform/pf_exit.h"
#include "platform/pf_settings.h"
#include "platform/pf_video.h"

namespace {
void say(const char* s) { std::fputs(s, stderr); }
void dump_seen() {
  // The closer runs after the dump: the dump file already holds it.
  const char* path = pf_setting("VOR_DUMP");
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  say(ss.str().find("=== dump 1: end ===") == 0 ? "[dumped]" : "[no dump]");
}
void closer_a() { say("[a]"); }
void closer_b() { say("[b]"); }
void closer_again() {
  say("[again]");
  pf_exit(7);
}
void restore() { say("[terminal]"); }

class ExitRoutine : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vor_exit_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/d.txt";
    pf_setting_override("VOR_DUMP", path_.c_str());
    pf_setting_override("VOR_DUMP_PNG", nullptr);
    pf_dump_init();
    pf_video_reset();
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
    pf_setting_clear_overrides();
    pf_dump_init();
  }
  std::string dir_, path_;
};
}  // namespace

TEST_F(ExitRoutine, DumpClosersTerminalInThatOrder) {
  EXPECT_EXIT(
      {
        pf_exit_set_terminal_restore(restore);
        pf_exit_on_close(dump_seen);
        pf_exit_on_close(closer_a);
        pf_exit_on_close(closer_b);
        pf_exit_on_close(closer_a);  // registered once
        pf_exit(3, PF_EXIT_END);
      },
      ::testing::ExitedWithCode(3), "^\\[b\\]\\[a\\]\\[dumped\\]\\[terminal\\]$");
}

TEST_F(ExitRoutine, ACloserThatLeavesAgainDoesNotRunTwice) {
  EXPECT_EXIT(
      {
        pf_exit_set_terminal_restore(restore);
        pf_exit_on_close(closer_a);
        pf_exit_on_close(closer_again);
        pf_exit_on_close(closer_b);
        pf_exit(5);
      },
      ::testing::ExitedWithCode(5), "^\\[b\\]\\[again\\]\\[a\\]\\[terminal\\]$");
  std::ifstream f(path_);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str().find("=== dump 1: exit ==="), 0u);
  EXPECT_EQ(ss.str().find("=== dump 2"), std::string::npos);  // one final dump
}

TEST_F(ExitRoutine, AFailureOnTheWayOutIsNotReportedAsSuccess) {
  EXPECT_EXIT(
      {
        pf_exit_on_close(closer_again);
        pf_exit(0);
      },
      ::testing::ExitedWithCode(7), "\\[again\\]");
}
