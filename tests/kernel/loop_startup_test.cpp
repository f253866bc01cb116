// Start-up's loading: the shell detached into a tree of its own, the file arguments read in
// command-line order (options among them left alone), the last one selected, and an error in
// one file reported once with the rest skipped. The reader is a stand-in registered in the
// operation table under Считать: it makes a text frame named after the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctrl_helpers.h"
#include "disp_fixture.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_main.h"

using namespace ctrl_test;

namespace {

std::vector<std::string> read_names;

void fake_read() {
  args_take(1, 2, VT_STRING, VT_FRAME);
  std::string name = utf(arg_string(ctrl.argument_area[0]));
  FrameRecord* parent = arg_frame(ctrl.argument_area[1]);
  read_names.push_back(name);
  if (name == "BAD") err_raise(18415);
  FrameRecord* f = make_frame(parent, VT_TEXT, name);
  parent->content.child = f;
  frame_state.selected_frame = f;
  stack_push_frame(f);
}

class Startup : public DispTest {
 protected:
  FrameRecord* root = nullptr;
  OpHandler saved_read = nullptr, saved_enclosing = nullptr;
  void SetUp() override {
    DispTest::SetUp();
    mem_free(mem_alloc(2));
    frames_reset();
    root = make_root();
    vs_options_defaults(&vs_options, nullptr);
    vs_options.splash_on = false;
    read_names.clear();
    saved_read = operation_table[OP_SCHITAT];
    saved_enclosing = operation_table[OP_OKHV_RAMKA];
    exec_register(OP_SCHITAT, fake_read);
    // ОхвРамка() without arguments: the current container.
    exec_register(OP_OKHV_RAMKA, [] {
      args_take(1, 0);
      stack_push_frame(frame_state.current_container);
    });
  }
  void TearDown() override {
    exec_register(OP_SCHITAT, saved_read);
    exec_register(OP_OKHV_RAMKA, saved_enclosing);
    vs_options_defaults(&vs_options, nullptr);  // the shell name pointed into this test's argv
    EXPECT_EQ(0, ctrl.stack_top);
    EXPECT_EQ(-1, err_state.trap_depth);
    DispTest::TearDown();
  }
  void load(std::vector<std::string> args) {
    std::vector<std::string> cps;
    for (auto& a : args) cps.push_back(cp(a));
    std::vector<char*> argv;
    for (auto& a : cps) argv.push_back(a.data());
    vs_read_options(static_cast<int>(argv.size()), argv.data(), &vs_options);
    vs_load_files(static_cast<int>(argv.size()), argv.data(), interp_save());
  }
  std::vector<std::string> children() {
    std::vector<std::string> names;
    for (FrameRecord* f = frame_first_child(root); f; f = f->next) names.push_back(utf(f->name));
    return names;
  }
};

TEST_F(Startup, ShellDetachedThenFilesInOrderLastSelected) {
  load({"vorrun", "A.VRL", "-S", "B.VRL", "-Bоболочка", "C.VRL"});
  EXPECT_EQ((std::vector<std::string>{"оболочка", "A.VRL", "B.VRL", "C.VRL"}), read_names);
  ASSERT_NE(nullptr, frame_state.shell_frame);
  EXPECT_EQ("оболочка", utf(frame_state.shell_frame->name));
  EXPECT_EQ(nullptr, frame_state.shell_frame->parent);
  EXPECT_EQ((std::vector<std::string>{"A.VRL", "B.VRL", "C.VRL"}), children());
  ASSERT_NE(nullptr, frame_state.selected_frame);
  EXPECT_EQ("C.VRL", utf(frame_state.selected_frame->name));
  EXPECT_EQ(pad("", 80), cells(1, 0, 80));  // no error reported
}

TEST_F(Startup, AnErrorInOneFileSkipsTheRest) {
  snaps_on();
  keys("{#SNAP}{ESC}");
  load({"vorrun", "A", "BAD", "C"});
  EXPECT_EQ((std::vector<std::string>{"KORVEL", "A", "BAD"}), read_names);
  // Reported once, on the message lines, and answered by the one key.
  auto shots = snaps();
  ASSERT_EQ(1u, shots.size());
  EXPECT_EQ(0u, shots[0].rows[1].find("Ошибка 184 в рамке"));
  EXPECT_EQ((std::vector<std::string>{"A"}), children());
  EXPECT_EQ(0, ctrl.stack_top);
}

}  // namespace
