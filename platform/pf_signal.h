// Ctrl-Break and the ways a process is told to stop. Signals only set flags; the system's own
// handlers run at its poll points (a formula step's console check, the timed key read, the
// print server's loops), never inside a signal handler.
#pragma once
#include <csignal>
#include <cstdint>

void pf_signals_install();      // SIGINT -> break flag; SIGTERM, SIGHUP -> stop flag
bool pf_break_pending();        // Ctrl-Break (SIGINT, a terminal Ctrl-C or {#BREAK}) seen
void pf_break_clear();
void pf_break_set();            // the key source's {#BREAK} and the terminal's Ctrl-C
bool pf_stop_pending();         // SIGTERM or SIGHUP seen: leave through the exit routine
// DOS's console check (function 0Bh): the poll point where a pending stop leaves through the
// exit routine; returns whether a Ctrl-Break is pending (the caller runs its break handler).
bool pf_console_check();

// What a console check looks at: the flags the signals, the key source and the terminal set,
// and whether the key source counts console checks (a key script whose next item is a break, a
// terminal pump). While none is set a check does nothing at all, and pf_console_check_quick
// makes it without a call: the formula loops check at every pass. wake is set after each of
// the others is set, and cleared only by a look that finds them all clear.
struct PfConsoleWatch {
  volatile sig_atomic_t stop;   // SIGTERM or SIGHUP
  volatile sig_atomic_t brk;    // Ctrl-Break
  volatile sig_atomic_t key_counting;  // kept by the key source
  volatile sig_atomic_t wake;   // one of them may be set
};
extern PfConsoleWatch pf_console_watch;
inline bool pf_console_check_quick() {
  if (!pf_console_watch.wake) return false;
  return pf_console_check();
}
// wake again after one of the flags changed.
void pf_console_watch_update();
