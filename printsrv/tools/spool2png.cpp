// spool2png, a development tool beside the print server: decodes a spool file of vekband
// ("VEK3PRN.RU~") into a PNG of the page the printer would print, so that people and tests
// can look at a print without a printer. Reads the printer bytes as the printers do.
//
// The spool file (written by printsrv/vekband/pdrv.cpp, which describes it whole):
//
//   offset  size  field      meaning
//   0       2     dialog     dialog mode (not used here)
//   2       4     chunk end  must be 0 (no chunk area)
//   6       ...   printer    the printer bytes, decoded below
//
// Printer commands understood (anything else is reported with its offset):
//
//   Epson (9-pin, 24-pin)  CR; LF (down one line, back to the left margin); FF (the page ends;
//                          ESC '@' may follow); ESC '3' n (line spacing n/216 inch on the
//                          9-pin, n/180 on the 24-pin); ESC 'A' n (n/72, n/60); ESC '@';
//                          ESC 'K' / ESC 'L' lo hi (8-dot graphics); ESC '*' m lo hi (m 0..7
//                          8-dot, m 32, 33, 38, 39, 40 24-dot graphics)
//   LaserJet               CR, LF (one line, 1/6 inch unless ESC &l#D), ESC E, ESC &l#E,
//                          ESC &l#D, ESC *t#R (75, 100, 150, 300 dpi; 75 at the start),
//                          ESC *r#A, ESC *rB, ESC *rC, ESC *b0M, ESC *b#Y, ESC *b#W
//
// The image has one pixel per dot: Epson rows at the head's vertical dot pitch (1/72 inch on
// the 9-pin, 1/180 on the 24-pin), columns as they come whatever the horizontal density;
// LaserJet rows and columns at the raster resolution. It covers the paper from the top down
// to where the paper stands at the end (and every printed dot), and is as wide as the widest
// graphics line that prints a dot (or, for a blank page, the widest line). Black ink on white.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "printsrv/vekband/pdrv.h"

namespace {

constexpr uint8_t ESC = 0x1B, CR = 0x0D, LF = 0x0A, FF = 0x0C;
// Bounds for a damaged stream: a page of at most this many dot rows and columns.
constexpr long S2P_MAX_ROWS = 1L << 19, S2P_MAX_COLUMNS = 1L << 19;
constexpr long S2P_MAX_FILE = 256L << 20;

enum S2pPrinter : int { S2P_UNKNOWN = -1, S2P_EPS9 = PDRV_EPS9, S2P_EPS24 = PDRV_EPS24,
                        S2P_LJ2 = PDRV_LJ2 };

struct S2pPage {
  std::vector<std::vector<uint8_t>> rows;  // 1 = ink; rows without ink may stay short
  long height;                             // rows the paper moved through
  long width_ink, width_any;               // widest graphics line with ink, and of all
  std::string error;
};

void s2p_dot(S2pPage& pg, long row, long column) {
  if ((long)pg.rows.size() <= row) pg.rows.resize(static_cast<size_t>(row) + 1);
  std::vector<uint8_t>& r = pg.rows[static_cast<size_t>(row)];
  if ((long)r.size() <= column) r.resize(static_cast<size_t>(column) + 1, 0);
  r[static_cast<size_t>(column)] = 1;
}

bool s2p_fail(S2pPage& pg, size_t at, const char* what) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "offset %zu: %s", at + SPOOL_HEADER_SIZE, what);
  pg.error = buf;
  return false;
}

void s2p_line_width(S2pPage& pg, long columns, bool ink) {
  if (columns > pg.width_any) pg.width_any = columns;
  if (ink && columns > pg.width_ink) pg.width_ink = columns;
}

// ---- Epson ---------------------------------------------------------------------------------

bool s2p_epson(const uint8_t* p, size_t n, bool pin24, S2pPage& pg) {
  // Vertical positions in the printer's line-spacing unit; a dot row is `pitch` units.
  const long unit_pitch = pin24 ? 1 : 3;
  long y = 0, spacing = pin24 ? 30 : 36, x = 0;
  for (size_t i = 0; i < n;) {
    uint8_t c = p[i];
    if (c == CR) {
      x = 0;
      i++;
    } else if (c == LF) {
      // An Epson line feed also takes the head back to the left margin.
      y += spacing;
      x = 0;
      i++;
    } else if (c == FF) {
      // The page ends: the paper stands at the end of the sheet, which is not known here.
      if (i + 1 < n && !(n - i == 3 && p[i + 1] == ESC && p[i + 2] == '@'))
        return s2p_fail(pg, i + 1, "a second page");
      break;
    } else if (c != ESC) {
      return s2p_fail(pg, i, "a byte outside a printer command");
    } else if (i + 1 >= n) {
      return s2p_fail(pg, i, "ESC at the end of the stream");
    } else if (p[i + 1] == '@') {
      spacing = pin24 ? 30 : 36;
      i += 2;
    } else if (p[i + 1] == '3' || p[i + 1] == 'A') {
      if (i + 2 >= n) return s2p_fail(pg, i, "line spacing without its value");
      // ESC 'A' n is n/72 inch on the 9-pin, n/60 on the 24-pin: three units either way.
      spacing = p[i + 1] == '3' ? p[i + 2] : 3 * p[i + 2];
      i += 3;
    } else if (p[i + 1] == 'K' || p[i + 1] == 'L' || p[i + 1] == '*') {
      int mode = -1;
      size_t at = i + 2;
      if (p[i + 1] == '*') {
        if (at >= n) return s2p_fail(pg, i, "ESC '*' without its mode");
        mode = p[at++];
      }
      int per_column;
      long dot_pitch;  // units from one dot of a column to the next
      if (mode < 0 || mode <= 7) {
        per_column = 1;
        dot_pitch = 3;
      } else if (mode == 32 || mode == 33 || mode == 38 || mode == 39 || mode == 40) {
        if (!pin24) return s2p_fail(pg, i, "24-dot graphics on a 9-pin printer");
        per_column = 3;
        dot_pitch = 1;
      } else {
        return s2p_fail(pg, i, "unknown graphics mode");
      }
      if (at + 2 > n) return s2p_fail(pg, i, "graphics without its column count");
      long columns = p[at] | (p[at + 1] << 8);
      at += 2;
      if (static_cast<size_t>(columns) * per_column > n - at)
        return s2p_fail(pg, i, "graphics cut short by the end of the stream");
      if (x + columns > S2P_MAX_COLUMNS || (y + 24 * dot_pitch) / unit_pitch > S2P_MAX_ROWS)
        return s2p_fail(pg, i, "page too large");
      bool ink = false;
      for (long col = 0; col < columns; col++) {
        for (int b = 0; b < per_column; b++) {
          uint8_t v = p[at++];
          for (int bit = 0; bit < 8; bit++)
            if (v & (0x80 >> bit)) {
              long dot = b * 8 + bit;
              s2p_dot(pg, (y + dot * dot_pitch) / unit_pitch, x + col);
              ink = true;
            }
        }
      }
      x += columns;
      s2p_line_width(pg, x, ink);
      i = at;
    } else {
      return s2p_fail(pg, i, "unknown ESC command");
    }
    if (y / unit_pitch > S2P_MAX_ROWS) return s2p_fail(pg, i, "page too long");
  }
  pg.height = y / unit_pitch;
  return true;
}

// ---- LaserJet ------------------------------------------------------------------------------

bool s2p_pcl(const uint8_t* p, size_t n, S2pPage& pg) {
  // Vertical positions in 1/600 inch, so that lines and raster rows of every resolution meet.
  long y = 0, line = 100, row_height = 8;
  for (size_t i = 0; i < n;) {
    uint8_t c = p[i];
    if (c == CR) {
      i++;
      continue;
    }
    if (c == LF) {
      y += line;
      i++;
      continue;
    }
    if (c != ESC) return s2p_fail(pg, i, "a byte outside a printer command");
    size_t start = i++;
    if (i >= n) return s2p_fail(pg, start, "ESC at the end of the stream");
    if (p[i] == 'E') {
      line = 100;
      row_height = 8;
      i++;
      continue;
    }
    uint8_t family = p[i++];
    if (family != '*' && family != '&') return s2p_fail(pg, start, "unknown ESC command");
    if (i >= n) return s2p_fail(pg, start, "command cut short");
    uint8_t group = p[i++];
    // Parameters: a value (digits) and a letter, lower case while more follow.
    for (;;) {
      long value = 0;
      bool digits = false;
      while (i < n && p[i] >= '0' && p[i] <= '9') {
        if (value < 100000000) value = value * 10 + (p[i] - '0');
        digits = true;
        i++;
      }
      if (i >= n) return s2p_fail(pg, start, "command cut short");
      uint8_t term = p[i++];
      bool last = term >= 'A' && term <= 'Z';
      uint8_t t = static_cast<uint8_t>(last ? term : term - 'a' + 'A');
      if (!last && !(term >= 'a' && term <= 'z')) return s2p_fail(pg, start, "bad parameter");
      if (family == '*' && group == 'b' && t == 'W') {
        if (static_cast<size_t>(value) > n - i) return s2p_fail(pg, start, "raster row cut short");
        long row = y / row_height;
        if (row > S2P_MAX_ROWS || value * 8 > S2P_MAX_COLUMNS) return s2p_fail(pg, start, "page too large");
        bool ink = false;
        for (long b = 0; b < value; b++)
          for (int bit = 0; bit < 8; bit++)
            if (p[i + b] & (0x80 >> bit)) {
              s2p_dot(pg, row, b * 8 + bit);
              ink = true;
            }
        s2p_line_width(pg, value * 8, ink);
        i += static_cast<size_t>(value);
        y += row_height;
      } else if (family == '*' && group == 'b' && t == 'Y') {
        y += value * row_height;
      } else if (family == '*' && group == 'b' && t == 'M') {
        if (value != 0) return s2p_fail(pg, start, "compressed raster rows");
      } else if (family == '*' && group == 't' && t == 'R') {
        if (value != 75 && value != 100 && value != 150 && value != 300)
          return s2p_fail(pg, start, "unknown raster resolution");
        row_height = 600 / value;
      } else if (family == '*' && group == 'r' && (t == 'A' || t == 'B' || t == 'C')) {
        // Raster graphics start at the left edge (0) or the cursor (1); both are column 0 here.
      } else if (family == '&' && group == 'l' && t == 'D' && digits && value > 0 && value <= 48) {
        line = 600 / value;
      } else if (family == '&' && group == 'l' && t == 'E') {
        // The top margin moves text, not raster rows placed from the top of the page.
      } else {
        return s2p_fail(pg, start, "unknown printer command");
      }
      if (y / row_height > S2P_MAX_ROWS) return s2p_fail(pg, start, "page too long");
      if (last) break;
    }
  }
  pg.height = y / row_height;
  return true;
}

// The printer a stream was written for, from its first command.
S2pPrinter s2p_detect(const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 2 < n; i++) {
    if (p[i] != ESC) continue;
    uint8_t a = p[i + 1], b = p[i + 2];
    if (a == 'A' || a == '@') continue;  // on both Epson heads alike
    if (a == '3') return b == 8 ? S2P_EPS24 : S2P_EPS9;
    if (a == 'K' || a == 'L') return S2P_EPS9;
    if (a == '*' && (b == 'r' || b == 'b' || b == 't')) return S2P_LJ2;
    if (a == '*') return b >= 32 ? S2P_EPS24 : S2P_EPS9;
    if (a == 'E' || a == '&') return S2P_LJ2;
    return S2P_UNKNOWN;
  }
  return S2P_UNKNOWN;
}

bool s2p_write_png(const char* path, const S2pPage& pg, long width, long height) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> packed(static_cast<size_t>((width + 7) / 8));
  if (setjmp(png_jmpbuf(png))) {  // libpng reports its failures by longjmp
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (long r = 0; r < height; r++) {
    std::fill(packed.begin(), packed.end(), 0xFF);  // white paper: gray 1
    if (r < static_cast<long>(pg.rows.size())) {
      const std::vector<uint8_t>& row = pg.rows[static_cast<size_t>(r)];
      for (long c = 0; c < width && c < static_cast<long>(row.size()); c++)
        if (row[static_cast<size_t>(c)]) packed[static_cast<size_t>(c / 8)] &= static_cast<uint8_t>(~(0x80 >> (c % 8)));
    }
    png_write_row(png, packed.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

void s2p_usage() {
  std::fputs(
      "spool2png: decodes a print server spool file (VEK3PRN.RU~) into a PNG of the printed\n"
      "page. A development tool of this system, not one of its eight programs.\n"
      "usage: spool2png [-P0|-P1|-P2] <spool file> <png file>\n"
      "  -P#  the printer the file was written for (0 Eps9, 1 Eps24, 2 LJ2); by default the\n"
      "       file's first command tells\n"
      "exit codes: 0 written, 1 usage, 2 the spool file cannot be read or decoded, 3 the PNG\n"
      "cannot be written\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  S2pPrinter printer = S2P_UNKNOWN;
  std::vector<const char*> names;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] == '-' && (a[1] == 'P' || a[1] == 'p') && a[2] >= '0' && a[2] <= '2' && !a[3]) {
      printer = static_cast<S2pPrinter>(a[2] - '0');
    } else if (a[0] == '-') {
      s2p_usage();
      return 1;
    } else {
      names.push_back(a);
    }
  }
  if (names.size() != 2) {
    s2p_usage();
    return 1;
  }
  FILE* f = std::fopen(names[0], "rb");
  if (!f) {
    std::fprintf(stderr, "spool2png: %s: %s\n", names[0], std::strerror(errno));
    return 2;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.insert(data.end(), buf, buf + got);
    if (data.size() > static_cast<size_t>(S2P_MAX_FILE)) break;
  }
  bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (read_error || data.size() > static_cast<size_t>(S2P_MAX_FILE)) {
    std::fprintf(stderr, "spool2png: %s: %s\n", names[0], read_error ? "read error" : "too large");
    return 2;
  }
  if (data.size() < static_cast<size_t>(SPOOL_HEADER_SIZE)) {
    std::fprintf(stderr, "spool2png: %s: shorter than the spool header\n", names[0]);
    return 2;
  }
  if (data[2] | data[3] | data[4] | data[5]) {
    std::fprintf(stderr, "spool2png: %s: the header announces a chunk area\n", names[0]);
    return 2;
  }
  const uint8_t* body = data.data() + SPOOL_HEADER_SIZE;
  size_t n = data.size() - SPOOL_HEADER_SIZE;
  if (printer == S2P_UNKNOWN) printer = s2p_detect(body, n);
  if (printer == S2P_UNKNOWN) {
    std::fprintf(stderr, "spool2png: %s: no printer command tells the printer; give -P#\n", names[0]);
    return 2;
  }
  S2pPage pg{{}, 0, 0, 0, {}};
  bool ok = printer == S2P_LJ2 ? s2p_pcl(body, n, pg) : s2p_epson(body, n, printer == S2P_EPS24, pg);
  if (!ok) {
    std::fprintf(stderr, "spool2png: %s: %s\n", names[0], pg.error.c_str());
    return 2;
  }
  long width = pg.width_ink ? pg.width_ink : pg.width_any;
  long height = pg.height > static_cast<long>(pg.rows.size()) ? pg.height : static_cast<long>(pg.rows.size());
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (!s2p_write_png(names[1], pg, width, height)) {
    std::fprintf(stderr, "spool2png: %s: cannot be written\n", names[1]);
    return 3;
  }
  return 0;
}
