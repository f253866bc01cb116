// The terminal front end: what each cell shows (text cells, the characters drawn in graphics
// modes, quadrant blocks where pictures cover blank cells), the renderer that sends only the
// cells that changed, and the terminal's modes, restored on every way out. pf_frontend_init
// starts it; the key pump and the exit routine call in.
//
// Output to the terminal:
//   start      ESC[?1049h (alternate screen) ESC[?7l (no autowrap) ESC[?25l, raw mode
//   a cell     ESC[row;colH when the terminal's cursor is elsewhere, ESC[0[;4][;5];FG;BGm when
//              the colours change (FG 30-37/90-97, BG 40-47/100-107), the character in UTF-8
//   cursor     ESC[row;colH ESC[?25h where the text cursor stands, ESC[?25l when hidden
//   restore    ESC[0m ESC[?25h ESC[?7h ESC[?1049l, the saved terminal modes
#include "platform/pf_term.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_dump.h"
#include "platform/pf_exit.h"
#include "platform/pf_gdrv.h"
#include "platform/pf_keys.h"
#include "platform/pf_proc.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"
#include "platform/pf_termkeys.h"
#include "platform/pf_video.h"

const uint8_t pf_pc_palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

namespace {
// The PC's colour order (blue is 1, red 4) against the terminal's (red 1, blue 4).
constexpr uint8_t ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Quadrant blocks by their lit quarters: bit 0 upper left, 1 upper right, 2 lower left,
// 3 lower right.
constexpr char32_t quadrant_block[16] = {0x0020, 0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                          0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                          0x2584, 0x2599, 0x259F, 0x2588};

uint32_t screen_glyph(uint8_t c) {
  if (c == 0x00 || c == 0xFF) return 0x20;
  if (c < 0x20) return cp866_glyph_low[c];
  if (c == 0x7F) return 0x2302;
  if (c >= 0x80) return cp866_high[c - 0x80];
  return c;
}

void append_utf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Character cells of the graphics layouts in pixels (the adapters' character heights).
void cell_size(uint8_t layout, int* w, int* h) {
  *w = layout == PF_LAYOUT_HERCULES ? 9 : 8;
  *h = layout == PF_LAYOUT_CGA6 ? 8 : layout == PF_LAYOUT_VGA12 ? 19 : 14;
}

// One graphics cell from its pixels: the most frequent colour is the background, the next
// the foreground.
void compose_graphics_cell(const PfGfxGeometry& g, int row, int col, PfTermCell& cell) {
  int cw = 0, ch = 0;
  cell_size(g.layout, &cw, &ch);
  int x0 = col * cw, y0 = row * ch;
  int count[16] = {};
  for (int y = y0; y < y0 + ch && y < g.height; y++)
    for (int x = x0; x < x0 + cw; x++) {
      int c = pf_gfx_pixel(g, x, y);
      count[g.colours == 2 && c ? 15 : c]++;
    }
  int bg = 0, fg = -1;
  for (int c = 1; c < 16; c++)
    if (count[c] > count[bg]) bg = c;
  for (int c = 0; c < 16; c++)
    if (c != bg && count[c] > 0 && (fg < 0 || count[c] > count[fg])) fg = c;
  uint8_t code = pf_video.char_record[row][col][0];
  uint8_t attr = pf_video.char_record[row][col][1];
  cell.flags = 0;
  cell.bg = static_cast<uint8_t>(bg);
  bool blank = code == 0x20 || code == 0x00 || code == 0xFF;
  if (!blank) {
    // The attribute decides where the pixels agree with it (a glyph that fills its cell or
    // half of it has no clear majority); otherwise the pixels do (an inverted cell).
    int a_fg = attr & 15, a_bg = attr >> 4;
    bool agree = g.colours == 16 &&
                 (fg < 0 ? (bg == a_fg || bg == a_bg)
                         : ((bg == a_bg && fg == a_fg) || (bg == a_fg && fg == a_bg)));
    if (agree) {
      fg = a_fg;
      bg = a_bg;
    } else if (fg < 0 && g.colours == 2 && bg == 15 && code >= 0xB0 && code <= 0xDF) {
      fg = 15;  // a block character that fills its cell, white on black
      bg = 0;
    } else if (fg < 0) {
      fg = bg ^ 15;
    }
    cell.bg = static_cast<uint8_t>(bg);
    cell.fg = static_cast<uint8_t>(fg);
    cell.ch = screen_glyph(code);
    return;
  }
  if (fg < 0) {
    cell.fg = static_cast<uint8_t>(bg ^ 15);
    cell.ch = 0x20;
    return;
  }
  // A picture covers the cell: a quarter is lit when half its pixels differ from the
  // background; a thin line lights at least the quarter it crosses most.
  int lit[4] = {}, size[4] = {};
  for (int y = y0; y < y0 + ch && y < g.height; y++)
    for (int x = x0; x < x0 + cw; x++) {
      int q = (x - x0 >= (cw + 1) / 2 ? 1 : 0) + (y - y0 >= ch / 2 ? 2 : 0);
      size[q]++;
      int c = pf_gfx_pixel(g, x, y);
      if ((g.colours == 2 && c ? 15 : c) != bg) lit[q]++;
    }
  int bits = 0, best = 0;
  for (int q = 0; q < 4; q++) {
    if (size[q] && 2 * lit[q] >= size[q]) bits |= 1 << q;
    if (lit[q] > lit[best]) best = q;
  }
  if (bits == 0) bits = 1 << best;
  cell.fg = static_cast<uint8_t>(fg);
  cell.ch = quadrant_block[bits];
}

bool same_cell(const PfTermCell& a, const PfTermCell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.flags == b.flags;
}

void move_to(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

void set_colours(PfTermRender& r, const PfTermCell& c, std::string& out) {
  if (r.sgr_known && r.fg == c.fg && r.bg == c.bg && r.flags == c.flags) return;
  out += "\x1b[0";
  if (c.flags & PF_TERM_UNDERLINE) out += ";4";
  if (c.flags & PF_TERM_BLINK) out += ";5";
  int f = c.fg & 15, b = c.bg & 15;
  out += ";" + std::to_string(f < 8 ? 30 + ansi_of_pc[f] : 90 + ansi_of_pc[f - 8]);
  out += ";" + std::to_string(b < 8 ? 40 + ansi_of_pc[b] : 100 + ansi_of_pc[b - 8]);
  out += "m";
  r.sgr_known = true;
  r.fg = c.fg;
  r.bg = c.bg;
  r.flags = c.flags;
}
}  // namespace

void pf_attr_colours(uint8_t attr, bool mono, uint8_t* fg, uint8_t* bg, uint8_t* flags) {
  *flags = attr & 0x80 ? PF_TERM_BLINK : 0;
  if (!mono) {
    *fg = attr & 15;
    *bg = (attr >> 4) & 7;
    return;
  }
  int f = attr & 7, b = (attr >> 4) & 7;
  if (f == 0 && b == 7) {  // inverse
    *fg = 0;
    *bg = 7;
  } else if (f == 0 && b == 0) {  // invisible
    *fg = 0;
    *bg = 0;
  } else {
    *fg = attr & 8 ? 15 : 7;
    *bg = 0;
    if (f == 1) *flags |= PF_TERM_UNDERLINE;
  }
}

void pf_term_compose(PfTermScreen& out) {
  PfGfxGeometry g = pf_gfx_geometry(pf_video.layout);
  bool graphics = pf_video.graphics && g.width > 0;
  bool mono = pf_video.text_segment == 0xB000;
  for (int r = 0; r < PF_ROWS; r++)
    for (int c = 0; c < PF_COLS; c++) {
      PfTermCell& cell = out.cells[r][c];
      if (graphics) {
        compose_graphics_cell(g, r, c, cell);
        continue;
      }
      const uint8_t* t = pf_text_cell(r, c);
      pf_attr_colours(t[1], mono, &cell.fg, &cell.bg, &cell.flags);
      cell.ch = screen_glyph(t[0]);
    }
  // In a graphics mode the BIOS cursor is not shown; the screen layer inverts a cell instead.
  out.cursor_shown = !graphics && pf_video.cursor_visible && pf_video.cursor_row >= 0 &&
                     pf_video.cursor_row < PF_ROWS && pf_video.cursor_col >= 0 && pf_video.cursor_col < PF_COLS;
  out.cursor_row = pf_video.cursor_row;
  out.cursor_col = pf_video.cursor_col;
}

void pf_term_render_reset(PfTermRender& r) {
  r.valid = false;
  r.sgr_known = false;
}

void pf_term_render(PfTermRender& r, const PfTermScreen& want, std::string& out) {
  bool full = !r.valid;
  bool changes = full;
  for (int row = 0; row < PF_ROWS && !changes; row++)
    for (int col = 0; col < PF_COLS && !changes; col++)
      changes = !same_cell(r.shown.cells[row][col], want.cells[row][col]);
  if (full) {
    out += "\x1b[0m\x1b[2J";
    r.sgr_known = false;
  }
  // The cursor is kept out of sight while cells are written.
  bool cursor_on = !full && r.shown.cursor_shown;
  if (changes && cursor_on) {
    out += "\x1b[?25l";
    cursor_on = false;
  }
  int at_row = -1, at_col = -1;
  if (changes)
    for (int row = 0; row < PF_ROWS; row++)
      for (int col = 0; col < PF_COLS; col++) {
        const PfTermCell& c = want.cells[row][col];
        if (!full && same_cell(r.shown.cells[row][col], c)) continue;
        if (row != at_row || col != at_col) move_to(out, row, col);
        set_colours(r, c, out);
        append_utf8(out, c.ch);
        r.shown.cells[row][col] = c;
        at_row = row;
        at_col = col + 1 < PF_COLS ? col + 1 : -1;  // no autowrap: the column after 80 is not known
      }
  if (want.cursor_shown) {
    bool moved = changes || want.cursor_row != r.shown.cursor_row || want.cursor_col != r.shown.cursor_col;
    if (moved || !cursor_on) move_to(out, want.cursor_row, want.cursor_col);
    if (!cursor_on) out += "\x1b[?25h";
  } else if (full || cursor_on) {
    out += "\x1b[?25l";
  }
  r.shown.cursor_shown = want.cursor_shown;
  r.shown.cursor_row = want.cursor_row;
  r.shown.cursor_col = want.cursor_col;
  r.valid = true;
}

// ---- The terminal front end -------------------------------------------------------------------
namespace {
struct TermState {
  bool active;       // our modes are on
  bool started;      // pf_term_start succeeded (suspended or not)
  bool have_saved;
  bool gone;         // the terminal cannot be written any more
  termios saved;
  PfTermRender render;
  PfTermScreen want;
  int64_t last_refresh_ms;
};
TermState term = {};
volatile sig_atomic_t term_resized = 0;
volatile sig_atomic_t term_modes_on = 0;  // what a fatal signal's handler looks at

// Alternate screen, no autowrap, hidden cursor, and the keypad in application mode so that
// its grey minus and plus (and its digits) arrive distinct from the main keys.
const char ENTER_SEQ[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b=";
const char LEAVE_SEQ[] = "\x1b>\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

void write_out(const char* s, size_t n) {
  if (term.gone) return;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(STDOUT_FILENO, s + done, n - done);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) poll(nullptr, 0, 5);
      continue;
    }
    if (w <= 0) {
      term.gone = true;  // a hung-up terminal: nothing more is drawn
      return;
    }
    done += static_cast<size_t>(w);
  }
}

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool enter_modes() {
  if (tcgetattr(STDIN_FILENO, &term.saved) != 0) return false;
  term.have_saved = true;
  termios raw = term.saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  pf_err_hold();  // before the alternate screen shows, so that no line lands on it
  write_out(ENTER_SEQ, sizeof ENTER_SEQ - 1);
  term.active = true;
  term_modes_on = 1;
  pf_term_render_reset(term.render);
  return true;
}

void leave_modes() {
  if (!term.active) return;
  term.active = false;
  term_modes_on = 0;
  write_out(LEAVE_SEQ, sizeof LEAVE_SEQ - 1);
  if (term.have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
  pf_err_release();
}

// A crash still gives the terminal back before the default action ends the process.
void on_fatal_signal(int sig) {
  if (term_modes_on) {
    ssize_t ignored = ::write(STDOUT_FILENO, LEAVE_SEQ, sizeof LEAVE_SEQ - 1);
    (void)ignored;
    if (term.have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
    term_modes_on = 0;
    pf_err_release_at_crash();
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_resize(int) { term_resized = 1; }

void install_signal_handlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  struct sigaction rs {};
  sigemptyset(&rs.sa_mask);
  rs.sa_handler = on_resize;
  rs.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &rs, nullptr);
}

void restore_at_exit() { pf_term_restore(); }
}  // namespace

bool pf_term_wanted() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && pf_setting("VOR_KEYS") == nullptr;
}

bool pf_term_start() {
  if (term.started) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  std::fflush(stdout);
  if (!enter_modes()) return false;
  term.started = true;
  pf_exit_set_terminal_restore(pf_term_restore);
  pf_set_terminal_hooks(pf_term_suspend, pf_term_resume);
  std::atexit(restore_at_exit);
  install_signal_handlers();
  return true;
}

bool pf_term_active() { return term.active; }

void pf_term_refresh() {
  if (!term.active || term.gone) return;
  if (term_resized) {
    term_resized = 0;
    pf_term_render_reset(term.render);
  }
  std::fflush(stdout);
  pf_term_compose(term.want);
  std::string out;
  pf_term_render(term.render, term.want, out);
  if (!out.empty()) write_out(out.data(), out.size());
  term.last_refresh_ms = now_ms();
}

void pf_term_restore() {
  leave_modes();
  term.started = false;
}

void pf_term_suspend() { leave_modes(); }

void pf_term_resume() {
  if (!term.started || term.active) return;
  if (enter_modes()) pf_term_refresh();
}

void pf_term_plain_pump(bool block) {
  // While a computation polls, the screen is drawn a few times a second, not at every poll.
  constexpr int64_t POLL_REFRESH_MS = 50;
  if (block || now_ms() - term.last_refresh_ms >= POLL_REFRESH_MS) pf_term_refresh();
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, block ? 100 : 0);
    if (pf_stop_pending()) return;
    if (term_resized) pf_term_refresh();
    if (ready < 0 && errno != EINTR) {
      pf_keys_end_of_input();
      return;
    }
    if (ready <= 0) {
      if (!block) return;
      continue;
    }
    char buf[64];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      pf_keys_end_of_input();
      return;
    }
    std::string cp;
    utf8_to_cp866(buf, static_cast<size_t>(n), cp);
    for (char ch : cp) {
      uint8_t b = static_cast<uint8_t>(ch);
      if (b == 0x03) pf_break_set();
      else if (b) pf_keys_push(PfKeyEvent{0, b, 0});
    }
    return;
  }
}

// The screen is 80 x 25 cells whatever the application: a smaller terminal would lose the rows
// or columns beyond it, and what the user types into frames there, without a word. So the
// program does not start; a terminal that gives no size is taken as large enough.
static void refuse_small_terminal() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row >= PF_TERM_ROWS && ws.ws_col >= PF_TERM_COLS) return;
  pf_err_printf("%s %dx%d%s %dx%d%s\n", reinterpret_cast<const char*>("Экрану нужен терминал не меньше"_cp),
                PF_TERM_COLS, PF_TERM_ROWS, reinterpret_cast<const char*>(" (столбцы x строки), а этот терминал"_cp),
                ws.ws_col, ws.ws_row, reinterpret_cast<const char*>(": увеличьте окно и запустите снова"_cp));
  pf_exit(PF_TERM_TOO_SMALL_EXIT);
}

void pf_frontend_init() {
  pf_dump_set_png_writer(pf_png_dump);
  if (!pf_term_wanted()) return;
  refuse_small_terminal();
  if (pf_term_start()) pf_termkeys_install();
}
