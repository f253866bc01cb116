// Shared by the benchmarks that race Lua 5.4: the processor time of this thread, and a Lua
// script run by the lua5.4 program, which times its own loop with os.clock and writes
// "SECONDS COUNT" on its standard output.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

// Processor time, so that a busy machine does not count against either side.
inline double own_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs lua5.4 on the script file; its own timing of the loop, or a negative number.
inline double run_lua(const char* path, long* count) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char arg0[] = "lua5.4";
  std::string script = path;
  char* argv[] = {arg0, script.data(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  char buf[128] = {};
  size_t got = 0;
  ssize_t n;
  while (got < sizeof buf - 1 && (n = read(out[0], buf + got, sizeof buf - 1 - got)) > 0)
    got += static_cast<size_t>(n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  double seconds = -1;
  if (std::sscanf(buf, "%lf %ld", &seconds, count) != 2) return -1;
  return seconds;
}

// The best of `rounds` runs of a Lua script given as text (written to a temporary file); a
// negative number when lua5.4 cannot run it. *count gets what the script counted.
inline double best_lua_time(const char* script, int rounds, long* count) {
  char path[] = "/tmp/vor_benchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  size_t len = std::strlen(script);
  bool written = write(fd, script, len) == static_cast<ssize_t>(len);
  close(fd);
  double best = -1;
  for (int r = 0; r < rounds && written; r++) {
    double t = run_lua(path, count);
    if (t < 0) {
      best = -1;
      break;
    }
    if (best < 0 || t < best) best = t;
  }
  unlink(path);
  return best;
}
