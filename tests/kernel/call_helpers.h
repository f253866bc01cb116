// Test helper of the call, menu and macro operations: one source line compiled and run as a
// formula, its value described, the state after an error restored as the main loop does.
#pragma once
#include <string>

#include "comp_helpers.h"

namespace call_test {
using namespace comp_test;

inline Outcome eval_line(const std::string& line, FrameRecord* scope) {
  uint8_t* f = compile_lines({line});
  EXPECT_NE(nullptr, f) << line;
  if (!f) return fails(-1);
  InterpState saved = interp_save();
  Outcome r;
  r.error = err_catch([&] {
    exec_set_formula(f);
    exec_formula();
  });
  if (r.error == 0) {
    EXPECT_EQ(saved.stack_top + 1, ctrl.stack_top) << line;
    r.value = describe(stack_top_slot());
    stack_drop(static_cast<int16_t>(ctrl.stack_top - saved.stack_top));
  } else {
    err_report(ERR_SILENT, saved);
    frame_set_scope(scope);
  }
  formula_free(f);
  return r;
}

}  // namespace call_test
