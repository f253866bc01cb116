// VM_ER: the repair utility's error module. The engine's internal checks end the utility at
// once with its fatal message; an error that no trap catches ends it with its own line. The
// traps themselves are the kernel's (one exception type, 30 traps), which the engine raises
// into. The program binds the engine to this module at start (dberr_init).
#pragma once
#include <cstdint>

#include "kernel/er.h"

struct DbErrState {
  // Set by a failed internal check: the way out then writes no block back, since what the
  // pool holds can no longer be trusted.
  bool fatal;
};
extern DbErrState dberr_state;

// When the condition is false: "\n This is an fatal error\n file %s, line %d \n" on stderr
// (module and check number), then exit code 1.
int dberr_assert(bool condition, const char* module, int number);
[[noreturn]] inline void dberr_raise(ErrorCode code) { err_raise(code); }
inline int dberr_require(bool condition, ErrorCode code) { return err_require(condition, code); }
// Runs body under a trap: 0, or the code that reached it.
template <class F>
ErrorCode dberr_catch(F&& body) {
  return err_catch(static_cast<F&&>(body));
}

// Binds the engine's internal checks and the report of uncaught errors to this module.
void dberr_init();
void dberr_reset();  // tests
