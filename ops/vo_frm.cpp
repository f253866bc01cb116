// Frame operations of formulas (VO_FRM): Создать, Уничтожить, Очистить, the moves along the
// frame tree, Рамка, Переставить, Войти, Выйти, УстТек, Указать, the assignment and the frame
// attributes, opening, closing and adjusting frames, and the lock forms of Открыть and Закрыть.
// Installed in the operation table by vo_frm_init; the container and main loops call
// frm_op_enter and frm_op_leave.
#include "ops/vo_frm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_pic.h"
#include "kernel/vs_run.h"
#include "kernel/vs_tbl.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_win.h"
#include "db/vm_rec.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_tbl.h"
#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_term.h"

// Refusals of Уничтожить: the current container or one of its ancestors, the shell, a frame
// whose action runs (its frame is held on the value stack below the arguments).
inline constexpr ErrorCode FRM_ERR_DELETE_IN_USE = 4712;
inline constexpr ErrorCode FRM_ERR_NO_PARENT = 4418;

FrmHooks frm_hooks;

static bool frm_is_ancestor_or_self(const FrameRecord* a, const FrameRecord* f) {
  for (; f; f = f->parent)
    if (f == a) return true;
  return false;
}

static void frm_draw(FrameRecord* f) {
  if (f) frame_draw(f);
}

// The argument slot i (0 for the first) of the call just taken.
static StackSlot& frm_arg_slot(int i) { return ctrl.value_stack[ctrl.stack_top + 1 + i]; }

// Leaves the first argument of the call just taken as the result.
static void frm_keep_first_arg() { ctrl.stack_top++; }

bool frm_off_active_path(const FrameRecord* f) {
  while (f && f != frame_state.current_container) {
    if (!frame_is_container(f->type)) return true;
    f = f->content.child;
  }
  return f == nullptr;
}

void frm_mark_redraw(FrameRecord* f) {
  if (!f) return;
  f->flags |= FRAME_REDRAW;
  if (f->type == VT_RANGE && f->content.table) f->content.table->redraw_mask = TBL_REDRAW_ALL;
}

// --- creation, deletion, clearing --------------------------------------------------------

static void op_create() {
  args_take(1, 9, VT_FRAME, VT_STRING, VT_INTEGER, VT_INTEGER, VT_INTEGER, VT_INTEGER,
            VT_INTEGER, VT_INTEGER, VT_INTEGER);
  SlotValue* a = ctrl.argument_area;
  FrameRecord* parent = arg_frame(a[0]);
  frame_check(parent);
  FrameRecord* f = frame_create(parent, static_cast<uint8_t>(a[2].integer), arg_string(a[1]),
                                static_cast<uint8_t>(a[3].integer), a[4].integer, a[5].integer,
                                static_cast<uint8_t>(a[6].integer),
                                static_cast<uint8_t>(a[7].integer),
                                static_cast<uint8_t>(a[8].integer));
  stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 2));
  stack_push_frame(f);
  frame_run_action(ACT_CREATE, frame_state.current_container);
}

// Deleting a frame that the user is inside, the shell, or a frame whose action is running
// would leave the loops and the interpreter holding freed records.
static void frm_check_deletable(const FrameRecord* f) {
  err_require(!frm_is_ancestor_or_self(f, frame_state.current_container), FRM_ERR_DELETE_IN_USE);
  err_require(!frm_is_ancestor_or_self(f, frame_state.shell_frame), FRM_ERR_DELETE_IN_USE);
  for (int16_t k = 1; k <= ctrl.stack_top; k++) {
    const StackSlot& s = ctrl.value_stack[k];
    if (s.type == VT_FRAME && frame_is_live(slot_frame(s)))
      err_require(!frm_is_ancestor_or_self(f, slot_frame(s)), FRM_ERR_DELETE_IN_USE);
  }
}

static void op_destroy() {
  if (args_take(0, 1, VT_FRAME)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    frm_check_deletable(f);
    frame_delete(f);
    stack_push_empty();
    return;
  }
  args_take(1, 2, VT_STRING, VT_INTEGER);
  uint8_t* name = file_normalize_name(arg_string(ctrl.argument_area[0]), false, 1);
  int gone = pf_delete(reinterpret_cast<const char*>(name)) == 0;
  stack_push_integer(static_cast<int16_t>(gone));
}

static void op_clear() {
  if (args_count() == 1 && ctrl.stack_top >= 1 && stack_top_slot().type == VT_RANGE) {
    args_take(1, 1, VT_RANGE);
    tbl_clear_cells(ctrl.argument_area[0].range);
    frm_keep_first_arg();
    return;
  }
  args_take(1, 1, VT_FRAME);
  // The ОЧИСТКА action uses the stack above the argument: the frame is pushed again.
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_clear(f);
  stack_push_frame(f);
}

// --- moves along the tree ----------------------------------------------------------------

static void op_enclosing() {
  if (args_take(0, 0)) {
    stack_push_frame(frame_state.current_container);
    return;
  }
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  stack_push_frame(f->parent);
}

static void op_current() {
  FrameRecord* f = frame_state.current_container;
  if (!args_take(0, 0)) {
    args_take(1, 1, VT_FRAME);
    f = arg_frame(ctrl.argument_area[0]);
  }
  frame_check(f);
  stack_push_frame(frame_is_container(f->type) ? f->content.child : nullptr);
}

static void op_outer() {
  if (args_take(0, 1, VT_INTEGER)) {
    stack_push_frame(frame_state.shell_frame);
    return;
  }
  args_take(1, 0);
  stack_push_frame(frame_state.root_frame);
}

static void frm_sibling_step(bool forward) {
  int16_t n = 1;
  if (!args_take(0, 1, VT_ANY)) {
    args_take(1, 2, VT_ANY, VT_INTEGER);
    n = ctrl.argument_area[1].integer;
  }
  StackSlot& v = frm_arg_slot(0);
  if (v.type == VT_EMPTY) {
    frm_keep_first_arg();
    return;
  }
  err_require(value_coerce(&v, VT_FRAME) != 0, 2311);
  err_require(n >= 0, 2412);
  FrameRecord* f = slot_frame(v);
  frame_check(f);
  value_release(&v);
  if (n == 0) {
    while (forward ? f->next : f->prev) f = forward ? f->next : f->prev;
  } else {
    for (int16_t i = 0; i < n && f; i++) f = forward ? f->next : f->prev;
  }
  stack_push_frame(f);
}

static void op_next() { frm_sibling_step(true); }
static void op_prev() { frm_sibling_step(false); }

static void op_frame() {
  if (args_take(0, 2, VT_FRAME, VT_STRING)) {
    FrameRecord* c = arg_frame(ctrl.argument_area[0]);
    frame_check(c);
    FrameRecord* child = frame_find_child(c, arg_string(ctrl.argument_area[1]));
    stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 2));
    stack_push_frame(child);
    return;
  }
  if (args_count() == 1 && ctrl.stack_top >= 1 && stack_top_slot().type == VT_RANGE) {
    args_take(1, 1, VT_RANGE);
    TableHeader* t = ctrl.argument_area[0].range.table;
    stack_push_frame(t ? t->owner : nullptr);
    return;
  }
  args_take(1, 1, VT_STRING);
  FrameRecord* f = frame_find(arg_string(ctrl.argument_area[0]));
  stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 1));
  stack_push_frame(f);
}

// Sets every container from the root down to current_container to the child on the way.
static void frm_repair_active_path() {
  for (FrameRecord* f = frame_state.current_container; f && f->parent; f = f->parent)
    f->parent->content.child = f;
}

static void op_reorder() {
  args_take(1, 2, VT_FRAME, VT_FRAME);
  FrameRecord* a = arg_frame(ctrl.argument_area[0]);
  FrameRecord* b = arg_frame(ctrl.argument_area[1]);
  frame_check(a);
  frame_check(b);
  FrameRecord* p = b->parent;
  err_require(p != nullptr, FRM_ERR_NO_PARENT);
  err_require(!frm_is_ancestor_or_self(a, p), 4512);
  err_require(a != b, 4612);
  // The shell stands outside every sibling chain (the root is caught above as an ancestor).
  err_require(a->parent != nullptr, FRM_ERR_NO_PARENT);

  FrameRecord* old_parent = a->parent;
  if (a->prev) a->prev->next = a->next;
  if (a->next) a->next->prev = a->prev;
  if (old_parent->content.child == a) old_parent->content.child = a->prev ? a->prev : a->next;
  a->prev = a->next = nullptr;
  if (a == frame_state.selected_frame) {
    if (old_parent == p) p->content.child = a;
    frame_state.selected_frame = old_parent->content.child;
  }
  a->flags |= FRAME_REDRAW;
  old_parent->flags |= FRAME_REDRAW | FRAME_MODIFIED;
  p->flags |= FRAME_REDRAW | FRAME_MODIFIED;
  if (old_parent != p) {
    a->parent = p;
    a->column = b->column;
    a->row = static_cast<int16_t>(b->row - 2);
  }
  a->next = b;
  a->prev = b->prev;
  if (b->prev) b->prev->next = a;
  b->prev = a;
  if (!p->content.child) p->content.child = a;
  frm_repair_active_path();
  frm_draw(frame_state.current_container);
  stack_push_frame(a);
}

// --- entering, leaving, selecting ---------------------------------------------------------

static void op_set_current();

// Runs another operation of this module as a call with the given frame as its one argument
// (or none) and drops the value it leaves.
static void frm_call(void (*op)(), FrameRecord* arg) {
  int16_t n = 0;
  if (arg) {
    stack_push_frame(arg);
    n = 1;
  }
  ctrl.arg_count[ctrl.call_level + 1] = n;
  ctrl.count_valid = 1;
  op();
  stack_drop(1);
}

// The text of an entered value frame's one line, for a number its formatted text.
static TextObject* frm_line_text(const uint8_t* s) {
  TextObject* t = txt_new(s);
  if (txt_has_current(t)) t->column = static_cast<int16_t>(txt_line_length(t) + txt_line_indent(t));
  return t;
}

static void frm_to_text(FrameRecord* f) {
  switch (f->type) {
    case VT_EMPTY:
      f->content.text = txt_new(nullptr);
      break;
    case VT_NUMBER: {
      uint8_t buf[FORMAT_NUMBER_SIZE] = {0};
      if (f->content.number) format_number(f->display_format, *f->content.number, buf, 0);
      if (f->content.number) mem_free(f->content.number);
      f->content.text = frm_line_text(buf);
      break;
    }
    case VT_STRING: {
      uint8_t* s = f->content.string;
      f->content.text = frm_line_text(s ? s : reinterpret_cast<const uint8_t*>(""));
      if (s) mem_free(s);  // a new string frame holds no string yet
      break;
    }
    default:
      break;
  }
}

// The characters of the text's current line without its indentation ("" when there is none).
static void frm_current_line(const TextObject* t, uint8_t* chars) {
  chars[0] = 0;
  if (!t || !txt_has_current(t)) return;
  uint8_t attrs[TXT_UNPACK_SIZE];
  txt_get_line(t, chars, attrs);
}

static void frm_from_text(FrameRecord* f) {
  if (f->type < VT_EMPTY || f->type > VT_STRING) return;
  TextObject* t = f->content.text;
  uint8_t chars[TXT_UNPACK_SIZE];
  frm_current_line(t, chars);
  if (f->type == VT_STRING) {
    f->content.string = util_str_dup(chars);
  } else if (chars[0]) {
    auto d = static_cast<double*>(mem_alloc(sizeof(double)));
    *d = format_parse_number(f->display_format, chars);
    f->content.number = d;
    f->type = VT_NUMBER;
  } else {
    f->content.any = nullptr;
    f->type = VT_EMPTY;
  }
  txt_free(t);
  frm_mark_redraw(f);
}

void frm_op_enter() {
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  err_require(f->type != VT_FORMULA, 2712);
  ctrl.stack_top++;  // the frame stays as the result
  if (!frm_off_active_path(f)) {
    while (frame_state.current_container != f) {
      FrameRecord* left = frame_state.current_container;
      frm_call(frm_op_leave, nullptr);
      err_require(frame_state.current_container == left->parent, 1812);
    }
    return;
  }
  frm_call(op_set_current, f);
  bool closed = !(f->flags & FRAME_OPEN);
  if (closed) f->flags |= FRAME_OPEN;
  frame_scroll_to_selected();
  if (closed) f->flags &= static_cast<uint8_t>(~FRAME_OPEN);
  frame_state.current_container = f;
  frame_state.selected_frame = nullptr;
  if (frame_is_container(f->type))
    frame_state.selected_frame = f->content.child;
  else
    frm_to_text(f);
  action_load_group();
  frame_draw(f);
  frame_scroll_to_selected();
  if (closed || (f->flags & FRAME_OWN_WINDOW)) frm_mark_redraw(f);
  frame_run_action(ACT_ENTER, f);
}

void frm_op_leave() {
  args_take(1, 0);
  FrameRecord* c = frame_state.current_container;
  err_require(c != nullptr && c->parent != nullptr, 2818);
  if (c->flags & FRAME_OWN_WINDOW) {
    FrameRecord* a = c->parent;
    while (a->parent && !(a->flags & FRAME_OWN_WINDOW)) a = a->parent;
    frm_mark_redraw(a);
  } else if (!(c->flags & FRAME_OPEN)) {
    frm_mark_redraw(c->parent);
  } else if (c->type == VT_FORMULA) {
    frm_mark_redraw(c);
  }
  // The editor writes back the line being typed before the text is read.
  edit_detach(true);
  frame_state.selected_frame = c;
  frame_state.current_container = c->parent;
  frm_from_text(c);
  action_load_group();
  frame_draw(frame_state.current_container);
  stack_push_frame(c);
  frame_run_action(ACT_LEAVE, c);
}

static void frm_select(FrameRecord* f) {
  if (f == frame_state.selected_frame) {
    stack_push_frame(f);
    return;
  }
  FrameRecord* x = f;
  while (x->parent && frm_off_active_path(x->parent)) {
    x->parent->content.child = x;
    x = x->parent;
  }
  err_require(x->parent != nullptr, 3118);
  FrameRecord* top = x->parent;
  while (frame_state.current_container != top) {
    FrameRecord* left = frame_state.current_container;
    frm_call(frm_op_leave, nullptr);
    err_require(frame_state.current_container == left->parent, 3212);
  }
  FrameRecord* old = frame_state.selected_frame;
  top->content.child = x;
  frame_state.selected_frame = x;
  if (!frame_scroll_to_selected() && old && frame_is_live(old))
    for (FrameRecord* s = old->next; s; s = s->next)
      if (frame_overlaps(s, old)) frm_mark_redraw(s);
  while (frame_state.selected_frame != f) {
    FrameRecord* c = frame_state.selected_frame;
    err_assert(c && frame_is_container(c->type), "VO_FRM", 30);
    FrameRecord* cc = c->content.child;
    frm_call(frm_op_enter, c);
    err_require(frame_state.current_container == c, 3312);
    c->content.child = cc;
    frame_state.selected_frame = cc;
  }
  stack_push_frame(frame_state.selected_frame);
}

static void op_set_current() {
  if (args_take(0, 2, VT_FRAME, VT_STRING)) {
    FrameRecord* c = arg_frame(ctrl.argument_area[0]);
    frame_check(c);
    FrameRecord* child = frame_find_child(c, arg_string(ctrl.argument_area[1]));
    stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 2));
    err_require(child != nullptr, 2912);
    if (frm_off_active_path(c)) {
      c->content.child = child;
      stack_push_frame(child);
      return;
    }
    err_require(c == frame_state.current_container, 3012);
    frm_select(child);
    return;
  }
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  frm_select(f);
}

// --- pointing ----------------------------------------------------------------------------

// The answer of the nested loop is taken when it fits what was asked for.
static bool frm_point_fits(KeyCode key, int16_t type) {
  FrameRecord* c = frame_state.current_container;
  if (key == KEY_ESC || type == 0) return true;
  if (!frame_is_container(static_cast<uint8_t>(type))) return c->type == type;
  return frame_is_container(c->type) && frame_state.selected_frame != nullptr;
}

// Runs the nested loop until an answer fits; the key that ended it.
static KeyCode frm_point_loop(int16_t type) {
  for (;;) {
    main_loop();
    KeyCode key = ctrl.current_key;
    if (key == KEY_TIMER) key = KEY_ESC;  // the loop ended on a TIMER only when it counts as ESC
    if (key != KEY_ENTER && key != KEY_ESC) continue;  // no key: run again
    if (frm_point_fits(key, type)) return key;
    disp_beep();
  }
}

// The value the pointing gives, by what the user ended in.
static void frm_point_result(bool flag) {
  FrameRecord* c = frame_state.current_container;
  switch (c->type) {
    case VT_PICTURE:
      if (flag)
        stack_push_number(pic_cursor_position(c));
      else
        stack_push_frame(c);
      return;
    case VT_TEXT:
      if (flag)
        stack_push_pointer(VT_TEXT, c->content.text, 0);
      else
        stack_push_frame(c);
      return;
    case VT_SET:
    case VT_FRAME:
      stack_push_frame(frame_state.selected_frame);
      return;
    case VT_RANGE:
      tbl_point_range(c->content.table);
      return;
    default:
      stack_push_empty();
  }
}

// Back to where the pointing began; a table gets its view and cursor back.
static void frm_point_return(FrameRecord* container, FrameRecord* selected, TableHeader* table,
                             const TblPointMark& mark) {
  if (selected && frame_is_live(selected)) {
    if (selected != frame_state.selected_frame) frm_mark_redraw(selected);
    frm_call(op_set_current, selected);
  } else if (container && frame_is_live(container)) {
    if (container != frame_state.current_container) frm_mark_redraw(container);
    frm_call(frm_op_enter, container);
    if (table && frame_is_live(container) && container->type == VT_RANGE &&
        container->content.table == table)
      tbl_point_restore(table, mark);
  }
}

static void op_point() {
  if (args_take(0, 0)) {
    stack_push_integer(ctrl.silent_mode ? 1 : 0);
    return;
  }
  err_require(!ctrl.silent_mode, 1912);
  FrameRecord* container = frame_state.current_container;
  FrameRecord* selected = frame_state.selected_frame;
  int16_t type = 0, flag = 1;
  if (args_take(0, 3, VT_STRING, VT_INTEGER, VT_INTEGER)) {
    type = ctrl.argument_area[1].integer;
    flag = ctrl.argument_area[2].integer;
  } else {
    args_take_optional_integer(VT_STRING, &type);
  }
  // The nested loop uses the stack above: the prompt is copied and its slot released now.
  uint8_t prompt[TXT_UNPACK_SIZE];
  const uint8_t* p = arg_string(ctrl.argument_area[0]);
  size_t n = p ? std::strlen(reinterpret_cast<const char*>(p)) : 0;
  if (n >= sizeof prompt) n = sizeof prompt - 1;
  if (n) std::memcpy(prompt, p, n);
  prompt[n] = 0;
  stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 1));

  frame_check(container);
  frame_refresh_screen(true);
  TableHeader* table = container->type == VT_RANGE ? container->content.table : nullptr;
  TblPointMark mark{};
  if (table) tbl_point_start(table, type, flag != 0, &mark);
  msg_clear();
  msg_show_message(prompt);
  ctrl.silent_mode = 1;
  KeyCode key = 0;
  // silent_mode may not outlive the pointing, whatever ends it.
  ErrorCode e = err_catch([&] {
    key = frm_point_loop(type);
    ctrl.silent_mode = 0;
    msg_clear();
    ctrl.silent_mode = 1;
    frm_point_result(flag != 0);
    frm_point_return(container, selected, table, mark);
  });
  ctrl.silent_mode = 0;
  if (e) err_raise(e);
  if (key == KEY_ESC) {
    stack_drop(1);
    err_raise(ERR_SILENT);
  }
  status_show_wait();
}

// --- assignment --------------------------------------------------------------------------

inline constexpr uint8_t FRM_PLACE_CHANGED = FRAME_CREATED | FRAME_REDRAW | FRAME_MODIFIED;

static bool frm_holds_object(uint8_t type) {
  return type == VT_STRING || type == VT_PICTURE || type == VT_TEXT;
}

static void frm_slot_clear(StackSlot* s) {
  s->type = VT_ERROR;
  s->owns = 0;
}

// Ends an assignment whose target lay in slot t and its value in t + 1.
static void frm_assign_leave_result(int16_t t) { exec_assign_leave_result(t); }

static void frm_assign_variable(int16_t k, int16_t t) { exec_assign_local(k, t); }

// After the ПРИСВАИВАНИЕ action the result must not borrow what the action replaced or freed:
// it becomes what the frame holds now (ПУСТО when the action deleted the frame).
static void frm_assign_refresh_result(FrameRecord* f, int16_t t) {
  StackSlot& r = stack_slot(t);
  if (!frm_holds_object(r.type) && r.type != VT_SET) return;
  bool live = frame_is_live(f);
  void* held = !live ? nullptr : r.type == VT_SET ? frame_get_action(f, ACT_SET_CURSOR) : f->content.any;
  if (live && f->type == r.type && held == r.value.pointer) return;
  frm_slot_clear(&r);
  r.type = VT_EMPTY;
  if (live) {
    r.type = VT_FRAME;
    r.value.pointer = f;
    value_of_frame(&r);
  }
}

// A set value binds the frame to its set: a container keeps its children, which the binding
// matches with the set's fields; any other frame loses its content first and gets a field
// frame per field. The binding takes the cursor over (a borrowed one is copied first), so the
// result borrows the frame's own cursor.
static void frm_assign_set(FrameRecord* f, int16_t t) {
  if (!frm_hooks.bind_set) err_not_built("db_frame_bind_set");
  StackSlot* value = &stack_slot(static_cast<int16_t>(t + 1));
  // Copied before the clearing action runs, which might delete the frame it is borrowed from.
  value_make_owned(value);
  if (!frame_is_container(f->type)) frame_destroy_content(f);
  value->owns = 0;
  frm_hooks.bind_set(f, slot_set(*value));
  frm_assign_leave_result(t);
  frame_run_action(ACT_ASSIGN, f);
  frm_assign_refresh_result(f, t);
  frame_scroll_to_selected();
}

static void frm_assign_frame(FrameRecord* f, int16_t t) {
  frame_check(f);
  StackSlot* value = &stack_slot(static_cast<int16_t>(t + 1));
  value_resolve(value);
  if (value->type == VT_INTEGER) {
    value->value.number = value->value.integer;
    value->type = VT_NUMBER;
  }
  uint8_t type = value->type;
  err_require(type == VT_NUMBER || frm_holds_object(type) || type == VT_SET, 5011);
  if (type == VT_SET) {
    frm_assign_set(f, t);
    return;
  }
  // Emptying the current container or one of its ancestors, or a tree holding a running
  // function frame, is refused as clearing it is, before the value is prepared.
  frame_clear_check(f);
  // Prepared before the content goes, so that nothing is lost to a shortage, and copied when
  // borrowed: the value may be the very object the frame holds (Присв(f, f)).
  double* number = nullptr;
  if (type == VT_NUMBER) {
    number = static_cast<double*>(mem_alloc(sizeof(double)));
    *number = value->value.number;
  } else {
    value_make_owned(value);
  }
  try {
    frame_destroy_content(f);
  } catch (const VorError&) {
    if (number) mem_free(number);
    throw;
  }
  if (number) {
    f->content.number = number;
  } else {
    f->content.any = value->value.pointer;
    value->owns = 0;
  }
  f->type = type;
  frm_assign_leave_result(t);
  frame_run_action(ACT_ASSIGN, f);
  frm_assign_refresh_result(f, t);
  frame_scroll_to_selected();
}

static void frm_assign_range(int16_t t) {
  CellRange r = stack_slot(t).value.range;
  TableHeader* tb = r.table;
  FrameRecord* owner = tb ? tb->owner : nullptr;
  err_assert(owner != nullptr && frame_is_live(owner) && owner->type == VT_RANGE, "VO_FRM", 50);
  err_assert(r.row1 >= 0 && r.col1 >= 0, "VO_FRM", 60);
  owner->flags |= FRAME_MODIFIED;
  StackSlot* value = &stack_slot(static_cast<int16_t>(t + 1));
  value_resolve(value);
  // Emptying the cells would free a value borrowed from one of them before it is stored:
  // the range takes a copy, the first cell keeps it and the others copy it again.
  if (frm_holds_object(value->type)) value_make_owned(value);
  tbl_ensure_cell(tb, r.row2, r.col2);
  for (int16_t col = r.col1; col <= r.col2; col++) {
    for (int16_t row = r.row1; row <= r.row2; row++) {
      tbl_cell_free(tbl_cell_at(tb, row, col));
      tbl_cell_store(tb, row, col);
    }
  }
  tb->changed = 1;
  frm_assign_leave_result(t);
}

static void op_assign() {
  args_take(1, 2, VT_ANY, VT_ANY);
  int16_t t = static_cast<int16_t>(ctrl.stack_top + 1);
  // Both stay on the stack while actions run above them.
  ctrl.stack_top = static_cast<int16_t>(ctrl.stack_top + 2);
  StackSlot* target = &stack_slot(t);
  switch (target->type) {
    case VT_NUMBER:
      target->value.integer = value_number_to_integer(target->value.number);
      target->type = VT_INTEGER;
      [[fallthrough]];
    case VT_INTEGER:
      frm_assign_variable(target->value.integer, t);
      return;
    case VT_STRING:
      err_require(value_string_to_frame(target) != 0, 4912);
      [[fallthrough]];
    case VT_FRAME:
      frm_assign_frame(slot_frame(*target), t);
      return;
    case VT_RANGE:
      frm_assign_range(t);
      return;
    default:
      err_raise(5111);
  }
}

static void op_extract() {
  int16_t n = 0;
  if (!args_take(0, 1, VT_ANY)) {
    args_take(1, 2, VT_ANY, VT_INTEGER);
    n = ctrl.argument_area[1].integer;
  }
  ctrl.stack_top++;
  StackSlot* v = &stack_top_slot();
  value_resolve(v);
  if (n != 0 || v->type == VT_STRING) value_make_owned(v);
}

// --- names, borders, places and sizes ----------------------------------------------------

// The attributes that move or resize a frame: its flags, its parent's redraw, the scroll.
static void frm_place_changed(FrameRecord* f) {
  f->flags |= FRM_PLACE_CHANGED;
  frm_mark_redraw(f->parent);
  frame_scroll_to_selected();
}

static void op_name() {
  if (args_take(0, 3, VT_STRING, VT_STRING, VT_INTEGER)) {
    static uint8_t from[DISK_SCRATCH_SIZE];
    const uint8_t* n = file_normalize_name(arg_string(ctrl.argument_area[0]), false, 1);
    size_t len = std::strlen(reinterpret_cast<const char*>(n));
    if (len >= sizeof from) len = sizeof from - 1;
    std::memcpy(from, n, len);
    from[len] = 0;
    const uint8_t* to = file_normalize_name(arg_string(ctrl.argument_area[1]), false, 2);
    int done = pf_rename(reinterpret_cast<const char*>(from), reinterpret_cast<const char*>(to)) == 0;
    stack_push_integer(static_cast<int16_t>(done));
    frame_scroll_to_selected();
    return;
  }
  if (args_take(0, 2, VT_FRAME, VT_STRING)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    uint8_t* copy = util_str_dup(arg_string(ctrl.argument_area[1]));
    f->flags |= FRAME_MODIFIED;
    frm_mark_redraw(f);
    frm_mark_redraw(f->parent);
    mem_free(f->name);
    f->name = copy;
    stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 2));
    frm_keep_first_arg();
    frame_scroll_to_selected();
    return;
  }
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  stack_push_string(f->name, 0);
  frame_scroll_to_selected();
}

static void op_border() {
  if (args_take(0, 2, VT_FRAME, VT_INTEGER)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    uint8_t style = static_cast<uint8_t>(ctrl.argument_area[1].integer & 7);
    f->flags = static_cast<uint8_t>((f->flags & ~7) | style);
    frm_keep_first_arg();
    frm_place_changed(f);
    return;
  }
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  stack_push_integer(static_cast<int16_t>(f->flags & 7));
}

// ПозСтр and ПозСтлб of a cell range: the screen line (column) of its first row (column) in
// the layout of the current table. A row or column the layout does not show (a row scrolled
// out above, one past the laid-out part, or a table laid out for no view now) gives -1
// rather than whatever a slot outside the layout's tables would hold.
static int16_t frm_range_screen_pos(const CellRange& r, bool rows) {
  FrameRecord* c = frame_state.current_container;
  bool in_current = c && c->type == VT_RANGE && c->content.table == r.table && r.table;
  err_require(in_current, rows ? 3425 : 3625);
  if (tbl_view.table != r.table) return -1;
  int slot = rows ? tbl_row_slot(r.table, r.row1) : tbl_col_slot(r.table, r.col1);
  if (slot < 0) return -1;
  if (rows) return tbl_view.row_line[slot < TBL_ROW_SLOTS - 1 ? slot : TBL_ROW_SLOTS - 1];
  return tbl_view.col_pos[slot < TBL_COL_SLOTS - 1 ? slot : TBL_COL_SLOTS - 1];
}

static void frm_position(bool rows) {
  if (args_take(0, 0)) {
    // The origin of the window the frame layer defined last (the current window).
    int16_t pos = rows ? static_cast<int16_t>(scr_window.d.origin_row - frame_area_top())
                       : scr_window.d.origin_col;
    stack_push_integer(pos);
    return;
  }
  if (args_take(0, 2, VT_FRAME, VT_INTEGER)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    (rows ? f->row : f->column) = ctrl.argument_area[1].integer;
    frm_keep_first_arg();
    frm_place_changed(f);
    return;
  }
  args_take(1, 1, VT_ANY);
  StackSlot* v = &frm_arg_slot(0);
  if (v->type == VT_EMPTY) {
    stack_push_integer(1);
    return;
  }
  if (v->type == VT_RANGE) {
    stack_push_integer(frm_range_screen_pos(v->value.range, rows));
    return;
  }
  ctrl.stack_top++;  // held while the name is looked up
  err_require(value_coerce(v, VT_FRAME) != 0, rows ? 3511 : 3711);
  FrameRecord* f = slot_frame(*v);
  frame_check(f);
  ctrl.stack_top--;
  value_release(v);
  stack_push_integer(rows ? f->row : f->column);
}

static void op_row() { frm_position(true); }
static void op_column() { frm_position(false); }

static int16_t frm_limit(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; }
static int16_t frm_saturate(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// The first argument of a call of n arguments, before they are taken.
static const StackSlot& frm_pending_arg(int16_t n) {
  return stack_slot(static_cast<int16_t>(ctrl.stack_top - n + 1));
}

static void frm_size_of_frame(bool height, int16_t n) {
  if (n == 1) {
    args_take(1, 1, VT_FRAME);
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    stack_push_integer(height ? f->height : f->width);
    return;
  }
  args_take(1, 2, VT_FRAME, VT_INTEGER);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  uint8_t v = static_cast<uint8_t>(frm_limit(ctrl.argument_area[1].integer, 1, 255));
  (height ? f->height : f->width) = v;
  frm_keep_first_arg();
  frm_place_changed(f);
}

static void op_height() {
  int16_t n = args_count();
  err_require(n == 1 || n == 2, 18310);
  err_require(ctrl.stack_top >= n, 18310);
  if (frm_pending_arg(n).type != VT_RANGE) {
    frm_size_of_frame(true, n);
    return;
  }
  if (n == 1) {
    args_take(1, 1, VT_RANGE);
    CellRange r = ctrl.argument_area[0].range;
    int32_t sum = 0;
    for (int16_t row = r.row1; row <= r.row2; row++) sum += tbl_row_height(r.table, row);
    // Up to 999 rows of up to 255 lines: kept within the integers of the language.
    stack_push_integer(frm_saturate(sum));
    return;
  }
  args_take(1, 2, VT_RANGE, VT_INTEGER);
  CellRange r = ctrl.argument_area[0].range;
  uint8_t h = static_cast<uint8_t>(frm_limit(ctrl.argument_area[1].integer, 0, 80));
  frm_keep_first_arg();
  TableHeader* t = r.table;
  FrameRecord* owner = t ? t->owner : nullptr;
  err_assert(owner != nullptr && frame_is_live(owner), "VO_FRM", 70);
  owner->flags |= FRAME_MODIFIED;
  tbl_ensure_cell(t, r.row2, 0);
  for (int16_t row = r.row1; row <= r.row2; row++) {
    err_assert(row >= 0 && row < t->rows, "VO_FRM", 40);
    t->heights[row] = h;
  }
  t->redraw_mask = TBL_REDRAW_ALL;
}

static void op_width() {
  int16_t n = args_count();
  err_require(ctrl.stack_top >= n, 18310);
  if ((n == 1 || n == 2) && frm_pending_arg(n).type == VT_RANGE) {
    // A range is the table operation's: the column widths.
    OpHandler cell_width = operation_table[OP_SHIR_YACH];
    if (cell_width == exec_not_built) err_not_built(reinterpret_cast<const char*>("ШирЯч"_cp));
    cell_width();
    return;
  }
  err_require(n == 1 || n == 2, 18310);
  frm_size_of_frame(false, n);
}

// --- colours, the modified mark, function frames ---------------------------------------------

static void op_colour() {
  if (args_take(0, 3, VT_INTEGER, VT_INTEGER, VT_INTEGER)) {
    SlotValue* a = ctrl.argument_area;
    msg_set_colours(static_cast<uint8_t>(a[0].integer), static_cast<uint8_t>(a[1].integer),
                    static_cast<uint8_t>(a[2].integer));
    status_show_clock();
    stack_push_empty();
    return;
  }
  if (args_take(0, 2, VT_FRAME, VT_INTEGER)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    f->colour = static_cast<uint8_t>(ctrl.argument_area[1].integer);
    f->flags |= FRAME_MODIFIED;
    frm_mark_redraw(f);
    frm_keep_first_arg();
    return;
  }
  if (args_take(0, 1, VT_FRAME)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    stack_push_integer(f->colour);
    return;
  }
  args_take(1, 1, VT_INTEGER);
  int16_t line = ctrl.argument_area[0].integer;
  uint8_t attr = line == 1 ? disp_state.message_attr
               : line == 2 ? disp_state.hint_attr
                           : disp_state.status_attr;
  stack_push_integer(attr);
}

enum FrmModifiedMode { FRM_MOD_TEST, FRM_MOD_SET, FRM_MOD_CLEAR };

static bool frm_modified_walk(FrameRecord* f, FrmModifiedMode mode) {
  frame_check(f);
  switch (mode) {
    case FRM_MOD_SET:
      f->flags |= FRAME_MODIFIED;
      return true;
    case FRM_MOD_TEST:
      if (f->flags & FRAME_MODIFIED) return true;
      break;
    case FRM_MOD_CLEAR:
      f->flags &= static_cast<uint8_t>(~FRAME_MODIFIED);
      if (f->type == VT_RANGE && f->content.table) f->content.table->changed = 0;
      break;
  }
  for (FrameRecord* c = frame_first_child(f); c; c = c->next)
    if (frm_modified_walk(c, mode) && mode == FRM_MOD_TEST) return true;
  return false;
}

static void op_modified() {
  if (args_take(0, 1, VT_FRAME)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    stack_push_integer(frm_modified_walk(f, FRM_MOD_TEST) ? 1 : 0);
    return;
  }
  args_take(1, 2, VT_FRAME, VT_INTEGER);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frm_modified_walk(f, ctrl.argument_area[1].integer != 0 ? FRM_MOD_SET : FRM_MOD_CLEAR);
  frm_keep_first_arg();
}

static void op_define_function() {
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  err_require(f->type == VT_TEXT || f->type == VT_FORMULA, 5212);
  f->flags |= FRAME_MODIFIED;
  f->type = VT_FORMULA;
  f->content.any = formula_from_text(f->content.any, -1, -1);
  bool compiled = f->content.formula && f->content.formula[0] == VT_FORMULA;
  if (compiled) frm_mark_redraw(f);
  stack_push_integer(compiled ? 1 : 0);
}

// Turning a function frame back into its text belongs to the tool environment.
static void op_undefine_function() {
  args_take(1, 1, VT_FRAME);
  err_raise(5512);
}

// --- opening, closing and adjusting frames -------------------------------------------------


// The pause between two pictures of an animation: long enough to be seen on a terminal, and
// nothing where no one can see the screen.
static void frm_default_pause() {
  if (!pf_term_active()) return;
  pf_term_refresh();
  pf_delay(1);
}

void frm_hooks_reset() { frm_hooks.animation_pause = frm_default_pause; }

static void frm_pause() {
  if (!frm_hooks.animation_pause) frm_hooks_reset();
  frm_hooks.animation_pause();
}

static int frm_name_length(const FrameRecord* f) {
  return f->name ? static_cast<int>(std::strlen(reinterpret_cast<const char*>(f->name))) : 0;
}

static void frm_outline(int16_t row, int16_t col, int height, int width) {
  scr_invert_outline(row, col, static_cast<int16_t>(height), static_cast<int16_t>(width));
}

static void frm_outline_flash(int16_t row, int16_t col, int height, int width) {
  frm_outline(row, col, height, width);
  frm_pause();
  frm_outline(row, col, height, width);
}

// The rectangle grows from the frame's name to the whole frame (or shrinks back), in the
// window of the current container, where the frame stands.
static void frm_animate(FrameRecord* f, int16_t steps, bool opening) {
  FrameRecord* c = frame_state.current_container;
  frame_draw(c);
  int16_t row = frm_saturate(f->row - c->scroll_v);
  int16_t col = frm_saturate(f->column - c->scroll_h);
  int name = frm_name_length(f), full_h = f->height, full_w = f->width;
  int h = opening ? 0 : full_h, w = opening ? name : full_w;
  for (int k = steps + 1; k >= 2; k--) {
    if (opening) {
      w += (full_w - w) / k;
      h += (full_h - h) / k;
    } else {
      w -= (w - name) / k;
      h -= h / k;
    }
    frm_outline_flash(row, col, h, w);
  }
  if (opening)
    frm_outline_flash(row, col, full_h, full_w);
  else
    frm_outline_flash(row, col, 0, name);
}

// The frame forms of Открыть and Закрыть: (frame) or (frame, steps).
static FrameRecord* frm_take_frame_steps(int16_t* steps) {
  *steps = 0;
  if (!args_take(0, 1, VT_FRAME)) {
    args_take(1, 2, VT_FRAME, VT_INTEGER);
    *steps = ctrl.argument_area[1].integer;
  }
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  frm_keep_first_arg();
  return f;
}

static void op_open() {
  if (args_take(0, 3, VT_INTEGER, VT_INTEGER, VT_INTEGER)) {
    int16_t mode = ctrl.argument_area[0].integer, area = ctrl.argument_area[1].integer;
    switch (mode) {
      case 0: db_lock_release_all(); break;
      case 1: db_unlock_read(area); break;
      case 2: db_unlock_write(area); break;
      default: err_raise(5612);
    }
    stack_push_empty();
    return;
  }
  int16_t steps = 0;
  FrameRecord* f = frm_take_frame_steps(&steps);
  f->flags |= FRAME_OPEN | FRAME_REDRAW;
  if (steps != 0 && f == frame_state.selected_frame) frm_animate(f, steps, true);
  frame_run_action(ACT_OPEN, f);
  frame_scroll_to_selected();
}

static void op_close() {
  if (args_take(0, 3, VT_INTEGER, VT_INTEGER, VT_INTEGER)) {
    int16_t mode = ctrl.argument_area[0].integer, area = ctrl.argument_area[1].integer;
    int tries = ctrl.argument_area[2].integer;
    if (tries < 0) tries = -tries;
    int r = 0;
    switch (mode) {
      case 1: r = db_lock_read(area, tries); break;
      case 2: r = db_lock_write(area, tries); break;
      default: err_raise(5712);
    }
    stack_push_integer(static_cast<int16_t>(r));
    return;
  }
  int16_t steps = 0;
  FrameRecord* f = frm_take_frame_steps(&steps);
  frame_run_action(ACT_CLOSE, f);
  frame_check(f);  // the action may have deleted it
  f->flags &= static_cast<uint8_t>(~FRAME_OPEN);
  if (steps != 0 && f == frame_state.selected_frame) frm_animate(f, steps, false);
  frm_mark_redraw(f->parent ? f->parent : f);
}

static void op_is_open() {
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  stack_push_integer((f->flags & FRAME_OPEN) ? 1 : 0);
}

static void op_own_window() {
  if (args_take(0, 1, VT_FRAME)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    stack_push_integer((f->flags & FRAME_OWN_WINDOW) ? 1 : 0);
    return;
  }
  if (args_take(0, 2, VT_FRAME, VT_INTEGER)) {
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    if (ctrl.argument_area[1].integer != 0) {
      f->flags |= FRAME_OWN_WINDOW | FRAME_REDRAW;
    } else {
      f->flags &= static_cast<uint8_t>(~FRAME_OWN_WINDOW);
      FrameRecord* a = f->parent ? f->parent : f;
      while (a->parent && !(a->flags & FRAME_OWN_WINDOW)) a = a->parent;
      frm_mark_redraw(a);
    }
    frm_keep_first_arg();
    return;
  }
  args_take(1, 0);
  FrameRecord* c = frame_state.current_container;
  frame_check(c);
  c->flags |= FRAME_OWN_WINDOW | FRAME_REDRAW;
  frame_draw_content(true, c);
  stack_push_frame(c);
}

// УстРамку: the values the keys change, taken from the frame and stored back after each key.
struct FrmAdjust {
  int16_t row, col;
  int height, width;
  int background, foreground;
  int mode;  // 1 size, 2 place, 3 colours, 0 done
};

static const uint8_t* const frm_adjust_hint =
    "{INS}-установка размера, {DEL}-положения, {PLUS}-цвета рамки, {ENTER}-фиксация"_cp;
static const uint8_t* const frm_adjust_indicator = "УСТАНОВКА РАМКИ"_cp;

// One key of the adjustment; false when the key has no use (the bell). Sizes stay within
// what a frame holds (1..255) and places within the 16-bit coordinates.
static bool frm_adjust_key(FrmAdjust* a, KeyCode key) {
  switch (key) {
    case KEY_INS: a->mode = 1; return true;
    case KEY_DEL: a->mode = 2; return true;
    case KEY_PLUS: a->mode = 3; return true;
    case KEY_ENTER:
    case KEY_ESC: a->mode = 0; return true;
    case KEY_TIMER:
      if (disp_state.timeout_ends_waits) {
        kbd_drv.key_deadline = 0;
        a->mode = 0;
      }
      return true;
    case KEY_NONE:
    case KEY_LINE_END: return true;
    default: break;
  }
  int dv = key == KEY_DOWN ? 1 : key == KEY_UP ? -1 : 0;
  int dh = key == KEY_RIGHT ? 1 : key == KEY_LEFT ? -1 : 0;
  if (dv == 0 && dh == 0) return false;
  switch (a->mode) {
    case 1:
      if (dv) a->height = std::clamp(a->height + dv, 1, 255);
      if (dh) a->width = std::clamp(a->width + dh, 1, 255);
      break;
    case 2:
      a->row = frm_saturate(a->row + dv);
      a->col = frm_saturate(a->col + dh);
      break;
    default:
      a->background = (a->background + dv + 8) % 8;
      a->foreground = (a->foreground + dh + 16) % 16;
      break;
  }
  return true;
}

static void frm_adjust_store(FrameRecord* f, const FrmAdjust& a) {
  f->row = a.row;
  f->column = a.col;
  f->height = static_cast<uint8_t>(a.height);
  f->width = static_cast<uint8_t>(a.width);
  f->colour = static_cast<uint8_t>(a.background * 16 + a.foreground);
}

static void frm_adjust_outline(FrameRecord* c, const FrmAdjust& a) {
  frame_draw(c);
  frm_outline(frm_saturate(a.row - c->scroll_v), frm_saturate(a.col - c->scroll_h), a.height,
              a.width);
}

static void op_adjust_frame() {
  int16_t mode = 1;
  if (!args_take(0, 1, VT_STRING)) {
    args_take(1, 2, VT_STRING, VT_INTEGER);
    mode = ctrl.argument_area[1].integer;
  }
  uint8_t prompt[MSG_TEXT_MAX + 1];
  const uint8_t* p = arg_string(ctrl.argument_area[0]);
  size_t n = p ? std::strlen(reinterpret_cast<const char*>(p)) : 0;
  if (n > MSG_TEXT_MAX) n = MSG_TEXT_MAX;
  if (n) std::memcpy(prompt, p, n);
  prompt[n] = 0;
  stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 1));

  FrameRecord* c = frame_state.current_container;
  err_require(c != nullptr && frame_is_container(c->type), 4118);
  FrameRecord* f = frame_state.selected_frame;
  err_require(f != nullptr, 4218);
  err_require(mode >= 1 && mode <= 3, 4312);
  frame_check(f);

  msg_show_message(prompt);
  msg_show_hint(frm_adjust_hint);
  FrmAdjust a{f->row, f->column, f->height, f->width, f->colour >> 4, f->colour & 15, mode};
  while (a.mode != 0) {
    bool drawn = false;
    if (kbd_input_idle()) {
      frame_refresh_screen(false);
      if (a.mode == 1 || a.mode == 2) {
        frm_adjust_outline(c, a);
        drawn = true;
      }
    }
    status_show_indicator(frm_adjust_indicator);
    KeyCode key = kbd_get_key();
    if (drawn) frm_adjust_outline(c, a);
    if (a.mode == 3) frm_mark_redraw(f);
    if (!frm_adjust_key(&a, key)) disp_beep();
    frm_adjust_store(f, a);
  }
  f->flags |= FRAME_MODIFIED;
  frm_mark_redraw(f);
  frm_mark_redraw(c);
  msg_clear();
  status_show_wait();
  frame_scroll_to_selected();
  stack_push_empty();
}

static void frm_enter_hook(FrameRecord* f) { frm_call(frm_op_enter, f); }
static void frm_leave_hook() { frm_call(frm_op_leave, nullptr); }

// The frame operations, installed in the operation table at start-up.
static constexpr OpRegistration frm_operations[] = {
    {OP_VOYTI, frm_op_enter},                // Войти
    {OP_VYYTI, frm_op_leave},                // Выйти
    {OP_UST_TEK, op_set_current},            // УстТек
    {OP_UKAZAT, op_point},                   // Указать
    {OP_SOZDAT, op_create},                  // Создать
    {OP_UNICHTOZHIT, op_destroy},            // Уничтожить
    {OP_OCHISTIT, op_clear},                 // Очистить
    {OP_OKHV_RAMKA, op_enclosing},           // ОхвРамка
    {OP_TEK_RAMKA, op_current},              // ТекРамка
    {OP_VNESH_RAMKA, op_outer},              // ВнешРамка
    {OP_SLED_RAMKA, op_next},                // СледРамка
    {OP_PRED_RAMKA, op_prev},                // ПредРамка
    {OP_RAMKA, op_frame},                    // Рамка
    {OP_PERESTAVIT, op_reorder},             // Переставить
    {OP_PRISV, op_assign},                   // Присв
    {OP_IZVLECH, op_extract},                // Извлечь
    {OP_IMYA, op_name},                      // Имя
    {OP_KAYMA, op_border},                   // Кайма
    {OP_POZ_STR, op_row},                    // ПозСтр
    {OP_POZ_STLB, op_column},                // ПозСтлб
    {OP_VYSOTA, op_height},                  // Высота
    {OP_SHIRINA, op_width},                  // Ширина
    {OP_TSVET, op_colour},                   // Цвет
    {OP_MODIFITSIROVANA, op_modified},       // Модифицирована
    {OP_OPR_FUNK, op_define_function},       // ОпрФунк
    {OP_OTM_FUNK, op_undefine_function},     // ОтмФунк
    {OP_OTKRYT, op_open},                    // Открыть
    {OP_ZAKRYT, op_close},                   // Закрыть
    {OP_OTKRYTA, op_is_open},                // Открыта
    {OP_RASPAKHNUT, op_own_window},          // Распахнуть
    {OP_UST_RAMKU, op_adjust_frame},         // УстРамку
};

void vo_frm_init() {
  for (const OpRegistration& r : frm_operations) exec_register(r.code, r.handler);
  ctrl_hooks.assign_handler = op_assign;
  frame_draw_hooks.enter_frame = frm_enter_hook;
  loop_hooks.leave_frame = frm_leave_hook;
  if (!frm_hooks.animation_pause) frm_hooks_reset();
}

