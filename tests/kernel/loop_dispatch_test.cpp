// The main loop's key dispatch (key frames by English and Russian name, then {ALL} and {ВСЕ};
// silent mode passes only the cursor keys) and the hint line of the error report (the running
// function and the failing item, Ошибка without its item, long names cut).
#include <gtest/gtest.h>

#include "ctrl_helpers.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_loop.h"

using namespace ctrl_test;

namespace {

FrameRecord* called_frame;
KeyCode called_key;
int calls;

void record_call(FrameRecord* f, KeyCode key) {
  called_frame = f;
  called_key = key;
  calls++;
  stack_push_empty();  // the call's value, which the dispatcher releases
}

class Dispatch : public Interp {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    Interp::SetUp();
    mac_reset();
    root = make_root();
    loop_hooks = LoopHooks{};
    loop_hooks.call_key_frame = record_call;
    called_frame = nullptr;
    called_key = 0;
    calls = 0;
  }
  FrameRecord* dispatch(KeyCode key) {
    called_frame = nullptr;
    ctrl.current_key = key;
    action_dispatch_key();
    return called_frame;
  }
};

TEST_F(Dispatch, KeyFramesInOrderOfNames) {
  FrameRecord* all_ru = make_frame(root, VT_FORMULA, "{ВСЕ}");
  EXPECT_EQ(all_ru, dispatch(KEY_F5));
  FrameRecord* all = make_frame(root, VT_FORMULA, "{ALL}");
  EXPECT_EQ(all, dispatch(KEY_F5));
  EXPECT_EQ(all, dispatch('q'));
  EXPECT_EQ('q', called_key);
  FrameRecord* ru = make_frame(root, VT_FORMULA, "{ВВОД}");
  EXPECT_EQ(ru, dispatch(KEY_ENTER));
  FrameRecord* en = make_frame(root, VT_FORMULA, "{ENTER}");
  EXPECT_EQ(en, dispatch(KEY_ENTER));
  EXPECT_EQ(KEY_ENTER, called_key);
  // A character key's frame is named by the character; a blank by "{ }".
  FrameRecord* q = make_frame(root, VT_FORMULA, "q");
  EXPECT_EQ(q, dispatch('q'));
  FrameRecord* blank = make_frame(root, VT_FORMULA, "{ }");
  EXPECT_EQ(blank, dispatch(' '));
}

TEST_F(Dispatch, NoKeyAndSilentModeReachNothing) {
  make_frame(root, VT_FORMULA, "{ALL}");
  EXPECT_EQ(nullptr, dispatch(0));
  EXPECT_EQ(nullptr, dispatch(KEY_LINE_END));
  ctrl.silent_mode = 1;
  EXPECT_EQ(nullptr, dispatch('a'));
  EXPECT_EQ(nullptr, dispatch(KEY_ENTER));
  EXPECT_NE(nullptr, dispatch(KEY_UP));  // cursor up goes on
  EXPECT_NE(nullptr, dispatch(KEY_DEL));
  EXPECT_NE(nullptr, dispatch(KEY_NUM_LOCK));
  EXPECT_EQ(nullptr, dispatch(KEY_SHIFT_F1));
  ctrl.silent_mode = 0;
  EXPECT_EQ(3, calls);
}

TEST_F(Dispatch, F9GoesNoFurther) {
  make_frame(root, VT_FORMULA, "{ALL}");
  EXPECT_EQ(nullptr, dispatch(KEY_F9));
}

TEST_F(Dispatch, WithoutTheCallModuleAKeyFrameIsASeam) {
  loop_hooks.call_key_frame = nullptr;
  make_frame(root, VT_FORMULA, "{ALL}");
  ctrl.current_key = 'x';
  EXPECT_EQ(ERR_NOT_BUILT, err_catch([] { action_dispatch_key(); }));
}

class ReportHint : public Interp {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    Interp::SetUp();
    root = make_root();
  }
  std::string hint(ErrorCode code) {
    uint8_t buf[400];
    err_report_hint(code, interp_save(), buf, sizeof buf);
    return utf(buf);
  }
};

TEST_F(ReportHint, ContainerWithoutFunctionHasNoItemPart) {
  EXPECT_EQ("Ошибка 174 в рамке \"ВОРЛАН\" ", hint(17412));
  EXPECT_EQ("Ошибка 0 в рамке \"ВОРЛАН\" ", hint(-5));
  EXPECT_EQ("Ошибка 327 в рамке \"ВОРЛАН\" ", hint(32767));
}

TEST_F(ReportHint, RunningFunctionNamesTheFailingItem) {
  FrameRecord* f = make_frame(root, VT_FORMULA, "Счёт");
  Code c = Op(BC_OPEN) + S("а") + I(1) + Op(BC_CLOSE) + Op(BC_ADD);
  uint8_t* formula = make_formula(c);
  stack_push_frame(f);
  ctrl.function_call_base = ctrl.stack_top;
  ExecPos saved = ctrl.pos;
  ctrl.pos.begin = formula;
  ctrl.pos.end = formula + c.b.size() + 2;
  ctrl.pos.ip = formula + 1 + c.b.size();  // just past the + item
  EXPECT_EQ("Ошибка 174 в рамке \"Счёт\" при обращении к \"+\"", hint(17412));
  // Inside an inline string's bytes the item is the string itself.
  ctrl.pos.ip = formula + 4;
  EXPECT_EQ("Ошибка 174 в рамке \"Счёт\" при обращении к \"'а'\"", hint(17412));
  formula_free(formula);

  Code e = Op(BC_OPEN) + I(1810) + Op(BC_CLOSE) + Op(kw("Ошибка"));
  formula = make_formula(e);
  ctrl.pos.begin = formula;
  ctrl.pos.end = formula + e.b.size() + 2;
  ctrl.pos.ip = formula + 1 + e.b.size();
  EXPECT_EQ("Ошибка 18 в рамке \"Счёт\" ", hint(1810));
  formula_free(formula);
  ctrl.pos = saved;
  ctrl.function_call_base = 0;
  stack_drop(1);
}

TEST_F(ReportHint, LongNamesAreCut) {
  std::string name(150, 'x');
  FrameRecord* f = make_frame(root, VT_FRAME, name);
  frame_state.current_container = f;
  EXPECT_EQ("Ошибка 174 в рамке \"" + std::string(99, 'x') + "\" ", hint(17412));
  frame_state.current_container = root;
}

}  // namespace
