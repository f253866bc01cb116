// libFuzzer target for formula source text, as users type it and frame files store it: the
// text is compiled, what compiled is printed back to source and compiled once more, and the
// formula runs under a trap, all from a fresh interpreter, heap, handle table and frame tree.
// A refusal (an error line in the text, a raised error) is fine; a crash, a sanitizer report
// or printed source that no longer compiles is a fault.
//
// Input: byte 0 picks the limits (bit 0: the tool build's) and the cell the formula belongs
// to (bit 1: row 3 column 2, else no cell); the rest is CP866 lines split at line feeds, each
// held to a text line's length. Formulas holding a Повтор or a Трассировка item compile and
// print but do not run: both wait for the user, and no key source is set up here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_kernel.h"
#include "kernel/vs_comp.h"

namespace {

TextObject* make_text(const uint8_t* p, size_t n) {
  TextObject* t = txt_new(nullptr);
  uint8_t line[TXT_LINE_MAX + 1];
  size_t at = 0;
  while (at <= n) {
    size_t k = 0;
    while (at < n && p[at] != '\n') {
      if (k < TXT_LINE_MAX && p[at] != 0) line[k++] = p[at];
      at++;
    }
    line[k] = 0;
    txt_insert_line(t, 0, line);
    txt_next(t);
    at++;
  }
  txt_move(t, -32767);
  return t;
}

bool is_formula(void* v) { return v && *static_cast<uint8_t*>(v) == VT_FORMULA; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  fuzz_fresh_state();
  comp_limits = (data[0] & 1) ? COMP_LIMITS_TOOL : COMP_LIMITS_RUNTIME;
  int row = (data[0] & 2) ? 3 : -1, column = (data[0] & 2) ? 2 : -1;
  void* value = nullptr;
  if (err_catch([&] {
        fuzz_make_frames();
        value = formula_from_text(make_text(data + 1, size - 1), row, column);
      }))
    return 0;
  if (!is_formula(value)) return 0;
  auto* f = static_cast<uint8_t*>(value);

  // What the printer writes compiles again under the same limits.
  void* again = nullptr;
  ErrorCode printed = err_catch([&] {
    uint8_t fresh = 0;
    TextObject* t = formula_to_text(f, row, column, &fresh);
    again = formula_from_text(t, row, column);
  });
  if (printed == 0 && !is_formula(again)) std::abort();
  if (printed == 0) err_catch([&] { formula_free(again); });

  if (!fuzz_waits_for_user(f, f + mem_block_size(f), true)) fuzz_run_formula(f, interp_save());
  comp_limits = COMP_LIMITS_RUNTIME;
  return 0;
}
