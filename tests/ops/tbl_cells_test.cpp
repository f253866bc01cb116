// Copying, inserting, deleting and clearing cells from formula text: the four shapes of
// Копировать with formulas moved to their new cells, overlapping and self copies, files copied
// (onto themselves refused); references rewritten by inserts and deletes (absolute and
// relative, in other cells, not in actions), a failed insert that changes no formula,
// deletes beyond the stored rows; Очистить of a range.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/vs_tbl.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"
#include "tbl_fixture.h"

using namespace tbl_test;

namespace {

class Cells : public TblTest {
 protected:
  // The source of a cell's formula printed for the cell, "" without one.
  std::string src(int16_t row, int16_t col) {
    const TableCell* c = tbl_cell_at(t, row, col);
    if (!c || !c->formula) return "";
    Lines l = source_of(c->formula, row, col);
    return l.empty() ? "" : l[0];
  }
  uint8_t border(int16_t row, int16_t col) { return tbl_cell_at(t, row, col)->kind_border & 0xF8; }
};

TEST_F(Cells, CopyingACellSpreadsItWithItsFormula) {
  formula(0, 0, "А2+Б1");
  TableCell* a1 = cell(0, 0);
  a1->format = 0x92;
  tbl_cell_set_junction(*a1, 6, true);
  EXPECT_EQ(ok("E"), in_table("Копировать(А1, Б2:Г4)"));
  for (int16_t r = 1; r <= 3; r++)
    for (int16_t c = 1; c <= 3; c++) {
      EXPECT_EQ("N:2", held(r, c)) << r << "," << c;
      EXPECT_EQ(0x92, tbl_cell_at(t, r, c)->format);
      EXPECT_EQ(0x68, border(r, c));
    }
  // Each relative reference now counts from its own cell.
  EXPECT_EQ("Б3+В2", src(1, 1));
  EXPECT_EQ("Г5+Д4", src(3, 3));
  EXPECT_NE(a1->formula, tbl_cell_at(t, 1, 1)->formula);
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  EXPECT_NE(0, tab->flags & FRAME_MODIFIED);
}

TEST_F(Cells, CopyingAColumnARowAndABlock) {
  number(2, 0, 9);  // А1 2, А2 5, А3 9
  EXPECT_EQ(ok("E"), in_table("Копировать(А1:А3, Д1)"));
  EXPECT_EQ("N:2,N:5,N:9", held(0, 4) + "," + held(1, 4) + "," + held(2, 4));
  // A row of two over three rows: every row receives it.
  EXPECT_EQ(ok("E"), in_table("Копировать(А1:Б1, Б5:Б7)"));
  for (int16_t r = 4; r <= 6; r++) EXPECT_EQ("N:2,S:абв", held(r, 1) + "," + held(r, 2)) << r;
  // A block takes its own size at the destination's first cell.
  EXPECT_EQ(ok("E"), in_table("Копировать(А1:Б2, Е8:Е8)"));
  EXPECT_EQ("N:2,S:абв,N:5,E", held(7, 5) + "," + held(7, 6) + "," + held(8, 5) + "," + held(8, 6));
  // Beyond the source's stored cells the destination is emptied.
  EXPECT_EQ(ok("E"), in_table("Копировать(Я90, А2)"));
  EXPECT_EQ("E", held(1, 0));
}

TEST_F(Cells, CopiesThatOverlapOrMeetThemselves) {
  // A cell onto itself keeps what it holds.
  formula(0, 0, "1+1");
  EXPECT_EQ(ok("E"), in_table("Копировать(А1, А1)"));
  EXPECT_EQ("N:2", held(0, 0));
  EXPECT_EQ("1+1", src(0, 0));
  EXPECT_EQ(ok("E"), in_table("Копировать(А1:Б3, А1)"));
  EXPECT_EQ("N:2,S:абв,N:5,N:7", held(0, 0) + "," + held(0, 1) + "," + held(1, 0) + "," + held(2, 1));
  // Overlapping downwards, a cell already written is read with its new content: А1 spreads.
  EXPECT_EQ(ok("E"), in_table("Копировать(А1:А3, А2)"));
  EXPECT_EQ("N:2,N:2,N:2,N:2", held(0, 0) + "," + held(1, 0) + "," + held(2, 0) + "," + held(3, 0));
}

TEST_F(Cells, AFormulaThatWouldNameNoCellLeavesTheDestinationEmpty) {
  formula(1, 0, "А1*2");  // А2 reads the cell above
  EXPECT_EQ(ok("E"), in_table("Копировать(А2, В1)"));
  EXPECT_EQ("E", held(0, 2));
  EXPECT_EQ(nullptr, tbl_cell_at(t, 0, 2)->formula);
  // Absolute references stay as they were; heap strings are the copy's own.
  formula(1, 1, "!А!1 && \"хвост\"");
  EXPECT_EQ(ok("E"), in_table("Копировать(Б2, В1)"));
  EXPECT_EQ("!А!1 && \"хвост\"", src(0, 2));
  tbl_cell_free(tbl_cell_at(t, 1, 1));
  EXPECT_EQ("!А!1 && \"хвост\"", src(0, 2));
  // Another table's cells come over too.
  FrameRecord* other = make_frame(root, VT_RANGE, "other");
  EXPECT_EQ(ok("E"), in_table("Копировать(А1:А2, other)"));
  EXPECT_EQ(2, other->content.table->rows);
  EXPECT_EQ(5, tbl_cell_at(other->content.table, 1, 0)->value.number);
}

// --- inserting and deleting --------------------------------------------------------------------

TEST_F(Cells, InsertingRowsMovesTheReferencesBelow) {
  cell(7, 3);
  formula(0, 1, "А6+!А!6+!А3");   // Б1: relative, absolute row and column, a row above
  formula(6, 1, "А1+А7+!А!1");    // Б7: rows above it and its own row
  formula(1, 2, "В2+1");          // В2: its own row above the insert
  frame_set_action(tab, -63, compile_lines({"А6"}, 0, 0));
  EXPECT_EQ(ok("I:4"), in_table("ПервГор(ВставитьГор(А4:А5))"));
  EXPECT_EQ(10, t->rows);
  EXPECT_EQ("А8+!А!8+!А3", src(0, 1));
  EXPECT_EQ("А1+А9+!А!1", src(8, 1));
  EXPECT_EQ("В2+1", src(1, 2));
  EXPECT_EQ("", src(6, 1));
  // The formulas of actions are not the table's own.
  EXPECT_EQ(Lines{"А6"}, source_of(static_cast<uint8_t*>(frame_get_action(tab, -63)), 0, 0));
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  EXPECT_EQ(1, t->changed);
}

TEST_F(Cells, DeletingRowsEmptiesTheCellsThatNamedThem) {
  cell(7, 3);
  formula(0, 1, "А7+!А!7");        // Б1: below the deleted rows
  formula(0, 2, "А4+1");           // В1: into them
  formula(6, 2, "А1+!Б2");         // В7: above them, from below
  formula(7, 2, "Б5");             // В8: into them, relative
  EXPECT_EQ(ok("I:4"), in_table("ПервГор(УничтожитьГор(А4:Г5))"));
  EXPECT_EQ(6, t->rows);
  EXPECT_EQ("А5+!А!5", src(0, 1));
  EXPECT_EQ("E", held(0, 2));
  EXPECT_EQ("", src(0, 2));
  EXPECT_EQ("А1+!Б2", src(4, 2));
  EXPECT_EQ("E", held(5, 2));
  EXPECT_NE(0, tab->flags & FRAME_MODIFIED);
  // Deleting where no row is stored: the table keeps its size, references beyond move up.
  formula(0, 1, "А20");
  EXPECT_EQ(ok("I:10"), in_table("ПервГор(УничтожитьГор(А10:А12))"));
  EXPECT_EQ(6, t->rows);
  EXPECT_EQ("А17", src(0, 1));
}

TEST_F(Cells, InsertingAndDeletingColumns) {
  cell(2, 5);
  formula(0, 3, "Е1+!Е!1+Б!1");   // Г1: columns after and before the insert
  formula(1, 0, "Г1");            // А2
  EXPECT_EQ(ok("I:3"), in_table("ПервВер(ВставитьВер(В1:Г1))"));
  EXPECT_EQ(8, t->cols);
  EXPECT_EQ("З1+!З!1+Б!1", src(0, 5));
  EXPECT_EQ("Е1", src(1, 0));
  EXPECT_EQ(ok("I:3"), in_table("ПервВер(УничтожитьВер(В1:Г1))"));
  EXPECT_EQ(6, t->cols);
  EXPECT_EQ("Е1+!Е!1+Б!1", src(0, 3));
  EXPECT_EQ("Г1", src(1, 0));
  // Г1 names the column Б: deleting it empties Г1, now В1.
  EXPECT_EQ(ok("I:2"), in_table("ПервВер(УничтожитьВер(Б1))"));
  EXPECT_EQ("", src(0, 2));
  EXPECT_EQ("В1", src(1, 0));
}

TEST_F(Cells, AnInsertThatFailsChangesNoFormula) {
  formula(0, 1, "А2+!А!3");
  EXPECT_EQ(fails(7207), in_table("ВставитьГор(А1:А999)"));
  EXPECT_EQ("А2+!А!3", src(0, 1));
  EXPECT_EQ(fails(7607), in_table("ВставитьВер(А1:Яч(1, 998))"));
  EXPECT_EQ("А2+!А!3", src(0, 1));
  // A formula kept as text (it did not compile) is passed over.
  TableCell* c = cell(2, 0);
  tbl_cell_release_formula(c);
  c->formula = reinterpret_cast<uint8_t*>(make_text({"А1+"}));
  EXPECT_EQ(ok("I:1"), in_table("ПервГор(ВставитьГор(А1))"));
  EXPECT_EQ(TXT_KIND, tbl_cell_at(t, 3, 0)->formula[0]);
  EXPECT_EQ("А3+!А!4", src(1, 1));
}

TEST_F(Cells, ClearingARange) {
  formula(1, 0, "1");
  tbl_cell_set_junction(*cell(1, 0), 5, false);
  cell(1, 0)->format = 0x91;
  tab->flags = 0;
  EXPECT_EQ(ok("I:2"), in_table("ПервГор(Очистить(А2:Б99))"));
  EXPECT_EQ("E", held(1, 0));
  EXPECT_EQ(nullptr, tbl_cell_at(t, 1, 0)->formula);
  EXPECT_EQ(0x50, border(1, 0));
  EXPECT_EQ(0x91, tbl_cell_at(t, 1, 0)->format);
  EXPECT_EQ("E", held(2, 1));
  EXPECT_EQ("N:2", held(0, 0));
  EXPECT_EQ(3, t->rows);
  EXPECT_NE(0, tab->flags & FRAME_MODIFIED);
  EXPECT_EQ(1, t->changed);
}

// --- files -------------------------------------------------------------------------------------

class CopyFiles : public TblTest {
 protected:
  std::string dir;
  void SetUp() override {
    TblTest::SetUp();
    char tmpl[] = "/tmp/vor_copy_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    pf_setting_override("VOR_DRIVE_C", dir.c_str());
    pf_drives_init();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    pf_setting_clear_overrides();
    pf_drives_init();
    TblTest::TearDown();
  }
  void put(const std::string& name, const std::string& bytes) { std::ofstream(dir + "/" + name, std::ios::binary) << bytes; }
  std::string get(const std::string& name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(CopyFiles, CopyingFiles) {
  put("a.txt", std::string(6000, 'x') + "end");
  put("b.txt", "old contents");
  EXPECT_EQ(ok("I:1"), in_table("Копировать(\"a.txt\", \"b.txt\", 0)"));
  EXPECT_EQ(std::string(6000, 'x') + "end", get("b.txt"));
  put("c.txt", "12");
  EXPECT_EQ(ok("I:1"), in_table("Копировать(\"c.txt\", \"b.txt\", 1)"));
  EXPECT_EQ(std::string(6000, 'x') + "end12", get("b.txt"));
  EXPECT_EQ(ok("I:1"), in_table("Копировать(\"c.txt\", \"new.txt\", 1)"));
  EXPECT_EQ("12", get("new.txt"));
  EXPECT_EQ(ok("I:0"), in_table("Копировать(\"none.txt\", \"d.txt\", 0)"));
  EXPECT_EQ(ok("I:0"), in_table("Копировать(\"c.txt\", \"nodir\\\\d.txt\", 0)"));
  // Onto itself, by its own name or another spelling: refused, the file as it was.
  EXPECT_EQ(ok("I:0"), in_table("Копировать(\"c.txt\", \"c.txt\", 0)"));
  EXPECT_EQ(ok("I:0"), in_table("Копировать(\"c.txt\", \"C.TXT\", 1)"));
  EXPECT_EQ("12", get("c.txt"));
  EXPECT_EQ(fails(18310), in_table("Копировать(\"c.txt\", \"e.txt\")"));
}

}  // namespace
