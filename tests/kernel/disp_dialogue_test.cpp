// Waiting for keys, the input dialogue around the editor, the internal-check window and the
// Ctrl-Break and critical-error questions, with keys from a script.
#include <gtest/gtest.h>

#include "disp_fixture.h"
#include "kernel/fs.h"
#include "kernel/tx_text.h"
#include "kernel/vs_frm.h"
#include "platform/pf_signal.h"

namespace {

std::string line_text(TextObject* t, int n) {
  txt_goto_line(t, n);
  return txt_has_current(t) ? cp866_to_utf8(txt_line_text(t->line_at)) : "(none)";
}

class DispDialogueTest : public DispTest {
 protected:
  TextObject* text = nullptr;
  void SetUp() override {
    DispTest::SetUp();
    text = txt_new("abc"_cp);
    txt_set_line_indent(text, 2);
    txt_next(text);  // the cursor is not on the first line
    msg_set_colours(0x1E, 0x2F, 0x07);
    msg_save_message("Стоящее сообщение"_cp);
  }
  void TearDown() override {
    txt_free(text);
    DispTest::TearDown();
  }
  ErrorCode dialogue(KeyCode first, int16_t row, int16_t col, int16_t rows, int16_t cols) {
    return err_catch([&] { disp_input_dialogue("Введите"_cp, text, first, row, col, rows, cols); });
  }
};

TEST_F(DispDialogueTest, WindowIsLimitedToTheScreenAndEverythingIsPutBack) {
  scr_define_window(nullptr, 1, 5, 5, 10, 30, 0x4F, 5, 5, 14, 34, 4, 4, 15, 35);
  const uint8_t* border = scr_window.border;
  snaps_on();
  keys("{#SNAP}{ENTER}");
  EXPECT_EQ(0, dialogue('x', 0, 0, 30, 0));
  // During the dialogue: one column over the whole height in the hint colour, no border, the
  // prompt beside it.
  auto shot = snaps().at(0);
  EXPECT_EQ("2F", shot.attr(0, 0));
  EXPECT_EQ("2F", shot.attr(24, 0));
  EXPECT_EQ("07", shot.attr(24, 1));
  EXPECT_EQ("07", shot.attr(12, 1));
  EXPECT_EQ(pad("ведите", 79), shot.rows[0].substr(shot.rows[0].find("в")));
  // The first key was typed at the end of the first line; ENTER ended the dialogue.
  EXPECT_EQ("abcx", line_text(text, 0));
  EXPECT_EQ(1, txt_line_count(text));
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
  snaps_on();
  keys("{#SNAP}{ENTER}");
  EXPECT_EQ(0, dialogue(0, 20, 70, 10, 20));
  auto shot = snaps().at(0);
  EXPECT_EQ("2F", shot.attr(20, 70));
  EXPECT_EQ("2F", shot.attr(24, 79));
  EXPECT_EQ("07", shot.attr(19, 70));
  EXPECT_EQ("07", shot.attr(20, 69));
  EXPECT_EQ("  abc", shot.rows[20].substr(70, 5));
}

// A window wholly off the screen, or of no rows, has an empty clip: nothing of it is drawn
// (before, a window below the screen was drawn on its last row).
TEST_F(DispDialogueTest, WindowOffTheScreenDrawsNothing) {
  struct Case {
    int16_t row, col, rows, cols;
  } cases[] = {{30, 0, 1, 80}, {5, 90, 2, 10}, {5, 0, 0, 80}, {-5, 0, 3, 80}, {5, -20, 1, 10}};
  snaps_on();
  for (const Case& k : cases) {
    keys("z{#SNAP}{ENTER}");
    EXPECT_EQ(0, dialogue(0, k.row, k.col, k.rows, k.cols));
  }
  auto shots = snaps();
  ASSERT_EQ(5u, shots.size());
  for (size_t i = 0; i < shots.size(); i++)
    for (int r = 2; r < 25; r++)
      for (int c = 0; c < 80; c++)
        if (shots[i].attr(r, c) == "2F") ADD_FAILURE() << "case " << i << " drew at " << r << "," << c;
  EXPECT_EQ("abczzzzz", line_text(text, 0));  // typed all the same
}

TEST_F(DispDialogueTest, CursorStandsAfterTheFirstLineAndTheFirstKeyComesOnce) {
  // F1 leaves the editor and the dialogue takes it up again without the first key.
  keys("{F1}q{ENTER}");
  EXPECT_EQ(0, dialogue('a', 1, 0, 1, 80));
  EXPECT_EQ("abcaq", line_text(text, 0));
}

TEST_F(DispDialogueTest, EmptyTextStartsAtColumnZero) {
  txt_free(text);
  text = txt_new(nullptr);
  snaps_on();
  keys("z{#SNAP}{ENTER}");
  EXPECT_EQ(0, dialogue(0, 5, 0, 1, 80));
  EXPECT_EQ("z", line_text(text, 0));
  EXPECT_EQ(pad("z", 80), snaps().at(0).rows[5]);
}

TEST_F(DispDialogueTest, EscapeStopsSilentlyOnlyWhileAllowed) {
  keys("{ESC}");
  EXPECT_EQ(ERR_SILENT, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(0, disp_state.colour_depth);
  EXPECT_EQ(pad("Стоящее сообщение", 80), cells(0, 0, 80));
  disp_state.input_escape_allowed = false;
  keys("{ESC}d{ENTER}");
  EXPECT_EQ(0, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ("abcd", line_text(text, 0));  // ESC was passed over
}

TEST_F(DispDialogueTest, TimeOutCountsAsEscapeWhenItEndsWaits) {
  key_timeout_arm(1);  // three seconds
  keys("{#WAIT 4}e{ENTER}");
  EXPECT_EQ(0, dialogue(0, 1, 0, 1, 80));  // a plain time-out only starts the editor again
  EXPECT_EQ("abce", line_text(text, 0));
  EXPECT_NE(0u, kbd_drv.key_deadline);
  disp_state.timeout_ends_waits = true;
  keys("{#WAIT 4}");
  EXPECT_EQ(ERR_SILENT, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(0u, kbd_drv.key_deadline);
  key_timeout_arm(0);
}

TEST_F(DispDialogueTest, EscapeTakesBackALayoutSwitchAndRedrawsTheIndicator) {
  keys("{F9}{ESC}");
  EXPECT_EQ(ERR_SILENT, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(0, kbd_drv.klat);
  EXPECT_EQ(" РУС ", cells(2, 60, 5));
  // After ENTER the switch stands.
  keys("{F9}{ENTER}");
  EXPECT_EQ(0, dialogue(0, 1, 0, 1, 80));
  EXPECT_EQ(1, kbd_drv.klat);
}

TEST_F(DispDialogueTest, ErrorInsideTheEditorLeavesNoWindowOrColourBehind) {
  // Alt-Q plays its macro, but the macro stack is full: 808 from inside the editor's key read.
  TextObject* macro = txt_new("q"_cp);
  mac_define('q', macro);
  txt_free(macro);
  while (mac_depth() < MAC_STACK_MAX) mac_push(nullptr);
  keys("{#ALT-Q}");
  EXPECT_EQ(808, dialogue(0, 3, 3, 5, 20));
  mac_reset();
  EXPECT_EQ(0, disp_state.colour_depth);
  EXPECT_EQ(0, scr_window.d.origin_row);
  EXPECT_EQ(80, scr_window.d.cols);
  EXPECT_EQ(79, scr_state.clip_right);
  EXPECT_EQ(pad("Стоящее сообщение", 80), cells(0, 0, 80));
}

}  // namespace

namespace {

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

// The file test meets a critical error once: ENTER makes the handler raise 21, and the test
// repeats itself.
int critical_tests = 0;
bool critical_once(const uint8_t*) {
  if (critical_tests++ == 0) {
    PfCritical disk{false, 2, "", 0};
    critical_error_handler(disk);
  }
  return true;
}

TEST_F(DispQuestionTest, CriticalErrorEnterDuringTheFileTestRepeatsTheTest) {
  critical_tests = 0;
  keys("{ENTER}");
  path_bind_file_test(critical_once);
  EXPECT_TRUE(path_file_exists("C:\\X.VRL"_cp));
  path_bind_file_test(nullptr);
  EXPECT_EQ(2, critical_tests);
  EXPECT_FALSE(path_test_running);
  EXPECT_EQ(pad("Стоящее", 80), cells(0, 0, 80));
}

int area_flushes = 0;

TEST_F(DispQuestionTest, BreakWritesTheAreasStopsMacrosAndDropsTypedKeysBeforeAsking) {
  area_flushes = 0;
  err_hooks.flush_all = [] { area_flushes++; };
  TextObject* macro = txt_new("abc"_cp);
  mac_push(macro);
  txt_free(macro);
  pf_keys_push(PfKeyEvent{0x1E, 'a', 0});  // typed ahead: not an answer
  keys("{MINUS}");
  pf_break_set();
  break_handler();
  EXPECT_FALSE(pf_break_pending());
  EXPECT_EQ(1, area_flushes);
  EXPECT_EQ(0, mac_depth());
  EXPECT_EQ("beep\n", sound());  // the one beep before the question: 'a' was never read
}

TEST_F(DispQuestionTest, BreakPlusOrEscTurnsTheTraceOffAndStopsTheComputation) {
  FrameRecord journal{};
  for (const char* answer : {"{PLUS}", "{ESC}"}) {
    ctrl.trace_mode = 2;
    ctrl.trace_frame = &journal;
    TextObject* macro = txt_new("abc"_cp);
    mac_push(macro);
    txt_free(macro);
    keys(answer);
    EXPECT_EQ(ERR_SILENT, err_catch([] { break_handler(); })) << answer;
    EXPECT_EQ(0, ctrl.trace_mode) << answer;
    EXPECT_EQ(nullptr, ctrl.trace_frame) << answer;
    EXPECT_EQ(0, mac_depth()) << answer;
  }
}

TEST_F(DispQuestionTest, BreakIsNotAskedWhileThePromptIsOff) {
  vs_state.break_prompt_on = false;
  pf_break_set();
  break_handler();
  EXPECT_FALSE(pf_break_pending());
  EXPECT_EQ(pad("", 80), cells(0, 0, 80));
  EXPECT_EQ("", sound());
  vs_state.break_prompt_on = true;
}

TEST_F(DispQuestionTest, BreakShiftDelLeavesWithCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        keys("{SHIFT-DEL}");
        break_handler();
      },
      testing::ExitedWithCode(1), "");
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
