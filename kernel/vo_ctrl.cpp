// The OperationTable, the structural items of the bytecode (end, brackets, comma, sequence,
// layout, lazy argument ends) and the control forms Если, Выбор, Повтор, Блок, Ловушка,
// Врамке with Пер, Ошибка, Ничего, Подсказка, Результат. Run by exec_formula.
#include <array>
#include <cmath>
#include <cstdint>

#include "kernel/er.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "platform/pf_cp866.h"

// --- structural items ---------------------------------------------------------------------

void opc_end() { ctrl.run_flag = 0; }

void opc_open() { exec_open_level(); }

void opc_close() {
  if (ctrl.call_level == ctrl.lazy_level) {
    ctrl.run_flag = 0;  // the lazy argument ends here; the form's level stays open
    return;
  }
  err_assert(ctrl.call_level > 0, "VO_CTRL", 10);
  // A ) may close only levels this formula opened.
  if (ctrl.call_level <= ctrl.pos.base_level) err_raise(18415);
  ctrl.call_level--;
  ctrl.count_valid = 1;
}

void opc_lazy_start() {
  err_assert(ctrl.call_level == ctrl.lazy_level, "VO_CTRL", 20);
  ctrl.run_flag = 0;
}

void opc_comma() { ctrl.arg_count[ctrl.call_level]++; }

void opc_sequence() {
  if (ctrl.stack_top < 2) err_raise(18415);
  StackSlot& top = ctrl.value_stack[ctrl.stack_top];
  StackSlot& below = ctrl.value_stack[ctrl.stack_top - 1];
  value_release(&below);
  below = top;
  top.owns = 0;
  ctrl.stack_top--;
}

void opc_empty_args() { ctrl.arg_count[ctrl.call_level]--; }

void opc_layout() {}

void opc_layout_break() { exec_read_u8(); }

void opc_deleted() { err_raise(619); }

// --- control forms ------------------------------------------------------------------------

// Runs one lazy argument, which must leave exactly one value (broken code might leave none).
static StackSlot* run_argument() {
  int16_t before = ctrl.stack_top;
  exec_block();
  if (ctrl.stack_top != before + 1) err_raise(18415);
  return &ctrl.value_stack[ctrl.stack_top];
}

static void drop_top() { stack_drop(1); }

// Converts the top value to an integer in place or raises the form's condition error.
static int16_t top_integer(ErrorCode code) {
  StackSlot* v = &ctrl.value_stack[ctrl.stack_top];
  err_require(value_coerce(v, VT_INTEGER) != 0, code);
  return v->value.integer;
}

// A frame counts as true unless it is a number frame, which is converted; ПУСТО is false.
static bool condition_true(ErrorCode code) {
  StackSlot* v = &ctrl.value_stack[ctrl.stack_top];
  if (v->type == VT_FRAME) {
    frame_check(slot_frame(*v));
    if (slot_frame(*v)->type != VT_NUMBER) return true;
  }
  if (v->type == VT_EMPTY) return false;
  return top_integer(code) != 0;
}

void opc_if() {
  lazy_form_enter();
  run_argument();
  bool yes = condition_true(19213);
  drop_top();
  if (yes) {
    run_argument();
    lazy_skip();
  } else if (lazy_skip()) {
    run_argument();
  } else {
    stack_push_empty();
  }
  lazy_form_exit();
  trace_show_result("Если"_cp);
}

void opc_choice() {
  lazy_form_enter();
  run_argument();
  unsigned n = static_cast<uint16_t>(top_integer(19313)) & 0xFFu;
  drop_top();
  while (n > 1) {
    if (!lazy_skip()) break;
    n--;
  }
  if (n > 1) stack_push_empty();
  else run_argument();
  while (lazy_skip()) {
  }
  lazy_form_exit();
  trace_show_result("Выбор"_cp);
}

void opc_repeat() {
  lazy_form_enter();
  const uint8_t* first = ctrl.pos.ip;
  for (;;) {
    ctrl.pos.ip = first;
    exec_console_check();
    run_argument();
    if (top_integer(19713) == 0) break;
    drop_top();
    if (exec_prev_byte() == BC_LAZY) {
      run_argument();
      drop_top();
      if (exec_prev_byte() == BC_LAZY) {
        run_argument();
        if (top_integer(19813) == 0) break;
        drop_top();
      }
    }
  }
  StackSlot& result = ctrl.value_stack[ctrl.stack_top];
  result.type = VT_INTEGER;
  result.owns = 0;
  result.value.integer = 0;
  while (lazy_skip()) {
  }
  lazy_form_exit();
  trace_show_result("Повтор"_cp);
}

void opc_block() {
  int16_t saved_base = ctrl.block_locals_base;
  uint8_t saved_count = ctrl.block_locals_count;
  lazy_form_enter();
  run_argument();
  uint8_t n = static_cast<uint8_t>(top_integer(19411));
  err_require(n != 0, 19517);
  drop_top();
  int16_t base = ctrl.stack_top;
  for (int i = 0; i < n; i++) stack_push_empty();
  ctrl.block_locals_base = base;
  ctrl.block_locals_count = n;
  exec_block();
  err_require(ctrl.stack_top == base + n + 1, 18512);
  value_make_owned(&ctrl.value_stack[ctrl.stack_top]);
  StackSlot value = ctrl.value_stack[ctrl.stack_top];
  ctrl.value_stack[ctrl.stack_top].owns = 0;
  ctrl.stack_top--;
  stack_drop(n);
  *stack_push(value.type) = value;
  ctrl.block_locals_base = saved_base;
  ctrl.block_locals_count = saved_count;
  lazy_form_exit();
  trace_show_result("Блок"_cp);
}

void opc_local() {
  args_take(1, 1, VT_INTEGER);
  int16_t k = ctrl.argument_area[0].integer;
  err_require(k >= 1 && k <= ctrl.block_locals_count, 19617);
  StackSlot copy = ctrl.value_stack[ctrl.block_locals_base + k];
  copy.owns = 0;
  *stack_push(copy.type) = copy;
}

void opc_trap() {
  FrameRecord* saved_scope = frame_state.scope_frame;
  lazy_form_enter();
  InterpState saved = interp_save();
  bool finished = false;
  ErrorCode code = err_catch([&] {
    run_argument();
    drop_top();
    finished = true;
  });
  double result = 0;
  // An error of code 0 (Ошибка(0)) also reaches the trap: finished tells them apart.
  if (!finished) {
    result = code;
    err_state.last_error = ERR_SILENT;
    err_report(ERR_SILENT, saved);
    while (lazy_skip()) {
    }
  }
  lazy_form_exit();
  frame_set_scope(saved_scope);
  stack_push_number(result);
  trace_show_result("Ловушка"_cp);
}

void opc_in_frame() {
  FrameRecord* saved_scope = frame_state.scope_frame;
  lazy_form_enter();
  StackSlot* v = run_argument();
  err_require(value_coerce(v, VT_FRAME) != 0, 19011);
  frame_check(slot_frame(*v));  // lookups from a deleted frame would walk freed records
  frame_set_scope(slot_frame(*v));
  drop_top();
  run_argument();
  lazy_form_exit();
  frame_set_scope(saved_scope);
  trace_show_result("Врамке"_cp);
}

// Takes exactly one number: any other call raises the argument errors instead of leaving the
// stack one value short.
void opc_error() {
  args_take(1, 1, VT_NUMBER);
  double x = std::trunc(ctrl.argument_area[0].number);
  ErrorCode code = 0;
  if (x >= 2147483647.0) code = INT32_MAX;
  else if (x <= -2147483648.0) code = INT32_MIN;
  else if (!std::isnan(x)) code = static_cast<ErrorCode>(x);
  err_raise(code);
}

void opc_nothing() {
  args_take(1, 0);
  stack_push_empty();
}

void opc_hint() {
  int16_t n = args_count();
  if (n < 0 || n > ctrl.stack_top) err_raise(18310);
  stack_drop(n);
  stack_push_empty();
}

void opc_result() { err_raise(21018); }

// --- the operation table ------------------------------------------------------------------

// Every opcode byte has a handler: the kernel's own, the seam of an operation whose layer is not
// linked in (exec_not_built), or 619 for the codes no item has.
static constexpr std::array<OpHandler, 256> operation_table_initial() {
  std::array<OpHandler, 256> t{};
  for (auto& h : t) h = exec_not_built;
  t[3] = t[6] = t[7] = opc_deleted;
  for (int i = BC_FIRST_UNASSIGNED; i < 256; i++) t[i] = opc_deleted;
  t[BC_END] = opc_end;                       // end of the formula
  t[BC_OPEN] = opc_open;                     // ( opens an argument level
  t[BC_CLOSE] = opc_close;                   // ) closes it, or ends a lazy argument
  t[BC_LAZY] = opc_lazy_start;               // next lazy argument: the running one ends
  t[BC_COMMA] = opc_comma;                   // , one more argument
  t[BC_SEQ] = opc_sequence;                  // ; drops the value before it
  t[BC_OR] = opc_or;                         // | logical or
  t[BC_AND] = opc_and;                       // & logical and
  t[BC_NOT] = opc_not;                       // ~ logical not
  t[BC_EQ] = opc_eq;                         // =
  t[BC_NE] = opc_ne;                         // #
  t[BC_LE] = opc_le;                         // <=
  t[BC_LT] = opc_lt;                         // <
  t[BC_GE] = opc_ge;                         // >=
  t[BC_GT] = opc_gt;                         // >
  t[BC_ADD] = opc_add;                       // +
  t[BC_SUB] = opc_sub;                       // -
  t[BC_MUL] = opc_mul;                       // *
  t[BC_DIV] = opc_div;                       // /
  t[BC_POW] = opc_pow;                       // ^ power
  t[BC_NEG] = opc_negate;                    // unary minus
  t[BC_PLUS] = opc_plus;                     // unary plus
  t[BC_BLANK_AFTER] = opc_layout;            // blank after an operand
  t[BC_BLANK_BEFORE] = opc_layout;           // blank before an operand
  t[BC_BREAK_AFTER] = opc_layout_break;      // line break after an operand + indentation
  t[BC_BREAK_BEFORE] = opc_layout_break;     // line break before an operand + indentation
  t[BC_NUMBER] = opc_number;                 // number literal
  t[BC_INTEGER] = opc_integer;               // integer literal
  t[BC_CONSTANT] = opc_constant;             // named constant
  t[BC_HEAP_STRING] = opc_heap_string;       // "string"
  t[BC_INLINE_STRING] = opc_inline_string;   // 'string'
  t[BC_EMPTY_ARGS] = opc_empty_args;         // () no arguments
  t[BC_NAME] = opc_frame_name;               // a frame's name
  t[BC_MEMBER] = opc_member_name;            // .name: a child of the frame before it
  t[2] = opc_arccos;                         // Arccos
  t[4] = opc_arcsin;                         // Arcsin
  t[5] = opc_arctg;                          // Arctg
  t[8] = opc_ch;                             // Ch
  t[9] = opc_cos;                            // Cos
  t[10] = opc_ctg;                           // Ctg
  t[11] = opc_exp;                           // Exp
  t[12] = opc_ln;                            // Ln
  t[13] = opc_sh;                            // Sh
  t[14] = opc_sin;                           // Sin
  t[15] = opc_sqrt;                          // Sqrt
  t[16] = opc_tg;                            // Tg
  t[17] = opc_abs;                           // Абс
  t[20] = opc_block;                         // Блок: local variables
  t[21] = opc_ceil;                          // БольЦел
  t[30] = opc_in_frame;                      // Врамке: names looked up from a frame
  t[33] = opc_choice;                        // Выбор
  t[42] = opc_if;                            // Если
  t[70] = opc_trap;                          // Ловушка
  t[72] = opc_nothing;                       // Ничего
  t[89] = opc_round;                         // Окр
  t[92] = opc_remainder;                     // Ост
  t[101] = opc_error;                        // Ошибка: raises a code
  t[103] = opc_local;                        // Пер: a local of Блок
  t[108] = opc_repeat;                       // Повтор
  t[109] = opc_hint;                         // Подсказка
  t[130] = opc_result;                       // Результат
  t[137] = opc_random;                       // Случай
  t[159] = opc_type;                         // Тип
  t[176] = opc_floor;                        // Цел
  return t;
}

// Constant-initialised, so that it is complete before any code runs; the layers above install
// their operations into it at start-up.
std::array<OpHandler, 256> operation_table = operation_table_initial();
