// VS_MAIN: start-up, from the free-memory count to the main loop. The program's main calls
// vs_main_run; tests run its loading step (vs_load_files) and the splash screens alone.
#include "kernel/vs_main.h"

#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/kb_drv.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_opcode.h"
#include "platform/pf_cp866.h"

// Brings the program from its command line to the interactive loop: vs_main_run reads options,
// creates the root frame, starts the keyboard and hands over to vs_load_files. Loading goes
// through the formula executor: small bytecode formulas are assembled by hand and run by
// exec_formula_drop, and what they read is picked up from frame_state.selected_frame. The splash
// functions share vs_options.splash_on, which vs_missing_shell can switch off midway. The root
// frame must exist before files load, and the keyboard before a question is asked.
VsStartHooks vs_hooks = {};

// The first string replaces a whole line of the title box, borders included, so it must stay 50
// characters wide. The notice must hold exactly NOTICE_LINES (6) NUL-separated strings, because
// the printer counts lines and looks for no end mark.
const StartScreenTitle START_SCREEN_RUNTIME = {
    "│░░░░и░с░п░о░л░н░и░т░е░л░ь░н░а░я░░░░с░р░е░д░а░░░░│"_cp,
    "               ┌─────────────────────────────────────┐                \0"
    "               │ Исполнительная среда системы ВОРЛАН │                \0"
    "               │ предназначена   для    эксплуатации │                \0"
    "               │ прикладных   систем,  разработанных │                \0"
    "               │ в инструментальной  среде  ВОРЛАНа. │                \0"
    "               └─────────────────────────────────────┘                "_cp};
// A writable copy, read only when the title is drawn, so another title has to be assigned before
// splash_show_title runs.
StartScreenTitle start_screen_title = START_SCREEN_RUNTIME;

// A null record is ignored; any other raises error 112, so a math fault reaches the nearest
// err_catch like an ordinary formula error.
void math_error_handler(const void* exception_record) {
  if (exception_record) err_raise(112);
}

// --- start-up -----------------------------------------------------------------------------

void exec_formula_drop(const uint8_t* formula, uint32_t size) {
  // These formulas belong to no table cell, so a cell base left by an earlier calculation must not
  // carry over.
  ctrl.cell_base_row = 0;
  ctrl.cell_base_col = 0;
  exec_set_formula_sized(formula, size);
  exec_formula();
  // The formula's value is dropped because only its side effects matter here; left in place, it
  // would upset the stack balance that main_loop asserts.
  stack_drop(1);
}

namespace {

// The pictures of the start-up screens, our own: a 23-line logo and a 10-line title box.
const char splash_logo[] =
    "╔══════════════════════════════════════════════════════════════════════════════╗\0"
    "║░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░║\0"
    "║░░                                                                          ░░║\0"
    "║░░   ██    ██   ██████   ██████   ██        ████    ██   ██                 ░░║\0"
    "║░░   ██    ██  ██    ██  ██   ██  ██       ██  ██   ██   ██                 ░░║\0"
    "║░░   ██    ██  ██    ██  ██   ██  ██      ██    ██  ██   ██                 ░░║\0"
    "║░░   ██    ██  ██    ██  ██████   ██      ██    ██  ███████                 ░░║\0"
    "║░░    ██  ██   ██    ██  ██       ██      ████████  ██   ██                 ░░║\0"
    "║░░     ████    ██    ██  ██       ██      ██    ██  ██   ██                 ░░║\0"
    "║░░      ██      ██████   ██       ██████  ██    ██  ██   ██                 ░░║\0"
    "║░░                                                                          ░░║\0"
    "║░░▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓░░║\0"
    "║░░                                                                          ░░║\0"
    "║░░            рамки  ■  формулы  ■  таблицы  ■  тексты  ■  рисунки          ░░║\0"
    "║░░                                                                          ░░║\0"
    "║░░                     области данных  ■  множества                         ░░║\0"
    "║░░                                                                          ░░║\0"
    "║░░▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓░░║\0"
    "║░░                                                                          ░░║\0"
    "║░░                   интегрированная среда прикладных систем                ░░║\0"
    "║░░                                                                          ░░║\0"
    "║░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░║\0"
    "╚══════════════════════════════════════════════════════════════════════════════╝\0";

// The title box; its fifth line is the build's environment line, the version text stands in
// its ninth.
const char splash_title_box[] =
    "┌────────────────────────────────────────────────┐\0"
    "│                                                │\0"
    "│             В   О   Р   Л   А   Н              │\0"
    "│                                                │\0"
    "│                                                │\0"
    "│                                                │\0"
    "│    рамки, формулы, таблицы, тексты, рисунки    │\0"
    "│         и области данных в одной среде         │\0"
    "│                                                │\0"
    "└────────────────────────────────────────────────┘\0";
constexpr int16_t TITLE_ROW = 5, TITLE_COL = 15, TITLE_LINES = 10, TITLE_ENVIRONMENT_LINE = 4;
constexpr int16_t NOTICE_ROW = 16, NOTICE_COL = 5, NOTICE_LINES = 6;

// The pictures are written in UTF-8; they go to the screen as CP866, converted once.
const uint8_t* to_cp866_list(const char* text, size_t size, uint8_t* out, size_t room) {
  // Embedded NULs are copied as line separators, so size must cover the whole array, not a strlen.
  // A character never takes more bytes in CP866 than in UTF-8, so a buffer as large as the source
  // is enough; n + 1 < room keeps a byte for the final NUL.
  auto utf8 = reinterpret_cast<const uint8_t*>(text);
  size_t n = 0;
  for (size_t i = 0; i < size && n + 1 < room;) {
    if (utf8[i] == 0) {
      out[n++] = 0;
      i++;
      continue;
    }
    uint32_t cp = utf8[i];
    int len = 1;
    // The lead byte gives the length and the top bits. For the bytes E2 95 90, cp starts as 2,
    // becomes 0x95, then 0x2550, the double horizontal line. Only one-, two- and three-byte forms
    // are handled.
    if ((cp & 0xE0) == 0xC0) { cp &= 0x1F; len = 2; }
    else if ((cp & 0xF0) == 0xE0) { cp &= 0x0F; len = 3; }
    // The i + k < size test keeps a sequence cut off at the end from reading past the text.
    for (int k = 1; k < len && i + k < size; k++) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += len;
    // A character missing from CP866 becomes one '?', so the columns of the picture still line up.
    int c = cp866_from_unicode(cp);
    out[n++] = static_cast<uint8_t>(c < 0 ? '?' : c);
  }
  out[n] = 0;
  return out;
}

uint8_t logo_cp[sizeof splash_logo], title_cp[sizeof splash_title_box];

void define_full_screen_window() {
  // Only defines the window and leaves the screen as it is; full_screen_window adds the drawing.
  disp_define_window(nullptr, 0, 0, 0, 25, 80, 14, 0, 0, 24, 79, 0, 0, 24, 79);
}

void full_screen_window() {
  define_full_screen_window();
  scr_draw_window();
}

// The start formula: Считать of a name and of ОхвРамка called without arguments; the name is
// copied inline, so a name of any length fits.

void run_start_formula(const uint8_t* name) {
  size_t n = std::strlen(reinterpret_cast<const char*>(name));
  // Twelve bytes surround the name: three before it, its NUL, and eight after it. A 5-character
  // name gives 17 bytes. Any item added below must be counted here.
  uint32_t size = static_cast<uint32_t>(n + 12);
  auto* f = static_cast<uint8_t*>(mem_alloc(size));
  size_t k = 0;
  f[k++] = VT_FORMULA;
  f[k++] = BC_OPEN;
  f[k++] = BC_INLINE_STRING;
  // n + 1 copies the NUL as well, which is what ends an inline string item.
  std::memcpy(f + k, name, n + 1);
  k += n + 1;
  // Operations follow their bracketed arguments: an empty bracket pair and its operation form the
  // second argument, and the comma item comes after both arguments it joins.
  f[k++] = BC_OPEN;
  f[k++] = BC_EMPTY_ARGS;
  f[k++] = BC_CLOSE;
  f[k++] = OP_OKHV_RAMKA;
  f[k++] = BC_COMMA;
  f[k++] = BC_CLOSE;
  f[k++] = OP_SCHITAT;
  f[k++] = BC_END;
  // The error is caught only so that the buffer can be freed, then raised again for the caller.
  ErrorCode e = err_catch([&] { exec_formula_drop(f, static_cast<uint32_t>(k)); });
  mem_free(f);
  if (e) err_raise(e);
}

void run_start_frame_formula() {
  // The 8-character name makes a 15-byte formula, so a local buffer is enough and an error can
  // pass straight through with nothing to free.
  uint8_t f[32];
  size_t k = 0;
  const uint8_t* name = "СисСтарт"_cp;
  size_t n = std::strlen(reinterpret_cast<const char*>(name));
  f[k++] = VT_FORMULA;
  f[k++] = BC_OPEN;
  f[k++] = BC_INLINE_STRING;
  std::memcpy(f + k, name, n + 1);
  k += n + 1;
  f[k++] = BC_CLOSE;
  f[k++] = OP_VYP;
  f[k++] = BC_END;
  exec_formula_drop(f, static_cast<uint32_t>(k));
}

// A key for the start-up questions: macro steps that give no key are read past.
KeyCode next_key() {
  KeyCode k;
  do k = kbd_get_key();
  while (k == KEY_NONE || k == KEY_LINE_END);
  return k;
}

void notice_and_wait(const uint8_t* text) {
  disp_beep();
  msg_show_message(text);
  next_key();
}
}  // namespace

void splash_print_lines(int16_t row, int16_t col, const uint8_t* lines, int count) {
  // Steps from string to string by length, so lines must hold at least count consecutive
  // NUL-terminated strings.
  for (int i = 0; i < count; i++) {
    scr_print_at(static_cast<int16_t>(row + i), col, lines);
    lines += std::strlen(reinterpret_cast<const char*>(lines)) + 1;
  }
}

void splash_show_logo() {
  to_cp866_list(splash_logo, sizeof splash_logo, logo_cp, sizeof logo_cp);
  full_screen_window();
  splash_print_lines(1, 0, logo_cp, 23);
}

void splash_show_title() {
  to_cp866_list(splash_title_box, sizeof splash_title_box, title_cp, sizeof title_cp);
  full_screen_window();
  splash_print_lines(TITLE_ROW, TITLE_COL, title_cp, TITLE_LINES);
  // Overprints the blank fifth line of the box, so it must come after the box itself.
  scr_print_at(TITLE_ROW + TITLE_ENVIRONMENT_LINE, TITLE_COL, start_screen_title.environment_line);
  // Row 13 is the ninth line of the box (5 + 8); ten characters from column 50 end at 59, inside
  // the right border at 64.
  scr_print_at(13, 50, "версия 1.0"_cp);
  if (start_screen_title.notice)
    splash_print_lines(NOTICE_ROW, NOTICE_COL, start_screen_title.notice, NOTICE_LINES);
  scr_print_at(24, 23, "███     загружаются данные    ███"_cp);
}

void vs_missing_shell() {
  disp_beep();
  // The file named is the build's own shell (KORVEL.VRL, the tool build's KOR.VRL), whatever
  // -B asked for.
  uint8_t text[MSG_TEXT_MAX + 1];
  const uint8_t* head = "Не могу найти файл стандартной диалоговой оболочки "_cp;
  size_t n = 0;
  for (const uint8_t* p = head; *p && n < MSG_TEXT_MAX; p++) text[n++] = *p;
  // Stops four characters short of the limit so that the extension still fits after a long name.
  for (const uint8_t* p = shell_base_name; *p && n < MSG_TEXT_MAX - 4; p++) text[n++] = *p;
  for (const char* p = ".VRL"; *p && n < MSG_TEXT_MAX; p++) text[n++] = static_cast<uint8_t>(*p);
  text[n] = 0;
  msg_show_message(text);
  msg_show_hint("ЛЮБАЯ КЛАВИША - выход, Shift-ENTER - работа без оболочки"_cp);
  // Pending macro text and keys are discarded first, otherwise they could answer the question in
  // the user's place.
  mac_flush();
  KeyCode k = next_key();
  if (k != KEY_SHIFT_ENTER) exit_to_dos(1);
  // vs_load_files tests this flag again after the files are read, so clearing it also skips the
  // closing pause.
  vs_options.splash_on = false;
  vs_state.status_line_on = true;
  // The refresh makes the status line follow the request, so the request goes on too.
  disp_state.status_line_requested = 1;
}

void vs_load_files(int argc, char** argv, const InterpState& empty) {
  VsOptions& o = vs_options;
  FrameRecord* root = frame_state.root_frame;
  ErrorCode e = err_catch([&] {
    // The inner trap lets loading go on after a failed shell read: the error is reported, and the
    // selected frame then decides whether there is a shell.
    ErrorCode shell_error = err_catch([&] { run_start_formula(o.shell_file_name); });
    if (shell_error) err_report(shell_error, empty);
    FrameRecord* shell = frame_state.selected_frame;
    frame_state.shell_frame = shell;
    if (shell) {
      // The shell is detached from the root and kept through shell_frame alone, so the files named
      // on the command line load into an empty root.
      shell->parent = nullptr;
      root->content.child = nullptr;
      frame_state.selected_frame = nullptr;
      if (o.splash_on) splash_show_title();
    } else {
      vs_missing_shell();
    }
    for (int i = vs_next_file_arg(argc, argv, 0); i < argc; i = vs_next_file_arg(argc, argv, i)) {
      // An error here leaves the loop for the outer trap, so the remaining files and the pause are
      // skipped and start-up continues.
      run_start_formula(reinterpret_cast<const uint8_t*>(argv[i]));
      FrameRecord* sel = frame_state.selected_frame;
      if (frame_state.current_container == root && sel && sel->next) {
        // Selection and child pointer move together, so the selected frame stays the head of the
        // root's list.
        frame_state.selected_frame = sel->next;
        root->content.child = sel->next;
      }
    }
    if (o.splash_on) {
      // Defined, not drawn: the pause shows the title screen under its line.
      define_full_screen_window();
      // Padded with blanks to cover columns 22 to 57, which wipes out the loading line at 23 to
      // 55.
      scr_print_at(24, 22, "   ░▓░ нажмите любую клавишу ░▓░    "_cp);
      // Reads from the driver entry directly, not through kbd_get_key as next_key does.
      kbd_drv.entries.inp_key();
    }
  });
  if (e) err_report(e, empty);
}

void vs_main_run(int argc, char** argv) {
  VsOptions& o = vs_options;
  vs_measure_free_memory();
  speaker_tone(1300, 0);
  // Defaults go in first, so the command line overrides only what it names.
  vs_options_defaults(&o, shell_base_name);
  vs_read_options(argc, argv, &o);
  disp_set_adapter(1);
  if (o.splash_on) splash_show_logo();

  FrameRecord* root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
  frame_state.root_frame = root;
  frame_state.current_container = root;
  frame_set_scope(root);

  kbd_driver_start(o.keyboard_driver_file, o.russian_layout_switching);
  pf_set_critical_hook(critical_error_handler);
  // Numbers above 255 fall back to 0, a start without network: 300 gives the notice and then 0.
  // The notice waits for a key, so the keyboard driver must already be running.
  if (o.network_process > 255) {
    o.network_process = 0;
    notice_and_wait("Неправильный номер сетевого процесса. Несетевой запуск."_cp);
  }
  if (vs_hooks.network_ready) vs_hooks.network_ready(o.network_process, o.db_trace);

  // Taken before any formula has run; each error report during start-up is given this state.
  InterpState empty = interp_save();
  vs_load_files(argc, argv, empty);

  vs_state.wait_indicator_on = true;
  if (o.run_start_frame && frame_find("СисСтарт"_cp)) {
    // A failing start frame is reported but does not prevent the main loop from starting.
    ErrorCode s = err_catch([&] { run_start_frame_formula(); });
    if (s) err_report(s, empty);
  }
  // The status line is applied again at the first refresh.
  if (frame_state.current_container != root || root->content.child)
    frame_draw_state.drawn_status_line = !vs_state.status_line_on;
  frame_refresh_screen(true);
  main_loop();
  // The outermost loop is not expected to return, so coming back here counts as an internal error.
  err_assert(false, "VS_MAIN", 20);
  exit_to_dos(1);
}
