// The printer drivers of vekband (Epson 9-pin, Epson 24-pin, LaserJet II) and the spool file
// "VEK3PRN.RU~" they write for vekspool. The main loop (replay) calls them in the order band.h
// gives; the byte layouts are described in printsrv/vekband/pdrv.cpp, which writes them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "printsrv/vekband/band.h"

inline constexpr int16_t PDRV_NONE = -1, PDRV_EPS9 = 0, PDRV_EPS24 = 1, PDRV_LJ2 = 2;

inline constexpr const char* SPOOL_FILE_NAME = "VEK3PRN.RU~";
inline constexpr int SPOOL_HEADER_SIZE = 6;
// Column count of the blank graphics line that ends an Epson page.
inline constexpr int PDRV_PAGE_END_COLUMNS = 2000;

struct SpoolWriter {
  int file;                  // handle, -1 when not open
  uint8_t buf[8192];         // bytes not yet written
  int used;
};

struct PdrvContext {
  int16_t printer;           // PDRV_NONE before the header is read, or for an unknown type
  int16_t quality;           // 0 or 1
  int32_t width;             // row width in pixels, 0..BAND_COLUMNS_MAX
  uint8_t row_header[16];    // LJ2: ESC *b<n>W, built at the page begin
  int row_header_len;
  SpoolWriter spool;
};
extern PdrvContext pdrv;

void pdrv_reset();                                   // no printer, no spool file open
// Printer type and quality from the display-list header; a type outside 0..2 leaves the
// driver without a printer (page begin then answers 0), quality other than 0 counts as 1.
void pdrv_set_printer(int16_t printer, int16_t quality);
// Creates the spool file (its header carries srvmsg.dialog_mode) and writes the page begin.
// 0 when there is no printer (nothing is created), else 1. Width is bounded to
// 0..BAND_COLUMNS_MAX. A spool file that cannot be created ends the pass (SrvExit 13).
int pdrv_page_begin(int32_t width);
void pdrv_band_out(const BandBuffer& band);          // the graphics of one finished band
void pdrv_feed_blank_bands(int count);               // one line feed per band passed over
void pdrv_page_end();

// The spool file. A failed write ends the pass: SrvExit 17 when the drive is full, else 13;
// the part written stays.
void spool_create();                   // deletes and creates "VEK3PRN.RU~", writes its header
void spool_put_byte(uint8_t byte);
void spool_put(const uint8_t* bytes, size_t n);
void spool_close();                    // writes what is pending, closes, deletes "prg.run"
// Ctrl-Break: closes the spool file without writing what is pending and deletes it (the
// caller deletes "prg.run").
void spool_discard();
