// The band buffer of vekband: eight printer rows of the page at a time. The rasteriser (rast)
// draws into it, the main loop (replay) walks it down the page, and the printer drivers (pdrv)
// read its ink bits and turn each band into the printer's bytes.
#pragma once
#include <cstdint>

// A band is eight rows: one pass of the 8-pin head; the 24-pin and laser streams take the same
// eight rows at a time.
inline constexpr int BAND_ROWS = 8;
// Every column a page edge can name: the header's edges are int16, so column 32767 is the
// last. DOS had 1900 columns; pages of large -S and -G reach further and are drawn whole.
inline constexpr int BAND_COLUMNS_MAX = 32768;

// A pixel byte:
//   bit 0     ink: 1 = the printer prints this dot (the only bit the drivers read)
//   bits 1-4  colour index 0..15 painted there (the background, or a fill)
//   bits 5-7  shape mark the fills look for
enum : uint8_t {
  BAND_INK = 0x01,
  BAND_COLOUR_MASK = 0x1E,
  BAND_MARK_MASK = 0xE0,
  BAND_MARK_LINE = 0x20,     // line or point
  BAND_MARK_SECTOR = 0x40,   // sector edge
  BAND_MARK_RECT = 0x80,     // rectangle edge
  BAND_MARK_POLYGON = 0xA0,  // polygon edge
};

// Row r (0..7) of the band holds page row top + r; column c holds page column c. Columns
// always start at page column 0, so a left origin prints as blank dots.
struct BandBuffer {
  uint8_t pixel[BAND_ROWS][BAND_COLUMNS_MAX];
  int32_t width;  // columns 0 .. width - 1 are the page's row: page x2 + 1, within 0..32768
  int32_t top;    // page row of band row 0
};

inline bool band_ink(const BandBuffer& b, int row, int column) {
  return (b.pixel[row][column] & BAND_INK) != 0;
}

// What the main loop hands the printer drivers (pdrv.h), in this order:
//   1. after the display-list header: printer type (0 Eps9, 1 Eps24, 2 LJ2, anything else
//      unknown) and quality (0 or 1) as the header gives them; the dialog mode for the spool
//      header is already in srvmsg.dialog_mode;
//   2. page begin with the row width, page x2 + 1 bounded to 0..BAND_COLUMNS_MAX (the same
//      value as BandBuffer::width); a result of 0 (the printer cannot begin) makes the main
//      loop show message 7 and try again;
//   3. any number of: blank bands passed over (a count of line feeds), and a finished band
//      (const BandBuffer&, whose width is the page-begin width);
//   4. page end, once, also after Esc or Ctrl-C between bands;
//   5. spool close (closes the spool file and deletes "prg.run").
// Ctrl-Break between bands closes the spool file and deletes it and "prg.run".
