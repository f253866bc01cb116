// The picture viewer under a key script: the cursor moved by the arrows in steps that PGUP and
// PGDN double and halve, the status texts, the cross-hair and rubber band drawn before each key
// and taken away after it, the frame's key actions first, the bell where pictures cannot show;
// and Мышь, with the ranges it checks.
#include <sstream>
#include <string>
#include <vector>

#include "call_helpers.h"
#include "disp_fixture.h"
#include "kernel/gdrv.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_pic.h"
#include "platform/pf_gdrv.h"

namespace {

using call_test::eval_line;
using ctrl_test::fails;
using ctrl_test::ok;

class PicView : public DispTest {
 protected:
  FrameRecord* root = nullptr;
  FrameRecord* pic = nullptr;

  void SetUp() override {
    DispTest::SetUp();
    bc_handles_reset();
    frame_state_reset();
    frame_draw_state_reset();
    txt_state_reset();
    comp_limits = COMP_LIMITS_RUNTIME;
    screen("vga", 1);
    scr_hooks.picture_rescale = pic_window_scale;
    gdrv_reset();
    pf_gdrv_reset();
    pf_gdrv_record_clear();
    gdrv_bind(pf_gdrv_recorder, SCR_VGA);
    pic_reset();
    root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, FRAME_OPEN, 0, 0, 22, 80, 0x07);
    frame_state.root_frame = root;
    // A picture of 10 rows and 40 columns at row 2, column 10 of the root's content.
    pic = frame_create(root, VT_PICTURE, "Рис"_cp, FRAME_OPEN, 2, 10, 10, 40, 0x1E);
    enter(pic);
  }
  void TearDown() override {
    gdrv_reset();
    pf_gdrv_record_clear();
    pf_gdrv_reset();
    frame_state_reset();
    DispTest::TearDown();
  }
  void enter(FrameRecord* f) {
    frame_state.current_container = f;
    frame_state.selected_frame = nullptr;
    frame_set_scope(f);
    frame_path_text();
    frame_draw(f);
  }
  KeyCode view(const char* script) {
    keys(script);
    KeyCode k = 0;
    EXPECT_EQ(0, err_catch([&] { k = pic_view(); }));
    return k;
  }
  ctrl_test::Outcome go(const std::string& line) { return eval_line(line, frame_state.current_container); }
  // The driver calls of the log, without the information calls of window changes.
  static std::vector<std::string> drawing_calls() {
    std::vector<std::string> out;
    std::istringstream in(pf_gdrv_record_log());
    for (std::string l; std::getline(in, l);)
      if (l != "0 0: 255") out.push_back(l);
    return out;
  }
};

TEST_F(PicView, ArrowsMoveTheCursorInStepsAndTheStatusLineFollowsIt) {
  EXPECT_EQ(-1, view("{RIGHT}{RIGHT}{DOWN}{PGDN}{LEFT}{UP}{ESC}"));
  EXPECT_EQ(1536, pic->scroll_h);
  EXPECT_EQ(512, pic->scroll_v);
  EXPECT_EQ(512, pic_state.step);
  std::string status = dump_row(2);
  EXPECT_EQ(" РИСУНОК", status.substr(0, std::string(" РИСУНОК").size()));
  EXPECT_NE(std::string::npos, status.find("Рис(1536, 512)")) << status;
}

TEST_F(PicView, StepsStayWithinOneAndTheMostTheKeysGive) {
  struct Case {
    int16_t x, step;
    const char* key;
    int16_t x_after, step_after;
  } cases[] = {
      {500, 1024, "{LEFT}", 500, 1024},    // not beyond the left edge
      {1025, 1024, "{LEFT}", 1, 1024},
      {8974, 1024, "{RIGHT}", 9998, 1024},
      {8975, 1024, "{RIGHT}", 8975, 1024},  // 9999 - step is the last start
      {0, 1024, "{PGUP}", 0, 1024},
      {0, 512, "{PGUP}", 0, 1024},
      {0, 2, "{PGDN}", 0, 1},
      {0, 1, "{PGDN}", 0, 1},
      {5, 1, "{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}", 1, 1},
  };
  for (const Case& c : cases) {
    pic->scroll_h = c.x;
    pic_state.step = c.step;
    std::string script = std::string(c.key) + "{ESC}";
    EXPECT_EQ(-1, view(script.c_str())) << c.key;
    EXPECT_EQ(c.x_after, pic->scroll_h) << c.x << " " << c.key;
    EXPECT_EQ(c.step_after, pic_state.step) << c.x << " " << c.key;
  }
  // Any other key leaves the picture; the cursor stays.
  pic->scroll_h = 100;
  EXPECT_EQ('a', view("a"));
  EXPECT_EQ(-28, view("{ENTER}"));
  EXPECT_EQ(100, pic->scroll_h);
}

TEST_F(PicView, BeforeEachKeyTheCrossHairAndTheBandAreDrawnAndAfterItTakenAway) {
  pic->scroll_h = 5000;
  pic->scroll_v = 5000;
  pic_state.band_mode = PIC_BAND_LINE;
  pic_state.anchor_ax = 10000;
  pic_state.anchor_ay = 0;
  pf_gdrv_record_clear();
  view("{ESC}");
  // The picture's window: columns 10..49, rows 5..14 of the screen; its clip in pixels
  // 80..399, 95..284, so (5000, 5000) is (239, 189) and (10000, 0) is (399, 95).
  std::vector<std::string> want = {
      "4 0: 1 0",       "4 0: 1 0",                         // the window prepared
      "5 0: 1 15",      "4 0: 1 3",      "6 0: 1 239 189", "7 0: 399 95",
      "4 0: 1 0",       "36 0: 0 239 189", "36 0: 1",
      "36 0: 2",        "4 0: 1 3",      "6 0: 1 239 189", "7 0: 399 95",
      "5 0: 1 0",       "4 0: 1 0"};
  EXPECT_EQ(want, drawing_calls());
}

TEST_F(PicView, OnTheFramebufferTheViewerLeavesThePictureAsItWas) {
  gdrv_bind(pf_gdrv_native(SCR_VGA), SCR_VGA);
  gdrv_init();
  pic->scroll_h = 3000;
  pic->scroll_v = 3000;
  for (uint8_t mode : {PIC_BAND_LINE, PIC_BAND_TWO_LINES, PIC_BAND_BOX}) {
    pic_state.band_mode = mode;
    pic_state.anchor_ax = 9000;
    pic_state.anchor_ay = 9000;
    pic_state.anchor_bx = 0;
    pic_state.anchor_by = 10000;
    view("{RIGHT}{PGDN}{DOWN}{ESC}");
    // The picture's pixel rows 95..284 (the status line above them shows its texts).
    for (int plane = 0; plane < 4; plane++)
      for (uint32_t i = 95 * PF_GFX_LINE_BYTES; i < 285 * PF_GFX_LINE_BYTES; i++)
        ASSERT_EQ(0, pf_video.a000[plane][i]) << int(mode) << " " << i;
  }
}

TEST_F(PicView, TheFramesKeyActionsComeFirst) {
  // A local action for F5 that uses the key (0), and one for the right arrow that gives it back.
  comp_test::Lines f5 = {"0"}, right = {"Арг(2)"};
  frame_set_action(pic, -63, comp_test::compile_lines(f5));
  frame_set_action(pic, -77, comp_test::compile_lines(right));
  EXPECT_EQ(-1, view("{F5}{RIGHT}{ESC}"));
  EXPECT_EQ(1024, pic->scroll_h);  // the right arrow still moved the cursor
}

TEST_F(PicView, WherePicturesCannotShowTheBellRingsAndTheKeyStillReachesTheActions) {
  frame_set_action(pic, -63, comp_test::compile_lines({"0"}));
  scr_set_mode(0);
  EXPECT_EQ(0, view("{F5}"));  // used by the action: the picture can still be left by its keys
  EXPECT_EQ(-77, view("{RIGHT}"));
  EXPECT_EQ(0, pic->scroll_h);
  EXPECT_EQ("beep\nbeep\n", sound());
}

TEST_F(PicView, TheMainLoopHandsAPictureFrameToTheViewer) {
  ctrl.silent_mode = 1;  // a nested loop: ESC ends it
  keys("{RIGHT}{ESC}");
  EXPECT_EQ(0, err_catch([] { main_loop(); }));
  ctrl.silent_mode = 0;
  EXPECT_EQ(1024, pic->scroll_h);
}

TEST_F(PicView, MouseReadsAndSetsTheViewer) {
  struct Case {
    const char* formula;
    ctrl_test::Outcome want;
  } cases[] = {
      {"Мышь(-8)", ok("E")},          {"Мышь(700)", ok("I:8")},
      {"Мышь(-2000)", ok("E")},       {"Мышь(700)", ok("I:1024")},  // at most 1024
      {"Мышь(-32768)", ok("E")},      {"Мышь(700)", ok("I:1024")},
      {"Мышь(5)", fails(29312)},      {"Мышь(-1)", ok("E")},
      {"Мышь(700)", ok("I:1")},
      {"Мышь(100, 200)", ok("E")},    {"Мышь(100)", ok("I:100")},
      {"Мышь(200)", ok("I:200")},     {"Мышь(9999, 9999)", ok("E")},
      {"Мышь(10000, 0)", fails(29612)}, {"Мышь(0, -1)", fails(29612)},
      {"Мышь(100)", ok("I:9999")},
      {"Мышь(1, 300, 400)", ok("E")}, {"Мышь(800)", ok("I:1")},
      {"Мышь(300)", ok("I:300")},     {"Мышь(400)", ok("I:400")},
      {"Мышь(3, 10000, 0)", ok("E")}, {"Мышь(800)", ok("I:3")},
      {"Мышь(2, 1, 1)", fails(29512)}, {"Мышь(1, 10001, 0)", fails(29712)},
      {"Мышь(1, 0, -5)", fails(29712)},
      {"Мышь(7, 1, 2, 3, 4)", ok("E")}, {"Мышь(800)", ok("I:2")},
      {"Мышь(300)", ok("I:1")},       {"Мышь(400)", ok("I:2")},
      {"Мышь(500)", ok("I:3")},       {"Мышь(600)", ok("I:4")},
      {"Мышь(0, 1, 2, 3, -4)", fails(29712)},
      {"Мышь(0)", ok("E")},           {"Мышь(800)", ok("I:0")},
      {"Мышь(1, 2, 3, 4)", fails(18310)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, go(c.formula)) << c.formula;
  EXPECT_EQ(99999999.0, pic_cursor_position(pic));
}

TEST_F(PicView, MouseWorksOnTheSelectedPictureElseTheCurrentContainer) {
  FrameRecord* box = frame_create(root, VT_FRAME, "Ящик"_cp, FRAME_OPEN, 14, 0, 3, 20, 0x07);
  FrameRecord* text = frame_create(box, VT_TEXT, "Текст"_cp, FRAME_OPEN, 0, 0, 1, 10, 0x07);
  enter(box);
  frame_state.selected_frame = text;
  EXPECT_EQ(fails(29112), go("Мышь(100)"));
  EXPECT_EQ(fails(29212), go("Мышь(200)"));
  EXPECT_EQ(fails(29412), go("Мышь(1, 1)"));
  EXPECT_EQ(ok("E"), go("Мышь(-4)"));  // the viewer's settings need no picture
  // A picture selected in a container is the one pointed at.
  FrameRecord* inner = frame_create(box, VT_PICTURE, "Р2"_cp, FRAME_OPEN, 1, 0, 1, 10, 0x07);
  frame_state.selected_frame = inner;
  EXPECT_EQ(ok("E"), go("Мышь(12, 34)"));
  EXPECT_EQ(12, inner->scroll_h);
  EXPECT_EQ(34, inner->scroll_v);
  EXPECT_EQ(120034.0, pic_cursor_position(inner));
}

TEST_F(PicView, TheCursorOfNarisovatIsShownAtTheAbsoluteScrollValues) {
  pic->scroll_h = -5000;  // a stored frame may hold anything: the absolute value, at most the edge
  pic->scroll_v = 30000;
  pf_gdrv_record_clear();
  pic_draw_cursor(true);
  std::vector<std::string> want = {"4 0: 0", "4 0: 1 0", "36 0: 0 239 284", "36 0: 1", "4 0: 1 0"};
  EXPECT_EQ(want, drawing_calls());
  scr_set_mode(0);
  pf_gdrv_record_clear();
  pic_draw_cursor(false);
  EXPECT_EQ("", pf_gdrv_record_log());
}

}  // namespace
