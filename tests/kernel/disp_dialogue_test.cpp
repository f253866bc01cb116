// Waiting for keys, the input dialogue around the editor, the internal-check window and the
// Ctrl-Break and critical-error questions, with keys from a script.
#include <gtest/gtest.h>

#include "disp_fixture.h"
#include "kernel/fs.h"
#include "kernel/tx_text.h"

namespace {

// A stand-in for the editor: answers the keys it is given and records how it was called.
struct EditCall {
  KeyCode first_key;
  int mode;
  WindowDescriptor window;
  int16_t clip_top, clip_left, clip_bottom, clip_right;
  uint8_t attribute;
  int16_t column;
  uint8_t flags;
  int16_t cursor_line;
  std::string row0;
};
std::vector<KeyCode> replies;
std::vector<EditCall> calls;
void (*during_edit)() = nullptr;

KeyCode fake_edit_loop(TextObject* text, KeyCode first_key, int mode) {
  EditCall c{first_key, mode, scr_window.d, scr_state.clip_top, scr_state.clip_left,
             scr_state.clip_bottom, scr_state.clip_right, scr_state.attribute, text->column,
             text->flags, text->cursor_line, DispTest::cells(0, 0, 80)};
  calls.push_back(c);
  if (during_edit) during_edit();
  KeyCode k = replies.at(calls.size() - 1);
  return k;
}

class DispDialogueTest : public DispTest {
 protected:
  TextObject* text = nullptr;
  void SetUp() override {
    DispTest::SetUp();
    replies.clear();
    calls.clear();
    during_edit = nullptr;
    disp_hooks.edit_loop = fake_edit_loop;
    text = txt_new("abc"_cp);
    txt_set_line_indent(text, 2);
    txt_next(text);  // the cursor is not on the first line
    msg_set_colours(0x1E, 0x2F, 0x07);
    msg_save_message("Стоящее сообщение"_cp);
  }
  void TearDown() override {
    txt_free(text);
    during_edit = nullptr;
    DispTest::TearDown();
  }
  ErrorCode dialogue(KeyCode first, int16_t row, int16_t col, int16_t rows, int16_t cols) {
    return err_catch([&] { disp_input_dialogue("Введите"_cp, text, first, row, col, rows, cols); });
  }
};

TEST_F(DispDialogueTest, WindowIsLimitedToTheScreenAndEverythingIsPutBack) {
  scr_define_window(nullptr, 1, 5, 5, 10, 30, 0x4F, 5, 5, 14, 34, 4, 4, 15, 35);
  const uint8_t* border = scr_window.border;
  replies = {KEY_ENTER};
  EXPECT_EQ(0, dialogue('x', 0, 0, 30, 0));
  ASSERT_EQ(1u, calls.size());
  const EditCall& c = calls[0];
  EXPECT_EQ('x', c.first_key);
  EXPECT_EQ(1, c.mode);
  EXPECT_EQ(25, c.window.rows);
  EXPECT_EQ(1, c.window.cols);
  EXPECT_EQ(0, c.clip_top);
  EXPECT_EQ(24, c.clip_bottom);
  EXPECT_EQ(0, c.clip_right);
  EXPECT_EQ(0x2F, c.attribute);
  EXPECT_EQ(0, c.window.flags);
  EXPECT_EQ(pad("Введите", 80), c.row0);
  // Afterwards: the caller's window, colour and border; the standing messages.
  EXPECT_EQ(5, scr_window.d.origin_row);
  EXPECT_EQ(30, scr_window.d.cols);
  EXPECT_EQ(1, scr_window.d.flags);
  EXPECT_EQ(4, scr_window.d.outer_top);
  EXPECT_EQ(14, scr_state.clip_bottom);
  EXPECT_EQ(0x4F, scr_state.attribute);
  EXPECT_EQ(border, scr_window.border);
  EXPECT_EQ(0, disp_state.colour_depth);
  EXPECT_EQ(pad("Стоящее сообщение", 80), cells(0, 0, 80));
  EXPECT_EQ(0, text->cursor_line);
}

TEST_F(DispDialogueTest, WindowPastTheCornerIsClippedAtTheScreenEdge) {
  replies = {KEY_ENTER};
  EXPECT_EQ(0, dialogue(0, 20, 70, 10, 20));
  const EditCall& c = calls.at(0);
  EXPECT_EQ(20, c.window.origin_row);
  EXPECT_EQ(70, c.window.origin_col);
  EXPECT_EQ(10, c.window.rows);
  EXPECT_EQ(20, c.window.cols);
  EXPECT_EQ(20, c.clip_top);
  EXPECT_EQ(70, c.clip_left);
  EXPECT_EQ(24, c.clip_bottom);
  EXPECT_EQ(79, c.clip_right);
  EXPECT_EQ(24, c.window.outer_bottom);
}

TEST_F(DispDialogueTest, CursorStandsAfterTheFirstLineAndTheFirstKeyComesOnce) {
  replies = {KEY_F1, 'q', KEY_ENTER};
  EXPECT_EQ(0, dialogue('a', 1, 0, 1, 80));
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ('a', calls[0].first_key);
  EXPECT_EQ(0, calls[1].first_key);
  EXPECT_EQ(0, calls[2].first_key);
  EXPECT_EQ(0, calls[0].cursor_line);
  EXPECT_EQ(5, calls[0].column);  // indent 2 and three characters
  EXPECT_EQ(TXT_FLAG_NEW, calls[0].flags);
}

TEST_F(DispDialogueTest, EmptyTextStartsAtColumnZero) {
  txt_free(text);
  text = txt_new(nullptr);
  replies = {KEY_ENTER};
  EXPECT_EQ(0, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(0, calls.at(0).column);
}

TEST_F(DispDialogueTest, EscapeStopsSilentlyOnlyWhileAllowed) {
  replies = {KEY_ESC};
  EXPECT_EQ(ERR_SILENT, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(0, disp_state.colour_depth);
  EXPECT_EQ(pad("Стоящее сообщение", 80), cells(0, 0, 80));
  calls.clear();
  disp_state.input_escape_allowed = false;
  replies = {KEY_ESC, KEY_ENTER};
  EXPECT_EQ(0, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(2u, calls.size());
}

TEST_F(DispDialogueTest, TimeOutCountsAsEscapeWhenItEndsWaits) {
  kbd_drv.key_deadline = 12345;
  replies = {KEY_TIMER, KEY_ENTER};
  EXPECT_EQ(0, dialogue(0, 1, 0, 1, 80));  // a plain TIMER only starts the loop again
  EXPECT_EQ(12345u, kbd_drv.key_deadline);
  calls.clear();
  disp_state.timeout_ends_waits = true;
  replies = {KEY_TIMER};
  EXPECT_EQ(ERR_SILENT, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(0u, kbd_drv.key_deadline);
}

TEST_F(DispDialogueTest, EscapeTakesBackALayoutSwitchAndRedrawsTheIndicator) {
  during_edit = [] { kbd_drv.klat = 1; };
  replies = {KEY_ESC};
  EXPECT_EQ(ERR_SILENT, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(0, kbd_drv.klat);
  EXPECT_EQ(" РУС ", cells(2, 60, 5));
  // After ENTER the switch stands.
  calls.clear();
  replies = {KEY_ENTER};
  EXPECT_EQ(0, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(1, kbd_drv.klat);
}

TEST_F(DispDialogueTest, ErrorInsideTheEditorLeavesNoWindowOrColourBehind) {
  during_edit = [] { err_raise(707); };
  replies = {KEY_ENTER};
  EXPECT_EQ(707, dialogue(0, 3, 3, 5, 20));
  EXPECT_EQ(0, disp_state.colour_depth);
  EXPECT_EQ(0, scr_window.d.origin_row);
  EXPECT_EQ(80, scr_window.d.cols);
  EXPECT_EQ(79, scr_state.clip_right);
  EXPECT_EQ(pad("Стоящее сообщение", 80), cells(0, 0, 80));
}

TEST_F(DispDialogueTest, WithoutTheEditorTheDialogueIsASeam) {
  disp_hooks.edit_loop = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_NOT_BUILT, dialogue(0, 1, 0, 1, 80));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("not built: edit_loop"));
  EXPECT_EQ(0, disp_state.colour_depth);
}

// ---- msg_wait_key ---------------------------------------------------------------------------

TEST_F(DispTest, WaitKeyShowsItsPromptAndPassesOverNoKeys) {
  keys("{#ALT-Q}a");  // Alt+Q without a macro gives no key
  EXPECT_EQ('a', msg_wait_key(-1));
  EXPECT_EQ(pad(" ЖДУ КЛАВИШУ", 20), cells(2, 0, 20));
}

TEST_F(DispTest, WaitKeyPassesOverTheEndOfAMacroLine) {
  TextObject* macro = txt_new("b"_cp);
  mac_push(macro);
  txt_free(macro);
  keys("c");
  EXPECT_EQ('b', msg_wait_key(-1));
  EXPECT_EQ('c', msg_wait_key(KEY_ESC));  // the macro's end (-200) is no key
}

TEST_F(DispTest, WaitKeyTimeOutGivesTheTimeoutValueOnlyWhenTimeoutsEndWaits) {
  key_timeout_arm(1);  // three seconds
  disp_state.timeout_ends_waits = true;
  keys("{#WAIT 4}x");
  EXPECT_EQ(-1, msg_wait_key(-1));
  EXPECT_EQ(0u, kbd_drv.key_deadline);
  // The cleared deadline has passed at once: every wait ends as the time-out did until the
  // time-out is armed again.
  EXPECT_EQ(-1, msg_wait_key(-1));
  key_timeout_arm(1);
  disp_state.timeout_ends_waits = false;
  keys("{#WAIT 4}y");
  EXPECT_EQ('y', msg_wait_key(-1));
}

// ---- error windows --------------------------------------------------------------------------

TEST_F(DispTest, InternalCheckWindowOnTheScreen) {
  disp_init();
  keys("x");
  scr_define_window(nullptr, 0, 4, 4, 3, 10, 0x1F, 4, 4, 6, 13, 4, 4, 6, 13);
  EXPECT_EQ(ERR_SILENT, err_catch([] { err_assert(false, "VS_FRM", 40); }));
  std::string bar;
  for (int i = 0; i < 40; i++) bar += "═";
  EXPECT_EQ("╔" + bar + "╗", cells(9, 19, 42));
  EXPECT_EQ("║" + pad("Внутренняя ошибка VS_FRM40.", 40) + "║", cells(10, 19, 42));
  EXPECT_EQ("║" + pad("Рекомендуется сохранить вашу информацию", 40) + "║", cells(11, 19, 42));
  EXPECT_EQ("║" + pad("и запустить ВОРЛАН заново.", 40) + "║", cells(12, 19, 42));
  EXPECT_EQ("╚" + bar + "╝", cells(13, 19, 42));
  EXPECT_EQ(std::string(84, '0').replace(0, 84, [] { std::string a; for (int i = 0; i < 42; i++) a += "07"; return a; }()), attrs(10, 19, 60));
  EXPECT_EQ("beep\n", sound());
  // The caller's window is current again.
  EXPECT_EQ(4, scr_window.d.origin_row);
  EXPECT_EQ(0x1F, scr_state.attribute);
  EXPECT_EQ(13, scr_state.clip_right);
}

class DispQuestionTest : public DispTest {
 protected:
  void SetUp() override {
    DispTest::SetUp();
    disp_init();
    kbd_init();
    msg_save_message("Стоящее"_cp);
    msg_save_hint("Подсказка"_cp);
  }
};

TEST_F(DispQuestionTest, CriticalErrorAsksAndRetriesOnEnter) {
  keys("a{ENTER}");
  PfCritical disk{false, 2, "", 0};
  EXPECT_EQ(PF_CRIT_RETRY, critical_error_handler(disk));
  EXPECT_EQ(pad("Стоящее", 80), cells(0, 0, 80));
  EXPECT_EQ(pad("Подсказка", 80), cells(1, 0, 80));
}

TEST_F(DispQuestionTest, CriticalErrorEscapeStopsAndLeavesTheQuestionShown) {
  keys("{ESC}");
  PfCritical printer{true, 0, "LPT1    ", 0};
  ctrl.silent_mode = 1;  // a question is shown even while messages are silent
  EXPECT_EQ(ERR_SILENT, err_catch([&] { critical_error_handler(printer); }));
  EXPECT_EQ(pad("Ошибка на устройстве LPT1", 80), cells(0, 0, 80));
  EXPECT_EQ(pad("ESC - прервать, ENTER - повторить", 80), cells(1, 0, 80));
  keys("{ENTER}");
  PfCritical disk{false, 0, "", 0};
  path_test_running = true;
  EXPECT_EQ(21, err_catch([&] { critical_error_handler(disk); }));
  path_test_running = false;
  EXPECT_EQ(pad("Стоящее", 80), cells(0, 0, 80));  // ENTER redrew the lines first
}

TEST_F(DispQuestionTest, BreakQuestionBeepsAtOtherKeysAndGoesOnAtMinus) {
  keys("x{MINUS}");
  break_handler();
  EXPECT_EQ(pad("Вы хотите прервать вычисления ? (Если да, нажмите PLUS, иначе MINUS)", 80),
            cells(0, 0, 80));
  EXPECT_EQ("beep\nbeep\n", sound());
  keys("{PLUS}");
  EXPECT_EQ(ERR_SILENT, err_catch([] { break_handler(); }));
}

}  // namespace
