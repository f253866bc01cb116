// The OperationTable with the kernel's own operations: the structural items of the bytecode
// (end, brackets, comma, sequence, layout, lazy argument ends), the control forms Если, Выбор,
// Повтор, Блок, Ловушка, Врамке with Пер, Ошибка, Ничего, Подсказка, Результат, calls of
// formula frames (*вып, Вып, Арг, ЧисАрг), Меню, Исполнить, ОпрМакро, Эхо and Трассировка.
// Run by exec_formula; the key dispatch calls exec_call_frame. Its internal checks keep the
// module name VO_CTRL.
#include "kernel/vs_optab.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/er.h"
#include "kernel/kb_drv.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_win.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_pic.h"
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


// A frame counts as true unless it is a number frame, which is converted; ПУСТО is false.
static bool condition_true(ErrorCode code) {
  StackSlot* v = &ctrl.value_stack[ctrl.stack_top];
  if (v->type == VT_FRAME) {
    frame_check(slot_frame(*v));
    if (slot_frame(*v)->type != VT_NUMBER) return true;
  }
  if (v->type == VT_EMPTY) return false;
  return form_top_integer(code) != 0;
}

void opc_if() {
  lazy_form_enter();
  run_argument();
  bool yes = condition_true(19213);
  form_drop_top();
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
  unsigned n = static_cast<uint16_t>(form_top_integer(19313)) & 0xFFu;
  form_drop_top();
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

// Повтор and Блок go from argument to argument in steps (vs_optab.h), so that the decoded loop
// runs them in its own dispatch with the same steps.
bool form_repeat_finish() {
  StackSlot& result = ctrl.value_stack[ctrl.stack_top];
  result.type = VT_INTEGER;
  result.owns = 0;
  result.value.integer = 0;
  while (lazy_skip()) {
  }
  lazy_form_exit();
  trace_show_result("Повтор"_cp);
  return false;
}

void form_repeat_enter(FormState& s) {
  s.op = OP_POVTOR;
  lazy_form_enter();
  s.first = ctrl.pos.ip;
  form_repeat_pass(s);
}

void form_block_enter(FormState& s) {
  s.op = OP_BLOK;
  s.saved_base = ctrl.block_locals_base;
  s.saved_count = ctrl.block_locals_count;
  lazy_form_enter();
  form_arg_start(s, BLOCK_COUNT);
}

bool form_block_step(FormState& s) {
  if (s.phase == BLOCK_COUNT) {
    form_arg_done(s);
    uint8_t n = static_cast<uint8_t>(form_top_integer(19411));
    err_require(n != 0, 19517);
    form_drop_top();
    int16_t base = ctrl.stack_top;
    for (int i = 0; i < n; i++) stack_push_empty();
    ctrl.block_locals_base = base;
    ctrl.block_locals_count = n;
    s.base = base;
    s.count = n;
    // The body runs through exec_block alone: its values are checked below.
    form_arg_start(s, BLOCK_BODY);
    return true;
  }
  exec_block_end(s.saved_lazy);
  err_require(ctrl.stack_top == s.base + s.count + 1, 18512);
  value_make_owned(&ctrl.value_stack[ctrl.stack_top]);
  StackSlot value = ctrl.value_stack[ctrl.stack_top];
  ctrl.value_stack[ctrl.stack_top].owns = 0;
  ctrl.stack_top--;
  stack_drop(s.count);
  *stack_push(value.type) = value;
  ctrl.block_locals_base = s.saved_base;
  ctrl.block_locals_count = s.saved_count;
  lazy_form_exit();
  trace_show_result("Блок"_cp);
  return false;
}

void opc_repeat() {
  FormState s{};
  form_repeat_enter(s);
  do exec_items();
  while (form_repeat_step(s));
}

void opc_block() {
  FormState s{};
  form_block_enter(s);
  do exec_items();
  while (form_block_step(s));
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
    form_drop_top();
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
  form_drop_top();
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

// --- calls of formula frames ---------------------------------------------------------------


void exec_call_frame(int16_t n) {
  if (n < 0 || ctrl.stack_top - n < 1) err_raise(18415);  // broken code: no callee below
  int16_t k = static_cast<int16_t>(ctrl.stack_top - n);
  StackSlot* slot = &ctrl.value_stack[k];
  err_require(value_coerce(slot, VT_FRAME) != 0 && slot->type == VT_FRAME, 20315);
  FrameRecord* callee = slot_frame(*slot);
  err_require(callee != nullptr && frame_is_live(callee), 20415);
  // A container stands for its child of the same name, so an application calls the formula
  // inside a group by the group's name.
  while (frame_is_container(callee->type)) {
    FrameRecord* inner = frame_find_child(callee, callee->name);
    if (!inner) break;
    callee = inner;
  }
  slot->value.pointer = callee;
  // Only a formula frame's content may be run: a container's content is its current child,
  // whose record would otherwise be read as code.
  err_require(callee->type == VT_FORMULA && callee->content.formula != nullptr, 18415);

  CallRecord& call = ctrl.call_records[k];
  call.scope = frame_state.scope_frame;
  call.arg_count = ctrl.function_argument_count;
  call.base = static_cast<uint8_t>(ctrl.function_call_base);
  ctrl.function_argument_count = static_cast<uint8_t>(n);
  ctrl.function_call_base = k;
  frame_set_scope(callee->parent);
  exec_set_formula(callee->content.formula);
  err_assert(ctrl.stack_top == k + n, "VO_CTRL", 70);
  exec_formula();
  err_assert(ctrl.stack_top == k + n + 1, "VO_CTRL", 80);
  // The formula may have deleted its own frame: its name is read only while it lives.
  if (ctrl.trace_mode && frame_is_live(callee)) trace_show_result(callee->name);

  slot = &ctrl.value_stack[k];
  FrameRecord* scope = ctrl.call_records[k].scope;
  uint8_t count = ctrl.call_records[k].arg_count;
  int16_t base = ctrl.call_records[k].base;
  frame_set_scope(scope);
  // The result may borrow an argument's data (Арг): it is made owned before they go.
  StackSlot* result = &ctrl.value_stack[ctrl.stack_top];
  value_make_owned(result);
  *slot = *result;
  result->owns = 0;
  result->type = VT_ERROR;
  ctrl.stack_top--;
  stack_drop(n);
  ctrl.function_argument_count = count;
  ctrl.function_call_base = base;
  ctrl.stack_top = k;
}

bool exec_frame_running(const FrameRecord* f) {
  // Each call keeps the callee in its slot and the caller's base in its record.
  for (int16_t k = ctrl.function_call_base; k > 0 && k <= ctrl.stack_top;
       k = ctrl.call_records[k].base) {
    const StackSlot& s = ctrl.value_stack[k];
    if (s.type == VT_FRAME && slot_frame(s) == f) return true;
    if (ctrl.call_records[k].base >= k) break;  // bases only go down the stack
  }
  return false;
}

void opc_call() { exec_call_frame(args_count()); }

void opc_run() {
  int16_t n = args_count();
  err_require(n >= 1, 20710);
  exec_call_frame(static_cast<int16_t>(n - 1));
}

void opc_arg() {
  args_take(1, 1, VT_INTEGER);
  int16_t k = ctrl.argument_area[0].integer;
  err_require(k >= 1 && k <= ctrl.function_argument_count, 20616);
  StackSlot copy = ctrl.value_stack[ctrl.function_call_base + k];
  copy.owns = 0;
  *stack_push(copy.type) = copy;
}

void opc_arg_count() {
  args_take(1, 0);
  stack_push_integer(ctrl.function_argument_count);
}

// --- macros and trace ---------------------------------------------------------------------

static uint8_t upper_char(uint8_t ch) {
  return kbd_drv.entries.to_up ? kbd_drv.entries.to_up(ch) : kbd_builtin_to_up(ch);
}

void opc_define_macro() {
  if (args_take(0, 2, VT_STRING, VT_TEXT)) {
    mac_define(upper_char(arg_string(ctrl.argument_area[0])[0]), arg_text(ctrl.argument_area[1]));
    stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 1));
    stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 2));
    stack_push_empty();
    return;
  }
  args_take(1, 1, VT_STRING);
  uint8_t ch = upper_char(arg_string(ctrl.argument_area[0])[0]);
  stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 1));
  stack_push_pointer(VT_TEXT, mac_get_text(ch), 1);
}

void opc_echo() {
  uint8_t previous = mac_state.echo_on;
  if (args_take(0, 1, VT_INTEGER)) {
    mac_state.echo_on = static_cast<uint8_t>(ctrl.argument_area[0].integer & 0xFF);
  } else {
    args_take(1, 0);
  }
  stack_push_integer(previous);
}

bool trace_hides_argument(uint8_t opcode, int index, uint8_t type) {
  if (type != VT_STRING) return false;
  if (opcode == OP_OTKRYT_OBLAST) return index >= 1;
  if (opcode == OP_SOZDAT_OBLAST) return index >= 2;
  return false;
}

void trace_argument_text(uint8_t opcode, int index, const StackSlot* v, uint8_t* buf, size_t n) {
  if (n == 0) return;
  if (!trace_hides_argument(opcode, index, v->type)) {
    trace_value_text(v, buf, n);
    return;
  }
  static const uint8_t mask[] = "***";
  size_t k = sizeof mask - 1 < n - 1 ? sizeof mask - 1 : n - 1;
  std::memcpy(buf, mask, k);
  buf[k] = 0;
}

bool formula_item_is_secret(const uint8_t* first, const uint8_t* item, const uint8_t* end) {
  if (!item || (*item != BC_INLINE_STRING && *item != BC_HEAP_STRING)) return false;
  // The code is postfix: each open argument list counts the values its items leave, and the
  // value the item went into (its argument, once operators have joined it with others). When
  // the list closes before an operation, that value is the operation's argument of that
  // number; otherwise the list's value carries the item on into the list around it.
  struct Level {
    int values;
    int item_value;  // -1 while the item is not in it
  };
  constexpr int DEPTH_MAX = 64;
  Level levels[DEPTH_MAX];
  int depth = 0;
  levels[0] = {0, -1};
  for (const uint8_t* p = first; p && p < end && *p != BC_END; p = formula_next_item(p, end)) {
    Level& at = levels[depth];
    uint8_t c = *p;
    if (p == item) {
      at.item_value = at.values++;
    } else if (c == BC_OPEN) {
      if (depth + 1 == DEPTH_MAX) return false;
      levels[++depth] = {0, -1};
    } else if (c == BC_CLOSE) {
      if (depth == 0) return false;
      Level inner = levels[depth--];
      Level& outer = levels[depth];
      if (inner.item_value >= 0) {
        const uint8_t* op = formula_next_item(p, end);
        while (op && op < end && *op >= BC_BLANK_AFTER && *op <= BC_BREAK_BEFORE)
          op = formula_next_item(op, end);
        if (op && op < end && *op >= 1 && *op <= BC_OP_LAST &&
            trace_hides_argument(*op, inner.item_value, VT_STRING))
          return true;
        outer.item_value = outer.values;
      }
      outer.values++;
    } else if (c == BC_CALL || (c >= BC_SEQ && c <= BC_GT && c != BC_NOT) ||
               (c >= BC_CONCAT && c <= BC_POW) || c == BC_RANGE) {
      // Two values become one: the callee and its list, or an operator's operands.
      if (at.values > 0) at.values--;
      if (at.item_value >= at.values && at.values > 0) at.item_value = at.values - 1;
    } else if (c == BC_NUMBER || c == BC_INTEGER || c == BC_CONSTANT || c == BC_HEAP_STRING ||
               c == BC_INLINE_STRING || c == BC_NAME || (c >= BC_CELL_ABS && c <= BC_CELL_REL)) {
      at.values++;
    }
  }
  return false;
}

void opc_trace() {
  if (args_take(0, 2, VT_INTEGER, VT_FRAME)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[1]);
    frame_check(f);
    err_require(f->type == VT_TEXT && f->content.text != nullptr, 19112);
    // Lines are appended: the cursor goes past the last line.
    txt_move(f->content.text, 32767);
    ctrl.trace_frame = f;
    ctrl.trace_mode = static_cast<uint8_t>(ctrl.argument_area[0].integer & 0xFF);
    stack_push_empty();
    return;
  }
  if (args_take(0, 1, VT_INTEGER)) {
    ctrl.trace_frame = nullptr;
    ctrl.trace_mode = static_cast<uint8_t>(ctrl.argument_area[0].integer & 0xFF);
    stack_push_empty();
    return;
  }
  args_take(1, 0);
  stack_push_integer(ctrl.trace_mode);
}

// --- Меню ---------------------------------------------------------------------------------

namespace {
// While the menu reads keys F9 switches the layout in the key reader; whichever way the menu
// ends, typing goes back to its normal mode.
struct MenuKeyMode {
  MenuKeyMode() { mac_state.key_input_mode = 0; }
  ~MenuKeyMode() { mac_state.key_input_mode = 1; }
  MenuKeyMode(const MenuKeyMode&) = delete;
  MenuKeyMode& operator=(const MenuKeyMode&) = delete;
};
}  // namespace

// The hot key of an item: the first character of its text that upper-casing leaves as it is.
static uint8_t menu_hot_key(const StackSlot& text) {
  for (const uint8_t* p = slot_string(text); *p; p++)
    if (upper_char(*p) == *p) return *p;
  return 0;
}

// Reads keys until an item is chosen; ESC (in esc mode) raises the silent error.
static int menu_choose(const StackSlot* items, int count, int selected, int esc_mode) {
  uint16_t saved_layout = kbd_drv.klat;
  MenuKeyMode mode;
  for (;;) {
    disp_menu_select(items, count, selected);
    KeyCode key = kbd_get_key();
    bool escape = false;
    if (key == KEY_NONE || key == KEY_LINE_END) continue;
    if (key == ' ' || key == KEY_RIGHT) {
      selected = (selected + 1) % count;
    } else if (key == KEY_LEFT) {
      selected = (selected + count - 1) % count;
    } else if (key == KEY_HOME) {
      selected = 0;
    } else if (key == KEY_END) {
      selected = count - 1;
    } else if (key == KEY_ENTER) {
      return selected;
    } else if (key == KEY_ESC) {
      escape = true;
    } else if (key == KEY_TIMER && kbd_drv.key_timeout != 0) {
      kbd_drv.key_timeout = 0;
      kbd_drv.key_deadline = 0;
      escape = true;
    } else if (key > 0 && key < 256) {
      uint8_t want = upper_char(static_cast<uint8_t>(key));
      for (int i = 0; i < count; i++) {
        uint8_t hot = menu_hot_key(items[2 * i]);
        if (hot && upper_char(hot) == want) return i;
      }
      disp_beep();
    } else {
      disp_beep();
    }
    if (escape && esc_mode) {
      kbd_drv.klat = saved_layout;
      status_show_clock();
      scr_hide_cursor();
      err_raise(ERR_SILENT);
    }
  }
}

void opc_menu() {
  err_require(!ctrl.silent_mode, 20912);
  int esc_mode = 1;
  int selected = 0;
  lazy_form_enter();
  const uint8_t* first = ctrl.pos.ip;
  int count = 1;
  while (lazy_skip()) count++;
  ctrl.pos.ip = first;
  int remaining = count;
  if (remaining % 3 != 0) {
    StackSlot* v = run_argument();
    bool marker = v->type == VT_STRING && slot_string(*v)[0] == '?';
    form_drop_top();
    if (marker) remaining--;
    else ctrl.pos.ip = first;
    int option = 0;
    while (remaining % 3 != 0) {
      run_argument();
      int16_t n = form_top_integer(19914);
      form_drop_top();
      if (option == 0) esc_mode = n;
      else selected = n - 1;
      option++;
      remaining--;
    }
  }
  err_require(remaining > 0 && remaining % 3 == 0, 20014);
  int items = remaining / 3;
  const uint8_t* item_start = ctrl.pos.ip;
  int16_t base = ctrl.stack_top;
  for (int i = 0; i < items; i++) {
    StackSlot* text = run_argument();
    err_require(value_coerce(text, VT_STRING) != 0, 20112);
    StackSlot* hint = run_argument();
    err_require(value_coerce(hint, VT_STRING) != 0, 20212);
    lazy_skip();
  }
  const StackSlot* shown = &ctrl.value_stack[base + 1];
  disp_menu_draw(shown, items);
  status_show_indicator("МЕНЮ"_cp);
  selected = ((selected % items) + items) % items;
  int chosen = menu_choose(shown, items, selected, esc_mode);
  stack_drop(static_cast<int16_t>(2 * items));
  status_show_wait();
  ctrl.pos.ip = item_start;
  for (int i = 0; i < 3 * chosen + 2; i++) lazy_skip();
  run_argument();
  while (lazy_skip()) {
  }
  lazy_form_exit();
  scr_hide_cursor();
  trace_show_result("Меню"_cp);
}

// --- Исполнить -----------------------------------------------------------------------------

namespace {
// key_actions_on for the playback of a macro, given back however the playback ends.
struct KeyActionsScope {
  uint8_t saved;
  explicit KeyActionsScope(uint8_t on) : saved(ctrl.key_actions_on) { ctrl.key_actions_on = on; }
  ~KeyActionsScope() { ctrl.key_actions_on = saved; }
  KeyActionsScope(const KeyActionsScope&) = delete;
  KeyActionsScope& operator=(const KeyActionsScope&) = delete;
};
}  // namespace

void opc_execute() {
  if (args_take(0, 1, VT_INTEGER)) {
    stack_push_integer(static_cast<int16_t>(mac_boundary_level()));
    return;
  }
  if (args_take(0, 0)) {
    err_require(!ctrl.silent_mode, 20812);
    mac_push(nullptr);
    msg_restore();
    main_loop();
    stack_push_empty();
    return;
  }
  int16_t actions_on = 0;
  int16_t n = static_cast<int16_t>(args_take_optional_integer(VT_TEXT, &actions_on));
  // The arguments stay on the stack while the nested loop runs above them.
  ctrl.stack_top = static_cast<int16_t>(ctrl.stack_top + n);
  TextObject* text = arg_text(ctrl.argument_area[0]);
  {
    KeyActionsScope scope(static_cast<uint8_t>(actions_on));
    if (text && text->kind == TXT_KIND && text->line_count > 0) {
      mac_push(text);
      main_loop();
    }
  }
  stack_drop(n);
  stack_push_empty();
}

// --- the operation table ------------------------------------------------------------------

// The kernel's own handlers of items and operations, which operation_table starts with. Every
// other operation belongs to a layer above, which registers it in its init (until then it
// raises error 99905, exec_not_built); the codes that no item has raise 619.
static constexpr OpRegistration kernel_handler_list[] = {
    {BC_END, opc_end},                       // end of the formula
    {BC_OPEN, opc_open},                     // ( opens an argument level
    {BC_CLOSE, opc_close},                   // ) closes it, or ends a lazy argument
    {BC_LAZY, opc_lazy_start},               // next lazy argument: the running one ends
    {BC_COMMA, opc_comma},                   // , one more argument
    {BC_SEQ, opc_sequence},                  // ; drops the value before it
    {BC_OR, opc_or},                         // | logical or
    {BC_AND, opc_and},                       // & logical and
    {BC_NOT, opc_not},                       // ~ logical not
    {BC_EQ, opc_eq},                         // =
    {BC_NE, opc_ne},                         // #
    {BC_LE, opc_le},                         // <=
    {BC_LT, opc_lt},                         // <
    {BC_GE, opc_ge},                         // >=
    {BC_GT, opc_gt},                         // >
    {BC_ADD, opc_add},                       // +
    {BC_SUB, opc_sub},                       // -
    {BC_MUL, opc_mul},                       // *
    {BC_DIV, opc_div},                       // /
    {BC_POW, opc_pow},                       // ^ power
    {BC_NEG, opc_negate},                    // unary minus
    {BC_PLUS, opc_plus},                     // unary plus
    {BC_BLANK_AFTER, opc_layout},            // blank after an operand
    {BC_BLANK_BEFORE, opc_layout},           // blank before an operand
    {BC_BREAK_AFTER, opc_layout_break},      // line break after an operand + indentation
    {BC_BREAK_BEFORE, opc_layout_break},     // line break before an operand + indentation
    {BC_NUMBER, opc_number},                 // number literal
    {BC_INTEGER, opc_integer},               // integer literal
    {BC_CONSTANT, opc_constant},             // named constant
    {BC_HEAP_STRING, opc_heap_string},       // "string"
    {BC_INLINE_STRING, opc_inline_string},   // 'string'
    {BC_EMPTY_ARGS, opc_empty_args},         // () no arguments
    {BC_NAME, opc_frame_name},               // a frame's name
    {BC_MEMBER, opc_member_name},            // .name: a child of the frame before it
    {OP_CALL_STAR, opc_call},                // *вып: an operand called with arguments
    {OP_ARCCOS, opc_arccos},                 // Arccos
    {OP_ARCSIN, opc_arcsin},                 // Arcsin
    {OP_ARCTG, opc_arctg},                   // Arctg
    {OP_CH, opc_ch},                         // Ch
    {OP_COS, opc_cos},                       // Cos
    {OP_CTG, opc_ctg},                       // Ctg
    {OP_EXP, opc_exp},                       // Exp
    {OP_LN, opc_ln},                         // Ln
    {OP_SH, opc_sh},                         // Sh
    {OP_SIN, opc_sin},                       // Sin
    {OP_SQRT, opc_sqrt},                     // Sqrt
    {OP_TG, opc_tg},                         // Tg
    {OP_ABS, opc_abs},                       // Абс
    {OP_ARG, opc_arg},                       // Арг: an argument of the running call
    {OP_BLOK, opc_block},                    // Блок: local variables
    {OP_BOL_TSEL, opc_ceil},                 // БольЦел
    {OP_VRAMKE, opc_in_frame},               // Врамке: names looked up from a frame
    {OP_VYBOR, opc_choice},                  // Выбор
    {OP_VYP, opc_run},                       // Вып: calls its first argument
    {OP_ESLI, opc_if},                       // Если
    {OP_ISPOLNIT, opc_execute},              // Исполнить: keys of a macro or of a nested loop
    {OP_LOVUSHKA, opc_trap},                 // Ловушка
    {OP_NICHEGO, opc_nothing},               // Ничего
    {OP_MENYU, opc_menu},                    // Меню: a horizontal menu line
    {OP_MYSH, opc_mouse},                    // Мышь: the picture cursor
    {OP_OKR, opc_round},                     // Окр
    {OP_OPR_MAKRO, opc_define_macro},        // ОпрМакро
    {OP_OST, opc_remainder},                 // Ост
    {OP_OSHIBKA, opc_error},                 // Ошибка: raises a code
    {OP_PER, opc_local},                     // Пер: a local of Блок
    {OP_POVTOR, opc_repeat},                 // Повтор
    {OP_PODSKAZKA, opc_hint},                // Подсказка
    {OP_REZULTAT, opc_result},               // Результат
    {OP_SLUCHAY, opc_random},                // Случай
    {OP_TIP, opc_type},                      // Тип
    {OP_TRASSIROVKA, opc_trace},             // Трассировка
    {OP_TSEL, opc_floor},                    // Цел
    {OP_CHIS_ARG, opc_arg_count},            // ЧисАрг
    {OP_EKHO, opc_echo},                     // Эхо
};
const std::span<const OpRegistration> kernel_handlers = kernel_handler_list;

static constexpr std::array<OpHandler, 256> operation_table_initial() {
  std::array<OpHandler, 256> t{};
  for (auto& h : t) h = exec_not_built;
  t[OP_NONE_3] = t[OP_NONE_6] = t[OP_NONE_7] = opc_deleted;
  for (int i = BC_FIRST_UNASSIGNED; i < 256; i++) t[i] = opc_deleted;
  for (const OpRegistration& r : kernel_handler_list) t[r.code] = r.handler;
  return t;
}

// Constant-initialised, so that it is complete before any code runs; the layers above install
// their operations into it at start-up.
std::array<OpHandler, 256> operation_table = operation_table_initial();
