// Table text from formula text: ТабТекст of a ruled table with formats into a file (byte for
// byte) and into a text, rows of several lines, escapes kept or stripped, rows wider than a
// text line cut there and whole in a file, a file that cannot be made; ТекстТаб of fields
// (quoted, empty, numbers in every format) and of whole lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"
#include "platform/pf_stream.h"
#include "tbl_fixture.h"
#include "tests/kernel/key_script.h"

using namespace tbl_test;

namespace {

class CellText : public TblTest {
 protected:
  std::string dir;
  FrameRecord* doc = nullptr;
  void SetUp() override {
    TblTest::SetUp();
    vo_format_init();
    disk_reset();
    format_ops_reset();
    char tmpl[] = "/tmp/vor_tabtext_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    pf_setting_override("VOR_DRIVE_C", dir.c_str());
    pf_drives_init();
    doc = make_frame(root, VT_TEXT, "doc");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    pf_setting_clear_overrides();
    pf_drives_init();
    TblTest::TearDown();
  }
  std::string file(const std::string& name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The lines of the text ТабТекст gives, through the frame doc (UTF-8, indents as blanks).
  Lines text_of(const std::string& range) {
    Outcome o = in_table("Присв(doc, ТабТекст(" + range + ")); 0");
    if (o.error) return Lines{"error " + std::to_string(o.error)};
    return lines_of(doc->content.text);
  }
  // A price list: titles over a line, items with number, date and money formats, ruled.
  void price_list() {
    t->flags = TBL_FLAGS_NEW;
    string(0, 0, "Товар");
    string(0, 1, "Цена");
    string(0, 2, "Дата");
    string(1, 0, "Бумага");
    number(1, 1, 250);
    number(1, 2, 11399);
    string(2, 0, "Итого");
    number(2, 1, 1234.5);
    number(2, 2, 0);
    for (int16_t c = 0; c < 3; c++) {
      cell(0, c)->format = 0x88;                      // centred
      cell(1, c)->format = c == 0 ? 0x80 : c == 1 ? 0x1A : 0xD0;  // left; fixed 2 right; date left
      cell(2, c)->format = c == 0 ? 0x80 : c == 1 ? 0x78 : 0x3F;  // left; money right; general
      tbl_cell_set_junction(*cell(0, c), c < 2 ? 6 : 5, false);   // ┼ ┼ ─ under the titles
      if (c < 2) tbl_cell_set_junction(*cell(1, c), 1, false);    // │ between the columns
    }
    t->widths[0] = 9;
    t->widths[1] = 10;
    t->widths[2] = 12;
    t->heights[0] = 2;
  }
};

TEST_F(CellText, ARuledTableWithFormatsIntoAFile) {
  price_list();
  // A line output stream open beside it stays the one line output writes to.
  PfStream* other = pf_fopen("other.txt", "wt");
  disk_ctx.out = other;
  EXPECT_EQ(ok("E"), in_table("ТабТекст(А1:В3, \"прайс.txt\", 0)"));
  EXPECT_EQ(other, disk_ctx.out);
  EXPECT_TRUE(disk_ctx.plain_file);
  pf_fclose(other);
  disk_ctx.out = nullptr;
  // No row numbers, though the table shows them. Titles centred over the ruling (2 lines high: the second is the bottom line), a price
  // fixed with 2 decimals, a date, money in kopecks, a general number, all in their widths.
  std::string want = cp(" Товар  │  Цена   │    Дата    \r\n"
                        "────────┼─────────┼────────────\r\n"
                        "Бумага  │   250.00│ 2 дек 2024 \r\n"
                        "Итого    12 руб. 35           0\r\n");
  EXPECT_EQ(want, file("prajs.txt"));
  // Appended, then replaced; the name without extension gets .VRL.
  EXPECT_EQ(ok("E"), in_table("ТабТекст(А3:А3, \"прайс.txt\", 1)"));
  EXPECT_EQ(want + cp("Итого    \r\n"), file("prajs.txt"));
  EXPECT_EQ(ok("E"), in_table("ТабТекст(Б2, \"прайс\", 0)"));
  EXPECT_EQ(cp("   250.00│\r\n"), file("prajs.VRL"));
  EXPECT_EQ(fails(9620), in_table("ТабТекст(А1, \"nodir\\\\x.txt\", 0)"));
}

TEST_F(CellText, ARangeIntoAText) {
  price_list();
  EXPECT_EQ((Lines{" Товар  │  Цена   │", "────────┼─────────┼", "Бумага  │   250.00│",
                   "Итого    12 руб. 35"}),
            text_of("А1:Б3"));
  EXPECT_EQ(0, doc->content.text->cursor_line);
  // Rows of height 0 give no line; a range beyond the stored cells gives blank lines.
  t->heights[1] = 0;
  EXPECT_EQ((Lines{"Итого", ""}), text_of("А2:А4"));
  // More rows than the screen's layout has room for: every one.
  number(119, 0, 7);
  Lines many = text_of("А1:А120");
  ASSERT_EQ(120u, many.size());
  EXPECT_EQ("7", many[119]);  // left aligned, as the new cells above it
  // The attributes switch off: the escapes go.
  TableCell* a = cell(2, 0);
  mem_free(a->value.string);
  a->value.string = util_str_dup(reinterpret_cast<const uint8_t*>(("\xFF" "1" + cp("Итого")).c_str()));
  EXPECT_EQ(ok("E"), in_table("ТабТекст(А3, \"a.txt\", 0)"));
  EXPECT_EQ("\xFF" "1" + cp("Итого") + "\xFF" "0    \xFF" "0\xFF.\r\n", file("a.txt"));
  format_ops.keep_text_attributes = false;
  EXPECT_EQ(ok("E"), in_table("ТабТекст(А3, \"a.txt\", 0)"));
  EXPECT_EQ(cp("Итого    \r\n"), file("a.txt"));
}

TEST_F(CellText, RowsWiderThanATextLine) {
  // 30 columns of 10 digits: 300 characters.
  for (int16_t c = 0; c < 30; c++) {
    number(0, c, 1000000000 + c);
    cell(0, c)->format = 0x18;
    t->widths[c] = 10;
  }
  Lines text = text_of("А1:Яч(1, 30)");
  ASSERT_EQ(1u, text.size());
  EXPECT_EQ(255u, text[0].size());
  EXPECT_EQ("10000000001000000001", text[0].substr(0, 20));
  EXPECT_EQ("100000002410000", text[0].substr(240));
  EXPECT_EQ(ok("E"), in_table("ТабТекст(А1:Яч(1, 30), \"wide.txt\", 0)"));
  std::string line = file("wide.txt");
  ASSERT_EQ(302u, line.size());
  EXPECT_EQ("1000000029\r\n", line.substr(290));
  // Past the line buffer of 5120: the file line comes out whole, the last column with it.
  for (int16_t c = 0; c < 600; c++) number(0, c, c);
  for (int16_t c = 0; c < 600; c++) cell(0, c)->format = 0x18;
  EXPECT_EQ(ok("E"), in_table("ТабТекст(А1:Яч(1, 600), \"wider.txt\", 0)"));
  line = file("wider.txt");
  ASSERT_EQ(30u * 10 + 570u * 9 + 2, line.size());
  EXPECT_EQ("      599\r\n", line.substr(line.size() - 11));
}

TEST_F(CellText, PageBreaksOnThePrinter) {
  // Row 1 begins with a form feed: a new sheet is asked for (ENTER prints on). Row 2 is wider
  // than the line buffer and its second piece begins with a form feed, which begins no line:
  // no second question (the ESC left in the script would end the run).
  use_key_script("{ВВОД}{ESC}");
  string(0, 0, "\f");
  cell(0, 0)->format = 0x80;
  for (int16_t c = 0; c < 600; c++) number(1, c, c);
  string(1, 568, "\f");
  cell(1, 568)->format = 0x80;
  EXPECT_EQ(ok("E"), in_table("ТабТекст(А1:Яч(2, 600), \"PRN\", 0)"));
  std::string printed = file("prn.out");
  // The break line is not printed, not even its part past the line buffer: its line end is.
  EXPECT_EQ(0u, printed.find("\r\n    0        1"));
  EXPECT_NE(std::string::npos, printed.find("   567   \f        "));
  EXPECT_EQ(2u + 600 * 9 + 2, printed.size());
  pf_keys_reset();
}

// --- ТекстТаб -----------------------------------------------------------------------------

TEST_F(CellText, FieldsIntoCells) {
  TextObject* text = make_text({"12, \"a b\" ,3.5", ",,x", "  7│8 9,", "\"12.03", ""});
  txt_free(doc->content.text);
  doc->content.text = text;
  txt_goto_line(text, 2);
  EXPECT_EQ(ok("E"), in_table("ТекстТаб(doc, Б5, 1)"));
  EXPECT_EQ("N:12,S:a b,N:3.5", held(4, 1) + "," + held(4, 2) + "," + held(4, 3));
  EXPECT_EQ("S:,S:,S:x", held(5, 1) + "," + held(5, 2) + "," + held(5, 3));   // empty fields
  EXPECT_EQ("N:7,N:8,N:9", held(6, 1) + "," + held(6, 2) + "," + held(6, 3)); // no field after ','
  EXPECT_EQ("none", held(6, 4));
  EXPECT_EQ("S:12.03", held(7, 1));
  EXPECT_EQ(9, t->rows);        // grown to every line, the empty last one too
  EXPECT_EQ(2, text->cursor_line);  // the cursor back where it stood
  EXPECT_EQ(1, t->changed);
  EXPECT_NE(0, tab->flags & FRAME_MODIFIED);
}

TEST_F(CellText, NumbersInEveryFormat) {
  // One line of fields into cells of each format kind: fixed, scientific, general, time,
  // date, percent, money; then the same fields quoted, which stay strings.
  const uint8_t formats[] = {0x12, 0x22, 0x3F, 0x40, 0x50, 0x62, 0x70};
  for (int16_t c = 0; c < 7; c++) cell(0, c)->format = cell(1, c)->format = formats[c];
  txt_free(doc->content.text);
  doc->content.text = make_text({"1.25 1e3 -7 10:30 03.11.2024 0.5 12.34",
                                 "\"1.25\" \"1e3\" \"-7\" \"10:30\" \"03.11.2024\" \"0.5\" \"12.34\""});
  EXPECT_EQ(ok("E"), in_table("ТекстТаб(doc, А1, 1)"));
  std::string got;
  for (int16_t c = 0; c < 7; c++) got += held(0, c) + " ";
  EXPECT_EQ("N:1.25 N:1000 N:-7 N:630 N:11370 N:0.5 N:1234 ", got);
  got.clear();
  for (int16_t c = 0; c < 7; c++) got += held(1, c) + " ";
  EXPECT_EQ("S:1.25 S:1e3 S:-7 S:10:30 S:03.11.2024 S:0.5 S:12.34 ", got);
  EXPECT_EQ(formats[4], tbl_cell_at(t, 1, 4)->format);  // the cells keep their formats
}

TEST_F(CellText, WholeLinesIntoCells) {
  std::string styled = "\xFF" "1" + cp("жирно") + "\xFF" "0" + cp(" и нет");
  TextObject* text = txt_new(nullptr);
  txt_insert_line(text, 3, reinterpret_cast<const uint8_t*>(styled.c_str()));
  txt_next(text);
  txt_insert_line(text, 0, reinterpret_cast<const uint8_t*>("12, 3"));
  txt_free(doc->content.text);
  doc->content.text = text;
  EXPECT_EQ(ok("E"), in_table("ТекстТаб(doc, В1, 0)"));
  const TableCell* c0 = tbl_cell_at(t, 0, 2);
  EXPECT_EQ("   " + styled, std::string(reinterpret_cast<const char*>(c0->value.string)));
  EXPECT_EQ(0xB7, c0->format);
  EXPECT_EQ("S:12, 3", held(1, 2));
  EXPECT_EQ(1, text->cursor_line);
  // A computed text is released afterwards.
  EXPECT_EQ(ok("E"), in_table("ТекстТаб(\"a\" && \"b\", В1, 0)"));
  EXPECT_EQ("S:ab", held(0, 2));
  uint32_t before = used_bytes();
  EXPECT_EQ(ok("E"), in_table("ТекстТаб(\"a\" && \"b\", В1, 0)"));
  EXPECT_EQ(before, used_bytes());
}

}  // namespace
