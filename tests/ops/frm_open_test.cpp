// Opening, closing and adjusting frames run from formula text on a VGA text screen: the open
// flag and the two actions, the animation's outlines as the screen shows them at each pause,
// Открыта, Распахнуть, УстРамку under typed keys, and the lock forms of Открыть and Закрыть,
// also against a second process on the same area file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../kernel/call_helpers.h"
#include "../kernel/comp_helpers.h"
#include "../kernel/disp_fixture.h"
#include "db/vm_rec.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_run.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"

using namespace comp_test;

namespace {

// One outline as the screen shows it: the box of the cells whose attribute differs from the
// screen before the animation (absolute rows and columns).
struct Box {
  int top, left, bottom, right;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "{" << b.top << "," << b.left << "," << b.bottom << "," << b.right << "}";
}

std::array<uint8_t, 25 * 80> screen_before;
std::vector<Box> outlines;

std::array<uint8_t, 25 * 80> attrs_now() {
  std::array<uint8_t, 25 * 80> a{};
  for (int r = 0; r < 25; r++)
    for (int c = 0; c < 80; c++) a[static_cast<size_t>(r * 80 + c)] = pf_screen_attr(r, c);
  return a;
}

void record_outline() {
  auto now = attrs_now();
  Box b{99, 99, -1, -1};
  for (int r = 0; r < 25; r++)
    for (int c = 0; c < 80; c++)
      if (now[static_cast<size_t>(r * 80 + c)] != screen_before[static_cast<size_t>(r * 80 + c)]) {
        b.top = std::min(b.top, r);
        b.left = std::min(b.left, c);
        b.bottom = std::max(b.bottom, r);
        b.right = std::max(b.right, c);
      }
  outlines.push_back(b);
}

class FrmOpen : public DispTest {
 protected:
  FrameRecord* root = nullptr;
  FrameRecord *a = nullptr, *b = nullptr, *box = nullptr, *inner = nullptr;
  void SetUp() override {
    DispTest::SetUp();
    err_reset();
    ctrl_reset();
    ctrl_hooks = CtrlHooks{};
    frames_reset();
    frame_draw_state_reset();
    vs_state.status_line_on = false;
    frame_draw_hooks = FrameDrawHooks{};
    frame_draw_hooks.format_number = format_number;
    frame_draw_hooks.format_align_field = format_align_field;
    loop_hooks = LoopHooks{};
    vo_frm_init();
    frm_hooks.animation_pause = record_outline;
    outlines.clear();
    root = make_root();
    a = root->content.child = make_frame(root, VT_EMPTY, "a");
    b = root->content.child = make_number_frame(root, "bb", 1.0);
    box = root->content.child = make_frame(root, VT_FRAME, "box");
    inner = make_frame(box, VT_EMPTY, "inner");
    b->row = 5;
    b->column = 10;
    b->height = 4;
    b->width = 20;
    frame_state.selected_frame = b;
    root->content.child = b;
  }
  void TearDown() override {
    frm_hooks_reset();
    EXPECT_EQ(0, ctrl.stack_top);
    EXPECT_EQ(-1, err_state.trap_depth);
    loop_hooks = LoopHooks{};
    frame_draw_hooks = FrameDrawHooks{};
    DispTest::TearDown();
  }
  Outcome go(const std::string& text) { return call_test::eval_line(text, root); }
  // The outline of (row, col, height, width) inside the root's window, as record_outline sees it.
  static Box outline(int row, int col, int height, int width) {
    int top = 2;  // the root's window starts below the hint line without a status line
    return {top + row - 1, col - 1, top + row + height, col + width};
  }
  void start_animation() {
    frame_draw(root);
    screen_before = attrs_now();
    outlines.clear();
  }
};

// --- Открыть, Закрыть, Открыта ------------------------------------------------------------

TEST_F(FrmOpen, OpenAndCloseSetTheFlagAndRunTheActions) {
  frame_set_action(b, ACT_OPEN, compile_lines({"Уничтожить(a)"}));
  b->flags = 0;
  root->flags = 0;
  EXPECT_EQ(ok("I:0"), go("Открыта(bb)"));
  EXPECT_EQ(ok("F:bb"), go("Открыть(bb)"));
  EXPECT_EQ(FRAME_OPEN | FRAME_REDRAW, b->flags);
  EXPECT_FALSE(frame_is_live(a));
  EXPECT_EQ(ok("I:1"), go("Открыта(bb)"));
  EXPECT_EQ(ok("F:bb"), go("Закрыть(bb)"));
  EXPECT_EQ(0, b->flags & FRAME_OPEN);
  EXPECT_EQ(FRAME_REDRAW, root->flags & FRAME_REDRAW);
  EXPECT_EQ(ok("I:0"), go("Открыта(bb)"));
  EXPECT_EQ(fails(18310), go("Открыта()"));
  EXPECT_EQ(fails(18310), go("Закрыть()"));
}

TEST_F(FrmOpen, ActionErrorsLeaveTheFlagAsTheActionFoundIt) {
  b->flags = 0;
  frame_set_action(b, ACT_OPEN, compile_lines({"Ошибка(4012)"}));
  EXPECT_EQ(fails(4012), go("Открыть(bb)"));
  EXPECT_EQ(FRAME_OPEN, b->flags & FRAME_OPEN);  // opened before the action
  frame_set_action(b, ACT_CLOSE, compile_lines({"Ошибка(4112)"}));
  EXPECT_EQ(fails(4112), go("Закрыть(bb, 3)"));
  EXPECT_EQ(FRAME_OPEN, b->flags & FRAME_OPEN);  // the action runs first
}

TEST_F(FrmOpen, OpeningAnimationGrowsFromTheName) {
  start_animation();
  EXPECT_EQ(ok("F:bb"), go("Открыть(bb, 3)"));
  // Width from the name's 2 and height from 0 by a third, a half, then the whole frame.
  std::vector<Box> want = {outline(5, 10, 1, 6), outline(5, 10, 2, 10), outline(5, 10, 3, 15),
                           outline(5, 10, 4, 20)};
  EXPECT_EQ(want, outlines);
  EXPECT_EQ(screen_before, attrs_now());  // every outline removed
  // The container's scroll offsets move it.
  root->scroll_v = 2;
  root->scroll_h = 4;
  start_animation();
  EXPECT_EQ(ok("F:bb"), go("Открыть(bb, 1)"));
  EXPECT_EQ((std::vector<Box>{outline(3, 6, 2, 11), outline(3, 6, 4, 20)}), outlines);
}

TEST_F(FrmOpen, ClosingAnimationShrinksToTheName) {
  start_animation();
  EXPECT_EQ(ok("F:bb"), go("Закрыть(bb, 2)"));
  std::vector<Box> want = {outline(5, 10, 3, 14), outline(5, 10, 2, 8), outline(5, 10, 0, 2)};
  EXPECT_EQ(want, outlines);
  EXPECT_EQ(screen_before, attrs_now());
}

TEST_F(FrmOpen, OnlyTheSelectedFrameIsAnimated) {
  start_animation();
  EXPECT_EQ(ok("F:a"), go("Открыть(a, 5)"));
  EXPECT_EQ(ok("F:a"), go("Закрыть(a, 5)"));
  EXPECT_EQ(ok("F:bb"), go("Открыть(bb, 0)"));
  EXPECT_TRUE(outlines.empty());
  // Negative steps: no growing, the whole frame once.
  EXPECT_EQ(ok("F:bb"), go("Открыть(bb, -4)"));
  EXPECT_EQ((std::vector<Box>{outline(5, 10, 4, 20)}), outlines);
}

// --- Распахнуть ----------------------------------------------------------------------------

TEST_F(FrmOpen, OwnWindow) {
  box->flags = FRAME_OWN_WINDOW;
  root->flags = 0;
  inner->flags = 0;
  EXPECT_EQ(ok("I:0"), go("Распахнуть(box.inner)"));
  EXPECT_EQ(ok("F:inner"), go("Распахнуть(box.inner, 1)"));
  EXPECT_EQ(FRAME_OWN_WINDOW | FRAME_REDRAW, inner->flags);
  EXPECT_EQ(ok("I:1"), go("Распахнуть(box.inner)"));
  // Flag 0: the nearest enclosing frame with a window of its own is redrawn.
  EXPECT_EQ(ok("F:inner"), go("Распахнуть(box.inner, 0)"));
  EXPECT_EQ(FRAME_REDRAW, inner->flags);
  EXPECT_EQ(FRAME_REDRAW, box->flags & FRAME_REDRAW);
  EXPECT_EQ(0, root->flags & FRAME_REDRAW);
  box->flags = 0;
  EXPECT_EQ(ok("F:inner"), go("Распахнуть(box.inner, 0)"));
  EXPECT_EQ(FRAME_REDRAW, root->flags & FRAME_REDRAW);  // none: the top of the tree
  EXPECT_EQ(ok("F:ВОРЛАН"), go("Распахнуть()"));
  EXPECT_EQ(FRAME_OWN_WINDOW, root->flags & FRAME_OWN_WINDOW);
  EXPECT_EQ(fails(18310), go("Распахнуть(bb, 1, 2)"));
}

// --- УстРамку --------------------------------------------------------------------------------

TEST_F(FrmOpen, AdjustSizePlaceAndColours) {
  b->flags = 0;
  b->colour = 0x70;
  keys("{DOWN}{DOWN}{RIGHT}{UP}{DEL}{UP}{LEFT}{LEFT}{PLUS}{DOWN}{LEFT}{LEFT}{ENTER}");
  EXPECT_EQ(ok("E"), go("УстРамку(\"Рамка:\")"));
  EXPECT_EQ(5, b->height);
  EXPECT_EQ(21, b->width);
  EXPECT_EQ(4, b->row);
  EXPECT_EQ(8, b->column);
  EXPECT_EQ(0x0E, b->colour);  // background 7 wraps to 0; foreground 0 to 15, then 14
  EXPECT_EQ(FRAME_MODIFIED | FRAME_REDRAW, b->flags & (FRAME_MODIFIED | FRAME_REDRAW));
  EXPECT_EQ(std::string(80, ' '), cells(0, 0, 80));  // the message line cleared at the end
  EXPECT_EQ(std::string(80, ' '), cells(1, 0, 80));  // the hint line cleared at the end
}

TEST_F(FrmOpen, AdjustKeepsSizesAndPlacesInRange) {
  b->height = 1;
  b->width = 255;
  b->row = 32767;
  b->column = -32768;
  keys("{UP}{LEFT}{RIGHT}{RIGHT}{DEL}{DOWN}{LEFT}{ESC}");
  EXPECT_EQ(ok("E"), go("УстРамку(\"x\")"));
  EXPECT_EQ(1, b->height);
  EXPECT_EQ(255, b->width);
  EXPECT_EQ(32767, b->row);
  EXPECT_EQ(-32768, b->column);
}

TEST_F(FrmOpen, AdjustStartsInTheModeAskedAndBeepsAtOtherKeys) {
  keys("{DOWN}x{ESC}");
  EXPECT_EQ(ok("E"), go("УстРамку(\"x\", 2)"));
  EXPECT_EQ(6, b->row);
  EXPECT_EQ(4, b->height);
  EXPECT_NE(std::string::npos, sound().find("beep"));
}

TEST_F(FrmOpen, AdjustErrors) {
  EXPECT_EQ(fails(4312), go("УстРамку(\"x\", 4)"));
  EXPECT_EQ(fails(4312), go("УстРамку(\"x\", 0)"));
  frame_state.selected_frame = nullptr;
  EXPECT_EQ(fails(4218), go("УстРамку(\"x\")"));
  frame_state.current_container = b;
  EXPECT_EQ(fails(4118), go("УстРамку(\"x\")"));
  frame_state.current_container = root;
  EXPECT_EQ(fails(18211), go("УстРамку(\"x\", \"y\")"));
}

// --- the lock forms ----------------------------------------------------------------------------

TEST_F(FrmOpen, LockModesOutOfRange) {
  EXPECT_EQ(fails(5612), go("Открыть(3, 0, 0)"));
  EXPECT_EQ(fails(5612), go("Открыть(-1, 0, 0)"));
  EXPECT_EQ(fails(5712), go("Закрыть(3, 0, 1)"));
  EXPECT_EQ(fails(5712), go("Закрыть(0, 0, 1)"));
  // Releasing everything needs no open area.
  EXPECT_EQ(ok("E"), go("Открыть(0, 0, 0)"));
}

// Two processes on one area file, each with its process number, take and release the write
// lock through the formulas; the peer is a forked copy that opens the file on a handle of its
// own and runs a formula for each command byte, answering with the integer it gave (9 for
// ПУСТО, -1000 - the code after an error).
int run_integer(const std::string& text) {
  uint8_t* f = compile_lines({text});
  if (!f) return -100;
  int result = -1;
  InterpState saved = interp_save();
  ErrorCode e = err_catch([&] {
    exec_set_formula(f);
    exec_formula();
    StackSlot& v = stack_top_slot();
    result = v.type == VT_INTEGER ? v.value.integer : v.type == VT_EMPTY ? 9 : -2;
  });
  if (e) err_report(ERR_SILENT, saved);
  else stack_drop(static_cast<int16_t>(ctrl.stack_top - saved.stack_top));
  formula_free(f);
  return e ? -1000 - e : result;
}

[[noreturn]] void peer_loop(int in, int out) {
  db_engine_reset();
  db_engine.network_process = 2;
  uint8_t area = 0xFF;
  ErrorCode code = err_catch([&] {
    db_blk_pool_create(3, 8);
    db_area_set_max(20);
    area = db_area_open(reinterpret_cast<const uint8_t*>("L.DAT"),
                        reinterpret_cast<const uint8_t*>(""), PF_O_RDWR);
  });
  uint8_t ready = code == 0 && area < 20 ? 'k' : 'e';
  if (write(out, &ready, 1) != 1) _exit(3);
  std::string a = std::to_string(area);
  for (;;) {
    uint8_t cmd = 0;
    if (read(in, &cmd, 1) != 1) _exit(0);
    int r = -1;
    switch (cmd) {
      case 'w': r = run_integer("Закрыть(2, " + a + ", 1)"); break;
      case 'W': r = run_integer("Открыть(2, " + a + ", 0)"); break;
      case 'r': r = run_integer("Закрыть(1, " + a + ", -5)") * 10 +
                    static_cast<int>(db_engine.lock_try_count); break;
      default: _exit(0);
    }
    uint8_t reply = static_cast<uint8_t>(r);
    if (write(out, &reply, 1) != 1) _exit(3);
  }
}

class FrmLocks : public Comp {
 protected:
  std::string dir;
  pid_t peer = -1;
  int to = -1, from = -1;
  void SetUp() override {
    Comp::SetUp();
    vo_frm_init();
    make_root();
    char tmpl[] = "/tmp/frm_locks_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    pf_setting_override("VOR_DRIVE_C", dir.c_str());
    pf_drives_init();
    db_engine_reset();
    db_engine_init();
    db_engine.network_process = 1;
    ASSERT_EQ(0, err_catch([] {
      db_blk_pool_create(3, 10);
      db_area_set_max(20);
      db_area_create_file(0, reinterpret_cast<const uint8_t*>("L.DAT"),
                          reinterpret_cast<const uint8_t*>(""));
    }));
  }
  void TearDown() override {
    if (peer > 0) {
      uint8_t q = 'q';
      (void)!write(to, &q, 1);
      int status = 0;
      waitpid(peer, &status, 0);
      close(to);
      close(from);
    }
    db_engine_reset();
    pf_setting_clear_overrides();
    pf_drives_init();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!std::system(cmd.c_str());
    Comp::TearDown();
  }
  void start_peer() {
    int down[2], up[2];
    ASSERT_EQ(0, pipe(down));
    ASSERT_EQ(0, pipe(up));
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      peer_loop(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    peer = pid;
    to = down[1];
    from = up[0];
    uint8_t ready = 0;
    ASSERT_EQ(1, ::read(from, &ready, 1));
    ASSERT_EQ('k', ready);
  }
  int ask(char cmd) {
    uint8_t c = static_cast<uint8_t>(cmd), r = 0;
    EXPECT_EQ(1, write(to, &c, 1));
    EXPECT_EQ(1, ::read(from, &r, 1));
    return static_cast<int8_t>(r);
  }
};

TEST_F(FrmLocks, AWriteLockKeepsTheOtherProcessOutUntilReleased) {
  start_peer();
  EXPECT_EQ(1, run_integer("Закрыть(2, 0, 1)"));
  EXPECT_EQ(0, ask('w'));
  EXPECT_EQ(5, ask('r'));  // five tries, none of them through the gate
  EXPECT_EQ(9, run_integer("Открыть(2, 0, 0)"));
  EXPECT_EQ(1, ask('w'));
  EXPECT_EQ(0, run_integer("Закрыть(2, 0, 1)"));
  EXPECT_EQ(0, run_integer("Закрыть(1, 0, 1)"));
  EXPECT_EQ(9, ask('W'));
  EXPECT_EQ(1, run_integer("Закрыть(1, 0, 1)"));
  EXPECT_EQ(1, db_engine.areas[0].read_locks);
  EXPECT_EQ(9, run_integer("Открыть(1, 0, 0)"));
  EXPECT_EQ(0, db_engine.areas[0].read_locks);
}

TEST_F(FrmLocks, ReleaseAllAndTheEnginesErrors) {
  EXPECT_EQ(1, run_integer("Закрыть(2, 0, 0)"));
  EXPECT_EQ(1, run_integer("Закрыть(1, 0, 0)"));
  EXPECT_EQ(9, run_integer("Открыть(0, 7, 7)"));
  EXPECT_EQ(0, db_engine.areas[0].read_locks);
  EXPECT_EQ(0, db_engine.areas[0].write_locks);
  EXPECT_EQ(-1000 - 21074, run_integer("Закрыть(1, 25, 1)"));
  EXPECT_EQ(-1000 - 3571, run_integer("Закрыть(2, 3, 1)"));  // no such area open
  // Without a process number nothing is locked.
  db_engine.network_process = -1;
  EXPECT_EQ(0, run_integer("Закрыть(2, 0, 1)"));
}

}  // namespace
