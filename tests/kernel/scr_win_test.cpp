// Windows on the dump: borders and titles, clipping against the outer rectangle, the
// attribute rules of monochrome screens and -W, line insertion and deletion, saved windows,
// region scrolls by adapter and mode, and the text and graphics cursor.
#include "tests/kernel/scr_fixture.h"

namespace {

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Fills the whole screen with dots so that untouched cells show.
void dots() {
  // Window, clip and outer rectangle all cover the full 25 by 80 cells, so no dot is clipped away.
  // This window stays current afterwards, so a test defines its own window after calling this, not
  // before.
  scr_define_window(nullptr, 0, 0, 0, 25, 80, 0x07, 0, 0, 24, 79, 0, 0, 24, 79);
  for (int r = 0; r < PF_ROWS; r++) {
    scr_goto(static_cast<int16_t>(r), 0);
    for (int c = 0; c < PF_COLS; c++) scr_put_char('.');
  }
}

// A window whose content is rows r..r+rows-1, columns c..c+cols-1, the border one around it.
void boxed(const uint8_t* title, uint16_t flags, int r, int c, int rows, int cols, uint8_t attr) {
  auto s = [](int v) { return static_cast<int16_t>(v); };
  // Both rectangles are given by inclusive corners. With r = 5 and rows = 3 the clip runs over
  // rows 5..7 and the outer rectangle over rows 4..8.
  scr_define_window(title, flags, s(r), s(c), s(rows), s(cols), attr, s(r), s(c), s(r + rows - 1), s(c + cols - 1),
                    s(r - 1), s(c - 1), s(r + rows), s(c + cols));
}

TEST_F(ScrTest, BorderedWindowWithCentredTitle) {
  screen("vga", 0);
  dots();
  // The low two bits of the flags choose the border: 0 none, 1 single lines, 2 double lines, 3
  // half blocks. The title is centred over the content width: (20 - 4) / 2 = 8 dashes on each
  // side.
  boxed("ИТОГ"_cp, 1 | SCR_SHOW_TITLE, 5, 10, 3, 20, 0x1E);
  scr_draw_window();
  std::string dot9 = repeat(".", 9), rest = repeat(".", 49);
  EXPECT_EQ(dot9 + "┌" + repeat("─", 8) + "ИТОГ" + repeat("─", 8) + "┐" + rest, row_text(4));
  for (int r = 5; r <= 7; r++) EXPECT_EQ(dot9 + "│" + spaces(20) + "│" + rest, row_text(r)) << r;
  EXPECT_EQ(dot9 + "└" + repeat("─", 20) + "┘" + rest, row_text(8));
  EXPECT_EQ(repeat(".", 80), row_text(9));
  // The frame spans columns 9..30 and takes the window attribute along with the content; column 31
  // still has the attribute of the dots.
  for (int c = 9; c <= 30; c++) EXPECT_EQ(0x1E, pf_screen_attr(6, c)) << c;
  EXPECT_EQ(0x07, pf_screen_attr(6, 31));
  // Outer mode ended: the clip is the content again.
  EXPECT_EQ(5, scr_state.clip_top);
  // The content starts at column 10 and is 20 wide, so its last column is 10 + 20 - 1 = 29.
  EXPECT_EQ(29, scr_state.clip_right);
  std::string dump = pf_dump_text("snap", 1, false);
  EXPECT_NE(std::string::npos, dump.find(dot9 + "└" + repeat("─", 20) + "┘" + rest + "\n"));
}

TEST_F(ScrTest, HalfBlockBorderAndTitleWithoutBorder) {
  screen("vga", 0);
  dots();
  boxed(nullptr, 3, 2, 2, 1, 3, 0x07);
  scr_draw_window();
  EXPECT_EQ(".▄▄▄▄▄" + repeat(".", 74), row_text(1));
  EXPECT_EQ(".▌   ▐" + repeat(".", 74), row_text(2));
  EXPECT_EQ(".▀▀▀▀▀" + repeat(".", 74), row_text(3));
  dots();
  // Without a border the title is not centred: it starts at the window's first column, 30,
  // although (10 - 3) / 2 would put it at 33. The rest of the row above the content keeps its
  // dots.
  boxed("Заг"_cp, SCR_SHOW_TITLE, 10, 30, 2, 10, 0x07);
  scr_draw_window();
  EXPECT_EQ(repeat(".", 30) + "Заг" + repeat(".", 47), row_text(9));
  EXPECT_EQ(repeat(".", 30) + spaces(10) + repeat(".", 40), row_text(10));
}

TEST_F(ScrTest, TitleLongerThanTheWindowStartsLeftOfIt) {
  screen("vga", 0);
  dots();
  boxed(u("ABCDEFG"), 2 | SCR_SHOW_TITLE, 5, 20, 1, 3, 0x07);
  scr_draw_window();
  // (3 - 7) / 2 = -2: the title starts two columns left of the origin, clipped to the outer
  // rectangle, which begins one column left of it.
  EXPECT_EQ(repeat(".", 19) + "BCDEF" + repeat(".", 56), row_text(4));
}

TEST_F(ScrTest, BorderIsClippedToTheOuterRectangle) {
  screen("vga", 0);
  dots();
  // The window is 10 columns wide, but its outer rectangle ends at column 7, so the right border,
  // due at column 13, is never drawn. Drawing blanks cells up to the outer edge, while later text
  // stops at the clip edge, column 6; that is why column 7 remains a space after the print below.
  scr_define_window(nullptr, 2, 3, 3, 2, 10, 0x07, 3, 3, 4, 6, 2, 2, 5, 7);
  scr_draw_window();
  EXPECT_EQ("..╔═════" + repeat(".", 72), row_text(2));
  EXPECT_EQ("..║     " + repeat(".", 72), row_text(3));
  EXPECT_EQ("..╚═════" + repeat(".", 72), row_text(5));
  scr_print_at(0, 0, u("0123456789"));  // content clip: columns 3..6
  EXPECT_EQ("..║0123 " + repeat(".", 72), row_text(3));
}

struct MonoCase {
  const char* machine;
  int graphics;
  bool mono_option;
  // The attribute expected in the screen state after a window is defined with 0x1E.
  uint8_t stored;
};

class ScrMono : public ScrTest, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(ScrMono, WindowAttribute) {
  const MonoCase& c = GetParam();
  screen(c.machine, c.graphics);
  // Set before the window is defined, because the attribute is already settled by then; the test
  // draws nothing.
  vs_options.mono_attributes = c.mono_option;
  boxed(nullptr, 0, 1, 1, 1, 1, 0x1E);
  EXPECT_EQ(c.stored, scr_state.attribute);
}

// Text mode on mda and hercules replaces the colour attribute with 0x07, while hercules graphics
// keeps it. The option forces 0x07 on colour adapters too, in text and in graphics.
INSTANTIATE_TEST_SUITE_P(Attributes, ScrMono,
                         ::testing::Values(MonoCase{"mda", 0, false, 0x07}, MonoCase{"hercules", 0, false, 0x07},
                                           MonoCase{"hercules", 1, false, 0x1E}, MonoCase{"vga", 0, false, 0x1E},
                                           MonoCase{"vga", 0, true, 0x07}, MonoCase{"ega", 1, true, 0x07},
                                           MonoCase{"cga", 1, false, 0x1E}));

TEST_F(ScrTest, RestoredWindowKeepsTheLastBorderSet) {
  screen("vga", 0);
  dots();
  boxed(nullptr, 2, 5, 5, 2, 4, 0x1E);
  WindowDescriptor saved;
  scr_save_window(&saved);
  boxed(nullptr, 1, 15, 15, 2, 4, 0x07);
  // Attribute, position and clip come back from the saved window, but the border characters do
  // not: the first window was defined with double lines, yet it is drawn below with the single
  // lines of the second.
  scr_restore_window(&saved);
  EXPECT_EQ(0x1E, scr_state.attribute);
  EXPECT_EQ(5, scr_state.clip_top);
  scr_draw_window();
  EXPECT_EQ("....┌────┐" + repeat(".", 70), row_text(4));
  EXPECT_EQ("....│    │" + repeat(".", 70), row_text(5));
}

TEST_F(ScrTest, OuterModeSavesAndRestoresTheClip) {
  screen("vga", 0);
  boxed(nullptr, 1, 5, 5, 2, 4, 0x07);
  scr_use_outer_rect();
  scr_use_outer_rect();  // already in outer mode: the saved clip stays the content's
  EXPECT_EQ(4, scr_state.clip_top);
  scr_use_clip_rect();
  EXPECT_EQ(5, scr_state.clip_top);
  scr_use_clip_rect();  // nothing saved: nothing to give back
  EXPECT_EQ(5, scr_state.clip_top);
  EXPECT_EQ(8, scr_state.clip_right);
}

// Coordinates are relative to the window, so the caller needs one of at least three rows and five
// columns to see all the text.
void three_lines() {
  scr_print_at(0, 0, u("one"));
  scr_print_at(1, 0, u("two"));
  scr_print_at(2, 0, u("three"));
}

TEST_F(ScrTest, InsertAndDeleteLines) {
  screen("vga", 0);
  dots();
  boxed(nullptr, 0, 5, 10, 3, 6, 0x07);
  scr_draw_window();
  three_lines();
  scr_insert_line(2, 1, u("new"));  // the last row: nothing scrolls
  EXPECT_EQ("one   ", row_text(5).substr(10, 6));
  EXPECT_EQ("two   ", row_text(6).substr(10, 6));
  EXPECT_EQ(" new  ", row_text(7).substr(10, 6));
  // Rows from the insertion point move down and the last one, " new", drops out of the window.
  scr_insert_line(0, 0, u("top"));
  EXPECT_EQ("top   ", row_text(5).substr(10, 6));
  EXPECT_EQ("one   ", row_text(6).substr(10, 6));
  EXPECT_EQ("two   ", row_text(7).substr(10, 6));
  EXPECT_EQ(repeat(".", 10), row_text(8).substr(10, 10));  // below the window untouched
  // The rows below the deleted one move up, and the text goes into the freed last row at column 2,
  // not into the row named by the first argument.
  scr_delete_line(0, 2, u("end"));
  EXPECT_EQ("one   ", row_text(5).substr(10, 6));
  EXPECT_EQ("two   ", row_text(6).substr(10, 6));
  EXPECT_EQ("  end ", row_text(7).substr(10, 6));
  EXPECT_EQ(repeat(".", 10), row_text(5).substr(0, 10));
}

TEST_F(ScrTest, OneRowWindowOnlyRewritesItsRow) {
  screen("vga", 0);
  dots();
  // The insertion row is also the last row, so there is nothing to move. The row is blanked before
  // the text is written; otherwise "old" would leave "xld".
  boxed(nullptr, 0, 5, 10, 1, 6, 0x07);
  scr_print_at(0, 0, u("old"));
  scr_insert_line(0, 0, u("x"));
  EXPECT_EQ("x     ", row_text(5).substr(10, 6));
  EXPECT_EQ(repeat(".", 80), row_text(6));
}

TEST_F(ScrTest, InvertOutlineSurroundsTheRectangle) {
  screen("vga", 0);
  full_window(0x07);
  scr_invert_outline(2, 2, 2, 3);
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 7; c++) {
      // The rectangle covers rows 2..3 and columns 2..4, so the outline is rows 1 and 4 and
      // columns 1 and 5, corners included. The loops go one cell further out and also visit the
      // inside, to show that neither changes.
      bool around = (r == 1 || r == 4) ? (c >= 1 && c <= 5) : (r == 2 || r == 3) ? (c == 1 || c == 5) : false;
      EXPECT_EQ(around ? 0x70 : 0x07, pf_screen_attr(r, c)) << r << "," << c;
    }
}

// Scrolling per adapter: rows 2..6 hold the letters A..E; the region scrolls by n.
std::string column_letters(int col) {
  std::string s;
  for (int r = 2; r <= 6; r++) s += static_cast<char>(pf_screen_char(r, col));
  return s;
}

struct ScrollCase {
  const char* machine;
  int graphics;
  int n;
  const char* after;  // rows 2..6 of column 0 afterwards
};

class ScrScroll : public ScrTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrScroll, RegionMovesAsTheAdapterDoes) {
  const ScrollCase& c = GetParam();
  screen(c.machine, c.graphics);
  full_window(0x07);
  // The temporary string lives until the end of the full expression, so its pointer stays valid
  // throughout the print call.
  for (int r = 2; r <= 6; r++) scr_print_at(static_cast<int16_t>(r), 0, u(std::string(10, static_cast<char>('A' + r - 2)).c_str()));
  scr_scroll_region(2, 6, 0, 79, static_cast<int16_t>(c.n));
  EXPECT_EQ(c.after, column_letters(0)) << c.machine << " " << c.graphics << " " << c.n;
}

// Positive n moves the text up. Hercules graphics moves one row whatever the size of n, so 3 gives
// "BCDE ". Where the vacated rows are not blanked, old letters remain: on vga graphics n = 3
// brings D and E to the top and leaves C, D, E below, giving "DECDE".
INSTANTIATE_TEST_SUITE_P(
    Adapters, ScrScroll,
    ::testing::Values(ScrollCase{"vga", 0, 3, "DE   "}, ScrollCase{"vga", 0, -2, "  ABC"},
                      ScrollCase{"mda", 0, 1, "BCDE "}, ScrollCase{"ega", 1, 3, "DE   "},
                      ScrollCase{"ega", 1, -1, " ABCD"}, ScrollCase{"hercules", 1, 3, "BCDE "},
                      ScrollCase{"hercules", 1, -3, " ABCD"}, ScrollCase{"cga", 1, -1, "AABCD"},
                      ScrollCase{"cga", 1, 2, "CDE  "}, ScrollCase{"vga", 1, 3, "DECDE"},
                      ScrollCase{"vga", 1, -1, "AABCD"}));

// The pixels follow the character record on the graphics scrolls we do ourselves.
TEST_F(ScrTest, VgaScrollMovesPixelLines) {
  screen("vga", 1);
  full_window(0x1E);
  scr_print_at(3, 4, u("W"));
  uint8_t cell[4][19];
  // A character cell is 19 pixel lines high, with 80 bytes per line in each of four planes. Row 3,
  // column 4 therefore starts at byte 57 * 80 + 4 = 4564, and after the scroll at 38 * 80 + 4 =
  // 3044.
  for (int p = 0; p < 4; p++)
    for (int i = 0; i < 19; i++) cell[p][i] = pf_video.a000[p][(3 * 19 + i) * 80 + 4];
  scr_scroll_region(2, 6, 0, 79, 1);
  for (int p = 0; p < 4; p++)
    for (int i = 0; i < 19; i++) EXPECT_EQ(cell[p][i], pf_video.a000[p][(2 * 19 + i) * 80 + 4]) << p << " " << i;
}

TEST_F(ScrTest, ScrollRegionIsCutToTheClip) {
  screen("vga", 0);
  dots();
  scr_define_window(nullptr, 0, 0, 0, 25, 80, 0x07, 0, 0, 24, 4, 0, 0, 24, 4);
  scr_print_at(3, 0, u("ABCDEFGH"));
  // The region asks for all 80 columns but only 0..4 lie in the clip, so the dots from column 5 on
  // must not move.
  scr_scroll_region(0, 24, 0, 79, 1);
  EXPECT_EQ("ABCDE...", row_text(2).substr(0, 8));  // printed through the clip, then moved up
  EXPECT_EQ("........", row_text(3).substr(0, 8));
  EXPECT_EQ("     ...", row_text(24).substr(0, 8));
}

TEST_F(ScrTest, ScrollWindowShiftsFromAWindowColumn) {
  screen("vga", 0);
  full_window();
  scr_print_at(0, 0, u("0123456789"));
  boxed(nullptr, 0, 0, 2, 1, 8, 0x07);  // columns 2..9
  // Window column 1 is screen column 3. A positive shift moves right: 3..7 land in columns 5..9, 8
  // and 9 are lost, and columns 3 and 4 keep their old characters.
  scr_scroll_window(1, 2);
  EXPECT_EQ("0123434567", row_text(0).substr(0, 10));
  // Moving left by 3 brings columns 6..9 to 3..6; columns 7..9 are not blanked and still show 567.
  scr_scroll_window(1, -3);
  EXPECT_EQ("0124567567", row_text(0).substr(0, 10));
}

TEST_F(ScrTest, TextCursorIsTheBiosCursor) {
  screen("vga", 0);
  full_window();
  scr_set_cursor(4, 7);
  EXPECT_EQ(4, pf_video.cursor_row);
  EXPECT_EQ(7, pf_video.cursor_col);
  EXPECT_EQ(0x07, pf_screen_attr(4, 7));
  scr_hide_cursor();
  // Hiding parks the cursor on row 25, one below the last visible row.
  EXPECT_EQ(PF_ROWS, pf_video.cursor_row);
  EXPECT_NE(std::string::npos, pf_dump_text("snap", 1, false).find("cursor 25 0\n"));
}

TEST_F(ScrTest, FreshGraphicsScreenHasNoCursorToRemove) {
  const char* machines[] = {"hercules", "cga", "ega", "vga"};
  for (const char* m : machines) {
    screen(m, 1);
    full_window(0x07);
    scr_print_at(0, 0, u("x"));
    // In graphics the cursor is an inverted cell, so hiding one that was never shown must not
    // invert anything.
    scr_hide_cursor();
    EXPECT_EQ(0x07, pf_screen_attr(0, 0)) << m;
  }
}

TEST_F(ScrTest, GraphicsCursorIsAnInvertedCell) {
  screen("ega", 1);
  boxed(nullptr, 0, 10, 10, 2, 2, 0x1E);  // the cursor cell lies outside this clip
  scr_set_cursor(4, 7);
  // 0x07 ^ 0x77 is 0x70, the two colours swapped. The same XOR applied again restores the cell, so
  // hiding must act only once.
  EXPECT_EQ(0x07 ^ 0x77, pf_screen_attr(4, 7));
  scr_hide_cursor();
  EXPECT_EQ(0x07, pf_screen_attr(4, 7));
  scr_hide_cursor();  // already hidden: harmless
  EXPECT_EQ(0x07, pf_screen_attr(4, 7));
  // The cursor was drawn outside the window's clip, and that clip must be in force again
  // afterwards.
  EXPECT_EQ(10, scr_state.clip_top);
}

}  // namespace

namespace {

// Windows of any size anywhere, even off the screen, and every drawing call with wild
// coordinates: nothing is read or written outside video memory and the font store (the
// sanitizer build checks it).
TEST_F(ScrTest, WildCoordinatesStayOnTheScreen) {
  // A fixed seed makes the sequence of calls repeatable. It is not reset per adapter, so each
  // combination goes on with different values.
  uint32_t seed = 12345;
  auto next = [&seed](int lo, int hi) {
    // Unsigned arithmetic wraps by definition. The shift drops the low bits, which repeat with
    // short periods in such a generator; both lo and hi can be returned.
    seed = seed * 1103515245u + 12345u;
    return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  auto s = [](int v) { return static_cast<int16_t>(v); };
  const char* machines[] = {"mda", "hercules", "cga", "ega", "vga"};
  for (const char* m : machines)
    for (int graphics = 0; graphics < 2; graphics++) {
      screen(m, graphics);
      for (int i = 0; i < 600; i++) {
        // Heights and widths may be zero or negative, which gives rectangles whose end lies before
        // their start.
        int r = next(-40, 40), c = next(-100, 120), h = next(-5, 30), w = next(-5, 90);
        switch (next(0, 9)) {
          case 0:
            scr_define_window(u("T\xFF_x"), static_cast<uint16_t>(next(0, 7)), s(r), s(c), s(h), s(w),
                              static_cast<uint8_t>(next(0, 255)), s(r), s(c), s(r + h), s(c + w), s(r - 1),
                              s(c - 1), s(r + h + 1), s(c + w + 1));
            break;
          case 1: scr_draw_window(); break;
          // The literal is split because a hex escape takes every hex digit that follows, so the 3
          // would become part of \xFF.
          case 2: scr_print_at(s(r), s(c), u("wild \xFF" "3text\xFF")); break;
          case 3: scr_invert_outline(s(r), s(c), s(h), s(w)); break;
          case 4: scr_scroll_region(s(r), s(r + h), s(c), s(c + w), s(next(-30, 30))); break;
          case 5: scr_scroll_window(s(c), s(next(-90, 90))); break;
          case 6: scr_insert_line(s(r), s(c), u("ins")); break;
          case 7: scr_delete_line(s(r), s(c), u("del")); break;
          case 8: scr_set_cursor(s(next(-2, 30)), s(next(-2, 90))); break;
          default: scr_hide_cursor(); break;
        }
      }
    }
  // There are no expectations here: the test passes by getting through all the calls.
  SUCCEED();
}

}  // namespace
