// The top lines: message and hint lines, the colour stack, the status line's fields and
// clock, the menu line, the bell and the speaker tones.
#include <gtest/gtest.h>

#include "disp_fixture.h"
#include "kernel/tx_text.h"

namespace {

// Builds the expected value for attrs(), which gives two hex digits per cell: rep("1E", 80) stands
// for a whole row of attribute 1Eh.
std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST_F(DispTest, MessageAndHintLinesBlankTheRestInTheirColours) {
  msg_set_colours(0x1E, 0x2F, 0x07);
  // The longer text goes first, so its tail would still show in row 0 if the next message did not
  // blank the rest of the row.
  msg_show_message("Длинное сообщение на всю строку"_cp);
  msg_show_message("Готово"_cp);
  msg_show_hint("ESC - выход"_cp);
  EXPECT_EQ(pad("Готово", 80), dump_row(0));
  EXPECT_EQ(pad("ESC - выход", 80), dump_row(1));
  EXPECT_EQ(rep("1E", 80), attrs(0, 0, 79));
  EXPECT_EQ(rep("2F", 80), attrs(1, 0, 79));
  // A null text is allowed and blanks the row.
  msg_show_message(nullptr);
  EXPECT_EQ(spaces(80), dump_row(0));
}

TEST_F(DispTest, LinesAreWrittenOverTheWholeScreenWhateverWindowIsCurrent) {
  // The window covers rows 10 to 14 and columns 10 to 29 (10 + 5 - 1 and 10 + 20 - 1). Row 0 lies
  // outside it, so the message shows only if the writer leaves this window for the whole screen.
  scr_define_window(nullptr, 0, 10, 10, 5, 20, 0x4F, 10, 10, 14, 29, 10, 10, 14, 29);
  // A font slot other than 0, so that a lost slot would be noticed after the message.
  scr_set_attr(3);
  msg_show_message("Строка"_cp);
  EXPECT_EQ(pad("Строка", 80), dump_row(0));
  // The window is as it was.
  EXPECT_EQ(10, scr_window.d.origin_row);
  EXPECT_EQ(10, scr_window.d.origin_col);
  EXPECT_EQ(10, scr_state.clip_top);
  EXPECT_EQ(29, scr_state.clip_right);
  EXPECT_EQ(0x4F, scr_state.attribute);
  EXPECT_EQ(3, scr_state.font_slot);
  // The writer's push on the colour stack has been matched by a pop.
  EXPECT_EQ(0, disp_state.colour_depth);
}

TEST_F(DispTest, SilentModeWritesNoMessagesAndRestoreUsesTheStandingTexts) {
  msg_save_message("Стоящее"_cp);
  msg_save_hint("Подсказка"_cp);
  msg_restore();
  EXPECT_EQ(pad("Стоящее", 80), dump_row(0));
  EXPECT_EQ(pad("Подсказка", 80), dump_row(1));
  ctrl.silent_mode = 1;
  // In silent mode neither the message nor the clearing reaches the screen, so row 0 still has the
  // standing text afterwards.
  msg_show_message("не видно"_cp);
  msg_clear();
  EXPECT_EQ(pad("Стоящее", 80), dump_row(0));
  ctrl.silent_mode = 0;
  msg_clear();
  EXPECT_EQ(spaces(80), dump_row(0));
  EXPECT_EQ(spaces(80), dump_row(1));
}

TEST_F(DispTest, StandingTextsKeepAHundredCharacters) {
  std::string long_text(150, 'x');
  msg_save_message(reinterpret_cast<const uint8_t*>(long_text.c_str()));
  EXPECT_EQ(std::string(100, 'x'), reinterpret_cast<const char*>(disp_state.saved_message_text));
}

// The cut never leaves the first byte of an FFh pair behind: it would swallow the next byte.
TEST_F(DispTest, StandingTextCutKeepsFontPairsWhole) {
  // The FFh is a separate literal in the cases because a hex escape takes in every hex digit after
  // it: "\xFF3" would be one escape and not two bytes.
  struct Case {
    std::string text;
    // Bytes of text expected to survive, counting FFh as one. In the first case 100 bytes would
    // end on the FFh, so the cut moves back to 99.
    size_t kept;
  } cases[] = {
      {std::string(99, 'x') + "\xFF" "3yy", 99},   // a font change at bytes 100 and 101
      {std::string(99, 'x') + "\xFF\xFF" "z", 99},  // a literal FFh
      {std::string(98, 'x') + "\xFF" "_y", 100},   // the pair fits
      {std::string(99, 'x') + "\xFF" "a", 100},     // FFh before a letter is a character
  };
  for (const Case& c : cases) {
    msg_save_hint(reinterpret_cast<const uint8_t*>(c.text.c_str()));
    EXPECT_EQ(c.text.substr(0, c.kept), reinterpret_cast<const char*>(disp_state.saved_hint_text));
  }
}

TEST_F(DispTest, ColoursAreAllSevenOnTheMdaAndUnderMonoAttributes) {
  screen("mda", 0);
  msg_set_colours(0x1E, 0x2F, 0x3A);
  EXPECT_EQ(0x07, disp_state.message_attr);
  EXPECT_EQ(0x07, disp_state.hint_attr);
  EXPECT_EQ(0x07, disp_state.status_attr);
  screen("vga", 0);
  // The screen is a VGA again here, so the 07h below can only come from the option.
  vs_options.mono_attributes = true;
  msg_set_colours(0x1E, 0x2F, 0x3A);
  EXPECT_EQ(0x07, disp_state.hint_attr);
  vs_options.mono_attributes = false;
  msg_set_colours(0x1E, 0x2F, 0x3A);
  EXPECT_EQ(0x1E, disp_state.message_attr);
  EXPECT_EQ(0x2F, disp_state.hint_attr);
  EXPECT_EQ(0x3A, disp_state.status_attr);
}

TEST_F(DispTest, ColourStackNestsThreeDeepAndGivesBackEachWindow) {
  // Rows 5 to 8, columns 6 to 15. The first push puts the whole screen in its place, and the last
  // pop has to bring these numbers back.
  scr_define_window(nullptr, 0, 5, 6, 4, 10, 0x1F, 5, 6, 8, 15, 5, 6, 8, 15);
  disp_colour_push(0x2E);
  EXPECT_EQ(0, scr_window.d.origin_row);
  EXPECT_EQ(24, scr_state.clip_bottom);
  EXPECT_EQ(79, scr_state.clip_right);
  EXPECT_EQ(0x2E, scr_state.attribute);
  // State changed after a push belongs to that level: the next push saves it, and the two pops
  // below must return 3 and not the full screen's 0.
  scr_state.clip_top = 3;
  scr_set_attr(0x0A);  // underline and slot 2 inside the push
  disp_colour_push(0x3C);
  disp_colour_push(0x4B);
  EXPECT_EQ(3, disp_state.colour_depth);
  disp_colour_pop();
  disp_colour_pop();
  EXPECT_EQ(3, scr_state.clip_top);
  EXPECT_EQ(0x2E, scr_state.attribute);
  EXPECT_EQ(2, scr_state.font_slot);
  EXPECT_EQ(0, scr_state.underline);  // a pop leaves underline off
  disp_colour_pop();
  EXPECT_EQ(5, scr_window.d.origin_row);
  EXPECT_EQ(6, scr_window.d.origin_col);
  EXPECT_EQ(5, scr_state.clip_top);
  EXPECT_EQ(15, scr_state.clip_right);
  EXPECT_EQ(0x1F, scr_state.attribute);
}

TEST_F(DispTest, ColourStackOverAndUnderflowFailTheirChecks) {
  testing::internal::CaptureStderr();
  // A pop on the empty stack raises an error and leaves the depth at 0; otherwise the three pushes
  // that follow would not end at 3.
  EXPECT_EQ(ERR_SILENT, err_catch([] { disp_colour_pop(); }));
  for (int i = 0; i < 3; i++) disp_colour_push(0x07);
  // Three levels are in use, so this push is refused before it changes the depth.
  EXPECT_EQ(ERR_SILENT, err_catch([] { disp_colour_push(0x07); }));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find(cp866_to_utf8("Внутренняя ошибка VS_DISP40."_cp)));
  EXPECT_NE(std::string::npos, err.find(cp866_to_utf8("Внутренняя ошибка VS_DISP20."_cp)));
  EXPECT_EQ(3, disp_state.colour_depth);
}

// ---- status line ----------------------------------------------------------------------------

void draw_status() {
  status_show_indicator("ВОРЛАН"_cp);
  // The path goes before the selected name, which is put in brackets right where the path ended.
  status_show_path("ГЛАВНАЯ.МЕНЮ"_cp);
  status_show_selected("Итог"_cp);
  status_show_clock();
}

TEST_F(DispTest, StatusLineFieldsStandInTheirColumns) {
  draw_status();
  // " %2d %s %2d:%02d " is 14 cells; the row is 80.
  std::string expected = " ВОРЛАН" + std::string(13, ' ') + "  ГЛАВНАЯ.МЕНЮ(Итог)" +
                         std::string(19, ' ') + "  РУС    7 дек  9:05 ";
  EXPECT_EQ(expected, dump_row(2));
  // The path field starts at column 20 with two blanks, and the name has 12 characters: 20 + 2 +
  // 12 = 34.
  EXPECT_EQ(34, disp_state.path_end_column);
  // The fields are inverted, and the single 07 cells at columns 20, 59 and 65 separate them.
  EXPECT_EQ(rep("70", 20) + "07" + rep("70", 38) + "07" + rep("70", 5) + "07" + rep("70", 14),
            attrs(2, 0, 79));
}

TEST_F(DispTest, StatusColoursInvertTheStatusAttribute) {
  msg_set_colours(0x07, 0x07, 0x1E);
  status_show_indicator("МЕНЮ"_cp);
  // Inverting swaps the two colours but leaves the bright bit with the foreground: 1Eh is colour
  // 6, bright, on 1, and becomes 1, bright, on 6, which is 69h. The separator at column 20 keeps
  // 1Eh.
  EXPECT_EQ(rep("69", 20) + "1E", attrs(2, 0, 20));
}

TEST_F(DispTest, ClockShowsTheMonthAndTheLatinState) {
  clock_at(2027, 5, 23, 23, 59, 30);
  kbd_drv.klat = 1;
  status_show_clock();
  EXPECT_EQ(pad(std::string(60, ' ') + " ЛАТ   23 май 23:59 ", 80), dump_row(2));
  // With f9 at 0 the asterisks replace the language name, although klat is still 1.
  kbd_drv.f9 = 0;
  status_show_clock();
  EXPECT_EQ(" *** ", cells(2, 60, 5));
}

TEST_F(DispTest, ShorterSelectedNameLeavesNoRestOfTheLongerOne) {
  status_show_path("А"_cp);
  status_show_selected("Длинное"_cp);
  // Starts again at the path's end, column 23, and must also blank what the longer name left
  // behind its own closing bracket.
  status_show_selected("Ы"_cp);
  EXPECT_EQ(pad("  А(Ы)", 40), cells(2, 20, 40));
}

TEST_F(DispTest, SilentModeShowsTheDirectionIndicator) {
  ctrl.silent_mode = 1;
  status_show_indicator("МЕНЮ"_cp);
  // The text passed in is replaced, not merely suppressed as it is for messages.
  EXPECT_EQ(pad(" УКАЗАНИЕ", 20), cells(2, 0, 20));
}

TEST_F(DispTest, StatusLineOffDrawsNothingButThePathEndMoves) {
  vs_state.status_line_on = false;
  draw_status();
  EXPECT_EQ(spaces(80), dump_row(2));
  EXPECT_EQ(34, disp_state.path_end_column);
  // Nineteen letters: 20 + 2 + 19 = 41, worked out although nothing is drawn.
  status_show_path("АБВГДЕЖЗИЙКЛМНОПРСТ"_cp);
  EXPECT_EQ(41, disp_state.path_end_column);
  EXPECT_EQ(spaces(80), dump_row(2));
}

TEST_F(DispTest, WaitIndicatorOnlyOnceStartUpHasLoadedTheFiles) {
  vs_state.wait_indicator_on = false;
  status_show_wait();
  EXPECT_EQ(spaces(80), dump_row(2));
  vs_state.wait_indicator_on = true;
  status_show_wait();
  EXPECT_EQ(pad(" ЖДИ", 20), cells(2, 0, 20));
}

TEST_F(DispTest, MemoryStatisticsReplaceTheWholeLine) {
  void* a = mem_alloc(100);
  disp_state.memory_stats_mode = true;
  status_show_indicator("ВОРЛАН"_cp);  // the indicator stays away in this mode
  EXPECT_EQ(spaces(80), dump_row(2));
  // In this mode the clock call draws the statistics across all 80 cells, without the separators.
  status_show_clock();
  std::string row = dump_row(2);
  EXPECT_EQ(0u, row.find(" КУСКОВ="));
  EXPECT_NE(std::string::npos, row.find(" БАЙТ="));
  EXPECT_NE(std::string::npos, row.find(" МАКС="));
  EXPECT_NE(std::string::npos, row.find(" СЕГ=1/"));
  EXPECT_EQ(rep("70", 80), attrs(2, 0, 79));
  mem_free(a);
}

TEST_F(DispTest, CgaGraphicsInvertsTheFieldsOnceMoreInPixels) {
  screen("cga", 1);
  full_window();
  status_show_indicator("ТЕКСТ"_cp);
  // The character record keeps the attribute text mode would show, inverted back.
  EXPECT_EQ(pad(" ТЕКСТ", 20), cells(2, 0, 20));
  EXPECT_EQ(rep("07", 20), attrs(2, 0, 19));
}

// ---- menu line ------------------------------------------------------------------------------

struct MenuCase {
  std::vector<std::string> items;
  // The expected first column of each item, in the order of items.
  std::vector<int> columns;
};

class DispMenuTest : public DispTest, public testing::WithParamInterface<MenuCase> {};

// Lays out two slots per item, the text at 2k and its hint at 2k + 1. The slots point into the
// strings passed in, so the vector must outlive them and stay unchanged; do not pass a temporary.
std::vector<StackSlot> menu_slots(const std::vector<std::string>& cp866_items) {
  std::vector<StackSlot> slots;
  for (const std::string& s : cp866_items) {
    StackSlot item{}, hint{};
    item.type = VT_STRING;
    item.value.pointer = const_cast<char*>(s.c_str());
    hint.type = VT_STRING;
    hint.value.pointer = const_cast<char*>("hint");
    slots.push_back(item);
    slots.push_back(hint);
  }
  return slots;
}

TEST_P(DispMenuTest, ItemsStandAtTheirColumns) {
  const MenuCase& c = GetParam();
  std::vector<StackSlot> slots = menu_slots(c.items);
  int n = static_cast<int>(c.items.size());
  for (int k = 0; k < n; k++) EXPECT_EQ(c.columns[static_cast<size_t>(k)], disp_menu_item_column(slots.data(), n, k)) << k;
}

// Each item counts its cells plus one, and the gap is what is left of 80 divided by the number of
// items, from 0 to 20. Three items of 10 give 33 and (80 - 33) / 3 = 15, so the second stands at
// 10 + 1 + 15 = 26 and the third at 52.
INSTANTIATE_TEST_SUITE_P(
    Layout, DispMenuTest,
    testing::Values(
        MenuCase{{"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc"}, {0, 26, 52}},  // sum 33, gap 15
        MenuCase{{"abc", "def"}, {0, 24}},                                 // gap 36 limited to 20
        MenuCase{{"\xFF" "1abc\xFF" "0", "def"}, {0, 24}},                 // escapes take no cells
        MenuCase{{std::string(50, 'a'), std::string(40, 'b')}, {0, 51}}));  // too wide: gap 0

TEST_F(DispTest, MenuLineIsDrawnAndClippedAtTheLastColumn) {
  std::vector<std::string> items = {std::string(50, 'a'), std::string(40, 'b')};
  std::vector<StackSlot> slots = menu_slots(items);
  msg_set_colours(0x07, 0x1F, 0x07);
  // Leaves an old text in row 1 that the menu has to cover completely.
  msg_show_hint("старая подсказка"_cp);
  disp_menu_draw(slots.data(), 2);
  // The second item starts at column 51, so 29 of its 40 letters fit and 11 are cut off instead of
  // running on into row 2.
  EXPECT_EQ(std::string(50, 'a') + " " + std::string(29, 'b'), dump_row(1));
  EXPECT_EQ(rep("1F", 80), attrs(1, 0, 79));
  EXPECT_EQ(0, disp_state.colour_depth);
}

TEST_F(DispTest, MenuSelectionInvertsTheItemAndShowsItsHint) {
  std::string a = reinterpret_cast<const char*>("Файл"_cp), b = reinterpret_cast<const char*>("Правка"_cp);
  std::vector<std::string> items = {a, b};  // the slots point into these
  std::vector<StackSlot> slots = menu_slots(items);
  // Slot 3 is the hint of item 1 (2 * 1 + 1).
  slots[3].value.pointer = const_cast<uint8_t*>("Изменить текст"_cp);
  disp_menu_draw(slots.data(), 2);
  // Selecting recolours the item in the row already drawn and puts its hint on the message line,
  // since the menu occupies the hint line.
  disp_menu_select(slots.data(), 2, 1);
  // sum 12, gap (80 - 12) / 2 = 34 limited to 20: the second item at 25.
  EXPECT_EQ(pad("Файл" + std::string(21, ' ') + "Правка", 80), dump_row(1));
  EXPECT_EQ(rep("07", 25) + rep("70", 6) + "07", attrs(1, 0, 31));
  EXPECT_EQ(pad("Изменить текст", 80), dump_row(0));
}

// ---- bell and speaker -----------------------------------------------------------------------

TEST_F(DispTest, BellAndTonesGoToTheSoundLog) {
  testing::internal::CaptureStdout();
  disp_beep();
  EXPECT_EQ("\a", testing::internal::GetCapturedStdout());
  uint32_t before = pf_clock_hundredths();
  // The first argument is a divisor of the PC timer's clock, about 1193180 Hz, and the log has the
  // rounded frequency: 1193180 / 1193 gives 1000, and / 1300 gives 917.8, logged as 918. The
  // second is the length in hundredths of a second, by which the virtual clock moves on.
  speaker_tone(1193, 50);
  EXPECT_EQ(before + 50, pf_clock_hundredths());
  speaker_tone(1300, 0);  // start-up's click
  speaker_tone(0, -5);    // divisor 0 counts 65536; no negative length
  EXPECT_EQ("beep\ntone 1000 50\ntone 918 0\ntone 18 0\n", sound());
}

TEST_F(DispTest, ToneAcrossMidnightEnds) {
  // Twenty hundredths before midnight. The clock starts again from 0 during the tone, so a wait
  // for "start + 50" would not end; counted across midnight, the tone stops at 50 - 20 = 30.
  clock_at(2026, 12, 7, 23, 59, 59, 80);
  speaker_tone(2386, 50);
  EXPECT_EQ(30u, pf_clock_hundredths());
  EXPECT_EQ("tone 500 50\n", sound());
}

}  // namespace
