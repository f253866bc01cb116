// The status line while a frame file is read or written: "ЧТЕНИЕ.ЖДИ" and "ЗАПИСЬ.ЖДИ" stand in
// the indicator field as the operation starts, whichever of its forms it takes.
#include <gtest/gtest.h>

#include <string>

#include "../kernel/comp_helpers.h"
#include "../kernel/disp_fixture.h"
#include "kernel/vs_run.h"
#include "ops/vo_disk.h"
#include "ops/vo_frm.h"

using namespace comp_test;

namespace {

class FrameFileStatus : public DispTest {
 protected:
  void SetUp() override {
    DispTest::SetUp();
    ctrl_reset();
    bc_handles_reset();
    frame_state_reset();
    txt_state_reset();
    disk_reset();
    vo_frm_init();
    vo_disk_init();
    make_root();
    vs_state.status_line_on = true;
  }
  // Runs the text; the indicator field (columns 0..19 of the status line, its text from column
  // 1) afterwards.
  std::string indicator_after(const std::string& text) {
    uint8_t* f = compile_lines({text});
    EXPECT_NE(nullptr, f) << text;
    InterpState saved = interp_save();
    err_catch([&] {
      exec_set_formula(f);
      exec_formula();
    });
    err_catch([&] { err_report(ERR_SILENT, saved); });
    ctrl.stack_top = saved.stack_top;
    formula_free(f);
    std::string s = cells(DISP_STATUS_ROW, 0, 20);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

TEST_F(FrameFileStatus, IndicatorShowsTheOperation) {
  EXPECT_EQ(" ЧТЕНИЕ.ЖДИ", indicator_after("Считать(\"нет\", ОхвРамка())"));
  status_show_indicator(""_cp);
  EXPECT_EQ(" ЗАПИСЬ.ЖДИ", indicator_after("Записать()"));
  status_show_indicator(""_cp);
  // Before the argument check: a call that fits no form shows it too.
  EXPECT_EQ(" ЧТЕНИЕ.ЖДИ", indicator_after("Считать(1, 2, 3, 4, 5)"));
}

}  // namespace
