// The main loop's key dispatch (key frames by English and Russian name, then {ALL} and {ВСЕ};
// silent mode passes only the cursor keys) and the hint line of the error report (the running
// function and the failing item, Ошибка without its item, long names cut).
#include <gtest/gtest.h>

#include "comp_helpers.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_loop.h"

using namespace ctrl_test;
using namespace comp_test;

namespace {

// Each key frame reports its call by raising base + the key it was given as its argument, so
// the error names the frame and the key.
constexpr int FRAME_BASE = 10000;

class Dispatch : public Interp {
 protected:
  FrameRecord* root = nullptr;
  int frames = 0;
  void SetUp() override {
    Interp::SetUp();
    mac_reset();
    root = make_root();
    frames = 0;
  }
  // A key frame in the root; returns its number (from 1).
  int key_frame(const std::string& name) {
    FrameRecord* f = make_frame(root, VT_FORMULA, name);
    int n = ++frames;
    f->content.formula =
        compile_lines({"Ошибка(" + std::to_string(n * FRAME_BASE) + " + Арг(1))"});
    EXPECT_NE(nullptr, f->content.formula) << name;
    return n;
  }
  struct Called {
    int frame;  // 0: no frame was called
    KeyCode key;
    bool operator==(const Called&) const = default;
  };
  Called dispatch(KeyCode key) {
    ctrl.current_key = key;
    InterpState saved = interp_save();
    ErrorCode e = err_catch([] { action_dispatch_key(); });
    if (!e) return {0, 0};
    err_report(ERR_SILENT, saved);
    int frame = (e + FRAME_BASE / 2) / FRAME_BASE;
    return {frame, static_cast<KeyCode>(e - frame * FRAME_BASE)};
  }
};

TEST_F(Dispatch, KeyFramesInOrderOfNames) {
  int all_ru = key_frame("{ВСЕ}");
  EXPECT_EQ((Called{all_ru, KEY_F5}), dispatch(KEY_F5));
  int all = key_frame("{ALL}");
  EXPECT_EQ((Called{all, KEY_F5}), dispatch(KEY_F5));
  EXPECT_EQ((Called{all, 'q'}), dispatch('q'));
  int ru = key_frame("{ВВОД}");
  EXPECT_EQ((Called{ru, KEY_ENTER}), dispatch(KEY_ENTER));
  int en = key_frame("{ENTER}");
  EXPECT_EQ((Called{en, KEY_ENTER}), dispatch(KEY_ENTER));
  // A character key's frame is named by the character; a blank by "{ }".
  int q = key_frame("q");
  EXPECT_EQ((Called{q, 'q'}), dispatch('q'));
  int blank = key_frame("{ }");
  EXPECT_EQ((Called{blank, ' '}), dispatch(' '));
}

TEST_F(Dispatch, NoKeyAndSilentModeReachNothing) {
  int all = key_frame("{ALL}");
  EXPECT_EQ((Called{0, 0}), dispatch(0));
  EXPECT_EQ((Called{0, 0}), dispatch(KEY_LINE_END));
  ctrl.silent_mode = 1;
  EXPECT_EQ((Called{0, 0}), dispatch('a'));
  EXPECT_EQ((Called{0, 0}), dispatch(KEY_ENTER));
  ctrl.silent_mode = 1;
  EXPECT_EQ((Called{all, KEY_UP}), dispatch(KEY_UP));  // cursor up goes on
  ctrl.silent_mode = 1;
  EXPECT_EQ((Called{all, KEY_DEL}), dispatch(KEY_DEL));
  ctrl.silent_mode = 1;
  EXPECT_EQ((Called{all, KEY_NUM_LOCK}), dispatch(KEY_NUM_LOCK));
  ctrl.silent_mode = 1;
  EXPECT_EQ((Called{0, 0}), dispatch(KEY_SHIFT_F1));
  ctrl.silent_mode = 0;
}

TEST_F(Dispatch, F9GoesNoFurther) {
  key_frame("{ALL}");
  EXPECT_EQ((Called{0, 0}), dispatch(KEY_F9));
}

TEST_F(Dispatch, TheKeyFramesValueIsDropped) {
  FrameRecord* f = make_frame(root, VT_FORMULA, "{ALL}");
  f->content.formula = compile_lines({"Арг(1)"});
  ctrl.current_key = 'x';
  EXPECT_EQ(0, err_catch([] { action_dispatch_key(); }));
  EXPECT_EQ(0, ctrl.stack_top);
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
