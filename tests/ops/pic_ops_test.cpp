// Picture operations run from formula text: Рисунок and Нарисовать keep or hand on the text
// they are given (no copy, nothing freed twice), Нарисовать's three forms and the codes
// 0/1/2, and График calling the application's chart frame.
#include <gtest/gtest.h>

#include "../kernel/key_script.h"
#include "frm_fixture.h"
#include "kernel/kb_drv.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_disp.h"
#include "ops/vo_format.h"
#include "platform/pf_keys.h"
#include "kernel/gdrv.h"
#include "kernel/scr_video.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_pic.h"
#include "ops/vo_pic.h"
#include "platform/pf_gdrv.h"
#include "platform/pf_settings.h"
#include "platform/pf_vbios.h"

using namespace frm_test;

namespace {

class PicOps : public frm_test::FrmTree {
 protected:
  FrameRecord* pic = nullptr;

  void SetUp() override {
    build_tree(false);
    vo_pic_init();
    pf_setting_override("VOR_ADAPTER", "vga");
    pf_vbios_reset();
    scr_reset();
    scr_hooks = ScrHooks{};
    scr_hooks.picture_rescale = pic_window_scale;
    scr_init(1);
    gdrv_reset();
    pf_gdrv_record_clear();
    gdrv_bind(pf_gdrv_recorder, SCR_VGA);
    pic_reset();
    pic = make_frame(root, VT_PICTURE, "рис");
    pic->content.text = txt_new("M100,100,L200,200,"_cp);
  }
  void TearDown() override {
    gdrv_reset();
    pf_gdrv_record_clear();
    scr_hooks = ScrHooks{};
    pf_setting_clear_overrides();
    FrmTree::TearDown();
  }
  // Runs a formula and hands back the value it left (the caller drops it).
  StackSlot keep(const std::string& line) {
    uint8_t* f = compile_lines({line});
    EXPECT_NE(nullptr, f) << line;
    StackSlot top{};
    EXPECT_EQ(0, err_catch([&] {
      exec_set_formula(f);
      exec_formula();
    })) << line;
    formula_free(f);
    if (ctrl.stack_top > 0) top = ctrl.value_stack[ctrl.stack_top];
    return top;
  }
  FrameRecord* chart_function(FrameRecord* parent, const std::string& formula) {
    FrameRecord* f = make_frame(parent, VT_FORMULA, "График");
    f->content.formula = compile_lines({formula});
    return f;
  }
};

TEST_F(PicOps, PictureGivesTheSameObjectAndAnOwnedTextGoesWithIt) {
  StackSlot s = keep("Рисунок(рис)");
  EXPECT_EQ(VT_PICTURE, s.type);
  EXPECT_EQ(pic->content.text, s.value.pointer);  // nothing is copied
  EXPECT_EQ(0, s.owns);
  stack_drop(1);
  EXPECT_EQ(TXT_KIND, pic->content.text->kind);  // and nothing of the frame is freed
  // And back with Текст: the same object again.
  vo_format_init();
  s = keep("Текст(Рисунок(рис))");
  EXPECT_EQ(VT_TEXT, s.type);
  EXPECT_EQ(pic->content.text, s.value.pointer);
  stack_drop(1);
  // A string becomes a text that the result owns: freed once, with the result.
  uint32_t before = used_bytes();
  s = keep("Рисунок('M1,1,')");
  EXPECT_EQ(VT_PICTURE, s.type);
  EXPECT_EQ(1, s.owns);
  ASSERT_NE(nullptr, s.value.pointer);
  EXPECT_EQ(TXT_KIND, static_cast<TextObject*>(s.value.pointer)->kind);
  stack_drop(1);
  EXPECT_EQ(before, used_bytes());
  EXPECT_EQ(ok("I:5"), go("Тип(Рисунок('M1,1,'))"));
  EXPECT_EQ(fails(18211), go("Рисунок(5)"));
  EXPECT_EQ(fails(18310), go("Рисунок()"));
}

TEST_F(PicOps, DrawReturnsThePictureOrTheCode) {
  struct {
    const char* text;
    Outcome want;
    bool error_text;
  } cases[] = {
      {"Нарисовать('M1,1,L2,2,')", ok("type 5"), false},
      {"Нарисовать('M1,1,K')", ok("type 5"), true},
      {"Нарисовать('M1,1,L2,2,', 0)", ok("I:0"), false},
      {"Нарисовать('M1,1, L2,2,', 0)", ok("I:2"), false},
      {"Нарисовать('M1,1,L2,20000,', 7)", ok("I:1"), false},
      {"Нарисовать(рис, 1)", ok("I:0"), false},
      {"Нарисовать(1)", ok("E"), false},
      {"Нарисовать()", fails(18310), false},
      {"Нарисовать(1, 2)", fails(18211), false},
      {"Нарисовать('M1,1,', 2, 3)", fails(18310), false},
  };
  for (auto& k : cases) {
    uint32_t before = used_bytes();
    pf_gdrv_record_clear();
    EXPECT_EQ(k.want, go(k.text)) << k.text;
    EXPECT_EQ(before, used_bytes()) << k.text;  // an owned text freed once, whatever the form
    bool shown = pf_gdrv_record_log().find("<ERROR>") != std::string::npos;
    EXPECT_EQ(k.error_text, shown) << k.text;
  }
  EXPECT_EQ(TXT_KIND, pic->content.text->kind);
}

TEST_F(PicOps, DrawDrawsIntoTheCurrentContainersWindowWithoutTheDefaults) {
  // The root: 23 rows from screen row 3 (the status line is on) over 80 columns.
  pf_gdrv_record_clear();
  EXPECT_EQ(ok("type 5"), go("Нарисовать('X3,')"));
  EXPECT_EQ(ok("E"), go("Нарисовать(1)"));
  std::string log = pf_gdrv_record_log();
  // No default state: the kept write mode, then the picture's own commands.
  EXPECT_NE(std::string::npos, log.find("0 0: 255\n4 0: 1 0\n4 0: 1 3\n4 0: 1 0\n")) << log;
  EXPECT_NE(std::string::npos, log.find("36 0: 0 0 ")) << log;  // the cursor at (0, 0)
  EXPECT_NE(std::string::npos, log.find("36 0: 1\n")) << log;
  pf_gdrv_record_clear();
  EXPECT_EQ(ok("I:0"), go("Нарисовать('M0,0,', 0)"));
  EXPECT_EQ(0u, pf_gdrv_record_log().find("0 0: 255\n4 0: 1 3\n")) << pf_gdrv_record_log();
}

TEST_F(PicOps, ChartCallsTheApplicationsFrame) {
  EXPECT_EQ(fails(21118), go("График(1, 2)"));
  FrameRecord* group = make_frame(root, VT_FRAME, "График");
  EXPECT_EQ(fails(21118), go("График(1, 2)"));  // a container without its own График
  chart_function(group, "Арг(1) * 10 + Арг(2)");
  EXPECT_EQ(ok("N:12"), go("График(1, 2)"));
  EXPECT_EQ(ok("N:7"), go("1 + График(0, 6)"));
  frame_delete(group);
  chart_function(root, "ЧисАрг()");
  EXPECT_EQ(ok("I:0"), go("График()"));
  EXPECT_EQ(ok("I:3"), go("График('a', 'b', 'c')"));
}

TEST_F(PicOps, ChartNeedsRoomBelowItsArgumentsOnAFullStack) {
  chart_function(root, "Арг(1)");
  for (int i = 0; i < STACK_VALUES_MAX; i++) stack_push_integer(static_cast<int16_t>(i));
  ctrl.arg_count[ctrl.call_level + 1] = 1;
  ctrl.count_valid = 1;
  EXPECT_EQ(18108, err_catch([] { operation_table[OP_GRAFIK](); }));
  EXPECT_EQ(STACK_VALUES_MAX, ctrl.stack_top);
  EXPECT_EQ(STACK_VALUES_MAX - 1, ctrl.value_stack[STACK_VALUES_MAX].value.integer);
  stack_drop(STACK_VALUES_MAX);
}

TEST_F(PicOps, PointingIntoAPictureGivesItsCursor) {
  disp_state_reset();
  kbd_driver_reset();
  mac_reset();
  pf_keys_reset();
  vo_format_init();
  ASSERT_EQ(ok("F:рис"), go("Войти(рис)"));
  use_key_script("{RIGHT}{DOWN}{DOWN}{ENTER}z");
  EXPECT_EQ(ok("N:10242048"), go("Указать('где?', 5)"));  // x 1024, y 2048
  EXPECT_EQ('z', kbd_get_key());
  use_key_script("{PGDN}{LEFT}{ENTER}z");
  EXPECT_EQ(ok("F:рис"), go("Указать('где?', 5, 0)"));
  EXPECT_EQ(512, pic->scroll_h);
  EXPECT_EQ(pic, frame_state.current_container);
  pf_keys_reset();
}

}  // namespace
