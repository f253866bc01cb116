// GDRV: loading the graphics driver for the adapter and the calls the pictures make through
// its block. start-up (disp_set_adapter) loads; the pictures and the viewer call.
//
// A driver file ("HER.SDR", "HERC.SDR", "CGA.SDR", "EGA.SDR", "VGA.SDR", found in the current
// directory, then along the search path) is an image that the adapter's driver kept at offset
// 0 of its DOS block:
//   offset  size    meaning
//   0       length  the driver image; nothing in it is interpreted or run
// It is accepted when the whole of it reads into a DOS block of (length + 16) / 16
// paragraphs; the machine's native driver for the adapter is then bound as the entry.
#include "kernel/gdrv.h"

#include <cstdio>
#include <cstring>

#include "kernel/fs.h"
#include "kernel/hp.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_mem.h"

const uint8_t* const gdrv_file_names[GDRV_ADAPTERS] = {
    "MDA.SDR"_cp, "HER.SDR"_cp, "HERC.SDR"_cp, "CGA.SDR"_cp, "EGA.SDR"_cp, "VGA.SDR"_cp};

GdrvState gdrv_state = {{}, gdrv_null, 0, 0};

namespace {
GraphicsDriverBlock& blk() { return gdrv_state.block; }

void call() { gdrv_state.entry(blk().word); }

void send(uint16_t opcode, uint16_t count) {
  blk().word[0] = opcode;
  blk().word[1] = count;
  call();
}

uint16_t u16(int16_t v) { return static_cast<uint16_t>(v); }

// Reads the whole file into the block; false when fewer bytes arrive.
bool read_image(int handle, uint8_t* at, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    long got = pf_read(handle, at + done, static_cast<long>(length - done));
    if (got <= 0) return false;
    done += static_cast<uint32_t>(got);
  }
  return true;
}
}  // namespace

void gdrv_null(uint16_t* block) { (void)block; }

int16_t gdrv_load(int16_t code) {
  if (code < 1 || code > 5) return 0;
  if (gdrv_state.loaded_code != 0) return gdrv_state.loaded_code == code ? 0 : gdrv_state.loaded_code;
  if (vs_options.no_graphics_driver) return 0;
  int h = path_open(gdrv_file_names[code], PF_O_READ);
  if (h < 0) return 0;
  int16_t result = 0;
  // The length is taken whole: cut to 16 bits, a long file would wrap to a tiny block and
  // its reading would run past it. A file too long for any DOS block is refused like a
  // block DOS cannot give.
  long size = pf_file_length(h);
  uint64_t paragraphs = size < 0 ? 0 : (static_cast<uint64_t>(size) + 16) / 16;
  uint32_t length = paragraphs > 0xFFFF || size < 0 ? 0 : static_cast<uint32_t>(size);
  uint16_t seg = 0, largest = 0;
  PfGdrvEntry native = pf_gdrv_native(code);
  if (paragraphs != 0 && paragraphs <= 0xFFFF && native &&
      pf_dos_alloc(static_cast<uint16_t>(paragraphs), &seg, &largest) == 0) {
    if (pf_seek(h, 0, SEEK_SET) == 0 && read_image(h, pf_seg_ptr(seg), length)) {
      gdrv_state.entry = native;
      gdrv_state.segment = seg;
      gdrv_state.loaded_code = code;
      gdrv_init();
      uint32_t taken = ((length + 16) & 0xFFFFFFF0u) + 16;
      // The figure is unsigned: a driver larger than what start-up measured leaves 0, not a
      // wrapped four gigabytes.
      free_memory_total = free_memory_total > taken ? free_memory_total - taken : 0;
      result = code;
    } else {
      pf_dos_free(seg);
    }
  }
  pf_close(h);
  return result;
}

bool gdrv_loaded() { return gdrv_state.loaded_code != 0; }

void gdrv_bind(PfGdrvEntry entry, int16_t code) {
  gdrv_state.entry = entry ? entry : gdrv_null;
  gdrv_state.loaded_code = entry ? code : 0;
  gdrv_state.segment = 0;
}

void gdrv_reset() {
  gdrv_state = GdrvState{{}, gdrv_null, 0, 0};
  pf_gdrv_set_data_segment(nullptr, 0);
}

void gdrv_init() {
  blk().word[2] = 1;
  blk().word[3] = 0;
  send(GDRV_OP_INIT, 0);
}

void gdrv_info(uint8_t* buffer26) {
  blk().word[2] = 0xFF;
  send(GDRV_OP_INIT, 0);
  for (int i = 0; i < GDRV_INFO_BYTES; i++)
    buffer26[i] = static_cast<uint8_t>(blk().word[2 + i / 2] >> (8 * (i & 1)));
}

void gdrv_set_write_mode(int16_t mode) {
  blk().word[2] = 1;
  blk().word[3] = u16(mode);
  send(GDRV_OP_WRITE_MODE, 0);
}

int16_t gdrv_get_write_mode() {
  blk().word[2] = 0;
  send(GDRV_OP_WRITE_MODE, 0);
  return static_cast<int16_t>(blk().word[3]);
}

void gdrv_set_colour(int16_t colour) {
  blk().word[2] = 1;
  blk().word[3] = u16(colour);
  send(GDRV_OP_COLOUR, 0);
}

void gdrv_move_to(int16_t x, int16_t y) {
  blk().word[2] = 1;
  blk().word[3] = u16(x);
  blk().word[4] = u16(y);
  send(GDRV_OP_MOVE, 0);
}

void gdrv_line_to(int16_t x, int16_t y) {
  blk().word[2] = u16(x);
  blk().word[3] = u16(y);
  send(GDRV_OP_LINE_TO, 0);
}

void gdrv_polygon(int count, const int16_t* points, bool filled) {
  if (count < 0) count = 0;
  if (count > GDRV_MAX_POINTS) count = GDRV_MAX_POINTS;
  for (int i = 0; i < 2 * count; i++) blk().word[2 + i] = u16(points[i]);
  send(filled ? GDRV_OP_POLYGON : GDRV_OP_POLYLINE, static_cast<uint16_t>(count));
}

void gdrv_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool filled) {
  blk().word[2] = u16(x1);
  blk().word[3] = u16(y1);
  blk().word[4] = u16(x2);
  blk().word[5] = u16(y2);
  send(filled ? GDRV_OP_BAR : GDRV_OP_RECTANGLE, 0);
}

void gdrv_fill(int16_t x, int16_t y) {
  blk().word[2] = u16(x);
  blk().word[3] = u16(y);
  send(GDRV_OP_FILL, 0);
}

void gdrv_set_fill_colour(int16_t colour) {
  blk().word[2] = 1;
  blk().word[3] = u16(colour);
  send(GDRV_OP_FILL_COLOUR, 0);
}

void gdrv_set_line_style(uint16_t style) {
  blk().word[2] = 1;
  blk().word[3] = style;
  blk().word[4] = 1;
  send(GDRV_OP_LINE_STYLE, 0);
}

void gdrv_set_fill_pattern(const uint16_t* words16) {
  for (int i = 0; i < 16; i++) blk().word[2 + i] = words16[i];
  blk().word[18] = 1;
  blk().word[19] = 1;
  send(GDRV_OP_FILL_PATTERN, 0);
}

void gdrv_set_g(int16_t value) {
  blk().word[2] = 1;
  blk().word[3] = u16(value);
  send(GDRV_OP_G, 0);
}

void gdrv_text(const uint8_t* text) {
  size_t n = std::strlen(reinterpret_cast<const char*>(text));
  if (n > GDRV_MAX_TEXT) n = GDRV_MAX_TEXT;  // the block holds no more
  for (size_t i = 0; i < n; i += 2)
    blk().word[2 + i / 2] = static_cast<uint16_t>(text[i] | (i + 1 < n ? text[i + 1] << 8 : 0));
  send(GDRV_OP_TEXT, static_cast<uint16_t>(n));
}

void gdrv_char(uint8_t c) {
  blk().word[2] = c;
  send(GDRV_OP_TEXT, 1);
}

void gdrv_set_font(const uint8_t* glyphs, int16_t height) {
  uint16_t seg = 0, off = 0;
  if (glyphs && pf_ptr_in_pool(glyphs)) {
    seg = pf_ptr_seg(glyphs);
    off = static_cast<uint16_t>(glyphs - pf_seg_ptr(seg));
  } else {
    // Fonts outside DOS memory are the program's own data: its data segment, offset 0.
    uint32_t rows = height > 0 ? static_cast<uint32_t>(height) : 0;
    pf_gdrv_set_data_segment(glyphs, 256 * rows);
  }
  blk().word[2] = off;
  blk().word[3] = seg;
  blk().word[4] = u16(height);
  blk().word[5] = 0;
  send(GDRV_OP_FONT, 0);
}

void gdrv_arc(int16_t cx, int16_t cy, int16_t rx, int16_t ry, int16_t a1, int16_t a2) {
  int16_t w[7] = {0, cx, cy, rx, ry, a1, a2};
  for (int i = 0; i < 7; i++) blk().word[2 + i] = u16(w[i]);
  send(GDRV_OP_ARC, 0);
}

void gdrv_sector(int16_t cx, int16_t cy, int16_t rx, int16_t ry, int16_t a1, int16_t a2, int16_t fill_style) {
  int16_t w[8] = {1, cx, cy, rx, ry, a1, a2, fill_style};
  for (int i = 0; i < 8; i++) blk().word[2 + i] = u16(w[i]);
  send(GDRV_OP_ARC, 0);
}

void gdrv_point(int16_t x, int16_t y) {
  blk().word[2] = u16(x);
  blk().word[3] = u16(y);
  send(GDRV_OP_PIXEL, 0);
}

void gdrv_cursor(bool on) {
  blk().word[2] = on ? 1 : 2;
  send(GDRV_OP_CURSOR, 0);
}

void gdrv_cursor_at(int16_t x, int16_t y) {
  blk().word[2] = 0;
  blk().word[3] = u16(x);
  blk().word[4] = u16(y);
  send(GDRV_OP_CURSOR, 0);
}
