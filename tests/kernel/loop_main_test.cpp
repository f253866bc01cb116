// main_loop nested in an operation (silent mode, so not the innermost interactive loop): a
// current container that cannot be entered goes back to its parent with 18712, and a table
// container goes to the table editor, whose errors reach the caller with the stack as it was.
#include <gtest/gtest.h>

#include "ctrl_helpers.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_tbl.h"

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

TEST_F(NestedLoop, ATableContainerIsHandedToTheTableEditor) {
  // The editor recalculates the changed table first; a formula that stops the recalculation
  // raises its error out of the editor, and the nested loop raises it to the caller.
  ctrl.silent_mode = 1;
  FrameRecord* t = make_frame(root, VT_RANGE, "Т");
  TableHeader* table = t->content.table;
  tbl_ensure_cell(table, 0, 0);
  uint8_t* f = make_formula(call("Ошибка", {I(4512)}));
  tbl_cell_at(table, 0, 0)->formula = f;
  table->flags |= TBL_FLAG_STOP_ON_ERROR;
  table->changed = 1;
  frame_state.current_container = t;
  InterpState saved = interp_save();
  EXPECT_EQ(4512, err_catch([] { main_loop(); }));
  EXPECT_EQ(0, table->changed);
  EXPECT_EQ(0, tbl_view.calc_row);  // named for the report that the caller makes
  err_report(ERR_SILENT, saved);
  EXPECT_EQ(-1, tbl_view.calc_row);
  ctrl.silent_mode = 0;
  frame_state.current_container = root;
  frame_set_scope(root);
  tbl_view_reset();
}

}  // namespace
