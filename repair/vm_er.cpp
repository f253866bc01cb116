// VM_ER: internal checks and uncaught errors of the repair utility. The program calls
// dberr_init at start; the engine reaches dberr_assert through its check hook and the kernel's
// uncaught-error path through its report hook.
#include "repair/vm_er.h"

#include <cstdio>

#include "db/vm_rec.h"
#include "platform/pf_console.h"
#include "platform/pf_exit.h"

DbErrState dberr_state = {false};

int dberr_assert(bool condition, const char* module, int number) {
  if (condition) return 0;
  pf_err_printf("\n This is an fatal error\n file %.20s, line %d \n", module ? module : "", number);
  dberr_state.fatal = true;
  pf_exit(1);
}

namespace {
void report_uncaught(ErrorCode code) {
  pf_err_printf("\nUNHANDLED EXCEPTION %d \n", static_cast<int>(code));
}
}  // namespace

void dberr_init() {
  db_engine.check = dberr_assert;
  err_hooks.uncaught_report = report_uncaught;
}

void dberr_reset() { dberr_state.fatal = false; }
