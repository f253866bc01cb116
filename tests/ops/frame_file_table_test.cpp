// Table frames in frame files: a table of every cell kind written and read back, the exact
// bytes of a small table both ways, the three header forms (4-bit kinds in the 44-byte one, no
// row heights in the oldest), cell formulas without the old-version rewrite, and bad sizes.
#include "frame_file_helpers.h"

using namespace ff_test;

namespace {

class FrameFileTable : public FrameFile {
 protected:
  FrameRecord* table_frame(const std::string& name, int16_t rows, int16_t cols) {
    FrameRecord* f = make_frame(root, VT_RANGE, name);
    if (rows > 0 && cols > 0) tbl_ensure_cell(f->content.table, static_cast<int16_t>(rows - 1), static_cast<int16_t>(cols - 1));
    return f;
  }
  // A table file by hand: one frame, the header block given, then what follows it.
  static FileBytes table_file(const std::vector<uint8_t>& header, char version = '5') {
    FileBytes f;
    f.head(version).w(0).w(0).str("T").block(header14(11, 0, 0xBF, 7, 5, 20, 0, 0)).w(0);
    return f.block(header);
  }
  static std::vector<uint8_t> table_header(int size, int rows, int cols) {
    std::vector<uint8_t> h(static_cast<size_t>(size), 0);
    h[0] = 11;
    h[2] = 15;
    if (size > 16) h[16] = static_cast<uint8_t>(rows);
    if (size > 18) h[18] = static_cast<uint8_t>(cols);
    return h;
  }
};

TEST_F(FrameFileTable, EveryCellKindWrittenAndReadBack) {
  FrameRecord* f = table_frame("Табл", 3, 4);
  TableHeader* t = f->content.table;
  t->title_rows = 1;
  t->title_cols = 1;
  t->cursor_row = 2;
  t->cursor_col = 1;
  t->flags = 0x35;
  t->widths[1] = 15;
  t->heights[2] = 3;
  TableCell* c = tbl_cell_at(t, 0, 0);
  c->value.number = 1.5;
  tbl_cell_set_kind(*c, VT_NUMBER);
  c->format = 0x12;
  tbl_cell_set_junction(*c, 6, true);
  c = tbl_cell_at(t, 0, 1);
  c->value.string = util_str_dup("абв"_cp);
  tbl_cell_set_kind(*c, VT_STRING);
  c = tbl_cell_at(t, 1, 0);
  c->value.text = make_text({"текст", "  ячейки"});
  tbl_cell_set_kind(*c, VT_TEXT);
  c = tbl_cell_at(t, 1, 1);
  c->value.text = make_text({"L 0 0 5 5"});
  tbl_cell_set_kind(*c, VT_PICTURE);
  c = tbl_cell_at(t, 2, 2);
  c->formula = compile("Б1+\"x\"", 2, 2);  // a relative reference and a heap string
  tbl_cell_set_kind(*c, VT_ERROR);         // not computed yet
  c = tbl_cell_at(t, 2, 3);
  tbl_cell_set_kind(*c, VT_ERROR);         // no value and no formula: empty on reading
  c = tbl_cell_at(t, 2, 0);
  c->formula = reinterpret_cast<uint8_t*>(make_text({"1+"}));  // kept as text: dropped on reading
  tbl_cell_set_kind(*c, VT_EMPTY);
  std::string before = tree_text(f);

  write("tab.vrl", f);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("tab.vrl", root, &back));
  std::string want = before;
  auto swap = [&](const std::string& from, const std::string& to) {
    size_t at = want.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    want.replace(at, from.size(), to);
  };
  swap("[1/191 - ]", "[2/191 - ]");
  swap("[2/191 T135/70[1+|] ]", "[2/191 - ]");
  swap(" fl144 ", " fl16 ");  // no longer modified
  EXPECT_EQ(want, tree_text(back));
  TableHeader* bt = back->content.table;
  EXPECT_EQ(back, bt->owner);
  EXPECT_EQ(0u, bt->redraw_mask);
  // The relative reference of a cell formula stays relative.
  EXPECT_EQ(BC_CELL_REL, code_of(tbl_cell_at(bt, 2, 2)->formula)[0]);
}

// A table of one number cell, byte for byte.
TEST_F(FrameFileTable, SmallTableBytesBothWays) {
  FrameRecord* f = table_frame("T", 1, 1);
  f->flags = 0;
  f->height = 5;
  f->width = 20;
  TableHeader* t = f->content.table;
  TableCell* c = tbl_cell_at(t, 0, 0);
  c->value.number = 2.0;
  tbl_cell_set_kind(*c, VT_NUMBER);
  c->format = 0x88;
  t->cursor_row = 0;
  std::vector<uint8_t> h = table_header(46, 1, 1);
  h[3] = t->changed;
  std::vector<uint8_t> two(8);
  bc_put_f64(two.data(), 2.0);
  FileBytes w2;
  w2.head().w(61056).w(0).str("T").block(header14(11, 0x80, 0xBF, 7, 5, 20, 0, 0)).w(0).block(h);
  w2.block(bytes({9, 0})).block(bytes({1, 0})).w(0);
  w2.w(c->kind_border | 0x8800).w(2).block(two).end();
  write("t.vrl", f);
  EXPECT_EQ(hexdump(w2.b), hexdump(file("t.vrl")));

  put_file("hand.vrl", w2.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("hand.vrl", root, &back));
  EXPECT_EQ(tree_text(f), tree_text(back));
}

// In the 44-byte form bit 3 belongs to the kind: 0Bh is kind 11, read as empty with its bits
// 3-7 kept; in the current form 0Bh is a number cell with double lines.
TEST_F(FrameFileTable, FortyFourByteHeaderReadsFourBitKinds) {
  std::vector<uint8_t> num(8);
  bc_put_f64(num.data(), 7.0);
  FileBytes old44 = table_file(table_header(44, 1, 2));
  old44.block(bytes({9, 9})).block(bytes({1, 0})).w(0);
  old44.w(0x0B).w(2);             // kind 11: no content follows
  old44.w(0x03).w(2).block(num);  // kind 3
  old44.end();
  put_file("old44.vrl", old44.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("old44.vrl", root, &back));
  TableHeader* t = back->content.table;
  EXPECT_EQ(0x0A, tbl_cell_at(t, 0, 0)->kind_border);
  EXPECT_EQ(VT_NUMBER, tbl_cell_kind(*tbl_cell_at(t, 0, 1)));
  EXPECT_EQ(7.0, tbl_cell_at(t, 0, 1)->value.number);

  FileBytes cur = table_file(table_header(46, 1, 1));
  cur.block(bytes({9, 0})).block(bytes({1, 0})).w(0).w(0x0B).w(2).block(num).end();
  put_file("cur.vrl", cur.b);
  ASSERT_EQ(0, read("cur.vrl", root, &back));
  EXPECT_EQ(0x0B, tbl_cell_at(back->content.table, 0, 0)->kind_border);
  EXPECT_EQ(7.0, tbl_cell_at(back->content.table, 0, 0)->value.number);

  // Version '4': no reserved word after the sizes.
  FileBytes v4 = table_file(table_header(46, 1, 1), '4');
  v4.block(bytes({9, 0})).block(bytes({1, 0})).w(0x03).w(2).block(num).end();
  put_file("v4.vrl", v4.b);
  ASSERT_EQ(0, read("v4.vrl", root, &back));
  EXPECT_EQ(7.0, tbl_cell_at(back->content.table, 0, 0)->value.number);

  // Version '3': a cell formula keeps its relative reference (only actions and formula
  // frames are rewritten).
  FileBytes v3 = table_file(table_header(46, 1, 1), '3');
  v3.block(bytes({9, 0})).block(bytes({1, 0})).w(0x01).w(10).block(bytes({10, 0xDF, 0, 0, 1, 0, 0, 0})).end();
  put_file("v3.vrl", v3.b);
  ASSERT_EQ(0, read("v3.vrl", root, &back));
  TableCell* c = tbl_cell_at(back->content.table, 0, 0);
  EXPECT_EQ(VT_ERROR, tbl_cell_kind(*c));  // a formula not computed yet
  EXPECT_EQ(bytes({0xDF, 0, 0, 1, 0}), code_of(c->formula));
}

// The oldest form: a shorter header, no row-heights block; every row is one line high.
TEST_F(FrameFileTable, OldestFormHasNoRowHeights) {
  FileBytes f = table_file(table_header(20, 2, 1));
  f.block(bytes({12, 0})).w(0);   // widths, reserved word
  f.w(0x02).w(2).w(0x02).w(2);    // two empty cells
  f.end();
  put_file("oldest.vrl", f.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("oldest.vrl", root, &back));
  TableHeader* t = back->content.table;
  EXPECT_EQ(2, t->rows);
  EXPECT_EQ(1, t->cols);
  EXPECT_EQ(12, tbl_col_width(t, 0));
  EXPECT_EQ(1, tbl_row_height(t, 0));
  EXPECT_EQ(1, tbl_row_height(t, 1));
}

TEST_F(FrameFileTable, BadSizesAreRefused) {
  struct Case {
    const char* what;
    FileBytes f;
    ErrorCode want;
  };
  std::vector<Case> cases;
  cases.push_back({"1000 rows", table_file(table_header(46, 0, 1)), 16623});
  cases.back().f.b[cases.back().f.b.size() - 46 + 16] = 0xE8;  // 1000 = 03E8h
  cases.back().f.b[cases.back().f.b.size() - 46 + 17] = 0x03;
  cases.back().f.end();
  {
    std::vector<uint8_t> h = table_header(46, 1, 0);
    h[18] = 0xE7;  // 999 columns
    h[19] = 0x03;
    cases.push_back({"999 columns", table_file(h).end(), 16623});
  }
  cases.push_back({"negative rows", table_file(table_header(46, 0xFF, 1)), 16623});
  cases.back().f.b[cases.back().f.b.size() - 46 + 17] = 0xFF;
  cases.back().f.end();
  cases.push_back({"widths shorter than the columns",
                   table_file(table_header(46, 1, 3)).block(bytes({9, 9})).block(bytes({1, 0})).w(0).end(), 16623});
  cases.push_back({"no widths for two columns", table_file(table_header(46, 1, 2)).w(0).block(bytes({1, 0})).w(0).end(), 16623});
  cases.push_back({"heights shorter than the rows",
                   table_file(table_header(46, 3, 1)).block(bytes({9, 0})).block(bytes({1, 1})).w(0).end(), 16623});
  {
    FileBytes f;
    f.head().w(0).w(0).str("T").block(header14(11, 0, 0xBF, 7, 5, 20, 0, 0)).w(0).w(0);
    cases.push_back({"no header", f.end(), 16723});
  }
  {
    std::vector<uint8_t> s = {'a', 'b'};
    FileBytes f = table_file(table_header(46, 1, 1)).block(bytes({9, 0})).block(bytes({1, 0})).w(0);
    cases.push_back({"cell string without NUL", f.w(0x04).w(2).block(s).end(), 16523});
  }
  {
    FileBytes f = table_file(table_header(46, 1, 1)).block(bytes({9, 0})).block(bytes({1, 0})).w(0);
    cases.push_back({"cell number of 10 bytes", f.w(0x03).w(2).block(std::vector<uint8_t>(10, 0)).end(), 15123});
  }
  {
    FileBytes f = table_file(table_header(46, 2, 2)).block(bytes({9, 9})).block(bytes({1, 1})).w(0);
    f.w(0x06).w(2).w(34);  // a text cell whose header is cut short: the file ends
    cases.push_back({"file ends in a cell", f, 15023});
  }
  make_frame(root, VT_EMPTY, "before");
  std::vector<std::string> children = child_names(root);
  for (auto& c : cases) {
    put_file("bad.vrl", c.f.b);
    EXPECT_EQ(c.want, read("bad.vrl", root)) << c.what;
    EXPECT_EQ(children, child_names(root)) << c.what;
  }
}

}  // namespace
