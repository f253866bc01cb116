// Video memory of the adapters and the cursor. The screen layer writes it; the dumps and the
// terminal front end read the cells the user sees through pf_screen_char and pf_screen_attr.
#include "platform/pf_video.h"

#include <cstring>

PfVideo pf_video;

namespace {
constexpr int TEXT_PAGE_BYTES = PF_ROWS * PF_COLS * 2;
// Cells off the screen read as a blank and swallow writes, so that a stray coordinate never
// reaches outside video memory.
uint8_t off_screen_cell[2];

void fill_text_cells(uint8_t* mem, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    mem[i] = 0x20;
    mem[i + 1] = 0x07;
  }
}
}  // namespace

void pf_video_reset() {
  fill_text_cells(pf_video.b000, sizeof pf_video.b000);
  fill_text_cells(pf_video.b800, sizeof pf_video.b800);
  std::memset(pf_video.a000, 0, sizeof pf_video.a000);
  pf_video.text_segment = 0xB800;
  pf_video.text_offset = 0;
  pf_video.graphics = false;
  pf_video.cursor_row = 0;
  pf_video.cursor_col = 0;
  pf_video.cursor_visible = true;
  for (auto& row : pf_video.char_record)
    for (auto& cell : row) {
      cell[0] = 0x20;
      cell[1] = 0x07;
    }
}

uint8_t* pf_text_cell(int row, int col) {
  if (row < 0 || row >= PF_ROWS || col < 0 || col >= PF_COLS) {
    off_screen_cell[0] = 0x20;
    off_screen_cell[1] = 0x07;
    return off_screen_cell;
  }
  uint8_t* mem = pf_video.text_segment == 0xB000 ? pf_video.b000 : pf_video.b800;
  size_t size = pf_video.text_segment == 0xB000 ? sizeof pf_video.b000 : sizeof pf_video.b800;
  size_t at = static_cast<size_t>(pf_video.text_offset) + static_cast<size_t>(row * PF_COLS + col) * 2;
  if (static_cast<size_t>(pf_video.text_offset) + TEXT_PAGE_BYTES > size) {
    off_screen_cell[0] = 0x20;
    off_screen_cell[1] = 0x07;
    return off_screen_cell;
  }
  return mem + at;
}

uint8_t pf_screen_char(int row, int col) {
  if (row < 0 || row >= PF_ROWS || col < 0 || col >= PF_COLS) return 0x20;
  return pf_video.graphics ? pf_video.char_record[row][col][0] : pf_text_cell(row, col)[0];
}

uint8_t pf_screen_attr(int row, int col) {
  if (row < 0 || row >= PF_ROWS || col < 0 || col >= PF_COLS) return 0x07;
  return pf_video.graphics ? pf_video.char_record[row][col][1] : pf_text_cell(row, col)[1];
}
