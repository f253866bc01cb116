// VS_DISP: message, hint and status lines, the colour stack, the key wait, the input
// dialogue, the menu line, the bell and the speaker, and the windows of the internal check
// and the Ctrl-Break and critical-error questions with their handlers. Frames, editors, menus,
// start-up, errors and the operations that talk to the user call in; the poll points call
// break_handler, the file layer critical_error_handler through its hook; disp_init gives the
// error module the bell and the internal-check window.
#include "kernel/vs_disp.h"
#include "kernel/ve_edit.h"

#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/fs.h"
#include "kernel/hp.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_run.h"
#include "platform/pf_clock.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "platform/pf_sound.h"

DispState disp_state;

namespace {
constexpr int16_t LAST_ROW = 24, LAST_COL = 79, COLS = 80;
constexpr uint8_t INVERT = 0x77;

// Status line layout.
constexpr int16_t IND_FIRST = 0, IND_LAST = 19, IND_TEXT = 1;
constexpr int16_t PATH_FIRST = 21, PATH_LAST = 58, PATH_TEXT = 22, PATH_TEXT_CLIP = 59;
constexpr int16_t RL_FIRST = 60, RL_LAST = 64;
constexpr int16_t CLOCK_FIRST = 66, CLOCK_LAST = 79;

const uint8_t* const month_abbrev[12] = {
    "янв"_cp, "фев"_cp, "мар"_cp, "апр"_cp, "май"_cp, "июн"_cp,
    "июл"_cp, "авг"_cp, "сен"_cp, "окт"_cp, "ноя"_cp, "дек"_cp};

int16_t narrow16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A standing text is cut at 100 bytes, never between the two bytes of an FFh pair: a lone
// FFh left at the end would swallow the first byte of whatever is written after it.
void copy_text(uint8_t* to, const uint8_t* from) {
  size_t n = 0;
  if (from) {
    while (from[n]) {
      uint8_t next = from[n + 1];
      bool pair = from[n] == TXT_ESC && ((next >= '0' && next <= '7') || next == '_' ||
                                         next == '.' || next == TXT_ESC);
      size_t unit = pair ? 2 : 1;
      if (n + unit > static_cast<size_t>(MSG_TEXT_MAX)) break;
      n += unit;
    }
  }
  if (n) std::memcpy(to, from, n);
  to[n] = 0;
}

// The Hercules and the CGA show no attributes in graphics: inverted fields are inverted once
// more in their pixels.
bool pixel_inversion() {
  int16_t a = scr_state.display_adapter;
  return scr_state.graphics_mode && a >= SCR_HERCULES && a <= SCR_CGA;
}

bool status_drawn() { return vs_state.status_line_on; }

// Writes a whole top line in the attribute: the text from column 0, blanks after it.
void write_line(int16_t row, uint8_t attribute, const uint8_t* text) {
  disp_colour_push(attribute);
  scr_goto(row, 0);
  scr_put_string(text);
  if (scr_state.out_col <= LAST_COL) {
    scr_set_attr(0);
    scr_clear_run(narrow16(COLS - (scr_state.out_col < 0 ? 0 : scr_state.out_col)));
  }
  disp_colour_pop();
}

// One inverted field of the status line: cells first..last blanked, the text from text_col
// with the clip's right edge at text_clip; then the pixel inversion where it is needed.
void status_field(int16_t first, int16_t last, int16_t text_col, const uint8_t* text,
                  int16_t text_clip) {
  disp_colour_push(static_cast<uint8_t>(disp_state.status_attr ^ INVERT));
  scr_goto(DISP_STATUS_ROW, first);
  scr_clear_run(narrow16(last - first + 1));
  if (text) {
    scr_state.clip_right = text_clip;
    scr_goto(DISP_STATUS_ROW, text_col);
    scr_put_string(text);
    scr_state.clip_right = LAST_COL;
  }
  if (pixel_inversion()) {
    scr_goto(DISP_STATUS_ROW, first);
    scr_invert_run(narrow16(last - first + 1));
  }
  disp_colour_pop();
}

void status_blank_cell(int16_t col) {
  disp_colour_push(disp_state.status_attr);
  scr_goto(DISP_STATUS_ROW, col);
  scr_clear_run(1);
  disp_colour_pop();
}

// The heap figures over the whole status line, freshly counted.
void status_show_memory() {
  MemStats s;
  mem_stats(&s);
  uint8_t line[160];
  std::snprintf(reinterpret_cast<char*>(line), sizeof line,
                reinterpret_cast<const char*>(" КУСКОВ=%ld/%ld БАЙТ=%ld/%ld МАКС=%ld/%ld СЕГ=%ld/%ld       "_cp),
                static_cast<long>(s.used_blocks), static_cast<long>(s.free_blocks),
                static_cast<long>(s.used_bytes), static_cast<long>(s.free_bytes),
                static_cast<long>(s.used_largest), static_cast<long>(s.free_largest),
                static_cast<long>(s.segments), static_cast<long>(s.segment_bytes));
  status_field(0, LAST_COL, 0, line, LAST_COL);
}

bool status_shows_memory() {
  if (!disp_state.memory_stats_mode) return false;
  if (status_drawn()) status_show_memory();
  return true;
}

void question_restore() {
  disp_question_message(disp_state.saved_message_text);
  disp_question_hint(disp_state.saved_hint_text);
}

// Where the menu line puts its items: widths of the visible characters, one blank and the
// same gap (at most 20) between them.
const uint8_t* menu_item_text(const StackSlot& s) {
  return s.type == VT_STRING && s.value.pointer ? slot_string(s) : reinterpret_cast<const uint8_t*>("");
}

int32_t menu_gap(const StackSlot* items, int count) {
  if (count <= 0) return 0;
  int32_t sum = 0;
  for (int i = 0; i < count; i++) sum += txt_visible_length(menu_item_text(items[2 * i])) + 1;
  int32_t gap = sum < COLS ? (COLS - sum) / count : 0;
  return gap > 20 ? 20 : gap;
}
}  // namespace

void disp_state_reset() { disp_state = DispState{}; }

void disp_init() {
  err_hooks.beep = disp_beep;
  err_hooks.assert_window = disp_assert_window;
}

// ---- message and hint lines ---------------------------------------------------------------

void msg_show_message(const uint8_t* text) {
  if (!ctrl.silent_mode) write_line(DISP_MESSAGE_ROW, disp_state.message_attr, text);
}

void msg_show_hint(const uint8_t* text) {
  if (!ctrl.silent_mode) write_line(DISP_HINT_ROW, disp_state.hint_attr, text);
}

void msg_clear() {
  msg_show_message(nullptr);
  msg_show_hint(nullptr);
}

void msg_restore() {
  msg_show_message(disp_state.saved_message_text);
  msg_show_hint(disp_state.saved_hint_text);
}

void msg_save_message(const uint8_t* text) { copy_text(disp_state.saved_message_text, text); }
void msg_save_hint(const uint8_t* text) { copy_text(disp_state.saved_hint_text, text); }

void msg_set_colours(uint8_t message, uint8_t hint, uint8_t status) {
  if (scr_state.display_adapter == SCR_MDA || vs_options.mono_attributes) message = hint = status = 0x07;
  disp_state.message_attr = message;
  disp_state.hint_attr = hint;
  disp_state.status_attr = status;
}

void disp_question_message(const uint8_t* text) {
  write_line(DISP_MESSAGE_ROW, disp_state.message_attr, text);
}

void disp_question_hint(const uint8_t* text) { write_line(DISP_HINT_ROW, disp_state.hint_attr, text); }

// ---- colour stack -------------------------------------------------------------------------

void disp_colour_push(uint8_t attribute) {
  err_assert(disp_state.colour_depth < DISP_COLOUR_STACK, "VS_DISP", 20);
  DispColourEntry& e = disp_state.colour_stack[disp_state.colour_depth++];
  e.origin_row = scr_window.d.origin_row;
  e.origin_col = scr_window.d.origin_col;
  e.clip_top = scr_state.clip_top;
  e.clip_left = scr_state.clip_left;
  e.clip_bottom = scr_state.clip_bottom;
  e.clip_right = scr_state.clip_right;
  e.attribute = scr_state.attribute;
  e.font_slot = scr_state.font_slot;
  scr_window.d.origin_row = 0;
  scr_window.d.origin_col = 0;
  scr_state.clip_top = 0;
  scr_state.clip_left = 0;
  scr_state.clip_bottom = LAST_ROW;
  scr_state.clip_right = LAST_COL;
  scr_state.attribute = attribute;
  scr_set_attr(0);
}

void disp_colour_pop() {
  err_assert(disp_state.colour_depth > 0, "VS_DISP", 40);
  const DispColourEntry& e = disp_state.colour_stack[--disp_state.colour_depth];
  scr_window.d.origin_row = e.origin_row;
  scr_window.d.origin_col = e.origin_col;
  scr_state.clip_top = e.clip_top;
  scr_state.clip_left = e.clip_left;
  scr_state.clip_bottom = e.clip_bottom;
  scr_state.clip_right = e.clip_right;
  scr_state.attribute = e.attribute;
  scr_set_attr(static_cast<uint8_t>(e.font_slot & 7));
}

// ---- status line --------------------------------------------------------------------------

void status_show_indicator(const uint8_t* text) {
  if (!status_drawn() || disp_state.memory_stats_mode) return;
  if (ctrl.silent_mode) text = "УКАЗАНИЕ"_cp;
  status_field(IND_FIRST, IND_LAST, IND_TEXT, text, IND_LAST);
  status_blank_cell(IND_LAST + 1);
}

void status_show_wait() {
  if (vs_state.wait_indicator_on) status_show_indicator("ЖДИ"_cp);
}

void status_show_path(const uint8_t* text) {
  size_t n = text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
  disp_state.path_end_column = static_cast<uint8_t>(n + PATH_TEXT > 255 ? 255 : n + PATH_TEXT);
  if (!status_drawn() || status_shows_memory()) return;
  status_blank_cell(PATH_LAST + 1);
  status_field(PATH_FIRST, PATH_LAST, PATH_TEXT, text, PATH_TEXT_CLIP);
}

void status_show_selected(const uint8_t* name) {
  if (!status_drawn() || status_shows_memory()) return;
  int16_t from = disp_state.path_end_column;
  if (from > PATH_LAST) return;
  uint8_t text[MSG_TEXT_MAX + 3];
  text[0] = '(';
  size_t n = 0;
  if (name)
    while (n < static_cast<size_t>(MSG_TEXT_MAX) && name[n]) n++;
  if (n) std::memcpy(text + 1, name, n);
  text[n + 1] = ')';
  text[n + 2] = 0;
  status_field(from, PATH_LAST, from, text, PATH_LAST);
}

void status_show_clock() {
  if (!status_drawn() || status_shows_memory()) return;
  disp_colour_push(static_cast<uint8_t>(disp_state.status_attr ^ INVERT));
  scr_state.clip_right = RL_LAST;
  scr_goto(DISP_STATUS_ROW, RL_FIRST);
  if (kbd_drv.entries.show_rl) kbd_drv.entries.show_rl();
  else scr_clear_run(RL_LAST - RL_FIRST + 1);
  scr_state.clip_right = LAST_COL;
  if (pixel_inversion()) {
    scr_goto(DISP_STATUS_ROW, RL_FIRST);
    scr_invert_run(RL_LAST - RL_FIRST + 1);
  }
  disp_colour_pop();
  status_blank_cell(RL_LAST + 1);
  PfDateTime now;
  pf_clock_now(&now);
  int month = now.month >= 1 && now.month <= 12 ? now.month : 1;
  uint8_t text[32];
  std::snprintf(reinterpret_cast<char*>(text), sizeof text, " %2d %s %2d:%02d ", now.day,
                reinterpret_cast<const char*>(month_abbrev[month - 1]), now.hour, now.minute);
  status_field(CLOCK_FIRST, CLOCK_LAST, CLOCK_FIRST, text, CLOCK_LAST);
}

void status_nop() {}

// ---- keys and dialogues -------------------------------------------------------------------

KeyCode msg_wait_key(KeyCode timeout_value) {
  status_show_indicator("ЖДУ КЛАВИШУ"_cp);
  for (;;) {
    KeyCode key = kbd_get_key();
    if (key == KEY_TIMER && disp_state.timeout_ends_waits) {
      kbd_drv.key_deadline = 0;
      key = timeout_value;
    }
    if (key != KEY_NONE && key != KEY_LINE_END && key != KEY_TIMER) return key;
  }
}

namespace {
// What the dialogue changes and puts back whichever way it ends.
struct DialogueScope {
  ScrWindow window;
  uint16_t klat;
  TextObject* text;
  bool pushed;
  void close() {
    if (pushed) disp_colour_pop();
    pushed = false;
    // The pop gave back the origin, clip and colour; the rest of the window comes from here.
    scr_window = window;
    txt_goto_line(text, 0);
    msg_restore();
  }
};

KeyCode dialogue_edit(TextObject* text, KeyCode first_key) {
  return edit_loop(text, first_key, 1);
}
}  // namespace

void disp_input_dialogue(const uint8_t* prompt, TextObject* text, KeyCode first_key, int16_t row,
                         int16_t col, int16_t rows, int16_t cols) {
  DialogueScope scope = {scr_window, kbd_drv.klat, text, false};
  rows = static_cast<int16_t>(clamp32(rows, 0, 25));
  cols = static_cast<int16_t>(clamp32(cols, 1, 80));
  KeyCode key = KEY_NONE;
  try {
    msg_show_message(prompt);
    msg_show_hint(nullptr);
    disp_colour_push(disp_state.hint_attr);
    scope.pushed = true;
    // The window may reach past the screen's edge; its clip is the part on the screen, which
    // may be empty (bottom above top): then nothing is drawn.
    int32_t bottom = static_cast<int32_t>(row) + rows - 1, right = static_cast<int32_t>(col) + cols - 1;
    int16_t ct = narrow16(clamp32(row, 0, LAST_ROW + 1)), cl = narrow16(clamp32(col, 0, LAST_COL + 1));
    int16_t cb = narrow16(clamp32(bottom, -1, LAST_ROW));
    int16_t cr = narrow16(clamp32(right, -1, LAST_COL));
    disp_define_window(nullptr, 0, row, col, rows, cols, disp_state.hint_attr, ct, cl, cb, cr, ct,
                       cl, cb, cr);
    txt_goto_line(text, 0);
    text->flags = TXT_FLAG_NEW;
    text->column = static_cast<int16_t>(txt_has_current(text) ? txt_line_indent(text) + txt_line_length(text) : 0);
    KeyCode first = first_key;
    for (;;) {
      key = dialogue_edit(text, first);
      first = KEY_NONE;
      if (key == KEY_TIMER && disp_state.timeout_ends_waits) {
        kbd_drv.key_deadline = 0;
        key = KEY_ESC;
      }
      if (key == KEY_ENTER) break;
      if (key == KEY_ESC && disp_state.input_escape_allowed) break;
    }
    if (key == KEY_ESC && kbd_drv.klat != scope.klat) {
      kbd_drv.klat = scope.klat;
      status_show_clock();
    }
  } catch (const VorError&) {
    scope.close();
    throw;
  }
  scope.close();
  if (key == KEY_ESC) err_raise(ERR_SILENT);
}

// ---- menu line ----------------------------------------------------------------------------

int32_t disp_menu_item_column(const StackSlot* items, int count, int k) {
  int32_t gap = menu_gap(items, count), x = 0;
  for (int i = 0; i < k && i < count; i++) x += txt_visible_length(menu_item_text(items[2 * i])) + gap + 1;
  return x;
}

void disp_menu_draw(const StackSlot* items, int count) {
  disp_colour_push(disp_state.hint_attr);
  scr_goto(DISP_HINT_ROW, 0);
  scr_clear_run(COLS);
  int32_t gap = menu_gap(items, count), x = 0;
  for (int i = 0; i < count; i++) {
    const uint8_t* t = menu_item_text(items[2 * i]);
    if (x <= LAST_COL) {
      scr_goto(DISP_HINT_ROW, narrow16(x));
      scr_put_string(t);
      scr_set_attr(0);
    }
    x += txt_visible_length(t) + gap + 1;
  }
  disp_colour_pop();
}

void disp_menu_select(const StackSlot* items, int count, int k) {
  if (k < 0 || k >= count) return;
  disp_colour_push(disp_state.hint_attr);
  int32_t x = disp_menu_item_column(items, count, k);
  if (x <= LAST_COL) {
    scr_goto(DISP_HINT_ROW, narrow16(x));
    scr_invert_run(narrow16(txt_visible_length(menu_item_text(items[2 * k]))));
  }
  scr_hide_cursor();
  disp_colour_pop();
  msg_show_message(menu_item_text(items[2 * k + 1]));
}

// ---- bell, speaker, clock -----------------------------------------------------------------

void disp_beep() {
  static const uint8_t bel = 0x07;
  pf_con_write(&bel, 1);
  pf_con_flush();
  pf_sound_beep();
}

// The speaker sounds while the time of day advances by the length; the one platform delay
// does the waiting, so that a virtual clock moves on and a tone across midnight still ends.
void speaker_tone(uint16_t divisor, int32_t hundredths) {
  uint32_t length = hundredths > 0 ? static_cast<uint32_t>(hundredths) : 0;
  pf_sound_tone(divisor, length);
  pf_delay(length);
}

uint32_t time_of_day_hundredths() { return pf_clock_hundredths(); }

// ---- the internal-check window -------------------------------------------------------------

void disp_assert_window(const uint8_t* line0, const uint8_t* line1, const uint8_t* line2) {
  ScrWindow saved_window = scr_window;
  WindowDescriptor saved;
  scr_save_window(&saved);
  uint8_t font = scr_state.font_slot, underline = scr_state.underline;
  disp_define_window(nullptr, 2, 10, 20, 3, 40, 0x07, 10, 20, 12, 59, 9, 19, 13, 60);
  scr_draw_window();
  scr_print_at(0, 0, line0);
  scr_print_at(1, 0, line1);
  scr_print_at(2, 0, line2);
  pf_bios_key_read();
  scr_window = saved_window;
  scr_restore_window(&saved);
  scr_set_attr(static_cast<uint8_t>((font & 7) | (underline ? 8 : 0)));
}

// ---- the Ctrl-Break and critical-error questions ---------------------------------------------

void break_handler() {
  pf_break_clear();
  if (!vs_state.break_prompt_on) return;
  disp_beep();
  // The areas go to disk first: the answer may well be to leave.
  if (err_hooks.flush_all) err_hooks.flush_all();
  mac_stop();
  kbd_flush_buffer();
  disp_question_message("Вы хотите прервать вычисления ? (Если да, нажмите PLUS, иначе MINUS)"_cp);
  for (;;) {
    KeyCode key = kbd_drv.entries.inp_key();
    switch (key) {
      case KEY_SHIFT_DEL:
        exit_to_dos(1);
      case KEY_PLUS:
      case KEY_ESC:
        trace_off();
        mac_stop();
        err_raise(ERR_SILENT);
      case KEY_MINUS:
        return;
      default:
        disp_beep();
        break;
    }
  }
}

PfCritAnswer critical_error_handler(const PfCritical& what) {
  uint8_t text[64];
  if (what.is_device) {
    const uint8_t* head = "Ошибка на устройстве "_cp;
    size_t n = std::strlen(reinterpret_cast<const char*>(head));
    std::memcpy(text, head, n);
    std::memcpy(text + n, what.device, 8);  // blank padded, as the device header holds it
    text[n + 8] = 0;
  } else {
    const uint8_t* head = "Ошибка диска "_cp;
    size_t n = std::strlen(reinterpret_cast<const char*>(head));
    std::memcpy(text, head, n);
    int drive = what.drive >= 0 && what.drive < 26 ? what.drive : 0;
    text[n] = static_cast<uint8_t>('A' + drive);
    text[n + 1] = ':';
    text[n + 2] = 0;
  }
  disp_question_message(text);
  disp_question_hint("ESC - прервать, ENTER - повторить"_cp);
  for (;;) {
    KeyCode key = kbd_drv.entries.inp_key();
    if (key == KEY_ESC) err_raise(ERR_SILENT);
    if (key == KEY_ENTER) {
      question_restore();
      if (path_test_running) err_raise(21);
      return PF_CRIT_RETRY;
    }
  }
}
