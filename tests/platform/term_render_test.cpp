// The terminal renderer: the bytes of a first full drawing, of nothing changed, of one changed
// cell, of the cursor; attributes as colours; what graphics cells show (characters in the
// colours of their pixels, quadrant blocks where pictures cover blank cells).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pf_cp866.h"
#include "platform/pf_term.h"
#include "platform/pf_video.h"

namespace {
class TermRender : public ::testing::Test {
 protected:
  PfTermRender r = {};
  PfTermScreen s = {};
  void SetUp() override {
    pf_video_reset();
    pf_term_render_reset(r);
  }
  void TearDown() override { pf_video_reset(); }
  static void put(int row, int col, const uint8_t* text, uint8_t attr) {
    for (int i = 0; text[i]; i++) {
      pf_text_cell(row, col + i)[0] = text[i];
      pf_text_cell(row, col + i)[1] = attr;
    }
  }
  std::string render() {
    pf_term_compose(s);
    std::string out;
    pf_term_render(r, s, out);
    return out;
  }
};
}  // namespace

TEST_F(TermRender, FirstDrawingThenOnlyWhatChanged) {
  put(0, 0, "Привет"_cp, 0x1F);
  pf_video.cursor_row = 3;
  pf_video.cursor_col = 4;
  std::string expect = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;97;44mПривет\x1b[0;37;40m" + std::string(74, ' ');
  for (int row = 2; row <= 25; row++) expect += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  expect += "\x1b[4;5H\x1b[?25h";
  EXPECT_EQ(expect, render());

  EXPECT_EQ("", render());  // nothing changed, nothing sent

  put(2, 10, "Ж"_cp, 0x4E);
  put(2, 11, "ы"_cp, 0x4E);
  EXPECT_EQ("\x1b[?25l\x1b[3;11H\x1b[0;93;41mЖы\x1b[4;5H\x1b[?25h", render());

  put(2, 11, "ы"_cp, 0x07);  // only the colours change
  put(24, 79, "x"_cp, 0x07);  // the last cell: no autowrap, no scroll
  EXPECT_EQ("\x1b[?25l\x1b[3;12H\x1b[0;37;40mы\x1b[25;80Hx\x1b[4;5H\x1b[?25h", render());

  pf_video.cursor_col = 6;  // the cursor alone moves
  EXPECT_EQ("\x1b[4;7H", render());
  pf_video.cursor_visible = false;
  EXPECT_EQ("\x1b[?25l", render());
  EXPECT_EQ("", render());
  pf_video.cursor_visible = true;
  pf_video.cursor_row = 25;  // off the screen counts as hidden
  EXPECT_EQ("", render());

  pf_term_render_reset(r);  // after a resize or a started program: everything again
  EXPECT_EQ(0u, render().rfind("\x1b[0m\x1b[2J", 0));
}

TEST_F(TermRender, AttributesAsColours) {
  struct Case {
    uint8_t attr;
    bool mono;
    const char* sgr;
  } cases[] = {
      {0x07, false, "\x1b[0;37;40m"}, {0x1E, false, "\x1b[0;93;44m"}, {0x70, false, "\x1b[0;30;47m"},
      {0xCF, false, "\x1b[0;5;97;41m"}, {0x08, false, "\x1b[0;90;40m"},  // blink, dark grey
      {0x07, true, "\x1b[0;37;40m"},  {0x0F, true, "\x1b[0;97;40m"},  {0x01, true, "\x1b[0;4;37;40m"},
      {0x70, true, "\x1b[0;30;47m"},  {0x00, true, "\x1b[0;30;40m"},  {0x89, true, "\x1b[0;4;5;97;40m"},
      {0x1E, true, "\x1b[0;97;40m"},  // colours mean nothing to a monochrome screen
  };
  for (const Case& c : cases) {
    pf_video_reset();
    pf_video.text_segment = c.mono ? 0xB000 : 0xB800;
    for (int row = 0; row < 25; row++)
      for (int col = 0; col < 80; col++) pf_text_cell(row, col)[1] = c.attr;
    pf_term_render_reset(r);
    std::string out = render();
    std::string head = std::string("\x1b[0m\x1b[2J\x1b[1;1H") + c.sgr + " ";
    EXPECT_EQ(head, out.substr(0, head.size())) << std::hex << int(c.attr) << " mono " << c.mono;
  }
}

TEST_F(TermRender, GraphicsCellsFromTheirPixels) {
  pf_video.graphics = true;
  pf_video.layout = PF_LAYOUT_VGA12;
  auto set = [](int x, int y, int colour) {
    for (int p = 0; p < 4; p++) {
      uint8_t& b = pf_video.a000[p][y * 80 + x / 8];
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      b = (colour >> p) & 1 ? (b | bit) : (b & ~bit);
    }
  };
  // (0,0): the letter drawn yellow on blue.
  for (int y = 0; y < 19; y++)
    for (int x = 0; x < 8; x++) set(x, y, y == 5 && x < 4 ? 14 : 1);
  pf_video.char_record[0][0][0] = 'A';
  pf_video.char_record[0][0][1] = 0x1E;
  // (0,1): blank, a picture fills its upper half; (0,2): blank with one pixel; (0,3): blank
  // in green; (0,4): a letter whose glyph left no pixels.
  for (int y = 0; y < 9; y++)
    for (int x = 8; x < 16; x++) set(x, y, 15);
  set(16 + 6, 17, 12);
  for (int y = 0; y < 19; y++)
    for (int x = 24; x < 32; x++) set(x, y, 2);
  pf_video.char_record[0][4][0] = 'B';
  pf_video.char_record[0][4][1] = 0x07;
  // (0,6): a full block in white on blue; (0,7): a half block, as many pixels of each colour.
  for (int y = 0; y < 19; y++)
    for (int x = 48; x < 56; x++) set(x, y, 15);
  pf_video.char_record[0][6][0] = 0xDB;
  pf_video.char_record[0][6][1] = 0x1F;
  for (int y = 0; y < 19; y++)
    for (int x = 56; x < 64; x++) set(x, y, x < 60 ? 4 : 14);
  pf_video.char_record[0][7][0] = 0xDD;
  pf_video.char_record[0][7][1] = 0xE4;
  pf_term_compose(s);
  EXPECT_EQ(U'A', s.cells[0][0].ch);
  EXPECT_EQ(14, s.cells[0][0].fg);
  EXPECT_EQ(1, s.cells[0][0].bg);
  EXPECT_EQ(U'▀', s.cells[0][1].ch);
  EXPECT_EQ(15, s.cells[0][1].fg);
  EXPECT_EQ(0, s.cells[0][1].bg);
  EXPECT_EQ(U'▗', s.cells[0][2].ch);
  EXPECT_EQ(12, s.cells[0][2].fg);
  EXPECT_EQ(U' ', s.cells[0][3].ch);
  EXPECT_EQ(2, s.cells[0][3].bg);
  EXPECT_EQ(U'B', s.cells[0][4].ch);
  EXPECT_EQ(7, s.cells[0][4].fg);
  EXPECT_EQ(U' ', s.cells[0][5].ch);
  EXPECT_EQ(U'█', s.cells[0][6].ch);
  EXPECT_EQ(15, s.cells[0][6].fg);
  EXPECT_EQ(1, s.cells[0][6].bg);
  EXPECT_EQ(U'▌', s.cells[0][7].ch);
  EXPECT_EQ(4, s.cells[0][7].fg);
  EXPECT_EQ(14, s.cells[0][7].bg);
  EXPECT_FALSE(s.cursor_shown);  // the BIOS cursor does not show in graphics modes
  std::string out;
  pf_term_render(r, s, out);
  EXPECT_NE(std::string::npos, out.find("\x1b[0;97;40m▀"));
}

TEST_F(TermRender, TwoColourGraphicsShowsWhiteOnBlack) {
  pf_video.graphics = true;
  pf_video.layout = PF_LAYOUT_CGA6;
  std::memset(pf_video.b800, 0, sizeof pf_video.b800);
  for (int y = 0; y < 8; y++) pf_video.b800[pf_cga_line_offset(y) + 1] = 0xFF;  // cell (0,1) all set
  pf_video.char_record[0][2][0] = 'x';
  for (int y = 0; y < 8; y++) pf_video.b800[pf_cga_line_offset(y) + 3] = 0xFF;
  pf_video.char_record[0][3][0] = 0xDB;
  pf_term_compose(s);
  EXPECT_EQ(U'█', s.cells[0][3].ch);
  EXPECT_EQ(15, s.cells[0][3].fg);
  EXPECT_EQ(0, s.cells[0][3].bg);
  EXPECT_EQ(U' ', s.cells[0][1].ch);  // uniform: a blank in white
  EXPECT_EQ(15, s.cells[0][1].bg);
  EXPECT_EQ(U'x', s.cells[0][2].ch);
  EXPECT_EQ(15, s.cells[0][2].fg);
  EXPECT_EQ(0, s.cells[0][2].bg);
}
