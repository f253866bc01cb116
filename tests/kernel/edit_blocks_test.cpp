// The editor's blocks and pocket, search and replace, word wrap and refill, fonts and
// underline marks, line shifts and centring, and a key action that detaches the editor.
#include <gtest/gtest.h>

#include <cstring>

#include "edit_fixture.h"

namespace {

using Lines = std::vector<std::string>;

void set_string(uint8_t* field, const char* s) {
  std::strncpy(reinterpret_cast<char*>(field), s, EDIT_STRING_SIZE - 1);
}

TEST_F(EditTest, LineBlockIsCutIntoThePocketAndInsertedAgain) {
  make({"one", "two", "three", "four"});
  container.flags = FRAME_REDRAW;
  run("{-61}{-61}{-96}{-1}");  // F3, F3 (grows to two lines), CTRL-F3
  EXPECT_EQ((Lines{"three", "four"}), lines());
  EXPECT_EQ(2, txt_line_count(edit_state.pocket));
  run("{-80}{-97}{-1}");  // DOWN, CTRL-F4: before "four"
  EXPECT_EQ((Lines{"three", "one", "two", "four"}), lines());
  // The inserted lines are the marked block, shown inverted.
  EXPECT_EQ(TXT_BLOCK_LINES, text->block_mode);
  EXPECT_EQ("70", attrs(4, 0, 0));
  EXPECT_EQ("07", attrs(3, 0, 0));
  run("{-62}{-1}");  // F4 drops it
  EXPECT_EQ(TXT_BLOCK_NONE, text->block_mode);
  EXPECT_EQ("07", attrs(4, 0, 0));
}

TEST_F(EditTest, ColumnBlockComesBackAsTheSameColumns) {
  make({"abcdef", "ghijkl", "mnopqr"});
  run("{-77}{-86}{-80}{-77}{-96}{-1}");  // RIGHT, SHIFT-F3, DOWN, RIGHT, CTRL-F3
  EXPECT_EQ((Lines{"adef", "gjkl", "mnopqr"}), lines());
  ASSERT_NE(nullptr, edit_state.pocket);
  // SHIFT-F4 on the third line at column 4.
  run("{-80}{-80}{-79}{-75}{-75}{-87}{-1}");
  EXPECT_EQ((Lines{"adef", "gjkl", "mnopbcqr", "    hi"}), lines());
  EXPECT_EQ(TXT_BLOCK_COLUMNS, text->block_mode);
  EXPECT_EQ("7070", attrs(5, 4, 5));
  EXPECT_EQ("07", attrs(5, 6, 6));
}

TEST_F(EditTest, PocketIsSharedAcrossTexts) {
  make({"keep", "x"});
  run("{-61}{-96}{-1}");
  TextObject* other = txt_new("second"_cp);
  keys("{-97}{-1}");
  EXPECT_EQ(KEY_ESC, edit_loop(other, 0, 0));
  txt_move(other, -32767);
  EXPECT_EQ(std::string("keep"), reinterpret_cast<const char*>(txt_line_text(other->line_at)));
  txt_free(other);
}

TEST_F(EditTest, BlockKeysAreIgnoredOrRefusedWhereTheyMustBe) {
  make({"abc"});
  run("{-61}x{-83}{-28}{-1}");  // typing, DEL and ENTER do nothing while a block is marked
  EXPECT_EQ(Lines{"abc"}, lines());
  run("{-62}{-97}{-1}");  // an empty pocket inserts nothing
  EXPECT_EQ(Lines{"abc"}, lines());
}

TEST_F(EditTest, SearchFindsFromTheColumnAfterTheCursorAndReplaces) {
  make({"cat at", "a cat", "the cat sat"});
  set_string(edit_state.search, "cat");
  set_string(edit_state.replacement, "dog");
  run("{-94}{-1}");  // CTRL-F1: not the match under the cursor
  EXPECT_EQ(1, text->cursor_line);
  EXPECT_EQ(2, text->column);
  run("{-95}{-1}");  // CTRL-F2
  EXPECT_EQ((Lines{"cat at", "a dog", "the cat sat"}), lines());
  run("{-85}{-28}{-1}");  // SHIFT-F2, ENTER
  EXPECT_EQ((Lines{"cat at", "a dog", "the dog sat"}), lines());
  set_string(edit_state.search, "zebra");
  run("{-94}{-1}");
  EXPECT_EQ("beep\n", sound());
}

TEST_F(EditTest, GlobalReplaceNeedsEnterAndStaysInsideTheLineBlock) {
  make({"a a", "a", "a"});
  set_string(edit_state.search, "a");
  set_string(edit_state.replacement, "bb");
  run("{-85}x{-1}");  // not confirmed
  EXPECT_EQ((Lines{"a a", "a", "a"}), lines());
  run("{-61}{-61}{-85}{-28}{-1}");  // block over the first two lines, cursor on the second
  EXPECT_EQ((Lines{"a a", "bb", "a"}), lines());  // from the cursor on only
  run("{-72}{-71}{-85}{-28}{-1}");  // the block is the first line now
  EXPECT_EQ((Lines{"bb bb", "bb", "a"}), lines());
}

TEST_F(EditTest, DocumentModeWrapsTheLastWordInInsertModeOnly) {
  make({""});
  text->flags = TXT_FLAG_DOCUMENT;
  text->right_margin = 10;
  container.flags = FRAME_REDRAW;
  run("aaaa bbbb cccc{-1}");
  EXPECT_EQ((Lines{"aaaa bbbb", "cccc"}), lines());
  EXPECT_EQ(1, text->cursor_line);
  EXPECT_EQ(4, text->column);
  EXPECT_EQ(pad("cccc", 20), row(1));
  make({""});
  text->right_margin = 10;
  text->flags = TXT_FLAG_DOCUMENT;
  txt_state.insert_mode = false;
  run("aaaa bbbb cccc{-1}");
  EXPECT_EQ(Lines{"aaaa bbbb cccc"}, lines());
}

TEST_F(EditTest, WrapKeepsTheTextAfterTheCursor) {
  make({"aaaa bbbbbbZZ"});
  text->flags = TXT_FLAG_DOCUMENT;
  text->right_margin = 10;
  run("{-79}{-75}{-75}x{-1}");  // typed before "ZZ": the column passes 11
  EXPECT_EQ((Lines{"aaaa", "bbbbbbxZZ"}), lines());
  EXPECT_EQ(1, text->cursor_line);
  EXPECT_EQ(1, text->window_row);
  EXPECT_EQ(7, text->column);
}

TEST_F(EditTest, RefillTheParagraph) {
  make({"one two", "three four five", "six"});
  text->right_margin = 10;
  run("{-101}{-1}");  // CTRL-F8
  ASSERT_GE(lines().size(), 3u);
  for (const std::string& l : lines()) EXPECT_LE(l.size(), 10u) << l;
}

TEST_F(EditTest, FontsAndUnderlineMarksOfTypedCharacters) {
  make({""});
  run("a{-105}b{-105}{-104}3c{-106}d{-1}");  // ALT-F2, ALT-F1 3, ALT-F3
  EXPECT_EQ(Lines{"a\xFF_b\xFF.\xFF" "3c\xFF" "2d"}, lines());
  EXPECT_EQ(2, text->typing_attr);
}

TEST_F(EditTest, F2TypesTheNameOfTheNextKey) {
  make({""});
  run("{-60}{-59}{-1}");
  EXPECT_EQ(Lines{reinterpret_cast<const char*>(mac_key_text(KEY_F1))}, lines());
  EXPECT_NE("", lines()[0]);
}

TEST_F(EditTest, MarginKeysAndPagesKeepTheWindowRow) {
  Lines many;
  for (int i = 0; i < 30; i++) many.push_back("l" + std::to_string(i));
  make(many);
  run("{-80}{-80}{-81}{-1}");  // PGDN: 9 lines on, the cursor stays on window row 2
  EXPECT_EQ(11, text->cursor_line);
  EXPECT_EQ(2, text->window_row);
  EXPECT_EQ(pad("l11", 20), row(2));
  run("{-73}{-1}");
  EXPECT_EQ(2, text->cursor_line);
  run("{-77}{-77}{-77}{-77}{-77}{-77}{-65}{-1}");  // F7 at column 6
  EXPECT_EQ(6, text->left_margin);
  std::string right, left;
  for (int i = 0; i < 14; i++) right += "{-77}";
  for (int i = 0; i < 12; i++) left += "{-75}";
  run((right + "{-110}{-1}").c_str());  // ALT-F7 at column 20: right margin 21
  EXPECT_EQ(21, text->right_margin);
  run((left + "{-100}{-1}").c_str());  // CTRL-F7 at column 8: indent 2
  EXPECT_EQ(2, text->indent);
}

TEST_F(EditTest, FontOfAMarkedBlock) {
  make({"abc", "def", "ghi"});
  run("{-61}{-80}{-104}1{-62}{-1}");  // F3 DOWN ALT-F1 1 F4
  EXPECT_EQ((Lines{"\xFF" "1abc", "\xFF" "1def", "ghi"}), lines());
  run("{-77}{-86}{-105}{-62}{-1}");  // a one-column block on "def" underlined
  EXPECT_EQ((Lines{"\xFF" "1abc", "\xFF" "1d\xFF_e\xFF.f", "ghi"}), lines());
}

TEST_F(EditTest, ShiftsCentreAndMargins) {
  make({"abc", "def"});
  run("{-99}{-99}{-1}");  // CTRL-F6 twice
  EXPECT_EQ((Lines{"  abc", "def"}), lines());
  run("{-61}{-80}{-98}{-62}{-1}");  // a line block moved left: the first stops at 0 later
  EXPECT_EQ((Lines{" abc", "def"}), lines());
  text->right_margin = 20;
  run("{-66}{-1}");  // F8 on "def": (20 - 0 - 3) / 2
  EXPECT_EQ((Lines{" abc", std::string(8, ' ') + "def"}), lines());
  run("{-79}{-65}{-1}");  // F7: the left margin at column 11
  EXPECT_EQ(11, text->left_margin);
}

TEST_F(EditTest, ForcedPageBreakAndDownAfterIt) {
  make({"abc"});
  container.flags = FRAME_REDRAW;
  run("{-91}{-1}");  // SHIFT-F8
  EXPECT_EQ((Lines{".\f", "abc"}), lines());
  EXPECT_EQ(1, text->cursor_line);
}

TEST_F(EditTest, HorizontalOffsetFollowsTheCursor) {
  make({std::string(60, 'x') + "END"});
  container.flags = FRAME_REDRAW;
  run("{-79}{-1}");
  EXPECT_EQ(24, text->horizontal_offset);  // column 63 stands at the window's last column
  EXPECT_EQ(pad("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxEND", 40), cells(3, 0, 40));
  run("{-71}{-1}");
  EXPECT_EQ(0, text->horizontal_offset);
}

TEST_F(EditTest, WordMoves) {
  make({"one, two three", "next"});
  run("{-116}{-116}{-1}");
  EXPECT_EQ(9, text->column);
  run("{-115}{-1}");
  EXPECT_EQ(5, text->column);
  run("{-79}{-116}{-1}");
  EXPECT_EQ(1, text->cursor_line);
  EXPECT_EQ(0, text->column);
  run("{-115}{-1}");
  EXPECT_EQ(0, text->cursor_line);
  EXPECT_EQ(14, text->column);
}

TEST_F(EditTest, PointingModeIgnoresTypingAndDeleting) {
  make({"abc"});
  keys("x{-83}{-153}{-1}");
  ErrorCode e = err_catch([&] {
    ctrl.silent_mode = 1;
    edit_loop(text, 0, 0);
  });
  ctrl.silent_mode = 0;
  EXPECT_EQ(0, e);
  EXPECT_EQ(Lines{"abc"}, lines());
  EXPECT_EQ(nullptr, edit_state.text);
}

}  // namespace

#include "ctrl_helpers.h"

namespace {

// A key action runs with the editor detached, so that it sees the typed line; the editor then
// takes the text up again and goes on.
TEST_F(EditTest, KeyActionSeesTheTypedLineAndTheEditorGoesOn) {
  using namespace ctrl_test;
  bc_handles_reset();
  static uint8_t warm;
  bc_handle_release(bc_handle_new(&warm));
  FrameRecord* root = make_root();
  FrameRecord* frame = make_frame(root, VT_TEXT, "Текст");
  frame_state.current_container = frame;
  make({"x"});
  txt_free(frame->content.text);
  frame->content.text = text;  // the frame's own text is edited
  frame_set_action(frame, KEY_F1, make_formula(Empty()));  // F1 is consumed
  ctrl.key_actions_on = 1;
  keys("{-79}ab{-59}c{-1}");
  ErrorCode e = err_catch([&] { edit_loop(text, 0, 0); });
  EXPECT_EQ(0, e);
  EXPECT_EQ(Lines{"xabc"}, lines());
  EXPECT_EQ(0, ctrl.stack_top);
  EXPECT_TRUE(frame->flags & FRAME_MODIFIED);
  frame->content.text = nullptr;
  frame_state.current_container = nullptr;
}

// An error inside the loop reaches the caller's trap and leaves the editor detached.
TEST_F(EditTest, ErrorInAnActionLeavesTheEditorDetached) {
  using namespace ctrl_test;
  bc_handles_reset();
  static uint8_t warm;
  bc_handle_release(bc_handle_new(&warm));
  FrameRecord* root = make_root();
  FrameRecord* frame = make_frame(root, VT_TEXT, "Текст");
  frame_state.current_container = frame;
  make({"x"});
  frame_set_action(frame, KEY_F1, make_formula(call("Ошибка", {I(5)})));
  ctrl.key_actions_on = 1;
  keys("{-79}a{-59}");
  ErrorCode e = err_catch([&] { edit_loop(text, 0, 0); });
  EXPECT_EQ(5, e);
  EXPECT_EQ(nullptr, edit_state.text);
  EXPECT_EQ(Lines{"xa"}, lines());  // the action saw the typed line written back
  ctrl_reset();
  frame_state.current_container = nullptr;
}

}  // namespace
