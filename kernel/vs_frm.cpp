// The frame tree of module VS_FRM: frame records and their action lists, creation with its
// linking rule, clearing and deletion, the validity check and name lookup. Called by the
// interpreter, the main loop, the frame operations, the frame file and the database.
#include "kernel/vs_frm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_optab.h"
#include "kernel/vs_pic.h"
#include "kernel/vs_run.h"
#include "kernel/vs_tbl.h"
#include "platform/pf_cp866.h"

FrameState frame_state = {};

namespace {

constexpr ErrorCode FRAME_ERR_NOT_CONTAINER = 1118;
constexpr ErrorCode FRAME_ERR_CREATE_TYPE = 1212;
constexpr ErrorCode FRAME_ERR_NULL = 1518;
constexpr ErrorCode FRAME_ERR_DELETED = 1619;
constexpr ErrorCode FRAME_ERR_RECORD_TYPE = 1719;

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
// Moves on whenever a frame record goes, so that a holder of frame pointers can tell cheaply
// that all of them are still live.
uint32_t frames_gone = 0;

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
  frames_gone++;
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
      tbl_create_for_frame(f);
      break;
    default:
      f->type = VT_FRAME;
      err_raise(FRAME_ERR_CREATE_TYPE);
  }
}

// The value an action list entry holds goes with it: formulas and formula texts for events
// and keys (a running one when its run ends), the set cursor of a set frame; a field binding
// is a plain number.
void free_action_value(int16_t n, void* value) {
  if (n < 30) {
    exec_release_formula(value);
  } else if (n == ACT_SET_CURSOR) {
    if (value) ctrl_hooks.set_free(static_cast<SetCursor*>(value));
  }
}

}  // namespace

void frame_state_reset() {
  frame_state = {};
  live_frames().clear();
  frames_gone++;
}

bool frame_is_container(uint8_t type) { return type == VT_FRAME || type == VT_SET; }

bool frame_is_live(const FrameRecord* f) { return f && live_frames().count(f) != 0; }

uint32_t frame_gone_count() { return frames_gone; }

void frame_check(const FrameRecord* f) {
  err_require(f != nullptr, FRAME_ERR_NULL);
  err_require(frame_is_live(f), FRAME_ERR_DELETED);
  err_require(f->type < FRAME_TYPE_LIMIT, FRAME_ERR_RECORD_TYPE);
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
      err_require(frame_is_container(parent->type), FRAME_ERR_NOT_CONTAINER);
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

namespace {

// A frame that no clear may take: the user is in the current container (and so in every
// container above it), and a running function frame's code is read by the executor.
bool frame_in_use(const FrameRecord* f) {
  return f == frame_state.current_container || (f->type == VT_FORMULA && exec_frame_running(f));
}

void delete_frame(FrameRecord* f);

// Each frame is refused again here: an ОЧИСТКА action that ran before may have changed the tree.
void clear_frame(FrameRecord* f) {
  err_require(!frame_in_use(f), FRAME_ERR_CLEAR_IN_USE);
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
        delete_frame(child);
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
      if (f->content.table) tbl_clear(f->content.table);
      break;
    default:
      f->type = VT_FRAME;
      f->content.any = nullptr;
      err_assert(false, "VS_FRM", 20);
  }
  mark_changed(f);
}

void free_cleared_content(FrameRecord* f) {
  switch (f->type) {
    case VT_PICTURE:
    case VT_TEXT:
    case VT_FORMULA:
      txt_free(f->content.text);
      break;
    case VT_RANGE:
      // The cleared table still holds its three empty tables; the header block goes after.
      if (f->content.table) {
        tbl_release(f->content.table);
        mem_free(f->content.table);
      }
      break;
    default:
      // Containers have no children left; the other kinds hold nothing once cleared.
      break;
  }
  f->content.any = nullptr;
  f->type = VT_FRAME;
}

void delete_frame(FrameRecord* f) {
  frame_check(f);
  clear_frame(f);
  free_cleared_content(f);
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
  frames_gone++;
  mem_free(f->name);
  mem_free(f);
  if (was_selected && parent && parent == frame_state.current_container) frame_scroll_to_selected();
}

}  // namespace

void frame_clear_check(FrameRecord* f) {
  // The whole tree, in order, without recursion: the current container may lie deep in it.
  FrameRecord* d = f;
  for (;;) {
    err_require(!frame_in_use(d), FRAME_ERR_CLEAR_IN_USE);
    if (FrameRecord* child = frame_first_child(d)) {
      d = child;
      continue;
    }
    while (d != f && !d->next) d = d->parent;
    if (d == f) return;
    d = d->next;
  }
}

void frame_clear(FrameRecord* f) {
  err_require(f != frame_state.current_container || f == nullptr, FRAME_ERR_CLEAR_IN_USE);
  frame_check(f);
  frame_clear_check(f);
  clear_frame(f);
}

void frame_destroy_content(FrameRecord* f) {
  frame_clear(f);
  free_cleared_content(f);
}

void frame_delete(FrameRecord* f) {
  frame_check(f);
  frame_clear_check(f);
  delete_frame(f);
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

// --- windows, drawing and the container loop --------------------------------------------------

FrameDrawState frame_draw_state;
FrameDrawHooks frame_draw_hooks;

void frame_draw_state_reset() {
  frame_draw_state = FrameDrawState{};
  frame_draw_state.drawn_graphics_mode = scr_state.graphics_mode;
  frame_draw_state.drawn_status_line = vs_state.status_line_on;
}

namespace {

constexpr uint8_t TYPE_EMPTY = 2, TYPE_NUMBER = 3, TYPE_STRING = 4, TYPE_PICTURE = 5,
                  TYPE_TEXT = 6, TYPE_SET = 9, TYPE_FORMULA = 10, TYPE_TABLE = 11,
                  TYPE_CONTAINER = 12;

int16_t name_length(const FrameRecord* f) {
  return f->name ? static_cast<int16_t>(std::strlen(reinterpret_cast<const char*>(f->name))) : 0;
}

// Rows and columns the border and the title take on each side.
struct Margins { int16_t top, left, bottom, right; };
Margins frame_margins(const FrameRecord* f) {
  if (f->flags & FRAME_BORDER) return {1, 1, 1, 1};
  if (f->flags & FRAME_TITLE) return {1, 0, 0, 0};
  return {0, 0, 0, 0};
}

// Shown whole rather than as its name.
bool frame_shown_whole(const FrameRecord* f) {
  if (f->flags & FRAME_OPEN) return true;
  if (f == frame_state.current_container) return true;
  return f->parent && f->parent->content.child == f && f != frame_state.selected_frame &&
         frame_is_container(f->type);
}

int16_t clamp16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

}  // namespace

int16_t frame_area_top() { return vs_state.status_line_on ? 3 : 2; }
int16_t frame_area_rows() { return static_cast<int16_t>(25 - frame_area_top()); }

bool frame_is_top_window(const FrameRecord* f) {
  if (!f->parent) return true;
  if (!(f->flags & FRAME_OWN_WINDOW)) return false;
  return f->parent->content.child == f && f != frame_state.selected_frame;
}

FrameExtent frame_extent(const FrameRecord* f) {
  const FrameRecord* p = f->parent;
  int32_t top = f->row - (p ? p->scroll_v : 0);
  int32_t left = f->column - (p ? p->scroll_h : 0);
  if (!frame_shown_whole(f)) {
    int16_t n = name_length(f);
    return {clamp16(top), clamp16(left), clamp16(top), clamp16(left + (n > 0 ? n : 1) - 1)};
  }
  Margins m = frame_margins(f);
  return {clamp16(top - m.top), clamp16(left - m.left), clamp16(top + f->height - 1 + m.bottom),
          clamp16(left + f->width - 1 + m.right)};
}

namespace {

// Origin, size and outer rectangle of the window, with the clip the ancestors allow.
FrameWindow window_layout(const FrameRecord* f) {
  FrameWindow w{};
  w.flags = f->flags & (FRAME_BORDER | FRAME_TITLE);
  Margins m = frame_margins(f);
  if (frame_is_top_window(f)) {
    int16_t top = frame_area_top(), rows = frame_area_rows();
    w.outer_top = top;
    w.outer_left = 0;
    w.outer_bottom = static_cast<int16_t>(top + rows - 1);
    w.outer_right = FRAME_AREA_COLS - 1;
    w.clip_top = w.outer_top; w.clip_left = w.outer_left;
    w.clip_bottom = w.outer_bottom; w.clip_right = w.outer_right;
    w.origin_row = static_cast<int16_t>(top + m.top);
    w.origin_col = m.left;
    w.rows = static_cast<int16_t>(rows - m.top - m.bottom);
    w.cols = static_cast<int16_t>(FRAME_AREA_COLS - m.left - m.right);
    return w;
  }
  // The parent's visible content bounds its children.
  FrameWindow pw = frame_window_geometry(f->parent);
  int16_t ct = pw.clip_top, cl = pw.clip_left, cb = pw.clip_bottom, cr = pw.clip_right;
  FrameExtent e = frame_extent(f);
  w.clip_top = ct; w.clip_left = cl; w.clip_bottom = cb; w.clip_right = cr;
  w.outer_top = clamp16(pw.origin_row + e.top);
  w.outer_left = clamp16(pw.origin_col + e.left);
  w.outer_bottom = clamp16(pw.origin_row + e.bottom);
  w.outer_right = clamp16(pw.origin_col + e.right);
  if (!frame_shown_whole(f)) {
    w.name_only = true;
    w.flags = 0;
    w.origin_row = w.outer_top;
    w.origin_col = w.outer_left;
    w.rows = 1;
    w.cols = static_cast<int16_t>(e.right - e.left + 1);
    return w;
  }
  w.origin_row = clamp16(w.outer_top + m.top);
  w.origin_col = clamp16(w.outer_left + m.left);
  w.rows = f->height;
  w.cols = f->width;
  return w;
}

}  // namespace

// The clip is what the window may show of its content: the window layer and the editor take
// its place against the origin for the visible rows and columns. Borders draw through the
// outer rectangle, which the ancestors clip as well.
FrameWindow frame_window_geometry(const FrameRecord* f) {
  FrameWindow w = window_layout(f);
  int16_t bt = w.clip_top, bl = w.clip_left, bb = w.clip_bottom, br = w.clip_right;
  w.clip_top = std::max(bt, w.origin_row);
  w.clip_left = std::max(bl, w.origin_col);
  w.clip_bottom = std::min(bb, clamp16(w.origin_row + w.rows - 1));
  w.clip_right = std::min(br, clamp16(w.origin_col + w.cols - 1));
  w.outer_top = std::max(bt, w.outer_top);
  w.outer_left = std::max(bl, w.outer_left);
  w.outer_bottom = std::min(bb, w.outer_bottom);
  w.outer_right = std::min(br, w.outer_right);
  return w;
}

void frame_draw(FrameRecord* f) {
  FrameWindow w = frame_window_geometry(f);
  disp_define_window(f->name, w.flags, w.origin_row, w.origin_col, w.rows, w.cols, f->colour,
                     w.clip_top, w.clip_left, w.clip_bottom, w.clip_right, w.outer_top,
                     w.outer_left, w.outer_bottom, w.outer_right);
  if (f->type == TYPE_TABLE && !w.name_only) tbl_frame_setup_display(f);
}

namespace {

// A value frame's shown text: nothing without alignment bits (СКРЫТО).
void draw_value(FrameRecord* f) {
  if (!(f->display_format & 0x88)) return;
  uint8_t out[FORMAT_SHOWN_SIZE];
  out[0] = 0;
  int width = f->width;  // at most 255, which the buffer holds with its NUL
  static_assert(FORMAT_SHOWN_SIZE > 255);
  if (f->type == TYPE_NUMBER) {
    err_assert(f->content.number != nullptr, "VS_FRM", 50);
    if (!f->content.number) return;
    if (!frame_draw_hooks.format_number) err_not_built("format_number");
    frame_draw_hooks.format_number(f->display_format, *f->content.number, out, width);
  } else {
    if (!f->content.string) return;
    if (!frame_draw_hooks.format_align_field) err_not_built("format_align_field");
    frame_draw_hooks.format_align_field(f->display_format, f->content.string, out, width);
  }
  out[FORMAT_SHOWN_SIZE - 1] = 0;
  scr_print_at(0, 0, out);
}

// A value frame that is the current container holds its edit text while it is entered.
void draw_editor_view(FrameRecord* f) {
  if (f->content.text && f->content.text->kind == TXT_KIND) edit_show_text(f->content.text);
}

}  // namespace

void frame_draw_content(bool top_level, FrameRecord* f) {
  frame_draw(f);
  FrameWindow w = frame_window_geometry(f);
  f->flags &= static_cast<uint8_t>(~FRAME_REDRAW);
  if (w.name_only) {
    scr_print_at(0, 0, f->name ? f->name : reinterpret_cast<const uint8_t*>(""));
    return;
  }
  if (f->type != TYPE_TABLE && f->type != TYPE_PICTURE) scr_draw_window();
  switch (f->type) {
    case TYPE_EMPTY:
    case TYPE_NUMBER:
    case TYPE_STRING:
      if (f == frame_state.current_container) draw_editor_view(f);
      else if (f->type != TYPE_EMPTY) draw_value(f);  // an empty frame holds nothing to show
      break;
    case TYPE_TEXT:
      if (f->content.text) edit_show_text(f->content.text);
      break;
    case TYPE_FORMULA:
      if (f->content.formula && f->content.formula[0] == TXT_KIND)
        edit_show_text(f->content.text);
      break;
    case TYPE_PICTURE:
      scr_draw_window();
      if (!frame_draw_state.pictures_suppressed) pic_draw(f->content.text, true, true);
      break;
    case TYPE_SET:
    case TYPE_CONTAINER: {
      WindowDescriptor own;
      disp_save_window(&own);
      FrameRecord* current = f->content.child;
      for (FrameRecord* c = frame_first_child(f); c; c = c->next) {
        if (c == current) continue;
        frame_draw_clipped(false, c, own.clip_top, own.clip_left, own.clip_bottom,
                           own.clip_right);
      }
      if (current)
        frame_draw_clipped(false, current, own.clip_top, own.clip_left, own.clip_bottom,
                           own.clip_right);
      disp_restore_window(&own);
      break;
    }
    case TYPE_TABLE:
      tbl_frame_draw(f, top_level);
      break;
    default:
      err_assert(false, "VS_FRM", 60);
  }
}

void frame_draw_clipped(bool top_level, FrameRecord* f, int16_t clip_top, int16_t clip_left,
                        int16_t clip_bottom, int16_t clip_right) {
  FrameWindow w = frame_window_geometry(f);
  if (w.outer_top > w.outer_bottom || w.outer_left > w.outer_right) return;  // out of sight
  if (w.outer_bottom < clip_top || w.outer_top > clip_bottom || w.outer_right < clip_left ||
      w.outer_left > clip_right)
    return;
  frame_draw_content(top_level, f);
}

namespace {

// The nearest ancestor of the current container (itself included) that has its own window.
FrameRecord* window_owner() {
  FrameRecord* f = frame_state.current_container;
  while (f && !frame_is_top_window(f)) f = f->parent;
  return f;
}

}  // namespace

void frame_redraw_area(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  FrameRecord* owner = window_owner();
  if (!owner) return;
  frame_draw_clipped(true, owner, top, left, bottom, right);
  if (frame_state.current_container && frame_state.current_container != owner)
    frame_draw_clipped(true, frame_state.current_container, top, left, bottom, right);
  frame_draw(frame_state.current_container ? frame_state.current_container : owner);
}

void frame_redraw_all() {
  frame_draw_state.drawn_graphics_mode = scr_state.graphics_mode;
  frame_draw_state.drawn_status_line = vs_state.status_line_on;
  frame_draw_state.cursor_shown = false;
  msg_restore();
  if (vs_state.status_line_on) {
    frame_path_text();
    status_show_clock();
  }
  frame_redraw_area(frame_area_top(), 0, 24, FRAME_AREA_COLS - 1);
}

int frame_scroll_to_selected() {
  FrameRecord* c = frame_state.current_container;
  FrameRecord* s = frame_state.selected_frame;
  if (!c || !s || s->parent != c) return 0;
  FrameWindow w = frame_window_geometry(c);
  FrameExtent e = frame_extent(s);
  auto offset = [](int32_t a, int32_t b, int32_t lo, int32_t hi) -> int32_t {
    if (lo < a) return lo - a;
    if (hi > b) return std::min(lo - a, hi - b);
    return 0;
  };
  int32_t dv = offset(0, w.rows - 1, e.top, e.bottom);
  int32_t dh = offset(0, w.cols - 1, e.left, e.right);
  if (!dv && !dh) return 0;
  c->scroll_v = clamp16(c->scroll_v + dv);
  c->scroll_h = clamp16(c->scroll_h + dh);
  c->flags |= FRAME_REDRAW;
  return 1;
}

bool frame_overlaps(const FrameRecord* a, const FrameRecord* b) {
  FrameExtent x = frame_extent(a), y = frame_extent(b);
  return x.top <= y.bottom && y.top <= x.bottom && x.left <= y.right && y.left <= x.right;
}

void frame_redraw_changed(bool full, FrameRecord* f, FrameRecord* neighbour) {
  if (!f) return;
  bool own = f->flags & FRAME_OWN_WINDOW;
  if (!full) f->flags &= static_cast<uint8_t>(~FRAME_OWN_WINDOW);
  bool pending = f->type == TYPE_TABLE && tbl_frame_rows_pending(f);
  if ((f->flags & FRAME_REDRAW) || pending) {
    if (own) f->flags |= FRAME_OWN_WINDOW;
    if (f->flags & FRAME_REDRAW) {
      FrameWindow pw = f->parent ? frame_window_geometry(f->parent) : frame_window_geometry(f);
      frame_draw_clipped(false, f, pw.clip_top, pw.clip_left, pw.clip_bottom, pw.clip_right);
    } else {
      tbl_frame_redraw_rows(f);  // only the table rows that changed
    }
    if (neighbour && neighbour != f && neighbour->parent == f->parent &&
        (neighbour != frame_state.current_container || neighbour->type == TYPE_TABLE) &&
        frame_overlaps(f, neighbour))
      neighbour->flags |= FRAME_REDRAW;
  } else if (frame_is_container(f->type)) {
    FrameRecord* current = f->content.child;
    for (FrameRecord* c = frame_first_child(f); c; c = c->next)
      if (c != current) frame_redraw_changed(full, c, current);
    if (current) frame_redraw_changed(full, current, nullptr);
  }
  if (own) f->flags |= FRAME_OWN_WINDOW;
}

void frame_path_text() {
  FrameRecord* c = frame_state.current_container;
  uint8_t path[256];
  size_t len = 0;
  path[0] = 0;
  if (c) {
    // From the outermost below the top of the tree down to the current container.
    FrameRecord* chain[64];
    int n = 0;
    for (FrameRecord* f = c; f && f->parent && n < 64; f = f->parent) chain[n++] = f;
    for (int i = n - 1; i >= 0; i--) {
      const uint8_t* name = chain[i]->name ? chain[i]->name : reinterpret_cast<const uint8_t*>("");
      size_t k = std::strlen(reinterpret_cast<const char*>(name));
      if (len && len < sizeof path - 1) path[len++] = '.';
      if (k > sizeof path - 1 - len) k = sizeof path - 1 - len;
      std::memcpy(path + len, name, k);
      len += k;
      path[len] = 0;
    }
  }
  const uint8_t* shown = path + (len > 19 ? len - 19 : 0);
  status_show_indicator("ВОРЛАН"_cp);
  status_show_path(shown);
  FrameRecord* s = frame_state.selected_frame;
  status_show_selected(s && s->name ? s->name : reinterpret_cast<const uint8_t*>(""));
}

void frame_refresh_screen(bool force) {
  if (!force && !kbd_input_idle()) {
    // Nothing is drawn under type-ahead, but the loop that reads the next key works in the
    // current container's window, whatever a dialogue or an operation defined last.
    if (frame_state.current_container) frame_draw(frame_state.current_container);
    return;
  }
  if (scr_state.graphics_screen_requested != scr_state.graphics_mode) {
    scr_set_mode(scr_state.graphics_screen_requested);
    // An adapter without graphics stays in text: asking again at every refresh would only
    // redraw the whole screen at every key.
    if (scr_state.graphics_mode != scr_state.graphics_screen_requested)
      scr_state.graphics_screen_requested = scr_state.graphics_mode;
    frame_redraw_all();
    return;
  }
  bool wanted = disp_state.status_line_requested != 0;
  if (wanted != vs_state.status_line_on || wanted != frame_draw_state.drawn_status_line) {
    vs_state.status_line_on = wanted;
    frame_redraw_all();
    return;
  }
  if (vs_state.status_line_on) frame_path_text();
  FrameRecord* owner = window_owner();
  if (!owner) return;
  if (frame_scroll_to_selected()) frame_state.current_container->flags |= FRAME_REDRAW;
  // The window owner keeps its own window: laid out inside its parent it would be drawn
  // where its parent's content would show it, over whatever the whole area holds.
  frame_redraw_changed(true, owner, nullptr);
  frame_draw(frame_state.current_container ? frame_state.current_container : owner);
}

FrameRecord* frame_nearest_in_direction(int direction, bool horizontal) {
  FrameRecord* c = frame_state.current_container;
  FrameRecord* s = frame_state.selected_frame;
  if (!c || !s || s->parent != c) return s;
  // Along the move: [a0, a1] edges; across: [b0, b1].
  auto edges = [&](const FrameRecord* f, int32_t* a0, int32_t* a1, int32_t* b0, int32_t* b1) {
    FrameExtent e = frame_extent(f);
    if (horizontal) { *a0 = e.left; *a1 = e.right; *b0 = e.top; *b1 = e.bottom; }
    else { *a0 = e.top; *a1 = e.bottom; *b0 = e.left; *b1 = e.right; }
  };
  int32_t sa0, sa1, sb0, sb1;
  edges(s, &sa0, &sa1, &sb0, &sb1);
  FrameRecord* best = nullptr;
  int64_t best_score = 0;
  for (FrameRecord* f = frame_first_child(c); f; f = f->next) {
    if (f == s) continue;
    int32_t a0, a1, b0, b1;
    edges(f, &a0, &a1, &b0, &b1);
    int32_t shared = std::min(b1, sb1) - std::max(b0, sb0) + 1;
    if (shared <= 0) continue;
    bool beyond = direction > 0 ? (a0 > sa0 && a1 > sa1) : (a0 < sa0 && a1 < sa1);
    if (!beyond) continue;
    int64_t score = static_cast<int64_t>(std::abs(a0 - sa0)) * 100 +
                    std::abs((b0 + b1) - (sb0 + sb1)) / 2 - shared;
    if (!best || score < best_score) { best = f; best_score = score; }
  }
  return best ? best : s;
}

void frame_cursor_draw() {
  FrameRecord* s = frame_state.selected_frame;
  frame_draw_state.cursor_shown = !frame_draw_state.cursor_shown;
  if (!s || !s->parent) return;
  WindowDescriptor saved;
  disp_save_window(&saved);
  FrameWindow w = frame_window_geometry(s);
  FrameWindow pw = frame_window_geometry(s->parent);
  // Inverting goes through the parent's visible content in absolute terms.
  disp_define_window(nullptr, 0, 0, 0, 25, FRAME_AREA_COLS, s->colour, pw.clip_top, pw.clip_left,
                     pw.clip_bottom, pw.clip_right, 0, 0, 24, FRAME_AREA_COLS - 1);
  if (w.name_only && (s->flags & FRAME_TITLE)) {
    // A name shown as a title: the bar takes a column more on each side and the row above.
    int16_t left = static_cast<int16_t>(w.outer_left > 0 ? w.outer_left - 1 : 0);
    int16_t width = static_cast<int16_t>(w.outer_right + 1 - left + 1);
    int16_t top = static_cast<int16_t>(w.outer_top > 0 ? w.outer_top - 1 : 0);
    for (int16_t r = top; r <= w.outer_bottom; r++) scr_invert_at(r, left, width);
  } else if (w.name_only || !(s->flags & FRAME_BORDER)) {
    for (int16_t r = w.outer_top; r <= w.outer_bottom; r++)
      scr_invert_at(r, w.outer_left, static_cast<int16_t>(w.outer_right - w.outer_left + 1));
  } else {
    // The ring around the content is the border itself; the parent's clip cuts what it hides.
    scr_invert_outline(w.origin_row, w.origin_col, w.rows, w.cols);
  }
  disp_restore_window(&saved);
}

namespace {

bool move_selection(FrameRecord* to) {
  FrameRecord* c = frame_state.current_container;
  FrameRecord* from = frame_state.selected_frame;
  if (!to || to == from) return false;
  frame_state.selected_frame = to;
  c->content.child = to;
  for (FrameRecord* f = frame_first_child(c); f; f = f->next)
    if (f != to && frame_overlaps(f, to)) { to->flags |= FRAME_REDRAW; break; }
  if (from) from->flags |= FRAME_REDRAW;
  return true;
}

}  // namespace

int16_t frame_container_loop() {
  for (;;) {
    FrameRecord* container = frame_state.current_container;
    frame_refresh_screen(false);
    frame_cursor_draw();
    KeyCode key = kbd_get_key();
    frame_cursor_draw();
    key = action_run_key(key);
    if (frame_state.current_container != container) return key;
    if (key == KEY_NONE) continue;
    FrameRecord* s = frame_state.selected_frame;
    switch (key) {
      case KEY_UP: case KEY_DOWN:
        move_selection(frame_nearest_in_direction(key == KEY_DOWN ? 1 : -1, false));
        continue;
      case KEY_LEFT: case KEY_RIGHT:
        move_selection(frame_nearest_in_direction(key == KEY_RIGHT ? 1 : -1, true));
        continue;
      case KEY_SHIFT_UP: case KEY_SHIFT_DOWN: case KEY_SHIFT_LEFT: case KEY_SHIFT_RIGHT: {
        bool horizontal = key == KEY_SHIFT_LEFT || key == KEY_SHIFT_RIGHT;
        int direction = (key == KEY_SHIFT_DOWN || key == KEY_SHIFT_RIGHT) ? 1 : -1;
        while (move_selection(frame_nearest_in_direction(direction, horizontal))) {}
        continue;
      }
      case KEY_CTRL_LEFT:
        if (s && s->prev && s->parent) move_selection(s->prev);
        continue;
      case KEY_CTRL_RIGHT:
        if (s && s->next && s->parent) move_selection(s->next);
        continue;
      case KEY_ENTER:
        // Key frames of ENTER still get the key after a choice that stays in the container.
        if (!ctrl.silent_mode && s && frame_get_action(s, ACT_CHOOSE)) {
          frame_run_action(ACT_CHOOSE, s);
          if (frame_state.current_container != container) return 0;
        }
        return key;
      default:
        break;
    }
    if (key > 0 && !ctrl.silent_mode && s &&
        (s->type == TYPE_EMPTY || s->type == TYPE_NUMBER || s->type == TYPE_STRING)) {
      s->flags |= FRAME_MODIFIED;
      if (!frame_draw_hooks.enter_frame) err_not_built("frm_op_enter");
      frame_draw_hooks.enter_frame(s);
      TextObject* t = s->content.text;
      if (frame_state.current_container == s && t && t->kind == TXT_KIND) {
        uint8_t line[2] = {static_cast<uint8_t>(key), 0};
        // The typed key replaces what the frame held; the editor attaches the text afresh.
        if (edit_state.text == t) edit_detach(false);
        txt_clear(t);
        txt_insert_line(t, 0, line);
        txt_goto_line(t, 0);
        t->column = 1;
        s->flags |= FRAME_REDRAW;
      }
      return 0;
    }
    return key;
  }
}

void frame_draw_init() { err_hooks.redraw_all = frame_redraw_all; }
