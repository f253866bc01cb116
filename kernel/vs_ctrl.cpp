// The value stack with its argument check and conversions, the executor's fetch loop and
// bounded operand reads, action runs, the trace, and the state-restoring part of the error
// report. Called by every operation handler, by the frame and key loops and by the traps.
#include "kernel/vs_ctrl.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_decode.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/hp.h"
#include "kernel/kb_mac.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_optab.h"
#include "kernel/vs_tbl.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keys.h"
#include "platform/pf_num.h"
#include "platform/pf_signal.h"

static constexpr CtrlContext ctrl_initial() {
  CtrlContext c{};
  c.call_level = 1;
  c.arg_count[1] = 1;
  c.key_actions_on = 1;
  c.random_state = 1;
  c.run_flag = 1;
  return c;
}

constinit CtrlContext ctrl = ctrl_initial();
CtrlHooks ctrl_hooks{};

void ctrl_reset() { ctrl = ctrl_initial(); }

static const uint8_t empty_string[1] = {0};

// A formula whose bytes do not hold together (cut short, a distance or level out of place):
// outside input from frame files, refused like a value that is no compiled formula.
[[noreturn]] static void exec_bad_code() { err_raise(18415); }

// Operations that take values from the stack need them there: broken code could ask for more.
static void stack_need(int16_t n) {
  if (ctrl.stack_top < n) exec_bad_code();
}

// --- value stack --------------------------------------------------------------------------

StackSlot* stack_push(uint8_t type) {
  err_require(ctrl.stack_top < STACK_VALUES_MAX, 18108);
  StackSlot* s = &ctrl.value_stack[++ctrl.stack_top];
  s->type = type;
  s->owns = 0;
  s->value.range = CellRange{};
  return s;
}

void stack_push_empty() { stack_push(VT_EMPTY); }

void stack_push_number(double x) { stack_push(VT_NUMBER)->value.number = x; }

void stack_push_integer(int16_t n) { stack_push(VT_INTEGER)->value.integer = n; }

void stack_push_pointer(uint8_t type, void* p, uint8_t owns) {
  if (!p) {
    stack_push_empty();
    return;
  }
  StackSlot* s = stack_push(type);
  s->value.pointer = p;
  s->owns = owns;
}

void stack_push_frame(FrameRecord* f) { stack_push_pointer(VT_FRAME, f, 0); }

void stack_push_string(const uint8_t* s, uint8_t owns) {
  stack_push_pointer(VT_STRING, const_cast<uint8_t*>(s), owns);
}

void stack_push_range(const CellRange& r) { stack_push(VT_RANGE)->value.range = r; }

void stack_release_slot(int16_t k) { value_release(&ctrl.value_stack[k]); }

void stack_drop(int16_t count) {
  stack_need(count);
  for (int16_t i = 0; i < count; i++) value_release(&ctrl.value_stack[ctrl.stack_top--]);
}

static void set_cursor_free(SetCursor* s) {
  if (!ctrl_hooks.set_free) err_not_built("db_set_cursor_free");
  ctrl_hooks.set_free(s);
}

void value_free_data(StackSlot* v) {
  switch (v->type) {
    case VT_STRING: mem_free(v->value.pointer); break;
    case VT_PICTURE: case VT_TEXT: txt_free(slot_text(*v)); break;
    case VT_SET: set_cursor_free(slot_set(*v)); break;
    default: break;
  }
}

void value_copy_data(StackSlot* v) {
  switch (v->type) {
    case VT_STRING: v->value.pointer = util_str_dup(slot_string(*v)); break;
    case VT_PICTURE: case VT_TEXT: v->value.pointer = txt_clone(slot_text(*v)); break;
    case VT_SET:
      if (!ctrl_hooks.set_copy) err_not_built("db_set_cursor_copy");
      v->value.pointer = ctrl_hooks.set_copy(slot_set(*v));
      break;
    default: break;
  }
}

void value_of_cell(StackSlot* v) {
  err_assert(v->value.range.row1 >= 0 && v->value.range.col1 >= 0, "VS_CTRL", 110);
  const TableCell* c = tbl_cell_at(v->value.range.table, v->value.range.row1, v->value.range.col1);
  uint8_t kind = c ? tbl_cell_kind(*c) : uint8_t{VT_EMPTY};
  v->owns = 0;
  v->value = SlotValue{};
  switch (kind) {
    case VT_NUMBER: v->value.number = c->value.number; break;
    case VT_STRING: case VT_PICTURE: case VT_TEXT: v->value.pointer = c->value.pointer; break;
    case VT_EMPTY: break;
    default: kind = VT_ERROR; break;  // no value (also a kind no cell may have)
  }
  // A string cell always holds a string: a damaged one shows as the empty string.
  if (kind == VT_STRING && !v->value.pointer) v->value.pointer = const_cast<uint8_t*>(empty_string);
  if ((kind == VT_PICTURE || kind == VT_TEXT) && !v->value.pointer) kind = VT_EMPTY;
  v->type = kind;
}

void value_of_frame(StackSlot* v) {
  FrameRecord* f = slot_frame(*v);
  frame_check(f);  // a slot may outlive the frame it names
  // What a frame holds stays the frame's, though the slot that named it may be marked owned
  // (a call's result is, whatever its type): released, it would free the frame's own content.
  v->owns = 0;
  switch (f->type) {
    case 1: case 2:
      v->type = f->type;
      break;
    case 3:
      err_assert(f->content.any != nullptr, "VS_CTRL", 80);
      v->type = VT_NUMBER;
      if (f == frame_state.current_container) {
        // Being edited, the frame holds its edit text: the first line is the number typed.
        TextObject* t = f->content.text;
        err_assert(t != nullptr && t->kind == TXT_KIND, "VS_CTRL", 90);
        if (!ctrl_hooks.parse_number) err_not_built("format_parse_number");
        txt_goto_line(t, 0);
        uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
        txt_get_line(t, chars, attrs);
        v->value.number = ctrl_hooks.parse_number(f->display_format, chars);
      } else {
        v->value.number = *f->content.number;
      }
      break;
    case 4:
      if (f == frame_state.current_container) {
        TextObject* t = f->content.text;
        err_assert(t != nullptr && t->kind == TXT_KIND, "VS_CTRL", 90);
        txt_goto_line(t, 0);
        // The line as the text gives it: typed leading blanks are its indent, which leaving the
        // frame does not keep either, so the value stays the same while and after editing.
        const uint8_t* line = t->line_at ? txt_line_text(t->line_at) : empty_string;
        uint8_t* s = util_str_dup(line);
        v->type = VT_STRING;
        v->value.pointer = s;
        v->owns = 1;
      } else {
        v->type = VT_STRING;
        v->value.pointer = f->content.string ? f->content.string : const_cast<uint8_t*>(empty_string);
      }
      break;
    case 5: case 6:
      if (f->content.text) {
        v->type = f->type;
        v->value.pointer = f->content.text;
      } else {
        v->type = VT_EMPTY;
      }
      break;
    case 9: {
      void* cursor = frame_get_action(f, ACT_SET_CURSOR);
      v->type = cursor ? VT_SET : VT_EMPTY;
      v->value.pointer = cursor;
      break;
    }
    case 10:
      v->type = VT_ERROR;
      break;
    case 11: {
      TableHeader* t = f->content.table;
      v->type = VT_RANGE;
      v->value.range = CellRange{t, 0, 0, static_cast<int16_t>(t ? t->rows - 1 : -1),
                                 static_cast<int16_t>(t ? t->cols - 1 : -1)};
      break;
    }
    case 12:
      v->type = VT_EMPTY;
      break;
    default:
      err_assert(false, "VS_CTRL", 100);
  }
}

void value_resolve(StackSlot* v) {
  if (v->type == VT_RANGE) value_of_cell(v);
  else if (v->type == VT_FRAME) value_of_frame(v);
}

uint8_t value_resolve_number(StackSlot* v) {
  for (;;) {
    if (v->type == VT_NUMBER || v->type == VT_INTEGER) return v->type;
    if (v->type != VT_RANGE && v->type != VT_FRAME) return 0;
    value_resolve(v);
  }
}

int16_t value_number_to_integer(double x) {
  if (std::isnan(x)) return 0;
  if (x > 32767.0) return 32767;
  if (x < -32768.0) return -32768;
  return static_cast<int16_t>(std::trunc(x));
}

static void slot_set_owned_string(StackSlot* v, const char* text) {
  v->value.pointer = util_str_dup(reinterpret_cast<const uint8_t*>(text));
  v->type = VT_STRING;
  v->owns = 1;
}

int value_coerce(StackSlot* v, uint8_t type) {
  if (type == VT_ANY || v->type == type) return 1;
  value_resolve(v);
  if (v->type == type) return 1;
  switch (v->type * 16 + type) {
    case VT_EMPTY * 16 + VT_STRING:
      v->type = VT_STRING;
      v->value.pointer = const_cast<uint8_t*>(empty_string);
      v->owns = 0;
      return 1;
    case VT_NUMBER * 16 + VT_STRING: {
      if (!std::isfinite(v->value.number)) return 0;  // never printed as text
      char buf[NUM_TEXT_MAX];
      num_format15(v->value.number, buf);
      slot_set_owned_string(v, buf);
      return 1;
    }
    case VT_NUMBER * 16 + VT_INTEGER:
      v->value.integer = value_number_to_integer(v->value.number);
      v->type = VT_INTEGER;
      return 1;
    case VT_STRING * 16 + VT_TEXT:
      return value_string_to_text(v);
    case VT_STRING * 16 + VT_FRAME:
      return value_string_to_frame(v);
    case VT_INTEGER * 16 + VT_NUMBER:
      v->value.number = v->value.integer;
      v->type = VT_NUMBER;
      return 1;
    case VT_INTEGER * 16 + VT_STRING: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%d", v->value.integer);
      slot_set_owned_string(v, buf);
      return 1;
    }
    default:
      return 0;
  }
}

// A name that no frame has leaves the string in its slot, so that an operation's next argument
// form can still take it as a string.
int value_string_to_frame(StackSlot* v) {
  FrameRecord* f = frame_find(slot_string(*v));
  if (!f) return 0;
  frame_check(f);
  value_release(v);
  v->type = VT_FRAME;
  v->owns = 0;
  v->value.pointer = f;
  return 1;
}

int value_string_to_text(StackSlot* v) {
  TextObject* t = txt_new(slot_string(*v));
  value_release(v);
  v->type = VT_TEXT;
  v->owns = 1;
  v->value.pointer = t;
  return 1;
}

// The count of the level just closed. Only the operation that follows a ) may read it: an
// operation item without its own argument list (broken stored code) would read a count left
// over from another call.
int16_t args_count() {
  err_require(ctrl.count_valid != 0, 18310);
  return ctrl.arg_count[ctrl.call_level + 1];
}

int args_take_list(int must, int count, const uint8_t* types) {
  if (args_count() != count || count > ARGS_MAX || ctrl.stack_top < count) {
    if (must) err_raise(18310);
    return 0;
  }
  ctrl.stack_top = static_cast<int16_t>(ctrl.stack_top - count);
  StackSlot* args = &ctrl.value_stack[ctrl.stack_top + 1];
  for (int i = 0; i < count; i++) {
    StackSlot* s = &args[i];
    // Most arguments have their type already: no conversion to call.
    uint8_t type = types[i];
    if (type != VT_ANY && s->type != type && !value_coerce(s, type)) {
      ctrl.stack_top = static_cast<int16_t>(ctrl.stack_top + count);
      if (must) err_raise(18211);
      return 0;
    }
    slot_value_copy(&ctrl.argument_area[i], s->type, s->value);
  }
  return 1;
}

int args_take_optional_integer(uint8_t type, int16_t* value) {
  if (args_take(0, 2, type, VT_INTEGER)) {
    *value = ctrl.argument_area[1].integer;
    return 2;
  }
  args_take(1, 1, type);
  return 1;
}

// --- executor -----------------------------------------------------------------------------

void exec_register(uint8_t opcode, OpHandler h) {
  operation_table[opcode] = h;
  // Decoded formulas run some items themselves where the table holds the kernel's handler.
  exec_decode_table_changed();
}

// An operation that is not part of this build: names it by its keyword.
void exec_not_built() {
  uint8_t op = exec_prev_byte();
  const uint8_t* name = keyword_op_name(op);
  static char text[64];
  // CP866, as the error stream takes it.
  std::snprintf(text, sizeof text, "%s (opcode %d)",
                name ? reinterpret_cast<const char*>(name) : "item", op);
  err_not_built(text);
}

void exec_set_formula(const uint8_t* f) {
  ctrl.current_formula = f;
  ctrl.current_formula_size = f ? mem_block_size(f) : 0;
}

void exec_set_formula_sized(const uint8_t* f, uint32_t size) {
  ctrl.current_formula = f;
  ctrl.current_formula_size = f ? size : 0;
}

uint8_t exec_read_u8() {
  if (ctrl.pos.ip >= ctrl.pos.end) exec_bad_code();
  return *ctrl.pos.ip++;
}

static const uint8_t* exec_take(size_t n) {
  if (static_cast<size_t>(ctrl.pos.end - ctrl.pos.ip) < n) exec_bad_code();
  const uint8_t* p = ctrl.pos.ip;
  ctrl.pos.ip += n;
  return p;
}

uint16_t exec_read_u16() { return bc_get_u16(exec_take(2)); }
int16_t exec_read_i16() { return bc_get_i16(exec_take(2)); }
uint32_t exec_read_u32() { return bc_get_u32(exec_take(4)); }
double exec_read_f64() { return bc_get_f64(exec_take(8)); }

const uint8_t* exec_read_string() {
  const uint8_t* p = ctrl.pos.ip;
  if (p >= ctrl.pos.end) exec_bad_code();
  const void* nul = std::memchr(p, 0, static_cast<size_t>(ctrl.pos.end - p));
  if (!nul) exec_bad_code();
  ctrl.pos.ip = static_cast<const uint8_t*>(nul) + 1;
  return p;
}

void exec_open_level() {
  err_require(ctrl.call_level < CALL_LEVEL_MAX, 18808);
  ctrl.call_level++;
  ctrl.arg_count[ctrl.call_level] = 1;
}

void exec_console_break() { break_handler(); }

static bool item_is_layout(uint8_t op) {
  return op == BC_BLANK_AFTER || op == BC_BLANK_BEFORE || op == BC_BREAK_AFTER ||
         op == BC_BREAK_BEFORE;
}

// The fetch loop keeps the instruction pointer in a local and writes it back before anything
// that may read it: a handler, and every error (the report names the item before it).
[[noreturn]] static void exec_fail_at(const uint8_t* ip, ErrorCode code) {
  ctrl.pos.ip = ip;
  err_raise(code);
}

// A constant of the code (ip past its operand) pushed as stack_push would push it.
static void exec_push_constant(uint8_t type, const SlotValue& v, const uint8_t* ip) {
  if (ctrl.stack_top >= STACK_VALUES_MAX) exec_fail_at(ip, 18108);
  StackSlot& s = ctrl.value_stack[++ctrl.stack_top];
  s.type = type;
  s.owns = 0;
  s.value = v;
}

// One item with the trace on: the trace lines come around the handler.
static void exec_item_traced(uint8_t op) {
  trace_show_call(0);
  operation_table[op]();
  // The count a ) leaves belongs to the operation right after it (layout may stand between).
  if (op != BC_CLOSE && !item_is_layout(op)) ctrl.count_valid = 0;
  if (ctrl.trace_mode) trace_show_result(nullptr);
}

// Пер with a constant number, the commonest operand of Блок code: "( k ) [blank] Пер" (ip
// just after the bracket) taken in one step (exec_local_take) when nothing in it can fail and
// nothing can watch the steps between. Otherwise null, and the items run one by one, failing
// where they do.
static const uint8_t* exec_local_fused(const uint8_t* ip, const uint8_t* end) {
  if (end - ip < 5 || ip[0] != BC_INTEGER || ip[3] != BC_CLOSE) return nullptr;
  const uint8_t* op = ip + 4;
  if (*op == BC_BLANK_AFTER || *op == BC_BLANK_BEFORE) {
    if (++op >= end) return nullptr;
  }
  if (*op != OP_PER || operation_table[OP_PER] != opc_local) return nullptr;
  return exec_local_take(bc_get_i16(ip + 1)) ? op + 1 : nullptr;
}

// Items the fetch loop runs itself, by the kind of their opcode.
enum ExecItemKind : uint8_t {
  EXK_TABLE,    // through the OperationTable
  EXK_BLANK,    // CF, D0
  EXK_BREAK,    // D1, D2 with their indentation byte
  EXK_INTEGER,
  EXK_NUMBER,
  EXK_OPEN,
  EXK_CLOSE,
  EXK_COMMA,
  EXK_LAZY,
  EXK_END,
};

static constexpr std::array<uint8_t, 256> exec_item_kinds() {
  std::array<uint8_t, 256> k{};
  k[BC_BLANK_AFTER] = k[BC_BLANK_BEFORE] = EXK_BLANK;
  k[BC_BREAK_AFTER] = k[BC_BREAK_BEFORE] = EXK_BREAK;
  k[BC_INTEGER] = EXK_INTEGER;
  k[BC_NUMBER] = EXK_NUMBER;
  k[BC_OPEN] = EXK_OPEN;
  k[BC_CLOSE] = EXK_CLOSE;
  k[BC_COMMA] = EXK_COMMA;
  k[BC_LAZY] = EXK_LAZY;
  k[BC_END] = EXK_END;
  return k;
}
static constexpr std::array<uint8_t, 256> exec_item_kind = exec_item_kinds();

// The structural items, constants and Пер are run here without the OperationTable; every
// other item, and every item while the full trace (mode 2, the only one that writes lines
// around items) is on, goes through its handler. Each item ends
// with its own jump to the next (labels as values, which both our compilers have): one shared
// jump would be mispredicted at nearly every item. The decoded loop (vs_decode.cpp) hands
// over to it what it does not run itself.
void exec_items_plain() {
  static void* const kind_labels[] = {&&table, &&blank, &&line_break, &&integer, &&number,
                                      &&open,  &&close, &&comma,      &&lazy,    &&end_item};
  static_assert(sizeof kind_labels / sizeof kind_labels[0] == EXK_END + 1);
  ctrl.run_flag = 1;
  const uint8_t* ip = ctrl.pos.ip;
  const uint8_t* end = ctrl.pos.end;
  uint8_t op;

// Blanks (CF, D0) are passed over here, without a jump of their own.
#define EXEC_NEXT()                                                         \
  do {                                                                      \
    if (ip >= end) exec_fail_at(ip, 18415);                                 \
    op = *ip++;                                                             \
    if (ctrl.trace_mode == 2) goto traced;                                  \
    if (static_cast<uint8_t>(op - BC_BLANK_AFTER) < 2) {                    \
      if (ip >= end) exec_fail_at(ip, 18415);                               \
      op = *ip++;                                                           \
    }                                                                       \
    goto* kind_labels[exec_item_kind[op]];                                  \
  } while (0)
#define EXEC_VALUE_DONE() \
  do {                    \
    ctrl.count_valid = 0; \
    EXEC_NEXT();          \
  } while (0)

  EXEC_NEXT();

traced:
  ctrl.pos.ip = ip;
  exec_item_traced(op);
  ip = ctrl.pos.ip;
  end = ctrl.pos.end;
  if (!ctrl.run_flag) return;
  EXEC_NEXT();

blank:
  EXEC_NEXT();

line_break:
  if (ip >= end) exec_fail_at(ip, 18415);
  ip++;
  EXEC_NEXT();

integer: {
  if (end - ip < 2) exec_fail_at(ip, 18415);
  SlotValue v{};
  v.integer = bc_get_i16(ip);
  ip += 2;
  exec_push_constant(VT_INTEGER, v, ip);
  EXEC_VALUE_DONE();
}

number: {
  if (end - ip < 8) exec_fail_at(ip, 18415);
  SlotValue v{};
  v.number = std::bit_cast<double>(static_cast<uint64_t>(bc_get_u32(ip)) |
                                   static_cast<uint64_t>(bc_get_u32(ip + 4)) << 32);
  ip += 8;
  exec_push_constant(VT_NUMBER, v, ip);
  EXEC_VALUE_DONE();
}

open:
  if (ctrl.call_level >= CALL_LEVEL_MAX) exec_fail_at(ip, 18808);
  if (const uint8_t* next = exec_local_fused(ip, end)) {
    ip = next;
    EXEC_NEXT();
  }
  ctrl.arg_count[++ctrl.call_level] = 1;
  EXEC_VALUE_DONE();

close:
  if (ctrl.call_level != ctrl.lazy_level && ctrl.call_level > ctrl.pos.base_level &&
      ctrl.call_level > 0) {
    ctrl.call_level--;
    ctrl.count_valid = 1;
    EXEC_NEXT();
  }
  ctrl.pos.ip = ip;
  opc_close();  // the end of a lazy argument, or an error
  ip = ctrl.pos.ip;
  if (!ctrl.run_flag) return;
  EXEC_NEXT();

comma:
  ctrl.arg_count[ctrl.call_level]++;
  EXEC_VALUE_DONE();

lazy:
  if (ctrl.call_level != ctrl.lazy_level) goto table;  // its internal check fails
  ctrl.pos.ip = ip;
  ctrl.count_valid = 0;
  ctrl.run_flag = 0;
  return;

end_item:
  ctrl.pos.ip = ip;
  ctrl.count_valid = 0;
  ctrl.run_flag = 0;
  return;

table:
  ctrl.pos.ip = ip;
  operation_table[op]();
  ip = ctrl.pos.ip;
  end = ctrl.pos.end;
  ctrl.count_valid = 0;
  if (ctrl.trace_mode) trace_show_result(nullptr);
  if (!ctrl.run_flag) return;
  EXEC_NEXT();

#undef EXEC_VALUE_DONE
#undef EXEC_NEXT
}

void exec_items() {
  DecodedFormula* d = ctrl.pos.code;
  if (d && ctrl.trace_mode != 2 && exec_items_decoded(d)) return;
  exec_items_plain();
}

void exec_formula() {
  ExecPos saved_pos = ctrl.pos;
  uint8_t saved_locals = ctrl.block_locals_count;
  int16_t saved_lazy = ctrl.lazy_level;
  int16_t saved_level = ctrl.call_level;
  uint8_t saved_valid = ctrl.count_valid;
  ctrl.lazy_level = 0;
  exec_console_check();
  const uint8_t* f = ctrl.current_formula;
  err_require(f != nullptr && ctrl.current_formula_size >= 2 && f[0] == VT_FORMULA, 18415);
  ctrl.block_locals_count = 0;
  ctrl.pos.begin = f;
  ctrl.pos.ip = f + 1;
  ctrl.pos.end = f + ctrl.current_formula_size;
  ctrl.pos.code = nullptr;
  exec_open_level();
  ctrl.pos.base_level = ctrl.call_level;
  ctrl.count_valid = 0;
  if (DecodedFormula* d = exec_decode_formula(f, ctrl.current_formula_size)) {
    DecodedHold hold(d);
    ctrl.pos.code = d;
    exec_items();
  } else {
    exec_items_plain();
  }
  ctrl.run_flag = 1;
  ctrl.pos = saved_pos;
  ctrl.block_locals_count = saved_locals;
  ctrl.lazy_level = saved_lazy;
  // Back to the level at entry even when broken code left levels open.
  ctrl.call_level = saved_level;
  ctrl.count_valid = saved_valid;
}

void exec_block() {
  int16_t saved_lazy = exec_block_begin();
  exec_items();
  exec_block_end(saved_lazy);
}

void lazy_form_enter() {
  exec_open_level();
  for (;;) {
    if (ctrl.pos.ip >= ctrl.pos.end) exec_bad_code();
    uint8_t b = *ctrl.pos.ip;
    err_assert(b != BC_END, "VO_CTRL", 30);
    if (b == BC_OPEN) break;
    size_t n = bc_item_length(ctrl.pos.ip, ctrl.pos.end);
    if (n == 0) exec_bad_code();
    ctrl.pos.ip += n;
  }
  ctrl.pos.ip++;
  if (ctrl.pos.ip >= ctrl.pos.end) exec_bad_code();
  err_assert(*ctrl.pos.ip == BC_LAZY, "VO_CTRL", 40);
  ctrl.pos.ip++;
}

int lazy_skip() {
  uint8_t prev = exec_prev_byte();
  if (prev != BC_LAZY) {
    err_assert(prev == BC_CLOSE, "VO_CTRL", 60);
    return 0;
  }
  if (ctrl.pos.end - ctrl.pos.ip < 2) exec_bad_code();
  uint16_t distance = bc_get_u16(ctrl.pos.ip);
  if (ctrl.pos.end - ctrl.pos.ip <= distance) exec_bad_code();
  const uint8_t* ender = ctrl.pos.ip + distance;
  err_assert(*ender == BC_LAZY || *ender == BC_CLOSE, "VO_CTRL", 50);
  ctrl.pos.ip = ender + 1;
  return *ender == BC_LAZY;
}

void lazy_form_exit() {
  err_require(exec_prev_byte() == BC_CLOSE, 18910);
  ctrl.call_level--;
  ctrl.run_flag = 1;
}

InterpState interp_save() {
  InterpState s;
  s.stack_top = ctrl.stack_top;
  s.call_level = ctrl.call_level;
  s.call_base = ctrl.function_call_base;
  s.arg_count = ctrl.function_argument_count;
  s.locals_base = ctrl.block_locals_base;
  s.locals_count = ctrl.block_locals_count;
  s.lazy_level = ctrl.lazy_level;
  s.pos = ctrl.pos;
  s.calc_row = tbl_view.calc_row;
  s.calc_col = tbl_view.calc_col;
  s.cell_base_row = ctrl.cell_base_row;
  s.cell_base_col = ctrl.cell_base_col;
  return s;
}

void err_report(ErrorCode code, const InterpState& s) {
  ctrl.silent_mode = 0;
  if (code != ERR_SILENT) {
    if (ctrl_hooks.db_release_locks) ctrl_hooks.db_release_locks();
    trace_off();
    // The two report lines name the running function and the failing item, so they are
    // made before the state below goes back.
    err_report_show(code, s);
  }
  while (ctrl.stack_top > s.stack_top && ctrl.stack_top > 0)
    value_release(&ctrl.value_stack[ctrl.stack_top--]);
  ctrl.stack_top = s.stack_top;
  ctrl.call_level = s.call_level;
  ctrl.function_call_base = s.call_base;
  ctrl.function_argument_count = s.arg_count;
  ctrl.block_locals_base = s.locals_base;
  ctrl.block_locals_count = s.locals_count;
  ctrl.lazy_level = s.lazy_level;
  ctrl.pos = s.pos;
  // The report has named the cell that failed; the cell being computed goes back with the rest.
  tbl_view.calc_row = s.calc_row;
  tbl_view.calc_col = s.calc_col;
  ctrl.cell_base_row = s.cell_base_row;
  ctrl.cell_base_col = s.cell_base_col;
  ctrl.count_valid = 0;
  ctrl.run_flag = 1;
  if (ctrl_hooks.db_unpin_all) ctrl_hooks.db_unpin_all();
  // A silent stop shows nothing, but whatever question stood on the lines is taken away.
  if (code == ERR_SILENT) err_report_show(code, s);
}

// --- formulas being run -------------------------------------------------------------------

namespace {
// The runs in progress, outermost first: the formula each reads and whether its owner let go
// of it. Runs nest only through formulas, each of which opens an argument level.
struct RunningFormula {
  const uint8_t* formula;
  bool released;
};
RunningFormula running[CALL_LEVEL_MAX + 2];
int running_depth = 0;
}  // namespace

FormulaRun::FormulaRun() {
  err_require(running_depth < static_cast<int>(std::size(running)), 18808);
  index = running_depth++;
  running[index] = RunningFormula{nullptr, false};
}

FormulaRun::~FormulaRun() {
  finish();
  running_depth = index;
}

void FormulaRun::start(const uint8_t* f) { running[index] = RunningFormula{f, false}; }

bool FormulaRun::finish() {
  RunningFormula& r = running[index];
  bool freed = r.formula && r.released;
  if (freed) {
    // A run that failed leaves the instruction pointer on its failing item for the report.
    if (ctrl.pos.begin == r.formula) ctrl.pos = ExecPos{};
    if (ctrl.current_formula == r.formula) exec_set_formula(nullptr);
    formula_free(const_cast<uint8_t*>(r.formula));
  }
  r = RunningFormula{nullptr, false};
  return freed;
}

void exec_release_formula(void* f) {
  if (!f) return;
  // The outermost run of the code is the last to end.
  for (int i = 0; i < running_depth; i++)
    if (running[i].formula == f) {
      running[i].released = true;
      return;
    }
  formula_free(f);
}

// --- actions ------------------------------------------------------------------------------

void frame_set_scope(FrameRecord* frame) { frame_state.scope_frame = frame; }

int16_t action_run(const uint8_t* formula, FrameRecord* frame, int16_t key) {
  if (!formula || (ctrl.silent_mode && (key == KEY_ENTER || key == KEY_ESC))) return key;
  // The action may replace or delete itself, or its frame, before it ends.
  FormulaRun run;
  run.start(formula);
  FrameRecord* saved_scope = frame_state.scope_frame;
  uint8_t saved_count = ctrl.function_argument_count;
  int16_t saved_base = ctrl.function_call_base;
  // The action must see the line being typed in the text.
  edit_detach(true);
  stack_push_frame(frame);
  int16_t base = ctrl.stack_top;
  // Kept as a user-function call keeps it, so that the walk of the running functions
  // (exec_frame_running) goes on below the action to the function that ran it.
  ctrl.call_records[base] = CallRecord{saved_scope, saved_count, static_cast<uint8_t>(saved_base)};
  stack_push_frame(frame);
  stack_push_integer(key);
  ctrl.function_argument_count = 2;
  ctrl.function_call_base = base;
  trace_show_call(1);
  frame_set_scope(frame);
  err_assert(formula[0] == VT_FORMULA, "VS_CTRL", 30);
  ctrl.cell_base_row = 0;
  ctrl.cell_base_col = 0;
  exec_set_formula(formula);
  exec_formula();
  err_assert(ctrl.stack_top == base + 3, "VS_CTRL", 40);
  StackSlot* result = &ctrl.value_stack[ctrl.stack_top];
  if (ctrl.trace_mode) trace_show_result(frame_is_live(frame) ? frame->name : nullptr);
  int16_t answer = (value_coerce(result, VT_INTEGER) && result->value.integer != 0) ? key : 0;
  stack_drop(4);
  frame_set_scope(saved_scope);
  ctrl.function_argument_count = saved_count;
  ctrl.function_call_base = saved_base;
  return answer;
}

void frame_run_action(int16_t n, FrameRecord* frame) {
  auto formula = static_cast<const uint8_t*>(frame_get_action(frame, n));
  if (formula) action_run(formula, frame, 1);
}

void action_load_group() {
  FrameRecord* c = frame_state.current_container;
  ctrl.group_owner = c;
  for (int i = 0; i < 3; i++)
    ctrl.group_actions[i] =
        c ? static_cast<uint8_t*>(frame_get_action(c, static_cast<int16_t>(ACT_KEYS_SPECIAL + i)))
          : nullptr;
}

// The group actions are read from the container at each key rather than from the cache: a
// cached formula outlives its replacement by any path that forgets to refresh it.
int16_t action_run_key(int16_t key) {
  ctrl.action_ran = 0;
  if (!ctrl.key_actions_on || key == KEY_LINE_END) return key;
  FrameRecord* c = frame_state.current_container;
  if (!c) return key;
  action_load_group();
  const uint8_t* action = key <= 0 ? static_cast<const uint8_t*>(frame_get_action(c, key))
                                   : ctrl.group_actions[ACT_KEYS_CHAR - ACT_KEYS_SPECIAL];
  if (!action && key < 0) action = ctrl.group_actions[0];
  if (!action) action = ctrl.group_actions[ACT_KEYS_ALL - ACT_KEYS_SPECIAL];
  if (!action) return key;
  int16_t r = action_run(action, c, key);
  ctrl.action_ran = 1;
  // What the action wrote there (a traced call, a hint) gives way to the standing texts.
  msg_restore();
  return r;
}

// --- trace --------------------------------------------------------------------------------

namespace {
// A line under construction, cut at its size.
struct TraceLine {
  uint8_t buf[256];
  size_t n = 0;
  void add(const uint8_t* s) {
    while (s && *s && n + 1 < sizeof buf) buf[n++] = *s++;
    buf[n] = 0;
  }
  void add(const char* s) { add(reinterpret_cast<const uint8_t*>(s)); }
};
}  // namespace

void trace_off() {
  ctrl.trace_mode = 0;
  ctrl.trace_frame = nullptr;
}

void trace_value_text(const StackSlot* v, uint8_t* buf, size_t n) {
  if (n == 0) return;
  TraceLine line;
  char num[NUM_TEXT_MAX];
  switch (v->type) {
    case VT_ERROR: line.add("<ОШ>"_cp); break;
    case VT_EMPTY: break;
    case VT_NUMBER:
      if (std::isfinite(v->value.number)) {
        num_format15(v->value.number, num);
        line.add(num);
      } else {
        line.add("<??" "?>");
      }
      break;
    case VT_STRING:
      line.add("\"");
      line.add(slot_string(*v));
      line.add("\"");
      break;
    case VT_PICTURE: line.add("<РИСУНОК>"_cp); break;
    case VT_TEXT: {
      TextObject* t = slot_text(*v);
      line.add("Текст["_cp);
      if (t && t->line_at) line.add(txt_line_text(t->line_at));
      line.add("]...");
      break;
    }
    case VT_INTEGER:
      std::snprintf(num, sizeof num, "%d", v->value.integer);
      line.add(num);
      break;
    case VT_SET: line.add("<МНОЖЕСТВО>"_cp); break;
    case VT_FORMULA: line.add("<ФОРМУЛА>"_cp); break;
    case VT_RANGE: {
      const CellRange& r = v->value.range;
      uint8_t address[TBL_ADDRESS_SIZE];
      tbl_cell_address_text(address, r.table, r.row1, r.col1, false);
      line.add(address);
      line.add(":");
      tbl_cell_address_text(address, r.table, r.row2, r.col2, false);
      line.add(address);
      break;
    }
    case VT_FRAME:
      if (frame_is_live(slot_frame(*v))) line.add(slot_frame(*v)->name);
      else line.add("<??" "?>");
      break;
    default: line.add("<??" "?>"); break;
  }
  size_t k = line.n < n - 1 ? line.n : n - 1;
  std::memcpy(buf, line.buf, k);
  buf[k] = 0;
}

void trace_show_call(int kind) {
  if (ctrl.trace_mode != 2) return;
  uint8_t op = exec_prev_byte();
  if (kind == 0) {
    // In the executor only an operation has a header; 3, 6 and 7 have no keyword: they are no
    // operation and raise 619 when their handler runs.
    if (op < 1 || op > BC_OP_LAST || (op != BC_CALL && !keyword_op_name(op))) return;
  } else {
    // An action run and a key frame's call have their header whenever the full trace is on:
    // the byte before the instruction pointer belongs to whatever formula ran last.
    op = BC_CALL;
  }
  // A call's result line comes with the called frame's name when it returns; the flag would
  // only make the first step inside the call write the top value as its result.
  ctrl.trace_shown = op != BC_CALL;
  TraceLine line;
  if (kind == 1) {
    // The action's frame and key are its two arguments, just pushed.
    const StackSlot& key = ctrl.value_stack[ctrl.stack_top];
    FrameRecord* f = slot_frame(ctrl.value_stack[ctrl.stack_top - 1]);
    if (key.value.integer < 0) {
      line.add("Локальное действие клавиши "_cp);
      line.add(mac_key_text(key.value.integer));
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "%d", key.value.integer);
      line.add("Групповое действие клавиши "_cp);
      line.add(text);
    }
    line.add(" в рамке "_cp);
    if (frame_is_live(f)) line.add(f->name);
    trace_output(line.buf, " . . ."_cp);
    return;
  }
  // A key frame is called with the key as its one argument.
  int16_t count = kind == 2 ? 1 : ctrl.count_valid ? ctrl.arg_count[ctrl.call_level + 1] : 0;
  if (count < 0 || count > ctrl.stack_top) count = 0;
  if (op == BC_CALL) {
    const StackSlot& callee = ctrl.value_stack[ctrl.stack_top - count];
    if (callee.type == VT_FRAME && frame_is_live(slot_frame(callee))) line.add(slot_frame(callee)->name);
  } else {
    line.add(keyword_op_name(op));
  }
  line.add("(");
  if (keyword_is_special_form(op)) {
    ctrl.trace_shown = 0;
  } else {
    uint8_t value[128];
    for (int16_t i = 0; i < count; i++) {
      if (i > 0) line.add(",");
      // Passwords of the area operations show as "***".
      trace_argument_text(op, i, &ctrl.value_stack[ctrl.stack_top - count + 1 + i], value,
                          sizeof value);
      line.add(value);
    }
    line.add(")");
  }
  trace_output(line.buf, " . . ."_cp);
}

void trace_show_result(const uint8_t* name) {
  if (ctrl.trace_mode != 2 || (!ctrl.trace_shown && !name)) return;
  ctrl.trace_shown = 0;
  TraceLine line;
  if (name) {
    line.add(name);
    line.add("() = ");
  } else {
    line.add(" = ");
  }
  if (ctrl.stack_top > 0) {
    uint8_t value[200];
    trace_value_text(&ctrl.value_stack[ctrl.stack_top], value, sizeof value);
    line.add(value);
  }
  trace_output(nullptr, line.buf);
}

void trace_show_key(int16_t key) {
  if (!ctrl.trace_mode || key == KEY_NONE) return;
  speaker_tone(4000, 4);
  trace_output(mac_key_text(key), nullptr);
}

int16_t trace_output(const uint8_t* first, const uint8_t* second) {
  FrameRecord* f = ctrl.trace_frame;
  if (!f) {
    // On the message lines the trace waits for the user: a blank goes on, any other key ends
    // the tracing. Read as DOS read characters, so an extended key gives its scan code.
    msg_show_message(first);
    msg_show_hint(second);
    uint16_t word = pf_bios_key_read();
    uint8_t ch = static_cast<uint8_t>(word & 0xFF);
    if (ch != ' ') trace_off();
    return static_cast<int16_t>(ch ? ch : word >> 8);
  }
  frame_check(f);
  TextObject* t = f->content.text;
  if (t && t->kind == TXT_KIND) {
    txt_insert_line(t, 0, first ? first : second);
    txt_next(t);
  }
  f->flags |= FRAME_MODIFIED | FRAME_REDRAW;
  return 0;
}
