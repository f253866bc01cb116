// Assignment and the frame attributes run from formula text: Присв into Блок variables, frames
// and cell ranges, Извлечь, Имя, Кайма, ПозСтр and ПозСтлб, Высота and Ширина, Цвет,
// Модифицирована, ОпрФунк and ОтмФунк.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frm_fixture.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_run.h"
#include "kernel/vs_tbl.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"

using namespace frm_test;

namespace {

class FrmAttr : public frm_test::FrmTree {
 protected:
  void SetUp() override { build_tree(true); }
  void check_all(std::initializer_list<std::pair<const char*, Outcome>> cases) {
    for (auto& k : cases) EXPECT_EQ(k.second, go(k.first)) << k.first;
  }
  FrameRecord* text_frame(const std::string& name, const Lines& lines) {
    FrameRecord* t = root->content.child = make_frame(root, VT_TEXT, name);
    txt_free(t->content.text);
    t->content.text = make_text(lines);
    return t;
  }
  static std::string str(const FrameRecord* f) { return utf(f->content.string); }
};

// --- Присв ---------------------------------------------------------------------------------

TEST_F(FrmAttr, AssignToBlockVariables) {
  check_all({
      {"Присв(1, 5)", fails(4817)},
      {"Блок(2, Присв(3, 1))", fails(4817)},
      {"Блок(2, Присв(0, 1))", fails(4817)},
      {"Блок(2, Присв(2.0, \"x\"); Пер(2))", ok("S:x")},
      {"Блок(2, Присв(2.9, 4); Пер(2))", ok("I:4")},  // the number is truncated to 2
      {"Блок(1, Присв(1, Извлечь(\"abcd\")))", ok("S:abcd")},
      {"Блок(1, Присв(1, 7); Присв(1, Пер(1) + 1); Пер(1))", ok("N:8")},
      // The variable's own string assigned back to it: kept, never freed.
      {"Блок(1, Присв(1, Извлечь(\"abc\")); Присв(1, Пер(1)); Пер(1))", ok("S:abc")},
      // A frame is held as a frame, not as its value.
      {"Блок(1, Присв(1, b); Пер(1))", ok("F:b")},
  });
}

TEST_F(FrmAttr, AssignTargetsThatAreNoPlace) {
  check_all({
      {"Присв(\"nothing\", 1)", fails(4912)},
      {"Присв(Ничего(), 1)", fails(5111)},
      {"Присв(b, Ничего())", fails(5011)},
      {"Присв(b, box)", fails(5011)},  // a container gives ПУСТО
      {"Присв(b, a)", fails(5011)},
  });
  EXPECT_EQ(VT_NUMBER, b->type);
  EXPECT_EQ(2.5, *b->content.number);
}

TEST_F(FrmAttr, AssignToFramesSetsTheirType) {
  FrameRecord* t = text_frame("t", {"строка"});
  EXPECT_EQ(ok("N:3"), go("Присв(t, 3)"));
  EXPECT_EQ(VT_NUMBER, t->type);
  EXPECT_EQ(3.0, *t->content.number);
  EXPECT_EQ(ok("N:42"), go("Присв(\"a\", 42)"));  // a name, and an integer stored as a number
  ASSERT_EQ(VT_NUMBER, a->type);
  EXPECT_EQ(42.0, *a->content.number);
  EXPECT_EQ(ok("S:xy"), go("Присв(b, Извлечь(\"xy\"))"));
  ASSERT_EQ(VT_STRING, b->type);
  EXPECT_EQ("xy", str(b));
  EXPECT_EQ(ok("S:абв"), go("Присв(a, c)"));  // a frame gives what it holds, copied
  EXPECT_EQ("абв", str(a));
  EXPECT_NE(a->content.string, c->content.string);
  // A container becomes a value frame: its children go.
  EXPECT_EQ(ok("N:1"), go("Присв(box, 1)"));
  EXPECT_EQ(VT_NUMBER, box->type);
  EXPECT_FALSE(frame_is_live(inner));
}

TEST_F(FrmAttr, AssignAFrameToItselfKeepsItsValue) {
  uint32_t before = used_bytes();
  EXPECT_EQ(ok("S:абв"), go("Присв(c, c)"));
  ASSERT_EQ(VT_STRING, c->type);
  EXPECT_EQ("абв", str(c));
  FrameRecord* t = text_frame("t", {"один", "два"});
  uint32_t with_text = used_bytes();
  EXPECT_EQ(ok("T"), go("Присв(t, t)"));
  ASSERT_EQ(VT_TEXT, t->type);
  EXPECT_EQ((Lines{"один", "два"}), lines_of(t->content.text));
  EXPECT_EQ(with_text, used_bytes());
  EXPECT_LT(before, with_text);
}

// Блок makes its result owned, as a call does: a frame it gives still lends what it holds, so
// the text is copied into the target and the frame keeps its own.
TEST_F(FrmAttr, AFrameGivenByABlockLendsItsText) {
  FrameRecord* t = text_frame("t", {"один", "два"});
  uint32_t before = used_bytes();
  EXPECT_EQ(ok("T"), go("Извлечь(Блок(1, Присв(1, t); Пер(1)))"));
  EXPECT_EQ(before, used_bytes());
  EXPECT_EQ((Lines{"один", "два"}), lines_of(t->content.text));
  EXPECT_EQ(ok("T"), go("Присв(a, Блок(1, Присв(1, t); Пер(1)))"));
  ASSERT_EQ(VT_TEXT, a->type);
  EXPECT_NE(a->content.text, t->content.text);
  EXPECT_EQ((Lines{"один", "два"}), lines_of(a->content.text));
}

TEST_F(FrmAttr, AssignRefusesTheFramesTheUserIsIn) {
  ASSERT_EQ(ok("F:box"), go("Войти(box)"));
  EXPECT_EQ(fails(1418), go("Присв(ВнешРамка(), 1)"));
  EXPECT_EQ(fails(1418), go("Присв(box, 1)"));
  EXPECT_TRUE(frame_is_live(inner));
  EXPECT_EQ(VT_FRAME, root->type);
}

TEST_F(FrmAttr, AssignRunsTheAssignAction) {
  frame_set_action(b, ACT_ASSIGN, compile_lines({"Уничтожить(a)"}));
  EXPECT_EQ(ok("N:9"), go("Присв(b, 9)"));
  EXPECT_FALSE(frame_is_live(a));
  // An action that assigns its frame again: the result is what the frame holds at the end,
  // never the string the action freed.
  frame_set_action(c, ACT_ASSIGN, compile_lines({"Если(c = \"x\", Присв(c, Извлечь(\"zz\")), 0)"}));
  EXPECT_EQ(ok("S:zz"), go("Присв(c, Извлечь(\"x\"))"));
  EXPECT_EQ("zz", str(c));
  // An error of the action leaves the value stored.
  frame_set_action(b, ACT_ASSIGN, compile_lines({"Ошибка(4012)"}));
  EXPECT_EQ(fails(4012), go("Присв(b, 11)"));
  EXPECT_EQ(11.0, *b->content.number);
}

// --- Извлечь ---------------------------------------------------------------------------------

TEST_F(FrmAttr, Extract) {
  check_all({
      {"Извлечь(b)", ok("N:2.5")},
      {"Извлечь(c)", ok("S:абв")},
      {"Извлечь(\"c\")", ok("S:c")},  // a string is a value of its own
      {"Извлечь(5)", ok("I:5")},
      {"Извлечь(c, 1)", ok("S:абв")},
      {"Извлечь(box)", ok("E")},
      {"Извлечь(c, \"x\")", fails(18211)},
      {"Извлечь()", fails(18310)},
  });
  // The string taken is a copy: assigning the frame afterwards leaves it.
  EXPECT_EQ(ok("S:абв"), go("Блок(1, Присв(1, Извлечь(c)); Присв(c, 1); Пер(1))"));
}

// --- Имя, Кайма ----------------------------------------------------------------------------------

TEST_F(FrmAttr, NameOfFrames) {
  a->flags = 0;
  root->flags = 0;
  EXPECT_EQ(ok("S:a"), go("Имя(a)"));
  EXPECT_EQ(ok("F:новое"), go("Имя(a, Извлечь(\"новое\"))"));
  EXPECT_EQ("новое", utf(a->name));
  EXPECT_EQ(FRAME_MODIFIED | FRAME_REDRAW, a->flags);
  EXPECT_EQ(FRAME_REDRAW, root->flags);
  EXPECT_EQ(a, frame_find("новое"_cp));
  EXPECT_EQ(fails(18310), go("Имя(b, 1, 2, 3)"));
  EXPECT_EQ(fails(18310), go("Имя()"));
}

TEST_F(FrmAttr, NameRenamesFiles) {
  char tmpl[] = "/tmp/frm_attr_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string dir = tmpl;
  pf_setting_override("VOR_DRIVE_C", dir.c_str());
  pf_drives_init();
  std::ofstream(dir + "/OLD.TXT") << "x";
  std::ofstream(dir + "/TAKEN.TXT") << "y";
  EXPECT_EQ(ok("I:1"), go("Имя(\"old.txt\", \"new.txt\", 0)"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/new.txt"));  // spelled as given
  EXPECT_EQ(ok("I:0"), go("Имя(\"old.txt\", \"other.txt\", 0)"));
  // An existing target is refused, as DOS did, and keeps its data.
  EXPECT_EQ(ok("I:0"), go("Имя(\"new.txt\", \"taken.txt\", 0)"));
  std::ifstream in(dir + "/TAKEN.TXT");
  EXPECT_EQ('y', in.get());
  pf_setting_clear_overrides();
  pf_drives_init();
  std::filesystem::remove_all(dir);
}

TEST_F(FrmAttr, Border) {
  b->flags = FRAME_OPEN;
  root->flags = 0;
  EXPECT_EQ(ok("F:b"), go("Кайма(b, ДВОЙНАЯ)"));
  EXPECT_EQ(FRAME_OPEN | 2 | FRAME_CREATED | FRAME_REDRAW | FRAME_MODIFIED, b->flags);
  EXPECT_EQ(FRAME_REDRAW, root->flags);
  EXPECT_EQ(ok("I:2"), go("Кайма(b)"));
  EXPECT_EQ(ok("F:b"), go("Кайма(b, 13)"));  // the low three bits: single line with title
  EXPECT_EQ(ok("I:5"), go("Кайма(b)"));
  EXPECT_EQ(fails(18211), go("Кайма(5)"));
}

// --- ПозСтр, ПозСтлб --------------------------------------------------------------------------

TEST_F(FrmAttr, RowAndColumn) {
  check_all({
      {"ПозСтр(Ничего())", ok("I:1")},
      {"ПозСтлб(Ничего())", ok("I:1")},
      {"ПозСтр(b)", ok("I:7")},
      {"ПозСтлб(\"b\")", ok("I:4")},
      {"ПозСтр(5)", fails(3511)},
      {"ПозСтлб(\"nothing\")", fails(3711)},
      {"ПозСтр(b, 1, 2)", fails(18310)},
  });
  root->flags = 0;
  EXPECT_EQ(ok("F:b"), go("ПозСтр(b, -3)"));
  EXPECT_EQ(-3, b->row);
  EXPECT_EQ(FRAME_REDRAW, root->flags & FRAME_REDRAW);
  EXPECT_EQ(ok("F:b"), go("ПозСтлб(b, 30)"));
  EXPECT_EQ(30, b->column);
}

TEST_F(FrmAttr, RowAndColumnOfTheCurrentWindow) {
  scr_window_reset();
  scr_define_window(nullptr, 0, 10, 12, 3, 20, 7, 10, 12, 12, 31, 10, 12, 12, 31);
  vs_state.status_line_on = false;
  EXPECT_EQ(ok("I:8"), go("ПозСтр()"));
  EXPECT_EQ(ok("I:12"), go("ПозСтлб()"));
  vs_state.status_line_on = true;
  EXPECT_EQ(ok("I:7"), go("ПозСтр()"));
  vs_state.status_line_on = false;
}

// --- Высота, Ширина ----------------------------------------------------------------------------

TEST_F(FrmAttr, HeightAndWidthOfFrames) {
  check_all({
      {"Высота(b)", ok("I:1")},
      {"Ширина(b)", ok("I:10")},
      {"Высота(b, 0)", ok("F:b")},
      {"Высота(b)", ok("I:1")},
      {"Высота(b, 300)", ok("F:b")},
      {"Высота(b)", ok("I:255")},
      {"Ширина(b, -5)", ok("F:b")},
      {"Ширина(b)", ok("I:1")},
      {"Ширина(b, 70)", ok("F:b")},
      {"Ширина(b)", ok("I:70")},
      {"Высота(b, 1, 2)", fails(18310)},
      {"Высота()", fails(18310)},
      {"Ширина()", fails(18310)},
      {"Высота(5)", fails(18211)},
  });
  EXPECT_EQ(FRAME_CREATED | FRAME_REDRAW | FRAME_MODIFIED,
            b->flags & (FRAME_CREATED | FRAME_REDRAW | FRAME_MODIFIED));
}

// --- Цвет ------------------------------------------------------------------------------------

TEST_F(FrmAttr, ColourOfFramesAndLines) {
  root->flags = 0;
  b->flags = 0;
  EXPECT_EQ(ok("F:b"), go("Цвет(b, 286)"));  // the low eight bits
  EXPECT_EQ(30, b->colour);
  EXPECT_EQ(FRAME_MODIFIED | FRAME_REDRAW, b->flags);
  EXPECT_EQ(0, root->flags);  // no parent redraw
  EXPECT_EQ(ok("I:30"), go("Цвет(b)"));
  disp_state.message_attr = 0x1F;
  disp_state.hint_attr = 0x2E;
  disp_state.status_attr = 0x3D;
  check_all({
      {"Цвет(1)", ok("I:31")},
      {"Цвет(2)", ok("I:46")},
      {"Цвет(9)", ok("I:61")},
      {"Цвет(0)", ok("I:61")},
      {"Цвет(\"nothing\")", fails(18211)},
  });
  scr_state.display_adapter = SCR_VGA;
  vs_options.mono_attributes = false;
  EXPECT_EQ(ok("E"), go("Цвет(112, 113, 114)"));
  EXPECT_EQ(ok("I:113"), go("Цвет(2)"));
  // On the monochrome adapter they all stay 07h.
  scr_state.display_adapter = SCR_MDA;
  EXPECT_EQ(ok("E"), go("Цвет(112, 113, 114)"));
  EXPECT_EQ(ok("I:7"), go("Цвет(1)"));
  disp_state_reset();
}

// --- Модифицирована ----------------------------------------------------------------------------

TEST_F(FrmAttr, ModifiedOverATree) {
  EXPECT_EQ(ok("F:ВОРЛАН"), go("Модифицирована(ВнешРамка(), 0)"));
  for (FrameRecord* f : {root, a, b, c, box, inner}) EXPECT_EQ(0, f->flags & FRAME_MODIFIED);
  check_all({
      {"Модифицирована(ВнешРамка())", ok("I:0")},
      {"Модифицирована(box.inner, 1)", ok("F:inner")},
      {"Модифицирована(ВнешРамка())", ok("I:1")},
      {"Модифицирована(box)", ok("I:1")},
      {"Модифицирована(a)", ok("I:0")},
      {"Модифицирована(box, 1)", ok("F:box")},
      {"Модифицирована(a, 0)", ok("F:a")},
      {"Модифицирована(box)", ok("I:1")},
  });
  // Setting marks the frame only; clearing takes the whole subtree.
  EXPECT_EQ(0, root->flags & FRAME_MODIFIED);
  EXPECT_EQ(ok("F:box"), go("Модифицирована(box, 0)"));
  EXPECT_EQ(0, inner->flags & FRAME_MODIFIED);
  EXPECT_EQ(ok("I:0"), go("Модифицирована(ВнешРамка())"));
}

// --- ОпрФунк, ОтмФунк --------------------------------------------------------------------------

TEST_F(FrmAttr, DefineFunction) {
  FrameRecord* good = text_frame("good", {"1 + 2"});
  FrameRecord* bad = text_frame("bad", {"1 +"});
  EXPECT_EQ(ok("I:1"), go("ОпрФунк(good)"));
  EXPECT_EQ(VT_FORMULA, good->type);
  ASSERT_NE(nullptr, good->content.formula);
  EXPECT_EQ(VT_FORMULA, good->content.formula[0]);
  EXPECT_EQ(ok("N:3"), go("good()"));
  EXPECT_EQ(ok("I:1"), go("ОпрФунк(good)"));  // a formula stays
  EXPECT_EQ(ok("I:0"), go("ОпрФунк(bad)"));
  EXPECT_EQ(VT_FORMULA, bad->type);
  ASSERT_NE(nullptr, bad->content.text);
  EXPECT_EQ(TXT_KIND, bad->content.text->kind);
  EXPECT_EQ(fails(5212), go("ОпрФунк(b)"));
  EXPECT_EQ(fails(5512), go("ОтмФунк(good)"));
  EXPECT_EQ(fails(18310), go("ОтмФунк()"));
}

// A function frame cannot replace or clear itself while its formula runs: the code would be
// freed under the executor. Outside the call, or for another frame, both work.
TEST_F(FrmAttr, ARunningFunctionFrameKeepsItsFormula) {
  FrameRecord* self = text_frame("self", {"Присв(self, 5)"});
  FrameRecord* wipe = text_frame("wipe", {"Очистить(wipe)"});
  FrameRecord* outer = text_frame("outer", {"Если(1, hit(), 0)"});
  text_frame("hit", {"Присв(outer, 5)"});
  text_frame("other", {"Присв(b, 7)"});
  for (const char* f : {"ОпрФунк(self)", "ОпрФунк(wipe)", "ОпрФунк(outer)", "ОпрФунк(hit)",
                        "ОпрФунк(other)"})
    ASSERT_EQ(ok("I:1"), go(f)) << f;
  EXPECT_EQ(fails(1418), go("self()"));
  EXPECT_EQ(fails(1418), go("wipe()"));
  EXPECT_EQ(fails(1418), go("outer()"));  // outer's code runs below the call of hit
  for (FrameRecord* f : {self, wipe, outer}) {
    EXPECT_EQ(VT_FORMULA, f->type) << utf(f->name);
    EXPECT_EQ(VT_FORMULA, f->content.formula[0]) << utf(f->name);
  }
  EXPECT_EQ(ok("N:7"), go("other()"));
  EXPECT_EQ(ok("N:5"), go("hit()"));  // outer does not run now
  EXPECT_EQ(VT_NUMBER, outer->type);
  // An action run from inside a function: the function's code still runs below the action.
  FrameRecord* opener = text_frame("opener", {"Открыть(a); 1"});
  ASSERT_EQ(ok("I:1"), go("ОпрФунк(opener)"));
  frame_set_action(a, ACT_OPEN, compile_lines({"Очистить(opener)"}));
  EXPECT_EQ(fails(1418), go("opener()"));
  EXPECT_EQ(VT_FORMULA, opener->content.formula[0]);
}

// --- cell ranges -----------------------------------------------------------------------------

// A range of the test's table, pushed by an operation of its own: the four corners.
TableHeader* range_table = nullptr;
constexpr uint8_t OP_RANGE = 250;
void op_test_range() {
  args_take(1, 4, VT_INTEGER, VT_INTEGER, VT_INTEGER, VT_INTEGER);
  SlotValue* a = ctrl.argument_area;
  stack_push_range(CellRange{range_table, a[0].integer, a[1].integer, a[2].integer, a[3].integer});
}
Code R(int r1, int c1, int r2, int c2) {
  return call(OP_RANGE, {I(static_cast<int16_t>(r1)), I(static_cast<int16_t>(c1)),
                         I(static_cast<int16_t>(r2)), I(static_cast<int16_t>(c2))});
}

class FrmTable : public FrmAttr {
 protected:
  FrameRecord* tab = nullptr;
  TableHeader* t = nullptr;
  void SetUp() override {
    FrmAttr::SetUp();
    tbl_view_reset();
    exec_register(OP_RANGE, op_test_range);
    tab = root->content.child = make_frame(root, VT_RANGE, "tab");
    t = range_table = tab->content.table;
    ASSERT_NE(nullptr, t);
    tbl_ensure_cell(t, 1, 1);
  }
  void TearDown() override {
    tbl_view_reset();
    FrmAttr::TearDown();
  }
  std::string cell_text(int16_t row, int16_t col) {
    const TableCell* cell = tbl_cell_at(t, row, col);
    if (!cell) return "none";
    switch (tbl_cell_kind(*cell)) {
      case VT_STRING: return "S:" + utf(cell->value.string);
      case VT_NUMBER: return "N:" + std::to_string(static_cast<int>(cell->value.number));
      case VT_EMPTY: return "E";
      default: return "kind " + std::to_string(tbl_cell_kind(*cell));
    }
  }
};

TEST_F(FrmTable, FrameOfARangeIsTheTablesOwner) {
  EXPECT_EQ(ok("F:tab"), run(call("Рамка", {R(0, 0, 1, 1)})));
}

TEST_F(FrmTable, HeightOfRowRanges) {
  EXPECT_EQ(ok("I:4"), run(call("Высота", {R(0, 0, 3, 0)})));  // rows past the table count 1
  tab->flags = 0;
  t->redraw_mask = 0;
  EXPECT_EQ(ok("type 11"), run(call("Высота", {R(1, 0, 3, 1), I(100)})));
  EXPECT_EQ(4, t->rows);  // grown to the range's last row
  EXPECT_EQ(80, tbl_row_height(t, 1));
  EXPECT_EQ(80, tbl_row_height(t, 3));
  EXPECT_EQ(1, tbl_row_height(t, 0));
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  EXPECT_EQ(FRAME_MODIFIED, tab->flags & FRAME_MODIFIED);
  EXPECT_EQ(ok("I:241"), run(call("Высота", {R(0, 0, 3, 0)})));
  EXPECT_EQ(ok("type 11"), run(call("Высота", {R(2, 0, 2, 0), I(-3)})));
  EXPECT_EQ(0, tbl_row_height(t, 2));
  // Heights of every row of a full table stay within the integers of the language.
  EXPECT_EQ(ok("type 11"), run(call("Высота", {R(0, 0, 998, 0), I(80)})));
  EXPECT_EQ(ok("I:32767"), run(call("Высота", {R(0, 0, 998, 0)})));
  EXPECT_EQ(fails(18310), run(call("Высота", {R(0, 0, 0, 0), I(1), I(2)})));
}

TEST_F(FrmTable, RowAndColumnOfARangeInTheLayout) {
  frame_state.current_container = tab;
  tbl_view.table = t;
  for (int i = 0; i < TBL_ROW_SLOTS; i++) tbl_view.row_line[i] = i < 3 ? static_cast<int16_t>(5 + i) : -1;
  for (int i = 0; i < TBL_COL_SLOTS; i++) tbl_view.col_pos[i] = i < 2 ? static_cast<int16_t>(4 + 9 * i) : -1;
  tbl_ensure_cell(t, 20, 20);
  t->title_rows = 1;
  t->first_row = 5;
  t->title_cols = 0;
  t->first_col = 3;
  struct {
    Code code;
    Outcome want;
  } cases[] = {
      {call("ПозСтр", {R(0, 3, 0, 3)}), ok("I:5")},   // the title row
      {call("ПозСтр", {R(5, 3, 9, 3)}), ok("I:6")},   // the first scrolled row
      {call("ПозСтр", {R(6, 3, 6, 3)}), ok("I:7")},
      {call("ПозСтр", {R(2, 3, 2, 3)}), ok("I:-1")},  // scrolled out above
      {call("ПозСтр", {R(7, 3, 7, 3)}), ok("I:-1")},  // past the laid-out rows
      {call("ПозСтр", {R(900, 3, 900, 3)}), ok("I:-1")},
      {call("ПозСтлб", {R(0, 3, 0, 3)}), ok("I:4")},
      {call("ПозСтлб", {R(0, 4, 0, 4)}), ok("I:13")},
      {call("ПозСтлб", {R(0, 0, 0, 0)}), ok("I:-1")},
      {call("ПозСтлб", {R(0, 5, 0, 5)}), ok("I:-1")},
  };
  for (auto& k : cases) EXPECT_EQ(k.want, run(k.code));
  // A layout made for another table says nothing about this one.
  tbl_view.table = nullptr;
  EXPECT_EQ(ok("I:-1"), run(call("ПозСтр", {R(0, 3, 0, 3)})));
  frame_state.current_container = root;
  EXPECT_EQ(fails(3425), run(call("ПозСтр", {R(0, 0, 0, 0)})));
  EXPECT_EQ(fails(3625), run(call("ПозСтлб", {R(0, 0, 0, 0)})));
}

TEST_F(FrmTable, AssignToARangeGrowsTheTableAndEmptiesTheCellsFirst) {
  TableCell* first = tbl_cell_at(t, 0, 0);
  first->value.number = 7;
  tbl_cell_set_kind(*first, VT_NUMBER);
  first->formula = compile_lines({"1"});
  EXPECT_EQ(ok("N:5"), run(call("Присв", {R(0, 0, 4, 2), N(5)})));
  EXPECT_EQ(5, t->rows);
  EXPECT_EQ(3, t->cols);
  EXPECT_EQ("N:5", cell_text(4, 2));
  EXPECT_EQ(nullptr, tbl_cell_at(t, 0, 0)->formula);
}

TEST_F(FrmTable, AssignToARangeFillsEveryCell) {
  tab->flags = 0;
  t->changed = 0;
  EXPECT_EQ(ok("I:5"), run(call("Присв", {R(0, 0, 2, 2), I(5)})));
  EXPECT_EQ(3, t->rows);
  for (int16_t r = 0; r < 3; r++)
    for (int16_t c = 0; c < 3; c++) EXPECT_EQ("N:5", cell_text(r, c));
  EXPECT_EQ(1, t->changed);
  EXPECT_EQ(FRAME_MODIFIED, tab->flags & FRAME_MODIFIED);
  // A computed string: the first cell takes it, the others copy it; the result borrows it.
  uint32_t before = used_bytes();
  EXPECT_EQ(ok("S:abc"), run(call("Присв", {R(0, 0, 1, 2), call("Извлечь", {S("abc")})})));
  for (int16_t r = 0; r < 2; r++)
    for (int16_t c = 0; c < 3; c++) EXPECT_EQ("S:abc", cell_text(r, c));
  EXPECT_NE(tbl_cell_at(t, 0, 0)->value.string, tbl_cell_at(t, 1, 0)->value.string);
  EXPECT_LT(before, used_bytes());
}

TEST_F(FrmTable, AssignFromACellOfTheRangeCopiesBeforeEmptying) {
  TableCell* first = tbl_cell_at(t, 0, 0);
  first->value.string = util_str_dup("свой"_cp);
  tbl_cell_set_kind(*first, VT_STRING);
  first->formula = compile_lines({"1"});
  EXPECT_EQ(ok("S:свой"), run(call("Присв", {R(0, 0, 1, 1), R(0, 0, 0, 0)})));
  for (int16_t r = 0; r < 2; r++)
    for (int16_t c = 0; c < 2; c++) EXPECT_EQ("S:свой", cell_text(r, c));
  EXPECT_EQ(nullptr, tbl_cell_at(t, 0, 0)->formula);  // it keeps its value as a constant
  // The same from a cell inside the range, not its first.
  tbl_cell_at(t, 1, 1)->value.string[0] = "Т"_cp[0];
  EXPECT_EQ(ok("S:Твой"), run(call("Присв", {R(0, 0, 1, 1), R(1, 1, 1, 1)})));
  for (int16_t r = 0; r < 2; r++)
    for (int16_t c = 0; c < 2; c++) EXPECT_EQ("S:Твой", cell_text(r, c));
}

TEST_F(FrmTable, AssignToARangeOfATableWithoutItsFrameFailsTheCheck) {
  TableHeader loose{};
  tbl_init(&loose, nullptr);
  range_table = &loose;
  EXPECT_EQ(fails(ERR_SILENT), run(call("Присв", {R(0, 0, 0, 0), N(5)})));
  tbl_release(&loose);
}

TEST_F(FrmTable, RedrawAndTheChangedMark) {
  t->redraw_mask = 0;
  EXPECT_EQ(ok("F:t2"), go("Имя(tab, \"t2\")"));
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  t->changed = 1;
  EXPECT_EQ(ok("F:ВОРЛАН"), go("Модифицирована(ВнешРамка(), 0)"));
  EXPECT_EQ(0, t->changed);
  EXPECT_EQ(0, tab->flags & FRAME_MODIFIED);
}

TEST_F(FrmTable, WidthOfARangeIsTheTablesColumnWidth) {
  if (operation_table[OP_SHIR_YACH] == exec_not_built)
    EXPECT_EQ(fails(ERR_NOT_BUILT), run(call("Ширина", {R(0, 0, 0, 1)})));
  else
    EXPECT_EQ(ok("I:18"), run(call("Ширина", {R(0, 0, 0, 1)})));
}

}  // namespace
