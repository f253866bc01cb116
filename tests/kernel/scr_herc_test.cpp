// Hercules graphics: where rows, lines and columns lie on the 720x348 page, the nine-pixel
// cells and their ninth column, and the two block moves with what they clear.
#include "tests/kernel/scr_fixture.h"

#include <cstring>

namespace {

// Bit 7 of a byte is its leftmost pixel: x = 63 reads bit 0 of byte 7, and x = 64 reads bit 7 of
// byte 8.
bool pixel(int line, int x) {
  return (pf_video.b000[pf_herc_line_offset(line) + static_cast<uint32_t>(x / 8)] >> (7 - x % 8)) & 1;
}

// The nine pixels of a cell's line as a string of '#' and '.'.
std::string cell_line(int row, int col, int i) {
  std::string s;
  for (int x = 0; x < 9; x++) s += pixel(row * 14 + i, col * 9 + x) ? '#' : '.';
  return s;
}

class HercTest : public ScrTest {
 protected:
  // A font with every bit set: a cell drawn from it shows "########.", so any dark pixel among the
  // first eight means clearing or inverting reached it.
  uint8_t solid[256 * 14];
  void SetUp() override {
    ScrTest::SetUp();
    screen("hercules", 1);
    full_window(0x07);
    std::memset(solid, 0xFF, sizeof solid);
  }
  void put(int row, int col, uint8_t code) {
    scr_goto(static_cast<int16_t>(row), static_cast<int16_t>(col));
    scr_put_char(code);
  }
};

TEST_F(HercTest, RowStartsAndLineSteps) {
  EXPECT_EQ(0, scr_herc_row_start(0));
  EXPECT_EQ(0x2000 * 2 + 90 * 3, scr_herc_row_start(1));  // line 14: bank 2
  EXPECT_EQ(pf_herc_line_offset(14 * 7), scr_herc_row_start(7));
  EXPECT_EQ(pf_herc_line_offset(14 * 24), scr_herc_row_start(24));
  // Stepping from bank 3 wraps to bank 0 and must also go one 90-byte line further; the other
  // banks just add 0x2000.
  uint16_t at = 0x6005;  // bank 3
  EXPECT_EQ(5 + 90, scr_herc_next_line(at));
  for (int line = 0; line < 347; line++)
    EXPECT_EQ(pf_herc_line_offset(line + 1), scr_herc_next_line(static_cast<uint16_t>(pf_herc_line_offset(line)))) << line;
}

TEST_F(HercTest, CellAtColumnSevenSpansTwoBytes) {
  scr_state.current_font = solid;
  // Column 7 starts at x = 63, the last pixel of byte 7, so the cell's other eight pixels fill
  // byte 8.
  put(0, 7, 'A');
  for (int i = 0; i < 14; i++) {
    EXPECT_EQ(0x01, pf_video.b000[pf_herc_line_offset(i) + 7]) << i;  // pixel 63
    EXPECT_EQ(0xFE, pf_video.b000[pf_herc_line_offset(i) + 8]) << i;  // 64..70; 71 is the ninth
  }
  put(0, 7, 0xDB);  // a block character runs on into the ninth column
  EXPECT_EQ(0xFF, pf_video.b000[pf_herc_line_offset(3) + 8]);
  EXPECT_EQ(0x00, pf_video.b000[pf_herc_line_offset(3) + 6]);  // the neighbours are kept
  EXPECT_EQ(0x00, pf_video.b000[pf_herc_line_offset(3) + 9]);
}

TEST_F(HercTest, NinthColumnRepeatsOnlyForLinesAndBlocks) {
  put(2, 10, 0xDA);  // ┌
  put(2, 11, 'A');
  // The row of the glyph that holds the bar is left open: any line with the corner's arm running
  // into the ninth pixel will do, and -1 means none was found.
  int with_bar = -1;
  for (int i = 0; i < 14; i++)
    if (cell_line(2, 10, i) == "...######") with_bar = i;
  EXPECT_GE(with_bar, 0);
  for (int i = 0; i < 14; i++) EXPECT_EQ('.', cell_line(2, 11, i)[8]) << i;
  EXPECT_EQ('A', pf_screen_char(2, 11));
}

TEST_F(HercTest, UnderlineSetsAllNinePixelsOfTheLastLine) {
  scr_set_attr(8);
  put(1, 3, 'a');
  EXPECT_EQ("#########", cell_line(1, 3, 13));
}

TEST_F(HercTest, ClearAndInvertKeepTheNeighbours) {
  scr_state.current_font = solid;
  for (int c = 0; c < 4; c++) put(0, c, 'A');
  scr_goto(0, 1);
  scr_clear_run(1);
  EXPECT_EQ(".........", cell_line(0, 1, 5));
  EXPECT_EQ("########.", cell_line(0, 0, 5));
  EXPECT_EQ("########.", cell_line(0, 2, 5));
  // Inverting covers the ninth pixel too, so "########." turns into "........#" and not into an
  // empty cell.
  scr_goto(0, 2);
  scr_invert_run(1);
  EXPECT_EQ("........#", cell_line(0, 2, 5));
  EXPECT_EQ("########.", cell_line(0, 3, 5));
}

TEST_F(HercTest, ScrollOfOneRowOnlyClearsIt) {
  scr_state.current_font = solid;
  for (int c = 0; c < 5; c++) put(4, c, 'A');
  put(3, 1, 'B');
  // The arguments are top row, left column, rows, columns and direction. With one row there is no
  // source line inside the block, so columns 1..3 of row 4 are blanked and row 3 must not be drawn
  // in.
  scr_herc_scroll_rows(4, 1, 1, 3, -1);
  EXPECT_EQ(".........", cell_line(4, 1, 0));
  EXPECT_EQ(".........", cell_line(4, 3, 13));
  EXPECT_EQ("########.", cell_line(4, 0, 0));
  EXPECT_EQ("########.", cell_line(4, 4, 0));
  EXPECT_EQ("########.", cell_line(3, 1, 0));
  EXPECT_EQ(' ', pf_screen_char(4, 2));
}

TEST_F(HercTest, ScrollRowsMovesLinesFourteenApart) {
  put(5, 2, 'X');
  // The glyph is saved before the scroll, because the move overwrites or clears the cells it came
  // from.
  std::string drawn[14];
  for (int i = 0; i < 14; i++) drawn[i] = cell_line(5, 2, i);
  scr_herc_scroll_rows(3, 0, 4, 10, -1);  // rows 3..6 up by one
  for (int i = 0; i < 14; i++) EXPECT_EQ(drawn[i], cell_line(4, 2, i)) << i;
  for (int i = 0; i < 14; i++) EXPECT_EQ(".........", cell_line(6, 2, i)) << i;
  EXPECT_EQ('X', pf_screen_char(4, 2));
  scr_herc_scroll_rows(3, 0, 4, 10, 1);  // and back down
  for (int i = 0; i < 14; i++) EXPECT_EQ(drawn[i], cell_line(5, 2, i)) << i;
  for (int i = 0; i < 14; i++) EXPECT_EQ(".........", cell_line(3, 2, i)) << i;
}

TEST_F(HercTest, MoveBlockShiftsByWholeCells) {
  put(1, 3, 'W');
  put(1, 12, 'Z');  // outside the block
  std::string drawn[14];
  for (int i = 0; i < 14; i++) drawn[i] = cell_line(1, 3, i);
  // The block is rows 0..2, columns 2..11. Moving it right by 2 takes column 3 to column 5, and
  // the columns left behind are cleared, in the pixels and in the character record alike.
  scr_herc_move_block(0, 2, 3, 10, 2);
  for (int i = 0; i < 14; i++) EXPECT_EQ(drawn[i], cell_line(1, 5, i)) << i;
  for (int i = 0; i < 14; i++) EXPECT_EQ(".........", cell_line(1, 3, i)) << i;
  EXPECT_EQ('W', pf_screen_char(1, 5));
  EXPECT_EQ('Z', pf_screen_char(1, 12));
  // Left by 3 takes 'W' from column 5 to column 2, the block's first column, and empties columns
  // 9..11.
  scr_herc_move_block(0, 2, 3, 10, -3);
  for (int i = 0; i < 14; i++) EXPECT_EQ(drawn[i], cell_line(1, 2, i)) << i;
  EXPECT_EQ('W', pf_screen_char(1, 2));
  EXPECT_EQ(' ', pf_screen_char(1, 11));
}

TEST_F(HercTest, MoveBlockByMoreThanItsWidthClearsIt) {
  scr_state.current_font = solid;
  for (int c = 0; c < 8; c++) put(2, c, 'A');
  // A shift of 9 in a block four columns wide leaves no cell to keep, so columns 2..5 are cleared
  // and columns 1 and 6 stay.
  scr_herc_move_block(2, 2, 1, 4, 9);
  for (int c = 2; c < 6; c++)
    for (int i = 0; i < 14; i++) EXPECT_EQ(".........", cell_line(2, c, i)) << c;
  EXPECT_EQ("########.", cell_line(2, 1, 0));
  EXPECT_EQ("########.", cell_line(2, 6, 0));
  // A distance of 0 must return without clearing.
  scr_herc_move_block(2, 0, 1, 8, 0);  // nothing
  EXPECT_EQ("########.", cell_line(2, 0, 0));
}

TEST_F(HercTest, WindowScrollUsesTheBlockMove) {
  put(0, 1, 'M');
  // The window is 3 rows by 20 columns; scrolling it by 2 takes 'M' from column 1 to column 3.
  scr_define_window(nullptr, 0, 0, 0, 3, 20, 0x07, 0, 0, 2, 19, 0, 0, 2, 19);
  scr_scroll_window(1, 2);
  EXPECT_EQ('M', pf_screen_char(0, 3));
  EXPECT_EQ(' ', pf_screen_char(0, 1));
}

}  // namespace
