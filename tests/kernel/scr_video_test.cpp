// The screen's lowest layer: which adapter detection finds and options force, the modes each
// adapter ends up in, cell attributes in text mode, the FFh escapes, font files taken or
// refused by length, the built-in font at the adapter's height, and the cell bytes that the
// graphics modes of the CGA and the EGA hold.
#include "tests/kernel/scr_fixture.h"

#include <cstring>

#include "kernel/fonts/sfn_build.h"
#include "platform/pf_term.h"

namespace {

// One adapter name as the setting gives it, and the SCR_ code that detection must return for it.
struct DetectCase {
  const char* machine;
  int16_t expected;
};

class ScrDetect : public ScrTest, public ::testing::WithParamInterface<DetectCase> {};

// Only machine() runs first, not scr_init, so neither an option nor a mode already set can colour
// the answer.
TEST_P(ScrDetect, DetectionAnswersFromTheMachine) {
  machine(GetParam().machine);
  EXPECT_EQ(GetParam().expected, scr_detect_adapter());
}

// "EGA" stands in capitals to show that the case of the name does not matter.
INSTANTIATE_TEST_SUITE_P(Adapters, ScrDetect,
                         ::testing::Values(DetectCase{"mda", SCR_MDA}, DetectCase{"hercules", SCR_HERCULES},
                                           DetectCase{"cga", SCR_CGA}, DetectCase{"EGA", SCR_EGA},
                                           DetectCase{"vga", SCR_VGA}, DetectCase{"", SCR_VGA}));

// Both cards are monochrome and report the same equipment bits (0x30), so the BIOS cannot tell
// them apart and a probe of the card itself has to.
TEST_F(ScrTest, HerculesTellsItselfFromTheMdaByItsRetraceBit) {
  machine("hercules");
  EXPECT_EQ(1, scr_detect_hercules());
  machine("mda");
  EXPECT_EQ(0, scr_detect_hercules());
}

TEST_F(ScrTest, OptionsForceTheAdapterAndCodesAboveFiveAreVga) {
  struct {
    const char* option;
    int16_t adapter;
  } cases[] = {{"-M", SCR_MDA}, {"-H", SCR_HERCULES}, {"-c", SCR_CGA}, {"-E", SCR_EGA}, {"-V", SCR_VGA}};
  for (const auto& c : cases) {
    // The machine is a VGA for every option, so any other result comes from the option. The
    // defaults are set again each time, or the adapter forced by the previous case would remain.
    machine("vga");
    vs_options_defaults(&vs_options, reinterpret_cast<const uint8_t*>("KORVEL"));
    char prog[] = "vorrun";
    std::string opt = c.option;
    // The parser takes writable char pointers, so the option is copied into a string that outlives
    // the call; the list ends with a null pointer as a real argv does.
    char* argv[] = {prog, opt.data(), nullptr};
    vs_read_options(2, argv, &vs_options);
    scr_init(1);
    EXPECT_EQ(c.adapter, scr_state.display_adapter) << c.option;
  }
  machine("ega");
  // On an EGA machine, detection would have answered SCR_EGA, so getting SCR_VGA shows that the
  // out-of-range code itself was turned into VGA.
  vs_options.forced_adapter = 7;
  scr_init(0);
  EXPECT_EQ(SCR_VGA, scr_state.display_adapter);
}

// An MDA asked for graphics stays in text. The Hercules keeps BIOS mode 7 both ways, because the
// BIOS has no number for its graphics; only graphics_mode and the layout tell the two states
// apart.
TEST_F(ScrTest, ModesPerAdapter) {
  struct {
    const char* machine;
    int graphics;
    int16_t graphics_mode;
    uint8_t bios_mode, layout;
  } cases[] = {
      {"mda", 1, 0, 7, PF_LAYOUT_TEXT},       {"hercules", 0, 0, 7, PF_LAYOUT_TEXT},
      {"hercules", 1, 1, 7, PF_LAYOUT_HERCULES}, {"cga", 1, 1, 6, PF_LAYOUT_CGA6},
      {"ega", 1, 1, 0x10, PF_LAYOUT_EGA10},   {"vga", 1, 1, 0x12, PF_LAYOUT_VGA12},
      {"vga", 0, 0, 3, PF_LAYOUT_TEXT},       {"cga", 0, 0, 3, PF_LAYOUT_TEXT},
  };
  for (const auto& c : cases) {
    screen(c.machine, c.graphics);
    EXPECT_EQ(c.graphics_mode, scr_state.graphics_mode) << c.machine;
    EXPECT_EQ(c.bios_mode, pf_video.bios_mode) << c.machine;
    EXPECT_EQ(c.layout, pf_video.layout) << c.machine;
  }
}

TEST_F(ScrTest, HerculesGraphicsProgramsTheCard) {
  screen("hercules", 1);
  // In the Hercules mode register, bit 1 selects graphics and bit 3 turns the picture on: 2 + 8 =
  // 0x0A. The configuration value 1 is what allows the graphics bit to take effect.
  EXPECT_EQ(0x0A, pf_video.herc_mode);
  EXPECT_EQ(1, pf_video.herc_config);
  const uint8_t expected[] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57};
  for (int i = 0; i < 8; i++) EXPECT_EQ(expected[i], pf_video.herc_crtc[i]) << i;
  // Register 9 holds the last scan line of a character row, so 3 means four lines per row, one for
  // each of the four memory banks.
  EXPECT_EQ(0x03, pf_video.herc_crtc[9]);
  // The block starts at the BIOS mode byte, 40:49h. Offset 3 is then the page length, 1Ah the CRTC
  // port and 1Ch the mode register's last value. Words are stored low byte first.
  const uint8_t* d = pf_bios_video_data();
  EXPECT_EQ(7, d[0]);
  EXPECT_EQ(0x8000, d[3] | d[4] << 8);
  EXPECT_EQ(0x3B4, d[0x1A] | d[0x1B] << 8);
  EXPECT_EQ(0x0A, d[0x1C]);
  // Toggling from graphics must bring back the text layout as well as the flag, since drawing
  // depends on both.
  scr_toggle_graphics();
  EXPECT_EQ(PF_LAYOUT_TEXT, pf_video.layout);
  EXPECT_EQ(0, scr_state.graphics_mode);
}

TEST_F(ScrTest, ToggleRefusesOnTheMdaAndHidesTheCursor) {
  screen("mda", 0);
  scr_toggle_graphics();
  EXPECT_EQ(0, scr_state.graphics_mode);
  screen("ega", 0);
  scr_toggle_graphics();
  EXPECT_EQ(1, scr_state.graphics_mode);
  // Row PF_ROWS is one below the last visible row, which is how the cursor is kept out of the
  // picture in graphics.
  EXPECT_EQ(PF_ROWS, pf_video.cursor_row);
  for (int c = 0; c < PF_COLS; c++) EXPECT_EQ(0x07, pf_screen_attr(0, c));  // nothing inverted
}

TEST_F(ScrTest, TextCellAttributeTakesUnderlineAndSlot) {
  screen("vga", 0);
  full_window(0x07);
  scr_goto(3, 4);
  // Bit 3 asks for underline and the low bits name font slot 2. With window attribute 0x07 the
  // cell gets 0x07 ^ 2 = 5 plus 8 for the underline, 0x0D, so text mode shows slots as colours.
  scr_set_attr(8 | 2);
  scr_put_char('Q');
  EXPECT_EQ('Q', pf_screen_char(3, 4));
  EXPECT_EQ(0x0D, pf_screen_attr(3, 4));
  EXPECT_EQ(5, scr_state.out_col);
}

// The CGA waits for a retrace around every access; forced on a monochrome machine, whose
// port never changes, the waits give up and the cells are still written.
TEST_F(ScrTest, CgaTextWaitsForRetraceAndNeverHangs) {
  const char* machines[] = {"cga", "mda"};
  for (const char* m : machines) {
    machine(m);
    // Forcing the CGA selects its text path on both machines, so the cells land in b800 even where
    // the machine is an MDA.
    vs_options.forced_adapter = SCR_CGA;
    scr_init(0);
    full_window(0x1E);
    scr_print_at(0, 0, reinterpret_cast<const uint8_t*>("cga"));
    scr_invert_at(0, 0, 1);
    EXPECT_EQ('c', pf_video.b800[0]) << m;
    // Inverting XORs the attribute with 0x77: 0x1E becomes 0x69.
    EXPECT_EQ(0x1E ^ 0x77, pf_video.b800[1]) << m;
  }
}

TEST_F(ScrTest, MdaTextGoesToB000) {
  // Graphics is asked for, but the MDA stays in text mode, so the character is a plain cell byte.
  screen("mda", 1);
  full_window();
  scr_print_at(0, 0, reinterpret_cast<const uint8_t*>("Z"));
  EXPECT_EQ('Z', pf_video.b000[0]);
  EXPECT_EQ("Z", row_text(0).substr(0, 1));
}

TEST_F(ScrTest, DisplayHookRecodesTextModeOnly) {
  // The hook is installed before screen() and must survive the reset in it. In graphics mode the
  // same text comes back as "ax", so the character record keeps the code as it was passed in.
  scr_hooks.display_recode = [](uint8_t c) -> uint8_t { return c == 'a' ? 'b' : c; };
  screen("vga", 0);
  full_window();
  scr_print_at(0, 0, reinterpret_cast<const uint8_t*>("ax"));
  EXPECT_EQ("bx", row_text(0).substr(0, 2));
  screen("vga", 1);
  full_window();
  scr_print_at(0, 0, reinterpret_cast<const uint8_t*>("ax"));
  EXPECT_EQ("ax", row_text(0).substr(0, 2));
}

TEST_F(ScrTest, OutputOutsideTheClipIsDropped) {
  screen("vga", 0);
  // The clip is rows 5..7, columns 10..14.
  scr_define_window(nullptr, 0, 5, 10, 3, 5, 0x1E, 5, 10, 7, 14, 5, 10, 7, 14);
  scr_goto(9, 10);  // below the clip
  for (int i = 0; i < 100; i++) scr_put_char('X');
  for (int r = 0; r < PF_ROWS; r++) EXPECT_EQ(std::string::npos, row_text(r).find('X')) << r;
  // Ten characters from column 8: "ab" falls left of the clip, "cdefg" fills columns 10..14 and
  // "hij" falls to the right. Dropped characters still move the column on, or "ab" would appear at
  // column 10.
  scr_goto(5, 8);
  scr_put_string(reinterpret_cast<const uint8_t*>("abcdefghij"));
  EXPECT_EQ(spaces(10) + "cdefg" + spaces(65), row_text(5));
  scr_goto(6, 12);
  // A negative count clears nothing but is still added to the column: 12 - 3 = 9.
  scr_clear_run(-3);  // only the column moves
  EXPECT_EQ(9, scr_state.out_col);
}

TEST_F(ScrTest, EscapesSelectSlotsUnderlineAndLiteralFF) {
  screen("vga", 0);
  full_window(0x07);
  // FFh FFh gives one literal FFh, FFh '_' and FFh '.' turn the underline on and off, and FFh '3'
  // selects slot 3. FFh 'q' is no escape, so both bytes are printed. The 16 bytes before the final
  // zero thus fill nine cells.
  const uint8_t text[] = {'A', 'B', 0xFF, 0xFF, 'C', 0xFF, '_', 'x', 0xFF, '.', 'y', 0xFF, '3', 'z', 0xFF, 'q', 0};
  scr_goto(0, 0);
  scr_put_string(text);
  const uint8_t chars[] = {'A', 'B', 0xFF, 'C', 'x', 'y', 'z', 0xFF, 'q'};
  // Underline makes 0x07 into 0x0F; slot 3 makes it 0x07 ^ 3 = 0x04, and the slot stays selected
  // for what follows, including the unknown escape.
  const uint8_t attrs[] = {0x07, 0x07, 0x07, 0x07, 0x0F, 0x07, 0x04, 0x04, 0x04};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(chars[i], pf_video.b800[i * 2]) << i;
    EXPECT_EQ(attrs[i], pf_screen_attr(0, i)) << i;
  }
  EXPECT_EQ(3, scr_state.font_slot);
}

TEST_F(ScrTest, InvertRunSwapsColoursKeepingBlinkAndIntensity) {
  screen("vga", 0);
  full_window(0x9E);
  scr_print_at(1, 1, reinterpret_cast<const uint8_t*>("abc"));
  // 0x9E ^ 0x77 = 0xE9: bits 7 and 3 stay, and the colour bits flip. Colours 1 and 6 are each
  // other's complement, so here the flip equals a swap. The count of 2 leaves the third cell at
  // 0x9E.
  scr_invert_at(1, 1, 2);
  EXPECT_EQ(0xE9, pf_screen_attr(1, 1));
  EXPECT_EQ(0xE9, pf_screen_attr(1, 2));
  EXPECT_EQ(0x9E, pf_screen_attr(1, 3));
}

TEST_F(ScrTest, ShiftsMoveCellsOfTheClipRows) {
  screen("vga", 0);
  full_window();
  for (int r = 0; r < 3; r++) scr_print_at(static_cast<int16_t>(r), 0, reinterpret_cast<const uint8_t*>("0123456789"));
  scr_define_window(nullptr, 0, 0, 0, 2, 10, 0x07, 0, 0, 1, 9, 0, 0, 1, 9);
  // From column 2 on, each cell takes the one three to its right: "56789" lands in columns 2..6,
  // while columns 7..9 have no source inside the clip and keep "789".
  scr_shift_left(2, 3);
  EXPECT_EQ("0156789789", row_text(0).substr(0, 10));  // vacated cells keep what they held
  EXPECT_EQ("0123456789", row_text(2).substr(0, 10));  // below the clip
  // From column 1, the cells move right by two: "1567897" lands in columns 3..9 and the last two
  // characters drop off. Columns 1 and 2 keep "15". The copy has to run from the right end, or it
  // would read cells it had already overwritten.
  scr_shift_right(1, 2);
  EXPECT_EQ("0151567897", row_text(0).substr(0, 10));
  EXPECT_EQ("0151567897", row_text(1).substr(0, 10));
}

// ---- Fonts ---------------------------------------------------------------------------------

std::vector<uint8_t> font_bytes(size_t length, uint8_t fill) { return std::vector<uint8_t>(length, fill); }

// The length divided by 256, rounded down, must equal the character height. For 14 lines, 3584 to
// 3839 bytes pass; 3840 gives 15 and 3583 gives 13, and both are refused.
TEST_F(ScrTest, FontFilesAreTakenByTheirLength) {
  struct {
    size_t length;
    bool taken;
  } cases[] = {{256 * 14, true}, {256 * 14 + 100, true}, {256 * 14 + 255, true},
               {256 * 14 + 256, false}, {256 * 14 - 1, false}, {0, false}};
  for (const auto& c : cases) {
    // machine() resets the screen state, so the fonts are read again for each case; write_file
    // truncates, so the previous length does not linger.
    machine("ega");
    write_file("EGA0.SFN", font_bytes(c.length, 0xAA));
    scr_init(1);
    const uint8_t* a = scr_state.font_table[0] + 'A' * 14;
    EXPECT_EQ(c.taken, a[5] == 0xAA) << c.length;
    EXPECT_EQ(0, scr_state.fonts_all_loaded);  // slots 1-3 have no files
  }
}

TEST_F(ScrTest, EveryEnabledSlotLoadedGivesOne) {
  machine("vga");
  // Each file is filled with its slot number plus one, so a slot that shows another slot's glyphs
  // is noticed.
  for (int s = 0; s < 4; s++) write_file("VGA" + std::to_string(s) + ".SFN", font_bytes(256 * 19, static_cast<uint8_t>(s + 1)));
  EXPECT_EQ(1, scr_init(1));
  for (int s = 1; s < 4; s++) {
    // Slots 1 to 3 get heap blocks of their own, 256 * 19 = 4864 bytes each, while slot 0 lives in
    // the static font_store.
    ASSERT_TRUE(mem_block_in_use(scr_state.font_table[s])) << s;
    EXPECT_EQ(256 * 19, mem_block_size(scr_state.font_table[s]));
    EXPECT_EQ(s + 1, scr_state.font_table[s][100]);
  }
  EXPECT_EQ(scr_state.font_store, scr_state.font_table[0]);
  EXPECT_EQ(scr_state.font_store, scr_state.font_table[5]);  // disabled: slot 0's glyphs
}

TEST_F(ScrTest, MissingSlotShowsSlotZerosGlyphs) {
  machine("ega");
  write_file("EGA0.SFN", font_bytes(256 * 14, 0x3C));
  scr_init(1);
  // The empty slot shares slot 0's pointer rather than being null, so drawing needs no check. Such
  // a pointer is no heap block of the slot's own.
  EXPECT_EQ(scr_state.font_store, scr_state.font_table[3]);
  EXPECT_EQ(0x3C, scr_state.font_table[3]['A' * 14]);
}

TEST_F(ScrTest, CgaSecondSlotSharesTheStaticBuffer) {
  machine("cga");
  write_file("CGA0.SFN", font_bytes(256 * 8, 0x11));
  write_file("CGA1.SFN", font_bytes(256 * 8, 0x22));
  scr_init(1);
  // At 8 lines a font takes 2048 bytes, so the second one fits in the static buffer right after
  // the first and needs no heap block.
  EXPECT_EQ(scr_state.font_store + 256 * 8, scr_state.font_table[1]);
  EXPECT_EQ(0x11, scr_state.font_table[0][0]);
  EXPECT_EQ(0x22, scr_state.font_table[1][0]);
}

TEST_F(ScrTest, FontsLoadOncePerRun) {
  machine("ega");
  scr_init(1);
  write_file("EGA0.SFN", font_bytes(256 * 14, 0xAA));
  scr_init(0);
  // With no machine() call in between, the state still says the fonts are loaded. The call answers
  // 1 without looking at the disk, and the file written after the first scr_init goes unread.
  EXPECT_EQ(1, scr_load_fonts());
  EXPECT_NE(0xAA, scr_state.font_table[0]['A' * 14 + 5]);
}

// Without a file the built-in glyphs are drawn at the adapter's height, not read at 14 rows.
TEST_F(ScrTest, BuiltInFontFitsTheAdapterHeight) {
  static SfnDesign d;
  int bad = 0;
  ASSERT_TRUE(sfn_parse_design(sfn_design_text(), &d, &bad)) << bad;
  for (int height : {8, 14, 19}) {
    machine(height == 8 ? "cga" : height == 14 ? "ega" : "vga");
    scr_init(1);
    ASSERT_EQ(height, scr_state.char_height);
    // 19 bytes hold a glyph of the tallest font; the lower ones use only the first height bytes.
    uint8_t expected[19];
    const int codes[] = {'A', 0x8F, 0xC9, 0xB1};
    for (int code : codes) {
      sfn_build_glyph(d, code, height, SFN_REGULAR, expected);
      // Glyphs are packed at code * height. At 8 lines 'A' starts at byte 520; stepping by 14
      // would look for it at 910, inside another glyph.
      EXPECT_EQ(0, std::memcmp(expected, scr_state.font_table[0] + code * height, static_cast<size_t>(height)))
          << height << " " << code;
    }
  }
}

TEST_F(ScrTest, DesignHasTheLettersAndDigits) {
  static SfnDesign d;
  int bad = 0;
  ASSERT_TRUE(sfn_parse_design(sfn_design_text(), &d, &bad)) << bad;
  // The three ranges are the printable ASCII characters and the Cyrillic letters of code page 866,
  // which lie in two runs with the line and block characters between them.
  for (int c = 0x21; c <= 0x7E; c++) EXPECT_TRUE(d.drawn[c]) << c;
  for (int c = 0x80; c <= 0xAF; c++) EXPECT_TRUE(d.drawn[c]) << c;
  for (int c = 0xE0; c <= 0xF1; c++) EXPECT_TRUE(d.drawn[c]) << c;
  // The glyph breaks off after one row. The text has two lines, and the place reported is 3, one
  // past its end, where another row was due.
  EXPECT_FALSE(sfn_parse_design("41 A\n........\n", &d, &bad));
  EXPECT_EQ(3, bad);
  EXPECT_FALSE(sfn_parse_design("41 A = 42\n", &d, &bad));  // repeats a glyph not drawn yet
}

// ---- Graphics cells ------------------------------------------------------------------------

TEST_F(ScrTest, EgaCellPaintsForegroundAndBackgroundPlanes) {
  screen("ega", 1);
  full_window(0x1E);  // yellow on blue
  scr_goto(1, 2);
  scr_set_attr(8);
  scr_put_char('A');
  const uint8_t* glyph = scr_state.font_table[0] + 'A' * 14;
  for (int i = 0; i < 14; i++) {
    uint32_t at = static_cast<uint32_t>((14 + i) * 80 + 2);
    // The last line is the underline, drawn wholly in the foreground. Yellow (14) sets planes 1 to
    // 3, which hold the glyph; blue (1) sets only plane 0, which holds its inverse.
    uint8_t g = i == 13 ? 0xFF : glyph[i];
    uint8_t bg_plane0 = i == 13 ? 0x00 : static_cast<uint8_t>(~glyph[i]);
    EXPECT_EQ(bg_plane0, pf_video.a000[0][at]) << i;  // blue is plane 0 only, yellow lacks it
    EXPECT_EQ(g, pf_video.a000[1][at]) << i;
    EXPECT_EQ(g, pf_video.a000[2][at]) << i;
    EXPECT_EQ(g, pf_video.a000[3][at]) << i;
  }
  // Pixels cannot be read back as text, so code and attribute are recorded beside them. In 0x1E
  // bit 3 is already on, so the underline does not change the recorded attribute.
  EXPECT_EQ('A', pf_video.char_record[1][2][0]);
  EXPECT_EQ(0x1E | 8, pf_video.char_record[1][2][1]);
  EXPECT_EQ("A", row_text(1).substr(2, 1));
  // Drawing must leave write mode 0 and a full bit mask, or the next plain write to the planes
  // would be altered.
  EXPECT_EQ(0, pf_video.gc_write_mode);
  EXPECT_EQ(0xFF, pf_video.gc_bit_mask);
}

TEST_F(ScrTest, EgaInvertXorsEveryPlaneOfTheCell) {
  screen("vga", 1);
  full_window(0x1E);
  scr_print_at(0, 0, reinterpret_cast<const uint8_t*>("A"));
  uint8_t before[4];
  // Byte 3 * 80 is the fourth line of the top left cell.
  for (int p = 0; p < 4; p++) before[p] = pf_video.a000[p][3 * 80];
  // Flipping all four planes turns colour 14 into 1 and 1 into 14, so yellow and blue change
  // places. The recorded attribute is flipped by the text rule instead, with 0x77, which leaves
  // the intensity bit alone.
  scr_invert_at(0, 0, 1);
  for (int p = 0; p < 4; p++) EXPECT_EQ(static_cast<uint8_t>(~before[p]), pf_video.a000[p][3 * 80]) << p;
  EXPECT_EQ(0, pf_video.gc_function);
  EXPECT_EQ(0x1E ^ 0x77, pf_screen_attr(0, 0));
}

TEST_F(ScrTest, CgaCellUsesBothBanks) {
  screen("cga", 1);
  full_window(0x1E);
  scr_goto(1, 2);
  scr_set_attr(8);
  scr_put_char('A');
  // CGA graphics has one bit per pixel and no colour per cell, so the bytes are the glyph's own
  // whatever the window attribute. Even lines lie in the first bank and odd ones 0x2000 further
  // on.
  const uint8_t* glyph = scr_state.font_table[0] + 'A' * 8;
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(i == 7 ? 0xFF : glyph[i], pf_video.b800[pf_cga_line_offset(8 + i) + 2]) << i;
  // Clearing writes zeros to all eight lines, so the underline goes as well, although the window's
  // background is not black.
  scr_clear_at(1, 2, 1);
  for (int i = 0; i < 8; i++) EXPECT_EQ(0, pf_video.b800[pf_cga_line_offset(8 + i) + 2]) << i;
}

}  // namespace

namespace {

// The fonts the build writes to drive Z: load in every slot that starts enabled, on each
// adapter kind, and slot 0 holds the same glyphs the built-in font draws at that height.
TEST_F(ScrTest, DriveZFontsLoadOnEveryAdapter) {
  // The fixture has already set the drives up with C:, so pf_drives_init has to run again after
  // both settings change.
  pf_setting_override("VOR_DRIVE_Z", VOR_BINARY_DIR "/bin/Z");
  pf_setting_override("VOR_PATH", "Z:\\");
  pf_drives_init();
  static SfnDesign d;
  int bad = 0;
  ASSERT_TRUE(sfn_parse_design(sfn_design_text(), &d, &bad));
  static uint8_t expected[256 * 19];
  const char* machines[] = {"cga", "hercules", "ega", "vga"};
  for (const char* m : machines) {
    machine(m);
    // A result of 1 needs a file of the right length for every enabled slot, so one missing or
    // wrongly sized font fails here.
    EXPECT_EQ(1, scr_init(1)) << m;
    int h = scr_state.char_height;
    sfn_build(d, h, SFN_REGULAR, expected);
    EXPECT_EQ(0, std::memcmp(expected, scr_state.font_table[0], static_cast<size_t>(256 * h))) << m;
    // Slot 1 is compared with the bold build of the same design, which would also catch the slot
    // falling back to slot 0's glyphs.
    sfn_build(d, h, SFN_BOLD, expected);
    EXPECT_EQ(0, std::memcmp(expected, scr_state.font_table[1], static_cast<size_t>(256 * h))) << m;
  }
  machine("mda");
  EXPECT_EQ(0, scr_init(1));  // no fonts for a screen without graphics
}

}  // namespace

#include "kernel/gdrv.h"

namespace {

// Start-up's screen: the mode, the fonts and the adapter's graphics driver from drive Z:.
TEST_F(ScrTest, StartUpSetsTheScreenAndLoadsTheDriver) {
  pf_setting_override("VOR_DRIVE_Z", VOR_BINARY_DIR "/bin/Z");
  pf_setting_override("VOR_PATH", "Z:\\");
  pf_drives_init();
  const char* machines[] = {"vga", "mda"};
  for (const char* m : machines) {
    machine(m);
    // The driver state is not part of what machine() resets, so it is cleared by hand; otherwise
    // the VGA driver's code could still be there when the MDA is checked.
    gdrv_reset();
    disp_set_adapter(1);
    bool mda = std::strcmp(m, "mda") == 0;
    // Graphics is asked for on both machines. The MDA ends up in text, and with no graphics mode
    // no driver is loaded, so its code stays 0.
    EXPECT_EQ(mda ? 0 : 1, scr_state.graphics_mode) << m;
    EXPECT_EQ(mda ? 0 : SCR_VGA, gdrv_state.loaded_code) << m;
  }
  // TearDown does not touch the driver state, so the test clears it for whatever runs next.
  gdrv_reset();
}

}  // namespace

// A text-mode picture of the screen draws its characters with the screen's own glyphs.
TEST_F(ScrTest, TextModePictureDrawsTheCharactersWithTheScreenFont) {
  screen("vga", 0);
  full_window(0x07);
  scr_print_at(0, 0, "Ж"_cp);
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  pf_png_render(px, &w, &h);
  // The picture holds one element per pixel, which the indexing below relies on.
  ASSERT_EQ(w * h, static_cast<int>(px.size()));
  int lit_first = 0, lit_second = 0;
  // The cell size is worked out from the picture, 80 columns by 25 rows, so the test does not
  // depend on the height of the font.
  int cell_w = w / 80, cell_h = h / 25;
  for (int y = 0; y < cell_h; y++)
    for (int x = 0; x < cell_w; x++) {
      // Cell 0 holds the letter and the cell beside it, cell_w pixels to the right, is blank.
      // Background 0 counts as dark, so only glyph pixels add to the sums.
      lit_first += px[static_cast<size_t>(y * w + x)] != 0;
      lit_second += px[static_cast<size_t>(y * w + cell_w + x)] != 0;
    }
  EXPECT_GT(lit_first, 10);  // the glyph's pixels, not only a cell colour
  EXPECT_EQ(0, lit_second);  // a blank cell stays dark
}
