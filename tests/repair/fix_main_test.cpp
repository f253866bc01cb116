// The program's own parts: the menu, the message history and its window, the report file, the
// viewer, the one-line input, the area-code question and the deletion of a set by reference.
#include "repair/fix_gc.h"
#include "tests/repair/repair_test.h"

using namespace area_fixture;

// Holds no state of its own: the tests look straight into the program's globals, mwin_state and
// fix_state.
class MainTest : public RepairTest {};

TEST_F(MainTest, MenuBarWrapsAndHomeEndJump) {
  const uint8_t* items[3] = {"один"_cp, "два"_cp, "три"_cp};
  MwinState& m = mwin_state;
  mwin_init(&m.menu, " ТРУВЕЛЬ "_cp, MWIN_FRAMED, 1, 21, 10, 39, 0x71);
  struct Case {
    const char* keys;
    int chosen;
  };
  // Every run starts on item 0, whatever the run before chose. So one step up wraps to 2, three
  // steps down come round to 0, and a letter or F1 leaves the choice alone.
  const Case cases[] = {
      {"{ENTER}", 0}, {"{ВВЕРХ}{ENTER}", 2}, {"{ВНИЗ}{ВНИЗ}{ВНИЗ}{ENTER}", 0},
      {"{КОНЕЦ}{ENTER}", 2}, {"{КОНЕЦ}{НАЧАЛО}{ВНИЗ}{ENTER}", 1}, {"x{F1}{ENTER}", 0},
  };
  for (const Case& c : cases) {
    keys(c.keys);
    EXPECT_EQ(mwin_run_menu(&m.menu, items, 3), c.chosen) << c.keys;
  }
  // The frame lies just outside the ten inner rows 1..10: its lower edge is row 11, the title is
  // in row 0. Both are read after the last choice, when the menu has already returned.
  EXPECT_NE(dump_row(11).find(" ЖДИТЕ "), std::string::npos) << dump_row(11);
  EXPECT_NE(dump_row(0).find("═ ТРУВЕЛЬ ═"), std::string::npos) << dump_row(0);
}

TEST_F(MainTest, MessagesStartLinesAtLineFeedsAndTheWindowShowsTheLastEleven) {
  fix_printf("первая"_cp);
  // Without a leading line feed the text joins the line before it. The line feed that ends the
  // next message is what puts "третья" on a line of its own.
  fix_printf(" и дальше"_cp);
  fix_printf("\nвторая %d\n"_cp, 2);
  fix_printf("третья"_cp);
  EXPECT_EQ(history(), "первая и дальше\nвторая 2\nтретья\n");
  // Numbers 0..19 are written and eleven rows show, so the top row holds 19 - 11 + 1 = 9.
  for (int i = 0; i < 20; i++) fix_printf("\nстрока %d"_cp, i);
  // Message window rows 13..23: the last eleven lines.
  EXPECT_NE(dump_row(13).find("строка 9"), std::string::npos) << dump_row(13);
  EXPECT_NE(dump_row(23).find("строка 19"), std::string::npos) << dump_row(23);
  // A message is cut at the buffer's end rather than written past it.
  std::string long_text(400, 'x');
  // The leading line feed and the closing zero take one place each in the buffer, which leaves
  // MWIN_BUFFER - 2 characters of the text.
  fix_printf("\n%s"_cp, long_text.c_str());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mwin_state.lines[mwin_state.count - 1])).size(),
            static_cast<size_t>(MWIN_BUFFER - 2));
}

TEST_F(MainTest, HistoryKeepsAThousandLinesAndTheReportFileHoldsThem) {
  // One line more than the history holds: the oldest is dropped and "строка 2" moves to index 0.
  for (int i = 1; i <= 1001; i++) fix_printf("\nстрока %d"_cp, i);
  EXPECT_EQ(mwin_state.count, MWIN_HISTORY_MAX);
  EXPECT_EQ(cp866_to_utf8(mwin_state.lines[0]), "строка 2");
  fix_menu_write_report();
  std::vector<uint8_t> f = file_bytes("rep_clr.mes");
  std::string text = cp866_to_utf8(f.data(), f.size());
  std::string head = "\r\n Протокол работы программы \"Трувель\"\r\n ----------------------------------------------"
                     "\r\nстрока 2\r\nстрока 3\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // In the report a line break comes before each message, not after it, so the file ends right at
  // the last message's text.
  std::string tail = "\r\nстрока 1001";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(MainTest, ReportFileThatCannotBeWrittenIsSaidSo) {
  fix_printf("\nчто-то"_cp);
  ASSERT_EQ(pf_make_dir("rep_clr.mes"), 0);  // a directory in the way
  fix_menu_write_report();
  EXPECT_TRUE(said("??? Не могу открыть файл для вывода результатов")) << history();
}

TEST_F(MainTest, ViewerOpensOnlyWithMessagesAndLeavesOnEsc) {
  mwin_view();  // no messages: nothing is asked
  fix_printf("\nпервая"_cp);
  fix_printf("\nвторая"_cp);
  keys("{ВНИЗ}{СЛЕД}{#SNAP}{ОТКАЗ}");
  mwin_view();
  // Back in the message window, set up again.
  EXPECT_NE(dump_row(14).find("вторая"), std::string::npos) << dump_row(14);
}

TEST_F(MainTest, PromptLineEditing) {
  MwinState& m = mwin_state;
  mwin_init(&m.prompt, nullptr, MWIN_FRAMED, 7, 22, 2, 37, 0x17);
  uint8_t buf[MWIN_ANSWER_MAX + 1];
  // {ОТМЕНА} takes back the b; {Ф9}, {НАЧАЛО} and {КОНЕЦ} leave the text as it is, and the d typed
  // after them goes to the end.
  keys("ab{ОТМЕНА}c{Ф9}{НАЧАЛО}{КОНЕЦ}d{ENTER}");
  mwin_prompt_line("Вопрос"_cp, buf, sizeof buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "acd");
  // Of 45 typed characters 37 are kept; the surplus is dropped without ending the input, which
  // still waits for ENTER.
  std::string many(45, 'z');
  keys((many + "{ENTER}").c_str());
  mwin_prompt_line("Вопрос"_cp, buf, sizeof buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), std::string(37, 'z'));
}

TEST_F(MainTest, AreaCodeMustBeANumberOfAnOpenArea) {
  make_people_file("P.DAT", 1, 4);
  open_area("P.DAT");
  struct Case {
    const char* typed;
    ErrorCode code;
    const char* said;
  };
  // Blanks around the number are allowed. A well-formed number with no open area raises
  // FIX_ERR_NOT_OPEN; text that is no number, an empty answer or one too large for an int prints
  // its own message and raises ERR_SILENT.
  const Case cases[] = {
      {"4{ENTER}", 0, nullptr},
      {" 4 {ENTER}", 0, nullptr},
      {"25{ENTER}", FIX_ERR_NOT_OPEN, nullptr},
      {"3{ENTER}", FIX_ERR_NOT_OPEN, nullptr},
      {"4x{ENTER}", ERR_SILENT, "??? Код области должен быть задан числом"},
      {"{ENTER}", ERR_SILENT, "??? Код области должен быть задан числом"},
      {"99999999999{ENTER}", ERR_SILENT, "??? Код области должен быть задан числом"},
  };
  for (const Case& c : cases) {
    keys(c.typed);
    EXPECT_EQ(err_catch([] { fix_ask_area_code(); }), c.code) << c.typed;
    if (c.said) {
      EXPECT_TRUE(said(c.said)) << history();
    }
  }
  keys("25{ENTER}");
  EXPECT_EQ(err_catch([] { fix_ask_area_code(); }), FIX_ERR_NOT_OPEN);
  // The typed code is stored even when the call fails, so after an error fix_state.area may name
  // an area that is not open.
  EXPECT_EQ(fix_state.area, 25);
}

TEST_F(MainTest, SetIsDeletedByReferenceOnlyOnceConfirmed) {
  make_people_file("P.DAT", 6);
  int a = open_area("P.DAT");
  People p = open_people(a);
  char key[40];
  // The reference is typed as area, block and slot, in that order and separated by blanks.
  std::snprintf(key, sizeof key, "%d %u %d{ENTER}", a, db_ref_block(p.subset), db_ref_slot(p.subset));
  // Two numbers instead of three are turned down before the confirmation, so no answer to it is
  // queued.
  keys("0 1{ENTER}");
  fix_delete_set_by_key();
  EXPECT_TRUE(said("??? Ключ должен быть задан в формате X X X")) << history();
  keys((std::string(key) + "н{ENTER}").c_str());
  fix_delete_set_by_key();
  EXPECT_TRUE(said("    Множество не удалено")) << history();
  EXPECT_TRUE(said(" -> Подмножество с 3 полями,  ключ  <0 1 7>")) << history();
  EXPECT_EQ(find_set(a, "ВЫБОРКА"_cp), p.subset);
  keys((std::string(key) + "Д{ENTER}").c_str());
  fix_delete_set_by_key();
  EXPECT_TRUE(said("    Множество удалено")) << history();
  EXPECT_EQ(find_set(a, "ВЫБОРКА"_cp), 0u);
  // Nothing of it is left for the sweep to find, and the other sets are whole.
  std::string left = listing_of("W.DAT", 6);
  left = left.substr(0, left.find("ВЫБОРКА"));
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(list_set(p.main, "ЛЮДИ") + list_set(p.by_name, "ПО_ИМЕНИ"), left);
  }), 0);
  // The form is right but the reference names no set that can be deleted: the failure ends as a
  // message and does not reach the caller, which has no err_catch around it.
  keys("0 1 99{ENTER}Д{ENTER}");
  fix_delete_set_by_key();
  EXPECT_TRUE(said("??? Не могу удалить множество. Попробуйте выполнить коррекцию области")) << history();
}
