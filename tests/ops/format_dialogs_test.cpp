// Keys, dialogues and sound run from formula text with keys from a script and the virtual
// clock: Клавиша with and without time-outs (also across midnight), the input dialogues and
// their geometry, the message operations, Звук, Статус, Клавиатура, Экран and Показать.
#include <gtest/gtest.h>

#include "db/vm_rec.h"
#include "format_ops_fixture.h"
#include "kernel/gdrv.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_run.h"

using namespace format_test;

namespace {

class FormatKeys : public FormatOps {
 protected:
  void SetUp() override {
    FormatOps::SetUp();
    msg_save_message("Стоящее"_cp);
    msg_save_hint("Подсказка"_cp);
  }
  void TearDown() override {
    db_engine.trace = false;
    environment_kind = 0;
    FormatOps::TearDown();
  }
};

TEST_F(FormatKeys, KeyWaitsAndReturnsTheKey) {
  keys("x{F1}{#WAIT 1}q");
  EXPECT_EQ(ok("I:120"), go("Клавиша()"));
  EXPECT_EQ(ok("I:-59"), go("Клавиша(5)"));
  EXPECT_EQ(ok("I:113"), go("Клавиша(1)"));
}

TEST_F(FormatKeys, KeyZeroTestsWithoutWaiting) {
  keys("{#WAIT 1}a{#WAIT 1}");
  EXPECT_EQ(ok("I:0"), go("Клавиша(0)"));  // nothing typed yet
  // The script lets its key through after a hundred tests for one.
  Outcome r;
  for (int i = 0; i < 200 && (r = go("Клавиша(0)")) == ok("I:0"); i++) {
  }
  EXPECT_EQ(ok("I:97"), r);
}

TEST_F(FormatKeys, KeyZeroGivesTheTimerOnceTheDeadlinePassesAndArmsItAgain) {
  keys("{#WAIT 1}");
  EXPECT_EQ(ok("I:1"), go("Статус(1, 1)"));  // three seconds
  EXPECT_EQ(ok("I:0"), go("Клавиша(0)"));
  pf_clock_advance(300);
  EXPECT_EQ(ok("I:-211"), go("Клавиша(0)"));
  EXPECT_EQ(pf_clock_hundredths() + 300, kbd_drv.key_deadline);
  EXPECT_EQ(ok("I:0"), go("Клавиша(0)"));
}

TEST_F(FormatKeys, TimeOutEndsTheWaitAsEscWhenAsked) {
  keys("{#WAIT 5}x");
  EXPECT_EQ(ok("I:1"), go("Статус(1, 1)"));
  go("Статус(2, 1)");
  EXPECT_TRUE(disp_state.timeout_ends_waits);
  EXPECT_EQ(ok("I:-1"), go("Клавиша()"));
  EXPECT_EQ(0u, kbd_drv.key_deadline);  // cleared: the next wait ends at once
}

// Ten units of three seconds armed at 23:59:50 end at 00:00:20, not at midnight.
TEST_F(FormatKeys, TimeOutAcrossMidnightEndsWhenItsTimeIsUp) {
  clock_at(2026, 12, 7, 23, 59, 50);
  keys("{#WAIT 15}x{#WAIT 40}y");
  go("Статус(2, 1)");
  EXPECT_EQ(ok("I:10"), go("Статус(1, 10)"));
  EXPECT_EQ(8639999u, kbd_drv.key_deadline);  // the time of day is capped
  EXPECT_EQ(ok("N:1439.99983333333"), go("Статус(2, -1)"));
  EXPECT_EQ(ok("I:120"), go("Клавиша()"));
  EXPECT_EQ(ok("I:-1"), go("Клавиша()"));
}

TEST_F(FormatKeys, StatusForms) {
  vs_state.status_line_on = true;
  check_all({
      {"Статус()", ok("I:1")},
      {"Статус(0, 0)", ok("I:0")},
      {"Статус(0, 1)", ok(s("версия░░1.168"))},
      {"Статус(0, 2)", ok("I:-1")},
      {"Статус(0, -1)", ok("I:-1")},
      {"Статус(7, 7)", ok("I:-1")},
      {"Статус(1, 2, 3)", fails(18310)},
  });
  EXPECT_EQ(ok("I:1"), go("Статус(2)"));
  EXPECT_TRUE(disp_state.memory_stats_mode);
  EXPECT_EQ(2, disp_state.status_line_requested);
  EXPECT_EQ(ok("I:1"), go("Статус(3)"));
  EXPECT_FALSE(disp_state.memory_stats_mode);
  EXPECT_TRUE(db_engine.trace);
  EXPECT_EQ(ok("I:1"), go("Статус(0)"));
  EXPECT_EQ(0, disp_state.status_line_requested);
  EXPECT_FALSE(db_engine.trace);
  // The environment kind is a setting: the tool environment sets 1.
  environment_kind = 1;
  EXPECT_EQ(ok("I:1"), go("Статус(0, 0)"));
  // The time-out: arming, reading, the deadline as minutes of the day.
  clock_at(2026, 12, 7, 10, 0, 0);
  EXPECT_EQ(ok("I:10"), go("Статус(1, 10)"));
  EXPECT_EQ(3600000u + 3000u, kbd_drv.key_deadline);
  EXPECT_EQ(ok("I:10"), go("Статус(1, -1)"));
  EXPECT_EQ(ok("N:600.5"), go("Статус(2, 0)"));
  EXPECT_FALSE(disp_state.timeout_ends_waits);
  EXPECT_EQ(ok("I:0"), go("Статус(1, 0)"));
  EXPECT_EQ(0, kbd_drv.key_timeout);
  // 300 x 300 hundredths is 15 minutes, which 16 bits would have wrapped to about 4.
  EXPECT_EQ(ok("I:300"), go("Статус(1, 300)"));
  EXPECT_EQ(3600000u + 90000u, kbd_drv.key_deadline);
}

TEST_F(FormatKeys, NumberDialogueReadsTheFirstLine) {
  keys("{ENTER}");
  EXPECT_EQ(ok("N:12"), go("ЗапросЧис('Сумма', '12,5')"));  // "%lf" stops at the comma
  keys("7{ENTER}");
  EXPECT_EQ(ok("N:7"), go("ЗапросЧис('Сумма')"));
  keys("{ENTER}");
  EXPECT_EQ(ok("N:0"), go("ЗапросЧис('Сумма', 'нет')"));
  EXPECT_EQ(1, mac_state.key_input_mode);
  EXPECT_TRUE(disp_state.input_escape_allowed);
}

TEST_F(FormatKeys, StringDialogueEditsTheDefault) {
  keys("de{ENTER}");
  EXPECT_EQ(ok(s("abcde")), go("ЗапросСтр('Имя', 'abc')"));
  keys("{ENTER}");
  EXPECT_EQ(ok(s("12")), go("ЗапросСтр('Имя', 12)"));
  // The prompt stood on the message line; afterwards the standing texts are back.
  EXPECT_EQ(pad("Стоящее", 80), cells(0, 0, 80));
  EXPECT_EQ(pad("Подсказка", 80), cells(1, 0, 80));
}

TEST_F(FormatKeys, EscapeEndsTheDialogueSilentlyUnlessTheEscapeArgumentForbidsIt) {
  keys("{ESC}");
  EXPECT_EQ(fails(1), go("ЗапросСтр('Имя', 'abc')"));
  EXPECT_EQ(1, mac_state.key_input_mode);
  keys("{ESC}q{ENTER}");
  EXPECT_EQ(ok(s("q")), go("ЗапросСтр('Имя', '', 0)"));
  EXPECT_TRUE(disp_state.input_escape_allowed);
}

TEST_F(FormatKeys, TextDialogueEditsACopyOfABorrowedText) {
  keys("X{ENTER}");  // the cursor starts after the first line
  EXPECT_EQ(ok(s("oneX")), go("ВзятьСтр(ЗапросТекст('Текст', t))"));
  EXPECT_EQ((Lines{"one", "two", "three"}), lines_of(t->content.text));
  keys("{ENTER}");
  EXPECT_EQ(ok("T"), go("ЗапросТекст('Текст')"));
  keys("{ENTER}");
  EXPECT_EQ(ok(s("ab")), go("ВзятьСтр(ЗапросТекст('Текст', Текст('ab')))"));
}

TEST_F(FormatKeys, DialogueArgumentsAreChecked) {
  check_all({
      {"ЗапросСтр()", fails(18310)},
      {"ЗапросСтр('p', 'v', 1, 2)", fails(18310)},
      {"ЗапросСтр('p', 'v', 'a', 1, 1, 1)", fails(26811)},
      {"ЗапросСтр('p', 'v', 0, 0, 1, 'w')", fails(26811)},
      {"ЗапросСтр('p', 'v', 'x')", fails(26911)},
      {"ЗапросСтр('p', 'v', 1, 1, 1, 1, 1, 1)", fails(18310)},
      {"ЗапросСтр(Текст(), 'v')", fails(18211)},
  });
  ctrl.silent_mode = 1;
  EXPECT_EQ(fails(27712), go("ЗапросЧис('p')"));
}

TEST_F(FormatKeys, DialogueWindowIsPlacedInTheCurrentFrameAndClippedToTheScreen) {
  // The root's window starts at row 2 without the status line: row 5 is screen row 7.
  keys("w{ENTER}");
  EXPECT_EQ(ok(s("vw")), go("ЗапросСтр('p', 'v', 5, 10, 1, 20)"));
  EXPECT_EQ("vw", cells(7, 10, 2));
  // Below the screen: typed and returned, nothing drawn on the last row.
  full_window();
  scr_goto(24, 0);
  scr_put_string("marker"_cp);
  keys("w{ENTER}");
  EXPECT_EQ(ok(s("vw")), go("ЗапросСтр('p', 'v', 40, 0, 1, 80)"));
  EXPECT_EQ("marker", cells(24, 0, 6));
  keys("w{ENTER}");
  EXPECT_EQ(ok(s("vw")), go("ЗапросСтр('p', 'v', 0, 0, 0, 80)"));
}

TEST_F(FormatKeys, DialoguesFreeTheirAnswerAndArgumentsOnEveryWayOut) {
  keys("{ESC}{ENTER}{ESC}{ENTER}");
  check_no_leak("ЗапросСтр(Строка('p'), Строка('v'))", fails(1));
  check_no_leak("ЗапросСтр(Строка('p'), Строка('v'))", ok(s("v")));
  check_no_leak("ЗапросТекст(Строка('p'), Текст('a'))", fails(1));
  check_no_leak("Длина(ВзятьСтр(ЗапросТекст(Строка('p'), Текст('a'))))", ok("I:1"));
  check_no_leak("ЗапросСтр(Строка('p'), 'v', 'a', 1, 1, 1)", fails(26811));
}

TEST_F(FormatKeys, MessagesOnTheTwoTopLines) {
  keys("x");
  EXPECT_EQ(ok(s("Готово")), go("Сообщить('Готово')"));
  EXPECT_EQ(pad("Стоящее", 80), cells(0, 0, 80));  // shown, a key, the standing text again
  EXPECT_EQ(ok(s("y")), go("Сообщить('y', 0)"));
  EXPECT_EQ(pad("y", 80), cells(0, 0, 80));
  EXPECT_EQ(ok(s("z")), go("Сообщить('z', 1)"));
  EXPECT_EQ(pad("y", 80), cells(0, 0, 80));
  EXPECT_EQ(ok(s("z")), go("Сообщить()"));
  EXPECT_EQ(ok(s("h")), go("СообщитьЗнач('h', 0)"));
  EXPECT_EQ(pad("h", 80), cells(1, 0, 80));
  EXPECT_EQ(ok(s("h2")), go("СообщитьЗнач('h2', 5)"));
  EXPECT_EQ(ok(s("h2")), go("СообщитьЗнач()"));
  EXPECT_EQ(ok(s("m")), go("СообщитьЗнач('m', 'n')"));
  EXPECT_EQ("m", utf(disp_state.saved_message_text));
  EXPECT_EQ("n", utf(disp_state.saved_hint_text));
  keys("{ENTER}");
  EXPECT_EQ(ok(s("q")), go("СообщитьЗнач('q')"));
  EXPECT_EQ(pad("n", 80), cells(1, 0, 80));
  // A standing text is cut at 100 bytes, never inside an FFh pair.
  EXPECT_EQ(ok("I:100"), go("Длина(Сообщить(Размножить('x', 99) && Строка('y', 3), 1))"));
  EXPECT_EQ(std::string(99, 'x'), utf(disp_state.saved_message_text));
  check_no_leak("Длина(Сообщить(Строка(12345), 1))", ok("I:5"));
}

TEST_F(FormatKeys, SoundRingsTheBellOrPlaysTheTones) {
  check_all({
      {"Звук()", ok("E")},
      {"Звук(1193, 50)", ok("E")},
      {"Звук(1193)", fails(27210)},
      {"Звук('a', 5)", fails(27312)},
      {"Звук(1, 'b')", fails(27412)},
      {"Звук(1193, 10, 2386, 20, 4000, 0)", ok("E")},
  });
  EXPECT_EQ("beep\ntone 1000 50\ntone 1000 10\ntone 500 20\ntone 298 0\n", sound());
  uint32_t before = pf_clock_hundredths();
  go("Звук(1193, 30)");
  EXPECT_EQ(before + 30, pf_clock_hundredths());  // the tone lasts its time
}

TEST_F(FormatKeys, KeyboardStateAndScreen) {
  check_all({
      {"Клавиатура()", ok("I:0")},
      {"Клавиатура(1)", ok("I:0")},
      {"Клавиатура()", ok("I:1")},
      {"Клавиатура(0)", ok("I:1")},
      {"Экран()", ok("I:0")},
      {"Экран(0)", ok("I:5")},
      {"Экран(1)", ok("I:0")},
      {"Экран(1, 0)", ok("I:0")},
  });
  EXPECT_EQ(1, scr_state.graphics_screen_requested);
  EXPECT_EQ(ok("I:0"), go("Экран(0, 7)"));
  EXPECT_EQ(0, scr_state.graphics_screen_requested);
}

TEST_F(FormatKeys, ShowMarksFramesAndRedrawsTheFrameArea) {
  frame_delete(p);  // pictures are not drawn here
  t->flags = 0;
  EXPECT_EQ(ok("E"), go("Показать(t, 1)"));
  EXPECT_EQ(FRAME_CREATED | FRAME_REDRAW, t->flags);
  EXPECT_EQ(ok("E"), go("Показать('t', 0)"));
  EXPECT_EQ(FRAME_CREATED, t->flags);
  frame_redraw_all();
  std::string first = cells(2, 0, 80);
  full_window();
  scr_goto(2, 0);
  scr_put_string("GARBAGE"_cp);
  scr_goto(24, 0);
  scr_put_string("marker"_cp);
  EXPECT_EQ(ok("E"), go("Показать(30, 0, 1, 80)"));  // off the screen: nothing
  EXPECT_EQ(ok("E"), go("Показать(0, 0, 0, 80)"));   // empty: nothing
  EXPECT_EQ(ok("E"), go("Показать(0, -90, 5, 10)"));
  EXPECT_EQ("GARBAGE", cells(2, 0, 7));
  EXPECT_EQ("marker", cells(24, 0, 6));
  // The first row of the frame area: the frames that meet it are drawn again.
  EXPECT_EQ(ok("E"), go("Показать(0, 0, 1, 80)"));
  EXPECT_EQ(first, cells(2, 0, 80));
  EXPECT_FALSE(edit_state.showing_rect);
  EXPECT_EQ(fails(18310), go("Показать(1, 2, 3)"));
}

// Redrawing a rectangle while a table is being worked in ends its marked block and lays the
// table out again; a table elsewhere keeps its block.
TEST_F(FormatKeys, ShowOverTheTableBeingWorkedInDropsItsBlock) {
  frame_delete(p);
  FrameRecord* f = make_frame(root, VT_RANGE, "tb");
  TableHeader* tab = f->content.table;
  tab->anchor_row = tab->anchor_col = 0;
  tab->cursor_row = tab->cursor_col = 1;
  tab->marking = 1;
  tab->redraw_mask = 0;
  EXPECT_EQ(ok("E"), go("Показать(0, 0, 23, 80)"));
  EXPECT_EQ(1, tab->marking);
  frame_state.current_container = f;
  tbl_view.table = nullptr;
  EXPECT_EQ(ok("E"), go("Показать(0, 0, 1, 80)"));
  EXPECT_EQ(0, tab->marking);
  EXPECT_EQ(TBL_REDRAW_ALL, tab->redraw_mask);  // the block's inversion goes at the next redraw
  EXPECT_EQ(1, tab->cursor_row);
  EXPECT_EQ(1, tab->cursor_col);
  EXPECT_EQ(tab, tbl_view.table);
  frame_state.current_container = root;
}

}  // namespace
