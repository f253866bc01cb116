// SCR_HERC: the Hercules cases of the cell output (one character, blank and inverted cells)
// and the two block moves the window layer uses on the 720x348 graphics page instead of the
// BIOS scroll. Cells are 9 pixels wide and 14 lines high; SCR_VIDEO and SCR_WIN call in.
//
// Page layout at B000h: pixel line L in bank L mod 4, at 2000h x (L mod 4) + 90 x (L div 4);
// bit 7 of a byte is the leftmost of its eight pixels. Text row r covers lines 14r..14r+13
// (row 24 shows its first 12); column c starts at pixel 9c.
#include <cstring>

#include "kernel/scr_video.h"
#include "platform/pf_vbios.h"
#include "platform/pf_video.h"

namespace {
constexpr int CELL_WIDTH = 9, CELL_LINES = 14;

// The 16-bit pixel word that holds column col's nine pixels, and where they sit in it.
struct CellWord {
  uint16_t offset;  // of the word's first byte within the line
  int shift;        // the nine pixels are bits shift..shift+8 of the word
};

CellWord cell_word(int col) {
  int pixel = col * CELL_WIDTH;
  return CellWord{static_cast<uint16_t>(pixel / 8), 7 - pixel % 8};
}

uint16_t read_word(uint16_t at) {
  return static_cast<uint16_t>(pf_video.b000[at] << 8 | pf_video.b000[static_cast<uint16_t>(at + 1)]);
}

void write_word(uint16_t at, uint16_t w) {
  pf_video.b000[at] = static_cast<uint8_t>(w >> 8);
  pf_video.b000[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(w & 0xFF);
}

bool on_page(int row, int col) { return row >= 0 && row < PF_ROWS && col >= 0 && col < PF_COLS; }

// Applies f(word, mask) to the 14 lines of a cell.
template <class F>
void each_cell_line(int row, int col, F f) {
  if (!on_page(row, col)) return;
  CellWord cw = cell_word(col);
  uint16_t mask = static_cast<uint16_t>(0x1FF << cw.shift);
  uint16_t line = scr_herc_row_start(row);
  for (int i = 0; i < CELL_LINES; i++) {
    uint16_t at = static_cast<uint16_t>(line + cw.offset);
    write_word(at, f(read_word(at), mask, cw.shift, i));
    line = scr_herc_next_line(line);
  }
}

bool get_pixel(uint32_t line_offset, int x) {
  return (pf_video.b000[(line_offset + static_cast<uint32_t>(x / 8)) & 0xFFFF] >> (7 - x % 8)) & 1;
}

void put_pixel(uint32_t line_offset, int x, bool on) {
  uint8_t& b = pf_video.b000[(line_offset + static_cast<uint32_t>(x / 8)) & 0xFFFF];
  uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
  b = on ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
}

// Pixels x0..x1 of line `to` become those of line `from`.
void copy_pixels(int to, int from, int x0, int x1) {
  uint32_t t = pf_herc_line_offset(to), f = pf_herc_line_offset(from);
  for (int x = x0; x <= x1; x++) put_pixel(t, x, get_pixel(f, x));
}

void clear_pixels(int line, int x0, int x1) {
  uint32_t t = pf_herc_line_offset(line);
  for (int x = x0; x <= x1; x++) put_pixel(t, x, false);
}

// The rectangle cut to the page; false when nothing of it is left.
bool clip_rect(int* top, int* left, int* rows, int* cols) {
  if (*top < 0) { *rows += *top; *top = 0; }
  if (*left < 0) { *cols += *left; *left = 0; }
  if (*top + *rows > PF_ROWS) *rows = PF_ROWS - *top;
  if (*left + *cols > PF_COLS) *cols = PF_COLS - *left;
  return *rows > 0 && *cols > 0;
}
}  // namespace

uint16_t scr_herc_row_start(int row) {
  uint32_t offset = 315u * static_cast<uint32_t>(row);
  if (offset & 1) offset += 0x3FD3;  // odd rows begin in bank 2, 45 bytes back
  return static_cast<uint16_t>(offset & 0xFFFF);
}

uint16_t scr_herc_next_line(uint16_t offset) {
  uint32_t next = static_cast<uint32_t>(offset) + 0x2000;
  if (next > 0x7FFF) next += 0x805A;  // from bank 3 back to bank 0, one line further
  return static_cast<uint16_t>(next & 0xFFFF);
}

void scr_herc_put_char(int row, int col, const uint8_t* glyph, uint8_t code, bool underline) {
  bool box = code >= 0xB0 && code <= 0xDF;  // lines and blocks run on into the ninth column
  each_cell_line(row, col, [&](uint16_t w, uint16_t mask, int shift, int i) {
    uint16_t pixels = static_cast<uint16_t>(glyph[i] << 1 | (box ? glyph[i] & 1 : 0));
    if (underline && i == CELL_LINES - 1) pixels = 0x1FF;
    return static_cast<uint16_t>((w & ~mask) | (pixels << shift));
  });
}

void scr_herc_clear_cell(int row, int col) {
  each_cell_line(row, col, [](uint16_t w, uint16_t mask, int, int) { return static_cast<uint16_t>(w & ~mask); });
}

void scr_herc_invert_cell(int row, int col) {
  each_cell_line(row, col, [](uint16_t w, uint16_t mask, int, int) { return static_cast<uint16_t>(w ^ mask); });
}

void scr_herc_scroll_rows(int16_t top16, int16_t left16, int16_t rows16, int16_t cols16, int16_t direction) {
  int top = top16, left = left16, rows = rows16, cols = cols16;
  if (!clip_rect(&top, &left, &rows, &cols)) return;
  int x0 = left * CELL_WIDTH, x1 = (left + cols) * CELL_WIDTH - 1;
  int first = top * CELL_LINES, end = (top + rows) * CELL_LINES;  // lines first..end-1
  if (direction < 0) {
    for (int line = first + CELL_LINES; line < end; line++) copy_pixels(line - CELL_LINES, line, x0, x1);
    for (int line = end - CELL_LINES; line < end; line++) clear_pixels(line, x0, x1);
  } else {
    for (int line = end - 1 - CELL_LINES; line >= first; line--) copy_pixels(line + CELL_LINES, line, x0, x1);
    for (int line = first; line < first + CELL_LINES; line++) clear_pixels(line, x0, x1);
  }
  pf_char_record_scroll(top, top + rows - 1, left, left + cols - 1, direction < 0 ? 1 : -1, true, scr_cell_attr());
}

void scr_herc_move_block(int16_t top16, int16_t left16, int16_t rows16, int16_t cols16, int16_t n16) {
  int top = top16, left = left16, rows = rows16, cols = cols16, n = n16;
  if (n == 0 || !clip_rect(&top, &left, &rows, &cols)) return;
  int by = n < 0 ? -n : n;
  if (by > cols) by = cols;
  int x0 = left * CELL_WIDTH, x1 = (left + cols) * CELL_WIDTH - 1, dx = by * CELL_WIDTH;
  int keep = (cols - by) * CELL_WIDTH;  // pixels that stay on the line, moved
  for (int line = top * CELL_LINES; line < (top + rows) * CELL_LINES; line++) {
    uint32_t at = pf_herc_line_offset(line);
    if (n > 0) {
      for (int k = keep - 1; k >= 0; k--) put_pixel(at, x0 + dx + k, get_pixel(at, x0 + k));
      for (int x = x0; x < x0 + dx; x++) put_pixel(at, x, false);
    } else {
      for (int k = 0; k < keep; k++) put_pixel(at, x0 + k, get_pixel(at, x0 + dx + k));
      for (int x = x1 - dx + 1; x <= x1; x++) put_pixel(at, x, false);
    }
  }
  int bottom = top + rows - 1;
  uint8_t attr = scr_cell_attr();
  if (n > 0) pf_char_record_move(top, bottom, left, left + by, cols - by);
  else pf_char_record_move(top, bottom, left + by, left, cols - by);
  int vacated = n > 0 ? left : left + cols - by;
  for (int r = top; r <= bottom; r++)
    for (int c = vacated; c < vacated + by; c++) {
      pf_video.char_record[r][c][0] = 0x20;
      pf_video.char_record[r][c][1] = attr;
    }
}
