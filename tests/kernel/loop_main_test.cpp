// main_loop nested in an operation (silent mode, so not the innermost interactive loop): a
// current container that cannot be entered goes back to its parent with 18712, and a table
// container without its editor gives 99905, both raised to the caller with the stack as it was.
#include <gtest/gtest.h>

#include "ctrl_helpers.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_loop.h"

using namespace ctrl_test;

namespace {

class NestedLoop : public Interp {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    Interp::SetUp();
    mac_reset();
    root = make_root();
    loop_hooks = LoopHooks{};
  }
};

TEST_F(NestedLoop, AFormulaFrameCannotBeEntered) {
  FrameRecord* f = make_frame(root, VT_FORMULA, "Ф");
  frame_state.current_container = f;
  ctrl.silent_mode = 1;
  EXPECT_EQ(18712, err_catch([] { main_loop(); }));
  EXPECT_EQ(root, frame_state.current_container);
  EXPECT_EQ(f, frame_state.selected_frame);
  EXPECT_EQ(1, ctrl.key_actions_on);
  ctrl.silent_mode = 0;
}

TEST_F(NestedLoop, ATableContainerWithoutItsEditorRaisesToTheCaller) {
  // The table editor is not part of this build: error 99905 reaches the operation.
  ctrl.silent_mode = 1;
  FrameRecord* t = make_frame(root, VT_RANGE, "Т");
  frame_state.current_container = t;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_NOT_BUILT, err_catch([] { main_loop(); }));
  EXPECT_EQ("not built: tbl_edit\n", testing::internal::GetCapturedStderr());
  ctrl.silent_mode = 0;
  frame_state.current_container = root;
}

}  // namespace
