// The trace on the message lines: without a trace frame each line waits for the user, a blank
// goes on and any other key ends the tracing; traced keys sound a tone and show their names.
#include "tests/kernel/disp_fixture.h"

namespace {

class TraceLines : public DispTest {
 protected:
  void SetUp() override {
    DispTest::SetUp();
    kbd_init();
    disp_init();
    ctrl.trace_frame = nullptr;
  }
  void TearDown() override {
    ctrl.trace_mode = 0;
    DispTest::TearDown();
  }
};

TEST_F(TraceLines, ABlankGoesOnAnyOtherKeyEndsTheTrace) {
  keys(" x{F1}");
  ctrl.trace_mode = 2;
  EXPECT_EQ(' ', trace_output("Sin(0)"_cp, " . . ."_cp));
  EXPECT_EQ("Sin(0)", cells(0, 0, 6));
  EXPECT_EQ(" . . .", cells(1, 0, 6));
  EXPECT_EQ(2, ctrl.trace_mode);
  EXPECT_EQ('x', trace_output(nullptr, " = 0"_cp));
  EXPECT_EQ(0, ctrl.trace_mode);
  ctrl.trace_mode = 2;
  EXPECT_EQ(0x3B, trace_output("a"_cp, nullptr));  // an extended key gives its scan code
  EXPECT_EQ(0, ctrl.trace_mode);
}

TEST_F(TraceLines, ATracedKeySoundsAndShowsItsName) {
  keys(" ");
  ctrl.trace_mode = 1;
  trace_show_key(KEY_F1);
  EXPECT_EQ("{Ф1}", cells(0, 0, 4));
  EXPECT_EQ(1, ctrl.trace_mode);
  EXPECT_NE(std::string::npos, sound().find("tone 298 4"));
  trace_show_key(0);  // no key: nothing, no wait
}

}  // namespace
