// The one way out of every program: writes the final dump, closes what registered to be
// closed (database areas, printer ports, temporary files), restores the terminal and ends the
// process. A write that keeps failing on the way out is reported once and given up.
#pragma once

enum PfExitKind { PF_EXIT_EXIT, PF_EXIT_END };  // the dump's kind: "exit", or "end" of script
// Closers run once each, the last registered first, and must not raise.
void pf_exit_on_close(void (*closer)());
// Set by the screen layer: puts the terminal back (leaves the alternate screen, raw mode).
void pf_exit_set_terminal_restore(void (*restore)());
[[noreturn]] void pf_exit(int code, PfExitKind kind = PF_EXIT_EXIT);
