// Frame operations run from formula text: creation with its action, deletion and its refusals,
// clearing, the moves along the tree, Рамка and Переставить.
#include <gtest/gtest.h>

#include "../kernel/key_script.h"
#include "frm_fixture.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/tx_text.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_loop.h"
#include "ops/vo_format.h"
#include "platform/pf_keys.h"
#include "platform/pf_settings.h"
#include "platform/pf_vbios.h"

using namespace frm_test;

namespace {

// Builds the same small tree afresh for each test: root ВОРЛАН holding a, b, c and box in that
// order, and box holding inner. A test runs formula text through go() and compares the outcome: F:
// with a frame's name, N: or I: with a value, E for empty, or fails() with an error code. It then
// looks at the records and frame_state directly, since the answer alone does not show what changed
// in the tree.
class FrmOps : public frm_test::FrmTree {
 protected:
  void SetUp() override { build_tree(false); }
};

TEST_F(FrmOps, Navigation) {
  // The step count of СледРамка and ПредРамка is one when left out, and 0 means as far as the row
  // goes: from a, 0 forward gives box and from c, 0 back gives a. Running past the end is no
  // error: b has only c and box after it, so 5 steps give empty. A negative count is refused with
  // 2412. Name lookup by Рамка minds case, so "Inner" does not find inner.
  struct {
    const char* text;
    Outcome want;
  } cases[] = {
      {"ОхвРамка()", ok("F:ВОРЛАН")},
      {"ОхвРамка(box.inner)", ok("F:box")},
      {"ОхвРамка(ВнешРамка())", ok("E")},
      {"ТекРамка(box)", ok("F:inner")},
      {"ТекРамка(b)", ok("E")},
      {"ТекРамка(c)", ok("E")},
      {"ТекРамка()", ok("F:box")},
      {"ВнешРамка()", ok("F:ВОРЛАН")},
      {"ВнешРамка(1, 2)", fails(18310)},
      {"СледРамка(a)", ok("F:b")},
      {"СледРамка(a, 2)", ok("F:c")},
      {"СледРамка(a, 0)", ok("F:box")},
      {"СледРамка(box, 0)", ok("F:box")},
      {"СледРамка(b, 5)", ok("E")},
      {"ПредРамка(box, 3)", ok("F:a")},
      {"ПредРамка(c, 0)", ok("F:a")},
      {"ПредРамка(a, 0)", ok("F:a")},
      {"СледРамка(Ничего())", ok("E")},
      {"ПредРамка(Ничего(), 3)", ok("E")},
      {"СледРамка(a, -1)", fails(2412)},
      {"СледРамка(5)", fails(2311)},
      {"СледРамка(\"c\")", ok("F:box")},
      {"Рамка(box, \"inner\")", ok("F:inner")},
      {"Рамка(box, \"Inner\")", ok("E")},
      {"Рамка(\"c\")", ok("F:c")},
      {"Рамка(\"nothing\")", ok("E")},
  };
  for (auto& k : cases) EXPECT_EQ(k.want, go(k.text)) << k.text;
}

TEST_F(FrmOps, OuterFrameIsTheShellWithAnArgument) {
  // The shell has no parent and is linked into no list, so it is reached only through
  // frame_state.shell_frame. Having an argument is what picks it, not the argument's value: 7 and
  // 0 both give the shell.
  FrameRecord* shell = frame_create(nullptr, VT_FRAME, "shell"_cp, 0, 0, 0, 5, 20, 7);
  frame_state.shell_frame = shell;
  EXPECT_EQ(ok("F:shell"), go("ВнешРамка(7)"));
  EXPECT_EQ(ok("F:shell"), go("ВнешРамка(0)"));
  EXPECT_EQ(ok("E"), go("ОхвРамка(ВнешРамка(0))"));
  EXPECT_EQ(fails(4712), go("Уничтожить(ВнешРамка(0))"));
  EXPECT_TRUE(frame_is_live(shell));
}

TEST_F(FrmOps, CreateLinksAfterTheCurrentChildAndRunsTheCurrentContainersAction) {
  // The action that runs shows by the frame it deletes.
  frame_set_action(root, ACT_CREATE, compile_lines({"Уничтожить(a)"}));
  // Both root and box get an action, but only that of the current container, root, may run. The
  // new frame goes into box, yet a is deleted and b lives.
  frame_set_action(box, ACT_CREATE, compile_lines({"Уничтожить(b)"}));
  EXPECT_EQ(ok("F:new"), go("Создать(box, \"new\", 3, 1, 2, 3, 1, 12, 7)"));
  EXPECT_FALSE(frame_is_live(a));
  EXPECT_TRUE(frame_is_live(b));
  {
    FrameRecord* f = frame_find_child(box, "new"_cp);
    ASSERT_NE(nullptr, f);
    // The 1 is the flags argument of the call; creation itself adds the three other marks.
    EXPECT_EQ(1 | FRAME_CREATED | FRAME_REDRAW | FRAME_MODIFIED, f->flags);
    EXPECT_EQ(2, f->row);
    EXPECT_EQ(3, f->column);
    EXPECT_EQ(12, f->width);
    EXPECT_EQ(0xBF, f->display_format);
    EXPECT_EQ((std::vector<std::string>{"inner", "new"}), children(box));
  }
  EXPECT_EQ(fails(1118), go("Создать(b, \"x\", 3, 0, 0, 0, 1, 10, 7)"));
  // Too few arguments give 18310, while a string where the type number belongs gives 18211.
  EXPECT_EQ(fails(18310), go("Создать(box, \"x\", 3)"));
  EXPECT_EQ(fails(18211), go("Создать(box, \"x\", \"abc\", 0, 0, 0, 1, 10, 7)"));
}

TEST_F(FrmOps, CreateResultIsTheNewFrame) {
  // The container argument may itself be the result of a call; here it is the current container,
  // so n2 lands directly under root.
  EXPECT_EQ(ok("F:n2"), go("Создать(ОхвРамка(), \"n2\", 2, 0, 0, 0, 1, 10, 7)"));
  EXPECT_NE(nullptr, frame_find_child(root, "n2"_cp));
}

TEST_F(FrmOps, DestroyFramesAndFiles) {
  EXPECT_EQ(ok("E"), go("Уничтожить(box.inner)"));
  EXPECT_EQ(nullptr, frame_find_child(box, "inner"_cp));
  EXPECT_EQ(ok("E"), go("Уничтожить(\"a\")"));  // a single string is a frame name
  EXPECT_EQ(nullptr, frame_find_child(root, "a"_cp));
  // With a second argument the string is taken as a file name, and the answer is an integer
  // instead of the empty value left by deleting a frame.
  EXPECT_EQ(ok("I:0"), go("Уничтожить(\"ZQ_NONE.XYZ\", 1)"));
}

TEST_F(FrmOps, DestroyRefusesFramesInUse) {
  // The state is set by hand, without Войти, so that no entering action or editing text takes
  // part. box is now the current container and root its ancestor, and both must be refused.
  frame_state.current_container = box;
  root->content.child = box;
  EXPECT_EQ(fails(4712), go("Уничтожить(box)"));
  EXPECT_EQ(fails(4712), go("Уничтожить(ВнешРамка())"));
  EXPECT_TRUE(frame_is_live(box));
  EXPECT_TRUE(frame_is_live(root));
  // An action of c that deletes c itself is refused; one deleting a sibling is not.
  frame_state.current_container = root;
  // While its own action runs, c is in use. The refusal arises inside the action and comes out as
  // the error of the outer Очистить.
  frame_set_action(c, ACT_CLEAR, compile_lines({"Уничтожить(c)"}));
  EXPECT_EQ(fails(4712), go("Очистить(c)"));
  EXPECT_TRUE(frame_is_live(c));
  frame_set_action(c, ACT_CLEAR, compile_lines({"Уничтожить(a)"}));
  EXPECT_EQ(ok("F:c"), go("Очистить(c)"));
  EXPECT_FALSE(frame_is_live(a));
}

TEST_F(FrmOps, ClearEmptiesAndRefusesTheCurrentContainer) {
  // Clearing answers with the frame itself, which stays; its children go, so its current child
  // must become null rather than point at a deleted record.
  EXPECT_EQ(ok("F:box"), go("Очистить(box)"));
  EXPECT_EQ(nullptr, box->content.child);
  EXPECT_EQ(fails(1418), go("Очистить(ОхвРамка())"));
}

// Everything of a tree a refused clear must leave alone: names, order, types, marks and values,
// with the heap's use beside it.
std::string tree_of(const FrameRecord* f) {
  // Each frame is written as name:type/flags, then a value if it has one. A container adds its
  // current child in brackets and its children in braces, so a box holding only inner reads
  // box:T/F[inner]{inner:T/F }, with T and F the numbers.
  std::string s = utf(f->name) + ":" + std::to_string(f->type) + "/" + std::to_string(f->flags);
  if (f->type == VT_NUMBER) s += "=" + std::to_string(*f->content.number);
  if (f->type == VT_STRING && f->content.string) s += "=" + utf(f->content.string);
  if (!frame_is_container(f->type)) return s;
  // The current child is written apart from the list, so a moved pointer shows even when the
  // children and their order are unchanged.
  s += f->content.child ? "[" + utf(f->content.child->name) + "]{" : "{";
  for (const FrameRecord* c = frame_first_child(const_cast<FrameRecord*>(f)); c; c = c->next)
    s += tree_of(c) + " ";
  return s + "}";
}
// Compared before and after a refused operation: a lower figure means something was freed, a
// higher one that something was left allocated.
uint32_t heap_used() {
  MemStats m;
  mem_stats(&m);
  return m.used_bytes;
}

// Clearing, assigning or deleting an ancestor of the current container is refused before any
// frame goes: children before the container's branch and after it, and the clearing actions,
// which would have run first, do not run.
TEST_F(FrmOps, RefusedClearOfAnAncestorLeavesTheTreeWhole) {
  // sub stands between inner and tail, so a clear that deleted children as it went would lose
  // inner before it met the current container's branch.
  FrameRecord* sub = box->content.child = make_frame(box, VT_FRAME, "sub");
  make_number_frame(sub, "x", 4);
  make_string_frame(box, "tail", "хвост");
  FrameRecord* d = make_string_frame(root, "d", "после");
  // The child pointers from root through box to sub must agree with current_container, since
  // together they form the active path.
  root->content.child = box;
  box->content.child = sub;
  frame_state.current_container = sub;
  frame_state.selected_frame = sub->content.child;
  // Each of these actions would write to c, whose type and value are part of the snapshot, so even
  // one action run too early is noticed.
  for (FrameRecord* f : {root, a, box, inner, d})
    frame_set_action(f, ACT_CLEAR, compile_lines({"Присв(c, \"ran\")"}));
  // Taken once, before the loop: every row is held to the same starting state, so damage done by
  // one refusal cannot become the baseline of the next.
  const std::string before = tree_of(root);
  const uint32_t used = heap_used();
  struct {
    const char* text;
    ErrorCode want;
  } cases[] = {
      {"Очистить(ВОРЛАН)", 1418},
      {"Очистить(box)", 1418},
      {"Очистить(ОхвРамка(ОхвРамка()))", 1418},
      {"Присв(ВОРЛАН, 1)", 1418},
      {"Присв(box, \"s\")", 1418},
      {"Уничтожить(box)", 4712},
  };
  // The enclosing frame of the current container sub is box, so the row with the nested ОхвРамка
  // clears box without naming it.
  for (auto& k : cases) {
    EXPECT_EQ(fails(k.want), go(k.text)) << k.text;
    EXPECT_EQ(before, tree_of(root)) << k.text;
    EXPECT_EQ(used, heap_used()) << k.text;
  }
  EXPECT_EQ(sub, frame_state.current_container);
  EXPECT_EQ((std::vector<std::string>{"inner", "sub", "tail"}), children(box));
  EXPECT_EQ(ok("F:x"), go("Очистить(box.sub.x)"));  // a frame inside the current container may go
}

// A function frame whose formula runs holds a tree just as the current container does: clearing
// or emptying its container from inside is refused before the frames before it are deleted.
TEST_F(FrmOps, RefusedClearOfATreeHoldingARunningFunctionLeavesItWhole) {
  FrameRecord* fn = box->content.child = make_frame(box, VT_TEXT, "fn");
  make_string_frame(box, "tail", "хвост");
  // The text the frame already has is released before its pointer is overwritten, or it would be
  // lost.
  txt_free(fn->content.text);
  fn->content.text = make_text({"Если(c = 1, Присв(box, 5), Очистить(box))"});
  ASSERT_EQ(ok("I:1"), go("ОпрФунк(box.fn)"));
  // c picks the branch inside the function: 0 runs Очистить(box), 1 runs Присв(box, 5). The
  // snapshot is taken inside the loop, after c is set, because c's own value is part of it.
  for (const char* c : {"0", "1"}) {
    ASSERT_EQ(ok(std::string("N:") + c), go(std::string("Присв(c, ") + c + ")"));
    const std::string before = tree_of(root);
    const uint32_t used = heap_used();
    EXPECT_EQ(fails(1418), go("box.fn()")) << c;
    EXPECT_EQ(before, tree_of(root)) << c;
    EXPECT_EQ(used, heap_used()) << c;
  }
  EXPECT_EQ((std::vector<std::string>{"inner", "fn", "tail"}), children(box));
}

TEST_F(FrmOps, ReorderWithinAndAcross) {
  // The first argument is put directly before the second: c before a, then a before box.
  EXPECT_EQ(ok("F:c"), go("Переставить(c, a)"));
  EXPECT_EQ((std::vector<std::string>{"c", "a", "b", "box"}), children(root));
  EXPECT_EQ(ok("F:a"), go("Переставить(a, box)"));
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a", "box"}), children(root));
  // Into another container: two rows above the frame it stands before, at its column.
  inner->row = 9;
  inner->column = 6;
  // With inner at row 9, column 6, b must come out at row 7, column 6. The children of both
  // containers are checked, as b has to leave one list and join the other.
  EXPECT_EQ(ok("F:b"), go("Переставить(b, box.inner)"));
  EXPECT_EQ((std::vector<std::string>{"b", "inner"}), children(box));
  EXPECT_EQ(box, b->parent);
  EXPECT_EQ(7, b->row);
  EXPECT_EQ(6, b->column);
  EXPECT_EQ((std::vector<std::string>{"c", "a", "box"}), children(root));
}

TEST_F(FrmOps, ReorderKeepsTheActivePath) {
  ASSERT_EQ(ok("F:box"), go("Войти(box)"));
  root->content.child = a;  // as a stray action may leave it
  // box was entered, so ОхвРамка() means box here. The move must also point root's current child
  // back at box, since the current container has to stay reachable from root through the current
  // children.
  EXPECT_EQ(ok("F:box"), go("Переставить(ОхвРамка(), a)"));
  EXPECT_EQ((std::vector<std::string>{"box", "a", "b", "c"}), children(root));
  EXPECT_EQ(box, root->content.child);
  EXPECT_FALSE(frm_off_active_path(root));
}

TEST_F(FrmOps, ReorderErrorsLeaveTheTree) {
  // A frame cannot stand before itself (4612), nor before a frame inside itself (4512), which
  // would cut the branch off in a loop. Root and the shell, which have no enclosing frame, are
  // refused with 4418 as either argument.
  EXPECT_EQ(fails(4612), go("Переставить(a, a)"));
  EXPECT_EQ(fails(4512), go("Переставить(box, box.inner)"));
  EXPECT_EQ(fails(4512), go("Переставить(ОхвРамка(), box.inner)"));
  EXPECT_EQ(fails(4418), go("Переставить(a, ОхвРамка())"));
  frame_state.shell_frame = frame_create(nullptr, VT_FRAME, "shell"_cp, 0, 0, 0, 5, 20, 7);
  EXPECT_EQ(fails(4418), go("Переставить(ВнешРамка(1), a)"));
  // The shell must not have been linked into root's list before the refusal came.
  EXPECT_EQ(nullptr, frame_state.shell_frame->next);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "box"}), children(root));
  EXPECT_EQ((std::vector<std::string>{"inner"}), children(box));
}

TEST_F(FrmOps, ReorderOfTheSelectedFrameKeepsTheSelectionInItsOldParent) {
  frame_state.selected_frame = inner;
  // A second child gives box something to fall back on once inner leaves.
  FrameRecord* other = make_frame(box, VT_EMPTY, "other");
  box->content.child = inner;
  EXPECT_EQ(ok("F:inner"), go("Переставить(box.inner, a)"));
  EXPECT_EQ(root, inner->parent);
  EXPECT_EQ(other, box->content.child);
  // The selection does not follow inner to root: inner is still live there, but the selected frame
  // has to be a child of the container it is selected in.
  EXPECT_EQ(other, frame_state.selected_frame);
}

// --- entering, leaving, selecting ---------------------------------------------------------

TEST_F(FrmOps, EnterAContainerSelectsItsCurrentChildAndRunsItsAction) {
  // Deleting a shows that the action ran. It must not run again on the second Войти, where box is
  // already current and a is gone.
  frame_set_action(box, ACT_ENTER, compile_lines({"Уничтожить(a)"}));
  EXPECT_EQ(ok("F:box"), go("Войти(box)"));
  EXPECT_EQ(box, frame_state.current_container);
  EXPECT_EQ(inner, frame_state.selected_frame);
  EXPECT_FALSE(frame_is_live(a));
  EXPECT_EQ(ok("F:box"), go("Войти(ОхвРамка())"));  // the current container: nothing
  EXPECT_EQ(inner, frame_state.selected_frame);
}

TEST_F(FrmOps, EnterAnAncestorOnlyLeaves) {
  // The two actions delete different frames, which tells them apart: a would go if root were
  // entered anew, c goes when box is left.
  frame_set_action(root, ACT_ENTER, compile_lines({"Уничтожить(a)"}));
  frame_set_action(box, ACT_LEAVE, compile_lines({"Уничтожить(c)"}));
  ASSERT_EQ(ok("F:box"), go("Войти(box)"));
  EXPECT_EQ(ok("F:ВОРЛАН"), go("Войти(ВнешРамка())"));
  EXPECT_EQ(root, frame_state.current_container);
  EXPECT_EQ(box, frame_state.selected_frame);
  EXPECT_TRUE(frame_is_live(a));   // no ВХОД on the way back
  EXPECT_FALSE(frame_is_live(c));  // but the left frame's ВЫХОД ran
}

TEST_F(FrmOps, EnterAFrameDeepInsideGoesThroughItsContainers) {
  // Makes other the current child of box, so that reaching inner has to change that pointer and
  // not merely find it right.
  FrameRecord* other = box->content.child = make_frame(box, VT_EMPTY, "other");
  EXPECT_EQ(other, box->content.child);
  EXPECT_EQ(ok("F:inner"), go("Войти(box.inner)"));
  EXPECT_EQ(inner, frame_state.current_container);
  EXPECT_EQ(box, root->content.child);
  EXPECT_EQ(inner, box->content.child);
  // inner is a frame being edited, not a container, so nothing is selected in it. It holds an
  // editing text while its type stays VT_EMPTY.
  EXPECT_EQ(nullptr, frame_state.selected_frame);
  ASSERT_NE(nullptr, inner->content.text);
  EXPECT_EQ(VT_EMPTY, inner->type);
  // Left with an empty line it stays empty.
  EXPECT_EQ(ok("F:inner"), go("Выйти()"));
  EXPECT_EQ(box, frame_state.current_container);
  EXPECT_EQ(inner, frame_state.selected_frame);
  EXPECT_EQ(VT_EMPTY, inner->type);
  EXPECT_EQ(nullptr, inner->content.any);
}

TEST_F(FrmOps, NumberFramesAreEditedAsTheirFormattedText) {
  FrameRecord* n = root->content.child = make_number_frame(root, "n", 12.5);
  ASSERT_EQ(ok("F:n"), go("Войти(n)"));
  // The expected line is made with the frame's own display format, so the test does not depend on
  // how that format writes 12.5.
  uint8_t want[FORMAT_NUMBER_SIZE];
  format_number(n->display_format, 12.5, want, 0);
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  txt_get_line(n->content.text, chars, attrs);
  EXPECT_STREQ(reinterpret_cast<const char*>(want), reinterpret_cast<const char*>(chars));
  // During editing the content is a text although the type still says number; content.number must
  // not be read until the frame is left.
  EXPECT_EQ(VT_NUMBER, n->type);
  txt_replace_line(n->content.text, 2, "42"_cp);
  ASSERT_EQ(ok("F:n"), go("Выйти()"));
  ASSERT_EQ(VT_NUMBER, n->type);
  EXPECT_EQ(42.0, *n->content.number);
  // An empty line makes it an empty frame.
  ASSERT_EQ(ok("F:n"), go("Войти(n)"));
  txt_replace_line(n->content.text, 3, ""_cp);
  ASSERT_EQ(ok("F:n"), go("Выйти()"));
  EXPECT_EQ(VT_EMPTY, n->type);
  EXPECT_EQ(nullptr, n->content.any);
}

// A formula that reads a number frame being edited gets what its first line stands for.
TEST_F(FrmOps, ANumberFrameBeingEditedGivesTheNumberTyped) {
  FrameRecord* n = root->content.child = make_number_frame(root, "n", 12.5);
  ASSERT_EQ(ok("F:n"), go("Войти(n)"));
  txt_replace_line(n->content.text, 0, "42"_cp);
  EXPECT_EQ(fails(ERR_NOT_BUILT), go("n + 1"));  // no parser bound: error 99905, not a guess
  ctrl_hooks.parse_number = format_parse_number;
  EXPECT_EQ(ok("N:43"), go("n + 1"));
  // The hook is global, so it is put back for the tests that follow. Выйти still succeeds
  // afterwards without it.
  ctrl_hooks.parse_number = nullptr;
  ASSERT_EQ(ok("F:n"), go("Выйти()"));
}

TEST_F(FrmOps, StringFramesKeepTheirLine) {
  FrameRecord* s = root->content.child = make_string_frame(root, "s", "абв");
  ASSERT_EQ(ok("F:s"), go("Войти(s)"));
  // The cursor starts behind the last character: three letters give column 3, one byte each in the
  // internal code.
  EXPECT_EQ(3, s->content.text->column);
  ASSERT_EQ(ok("F:s"), go("Выйти()"));
  ASSERT_EQ(VT_STRING, s->type);
  EXPECT_EQ("абв", utf(s->content.string));
  ASSERT_EQ(ok("F:s"), go("Войти(s)"));
  // Unlike a number frame, a string frame left with no text keeps its type and holds an empty
  // string.
  txt_clear(s->content.text);
  ASSERT_EQ(ok("F:s"), go("Выйти()"));
  EXPECT_EQ("", utf(s->content.string));
}

TEST_F(FrmOps, ANewStringFrameIsEnteredWithAnEmptyLine) {
  ASSERT_EQ(ok("F:new"), go("Создать(ОхвРамка(), \"new\", 4, 9, 3, 5, 1, 10, 7)"));
  FrameRecord* s = frame_find_child(root, "new"_cp);
  ASSERT_EQ(ok("F:new"), go("Войти(new)"));
  EXPECT_EQ(0, s->content.text->column);
  ASSERT_EQ(ok("F:new"), go("Выйти()"));
  ASSERT_EQ(VT_STRING, s->type);
  EXPECT_EQ("", utf(s->content.string));
}

TEST_F(FrmOps, EnterAndLeaveErrors) {
  root->content.child = make_frame(root, VT_FORMULA, "fm");
  EXPECT_EQ(fails(2712), go("Войти(fm)"));
  // The current container is still root, which cannot be left. An argument to Выйти is a separate
  // error, 18310.
  EXPECT_EQ(fails(2818), go("Выйти()"));
  EXPECT_EQ(fails(18310), go("Выйти(a)"));
  frame_state.shell_frame = frame_create(nullptr, VT_FRAME, "shell"_cp, 0, 0, 0, 5, 20, 7);
  EXPECT_EQ(fails(3118), go("Войти(ВнешРамка(1))"));
  EXPECT_EQ(root, frame_state.current_container);
}

TEST_F(FrmOps, SetCurrent) {
  // Gives box a second child, so that changing its current child from outside can be seen.
  FrameRecord* other = make_frame(box, VT_EMPTY, "other");
  EXPECT_EQ(ok("F:c"), go("УстТек(ОхвРамка(), \"c\")"));
  EXPECT_EQ(c, frame_state.selected_frame);
  EXPECT_EQ(c, root->content.child);
  EXPECT_EQ(fails(2912), go("УстТек(ОхвРамка(), \"nothing\")"));
  // A container off the active path only changes its current child.
  EXPECT_EQ(ok("F:other"), go("УстТек(box, \"other\")"));
  EXPECT_EQ(other, box->content.child);
  EXPECT_EQ(root, frame_state.current_container);
  EXPECT_EQ(c, frame_state.selected_frame);
  // One frame: containers are entered on the way; selecting the current container leaves it.
  EXPECT_EQ(ok("F:inner"), go("УстТек(box.inner)"));
  EXPECT_EQ(box, frame_state.current_container);
  EXPECT_EQ(inner, frame_state.selected_frame);
  EXPECT_EQ(VT_EMPTY, inner->type);
  // root is now an ancestor of the current container box, and choosing a there would break the
  // active path, so it is refused with 3012.
  EXPECT_EQ(fails(3012), go("УстТек(ВнешРамка(), \"a\")"));
  EXPECT_EQ(ok("F:box"), go("УстТек(ОхвРамка())"));
  EXPECT_EQ(root, frame_state.current_container);
  EXPECT_EQ(box, frame_state.selected_frame);
}

// --- pointing ----------------------------------------------------------------------------

// The user of a pointing works the container loop on a screen: CTRL-LEFT selects the frame
// before the selected one (box, c, b, a in turn), ENTER answers, ESC gives up.
class FrmPoint : public FrmOps {
 protected:
  // The tree comes first because box is selected at the end, and the adapter setting comes before
  // scr_init. The selection on box is the starting point from which the scripts count their
  // CTRL-LEFT steps.
  void SetUp() override {
    FrmOps::SetUp();
    pf_setting_override("VOR_ADAPTER", "vga");
    pf_vbios_reset();
    scr_reset();
    scr_init(0);
    disp_state_reset();
    kbd_driver_reset();
    mac_reset();
    pf_keys_reset();
    vo_format_init();
    frame_state.selected_frame = box;
  }
  // Checked after every test of this class: however a pointing ends, by an answer, ESC or an
  // error, silent_mode must be back at 0.
  void TearDown() override {
    EXPECT_EQ(0, ctrl.silent_mode);
    pf_keys_reset();
    pf_setting_clear_overrides();
    FrmOps::TearDown();
  }
  // The script ends in a key the pointing must leave unread: the one read after it.
  static void keys(const char* script) { use_key_script(script); }
};

TEST_F(FrmPoint, WithoutArgumentsTellsWhetherAPointingRuns) {
  EXPECT_EQ(ok("I:0"), go("Указать()"));
  // Set by hand to stand for a pointing under way; a second one is then refused with 1912.
  ctrl.silent_mode = 1;
  EXPECT_EQ(fails(1912), go("Указать(\"где?\")"));
  ctrl.silent_mode = 0;
}

TEST_F(FrmPoint, ContainerAnswerIsTheSelectedFrameAndThePlaceIsRestored) {
  // One step back from box selects c. The z must still be there afterwards, which shows that the
  // pointing read no key beyond its ENTER.
  keys("{CTRL-LEFT}{ENTER}z");
  EXPECT_EQ(ok("F:c"), go("Указать(\"где?\", 12)"));
  EXPECT_EQ(root, frame_state.current_container);
  EXPECT_EQ(box, frame_state.selected_frame);
  EXPECT_EQ(box, root->content.child);
  EXPECT_EQ('z', kbd_get_key());
}

TEST_F(FrmPoint, AContainerWithoutChildrenIsRefusedUntilEsc) {
  FrameRecord* e = root->content.child = make_frame(root, VT_FRAME, "e");
  ASSERT_EQ(ok("F:e"), go("Войти(e)"));
  // With no child there is nothing to select, so both ENTERs are used up without an answer and ESC
  // ends the call with ERR_SILENT.
  frame_state.selected_frame = nullptr;
  keys("{ENTER}{ENTER}{ESC}z");
  EXPECT_EQ(fails(ERR_SILENT), go("Указать(\"где?\", 12, 0)"));
  EXPECT_EQ('z', kbd_get_key());
  EXPECT_EQ(e, frame_state.current_container);
}

TEST_F(FrmPoint, AnyTypeTakesTheFirstEnter) {
  // Three steps back from box pass c and b and reach a, and the single ENTER then answers.
  keys("{CTRL-LEFT}{CTRL-LEFT}{CTRL-LEFT}{ENTER}z");
  EXPECT_EQ(ok("F:a"), go("Указать(\"где?\")"));
  EXPECT_EQ('z', kbd_get_key());
  EXPECT_EQ(box, frame_state.selected_frame);
}

TEST_F(FrmPoint, AValueTypeIsNotAnsweredByAContainer) {
  // The same moves as in the test before, but with type 3 asked for the ENTER gives no answer and
  // the pointing goes on until ESC. Giving up restores the selection to box just as an answer
  // does.
  keys("{CTRL-LEFT}{CTRL-LEFT}{CTRL-LEFT}{ENTER}{ESC}z");
  EXPECT_EQ(fails(ERR_SILENT), go("Указать(\"где?\", 3)"));
  EXPECT_EQ('z', kbd_get_key());
  EXPECT_EQ(box, frame_state.selected_frame);
}

}  // namespace
