// The text object: line preparation, escapes, cursor, cutting, cloning, blocks, search and
// replace, tokens, and what memory shortage and over-long lines leave behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "platform/pf_cp866.h"
#include "platform/pf_mem.h"

namespace {

using Bytes = std::string;

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
const uint8_t* u(const uint8_t* s) { return s; }
// The pointer is good only while the string lives. A temporary built in an argument lasts to the
// end of that call's expression, so it can be passed on but must not be kept.
const uint8_t* u(const Bytes& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }
// Copies up to the first zero byte, so escapes (0xFF and the byte after it) stay visible in the
// comparison.
Bytes b(const uint8_t* s) { return Bytes(reinterpret_cast<const char*>(s)); }

// Each test starts on a fresh 256 KB pool with the error and text state reset, so block counts and
// one-shot switches do not carry over from the test before.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_mem_init(256 * 1024);
    mem_reset();
    err_reset();
    txt_state_reset();
  }
  void TearDown() override { err_reset(); }

  // A text holding the lines (leading blanks become indents), cursor on the first line.
  TextObject* make(std::vector<Bytes> lines) {
    // An inserted line takes the cursor's place and becomes the current line. Stepping past it
    // after each insert makes the next one land below, which keeps the lines in the given order.
    TextObject* t = txt_new(nullptr);
    for (auto& l : lines) {
      txt_insert_line(t, 0, u(l));
      txt_next(t);
    }
    txt_move(t, -32767);
    t->block_extent = 0;
    t->window_row = 0;
    return t;
  }
  // Every line as indent blanks + text, cursor returned to where it was.
  std::vector<Bytes> lines(TextObject* t) {
    // The position may be the one after the last line, equal to the line count; going back by
    // number restores that as well. The way back also undoes what the walk did to block_extent, so
    // callers can check it afterwards.
    int16_t home = t->cursor_line;
    txt_move(t, -32767);
    std::vector<Bytes> out;
    for (; t->line_at; txt_next(t))
      out.push_back(Bytes(t->line_at->indent, ' ') + b(txt_line_text(t->line_at)));
    txt_goto_line(t, home);
    return out;
  }
  // Counts blocks rather than bytes, which is enough to see a leaked or doubly released line: a
  // text's header takes one block of its own.
  uint32_t used_blocks() {
    MemStats s;
    mem_stats(&s);
    return s.used_blocks;
  }
};

TEST_F(TextTest, PreparingALine) {
  struct Case { const char* in; int indent; const char* text; };
  // Literals such as "\xFF" "3" are split because a hex escape in C++ takes in every hex digit
  // that follows; "\xFF3" would be one oversized character.
  const Case cases[] = {
      {"   abc  ", 3, "abc"},            // leading blanks become the indent
      {"      ", 0, ""},                 // a line of blanks is empty with indent 0
      {"abc\xFF_", 0, "abc"},            // a final escape goes
      {"abc\xFF" "3", 0, "abc"},
      {"ab\xFF\xFF_", 0, "ab\xFF\xFF_"},  // 0xFF 0xFF "_" is a character and "_", no escape
      {"\xFF_  ", 0, ""},                // blanks, then the escape: nothing is left
      {"x\xFF", 0, "x\xFF"},             // a lone 0xFF is a character
  };
  for (const Case& c : cases) {
    TextObject* t = txt_new(nullptr);
    ASSERT_EQ(0, err_catch([&] { txt_insert_line(t, 0, u(c.in)); })) << c.in;
    EXPECT_EQ(c.indent, txt_line_indent(t)) << c.in;
    EXPECT_EQ(Bytes(c.text), b(txt_line_text(t->line_at))) << c.in;
    txt_free(t);
  }
}

TEST_F(TextTest, StrippingSwitchesLastOneCall) {
  TextObject* t = txt_new(nullptr);
  // Both switches go back on after one insert. The first "  a  " keeps all five characters with
  // indent 0, the second becomes indent 2 and "a".
  txt_state.strip_leading = false;
  txt_state.strip_trailing = false;
  txt_insert_line(t, 0, u("  a  "));
  EXPECT_EQ(0, txt_line_indent(t));
  EXPECT_EQ(Bytes("  a  "), b(txt_line_text(t->line_at)));
  txt_insert_line(t, 0, u("  a  "));
  EXPECT_EQ(2, txt_line_indent(t));
  EXPECT_EQ(Bytes("a"), b(txt_line_text(t->line_at)));
  txt_free(t);
}

// An attribute holds the font number in its low bits and underline as 8, so 9 is underlined font
// 1. For {0, 9, 1} the line gives "a", underline on, font 1, "b", underline off, "c": the font is
// not repeated, and nothing is closed at the end.
TEST_F(TextTest, PackingEscapes) {
  struct Case { const char* chars; std::vector<uint8_t> attrs; const char* packed; };
  const Case cases[] = {
      {"ab", {0, 0}, "ab"},
      {"ab", {8, 8}, "\xFF_ab"},
      {"abc", {0, 3, 0}, "a\xFF" "3b\xFF" "0c"},
      {"abc", {0, 9, 1}, "a\xFF_\xFF" "1b\xFF.c"},
      {"\xFF" "3", {0, 0}, "\xFF\xFF" "3"},    // not read as a font change
      {"\xFF\xFF", {0, 0}, "\xFF\xFF\xFF"},    // the first doubled, the last alone
      {"\xFFx", {0, 8}, "\xFF\xFF\xFF_x"},     // an escape right after the character
      {"\xFFx", {0, 0}, "\xFFx"},
  };
  for (const Case& c : cases) {
    uint8_t out[TXT_PACK_SIZE];
    std::vector<uint8_t> attrs = c.attrs;
    // Gives the terminating zero of the characters an attribute too, so the two arrays are equally
    // long.
    attrs.push_back(0);
    txt_pack_attrs(u(c.chars), attrs.data(), out);
    EXPECT_EQ(Bytes(c.packed), b(out)) << c.chars;
    // Unpacking must give back exactly what was packed. The visible length leaves escapes out: the
    // fourth case packs to nine bytes but has three characters.
    uint8_t chars[TXT_UNPACK_SIZE], back[TXT_UNPACK_SIZE];
    int n = txt_unpack_attrs(out, chars, back);
    EXPECT_EQ(Bytes(c.chars), b(chars)) << c.chars;
    ASSERT_EQ(static_cast<int>(c.attrs.size()), n);
    for (int i = 0; i < n; i++) EXPECT_EQ(c.attrs[i], back[i]) << c.chars << " at " << i;
    EXPECT_EQ(n, txt_visible_length(out));
  }
}

TEST_F(TextTest, LinesFromCharactersAndAttributes) {
  TextObject* t = txt_new(u("first"));
  EXPECT_EQ(1, txt_line_count(t));
  EXPECT_TRUE(txt_has_text(t));
  // One entry per character of "  abc": two for the blanks, 8 for "a" and "b", 1 for "c". The
  // indent is the passed 1 plus the two leading blanks, hence 3.
  const uint8_t attrs[] = {0, 0, 8, 8, 1, 0};
  txt_replace_line_attrs(t, 1, u("  abc"), attrs);  // the blanks' attributes are skipped
  EXPECT_EQ(3, txt_line_indent(t));
  EXPECT_EQ(Bytes("\xFF_ab\xFF.\xFF" "1c"), b(txt_line_text(t->line_at)));
  uint8_t chars[TXT_UNPACK_SIZE], back[TXT_UNPACK_SIZE];
  EXPECT_EQ(3, txt_get_line(t, chars, back));
  EXPECT_EQ(Bytes("abc"), b(chars));
  EXPECT_EQ(1, back[2]);
  const uint8_t underlined[] = {8, 8, 8, 0};
  txt_insert_line_attrs(t, 0, u(" xy"), underlined);  // an underlined blank is no indent
  EXPECT_EQ(0, txt_line_indent(t));
  EXPECT_EQ(Bytes("\xFF_ xy"), b(txt_line_text(t->line_at)));
  // After the last line there is no current line, so reading gives length 0 and txt_has_text is
  // false although the text still holds lines.
  txt_move(t, 32767);
  EXPECT_EQ(0, txt_get_line(t, chars, back));
  EXPECT_FALSE(txt_has_text(t));
  txt_free(t);
}

TEST_F(TextTest, PackingStopsAt512BytesOnAWholeCharacter) {
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  for (int i = 0; i < 255; i++) {
    chars[i] = 'a';
    // Going between 0 and 9 takes two escapes of two bytes each, so every character after the
    // first costs five bytes. All 255 would need 1 + 254 x 5 = 1271 bytes, which forces the packer
    // to stop early.
    attrs[i] = (i % 2) ? 9 : 0;  // every character changes font and underline
  }
  chars[255] = 0;
  uint8_t out[TXT_PACK_SIZE];
  int n = txt_pack_attrs(chars, attrs, out);
  EXPECT_LE(n, TXT_PACK_MAX);
  EXPECT_EQ(n, static_cast<int>(std::strlen(reinterpret_cast<char*>(out))));
  uint8_t c2[TXT_UNPACK_SIZE], a2[TXT_UNPACK_SIZE];
  // Fewer than 255 characters come back, so the comparison covers just the part that fitted.
  int k = txt_unpack_attrs(out, c2, a2);
  for (int i = 0; i < k; i++) EXPECT_EQ(attrs[i], a2[i]);
  EXPECT_NE(TXT_ESC, out[n - 1]);  // no escape cut in half
}

TEST_F(TextTest, LineOfMoreThan255CharactersIsRefusedWithoutHarm) {
  TextObject* t = make({"one"});
  Bytes longline(256, 'x');
  // The length is checked before anything is changed: after both errors the old line is still
  // there and the count is still 1.
  EXPECT_EQ(ERR_SILENT, err_catch([&] { txt_insert_line(t, 0, u(longline)); }));
  EXPECT_EQ(ERR_SILENT, err_catch([&] { txt_replace_line(t, 0, u(longline)); }));
  EXPECT_EQ(1, txt_line_count(t));
  EXPECT_EQ(std::vector<Bytes>{"one"}, lines(t));
  Bytes ok = Bytes(255, 'x') + "\xFF_";  // escapes do not count
  EXPECT_EQ(0, err_catch([&] { txt_replace_line(t, 0, u(ok)); }));
  EXPECT_EQ(255, txt_line_length(t));
  txt_free(t);
}

TEST_F(TextTest, CursorMovesAsFarAsPossible) {
  TextObject* t = make({"a", "b", "c"});
  // Moves return the signed number of lines really passed. The place after the last line counts as
  // a position, so three lines allow three steps from the top.
  EXPECT_EQ(3, txt_move(t, 10));  // after the last line
  EXPECT_FALSE(txt_has_current(t));
  EXPECT_EQ(0, txt_next(t));
  EXPECT_EQ(-3, txt_move(t, -32767));
  EXPECT_EQ(0, txt_prev(t));
  EXPECT_EQ(2, txt_goto_line(t, 2));
  EXPECT_EQ(2, t->block_extent);
  EXPECT_EQ(2, t->window_row);
  EXPECT_EQ(-1, txt_goto_line(t, 1));
  EXPECT_EQ(Bytes("b"), b(txt_line_text(t->line_at)));
  EXPECT_EQ(2, txt_move(t, 32767));
  txt_free(t);
}

TEST_F(TextTest, InsertingKeepsTheAnchorOnItsLine) {
  TextObject* t = make({"a", "b", "c"});
  txt_goto_line(t, 1);
  t->block_extent = 0;  // anchor on "b"
  txt_insert_line(t, 0, u("new"));
  // The new line takes place 1 with the cursor on it, and "b" goes to 2: 1 - 2 = -1. An anchor
  // above the cursor is not displaced, so the second insert leaves its extent at 1.
  EXPECT_EQ(-1, t->block_extent);  // "b" is now one further down
  EXPECT_EQ(1, txt_cursor_line(t));
  EXPECT_EQ(Bytes("new"), b(txt_line_text(t->line_at)));
  t->block_extent = 1;  // anchor above the cursor
  txt_insert_line(t, 0, u("x"));
  EXPECT_EQ(1, t->block_extent);
  EXPECT_EQ((std::vector<Bytes>{"a", "x", "new", "b", "c"}), lines(t));
  txt_free(t);
}

TEST_F(TextTest, ReplacingKeepsTheLinks) {
  TextObject* t = make({"a", "bb", "c"});
  txt_next(t);
  txt_replace_line(t, 0, u("  longer"));
  txt_replace_line(t, 0, u("same!!"));
  // The helper goes back to the first line and then forward again, so a broken link in either
  // direction would show here.
  EXPECT_EQ((std::vector<Bytes>{"a", "same!!", "c"}), lines(t));
  txt_move(t, 32767);
  txt_replace_line(t, 0, u("end"));  // past the end it inserts
  EXPECT_EQ(4, txt_line_count(t));
  txt_free(t);
}

TEST_F(TextTest, CuttingLines) {
  struct Case { int at, n, moved; std::vector<Bytes> left, cut; int cursor; };
  const Case cases[] = {
      {1, 2, 2, {"a", "d"}, {"b", "c"}, 1},
      {2, 10, 2, {"a", "b"}, {"c", "d"}, 2},  // only the lines that exist
      {3, -2, 2, {"a", "d"}, {"b", "c"}, 1},  // the lines above
      {1, -5, 1, {"b", "c", "d"}, {"a"}, 0},
      {4, 1, 0, {"a", "b", "c", "d"}, {}, 4},
      {0, 0, 0, {"a", "b", "c", "d"}, {}, 0},
  };
  for (const Case& c : cases) {
    TextObject* t = make({"a", "b", "c", "d"});
    TextObject* target = make({"x", "y"});
    txt_next(target);
    txt_goto_line(t, c.at);
    EXPECT_EQ(c.moved, txt_cut_lines(t, c.n, target));
    EXPECT_EQ(c.left, lines(t));
    EXPECT_EQ(c.cursor, txt_cursor_line(t));
    EXPECT_EQ(static_cast<int>(c.left.size()), txt_line_count(t));
    // Cut lines go in before the target's cursor line in their old order, which is why "y" moves
    // down by the number of lines cut.
    std::vector<Bytes> want = {"x"};
    want.insert(want.end(), c.cut.begin(), c.cut.end());
    want.push_back("y");
    EXPECT_EQ(want, lines(target));
    EXPECT_EQ(1 + c.moved, txt_cursor_line(target));  // still on "y"
    EXPECT_EQ(Bytes("y"), b(txt_line_text(target->line_at)));
    txt_free(t);
    txt_free(target);
  }
}

TEST_F(TextTest, CuttingIntoSomethingElseIsAnInternalError) {
  TextObject* t = make({"a"});
  // Just four bytes exist behind this pointer, so the target has to be refused by its first bytes,
  // before other text fields are used and before the source loses a line.
  uint8_t formula[4] = {10, 0, 0, 0};
  EXPECT_EQ(ERR_SILENT, err_catch([&] {
              txt_cut_lines(t, 1, reinterpret_cast<TextObject*>(formula));
            }));
  EXPECT_EQ(1, txt_line_count(t));
  // Without a target the cut lines are released.
  EXPECT_EQ(1, txt_cut_lines(t, 1, nullptr));
  EXPECT_EQ(0, txt_line_count(t));
  txt_free(t);
}

TEST_F(TextTest, CloneCopiesLinesAndPlacesItsCursor) {
  TextObject* t = make({"  a", "b", "c"});
  t->right_margin = 40;
  txt_goto_line(t, 2);
  TextObject* c = txt_clone(t);
  EXPECT_EQ(lines(t), lines(c));
  EXPECT_EQ(2, txt_cursor_line(c));
  EXPECT_EQ(Bytes("c"), b(txt_line_text(c->line_at)));
  EXPECT_EQ(70, c->right_margin);  // a fresh header
  EXPECT_EQ(2, txt_cursor_line(t));
  EXPECT_EQ(Bytes("c"), b(txt_line_text(t->line_at)));
  // Changing the copy must not show in the source: the two texts share no lines.
  txt_replace_line(c, 0, u("changed"));
  EXPECT_EQ(Bytes("c"), b(txt_line_text(t->line_at)));
  txt_free(c);
  txt_free(t);
}

TEST_F(TextTest, CloneThatRunsOutOfMemoryLeavesNothingBehind) {
  pf_mem_init(8 * 1024);
  mem_reset();
  TextObject* t = txt_new(nullptr);
  // Well under the 255-character limit, so the loop below ends through lack of memory and not
  // through the length check.
  Bytes line(200, 'x');
  int n = 0;
  while (err_catch([&] { txt_insert_line(t, 0, u(line)); }) == 0) n++;
  ASSERT_GT(n, 4);
  // Make room for the header and a few lines of the copy, not all of them.
  txt_cut_lines(t, 3, nullptr);
  // Taken after the cut, so it counts exactly the source. A clone that fails halfway must give
  // back its header and every line it had already copied to reach this number again.
  uint32_t before = used_blocks();
  EXPECT_EQ(707, err_catch([&] { txt_clone(t); }));
  EXPECT_EQ(before, used_blocks());
  EXPECT_EQ(n - 3, txt_line_count(t));
  EXPECT_EQ(static_cast<size_t>(n - 3), lines(t).size());
  txt_free(t);
}

TEST_F(TextTest, ClearAndFreeReleaseEveryLine) {
  TextObject* t = txt_new(nullptr);
  uint32_t before = used_blocks();
  for (const char* l : {"a", "b", "c", "d"}) txt_insert_line(t, 0, u(l));
  // With the cursor in the middle there are lines on both sides of it, and clearing has to release
  // both.
  txt_goto_line(t, 2);
  txt_clear(t);
  EXPECT_EQ(0, txt_line_count(t));
  EXPECT_FALSE(txt_has_current(t));
  EXPECT_FALSE(txt_has_prev(t));
  EXPECT_EQ(before, used_blocks());
  txt_free(t);
  // One block less than the empty text had: the header.
  EXPECT_EQ(before - 1, used_blocks());
}

TEST_F(TextTest, SearchFindsFromTheCursorColumnOn) {
  TextObject* t = make({"  abc abc", "xx abc", "abc"});
  t->column = 5;  // inside the first "abc" (indent 2)
  // The result is the column plus one, which leaves 0 free for "not found". The second "abc"
  // starts at column 6, so 7 comes back and the cursor column becomes 6.
  EXPECT_EQ(7, txt_search(t, u("abc")));
  EXPECT_EQ(0, txt_cursor_line(t));
  EXPECT_EQ(6, t->column);
  t->column = 7;
  EXPECT_EQ(4, txt_search(t, u("abc")));  // left of the cursor column: the next line
  EXPECT_EQ(1, txt_cursor_line(t));
  txt_goto_line(t, 2);
  t->column = 1;
  EXPECT_EQ(0, txt_search(t, u("abc")));  // not found: the cursor stays
  EXPECT_EQ(2, txt_cursor_line(t));
  EXPECT_EQ(0, txt_search(t, u("")));
  txt_move(t, 32767);
  EXPECT_EQ(0, txt_search(t, u("abc")));
  txt_free(t);
}

TEST_F(TextTest, SearchIgnoresAttributesAndOptionallyCase) {
  TextObject* t = make({b("Мир "_cp) + "\xFF_" + b("Дом"_cp) + "\xFF."});
  // Columns count visible characters including the indent. The word starts at column 4, after "Мир
  // ", and the underline escape before it adds nothing.
  EXPECT_EQ(5, txt_search(t, u("Дом"_cp)));
  // The successful search left the column at 4; back at 0, the next one covers the whole line.
  t->column = 0;
  EXPECT_EQ(0, txt_search(t, u("ДОМ"_cp)));
  txt_state.ignore_case = true;
  t->column = 0;
  EXPECT_EQ(5, txt_search(t, u("\xFF" "1" + b("ДОМ"_cp))));
  txt_free(t);
}

TEST_F(TextTest, ReplaceHere) {
  TextObject* t = make({"  one two three"});
  t->column = 6;
  EXPECT_EQ(0, txt_replace_here(t, u("three"), u("3")));  // not standing at the cursor
  EXPECT_EQ(std::vector<Bytes>{"  one two three"}, lines(t));
  EXPECT_EQ(1, txt_replace_here(t, u("two"), u("\xFF_2\xFF.")));
  EXPECT_EQ(std::vector<Bytes>{"  one \xFF_2\xFF. three"}, lines(t));
  // The column moves past the replacement by its visible length: 6 + 1, although "2" with its
  // escapes takes five bytes.
  EXPECT_EQ(7, t->column);
  t->column = 0;
  EXPECT_EQ(0, txt_replace_here(t, u("one"), u("1")));  // the indent stands there
  // The line would reach 255 characters.
  TextObject* w = make({Bytes(250, 'a')});
  // 250 - 1 + 6 = 255 is refused here, though inserting a whole line of 255 is allowed; 250 - 1 +
  // 5 = 254 passes.
  EXPECT_EQ(0, txt_replace_here(w, u("a"), u("bbbbbb")));
  EXPECT_EQ(1, txt_replace_here(w, u("a"), u("bbbbb")));
  EXPECT_EQ(254, txt_line_length(w));
  txt_free(w);
  txt_free(t);
}

TEST_F(TextTest, LineBlockMovedAsLinesIntoAnEmptyPocket) {
  TextObject* t = make({"a", "b", "c", "d"});
  TextObject* pocket = txt_new(nullptr);
  txt_goto_line(t, 2);
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = 1;  // anchor on "b", cursor on "c"
  // The two flags are move and as lines. Without the first the source keeps its lines; without the
  // second the block is laid in at the target's column.
  txt_block_copy(t, pocket, true, true);
  EXPECT_EQ((std::vector<Bytes>{"a", "d"}), lines(t));
  EXPECT_EQ(TXT_BLOCK_NONE, t->block_mode);
  EXPECT_EQ(1, txt_cursor_line(t));
  EXPECT_EQ((std::vector<Bytes>{"b", "c"}), lines(pocket));
  EXPECT_EQ(TXT_BLOCK_LINES, pocket->block_mode);
  // In the empty pocket the cursor ends below the anchor; in the next test, where the target has
  // lines, it ends at the top of the block and the extent is negative.
  EXPECT_EQ(1, pocket->block_extent);
  txt_free(t);
  txt_free(pocket);
}

TEST_F(TextTest, LineBlockCopiedAsLinesIsMarkedInTheTarget) {
  TextObject* t = make({"a", "  b", "c"});
  TextObject* target = make({"x", "y"});
  txt_next(target);
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = -1;
  txt_block_copy(t, target, false, true);
  EXPECT_EQ((std::vector<Bytes>{"a", "  b", "c"}), lines(t));
  EXPECT_EQ(0, txt_cursor_line(t));
  EXPECT_EQ((std::vector<Bytes>{"x", "a", "  b", "y"}), lines(target));
  EXPECT_EQ(1, txt_cursor_line(target));
  EXPECT_EQ(TXT_BLOCK_LINES, target->block_mode);
  EXPECT_EQ(-1, target->block_extent);
  // Into itself: the copies go in once.
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = -2;
  // The source grows while it is being read, so the copy must not take its own new lines as
  // further source lines.
  txt_block_copy(t, t, false, true);
  EXPECT_EQ((std::vector<Bytes>{"a", "  b", "c", "a", "  b", "c"}), lines(t));
  txt_free(t);
  txt_free(target);
}

TEST_F(TextTest, LineBlockLaidInAsColumns) {
  struct Case { bool insert, move; std::vector<Bytes> target, source_left; };
  // At column 2, "xy" pushes "345" to the right in insert mode and covers "34" in overwrite mode.
  // The target has no third line, so one is added with "w" at column 2.
  const Case cases[] = {
      {true, false, {"12xy345", "67 z89", "  w"}, {"xy", " z", "w"}},
      {false, false, {"12xy5", "67 z", "  w"}, {"xy", " z", "w"}},
      {true, true, {"12xy345", "67 z89", "  w"}, {}},
  };
  for (const Case& c : cases) {
    txt_state.insert_mode = c.insert;
    TextObject* t = make({"xy", " z", "w"});
    TextObject* target = make({"12345", "6789"});
    target->column = 2;
    t->block_mode = TXT_BLOCK_LINES;
    t->block_extent = -2;
    txt_block_copy(t, target, c.move, false);
    EXPECT_EQ(c.target, lines(target));
    EXPECT_EQ(c.source_left, lines(t));
    EXPECT_EQ(0, txt_cursor_line(target));
    EXPECT_EQ(0, txt_cursor_line(t));
    EXPECT_EQ(TXT_BLOCK_COLUMNS, target->block_mode);
    EXPECT_EQ(2, target->column);
    // The widest source line has two characters, so the marked columns are 2 to 3, both inclusive.
    EXPECT_EQ(3, target->block_end_column);
    EXPECT_EQ(-2, target->block_extent);
    txt_free(t);
    txt_free(target);
  }
}

TEST_F(TextTest, ColumnCopyThatWouldOverflowStopsAndRings) {
  TextObject* t = make({"abc", "def"});
  TextObject* target = make({"x", Bytes(250, 'y')});
  target->column = 0;
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = -1;
  int rang = 0;
  static int* counter;
  // The hook's lambda captures nothing and reaches the local count through this static pointer.
  // The hook is taken out again before the count goes out of scope.
  counter = &rang;
  err_hooks.beep = [] { ++*counter; };
  txt_block_copy(t, target, true, false);
  err_hooks.beep = nullptr;
  EXPECT_EQ(1, rang);
  // The first line is laid in before the 250-character one is refused. Since this is a move, each
  // source line may be removed only once it has arrived, or "def" would be lost.
  EXPECT_EQ((std::vector<Bytes>{"abcx", Bytes(250, 'y')}), lines(target));
  EXPECT_EQ(std::vector<Bytes>{"def"}, lines(t));  // only the line laid in left
  EXPECT_EQ(0, txt_cursor_line(target));
  // Without a screen to ring, the copy still happens and the bell is a missing part.
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = 0;
  txt_goto_line(target, 1);
  EXPECT_EQ(ERR_NOT_BUILT, err_catch([&] { txt_block_copy(t, target, false, false); }));
  EXPECT_EQ(1, txt_cursor_line(target));
  txt_free(t);
  txt_free(target);
}

TEST_F(TextTest, ColumnBlockBecomesLines) {
  struct Case { bool insert, move; std::vector<Bytes> source; };
  // Columns 3 to 5 hold "bcd", nothing, and "lmn". A move in insert mode closes the gap ("  aef"),
  // in overwrite mode it leaves blanks ("  a   ef"); blanks at a line's end are dropped, giving
  // "ijk" in both.
  const Case cases[] = {
      {true, false, {"  abcdef", "gh", "ijklmn"}},
      {true, true, {"  aef", "gh", "ijk"}},
      {false, true, {"  a   ef", "gh", "ijk"}},
  };
  for (const Case& c : cases) {
    txt_state.insert_mode = c.insert;
    TextObject* t = make({"  abcdef", "gh", "ijklmn"});
    TextObject* target = make({"end"});
    t->block_mode = TXT_BLOCK_COLUMNS;
    t->column = 5;
    t->block_end_column = 3;  // unordered on purpose
    txt_goto_line(t, 2);
    t->block_extent = 2;
    txt_block_copy(t, target, c.move, true);
    EXPECT_EQ(c.source, lines(t));
    EXPECT_EQ((std::vector<Bytes>{"bcd", "", "lmn", "end"}), lines(target));
    EXPECT_EQ(0, txt_cursor_line(target));
    EXPECT_EQ(-3, target->block_extent);
    EXPECT_EQ(0, txt_cursor_line(t));  // the block's top
    EXPECT_EQ(TXT_BLOCK_NONE, t->block_mode);
    txt_free(t);
    txt_free(target);
  }
}

TEST_F(TextTest, ColumnBlockPlacedAsColumnsIsAnInternalError) {
  TextObject* t = make({"abc"});
  TextObject* target = txt_new(nullptr);
  t->block_mode = TXT_BLOCK_COLUMNS;
  // The refusal comes before either text is touched.
  EXPECT_EQ(ERR_SILENT, err_catch([&] { txt_block_copy(t, target, false, false); }));
  EXPECT_EQ(std::vector<Bytes>{"abc"}, lines(t));
  EXPECT_EQ(0, txt_line_count(target));
  txt_free(t);
  txt_free(target);
}

TEST_F(TextTest, BlockWidthAndNormalizing) {
  TextObject* t = make({"abc", "    de", "f"});
  txt_goto_line(t, 2);
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = 2;
  // The indent counts as width: "    de" is 4 + 2 = 6. Measuring leaves the cursor where it was.
  EXPECT_EQ(6, txt_block_width(t));
  EXPECT_EQ(2, txt_cursor_line(t));
  txt_block_normalize(t);
  EXPECT_EQ(0, txt_cursor_line(t));
  EXPECT_EQ(-2, t->block_extent);
  txt_free(t);
}

TEST_F(TextTest, AttributesOverABlock) {
  TextObject* t = make({"  abcd", "ef"});
  t->block_mode = TXT_BLOCK_COLUMNS;
  t->column = 3;
  t->block_end_column = 4;
  t->block_extent = -1;
  // Columns 3 and 4 are "b" and "c", because "a" stands at 2 after the indent. The second line
  // ends before column 3 and stays as it is.
  txt_block_apply_attr(t, TXT_ATTR_TOGGLE_UNDERLINE, 0);
  EXPECT_EQ((std::vector<Bytes>{"  a\xFF_bc\xFF.d", "ef"}), lines(t));
  t->block_mode = TXT_BLOCK_LINES;
  // Setting replaces the whole attribute, so the underline from the step before is gone too.
  txt_block_apply_attr(t, TXT_ATTR_SET, 2);
  EXPECT_EQ((std::vector<Bytes>{"  \xFF" "2abcd", "\xFF" "2ef"}), lines(t));
  // Switching font 1 on text in font 2 gives font 0, not font 1 or 3.
  txt_block_apply_attr(t, TXT_ATTR_TOGGLE_FONT1, 0);
  EXPECT_EQ((std::vector<Bytes>{"  abcd", "ef"}), lines(t));
  txt_move(t, 32767);
  t->block_extent = 0;  // a block over no line
  EXPECT_EQ(ERR_SILENT, err_catch([&] { txt_block_apply_attr(t, TXT_ATTR_SET, 1); }));
  EXPECT_EQ(2, txt_cursor_line(t));
  txt_free(t);
}

TEST_F(TextTest, Tokens) {
  TextObject* t = make({b("  Слово, 12.5е-3 x2 7e q-"_cp), b("  ение конец"_cp)});
  std::vector<Bytes> got;
  uint8_t tok[TXT_PACK_SIZE];
  txt_set_hyphen_join(true);
  for (int i = 0; i < 20 && txt_next_token(t, tok) > 0; i++) got.push_back(b(tok));
  // An exponent needs digits after it: "12.5е-3" is one token, but "7e" falls into "7" and "e".
  // The hyphen at the line's end is dropped and the word goes on past the next line's indent, with
  // no line-end token between.
  std::vector<Bytes> want = {b("Слово"_cp), ",", b("12.5е-3"_cp), "x2", "7", "e",
                             b("qение"_cp), b("конец"_cp), "\n"};
  EXPECT_EQ(want, got);
  EXPECT_FALSE(txt_has_current(t));
  // Without joining the hyphen is a token and the line ends there.
  txt_set_hyphen_join(false);
  txt_move(t, -32767);
  // The column of "q", counted with the indent of 2.
  t->column = 23;
  got.clear();
  for (int i = 0; i < 4 && txt_next_token(t, tok) > 0; i++) got.push_back(b(tok));
  EXPECT_EQ((std::vector<Bytes>{"q", "-", "\n", b("ение"_cp)}), got);
  txt_free(t);
}

TEST_F(TextTest, TokenKeepsItsAttributes) {
  TextObject* t = make({"\xFF_ab\xFF. cd"});
  // Tokens come in packed form, so the buffer needs room for escapes besides the characters.
  uint8_t tok[TXT_PACK_SIZE];
  txt_next_token(t, tok);
  EXPECT_EQ(Bytes("\xFF_ab"), b(tok));
  // Just after "ab" in visible characters, though the line's first four bytes have been used. The
  // next token starts after the underline ends and so carries no escape.
  EXPECT_EQ(2, t->column);
  txt_next_token(t, tok);
  EXPECT_EQ(Bytes("cd"), b(tok));
  txt_free(t);
}

}  // namespace
