// The front ends of the screen: the terminal (alternate screen, raw mode, changed cells only,
// CP866 as UTF-8, attributes as 16 colours, block characters where pictures cover cells) and
// the PNG dumps. Each program's main calls pf_frontend_init after pf_init; the terminal's key
// decoder calls pf_term_refresh before it waits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Starts the front ends: registers the PNG dump writer and, when pf_term_wanted, the terminal
// (with pf_term_plain_pump as its key pump until the key decoder sets its own). A terminal
// smaller than the screen ends the program with a message on stderr naming both sizes.
void pf_frontend_init();
inline constexpr int PF_TERM_COLS = 80, PF_TERM_ROWS = 25;
inline constexpr int PF_TERM_TOO_SMALL_EXIT = 1;

// ---- What a cell shows ----------------------------------------------------------------------
enum : uint8_t { PF_TERM_BLINK = 1, PF_TERM_UNDERLINE = 2 };
struct PfTermCell {
  uint32_t ch;     // Unicode
  uint8_t fg, bg;  // PC colours 0..15
  uint8_t flags;   // PF_TERM_*
};
struct PfTermScreen {
  PfTermCell cells[25][80];
  bool cursor_shown;
  int cursor_row, cursor_col;
};
// Colours of a text attribute: colour adapters take the foreground from bits 0-3 and the
// background from bits 4-6 (bit 7 blinks); monochrome ones (mono) show normal, bright,
// underlined, inverse and invisible cells in greys.
void pf_attr_colours(uint8_t attr, bool mono, uint8_t* fg, uint8_t* bg, uint8_t* flags);
// RGB of the PC colours.
extern const uint8_t pf_pc_palette[16][3];
// The screen as pf_video holds it: in text mode the cells; in a graphics mode the characters
// drawn (their colours read from the pixels), and for blank cells that pictures cover a
// coarse picture in quadrant blocks.
void pf_term_compose(PfTermScreen& out);

// ---- The terminal renderer ------------------------------------------------------------------
struct PfTermRender {
  PfTermScreen shown;  // what the terminal shows
  bool valid;          // false: nothing known, draw everything
  bool sgr_known;
  uint8_t fg, bg, flags;
};
void pf_term_render_reset(PfTermRender& r);  // the next render draws the whole screen
// Appends the escape sequences and text that change what r shows into want.
void pf_term_render(PfTermRender& r, const PfTermScreen& want, std::string& out);

// ---- The terminal front end -----------------------------------------------------------------
bool pf_term_wanted();  // stdin and stdout are terminals and VOR_KEYS is unset
bool pf_term_start();   // raw mode and the alternate screen; false when no terminal
bool pf_term_active();
void pf_term_refresh();  // draws what changed since the last refresh
// Leaves the alternate screen and raw mode (every way out calls it; twice does nothing).
void pf_term_restore();
// Around a started program (pf_set_terminal_hooks): a normal terminal, then ours again with
// the whole screen drawn anew.
void pf_term_suspend();
void pf_term_resume();
// A key pump that draws the screen and hands the terminal's bytes on as characters (scan
// code 0; Ctrl-C is Ctrl-Break). The key decoder replaces it.
void pf_term_plain_pump(bool block);

// ---- PNG dumps ------------------------------------------------------------------------------
// The font the text screen is drawn with (256 glyphs of height rows, bit 7 leftmost; the
// screen layer registers its built-in font); without one, cells show only their colours.
void pf_png_set_text_font(const uint8_t* glyphs, int height);
// The screen as a picture: palette indices 0..15, width x height.
void pf_png_render(std::vector<uint8_t>& pixels, int* width, int* height);
// Writes the screen as a PNG file; false with errno set when it cannot be written.
bool pf_png_write(const char* path);
// The dump writer pf_dump calls: VOR_DUMP_PNG with "%d" replaced by the number.
void pf_png_dump(int number);
