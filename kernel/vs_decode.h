// Formulas run in a decoded form: each formula object is decoded once into an array of items
// (layout gone, operands read, constants, local reads, typed operators and Присв of a local
// taken in one step, Повтор and Блок run in the same loop) and kept beside it, outside the
// system's heap, checked against the formula's bytes at every run, so the stored bytecode stays
// the only truth. The decoded loop keeps every register of the item-by-item loop as that loop
// keeps it; only the instruction pointer is written when something may read it. What it does
// not run itself (the full trace, code that does not hold together) goes to the item-by-item
// loop of vs_ctrl.cpp. Used by the executor (vs_ctrl.cpp), the control forms (vs_optab.cpp) and
// the formula objects (vs_comp.cpp).
#pragma once
#include <cstdint>

#include "kernel/vs_ctrl.h"

struct DecodedFormula;

// Off, every formula runs item by item: the reference the comparison tests run beside it.
// short_too: short formulas are decoded as well (tests, so that they run the decoded loop).
struct ExecDecodeSettings {
  bool enabled;
  bool short_too;
};
extern ExecDecodeSettings exec_decode;

// The decoded form of the formula at f of size bytes, decoded now unless the cache holds it for
// these very bytes; null while decoding is off (or no memory is left for it), and for a short
// formula that does not start with a control form: it runs each of its few items once, and
// looking its decoded form up would cost more than the decoding saves (a table's cell
// formulas, each run once in a recalculation, would wait on the cache for each).
inline constexpr uint32_t EXEC_SHORT_FORMULA = 32;
DecodedFormula* exec_decode_lookup(const uint8_t* f, uint32_t size);
inline DecodedFormula* exec_decode_formula(const uint8_t* f, uint32_t size) {
  if (!exec_decode.enabled || size < 2 || size > 0xFFFE) return nullptr;
  // A control form's opcode comes first, before its arguments; any other first item is no
  // operation (1..184) at all.
  if (size <= EXEC_SHORT_FORMULA && !exec_decode.short_too &&
      (f[1] > BC_OP_LAST || !keyword_is_special_form(f[1])))
    return nullptr;
  return exec_decode_lookup(f, size);
}
// A run holds the decoded form of its formula, so that it is not freed under it.
void exec_decoded_hold(DecodedFormula* d);
void exec_decoded_release(DecodedFormula* d);
struct DecodedHold {
  DecodedFormula* code;
  explicit DecodedHold(DecodedFormula* d) : code(d) {
    if (d) exec_decoded_hold(d);
  }
  ~DecodedHold() {
    if (code) exec_decoded_release(code);
  }
  DecodedHold(const DecodedHold&) = delete;
  DecodedHold& operator=(const DecodedHold&) = delete;
};
// The formula at f is freed: its decoded form goes, once no run holds it.
void exec_decode_forget(const void* f);
// A handler was registered: what the decoded forms run themselves is decided again.
void exec_decode_table_changed();
// Tests: the decoded formulas in the cache; every one that no run holds forgotten.
int exec_decode_count();
void exec_decode_reset();

// Runs the decoded items from ctrl.pos.ip as exec_items does; false, having done nothing, when
// the instruction pointer is on no item of d.
bool exec_items_decoded(DecodedFormula* d);
// The item-by-item loop (vs_ctrl.cpp), to which the decoded loop hands over.
void exec_items_plain();

// "( k ) Пер" in one step (exec_local_take), when the ( may open a level, the ) close it
// without ending a lazy argument or leaving the levels this formula opened, and the local
// exists and has room (room: the pushes of this and of what the caller takes with it): the
// registers end as the items would leave them. False, nothing done, otherwise.
// The level and the stack top are given: the decoded loop keeps them at hand.
EXEC_INLINE bool exec_local_can_take(int16_t level, int16_t top, int16_t k, int16_t room) {
  return level < CALL_LEVEL_MAX && level >= ctrl.pos.base_level && level + 1 != ctrl.lazy_level &&
         top <= STACK_VALUES_MAX - room && k >= 1 && k <= ctrl.block_locals_count;
}
// Its steps, the local's copy pushed into slot top + 1, which becomes the top.
EXEC_INLINE StackSlot& exec_local_push(int16_t level, int16_t top, int16_t k) {
  const StackSlot& local = ctrl.value_stack[ctrl.block_locals_base + k];
  StackSlot& s = ctrl.value_stack[top + 1];
  uint8_t type = local.type;
  SlotValue value = local.value;
  ctrl.arg_count[level + 1] = 1;
  ctrl.stack_top = static_cast<int16_t>(top + 1);
  s.type = type;
  s.owns = 0;
  s.value = value;
  ctrl.argument_area[0].integer = k;
  ctrl.count_valid = 0;
  return s;
}
EXEC_INLINE bool exec_local_take(int16_t k) {
  if (!exec_local_can_take(ctrl.call_level, ctrl.stack_top, k, 1)) return false;
  exec_local_push(ctrl.call_level, ctrl.stack_top, k);
  return true;
}
