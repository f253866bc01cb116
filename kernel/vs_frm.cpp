// The frame tree of module VS_FRM: frame records and their action lists, creation with its
// linking rule, clearing and deletion, the validity check and name lookup. Called by the
// interpreter, the main loop, the frame operations, the frame file and the database.
#include "kernel/vs_frm.h"

#include <cstring>
#include <unordered_set>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "platform/pf_cp866.h"

FrameState frame_state = {};

namespace {

constexpr ErrorCode ERR_NOT_CONTAINER = 1118;
constexpr ErrorCode ERR_BAD_TYPE = 1212;
constexpr ErrorCode ERR_CLEAR_CURRENT = 1418;
constexpr ErrorCode ERR_NULL_FRAME = 1518;
constexpr ErrorCode ERR_DELETED_FRAME = 1619;
constexpr ErrorCode ERR_FRAME_TYPE = 1719;

constexpr uint8_t CREATE_FLAGS = FRAME_CREATED | FRAME_REDRAW | FRAME_MODIFIED;
constexpr uint8_t FORMAT_AT_CREATION = 0xBF;
constexpr uint8_t FORMULA_TEXT_FLAGS = 0x80;

// Every record frame_create made and frame_delete has not freed. A deleted frame is told by
// its absence here, never by reading the freed block: the heap hands the same memory out
// again, and a stale pointer would then see a live size word.
std::unordered_set<const FrameRecord*>& live_frames() {
  static std::unordered_set<const FrameRecord*> set;
  return set;
}

bool same_name(const uint8_t* a, const uint8_t* b) {
  return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
}

void unlink_siblings(FrameRecord* f) {
  if (f->prev) f->prev->next = f->next;
  if (f->next) f->next->prev = f->prev;
  f->prev = nullptr;
  f->next = nullptr;
}

void mark_changed(FrameRecord* f) { f->flags |= FRAME_MODIFIED | FRAME_REDRAW; }

// A frame whose creation failed half-way: everything it got goes, and its parent forgets it.
void undo_create(FrameRecord* f) {
  if (f->name) mem_free(f->name);
  if ((f->type == VT_PICTURE || f->type == VT_TEXT || f->type == VT_FORMULA) && f->content.text)
    txt_free(f->content.text);
  FrameRecord* parent = f->parent;
  unlink_siblings(f);
  if (parent && parent->content.child == f) {
    parent->content.child = nullptr;
    if (parent == frame_state.current_container) frame_state.selected_frame = nullptr;
  }
  live_frames().erase(f);
  mem_free(f);
}

void fill_content(FrameRecord* f) {
  switch (f->type) {
    case VT_EMPTY:
    case VT_STRING:
    case VT_FRAME:
      break;
    case VT_NUMBER:
      f->type = VT_EMPTY;  // a number frame starts empty
      break;
    case VT_PICTURE:
    case VT_TEXT:
      f->content.text = txt_new(nullptr);
      break;
    case VT_FORMULA:
      f->content.text = txt_new(nullptr);
      f->content.text->flags = FORMULA_TEXT_FLAGS;
      break;
    case VT_RANGE:
      err_not_built("tbl_create_for_frame");
    default:
      f->type = VT_FRAME;
      err_raise(ERR_BAD_TYPE);
  }
}

// The value an action list entry holds goes with it: formulas and formula texts for events
// and keys, the set cursor of a set frame; a field binding is a plain number.
void free_action_value(int16_t n, void* value) {
  if (n < 30) {
    formula_free(value);
  } else if (n == ACT_SET_CURSOR) {
    if (value) ctrl_hooks.set_free(static_cast<SetCursor*>(value));
  }
}

}  // namespace

void frame_state_reset() {
  frame_state = {};
  live_frames().clear();
}

bool frame_is_container(uint8_t type) { return type == VT_FRAME || type == VT_SET; }

bool frame_is_live(const FrameRecord* f) { return f && live_frames().count(f) != 0; }

void frame_check(const FrameRecord* f) {
  err_require(f != nullptr, ERR_NULL_FRAME);
  err_require(frame_is_live(f), ERR_DELETED_FRAME);
  err_require(f->type < FRAME_TYPE_LIMIT, ERR_FRAME_TYPE);
}

FrameRecord* frame_create(FrameRecord* parent, uint8_t type, const uint8_t* name, uint8_t flags,
                          int16_t row, int16_t column, uint8_t height, uint8_t width,
                          uint8_t colour) {
  if (parent) frame_check(parent);
  FrameRecord* f = mem_new<FrameRecord>();
  live_frames().insert(f);
  try {
    f->name = util_str_dup(name ? name : reinterpret_cast<const uint8_t*>(""));
    f->parent = parent;
    if (parent) {
      err_require(frame_is_container(parent->type), ERR_NOT_CONTAINER);
      parent->flags |= FRAME_REDRAW;
      FrameRecord* child = parent->content.child;
      if (child) {
        // Right after the current child, which stays current.
        f->prev = child;
        f->next = child->next;
        if (child->next) child->next->prev = f;
        child->next = f;
      } else {
        parent->content.child = f;
        if (parent == frame_state.current_container) frame_state.selected_frame = f;
      }
    }
    f->type = type;
    f->flags = flags | CREATE_FLAGS;
    f->display_format = FORMAT_AT_CREATION;
    f->row = row;
    f->column = column;
    f->height = height;
    f->width = width;
    f->colour = colour;
    fill_content(f);
  } catch (const VorError&) {
    undo_create(f);
    throw;
  }
  return f;
}

void frame_clear(FrameRecord* f) {
  err_require(f != frame_state.current_container || f == nullptr, ERR_CLEAR_CURRENT);
  frame_check(f);
  frame_run_action(ACT_CLEAR, f);
  // The action may have deleted the frame it ran for.
  frame_check(f);
  switch (f->type) {
    case VT_EMPTY:
    case VT_STRING:
      if (f->content.any) mem_free(f->content.any);
      f->content.any = nullptr;
      break;
    case VT_NUMBER:
      err_assert(f->content.number != nullptr, "VS_FRM", 10);
      f->type = VT_EMPTY;
      mem_free(f->content.number);
      f->content.any = nullptr;
      break;
    case VT_PICTURE:
    case VT_TEXT:
      if (f->content.text) txt_clear(f->content.text);
      break;
    case VT_SET:
      frame_delete_action(f, ACT_SET_CURSOR);
      f->type = VT_FRAME;
      [[fallthrough]];
    case VT_FRAME:
      // Each child's clearing action may change the tree: take the first child afresh.
      while (FrameRecord* child = frame_first_child(f)) {
        frame_delete(child);
        frame_check(f);
      }
      break;
    case VT_FORMULA: {
      TextObject* empty = txt_new(nullptr);
      formula_free(f->content.any);
      f->content.text = empty;
      break;
    }
    case VT_RANGE:
      err_not_built("tbl_clear");
    default:
      f->type = VT_FRAME;
      f->content.any = nullptr;
      err_assert(false, "VS_FRM", 20);
  }
  mark_changed(f);
}

void frame_destroy_content(FrameRecord* f) {
  frame_clear(f);
  switch (f->type) {
    case VT_PICTURE:
    case VT_TEXT:
    case VT_FORMULA:
      txt_free(f->content.text);
      break;
    case VT_RANGE:
      err_not_built("tbl_clear");
    default:
      // Containers have no children left; the other kinds hold nothing once cleared.
      break;
  }
  f->content.any = nullptr;
  f->type = VT_FRAME;
}

void frame_delete(FrameRecord* f) {
  frame_check(f);
  frame_destroy_content(f);
  while (f->actions) frame_delete_action(f, f->actions->number);
  FrameRecord* parent = f->parent;
  FrameRecord* successor = f->prev ? f->prev : f->next;
  unlink_siblings(f);
  bool was_selected = f == frame_state.selected_frame;
  if (parent && parent->content.child == f) parent->content.child = successor;
  if (was_selected) frame_state.selected_frame = parent ? parent->content.child : nullptr;
  // No anchor may keep pointing at the freed record.
  if (frame_state.scope_frame == f) frame_state.scope_frame = parent;
  if (frame_state.root_frame == f) frame_state.root_frame = nullptr;
  if (frame_state.shell_frame == f) frame_state.shell_frame = nullptr;
  if (parent) mark_changed(parent);
  live_frames().erase(f);
  mem_free(f->name);
  mem_free(f);
  if (was_selected && parent) err_not_built("frame_scroll_to_selected");
}

FrameRecord* frame_first_child(FrameRecord* c) {
  if (!c || !frame_is_container(c->type)) return nullptr;
  FrameRecord* child = c->content.child;
  while (child && child->prev) child = child->prev;
  return child;
}

FrameRecord* frame_find_child(FrameRecord* c, const uint8_t* name) {
  if (!name) return nullptr;
  for (FrameRecord* child = frame_first_child(c); child; child = child->next)
    if (same_name(child->name, name)) return child;
  return nullptr;
}

FrameRecord* frame_find_from(FrameRecord* scope, const uint8_t* name) {
  if (!name) return nullptr;
  if (frame_is_live(scope))
    for (FrameRecord* s = scope; s; s = s->parent)
      if (FrameRecord* found = frame_find_child(s, name)) return found;
  if (FrameRecord* found = frame_find_child(frame_state.shell_frame, name)) return found;
  if (frame_state.shell_frame && same_name(name, "Кор"_cp)) return frame_state.shell_frame;
  if (frame_state.root_frame && same_name(name, "ВОРЛАН"_cp)) return frame_state.root_frame;
  return nullptr;
}

FrameRecord* frame_find(const uint8_t* name) { return frame_find_from(frame_state.scope_frame, name); }

void* frame_get_action(const FrameRecord* f, int16_t n) {
  for (FrameActionNode* a = f->actions; a; a = a->next)
    if (a->number == n) return a->value;
  return nullptr;
}

void frame_delete_action(FrameRecord* f, int16_t n) {
  FrameActionNode** link = &f->actions;
  while (*link && (*link)->number != n) link = &(*link)->next;
  if (!*link) return;
  FrameActionNode* node = *link;
  if (n >= 30 && n != ACT_SET_CURSOR && n != ACT_FIELD_BINDING) {
    err_assert(false, "VS_FRM", 30);
    return;
  }
  if (n == ACT_SET_CURSOR && node->value && !ctrl_hooks.set_free) err_not_built("db_setcur_free");
  *link = node->next;
  void* value = node->value;
  mem_free(node);
  f->flags |= FRAME_MODIFIED;
  free_action_value(n, value);
}

void frame_set_action(FrameRecord* f, int16_t n, void* value) {
  // Setting the value an entry already holds only moves the entry to the end: deleting first
  // would free what is about to be stored.
  FrameActionNode** link = &f->actions;
  while (*link && (*link)->number != n) link = &(*link)->next;
  FrameActionNode* node = nullptr;
  if (*link && (*link)->value == value && value) {
    node = *link;
    *link = node->next;
    node->next = nullptr;
  } else {
    frame_delete_action(f, n);
    if (n == 0 || !value) return;
    node = mem_new<FrameActionNode>();
    node->number = n;
    node->value = value;
  }
  FrameActionNode** end = &f->actions;
  while (*end) end = &(*end)->next;
  *end = node;
  f->flags |= FRAME_MODIFIED;
}
