// The kernel's own operations in the OperationTable: calls of formula frames as functions (the
// call records in the callee slots), Арг, ЧисАрг, Меню, the macro operations and Трассировка,
// with the structural items and control forms declared in vs_ctrl.h. The key dispatch calls
// exec_call_frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/vs_ctrl.h"

struct FrameRecord;

// Calls the value n slots below the top (a frame, or a string naming one) with the n values
// above it as its arguments; the call's value is left in the callee's slot, which becomes the
// top. Raises 20315 / 20415 when the callee is no frame, 18415 when it holds no compiled
// formula.
void exec_call_frame(int16_t n);
// True while the formula of f runs as a called function (at any depth of the call chain).
bool exec_frame_running(const FrameRecord* f);

// Whether the trace must mask argument `index` (from 0) of operation `opcode`: the passwords
// of ОткрытьОбласть (file, password[, writable]) and СоздатьОбласть (area, file, password).
// Only string arguments are secrets; the trace writes "***" in their place.
bool trace_hides_argument(uint8_t opcode, int index, uint8_t type);
// The value text of an operation's argument as the trace header shows it: trace_value_text,
// or "***" for a secret.
struct StackSlot;
void trace_argument_text(uint8_t opcode, int index, const StackSlot* v, uint8_t* buf, size_t n);
// Whether the item of the formula code (first item to end) is a string constant that stands in
// such a secret argument, alone or in the expression that makes it: the error report shows it
// as "***".
bool formula_item_is_secret(const uint8_t* first, const uint8_t* item, const uint8_t* end);

// Повтор and Блок from argument to argument: *_enter opens the form and leaves the instruction
// pointer on the first item of its first argument; after each argument has run, *_step leaves
// it on the first item of the next one to run and returns true, or finishes the form (its value
// on the stack, its level closed) and returns false. The handlers run each argument through
// exec_items; the decoded loop runs it in its own dispatch.
struct FormState {
  uint8_t op;            // OP_POVTOR or OP_BLOK
  uint8_t phase;
  uint8_t count;         // Блок: its locals
  uint8_t saved_count;   // Блок: the enclosing locals count
  int16_t before;        // stack top before the running argument
  int16_t saved_lazy;    // lazy level outside the running argument
  int16_t base;          // Блок: stack index just below its locals
  int16_t saved_base;    // Блок: the enclosing locals base
  const uint8_t* first;  // Повтор: the first argument's distance word, where each pass starts
};
enum FormPhase : uint8_t { REPEAT_COND, REPEAT_BODY, REPEAT_COND2, BLOCK_COUNT, BLOCK_BODY };

// The value an argument left, dropped: released only when it owns anything, the commonest
// case of the loops.
EXEC_INLINE void form_drop_top() {
  if (ctrl.stack_top >= 1 && !ctrl.value_stack[ctrl.stack_top].owns) {
    ctrl.value_stack[ctrl.stack_top--].type = VT_ERROR;
    return;
  }
  stack_drop(1);
}

// The top value converted to an integer in place, or the form's condition error.
EXEC_INLINE int16_t form_top_integer(ErrorCode code) {
  StackSlot* v = &ctrl.value_stack[ctrl.stack_top];
  if (v->type != VT_INTEGER) err_require(value_coerce(v, VT_INTEGER) != 0, code);
  return v->value.integer;
}

// The argument after the 0xBB before the instruction pointer starts: exec_block's first steps,
// with the stack top that run_argument checks afterwards.
EXEC_INLINE void form_arg_start(FormState& s, uint8_t phase) {
  s.phase = phase;
  s.before = ctrl.stack_top;
  s.saved_lazy = exec_block_begin();
}

// The argument has run: exec_block's last steps, then run_argument's check of one value.
EXEC_INLINE void form_arg_done(const FormState& s) {
  exec_block_end(s.saved_lazy);
  if (ctrl.stack_top != s.before + 1) err_raise(18415);
}

// A pass of Повтор starts at its first argument, after the console check.
EXEC_INLINE void form_repeat_pass(FormState& s) {
  ctrl.pos.ip = s.first;
  exec_console_check();
  form_arg_start(s, REPEAT_COND);
}

// Повтор's value, its arguments passed over, its level closed.
bool form_repeat_finish();

void form_repeat_enter(FormState& s);
EXEC_INLINE bool form_repeat_step(FormState& s) {
  form_arg_done(s);
  switch (s.phase) {
    case REPEAT_COND:
      if (form_top_integer(19713) == 0) return form_repeat_finish();
      form_drop_top();
      if (exec_prev_byte() == BC_LAZY) {
        form_arg_start(s, REPEAT_BODY);
        return true;
      }
      break;
    case REPEAT_BODY:
      form_drop_top();
      if (exec_prev_byte() == BC_LAZY) {
        form_arg_start(s, REPEAT_COND2);
        return true;
      }
      break;
    default:
      if (form_top_integer(19813) == 0) return form_repeat_finish();
      form_drop_top();
      break;
  }
  form_repeat_pass(s);
  return true;
}
void form_block_enter(FormState& s);
bool form_block_step(FormState& s);
EXEC_INLINE bool form_step(FormState& s) {
  return s.op == OP_POVTOR ? form_repeat_step(s) : form_block_step(s);
}

// The handlers (entries of the OperationTable).
void opc_call();         // 01 *вып: operand followed by an argument list
void opc_run();          // Вып
void opc_arg();          // Арг
void opc_arg_count();    // ЧисАрг
void opc_menu();         // Меню
void opc_execute();      // Исполнить
void opc_define_macro(); // ОпрМакро
void opc_echo();         // Эхо
void opc_trace();        // Трассировка
