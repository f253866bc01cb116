// The rasteriser on small bands: which dots each kind of record inks (lines and their styles,
// write modes, rectangles, fills with colour and fill patterns, arcs, sectors, polygons, text
// boxes), the colour tables, the pattern turn for landscape and the 64-bit ellipse walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "printsrv/vekband/vekband.h"

namespace {

// A page of 64 x 40 dots on white paper, the band at rows 0..7.
class Rast : public ::testing::Test {
 protected:
  std::unique_ptr<VekbandContext> ctx{new VekbandContext};
  VekbandContext& vb = *ctx;

  void SetUp() override { page(0, 0, 63, 40, -1); }

  void page(int x1, int y1, int x2, int y2, int16_t background) {
    vekband_context_init(vb);
    vb.page_x1 = x1;
    vb.page_y1 = y1;
    vb.page_x2 = x2;
    vb.page_y2 = y2;
    vb.background = background;
    bpage_init(vb);
    band_at(0);
  }
  void band_at(int top) {
    vb.band.top = top;
    rast_clear_band(vb);
  }
  // Row r of the band as text: X ink, . none, over columns c0..c1.
  std::string row(int r, int c0 = 0, int c1 = 31) const {
    std::string s;
    for (int c = c0; c <= c1; c++) s += band_ink(vb.band, r, c) ? 'X' : '.';
    return s;
  }
  int ink_count() const {
    int n = 0;
    for (int r = 0; r < BAND_ROWS; r++)
      for (int c = 0; c < vb.band.width; c++) n += band_ink(vb.band, r, c);
    return n;
  }
  uint16_t row_bits(int r, int c0) const {  // 16 dots from c0, the first in the high bit
    uint16_t v = 0;
    for (int i = 0; i < 16; i++) v = static_cast<uint16_t>(v | (band_ink(vb.band, r, c0 + i) << (15 - i)));
    return v;
  }
};

TEST_F(Rast, SolidLineOverBlackBackgroundPrintsNothing) {
  page(0, 0, 63, 40, 0);
  EXPECT_EQ(row(3), std::string(32, 'X'));  // the black background itself
  vb.cur_x = 0;
  vb.cur_y = 3;
  rast_line_to(vb, 40, 3, BAND_MARK_LINE);
  EXPECT_EQ(row(3, 0, 40), std::string(41, '.').replace(40, 1, "X"));  // white, but the end
}

TEST_F(Rast, WriteModeTwoOverWhitePrintsNothing) {
  rast_set_write_mode(vb, 6);  // taken modulo 4
  vb.cur_x = 0;
  vb.cur_y = 2;
  rast_line_to(vb, 30, 2, BAND_MARK_LINE);
  EXPECT_EQ(ink_count(), 0);
  rast_set_write_mode(vb, 0);
  rast_line_to(vb, 30, 2, BAND_MARK_LINE);
  EXPECT_EQ(row(2, 0, 30), std::string(30, 'X') + ".");  // the end point is not plotted
}

TEST_F(Rast, DashedStyleBeginsWithItsLowBits) {
  vb.style = 0x0F0F;
  vb.cur_x = 0;
  vb.cur_y = 0;
  rast_line_to(vb, 20, 0, BAND_MARK_LINE);
  EXPECT_EQ(row(0, 0, 19), "XXXX....XXXX....XXXX");
  vb.style = 0x0007;
  rast_draw_line(vb, 0, 1, 8, 1, BAND_MARK_LINE);
  EXPECT_EQ(row(1, 0, 8), "XXX......");
}

TEST_F(Rast, LineRunsFromTheEndWithTheSmallerX) {
  vb.style = 0x0001;  // one dot, at the first pixel drawn
  vb.cur_x = 20;
  vb.cur_y = 4;
  rast_line_to(vb, 5, 4, BAND_MARK_LINE);
  EXPECT_EQ(row(4, 0, 25), ".....X....................");
}

TEST_F(Rast, BresenhamSteps) {
  rast_draw_line(vb, 0, 0, 6, 3, BAND_MARK_LINE);
  EXPECT_EQ(row(0, 0, 6), "X......");
  EXPECT_EQ(row(1, 0, 6), ".XX....");
  EXPECT_EQ(row(2, 0, 6), "...XX..");
  EXPECT_EQ(row(3, 0, 6), ".....X.");  // (6, 3) itself is left out
}

// The line walk starts and stops at the band's rows; every pixel and the style it leaves
// must be those of the whole walk with the pixels outside the band left unplotted.
void naive_line(VekbandContext& vb, int x0, int y0, int x1, int y1) {
  int dx = x1 - x0, dy = y1 - y0, sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int adx = std::abs(dx), ady = std::abs(dy);
  bool xm = adx >= ady;
  int major = xm ? adx : ady, minor = xm ? ady : adx, err = 2 * minor - major, x = x0, y = y0;
  for (int i = 0; i < major; i++) {
    rast_plot_pixel(vb, x, y, BAND_MARK_LINE);
    if (err < 0) {
      (xm ? x : y) += xm ? sx : sy;
      err += 2 * minor;
    } else {
      x += sx;
      y += sy;
      err += 2 * minor - 2 * major;
    }
  }
}

TEST_F(Rast, LineWalkInTheBandEqualsTheWholeWalk) {
  const int lines[][4] = {{0, 0, 60, 37}, {60, 37, 0, 0}, {3, -20, 9, 39}, {50, 39, 2, -30},
                          {0, 5, 63, 6}, {10, 100, 12, -100}, {0, -9, 63, -2}, {63, 20, 0, 21},
                          {5, 0, 5, 39}, {40, 12, 1, 13}, {7, 7, 7, 7}, {0, 39, 63, 0}};
  for (int top : {-5, 0, 8, 16, 32}) {
    for (auto& l : lines) {
      VekbandContext& a = vb;
      std::unique_ptr<VekbandContext> other(new VekbandContext);
      VekbandContext& b = *other;
      for (VekbandContext* c : {&a, &b}) {
        vekband_context_init(*c);
        c->page_x1 = 0;
        c->page_y1 = -10;
        c->page_x2 = 63;
        c->page_y2 = 40;
        bpage_init(*c);
        c->band.top = top;
        rast_clear_band(*c);
        c->style = 0x3A5C;
      }
      rast_draw_line(a, l[0], l[1], l[2], l[3], BAND_MARK_LINE);
      naive_line(b, l[0], l[1], l[2], l[3]);
      EXPECT_EQ(a.style, b.style) << top << " " << l[0] << "," << l[1];
      for (int r = 0; r < BAND_ROWS; r++)
        EXPECT_EQ(std::memcmp(a.band.pixel[r], b.band.pixel[r], 64), 0)
            << top << " " << l[0] << "," << l[1] << "->" << l[2] << "," << l[3] << " row " << r;
    }
  }
}

TEST_F(Rast, PixelsOutsideThePageOrBandAreNotPlottedAndKeepTheStyle) {
  page(4, 2, 20, 40, -1);
  vb.style = 0x0001;
  rast_plot_pixel(vb, 3, 3, BAND_MARK_LINE);   // left of the page
  rast_plot_pixel(vb, 21, 3, BAND_MARK_LINE);  // right of it
  rast_plot_pixel(vb, 5, 1, BAND_MARK_LINE);   // above
  rast_plot_pixel(vb, 5, 8, BAND_MARK_LINE);   // below the band
  EXPECT_EQ(vb.style, 0x0001);
  rast_plot_pixel(vb, 5, -7, BAND_MARK_LINE);  // a negative row is row 0: above the page here
  rast_plot_pixel(vb, 5, 3, BAND_MARK_LINE);
  EXPECT_TRUE(band_ink(vb.band, 3, 5));
  EXPECT_EQ(ink_count(), 1);
}

TEST_F(Rast, PlotKeepsThePaintedColourAndSetsTheMark) {
  page(0, 0, 63, 40, 6);
  uint8_t before = vb.band.pixel[2][10];
  EXPECT_EQ(before & BAND_COLOUR_MASK, 6 << 1);
  vb.style = 0x0000;
  rast_plot_pixel(vb, 10, 2, BAND_MARK_RECT);
  EXPECT_EQ(vb.band.pixel[2][10], BAND_MARK_RECT | (6 << 1));
}

TEST_F(Rast, RectangleOutlineLeavesTheLastCornerBlank) {
  uint16_t style = 0xFFFF;
  rast_draw_rect(vb, 2, 1, 10, 6, false, &style);
  EXPECT_EQ(row(1, 0, 12), "..XXXXXXXXX..");
  EXPECT_EQ(row(3, 0, 12), "..X.......X..");
  EXPECT_EQ(row(6, 0, 12), "..XXXXXXXX...");
}

TEST_F(Rast, FilledRectangleWithHalfPatternAndBlack) {
  vb.colour = 0;
  vb.fill_pattern = 3;
  uint16_t style = 0xFFFF;
  rast_draw_rect(vb, 0, 0, 30, 20, true, &style);
  for (int r = 0; r < 4; r++) EXPECT_EQ(row(r, 1, 28), std::string(28, 'X')) << r;
  for (int r = 4; r < 8; r++) EXPECT_EQ(row(r, 1, 28), std::string(28, '.')) << r;
  band_at(8);
  rast_draw_rect(vb, 0, 0, 30, 20, true, &style);
  EXPECT_EQ(row(0, 1, 28), std::string(28, 'X'));  // every band repeats the pattern
  EXPECT_EQ(row(5, 1, 28), std::string(28, '.'));
}

TEST_F(Rast, FilledRectangleIsColourDitheredAndMarksNoGapBetweenTwo) {
  vb.colour = 6;
  uint16_t style = 0;
  rast_draw_rect(vb, 0, 0, 7, 7, true, &style);
  rast_draw_rect(vb, 24, 0, 31, 7, true, &style);
  EXPECT_EQ(row(2, 8, 23), std::string(16, '.'));  // the gap between them stays paper
  EXPECT_EQ(row_bits(1, 0) & 0xFE00, 0x5555 & 0xFE00);
  EXPECT_EQ(row_bits(2, 24) & 0xFE00, 0xAAAA & 0xFE00);
}

TEST_F(Rast, FilledRectangleBeyondThePageSideIsStillFilled) {
  vb.colour = 0;
  uint16_t style = 0;
  rast_draw_rect(vb, 50, 0, 90, 7, true, &style);
  EXPECT_EQ(row(3, 50, 62), std::string(13, 'X'));
}

TEST_F(Rast, ColourTables) {
  vb.colour = 1;
  uint16_t style = 0;
  rast_recolour(vb, 17, 16);  // 1 printed as 0, taken modulo 16
  rast_draw_rect(vb, 0, 0, 40, 7, true, &style);
  EXPECT_EQ(row(3, 0, 38), std::string(39, 'X'));
  EXPECT_EQ(row(0, 0, 38), std::string(39, 'X'));

  page(0, 0, 63, 40, -1);
  rast_select_quality(vb, 1);
  vb.colour = 6;
  rast_draw_rect(vb, 0, 0, 40, 7, true, &style);
  EXPECT_EQ(row_bits(0, 0), 0xCCCC);
  EXPECT_EQ(row_bits(1, 16), 0x3333);
}

TEST_F(Rast, PatternBitsCombineColourFillAndFillColour) {
  vb.fill_pattern = 2;  // F0F0
  vb.fill_colour = 0;   // black where the fill pattern is 0
  EXPECT_EQ(rast_pattern_bits(vb, 15, 0, 0), 0x0F0F);
  EXPECT_EQ(rast_pattern_bits(vb, 15, 4, 0), 0xF0F0);  // rotated by the column
  EXPECT_EQ(rast_pattern_bits(vb, 6, 0, 1), (0x5555 & 0xF0F0) | 0x0F0F);
}

TEST_F(Rast, WriteModesCombineWithThePaintedColour) {
  page(0, 0, 63, 40, 9);
  uint16_t style = 0;
  vb.colour = 6;
  rast_set_write_mode(vb, 3);  // 6 XOR 9 = 15: white
  rast_draw_rect(vb, 0, 0, 30, 7, true, &style);
  EXPECT_EQ(row(3, 0, 28), std::string(29, '.'));
  EXPECT_EQ(vb.band.pixel[3][5] & BAND_COLOUR_MASK, 15 << 1);
  rast_set_write_mode(vb, 1);  // 15 AND 0 = 0: black
  vb.colour = 0;
  rast_draw_rect(vb, 0, 0, 30, 7, true, &style);
  EXPECT_EQ(row(3, 0, 28), std::string(29, 'X'));
}

TEST_F(Rast, BackgroundRowsUseTheirPatternRowsFromTheLeftEdge) {
  page(3, 0, 63, 40, 13);  // 8888 1111 4444 2222 ...
  EXPECT_EQ(row_bits(0, 3), 0x8888);
  EXPECT_EQ(row_bits(1, 3), 0x2222);  // the second band row takes pattern row 7
  EXPECT_EQ(row_bits(2, 3), 0x4444);
  EXPECT_FALSE(band_ink(vb.band, 0, 2));  // left of the page: no paint
  page(0, 0, 63, 3, 0);
  EXPECT_EQ(row(2), std::string(32, 'X'));
  EXPECT_EQ(row(3), std::string(32, '.'));  // rows below the page stay unpainted
}

TEST_F(Rast, LandscapeTurnsTheUserPatterns) {
  rast_transpose_patterns(vb);
  for (int j = 0; j < 16; j++) EXPECT_EQ(vb.user_pattern[3][j], 0xF0F0) << j;
  EXPECT_EQ(vb.user_pattern[0][5], 0xFFFF);
}

struct WalkCheck {
  int64_t a, b;
  int32_t last_x = -1, last_y = -1;
  long count = 0;
  bool connected = true, on_curve = true, first_ok = true;
};

void walk_visit(void* arg, int32_t x, int32_t y) {
  WalkCheck& w = *static_cast<WalkCheck*>(arg);
  if (w.count == 0) w.first_ok = x == 0 && y == w.b;
  else if (std::abs(x - w.last_x) > 1 || std::abs(y - w.last_y) > 1) w.connected = false;
  double e = static_cast<double>(x) * x / (double(w.a) * w.a) + static_cast<double>(y) * y / (double(w.b) * w.b);
  if (std::fabs(std::sqrt(e) - 1) > 2.0 / static_cast<double>(std::min(w.a, w.b))) w.on_curve = false;
  w.last_x = x;
  w.last_y = y;
  w.count++;
}

TEST(RastEllipse, WalkFollowsTheQuadrantForSmallAndHugeRadii) {
  // Radii of a few thousand dots overflowed a 32-bit walk; the largest a header can carry too.
  const int64_t radii[][2] = {{5, 3}, {40, 40}, {3, 40}, {3000, 2000}, {30000, 20000}, {32767, 32767}};
  for (auto& r : radii) {
    WalkCheck w{r[0], r[1]};
    rast_ellipse_points(r[0], r[1], walk_visit, &w);
    EXPECT_TRUE(w.first_ok) << r[0];
    EXPECT_TRUE(w.connected) << r[0];
    EXPECT_TRUE(w.on_curve) << r[0];
    EXPECT_EQ(w.last_y, 0) << r[0];
    EXPECT_GE(w.last_x, r[0] - 1) << r[0];
  }
}

TEST(RastEllipse, SmallWalkPoints) {
  struct P { int32_t x, y; };
  static std::vector<P> pts;
  pts.clear();
  rast_ellipse_points(3, 2, [](void*, int32_t x, int32_t y) { pts.push_back({x, y}); }, nullptr);
  std::string s;
  for (auto& p : pts) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  EXPECT_EQ(s, "(0,2)(1,2)(2,2)(3,1)(3,0)");
}

TEST_F(Rast, ArcDrawsOnlyItsPartOfTheEllipse) {
  page(0, 0, 63, 40, -1);
  band_at(0);
  uint16_t style = 0xFFFF;
  // 0..90 degrees counter-clockwise: the upper right quarter, above and right of the centre.
  rast_draw_arc(vb, 20, 7, 10, 7, 0, 90, &style);
  int right_upper = 0, other = 0;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 64; c++)
      if (band_ink(vb.band, r, c)) (c >= 20 && r <= 7 ? right_upper : other)++;
  EXPECT_GT(right_upper, 8);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(band_ink(vb.band, 0, 20));   // the top of the ellipse
  EXPECT_TRUE(band_ink(vb.band, 7, 30));   // its right end
  EXPECT_FALSE(band_ink(vb.band, 0, 19));
}

TEST_F(Rast, ArcThroughZeroDegrees) {
  uint16_t style = 0xFFFF;
  band_at(8);
  // 270..90 passes 0: the right half only.
  rast_draw_arc(vb, 20, 12, 6, 6, 270, 90, &style);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 20; c++) EXPECT_FALSE(band_ink(vb.band, r, c)) << r << "," << c;
  EXPECT_TRUE(band_ink(vb.band, 4, 26));  // (26, 12): the point at 0 degrees
  EXPECT_TRUE(band_ink(vb.band, 0, 24) || band_ink(vb.band, 0, 25));
}

TEST_F(Rast, ArcStyleMovesOnlyForPlottedPixels) {
  uint16_t style = 0x1234;
  rast_draw_arc(vb, 20, 30, 5, 5, 0, 360, &style);  // rows 25..35: not in this band
  EXPECT_EQ(style, 0x1234);
  style = 0x0F0F;
  rast_draw_arc(vb, 20, 4, 3, 3, 0, 360, &style);
  EXPECT_NE(style, 0x0F0F);
}

TEST_F(Rast, FilledSectorFillsItsQuarter) {
  vb.colour = 0;
  uint16_t s = 0, s1 = 0, s2 = 0;
  band_at(8);
  rast_draw_sector(vb, 20, 16, 12, 12, 0, 90, true, &s, &s1, &s2);  // above right of (20,16)
  // Band rows 8..15 lie above the centre: the sector covers x from 20 out to the arc.
  EXPECT_EQ(row(6, 21, 29), std::string(9, 'X'));  // row 14
  EXPECT_EQ(row(6, 0, 18), std::string(19, '.'));
  EXPECT_EQ(vb.band.pixel[6][22] & BAND_MARK_MASK, 0);  // marks cleared by the fill
}

TEST_F(Rast, SectorOutlineDrawsBothRadiiInTheirStyles) {
  uint16_t s = 0, s1 = 0xFFFF, s2 = 0x0000;
  band_at(0);
  rast_draw_sector(vb, 10, 7, 6, 6, 0, 90, false, &s, &s1, &s2);
  // The start lies at 90 degrees (straight up), its radius inked; the end at 0 degrees,
  // its radius blank (drawn last, it clears the centre), and so is the arc.
  for (int r = 2; r < 7; r++) EXPECT_TRUE(band_ink(vb.band, r, 10)) << r;
  EXPECT_EQ(row(7, 10, 16), ".......");
  EXPECT_EQ(ink_count(), 5);
}

TEST_F(Rast, FilledPolygonTriangle) {
  vb.colour = 0;
  vb.cur_x = 2;
  vb.cur_y = 0;
  vb.poly_x = {2, 20, 2};
  vb.poly_y = {0, 7, 7};
  vb.poly_style = {0, 0, 0};
  // V0 (2,0), V1 (20,7), V2 (2,7): as the reader leaves them, no edge but the closing one
  // lies along a row.
  rast_draw_polygon(vb, 2, true);
  EXPECT_TRUE(band_ink(vb.band, 4, 5));
  EXPECT_TRUE(band_ink(vb.band, 6, 10));
  EXPECT_FALSE(band_ink(vb.band, 2, 15));  // beyond the hypotenuse
  EXPECT_FALSE(band_ink(vb.band, 4, 1));   // left of the triangle
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 64; c++) EXPECT_EQ(vb.band.pixel[r][c] & BAND_MARK_MASK, 0) << r << "," << c;
}

TEST_F(Rast, PolygonOutlineUsesEachVertexStyleAndLeavesNoFillMarks) {
  vb.cur_x = 0;
  vb.cur_y = 1;
  vb.poly_x = {0, 10, 10};
  vb.poly_y = {1, 2, 6};
  vb.poly_style = {0, 0xFFFF, 0x0000};
  rast_draw_polygon(vb, 2, false);
  EXPECT_TRUE(band_ink(vb.band, 1, 3));    // V0 -> V1 solid
  EXPECT_FALSE(band_ink(vb.band, 4, 10));  // V1 -> V2 blank style
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 64; c++)
      EXPECT_NE(vb.band.pixel[r][c] & BAND_MARK_MASK, BAND_MARK_POLYGON) << r << "," << c;
}

TEST_F(Rast, TextBoxOnAColouredFillLeavesWhiteStrokes) {
  vb.fill_colour = 0;
  ASSERT_TRUE(rast_draw_text_box(vb, 0, 0, 20, 7));
  EXPECT_EQ(vb.colour, 15);  // restored
  EXPECT_EQ(row(3, 1, 18), std::string(18, 'X'));
  vb.style = 0xFFFF;
  vb.cur_x = 2;
  vb.cur_y = 3;
  rast_line_to(vb, 12, 3, BAND_MARK_LINE);
  EXPECT_EQ(row(3, 1, 14), "X..........XXX");
  EXPECT_FALSE(rast_draw_text_box(vb, 0, 20, 20, 7));  // rows 20..27 miss the band
}

TEST_F(Rast, WideAndTallPagesAreDrawnWhole) {
  page(0, 0, 32767, 32767, -1);
  EXPECT_EQ(vb.band.width, 32768);
  band_at(30000);
  rast_plot_pixel(vb, 32767, 30007, BAND_MARK_LINE);
  rast_plot_pixel(vb, 32768, 30007, BAND_MARK_LINE);  // past the page: nothing
  EXPECT_TRUE(band_ink(vb.band, 7, 32767));
  EXPECT_EQ(ink_count(), 1);
  uint16_t style = 0xFFFF;
  rast_draw_arc(vb, 16000, 30000, 16000, 16000, 0, 360, &style);
  EXPECT_GT(ink_count(), 1);
}

}  // namespace
