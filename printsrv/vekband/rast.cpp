// The rasteriser of vekband: draws the records of the display list into the band buffer
// (lines with styles, ellipses, arcs and sectors, rectangles, polygons, text boxes, fills with
// colour and fill patterns, write modes). The record readers of replay call it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "printsrv/vekband/vekband.h"

namespace {

// Fill patterns 0..7 as they are before any N record: rows 0..7, high bit leftmost.
const uint16_t fill_patterns[8][8] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0xFFFF, 0xFE7F, 0xFE7F, 0xC003, 0xC003, 0xFE7F, 0xFE7F, 0xFFFF},
    {0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000, 0x0000, 0x0000, 0x0000},
    {0x0F0F, 0x1E1E, 0x3C3C, 0x7878, 0xF0F0, 0xE1E1, 0xC3C3, 0x8787},
    {0xF0F0, 0x7878, 0x3C3C, 0x1E1E, 0x0F0F, 0x8787, 0xC3C3, 0xE1E1},
    {0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F},
    {0x1818, 0x3C3C, 0x7E7E, 0xFFFF, 0xFFFF, 0x7E7E, 0x3C3C, 0x1818},
};

// The dither of each colour (1 = ink; 0 black .. 15 white), for the two qualities: the finer
// set suits the doubled horizontal density of quality 1.
const uint16_t colour_patterns[2][16][8] = {
    {
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {0xBBBB, 0xFFFF, 0xFFFF, 0xFFFF, 0xBBBB, 0xFFFF, 0xFFFF, 0xFFFF},
        {0x7777, 0xFFFF, 0xDDDD, 0xFFFF, 0x7777, 0xFFFF, 0xDDDD, 0xFFFF},
        {0x7777, 0xBBBB, 0xEEEE, 0xFFFF, 0x7777, 0xBBBB, 0xEEEE, 0xFFFF},
        {0xDDDD, 0xEEEE, 0xFFFF, 0xEEEE, 0xDDDD, 0xEEEE, 0xFFFF, 0xEEEE},
        {0xEEEE, 0x3333, 0xEEEE, 0x3333, 0xEEEE, 0x3333, 0xEEEE, 0x3333},
        {0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555},
        {0xAAAA, 0xDDDD, 0xAAAA, 0x7777, 0xAAAA, 0xDDDD, 0xAAAA, 0x7777},
        {0xBBBB, 0xEEEE, 0xBBBB, 0xEEEE, 0xBBBB, 0xEEEE, 0xBBBB, 0xEEEE},
        {0xCCCC, 0x3333, 0xCCCC, 0x3333, 0xCCCC, 0x3333, 0xCCCC, 0x3333},
        {0x6666, 0x5555, 0x9999, 0xAAAA, 0x6666, 0x5555, 0x9999, 0xAAAA},
        {0xAAAA, 0xAAAA, 0x5555, 0x5555, 0xAAAA, 0xAAAA, 0x5555, 0x5555},
        {0xAAAA, 0x0000, 0xAAAA, 0x0000, 0xAAAA, 0x0000, 0xAAAA, 0x0000},
        {0x8888, 0x1111, 0x4444, 0x2222, 0x8888, 0x1111, 0x4444, 0x2222},
        {0x8888, 0x0000, 0x2222, 0x0000, 0x8888, 0x0000, 0x2222, 0x0000},
        {0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000},
    },
    {
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {0xCFCF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {0x3737, 0xFFFF, 0xF3F3, 0xFFFF, 0x3737, 0xFFFF, 0xF3F3, 0xFFFF},
        {0x3737, 0xCFCF, 0xFCFC, 0xFFFF, 0x3737, 0xCFCF, 0xFCFC, 0xFFFF},
        {0xF3F3, 0xFCFC, 0xFFFF, 0xFCFC, 0xF3F3, 0xFCFC, 0xFFFF, 0xFCFC},
        {0xFCFC, 0x0F0F, 0xFCFC, 0x0F0F, 0xFCFC, 0x0F0F, 0xFCFC, 0x0F0F},
        {0xCCCC, 0x3333, 0xCCCC, 0x3333, 0xCCCC, 0x3333, 0xCCCC, 0x3333},
        {0xCCCC, 0xF3F3, 0xCCCC, 0x3737, 0xCCCC, 0xF3F3, 0xCCCC, 0x3737},
        {0xCFCF, 0xFCFC, 0xCFCF, 0xFCFC, 0xCFCF, 0xFCFC, 0xCFCF, 0xFCFC},
        {0xF0F0, 0x0F0F, 0xF0F0, 0x0F0F, 0xF0F0, 0x0F0F, 0xF0F0, 0x0F0F},
        {0x3C3C, 0x3333, 0xC3C3, 0xCCCC, 0x3C3C, 0x3333, 0xC3C3, 0xCCCC},
        {0xCCCC, 0xCCCC, 0x3333, 0x3333, 0xCCCC, 0xCCCC, 0x3333, 0x3333},
        {0xCCCC, 0x0000, 0xCCCC, 0x0000, 0xCCCC, 0x0000, 0xCCCC, 0x0000},
        {0xC0C0, 0x0303, 0x3030, 0x0C0C, 0xC0C0, 0x0303, 0x3030, 0x0C0C},
        {0xC0C0, 0x0000, 0x0C0C, 0x0000, 0xC0C0, 0x0000, 0x0C0C, 0x0000},
        {0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000},
    },
};

constexpr uint16_t SOLID = 0xFFFF;

uint16_t rotl16(uint16_t v, int n) {
  n &= 15;
  return n == 0 ? v : static_cast<uint16_t>((v << n) | (v >> (16 - n)));
}

int mod16(int32_t x) { return static_cast<int>(((x % 16) + 16) % 16); }

uint8_t mark_of(uint8_t px) { return px & BAND_MARK_MASK; }
int colour_of(uint8_t px) { return (px & BAND_COLOUR_MASK) >> 1; }

// The columns of the band that a pixel can occupy: the page's, within the buffer.
int32_t band_col_first(const VekbandContext& vb) { return std::max<int32_t>(vb.band_x1, 0); }
int32_t band_col_last(const VekbandContext& vb) {
  return std::min<int32_t>(vb.band_x2, vb.band.width - 1);
}

// The byte of page pixel (x, y), or null outside the page, the band or the buffer.
uint8_t* pixel_at(VekbandContext& vb, int32_t x, int32_t y) {
  if (y < 0) y = 0;  // the rows above the paper land on its first row, as on DOS
  if (x < vb.page_x1 || x > vb.page_x2 || y < vb.page_y1 || y >= vb.page_y2) return nullptr;
  if (x < vb.band_x1 || x > vb.band_x2 || y < vb.band.top || y >= vb.band.top + BAND_ROWS)
    return nullptr;
  if (x < 0 || x >= vb.band.width) return nullptr;
  return &vb.band.pixel[y - vb.band.top][x];
}

// A shape mark the fill after the shape must find at column x. Marks of other shapes are
// never left in the band (each fill clears those of its shape), so the fill needs to look
// only between the first and the last column noted.
void note_mark(VekbandContext& vb, int32_t x) {
  vb.marks_lo = std::min(vb.marks_lo, x);
  vb.marks_hi = std::max(vb.marks_hi, x);
}
void marks_clear(VekbandContext& vb) {
  vb.marks_lo = INT32_MAX;
  vb.marks_hi = -1;
}

// The ink a plotted pixel takes: none under write mode 2 on white; none for a solid line over
// a dark colour (it shows white there); else the style bit rotated out on the right.
inline uint8_t style_ink(uint16_t& style, int16_t write_mode, int old_colour) {
  if (write_mode == 2 && old_colour == 15) return 0;
  if (style == SOLID && old_colour <= 4) return 0;
  uint8_t bit = style & 1;
  style = static_cast<uint16_t>((style >> 1) | (bit << 15));
  return bit;
}
uint8_t plot_ink(VekbandContext& vb, int old_colour) { return style_ink(vb.style, vb.write_mode, old_colour); }

inline void plot_pixel(VekbandContext& vb, int32_t x, int32_t y, uint8_t mark) {
  uint8_t* p = pixel_at(vb, x, y);
  if (!p) return;
  int old = colour_of(*p);
  uint8_t ink = plot_ink(vb, old);
  *p = static_cast<uint8_t>((mark & 0xFE) | ink | (old << 1));
  if (mark & (BAND_MARK_SECTOR | BAND_MARK_RECT)) note_mark(vb, x);
}

int combined_colour(const VekbandContext& vb, int old_colour) {
  int c = vb.colour;
  switch (vb.write_mode) {
    case 1: c &= old_colour; break;
    case 2: c |= old_colour; break;
    case 3: c ^= old_colour; break;
    default: break;
  }
  return c & 15;
}

// A pixel of a fill: the combined colour and the ink of its pattern at this column and row.
void fill_pixel(VekbandContext& vb, int row, int32_t x) {
  uint8_t& px = vb.band.pixel[row][x];
  int k = combined_colour(vb, colour_of(px));
  uint8_t bit = static_cast<uint8_t>(rast_pattern_bits(vb, k, x, row) >> 15);
  px = static_cast<uint8_t>((k << 1) | bit);
}

// Whether a line between the two ends can reach the band's columns at all; one that cannot
// plots nothing and moves no style, so it is skipped whole.
bool line_misses_columns(const VekbandContext& vb, int32_t x0, int32_t x1) {
  return std::max(x0, x1) < band_col_first(vb) || std::min(x0, x1) > band_col_last(vb);
}

int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Bresenham from (x0, y0) towards (x1, y1), the end not visited, and only over the steps that
// fall in the band's rows (rows above the paper count as its first row): the pixels outside
// are never plotted and move no style, so leaving them out changes nothing, while a page of
// thousands of bands no longer walks every long line once per band. After i steps the minor
// axis has moved floor((2 minor i + major) / (2 major)) times, which gives the first step in
// the band and the error term there.
// The steps of a line that fall in the band: count of them, the first pixel and the error
// term there, and what a step adds.
struct LineSteps {
  int64_t count, err, inc, dec;  // err += inc each step, less dec when it was not negative
  int32_t x, y, major_x, major_y, minor_x, minor_y;
};

bool line_steps(const VekbandContext& vb, int32_t x0, int32_t y0, int32_t x1, int32_t y1, LineSteps* s) {
  int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
  int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  bool x_major = adx >= ady;
  int64_t major = x_major ? adx : ady, minor = x_major ? ady : adx;
  if (major == 0) return false;
  int64_t top = vb.band.top;
  int64_t ylo = (top <= 0 && top + BAND_ROWS > 0) ? INT64_MIN / 4 : top, yhi = top + BAND_ROWS - 1;
  // Rows moved from y0 that lie in the band.
  int64_t klo = sy > 0 ? ylo - y0 : y0 - yhi, khi = sy > 0 ? yhi - y0 : y0 - ylo;
  klo = std::max<int64_t>(klo, 0);
  if (klo > khi) return false;
  int64_t ia, ib;
  if (!x_major) {
    ia = klo;
    ib = khi;
  } else if (minor == 0) {
    if (klo > 0) return false;
    ia = 0;
    ib = major - 1;
  } else {
    ia = ceil_div(2 * major * klo - major, 2 * minor);
    ib = khi >= major ? major - 1 : ceil_div(2 * major * (khi + 1) - major, 2 * minor) - 1;
  }
  ia = std::max<int64_t>(ia, 0);
  ib = std::min<int64_t>(ib, major - 1);
  if (ia > ib) return false;
  int64_t moved = (2 * minor * ia + major) / (2 * major);
  s->count = ib - ia + 1;
  s->err = 2 * minor - major + 2 * minor * ia - 2 * major * moved;
  s->inc = 2 * minor;
  s->dec = 2 * major;
  s->x = static_cast<int32_t>(x0 + sx * (x_major ? ia : moved));
  s->y = static_cast<int32_t>(y0 + sy * (x_major ? moved : ia));
  s->major_x = x_major ? sx : 0;
  s->major_y = x_major ? 0 : sy;
  s->minor_x = x_major ? 0 : sx;
  s->minor_y = x_major ? sy : 0;
  return true;
}

// One step: along the major axis, and along the minor one too when the error is not
// negative; without a branch, since which comes next follows no pattern.
inline void line_step(const LineSteps& s, int32_t& x, int32_t& y, int64_t& err) {
  int32_t diagonal = static_cast<int32_t>(~(err >> 63));  // all ones when err >= 0
  x += s.major_x + (s.minor_x & diagonal);
  y += s.major_y + (s.minor_y & diagonal);
  err += s.inc - (s.dec & static_cast<int64_t>(diagonal));
}

template <typename Visit>
void walk_line(const VekbandContext& vb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               Visit visit) {
  LineSteps s;
  if (!line_steps(vb, x0, y0, x1, y1, &s)) return;
  int32_t x = s.x, y = s.y;
  int64_t err = s.err;
  for (int64_t i = 0; i < s.count; i++) {
    visit(x, y);
    line_step(s, x, y, err);
  }
}

// ---- arcs ---------------------------------------------------------------------------------

// Order by polar angle (y grows downward, angles turn from +x towards +y): the quadrant
// first, then the side of one offset against the other.
int quadrant(int64_t x, int64_t y) {
  if (x > 0 && y >= 0) return 0;
  if (x <= 0 && y > 0) return 1;
  if (x < 0 && y <= 0) return 2;
  if (x >= 0 && y < 0) return 3;
  return 0;  // the centre itself
}

int angle_cmp(int64_t ux, int64_t uy, int64_t vx, int64_t vy) {
  int qu = quadrant(ux, uy), qv = quadrant(vx, vy);
  if (qu != qv) return qu < qv ? -1 : 1;
  int64_t cross = ux * vy - uy * vx;  // > 0: v lies further round than u
  return cross > 0 ? -1 : cross < 0 ? 1 : 0;
}

// Fraction 0.5 and more goes up, less goes down; negative values always go down. The sine
// and cosine of the right angles are not exactly 0 in doubles: a value that far from an
// integer is taken as the integer, or the point at 270 degrees would move a column left.
int32_t arc_round(double v) {
  double n = std::nearbyint(v);
  if (std::fabs(v - n) < 1e-9) v = n;
  double f = std::floor(v);
  if (v >= 0 && v - f >= 0.5) f += 1;
  if (f > 1e9) f = 1e9;
  if (f < -1e9) f = -1e9;
  return static_cast<int32_t>(f);
}

// The point of the ellipse at polar angle deg.
void arc_point(int32_t rx, int32_t ry, int32_t deg, int32_t* px, int32_t* py) {
  double t = deg * M_PI / 180.0;
  double c = std::cos(t), s = std::sin(t);
  if (rx == 0 || ry == 0) {
    // A flat ellipse has no polar form; its points lie on the segment.
    *px = arc_round(rx * c);
    *py = arc_round(ry * s);
    return;
  }
  double h = static_cast<double>(ry) * ry / (static_cast<double>(rx) * rx);
  double r = ry / std::sqrt(std::cos(2 * t) * (h - 1) / 2 + (h + 1) / 2);
  *px = arc_round(r * c);
  *py = arc_round(r * s);
}

struct ArcWalk {
  VekbandContext* vb;
  int32_t cx, cy;
  bool full, wraps;
  int32_t sx, sy, ex, ey;  // start and end offsets
  bool filled;             // sector fill: mark 40h and a radius to every point
};

bool arc_contains(const ArcWalk& w, int32_t x, int32_t y) {
  if (w.full) return true;
  bool after_start = angle_cmp(x, y, w.sx, w.sy) >= 0;
  bool before_end = angle_cmp(x, y, w.ex, w.ey) <= 0;
  return w.wraps ? (after_start || before_end) : (after_start && before_end);
}

void arc_visit(void* arg, int32_t x, int32_t y) {
  ArcWalk& w = *static_cast<ArcWalk*>(arg);
  const int32_t mx[4] = {x, -x, x, -x}, my[4] = {y, y, -y, -y};
  for (int i = 0; i < 4; i++) {
    if (!arc_contains(w, mx[i], my[i])) continue;
    int32_t px = w.cx + mx[i], py = w.cy + my[i];
    if (w.filled) {
      plot_pixel(*w.vb, px, py, BAND_MARK_SECTOR);
      rast_draw_line(*w.vb, w.cx, w.cy, px, py, BAND_MARK_SECTOR);
    } else {
      plot_pixel(*w.vb, px, py, BAND_MARK_LINE);
    }
  }
}

// The quadrant offsets y of the walk whose mirror points (rows cy - y and cy + y) can lie in
// the band's rows, or, with radii, whose radius from the centre can reach them: the walk
// passes the others without a visit, since nothing they would plot lies in the band.
void arc_band_rows(const VekbandContext& vb, int32_t cy, bool radii, int64_t* ylo, int64_t* yhi) {
  int64_t rlo = vb.band.top, rhi = rlo + BAND_ROWS - 1;
  if (rlo <= 0 && rhi >= 0) rlo = INT64_MIN / 4;  // rows above the paper are drawn on its first
  int64_t lo = INT64_MAX, hi = -1;
  if (rhi >= cy) {  // the lower half, rows cy + y
    lo = std::min<int64_t>(lo, std::max<int64_t>(rlo - cy, 0));
    hi = std::max<int64_t>(hi, rhi - cy);
  }
  if (rlo <= cy) {  // the upper half, rows cy - y
    lo = std::min<int64_t>(lo, std::max<int64_t>(cy - rhi, 0));
    hi = std::max<int64_t>(hi, cy - rlo);
  }
  *ylo = lo;
  *yhi = radii ? INT64_MAX : hi;
}

bool ellipse_misses_band(const VekbandContext& vb, int32_t cy, int32_t ry) {
  int32_t a = cy - ry, b = cy + ry;
  int32_t lo = std::max<int32_t>(std::min(a, b), 0), hi = std::max<int32_t>(std::max(a, b), 0);
  return hi < vb.band.top || lo >= vb.band.top + BAND_ROWS;
}

ArcWalk arc_setup(VekbandContext& vb, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                  int32_t a1, int32_t a2) {
  ArcWalk w{};
  w.vb = &vb;
  w.cx = cx;
  w.cy = cy;
  int32_t s = 360 - a2, e = 360 - a1;
  w.full = std::abs(e - s) == 360;
  arc_point(rx, ry, s, &w.sx, &w.sy);
  arc_point(rx, ry, e, &w.ex, &w.ey);
  // The arc runs from the start round to the end; it passes 0 degrees when the end comes
  // before the start in polar order (an end at 360 degrees lies at 0).
  w.wraps = angle_cmp(w.ex, w.ey, w.sx, w.sy) < 0;
  return w;
}

// ---- polygons -----------------------------------------------------------------------------

// A polygon pixel of the fill walk: a second edge through an edge pixel cancels its mark.
void toggle_pixel(VekbandContext& vb, int32_t x, int32_t y) {
  uint8_t* p = pixel_at(vb, x, y);
  if (!p) return;
  int old = colour_of(*p);
  uint8_t ink = plot_ink(vb, old);
  if (mark_of(*p) == BAND_MARK_POLYGON)
    *p = static_cast<uint8_t>(*p & ~BAND_MARK_MASK);
  else
    *p = static_cast<uint8_t>(BAND_MARK_POLYGON | ink | (old << 1));
  note_mark(vb, x);
}

// An edge of a filled polygon: one pixel per row, the edge's last row left out, so that each
// row meets every edge once and the fill pairs the crossings.
void walk_edge_rows(VekbandContext& vb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    bool clear) {
  if (line_misses_columns(vb, x0, x1)) return;
  bool first = true;
  int32_t last_y = 0;
  walk_line(vb, x0, y0, x1, y1, [&](int32_t x, int32_t y) {
    if (y == y1 || (!first && y == last_y)) return;
    first = false;
    last_y = y;
    if (clear)
      plot_pixel(vb, x, y, 0);
    else
      toggle_pixel(vb, x, y);
  });
}

bool vertex_is_extremum(const VekbandContext& vb, int k, int n) {
  int prev = k == 0 ? n : k - 1, next = k == n ? 0 : k + 1;
  int32_t y = vb.poly_y[k], yp = vb.poly_y[prev], yn = vb.poly_y[next];
  return (yp >= y && yn >= y) || (yp <= y && yn <= y);
}

void mark_vertex(VekbandContext& vb, int32_t x, int32_t y) {
  uint8_t* p = pixel_at(vb, x, y);
  if (!p) return;
  *p = static_cast<uint8_t>(*p | BAND_MARK_POLYGON);
  note_mark(vb, x);
}

// Marks a shape left behind would pair with the edges of the next shape in the same band
// rows; once a shape is finished its marks become plain line marks.
void settle_marks(VekbandContext& vb, uint8_t mark) {
  int32_t c0 = std::max(band_col_first(vb), vb.marks_lo), c1 = std::min(band_col_last(vb), vb.marks_hi);
  for (int r = 0; r < BAND_ROWS; r++)
    for (int32_t c = c0; c <= c1; c++) {
      uint8_t& px = vb.band.pixel[r][c];
      if (mark_of(px) == mark) px = static_cast<uint8_t>((px & ~BAND_MARK_MASK) | BAND_MARK_LINE);
    }
  marks_clear(vb);
}

}  // namespace

// ---- state --------------------------------------------------------------------------------

// The user patterns are kept 16 rows high (rows 8..15 repeat 0..7) so that turning them for
// landscape is a plain 16 x 16 transposition.
void rast_init_patterns(VekbandContext& vb) {
  rast_select_quality(vb, 0);
  for (int k = 0; k < 8; k++)
    for (int i = 0; i < 16; i++) vb.user_pattern[k][i] = fill_patterns[k][i & 7];
}

void rast_select_quality(VekbandContext& vb, int16_t quality) {
  for (int c = 0; c < 16; c++) vb.colour_pattern[c] = colour_patterns[quality != 0][c];
}

void rast_recolour(VekbandContext& vb, int16_t a, int16_t b) {
  vb.colour_pattern[a & 15] = colour_patterns[0][b & 15];
}

// Column i of each user pattern becomes its row i.
void rast_transpose_patterns(VekbandContext& vb) {
  for (int k = 0; k < 8; k++) {
    uint16_t t[16] = {};
    for (int j = 0; j < 16; j++)
      for (int i = 0; i < 16; i++)
        if (vb.user_pattern[k][i] & (1u << (15 - j))) t[j] = static_cast<uint16_t>(t[j] | (1u << (15 - i)));
    std::memcpy(vb.user_pattern[k], t, sizeof t);
  }
}

void rast_set_write_mode(VekbandContext& vb, int16_t mode) {
  vb.write_mode = static_cast<int16_t>(mode & 3);
}

uint16_t rast_pattern_bits(const VekbandContext& vb, int colour, int32_t x, int row) {
  int n = mod16(x);
  uint16_t d = rotl16(vb.colour_pattern[colour & 15][row & 7], n);
  uint16_t e = rotl16(vb.user_pattern[vb.fill_pattern & 7][row & 7], n);
  uint16_t f = rotl16(vb.colour_pattern[vb.fill_colour & 15][row & 7], n);
  return static_cast<uint16_t>((d & e) | (f & ~e));
}

void rast_clear_band(VekbandContext& vb) {
  marks_clear(vb);
  // Every column of the page's rows: DOS left the last eight bytes of the buffer as the band
  // before had them.
  for (int r = 0; r < BAND_ROWS; r++)
    std::memset(vb.band.pixel[r], 0, static_cast<size_t>(vb.band.width));
  int bg = vb.background & 15;
  int64_t rows = std::min<int64_t>(BAND_ROWS, std::max<int64_t>(0, int64_t{vb.page_y2} - vb.band.top));
  int32_t c0 = std::max<int32_t>(vb.page_x1, 0), c1 = std::min<int32_t>(vb.page_x2, vb.band.width - 1);
  static const int pattern_row[BAND_ROWS] = {0, 7, 6, 5, 4, 3, 2, 1};
  for (int r = 0; r < rows; r++) {
    uint16_t word = vb.colour_pattern[bg][pattern_row[r]];
    uint8_t cycle[16];  // the pixels of one turn of the pattern word from column x1 on
    for (int i = 0; i < 16; i++) cycle[i] = static_cast<uint8_t>((bg << 1) | ((word >> (15 - i)) & 1));
    // One turn from c0, then copies of what is there, whole turns at a time.
    uint8_t* row = vb.band.pixel[r] + c0;
    int32_t n = c1 - c0 + 1, phase = (c0 - vb.page_x1) & 15;  // c0 >= x1
    for (int32_t i = 0; i < std::min(n, 16); i++) row[i] = cycle[(phase + i) & 15];
    for (int32_t done = 16; done < n; done *= 2)
      std::memcpy(row + done, row, static_cast<size_t>(std::min(done, n - done)));
  }
}

void rast_plot_pixel(VekbandContext& vb, int32_t x, int32_t y, uint8_t mark) { plot_pixel(vb, x, y, mark); }

void rast_draw_line(VekbandContext& vb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    uint8_t mark) {
  if (line_misses_columns(vb, x0, x1)) return;
  LineSteps s;
  if (!line_steps(vb, x0, y0, x1, y1, &s)) return;
  // plot_pixel with the bounds of pixel_at, the style and the marks in locals of their own: a
  // store into the band could otherwise be a store into any of them.
  uint8_t (*rows)[BAND_COLUMNS_MAX] = vb.band.pixel;
  const int32_t top = vb.band.top;
  const int32_t xlo = std::max({vb.page_x1, vb.band_x1, 0}), xhi = std::min({vb.page_x2, vb.band_x2, vb.band.width - 1});
  const int32_t ylo = std::max(vb.page_y1, top), yhi = std::min(vb.page_y2 - 1, top + BAND_ROWS - 1);
  const int16_t write_mode = vb.write_mode;
  const bool marks = (mark & (BAND_MARK_SECTOR | BAND_MARK_RECT)) != 0;
  uint16_t style = vb.style;
  int32_t marks_lo = vb.marks_lo, marks_hi = vb.marks_hi;
  int32_t x = s.x, y = s.y;
  int64_t err = s.err;
  for (int64_t i = 0; i < s.count; i++) {
    int32_t row = y < 0 ? 0 : y;
    if (x >= xlo && x <= xhi && row >= ylo && row <= yhi) {
      uint8_t* p = &rows[row - top][x];
      int old = colour_of(*p);
      uint8_t ink = style_ink(style, write_mode, old);
      *p = static_cast<uint8_t>((mark & 0xFE) | ink | (old << 1));
      if (marks) {
        marks_lo = std::min(marks_lo, x);
        marks_hi = std::max(marks_hi, x);
      }
    }
    line_step(s, x, y, err);
  }
  vb.style = style;
  vb.marks_lo = marks_lo;
  vb.marks_hi = marks_hi;
}

void rast_line_to(VekbandContext& vb, int32_t x, int32_t y, uint8_t mark) {
  if (x == vb.cur_x && y == vb.cur_y)
    plot_pixel(vb, x, y, mark);
  else if (x < vb.cur_x)
    rast_draw_line(vb, x, y, vb.cur_x, vb.cur_y, mark);
  else
    rast_draw_line(vb, vb.cur_x, vb.cur_y, x, y, mark);
}

void rast_ellipse_points(int64_t a, int64_t b, void (*visit)(void* arg, int32_t x, int32_t y),
                         void* arg) {
  rast_ellipse_rows(a, b, 0, INT64_MAX, visit, arg);
}

// The midpoint walk over one quadrant. DOS computed it in 32 bits, which overflowed for radii
// of a few thousand dots (large -S); 64 bits give the same values wherever 32 did not overflow.
// y only falls along the walk: it stops below ylo.
void rast_ellipse_rows(int64_t a, int64_t b, int64_t ylo, int64_t yhi,
                       void (*visit)(void* arg, int32_t x, int32_t y), void* arg) {
  int64_t a2 = a * a, b2 = b * b;
  int64_t x = 0, y = b;
  int64_t px = 0, py = 2 * a2 * b;
  int64_t d = b2 - a2 * b + a2 / 4;
  while (px < py) {
    if (y < ylo) return;
    if (y <= yhi) visit(arg, static_cast<int32_t>(x), static_cast<int32_t>(y));
    if (d > 0) {
      y -= 1;
      py -= 2 * a2;
      d -= py;
    }
    x += 1;
    px += 2 * b2;
    d += b2 + px;
  }
  d += (3 * (a2 - b2) / 2 - (px + py)) / 2;
  while (y >= 0 && y >= ylo) {
    if (y <= yhi) visit(arg, static_cast<int32_t>(x), static_cast<int32_t>(y));
    if (d < 0) {
      x += 1;
      px += 2 * b2;
      d += px;
    }
    y -= 1;
    py -= 2 * a2;
    d += a2 - py;
  }
}

void rast_draw_arc(VekbandContext& vb, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                   int32_t a1, int32_t a2, uint16_t* style) {
  if (ellipse_misses_band(vb, cy, ry)) return;
  ArcWalk w = arc_setup(vb, cx, cy, rx, ry, a1, a2);
  int64_t ylo, yhi;
  arc_band_rows(vb, cy, false, &ylo, &yhi);
  vb.style = *style;
  rast_ellipse_rows(rx, ry, ylo, yhi, arc_visit, &w);
  *style = vb.style;
}

void rast_draw_sector(VekbandContext& vb, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                      int32_t a1, int32_t a2, bool filled, uint16_t* style, uint16_t* style1,
                      uint16_t* style2) {
  if (ellipse_misses_band(vb, cy, ry)) return;
  ArcWalk w = arc_setup(vb, cx, cy, rx, ry, a1, a2);
  int64_t ylo, yhi;
  arc_band_rows(vb, cy, filled, &ylo, &yhi);
  if (filled) {
    vb.style = SOLID;
    w.filled = true;
    rast_ellipse_rows(rx, ry, ylo, yhi, arc_visit, &w);
    rast_scan_fill(vb, RAST_FILL_SECTOR);
    return;
  }
  vb.style = *style;
  rast_ellipse_rows(rx, ry, ylo, yhi, arc_visit, &w);
  *style = vb.style;
  vb.style = *style1;
  rast_draw_line(vb, cx, cy, cx + w.sx, cy + w.sy, BAND_MARK_LINE);
  *style1 = vb.style;
  vb.style = *style2;
  rast_draw_line(vb, cx, cy, cx + w.ex, cy + w.ey, BAND_MARK_LINE);
  *style2 = vb.style;
}

void rast_draw_rect(VekbandContext& vb, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    bool filled, uint16_t* style) {
  if (!(y1 <= vb.page_y2 && y2 >= vb.page_y1)) return;
  uint8_t mark = BAND_MARK_LINE;
  if (filled) {
    // The fill runs between the side edges found in each row: a side beyond the page would
    // leave the rows with one edge and the rectangle unfilled, so the sides are brought to the
    // page's edge columns.
    int32_t c0 = std::max<int32_t>(vb.page_x1, 0), c1 = vb.page_x2;
    if (std::max(x1, x2) < c0 || std::min(x1, x2) > c1) return;
    x1 = std::clamp(x1, c0, c1);
    x2 = std::clamp(x2, c0, c1);
    vb.style = SOLID;
    mark = BAND_MARK_RECT;
  } else {
    vb.style = *style;
  }
  uint16_t s0 = vb.style;
  rast_draw_line(vb, x1, y1, x2, y1, mark);
  vb.style = s0;
  rast_draw_line(vb, x1, y1, x1, y2, mark);
  vb.style = s0;
  rast_draw_line(vb, x2, y1, x2, y2, mark);
  rast_draw_line(vb, x1, y2, x2, y2, mark);
  if (filled)
    rast_scan_fill(vb, RAST_FILL_RECT);
  else
    *style = vb.style;
}

void rast_draw_polygon(VekbandContext& vb, int n, bool filled) {
  std::vector<int32_t>& X = vb.poly_x;
  std::vector<int32_t>& Y = vb.poly_y;
  // Clear the edges first, so that the marks of this polygon start from nothing.
  vb.style = 0;
  for (int j = 1; j <= n; j++) {
    if (filled)
      walk_edge_rows(vb, X[j - 1], Y[j - 1], X[j], Y[j], true);
    else
      rast_draw_line(vb, X[j - 1], Y[j - 1], X[j], Y[j], 0);
  }
  if (filled)
    walk_edge_rows(vb, X[0], Y[0], X[n], Y[n], true);
  else
    rast_draw_line(vb, X[0], Y[0], X[n], Y[n], 0);

  for (int j = 1; j <= n + 1; j++) {
    int from = j - 1, to = j == n + 1 ? 0 : j;
    if (filled) {
      vb.style = SOLID;
      walk_edge_rows(vb, X[from], Y[from], X[to], Y[to], false);
    } else {
      vb.style = vb.poly_style[j == n + 1 ? n : j];
      rast_draw_line(vb, X[from], Y[from], X[to], Y[to], BAND_MARK_LINE);
    }
    if (!vertex_is_extremum(vb, from, n)) mark_vertex(vb, X[from], Y[from]);
  }
  if (filled)
    rast_scan_fill(vb, RAST_FILL_POLYGON);
  else
    settle_marks(vb, BAND_MARK_POLYGON);
}

bool rast_draw_text_box(VekbandContext& vb, int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t right = x + w, bottom = y + h;
  int32_t lo = std::max<int32_t>(std::min(y, bottom), 0), hi = std::max<int32_t>(std::max(y, bottom), 0);
  if (hi < vb.band.top || lo >= vb.band.top + BAND_ROWS) return false;
  if (x < 0)
    x = 0;
  else if (right > vb.page_x2 - 1)
    right = vb.page_x2 - 1;
  if (bottom > vb.page_y2 - 1) bottom = vb.page_y2 - 1;
  int16_t saved = vb.colour;
  vb.colour = vb.fill_colour != -1 ? vb.fill_colour
                                   : (vb.background != -1 ? vb.background : int16_t{15});
  uint16_t unused = SOLID;
  rast_draw_rect(vb, x, y, right, bottom, true, &unused);
  vb.colour = saved;
  return true;
}

void rast_scan_fill(VekbandContext& vb, RastFill kind) {
  // Every mark lies in columns s0..s1: nothing is filled outside them.
  int32_t c1 = band_col_last(vb);
  int32_t s0 = std::max(band_col_first(vb), vb.marks_lo), s1 = std::min(c1, vb.marks_hi);
  marks_clear(vb);
  for (int r = 0; r < BAND_ROWS && s0 <= s1; r++) {
    uint8_t* row = vb.band.pixel[r];
    if (kind == RAST_FILL_SECTOR) {
      // The radii to every point of the arc cover the sector but for gaps of a few pixels;
      // a pixel within four of a mark closes them.
      int32_t c = s0;
      while (c <= s1 && mark_of(row[c]) != BAND_MARK_SECTOR) c++;
      for (; c <= s1; c++) {
        bool near = false;
        for (int32_t k = c; k <= std::min(c + 4, c1) && !near; k++)
          near = mark_of(row[k]) == BAND_MARK_SECTOR;
        if (near) fill_pixel(vb, r, c);
      }
    } else if (kind == RAST_FILL_RECT) {
      int32_t first = -1, last = -1;
      for (int32_t c = s0; c <= s1; c++)
        if (mark_of(row[c]) == BAND_MARK_RECT) {
          if (first < 0) first = c;
          last = c;
        }
      for (int32_t c = first; first >= 0 && c < last; c++) fill_pixel(vb, r, c);
      // The last edge pixel (or a lone one) keeps its ink; its mark would pair with the next
      // rectangle in these rows and fill the gap between the two.
      if (last >= 0 && mark_of(row[last]) == BAND_MARK_RECT)
        row[last] = static_cast<uint8_t>((row[last] & ~BAND_MARK_MASK) | BAND_MARK_LINE);
    } else {
      int32_t c = s0;
      for (;;) {
        while (c <= s1 && mark_of(row[c]) != BAND_MARK_POLYGON) c++;
        if (c > s1) break;
        int32_t b = c + 1;
        while (b <= s1 && mark_of(row[b]) != BAND_MARK_POLYGON) b++;
        if (b > s1) {
          row[c] = static_cast<uint8_t>(row[c] & ~BAND_MARK_MASK);
          break;
        }
        for (int32_t k = c; k <= b; k++) fill_pixel(vb, r, k);
        c = b + 1;
      }
    }
  }
}
