// Ctrl-Break and the stop signals as flags, and the console check where they are acted on.
// The kernel's formula steps, the timed key read and the print server's loops call
// pf_console_check; the key source and the terminal set the break flag.
#include "platform/pf_signal.h"

#include <csignal>

#include "platform/pf_exit.h"
#include "platform/pf_keys.h"

PfConsoleWatch pf_console_watch{};

namespace {
volatile sig_atomic_t& break_flag = pf_console_watch.brk;
volatile sig_atomic_t& stop_flag = pf_console_watch.stop;

extern "C" void on_break(int) {
  break_flag = 1;
  pf_console_watch.wake = 1;
}
extern "C" void on_stop(int) {
  stop_flag = 1;
  pf_console_watch.wake = 1;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // file calls go on; the key source polls, so it sees the flags
  sigaction(sig, &sa, nullptr);
}
}  // namespace

void pf_signals_install() {
  install(SIGINT, on_break);
  install(SIGTERM, on_stop);
  install(SIGHUP, on_stop);
  // A closed pipe on stdout is a failing write (reported once on the way out), not a silent
  // death that would skip the exit routine.
  signal(SIGPIPE, SIG_IGN);
}

void pf_console_watch_update() {
  // Cleared first, then set again when a flag is seen: a signal between the two sets it too.
  pf_console_watch.wake = 0;
  if (stop_flag || break_flag || pf_console_watch.key_counting) pf_console_watch.wake = 1;
}

bool pf_break_pending() { return break_flag != 0; }
void pf_break_clear() {
  break_flag = 0;
  pf_console_watch_update();
}
void pf_break_set() {
  break_flag = 1;
  pf_console_watch.wake = 1;
}
bool pf_stop_pending() { return stop_flag != 0; }

// A stop ends the run with code 1, as the Ctrl-Break question's "leave" answer does: the user
// (or the system) broke the work off. The break stays pending until the break handler clears it.
bool pf_console_check() {
  if (stop_flag) pf_exit(1);
  pf_keys_console_poll();
  if (stop_flag) pf_exit(1);
  if (!break_flag) pf_console_watch_update();
  return break_flag != 0;
}
