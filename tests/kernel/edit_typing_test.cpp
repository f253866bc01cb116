// The editor typing and moving: insert and overwrite, splitting and joining lines, the line
// limit with the bell, page-break lines, query and dialogue modes, the input dialogue.
#include <gtest/gtest.h>

#include "edit_fixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(EditTest, TypesInInsertAndOverwriteModeAndShowsTheLine) {
  make({"hello"});
  EXPECT_EQ(KEY_ESC, run("{-79}X{-71}{-82}Y{-1}"));  // END X HOME INS Y ESC
  EXPECT_EQ(Lines{"YelloX"}, lines());
  EXPECT_FALSE(txt_state.insert_mode);
  EXPECT_EQ(pad("YelloX", 20), row(0));
  EXPECT_EQ(1, text->column);
  EXPECT_TRUE(container.flags & FRAME_MODIFIED);
}

TEST_F(EditTest, TypingPastTheEndPadsAndInTheIndentMovesTheStart) {
  make({"   abc"});
  // Column 1 lies in the indent: the line starts there; then far right of the end.
  EXPECT_EQ(KEY_ESC, run("{-77}x{-79}{-77}{-77}y{-1}"));
  EXPECT_EQ(Lines{" x  abc  y"}, lines());
}

TEST_F(EditTest, EnterSplitsAndDelJoinsAgain) {
  make({"  one two"});
  run("{-79}{-75}{-75}{-75}{-75}{-28}{-1}");  // END, 4 x LEFT, ENTER
  EXPECT_EQ((Lines{"  one", "  two"}), lines());
  EXPECT_EQ(1, text->cursor_line);
  EXPECT_EQ(2, text->column);
  EXPECT_EQ(pad("  two", 20), row(1));
  // Back up and join: beyond the end of "  one" DEL pulls the next line to the cursor.
  run("{-72}{-79}{-77}{-83}{-1}");
  EXPECT_EQ(Lines{"  one two"}, lines());
}

TEST_F(EditTest, EnterInDocumentModeAndPastTheLastLine) {
  make({"  first words"});
  text->flags = TXT_FLAG_DOCUMENT;
  text->left_margin = 4;
  text->indent = 2;
  run("{-79}{-75}{-75}{-75}{-75}{-75}{-28}{-1}");
  // The rest starts at the left margin; a new empty line at margin + indent.
  EXPECT_EQ((Lines{"  first", "    words"}), lines());
  EXPECT_EQ(1, text->cursor_line);
  EXPECT_EQ(4, text->column);
  run("{-79}{-28}{-1}");
  EXPECT_EQ(2, text->cursor_line);
  EXPECT_EQ(6, text->column);
  make({"a"});
  run("{-80}{-28}{-28}x{-1}");  // past the end: each ENTER adds one line
  EXPECT_EQ((Lines{"a", "", "", "x"}), lines());
}

TEST_F(EditTest, BackspaceAndTheDeleteKeys) {
  make({"abcdef", "  ghij"});
  run("{-79}{-14}{-75}{-75}{-153}{-1}");  // BACKSPACE removes f, then SHIFT-DEL from d
  EXPECT_EQ((Lines{"abc", "  ghij"}), lines());
  run("{-80}{-79}{-75}{-139}{-1}");  // SHIFT-BACKSPACE before j: "j" moves to the start
  EXPECT_EQ((Lines{"abc", "  j"}), lines());
}

TEST_F(EditTest, BlankInTheIndentShiftsTheLineInInsertMode) {
  make({"abc"});
  run(" {-1}");
  EXPECT_EQ(Lines{" abc"}, lines());
  run("{-82}{-79} {-1}");  // overwrite: a blank at the end only moves right
  EXPECT_EQ(Lines{" abc"}, lines());
  EXPECT_EQ(5, text->column);
}

TEST_F(EditTest, LineLimitSoundsTheBellAndChangesNothing) {
  make({std::string(250, 'a')});
  run("{-79}bc{-1}");
  ASSERT_EQ(1u, lines().size());
  EXPECT_EQ(std::string(250, 'a') + "b", lines()[0]);
  EXPECT_EQ("beep\n", sound());
  // Overwrite mode: the column stops at 250, and 251 characters may stand.
  txt_state.insert_mode = false;
  run("{-79}{-77}{-77}z{-1}");
  EXPECT_EQ(std::string(250, 'a') + "z", lines()[0]);
}

TEST_F(EditTest, LinePastTheLimitFromAFileTakesNoTypingInItsIndent) {
  make({std::string(200, ' ') + std::string(100, 'b')});
  run("x{-82}y{-1}");  // insert, then overwrite, at column 0
  EXPECT_EQ(std::string(200, ' ') + std::string(100, 'b'), lines()[0]);
  EXPECT_EQ("beep\nbeep\n", sound());
}

TEST_F(EditTest, TypingOnAPageBreakGoesToTheNextLine) {
  make({".\f", "text"});
  container.flags = FRAME_REDRAW;
  run("x{-1}");
  EXPECT_EQ((Lines{".\f", "text"}), lines());
  EXPECT_EQ(1, text->cursor_line);
  EXPECT_EQ(std::string(40, '='), cells(3, 0, 40));
}

TEST_F(EditTest, DownAndUpScrollTheWindow) {
  Lines many;
  for (int i = 0; i < 15; i++) many.push_back("line" + std::to_string(i));
  make(many);
  std::string script;
  for (int i = 0; i < 12; i++) script += "{-80}";
  run((script + "{-1}").c_str());
  EXPECT_EQ(12, text->cursor_line);
  EXPECT_EQ(9, text->window_row);
  EXPECT_EQ(pad("line12", 20), row(9));
  EXPECT_EQ(pad("line3", 20), row(0));
  run("{-150}{-1}");  // SHIFT-DOWN: past the last line
  EXPECT_EQ(15, text->cursor_line);
  run("{-142}{-1}");  // SHIFT-UP
  EXPECT_EQ(0, text->cursor_line);
  EXPECT_EQ(pad("line0", 20), row(0));
}

TEST_F(EditTest, QueryModeIgnoresLineMovesAndReturnsEnter) {
  make({"12"});
  container.type = 3;  // a number frame
  EXPECT_EQ(KEY_ENTER, run("{-80}{-81}{-72}{-79}5{-28}", KEY_REFRESH));
  EXPECT_EQ(Lines{"125"}, lines());
  EXPECT_EQ(0, text->cursor_line);
  EXPECT_EQ(pad("ЗАПРОС          ШР0", 19), cells(2, 1, 19));
}

TEST_F(EditTest, SpecialKeysLeaveAndANullTextGivesMinus) {
  make({"a"});
  EXPECT_EQ(KEY_F1, run("{-59}"));  // F1 is not the editor's
  EXPECT_EQ(KEY_MINUS, run("{-74}"));
  EXPECT_EQ(KEY_MINUS, edit_loop(nullptr, 0, 0));
}

TEST_F(EditTest, IndicatorAndPositionTexts) {
  make({"abc"});
  text->flags = TXT_FLAG_DOCUMENT | TXT_FLAG_HYPHENATE;
  run("{-105}{-77}{-1}");  // ALT-F2: underlined typing
  EXPECT_EQ(pad("ДОК     ПЕР    _ШР0", 19), cells(2, 1, 19));
  EXPECT_NE(std::string::npos, dump_row(2).find("(1 1,2 ШР0)"));
  text->flags = 0;
  run("{-82}{-1}");
  EXPECT_EQ(pad("ТЕКСТ       ЗАМ_ШР0", 19), cells(2, 1, 19));
}

TEST_F(EditTest, InputDialogueEditsThroughTheEditorAndTypesKeypadKeys) {
  make({"ab"});
  ErrorCode e = err_catch([&] {
    keys("{-79}{-78}{-74}{-55}{-28}");
    disp_input_dialogue("Введите"_cp, text, 0, 20, 0, 1, 40);
  });
  EXPECT_EQ(0, e);
  EXPECT_EQ(Lines{"ab+-*"}, lines());
}

TEST_F(EditTest, DialogueOfAMenuOrCellEntryIsAQueryAndMarksNothingModified) {
  make({"a", "b"});
  edit_state.frame_edit = false;
  EXPECT_EQ(KEY_ENTER, run("{-80}x{-28}", 0, 1));  // DOWN is not taken in query mode
  EXPECT_EQ((Lines{"xa", "b"}), lines());
  EXPECT_FALSE(container.flags & FRAME_MODIFIED);
}

TEST_F(EditTest, InputDialogueEscapeRaisesAndTheTextKeepsItsLines) {
  make({"ab"});
  ErrorCode e = err_catch([&] {
    keys("x{-1}");
    disp_input_dialogue("Введите"_cp, text, 0, 20, 0, 1, 40);
  });
  EXPECT_EQ(1, e);
  EXPECT_EQ(0, edit_state.text == nullptr ? 0 : 1);
}

TEST_F(EditTest, ShowTextDrawsFromTheWindowTopAndDetaches) {
  make({"first", "second", "third"});
  txt_next(text);
  text->window_row = 1;
  edit_show_text(text);
  EXPECT_EQ(pad("first", 20), row(0));
  EXPECT_EQ(pad("second", 20), row(1));
  EXPECT_EQ(pad("third", 20), row(2));
  EXPECT_EQ(nullptr, edit_state.text);
}

TEST_F(EditTest, ShowingAnotherTextKeepsTheEditorAttached) {
  make({"edited"});
  edit_attach(text);
  TextObject* other = txt_new("other"_cp);
  edit_show_text(other);
  EXPECT_EQ(pad("other", 20), row(0));
  EXPECT_EQ(text, edit_state.text);
  EXPECT_EQ(std::string("edited"), reinterpret_cast<const char*>(edit_state.chars));
  edit_detach(true);
  txt_free(other);
}

TEST_F(EditTest, WindowRowIsKeptBelowTheCursorLine) {
  make({"only"});
  text->window_row = 5;  // the line cannot stand below rows that hold nothing
  EXPECT_EQ(1, edit_attach(text));
  edit_detach(false);
  EXPECT_EQ(0, text->window_row);
}

}  // namespace
