// The programs' stdout and stderr. The system writes CP866; the streams carry UTF-8 (text
// conversion: control codes stay as they are) unless VOR_CHARSET=cp866 keeps the bytes raw.
// A stream whose writes fail is reported once on stderr and given up.
#include "platform/pf_console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pf_cp866.h"
#include "platform/pf_settings.h"

namespace {
struct ConsoleState {
  bool out_failed, err_failed;
};
ConsoleState console = {false, false};

bool keep_raw() {
  const char* cs = pf_setting("VOR_CHARSET");
  return cs && (std::strcmp(cs, "cp866") == 0 || std::strcmp(cs, "CP866") == 0);
}

void report_failure(const char* stream, int err) {
  if (console.err_failed) return;
  std::fprintf(stderr, "write error on %s: %s\n", stream, std::strerror(err));
  std::fflush(stderr);
}

void put(FILE* f, bool* failed, const char* name, const uint8_t* s, size_t n) {
  if (*failed || n == 0) return;
  std::string utf8;
  const char* data = reinterpret_cast<const char*>(s);
  if (!keep_raw()) {
    utf8 = cp866_to_utf8(s, n, false);
    data = utf8.data();
    n = utf8.size();
  }
  if (std::fwrite(data, 1, n, f) != n || (f == stderr && std::fflush(f) != 0)) {
    int err = errno;
    *failed = true;
    if (f != stderr) report_failure(name, err);
  }
}
}  // namespace

void pf_con_write(const uint8_t* s, size_t n) {
  put(stdout, &console.out_failed, "standard output", s, n);
}
void pf_con_puts(const uint8_t* s) { pf_con_write(s, std::strlen(reinterpret_cast<const char*>(s))); }
void pf_err_write(const uint8_t* s, size_t n) {
  put(stderr, &console.err_failed, "standard error", s, n);
}
void pf_err_puts(const uint8_t* s) { pf_err_write(s, std::strlen(reinterpret_cast<const char*>(s))); }

void pf_err_printf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  pf_err_write(reinterpret_cast<const uint8_t*>(buf), len);
}

void pf_con_flush() {
  if (console.out_failed) return;
  if (std::fflush(stdout) != 0) {
    console.out_failed = true;
    report_failure("standard output", errno);
  }
}

// ---- standard error held while the screen is up ---------------------------------------------
namespace {
// Descriptors a fatal signal's handler reads: the real standard error and the held file.
volatile sig_atomic_t err_saved_fd = -1;
volatile sig_atomic_t err_held_fd = -1;

int held_file() {
  int fd = memfd_create("vor-stderr", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vor-stderr-XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

// Copies what was held to the real stream; only calls a signal handler may make.
void copy_held(int held, int to) {
  char buf[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(held, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += w;
    }
    at += n;
  }
}
}  // namespace

void pf_err_hold() {
  if (err_held_fd >= 0 || !isatty(STDERR_FILENO)) return;
  std::fflush(stderr);
  int held = held_file();
  if (held < 0) return;  // nowhere to hold it: it goes where it went
  int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || dup2(held, STDERR_FILENO) < 0) {
    if (saved >= 0) close(saved);
    close(held);
    return;
  }
  err_saved_fd = saved;
  err_held_fd = held;
}

void pf_err_release() {
  if (err_held_fd < 0) return;
  std::fflush(stderr);
  int saved = err_saved_fd, held = err_held_fd;
  err_held_fd = -1;
  err_saved_fd = -1;
  dup2(saved, STDERR_FILENO);
  close(saved);
  copy_held(held, STDERR_FILENO);
  close(held);
}

void pf_err_release_at_crash() {
  int saved = err_saved_fd, held = err_held_fd;
  if (held < 0) return;
  err_held_fd = -1;
  err_saved_fd = -1;
  dup2(saved, STDERR_FILENO);
  copy_held(held, STDERR_FILENO);
}
