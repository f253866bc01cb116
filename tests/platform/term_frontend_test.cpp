// The terminal front end on a pseudo-terminal: the alternate screen and raw mode while it
// runs, the screen drawn, and the terminal given back on each way out (the exit routine, a
// plain exit, a crash) and around a started program; what goes to stderr meanwhile comes
// out only once the terminal is back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "platform/pf_proc.h"
#include "platform/pf_settings.h"
#include "platform/pf_term.h"
#include "platform/pf_video.h"

namespace {
const char ENTER[] = "\x1b[?1049h";
const char LEAVE[] = "\x1b[?1049l";

struct PtyRun {
  std::string out;
  int status = 0;
  bool echo_after = false, canonical_after = false;
};

// Runs body in a child whose terminal is a new pseudo-terminal; collects what it wrote.
template <class F>
PtyRun run_on_pty(F body, const winsize* size = nullptr) {
  PtyRun run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, const_cast<winsize*>(size));
  if (pid == 0) {
    pf_video_reset();
    body();
    _exit(0);
  }
  if (pid < 0) return run;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed its side
    run.out.append(buf, static_cast<size_t>(n));
  }
  waitpid(pid, &run.status, 0);
  termios t{};
  if (tcgetattr(master, &t) == 0) {
    run.echo_after = (t.c_lflag & ECHO) != 0;
    run.canonical_after = (t.c_lflag & ICANON) != 0;
  }
  close(master);
  return run;
}

void draw_and_refresh() {
  pf_text_cell(0, 0)[0] = "Ш"_cp[0];
  pf_term_refresh();
}
}  // namespace

TEST(TermFrontEnd, TheExitRoutineGivesTheTerminalBack) {
  PtyRun r = run_on_pty([] {
    if (!pf_term_start()) _exit(9);
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    if (t.c_lflag & (ECHO | ICANON)) _exit(8);  // raw while it runs
    draw_and_refresh();
    pf_exit(3);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(3, WEXITSTATUS(r.status));
  size_t enter = r.out.find(ENTER), drawn = r.out.find("Ш"), leave = r.out.find(LEAVE);
  ASSERT_NE(std::string::npos, enter);
  ASSERT_NE(std::string::npos, drawn);
  ASSERT_NE(std::string::npos, leave);
  EXPECT_LT(enter, drawn);
  EXPECT_LT(drawn, leave);
  EXPECT_TRUE(r.echo_after);
  EXPECT_TRUE(r.canonical_after);
}

TEST(TermFrontEnd, APlainExitAndACrashGiveItBackToo) {
  PtyRun plain = run_on_pty([] {
    if (!pf_term_start()) _exit(9);
    draw_and_refresh();
    std::exit(4);
  });
  ASSERT_TRUE(WIFEXITED(plain.status));
  EXPECT_EQ(4, WEXITSTATUS(plain.status));
  EXPECT_NE(std::string::npos, plain.out.find(LEAVE));
  EXPECT_TRUE(plain.echo_after);

  PtyRun crash = run_on_pty([] {
    if (!pf_term_start()) _exit(9);
    draw_and_refresh();
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::abort();
  });
  ASSERT_TRUE(WIFSIGNALED(crash.status));
  EXPECT_EQ(SIGABRT, WTERMSIG(crash.status));
  EXPECT_NE(std::string::npos, crash.out.find(LEAVE));
  EXPECT_TRUE(crash.echo_after);
}

TEST(TermFrontEnd, AStartedProgramGetsANormalTerminal) {
  PtyRun r = run_on_pty([] {
    if (!pf_term_start()) _exit(9);
    draw_and_refresh();
    // The program reports whether its terminal echoes, i.e. is in its normal modes.
    int code = pf_run_program("sh", reinterpret_cast<const uint8_t*>("-c \"stty -a | grep -q ' echo' && exit 7\""));
    if (!pf_term_active()) _exit(10);  // ours again afterwards
    pf_exit(code);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(7, WEXITSTATUS(r.status));
  // Left for the program, entered again and the screen drawn anew, left at the end.
  size_t first_leave = r.out.find(LEAVE);
  ASSERT_NE(std::string::npos, first_leave);
  size_t again = r.out.find(ENTER, first_leave);
  ASSERT_NE(std::string::npos, again);
  EXPECT_NE(std::string::npos, r.out.find("Ш", again));
  EXPECT_NE(std::string::npos, r.out.find(LEAVE, again));
}

// Where a line written to stderr stands in what the terminal got: it must come after the
// first LEAVE that follows the screen being drawn, never inside the alternate screen.
void expect_after_leave(const std::string& out, const char* line, size_t from = 0) {
  size_t at = out.find(line, from);
  ASSERT_NE(std::string::npos, at) << line;
  size_t leave = out.find(LEAVE, from);
  ASSERT_NE(std::string::npos, leave);
  EXPECT_LT(leave, at) << line << " landed on the screen";
  EXPECT_EQ(std::string::npos, out.find(line, at + 1)) << line << " written twice";
}

TEST(TermFrontEnd, StderrWaitsUntilTheTerminalIsBack) {
  // Each way out: the exit routine, a plain exit, a crash.
  for (int way = 0; way < 3; way++) {
    PtyRun r = run_on_pty([way] {
      if (!pf_term_start()) _exit(9);
      draw_and_refresh();
      pf_err_puts(reinterpret_cast<const uint8_t*>("not built: NAME\n"));
      std::fprintf(stderr, "plain line\n");
      draw_and_refresh();
      if (way == 0) pf_exit(3);
      if (way == 1) std::exit(4);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      std::abort();
    });
    SCOPED_TRACE(way);
    expect_after_leave(r.out, "not built: NAME");
    expect_after_leave(r.out, "plain line");
  }
}

TEST(TermFrontEnd, StderrHeldBeforeAStartedProgramComesOutForIt) {
  PtyRun r = run_on_pty([] {
    if (!pf_term_start()) _exit(9);
    draw_and_refresh();
    pf_err_puts(reinterpret_cast<const uint8_t*>("before the program\n"));
    int code = pf_run_program("sh", reinterpret_cast<const uint8_t*>("-c \"echo from the program >&2; exit 7\""));
    pf_err_puts(reinterpret_cast<const uint8_t*>("after the program\n"));
    pf_exit(code);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(7, WEXITSTATUS(r.status));
  expect_after_leave(r.out, "before the program");
  size_t again = r.out.find(ENTER, r.out.find(LEAVE));
  ASSERT_NE(std::string::npos, again);
  EXPECT_LT(r.out.find("from the program"), again);  // the program had the normal terminal
  expect_after_leave(r.out, "after the program", again);
}

// A terminal smaller than the screen: the program does not start, and says which size it
// needs and which it found; one as large or larger, or one that gives no size, starts.
TEST(TermFrontEnd, ATerminalSmallerThanTheScreenIsRefused) {
  struct Case { unsigned short rows, cols; bool starts; const char* found; } cases[] = {
      {24, 80, false, "80x24"}, {25, 79, false, "79x25"}, {10, 40, false, "40x10"},
      {25, 80, true, nullptr}, {50, 132, true, nullptr}, {0, 0, true, nullptr}};
  for (const Case& c : cases) {
    winsize ws{c.rows, c.cols, 0, 0};
    PtyRun r = run_on_pty([] {
      pf_keys_reset();
      pf_frontend_init();
      if (!pf_term_active()) _exit(9);
      pf_exit(0);
    }, &ws);
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    ASSERT_TRUE(WIFEXITED(r.status));
    if (c.starts) {
      EXPECT_EQ(0, WEXITSTATUS(r.status));
      EXPECT_NE(std::string::npos, r.out.find(ENTER));
      continue;
    }
    EXPECT_EQ(PF_TERM_TOO_SMALL_EXIT, WEXITSTATUS(r.status));
    EXPECT_EQ(std::string::npos, r.out.find(ENTER)) << "the screen was shown";
    EXPECT_NE(std::string::npos, r.out.find("не меньше 80x25")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(std::string("терминал ") + c.found)) << r.out;
  }
}

TEST(TermFrontEnd, HeadlessWithoutATerminalOrWithAKeyScript) {
  PtyRun none = run_on_pty([] {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    _exit(pf_term_wanted() || pf_term_start() ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(none.status));
  EXPECT_EQ(0, WEXITSTATUS(none.status));
  PtyRun r = run_on_pty([] {
    pf_setting_override("VOR_KEYS", "/dev/null");
    _exit(pf_term_wanted() ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(0, WEXITSTATUS(r.status));
  PtyRun t = run_on_pty([] { _exit(pf_term_wanted() ? 0 : 1); });
  EXPECT_EQ(0, WEXITSTATUS(t.status));
}

TEST(TermFrontEnd, TheKeyPumpTypesTheTerminalsBytes) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    pf_video_reset();
    pf_keys_reset();
    pf_frontend_init();
    if (!pf_term_active()) _exit(9);
    uint16_t a = pf_bios_key_read();
    uint16_t b = pf_bios_key_read();
    // A Latin key comes with its AT scan code (the layout applies to it), other text as typed.
    if (a != 0x1E61 || b != "Ж"_cp[0]) _exit(10);
    // A break that comes during a plain key read is dropped; this one comes while the
    // program tests for keys.
    ssize_t said = write(STDOUT_FILENO, "READY", 5);
    (void)said;
    for (int i = 0; i < 5000000 && !pf_break_pending(); i++) pf_bios_key_peek();  // Ctrl-C: Ctrl-Break
    if (!pf_break_pending()) _exit(11);
    pf_exit(5);
  }
  ASSERT_GT(pid, 0);
  std::string out;
  char buf[4096];
  bool typed = false, broke = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (!typed && out.find(ENTER) != std::string::npos) {
      typed = true;  // raw mode is on: type now
      const char keys[] = "aЖ";
      ASSERT_EQ(static_cast<ssize_t>(sizeof keys - 1), write(master, keys, sizeof keys - 1));
    }
    if (typed && !broke && out.find("READY") != std::string::npos) {
      broke = true;
      ASSERT_EQ(1, write(master, "\x03", 1));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(5, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, out.find(LEAVE));
}
