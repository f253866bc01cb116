// Frame operations of formulas (VO_FRM): Создать, Уничтожить, Очистить, the moves along the
// frame tree, Рамка, Переставить, and Войти, Выйти, УстТек, Указать. Installed in the operation
// table by vo_frm_init; the container and main loops call frm_op_enter and frm_op_leave.
#include "ops/vo_frm.h"

#include <cstdint>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_loop.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "platform/pf_file.h"

// Refusals of Уничтожить: the current container or one of its ancestors, the shell, a frame
// whose action runs (its frame is held on the value stack below the arguments).
inline constexpr ErrorCode ERR_DELETE_IN_USE = 4712;
inline constexpr ErrorCode ERR_NO_PARENT = 4418;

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
  // A table's redraw mask comes with the table object; the frame flag already asks for all.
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
  err_require(!frm_is_ancestor_or_self(f, frame_state.current_container), ERR_DELETE_IN_USE);
  err_require(!frm_is_ancestor_or_self(f, frame_state.shell_frame), ERR_DELETE_IN_USE);
  for (int16_t k = 1; k <= ctrl.stack_top; k++) {
    const StackSlot& s = ctrl.value_stack[k];
    if (s.type == VT_FRAME && frame_is_live(slot_frame(s)))
      err_require(!frm_is_ancestor_or_self(f, slot_frame(s)), ERR_DELETE_IN_USE);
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
  if (args_count() == 1 && ctrl.stack_top >= 1 && stack_top_slot().type == VT_RANGE)
    err_not_built("cells_clear");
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
  if (args_count() == 1 && ctrl.stack_top >= 1 && stack_top_slot().type == VT_RANGE)
    err_not_built("tbl_owner_frame");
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
  err_require(p != nullptr, ERR_NO_PARENT);
  err_require(!frm_is_ancestor_or_self(a, p), 4512);
  err_require(a != b, 4612);
  // The shell stands outside every sibling chain (the root is caught above as an ancestor).
  err_require(a->parent != nullptr, ERR_NO_PARENT);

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
      if (flag) err_not_built("pic_cursor_position");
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
      err_not_built("tbl_point_range");
    default:
      stack_push_empty();
  }
}

// Back to where the pointing began.
static void frm_point_return(FrameRecord* container, FrameRecord* selected) {
  if (selected && frame_is_live(selected)) {
    if (selected != frame_state.selected_frame) frm_mark_redraw(selected);
    frm_call(op_set_current, selected);
  } else if (container && frame_is_live(container)) {
    if (container != frame_state.current_container) frm_mark_redraw(container);
    frm_call(frm_op_enter, container);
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
  } else if (args_take(0, 2, VT_STRING, VT_INTEGER)) {
    type = ctrl.argument_area[1].integer;
  } else {
    args_take(1, 1, VT_STRING);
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
  if (container->type == VT_RANGE) err_not_built("tbl_point_start");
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
    frm_point_return(container, selected);
  });
  ctrl.silent_mode = 0;
  if (e) err_raise(e);
  if (key == KEY_ESC) {
    stack_drop(1);
    err_raise(ERR_SILENT);
  }
  status_show_wait();
}

static void frm_enter_hook(FrameRecord* f) { frm_call(frm_op_enter, f); }
static void frm_leave_hook() { frm_call(frm_op_leave, nullptr); }

void vo_frm_init() {
  exec_register(29, frm_op_enter);
  exec_register(35, frm_op_leave);
  exec_register(170, op_set_current);
  exec_register(162, op_point);
  frame_draw_hooks.enter_frame = frm_enter_hook;
  loop_hooks.leave_frame = frm_leave_hook;
  exec_register(139, op_create);
  exec_register(164, op_destroy);
  exec_register(99, op_clear);
  exec_register(98, op_enclosing);
  exec_register(156, op_current);
  exec_register(28, op_outer);
  exec_register(135, op_next);
  exec_register(119, op_prev);
  exec_register(127, op_frame);
  exec_register(106, op_reorder);
}
