// Screen dumps: the text of a known screen byte for byte, the graphics character record, the
// numbering in the dump file, and a file that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/pf_cp866.h"
#include "platform/pf_dump.h"
#include "platform/pf_settings.h"
#include "platform/pf_video.h"

namespace {
class Dump : public ::testing::Test {
 protected:
  void SetUp() override { pf_video_reset(); }
  void TearDown() override {
    // The overrides go first, because the init that follows reads the settings again and would
    // otherwise keep this test's dump file.
    pf_setting_clear_overrides();
    pf_dump_init();
    pf_dump_set_png_writer(nullptr);
    pf_video_reset();
  }
  // The text ends at its first zero byte, so a cell holding 00h has to be written directly.
  static void put(int row, int col, const uint8_t* text, uint8_t attr) {
    for (int i = 0; text[i]; i++) {
      pf_text_cell(row, col + i)[0] = text[i];
      pf_text_cell(row, col + i)[1] = attr;
    }
  }
  static std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
};
}  // namespace

TEST_F(Dump, TextOfAKnownScreen) {
  put(0, 0, "Привет"_cp, 0x1F);
  static const uint8_t specials[] = {0x01, 0x1F, 0x7F, 0x00, 0xFF, 0xB0, 0};
  // The loop counts to six instead of stopping at a zero, since 00h is itself one of the
  // characters under test. They fill columns 74 to 79.
  for (int i = 0; i < 6; i++) pf_text_cell(1, 74 + i)[0] = specials[i];  // row 1 ends with them
  // Only the attribute of the bottom right cell changes: the plain dump must not show it, and the
  // attribute part must reach the very last cell.
  pf_text_cell(24, 79)[1] = 0x70;
  pf_video.cursor_row = 3;
  pf_video.cursor_col = 4;

  std::string expect = "=== dump 7: snap ===\n";
  expect += "Привет" + blanks(74) + "\n";
  // 00h and FFh appear as the two blanks before the shade character, which keeps the row at 80
  // columns.
  expect += blanks(74) + "☺▼⌂  ░\n";
  for (int r = 2; r < 25; r++) expect += blanks(80) + "\n";
  expect += "cursor 3 4\n";
  EXPECT_EQ(pf_dump_text("snap", 7, false), expect);

  std::string attrs;
  // The six cells of the word carry 1F; the others keep 07 from the video reset.
  for (int c = 0; c < 80; c++) attrs += c < 6 ? "1F" : "07";
  attrs += "\n";
  for (int r = 1; r < 24; r++) {
    for (int c = 0; c < 80; c++) attrs += "07";
    attrs += "\n";
  }
  for (int c = 0; c < 79; c++) attrs += "07";
  attrs += "70\n";
  // The attributes follow the cursor line as 25 rows of two hex digits per cell, and the part
  // before them is the same as without attributes.
  EXPECT_EQ(pf_dump_text("snap", 7, true), expect + attrs);
}

// Both ways of hiding the cursor, the flag and a row below the screen, must give the same line,
// with the column kept.
TEST_F(Dump, HiddenCursorShowsRow25) {
  pf_video.cursor_col = 9;
  pf_video.cursor_visible = false;
  std::string t = pf_dump_text("exit", 1, false);
  EXPECT_NE(t.find("\ncursor 25 9\n"), std::string::npos);
  pf_video.cursor_visible = true;
  pf_video.cursor_row = 25;  // placed off the screen, as the BIOS way of hiding it
  EXPECT_NE(pf_dump_text("exit", 1, false).find("\ncursor 25 9\n"), std::string::npos);
}

TEST_F(Dump, GraphicsModeShowsTheCharacterRecord) {
  // The T in text memory must not appear: in graphics mode the characters and attributes come from
  // the record kept beside the picture.
  pf_text_cell(0, 0)[0] = 'T';
  pf_video.graphics = true;
  pf_video.char_record[0][0][0] = 'G';
  pf_video.char_record[0][0][1] = 0x4E;
  std::string t = pf_dump_text("snap", 1, true);
  // The header with its line end takes 21 characters, so the 22nd is the first cell of the screen.
  EXPECT_EQ(t.substr(0, 22), "=== dump 1: snap ===\nG");
  EXPECT_NE(t.find("\n4E07"), std::string::npos);
}

TEST_F(Dump, TextModeUsesTheActivePage) {
  pf_video.text_segment = 0xB000;
  pf_video.b000[0] = 'M';
  pf_video.text_offset = 0;
  EXPECT_EQ(pf_screen_char(0, 0), 'M');
  pf_video.text_segment = 0xB800;
  pf_video.text_offset = 4096;
  // A cell takes two bytes and a row 80 cells, so row 1, column 1 is cell 81 of the page that
  // starts at 4096.
  pf_video.b800[4096 + 2 * 81] = 'P';
  EXPECT_EQ(pf_screen_char(1, 1), 'P');
  EXPECT_EQ(pf_screen_char(25, 0), ' ');  // off the screen
  // A cell off the screen still yields a readable pair with the normal attribute, so callers get
  // no pointer outside the video memory.
  EXPECT_EQ(pf_text_cell(-1, 0)[1], 0x07);
}

TEST_F(Dump, FileGetsNumberedDumpsAppended) {
  char tmpl[] = "/tmp/vor_dump_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/d.txt";
  pf_setting_override("VOR_DUMP", path.c_str());
  pf_setting_override("VOR_DUMP_ATTR", "1");
  pf_setting_override("VOR_DUMP_PNG", nullptr);
  // The settings are read here, so the overrides must come before it. It also restarts the
  // numbering, which is why the first dump below is number 1.
  pf_dump_init();
  pf_dump("snap");
  pf_dump("exit");
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  // The screen has not changed since the dumps, so the same text can be built again with the
  // numbers 1 and 2 given by hand.
  EXPECT_EQ(ss.str(), pf_dump_text("snap", 1, true) + pf_dump_text("exit", 2, true));
  // The file has to go first, as rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(tmpl);
}

TEST_F(Dump, AFileThatCannotBeWrittenIsReportedOnce) {
  pf_setting_override("VOR_DUMP", "/nonexistent/dir/d.txt");
  pf_setting_override("VOR_DUMP_PNG", nullptr);
  pf_dump_init();
  ::testing::internal::CaptureStderr();
  pf_dump("snap");
  pf_dump("snap");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("VOR_DUMP: cannot write /nonexistent/dir/d.txt"), 0u) << err;
  // The search starts behind the first report, so a second one from the repeated dump would be
  // found.
  EXPECT_EQ(err.find("VOR_DUMP", 1), std::string::npos) << err;
}

namespace {
int png_calls[4], png_count;
// The mask keeps the index within the four slots however often the writer is called, while the
// count itself goes on growing.
void record_png(int number) { png_calls[png_count++ & 3] = number; }
}  // namespace

TEST_F(Dump, PngGoesToTheWriterOrIsReportedOnce) {
  pf_setting_override("VOR_DUMP", nullptr);
  pf_setting_override("VOR_DUMP_PNG", "/tmp/never-written-%d.png");
  pf_dump_init();
  ::testing::internal::CaptureStderr();
  pf_dump("snap");
  pf_dump("snap");
  // Two dumps without a writer give the message once.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "not built: png dump\n");
  pf_dump_set_png_writer(record_png);
  png_count = 0;
  pf_dump("exit");
  EXPECT_EQ(png_count, 1);
  // The two dumps that found no writer were numbered too, so the writer's first call gets 3.
  EXPECT_EQ(png_calls[0], 3);
}
