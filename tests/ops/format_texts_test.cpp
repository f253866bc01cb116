// Text operations run from formula text on the text frame t (one, two, three) and the picture
// frame p: СледСтр, Текст, ВзятьСтр, ВзятьТекст, НайтиСтр, ЗаменитьСтр and Параметр, with
// texts laid into themselves, the results' ownership and the parameters held to the line and
// the window.
#include <gtest/gtest.h>

#include "format_ops_fixture.h"

using namespace format_test;

namespace {

class FormatTexts : public FormatOps {
 protected:
  FrameRecord* u = nullptr;  // a text frame that results are assigned to
  void SetUp() override {
    FormatOps::SetUp();
    u = make_frame(root, VT_TEXT, "u");
    root->content.child = t;
  }
  TextObject* text() { return t->content.text; }
  // The lines of the text a formula gives, assigned to u.
  Lines lines_after(const std::string& formula) {
    Outcome r = go("Присв(u, " + formula + ")");
    EXPECT_EQ(0, r.error) << formula;
    return u->type == VT_TEXT && u->content.text ? lines_of(u->content.text) : Lines{"(no text)"};
  }
};

TEST_F(FormatTexts, NextLineMovesAsFarAsLinesGo) {
  check_all({
      {"СледСтр(t)", ok("I:1")},
      {"СледСтр(t, 5)", ok("I:2")},  // from the second of three lines: past the last one
      {"ВзятьСтр(t)", ok(s(""))},
      {"СледСтр(t, -10)", ok("I:-3")},
      {"СледСтр(p)", ok("I:1")},
      {"СледСтр(n)", fails(18211)},
      {"СледСтр(ОхвРамка())", fails(18211)},
      {"СледСтр('x')", ok("I:1")},  // a string is a one-line text, as a text argument takes it
      {"ВзятьСтр('  x')", ok(s("  x"))},
      {"СледСтр(t, 'a')", fails(18211)},
      {"СледСтр()", fails(18310)},
  });
}

TEST_F(FormatTexts, GetLineGivesTheIndentAsBlanks) {
  fill(text(), {"  ab", std::string(200, ' ') + std::string(255, 'x')});
  EXPECT_EQ(ok(s("  ab")), go("ВзятьСтр(t)"));
  go("СледСтр(t)");
  EXPECT_EQ(ok("I:455"), go("Длина(ВзятьСтр(t))"));
  EXPECT_EQ(ok(s("L 0 0 10 10")), go("ВзятьСтр(p)"));
}

TEST_F(FormatTexts, TextBuildsAndAppends) {
  EXPECT_EQ((Lines{}), lines_after("Текст()"));
  EXPECT_EQ((Lines{"a", "12", "  b"}), lines_after("Текст('a', 12, '  b')"));
  EXPECT_EQ((Lines{"a", "one", "two", "three"}), lines_after("Текст('a', t)"));
  EXPECT_EQ(0, text()->cursor_line);  // the source's cursor is put back
  // A text first is the target: the lines go to its end and the result is t itself.
  go("СледСтр(t)");
  EXPECT_EQ(ok("T"), go("Текст(t, 'a', 12)"));
  EXPECT_EQ((Lines{"one", "two", "three", "a", "12"}), lines_of(text()));
  EXPECT_EQ(1, text()->cursor_line);
  // A picture as a text value: the same object.
  go("Текст(p)");
  EXPECT_EQ((Lines{"L 0 0 10 10", "C 5 5 3"}), lines_of(p->content.text));
  EXPECT_EQ(VT_PICTURE, p->type);
}

TEST_F(FormatTexts, TextOfItselfWorksOnASnapshot) {
  EXPECT_EQ(ok("T"), go("Текст(t, t)"));
  EXPECT_EQ((Lines{"one", "two", "three", "one", "two", "three"}), lines_of(text()));
  EXPECT_EQ((Lines{"x", "L 0 0 10 10", "C 5 5 3", "L 0 0 10 10", "C 5 5 3"}),
            lines_after("Текст('x', p, p)"));
}

TEST_F(FormatTexts, TextRefusesOtherValuesAndFreesItsNewText) {
  FrameRecord* f = make_frame(root, VT_FORMULA, "f");
  (void)f;
  check_no_leak("Текст('a', f)", fails(25911));
  check_no_leak("Текст(Строка('a'), Текст('b'), f)", fails(25911));
  check_no_leak("ВзятьСтр(Текст(Текст('a'), 'b'))", ok(s("a")));
  check_no_leak("СледСтр(Текст(Текст('a'), 'b'), 5)", ok("I:2"));
}

TEST_F(FormatTexts, TakingLines) {
  EXPECT_EQ((Lines{"one", "two"}), lines_after("ВзятьТекст(t, 2, 1)"));
  EXPECT_EQ((Lines{"one", "two", "three"}), lines_of(text()));
  EXPECT_EQ(2, text()->cursor_line);  // after the lines put back
  go("СледСтр(t, -5)");
  EXPECT_EQ((Lines{"one", "two"}), lines_after("ВзятьТекст(t, 2, 0)"));
  EXPECT_EQ((Lines{"three"}), lines_of(text()));
  fill(text(), {"one", "two", "three"});
  EXPECT_EQ((Lines{"one"}), lines_after("ВзятьТекст(t, 0, 0)"));  // no block: the cursor line
  EXPECT_EQ((Lines{"two", "three"}), lines_of(text()));
  EXPECT_EQ(fails(26012), go("ВзятьТекст(t, -1, 0)"));
  EXPECT_EQ((Lines{}), lines_after("ВзятьТекст(t, 0, 0) ; ВзятьТекст(t, 0, 0) ; ВзятьТекст(t, 0, 0)"));
}

TEST_F(FormatTexts, TakenLinesLeaveTheCursorsAfterThem) {
  // The new text's cursor stays where the lines went in before it: after the last of them.
  check_no_leak("СледСтр(ВзятьТекст(t, 2, 1), -5)", ok("I:-2"));
  EXPECT_EQ(2, text()->cursor_line);  // after the copies put back
  check_no_leak("ВзятьСтр(ВзятьТекст(t, 1, 1))", ok(s("")));
  EXPECT_EQ(3, text()->cursor_line);
  fill(text(), {"one", "two", "three"});
  EXPECT_EQ(ok("I:-1"), go("СледСтр(ВзятьТекст(t, 0, 0), -5)"));
  EXPECT_EQ(0, text()->cursor_line);  // on the line after the one taken
  // Columns laid in as lines: the new text's cursor comes back to its first line.
  fill(text(), {"one", "two", "three"});
  go("Параметр(t, 14, 2) ; Параметр(t, 0, 2) ; Параметр(t, 16, 2) ; Параметр(t, 15, -2)");
  check_no_leak("ВзятьСтр(ВзятьТекст(t, 0, 1))", ok(s("ne")));
}

TEST_F(FormatTexts, TakingBlocks) {
  // A line block over the first two lines.
  go("Параметр(t, 14, 1) ; Параметр(t, 2, 2) ; Параметр(t, 15, 1)");
  EXPECT_EQ((Lines{"one", "two"}), lines_after("ВзятьТекст(t, 0, 1)"));
  EXPECT_EQ((Lines{"one", "two", "three"}), lines_of(text()));
  EXPECT_EQ(TXT_BLOCK_NONE, text()->block_mode);
  // A column block over columns 1..2 of all three lines, cut out.
  fill(text(), {"one", "two", "three"});
  go("Параметр(t, 14, 2) ; Параметр(t, 0, 2) ; Параметр(t, 16, 2) ; Параметр(t, 15, -2)");
  EXPECT_EQ((Lines{"ne", "wo", "hr"}), lines_after("ВзятьТекст(t, 0, 0)"));
  EXPECT_EQ((Lines{"o", "t", "tee"}), lines_of(text()));
}

TEST_F(FormatTexts, FindingAndReplacing) {
  check_all({
      {"НайтиСтр(t, 'hr')", ok("I:2")},
      {"ВзятьСтр(t)", ok(s("three"))},
      {"НайтиСтр(t, 'zz')", ok("I:0")},
      {"НайтиСтр(p, '5 5')", ok("I:3")},  // found on the next line
      {"ЗаменитьСтр(t, 'three', '3')", ok("I:0")},  // the cursor is at column 1
      {"ЗаменитьСтр(t, 'hree', 'HREE')", ok("I:1")},
      {"ВзятьСтр(t)", ok(s("tHREE"))},
      {"НайтиСтр(t, 5)", ok("I:0")},
      {"НайтиСтр('abc', 'c')", ok("I:3")},
      {"НайтиСтр(5, 5)", fails(18211)},
  });
  go("СледСтр(t, -9)");
  EXPECT_EQ(ok("I:0"), go("НайтиСтр(t, 'TWO')"));
  go("Параметр(t, -6, 0)");  // searches ignore case
  EXPECT_EQ(ok("I:1"), go("НайтиСтр(t, 'TWO')"));
  // With one argument it searches the line input stream, which is closed here.
  EXPECT_EQ(fails(26512), go("НайтиСтр('x')"));
}

TEST_F(FormatTexts, LayingATextInAsColumns) {
  fill(text(), {"abc", "def"});
  FrameRecord* w = make_frame(root, VT_TEXT, "w");
  fill(w->content.text, {"XY", "Z"});
  go("Параметр(t, 0, 2)");
  EXPECT_EQ(ok("I:1"), go("ЗаменитьСтр(t, w, 0, 1)"));  // insert mode, copied
  EXPECT_EQ((Lines{"aXYbc", "dZ ef"}), lines_of(text()));
  EXPECT_EQ((Lines{"XY", "Z"}), lines_of(w->content.text));
  EXPECT_EQ(TXT_BLOCK_NONE, text()->block_mode);
  EXPECT_TRUE(txt_state.insert_mode);
  fill(text(), {"abc", "def"});
  go("Параметр(t, 0, 2)");
  EXPECT_EQ(ok("I:1"), go("ЗаменитьСтр(t, w, 1, 0)"));  // overwrite mode, moved
  EXPECT_EQ((Lines{"aXY", "dZ"}), lines_of(text()));
  EXPECT_EQ((Lines{}), lines_of(w->content.text));
  EXPECT_TRUE(txt_state.insert_mode);  // the mode comes back
  EXPECT_EQ(ok("I:1"), go("ЗаменитьСтр(t, w, 0, 0)"));  // an empty text lays nothing
  EXPECT_EQ((Lines{"aXY", "dZ"}), lines_of(text()));
}

// A text laid into itself reads its lines from a copy taken before anything changes.
TEST_F(FormatTexts, LayingATextIntoItselfEnds) {
  fill(text(), {"ab", "cd"});
  go("Параметр(t, 0, 2)");
  EXPECT_EQ(ok("I:1"), go("ЗаменитьСтр(t, t, 0, 0)"));
  EXPECT_EQ((Lines{"aabb", "ccdd"}), lines_of(text()));
}

TEST_F(FormatTexts, TextParametersReadAndSet) {
  check_all({
      {"Параметр(t, 0)", ok("I:1")},
      {"Параметр(t, 0, 0)", ok("I:1")},
      {"Параметр(t, 0, 300)", ok("I:255")},
      {"Параметр(t, 0, 3)", ok("I:3")},
      {"Параметр(t, 2, 3)", ok("I:3")},
      {"Параметр(t, 2, 0)", ok("I:1")},
      {"Параметр(t, 2, 10)", ok("I:4")},  // down while lines exist, past the last
      {"Параметр(t, 18)", ok("I:3")},
      {"Параметр(t, 18, 7)", ok("I:3")},  // read only
      {"Параметр(t, 3, 0)", ok("I:0")},
      {"Параметр(t, 5, 1)", ok("I:1")},
      {"Параметр(t, 6, 1)", ok("I:1")},
      {"Параметр(t, 4, 50)", ok("I:50")},
      {"Параметр(t, 4, 300)", ok("I:255")},
      {"Параметр(t, 7, 11)", ok("I:11")},
      {"Параметр(t, 8, 60)", ok("I:60")},
      {"Параметр(t, 8, 300)", ok("I:250")},
      {"Параметр(t, 9, -3)", ok("I:-3")},
      {"Параметр(t, 10, 5)", ok("I:5")},
      {"Параметр(t, 11, 20)", ok("I:20")},
      {"Параметр(t, 12, 40)", ok("I:40")},
      {"Параметр(t, 13, 9)", ok("I:9")},
      {"Параметр(t, 13, 300)", ok("I:12")},
      {"Параметр(t, 14, 2)", ok("I:2")},
      {"Параметр(t, 14, 3)", fails(26612)},
      {"Параметр(t, 16, 300)", ok("I:254")},
      {"Параметр(t, 17, 300)", ok("I:250")},
      {"Параметр(t, 17, -4)", ok("I:0")},
      {"Параметр(t, 19)", fails(26712)},
      {"Параметр(t, 21)", fails(26712)},
      {"Параметр(t, -9)", fails(26712)},
      {"Параметр(t, 0, 'x')", fails(26212)},
      {"Параметр(p, 18)", ok("I:2")},
      {"Параметр(n, 0)", fails(18211)},
      {"Параметр(ОхвРамка(), 0)", fails(18211)},
      {"Параметр(t)", fails(18310)},
      {"Параметр(t, 0, 1, 2)", fails(18310)},
  });
  // The block extent is cut to the lines there are: on line 3 of 5, -10 becomes -2.
  fill(text(), {"1", "2", "3", "4", "5"});
  EXPECT_EQ(ok("I:-2"), go("Параметр(t, 2, 3) ; Параметр(t, 15, -10)"));
  EXPECT_EQ(ok("I:2"), go("Параметр(t, 15, 10)"));
  // The window row stays on the screen and below the text's first line.
  EXPECT_EQ(ok("I:3"), go("Параметр(t, 1, 10)"));
  EXPECT_EQ(ok("I:1"), go("Параметр(t, 1, -5)"));
  EXPECT_EQ(ok("I:3"), go("Параметр(t, 1, 3) ; Параметр(t, 2, 5) ; Параметр(t, 1)"));
  // The attribute of the character under the cursor; 0 past the line.
  EXPECT_EQ(ok("I:11"), go("Параметр(Текст(Строка('ab', 11)), 20)"));
  go("Присв(u, Текст(Строка('ab', 11)))");
  EXPECT_EQ(ok("I:11"), go("Параметр(u, 0, 2) ; Параметр(u, 20)"));
  EXPECT_EQ(ok("I:0"), go("Параметр(u, 0, 5) ; Параметр(u, 20)"));
  EXPECT_EQ(ok("I:0"), go("Параметр(u, 2, 2) ; Параметр(u, 0, 1) ; Параметр(u, 20)"));
}

TEST_F(FormatTexts, RegistersAndSwitches) {
  check_all({
      {"Параметр(t, -1, 'abc')", ok(s("abc"))},
      {"Параметр(t, -2, 5)", ok(s("5"))},
      {"Параметр(t, -3)", ok(s(""))},
      {"Параметр(t, -1, Текст())", fails(26112)},
      {"Параметр(t, -5, 5)", fails(26112)},
      {"Параметр(t, -4, 'x')", fails(26212)},
      {"Параметр(t, -4)", ok("I:0")},
      {"Параметр(t, -4, 1)", ok("I:1")},
      {"Параметр(t, -6, 0)", ok("I:0")},
      {"Параметр(t, -7, 0)", ok("I:0")},
      {"Параметр(t, -8, 0)", ok("I:0")},
      {"Параметр(0, -7)", ok("I:0")},  // the switches need no text
  });
  EXPECT_EQ("abc", utf(edit_state.search));
  EXPECT_EQ("5", utf(edit_state.replacement));
  EXPECT_FALSE(txt_state.insert_mode);
  EXPECT_TRUE(txt_state.ignore_case);
  EXPECT_FALSE(format_ops.keep_text_attributes);
  EXPECT_EQ(0, mac_state.f9_switches_always);
  // The string registers keep 255 bytes, never half an FFh pair.
  make_string_frame(root, "big", std::string(300, 'x'));
  EXPECT_EQ(ok("I:255"), go("Длина(Параметр(t, -3, big))"));
  FrameRecord* esc = make_string_frame(root, "esc", "");
  mem_free(esc->content.string);
  esc->content.string = util_str_dup(reinterpret_cast<const uint8_t*>((std::string(254, 'x') + "\xFF" "2zz").c_str()));
  EXPECT_EQ(ok("I:254"), go("Длина(Параметр(t, -3, esc))"));
  EXPECT_EQ(254u, std::strlen(reinterpret_cast<const char*>(format_ops.string_register)));
  // The text register keeps a copy.
  EXPECT_EQ(ok("T"), go("Параметр(t, -5, t)"));
  go("ВзятьТекст(t, 1, 0)");
  EXPECT_EQ(ok(s("one")), go("ВзятьСтр(Параметр(t, -5))"));
  EXPECT_EQ(ok(s("str")), go("ВзятьСтр(Параметр(t, -5, 'str'))"));
  go("Параметр(t, -5, Текст('c'))");
  check_no_leak("Параметр(t, -5, Текст('a', 'b')) ; Параметр(t, -5, Текст('c'))", ok("T"));
  check_no_leak("Параметр(t, -3, Строка(123))", ok(s("123")));
}

}  // namespace
