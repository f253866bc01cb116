// BIOS video services, the equipment word and the video ports of the adapter VOR_ADAPTER
// names. The screen layer sets modes, places the cursor and scrolls through here; the
// graphics driver and the screen layer reach the EGA/VGA planes through the latches here.
#include "platform/pf_vbios.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/pf_settings.h"
#include "platform/pf_video.h"

namespace {
// Holds what the ports and INT 10h need beyond pf_video. adapter means something only once
// adapter_known is set; assigning a fresh VbiosState makes the next pf_vbios_adapter call read the
// setting again.
struct VbiosState {
  bool adapter_known;
  uint8_t adapter;
  uint8_t latches[4];
  uint8_t seq_index, gc_index;
  uint32_t status_reads;  // drives the retrace bits of the status ports
  uint8_t video_data[PF_BIOS_VIDEO_DATA];
};
VbiosState vb = {};

bool mono_adapter() {
  uint8_t a = pf_vbios_adapter();
  return a == PF_ADAPTER_MDA || a == PF_ADAPTER_HERCULES;
}

bool planar_adapter() {
  uint8_t a = pf_vbios_adapter();
  return a == PF_ADAPTER_EGA || a == PF_ADAPTER_VGA;
}

// pf_vbios_adapter yields one of five codes, so the default case is the VGA alone.
bool adapter_has_mode(uint8_t mode) {
  switch (pf_vbios_adapter()) {
    case PF_ADAPTER_MDA:
    case PF_ADAPTER_HERCULES: return mode == 7;
    case PF_ADAPTER_CGA: return mode == 3 || mode == 6;
    case PF_ADAPTER_EGA: return mode == 3 || mode == 6 || mode == 0x10;
    default: return mode == 3 || mode == 6 || mode == 7 || mode == 0x10 || mode == 0x12;
  }
}

// Writes whole character and attribute pairs; the i + 1 bound leaves the last byte of an odd
// length untouched.
void fill_cells(uint8_t* mem, size_t bytes, uint8_t attr) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    mem[i] = 0x20;
    mem[i + 1] = attr;
  }
}

void clear_char_record() {
  for (auto& row : pf_video.char_record)
    for (auto& cell : row) {
      cell[0] = 0x20;
      cell[1] = 0x07;
    }
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// 0040h:0049h onwards as the BIOS leaves it after a mode set.
void record_mode_data(uint8_t mode) {
  // An index into d is the BIOS address less 49h: 0x17 is 0060h, 0x1A is 0063h. The memset also
  // puts all eight saved cursor positions back to 0,0.
  uint8_t* d = vb.video_data;
  std::memset(d, 0, sizeof vb.video_data);
  d[0] = mode;
  put16(d + 1, PF_COLS);
  put16(d + 3, mode == 7 ? 0x1000 : mode == 3 ? 0x1000 : 0x4000);
  // The end line lands in the low byte: a shape of 6 to 7 is the word 0607h, stored as 07 06.
  put16(d + 0x17, pf_hilo(pf_video.cursor_start, pf_video.cursor_end));
  put16(d + 0x1A, mono_adapter() ? 0x3B4 : 0x3D4);
  d[0x1C] = mode == 7 ? 0x29 : mode == 6 ? 0x1E : 0x29;
}

// Nothing is changed until the mode has been accepted, so a refused request leaves screen and
// registers as they were. AL = 83h, for example, is mode 3 with the memory kept.
void set_mode(uint8_t al) {
  uint8_t mode = al & 0x7F;
  bool keep_memory = (al & 0x80) != 0;
  // Replacing the request before the check means a monochrome adapter accepts any mode number and
  // lands in 7.
  if (mono_adapter()) mode = 7;
  if (!adapter_has_mode(mode)) return;
  pf_video.bios_mode = mode;
  pf_video.text_offset = 0;
  pf_video.text_segment = mode == 7 ? 0xB000 : 0xB800;
  switch (mode) {
    case 6: pf_video.layout = PF_LAYOUT_CGA6; pf_video.gfx_width = 640; pf_video.gfx_height = 200; break;
    case 0x10: pf_video.layout = PF_LAYOUT_EGA10; pf_video.gfx_width = 640; pf_video.gfx_height = 350; break;
    case 0x12: pf_video.layout = PF_LAYOUT_VGA12; pf_video.gfx_width = 640; pf_video.gfx_height = 480; break;
    default: pf_video.layout = PF_LAYOUT_TEXT; pf_video.gfx_width = 0; pf_video.gfx_height = 0; break;
  }
  // Must agree with layout: pf_screen_char and pf_screen_attr choose between video memory and the
  // character record by this flag.
  pf_video.graphics = pf_video.layout != PF_LAYOUT_TEXT;
  if (!keep_memory) {
    if (mode == 7) fill_cells(pf_video.b000, 0x1000, 0x07);
    else if (mode == 3) fill_cells(pf_video.b800, 0x4000, 0x07);
    else if (mode == 6) std::memset(pf_video.b800, 0, 0x4000);
    else std::memset(pf_video.a000, 0, sizeof pf_video.a000);
  }
  // Stands outside the keep_memory test, so a graphics mode starts with a blank record in both
  // cases. Text modes skip it because their cells are read from video memory.
  if (pf_video.graphics) clear_char_record();
  pf_video.cursor_row = 0;
  pf_video.cursor_col = 0;
  pf_video.cursor_visible = true;
  pf_video.cursor_start = mode == 7 ? 11 : 6;
  pf_video.cursor_end = mode == 7 ? 12 : 7;
  // With these four values pf_ega_write stores a byte unchanged into all four planes, whatever the
  // latches hold.
  pf_video.gc_write_mode = 0;
  pf_video.gc_function = 0;
  pf_video.gc_bit_mask = 0xFF;
  pf_video.seq_map_mask = 0x0F;
  // Set directly, not through hercules_mode_port, as the layout is text already. herc_config is
  // left alone, so permission for graphics outlasts a mode set.
  if (pf_vbios_adapter() == PF_ADAPTER_HERCULES) pf_video.herc_mode = 0x28;  // text, screen on, blink
  // Comes last because it copies the cursor shape set above.
  record_mode_data(mode);
}

// Lines of one character row of a graphics mode as the BIOS writes text there.
int bios_char_lines() {
  switch (pf_video.layout) {
    case PF_LAYOUT_CGA6: return 8;
    case PF_LAYOUT_EGA10: return 14;
    case PF_LAYOUT_VGA12: return 16;
    default: return 0;
  }
}

// The rows that fill the picture: 480 / 16 = 30 in mode 12h, against 200 / 8 and 350 / 14, both
// 25.
int bios_rows() { return pf_video.layout == PF_LAYOUT_VGA12 ? 30 : PF_ROWS; }

// One character row's pixels, columns left..right: copied from row `from`, or filled.
void gfx_row_copy(int to, int from, int left, int right) {
  int lines = bios_char_lines();
  // One byte is eight pixels of a line, and 80 bytes span 80 columns, so a column number is also a
  // byte offset.
  int count = right - left + 1;
  for (int i = 0; i < lines; i++) {
    if (pf_video.layout == PF_LAYOUT_CGA6) {
      std::memmove(pf_video.b800 + pf_cga_line_offset(to * lines + i) + left,
                   pf_video.b800 + pf_cga_line_offset(from * lines + i) + left, static_cast<size_t>(count));
    } else {
      // Works on the planes directly, so the latches, map mask and bit mask of the program neither
      // affect the copy nor change.
      for (int p = 0; p < 4; p++)
        std::memmove(pf_video.a000[p] + (to * lines + i) * PF_GFX_LINE_BYTES + left,
                     pf_video.a000[p] + (from * lines + i) * PF_GFX_LINE_BYTES + left, static_cast<size_t>(count));
    }
  }
}

// In mode 6 the colour byte is itself the pattern of eight pixels. On the planar layouts its bits
// 0-3 each fill one plane: colour 5 sets planes 0 and 2 to FFh and clears 1 and 3.
void gfx_row_fill(int row, int left, int right, uint8_t colour) {
  int lines = bios_char_lines();
  int count = right - left + 1;
  for (int i = 0; i < lines; i++) {
    if (pf_video.layout == PF_LAYOUT_CGA6) {
      std::memset(pf_video.b800 + pf_cga_line_offset(row * lines + i) + left, colour, static_cast<size_t>(count));
    } else {
      for (int p = 0; p < 4; p++)
        std::memset(pf_video.a000[p] + (row * lines + i) * PF_GFX_LINE_BYTES + left,
                    (colour >> p & 1) ? 0xFF : 0x00, static_cast<size_t>(count));
    }
  }
}

// Rows and columns must already be clipped, as scroll does: for a cell off the screen pf_text_cell
// returns a two-byte scratch cell, too small for a run of columns.
void text_row_copy(int to, int from, int left, int right) {
  std::memmove(pf_text_cell(to, left), pf_text_cell(from, left), static_cast<size_t>(right - left + 1) * 2);
}

void text_row_fill(int row, int left, int right, uint8_t attr) {
  fill_cells(pf_text_cell(row, left), static_cast<size_t>(right - left + 1) * 2, attr);
}

// Functions 6 and 7: the window scrolls by n rows (up when `up`), n = 0 or more than the
// window holds blanks it all.
void scroll(bool up, const PfRegs& r) {
  int top = pf_hi(r.cx), left = pf_lo(r.cx), bottom = pf_hi(r.dx), right = pf_lo(r.dx);
  int n = pf_lo(r.ax);
  uint8_t fill = pf_hi(r.bx);
  // Hercules graphics comes from port 3B8h, not from a BIOS mode, and bios_char_lines has no
  // height for it; the window is then handled as text cells.
  bool gfx = pf_video.graphics && pf_video.layout != PF_LAYOUT_HERCULES;
  int rows = gfx ? bios_rows() : PF_ROWS;
  // Only the far edges need clipping, since the corners are unsigned bytes. It must precede the
  // height, which limits n.
  if (bottom > rows - 1) bottom = rows - 1;
  if (right > PF_COLS - 1) right = PF_COLS - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (n == 0 || n > height) n = height;
  // Copies run towards the vacated edge so that no source row is overwritten before it is read.
  // Scrolling rows 0..24 up by 1 copies 1 to 0, 2 to 1 and so on to 24 to 23; downwards it starts
  // with 23 to 24.
  for (int k = 0; k < height - n; k++) {
    int to = up ? top + k : bottom - k;
    int from = up ? to + n : to - n;
    if (gfx) gfx_row_copy(to, from, left, right);
    else text_row_copy(to, from, left, right);
  }
  for (int k = 0; k < n; k++) {
    int row = up ? bottom - k : top + k;
    if (gfx) gfx_row_fill(row, left, right, fill);
    else text_row_fill(row, left, right, fill);
  }
  // The direction becomes the sign of n: two rows down is -2. n is at least 1 here, so the call
  // never meets the n == 0 return.
  if (gfx && rows == PF_ROWS) pf_char_record_scroll(top, bottom, left, right, up ? n : -n, true, fill);
}

void hercules_mode_port(uint8_t value) {
  pf_video.herc_mode = value;
  // Bit 0 of the configuration counts at the moment the mode port is written. A program must
  // therefore write 3BFh before 3B8h; writing 3BFh alone does not switch the layout.
  bool graphics = (value & 0x02) && (pf_video.herc_config & 0x01);
  // Acts only on a change of layout, so rewriting the mode port within graphics, to blank the
  // screen for instance, keeps the character record.
  if (graphics && pf_video.layout != PF_LAYOUT_HERCULES) {
    pf_video.layout = PF_LAYOUT_HERCULES;
    pf_video.graphics = true;
    pf_video.gfx_width = PF_HERC_WIDTH;
    pf_video.gfx_height = PF_HERC_HEIGHT;
    clear_char_record();
  } else if (!graphics && pf_video.layout == PF_LAYOUT_HERCULES) {
    pf_video.layout = PF_LAYOUT_TEXT;
    pf_video.graphics = false;
    pf_video.gfx_width = 0;
    pf_video.gfx_height = 0;
    pf_video.text_segment = 0xB000;
  }
}
}  // namespace

uint8_t pf_vbios_adapter() {
  if (vb.adapter_known) return vb.adapter;
  static const struct {
    const char* name;
    uint8_t code;
  } names[] = {{"mda", PF_ADAPTER_MDA}, {"hercules", PF_ADAPTER_HERCULES}, {"cga", PF_ADAPTER_CGA},
               {"ega", PF_ADAPTER_EGA}, {"vga", PF_ADAPTER_VGA}};
  // The default stands first, so an unset or empty setting gives the VGA without a message.
  vb.adapter = PF_ADAPTER_VGA;
  const char* v = pf_setting("VOR_ADAPTER");
  if (v && *v) {
    bool found = false;
    for (const auto& n : names)
      if (strcasecmp(v, n.name) == 0) {
        vb.adapter = n.code;
        found = true;
      }
    if (!found) std::fprintf(stderr, "VOR_ADAPTER: unknown adapter \"%s\", taking vga\n", v);
  }
  vb.adapter_known = true;
  return vb.adapter;
}

void pf_int10(PfRegs& r) {
  switch (pf_hi(r.ax)) {
    case 0x00: set_mode(pf_lo(r.ax)); break;
    case 0x01:
      pf_video.cursor_start = pf_hi(r.cx);
      pf_video.cursor_end = pf_lo(r.cx);
      // cursor_start keeps the hide bit too, so function 3 hands back the CX that was set: 2000h
      // hides the cursor and reads back as 2000h.
      pf_video.cursor_visible = (pf_hi(r.cx) & 0x20) == 0;
      break;
    case 0x02:
      pf_video.cursor_row = pf_hi(r.dx);
      pf_video.cursor_col = pf_lo(r.dx);
      // DX goes in low byte first, column then row, into the entry of page 0 at 0040h:0050h.
      put16(vb.video_data + 7, r.dx & 0xFFFF);
      break;
    case 0x03:
      r.dx = pf_hilo(static_cast<uint8_t>(pf_video.cursor_row), static_cast<uint8_t>(pf_video.cursor_col));
      r.cx = pf_hilo(pf_video.cursor_start, pf_video.cursor_end);
      break;
    case 0x06: scroll(true, r); break;
    case 0x07: scroll(false, r); break;
    // AND with 00FFh makes BH page 0 and leaves the caller's BL.
    case 0x0F: r.ax = pf_hilo(PF_COLS, pf_video.bios_mode); r.bx &= 0x00FF; break;
    case 0x12:
      if (pf_lo(r.bx) == 0x10 && planar_adapter()) r.bx = 0x0003;
      break;
    case 0x1A:
      if (pf_lo(r.ax) == 0 && pf_vbios_adapter() == PF_ADAPTER_VGA) {
        r.ax = pf_hilo(pf_hi(r.ax), 0x1A);
        r.bx = 0x0008;
      }
      break;
    default: break;
  }
}

uint16_t pf_int11() {
  // Bit 0 floppy drives present, bit 1 coprocessor, bits 4-5 the initial video mode.
  return static_cast<uint16_t>(0x0003 | (mono_adapter() ? 0x30 : 0x20));
}

uint8_t pf_port_in(uint16_t port) {
  uint8_t adapter = pf_vbios_adapter();
  switch (port) {
    case 0x3BA:
      if (!mono_adapter()) return 0xFF;
      // Time on the status ports is counted in reads, not by a clock, so a loop waiting for the
      // retrace ends after a bounded number of polls. Here bit 7 is low for reads 1 to 63, high
      // for 64 to 127, and so on.
      vb.status_reads++;
      if (adapter == PF_ADAPTER_HERCULES) return (vb.status_reads >> 6 & 1) ? 0x80 : 0x00;
      return 0x00;
    case 0x3DA:
      if (mono_adapter()) return 0xFF;
      vb.status_reads++;
      // Bit 0 flips at every read; bit 3, the vertical retrace, flips every 256. Read 255 gives
      // 01h, read 256 gives 08h and read 257 gives 09h.
      return static_cast<uint8_t>((vb.status_reads & 1) | ((vb.status_reads >> 8 & 1) << 3));
    case 0x3B5:
      if (adapter != PF_ADAPTER_HERCULES && adapter != PF_ADAPTER_MDA) return 0xFF;
      return pf_video.herc_crtc_index < sizeof pf_video.herc_crtc ? pf_video.herc_crtc[pf_video.herc_crtc_index] : 0xFF;
    case 0x3C5: return planar_adapter() && vb.seq_index == 2 ? pf_video.seq_map_mask : 0xFF;
    case 0x3CF:
      if (!planar_adapter()) return 0xFF;
      if (vb.gc_index == 3) return pf_video.gc_function;
      if (vb.gc_index == 5) return pf_video.gc_write_mode;
      if (vb.gc_index == 8) return pf_video.gc_bit_mask;
      return 0xFF;
    default: return 0xFF;
  }
}

void pf_port_out(uint16_t port, uint8_t value) {
  uint8_t adapter = pf_vbios_adapter();
  bool herc = adapter == PF_ADAPTER_HERCULES;
  switch (port) {
    case 0x3B4: if (mono_adapter()) pf_video.herc_crtc_index = value; break;
    case 0x3B5:
      // The index port takes any byte, so the bound is checked here: a value for register 18 or
      // above is dropped.
      if (mono_adapter() && pf_video.herc_crtc_index < sizeof pf_video.herc_crtc)
        pf_video.herc_crtc[pf_video.herc_crtc_index] = value;
      break;
    case 0x3B8: if (herc) hercules_mode_port(value); break;
    case 0x3BF: if (herc) pf_video.herc_config = value; break;
    case 0x3C4: vb.seq_index = value; break;
    case 0x3C5: if (planar_adapter() && vb.seq_index == 2) pf_video.seq_map_mask = value & 0x0F; break;
    case 0x3CE: vb.gc_index = value; break;
    case 0x3CF:
      if (!planar_adapter()) break;
      // The mask leaves only 0, 08h, 10h or 18h, the values the switch in pf_ega_write compares
      // with.
      if (vb.gc_index == 3) pf_video.gc_function = value & 0x18;
      else if (vb.gc_index == 5) pf_video.gc_write_mode = value & 0x03;
      else if (vb.gc_index == 8) pf_video.gc_bit_mask = value;
      break;
    default: break;
  }
}

// Points at the live bytes, not a copy: a later mode set or cursor move shows through it.
uint8_t* pf_bios_video_data() { return vb.video_data; }

uint8_t pf_ega_read(uint32_t offset) {
  offset &= 0xFFFF;
  // All four planes are latched whatever the map mask says; the next pf_ega_write draws on them.
  for (int p = 0; p < 4; p++) vb.latches[p] = pf_video.a000[p][offset];
  return vb.latches[0];
}

// Bits outside the bit mask come from the latches, not from memory, so a caller that wants to keep
// them must call pf_ega_read at the same offset first.
void pf_ega_write(uint32_t offset, uint8_t value) {
  offset &= 0xFFFF;
  uint8_t mask = pf_video.gc_bit_mask;
  for (int p = 0; p < 4; p++) {
    if (!(pf_video.seq_map_mask >> p & 1)) continue;
    uint8_t latch = vb.latches[p];
    // One read and one write in this mode copy eight pixels in all enabled planes; value, function
    // and bit mask play no part.
    if (pf_video.gc_write_mode == 1) {
      pf_video.a000[p][offset] = latch;
      continue;
    }
    uint8_t data = pf_video.gc_write_mode == 2 ? ((value >> p & 1) ? 0xFF : 0x00) : value;
    switch (pf_video.gc_function) {
      case 0x08: data &= latch; break;
      case 0x10: data |= latch; break;
      case 0x18: data ^= latch; break;
      default: break;
    }
    // With mask 80h, data FFh and latch 0Fh the result is 80h | 0Fh = 8Fh: only the leftmost pixel
    // changes.
    pf_video.a000[p][offset] = static_cast<uint8_t>((data & mask) | (latch & ~mask));
  }
}

void pf_char_record_scroll(int top, int bottom, int left, int right, int n, bool fill, uint8_t fill_attr) {
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom > PF_ROWS - 1) bottom = PF_ROWS - 1;
  if (right > PF_COLS - 1) right = PF_COLS - 1;
  if (top > bottom || left > right || n == 0) return;
  int height = bottom - top + 1;
  int by = n > 0 ? n : -n;
  // A shift of the full height or more copies nothing and, with fill, blanks the whole window.
  if (by > height) by = height;
  size_t bytes = static_cast<size_t>(right - left + 1) * 2;
  // Same copying order as in scroll: for n = -2 on rows 0..24 the first copy is 22 to 24, the last
  // 0 to 2.
  for (int k = 0; k < height - by; k++) {
    int to = n > 0 ? top + k : bottom - k;
    int from = n > 0 ? to + by : to - by;
    std::memmove(pf_video.char_record[to][left], pf_video.char_record[from][left], bytes);
  }
  if (!fill) return;
  for (int k = 0; k < by; k++) {
    int row = n > 0 ? bottom - k : top + k;
    for (int c = left; c <= right; c++) {
      pf_video.char_record[row][c][0] = 0x20;
      pf_video.char_record[row][c][1] = fill_attr;
    }
  }
}

void pf_char_record_move(int top, int bottom, int from, int to, int count) {
  if (top < 0) top = 0;
  if (bottom > PF_ROWS - 1) bottom = PF_ROWS - 1;
  // Keep both ranges on the screen: trim the cells that would come from or go to outside.
  if (from < 0) { count += from; to -= from; from = 0; }
  // Moving 10 cells from column 0 to -2 becomes 8 cells from column 2 to 0: the two that would
  // leave the screen are dropped and the distance stays the same.
  if (to < 0) { count += to; from -= to; to = 0; }
  if (from + count > PF_COLS) count = PF_COLS - from;
  if (to + count > PF_COLS) count = PF_COLS - to;
  // Trimming can take count to zero or below when a range lies wholly outside; the test must
  // precede the cast to size_t.
  if (count <= 0 || top > bottom) return;
  // memmove, because the two ranges of a row may overlap.
  for (int r = top; r <= bottom; r++)
    std::memmove(pf_video.char_record[r][to], pf_video.char_record[r][from], static_cast<size_t>(count) * 2);
}

void pf_vbios_reset() {
  // Comes first so that the mono_adapter call at the end reads VOR_ADAPTER anew.
  vb = VbiosState{};
  pf_video_reset();
  pf_video.bios_mode = 3;
  pf_video.layout = PF_LAYOUT_TEXT;
  pf_video.gfx_width = 0;
  pf_video.gfx_height = 0;
  pf_video.cursor_start = 6;
  pf_video.cursor_end = 7;
  pf_video.gc_write_mode = 0;
  pf_video.gc_function = 0;
  pf_video.gc_bit_mask = 0xFF;
  pf_video.seq_map_mask = 0x0F;
  pf_video.herc_config = 0;
  pf_video.herc_mode = 0;
  pf_video.herc_crtc_index = 0;
  std::memset(pf_video.herc_crtc, 0, sizeof pf_video.herc_crtc);
  // Comes after the clearing above, since it fills the BIOS data again and, on a Hercules, sets
  // herc_mode to 28h. Every adapter has the mode chosen here, so set_mode does not return early.
  set_mode(mono_adapter() ? 7 : 3);  // as the machine came up
}
