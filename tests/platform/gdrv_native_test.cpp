// The native graphics drivers on the framebuffers: pixels of small cases on each layout, the
// write modes, exclusive-or twice leaving nothing, clipping, fills, text, the cursor, the
// information block and the recording driver's log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pf_gdrv.h"
#include "platform/pf_mem.h"
#include "platform/pf_video.h"
#include "tests/platform/gfx_pixels.h"

namespace {
class Native : public ::testing::Test {
 protected:
  uint16_t w[PF_GDRV_BLOCK_WORDS] = {};
  PfGdrvEntry drv = nullptr;
  PfGfxGeometry g = {};

  void SetUp() override { use(PF_ADAPTER_VGA, PF_LAYOUT_VGA12); }
  void TearDown() override {
    pf_gdrv_reset();
    pf_gdrv_set_data_segment(nullptr, 0);
    pf_video_reset();
  }
  void use(int adapter, uint8_t layout) {
    pf_video_reset();
    pf_video.graphics = true;
    pf_video.layout = layout;
    std::memset(pf_video.b000, 0, sizeof pf_video.b000);  // as setting the mode clears them
    std::memset(pf_video.b800, 0, sizeof pf_video.b800);
    pf_gdrv_reset();
    drv = pf_gdrv_native(adapter);
    ASSERT_NE(nullptr, drv);
    g = pf_gfx_geometry(layout);
    call(0, 0, {1, 0});
  }
  void call(uint16_t op, uint16_t count, std::initializer_list<int> args) {
    std::memset(w, 0, sizeof w);
    w[0] = op;
    w[1] = count;
    int i = 2;
    for (int a : args) w[i++] = static_cast<uint16_t>(a);
    drv(w);
  }
  int px(int x, int y) const { return pf_gfx_pixel(g, x, y); }
  int lit() const { return gfx_lit_pixels(g); }
  bool blank_framebuffers() const {
    for (int p = 0; p < 4; p++)
      for (uint8_t b : pf_video.a000[p])
        if (b) return false;
    return true;
  }
};
}  // namespace

TEST_F(Native, LinePixelsAndPositionOnEveryLayout) {
  struct Case {
    int adapter;
    uint8_t layout;
    int on;  // the colour a set pixel reads back
  } cases[] = {{PF_ADAPTER_HERCULES, PF_LAYOUT_HERCULES, 1},
               {PF_ADAPTER_CGA, PF_LAYOUT_CGA6, 1},
               {PF_ADAPTER_EGA, PF_LAYOUT_EGA10, 12},
               {PF_ADAPTER_VGA, PF_LAYOUT_VGA12, 12}};
  for (const Case& c : cases) {
    use(c.adapter, c.layout);
    call(5, 0, {1, 12});
    call(6, 0, {1, 10, 5});
    call(7, 0, {14, 5});
    call(7, 0, {14, 7});  // from the end of the first line
    for (int x = 10; x <= 14; x++) EXPECT_EQ(c.on, px(x, 5)) << c.adapter << " x " << x;
    EXPECT_EQ(c.on, px(14, 7)) << c.adapter;
    EXPECT_EQ(0, px(9, 5)) << c.adapter;
    EXPECT_EQ(7, lit()) << c.adapter;
  }
  // The bytes where the layouts keep pixel (9, 5): line 5 is bank 1 on the Hercules and odd.
  use(PF_ADAPTER_HERCULES, PF_LAYOUT_HERCULES);
  call(35, 0, {9, 5});
  EXPECT_EQ(0x40, pf_video.b000[0x2000 + 90 * 1 + 1]);
  use(PF_ADAPTER_CGA, PF_LAYOUT_CGA6);
  call(35, 0, {9, 5});
  EXPECT_EQ(0x40, pf_video.b800[0x2000 + 80 * 2 + 1]);
  use(PF_ADAPTER_VGA, PF_LAYOUT_VGA12);
  call(5, 0, {1, 5});
  call(35, 0, {9, 5});
  EXPECT_EQ(0x40, pf_video.a000[0][80 * 5 + 1]);
  EXPECT_EQ(0, pf_video.a000[1][80 * 5 + 1]);
  EXPECT_EQ(0x40, pf_video.a000[2][80 * 5 + 1]);
}

TEST_F(Native, WriteModesReplaceAndOrXor) {
  struct Case {
    int mode, before, colour, after;
  } cases[] = {{0, 0x5, 0x3, 0x3}, {1, 0x5, 0x3, 0x1}, {2, 0x5, 0x3, 0x7}, {3, 0x5, 0x3, 0x6},
               {0, 0x5, 0x0, 0x0}};
  for (const Case& c : cases) {
    use(PF_ADAPTER_VGA, PF_LAYOUT_VGA12);
    call(5, 0, {1, c.before});
    call(35, 0, {3, 3});
    call(4, 0, {1, c.mode});
    call(5, 0, {1, c.colour});
    call(35, 0, {3, 3});
    EXPECT_EQ(c.after, px(3, 3)) << "mode " << c.mode;
    call(4, 0, {0});
    EXPECT_EQ(c.mode, w[3]);
  }
}

TEST_F(Native, ExclusiveOrTwiceLeavesNothing) {
  call(4, 0, {1, 3});
  call(14, 0, {1, 0xF0F0, 1});
  auto draw_all = [&] {
    call(6, 0, {1, 600, 10});
    call(7, 0, {700, 200});                                  // partly off the screen
    call(8, 4, {10, 10, 60, 10, 60, 40, 10, 10});            // closed polyline, shared corner
    call(9, 3, {100, 100, 160, 100, 130, 150});
    call(10, 0, {200, 200, 260, 240});
    call(11, 0, {300, 300, 340, 330});
    call(19, 0, {0, 400, 100, 50, 30, 0, 270});
    call(19, 0, {1, 500, 300, 40, 40, -90, 45, 1});
    call(35, 0, {639, 479});
    call(6, 0, {1, -20, -5});
    call(11, 0, {-50, -50, 5, 5});                           // clipped at the corner
  };
  draw_all();
  EXPECT_GT(lit(), 1000);
  draw_all();
  EXPECT_EQ(0, lit());
}

TEST_F(Native, ExclusiveOrOutlineKeepsItsCorners) {
  call(4, 0, {1, 3});
  call(10, 0, {10, 10, 20, 15});
  EXPECT_EQ(15, px(10, 10));
  EXPECT_EQ(15, px(20, 15));
  EXPECT_EQ(2 * 11 + 2 * 4, lit());
}

TEST_F(Native, LineStyleRunsAlongTheLine) {
  call(14, 0, {1, 0xC000, 1});  // two on, fourteen off
  call(6, 0, {1, 0, 0});
  call(7, 0, {40, 0});
  for (int x = 0; x <= 40; x++) EXPECT_EQ((x % 16) < 2 ? 15 : 0, px(x, 0)) << x;
}

TEST_F(Native, BarUsesFillColourAndPattern) {
  uint16_t pattern[16];
  for (int i = 0; i < 16; i++) pattern[i] = i % 2 ? 0x5555 : 0xAAAA;  // a checkerboard
  std::memset(w, 0, sizeof w);
  w[0] = 15;
  std::memcpy(w + 2, pattern, sizeof pattern);
  w[18] = w[19] = 1;
  drv(w);
  call(5, 0, {1, 0});
  call(8, 1, {0, 0});  // a one-point polyline sets that pixel in the drawing colour
  call(13, 0, {1, 9});
  call(5, 0, {1, 0});
  call(11, 0, {4, 2, 7, 3});  // corners in either order
  EXPECT_EQ(9, px(4, 2));
  EXPECT_EQ(0, px(5, 2));
  EXPECT_EQ(9, px(5, 3));
  EXPECT_EQ(0, px(8, 2));
  EXPECT_EQ(4, lit());
  // A pattern's clear bits paint colour 0 in replace mode.
  call(5, 0, {1, 2});
  call(35, 0, {21, 20});
  EXPECT_EQ(2, px(21, 20));
  call(11, 0, {21, 20, 20, 20});
  EXPECT_EQ(9, px(20, 20));
  EXPECT_EQ(0, px(21, 20));
}

TEST_F(Native, FloodFillStopsAtOtherColoursWithoutRecursion) {
  call(10, 0, {100, 100, 300, 200});  // an outline in colour 15
  call(13, 0, {1, 4});
  call(12, 0, {200, 150});
  EXPECT_EQ(4, px(101, 101));
  EXPECT_EQ(4, px(299, 199));
  EXPECT_EQ(15, px(100, 100));
  EXPECT_EQ(0, px(99, 150));
  EXPECT_EQ(0, px(301, 150));
  EXPECT_EQ(199 * 99 + 2 * 201 + 2 * 99, lit());
  // The whole empty rest of the screen: a deep region that recursion would not survive.
  call(13, 0, {1, 1});
  call(12, 0, {0, 0});
  EXPECT_EQ(1, px(639, 479));
  EXPECT_EQ(4, px(150, 150));
  EXPECT_EQ(640 * 480, lit());
}

TEST_F(Native, FilledPolygonAndOutline) {
  call(13, 0, {1, 2});
  call(5, 0, {1, 14});
  call(9, 4, {10, 10, 20, 10, 20, 20, 10, 20});
  EXPECT_EQ(14, px(10, 10));
  EXPECT_EQ(14, px(20, 15));
  EXPECT_EQ(2, px(15, 15));
  EXPECT_EQ(14, px(10, 15));  // closed back to the first point
  EXPECT_EQ(0, px(21, 15));
  EXPECT_EQ(11 * 11, lit());
}

TEST_F(Native, ArcAndSector) {
  call(19, 0, {0, 100, 100, 20, 10, 0, 90});  // the upper right quarter
  EXPECT_EQ(15, px(120, 100));
  EXPECT_EQ(15, px(100, 90));
  EXPECT_EQ(0, px(80, 100));
  EXPECT_EQ(0, px(100, 110));
  call(13, 0, {1, 3});
  call(19, 0, {1, 300, 300, 30, 30, 180, 270, 1});  // the lower left quarter, filled
  EXPECT_EQ(3, px(290, 310));
  EXPECT_EQ(15, px(300, 315));  // on the radius down from the centre
  EXPECT_EQ(0, px(310, 310));
  call(19, 0, {1, 400, 300, 30, 30, 180, 270, 0});  // fill style 0: the outline only
  EXPECT_EQ(0, px(390, 310));
  EXPECT_EQ(15, px(385, 300));
}

TEST_F(Native, TextFromAFontInDosMemory) {
  pf_mem_init(64 * 1024);
  uint16_t seg = 0, largest = 0;
  ASSERT_EQ(0, pf_dos_alloc(256 * 4 / 16 + 1, &seg, &largest));
  uint8_t* glyphs = pf_seg_ptr(seg) + 3;  // an odd offset within the block
  std::memset(glyphs, 0, 256 * 4);
  glyphs['A' * 4 + 0] = 0x81;  // leftmost and rightmost pixel on the first row
  glyphs['B' * 4 + 3] = 0x10;
  call(18, 0, {3, seg, 4, 0});
  call(6, 0, {1, 50, 60});
  call(5, 0, {1, 7});
  std::memset(w, 0, sizeof w);
  w[0] = 17;
  w[1] = 3;
  w[2] = 'A' | 'B' << 8;
  w[3] = 'B';
  drv(w);
  EXPECT_EQ(7, px(50, 60));
  EXPECT_EQ(7, px(57, 60));
  EXPECT_EQ(7, px(58 + 3, 63));
  EXPECT_EQ(7, px(66 + 3, 63));
  EXPECT_EQ(4, lit());
  call(7, 0, {80, 60});  // the position advanced by 8 pixels a character
  EXPECT_EQ(7, px(74, 60));
  EXPECT_EQ(7, px(80, 60));
  EXPECT_EQ(0, px(73, 60));
  pf_dos_free(seg);
}

TEST_F(Native, TextFromTheDataSegmentAndAnUnusableFont) {
  static uint8_t store[256 * 19];
  store['x' * 19 + 18] = 0xFF;
  pf_gdrv_set_data_segment(store, sizeof store);
  call(18, 0, {0, 0, 19, 0});
  call(6, 0, {1, 0, 0});
  call(17, 1, {'x'});
  EXPECT_EQ(15, px(7, 18));
  EXPECT_EQ(8, lit());
  call(18, 0, {256, 0, 19, 0});  // the glyphs would run past the store: nothing is drawn
  call(17, 1, {'x'});
  EXPECT_EQ(8, lit());
}

TEST_F(Native, CursorIsACrossShownOnceAndHiddenWithoutTrace) {
  call(13, 0, {1, 2});
  call(11, 0, {0, 0, 639, 479});  // a coloured screen under the cursor
  call(36, 0, {0, 320, 240});
  call(36, 0, {1});
  EXPECT_EQ(2 ^ 15, px(320, 240));
  EXPECT_EQ(2 ^ 15, px(330, 240));
  EXPECT_EQ(2 ^ 15, px(320, 248));
  EXPECT_EQ(2, px(331, 240));
  call(36, 0, {1});  // shown already: nothing more
  EXPECT_EQ(2 ^ 15, px(320, 240));
  call(36, 0, {0, 0, 0});  // moves, partly off the screen
  EXPECT_EQ(2, px(320, 240));
  EXPECT_EQ(2 ^ 15, px(0, 0));
  call(36, 0, {2});
  call(36, 0, {2});
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 3) ASSERT_EQ(2, px(x, y)) << x << "," << y;
}

TEST_F(Native, NothingIsDrawnOutsideTheDriversGraphicsMode) {
  use(PF_ADAPTER_CGA, PF_LAYOUT_CGA6);
  pf_video.graphics = false;
  pf_video.layout = PF_LAYOUT_TEXT;
  uint8_t before[0x8000];
  std::memcpy(before, pf_video.b800, sizeof before);
  call(11, 0, {0, 0, 639, 199});
  call(35, 0, {0, 0});
  call(36, 0, {1});
  EXPECT_EQ(0, std::memcmp(before, pf_video.b800, sizeof before));
  // The EGA driver on the VGA's layout draws nothing either.
  use(PF_ADAPTER_EGA, PF_LAYOUT_EGA10);
  pf_video.layout = PF_LAYOUT_VGA12;
  call(11, 0, {0, 0, 10, 10});
  EXPECT_TRUE(blank_framebuffers());
}

TEST_F(Native, InformationBlockGivesTheScreenWidth) {
  struct Case {
    int adapter;
    uint8_t layout;
    int width, height, colours;
  } cases[] = {{PF_ADAPTER_HERCULES, PF_LAYOUT_HERCULES, 720, 348, 2},
               {PF_ADAPTER_CGA, PF_LAYOUT_CGA6, 640, 200, 2},
               {PF_ADAPTER_EGA, PF_LAYOUT_EGA10, 640, 350, 16},
               {PF_ADAPTER_VGA, PF_LAYOUT_VGA12, 640, 480, 16}};
  for (const Case& c : cases) {
    use(c.adapter, c.layout);
    pf_video.graphics = false;  // answered in text mode too: the pictures ask at any time
    call(0, 0, {0xFF});
    EXPECT_EQ(c.width, w[2]);
    EXPECT_EQ(c.height, w[3]);
    EXPECT_EQ(c.colours, w[4]);
  }
  EXPECT_EQ(nullptr, pf_gdrv_native(PF_ADAPTER_MDA));
  EXPECT_EQ(nullptr, pf_gdrv_native(6));
}

TEST_F(Native, OutOfRangeArgumentsAreSafe) {
  call(8, 200, {});  // more points than the block holds: only 49 are read
  call(17, 1000, {});
  call(19, 0, {0, 0, 0, 32767, 32767, -32768, 32767});
  call(12, 0, {-1, 5000});
  call(10, 0, {-32768, -32768, 32767, 32767});
  SUCCEED();
}

TEST_F(Native, AnyBlockIsSafeOnEveryLayout) {
  // Whatever the words hold, a call stays inside the framebuffers and the font it can reach.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint16_t>(seed >> 8);
  };
  static const uint16_t opcodes[] = {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 35, 36, 99};
  static uint8_t store[100];
  pf_gdrv_set_data_segment(store, sizeof store);
  struct Layout {
    int adapter;
    uint8_t layout;
  } layouts[] = {{1, PF_LAYOUT_HERCULES}, {3, PF_LAYOUT_CGA6}, {4, PF_LAYOUT_EGA10}, {5, PF_LAYOUT_VGA12}};
  for (const Layout& l : layouts) {
    use(l.adapter, l.layout);
    for (int i = 0; i < 300; i++) {
      for (auto& word : w) word = next();
      w[0] = opcodes[next() % (sizeof opcodes / sizeof opcodes[0])];
      if (w[0] == 0 && w[2] == 1) continue;
      if (next() % 2) w[2] = next() % 3;  // the small selector values too
      if (w[0] == 12 && i % 8) continue;  // a whole-screen fill now and then is enough
      drv(w);
    }
  }
  SUCCEED();
}

TEST(GdrvRecorder, LogsOpcodesAndArguments) {
  pf_gdrv_record_clear();
  uint16_t w[PF_GDRV_BLOCK_WORDS] = {};
  w[0] = 6;
  w[2] = 1;
  w[3] = 100;
  w[4] = static_cast<uint16_t>(-5);
  pf_gdrv_recorder(w);
  std::memset(w, 0, sizeof w);
  w[0] = 17;
  w[1] = 3;
  w[2] = 'a' | 'b' << 8;
  w[3] = 'c';
  pf_gdrv_recorder(w);
  std::memset(w, 0, sizeof w);
  w[0] = 8;
  w[1] = 2;
  w[2] = 1, w[3] = 2, w[4] = 3, w[5] = 4;
  pf_gdrv_recorder(w);
  std::memset(w, 0, sizeof w);
  w[0] = 4;
  w[2] = 1;
  w[3] = 3;
  pf_gdrv_recorder(w);
  w[2] = 0;
  w[3] = 77;
  pf_gdrv_recorder(w);
  EXPECT_EQ(3, w[3]);
  std::memset(w, 0, sizeof w);
  w[2] = 0xFF;
  pf_gdrv_recorder(w);
  EXPECT_EQ(640, w[2]);
  EXPECT_EQ("6 0: 1 100 -5\n17 3: \"abc\"\n8 2: 1 2 3 4\n4 0: 1 3\n4 0: 0\n0 0: 255\n",
            pf_gdrv_record_log());
  pf_gdrv_record_clear();
  EXPECT_EQ("", pf_gdrv_record_log());
}
