// Video memory as the adapters held it, the mode it is laid out for, and the cursor. The BIOS
// video services (pf_vbios.h) and the screen layer write it; the graphics driver draws into the
// same framebuffers; the dump writer and the front ends read from here.
#pragma once
#include <cstdint>

inline constexpr int PF_ROWS = 25, PF_COLS = 80;

// Adapter codes, the same numbers the screen layer uses; code 2 (a second Hercules kind) is
// never found on this machine.
enum : uint8_t { PF_ADAPTER_MDA = 0, PF_ADAPTER_HERCULES = 1, PF_ADAPTER_CGA = 3, PF_ADAPTER_EGA = 4,
                 PF_ADAPTER_VGA = 5 };

// How the video memory is to be read as a picture of the screen:
//   PF_LAYOUT_TEXT      80x25 cells (character, attribute) at text_segment:text_offset
//   PF_LAYOUT_HERCULES  720x348, one bit per pixel at B000h, 90-byte lines in four 2000h banks
//                       (line L at 2000h x (L mod 4) + 90 x (L div 4)), bit 7 leftmost
//   PF_LAYOUT_CGA6      BIOS mode 6, 640x200 two colours at B800h, 80-byte lines, even lines at
//                       80 x (L/2), odd lines at 2000h + 80 x (L/2), bit 7 leftmost
//   PF_LAYOUT_EGA10     BIOS mode 10h, 640x350, four planes a000[0..3], 80 bytes a line
//   PF_LAYOUT_VGA12     BIOS mode 12h, 640x480, four planes a000[0..3], 80 bytes a line
// A pixel's colour on the planar layouts is bit p of its colour in plane p.
enum : uint8_t { PF_LAYOUT_TEXT = 0, PF_LAYOUT_HERCULES, PF_LAYOUT_CGA6, PF_LAYOUT_EGA10,
                 PF_LAYOUT_VGA12 };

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
  // ---- The mode, as the BIOS video services (pf_vbios) set it ----------------------------
  uint8_t bios_mode;         // the BIOS mode last set (3, 6, 7, 10h, 12h); 0 before any
  uint8_t layout;            // PF_LAYOUT_*
  uint16_t gfx_width, gfx_height;  // pixels of a graphics layout, 0 in text
  uint8_t cursor_start, cursor_end;  // cursor shape (scan lines), as function 1 set it
  // EGA/VGA registers the character output and the graphics driver program: graphics
  // controller write mode (index 5), data rotate function (index 3: 0 replace, 08h AND,
  // 10h OR, 18h XOR), bit mask (index 8); sequencer map mask (index 2).
  uint8_t gc_write_mode, gc_function, gc_bit_mask, seq_map_mask;
  // Hercules: configuration port 3BFh, mode port 3B8h, CRT controller registers (3B4h/3B5h).
  uint8_t herc_config, herc_mode, herc_crtc_index, herc_crtc[18];
};
extern PfVideo pf_video;

inline constexpr int PF_HERC_WIDTH = 720, PF_HERC_HEIGHT = 348, PF_HERC_LINE_BYTES = 90;
inline constexpr int PF_GFX_LINE_BYTES = 80;  // CGA mode 6, EGA 10h, VGA 12h

// Offset of pixel line L (0..347) in the Hercules page at B000h.
inline uint32_t pf_herc_line_offset(int line) {
  return 0x2000u * static_cast<uint32_t>(line & 3) + PF_HERC_LINE_BYTES * static_cast<uint32_t>(line >> 2);
}
// Offset of pixel line L (0..199) of CGA mode 6 at B800h.
inline uint32_t pf_cga_line_offset(int line) {
  return 0x2000u * static_cast<uint32_t>(line & 1) + PF_GFX_LINE_BYTES * static_cast<uint32_t>(line >> 1);
}

void pf_video_reset();  // text mode at B800h, blank cells with attribute 07h, cursor 0,0 shown
// The cell of the screen as the user sees it: in text mode from video memory, in a graphics
// mode from the character record.
uint8_t pf_screen_char(int row, int col);
uint8_t pf_screen_attr(int row, int col);
uint8_t* pf_text_cell(int row, int col);  // the text-mode cell (character, attribute)
