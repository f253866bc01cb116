// The screen interpreter of G-code: what each command sends to the graphics driver (the
// recording driver's log), the results 0/1/2 and "<ERROR>", the number syntax with its 16-bit
// digits, the checks of O, Q, N, T and H, the window and state stacks, and the pixels a few
// pictures leave on the framebuffer of every adapter with graphics.
#include <sstream>
#include <string>
#include <vector>

#include "kernel/gdrv.h"
#include "kernel/tx_text.h"
#include "kernel/vs_pic.h"
#include "platform/pf_gdrv.h"
#include "platform/pf_term.h"
#include "scr_fixture.h"
#include "tests/platform/gfx_pixels.h"

namespace {

class PicDraw : public ScrTest {
 protected:
  std::vector<TextObject*> texts;

  void SetUp() override {
    ScrTest::SetUp();
    screen("vga", 1);
    gdrv_reset();
    gdrv_bind(pf_gdrv_recorder, SCR_VGA);
    pic_reset();
    scr_hooks.picture_rescale = pic_window_scale;
    window(0, 0, 24, 79, 0x1E);  // 640 x 475 pixels: x scales by 639, y by 474 over 10000
  }
  void TearDown() override {
    for (TextObject* t : texts) txt_free(t);
    gdrv_reset();
    pf_gdrv_record_clear();
    pf_gdrv_reset();
    ScrTest::TearDown();
  }
  static void window(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t attr) {
    disp_define_window(nullptr, 0, top, left, static_cast<int16_t>(bottom - top + 1),
                       static_cast<int16_t>(right - left + 1), attr, top, left, bottom, right, top,
                       left, bottom, right);
  }
  TextObject* text(std::initializer_list<const char*> lines) {
    TextObject* t = txt_new(nullptr);
    for (const char* l : lines) {
      txt_insert_line(t, 0, reinterpret_cast<const uint8_t*>(l));
      txt_next(t);
    }
    texts.push_back(t);
    return t;
  }
  // The driver calls of one drawing, one line each.
  std::vector<std::string> calls(TextObject* t, bool defaults, bool show, int* result = nullptr) {
    pf_gdrv_record_clear();
    int r = pic_draw(t, defaults, show);
    if (result) *result = r;
    std::vector<std::string> out;
    std::istringstream in(pf_gdrv_record_log());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The calls of the commands alone: a drawing without the defaults begins by restoring the
  // kept write mode and ends with write mode 0.
  std::vector<std::string> commands(std::initializer_list<const char*> lines, int* result = nullptr) {
    std::vector<std::string> all = calls(text(lines), false, false, result);
    EXPECT_GE(all.size(), 2u);
    if (all.size() < 2) return all;
    EXPECT_EQ("4 0: 1 0", all.front());
    EXPECT_EQ("4 0: 1 0", all.back());
    return std::vector<std::string>(all.begin() + 1, all.end() - 1);
  }
  int result_of(std::initializer_list<const char*> lines) {
    int r = -1;
    calls(text(lines), false, false, &r);
    return r;
  }
  using Log = std::vector<std::string>;
};

const char* const solid_pattern =
    "15 0: -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 1 1";

TEST_F(PicDraw, EachCommandSendsItsDriverCalls) {
  struct Case {
    const char* gcode;
    Log want;
  } cases[] = {
      {"M100,100,L+50,+0,", {"6 0: 1 6 4", "7 0: 9 4", "6 0: 1 9 4"}},
      // An unsigned number is absolute; "-" counts from the current value.
      {"M100,100,L+50,0,", {"6 0: 1 6 4", "7 0: 9 0", "6 0: 1 9 0"}},
      {"M100,100,L50,-5,", {"6 0: 1 6 4", "7 0: 3 4", "6 0: 1 3 4"}},
      {"M,,", {"6 0: 1 0 0"}},  // no digits give 0
      {"P5000,5000,", {"6 0: 1 319 237", "35 0: 319 237"}},
      {"F5000,5000,", {"6 0: 1 319 237", "12 0: 319 237"}},
      // The second corner counts from the first, which stays current.
      {"R100,100,+200,+300,1,L+0,+0,", {"6 0: 1 6 4", "11 0: 6 4 19 18", "7 0: 6 4", "6 0: 1 6 4"}},
      {"R100,100,300,400,0,", {"6 0: 1 6 4", "10 0: 6 4 19 18"}},
      // Each point from the one before; the current point closes the list and stays current.
      {"M100,100,O3,+10,+0,+0,+10,-10,+0,0,", {"6 0: 1 6 4", "8 4: 7 4 7 5 6 5 6 4"}},
      {"M100,100,O1,200,200,1,", {"6 0: 1 6 4", "9 2: 12 9 6 4"}},
      {"O0,0,", {"8 1: 0 0"}},
      // Radii in pixels from the centre to (x + rx, y + ry).
      {"A5000,5000,1000,1000,0,90,", {"6 0: 1 319 237", "19 0: 0 319 237 64 47 0 90"}},
      {"A5000,5000,-1000,1000,90,0,", {"6 0: 1 319 237", "19 0: 0 319 237 64 47 -270 0"}},
      {"I5000,5000,1000,1000,0,90,2,", {"6 0: 1 319 237", "19 0: 1 319 237 64 47 0 90 2"}},
      {"A5000,5000,1000,1000,0,0,", {"6 0: 1 319 237"}},  // a1 = a2: nothing drawn
      {"A5000,5000,1,1,0,90,", {"6 0: 1 319 237"}},      // a radius of 0 pixels
      // Text across: ends at the point, starts there, centred on it; cut at the window.
      {"T5000,5000,0,-1,3,abc,", {"6 0: 1 295 237", "17 3: \"abc\""}},
      {"T5000,5000,0,1,3,abc,", {"6 0: 1 319 237", "17 3: \"abc\""}},
      {"T5000,5000,0,7,3,abc,", {"6 0: 1 311 237", "17 3: \"abc\""}},
      {"T100,0,0,-1,3,abc,", {}},
      {"T0,0,0,0,4,a,bc,", {"6 0: 1 0 0", "17 2: \"bc\""}},
      {"T10000,0,0,1,3,abc,", {}},
      // Text down: one character a row, upwards from the row above the point.
      {"T5000,5000,1,0,3,abc,",
       {"6 0: 1 319 218", "17 1: \"a\"", "6 0: 1 319 237", "17 1: \"b\"", "6 0: 1 319 256",
        "17 1: \"c\""}},
      {"T5000,10000,1,1,2,ab,", {}},
      {"M100,100,Hx,H,,", {"6 0: 1 6 4", "17 1: \"x\"", "17 1: \",\""}},
      // Colours: a negative one takes the window attribute's (1Eh).
      {"C-1,B-1,C4,B9,", {"5 0: 1 14", "13 0: 1 1", "5 0: 1 4", "13 0: 1 9"}},
      {"S-1,X3,G2,S43690,X0,",
       {"14 0: 1 -1 1", "4 0: 1 3", "16 0: 1 2", "14 0: 1 -21846 1", "4 0: 1 0"}},
      {"Q2,", {"15 0: 4369 8738 17476 -30584 4369 8738 17476 -30584 4369 8738 17476 -30584 "
               "4369 8738 17476 -30584 1 1"}},
      {"N3,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,Q3,",
       {"15 0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 1 1"}},
      {"U5,", {"18 0: 0 0 19 0"}},
      {"@ L1,1, a comment, then nothing", {}},
      // A sub-window: its corners in either order, 0..10000 across it, then back.
      {"V1000,1000,+2000,+2000,M0,0,L10000,10000,WL10000,10000,",
       {"6 0: 1 63 47", "7 0: 191 142", "6 0: 1 191 142", "7 0: 639 474", "6 0: 1 639 474"}},
      {"V3000,3000,1000,1000,M0,0,M10000,10000,",
       {"6 0: 1 63 47", "6 0: 1 191 142"}},
      {"WWM0,0,", {"6 0: 1 0 0"}},  // no window to go back to
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, commands({c.gcode})) << c.gcode;
}

TEST_F(PicDraw, TheDefaultsComeFirstAndTheWindowAttributeGivesTheColours) {
  Log want = {"6 0: 1 0 0",  "18 0: 0 0 19 0", "14 0: 1 -1 1", "4 0: 1 0", "16 0: 1 0",
              solid_pattern, "5 0: 1 14",      "13 0: 1 1",    "4 0: 1 0"};
  EXPECT_EQ(want, calls(text({}), true, true));
  // A smaller window: its clip in pixels is where the picture's 0..10000 lie.
  window(3, 10, 12, 49, 0x47);
  pf_gdrv_record_clear();
  EXPECT_EQ(0, pic_draw(text({"M0,0,M10000,10000,"}), true, false));
  std::string log = pf_gdrv_record_log();
  EXPECT_EQ(0u, log.find("6 0: 1 80 57\n")) << log;  // the defaults' point (0, 0)
  EXPECT_NE(std::string::npos, log.find("5 0: 1 7\n13 0: 1 4\n6 0: 1 80 57\n6 0: 1 399 246\n")) << log;
  // Without a text only the window is prepared.
  pf_gdrv_record_clear();
  EXPECT_EQ(0, pic_draw(nullptr, false, false));
  EXPECT_EQ("4 0: 1 0\n4 0: 1 0\n", pf_gdrv_record_log());
}

TEST_F(PicDraw, TwoColourDriversTakeWhiteForAnyColourButBlack) {
  gdrv_bind(pf_gdrv_recorder, SCR_CGA);
  window(0, 0, 24, 79, 0x1E);
  Log all = calls(text({}), true, false);
  ASSERT_EQ(9u, all.size());
  EXPECT_EQ("5 0: 1 15", all[6]);
  EXPECT_EQ("13 0: 1 15", all[7]);
  window(0, 0, 24, 79, 0x07);
  all = calls(text({}), true, false);
  EXPECT_EQ("5 0: 1 15", all[6]);
  EXPECT_EQ("13 0: 1 0", all[7]);
}

TEST_F(PicDraw, ResultsAndTheErrorText) {
  struct Case {
    const char* gcode;
    int result;
  } cases[] = {
      {"M100,100,L200,200,", 0},
      {"", 0},
      {"M100,100, L1,1,", 2},             // a blank between two commands
      {"m1,1,", 2},                       // lower case
      {"M1,1", 2},                        // the last number without its comma
      {"M1.5,1,", 2},                     // no fractions
      {"K", 2},                           // no such command
      {"M10001,0,", 1},                   // outside 0..10000
      {"M0,-1,", 1},
      {"A5000,5000,6000,1000,0,90,", 1},  // x - rx < 0
      {"A5000,5000,1000,5001,0,90,", 1},  // y + ry > 10000
      {"A5000,5000,32768,100,0,90,", 1},  // the radius of -32768 is 32768 in 32 bits
      {"R0,0,+10001,+0,0,", 1},
      // 16-bit digits: 65537 is 1, 70000 is 4464.
      {"M65537,70000,", 0},
      {"M9000,9000,L+65535,+0,", 0},      // 9000 + 65535 wraps to 8999
      {"M9000,9000,L+1001,+0,", 1},
      // O: 0..48 points, checked before any is read.
      {"O49,", 2},
      {"O-1,", 2},
      // Q and N: patterns 0..7.
      {"Q8,", 2},
      {"Q-1,", 2},
      {"N8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,", 2},
      {"N7,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,", 0},
      // T and H: the characters on this line, then a comma.
      {"T1,1,0,1,-1,", 2},
      {"T1,1,0,1,5,ab,", 2},
      {"T1,1,0,1,2,ab", 2},
      {"T1,1,0,1,2,abc,", 2},
      {"H", 2},
      {"Hx", 2},
      {"Hxy,", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, result_of({c.gcode})) << c.gcode;
  // 48 points fit, with the current point 49.
  std::string many = "O48,";
  for (int i = 0; i < 48; i++) many += "1,1,";
  many += "0,";
  Log log = commands({many.c_str()});
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0u, log[0].find("8 49: ")) << log[0];

  // What came before an error stays drawn; with show_error "<ERROR>" goes to the top left of
  // the window, which need not be the coordinate window of the moment.
  int r = -1;
  Log all = calls(text({"V5000,5000,6000,6000,", "M0,0,L10000,10000, L1,1,"}), false, true, &r);
  EXPECT_EQ(2, r);
  Log want = {"4 0: 1 0", "6 0: 1 319 237", "7 0: 383 284", "6 0: 1 383 284",
              "6 0: 1 0 0", "17 7: \"<ERROR>\"", "4 0: 1 0"};
  EXPECT_EQ(want, all);
}

TEST_F(PicDraw, LinesAfterTheFirstAndTheTextCursorStay) {
  TextObject* t = text({"M100,100,", "", "L+50,+0,"});
  txt_goto_line(t, 1);
  const TextLine* at = t->line_at;
  Log want = {"6 0: 1 6 4", "7 0: 9 4", "6 0: 1 9 4"};
  Log all = calls(t, false, false);
  EXPECT_EQ(want, Log(all.begin() + 1, all.end() - 1));
  EXPECT_EQ(1, t->cursor_line);
  EXPECT_EQ(at, t->line_at);
}

TEST_F(PicDraw, NothingIsDrawnInTextModeWithoutDriverOrInAnEmptyClip) {
  TextObject* t = text({"M1,1,L2,2,"});
  window(5, 5, 4, 4, 0x07);  // no cell
  EXPECT_TRUE(calls(t, true, true).empty());
  window(0, 0, 24, 79, 0x07);
  gdrv_reset();
  EXPECT_EQ(0, pic_draw(t, true, true));
  gdrv_bind(pf_gdrv_recorder, SCR_VGA);
  scr_set_mode(0);
  EXPECT_TRUE(calls(t, true, true).empty());
}

TEST_F(PicDraw, ElevenSubWindowsChangeNothingMoreAndTheWindowStackIsEmptiedEachTime) {
  std::string ten;
  for (int i = 0; i < 10; i++) ten += "V0,0,10000,10000,";
  // The eleventh reads its numbers and stays in the tenth window.
  Log log = commands({(ten + "V5000,5000,6000,6000,M10000,10000,").c_str()});
  EXPECT_EQ(Log{"6 0: 1 639 474"}, log);
  // The next drawing starts in the whole window again.
  EXPECT_EQ(Log{"6 0: 1 319 237"}, commands({"M5000,5000,"}));
}

TEST_F(PicDraw, SavedStatesLiveForOneDrawing) {
  std::string ten;
  for (int i = 0; i < 10; i++) ten += "Y";
  EXPECT_EQ(2, result_of({(ten + "Y").c_str()}));  // an eleventh
  // Ten saved and never restored do not fill the stack for the pictures after them.
  EXPECT_EQ(0, result_of({ten.c_str()}));
  EXPECT_EQ(0, result_of({"Y"}));
  EXPECT_EQ(Log{}, commands({"Z"}));  // nothing saved in this drawing
}

TEST_F(PicDraw, RestoreSendsTheSavedStateThroughTheCurrentWindow) {
  Log log = commands({"M2000,2000,C3,YC5,M9000,9000,V1000,1000,+2000,+2000,ZL+0,+8000,"});
  // After the sub-window the point (2000, 2000) lies at 63 + 128 / 5, 47 + 95 / 5; it is the
  // current point again, so the line goes from it.
  Log want = {"6 0: 1 127 94", "5 0: 1 3", "5 0: 1 5", "6 0: 1 575 426",
              "6 0: 1 88 66", "18 0: 0 0 19 0", "14 0: 1 -1 1", "4 0: 1 0",
              "16 0: 1 0", solid_pattern, "5 0: 1 3", "13 0: 1 0",
              "7 0: 88 142", "6 0: 1 88 142"};
  EXPECT_EQ(want, log);
}

TEST_F(PicDraw, TheWriteModeIsKeptFromOneDrawingToTheNext) {
  Log first = calls(text({"X3,"}), true, false);
  EXPECT_EQ("4 0: 1 3", first[first.size() - 2]);
  EXPECT_EQ("4 0: 1 0", first.back());
  // Drawn without the defaults, the next picture goes on in exclusive-or.
  Log next = calls(text({"M1,1,"}), false, false);
  EXPECT_EQ("4 0: 1 3", next.front());
  // The defaults put replace mode back.
  Log fresh = calls(text({"M1,1,"}), true, false);
  EXPECT_EQ("4 0: 1 0", fresh[3]);
}

// ---- the framebuffers ------------------------------------------------------------------

struct Adapter {
  const char* name;
  int16_t code;
  int width, height;  // of the picture window over the whole screen, in pixels
};

class PicPixels : public PicDraw {
 protected:
  PfGfxGeometry g{};
  void use(const Adapter& a, uint8_t attr) {
    screen(a.name, 1);
    gdrv_reset();
    pf_gdrv_reset();
    gdrv_bind(pf_gdrv_native(a.code), a.code);
    gdrv_init();
    window(0, 0, 24, 79, attr);
    g = pf_gfx_geometry(pf_video.layout);
  }
  int px(int x, int y) const { return pf_gfx_pixel(g, x, y); }
  int lit() const { return gfx_lit_pixels(g); }
};

TEST_F(PicPixels, APictureOnEveryAdapterWithGraphics) {
  const Adapter adapters[] = {
      {"vga", SCR_VGA, 640, 475}, {"ega", SCR_EGA, 640, 350},
      {"cga", SCR_CGA, 640, 200}, {"hercules", SCR_HERCULES, 720, 350}};
  for (const Adapter& a : adapters) {
    use(a, 0x0E);
    // A box from a tenth to nine tenths, a filled bar, a line across.
    TextObject* t = text({"B4,R1000,1000,9000,9000,0,R2000,2000,3000,3000,1,",
                          "M1000,5000,L9000,5000,"});
    ASSERT_EQ(0, pic_draw(t, true, false)) << a.name;
    int x1 = (a.width - 1) / 10, y1 = (a.height - 1) / 10;
    int x9 = (a.width - 1) * 9 / 10, y9 = (a.height - 1) * 9 / 10;
    int colour = g.colours == 2 ? 1 : 14;
    EXPECT_EQ(colour, px(x1, y1)) << a.name;
    EXPECT_EQ(colour, px(x9, y9)) << a.name;
    EXPECT_EQ(colour, px((x1 + x9) / 2, y1)) << a.name;
    EXPECT_EQ(0, px(x1 - 1, y1 - 1)) << a.name;
    EXPECT_EQ(0, px(x1 + 1, y1 + 1)) << a.name;
    int bx = (a.width - 1) * 25 / 100, by = (a.height - 1) * 25 / 100;
    EXPECT_EQ(g.colours == 2 ? 1 : 4, px(bx, by)) << a.name;  // the bar in the fill colour
    EXPECT_EQ(colour, px((a.width - 1) * 6 / 10, (a.height - 1) / 2)) << a.name;
  }
}

TEST_F(PicPixels, PolygonOutlinesAreClosedArcsRoundAndTextInTheScreenFont) {
  use({"vga", SCR_VGA, 640, 475}, 0x0F);
  TextObject* t = text({"M1000,1000,O2,+2000,+0,+0,+2000,0,",
                        "A7000,3000,1000,1000,0,360,",
                        "T5000,8000,0,1,1,X,"});
  ASSERT_EQ(0, pic_draw(t, true, false));
  // The outline runs back from its last point to the current point and on to the first.
  EXPECT_EQ(15, px(63, 47));
  EXPECT_EQ(15, px(127, 47));    // (1000..3000, 1000)
  EXPECT_EQ(15, px(191, 94));    // (3000, 3000)
  int diagonal = 0;                // back from (3000, 3000) to (1000, 1000)
  for (int y = 90; y < 100; y++) diagonal += px(127, y) != 0;
  EXPECT_GT(diagonal, 0);
  // The circle: its rightmost point (8000, 3000) and its top.
  EXPECT_EQ(15, px(511, 142));
  EXPECT_EQ(15, px(447, 95));
  EXPECT_EQ(0, px(447, 142));    // not filled
  // "X" of the built-in font hangs below the point (319, 379).
  int ink = 0;
  for (int y = 379; y < 379 + 19; y++)
    for (int x = 319; x < 327; x++) ink += px(x, y) != 0;
  EXPECT_GT(ink, 8);
}

TEST_F(PicPixels, TheTerminalShowsAPictureInBlockCharacters) {
  use({"vga", SCR_VGA, 640, 475}, 0x1E);
  // A red bar over pixels 63..191 across and 47..142 down: cells 8..22 of rows 3..6 are
  // covered whole and show red, those on its edges blocks of red and blue.
  ASSERT_EQ(0, pic_draw(text({"B4,R1000,1000,3000,3000,1,"}), true, false));
  PfTermScreen s{};
  pf_term_compose(s);
  EXPECT_EQ(U' ', s.cells[4][15].ch);
  EXPECT_EQ(4, s.cells[4][15].bg);
  for (int col : {7, 15, 23}) {  // the top edge through pixel row 47 of text row 2
    uint32_t ch = s.cells[2][col].ch;
    EXPECT_TRUE(ch >= 0x2580 && ch <= 0x259F) << col << " " << ch;
  }
  EXPECT_EQ(U' ', s.cells[20][60].ch);
}

TEST_F(PicPixels, ErrorTextAndExclusiveOrPictures) {
  use({"ega", SCR_EGA, 640, 350}, 0x0F);
  ASSERT_EQ(2, pic_draw(text({"?"}), true, true));
  int ink = 0;
  for (int y = 0; y < 14; y++)
    for (int x = 0; x < 56; x++) ink += px(x, y) != 0;
  EXPECT_GT(ink, 20);  // "<ERROR>" at the top left
  use({"ega", SCR_EGA, 640, 350}, 0x0F);
  TextObject* xor_box = text({"X3,B15,R1000,1000,9000,9000,1,"});
  ASSERT_EQ(0, pic_draw(xor_box, true, false));
  EXPECT_GT(lit(), 1000);
  ASSERT_EQ(0, pic_draw(xor_box, true, false));  // drawn twice, gone
  EXPECT_EQ(0, lit());
}

}  // namespace
