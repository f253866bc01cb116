// The formula interpreter: value stack with argument check and coercion, the executor that
// runs compiled formulas through the OperationTable, action runs and the trace. Every
// operation of every subsystem takes its arguments through args_take and pushes its result
// here; the frame and key loops run actions through action_run and frame_run_action.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/er.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_opcode.h"
#include "platform/pf_signal.h"

struct FrameRecord;
struct TextObject;
struct TableHeader;
struct SetCursor;
struct DecodedFormula;

// The executor's small steps, which its loops need inline however large the loop is (both our
// compilers know the attribute).
#define EXEC_INLINE [[gnu::always_inline]] inline

// Value types; the same codes are the language's type constants and the frame types.
enum ValueType : uint8_t {
  VT_ERROR = 1,    // no value: an error value, a formula frame's value, a released slot
  VT_EMPTY = 2,    // ПУСТО
  VT_NUMBER = 3,   // IEEE double
  VT_STRING = 4,   // NUL-terminated CP866 string
  VT_PICTURE = 5,  // TextObject holding G-code
  VT_TEXT = 6,     // TextObject
  VT_INTEGER = 7,  // 16-bit signed; also the logical values 0 and 1
  VT_SET = 9,      // SetCursor
  VT_FORMULA = 10, // FormulaObject (byte 10, code, 00)
  VT_RANGE = 11,   // CellRange
  VT_FRAME = 12,   // FrameRecord
};
inline constexpr uint8_t VT_ANY = 0;  // args_take: any type

// A rectangle of cells of one table, rows and columns counted from 0.
struct CellRange {
  TableHeader* table;
  int16_t row1, col1, row2, col2;
};

union SlotValue {
  double number;
  int16_t integer;
  void* pointer;  // string, picture, text, set cursor, formula, frame
  CellRange range;
};

struct StackSlot {
  uint8_t type;  // ValueType
  uint8_t owns;  // 1: the slot frees its heap data when released
  SlotValue value;
};

// What the caller of a user function had, kept beside its callee slot (indexed like the
// stack) rather than in it, so that the slots every operation copies stay small.
struct CallRecord {
  FrameRecord* scope;
  uint8_t arg_count;
  uint8_t base;
};

inline uint8_t* slot_string(const StackSlot& s) { return static_cast<uint8_t*>(s.value.pointer); }
inline FrameRecord* slot_frame(const StackSlot& s) { return static_cast<FrameRecord*>(s.value.pointer); }
inline TextObject* slot_text(const StackSlot& s) { return static_cast<TextObject*>(s.value.pointer); }
inline SetCursor* slot_set(const StackSlot& s) { return static_cast<SetCursor*>(s.value.pointer); }
inline uint8_t* arg_string(const SlotValue& v) { return static_cast<uint8_t*>(v.pointer); }
inline FrameRecord* arg_frame(const SlotValue& v) { return static_cast<FrameRecord*>(v.pointer); }
inline TextObject* arg_text(const SlotValue& v) { return static_cast<TextObject*>(v.pointer); }

inline constexpr int16_t STACK_SLOTS = 146;       // slot 0 is never used
inline constexpr int16_t STACK_VALUES_MAX = 145;
inline constexpr int16_t CALL_LEVEL_MAX = 159;    // argument levels
inline constexpr int ARGS_MAX = 9;                // the most arguments any operation takes

// Where the executor reads: the running formula's code, bounded by its block.
struct ExecPos {
  const uint8_t* ip;     // next bytecode item
  const uint8_t* begin;  // the formula's first byte (the 10)
  const uint8_t* end;    // one past the last byte that may be read
  int16_t base_level;    // argument level the formula opened; its ) may not close below it
  DecodedFormula* code;  // the formula decoded for the fast loop (vs_decode.h), or none
};

// The interpreter state that traps save and the error report restores.
struct InterpState {
  int16_t stack_top;
  int16_t call_level;
  int16_t call_base;     // function_call_base
  uint8_t arg_count;     // function_argument_count
  int16_t locals_base;   // block_locals_base
  uint8_t locals_count;  // block_locals_count
  int16_t lazy_level;
  ExecPos pos;
  int16_t calc_row, calc_col;  // the cell a recalculation computes (tbl_view), -1 when none
  int16_t cell_base_row, cell_base_col;
};

// The interpreter's registers, one record so that a test can start from a fresh one.
struct CtrlContext {
  StackSlot value_stack[STACK_SLOTS];
  int16_t stack_top;                 // index of the newest value, 0 when empty
  CallRecord call_records[STACK_SLOTS];  // of the callee slots of user-function calls
  SlotValue argument_area[ARGS_MAX]; // filled by args_take

  const uint8_t* current_formula;    // the formula to run next
  uint32_t current_formula_size;     // its block size (bound of every read)
  ExecPos pos;                       // instruction pointer of the running formula
  uint8_t run_flag;
  int16_t call_level;                // argument level, 1 at start
  int16_t arg_count[CALL_LEVEL_MAX + 2];  // one count per level
  int16_t lazy_level;                // level where the innermost lazy argument block ends
  uint8_t count_valid;               // a ) has just closed a level whose count an operation may read
  int16_t block_locals_base;         // stack index just below the locals of the innermost Блок
  uint8_t block_locals_count;
  int16_t cell_base_row, cell_base_col;  // the cell whose formula runs

  uint8_t function_argument_count;   // running user function
  int16_t function_call_base;        // its callee slot, 0 when none

  uint8_t trace_mode;                // 0 off, 1 key journal, 2 full trace
  FrameRecord* trace_frame;          // text frame receiving trace lines, or none
  uint8_t trace_shown;               // the current call's header line was written

  uint8_t silent_mode;
  uint8_t key_actions_on;            // local and group key actions run only while set
  uint8_t action_ran;                // action_run_key found an action for the key
  int16_t current_key;
  FrameRecord* group_owner;          // container whose group actions action_load_group took
  uint8_t* group_actions[3];         // its actions 21, 22, 23

  uint16_t random_state;             // Случай
};
extern CtrlContext ctrl;
void ctrl_reset();  // empty stack, level 1, no trace, random state 1

// Services of the database and the operations, filled by their init functions. Unset, set
// values and a number frame's edit text raise error 99905 (not part of this build); the lock
// release and the unpin do nothing, as no area can be open.
struct CtrlHooks {
  void (*set_free)(SetCursor* s);                  // a set cursor with its bound keys
  SetCursor* (*set_copy)(const SetCursor* s);
  void (*db_release_locks)();                      // after a reported error
  void (*db_unpin_all)();                          // after every caught error
  // The number a number frame's edit text stands for, in the frame's format (the
  // operations' format_parse_number).
  double (*parse_number)(uint8_t format, const uint8_t* text);
  // Присв's handler, whose assignment to a local of Блok (exec_assign_local) the decoded loop
  // runs itself while the table holds it; unset, every Присв goes to its handler.
  void (*assign_handler)();
};
extern CtrlHooks ctrl_hooks;

// --- value stack --------------------------------------------------------------------------
StackSlot* stack_push(uint8_t type);  // 18108 when 145 values are held
void stack_push_empty();
void stack_push_number(double x);
void stack_push_integer(int16_t n);
void stack_push_pointer(uint8_t type, void* p, uint8_t owns);  // null pushes ПУСТО
void stack_push_frame(FrameRecord* f);
void stack_push_string(const uint8_t* s, uint8_t owns);
void stack_push_range(const CellRange& r);
void stack_release_slot(int16_t k);
void stack_drop(int16_t count);         // releases and drops the newest values
inline StackSlot& stack_slot(int16_t k) { return ctrl.value_stack[k]; }
inline StackSlot& stack_top_slot() { return ctrl.value_stack[ctrl.stack_top]; }

// The heap data of an owning slot freed (value_release) or of a borrowing slot copied
// (value_make_owned); the inline steps below call them only where there is such data, so that
// numbers, integers, frames and ranges cost no call.
void value_free_data(StackSlot* v);
void value_copy_data(StackSlot* v);
inline constexpr unsigned VALUE_TYPES_WITH_DATA =
    1u << VT_STRING | 1u << VT_PICTURE | 1u << VT_TEXT | 1u << VT_SET;
EXEC_INLINE bool value_type_has_data(uint8_t type) {
  return type < 16 && ((VALUE_TYPES_WITH_DATA >> type) & 1u) != 0;
}
EXEC_INLINE void value_release(StackSlot* v) {
  if (v->owns) {
    v->owns = 0;
    if (value_type_has_data(v->type)) value_free_data(v);
  }
  v->type = VT_ERROR;
}
EXEC_INLINE void value_make_owned(StackSlot* v) {
  if (!v->owns && value_type_has_data(v->type)) value_copy_data(v);
  v->owns = 1;
}
void value_resolve(StackSlot* v);
uint8_t value_resolve_number(StackSlot* v);  // 3, 7 or 0

// Присв's last step: the value in slot t + 1, borrowed now (its data belong to the variable,
// frame or cells it went to), takes the target's place in slot t on top.
EXEC_INLINE void exec_assign_leave_result(int16_t t) {
  StackSlot& target = ctrl.value_stack[t];
  StackSlot& value = ctrl.value_stack[t + 1];
  value_release(&target);
  target.type = value.type;
  target.owns = 0;
  target.value = value.value;
  value.type = VT_ERROR;
  value.owns = 0;
  ctrl.stack_top = t;
}

// Присв to local k of the innermost Блок of the value above the target in slot t (4817 for a
// local that is not there). The object the local holds already stays as it is; any other value
// is copied when borrowed before the old one goes, since it may be the old value's own data.
EXEC_INLINE void exec_assign_local_at(int16_t k, int16_t t) {
  StackSlot& var = ctrl.value_stack[ctrl.block_locals_base + k];
  StackSlot& value = ctrl.value_stack[t + 1];
  StackSlot& target = ctrl.value_stack[t];
  if (!value_type_has_data(value.type) && !value_type_has_data(var.type) &&
      !value_type_has_data(target.type)) {
    // Nothing to copy or free: the steps below come to this.
    var.type = value.type;
    var.owns = 1;
    var.value = value.value;
    target.type = value.type;
    target.owns = 0;
    target.value = value.value;
    value.type = VT_ERROR;
    value.owns = 0;
    ctrl.stack_top = t;
    return;
  }
  bool object = var.type == VT_STRING || var.type == VT_PICTURE || var.type == VT_TEXT;
  if (!(object && var.type == value.type && var.value.pointer == value.value.pointer)) {
    value_make_owned(&value);
    value_release(&var);
    var.type = value.type;
    var.value = value.value;
    var.owns = 1;
    value.owns = 0;
  }
  exec_assign_leave_result(t);
}
EXEC_INLINE void exec_assign_local(int16_t k, int16_t t) {
  err_require(k >= 1 && k <= ctrl.block_locals_count, 4817);
  exec_assign_local_at(k, t);
}
int value_coerce(StackSlot* v, uint8_t type);
int value_string_to_frame(StackSlot* v);
int value_string_to_text(StackSlot* v);
void value_of_cell(StackSlot* v);
void value_of_frame(StackSlot* v);
// The 16-bit integer of a number as the conversions make it: saturated, truncated to zero.
int16_t value_number_to_integer(double x);

// Only a range fills the whole value: the others are copied by the size of a double or a
// pointer, the size they were written with, so that the read is not held up behind that write.
EXEC_INLINE void slot_value_copy(SlotValue* to, uint8_t type, const SlotValue& from) {
  if (type == VT_RANGE) *to = from;
  else __builtin_memcpy(to, &from, sizeof(double) > sizeof(void*) ? sizeof(double) : sizeof(void*));
}

// args_take(must, count, type1, ..., typeN): 1, or 0 when must is 0 and the check fails.
int args_take_list(int must, int count, const uint8_t* types);
template <class... T>
int args_take(int must, int count, T... types) {
  const uint8_t list[] = {static_cast<uint8_t>(types)..., 0};
  return args_take_list(must, count, list);
}
// One argument of `type` and an optional integer after it (18310 or 18211 when the call fits
// neither): how many were taken; the integer, when given, in *value (left as it is otherwise).
int args_take_optional_integer(uint8_t type, int16_t* value);
// Count of the call being made: the level just closed.
int16_t args_count();

// --- executor -----------------------------------------------------------------------------
// A handler takes no parameters: it reads its operand bytes through the instruction pointer.
using OpHandler = void (*)();
extern std::array<OpHandler, 256> operation_table;
struct OpRegistration {
  uint8_t code;  // a BytecodeItem or an OpCode
  OpHandler handler;
};
// The handlers operation_table starts with: the kernel's items and operations.
extern const std::span<const OpRegistration> kernel_handlers;
// Layers above the kernel install their operations' handlers here at start-up.
void exec_register(uint8_t opcode, OpHandler h);
void exec_not_built();  // an operation that is not part of this build: error 99905

// Makes f (a heap block: byte 10, code, 00) the formula to run next; sized runs a formula kept
// outside the heap.
void exec_set_formula(const uint8_t* f);
void exec_set_formula_sized(const uint8_t* f, uint32_t size);
void exec_formula();
void exec_block();
// Runs items from the instruction pointer until an end item, or the item that ends the running
// lazy argument, clears run_flag: in the decoded form when the formula has one (vs_decode.h),
// item by item otherwise.
void exec_items();
void exec_open_level();
// DOS's console check at each formula run and loop pass: where a pending Ctrl-Break acts.
void exec_console_break();  // the Ctrl-Break question, for a pending break
EXEC_INLINE void exec_console_check() {
  if (pf_console_check_quick()) exec_console_break();
}
// Bounded reads of the running formula's operand bytes; a formula that ends early raises 18415.
uint8_t exec_read_u8();
int16_t exec_read_i16();
uint16_t exec_read_u16();
uint32_t exec_read_u32();
double exec_read_f64();
const uint8_t* exec_read_string();  // inline NUL-terminated string
// The byte before the instruction pointer, 0 at the formula's start.
inline uint8_t exec_prev_byte() {
  if (!ctrl.pos.ip || ctrl.pos.ip <= ctrl.pos.begin) return 0;
  return ctrl.pos.ip[-1];
}

// exec_block's steps before and after the items of its argument: the lazy level it replaced.
// The argument's distance word is passed over; the items find their own end.
EXEC_INLINE int16_t exec_block_begin() {
  int16_t saved_lazy = ctrl.lazy_level;
  ctrl.lazy_level = ctrl.call_level;
  err_require(exec_prev_byte() == BC_LAZY, 18610);
  if (ctrl.pos.end - ctrl.pos.ip < 2) err_raise(18415);
  ctrl.pos.ip += 2;
  return saved_lazy;
}
EXEC_INLINE void exec_block_end(int16_t saved_lazy) {
  ctrl.run_flag = 1;
  ctrl.lazy_level = saved_lazy;
}

void lazy_form_enter();
int lazy_skip();
void lazy_form_exit();

InterpState interp_save();
// Restores the state saved with a trap after an error (and, for codes other than 1, reports it
// first).
void err_report(ErrorCode code, const InterpState& s);

// --- formulas being run -------------------------------------------------------------------
// An action or a cell formula may give up its own code while the executor reads it (УстФормулу
// or ALT-F10 replacing the action, its frame deleted, its cell assigned). Each run of one is
// entered here, and the owner lets go through exec_release_formula: code that a run reads is
// freed when the outermost run reading it ends, whichever way it ends.
struct FormulaRun {
  int index;
  FormulaRun();  // 18808 past the depth that nested runs can reach
  ~FormulaRun();
  void start(const uint8_t* f);  // the formula this run reads from now on
  // The run is over: the formula goes now if its owner let go of it (true then), and nothing
  // the error report reads is left pointing into it.
  bool finish();
  FormulaRun(const FormulaRun&) = delete;
  FormulaRun& operator=(const FormulaRun&) = delete;
};
// A formula (or formula text) its owner no longer holds: freed at once unless a run reads it.
void exec_release_formula(void* f);

// --- actions ------------------------------------------------------------------------------
int16_t action_run(const uint8_t* formula, FrameRecord* frame, int16_t key);
void frame_run_action(int16_t n, FrameRecord* frame);
void frame_set_scope(FrameRecord* frame);
int16_t action_run_key(int16_t key);
void action_load_group();

// --- trace --------------------------------------------------------------------------------
void trace_off();  // mode 0, no trace frame: the error report and the Ctrl-Break question
void trace_show_call(int kind);
void trace_show_result(const uint8_t* name);
void trace_show_key(int16_t key);
int16_t trace_output(const uint8_t* first, const uint8_t* second);
// Value text of a slot (CP866, NUL-terminated) into buf of size n.
void trace_value_text(const StackSlot* v, uint8_t* buf, size_t n);

// --- handlers of the kernel's items and operations (the OperationTable's entries) ----------
// Structural items and control forms (vs_optab.cpp).
void opc_end();            // 00
void opc_open();           // (
void opc_close();          // )
void opc_lazy_start();     // BB: ends the running lazy argument
void opc_comma();          // ,
void opc_sequence();       // ;
void opc_empty_args();     // D9
void opc_layout();         // CF, D0
void opc_layout_break();   // D1, D2
void opc_deleted();        // 3, 6, 7, E0..FF: 619
void opc_block();          // Блок
void opc_in_frame();       // Врамке
void opc_choice();         // Выбор
void opc_if();             // Если
void opc_trap();           // Ловушка
void opc_repeat();         // Повтор
void opc_local();          // Пер
void opc_error();          // Ошибка
void opc_nothing();        // Ничего
void opc_hint();           // Подсказка
void opc_result();         // Результат
// Operand items, operators and Тип (vs_oper.cpp).
void opc_number();
void opc_integer();
void opc_constant();
void opc_heap_string();
void opc_inline_string();
void opc_frame_name();     // DA
void opc_member_name();    // DB
void opc_or();
void opc_and();
void opc_not();
void opc_eq();
void opc_ne();
void opc_le();
void opc_lt();
void opc_ge();
void opc_gt();
void opc_add();
void opc_sub();
void opc_mul();
void opc_div();
void opc_pow();
void opc_negate();
void opc_plus();
void opc_type();           // Тип
// Mathematical built-ins (vs_math.cpp).
void opc_sin();
void opc_cos();
void opc_tg();
void opc_ctg();
void opc_arcsin();
void opc_arccos();
void opc_arctg();
void opc_sh();
void opc_ch();
void opc_ln();
void opc_exp();
void opc_sqrt();
void opc_abs();
void opc_round();          // Окр
void opc_floor();          // Цел
void opc_ceil();           // БольЦел
void opc_remainder();      // Ост
void opc_random();         // Случай

// Operand steps of the operators, shared with the mathematical built-ins.
enum OprCase : int { OPR_NUMBERS = 1, OPR_BOTH_EMPTY = 2, OPR_LEFT_EMPTY = 3, OPR_RIGHT_EMPTY = 4 };
int opr_prepare_binary();    // OprCase; raises 17412 for other operand pairs
uint8_t opr_prepare_unary(); // 1 number, 2 integer; raises 17412 otherwise
[[noreturn]] void opr_fail();
void opr_number_pop(double x);
void opr_integer_pop(int16_t n);
void opr_empty_pop();
void opr_number_in_place(double x);
void opr_integer_in_place(int16_t n);
