// The one way out of every program (exit_to_dos, Конец, the uncaught error, the end of a key
// script, a stop signal): the final dump, the closers, the terminal, the streams, the exit.
#include "platform/pf_exit.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pf_console.h"
#include "platform/pf_dump.h"

namespace {
constexpr int MAX_CLOSERS = 64;

struct ExitState {
  void (*closers[MAX_CLOSERS])();
  int closer_count;
  void (*terminal_restore)();
  bool leaving;       // pf_exit has begun; a second call goes on where the first one is
  int code;
  bool dumped, restored, exited;
};
ExitState exit_state = {};
}  // namespace

void pf_exit_on_close(void (*closer)()) {
  if (!closer || exit_state.leaving) return;
  for (int i = 0; i < exit_state.closer_count; i++)
    if (exit_state.closers[i] == closer) return;  // one registration closes once
  if (exit_state.closer_count == MAX_CLOSERS) {
    std::fprintf(stderr, "pf_exit_on_close: more than %d closers\n", MAX_CLOSERS);
    return;
  }
  exit_state.closers[exit_state.closer_count++] = closer;
}

void pf_exit_set_terminal_restore(void (*restore)()) { exit_state.terminal_restore = restore; }

// Each step is marked done before it runs, so that a closer (or a dump) that ends up in
// pf_exit again does not run twice: the nested call carries on with the steps not yet taken.
[[noreturn]] void pf_exit(int code, PfExitKind kind) {
  if (!exit_state.leaving) {
    exit_state.leaving = true;
    exit_state.code = code;
  } else if (exit_state.code == 0 && code != 0) {
    exit_state.code = code;  // a failure on the way out is not reported as success
  }
  if (exit_state.exited) std::_Exit(exit_state.code);  // called from an atexit handler
  if (!exit_state.dumped) {
    exit_state.dumped = true;
    pf_dump(kind == PF_EXIT_END ? "end" : "exit");
  }
  while (exit_state.closer_count > 0) {
    void (*closer)() = exit_state.closers[--exit_state.closer_count];
    closer();
  }
  if (!exit_state.restored) {
    exit_state.restored = true;
    if (exit_state.terminal_restore) exit_state.terminal_restore();
  }
  pf_con_flush();
  std::fflush(nullptr);
  exit_state.exited = true;
  std::exit(exit_state.code);
}
