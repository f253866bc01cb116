// Ruling, formats, widths, titles and the cursor of tables from formula text: Разграфка with
// codes that clear the ruling and junctions no character stands for, Формат of cells, frames
// and texts, ШирЯч limits and a sum that does not wrap, РежимТаблицы, ШапкаБоковик moving the
// cursor out of the titles, ТабКурсор marking, scrolling and bounded by the table.
#include <gtest/gtest.h>

#include "ops/vo_format.h"
#include "tbl_fixture.h"

using namespace tbl_test;

namespace {

class View : public TblTest {
 protected:
  void SetUp() override {
    TblTest::SetUp();
    vo_format_init();  // the named format constants' operators and the text operations
  }
  uint8_t border(int16_t row, int16_t col) { return tbl_cell_at(t, row, col)->kind_border & 0xF8; }
  uint8_t kind(int16_t row, int16_t col) { return tbl_cell_kind(*tbl_cell_at(t, row, col)); }
};

TEST_F(View, RulingCodes) {
  for (auto& k : std::initializer_list<std::pair<const char*, int>>{
           {"Разграфка(А1:Б2, 25)", 24},   // junction 1, double lines
           {"Разграфка(А1:Б2, 8)", 0},     // no junction, double bit: cleared
           {"Разграфка(А1:Б2, 7)", 0},
           {"Разграфка(А1:Б2, 182)", 176}, // junction 11
           {"Разграфка(А1:Б2, 192)", 0},   // junctions 12..15 stand for no character
           {"Разграфка(А1:Б2, 255)", 0},
           {"Разграфка(А1:Б2, -1)", 0},
       }) {
    EXPECT_EQ(ok("I:" + std::to_string(k.second)), in_table(k.first)) << k.first;
    EXPECT_EQ(k.second, border(1, 1)) << k.first;
    EXPECT_EQ(k.second, border(0, 0)) << k.first;
  }
  EXPECT_EQ(ok("I:96"), in_table("Разграфка(Б2:В4, 96)"));
  EXPECT_EQ(ok("I:96"), in_table("Разграфка(В4)"));
  EXPECT_EQ(4, t->rows);  // grown to the range's last cell
  EXPECT_EQ(VT_NUMBER, kind(0, 0));  // the kind bits stay
  EXPECT_EQ(ok("I:0"), in_table("Разграфка(Я99)"));
  EXPECT_NE(0, tab->flags & FRAME_MODIFIED);
}

TEST_F(View, FormatsOfCellsAndFrames) {
  cell(0, 0)->format = 0x92;
  EXPECT_EQ(ok("I:128"), in_table("Формат(А1:Б2, ВЛЕВО)"));
  EXPECT_EQ((0x92 & 0x77) | 0x80, tbl_cell_at(t, 0, 0)->format);  // kind and decimals kept
  EXPECT_EQ(ok("I:80"), in_table("Формат(А1, ДАТА)"));
  EXPECT_EQ(0x50, tbl_cell_at(t, 0, 0)->format);  // a kind replaces the whole byte
  EXPECT_EQ(ok("I:80"), in_table("Формат(А1)"));
  EXPECT_EQ(ok("I:0"), in_table("Формат(Я99)"));
  EXPECT_EQ(ok("I:19"), in_table("Формат(В3, ДЕСЯТИЧНЫЙ+3)"));
  EXPECT_EQ(3, t->cols);
  // A frame: its own format byte; a table frame too.
  EXPECT_EQ(ok("I:191"), in_table("Формат(b)"));
  EXPECT_EQ(ok("I:8"), in_table("Формат(b, ВПРАВО)"));
  EXPECT_EQ(0x3F | 0x08, b->display_format);
  EXPECT_NE(0, b->flags & FRAME_REDRAW);
  EXPECT_EQ(ok("I:191"), in_table("Формат(tab)"));
  EXPECT_EQ(fails(18310), in_table("Формат(А1, 1, 2)"));
}

TEST_F(View, FormatOfATextRunsTheTextLayout) {
  FrameRecord* doc = make_frame(root, VT_TEXT, "doc");
  txt_free(doc->content.text);
  doc->content.text = make_text({"     1. Начало", "текст", "     2. Конец"});
  doc->content.text->left_margin = 2;
  for (TextLine* l = doc->content.text->line_at; l; l = l->next) l->indent = 5;
  FrameRecord* toc = make_frame(root, VT_TEXT, "toc");
  EXPECT_EQ(ok("T"), in_table("Формат(Текст(doc), 4)"));
  EXPECT_EQ(ok("F:toc"), in_table("Присв(toc, Формат(Текст(doc), 4)); toc"));
  Lines entries = lines_of(toc->content.text);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(0u, entries[0].find("  1. Начало  "));
  EXPECT_EQ("  1", entries[0].substr(entries[0].size() - 3));
  EXPECT_EQ(0u, entries[1].find("  2. Конец  "));
  EXPECT_EQ(ok("I:0"), in_table("Формат(Текст(doc), 3)"));
  EXPECT_EQ(ok("I:0"), in_table("Формат(Текст(doc), -3)"));
  EXPECT_EQ(fails(8612), in_table("Формат(Текст(doc), 5)"));
  EXPECT_EQ(fails(8612), in_table("Формат(Текст(doc), -1)"));
}

TEST_F(View, ColumnWidths) {
  EXPECT_EQ(ok("I:27"), in_table("ШирЯч(А1:В1)"));  // beyond the stored columns: 9 each
  EXPECT_EQ(ok("I:1"), in_table("ПервГор(ШирЯч(А1:Б1, 200))"));
  EXPECT_EQ(80, t->widths[0]);
  EXPECT_EQ(80, t->widths[1]);
  EXPECT_EQ(ok("I:2"), in_table("ПервВер(ШирЯч(Б1:Г1, -1))"));
  EXPECT_EQ(0, t->widths[1]);
  EXPECT_EQ(4, t->cols);
  EXPECT_EQ(ok("I:80"), in_table("ШирЯч(А1:Г1)"));
  EXPECT_EQ(ok("I:80"), in_table("Ширина(А1:Г1)"));
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  // 998 columns of 80: the sum stays within the integers.
  EXPECT_EQ(ok("I:1"), in_table("ПервГор(ШирЯч(А1:Яч(1, 998), 80))"));
  EXPECT_EQ(ok("I:32767"), in_table("ШирЯч(tab)"));
}

TEST_F(View, TableModeAndTitles) {
  EXPECT_EQ(ok("I:15"), in_table("РежимТаблицы(tab)"));
  EXPECT_EQ(ok("I:3"), in_table("РежимТаблицы(tab, 259)"));
  EXPECT_EQ(3, t->flags);
  EXPECT_EQ(fails(8825), in_table("РежимТаблицы(b)"));
  t->redraw_mask = 0;
  EXPECT_EQ(ok("I:3"), in_table("ПервГор(ШапкаБоковик(В3))"));
  EXPECT_EQ(2, t->title_rows);
  EXPECT_EQ(2, t->title_cols);
  EXPECT_EQ(2, t->first_row);
  EXPECT_EQ(2, t->first_col);
  EXPECT_EQ(0u, t->redraw_mask);  // nothing scrolled: the same rows stay on the screen
  // The cursor stood in the new titles: it goes to the first cell outside them.
  EXPECT_EQ(2, t->cursor_row);
  EXPECT_EQ(2, t->cursor_col);
  EXPECT_EQ(ok("I:3"), in_table("ПервВер(ШапкаБоковик(tab))"));
  t->first_row = 5;
  EXPECT_EQ(ok("I:2"), in_table("ПервГор(ШапкаБоковик(Б2))"));
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  EXPECT_EQ(2, t->cursor_row);  // outside the titles already
  EXPECT_EQ(fails(8925), in_table("ШапкаБоковик(b)"));
}

TEST_F(View, TheCursorAndTheMarkedBlock) {
  // Not the current frame: marking scrolls the table to the block.
  EXPECT_EQ(ok("I:2"), in_table("ПервГор(ТабКурсор(Б2:В4, 1))"));
  EXPECT_EQ(1, t->marking);
  EXPECT_EQ(1, t->cursor_row);
  EXPECT_EQ(1, t->cursor_col);
  EXPECT_EQ(3, t->anchor_row);
  EXPECT_EQ(2, t->anchor_col);
  EXPECT_EQ(1, t->first_row);
  EXPECT_EQ(1, t->first_col);
  EXPECT_EQ(ok("I:4"), in_table("ПослГор(ТабКурсор())"));
  EXPECT_EQ(ok("I:3"), in_table("ПослВер(ТабКурсор(tab))"));
  // One argument: the cursor moves, no block, no scrolling.
  EXPECT_EQ(ok("I:5"), in_table("ПослГор(ТабКурсор(В5))"));
  EXPECT_EQ(0, t->marking);
  EXPECT_EQ(1, t->first_row);
  // The cursor stops where the editor's keys stop it.
  EXPECT_EQ(ok("I:999"), in_table("ПервГор(ТабКурсор(Яч(5000, 2000), 0))"));
  EXPECT_EQ(998, t->cursor_row);
  EXPECT_EQ(998, t->cursor_col);
  EXPECT_EQ(998, t->first_row);
  t->title_rows = 2;
  EXPECT_EQ(fails(9112), in_table("ТабКурсор(А2)"));
  EXPECT_EQ(fails(9225), in_table("ТабКурсор(b)"));
  EXPECT_EQ(fails(18310), in_table("ТабКурсор(А3, 1, 2)"));
  frame_set_scope(root);
  EXPECT_EQ(fails(9025), call_test::eval_line("ТабКурсор()", root));
}

TEST_F(View, TheCursorOfTheCurrentTable) {
  frame_state.current_container = tab;
  t->first_row = 0;
  EXPECT_EQ(ok("I:3"), in_table("ПервГор(ТабКурсор(Б3:В5, 1))"));
  EXPECT_EQ(1, t->marking);
  EXPECT_EQ(0, t->first_row);  // the table in use does not scroll
  EXPECT_EQ(ok("I:1"), in_table("ПервГор(ТабКурсор(А1))"));
  EXPECT_EQ(0, t->marking);
  frame_state.current_container = root;
}

}  // namespace
