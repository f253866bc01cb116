// The main loop: main_loop with its per-pass trap, the dispatch of keys to key frames, ALT-F10
// local key actions and the two report lines of err_report. Start-up runs the outermost loop;
// Указать and Исполнить nest it; err_report calls err_report_show. Its internal checks keep the
// module name VS_CTRL, of which it was the main-loop part.
#include "kernel/vs_loop.h"

#include <cstdio>
#include <cstring>

#include "kernel/kb_mac.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_optab.h"
#include "kernel/vs_pic.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "platform/pf_cp866.h"

LoopHooks loop_hooks{};

namespace {
constexpr int REPORT_PART_MAX = 99;  // the item part and the frame name are cut to this

// Appends at most max characters of s to buf (of size n) at *k.
void add(uint8_t* buf, int n, int* k, const uint8_t* s, int max = 1 << 30) {
  for (int i = 0; s && s[i] && i < max && *k + 1 < n; i++) buf[(*k)++] = s[i];
  buf[*k] = 0;
}
void add(uint8_t* buf, int n, int* k, const char* s) {
  add(buf, n, k, reinterpret_cast<const uint8_t*>(s));
}

// The item the executor stood on: the last whole item that starts before the instruction
// pointer, found by walking the formula from its start (items have different lengths, so the
// bytes just before the pointer may be operand bytes).
const uint8_t* failing_item(const ExecPos& p) {
  if (!p.begin || !p.ip || !p.end || p.ip <= p.begin || p.ip > p.end) return nullptr;
  const uint8_t* item = p.begin + 1;
  const uint8_t* last = nullptr;
  while (item && item < p.ip) {
    last = item;
    item = formula_next_item(item, p.end);
  }
  return last;
}

FrameRecord* running_function_frame() {
  int16_t base = ctrl.function_call_base;
  if (base <= 0 || base > ctrl.stack_top) return nullptr;
  const StackSlot& s = ctrl.value_stack[base];
  if (s.type != VT_FRAME || !frame_is_live(slot_frame(s))) return nullptr;
  return slot_frame(s);
}

// No macro text plays above the innermost input boundary and nothing hides the screen.
bool loop_is_innermost() {
  if (ctrl.silent_mode) return false;
  for (int i = mac_boundary_level() + 1; i <= mac_state.depth && i <= MAC_STACK_MAX; i++)
    if (mac_state.stack[i].kind == 1 && mac_state.stack[i].text) return false;
  return true;
}

KeyCode run_container() {
  FrameRecord* c = frame_state.current_container;
  frame_check(c);
  switch (c->type) {
    case VT_EMPTY:
    case VT_NUMBER:
    case VT_STRING:
      // An entered value frame holds its value as a one-line edit text.
      return edit_loop(c->content.text, KEY_REFRESH, 0);
    case VT_PICTURE:
      return pic_view();
    case VT_TEXT: return edit_loop(c->content.text, KEY_NONE, 0);
    case VT_SET:
    case VT_FRAME: return frame_container_loop();
    case VT_RANGE: return tbl_edit(c->content.table);
    default:
      err_assert(c->parent != nullptr, "VS_CTRL", 20);
      frame_state.selected_frame = c;
      frame_state.current_container = c->parent;
      err_raise(18712);
  }
}

// A key frame is called as a function of the key (trace kind 2); its value is dropped.
void call_key_frame(FrameRecord* f, KeyCode key) {
  stack_push_frame(f);
  stack_push_integer(key);
  trace_show_call(2);
  exec_call_frame(1);
  stack_drop(1);
  msg_restore();
}
}  // namespace

void err_report_hint(ErrorCode code, const InterpState& s, uint8_t* buf, int n) {
  (void)s;
  int k = 0;
  buf[0] = 0;
  FrameRecord* frame = running_function_frame();
  bool with_item = frame != nullptr;
  // A cell being computed in the current container's table names itself.
  uint8_t cell[TBL_ADDRESS_SIZE + 16] = {};
  if (!frame) {
    frame = frame_state.current_container;
    if (frame_is_live(frame) && frame->type == VT_RANGE && frame->content.table &&
        tbl_view.calc_row >= 0) {
      uint8_t address[TBL_ADDRESS_SIZE];
      tbl_cell_address_text(address, frame->content.table, tbl_view.calc_row, tbl_view.calc_col,
                            false);
      int j = 0;
      add(cell, sizeof cell, &j, ", ячейка "_cp);
      add(cell, sizeof cell, &j, address);
      with_item = true;
    }
  }
  uint8_t item[REPORT_PART_MAX + 4] = {};
  if (with_item) {
    const uint8_t* at = failing_item(ctrl.pos);
    if (at && *at != OP_OSHIBKA) {
      uint8_t text[FORMULA_ITEM_TEXT_SIZE];
      // A password of the area operations is not shown, as the trace does not show it.
      if (formula_item_is_secret(ctrl.pos.begin + 1, at, ctrl.pos.end))
        std::memcpy(text, "***", 4);
      else
        formula_item_to_text(at, ctrl.pos.end, text);
      int j = 0;
      add(item, REPORT_PART_MAX + 1, &j, "при обращении к \""_cp);
      add(item, REPORT_PART_MAX + 1, &j, text);
      add(item, sizeof item, &j, "\"");
    }
  }
  char place[16];
  std::snprintf(place, sizeof place, "%d", static_cast<int>(code / 100));
  add(buf, n, &k, "Ошибка "_cp);
  add(buf, n, &k, place);
  add(buf, n, &k, " в рамке \""_cp);
  if (frame_is_live(frame)) add(buf, n, &k, frame->name, REPORT_PART_MAX);
  add(buf, n, &k, "\"");
  add(buf, n, &k, cell);
  add(buf, n, &k, " ");
  add(buf, n, &k, item);
}

void err_report_show(ErrorCode code, const InterpState& s) {
  if (code == ERR_SILENT) {
    msg_restore();
    return;
  }
  uint8_t hint[320];
  err_report_hint(code, s, hint, sizeof hint);
  disp_beep();
  mac_flush();
  // A message number without text (28..59, 91..99, negative remainders) shows an empty line.
  msg_show_message(err_message_text(code));
  msg_show_hint(hint);
  msg_wait_key(KEY_ESC);
  msg_restore();
}

void action_dispatch_key() {
  KeyCode key = ctrl.current_key;
  if (key == KEY_NONE || key == KEY_LINE_END) return;
  if (key == KEY_ALT_F10) {
    if (!ctrl.silent_mode) action_define_local();
    return;
  }
  if (key == KEY_F9) {
    if (!mac_state.f9_switches_always && kbd_drv.f9) {
      kbd_drv.klat = kbd_drv.klat ? 0 : 1;
      status_show_clock();
    }
    return;
  }
  if (ctrl.silent_mode && !(key >= KEY_DEL && key <= KEY_NUM_LOCK)) return;
  FrameRecord* scope = frame_state.current_container;
  const uint8_t* ru = mac_key_text(key);
  uint8_t en[MAC_NAME_TEXT], rus[MAC_NAME_TEXT];
  std::memcpy(en, mac_state.name_en, sizeof en);
  std::memcpy(rus, ru, sizeof rus);
  const uint8_t* names[4] = {en, rus, reinterpret_cast<const uint8_t*>("{ALL}"), "{ВСЕ}"_cp};
  for (const uint8_t* name : names) {
    FrameRecord* f = frame_find_from(scope, name);
    if (f) {
      call_key_frame(f, key);
      return;
    }
  }
}

void action_define_local() {
  FrameRecord* c = frame_state.current_container;
  frame_check(c);
  msg_show_message("Нажмите функциональную клавишу, действие которой вы хотите определить"_cp);
  KeyCode key;
  do key = kbd_get_key();
  while (key >= 0 || key == KEY_LINE_END);
  TextObject* text = txt_new(nullptr);
  auto old = static_cast<const uint8_t*>(frame_get_action(c, key));
  ErrorCode e = err_catch([&] {
    if (old) formula_print(old, text, -1, -1);
    disp_input_dialogue("Вводите формулу локального действия клавиши"_cp, text, 0, 1, 1, 1, 80);
  });
  if (e) {
    txt_free(text);
    err_raise(e);
  }
  bool empty = txt_line_count(text) == 0 ||
               (txt_line_count(text) == 1 && text->line_at && !txt_line_text(text->line_at)[0]);
  if (empty) {
    txt_free(text);
    frame_delete_action(c, key);
  } else {
    void* v = formula_from_text(text, -1, -1);
    if (v && static_cast<const uint8_t*>(v)[0] == VT_FORMULA) {
      frame_set_action(c, key, v);
    } else {
      disp_beep();
      txt_free(static_cast<TextObject*>(v));
    }
  }
  action_load_group();
}

void main_loop() {
  InterpState saved = interp_save();
  FrameRecord* saved_scope = frame_state.scope_frame;
  int entry_depth = mac_depth();
  bool innermost = loop_is_innermost();
  bool done = false;
  while (!done && mac_depth() >= entry_depth) {
    ErrorCode e = err_catch([&] {
      err_assert(ctrl.stack_top == saved.stack_top, "VS_CTRL", 10);
      frame_refresh_screen(false);
      FrameRecord* c = frame_state.current_container;
      KeyCode key = run_container();
      if (c && c->type >= VT_EMPTY && c->type <= VT_STRING && key == KEY_ENTER) {
        if (!loop_hooks.leave_frame) err_not_built("frm_op_leave");
        loop_hooks.leave_frame();
        key = 0;
      }
      ctrl.current_key = key;
      action_dispatch_key();
      if (ctrl.silent_mode) {
        KeyCode k = ctrl.current_key;
        if (k == KEY_TIMER && kbd_drv.key_timeout) {
          key_timeout_arm(0);
          k = KEY_ESC;
        }
        if (k == KEY_ENTER || k == KEY_ESC) done = true;
      }
    });
    if (!e) continue;
    ctrl.key_actions_on = 1;
    if (!innermost) err_raise(e);
    if (e == ERR_SILENT_MACRO) {
      frame_state.scope_frame = saved_scope;
      mac_drop_level();
      e = ERR_SILENT;
    }
    err_report(e, saved);
  }
}
