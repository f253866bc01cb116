// The frame tree: linking order of new frames, what creation leaves on failure, deletion and
// the selected frame, the validity check of deleted frames, name lookup along the scope chain
// and the shell, the action lists, and clearing by type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keycode.h"
#include "platform/pf_mem.h"

namespace {

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
std::string name_of(const FrameRecord* f) { return f ? reinterpret_cast<const char*>(f->name) : "-"; }

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_mem_init(256 * 1024);
    mem_reset();
    err_reset();
    ctrl_reset();
    txt_state_reset();
    frame_state_reset();
    root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0, 0, 0, 22, 80, 7);
    frame_state.root_frame = root;
  }
  void TearDown() override {
    frame_state_reset();
    err_reset();
  }

  FrameRecord* child(FrameRecord* parent, const char* name, uint8_t type = VT_FRAME) {
    return frame_create(parent, type, u(name), 0, 0, 0, 3, 10, 7);
  }
  std::vector<std::string> children(FrameRecord* c) {
    std::vector<std::string> out;
    for (FrameRecord* f = frame_first_child(c); f; f = f->next) out.push_back(name_of(f));
    return out;
  }
  uint32_t used_blocks() {
    MemStats s;
    mem_stats(&s);
    return s.used_blocks;
  }
  // A compiled formula of one item (and the end), as the action lists hold them.
  uint8_t* formula(uint8_t op) {
    auto* f = static_cast<uint8_t*>(mem_alloc(3));
    f[0] = 10;
    f[1] = op;
    f[2] = 0;
    return f;
  }

  FrameRecord* root = nullptr;
};

TEST_F(FrameTest, NewFramesGoRightAfterTheCurrentChild) {
  FrameRecord* c = child(root, "C");
  frame_state.current_container = c;
  FrameRecord* first = child(c, "first");
  EXPECT_EQ(first, frame_state.selected_frame);  // the container's first child
  child(c, "second");
  child(c, "third");
  EXPECT_EQ((std::vector<std::string>{"first", "third", "second"}), children(c));
  EXPECT_EQ(first, c->content.child);
  EXPECT_EQ(first, frame_state.selected_frame);
  EXPECT_EQ(c, first->parent);
  EXPECT_TRUE(c->flags & FRAME_REDRAW);
  // Under a container the user is not in, the selection stays.
  FrameRecord* other = child(root, "other");
  child(other, "x");
  EXPECT_EQ(first, frame_state.selected_frame);
}

TEST_F(FrameTest, CreationFillsTheRecord) {
  FrameRecord* f = frame_create(root, VT_STRING, u("s"), FRAME_OPEN | 2, -3, 5, 4, 20, 0x1E);
  EXPECT_EQ(VT_STRING, f->type);
  EXPECT_EQ(FRAME_OPEN | 2 | FRAME_CREATED | FRAME_REDRAW | FRAME_MODIFIED, f->flags);
  EXPECT_EQ(0xBF, f->display_format);
  EXPECT_EQ(-3, f->row);
  EXPECT_EQ(5, f->column);
  EXPECT_EQ(4, f->height);
  EXPECT_EQ(20, f->width);
  EXPECT_EQ(0x1E, f->colour);
  EXPECT_EQ(0, f->scroll_v);
  EXPECT_EQ(0, f->scroll_h);
  EXPECT_EQ(nullptr, f->content.any);
  EXPECT_EQ(nullptr, f->actions);
}

TEST_F(FrameTest, ContentByType) {
  struct Case { uint8_t type, result; bool text; };
  const Case cases[] = {
      {VT_EMPTY, VT_EMPTY, false},   {VT_NUMBER, VT_EMPTY, false},  // a number starts empty
      {VT_STRING, VT_STRING, false}, {VT_PICTURE, VT_PICTURE, true},
      {VT_TEXT, VT_TEXT, true},      {VT_FORMULA, VT_FORMULA, true},
      {VT_FRAME, VT_FRAME, false},
  };
  for (const Case& c : cases) {
    FrameRecord* f = child(root, "f", c.type);
    EXPECT_EQ(c.result, f->type) << int(c.type);
    EXPECT_EQ(c.text, f->content.any != nullptr) << int(c.type);
    EXPECT_EQ(nullptr, frame_first_child(f));  // a text is no child
    EXPECT_EQ(nullptr, frame_find_child(f, u("f")));
    if (c.text) {
      EXPECT_EQ(TXT_KIND, f->content.text->kind);
      EXPECT_EQ(c.type == VT_FORMULA ? 0x80 : 0x87, f->content.text->flags);
    }
    EXPECT_EQ(0, err_catch([&] { frame_delete(f); }));
  }
}

TEST_F(FrameTest, FailedCreationLeavesNothing) {
  FrameRecord* keep = child(root, "keep");
  FrameRecord* text = child(root, "text", VT_TEXT);
  uint32_t before = used_blocks();
  struct Case { FrameRecord* parent; uint8_t type; ErrorCode code; };
  const Case cases[] = {
      {root, VT_SET, 1212},  // set frames come from the database only
      {root, 1, 1212},
      {root, 13, 1212},
      {text, VT_FRAME, 1118},           // under a frame that is no container
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, err_catch([&] { child(c.parent, "bad", c.type); })) << int(c.type);
    EXPECT_EQ(before, used_blocks()) << int(c.type);
    EXPECT_EQ((std::vector<std::string>{"keep", "text"}), children(root));
  }
  // The first child of an empty container is forgotten again.
  FrameRecord* empty = child(root, "empty");
  frame_state.current_container = empty;
  EXPECT_EQ(1212, err_catch([&] { child(empty, "bad", VT_SET); }));
  EXPECT_EQ(nullptr, empty->content.child);
  EXPECT_EQ(nullptr, frame_state.selected_frame);
  (void)keep;
}

TEST_F(FrameTest, DeletingTheSelectedChildSelectsANeighbour) {
  FrameRecord* c = child(root, "C");
  frame_state.current_container = c;
  FrameRecord* a = child(c, "a");
  FrameRecord* b = child(c, "b");
  c->content.child = b;  // b current and selected: order a b
  frame_state.selected_frame = b;
  // The container is scrolled to the new selection.
  EXPECT_EQ(0, err_catch([&] { frame_delete(b); }));
  EXPECT_EQ(a, c->content.child);  // the previous sibling
  EXPECT_EQ(a, frame_state.selected_frame);
  FrameRecord* d = child(c, "d");  // order a d
  EXPECT_EQ(0, err_catch([&] { frame_delete(a); }));
  EXPECT_EQ(d, c->content.child);  // no previous: the next one
  EXPECT_EQ(d, frame_state.selected_frame);
  EXPECT_EQ(0, err_catch([&] { frame_delete(d); }));
  EXPECT_EQ(nullptr, c->content.child);
  EXPECT_EQ(nullptr, frame_state.selected_frame);
  EXPECT_TRUE(c->flags & FRAME_MODIFIED);
}

TEST_F(FrameTest, DeletingFreesEverythingTheFrameOwned) {
  FrameRecord* c = child(root, "C");
  uint32_t before = used_blocks();
  FrameRecord* t = child(c, "t", VT_TEXT);
  txt_insert_line(t->content.text, 0, u("line"));
  child(c, "n", VT_NUMBER);
  FrameRecord* sub = child(c, "sub");
  child(sub, "leaf", VT_FORMULA);
  frame_set_action(t, ACT_OPEN, formula(0xC0));
  frame_set_action(t, KEY_ENTER, formula(0xC0));
  ASSERT_EQ(0, err_catch([&] { frame_delete(t); }));
  ASSERT_EQ(0, err_catch([&] { frame_clear(c); }));
  EXPECT_EQ(before, used_blocks());
  EXPECT_EQ(nullptr, frame_first_child(c));
}

TEST_F(FrameTest, DeletedFramesAreRecognised) {
  EXPECT_EQ(1518, err_catch([&] { frame_check(nullptr); }));
  FrameRecord* f = child(root, "f");
  EXPECT_EQ(0, err_catch([&] { frame_check(f); }));
  frame_delete(f);
  EXPECT_EQ(1619, err_catch([&] { frame_check(f); }));
  // The freed block handed out again as something else is still no frame.
  void* reuse = mem_alloc(sizeof(FrameRecord));
  std::memset(reuse, 0, sizeof(FrameRecord));
  EXPECT_EQ(1619, err_catch([&] { frame_check(static_cast<FrameRecord*>(reuse)); }));
  EXPECT_EQ(1619, err_catch([&] { frame_check(f); }));
  EXPECT_EQ(1619, err_catch([&] { child(f, "under a deleted frame"); }));
  mem_free(reuse);
  FrameRecord* g = child(root, "g");
  g->type = 13;
  EXPECT_EQ(1719, err_catch([&] { frame_check(g); }));
  g->type = VT_FRAME;
}

TEST_F(FrameTest, LookupGoesUpTheScopeThenTheShell) {
  FrameRecord* a = child(root, "A");
  FrameRecord* b = child(a, "B");
  FrameRecord* x_in_a = child(a, "X");
  FrameRecord* x_top = child(root, "X");
  FrameRecord* y_top = child(root, "Y");
  FrameRecord* shell = frame_create(nullptr, VT_FRAME, "KOR"_cp, 0, 0, 0, 22, 80, 7);
  frame_state.shell_frame = shell;
  FrameRecord* y_shell = child(shell, "Y");
  FrameRecord* z_shell = child(shell, "Z");
  FrameRecord* kor = frame_create(root, VT_FRAME, "Кор"_cp, 0, 0, 0, 1, 1, 7);
  frame_state.scope_frame = b;

  struct Case { const char* name; FrameRecord* found; };
  const Case cases[] = {
      {"X", x_in_a},          // the nearest scope first
      {"A", a},               // found among the root's children
      {"Y", y_top},           // the scope's tree before the shell
      {"Z", z_shell},         // then the shell's children
      {"z", nullptr},         // case matters
      {"KOR", nullptr},       // the shell is no child of anything
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.found, frame_find(u(c.name))) << c.name;
  EXPECT_EQ(kor, frame_find("Кор"_cp));  // a frame of that name comes first
  EXPECT_EQ(root, frame_find("ВОРЛАН"_cp));
  frame_state.scope_frame = shell;
  EXPECT_EQ(y_shell, frame_find(u("Y")));
  EXPECT_EQ(shell, frame_find("Кор"_cp));
  EXPECT_EQ(nullptr, frame_find(u("X")));
  // A scope that was deleted is not walked.
  frame_state.scope_frame = b;
  frame_delete(b);
  EXPECT_EQ(a, frame_state.scope_frame);  // the anchor moved to the parent
  FrameRecord* stale = x_in_a;
  frame_delete(x_in_a);
  EXPECT_EQ(z_shell, frame_find_from(stale, u("Z")));
  (void)x_top;
}

TEST_F(FrameTest, ActionLists) {
  FrameRecord* f = child(root, "f");
  uint8_t* open1 = formula(0xC0);
  uint8_t* key = formula(0xC0);
  uint8_t* open2 = formula(0xC0);
  frame_set_action(f, ACT_OPEN, open1);
  frame_set_action(f, KEY_F1, key);
  f->flags = 0;
  EXPECT_EQ(open1, frame_get_action(f, ACT_OPEN));
  frame_set_action(f, ACT_OPEN, open2);  // replaces and moves to the end
  EXPECT_TRUE(f->flags & FRAME_MODIFIED);
  EXPECT_EQ(open2, frame_get_action(f, ACT_OPEN));
  ASSERT_NE(nullptr, f->actions);
  EXPECT_EQ(KEY_F1, f->actions->number);
  EXPECT_EQ(ACT_OPEN, f->actions->next->number);
  EXPECT_EQ(nullptr, f->actions->next->next);
  frame_set_action(f, KEY_F1, key);  // the same value again: kept, moved
  EXPECT_EQ(key, frame_get_action(f, KEY_F1));
  EXPECT_EQ(KEY_F1, f->actions->next->number);
  frame_set_action(f, KEY_F1, nullptr);  // deletes
  EXPECT_EQ(nullptr, frame_get_action(f, KEY_F1));
  frame_delete_action(f, ACT_CLOSE);  // none: nothing happens
  // A field binding is a number in the pointer, never freed.
  frame_set_action(f, ACT_FIELD_BINDING, reinterpret_cast<void*>(uintptr_t{0x00100304}));
  frame_delete_action(f, ACT_FIELD_BINDING);
  // Numbers the list does not know fail the internal check and stay.
  frame_set_action(f, 40, reinterpret_cast<void*>(uintptr_t{1}));
  EXPECT_EQ(ERR_SILENT, err_catch([&] { frame_delete_action(f, 40); }));
  EXPECT_NE(nullptr, frame_get_action(f, 40));
  (void)open1;
}

TEST_F(FrameTest, SetCursorsGoThroughTheDatabase) {
  FrameRecord* f = child(root, "f");
  void* cursor = mem_alloc(22);
  frame_set_action(f, ACT_SET_CURSOR, cursor);
  EXPECT_EQ(ERR_NOT_BUILT, err_catch([&] { frame_delete_action(f, ACT_SET_CURSOR); }));
  EXPECT_EQ(cursor, frame_get_action(f, ACT_SET_CURSOR));
  static void* freed;
  ctrl_hooks.set_free = [](SetCursor* s) {
    freed = s;
    mem_free(s);
  };
  frame_delete_action(f, ACT_SET_CURSOR);
  ctrl_hooks.set_free = nullptr;
  EXPECT_EQ(cursor, freed);
  EXPECT_EQ(nullptr, frame_get_action(f, ACT_SET_CURSOR));
}

// Clearing, emptying or deleting a tree that holds the current container is refused before any
// frame of it goes: those before the container's branch as much as those after it.
TEST_F(FrameTest, ATreeHoldingTheCurrentContainerIsRefusedWhole) {
  FrameRecord* top = child(root, "top");
  FrameRecord* first = child(top, "first", VT_STRING);
  first->content.string = util_str_dup(u("kept"));
  FrameRecord* branch = top->content.child = child(top, "branch");
  FrameRecord* last = child(top, "last");
  FrameRecord* cur = child(branch, "cur");
  child(cur, "inside");
  frame_state.current_container = cur;
  const uint32_t blocks = used_blocks();
  struct {
    const char* what;
    void (*run)(FrameRecord*);
    FrameRecord* frame;
  } cases[] = {
      {"frame_clear of the root", frame_clear, root},
      {"frame_clear", frame_clear, top},
      {"frame_destroy_content", frame_destroy_content, top},
      {"frame_delete", frame_delete, top},
      {"frame_delete of the branch", frame_delete, branch},
  };
  for (auto& k : cases) {
    top->flags = branch->flags = 0;
    EXPECT_EQ(1418, err_catch([&] { k.run(k.frame); })) << k.what;
    EXPECT_EQ((std::vector<std::string>{"first", "branch", "last"}), children(top)) << k.what;
    EXPECT_EQ((std::vector<std::string>{"inside"}), children(cur)) << k.what;
    EXPECT_STREQ("kept", reinterpret_cast<const char*>(first->content.string)) << k.what;
    EXPECT_EQ(0, top->flags | branch->flags) << k.what;
    EXPECT_EQ(blocks, used_blocks()) << k.what;
  }
  EXPECT_TRUE(frame_is_live(last));
  frame_state.current_container = root;
  frame_delete(top);  // out of it, the tree goes whole
  EXPECT_FALSE(frame_is_live(last));
  EXPECT_EQ(std::vector<std::string>{}, children(root));
}

TEST_F(FrameTest, ClearingByType) {
  FrameRecord* c = child(root, "C");
  frame_state.current_container = c;
  EXPECT_EQ(1418, err_catch([&] { frame_clear(c); }));
  EXPECT_EQ(1518, err_catch([&] { frame_clear(nullptr); }));
  frame_state.current_container = root;

  FrameRecord* n = child(c, "n", VT_NUMBER);
  n->type = VT_NUMBER;
  n->content.number = mem_new<double>(2.5);
  frame_clear(n);
  EXPECT_EQ(VT_EMPTY, n->type);
  EXPECT_EQ(nullptr, n->content.any);

  FrameRecord* s = child(c, "s", VT_STRING);
  s->content.string = util_str_dup(u("abc"));
  s->flags = 0;
  frame_clear(s);
  EXPECT_EQ(nullptr, s->content.any);
  EXPECT_EQ(FRAME_MODIFIED | FRAME_REDRAW, s->flags);

  FrameRecord* t = child(c, "t", VT_TEXT);
  TextObject* text = t->content.text;
  txt_insert_line(text, 0, u("a"));
  frame_clear(t);
  EXPECT_EQ(text, t->content.text);  // the object stays, empty
  EXPECT_EQ(0, txt_line_count(text));

  FrameRecord* fm = child(c, "fm", VT_FORMULA);
  txt_free(fm->content.text);
  fm->content.formula = formula(0xC0);
  frame_clear(fm);
  ASSERT_NE(nullptr, fm->content.text);
  EXPECT_EQ(TXT_KIND, fm->content.text->kind);

  FrameRecord* odd = child(c, "odd");
  odd->type = 1;
  EXPECT_EQ(ERR_SILENT, err_catch([&] { frame_clear(odd); }));
  EXPECT_EQ(VT_FRAME, odd->type);

  frame_destroy_content(t);
  EXPECT_EQ(VT_FRAME, t->type);
  EXPECT_EQ(nullptr, t->content.any);
}

// The clearing action of a child deletes a sibling while their container is being cleared.
FrameRecord* victim;
void delete_victim() {
  if (victim && frame_is_live(victim)) frame_delete(victim);
  victim = nullptr;
  stack_push_integer(0);
}

TEST_F(FrameTest, ClearActionThatDeletesASiblingDuringClearing) {
  constexpr uint8_t op = 240;
  OpHandler saved = operation_table[op];
  exec_register(op, delete_victim);
  FrameRecord* c = child(root, "C");
  FrameRecord* a = child(c, "a");
  child(c, "b");
  victim = child(c, "v");  // order a v b
  frame_set_action(a, ACT_CLEAR, formula(op));
  ErrorCode code = err_catch([&] { frame_clear(c); });
  exec_register(op, saved);
  EXPECT_EQ(0, code);
  EXPECT_EQ(nullptr, frame_first_child(c));
  EXPECT_EQ(nullptr, victim);  // the action ran
}

TEST_F(FrameTest, DeletingTheShellForgetsTheAnchor) {
  FrameRecord* shell = frame_create(nullptr, VT_FRAME, "KOR"_cp, 0, 0, 0, 22, 80, 7);
  frame_state.shell_frame = shell;
  frame_delete(shell);
  EXPECT_EQ(nullptr, frame_state.shell_frame);
  EXPECT_EQ(nullptr, frame_find("Кор"_cp));
}

}  // namespace
