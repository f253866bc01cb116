// Numbers by their DisplayFormat, fields with escapes, and typed numbers, money and times read
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ops/vo_format.h"
#include "platform/pf_cp866.h"

namespace {

using Bytes = std::string;
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
Bytes b(const uint8_t* s) { return Bytes(reinterpret_cast<const char*>(s)); }

Bytes number(uint8_t f, double x, int width = 0) {
  uint8_t out[FORMAT_FIELD_SIZE];
  int n = format_number(f, x, out, width);
  EXPECT_EQ(static_cast<size_t>(n), b(out).size());
  return b(out);
}

Bytes field(uint8_t a, const Bytes& text, int width) {
  uint8_t out[FORMAT_FIELD_SIZE];
  format_align_field(a, u(text.c_str()), out, width);
  return b(out);
}

TEST(FormatNumber, EveryKind) {
  struct Case { uint8_t f; double x; Bytes want; } cases[] = {
      {0x12, 2.125, "2.13"},  // half up after scaling
      {0x12, -2.125, "-2.12"},
      {0x10, 2.5, "3"},
      {0x17, 1.0 / 3, "0.3333333"},
      {0x21, 1234.5, "1.2e+03"},
      {0x30, 123.456, "1e+02"},  // d = 0 keeps one digit
      {0xBF, 1.0 / 3, "0.33333333"},
      {0x03, 1234.5, "1234"},
      {0x37, 1e20, "1e+20"},
      {0x10, 2e15, "2e+15"},  // beyond 1e15 the general form with 8 digits
      {0x12, -2e15, "-2e+15"},
      {0x60, 12.5, "13 %"},
      {0x62, 7, "7.00 %"},
      {0x70, 12345, b("123 руб. 45 коп."_cp)},
      {0x70, -5, b("-0 руб. 05 коп."_cp)},
      {0x71, 12345, "123.45"},
      {0x40, -90, b("-1 час -30 мин"_cp)},
      {0x40, 630, b("10 час 30 мин"_cp)},
      {0x42, 90, b("1 час"_cp)},
      {0x41, 90, "01-30"},
      {0x41, 90.9, "01-30"},
      {0x40, 3e9, "???"},
      {0x40, 2e15, "???"},  // exactly 40h keeps its kind beyond 1e15
      {0x40, -3e9, "???"},
      {0x40, NAN, "???"},
      {0x50, 0, b("17 сен 1993"_cp)},
      {0x50, 2e15, "???"},
      {0x51, 2e15, "2e+15"},
      {0x50, 1073741824.0, "???"},
      {0x50, NAN, "???"},
      {0x51, 0, "17.09.1993"},
      {0x51, -0.9, "17.09.1993"},  // truncated toward zero
      {0x52, 0, b("17 сен"_cp)},
      {0x53, 0, "17"},
      {0x53, -16, " 1"},
      {0x54, 0, b("сен 1993"_cp)},
      {0x55, 0, b("III кв."_cp)},
      {0x56, 0, b("III кв. 1993"_cp)},
      {0x57, 0, "17.09.1993"},
  };
  for (auto& c : cases) EXPECT_EQ(c.want, number(c.f, c.x)) << std::hex << int(c.f) << " " << c.x;
}

TEST(FormatNumber, WidthPlacesTheTextByTheAlignmentBits) {
  EXPECT_EQ("    2.50", number(0x12 | FMT_RIGHT, 2.5, 8));
  EXPECT_EQ("2.50    ", number(0x12 | FMT_LEFT, 2.5, 8));
  EXPECT_EQ("  2.50  ", number(0x12 | FMT_ALIGN, 2.5, 8));
  EXPECT_EQ("12345678", number(0x10 | FMT_RIGHT, 123456789012.0, 8));
}

TEST(FormatAlignField, ThreeCharactersInEight) {
  EXPECT_EQ("  abc   ", field(0x88, "abc", 8));
  EXPECT_EQ("  abc   ", field(0x00, "abc", 8));
  EXPECT_EQ("     abc", field(0x08, "abc", 8));
  EXPECT_EQ("abc     ", field(0x80, "abc", 8));
  EXPECT_EQ("abcdefgh", field(0x08, "abcdefghij", 8));
  EXPECT_EQ("abcdefgh", field(0x88, "abcdefghij", 8));
  EXPECT_EQ("", field(0x88, "abc", 0));
}

TEST(FormatAlignField, EscapesStayWithTheirCharactersAndDoNotCount) {
  // Underlined "ab": the escapes do not take room in the field.
  EXPECT_EQ("    \xFF_ab", field(0x08, "\xFF_ab\xFF.", 6));
  EXPECT_EQ("\xFF" "1ab\xFF" "0    ", field(0x80, "\xFF" "1ab", 6));
  // A character 0xFF before a digit stays a character.
  EXPECT_EQ(" \xFF\xFF" "3  ", field(0x88, "\xFF\xFF" "3", 5));
  // A field wider than a line is held to a line.
  EXPECT_EQ(255u, field(0x80, "x", 400).size());
}

TEST(FormatParseNumber, MoneyAndPlainNumbers) {
  struct Case { uint8_t f; Bytes text; double want; } cases[] = {
      {0x70, "12,5", 1250},
      {0x70, "12", 1200},
      {0x70, "12.5", 1250},
      {0x70, "12.345", 1234},  // more than two kopeck digits keep their first two
      {0x70, "12 5", 1250},
      {0x70, b("123 руб. 45 коп."_cp), 12345},
      {0x70, b("  -123 руб. 45 коп."_cp), -12345},
      {0x70, b("123 руб. 45 коп"_cp), 12345},
      {0x70, b("123 руб."_cp), 12300},
      {0x70, b("руб"_cp), 0},
      {0x70, "+5", 500},
      {0x70, "", 0},
      {0x37, "  12.5e1xyz", 125},
      {0x37, "12,5", 12},
      {0x37, "abc", 0},
      {0x37, "inf", 0},
      {0x37, "0x1A", 0},
      {0x12, "-3.25", -3.25},
      {0x40, "10:30", 630},
      {0x40, b("10 час 30 мин"_cp), 630},
      {0x40, "10", 600},
      {0x40, b("-1 час -30 мин"_cp), -90},
      {0x40, "-1--30", -90},
      {0x40, "xyz", 0},
      {0x51, "17.09.1993", 0},
      {0x51, "abc", -32767},
  };
  for (auto& c : cases) EXPECT_EQ(c.want, format_parse_number(c.f, u(c.text.c_str()))) << c.text;
  EXPECT_FALSE(std::signbit(format_parse_number(0x70, u("-0"))));
  EXPECT_FALSE(std::signbit(format_parse_number(0x70, u("-0,0"))));
}

// A number beyond the doubles is read as no number: an infinity typed into a frame or a
// dialogue could be neither computed with nor stored. Every kind, every reading.
TEST(FormatParseNumber, NumbersBeyondTheDoublesReadAsNone) {
  const Bytes texts[] = {"1e400", "-1e400", "inf", "nan", "-inf", "1e400 5", "1e307",
                         b("1e400 руб. 5 коп."_cp), b("1e307 руб. 5 коп."_cp), "1e400.50"};
  for (int kind = 0; kind < 8; kind++) {
    for (const Bytes& text : texts) {
      uint8_t f = static_cast<uint8_t>(kind << 4 | 0x0A);
      double x = format_parse_number(f, u(text.c_str()));
      EXPECT_TRUE(std::isfinite(x)) << "format " << int(f) << " '" << text << "'";
      // Only money multiplies 1e307 past the doubles; the others read it as it stands.
      bool readable = text.compare(0, 5, "1e307") == 0 && kind != 7;
      if (!readable && kind != 4 && kind != 5) {
        EXPECT_EQ(0, x) << int(f) << " '" << text << "'";
      }
    }
  }
  EXPECT_EQ(1e307, format_parse_number(0x3A, u("1e307")));
}

TEST(FormatParseNumber, FormattedValuesReadBack) {
  for (double x : {0.0, 12345.0, -12345.0, 5.0, 100000.0}) {
    EXPECT_EQ(x, format_parse_number(0x70, u(number(0x70, x).c_str()))) << x;
    EXPECT_EQ(x, format_parse_number(0x70, u(number(0x71, x).c_str()))) << x;
  }
  for (double m : {0.0, 59.0, 61.0, -90.0, 1439.0, 100000.0}) {
    EXPECT_EQ(m, format_parse_number(0x40, u(number(0x40, m).c_str()))) << m;
    EXPECT_EQ(m, format_parse_number(0x41, u(number(0x41, m).c_str()))) << m;
  }
}

TEST(FormatTime, ExtremesHaveAText) {
  uint8_t out[FORMAT_NUMBER_SIZE];
  time_format(1, INT32_MIN, out);
  EXPECT_EQ("-35791394--8", b(out));
  EXPECT_EQ(-35791394, format_state.last_hours);
  EXPECT_EQ(-8, format_state.last_minutes);
}

}  // namespace
