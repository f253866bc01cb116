// The utility's variants: its keyboard reader and layout, its screen (adapter, titles), its
// common routines (file search, memory), its error module and the walk over the links.
#include <unistd.h>

#include "kernel/scr_win.h"
#include "platform/pf_exit.h"
#include "repair/uscr.h"
#include "tests/repair/repair_test.h"

class VariantsTest : public RepairTest {};

TEST_F(VariantsTest, KeyboardReader) {
  struct Case {
    uint16_t word;
    uint8_t shift;
    bool russian;
    KeyCode code;
  };
  constexpr uint8_t SHIFT = 0x02, CAPS = 0x40, NUM = 0x20;
  const Case cases[] = {
      {0x1071, 0, false, 'q'},                        // Latin state: as typed
      {0x1071, 0, true, "й"_cp[0]},                   // Russian state
      {0x1071, SHIFT | CAPS, true, "Й"_cp[0]},        // Shift and Caps Lock both select upper
      {0x1B5D, 0, true, "ё"_cp[0]},                   // ]
      {0x2960, 0, true, "ъ"_cp[0]},                   // `
      {0x0221, SHIFT, true, '!'},
      {0x0524, SHIFT, true, ';'},                     // Shift-4 gives ; in this layout
      {0x3537, 0, true, '/'},
      {0x353F, SHIFT, true, '?'},
      {0x0040 | 0x00, 0, true, '@'},                  // scan 0: as typed (script text)
      {0x4737, NUM, true, '7'},                       // keypad 7 with Num Lock
      {0x4A2D, NUM, true, KEY_MINUS},                 // keypad minus stays a key
      {0x4A2D, SHIFT, true, -144},                    // Shift with keypad minus
      {0x4800, 0, true, KEY_UP},
      {0x3200, 0, true, KEY_NONE},                    // Alt-M
      {0x3500, 0, true, -53},                         // Alt-/
      {0x011B, 0, true, KEY_ESC},
      {0x0E08, 0, true, KEY_BACKSPACE},
      {0x0E08, SHIFT, true, KEY_SHIFT_BACKSPACE},
      {0x1C0D, 0, true, KEY_ENTER},
      {0x1C0D, SHIFT, true, KEY_SHIFT_ENTER},
      {0x0F09, 0, true, KEY_TAB},
      {0x0F00, SHIFT, true, KEY_BACKTAB},
      {0x372A, 0, true, KEY_PRTSC},
      {0x1E80, 0, true, 0x80},                        // characters from 80h up as they are
  };
  for (const Case& c : cases) {
    ukbd_reset();
    ukbd_state.latin = c.russian ? 0 : 1;
    EXPECT_EQ(ukbd_decode(c.word, c.shift), c.code) << std::hex << c.word;
  }
  ukbd_reset();
  EXPECT_EQ(ukbd_state.latin, 1);
  EXPECT_EQ(ukbd_decode(0x4300, 0), KEY_F9);  // F9 flips Latin and Russian
  EXPECT_EQ(ukbd_state.latin, 0);
  EXPECT_EQ(ukbd_decode(0x1071, 0), "й"_cp[0]);
  EXPECT_EQ(ukbd_decode(0x6600, 0), KEY_CTRL_F9);  // the other pair: the same characters
  EXPECT_EQ(ukbd_decode(0x1071, 0), "й"_cp[0]);
}

TEST_F(VariantsTest, VgaWorksAsAnEgaAndTitlesAreAlwaysCentred) {
  pf_setting_override("VOR_ADAPTER", "vga");
  pf_vbios_reset();
  scr_reset();
  uscr_init(true);
  EXPECT_EQ(scr_state.display_adapter, SCR_EGA);
  EXPECT_EQ(scr_state.char_height, 14);
  for (bool on : vs_options.font_slot_enabled) EXPECT_TRUE(on);
  // A window without a border, a title of ten characters over forty columns: from column 15.
  scr_define_window("0123456789"_cp, SCR_SHOW_TITLE, 5, 10, 3, 40, 0x17, 5, 10, 7, 49, 4, 9, 8, 50);
  uscr_draw_window();
  std::string row = dump_row(4);
  EXPECT_EQ(row.find("0123456789"), 25u) << row;
  uscr_set_attr(0x0E);
  EXPECT_EQ(scr_state.font_slot, 2);
  EXPECT_EQ(scr_state.underline, 8);
}

TEST_F(VariantsTest, FileSearchAlongThePathGivesAnUpperCaseFullName) {
  ASSERT_EQ(pf_make_dir("LIB"), 0);
  write_file("LIB/font.sfn", {1, 2, 3});
  pf_setting_override("VOR_PATH", "C:\\NOWHERE;C:\\LIB\\.\\..\\LIB");
  const uint8_t* found = dbcom_find_on_path(u("font.sfn"), true);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(found), "C:\\LIB\\FONT.SFN");
  EXPECT_EQ(dbcom_find_on_path(u("none.sfn"), false), nullptr);
  int h = dbcom_open_on_path(u("FONT.SFN"), PF_O_READ);
  EXPECT_GE(h, 0);
  pf_close(h);
}

TEST_F(VariantsTest, MemoryShortageRaisesSeven) {
  EXPECT_EQ(err_catch([] { dbcom_alloc(0xFFF8); }), 7);
  void* p = nullptr;
  EXPECT_EQ(err_catch([&] { p = dbcom_alloc(100); }), 0);
  dbcom_free(p);
}

TEST_F(VariantsTest, FailedInternalCheckEndsWithTheFatalMessage) {
  EXPECT_EXIT(
      {
        dberr_init();
        dberr_assert(false, "VM_REC", 30);
      },
      ::testing::ExitedWithCode(1), "This is an fatal error\n file VM_REC, line 30");
}

TEST_F(VariantsTest, UncaughtErrorEndsWithItsOwnLine) {
  EXPECT_EXIT(
      {
        dberr_init();
        err_reset();
        dberr_raise(30267);
      },
      ::testing::ExitedWithCode(1), "UNHANDLED EXCEPTION 30267");
}

TEST_F(VariantsTest, LinkWalk) {
  db_engine.before_write = nullptr;
  ASSERT_EQ(err_catch([] { db_area_create_file(2, u("E.DAT"), u("")); }), 0);
  // Only the header: nothing to walk.
  EXPECT_EQ(area_next_link(2, 0), 0u);
  RecordRef a = alloc(2, 10, 1), b = alloc(2, 10, 2), c = alloc(2, 10, 3);
  ASSERT_EQ(err_catch([&] { db_rec_delete(b); }), 0);
  std::vector<RecordRef> seen;
  ASSERT_EQ(err_catch([&] {
    for (RecordRef r = area_next_link(2, 0); r; r = area_next_link(2, r)) seen.push_back(r);
  }), 0);
  EXPECT_EQ(seen, (std::vector<RecordRef>{a, c}));
}

// Out of memory for messages ends the program, but only after the areas are written back and
// closed: a change the pool held reaches the file.
TEST_F(VariantsTest, NoMemoryForMessagesWritesTheAreasBackFirst) {
  make_people_file("P.DAT", 3);
  int a = open_area("P.DAT");
  RecordRef r = record_number(a, 2);
  ASSERT_NE(r, 0u);
  EXPECT_EXIT(
      {
        err_catch([&] {
          int length = 0;
          db_put16(db_rec_locate(r, false, true, &length) + 2, 777);
        });
        pf_exit_on_close(fix_close_at_exit);
        mwin_reset();
        for (uint32_t size = 4096; size >= 2; size /= 2)
          while (mem_raw_alloc(size)) {
          }
        fix_printf("\nстрока"_cp);
      },
      ::testing::ExitedWithCode(1), "");
  db_engine_reset();
  db_engine_init();
  open_db(10);
  uint8_t b = db_area_open(u("P.DAT"), u(""), PF_O_READ);
  ASSERT_LT(b, 20);
  int length = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(err_catch([&] { p = db_rec_locate(r, false, false, &length); }), 0);
  EXPECT_EQ(db_get16(p + 2), 777);
}
