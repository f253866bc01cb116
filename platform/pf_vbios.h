// BIOS video services (INT 10h), the equipment word (INT 11h) and the video ports, answered
// for the adapter VOR_ADAPTER names (mda, hercules, cga, ega, vga; default vga). They change
// the video memory and the mode fields of pf_video; the screen layer and the graphics driver
// call them.
#pragma once
#include <cstdint>

// The registers of a BIOS call; the 8-bit halves through the helpers below.
struct PfRegs {
  uint16_t ax, bx, cx, dx;
};
inline uint8_t pf_hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t pf_lo(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
inline uint16_t pf_hilo(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); }

// The adapter of this machine (PF_ADAPTER_*), from VOR_ADAPTER; an unknown name is reported
// once on stderr and taken as vga.
uint8_t pf_vbios_adapter();

// INT 10h. Functions served (others leave the registers as they were, as an absent BIOS
// function did):
//   00h set mode AL (bit 7 keeps the memory): 3, 6, 7, 10h, 12h where the adapter has them (CGA
//       3 and 6, EGA 3, 6, 10h, VGA all); MDA and Hercules always take 7; a mode the adapter
//       lacks changes nothing
//   01h cursor shape CH (bit 5 hides), CL     02h cursor position DH row, DL column
//   03h read cursor: DH, DL, CX shape         0Fh read mode: AL mode, AH columns, BH page 0
//   06h/07h scroll a window up/down by AL rows (0 clears it), fill attribute BH, corners
//       CH,CL (top, left) and DH,DL (bottom, right); in a graphics mode by character rows
//       (8 lines in mode 6, 14 in 10h, 16 in 12h), BH the fill colour
//   12h BL=10h EGA information: BH 0 colour, BL 3 (256 KB) on EGA and VGA, else unchanged
//   1Ah AL=0 display combination: AL 1Ah, BL 8 (VGA colour) on the VGA, else unchanged
void pf_int10(PfRegs& r);
// INT 11h: floppy and coprocessor present, bits 4-5 the initial video mode (3 = 80x25
// monochrome on MDA and Hercules, 2 = 80x25 colour on the others).
uint16_t pf_int11();

// Ports: 3BAh (MDA/Hercules status: bit 7 is the Hercules' vertical retrace, which moves;
// the MDA's stays), 3DAh (CGA/EGA/VGA status: bit 0 display enable alternates), Hercules
// 3B4h/3B5h CRT controller, 3B8h mode (02h graphics, 08h screen on), 3BFh configuration
// (bit 0 allows graphics), EGA/VGA 3C4h/3C5h sequencer (index 2 map mask) and 3CEh/3CFh
// graphics controller (3 function, 5 write mode, 8 bit mask). Ports of absent adapters read
// FFh and swallow writes.
uint8_t pf_port_in(uint16_t port);
void pf_port_out(uint16_t port, uint8_t value);

// The video data of the BIOS at 0040h:0049h..0066h (mode, columns, page size, page start,
// eight cursor positions, cursor shape, page, CRT port, mode register, palette): 30 bytes.
inline constexpr int PF_BIOS_VIDEO_DATA = 30;
uint8_t* pf_bios_video_data();

// EGA/VGA planar memory through the registers: a read loads the four latches (and returns
// plane 0's byte); a write goes by write mode (0 the byte, 1 the latches, 2 colour bits
// 0-3 spread over the planes), through the function and the bit mask, into the planes the
// map mask enables. Offsets wrap at 64 KB.
uint8_t pf_ega_read(uint32_t offset);
void pf_ega_write(uint32_t offset, uint8_t value);

// The character record of graphics modes follows the pixels: rows top..bottom, columns
// left..right (clipped to the screen) move up by n rows (n > 0) or down by -n; with fill,
// the vacated cells become blanks of attribute fill_attr, else they keep what they held.
void pf_char_record_scroll(int top, int bottom, int left, int right, int n, bool fill,
                           uint8_t fill_attr);
// Cells of the rows top..bottom move sideways: from columns from..from+count-1 to to..;
// the cells left behind keep what they held.
void pf_char_record_move(int top, int bottom, int from, int to, int count);

// Tests: forget the latches, the BIOS data and the VOR_ADAPTER reading; the adapter's text
// mode as the machine comes up (7 on MDA and Hercules, else 3).
void pf_vbios_reset();
