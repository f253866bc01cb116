// The machine's graphics drivers: native code that carries out the driver calls on the
// framebuffers of pf_video (Hercules 720x348, CGA 640x200, EGA 640x350, VGA 640x480), and the
// recording driver of the tests. The kernel's driver loader binds them; the pictures call them.
//
// Opcodes (the call block: word 0 opcode, word 1 count, words 2.. arguments):
//   0  w2=1: initialise the state; w2=FFh: information block, 13 words from word 2 on:
//      width, height, colours, planes, bytes per line, aspect x, aspect y, character width,
//      character height of the text font, then zeros
//   4  w2=1: write mode := w3 (0 replace, 1 AND, 2 OR, 3 XOR; others as mode AND 3);
//      w2=0: w3 := write mode
//   5  w2=1: colour := w3                    13 w2=1: fill colour := w3
//   6  w2=1: position := (w3, w4)            7  line from the position to (w2, w3), which
//                                               becomes the position
//   8  polygon outline through count points, the last joined back to the first
//   9  filled polygon (fill, then its outline)
//   10 rectangle outline (w2..w5)            11 filled bar, no outline
//   12 fill the 4-connected area of the seed's colour around (w2, w3)
//   14 w2=1: line style := w3 (bit 15 first along each line; FFFFh solid), w4 thickness (1)
//   15 fill pattern := words 2..17 (row y mod 16, bit 15 at x mod 16 = 0): set bits take the
//      fill colour, clear bits colour 0
//   16 w2=1: G setting := w3 (kept; these drivers draw the same whatever it is)
//   17 count bytes of text from byte 4 on, 8 pixels a character from the position (top left of
//      the first cell) in the colour, set glyph bits only; the position advances
//   18 font := glyphs at (w3 segment : w2 offset), w4 rows a glyph; segment 0 is the program's
//      data segment (pf_gdrv_set_data_segment)
//   19 w2=0: elliptic arc centre (w3, w4), radii (w5, w6), from w7 to w8 degrees,
//      counter-clockwise from three o'clock; w2=1: the same as a sector, w9 fill style:
//      0 the outline (arc and both radii) only, else filled with the pattern and outlined
//   35 one pixel at (w2, w3)
//   36 w2=1 show, w2=2 hide the cross-hair cursor; w2=0 move it to (w3, w4). It is drawn with
//      exclusive-or whatever the write mode, so drawing it twice leaves the screen as it was.
// Every primitive gathers its pixels first and writes each once, so that an exclusive-or
// outline whose sides meet at a corner still shows that corner; all of it is clipped to the
// screen.
#include "platform/pf_gdrv.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/pf_mem.h"
#include "platform/pf_video.h"

namespace {
constexpr int MASK_W = 720, MASK_H = 480;  // the largest framebuffer of all the layouts
constexpr int MAX_POINTS = 49;             // points that fit into the 98 argument words
constexpr int MAX_TEXT = 196;
constexpr int CURSOR_ARM_X = 10, CURSOR_ARM_Y = 8;

// The pixels one primitive touches: each is written once when the primitive is applied.
struct PixelMask {
  uint8_t bits[MASK_W * MASK_H / 8];
  int x0, y0, x1, y1;  // bounding box of the set bits; x0 > x1 when none
};

struct NativeState {
  uint8_t colour, fill_colour;
  uint16_t write_mode, g;
  int16_t x, y;
  uint16_t line_style;
  uint16_t pattern[16];
  uint16_t font_off, font_seg, font_height;
  bool cursor_shown;
  int16_t cursor_x, cursor_y;
  const uint8_t* data_base;
  uint32_t data_size;
};

NativeState native = {};
PixelMask mask = {{}, MASK_W, MASK_H, -1, -1};
PfGfxGeometry screen = {};  // of the driver being called

int16_t s16(uint16_t w) { return static_cast<int16_t>(w); }

void native_init() {
  const uint8_t* base = native.data_base;
  uint32_t size = native.data_size;
  native = NativeState{};
  native.colour = 15;
  native.fill_colour = 15;
  native.line_style = 0xFFFF;
  for (auto& w : native.pattern) w = 0xFFFF;
  native.data_base = base;
  native.data_size = size;
}

// ---- Pixels of the layouts ----------------------------------------------------------------
uint8_t* byte_at(uint8_t layout, int plane, int x, int y) {
  uint32_t col = static_cast<uint32_t>(x) >> 3;
  switch (layout) {
    case PF_LAYOUT_HERCULES: return &pf_video.b000[pf_herc_line_offset(y) + col];
    case PF_LAYOUT_CGA6: return &pf_video.b800[pf_cga_line_offset(y) + col];
    default: return &pf_video.a000[plane][static_cast<uint32_t>(y) * PF_GFX_LINE_BYTES + col];
  }
}

bool on_screen(int x, int y) { return x >= 0 && y >= 0 && x < screen.width && y < screen.height; }

void put_pixel(int x, int y, int colour, int mode) {
  uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  int planes = screen.colours == 2 ? 1 : 4;
  if (screen.colours == 2) colour = colour ? 1 : 0;
  for (int p = 0; p < planes; p++) {
    uint8_t* b = byte_at(screen.layout, p, x, y);
    bool on = (colour >> p) & 1;
    switch (mode & 3) {
      case 0: *b = on ? (*b | bit) : (*b & ~bit); break;
      case 1: if (!on) *b &= ~bit; break;
      case 2: if (on) *b |= bit; break;
      case 3: if (on) *b ^= bit; break;
    }
  }
}

// ---- The pixel mask -------------------------------------------------------------------------
void mark(int x, int y) {
  if (!on_screen(x, y)) return;
  uint32_t i = static_cast<uint32_t>(y) * MASK_W + static_cast<uint32_t>(x);
  mask.bits[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
  if (x < mask.x0) mask.x0 = x;
  if (x > mask.x1) mask.x1 = x;
  if (y < mask.y0) mask.y0 = y;
  if (y > mask.y1) mask.y1 = y;
}

bool marked(int x, int y) {
  uint32_t i = static_cast<uint32_t>(y) * MASK_W + static_cast<uint32_t>(x);
  return (mask.bits[i >> 3] >> (i & 7)) & 1;
}

// Writes every marked pixel once (colour, or the fill pattern when patterned) and empties
// the mask.
void apply(bool patterned, int colour, int mode) {
  for (int y = mask.y0; y <= mask.y1; y++)
    for (int x = mask.x0; x <= mask.x1; x++) {
      uint32_t i = static_cast<uint32_t>(y) * MASK_W + static_cast<uint32_t>(x);
      uint8_t& b = mask.bits[i >> 3];
      uint8_t m = static_cast<uint8_t>(1u << (i & 7));
      if (!(b & m)) continue;
      b &= static_cast<uint8_t>(~m);
      int c = colour;
      if (patterned) c = (native.pattern[y & 15] & (0x8000 >> (x & 15))) ? colour : 0;
      put_pixel(x, y, c, mode);
    }
  mask.x0 = MASK_W;
  mask.y0 = MASK_H;
  mask.x1 = mask.y1 = -1;
}

void apply_colour() { apply(false, native.colour, native.write_mode); }
void apply_fill() { apply(true, native.fill_colour, native.write_mode); }

// ---- Shapes into the mask --------------------------------------------------------------------
void mark_line(int x0, int y0, int x1, int y1, uint16_t style) {
  int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy;
  for (int i = 0;; i++) {
    if (style & (0x8000 >> (i & 15))) mark(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 > -dy) { err -= dy; x0 += sx; }
    if (e2 < dx) { err += dx; y0 += sy; }
  }
}

void mark_span(int y, int xa, int xb) {
  if (y < 0 || y >= screen.height) return;
  if (xa > xb) { int t = xa; xa = xb; xb = t; }
  if (xa < 0) xa = 0;
  if (xb >= screen.width) xb = screen.width - 1;
  for (int x = xa; x <= xb; x++) mark(x, y);
}

// Even-odd scan conversion; each edge counts on the lines from its upper end to just above
// its lower end, so that a vertex shared by two edges is not counted twice.
void mark_polygon_inside(const int* xs, const int* ys, int n) {
  if (n < 3) return;
  int top = ys[0], bottom = ys[0];
  for (int i = 1; i < n; i++) {
    if (ys[i] < top) top = ys[i];
    if (ys[i] > bottom) bottom = ys[i];
  }
  if (top < 0) top = 0;
  if (bottom >= screen.height) bottom = screen.height - 1;
  std::vector<int> cross;
  for (int y = top; y <= bottom; y++) {
    cross.clear();
    for (int i = 0; i < n; i++) {
      int j = (i + 1) % n;
      int ya = ys[i], yb = ys[j], xa = xs[i], xb = xs[j];
      if (ya == yb) continue;
      if (ya > yb) { int t = ya; ya = yb; yb = t; t = xa; xa = xb; xb = t; }
      if (y < ya || y >= yb) continue;
      int64_t num = static_cast<int64_t>(y - ya) * (xb - xa);
      cross.push_back(xa + static_cast<int>(num / (yb - ya)));
    }
    for (size_t a = 1; a < cross.size(); a++)
      for (size_t b = a; b > 0 && cross[b - 1] > cross[b]; b--) {
        int t = cross[b]; cross[b] = cross[b - 1]; cross[b - 1] = t;
      }
    for (size_t k = 0; k + 1 < cross.size(); k += 2) mark_span(y, cross[k], cross[k + 1]);
  }
}

// Points of an elliptic arc, counter-clockwise with y downwards, about two pixels apart.
int arc_points(int cx, int cy, int rx, int ry, int a1, int a2, std::vector<int>& xs, std::vector<int>& ys) {
  if (a2 < a1) { int t = a1; a1 = a2; a2 = t; }
  double span = a2 - a1;
  if (span > 360) span = 360;
  double r = rx > ry ? rx : ry;
  int steps = static_cast<int>(span / 360.0 * 3.14159265358979 * r) + 8;
  if (steps > 4096) steps = 4096;
  for (int i = 0; i <= steps; i++) {
    double t = (a1 + span * i / steps) * 3.14159265358979323846 / 180.0;
    xs.push_back(cx + static_cast<int>(std::lround(rx * std::cos(t))));
    ys.push_back(cy - static_cast<int>(std::lround(ry * std::sin(t))));
  }
  return steps + 1;
}

void mark_path(const std::vector<int>& xs, const std::vector<int>& ys, bool closed) {
  size_t n = xs.size();
  for (size_t i = 0; i + 1 < n; i++) mark_line(xs[i], ys[i], xs[i + 1], ys[i + 1], 0xFFFF);
  if (closed && n > 1) mark_line(xs[n - 1], ys[n - 1], xs[0], ys[0], 0xFFFF);
  if (n == 1) mark(xs[0], ys[0]);
}

// Seed fill of the 4-connected area of the seed pixel's colour; the mask is the visited set.
void mark_flood(int sx, int sy) {
  if (!on_screen(sx, sy)) return;
  int target = pf_gfx_pixel(screen, sx, sy);
  std::vector<uint32_t> todo;
  todo.push_back(static_cast<uint32_t>(sy) * MASK_W + static_cast<uint32_t>(sx));
  mark(sx, sy);
  while (!todo.empty()) {
    uint32_t p = todo.back();
    todo.pop_back();
    int x = static_cast<int>(p % MASK_W), y = static_cast<int>(p / MASK_W);
    static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; k++) {
      int nx = x + dx[k], ny = y + dy[k];
      if (!on_screen(nx, ny) || marked(nx, ny) || pf_gfx_pixel(screen, nx, ny) != target) continue;
      mark(nx, ny);
      todo.push_back(static_cast<uint32_t>(ny) * MASK_W + static_cast<uint32_t>(nx));
    }
  }
}

// The glyphs of the text font, or null when the address does not hold 256 glyphs.
const uint8_t* font_glyphs() {
  uint32_t h = native.font_height;
  if (h == 0 || h > 32) return nullptr;
  uint32_t need = 256 * h;
  if (native.font_seg == 0) {
    if (!native.data_base || native.font_off + need > native.data_size) return nullptr;
    return native.data_base + native.font_off;
  }
  uint32_t at = static_cast<uint32_t>(native.font_seg) * 16 + native.font_off;
  if (at + need > pf_mem_size()) return nullptr;
  uint8_t* base = pf_seg_ptr(native.font_seg);
  return base ? base + native.font_off : nullptr;
}

void draw_text(const uint8_t* text, int n) {
  const uint8_t* glyphs = font_glyphs();
  int h = native.font_height;
  for (int i = 0; i < n && glyphs; i++) {
    const uint8_t* g = glyphs + static_cast<uint32_t>(text[i]) * static_cast<uint32_t>(h);
    int left = native.x + 8 * i;
    for (int r = 0; r < h; r++)
      for (int b = 0; b < 8; b++)
        if (g[r] & (0x80 >> b)) mark(left + b, native.y + r);
  }
  apply_colour();
  native.x = static_cast<int16_t>(native.x + 8 * n);
}

void toggle_cursor() {
  int x = native.cursor_x, y = native.cursor_y;
  mark_line(x - CURSOR_ARM_X, y, x + CURSOR_ARM_X, y, 0xFFFF);
  mark_line(x, y - CURSOR_ARM_Y, x, y + CURSOR_ARM_Y, 0xFFFF);
  apply(false, 15, 3);
}

void read_points(const uint16_t* w, int n, std::vector<int>& xs, std::vector<int>& ys) {
  if (n > MAX_POINTS) n = MAX_POINTS;
  for (int i = 0; i < n; i++) {
    xs.push_back(s16(w[2 + 2 * i]));
    ys.push_back(s16(w[3 + 2 * i]));
  }
}

void draw_arc(const uint16_t* w) {
  std::vector<int> xs, ys;
  int cx = s16(w[3]), cy = s16(w[4]);
  arc_points(cx, cy, s16(w[5]), s16(w[6]), s16(w[7]), s16(w[8]), xs, ys);
  if (w[2] == 0) {
    mark_path(xs, ys, false);
    apply_colour();
    return;
  }
  xs.push_back(cx);
  ys.push_back(cy);
  if (w[9] != 0) {
    mark_polygon_inside(xs.data(), ys.data(), static_cast<int>(xs.size()));
    apply_fill();
  }
  mark_path(xs, ys, true);
  apply_colour();
}

// One call of the driver on the current screen geometry. Drawing happens only while the
// screen shows the driver's layout; state changes are kept in any case.
void native_call(uint16_t* w, uint8_t layout) {
  screen = pf_gfx_geometry(layout);
  bool draw = pf_video.graphics && pf_video.layout == layout && screen.width > 0;
  uint16_t count = w[1];
  switch (w[0]) {
    case 0:
      if (w[2] == 0xFF) {
        uint16_t info[13] = {static_cast<uint16_t>(screen.width), static_cast<uint16_t>(screen.height),
                             static_cast<uint16_t>(screen.colours),
                             static_cast<uint16_t>(screen.colours == 2 ? 1 : 4),
                             static_cast<uint16_t>(layout == PF_LAYOUT_HERCULES ? PF_HERC_LINE_BYTES : PF_GFX_LINE_BYTES),
                             1, 1, 8, native.font_height, 0, 0, 0, 0};
        std::memcpy(w + 2, info, sizeof info);
      } else if (w[2] == 1) {
        native_init();
      }
      return;
    case 4:
      if (w[2] == 1) native.write_mode = w[3];
      else if (w[2] == 0) w[3] = native.write_mode;
      return;
    case 5: if (w[2] == 1) native.colour = static_cast<uint8_t>(w[3] & 15); return;
    case 6:
      if (w[2] == 1) { native.x = s16(w[3]); native.y = s16(w[4]); }
      return;
    case 7:
      if (draw) {
        mark_line(native.x, native.y, s16(w[2]), s16(w[3]), native.line_style);
        apply_colour();
      }
      native.x = s16(w[2]);
      native.y = s16(w[3]);
      return;
    case 8:
    case 9: {
      if (!draw) return;
      std::vector<int> xs, ys;
      read_points(w, count, xs, ys);
      if (w[0] == 9) {
        mark_polygon_inside(xs.data(), ys.data(), static_cast<int>(xs.size()));
        apply_fill();
      }
      for (size_t i = 0; i + 1 < xs.size(); i++) mark_line(xs[i], ys[i], xs[i + 1], ys[i + 1], native.line_style);
      // Both are closed: a picture's polygon runs from its current point through its points
      // and back, and the current point comes last in the list.
      if (xs.size() > 2) mark_line(xs.back(), ys.back(), xs[0], ys[0], native.line_style);
      if (xs.size() == 1) mark(xs[0], ys[0]);
      apply_colour();
      return;
    }
    case 10:
    case 11: {
      if (!draw) return;
      int x1 = s16(w[2]), y1 = s16(w[3]), x2 = s16(w[4]), y2 = s16(w[5]);
      if (w[0] == 11) {
        int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
        for (int y = top; y <= bottom; y++) {
          if (y < 0 || y >= screen.height) continue;
          mark_span(y, x1, x2);
        }
        apply_fill();
        return;
      }
      uint16_t s = native.line_style;
      mark_line(x1, y1, x2, y1, s);
      mark_line(x2, y1, x2, y2, s);
      mark_line(x2, y2, x1, y2, s);
      mark_line(x1, y2, x1, y1, s);
      apply_colour();
      return;
    }
    case 12:
      if (!draw) return;
      mark_flood(s16(w[2]), s16(w[3]));
      apply_fill();
      return;
    case 13: if (w[2] == 1) native.fill_colour = static_cast<uint8_t>(w[3] & 15); return;
    case 14: if (w[2] == 1) native.line_style = w[3]; return;
    case 15: std::memcpy(native.pattern, w + 2, sizeof native.pattern); return;
    case 16: if (w[2] == 1) native.g = w[3]; return;
    case 17: {
      int n = count > MAX_TEXT ? MAX_TEXT : count;
      uint8_t text[MAX_TEXT];
      for (int i = 0; i < n; i++) text[i] = static_cast<uint8_t>(w[2 + i / 2] >> (8 * (i & 1)));
      if (draw) draw_text(text, n);
      else native.x = static_cast<int16_t>(native.x + 8 * n);
      return;
    }
    case 18:
      native.font_off = w[2];
      native.font_seg = w[3];
      native.font_height = w[4];
      return;
    case 19: if (draw) draw_arc(w); return;
    case 35:
      if (!draw) return;
      mark(s16(w[2]), s16(w[3]));
      apply_colour();
      return;
    case 36:
      if (w[2] == 1 && !native.cursor_shown) {
        native.cursor_shown = true;
        if (draw) toggle_cursor();
      } else if (w[2] == 2 && native.cursor_shown) {
        native.cursor_shown = false;
        if (draw) toggle_cursor();
      } else if (w[2] == 0) {
        if (native.cursor_shown && draw) toggle_cursor();
        native.cursor_x = s16(w[3]);
        native.cursor_y = s16(w[4]);
        if (native.cursor_shown && draw) toggle_cursor();
      }
      return;
    default:
      return;  // an opcode the drivers do not know is passed over, as a driver would
  }
}

void entry_hercules(uint16_t* w) { native_call(w, PF_LAYOUT_HERCULES); }
void entry_cga(uint16_t* w) { native_call(w, PF_LAYOUT_CGA6); }
void entry_ega(uint16_t* w) { native_call(w, PF_LAYOUT_EGA10); }
void entry_vga(uint16_t* w) { native_call(w, PF_LAYOUT_VGA12); }

// ---- Recording driver ----------------------------------------------------------------------
struct Recorder {
  std::string log;
  uint16_t write_mode;
};
Recorder recorder;

// Argument words each opcode sends (negative: depends on the count or on word 2).
int recorded_words(const uint16_t* w) {
  switch (w[0]) {
    case 0: return w[2] == 1 ? 2 : 1;
    case 4: return w[2] == 1 ? 2 : 1;
    case 5: case 13: case 16: case 7: case 12: case 35: return 2;
    case 6: case 14: return 3;
    case 8: case 9: return 2 * (w[1] > MAX_POINTS ? MAX_POINTS : w[1]);
    case 10: case 11: case 18: return 4;
    case 15: return 18;
    case 19: return w[2] == 0 ? 7 : 8;
    case 36: return w[2] == 0 ? 3 : 1;
    default: return 0;
  }
}
}  // namespace

PfGdrvEntry pf_gdrv_native(int adapter_code) {
  switch (adapter_code) {
    case PF_ADAPTER_HERCULES:
    case 2: return entry_hercules;
    case PF_ADAPTER_CGA: return entry_cga;
    case PF_ADAPTER_EGA: return entry_ega;
    case PF_ADAPTER_VGA: return entry_vga;
    default: return nullptr;
  }
}

void pf_gdrv_reset() {
  native_init();
  std::memset(mask.bits, 0, sizeof mask.bits);
  mask.x0 = MASK_W;
  mask.y0 = MASK_H;
  mask.x1 = mask.y1 = -1;
}

void pf_gdrv_set_data_segment(const uint8_t* base, uint32_t size) {
  native.data_base = base;
  native.data_size = base ? size : 0;
}

void pf_gdrv_recorder(uint16_t* w) {
  std::string line = std::to_string(w[0]) + " " + std::to_string(w[1]) + ":";
  if (w[0] == 17) {
    int n = w[1] > MAX_TEXT ? MAX_TEXT : w[1];
    line += " \"";
    for (int i = 0; i < n; i++) line += static_cast<char>(w[2 + i / 2] >> (8 * (i & 1)));
    line += "\"";
  } else {
    int n = recorded_words(w);
    for (int i = 0; i < n; i++) line += " " + std::to_string(s16(w[2 + i]));
  }
  recorder.log += line + "\n";
  if (w[0] == 0 && w[2] == 0xFF) {
    std::memset(w + 2, 0, 26);
    w[2] = 640;
    w[3] = 480;
    w[4] = 16;
  } else if (w[0] == 4 && w[2] == 1) {
    recorder.write_mode = w[3];
  } else if (w[0] == 4 && w[2] == 0) {
    w[3] = recorder.write_mode;
  }
}

const std::string& pf_gdrv_record_log() { return recorder.log; }
void pf_gdrv_record_clear() {
  recorder.log.clear();
  recorder.write_mode = 0;
}

PfGfxGeometry pf_gfx_geometry(uint8_t layout) {
  switch (layout) {
    case PF_LAYOUT_HERCULES: return {layout, PF_HERC_WIDTH, PF_HERC_HEIGHT, 2};
    case PF_LAYOUT_CGA6: return {layout, 640, 200, 2};
    case PF_LAYOUT_EGA10: return {layout, 640, 350, 16};
    case PF_LAYOUT_VGA12: return {layout, 640, 480, 16};
    default: return {layout, 0, 0, 0};
  }
}

int pf_gfx_pixel(const PfGfxGeometry& g, int x, int y) {
  if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
  uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  if (g.colours == 2) return (*byte_at(g.layout, 0, x, y) & bit) ? 1 : 0;
  int c = 0;
  for (int p = 0; p < 4; p++)
    if (*byte_at(g.layout, p, x, y) & bit) c |= 1 << p;
  return c;
}
