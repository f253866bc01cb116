// CP866 literals and tables, and the number syntax shared by every program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pf_cp866.h"
#include "platform/pf_num.h"

// The length counts CP866 characters, not the 12 bytes the word takes in UTF-8. The expected array
// ends in 0, so the comparison covers the terminator as well.
TEST(Cp866, LiteralsConvertAtCompileTime) {
  static_assert(CP866_LEN("Ошибка") == 6);
  const uint8_t* p = "Ёё АЯая ░▓█"_cp;
  const uint8_t want[] = {0xF0, 0xF1, ' ', 0x80, 0x9F, 0xA0, 0xEF, ' ', 0xB0, 0xB2, 0xDB, 0};
  EXPECT_EQ(0, std::memcmp(p, want, sizeof want));
}

// The low half is ASCII and needs no table. A result of 0 means that no character had to be
// replaced, so each high byte must have its own Unicode character that leads back to it.
TEST(Cp866, RoundTripsEveryHighByte) {
  for (int c = 0x80; c < 0x100; c++) {
    uint8_t b = static_cast<uint8_t>(c);
    std::string u = cp866_to_utf8(&b, 1);
    std::string back;
    EXPECT_EQ(0u, utf8_to_cp866(u.data(), u.size(), back));
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(c, static_cast<uint8_t>(back[0]));
  }
}

TEST(Cp866, ScreenShowsControlGlyphs) {
  const uint8_t s[] = {0x01, 0x00, 0x7F, 0xFF, 'a'};
  // With the screen flag, 00h and FFh both come out as plain blanks, so this form cannot be
  // converted back. Without it a control byte passes unchanged.
  EXPECT_EQ("☺ ⌂ a", cp866_to_utf8(s, sizeof s, true));
  EXPECT_EQ(std::string("\x01", 1), cp866_to_utf8(s, 1, false));
}

TEST(Cp866, UnknownCharactersBecomeQuestionMarks) {
  std::string out;
  // The euro sign takes three bytes in UTF-8 but counts as one failure and leaves one question
  // mark.
  EXPECT_EQ(1u, utf8_to_cp866("a€b", std::strlen("a€b"), out));
  EXPECT_EQ("a?b", out);
}

TEST(Cp866, DriverCaseAndClassTables) {
  // No single offset links the cases: small а to п lie 20h above their capitals, р to я 50h above,
  // and ё just one above Ё. The letters here touch each of these ranges.
  EXPECT_EQ(0xF0, cp866_to_upper[0xF1]);                    // ё -> Ё
  EXPECT_EQ("п"_cp[0], cp866_to_lower["П"_cp[0]]);
  EXPECT_EQ("я"_cp[0], cp866_to_lower["Я"_cp[0]]);
  EXPECT_EQ("Р"_cp[0], cp866_to_upper["р"_cp[0]]);
  EXPECT_EQ('A', cp866_to_upper['a']);
  EXPECT_EQ(0x80, cp866_class['5']);
  EXPECT_EQ(0x60, cp866_class['Q']);
  EXPECT_EQ(0x40, cp866_class['q']);
  EXPECT_EQ(0x7B, cp866_class["А"_cp[0]]);
  EXPECT_EQ(0x5B, cp866_class["ё"_cp[0]]);
  EXPECT_EQ(0x57, cp866_class["й"_cp[0]]);
  EXPECT_EQ(0x7D, cp866_class["Ь"_cp[0]]);
  EXPECT_EQ(0x5D, cp866_class["ъ"_cp[0]]);
  EXPECT_EQ(0, cp866_class[0xB0]);
}

// The used count includes leading blanks, as in "  -3.5x" with 2 + 4 = 6. A comma ends the number,
// and an exponent without digits is given back, so "1e+" uses only the 1. Without any digit
// nothing is used, not even a sign.
TEST(NumScan, TakesTheLongestNumberPrefix) {
  struct Case { const char* text; double value; size_t used; };
  const Case cases[] = {
      {"12,5", 12, 2},     {"  -3.5x", -3.5, 6}, {".5", 0.5, 2},     {"5.", 5, 2},
      {"1e", 1, 1},        {"1e+", 1, 1},        {"1e-5z", 1e-5, 4}, {"+7E2", 700, 4},
      {"0x1A", 0, 1},      {"inf", 0, 0},        {"nan", 0, 0},      {".", 0, 0},
      {"-", 0, 0},         {"", 0, 0},           {"\t9", 9, 2},      {"1.2.3", 1.2, 3},
  };
  for (const Case& c : cases) {
    NumScan r = num_scan(c.text);
    EXPECT_EQ(c.used, r.used) << c.text;
    EXPECT_EQ(c.value, r.value) << c.text;
  }
}

TEST(NumScan, StopsAtLengthAndFlagsOverflow) {
  EXPECT_EQ(2u, num_scan("1234", 2).used);
  EXPECT_EQ(12, num_scan("1234", 2).value);
  EXPECT_TRUE(num_scan("1e999").out_of_range);
  // Only overflow raises the flag; a number too small for a double does not count as out of range.
  EXPECT_FALSE(num_scan("1e-999").out_of_range);
}

// The form is that of %.15g: 0.1 + 0.2 loses its stray 17th digit, trailing zeros are dropped,
// minus zero keeps its sign, and values of more than 15 integer digits turn to an exponent.
TEST(NumFormat, PrintsFifteenDigitsAsGlibc) {
  struct Case { double v; const char* text; };
  const Case cases[] = {{0.1 + 0.2, "0.3"}, {1e20, "1e+20"}, {1e-5, "1e-05"}, {-0.0, "-0"},
                        {123456789012345678.0, "1.23456789012346e+17"}, {2.5, "2.5"}};
  for (const Case& c : cases) {
    char buf[NUM_TEXT_MAX];
    size_t n = num_format15(c.v, buf);
    EXPECT_EQ(std::string(c.text), std::string(buf, n));
  }
}
