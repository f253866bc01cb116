// Test helper of the call, menu and macro operations: one source line compiled and run as a
// formula, its value described, the state after an error restored as the main loop does.
#pragma once
#include <string>

#include "comp_helpers.h"

namespace call_test {
using namespace comp_test;

// One source line compiled and run; a line that does not compile fails the test.
inline Outcome eval_line(const std::string& line, FrameRecord* scope) {
  Lines after;
  uint8_t* f = compile_lines({line}, -1, -1, &after);
  if (!f) {
    ADD_FAILURE() << line << ": " << (after.empty() ? "" : after[0]);
    return fails(-1);
  }
  return run_formula(f, scope);
}

}  // namespace call_test
