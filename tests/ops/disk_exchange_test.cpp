// Ranges as table text files written and read byte for byte, whole texts written through the
// line output, and the line output and line input streams of Записать and Считать.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "disk_exchange_fixture.h"
#include "kernel/vs_tbl.h"

namespace {
using namespace disk_test;

class TableText : public DiskTest {
 protected:
  void empty(int16_t row, int16_t col) { tbl_cell_free(cell(row, col)); }
};

TEST_F(TableText, RangeWrittenAsThePartGivesIt) {
  // 1.5 and a"b, then nothing and 3: the inner quote doubled, an empty cell its ',' alone.
  number(0, 0, 1.5);
  string(0, 1, "a\"b");
  empty(1, 0);
  number(1, 1, 3);
  EXPECT_EQ(ok("E"), go("Записать('x.txt', А1:Б2)"));
  EXPECT_EQ("2 2\r\n1.5,\"a\"\"b\",\r\n,3,\r\n#\r\n", file("x.txt"));
}

TEST_F(TableText, NumbersDatesFormulasAndOtherKinds) {
  number(0, 0, 0.1 + 0.2);
  number(0, 1, 1e20);
  number(1, 0, 1.0 / 3);
  number(1, 1, -0.0);
  // A date is its day number; a formula cell writes its value, one without a value nothing;
  // a text cell nothing.
  number(2, 0, 11399);
  cell(2, 0)->format = 0x40;
  formula(2, 1, "А1*2");
  number(3, 0, 0);
  formula(3, 0, "Б1");
  tbl_cell_set_kind(*cell(3, 0), VT_ERROR);
  TableCell* t = cell(3, 1);
  tbl_cell_clear_value(t);
  t->value.text = make_text({"текст"});
  tbl_cell_set_kind(*t, VT_TEXT);
  cell(2, 1)->value.number = 0.6;
  tbl_cell_set_kind(*cell(2, 1), VT_NUMBER);
  string(4, 0, "");
  string(4, 1, "\"\"");
  EXPECT_EQ(ok("E"), go("Записать('n', А1:Б5)"));
  EXPECT_EQ("5 2\r\n0.3,1e+20,\r\n0.333333333333333,-0,\r\n11399,0.6,\r\n,,\r\n\"\",\"\"\"\"\"\",\r\n#\r\n",
            file("n.VRL"));
}

TEST_F(TableText, RangesAreClippedToTheStoredCells) {
  EXPECT_EQ(ok("E"), go("Записать('c.txt', А2:Д9)"));
  EXPECT_EQ("2 2\r\n5,,\r\n,7,\r\n#\r\n", file("c.txt"));
  EXPECT_EQ(ok("E"), go("Записать('o.txt', В5:Г6)"));
  EXPECT_EQ("0 0\r\n#\r\n", file("o.txt"));
}

TEST_F(TableText, ReadBackGivesTheSameCellsAndLeavesEmptyOnesAlone) {
  EXPECT_EQ(ok("E"), go("Записать('all.txt', А1:Б3)"));
  number(1, 3, 99);  // Г2: the file's cell there is empty
  EXPECT_EQ(ok("I:1"), go("Считать('all.txt', В1, 0)"));
  EXPECT_EQ("N:2", held(0, 2));
  EXPECT_EQ("S:абв", held(0, 3));
  EXPECT_EQ("N:5", held(1, 2));
  EXPECT_EQ("N:99", held(1, 3));
  EXPECT_EQ("N:7", held(2, 3));
  EXPECT_EQ(4, t->cols);
  EXPECT_EQ(ok("E"), go("Записать('again.txt', В1:Г3)"));
  EXPECT_EQ(cp("3 2\r\n2,\"абв\",\r\n5,99,\r\n,7,\r\n#\r\n"), file("again.txt"));
  EXPECT_EQ(ok("I:0"), go("Считать('missing.txt', А1, 0)"));
}

TEST_F(TableText, OperationsCombineNumbersWithTheCells) {
  put("ten.txt", "1 3\r\n10,10,10,\r\n#\r\n");
  struct Case {
    int operation;
    const char* first;  // 4 before, an empty cell, a string cell
    const char* empty_cell;
    const char* string_cell;
  } cases[] = {
      {0, "N:10", "N:10", "N:10"},  {1, "N:14", "N:10", "N:10"}, {2, "N:40", "N:0", "N:0"},
      {-1, "N:-6", "N:-10", "N:-10"}, {-2, "N:6", "N:10", "N:10"}, {5, "N:4", "N:0", "N:0"},
  };
  for (const auto& c : cases) {
    number(5, 0, 4);
    empty(5, 1);
    string(5, 2, "abc");
    EXPECT_EQ(ok("I:1"), go("Считать('ten.txt', А6, " + std::to_string(c.operation) + ")"));
    EXPECT_EQ(c.first, held(5, 0)) << c.operation;
    EXPECT_EQ(c.empty_cell, held(5, 1)) << c.operation;
    EXPECT_EQ(c.string_cell, held(5, 2)) << c.operation;
  }
  // A number cell keeps its formula; a string cell read over loses it.
  formula(5, 0, "1+1");
  string(5, 1, "s");
  formula(5, 1, "2+2");
  EXPECT_EQ(ok("I:1"), go("Считать('ten.txt', А6, 1)"));
  EXPECT_NE(nullptr, cell(5, 0)->formula);
  EXPECT_EQ(nullptr, cell(5, 1)->formula);
}

TEST_F(TableText, StringsAreTrimmedAndHeldTo249Characters) {
  put("s.txt", "1 3 \"  x  \", \"он сказал \"\"да\"\"\" ,\r\n\r\n  \"\",\r\n");
  EXPECT_EQ(ok("I:1"), go("Считать('s.txt', А1, 0)"));
  EXPECT_EQ("S:x", held(0, 0));
  EXPECT_EQ("S:он сказал \"да\"", held(0, 1));
  EXPECT_EQ("S:", held(0, 2));
  // A NUL byte ends the string as a C string, before its blanks are trimmed: written again it
  // reads back the same.
  put("zero.txt", std::string("1 1\r\n\"  x \0 y\",\r\n", 17));
  EXPECT_EQ(ok("I:1"), go("Считать('zero.txt', А1, 0)"));
  EXPECT_EQ("S:x", held(0, 0));
  put("249.txt", "1 1\r\n\"" + std::string(249, 'y') + "\",\r\n");
  EXPECT_EQ(ok("I:1"), go("Считать('249.txt', А1, 0)"));
  EXPECT_EQ("S:" + std::string(249, 'y'), held(0, 0));
  // 250 characters are refused; the cells before keep what was read.
  put("250.txt", "1 2\r\n8,\"" + std::string(250, 'z') + "\",\r\n");
  EXPECT_EQ(fails(14323), go("Считать('250.txt', А1, 0)"));
  EXPECT_EQ("N:8", held(0, 0));
  EXPECT_EQ("S:он сказал \"да\"", held(0, 1));
}

TEST_F(TableText, SizeLinesAndCellsThatAreWrong) {
  struct Case {
    const char* bytes;
    ErrorCode error;
  } cases[] = {
      {"x y\r\n", 14223},
      {"2\r\n", 14223},
      {"", 14223},
      {"-1 2\r\n1,\r\n", 14223},
      {"2 -3\r\n", 14223},
      {"1 1\r\nabc,\r\n", 14423},
      {"1 2\r\n5,\r\n", 14423},       // the file ends before the second cell
      {"1 1\r\n5 6,\r\n", 14523},
      {"1 1\r\n\"open", 14523},       // a string without its closing quote
      {"1000 1\r\n", 7207},           // past 999 rows: refused before the table grows
      {"70000 1\r\n1,\r\n", 7207},    // no 16-bit wrap into a small count
      {"1 999\r\n", 7607},
      {"4294967297 1\r\n", 7207},
  };
  for (const auto& c : cases) {
    put("bad.txt", c.bytes);
    EXPECT_EQ(fails(c.error), go("Считать('bad.txt', А1, 0)")) << c.bytes;
    EXPECT_EQ(3, t->rows) << c.bytes;
    EXPECT_EQ(2, t->cols) << c.bytes;
  }
  // The last row is 999: a range from there holds one row.
  put("two.txt", "2 1\r\n1,2,\r\n");
  EXPECT_EQ(fails(7207), go("Считать('two.txt', Яч(999, 1), 0)"));
  EXPECT_EQ(3, t->rows);
  put("one.txt", "1 1\r\n1,\r\n");
  EXPECT_EQ(ok("I:1"), go("Считать('one.txt', Яч(999, 1), 0)"));
  EXPECT_EQ(999, t->rows);
}

TEST_F(TableText, OnlyTheSizeLineCountsCells) {
  // An empty range grows nothing; cells may lie over any number of lines, and what follows
  // the counted cells is never read.
  put("none.txt", "0 0\r\n#\r\n");
  EXPECT_EQ(ok("I:1"), go("Считать('none.txt', Г9, 0)"));
  EXPECT_EQ(3, t->rows);
  EXPECT_EQ(2, t->cols);
  put("spread.txt", "2 2 1,\r\n 2\r\n ,\r\n\r\n3\t,4,  junk that is never read");
  EXPECT_EQ(ok("I:1"), go("Считать('spread.txt', А1, 0)"));
  EXPECT_EQ("N:1", held(0, 0));
  EXPECT_EQ("N:2", held(0, 1));
  EXPECT_EQ("N:3", held(1, 0));
  EXPECT_EQ("N:4", held(1, 1));
}

TEST_F(TableText, AStringLongerThanTheWorkBufferIsWrittenWhole) {
  std::string quotes(3000, '"');
  string(0, 0, quotes);
  EXPECT_EQ(ok("E"), go("Записать('q.txt', А1:А1)"));
  EXPECT_EQ("1 1\r\n\"" + std::string(6000, '"') + "\",\r\n#\r\n", file("q.txt"));
}

TEST_F(TableText, AFileThatCannotBeCreated) {
  std::filesystem::create_directory(path("dir.txt"));
  EXPECT_EQ(fails(10520), go("Записать('dir.txt', А1:Б3)"));
}

// --- whole texts ----------------------------------------------------------------------------

class Texts : public DiskTest {};

TEST_F(Texts, WrittenWithIndentsAndEscapesAppendedOrReplaced) {
  // U+00A0 is FFh in CP866: with '1' after it, the escape of font 1.
  text_frame("A", {"  отступ", "шрифт \u00A01жирный", ""});
  text_frame("B", {"  конец"});
  const std::string a = cp("  отступ\r\nшрифт \u00A01жирный\r\n\r\n");
  EXPECT_EQ(ok("E"), go("Записать('t.txt', ВзятьТекст(A, 3, 1))"));
  EXPECT_EQ(a, file("t.txt"));
  EXPECT_EQ(ok("E"), go("Записать('t.txt', ВзятьТекст(B, 1, 1), 1)"));
  EXPECT_EQ(a + cp("  конец\r\n"), file("t.txt"));
  go("СледСтр(B, -9)");  // taking lines moves the cursor past them
  EXPECT_EQ(ok("E"), go("Записать('t.txt', ВзятьТекст(B, 1, 1), 0)"));
  EXPECT_EQ(cp("  конец\r\n"), file("t.txt"));
  // A printer loses the escapes.
  pf_setting_override("VOR_LPT1", path("lpt1.out").c_str());
  go("СледСтр(A, -9)");
  EXPECT_EQ(ok("E"), go("Записать('lpt1', ВзятьТекст(A, 3, 1))"));
  EXPECT_EQ(cp("  отступ\r\nшрифт жирный\r\n\r\n"), file("lpt1.out"));
}

TEST_F(Texts, AWriteThatFailsKeepsTheOldFile) {
  put("keep.txt", "старое\r\n");
  text_frame("T", {std::string(200, 'x'), std::string(200, 'y')});
  pf_host_fault_install('w', 1, ENOSPC, true);
  EXPECT_EQ(fails(10324), go("Записать('keep.txt', ВзятьТекст(T, 2, 1))"));
  pf_host_fault_clear();
  EXPECT_EQ(cp("старое\r\n"), file("keep.txt"));
  std::filesystem::create_directory(path("dir.txt"));
  EXPECT_EQ(fails(10720), go("Записать('dir.txt', ВзятьТекст(T, 1, 1))"));
  EXPECT_EQ(fails(10720), go("Записать('dir.txt', ВзятьТекст(T, 1, 1), 1)"));
}

// --- the line streams -----------------------------------------------------------------------

class LineStreams : public DiskTest {};

TEST_F(LineStreams, OutputWritesTextsAsTheyStand) {
  text_frame("T", {"  a", "b\u00A01c", "\f"});
  text_frame("U", {"  a"});
  EXPECT_EQ(fails(10612), go("Записать(ВзятьТекст(U, 1, 1))"));
  EXPECT_EQ(ok("E"), go("Записать('out')"));
  EXPECT_EQ(fails(10812), go("Записать('other')"));
  EXPECT_EQ(ok("E"), go("Записать(ВзятьТекст(T, 3, 1))"));
  go("СледСтр(U, -9)");  // taking lines moves the cursor past them
  EXPECT_EQ(ok("E"), go("Записать(ВзятьТекст(U, 1, 1))"));
  EXPECT_EQ(ok("E"), go("Записать()"));
  EXPECT_EQ(ok("E"), go("Записать()"));  // closing a closed stream does nothing
  EXPECT_EQ("  a\r\nb\xFF" "1c\r\n\f\r\n  a\r\n", file("out.VRL"));
  // PRN through the stream: no page prompt, the form feed written as it is.
  pf_setting_override("VOR_PRN", path("prn.out").c_str());
  EXPECT_EQ(ok("E"), go("Записать('PRN')"));
  go("СледСтр(T, -9)");
  EXPECT_EQ(ok("E"), go("Записать(ВзятьТекст(T, 3, 1))"));
  EXPECT_EQ(ok("E"), go("Записать()"));
  EXPECT_EQ("  a\r\nb\xFF" "1c\r\n\f\r\n", file("prn.out"));
  std::filesystem::create_directory(path("dir.VRL"));
  EXPECT_EQ(fails(10920), go("Записать('dir')"));
}

TEST_F(LineStreams, AFailedWriteIsToldNotPassedOver) {
  text_frame("T", {std::string(200, 'x')});
  EXPECT_EQ(ok("E"), go("Записать('full')"));
  pf_host_fault_install('w', 1, ENOSPC, true);
  // The stream's buffer takes the line; the write fails when it is flushed at the close, which
  // closes the stream all the same.
  EXPECT_EQ(ok("E"), go("Записать(ВзятьТекст(T, 1, 1))"));
  EXPECT_EQ(fails(10324), go("Записать()"));
  pf_host_fault_clear();
  EXPECT_EQ(ok("E"), go("Записать()"));
  EXPECT_EQ(ok("E"), go("Записать('full')"));
  EXPECT_EQ(ok("E"), go("Записать()"));
}

TEST_F(LineStreams, InputReadsCountsAndMovesBack) {
  put("in.txt", "one\r\n   two\r\nthree\r\n");
  EXPECT_EQ(ok("I:-1"), go("Считать(0)"));
  EXPECT_EQ(fails(11312), go("Считать(1)"));
  EXPECT_EQ(fails(11312), go("Считать(-1)"));
  EXPECT_EQ(ok("I:0"), go("Считать('nosuch.txt')"));
  EXPECT_EQ(ok("I:1"), go("Считать('in.txt')"));
  EXPECT_EQ(fails(11412), go("Считать('in.txt')"));
  EXPECT_EQ(ok("I:0"), go("Считать(0)"));
  EXPECT_EQ((Lines{"one", "   two"}), text_of("Считать(2)"));
  EXPECT_EQ(ok("I:2"), go("Считать(0)"));
  EXPECT_EQ(ok("I:1"), go("Считать(-1)"));
  EXPECT_EQ((Lines{"   two"}), text_of("Считать(1)"));
  // -32768 moves back as far as there is to go, and ends.
  EXPECT_EQ(ok("I:2"), go("Считать(-32768)"));
  EXPECT_EQ(ok("I:0"), go("Считать(0)"));
  EXPECT_EQ((Lines{"one", "   two", "three"}), text_of("Считать(9)"));
  EXPECT_EQ(Lines{}, text_of("Считать(1)"));
  EXPECT_EQ(ok("I:3"), go("Считать(0)"));
  EXPECT_EQ(ok("E"), go("Считать()"));
  EXPECT_EQ(ok("I:-1"), go("Считать(0)"));
  EXPECT_EQ(ok("E"), go("Считать()"));
}

TEST_F(LineStreams, InputLinesOfAtMost249Characters) {
  put("long.txt", std::string(300, 'a') + "\r\n" + std::string(249, 'b') + "\r\nc\r\n");
  EXPECT_EQ(ok("I:1"), go("Считать('long.txt')"));
  EXPECT_EQ((Lines{std::string(249, 'a'), std::string(51, 'a'), std::string(249, 'b'), "c"}),
            text_of("Считать(10)"));
  EXPECT_EQ(ok("I:4"), go("Считать(0)"));
  EXPECT_EQ(ok("I:2"), go("Считать(-2)"));
  EXPECT_EQ((Lines{std::string(249, 'b')}), text_of("Считать(1)"));
}

TEST_F(LineStreams, FindLineOnTheInputStream) {
  put("f.txt", "alpha\r\n  beta gamma\r\ndelta\r\nepsilon\r\n");
  EXPECT_EQ(fails(26512), go("НайтиСтр('gam')"));
  EXPECT_EQ(ok("I:1"), go("Считать('f.txt')"));
  EXPECT_EQ(ok("S:  beta gamma"), go("НайтиСтр('gam')"));
  EXPECT_EQ(ok("I:2"), go("Считать(0)"));
  EXPECT_EQ((Lines{"delta"}), text_of("Считать(1)"));
  // A string no later line holds: ПУСТО, and the stream where it was.
  EXPECT_EQ(ok("E"), go("НайтиСтр('alpha')"));
  EXPECT_EQ(ok("I:3"), go("Считать(0)"));
  EXPECT_EQ((Lines{"epsilon"}), text_of("Считать(1)"));
  EXPECT_EQ(ok("E"), go("Считать()"));
}

TEST_F(LineStreams, OpenStreamsAreClosedByAFreshRun) {
  EXPECT_EQ(ok("E"), go("Записать('w')"));
  put("r.txt", "x\r\n");
  EXPECT_EQ(ok("I:1"), go("Считать('r.txt')"));
  disk_reset();
  EXPECT_EQ(ok("I:-1"), go("Считать(0)"));
  EXPECT_EQ(ok("E"), go("Записать('w')"));
  EXPECT_EQ(ok("E"), go("Записать()"));
}

}  // namespace
