// The table text reader and cell forms: strings with doubled quotes and their limit, numbers
// in the system's syntax, blanks and line ends between cells.
#include <gtest/gtest.h>

#include <cstring>

#include "convert/tabtext.h"
#include "tests/convert/conv_fixture.h"

namespace {

// Feeds literal texts through a file to the reader and checks what each call returns and where it
// leaves the position. The calls share one TtfReader, so each starts where the one before stopped,
// and the order of the checks is the order of the input. A test calls open_text() once, before any
// read; TearDown() closes that stream. The cell forms need no file and are tested without the
// fixture.
class TabTextTest : public ConvTest {
 protected:
  void open_text(const std::string& bytes) {
    put("IN.DIF", bytes);
    in_ = pf_fopen("IN.DIF", "rt");
    ASSERT_NE(nullptr, in_);
    ttf_reader_init(&r_, in_);
  }
  void TearDown() override {
    if (in_) pf_fclose(in_);
    ConvTest::TearDown();
  }
  std::string quoted(size_t max, TtfQuoted want) {
    uint8_t buf[300];
    size_t len = 0;
    // ttf_read_quoted is called only once the skip has reported an opening quote. The result is
    // built from len, not from an end byte, so a wrong length shows.
    EXPECT_EQ(TTF_QUOTE, ttf_skip_blanks(&r_));
    EXPECT_EQ(want, ttf_read_quoted(&r_, buf, max, &len));
    return std::string(reinterpret_cast<char*>(buf), len);
  }
  PfStream* in_ = nullptr;
  TtfReader r_{};
};

}  // namespace

TEST_F(TabTextTest, ReadsSizeLineStringsNumbersAndEmptyCells) {
  // Two rows of three cells: a"b, 150 and an empty one, then "x,y", -0.5 and 7. The last cell
  // stands on a line of its own, because line ends count as blanks between cells.
  open_text("2 3\r\n\"a\"\"b\" ,  1.5e2,,\r\n\t\"x,y\",-.5 ,\r\n 7,\r\n#\r\n");
  long rows = 0, columns = 0;
  ASSERT_TRUE(ttf_read_size_line(&r_, &rows, &columns));
  EXPECT_EQ(2, rows);
  EXPECT_EQ(3, columns);
  EXPECT_EQ("a\"b", quoted(254, TTF_CLOSED));
  EXPECT_EQ(TTF_CELL_END, ttf_skip_blanks(&r_));
  double x = 0;
  ASSERT_TRUE(ttf_read_number(&r_, &x));
  EXPECT_EQ(150.0, x);
  EXPECT_EQ(TTF_CELL_END, ttf_skip_blanks(&r_));
  EXPECT_EQ(TTF_CELL_END, ttf_skip_blanks(&r_));  // the empty cell
  EXPECT_EQ("x,y", quoted(254, TTF_CLOSED));
  EXPECT_EQ(TTF_CELL_END, ttf_skip_blanks(&r_));
  ASSERT_TRUE(ttf_read_number(&r_, &x));
  EXPECT_EQ(-0.5, x);
  EXPECT_EQ(TTF_CELL_END, ttf_skip_blanks(&r_));
  ASSERT_TRUE(ttf_read_number(&r_, &x));
  EXPECT_EQ(7.0, x);
  EXPECT_EQ(TTF_CELL_END, ttf_skip_blanks(&r_));
  EXPECT_EQ(TTF_END_LINE, ttf_skip_blanks(&r_));
  EXPECT_EQ(TTF_END, ttf_skip_blanks(&r_));
}

TEST_F(TabTextTest, StringLimit) {
  std::string s254(254, 'a'), s255(255, 'b');
  open_text("\"" + s254 + "\" \"" + s255 + "\"");
  EXPECT_EQ(s254, quoted(254, TTF_CLOSED));
  // The 255th character is refused, but the first 254 are still delivered.
  EXPECT_EQ(254u, quoted(254, TTF_TOO_LONG).size());
}

TEST_F(TabTextTest, MissingClosingQuote) {
  // The two quotes at the end are one quote character of the string, so nothing closes it.
  open_text("\"open\"\"");
  EXPECT_EQ("open\"", quoted(254, TTF_UNCLOSED));
}

TEST_F(TabTextTest, NumbersStopWhereTheSyntaxStops) {
  // A comma ends a number, so 12,5 reads as 12 and then 5. "3." is complete without decimals.
  open_text("12,5 1e 3. x -");
  double x = 0;
  ASSERT_TRUE(ttf_read_number(&r_, &x));
  EXPECT_EQ(12.0, x);
  EXPECT_EQ(',', ttf_getc(&r_));
  ASSERT_TRUE(ttf_read_number(&r_, &x));
  EXPECT_EQ(5.0, x);
  ASSERT_TRUE(ttf_read_number(&r_, &x));  // "1e": the 'e' stays for the next read
  EXPECT_EQ(1.0, x);
  EXPECT_EQ('e', ttf_getc(&r_));
  ASSERT_TRUE(ttf_read_number(&r_, &x));
  EXPECT_EQ(3.0, x);
  EXPECT_FALSE(ttf_read_number(&r_, &x));
  EXPECT_EQ('x', ttf_getc(&r_));
  EXPECT_FALSE(ttf_read_number(&r_, &x));
  long v = 0;
  EXPECT_FALSE(ttf_read_integer(&r_, &v));
}

TEST_F(TabTextTest, HugeNumbersAndIntegers) {
  open_text("1e999 99999999999 -99999999999 " + std::string(500, '1'));
  double x;
  // The number is too large and fails, but it is used up: the next read starts at the integer
  // after it. Integers beyond 32 bits are held at the limits instead of failing.
  EXPECT_FALSE(ttf_read_number(&r_, &x));
  long v;
  ASSERT_TRUE(ttf_read_integer(&r_, &v));
  EXPECT_EQ(2147483647, v);
  ASSERT_TRUE(ttf_read_integer(&r_, &v));
  EXPECT_EQ(-2147483648L, v);
  EXPECT_FALSE(ttf_read_number(&r_, &x));  // a digit run no table holds
}

TEST(TabTextForms, CellForms) {
  uint8_t buf[64];
  const uint8_t s[] = "a\"b  ";
  size_t n = ttf_format_string(buf, sizeof buf, s, 5);
  EXPECT_EQ("\"a\"\"b  \"", std::string(reinterpret_cast<char*>(buf), n));
  // The form takes 8 bytes: two outer quotes, the doubled inner one, a, b and both trailing
  // blanks. With room for 7 the result is 0, not a cut string.
  EXPECT_EQ(0u, ttf_format_string(buf, 7, s, 5));
  n = ttf_format_number(buf, 0.1 + 0.2);
  EXPECT_EQ("0.3", std::string(reinterpret_cast<char*>(buf), n));
  n = ttf_format_number(buf, 1e20);
  EXPECT_EQ("1e+20", std::string(reinterpret_cast<char*>(buf), n));
  n = ttf_format_size_line(buf, 0, 0);
  EXPECT_EQ("0 0", std::string(reinterpret_cast<char*>(buf), n));
  EXPECT_EQ(-12, ttf_integer_prefix(reinterpret_cast<const uint8_t*>(" -12x"), 5));
  EXPECT_EQ(0, ttf_integer_prefix(reinterpret_cast<const uint8_t*>("  "), 2));
  // The length bounds the read, so only "19" is seen.
  EXPECT_EQ(19, ttf_integer_prefix(reinterpret_cast<const uint8_t*>("1993"), 2));
}
