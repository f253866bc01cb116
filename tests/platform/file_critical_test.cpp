// Faults injected under the file layer reach the critical-error hook: retry, fail, or a hook
// that raises, after which nothing is left half open.
#include <dirent.h>

#include <cerrno>

#include "file_fixture.h"
#include "platform/pf_stream.h"

namespace {

// The only channel between test_hook and the tests: a test sets answer and raise before it
// provokes a fault, then reads calls and last to see what the hook was told.
struct HookLog {
  int calls;
  PfCritical last;
  PfCritAnswer answer;
  bool raise;
};
HookLog hook_log;

struct Raised {
  int code;
};

// Counts and records before it may throw, so the log holds the fault even when the hook raises.
PfCritAnswer test_hook(const PfCritical& what) {
  hook_log.calls++;
  hook_log.last = what;
  if (hook_log.raise) throw Raised{1};
  return hook_log.answer;
}

class Critical : public TempDrive {
 protected:
  // The base SetUp sets the hook to null, so test_hook has to be installed after it.
  void SetUp() override {
    TempDrive::SetUp();
    hook_log = HookLog{0, {}, PF_CRIT_RETRY, false};
    pf_set_critical_hook(test_hook);
  }
};

TEST_F(Critical, RetryThenSuccess) {
  int h = pf_create("out.dat");
  ASSERT_GE(h, 0);
  // The next host write fails once with EIO. The hook answers retry and the second attempt writes
  // all 4 bytes, so only the call count shows that anything happened.
  pf_host_fault_install('w', 1, EIO);
  EXPECT_EQ(4, pf_write(h, "data", 4));
  EXPECT_EQ(1, hook_log.calls);
  EXPECT_FALSE(hook_log.last.is_device);
  EXPECT_EQ(2, hook_log.last.drive);
  EXPECT_EQ(PF_E_WRITE_FAULT, hook_log.last.dos_error);
  pf_host_fault_install('r', 1, EIO);
  // The write left the position at 4; without going back the read would find the end of the file.
  pf_seek(h, 0, SEEK_SET);
  char buf[8];
  EXPECT_EQ(4, pf_read(h, buf, 8));
  EXPECT_EQ(PF_E_READ_FAULT, hook_log.last.dos_error);
  pf_host_fault_install('s', 1, EIO);
  EXPECT_EQ(0, pf_commit(h));
  // One call each for the write, the read and the commit.
  EXPECT_EQ(3, hook_log.calls);
  pf_close(h);
  EXPECT_EQ("data", get("out.dat"));
  // A write-protected disk at the open.
  pf_host_fault_install('o', 1, EROFS);
  h = pf_create("second.dat");
  EXPECT_GE(h, 0);
  EXPECT_EQ(PF_E_WRITE_PROTECT, hook_log.last.dos_error);
  pf_close(h);
}

TEST_F(Critical, FailAnswerAndNoHook) {
  int h = pf_create("out.dat");
  ASSERT_GE(h, 0);
  // With this answer the hook is asked once and the write is not tried again.
  hook_log.answer = PF_CRIT_FAIL;
  pf_host_fault_install('w', 1, ENXIO);
  EXPECT_EQ(-1, pf_write(h, "data", 4));
  EXPECT_EQ(PF_E_NOT_READY, pf_last_error());
  EXPECT_EQ(1, hook_log.calls);
  pf_set_critical_hook(nullptr);
  pf_host_fault_install('w', 1, EIO);
  EXPECT_EQ(-1, pf_write(h, "data", 4));
  EXPECT_EQ(PF_E_WRITE_FAULT, pf_last_error());
  // A full disk is no critical error: a short count.
  pf_set_critical_hook(test_hook);
  pf_host_fault_install('w', 1, ENOSPC);
  EXPECT_EQ(0, pf_write(h, "data", 4));
  EXPECT_EQ(PF_E_DISK_FULL, pf_last_error());
  EXPECT_EQ(1, hook_log.calls);
  pf_host_fault_clear();
  pf_close(h);
}

TEST_F(Critical, HookThatRaisesLeavesNothingOpen) {
  hook_log.raise = true;
  // The count includes the descriptor open_fds itself uses, so only a difference from this
  // baseline means a leak.
  int before = open_fds();
  pf_host_fault_install('o', 1, EIO);
  EXPECT_THROW(pf_create("new.dat"), Raised);
  put("in.dat", "abc");
  pf_host_fault_install('o', 1, EIO);
  EXPECT_THROW(pf_open("in.dat", PF_O_READ), Raised);
  EXPECT_EQ(before, open_fds());

  PfStream* s = pf_fopen("w.txt", "wt");
  ASSERT_NE(nullptr, s);
  // Succeeds because the text only reaches the stream's buffer; the host write, and so the fault,
  // comes at the flush.
  EXPECT_EQ(0, pf_puts(reinterpret_cast<const uint8_t*>("lost\n"), s));
  pf_host_fault_install('w', 1, EIO);
  EXPECT_THROW(pf_fflush(s), Raised);
  EXPECT_TRUE(pf_ferror(s));  // what the raise cost is not forgotten
  EXPECT_EQ(-1, pf_fclose(s));
  s = pf_fopen("w.txt", "wt");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(0, pf_puts(reinterpret_cast<const uint8_t*>("line\n"), s));
  pf_host_fault_install('w', 1, EIO);
  EXPECT_THROW(pf_fclose(s), Raised);  // the stream is gone all the same
  EXPECT_EQ(before, open_fds());
  pf_host_fault_clear();
  // Its handle slot is free again: a new handle opens and closes.
  int h = pf_open("in.dat", PF_O_READ);
  EXPECT_GE(h, 0);
  EXPECT_EQ(0, pf_close(h));
}

TEST_F(Critical, LockFaultIsAPlainFailure) {
  put("a.dat", "");
  int h = pf_open("a.dat", PF_O_RDWR);
  ASSERT_GE(h, 0);
  pf_host_fault_install('l', 1, EAGAIN);
  EXPECT_EQ(-1, pf_lock(h, 0, 10, PF_LOCK_WRITE));
  EXPECT_EQ(PF_E_LOCK, pf_last_error());
  // The injected fault is spent, so the same lock now succeeds.
  EXPECT_EQ(0, pf_lock(h, 0, 10, PF_LOCK_WRITE));
  EXPECT_EQ(0, hook_log.calls);
  pf_close(h);
}

}  // namespace
