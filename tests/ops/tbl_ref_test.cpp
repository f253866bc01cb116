// Cell references and ranges run from formula text: absolute and relative references read
// their cells' values, the range operator ':', Яч, ПервГор, ПервВер, ПослГор, ПослВер, their
// errors; the cell store with every kind of value, and the range of a stack slot.
#include <gtest/gtest.h>

#include "ops/vo_format.h"
#include "tbl_fixture.h"

using namespace tbl_test;

namespace {

TEST_F(TblTest, ReferencesReadTheirCells) {
  for (auto& k : std::initializer_list<std::pair<const char*, Outcome>>{
           {"А1*3", ok("N:6")},
           {"Извлечь(Б1)", ok("S:абв")},
           {"А1+А2", ok("N:7")},
           {"!А!2-1", ok("N:4")},
           {"В9+1", ok("N:1")},           // beyond the stored cells: ПУСТО
           {"Тип(Извлечь(ЯЕ999))", ok("I:2")},
           {"Б3 = 7", ok("I:1")},
       })
    EXPECT_EQ(k.second, in_table(k.first)) << k.first;
  // Relative references are taken from the cell base: the code compiled for Б3 reads the cell
  // 2 rows up and 1 column left, А1 there and А2 when it is computed for Б4.
  EXPECT_EQ(ok("N:2"), at("А1+0", 2, 1));
  uint8_t* f = compile_lines({"А1+0"}, 2, 1);
  ctrl.cell_base_row = 3;
  ctrl.cell_base_col = 1;
  EXPECT_EQ(ok("N:5"), run_formula(f, tab));
  EXPECT_EQ(ok("N:7"), at("!Б!3+0", 0, 0));  // absolute wherever it is computed
  EXPECT_EQ(ok("N:5"), at("!А2+0", 0, 5));   // absolute column, relative row
  EXPECT_EQ(ok("N:7"), at("Б!3+0", 9, 0));   // relative column, absolute row
}

// The cell a reference item names, for the operations that read references out of code.
TEST_F(TblTest, TheCellAReferenceItemNames) {
  const uint8_t rel[] = {BC_CELL_REL, 0xFE, 0xFF, 0xFF, 0xFF};     // 2 rows up, 1 column left
  const uint8_t row_rel[] = {BC_CELL_ROW_REL, 1, 0, 5, 0};         // 1 row down, column Е
  const uint8_t abs[] = {BC_CELL_ABS, 7, 0, 2, 0};
  ctrl.cell_base_row = 3;
  ctrl.cell_base_col = 4;
  int32_t row = 0, col = 0;
  tbl_ref_target(rel, &row, &col);
  EXPECT_EQ(1, row);
  EXPECT_EQ(3, col);
  tbl_ref_target(row_rel, &row, &col);
  EXPECT_EQ(4, row);
  EXPECT_EQ(5, col);
  tbl_ref_target(abs, &row, &col);
  EXPECT_EQ(7, row);
  EXPECT_EQ(2, col);
  EXPECT_TRUE(tbl_is_cell_ref(BC_CELL_ABS));
  EXPECT_TRUE(tbl_is_cell_ref(BC_CELL_REL));
  EXPECT_FALSE(tbl_is_cell_ref(BC_RANGE));
  EXPECT_FALSE(tbl_is_cell_ref(BC_CELL_REL + 1));
  ctrl.cell_base_row = ctrl.cell_base_col = 0;
}

TEST_F(TblTest, ReferencesThatNameNoCell) {
  // Stored row-relative -3 in a formula of Б3 (row 2): computed, the row comes out negative.
  Code up3{{BC_CELL_ROW_REL, 0xFD, 0xFF, 1, 0}, {}};
  ctrl.cell_base_row = 2;
  ctrl.cell_base_col = 1;
  EXPECT_EQ(fails(8326), run(up3));
  // A relative part that passes the 16-bit addresses names no cell either.
  Code far{{BC_CELL_REL, 0xFF, 0x7F, 0, 0}, {}};
  EXPECT_EQ(fails(8326), run(far));
  Code cut{{BC_CELL_ABS, 0, 0, 0}, {}};  // the item cut short
  EXPECT_EQ(fails(18415), run(cut));
  // With neither the scope nor the current container a table: no table frame.
  frame_set_scope(root);
  EXPECT_EQ(fails(8225), call_test::eval_line("А1", root));
  EXPECT_EQ(fails(8225), call_test::eval_line("Яч(1, 1)", root));
  // The current container's table serves when the scope is no table.
  frame_state.current_container = tab;
  EXPECT_EQ(ok("N:2"), call_test::eval_line("А1+0", root));
  frame_state.current_container = root;
}

TEST_F(TblTest, RangesAndTheirCorners) {
  EXPECT_EQ("1,1:3,2", corners("Б3:А1"));  // corners ordered
  EXPECT_EQ("1,1:1,1", corners("А1:А1"));
  EXPECT_EQ("2,2:7,4", corners("Б2:Г7"));
  EXPECT_EQ("2,1:5,3", corners("А5:В2"));
  EXPECT_EQ("1,1:2,3", corners("(А1:Б2):(Б1:В2)"));  // a range's first and the other's last
  EXPECT_EQ(ok("N:2"), in_table("А1:Б3 + 0"));  // a range's value is its first cell's
  // A table frame where a range is asked for is its whole table.
  cell(11, 3);
  EXPECT_EQ("1,1:12,4", corners("tab"));
  EXPECT_EQ("1,1:12,4", corners("А1:tab"));
  EXPECT_EQ(fails(8411), in_table("1:А1"));
  EXPECT_EQ(fails(8511), in_table("А1:\"x\""));
  EXPECT_EQ(fails(8511), in_table("А1:b"));  // a number frame is no range
  make_frame(root, VT_RANGE, "other");
  EXPECT_EQ(fails(9712), in_table("А1:other"));
  EXPECT_EQ(fails(18211), in_table("ПослГор(5)"));
  EXPECT_EQ(fails(18310), in_table("ПервГор(А1, А2)"));
  // An empty table: its last row and column are 0.
  EXPECT_EQ(ok("I:0"), in_table("ПослГор(other)"));
  EXPECT_EQ(ok("I:0"), in_table("ПослВер(other)"));
}

TEST_F(TblTest, CellsByNumber) {
  EXPECT_EQ("2,3:2,3", corners("Яч(2, 3)"));  // В2
  EXPECT_EQ("5,3:5,3", corners("Яч(0, 1, 0, 0)", 4, 1));  // in a formula of Б5: В5
  EXPECT_EQ("1,4:1,4", corners("Яч(-3, 4, 0, 1)", 3, 0));  // 3 rows up, absolute column 4
  EXPECT_EQ(ok("N:5"), in_table("Яч(2, 1) + 0"));
  EXPECT_EQ(fails(8326), in_table("Яч(0, 1)"));
  EXPECT_EQ(fails(8326), at("Яч(-1, 0, 0, 0)", 0, 0));
  EXPECT_EQ(fails(18310), in_table("Яч(1, 2, 3)"));
  EXPECT_EQ(fails(18211), in_table("Яч(1, \"x\", 0, 0)"));
}

// --- the cell store -------------------------------------------------------------------------

class CellStore : public TblTest {
 protected:
  // Pushes the value, stores it into (row, col), and describes what stays on the stack.
  std::string store(int16_t row, int16_t col) {
    tbl_cell_store(t, row, col);
    std::string top = describe(stack_top_slot()) + (stack_top_slot().owns ? " owned" : "");
    return top;
  }
};

TEST_F(CellStore, EveryKindOfValue) {
  cell(3, 3);
  stack_push_number(2.5);
  EXPECT_EQ("N:2.5", store(3, 0));
  stack_drop(1);
  EXPECT_EQ("N:2.5", held(3, 0));
  // An integer is a number cell, not a cell of the integer's type code.
  stack_push_integer(7);
  store(3, 1);
  stack_drop(1);
  EXPECT_EQ("N:7", held(3, 1));
  EXPECT_EQ(VT_NUMBER, tbl_cell_kind(*tbl_cell_at(t, 3, 1)));
  stack_push(VT_ERROR);
  store(3, 1);
  stack_drop(1);
  EXPECT_EQ("?", held(3, 1));
  stack_push_empty();
  store(3, 1);
  stack_drop(1);
  EXPECT_EQ("E", held(3, 1));
  // A text is copied when borrowed; a frame gives what it holds; a range its first cell.
  TextObject* text = txt_new("строка текста"_cp);
  stack_push_pointer(VT_TEXT, text, 0);
  store(3, 2);
  stack_drop(1);
  EXPECT_EQ("T:строка текста", held(3, 2));
  EXPECT_NE(text, tbl_cell_at(t, 3, 2)->value.text);
  stack_push_pointer(VT_TEXT, text, 1);
  EXPECT_EQ("T", store(3, 3));  // taken over: the slot borrows it now
  stack_drop(1);
  EXPECT_EQ(text, tbl_cell_at(t, 3, 3)->value.text);
  stack_push_frame(c);
  store(3, 0);
  stack_drop(1);
  EXPECT_EQ("S:абв", held(3, 0));
  EXPECT_NE(c->content.string, tbl_cell_at(t, 3, 0)->value.string);
  stack_push_range(CellRange{t, 2, 1, 3, 3});
  store(3, 0);
  stack_drop(1);
  EXPECT_EQ("N:7", held(3, 0));
  // What no cell holds: a frame that holds a container, a formula, a range of nothing.
  stack_push_frame(box);
  store(3, 0);
  stack_drop(1);
  EXPECT_EQ("E", held(3, 0));
  EXPECT_EQ(VT_EMPTY, tbl_cell_kind(*tbl_cell_at(t, 3, 0)));
}

TEST_F(CellStore, AnOwnedStringGoesToTheFirstCellAndTheOthersCopyIt) {
  cell(0, 3);
  uint8_t* s = util_str_dup("своё"_cp);
  stack_push_string(s, 1);
  EXPECT_EQ("S:своё", store(0, 2));
  EXPECT_EQ("S:своё", store(0, 3));
  EXPECT_EQ("S:своё", store(1, 3));
  stack_drop(1);
  EXPECT_EQ(s, tbl_cell_at(t, 0, 2)->value.string);
  EXPECT_NE(s, tbl_cell_at(t, 0, 3)->value.string);
  EXPECT_NE(s, tbl_cell_at(t, 1, 3)->value.string);
  EXPECT_EQ("S:своё", held(1, 3));
}

TEST_F(CellStore, AValueThatPointsIntoTheCellIsCopiedBeforeTheCellLetsGo) {
  TableCell* b1 = tbl_cell_at(t, 0, 1);
  b1->formula = compile_lines({"1"}, 0, 1);
  b1->format = 0;
  tab->flags = 0;
  t->redraw_mask = 0;
  uint32_t before = used_bytes();
  stack_push_string(b1->value.string, 0);  // borrowed from the cell itself
  EXPECT_EQ("S:абв", store(0, 1));
  stack_drop(1);
  EXPECT_EQ("S:абв", held(0, 1));
  EXPECT_EQ(before, used_bytes());  // the old string went, the copy came
  EXPECT_NE(nullptr, b1->formula);  // storing a value keeps the cell's formula
  EXPECT_EQ(0xBF, b1->format);      // an unset format is set
  EXPECT_EQ(FRAME_MODIFIED, tab->flags & FRAME_MODIFIED);
  EXPECT_NE(0u, t->redraw_mask);
  // The same through Присв: А1 assigned from itself keeps its value, without its formula.
  EXPECT_EQ(ok("S:абв"), in_table("Присв(Б1, Б1)"));
  EXPECT_EQ("S:абв", held(0, 1));
  EXPECT_EQ(nullptr, b1->formula);
}

TEST_F(CellStore, TheRangeOfASlot) {
  stack_push_range(CellRange{t, 1, 2, 3, 4});
  stack_push_integer(1);
  CellRange r{};
  tbl_range_from_stack(1, &r);
  EXPECT_EQ(t, r.table);
  EXPECT_EQ(1, r.row1);
  EXPECT_EQ(4, r.col2);
  EXPECT_EQ(ERR_SILENT, err_catch([&] { tbl_range_from_stack(2, &r); }));  // VO_TBL 20
  stack_drop(2);
  // The cursor, or the marked block from it to the anchor, corners ordered.
  t->cursor_row = 4;
  t->cursor_col = 1;
  tbl_push_cursor_range(t);
  EXPECT_EQ(4, stack_top_slot().value.range.row2);
  t->marking = 1;
  t->anchor_row = 0;
  t->anchor_col = 3;
  tbl_push_cursor_range(t);
  CellRange& b = stack_top_slot().value.range;
  EXPECT_EQ(0, b.row1);
  EXPECT_EQ(1, b.col1);
  EXPECT_EQ(4, b.row2);
  EXPECT_EQ(3, b.col2);
  stack_drop(2);
}

}  // namespace

namespace {

// Typed input into a cell: one number and nothing after it is a number, read by the system's
// strict number syntax; anything else a string without its leading double quote; a time, date
// or money format reads the text through the operations' parser.
TEST_F(TblTest, TypedInputIsANumberOrAString) {
  vo_format_init();
  struct {
    const char* text;
    uint8_t format;
    const char* want;
  } cases[] = {
      {"12", 0xBF, "N:12"},
      {"-3.5e2", 0xBF, "N:-350"},
      {" 7", 0xBF, "N:7"},
      {"12а", 0xBF, "S:12а"},
      {"\"12", 0xBF, "S:12"},
      {"12 ", 0xBF, "S:12 "},
      // Not numbers of the system, whatever the C library reads.
      {"inf", 0xBF, "S:inf"},
      {"nan", 0xBF, "S:nan"},
      {"0x1A", 0xBF, "S:0x1A"},
      {"1,5", 0xBF, "S:1,5"},
      {"1e400", 0xBF, "S:1e400"},
      {"02.12.2024", 0x50 | 0x01, "N:11399"},  // a day number in a date format
      {"12,50", 0x70, "N:1250"},                // kopecks in a money format
  };
  for (auto& k : cases) {
    TableCell* c = cell(5, 0);
    tbl_parse_cell_input(c, k.format, reinterpret_cast<const uint8_t*>(cp(k.text).c_str()));
    EXPECT_EQ(k.want, held(5, 0)) << k.text;
  }
  frame_draw_hooks = FrameDrawHooks{};
}

}  // namespace
