// SCR_VIDEO: adapter detection, video modes, screen fonts and the cell output of text and
// graphics modes into video memory. Start-up calls scr_init through disp_set_adapter; the
// window layer, the status line, pictures and the editor write through the cell calls.
//
// Screen font file (SfnFont), named after the adapter's pattern with the slot digit in place
// of the blank ("EGA3.SFN": slot 3 on the EGA and the Hercules), found like every file read by
// name (current directory, then the search path):
//   offset          size        meaning
//   0               256 x h     glyphs in code order, h bytes each (h the adapter's character
//                               height: 8 CGA, 14 EGA and Hercules, 19 VGA), one byte per
//                               pixel row from the top, bit 7 the leftmost pixel
//   256 x h         any < 256   ignored
// No header. A file is taken when its length divided by 256 (integer part) equals h.
#include "kernel/scr_video.h"

#include <cstring>

#include "kernel/er.h"
#include "kernel/fonts/sfn_build.h"
#include "kernel/fs.h"
#include "kernel/gdrv.h"
#include "kernel/hp.h"
#include "kernel/scr_win.h"
#include "kernel/vs_run.h"
#include "platform/pf_exit.h"
#include "platform/pf_file.h"
#include "platform/pf_term.h"
#include "platform/pf_vbios.h"
#include "platform/pf_video.h"

const AdapterRow AdapterTable[SCR_ADAPTERS] = {
    {0xB000, 0xB000, 0, 160, 0},     // MDA
    {0xB000, 0xB000, 14, 315, 0},    // Hercules: 3.5 lines of 90 bytes over four banks
    {0xB000, 0xB000, 14, 0, 0},      // second Hercules kind
    {0xB800, 0xB800, 8, 320, 1},     // CGA: 80 bytes x 8 lines over two banks
    {0xB800, 0xA000, 14, 1120, 0},   // EGA: 80 bytes x 14 lines
    {0xB800, 0xA000, 19, 1520, 0},   // VGA: 80 bytes x 19 lines
};

const char* const scr_font_pattern[SCR_ADAPTERS] = {"MDA .SFN", "EGA .SFN", "EGA .SFN",
                                                    "CGA .SFN", "EGA .SFN", "VGA .SFN"};

ScreenState scr_state;
ScrHooks scr_hooks;

namespace {
constexpr int TEXT_ROW_BYTES = 160;
constexpr int CGA_BANK = 0x2000;
// The CGA's status port changes within a few reads; the bound only keeps a port that never
// changes (the CGA forced on a machine without one) from stalling every cell.
constexpr int RETRACE_POLL_LIMIT = 256;

const SfnDesign& design() {
  static SfnDesign d;
  static bool parsed = false;
  if (!parsed) {
    int bad_line = 0;
    err_assert(sfn_parse_design(sfn_design_text(), &d, &bad_line), "SCR_VIDEO", 10);
    parsed = true;
  }
  return d;
}

bool in_graphics() { return scr_state.graphics_mode != 0; }
bool planar() { return scr_state.display_adapter == SCR_EGA || scr_state.display_adapter == SCR_VGA; }
bool hercules_graphics() { return in_graphics() && scr_state.display_adapter == SCR_HERCULES; }

uint8_t* text_memory() { return scr_state.video_segment == 0xB000 ? pf_video.b000 : pf_video.b800; }

void cga_retrace_wait() {
  if (!scr_state.wait_retrace) return;
  for (int i = 0; i < RETRACE_POLL_LIMIT && (pf_port_in(0x3DA) & 1); i++) {
  }
  for (int i = 0; i < RETRACE_POLL_LIMIT && !(pf_port_in(0x3DA) & 1); i++) {
  }
}

void gc_out(uint8_t index, uint8_t value) {
  pf_port_out(0x3CE, index);
  pf_port_out(0x3CF, value);
}

// EGA/VGA: one byte of the planes set to colour through the bit mask (write mode 2).
void ega_paint(uint32_t offset, uint8_t mask, uint8_t colour) {
  gc_out(8, mask);
  pf_ega_read(offset);
  pf_ega_write(offset, colour);
}

bool on_screen(int row, int col) { return row >= 0 && row < PF_ROWS && col >= 0 && col < PF_COLS; }

void record_cell(int row, int col, uint8_t code, uint8_t attr) {
  if (!on_screen(row, col)) return;
  pf_video.char_record[row][col][0] = code;
  pf_video.char_record[row][col][1] = attr;
}

int16_t narrow16(int v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

const uint8_t* glyph_of(uint8_t code) {
  return scr_state.current_font + static_cast<size_t>(code) * scr_state.char_height;
}

// One cell at (row, col), already known to lie inside the clip and on the screen.
void write_cell(int row, int col, uint8_t code) {
  uint8_t attr = scr_cell_attr();
  if (!in_graphics()) {
    if (scr_hooks.display_recode) code = scr_hooks.display_recode(code);
    uint8_t* cell = text_memory() + scr_state.out_row_offset + col * 2;
    cga_retrace_wait();
    cell[0] = code;
    cell[1] = attr;
    return;
  }
  record_cell(row, col, code, attr);
  const uint8_t* glyph = glyph_of(code);
  int h = scr_state.char_height;
  switch (scr_state.display_adapter) {
    case SCR_CGA: {
      uint32_t at = scr_state.out_row_offset + static_cast<uint32_t>(col);
      for (int i = 0; i < h; i++) {
        uint8_t bits = (scr_state.underline && i == h - 1) ? 0xFF : glyph[i];
        pf_video.b800[(at + (i & 1) * CGA_BANK + (i >> 1) * PF_GFX_LINE_BYTES) & 0x7FFF] = bits;
      }
      break;
    }
    case SCR_EGA:
    case SCR_VGA: {
      uint8_t fg = scr_state.attribute & 0x0F, bg = scr_state.attribute >> 4;
      uint32_t at = scr_state.out_row_offset + static_cast<uint32_t>(col);
      scr_ega_write_mode(2);
      for (int i = 0; i < h; i++, at += PF_GFX_LINE_BYTES) {
        if (scr_state.underline && i == h - 1) {
          ega_paint(at, 0xFF, fg);
          continue;
        }
        ega_paint(at, glyph[i], fg);
        ega_paint(at, static_cast<uint8_t>(~glyph[i]), bg);
      }
      scr_ega_reset();
      break;
    }
    case SCR_HERCULES: scr_herc_put_char(row, col, glyph, code, scr_state.underline != 0); break;
    default: break;
  }
}

void clear_cell(int row, int col) {
  uint8_t attr = scr_cell_attr();
  if (!in_graphics()) {
    uint8_t* cell = text_memory() + scr_state.out_row_offset + col * 2;
    cga_retrace_wait();
    cell[0] = 0x20;
    cell[1] = attr;
    return;
  }
  record_cell(row, col, 0x20, attr);
  int h = scr_state.char_height;
  switch (scr_state.display_adapter) {
    case SCR_CGA: {
      uint32_t at = scr_state.out_row_offset + static_cast<uint32_t>(col);
      for (int i = 0; i < h; i++) pf_video.b800[(at + (i & 1) * CGA_BANK + (i >> 1) * PF_GFX_LINE_BYTES) & 0x7FFF] = 0;
      break;
    }
    case SCR_EGA:
    case SCR_VGA: {
      uint32_t at = scr_state.out_row_offset + static_cast<uint32_t>(col);
      scr_ega_write_mode(2);
      for (int i = 0; i < h; i++, at += PF_GFX_LINE_BYTES) ega_paint(at, 0xFF, scr_state.attribute >> 4);
      scr_ega_reset();
      break;
    }
    case SCR_HERCULES: scr_herc_clear_cell(row, col); break;
    default: break;
  }
}

void invert_cell(int row, int col) {
  if (!in_graphics()) {
    uint8_t* cell = text_memory() + scr_state.out_row_offset + col * 2;
    cga_retrace_wait();
    uint8_t attr = cell[1];
    cga_retrace_wait();
    cell[1] = attr ^ 0x77;
    return;
  }
  if (on_screen(row, col)) pf_video.char_record[row][col][1] ^= 0x77;
  int h = scr_state.char_height;
  switch (scr_state.display_adapter) {
    case SCR_CGA: {
      uint32_t at = scr_state.out_row_offset + static_cast<uint32_t>(col);
      for (int i = 0; i < h; i++) pf_video.b800[(at + (i & 1) * CGA_BANK + (i >> 1) * PF_GFX_LINE_BYTES) & 0x7FFF] ^= 0xFF;
      break;
    }
    case SCR_EGA:
    case SCR_VGA: {
      uint32_t at = scr_state.out_row_offset + static_cast<uint32_t>(col);
      gc_out(3, 0x18);
      scr_ega_write_mode(2);
      for (int i = 0; i < h; i++, at += PF_GFX_LINE_BYTES) ega_paint(at, 0xFF, 15);
      gc_out(3, 0);
      scr_ega_reset();
      break;
    }
    case SCR_HERCULES: scr_herc_invert_cell(row, col); break;
    default: break;
  }
}

// The run of n cells from the output column, cut to the clip and the screen: [*first, *last].
bool clip_run(int n, int* first, int* last) {
  int a = scr_state.out_col, b = scr_state.out_col + n - 1;
  if (a < scr_state.clip_left) a = scr_state.clip_left;
  if (a < 0) a = 0;
  if (b > scr_state.clip_right) b = scr_state.clip_right;
  if (b > PF_COLS - 1) b = PF_COLS - 1;
  *first = a;
  *last = b;
  return n > 0 && a <= b && scr_state.out_row >= 0 && scr_state.out_row < PF_ROWS;
}

void advance(int n) { scr_state.out_col = narrow16(scr_state.out_col + n); }

// The fallback when slot 0 has no file: the built-in design drawn at the adapter's height,
// so that the glyphs are never read at a height they were not made for.
void builtin_font_at(int height) {
  std::memset(scr_state.font_store, 0, sizeof scr_state.font_store);
  if (height > 0 && height <= 19) sfn_build(design(), height, SFN_REGULAR, scr_state.font_store);
}

// Reads one slot's file; true when the slot now has its glyphs.
bool load_slot(int slot, int16_t adapter) {
  uint8_t name[9];
  std::memcpy(name, scr_font_pattern[adapter], 8);
  name[3] = static_cast<uint8_t>('0' + slot);
  name[8] = 0;
  int h = path_open(name, PF_O_READ);
  if (h < 0) return false;
  long length = pf_file_length(h);
  int height = scr_state.char_height;
  if (length < 0 || length / 256 != height) {
    pf_close(h);
    return false;
  }
  size_t glyph_bytes = static_cast<size_t>(256) * static_cast<size_t>(height);
  uint8_t* target;
  bool cga_second = adapter == SCR_CGA && slot == 1;
  if (slot == 0) {
    target = scr_state.font_store;
  } else if (cga_second) {
    target = scr_state.font_store + 256 * 8;
  } else {
    target = static_cast<uint8_t*>(mem_raw_alloc(static_cast<uint32_t>(length)));
    if (!target) {
      scr_state.font_table[slot] = scr_state.font_table[0];
      pf_close(h);
      return false;
    }
  }
  // Read aside first: a file that comes up short (changed under us, a read error) leaves the
  // slot's glyphs as they were rather than half overwritten.
  uint8_t buffer[SCR_FONT_STORE];
  long got = glyph_bytes ? pf_read(h, buffer, static_cast<long>(glyph_bytes)) : 0;
  pf_close(h);
  if (got != static_cast<long>(glyph_bytes)) {
    if (target != scr_state.font_store && !cga_second) mem_raw_free(target);
    return false;
  }
  std::memcpy(target, buffer, glyph_bytes);
  scr_state.font_table[slot] = target;
  if (slot > 0 && !cga_second) scr_state.font_block[slot] = target;
  return true;
}

void bios_cursor_off_screen() {
  PfRegs r = {0x0200, 0, 0, static_cast<uint16_t>(PF_ROWS << 8)};
  pf_int10(r);
}

void set_video_mode(uint8_t mode) {
  PfRegs r = {mode, 0, 0, 0};
  pf_int10(r);
}

// Hercules 720x348 graphics, programmed directly: BIOS data, configuration, CRT controller.
void hercules_graphics_on() {
  static const uint8_t crtc[9][2] = {{0, 0x35}, {1, 0x2D}, {2, 0x2E}, {3, 0x07}, {4, 0x5B},
                                     {5, 0x02}, {6, 0x57}, {7, 0x57}, {9, 0x03}};
  uint8_t* d = pf_bios_video_data();
  std::memset(d, 0, PF_BIOS_VIDEO_DATA);
  d[0] = 7;                  // mode
  d[1] = 80;                 // columns
  d[4] = 0x80;               // page size 8000h
  d[0x1A] = 0xB4;            // CRT controller 3B4h
  d[0x1B] = 0x03;
  d[0x1C] = 0x0A;            // mode register
  pf_port_out(0x3BF, 1);
  pf_port_out(0x3B8, 0);
  for (const auto& reg : crtc) {
    pf_port_out(0x3B4, reg[0]);
    pf_port_out(0x3B5, reg[1]);
  }
  std::memset(pf_video.b000, 0, sizeof pf_video.b000);
  pf_port_out(0x3B8, 0x0A);
}

// Copies `count` bytes of one pixel line of graphics memory to another.
void gfx_line_copy(uint32_t to, uint32_t from, int count, bool backwards) {
  for (int k = 0; k < count; k++) {
    int i = backwards ? count - 1 - k : k;
    if (planar()) {
      pf_ega_read(from + static_cast<uint32_t>(i));
      pf_ega_write(to + static_cast<uint32_t>(i), 0);
    } else {
      pf_video.b800[(to + static_cast<uint32_t>(i)) & 0x7FFF] = pf_video.b800[(from + static_cast<uint32_t>(i)) & 0x7FFF];
    }
  }
}

// Cells from..from+count-1 of one row to to..: text words or every pixel line of the row.
void move_cells(int row, int from, int to, int count) {
  bool backwards = to > from;
  if (!in_graphics()) {
    uint8_t* mem = text_memory() + row * TEXT_ROW_BYTES;
    for (int k = 0; k < count; k++) {
      int i = backwards ? count - 1 - k : k;
      cga_retrace_wait();
      mem[(to + i) * 2] = mem[(from + i) * 2];
      mem[(to + i) * 2 + 1] = mem[(from + i) * 2 + 1];
    }
    return;
  }
  int h = scr_state.char_height;
  uint32_t base = static_cast<uint32_t>(row) * scr_state.row_bytes;
  if (planar()) scr_ega_write_mode(1);
  for (int i = 0; i < h; i++) {
    uint32_t line = scr_state.display_adapter == SCR_CGA
                        ? base + (i & 1) * CGA_BANK + (i >> 1) * PF_GFX_LINE_BYTES
                        : base + static_cast<uint32_t>(i) * PF_GFX_LINE_BYTES;
    gfx_line_copy(line + static_cast<uint32_t>(to), line + static_cast<uint32_t>(from), count, backwards);
  }
  if (planar()) scr_ega_reset();
  pf_char_record_move(row, row, from, to, count);
}

void shift_cells(int col, int n, bool right) {
  int count = scr_state.clip_right + 1 - col - n;
  if (count <= 0 || n < 0) return;
  if (hercules_graphics()) {
    scr_herc_move_block(scr_state.clip_top, narrow16(col), narrow16(scr_state.clip_bottom - scr_state.clip_top + 1),
                        narrow16(scr_state.clip_right - col + 1), narrow16(right ? n : -n));
    return;
  }
  if (col < 0 || scr_state.clip_right > PF_COLS - 1) return;  // a region off the screen
  int top = scr_state.clip_top < 0 ? 0 : scr_state.clip_top;
  int bottom = scr_state.clip_bottom > PF_ROWS - 1 ? PF_ROWS - 1 : scr_state.clip_bottom;
  for (int row = top; row <= bottom; row++) {
    if (right) move_cells(row, col, col + n, count);
    else move_cells(row, col + n, col, count);
  }
}

void vga_scroll(int top, int bottom, int left, int right, int n, bool down) {
  if (!(in_graphics() && scr_state.display_adapter == SCR_VGA)) return;
  if (top < 0) top = 0;
  if (bottom > PF_ROWS - 1) bottom = PF_ROWS - 1;
  if (left < 0) left = 0;
  if (right > PF_COLS - 1) right = PF_COLS - 1;
  int moving = bottom - top + 1 - n;
  if (n < 1 || moving < 1 || right <= left) return;
  int h = scr_state.char_height;
  int count = right - left + 1;
  scr_ega_write_mode(1);
  for (int k = 0; k < moving * h; k++) {
    int line = down ? (bottom + 1) * h - 1 - k : top * h + k;  // destination pixel line
    int from = down ? line - n * h : line + n * h;
    gfx_line_copy(static_cast<uint32_t>(line * PF_GFX_LINE_BYTES + left),
                  static_cast<uint32_t>(from * PF_GFX_LINE_BYTES + left), count, false);
  }
  scr_ega_reset();
  pf_char_record_scroll(top, bottom, left, right, down ? -n : n, false, 0);
}
}  // namespace

uint8_t scr_cell_attr() {
  return static_cast<uint8_t>((scr_state.attribute | scr_state.underline) ^ scr_state.font_slot);
}

void scr_reset() {
  std::memset(&scr_state, 0, sizeof scr_state);
  scr_state.display_adapter = -1;
  scr_state.row_bytes = TEXT_ROW_BYTES;
  scr_state.video_segment = 0xB800;
  scr_state.text_segment = 0xB800;
  scr_state.clip_top = 0;
  scr_state.clip_left = 0;
  scr_state.clip_bottom = PF_ROWS - 1;
  scr_state.clip_right = PF_COLS - 1;
  scr_state.attribute = 0x07;
  sfn_build(design(), SCR_BUILTIN_HEIGHT, SFN_REGULAR, scr_state.font_store);
  for (auto& f : scr_state.font_table) f = scr_state.font_store;
  scr_state.current_font = scr_state.font_store;
  scr_state.char_height = SCR_BUILTIN_HEIGHT;
  scr_window_reset();
}

int16_t scr_detect_hercules() {
  uint8_t first = pf_port_in(0x3BA) & 0x80;
  int changes = 0;
  for (int i = 0; i < 32768; i++) {
    if ((pf_port_in(0x3BA) & 0x80) != first && ++changes == 10) return 1;
  }
  return 0;
}

int16_t scr_detect_adapter() {
  PfRegs r = {0x1A00, 0, 0, 0};
  pf_int10(r);
  if (pf_lo(r.ax) == 0x1A) return SCR_VGA;
  r = PfRegs{0x1200, 0x0010, 0, 0};
  pf_int10(r);
  if (pf_lo(r.bx) < 4) return SCR_EGA;
  if ((pf_int11() & 0x30) == 0x30) return scr_detect_hercules() ? SCR_HERCULES : SCR_MDA;
  return SCR_CGA;
}

namespace {
// Leaving the program puts the screen back into text mode 3. It runs as a closer of the exit
// routine, after the final dump, so that the dump shows the screen as the user left it.
void text_mode_on_exit() { set_video_mode(3); }
}  // namespace

int16_t scr_init(int16_t graphics_wanted) {
  if (scr_state.current_font == nullptr) scr_reset();  // the program's first screen call
  if (scr_state.display_adapter == -1) {
    int16_t code = vs_options.forced_adapter >= 0 ? vs_options.forced_adapter : scr_detect_adapter();
    if (code > SCR_VGA) code = SCR_VGA;
    scr_state.display_adapter = code;
    scr_load_fonts();
    static bool closer_registered = false;
    if (!closer_registered) pf_exit_on_close(text_mode_on_exit);
    closer_registered = true;
  }
  scr_state.graphics_mode = graphics_wanted && scr_state.display_adapter != SCR_MDA ? 1 : 0;
  scr_state.graphics_screen_requested = scr_state.graphics_mode;
  scr_set_mode(scr_state.graphics_mode);
  return scr_state.fonts_all_loaded ? 1 : 0;
}

int16_t scr_load_fonts() {
  if (scr_state.fonts_loaded) return 1;
  int16_t adapter = scr_state.display_adapter;
  if (adapter < 0 || adapter > SCR_VGA) adapter = SCR_VGA;
  const AdapterRow& row = AdapterTable[adapter];
  scr_state.text_segment = row.text_segment;
  scr_state.graphics_segment = row.graphics_segment;
  scr_state.char_height = row.char_height;
  scr_state.graphics_row_bytes = row.graphics_row_bytes;
  scr_state.wait_retrace = row.wait_retrace;
  scr_state.fonts_loaded = true;
  bool all = true;
  bool slot0 = true;
  for (int slot = 0; slot < SCR_FONT_SLOTS; slot++) {
    if (!vs_options.font_slot_enabled[slot]) continue;
    bool ok = load_slot(slot, adapter);
    if (!ok) all = false;
    if (slot == 0) slot0 = ok;
  }
  if (!slot0 && scr_state.char_height != SCR_BUILTIN_HEIGHT) builtin_font_at(scr_state.char_height);
  scr_state.current_font = scr_state.font_table[scr_state.font_slot & 7];
  scr_state.fonts_all_loaded = all;
  // Text-mode pictures of the screen are drawn with the same glyphs as graphics cells.
  pf_png_set_text_font(scr_state.font_table[0], scr_state.char_height);
  return all ? 1 : 0;
}

void scr_set_mode(int16_t graphics) {
  if (graphics) {
    scr_state.row_bytes = scr_state.graphics_row_bytes;
    scr_state.video_segment = scr_state.graphics_segment;
  } else {
    scr_state.row_bytes = TEXT_ROW_BYTES;
    scr_state.video_segment = scr_state.text_segment;
  }
  scr_state.graphics_mode = graphics ? 1 : 0;
  switch (scr_state.display_adapter) {
    case SCR_CGA: set_video_mode(graphics ? 6 : 3); break;
    case SCR_EGA: set_video_mode(graphics ? 0x10 : 3); break;
    case SCR_VGA: set_video_mode(graphics ? 0x12 : 3); break;
    case SCR_HERCULES:
      if (graphics) hercules_graphics_on();
      else set_video_mode(7);
      break;
    default: set_video_mode(7); break;
  }
  // A mode set leaves the BIOS cursor at the top left, where a fresh graphics screen shows
  // no graphics cursor; off the screen it agrees with what is shown, and the first hide
  // inverts nothing.
  if (graphics) bios_cursor_off_screen();
}

void scr_toggle_graphics() {
  if (scr_state.display_adapter == SCR_MDA) return;
  scr_set_mode(scr_state.graphics_mode ? 0 : 1);
  bios_cursor_off_screen();
}

void scr_ega_write_mode(uint8_t mode) { gc_out(5, mode); }

void scr_ega_reset() {
  gc_out(5, 0);
  gc_out(8, 0xFF);
}

void scr_goto(int16_t row, int16_t col) {
  if (row < scr_state.clip_top || row > scr_state.clip_bottom) {
    scr_state.out_col = narrow16(scr_state.clip_right + 1);
    return;
  }
  scr_state.out_col = col;
  scr_state.out_row = row;
  int offset = row * scr_state.row_bytes;
  if (hercules_graphics() && (row & 1)) offset += 0x3FD3;
  scr_state.out_row_offset = static_cast<uint16_t>(offset & 0xFFFF);
}

void scr_put_char(uint8_t code) {
  int col = scr_state.out_col;
  if (col >= scr_state.clip_left && col <= scr_state.clip_right && on_screen(scr_state.out_row, col))
    write_cell(scr_state.out_row, col, code);
  advance(1);
}

void scr_put_string(const uint8_t* text) {
  if (!text) return;
  for (const uint8_t* p = text; *p; p++) {
    if (*p != 0xFF) {
      scr_put_char(*p);
      continue;
    }
    uint8_t next = p[1];
    if (next >= '0' && next <= '7') {
      scr_state.font_slot = static_cast<uint8_t>(next - '0');
      scr_state.current_font = scr_state.font_table[scr_state.font_slot];
      p++;
    } else if (next == '_') {
      scr_state.underline = 8;
      p++;
    } else if (next == '.') {
      scr_state.underline = 0;
      p++;
    } else if (next == 0xFF) {
      scr_put_char(0xFF);
      p++;
    } else {
      scr_put_char(0xFF);  // the byte after it is written on the next turn
    }
  }
}

void scr_clear_run(int16_t n) {
  int first, last;
  if (clip_run(n, &first, &last))
    for (int c = first; c <= last; c++) clear_cell(scr_state.out_row, c);
  advance(n);
}

void scr_invert_run(int16_t n) {
  int first, last;
  if (clip_run(n, &first, &last))
    for (int c = first; c <= last; c++) invert_cell(scr_state.out_row, c);
  advance(n);
}

void scr_shift_left(int16_t col, int16_t n) { shift_cells(col, n, false); }
void scr_shift_right(int16_t col, int16_t n) { shift_cells(col, n, true); }

void scr_vga_scroll_down(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t n) {
  vga_scroll(top, bottom, left, right, n, true);
}

void scr_vga_scroll_up(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t n) {
  vga_scroll(top, bottom, left, right, n, false);
}

void disp_set_adapter(int16_t graphics_wanted) {
  scr_init(graphics_wanted);
  gdrv_load(scr_state.display_adapter);
}
