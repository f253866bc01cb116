// The system's own screen font: the glyph pictures of glyphs.inc turned into font images of
// 256 glyphs at a character height (8 rows for the CGA, 14 for EGA and Hercules, 19 for the
// VGA), one byte per pixel row, bit 7 the leftmost pixel. The screen layer builds its built-in
// font here; the font maker writes the .SFN files of drive Z: from the same images.
#pragma once
#include <cstdint>
#include <cstring>

inline constexpr int SFN_DESIGN_ROWS = 10;
inline constexpr int SFN_MAX_HEIGHT = 32;

// Glyph pictures as read from the design text: rows of pixels, bit 7 leftmost.
struct SfnDesign {
  uint8_t rows[256][SFN_DESIGN_ROWS];
  bool drawn[256];
};

// Styles of the font slots the maker writes: 0 regular, 1 bold, 2 slanted, 3 bold slanted.
enum : int { SFN_REGULAR = 0, SFN_BOLD = 1, SFN_SLANTED = 2 };

inline const char* sfn_design_text() {
  return
#include "kernel/fonts/glyphs.inc"
      ;
}

namespace sfn_detail {
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The next line of text [*p, end-of-line), advancing *p past its line end.
inline const char* next_line(const char** p, int* length) {
  const char* s = *p;
  if (*s == 0) return nullptr;
  const char* e = s;
  while (*e && *e != '\n') e++;
  *length = static_cast<int>(e - s);
  *p = *e ? e + 1 : e;
  return s;
}
}  // namespace sfn_detail

// Reads the design text: a header line "XX name" (XX the code in hex) followed by 10 rows of
// 8 characters, '#' or '.', or a header "XX name = YY" that repeats glyph YY (drawn before); lines that begin
// "# " between glyphs and blank lines are passed over. False with the failing line's number.
inline bool sfn_parse_design(const char* text, SfnDesign* d, int* bad_line) {
  using namespace sfn_detail;
  std::memset(d, 0, sizeof *d);
  const char* p = text;
  int length = 0, line_no = 0;
  const char* s;
  while ((s = next_line(&p, &length)) != nullptr) {
    line_no++;
    if (length == 0 || (s[0] == '#' && (length == 1 || s[1] == ' '))) continue;
    int hi = length >= 2 ? hex_digit(s[0]) : -1, lo = length >= 2 ? hex_digit(s[1]) : -1;
    if (hi < 0 || lo < 0 || (length > 2 && s[2] != ' ')) {
      *bad_line = line_no;
      return false;
    }
    int code = hi * 16 + lo;
    if (length >= 8 && s[length - 5] == ' ' && s[length - 4] == '=' && s[length - 3] == ' ') {
      int h2 = hex_digit(s[length - 2]), l2 = hex_digit(s[length - 1]);
      if (h2 < 0 || l2 < 0 || !d->drawn[h2 * 16 + l2]) {
        *bad_line = line_no;
        return false;
      }
      std::memcpy(d->rows[code], d->rows[h2 * 16 + l2], SFN_DESIGN_ROWS);
      d->drawn[code] = true;
      continue;
    }
    for (int r = 0; r < SFN_DESIGN_ROWS; r++) {
      s = next_line(&p, &length);
      line_no++;
      if (!s || length != 8) {
        *bad_line = line_no;
        return false;
      }
      uint8_t bits = 0;
      for (int c = 0; c < 8; c++) {
        if (s[c] == '#') bits = static_cast<uint8_t>(bits | (0x80 >> c));
        else if (s[c] != '.') {
          *bad_line = line_no;
          return false;
        }
      }
      d->rows[code][r] = bits;
    }
    d->drawn[code] = true;
  }
  return true;
}

// Lines of the box-drawing characters B3h..DAh: the weight of the arm going up, down, left and
// right from the cell's centre (0 none, 1 single, 2 double).
inline const char* sfn_box_arms(int code) {
  static const char* const arms[] = {
      "1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200", "0220", "2020", "2010",
      "1020", "0110", "1001", "1011", "0111", "1101", "0011", "1111", "1102", "2201", "2002",
      "0202", "2022", "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211", "2001",
      "1002", "0102", "0201", "2211", "1122", "1010", "0101"};
  return code >= 0xB3 && code <= 0xDA ? arms[code - 0xB3] : nullptr;
}

namespace sfn_detail {
inline void set_pixel(uint8_t* g, int height, int x, int y) {
  if (x >= 0 && x < 8 && y >= 0 && y < height) g[y] = static_cast<uint8_t>(g[y] | (0x80 >> x));
}
inline void vline(uint8_t* g, int h, int x, int y0, int y1) {
  for (int y = y0; y <= y1; y++) set_pixel(g, h, x, y);
}
inline void hline(uint8_t* g, int h, int y, int x0, int x1) {
  for (int x = x0; x <= x1; x++) set_pixel(g, h, x, y);
}

// A box-drawing glyph drawn to the cell edges so that lines join across cells at any height
// (and, through the Hercules' ninth column, across columns). Single lines run in column 3 and
// row h/2; double lines one pixel either side, cornered so that the outer and the inner line
// of each pair meet their partners.
inline void draw_box(uint8_t* g, int h, const char* arms) {
  int up = arms[0] - '0', down = arms[1] - '0', left = arms[2] - '0', right = arms[3] - '0';
  int m = h / 2;
  bool hdouble = left == 2 || right == 2, vdouble = up == 2 || down == 2;
  if (up == 1) vline(g, h, 3, 0, hdouble && down == 0 ? (left && right ? m - 1 : m + 1) : m);
  if (down == 1) vline(g, h, 3, hdouble && up == 0 ? (left && right ? m + 1 : m - 1) : m, h - 1);
  if (left == 1) hline(g, h, m, 0, vdouble && right == 0 ? (up == 2 && down == 2 ? 2 : 4) : 3);
  if (right == 1) hline(g, h, m, vdouble && left == 0 ? (up == 2 && down == 2 ? 4 : 2) : 3, 7);
  if (up == 2) {
    vline(g, h, 2, 0, left == 2 ? m - 1 : left == 1 ? m : right == 2 ? m + 1 : m);
    vline(g, h, 4, 0, right == 2 ? m - 1 : right == 1 ? m : left == 2 ? m + 1 : m);
  }
  if (down == 2) {
    vline(g, h, 2, left == 2 ? m + 1 : left == 1 ? m : right == 2 ? m - 1 : m, h - 1);
    vline(g, h, 4, right == 2 ? m + 1 : right == 1 ? m : left == 2 ? m - 1 : m, h - 1);
  }
  if (left == 2) {
    hline(g, h, m - 1, 0, up == 2 ? 2 : up == 1 ? 3 : down == 2 ? 4 : 3);
    hline(g, h, m + 1, 0, down == 2 ? 2 : down == 1 ? 3 : up == 2 ? 4 : 3);
  }
  if (right == 2) {
    hline(g, h, m - 1, up == 2 ? 4 : up == 1 ? 3 : down == 2 ? 2 : 3, 7);
    hline(g, h, m + 1, down == 2 ? 4 : down == 1 ? 3 : up == 2 ? 2 : 3, 7);
  }
}

// Shades and blocks: B0h-B2h, DBh-DFh.
inline void draw_block(uint8_t* g, int h, int code) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < 8; x++) {
      bool on = false;
      switch (code) {
        case 0xB0: on = (y % 2 == 0 && x % 4 == 0) || (y % 2 == 1 && x % 4 == 2); break;
        case 0xB1: on = (x + y) % 2 == 0; break;
        case 0xB2: on = !((y % 2 == 0 && x % 4 == 0) || (y % 2 == 1 && x % 4 == 2)); break;
        case 0xDB: on = true; break;
        case 0xDC: on = y >= h / 2; break;
        case 0xDD: on = x < 4; break;
        case 0xDE: on = x >= 4; break;
        case 0xDF: on = y < h / 2; break;
        default: break;
      }
      if (on) set_pixel(g, h, x, y);
    }
}

// The design row shown on pixel row y of a glyph of the given height; -1 blank, and for the
// CGA's 8 rows two design rows merge (the marks over capitals into their top row, the two
// descender rows into one).
inline void design_rows_for(int height, int y, int* a, int* b) {
  // Taller cells repeat design rows 2 and 6, which hold no bars (capitals have theirs in rows
  // 1, 4 and 7, small letters in 3, 5 and 7), so strokes keep one pixel's thickness; the last
  // row stays free for the underline.
  static const int tall[19] = {-1, -1, 0, 1, 2, 2, 2, 3, 4, 5, 6, 6, 6, 7, 8, 9, -1, -1, -1};
  static const int mid[14] = {-1, 0, 1, 2, 2, 3, 4, 5, 6, 6, 7, 8, 9, -1};
  *b = -1;
  if (height == 8) {
    if (y == 0) { *a = 0; *b = 1; }
    else if (y == 7) { *a = 8; *b = 9; }
    else *a = y + 1;
    return;
  }
  if (height == 19) {
    *a = tall[y];
    return;
  }
  if (height == 14) {
    *a = mid[y];
    return;
  }
  int top = height >= SFN_DESIGN_ROWS ? (height - SFN_DESIGN_ROWS) / 2 : 0;
  *a = y - top < SFN_DESIGN_ROWS ? y - top : -1;
}
}  // namespace sfn_detail

// One glyph of the font at the height: the picture of the design, or the box-drawing and block
// characters drawn by rule. out receives `height` bytes.
inline void sfn_build_glyph(const SfnDesign& d, int code, int height, int style, uint8_t* out) {
  using namespace sfn_detail;
  std::memset(out, 0, static_cast<size_t>(height));
  if (code >= 0xB0 && code <= 0xDF) {
    if (const char* arms = sfn_box_arms(code)) draw_box(out, height, arms);
    else draw_block(out, height, code);
    return;
  }
  if (!d.drawn[code]) return;
  for (int y = 0; y < height; y++) {
    int a, b;
    design_rows_for(height, y, &a, &b);
    uint8_t bits = static_cast<uint8_t>((a >= 0 ? d.rows[code][a] : 0) | (b >= 0 ? d.rows[code][b] : 0));
    if (style & SFN_BOLD) bits = static_cast<uint8_t>(bits | bits >> 1);
    if ((style & SFN_SLANTED) && y < height / 2) bits = static_cast<uint8_t>(bits >> 1);
    out[y] = bits;
  }
}

// The whole font: 256 glyphs in code order, 256 x height bytes.
inline void sfn_build(const SfnDesign& d, int height, int style, uint8_t* out) {
  for (int c = 0; c < 256; c++) sfn_build_glyph(d, c, height, style, out + c * height);
}
