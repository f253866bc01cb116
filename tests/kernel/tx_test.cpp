// The kernel's small string routines: CP866 comparison, case and classes through the bound
// driver entries, heap copies, page breaks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "platform/pf_cp866.h"

namespace {

std::string text_of(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

TEST(StrCompare, UnsignedBytesAndPrefixesFirst) {
  // The table pins the sign of the result at exactly -1, 0 or 1, so callers may rely on those
  // values; a null argument compares equal to an empty string.
  struct Case {
    const uint8_t* a;
    const uint8_t* b;
    int want;
  } cases[] = {
      {"Мин"_cp, "Минимум"_cp, -1},
      {"Минимум"_cp, "Мин"_cp, 1},
      {""_cp, ""_cp, 0},
      {""_cp, "a"_cp, -1},
      {"Мин"_cp, "Мин"_cp, 0},
      {"а"_cp, "Я"_cp, 1},   // A0h after 9Fh: bytes, not the alphabet's case
      {"z"_cp, "А"_cp, -1},  // Latin before Cyrillic
      {"ё"_cp, "я"_cp, 1},   // F1h after EFh
      {nullptr, ""_cp, 0},
  };
  // Only the message swaps a null a for an empty string, since text_of cannot build a std::string
  // from null; the comparison still gets the null.
  for (const Case& c : cases)
    EXPECT_EQ(c.want, util_str_compare(c.a, c.b)) << text_of(c.a ? c.a : ""_cp) << " / " << text_of(c.b);
}

TEST(CharCase, BuiltInTablesAndBoundEntries) {
  uint8_t s[32];
  std::strcpy(reinterpret_cast<char*>(s), reinterpret_cast<const char*>("abcПрёЯz9_"_cp));
  util_str_upper(s);
  EXPECT_EQ(text_of("ABCПРЁЯZ9_"_cp), text_of(s));
  util_str_lower(s);
  EXPECT_EQ(text_of("abcпрёяz9_"_cp), text_of(s));
  EXPECT_TRUE(util_str_char_is_digit('7'));
  // This is the Cyrillic letter that looks like a 3, not the digit.
  EXPECT_FALSE(util_str_char_is_digit("З"_cp[0]));
  EXPECT_TRUE(util_str_char_is_letter("Ж"_cp[0]));
  EXPECT_TRUE(util_str_char_is_cyrillic("ё"_cp[0]));
  EXPECT_FALSE(util_str_char_is_cyrillic('q'));
  EXPECT_TRUE(util_str_char_is_alnum('5'));
  EXPECT_TRUE(util_str_char_is_alnum('q'));
  EXPECT_FALSE(util_str_char_is_alnum('_'));
  EXPECT_EQ(0x70 | 0x0B, util_str_char_class("Я"_cp[0]));

  // A loaded driver's entries take over; one it lacks keeps the built-in entry.
  TxCaseEntries driver = {[](uint8_t) -> uint8_t { return '#'; }, nullptr,
                          [](uint8_t) -> uint8_t { return 0x80; }};
  // The middle entry is null, so lower case stays built in while upper case and classes come from
  // the driver: 'x' turns into a digit because its class is now 80h.
  util_bind_case_entries(&driver);
  EXPECT_EQ('#', util_str_char_upper('a'));
  EXPECT_EQ('a', util_str_char_lower('A'));
  EXPECT_TRUE(util_str_char_is_digit('x'));
  // Binding null brings all the built-in entries back; without it the driver's would stay bound
  // for the tests that follow.
  util_bind_case_entries(nullptr);
  EXPECT_EQ('A', util_str_char_upper('a'));
  EXPECT_FALSE(util_str_char_is_digit('x'));
}

TEST(StrDup, HeapCopies) {
  err_reset();
  uint8_t* p = util_str_dup("Минимум"_cp);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(text_of("Минимум"_cp), text_of(p));
  // Seven letters at one byte each in CP866, plus the terminator.
  EXPECT_EQ(8, mem_block_size(p));
  mem_free(p);
  EXPECT_EQ(nullptr, util_str_dup(nullptr));
  // An empty string still gets a block of its own holding the terminator, while null gives null.
  uint8_t* e = util_str_dup(""_cp);
  EXPECT_EQ(0, e[0]);
  mem_free(e);
}

TEST(PageBreak, FormFeedFirstOrSecond) {
  EXPECT_TRUE(txt_line_is_page_break(reinterpret_cast<const uint8_t*>("\f")));
  EXPECT_TRUE(txt_line_is_page_break(reinterpret_cast<const uint8_t*>("x\fabc")));
  EXPECT_FALSE(txt_line_is_page_break(reinterpret_cast<const uint8_t*>("")));
  EXPECT_FALSE(txt_line_is_page_break(reinterpret_cast<const uint8_t*>("ab\f")));
  // The form feed sits second, but the terminator before it ends the line, so the second byte must
  // not count.
  const uint8_t terminated_first[] = {0, 12};
  EXPECT_FALSE(txt_line_is_page_break(terminated_first));
  EXPECT_FALSE(txt_line_is_page_break(nullptr));
}

TEST(MinMax, SixteenBitSigned) {
  // The extremes catch a comparison by subtraction: -32768 - 32767 is -65535, which wraps to 1 in
  // 16 bits and would make the smaller value look larger.
  EXPECT_EQ(-32768, util_min(-32768, 32767));
  EXPECT_EQ(32767, util_max(-32768, 32767));
}

}  // namespace
