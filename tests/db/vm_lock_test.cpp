// Locks between processes: a forked peer with its own process number takes and releases
// locks on the same area file on command, and the two see each other's locks and data; eight
// peers that each upgrade a read lock wait for ever, until Ctrl-Break.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../kernel/key_script.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "platform/pf_console.h"
#include "platform/pf_signal.h"
#include "platform/pf_vbios.h"

#include "db_test.h"

namespace {

// The peer answers each command byte with one byte (or a 4-byte reference for 'a').
struct Peer {
  pid_t pid = -1;
  int to = -1, from = -1;
};

// A Ctrl-Break (SIGINT) in an endless wait gets the break question, which PLUS answers.
void peer_answers_break_with_plus() {
  pf_signals_install();
  pf_vbios_reset();
  scr_reset();
  scr_init(0);
  scr_define_window(nullptr, 0, 0, 0, 25, 80, 0x07, 0, 0, 24, 79, 0, 0, 24, 79);
  use_key_script("{PLUS}");
}

void peer_loop(int in, int out, const std::string& name, int process) {
  db_engine_reset();
  db_engine.check = db_test_check;
  db_engine.network_process = static_cast<int16_t>(process);
  peer_answers_break_with_plus();
  uint8_t area = 0xFF;
  ErrorCode code = err_catch([&] {
    db_blk_pool_create(3, 8);
    db_area_set_max(20);
    area = db_area_open(reinterpret_cast<const uint8_t*>(name.c_str()),
                        reinterpret_cast<const uint8_t*>(""), PF_O_RDWR);
  });
  uint8_t ready = code == 0 && area < 20 ? 'k' : 'e';
  if (write(out, &ready, 1) != 1) _exit(3);
  for (;;) {
    uint8_t cmd = 0;
    if (read(in, &cmd, 1) != 1) _exit(0);
    uint8_t reply[4] = {'e', 0, 0, 0};
    int n = 1;
    ErrorCode c = err_catch([&] {
      switch (cmd) {
        case 'r': reply[0] = static_cast<uint8_t>('0' + db_lock_read(area, 3)); break;
        case 'w': reply[0] = static_cast<uint8_t>('0' + db_lock_write(area, 3)); break;
        case 'x': reply[0] = static_cast<uint8_t>('0' + db_lock_write(area, 0)); break;
        case 'R': db_unlock_read(area); reply[0] = 'k'; break;
        case 'n': reply[0] = static_cast<uint8_t>('0' + db_engine.areas[area].read_locks); break;
        case 'm': reply[0] = static_cast<uint8_t>('0' + db_engine.areas[area].write_locks); break;
        case 'W': db_unlock_write(area); reply[0] = 'k'; break;
        case 'a': {
          uint8_t* p = nullptr;
          int rounded = 0;
          RecordRef r = db_rec_alloc(area, 6, false, &p, &rounded);
          std::memcpy(p, "PEER!", 6);
          db_put32(reply, r);
          n = 4;
          break;
        }
        case 'q': _exit(0);
      }
    });
    if (c) reply[0] = c == ERR_SILENT ? 'b' : 'e';  // 'b': stopped by Ctrl-Break
    if (write(out, reply, n) != n) _exit(3);
  }
}

class DbLockTest : public DbTest {
 protected:
  Peer peer;
  std::vector<Peer> group;

  void SetUp() override {
    DbTest::SetUp();
    db_engine.network_process = 1;
    open_db();
    create(0, "L.DAT");
  }

  void TearDown() override {
    if (peer.pid > 0) {
      uint8_t q = 'q';
      (void)!write(peer.to, &q, 1);
      int status = 0;
      waitpid(peer.pid, &status, 0);
      close(peer.to);
      close(peer.from);
    }
    // A peer of the group may still be waiting for its lock: it is not asked to leave.
    for (Peer& q : group) {
      kill(q.pid, SIGKILL);
      waitpid(q.pid, nullptr, 0);
      close(q.to);
      close(q.from);
    }
    DbTest::TearDown();
  }

  void spawn_peer(Peer* p, int process) {
    int down[2], up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      peer_loop(down[0], up[1], "L.DAT", process);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    *p = {pid, down[1], up[0]};
    uint8_t ready = 0;
    ASSERT_EQ(::read(p->from, &ready, 1), 1);
    ASSERT_EQ(ready, 'k');
  }
  void start_peer() { spawn_peer(&peer, 2); }

  static void send(const Peer& p, char cmd) {
    uint8_t c = static_cast<uint8_t>(cmd);
    EXPECT_EQ(write(p.to, &c, 1), 1);
  }
  // The peer's answer, or 0 when none comes within the time.
  static char answer_within(const Peer& p, int ms) {
    pollfd f{p.from, POLLIN, 0};
    uint8_t r = 0;
    if (poll(&f, 1, ms) != 1 || ::read(p.from, &r, 1) != 1) return 0;
    return static_cast<char>(r);
  }
  static char ask(const Peer& p, char cmd) {
    send(p, cmd);
    return answer_within(p, 20000);
  }
  char ask(char cmd) { return ask(peer, cmd); }

  RecordRef ask_alloc() {
    uint8_t c = 'a', r[4] = {};
    EXPECT_EQ(write(peer.to, &c, 1), 1);
    size_t got = 0;
    while (got < 4) {
      ssize_t n = ::read(peer.from, r + got, 4 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return db_get32(r);
  }

  int lock_read(int tries = 3) {
    int r = -1;
    EXPECT_EQ(err_catch([&] { r = db_lock_read(0, tries); }), 0);
    return r;
  }
  int lock_write(int tries = 3) {
    int r = -1;
    EXPECT_EQ(err_catch([&] { r = db_lock_write(0, tries); }), 0);
    return r;
  }
  void unlock_read() { EXPECT_EQ(err_catch([] { db_unlock_read(0); }), 0); }
  void unlock_write() { EXPECT_EQ(err_catch([] { db_unlock_write(0); }), 0); }
};

TEST_F(DbLockTest, ReadersShareWritersExclude) {
  start_peer();
  // read / read
  EXPECT_EQ(lock_read(), 1);
  EXPECT_EQ(ask('r'), '1');
  // read / write: a reader byte blocks the writer range, within the tries
  EXPECT_EQ(ask('w'), '0');
  EXPECT_EQ(ask('R'), 'k');
  EXPECT_EQ(ask('w'), '0');
  unlock_read();
  EXPECT_EQ(ask('w'), '1');
  // write / read and write / write: the writer holds the gate
  EXPECT_EQ(lock_read(), 0);
  EXPECT_EQ(lock_write(), 0);
  EXPECT_EQ(db_engine.lock_try_count, 3u);
  EXPECT_EQ(db_engine.areas[0].read_locks, 0);
  EXPECT_EQ(ask('W'), 'k');
  EXPECT_EQ(lock_write(), 1);
  EXPECT_EQ(ask('r'), '0');
  EXPECT_EQ(ask('w'), '0');
  unlock_write();
  EXPECT_EQ(ask('r'), '1');
  EXPECT_EQ(ask('R'), 'k');
}

TEST_F(DbLockTest, OwnReadLockUpgradesToWrite) {
  start_peer();
  EXPECT_EQ(lock_read(), 1);
  EXPECT_EQ(lock_write(), 1);  // the writer range merges over our own reader byte
  EXPECT_EQ(db_engine.areas[0].read_locks, 2);
  EXPECT_EQ(db_engine.areas[0].write_locks, 1);
  EXPECT_EQ(ask('r'), '0');
  unlock_write();
  // The read lock is still held: its byte was taken again.
  EXPECT_EQ(db_engine.areas[0].read_locks, 1);
  EXPECT_EQ(ask('w'), '0');
  EXPECT_EQ(ask('r'), '1');
  EXPECT_EQ(ask('R'), 'k');
  unlock_read();
  EXPECT_EQ(ask('w'), '1');
  EXPECT_EQ(ask('W'), 'k');
}

TEST_F(DbLockTest, EndlessWaitEndsWhenTheReaderLeaves) {
  start_peer();
  EXPECT_EQ(lock_read(), 1);
  uint8_t c = 'x', r = 0;
  ASSERT_EQ(write(peer.to, &c, 1), 1);
  unlock_read();
  ASSERT_EQ(::read(peer.from, &r, 1), 1);
  EXPECT_EQ(r, '1');
  EXPECT_EQ(ask('W'), 'k');
}

// Eight processes each holding a read lock ask for the write lock without a limit: each
// waits for the others' reader bytes (or for the gate the first of them holds), so none ever
// gets it. Ctrl-Break, answered PLUS, stops each wait; the lock that was not had leaves
// nothing behind (the gate is free, the counts as before), and once the read locks go a
// writer gets in.
TEST_F(DbLockTest, EightReadersUpgradingWaitUntilCtrlBreak) {
  group.resize(8);
  for (int i = 0; i < 8; i++) spawn_peer(&group[i], 2 + i);
  for (const Peer& q : group) ASSERT_EQ(ask(q, 'r'), '1');
  for (const Peer& q : group) send(q, 'x');
  for (const Peer& q : group) EXPECT_EQ(answer_within(q, 40), 0) << "a writer got in";
  for (const Peer& q : group) kill(q.pid, SIGINT);
  for (const Peer& q : group) ASSERT_EQ(answer_within(q, 5000), 'b') << "the wait goes on";
  for (const Peer& q : group) {
    EXPECT_EQ(ask(q, 'n'), '1');
    EXPECT_EQ(ask(q, 'm'), '0');
  }
  EXPECT_EQ(lock_write(), 0);  // their read locks stay until they are released
  for (const Peer& q : group) EXPECT_EQ(ask(q, 'R'), 'k');
  EXPECT_EQ(lock_write(), 1);
  unlock_write();
}

TEST_F(DbLockTest, ReleaseAllFreesEveryLock) {
  start_peer();
  EXPECT_EQ(lock_read(), 1);
  EXPECT_EQ(lock_write(), 1);
  EXPECT_EQ(lock_write(), 1);
  EXPECT_EQ(err_catch([] { db_lock_release_all(); }), 0);
  EXPECT_EQ(db_engine.areas[0].read_locks, 0);
  EXPECT_EQ(db_engine.areas[0].write_locks, 0);
  EXPECT_EQ(ask('w'), '1');
  EXPECT_EQ(ask('W'), 'k');
}

TEST_F(DbLockTest, WriterChangesReachTheNextReader) {
  start_peer();
  // Our pool holds block 1 from creating the area; the peer then adds a record to it.
  ASSERT_EQ(err_catch([] { db_flush_all(); }), 0);
  EXPECT_EQ(ask('x'), '1');
  RecordRef r = ask_alloc();
  EXPECT_EQ(r, db_ref_make(1, 0, 2));
  EXPECT_EQ(ask('W'), 'k');  // flushes before it lets go
  EXPECT_EQ(lock_read(), 1);  // drops our stale copy
  EXPECT_EQ(read(r), (std::vector<uint8_t>{'P', 'E', 'E', 'R', '!', 0}));
  unlock_read();
}

TEST_F(DbLockTest, NestingAndOrder) {
  EXPECT_EQ(lock_read(), 1);
  EXPECT_EQ(lock_read(), 1);
  EXPECT_EQ(db_engine.areas[0].read_locks, 2);
  unlock_read();
  unlock_read();
  unlock_read();  // more than was taken: nothing
  EXPECT_EQ(db_engine.areas[0].read_locks, 0);
  // Releasing the read lock under a write lock is refused and keeps the count.
  EXPECT_EQ(lock_write(), 1);
  EXPECT_EQ(err_catch([] { db_unlock_read(0); }), 35176);
  EXPECT_EQ(db_engine.areas[0].read_locks, 1);
  EXPECT_EQ(lock_write(), 1);
  unlock_read();
  EXPECT_EQ(err_catch([] { db_unlock_write(0); }), 35276);
  EXPECT_EQ(db_engine.areas[0].read_locks, 1);
  EXPECT_EQ(db_engine.areas[0].write_locks, 2);
  EXPECT_EQ(err_catch([] { db_lock_release_all(); }), 0);
  EXPECT_EQ(err_catch([] { db_lock_read(20, 1); }), 21074);
  EXPECT_EQ(err_catch([] { db_lock_read(5, 1); }), 3571);
}

TEST_F(DbLockTest, WithoutProcessNumberNothingIsLocked) {
  db_engine.network_process = -1;
  EXPECT_EQ(lock_read(), 0);
  EXPECT_EQ(lock_write(), 0);
  EXPECT_EQ(db_engine.areas[0].read_locks, 0);
  db_engine.network_process = 0;  // a bad -N
  EXPECT_EQ(lock_write(), 0);
  unlock_write();
  EXPECT_EQ(err_catch([] { db_lock_release_all(); }), 0);
}

TEST_F(DbLockTest, NetworkedCreateRefusesAFileAnotherProcessHolds) {
  start_peer();
  std::vector<uint8_t> before = file_bytes("L.DAT");
  ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  EXPECT_EQ(err_catch([&] { db_area_create_file(1, u("L.DAT"), u("")); }), 32363);
  EXPECT_EQ(file_bytes("L.DAT"), before);
}

int keys_waited;

TEST_F(DbLockTest, TraceShowsWaitsAndWaitsForAKey) {
  start_peer();
  EXPECT_EQ(ask('w'), '1');
  db_engine.trace = true;
  db_engine.wait_key = [] { keys_waited++; };
  keys_waited = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(lock_read(2), 0);
  EXPECT_EQ(lock_write(1), 0);
  pf_con_flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "<RLp=1,a=0><RLp=1,a=0><RLp=1,a=0>\a<START WRITE FAILURE (start read)>");
  EXPECT_EQ(keys_waited, 1);
  // With no keyboard bound the wait raises 99905; the counts are back first.
  db_engine.wait_key = nullptr;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(err_catch([] { db_lock_write(0, 1); }), ERR_NOT_BUILT);
  pf_con_flush();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not built: "), std::string::npos);
  EXPECT_EQ(db_engine.areas[0].read_locks, 0);
  EXPECT_EQ(ask('W'), 'k');
}

TEST_F(DbLockTest, WriteLockStaysWhileItsBlocksCannotBeWritten) {
  start_peer();
  EXPECT_EQ(lock_write(), 1);
  alloc(0, 12, 7);
  pf_host_fault_install('w', 1, EIO, true);
  EXPECT_EQ(err_catch([] { db_unlock_write(0); }), 33166);
  EXPECT_EQ(db_engine.areas[0].write_locks, 1);
  EXPECT_EQ(db_engine.areas[0].read_locks, 1);
  EXPECT_EQ(ask('r'), '0');
  pf_host_fault_clear();
  unlock_write();
  EXPECT_EQ(ask('r'), '1');
  EXPECT_EQ(ask('R'), 'k');
}

}  // namespace
