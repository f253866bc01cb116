// The terminal key pump on a pipe in place of the terminal: it pushes the decoded keys into
// the BIOS buffer, turns Ctrl-C into a pending break, and ends the input when the other side
// closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "platform/pf_termkeys.h"

namespace {
class TermPump : public ::testing::Test {
 protected:
  int saved_stdin = -1;
  int writer = -1;
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    saved_stdin = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_EQ(STDIN_FILENO, dup2(fds[0], STDIN_FILENO));
    close(fds[0]);
    writer = fds[1];
    pf_keys_reset();
    pf_break_clear();
    pf_set_key_pump(pf_termkeys_pump);
  }
  void TearDown() override {
    if (writer >= 0) close(writer);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    pf_keys_reset();
    pf_break_clear();
  }
  void send(const std::string& s) {
    ASSERT_EQ(static_cast<ssize_t>(s.size()), write(writer, s.data(), s.size()));
  }
};

TEST_F(TermPump, BlockingReadsGetDecodedKeys) {
  send("\x1b[1;2Aq\r");
  EXPECT_EQ(0x4838, pf_bios_key_read());
  EXPECT_EQ(PF_SHIFT_LEFT, pf_bios_shift_flags());
  EXPECT_EQ(0x1071, pf_bios_key_read());
  EXPECT_EQ(0x1C0D, pf_bios_key_read());
}

TEST_F(TermPump, PollingSeesKeysAndCtrlCBreaks) {
  send("\x03");
  EXPECT_EQ(0, pf_bios_key_peek());
  EXPECT_TRUE(pf_break_pending());
  send("\x1bOP");
  EXPECT_EQ(0x3B00, pf_bios_key_peek());
}

TEST_F(TermPump, ClosedInputEndsTheRun) {
  send("a");
  close(writer);
  writer = -1;
  EXPECT_EQ(0x1E61, pf_bios_key_read());
  EXPECT_EXIT(pf_bios_key_read(), ::testing::ExitedWithCode(100), "");
}
}  // namespace
