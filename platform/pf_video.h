// Video memory as the adapters held it, and the cursor. The screen issue adds the modes and
// BIOS video services on top; the dump writer and the front ends read from here.
#pragma once
#include <cstdint>

inline constexpr int PF_ROWS = 25, PF_COLS = 80;

struct PfVideo {
  uint8_t b000[0x10000];     // MDA text, Hercules pages 0 and 1
  uint8_t b800[0x8000];      // CGA/EGA/VGA text pages, CGA graphics
  uint8_t a000[4][0x10000];  // EGA/VGA planes
  uint16_t text_segment;     // 0xB800 or 0xB000: where text cells of the active page are
  uint16_t text_offset;      // offset of the active text page within it
  bool graphics;             // a graphics mode is on: the character record holds the screen
  int cursor_row, cursor_col;
  bool cursor_visible;
  // The characters and attributes drawn in a graphics mode, cell by cell, kept through
  // scrolls and moves, for the dumps and the terminal.
  uint8_t char_record[PF_ROWS][PF_COLS][2];
};
extern PfVideo pf_video;

void pf_video_reset();  // text mode at B800h, blank cells with attribute 07h, cursor 0,0 shown
// The cell of the screen as the user sees it: in text mode from video memory, in a graphics
// mode from the character record.
uint8_t pf_screen_char(int row, int col);
uint8_t pf_screen_attr(int row, int col);
uint8_t* pf_text_cell(int row, int col);  // the text-mode cell (character, attribute)
