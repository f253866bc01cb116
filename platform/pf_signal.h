// Ctrl-Break and the ways a process is told to stop. Signals only set flags; the system's own
// handlers run at its poll points (a formula step's console check, the timed key read, the
// print server's loops), never inside a signal handler.
#pragma once

void pf_signals_install();      // SIGINT -> break flag; SIGTERM, SIGHUP -> stop flag
bool pf_break_pending();        // Ctrl-Break (SIGINT, a terminal Ctrl-C or {#BREAK}) seen
void pf_break_clear();
void pf_break_set();            // the key source's {#BREAK} and the terminal's Ctrl-C
bool pf_stop_pending();         // SIGTERM or SIGHUP seen: leave through the exit routine
// DOS's console check (function 0Bh): the poll point where a pending stop leaves through the
// exit routine; returns whether a Ctrl-Break is pending (the caller runs its break handler).
bool pf_console_check();
