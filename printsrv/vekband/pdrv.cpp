// The printer drivers of vekband and the spool file they fill: each finished band becomes the
// byte stream of an Epson 9-pin, Epson 24-pin or LaserJet II printer, appended to
// "VEK3PRN.RU~" for vekspool. Called by vekband's main loop.
//
// SpoolFile "VEK3PRN.RU~", little-endian:
//
//   offset  size  field      meaning
//   0       2     dialog     dialog mode of the run (0 silent, 1 Russian, else English)
//   2       4     chunk end  unsigned end offset of a chunk area; always 0 (vekspool refuses
//                            any other value)
//   6       ...   printer    the printer's bytes to the end of the file, sent as they are
//
// The printer bytes of one page (lo, hi: a column count modulo 256 and divided by 256; w the
// row width, page x2 + 1):
//
//   printer  page begin     a band                                   blank band  page end
//   Eps9     1B 33 18       1B 4B lo hi (quality 0) or 1B 4C lo hi   0A          1B 4B D0 07 (4C at
//                           (quality 1), w bytes, 0D 0A                          quality 1), 2000 x 00,
//                                                                                0D 0A, 1B 33 1B
//   Eps24    1B 33 08       1B 2A 21 lo hi, w x (byte 00 00), 0D 0A  0A          1B 2A 21 D0 07,
//                                                                                6000 x 00, 0D 0A,
//                                                                                1B 33 1B
//   LJ2      nothing        8 x (1B 2A 72 42, 1B 2A 72 30 41,         0A          0D 0A
//                           1B 2A 62 <n> 57, n bytes), 1B 2A 72 42
//
// An Epson column byte holds band rows 0..7 of the column, row 0 in bit 7; the 24-pin head
// takes 24 dots a column, of which the band fills the top 8. A LaserJet row packs 8 pixels a
// byte, the leftmost in bit 7, n = ceil(w / 8) bytes with zero bits after the last pixel; <n>
// is n in decimal digits. "ESC '3' n" sets the line spacing so that one line feed moves the
// paper by one band (24/216 inch on the 9-pin, 8/180 inch on the 24-pin); the page end
// puts back 27/216.
#include "printsrv/vekband/pdrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pf_file.h"
#include "printsrv/common/dlist.h"
#include "printsrv/common/vmsg.h"

PdrvContext pdrv = {PDRV_NONE, 0, 0, {}, 0, {-1, {}, 0}};

namespace {

constexpr uint8_t ESC = 0x1B, CR = 0x0D, LF = 0x0A;
constexpr int EXIT_OPEN = 13, EXIT_DISK_FULL = 17;

void spool_header(uint8_t* out, int16_t dialog) {
  uint16_t d = static_cast<uint16_t>(dialog);
  out[0] = static_cast<uint8_t>(d & 0xFF);
  out[1] = static_cast<uint8_t>(d >> 8);
  out[2] = out[3] = out[4] = out[5] = 0;  // chunk end: no chunk area
}

// Writes what is pending; a write that fails (or stops short on a full disk) ends the pass.
// Each driver call ends with it, so that a pass that ends between bands (a bad record, a
// failure) leaves the spool file holding every band written, as the C library's exit flush
// left it on DOS.
void spool_flush() {
  SpoolWriter& s = pdrv.spool;
  if (s.file < 0 || s.used == 0) return;
  long n = pf_write(s.file, s.buf, s.used);
  if (n == s.used) {
    s.used = 0;
    return;
  }
  s.used = 0;
  int error = n < 0 ? pf_last_error() : PF_E_DISK_FULL;
  long long free_bytes = pf_disk_free(pf_current_drive());
  if (free_bytes > 0) {
    srvmsg_note(SRVNOTE_CANNOT_WRITE, SPOOL_FILE_NAME, srvmsg_reason(error));
    srvmsg_show(SRVMSG_NO_FILE, EXIT_OPEN, nullptr);
  }
  srvmsg_note(SRVNOTE_CANNOT_WRITE, SPOOL_FILE_NAME, srvmsg_reason(PF_E_DISK_FULL));
  srvmsg_show(SRVMSG_DISK_FULL, EXIT_DISK_FULL, nullptr);
}

void put2(uint8_t a, uint8_t b) {
  spool_put_byte(a);
  spool_put_byte(b);
}

// The Epson graphics header for n columns, in the mode of the printer and quality.
void eps_graphics_header(int32_t n) {
  uint8_t lo = static_cast<uint8_t>(n & 0xFF), hi = static_cast<uint8_t>((n >> 8) & 0xFF);
  spool_put_byte(ESC);
  if (pdrv.printer == PDRV_EPS24) {
    const uint8_t head[] = {'*', 33, lo, hi};
    spool_put(head, sizeof head);
  } else {
    const uint8_t head[] = {static_cast<uint8_t>(pdrv.quality ? 'L' : 'K'), lo, hi};
    spool_put(head, sizeof head);
  }
}

void eps_band_out(const BandBuffer& band) {
  static uint8_t columns[BAND_COLUMNS_MAX], line[3 * BAND_COLUMNS_MAX];
  eps_graphics_header(pdrv.width);
  size_t n = static_cast<size_t>(pdrv.width);
  std::memset(columns, 0, n);
  for (int r = 0; r < BAND_ROWS; r++)
    for (size_t c = 0; c < n; c++)
      columns[c] = static_cast<uint8_t>(columns[c] | ((band.pixel[r][c] & BAND_INK) << (7 - r)));
  if (pdrv.printer == PDRV_EPS24) {
    std::memset(line, 0, 3 * n);
    for (size_t c = 0; c < n; c++) line[3 * c] = columns[c];
    spool_put(line, 3 * n);
  } else {
    spool_put(columns, n);
  }
  put2(CR, LF);
}

void lj_band_out(const BandBuffer& band) {
  static const uint8_t raster_end[] = {ESC, '*', 'r', 'B'};
  static const uint8_t raster_start[] = {ESC, '*', 'r', '0', 'A'};
  for (int r = 0; r < BAND_ROWS; r++) {
    spool_put(raster_end, sizeof raster_end);
    spool_put(raster_start, sizeof raster_start);
    spool_put(pdrv.row_header, static_cast<size_t>(pdrv.row_header_len));
    for (int32_t c0 = 0; c0 < pdrv.width; c0 += 8) {
      uint8_t packed = 0;
      for (int32_t c = c0; c < c0 + 8 && c < pdrv.width; c++)
        if (band_ink(band, r, c)) packed |= static_cast<uint8_t>(0x80 >> (c - c0));
      spool_put_byte(packed);
    }
  }
  spool_put(raster_end, sizeof raster_end);
}

}  // namespace

void pdrv_reset() {
  pdrv.printer = PDRV_NONE;
  pdrv.quality = 0;
  pdrv.width = 0;
  pdrv.row_header_len = 0;
  pdrv.spool.file = -1;
  pdrv.spool.used = 0;
}

void pdrv_set_printer(int16_t printer, int16_t quality) {
  pdrv.printer = (printer >= PDRV_EPS9 && printer <= PDRV_LJ2) ? printer : PDRV_NONE;
  pdrv.quality = quality != 0 ? 1 : 0;
}

int pdrv_page_begin(int32_t width) {
  if (pdrv.printer == PDRV_NONE) return 0;
  pdrv.width = width < 0 ? 0 : (width > BAND_COLUMNS_MAX ? BAND_COLUMNS_MAX : width);
  spool_create();
  switch (pdrv.printer) {
    case PDRV_EPS9: {
      const uint8_t b[] = {ESC, '3', 24};
      spool_put(b, sizeof b);
      break;
    }
    case PDRV_EPS24: {
      const uint8_t b[] = {ESC, '3', 8};
      spool_put(b, sizeof b);
      break;
    }
    default: {
      char text[16];
      int n = std::snprintf(text, sizeof text, "*b%dW", static_cast<int>((pdrv.width + 7) / 8));
      pdrv.row_header[0] = ESC;
      std::memcpy(pdrv.row_header + 1, text, static_cast<size_t>(n));
      pdrv.row_header_len = n + 1;
      break;
    }
  }
  spool_flush();
  return 1;
}

void pdrv_band_out(const BandBuffer& band) {
  if (pdrv.printer == PDRV_LJ2) lj_band_out(band);
  else if (pdrv.printer != PDRV_NONE) eps_band_out(band);
  spool_flush();
}

void pdrv_feed_blank_bands(int count) {
  for (int i = 0; i < count; i++) spool_put_byte(LF);
  spool_flush();
}

void pdrv_page_end() {
  if (pdrv.printer == PDRV_LJ2) {
    put2(CR, LF);
    spool_flush();
    return;
  }
  if (pdrv.printer == PDRV_NONE) return;
  eps_graphics_header(PDRV_PAGE_END_COLUMNS);
  int per_column = pdrv.printer == PDRV_EPS24 ? 3 : 1;
  for (int i = 0; i < PDRV_PAGE_END_COLUMNS * per_column; i++) spool_put_byte(0);
  put2(CR, LF);
  const uint8_t b[] = {ESC, '3', 27};
  spool_put(b, sizeof b);
  spool_flush();
}

void spool_create() {
  SpoolWriter& s = pdrv.spool;
  if (s.file >= 0) spool_discard();
  pf_delete(SPOOL_FILE_NAME);
  s.used = 0;
  s.file = pf_create(SPOOL_FILE_NAME);
  if (s.file < 0) {
    srvmsg_note(SRVNOTE_CANNOT_CREATE, SPOOL_FILE_NAME, srvmsg_reason(pf_last_error()));
    srvmsg_show(SRVMSG_NO_FILE, EXIT_OPEN, "%s", " (error open)");
  }
  spool_header(s.buf, srvmsg.dialog_mode);
  s.used = SPOOL_HEADER_SIZE;
}

void spool_put_byte(uint8_t byte) {
  SpoolWriter& s = pdrv.spool;
  if (s.file < 0) return;
  if (s.used == static_cast<int>(sizeof s.buf)) spool_flush();
  s.buf[s.used++] = byte;
}

void spool_put(const uint8_t* bytes, size_t n) {
  SpoolWriter& s = pdrv.spool;
  if (s.file < 0) return;
  while (n > 0) {
    if (s.used == static_cast<int>(sizeof s.buf)) spool_flush();
    size_t k = std::min(n, sizeof s.buf - static_cast<size_t>(s.used));
    std::memcpy(s.buf + s.used, bytes, k);
    s.used += static_cast<int>(k);
    bytes += k;
    n -= k;
  }
}

void spool_close() {
  SpoolWriter& s = pdrv.spool;
  if (s.file >= 0) {
    // A failure here ends the pass like any write; the handle is let go first so that the
    // way out does not try again.
    int h = s.file;
    try {
      spool_flush();
    } catch (const SrvExit&) {
      pf_close(h);
      s.file = -1;
      throw;
    }
    s.file = -1;
    pf_close(h);
  }
  pf_delete(DL_FILE_NAME);
}

void spool_discard() {
  SpoolWriter& s = pdrv.spool;
  if (s.file >= 0) pf_close(s.file);
  s.file = -1;
  s.used = 0;
  pf_delete(SPOOL_FILE_NAME);
}
