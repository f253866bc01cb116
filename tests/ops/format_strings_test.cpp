// Strings and conversions run from formula text: the clock, Число and Строка in all their
// forms, &&, Длина, Подстрока, Размножить, the case operations and the key names, with the
// bounds that keep long strings inside the work buffers and the results' ownership.
#include <gtest/gtest.h>

#include <fstream>

#include "format_ops_fixture.h"
#include "platform/pf_keyname.h"

using namespace format_test;

namespace {

std::string xs(int n, char c = 'x') { return std::string(static_cast<size_t>(n), c); }
// A CP866 byte string (attribute escapes included) as the slot descriptions show it.
std::string bytes_utf(const char* cp866) { return cp866_to_utf8(reinterpret_cast<const uint8_t*>(cp866)); }

TEST_F(FormatOps, ClockAndToday) {
  clock_at(2026, 12, 7, 9, 5, 30, 60);
  // 9:05:30.60 is 545 minutes and 30.6 seconds.
  EXPECT_EQ(ok("N:545.51"), go("Сейчас()"));
  char want[32];
  std::snprintf(want, sizeof want, "N:%d", date_to_day_number(7, 12, 2026));
  EXPECT_EQ(ok(want), go("Сегодня()"));
  EXPECT_EQ(fails(18310), go("Сейчас(1)"));
}

TEST_F(FormatOps, NumbersFromStrings) {
  check_all({
      {"Число('12,5')", ok("N:12")},
      {"Число(' -3.25e2x')", ok("N:-325")},
      {"Число('abc')", ok("N:0")},
      {"Число(7)", ok("N:7")},  // converted to the string 7 first
      {"Число('12 руб. 45 коп.', 112)", ok("N:1245")},
      {"Число('1 час 30 мин', 64)", ok("N:90")},
      {"Число('18.09.1993', 81)", ok("N:1")},
      {"Число('1', 2, 3)", fails(18310)},
  });
}

TEST_F(FormatOps, StringForms) {
  check_all({
      {"Строка(1/3)", ok(s("0.33333333"))},
      {"Строка(5)", ok(s("5"))},
      {"Строка(2.125, 18)", ok(s("2.13"))},
      {"Строка(12345, 112)", ok(s("123 руб. 45 коп."))},
      {"Строка(Строка('abc', 9))", ok(s("abc"))},  // the attributes dropped again
      {"Строка('  a b  ', -1)", ok(s("a b"))},
      {"Строка(3.5, 18, 8)", ok(s("  3.50  "))},
      {"Строка(3.5, 26, -6)", ok(s("  3.50"))},
      {"Строка('ab', 128, 5)", ok(s("ab   "))},
      {"Строка('ab', 8, 5)", ok(s("   ab"))},
      {"Строка('ab', 0, 5)", ok(s(" ab  "))},
      {"Строка('abcdef', 0, 3)", ok(s("abc"))},
      {"Строка('x', 0, 0)", ok(s(""))},
      {"Строка(1, 2, 3, 4)", fails(18310)},
      {"Строка(Текст())", fails(18310)},  // no one-argument form takes a text: the last form's count
  });
  // The width is taken in 32 bits and held to 250: -32768 is a field of 250.
  EXPECT_EQ(ok("I:250"), go("Длина(Строка('ab', 8, -32768))"));
  EXPECT_EQ(ok(s(xs(248, ' ') + "ab")), go("Строка('ab', 8, -32768)"));
  // An attribute for every character: font 1 and underlining is 0xFF '_' 0xFF '1' up front.
  EXPECT_EQ(ok(s(bytes_utf("\xFF_\xFF" "1ab"))), go("Строка('ab', 9)"));
  EXPECT_EQ(ok("I:2"), go("Длина(Строка('ab', 9))"));
}

TEST_F(FormatOps, JoiningCutsAt250AndKeepsAttributes) {
  check_all({
      {"'ab' && 'cd'", ok(s("abcd"))},
      {"5 && 'x'", ok(s("5x"))},
      {"Ничего() && 'x'", ok(s("x"))},
      {"Длина(Размножить('x', 200) && Размножить('y', 100))", ok("I:250")},
      {"Подстрока(Размножить('x', 200) && Размножить('y', 100), 199, 5)", ok(s("xxyyy"))},
      // Two strings of 200: the right one fills only what is left of the 250.
      {"Длина(Размножить('a', 200) && Размножить('b', 200))", ok("I:250")},
      {"Строка(Строка('ab', 1) && Строка('cd', 8))", ok(s("abcd"))},
      {"Длина(Строка('ab', 1) && Строка('cd', 8))", ok("I:4")},
      {"Текст() && 'x'", fails(25311)},
      {"'x' && Текст()", fails(25411)},
  });
  // A long left string is cut to 250 alone, whatever its length (a 1 KB value).
  std::string long_text = xs(1000);
  FrameRecord* big = make_string_frame(root, "big", long_text);
  (void)big;
  EXPECT_EQ(ok("I:1000"), go("Длина(big)"));
  EXPECT_EQ(ok("I:250"), go("Длина(big && 'tail')"));
  EXPECT_EQ(ok("I:250"), go("Длина('head' && big)"));
  EXPECT_EQ(ok(s("headxx")), go("Подстрока('head' && big, 1, 6)"));
}

TEST_F(FormatOps, LengthOfStringsAndFiles) {
  write_file("DATA.TXT", std::vector<uint8_t>(1234, 'z'));
  check_all({
      {"Длина('abc')", ok("I:3")},
      {"Длина('')", ok("I:0")},
      {"Длина(Строка('abc', 3))", ok("I:3")},
      {"Длина('data.txt', 0)", ok("N:1234")},
      {"Длина('C:\\DATA.TXT', 1)", ok("N:1234")},
      {"Длина('data', 0)", ok("I:-1")},  // no default extension
      {"Длина('missing.txt', 0)", ok("I:-1")},
      {"Длина()", fails(18310)},
  });
}

TEST_F(FormatOps, SubstringsCountFromOneInThirtyTwoBits) {
  check_all({
      {"Подстрока('abcde', 4, 10)", ok(s("de"))},
      {"Подстрока('abcde', 0, 2)", ok(s("ab"))},
      {"Подстрока('abcde', 6, 1)", ok(s(""))},
      {"Подстрока('abcde', 2, -3)", ok(s(""))},
      {"Подстрока('abcde', 2, 32767)", ok(s("bcde"))},  // from + count passes 16 bits
      {"Подстрока('abcde', 32767, 32767)", ok(s(""))},
      {"Подстрока('abcde', -32768, 3)", ok(s("abc"))},
      {"Строка(Подстрока(Строка('abcd', 2), 2, 2))", ok(s("bc"))},
      {"Подстрока('abc', 1)", fails(18310)},  // no (string, integer) form
  });
  // The text forms work on the cursor line, its indent counted as blanks.
  fill(t->content.text, {"  ab", "cd"});
  EXPECT_EQ(ok(s("  a")), go("Подстрока(t, 1, 3)"));
  EXPECT_EQ(ok(s("b")), go("Подстрока(t, 4, 9)"));
  // A full line after a deep indent: 455 characters, all of them reachable.
  fill(t->content.text, {xs(200, ' ') + xs(255)});
  EXPECT_EQ(ok(s(xs(6))), go("Подстрока(t, 450, 10)"));
  EXPECT_EQ(ok(s("  xx")), go("Подстрока(t, 199, 4)"));
}

TEST_F(FormatOps, TokensOfATextAndTheHyphenSwitch) {
  fill(t->content.text, {"ab 12.5e3 +", "cd-", "ef"});
  EXPECT_EQ(ok(s("ab")), go("Подстрока(t)"));
  EXPECT_EQ(ok(s("12.5e3")), go("Подстрока(t)"));
  EXPECT_EQ(ok(s("+")), go("Подстрока(t)"));
  EXPECT_EQ(ok(s("\n")), go("Подстрока(t)"));
  EXPECT_EQ(ok("T"), go("Подстрока(t, 0, 0, 1)"));  // the text itself
  EXPECT_TRUE(txt_state.hyphen_join);
  EXPECT_EQ(ok(s("cdef")), go("Подстрока(t)"));
  EXPECT_EQ(ok("T"), go("Подстрока(t, 0, 0, 0)"));
  EXPECT_FALSE(txt_state.hyphen_join);
  // A string where a text is asked for is a one-line text of its own.
  EXPECT_EQ(ok(s("xy")), go("Подстрока('xy z')"));
}

TEST_F(FormatOps, RepeatingHoldsTheResultTo250Bytes) {
  check_all({
      {"Длина(Размножить('ab', 125))", ok("I:250")},
      {"Размножить('ab', 126)", fails(25712)},
      {"Размножить('ab', -1)", fails(25712)},
      {"Размножить('ab', 0)", ok(s(""))},
      {"Размножить('', 32767)", ok(s(""))},
      {"Размножить('ab', 3)", ok(s("ababab"))},
      // 4 x 16384 is 65536, which 16 bits would have read as 0.
      {"Размножить('abcd', 16384)", fails(25712)},
      // Escapes count as bytes: 'ab' in font 1 is four.
      {"Размножить(Строка('ab', 1), 63)", fails(25712)},
      {"Длина(Размножить(Строка('ab', 1), 62))", ok("I:124")},
  });
}

TEST_F(FormatOps, CaseAndFileNames) {
  check_all({
      {"Строчная('АБВ Abc Ёж')", ok(s("абв abc ёж"))},
      {"Прописная('абв xyz')", ok(s("АБВ XYZ"))},
      {"Строчная(Строка('ABC'))", ok(s("abc"))},
      {"Прописная('Демо', 0)", ok(s("DEMO.VRL"))},
      {"Прописная('report.txt', 1)", ok(s("REPORT.TXT"))},
      {"Прописная('longfilename.text', 1)", ok(s("LONGFILE.TEX"))},
      {"Прописная('D:\\dir\\Отчет', 1)", ok(s("D:\\DIR\\OTCET.VRL"))},
  });
  // A borrowed string is copied, never changed where it lives.
  FrameRecord* c = make_string_frame(root, "c", "Мир");
  EXPECT_EQ(ok(s("МИР")), go("Прописная(c)"));
  EXPECT_EQ("Мир", utf(c->content.string));
}

TEST_F(FormatOps, KeyNamesBothWays) {
  check_all({
      {"КодКлавиши('{ВВОД}')", ok("I:-28")},
      {"КодКлавиши('{ENTER}')", ok("I:-28")},
      {"КодКлавиши('{F1}')", ok("I:-59")},
      {"КодКлавиши('{f1}')", ok("I:0")},
      {"КодКлавиши('{-211}')", ok("I:-211")},
      {"КодКлавиши('a')", ok("I:97")},
      {"КодКлавиши('{{}')", ok("I:123")},
      {"ИмяКлавиши(-28)", ok(s("{ВВОД}"))},
      {"ИмяКлавиши(65)", ok(s("A"))},
      {"ИмяКлавиши(32)", ok(s("{ }"))},
      {"ИмяКлавиши(-300)", ok(s("{-300}"))},
  });
  // Every named key comes back to its code.
  int named = 0;
  for (const PfKeyName& k : pf_key_names) {
    if (!k.ru[0]) continue;
    named++;
    std::string f = "КодКлавиши(ИмяКлавиши(" + std::to_string(k.code) + "))";
    EXPECT_EQ(ok("I:" + std::to_string(k.code)), go(f)) << f;
  }
  EXPECT_EQ(93, named);
}

TEST_F(FormatOps, StringResultsFreeWhatTheyOwnAlsoWhenTheyFail) {
  struct Row {
    const char* text;
    Outcome want;
  } rows[] = {
      {"Длина(Строка(12345))", ok("I:5")},
      {"Размножить(Строка(1234), 100)", fails(25712)},
      {"Строка(Строка('abc'), 8, 6)", ok(s("   abc"))},
      {"Подстрока(Строка('abcde'), 2, 2)", ok(s("bc"))},
      {"Подстрока(Текст(Строка('ab cd')))", ok(s("ab"))},
      {"Длина(Подстрока(Текст('ab'), 0, 0, 1))", fails(18211)},
      {"ВзятьСтр(Подстрока(Текст('ab'), 0, 0, 1))", ok(s("ab"))},  // its own argument, owned
      {"Строчная(Строка('ABC'))", ok(s("abc"))},
      {"Прописная(Строка('name'), 1)", ok(s("NAME.VRL"))},
      {"КодКлавиши(Строка('{F2}'))", ok("I:-60")},
      {"Строка('x', 1) && Строка('y', 2)", ok(s(bytes_utf("\xFF" "1x\xFF" "2y")))},
      {"Строка('x') && Текст()", fails(25411)},
  };
  for (const Row& r : rows) check_no_leak(r.text, r.want);
}

}  // namespace
