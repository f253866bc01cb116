// The string, key, dialogue and text operations run from formula text on a VGA text screen
// with the message lines, the editor, the built-in keyboard driver, a virtual clock and a
// sound log: the root with a text frame t (lines one, two, three), a picture frame p and a
// number frame n.
#pragma once
#include <string>
#include <vector>

#include "../kernel/call_helpers.h"
#include "../kernel/comp_helpers.h"
#include "../kernel/disp_fixture.h"
#include "kernel/kb_mac.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_loop.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"

namespace format_test {
using namespace comp_test;

// The drawing, the editor, the disk and format operations anew; no status line, no loop or
// drawing hooks.
inline void format_ops_fresh() {
  frame_draw_state_reset();
  edit_reset();
  disk_reset();
  format_ops_reset();
  vs_state.status_line_on = false;
  loop_hooks = LoopHooks{};
  frame_draw_hooks = FrameDrawHooks{};
}

class FormatOps : public DispTest {
 protected:
  FrameRecord* root = nullptr;
  FrameRecord *t = nullptr, *p = nullptr, *n = nullptr;
  void SetUp() override {
    DispTest::SetUp();
    ctrl_hooks = CtrlHooks{};
    frames_reset();
    format_ops_fresh();
    vo_format_init();
    vo_frm_init();
    disp_init();
    root = make_root();
    t = root->content.child = make_frame(root, VT_TEXT, "t");
    fill(t->content.text, {"one", "two", "three"});
    p = root->content.child = make_frame(root, VT_PICTURE, "p");
    fill(p->content.text, {"L 0 0 10 10", "C 5 5 3"});
    n = root->content.child = make_number_frame(root, "n", 2.5);
    root->content.child = t;
  }
  void TearDown() override {
    EXPECT_EQ(0, ctrl.stack_top) << "stack left balanced";
    EXPECT_EQ(-1, err_state.trap_depth);
    txt_free(format_ops.text_register);
    format_ops_reset();
    edit_reset();
    loop_hooks = LoopHooks{};
    frame_draw_hooks = FrameDrawHooks{};
    DispTest::TearDown();
  }
  static void fill(TextObject* text, const Lines& lines) {
    txt_clear(text);
    for (auto& l : lines) {
      std::string s = cp(l);
      txt_insert_line(text, 0, reinterpret_cast<const uint8_t*>(s.c_str()));
      txt_next(text);
    }
    txt_goto_line(text, 0);
  }
  Outcome go(const std::string& text) { return call_test::eval_line(text, root); }
  // A table of formulas and what each gives.
  struct Row {
    const char* text;
    Outcome want;
  };
  void check_all(std::initializer_list<Row> rows) {
    for (const Row& r : rows) EXPECT_EQ(r.want, go(r.text)) << r.text;
  }
  static uint32_t used_bytes() {
    MemStats m;
    mem_stats(&m);
    return m.used_bytes;
  }
  // The formula gives `want` and leaves the heap as it found it (its arguments released on
  // the way out, also when it fails).
  void check_no_leak(const std::string& text, const Outcome& want) {
    uint32_t before = used_bytes();
    EXPECT_EQ(want, go(text)) << text;
    EXPECT_EQ(before, used_bytes()) << text;
  }
  static std::string s(const std::string& utf8) { return "S:" + utf8; }
};

}  // namespace format_test
