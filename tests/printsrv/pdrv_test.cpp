// The printer drivers and the spool file: the exact bytes of small band sequences on each
// printer, the header fields, the failures that end vekband, and the raster payloads checked
// against netpbm's pbmtoepson and pbmtolj.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "printsrv/common/vmsg.h"
#include "printsrv/vekband/pdrv.h"
#include "srv_fixture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes& operator+=(Bytes& a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes rep(size_t n, uint8_t b) { return Bytes(n, b); }
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

const Bytes HEADER0 = {0, 0, 0, 0, 0, 0};
const Bytes CRLF = {0x0D, 0x0A};

Bytes eps_page_end(bool pin24, uint8_t mode = 'K') {
  Bytes b = pin24 ? Bytes{0x1B, 0x2A, 0x21, 0xD0, 0x07} : Bytes{0x1B, mode, 0xD0, 0x07};
  b += rep(pin24 ? 6000 : 2000, 0);
  b += CRLF;
  b += {0x1B, 0x33, 0x1B};
  return b;
}

// A band bitmap built dot by dot, as the rasteriser would leave it (colour and mark bits set
// too, which the drivers must ignore).
struct Band {
  std::unique_ptr<BandBuffer> b{new BandBuffer};
  explicit Band(int32_t width) {
    std::memset(b->pixel, 0x1E, sizeof b->pixel);  // white paper: colour 15, no ink
    b->width = width;
    b->top = 0;
  }
  void ink(int row, int c1, int c2) {
    for (int c = c1; c <= c2; c++) b->pixel[row][c] = 0x21;
  }
  void clear(int row, int c1, int c2) {
    for (int c = c1; c <= c2; c++) b->pixel[row][c] = 0x3E;
  }
};

class Pdrv : public SrvDirTest {
 protected:
  Bytes spool() {
    std::ifstream f(dir + "/VEK3PRN.RU~", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  bool exists(const char* name) { return fs::exists(dir + "/" + name); }
};

// Compares with the first differing offset in the message, so a failure shows where.
void expect_bytes(const Bytes& got, const Bytes& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  EXPECT_TRUE(got == want) << "sizes " << got.size() << " / " << want.size()
                           << ", first difference at offset " << i;
}

TEST_F(Pdrv, Eps9BlankBandsOneLineAndPageEnd) {
  pdrv_set_printer(PDRV_EPS9, 0);
  ASSERT_EQ(pdrv_page_begin(12), 1);
  pdrv_feed_blank_bands(2);
  Band line(12);
  line.ink(3, 2, 9);
  pdrv_band_out(*line.b);
  Band blank(12);
  pdrv_band_out(*blank.b);
  pdrv_page_end();
  spool_close();

  Bytes want = HEADER0;
  want += {0x1B, 0x33, 0x18, 0x0A, 0x0A};
  want += {0x1B, 0x4B, 0x0C, 0x00, 0, 0, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0, 0};
  want += CRLF;
  want += {0x1B, 0x4B, 0x0C, 0x00};
  want += rep(12, 0);
  want += CRLF;
  want += eps_page_end(false);
  expect_bytes(spool(), want);
}

TEST_F(Pdrv, Eps24FilledRectangleTakesTheTopEightDotsOfEachColumn) {
  pdrv_set_printer(PDRV_EPS24, 1);  // quality does not change the 24-pin mode
  srvmsg_set_dialog(2);
  ASSERT_EQ(pdrv_page_begin(10), 1);
  Band rect(10);
  for (int r = 2; r <= 5; r++) rect.ink(r, 4, 7);
  pdrv_band_out(*rect.b);
  pdrv_page_end();
  spool_close();

  Bytes want = {2, 0, 0, 0, 0, 0, 0x1B, 0x33, 0x08, 0x1B, 0x2A, 0x21, 0x0A, 0x00};
  for (int c = 0; c < 10; c++) want += {static_cast<uint8_t>(c >= 4 && c <= 7 ? 0x3C : 0), 0, 0};
  want += CRLF;
  want += eps_page_end(true);
  expect_bytes(spool(), want);
}

TEST_F(Pdrv, Lj2TextBoxRowByRow) {
  pdrv_set_printer(PDRV_LJ2, 0);
  srvmsg_set_dialog(1);
  ASSERT_EQ(pdrv_page_begin(12), 1);
  pdrv_feed_blank_bands(1);
  // A dark text box over columns 0..10 with a white stroke through row 4.
  Band box(12);
  for (int r = 0; r < 8; r++) box.ink(r, 0, 10);
  box.clear(4, 2, 8);
  pdrv_band_out(*box.b);
  pdrv_page_end();
  spool_close();

  Bytes want = {1, 0, 0, 0, 0, 0, 0x0A};
  for (int r = 0; r < 8; r++) {
    want += text("\x1b*rB\x1b*r0A\x1b*b2W");
    want += r == 4 ? Bytes{0xC0, 0x60} : Bytes{0xFF, 0xE0};
  }
  want += text("\x1b*rB");
  want += CRLF;
  expect_bytes(spool(), want);
}

// The graphics headers of the widths that show the count encoding and the LaserJet's last
// byte.
TEST_F(Pdrv, GraphicsHeadersByWidth) {
  struct Case {
    int16_t printer, quality;
    int32_t width;
    Bytes head;    // the bytes that open a band
    size_t body;   // bytes after the head up to CR LF (Epson) or the first row's bytes (LJ2)
  } cases[] = {
      {PDRV_EPS9, 0, 356, {0x1B, 0x4B, 0x64, 0x01}, 356},
      {PDRV_EPS9, 1, 356, {0x1B, 0x4C, 0x64, 0x01}, 356},
      {PDRV_EPS24, 0, 100, {0x1B, 0x2A, 0x21, 0x64, 0x00}, 300},
      {PDRV_EPS9, 0, 0, {0x1B, 0x4B, 0x00, 0x00}, 0},
      {PDRV_LJ2, 0, 440, text("\x1b*rB\x1b*r0A\x1b*b55W"), 55},
      {PDRV_LJ2, 0, 441, text("\x1b*rB\x1b*r0A\x1b*b56W"), 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "printer " << c.printer << " width " << c.width);
    pdrv_reset();
    pdrv_set_printer(c.printer, c.quality);
    ASSERT_EQ(pdrv_page_begin(c.width), 1);
    Band full(c.width);
    for (int r = 0; r < 8; r++) full.ink(r, 0, c.width - 1);
    pdrv_band_out(*full.b);
    spool_close();
    Bytes s = spool();
    size_t at = SPOOL_HEADER_SIZE + (c.printer == PDRV_LJ2 ? 0 : 3);
    ASSERT_GE(s.size(), at + c.head.size() + c.body);
    EXPECT_EQ(Bytes(s.begin() + at, s.begin() + at + c.head.size()), c.head);
    at += c.head.size();
    if (c.printer == PDRV_LJ2) {
      EXPECT_EQ(s[at + c.body - 2], 0xFF);
      EXPECT_EQ(s[at + c.body - 1], c.width % 8 ? 0x80 : 0xFF);  // 441: one pixel in bit 7
      EXPECT_EQ(s.size(), at + 8 * (c.head.size() + c.body) - c.head.size() + 4);
    } else {
      EXPECT_EQ(s.size(), at + c.body + 2);
      EXPECT_EQ(s[s.size() - 2], 0x0D);
      if (c.printer == PDRV_EPS24 && c.body) {
        EXPECT_EQ(Bytes(s.begin() + at, s.begin() + at + 3), (Bytes{0xFF, 0, 0}));
      }
    }
  }
}

TEST_F(Pdrv, Eps9QualityOneEndsThePageInItsOwnMode) {
  pdrv_set_printer(PDRV_EPS9, 1);
  ASSERT_EQ(pdrv_page_begin(4), 1);
  pdrv_page_end();
  spool_close();
  Bytes want = HEADER0;
  want += {0x1B, 0x33, 0x18};
  want += eps_page_end(false, 'L');
  expect_bytes(spool(), want);
}

TEST_F(Pdrv, UnknownPrinterCannotBeginAndCreatesNothing) {
  for (int16_t type : {int16_t{-1}, int16_t{3}, int16_t{-32768}}) {
    pdrv_set_printer(type, 0);
    EXPECT_EQ(pdrv_page_begin(100), 0);
    EXPECT_FALSE(exists("VEK3PRN.RU~"));
  }
}

TEST_F(Pdrv, PageBeginReplacesAnOldSpoolFileAndCloseDeletesTheDisplayList) {
  std::ofstream(dir + "/vek3prn.ru~") << "old contents that are longer than a page";
  std::ofstream(dir + "/prg.run") << "list";
  pdrv_set_printer(PDRV_LJ2, 0);
  ASSERT_EQ(pdrv_page_begin(8), 1);
  pdrv_page_end();
  spool_close();
  EXPECT_FALSE(exists("prg.run"));
  EXPECT_FALSE(exists("vek3prn.ru~"));
  Bytes want = HEADER0;
  want += CRLF;
  expect_bytes(spool(), want);
}

TEST_F(Pdrv, LargePagesGoThroughTheWriteBufferWhole) {
  pdrv_set_printer(PDRV_EPS24, 0);
  ASSERT_EQ(pdrv_page_begin(BAND_COLUMNS_MAX), 1);
  Band b(BAND_COLUMNS_MAX);
  b.ink(0, BAND_COLUMNS_MAX - 1, BAND_COLUMNS_MAX - 1);
  pdrv_band_out(*b.b);
  spool_close();
  Bytes s = spool();
  ASSERT_EQ(s.size(), 6u + 3 + 5 + 3u * BAND_COLUMNS_MAX + 2);
  EXPECT_EQ(s[9 + 3], 0x00);  // 32768 columns: lo 00, hi 80
  EXPECT_EQ(s[9 + 4], 0x80);
  EXPECT_EQ(s[s.size() - 5], 0x80);
}

// A pass that ends between bands (a bad record, a failure) keeps every band written so far.
TEST_F(Pdrv, EachDriverCallReachesTheFile) {
  pdrv_set_printer(PDRV_EPS9, 0);
  ASSERT_EQ(pdrv_page_begin(5), 1);
  EXPECT_EQ(spool().size(), 9u);
  pdrv_feed_blank_bands(2);
  EXPECT_EQ(spool().size(), 11u);
  Band b(5);
  pdrv_band_out(*b.b);
  EXPECT_EQ(spool().size(), 11u + 4 + 5 + 2);
  pdrv_page_end();
  EXPECT_EQ(spool().size(), 22u + 4 + 2000 + 2 + 3);
}

TEST_F(Pdrv, DiscardRemovesTheSpoolFile) {
  pdrv_set_printer(PDRV_EPS9, 0);
  ASSERT_EQ(pdrv_page_begin(8), 1);
  spool_discard();
  EXPECT_FALSE(exists("VEK3PRN.RU~"));
  EXPECT_EQ(pdrv.spool.file, -1);
}

// ---- Failures ------------------------------------------------------------------------------

int exit_code_of(void (*body)()) {
  try {
    body();
  } catch (const SrvExit& e) {
    return e.code;
  }
  return -1;
}

TEST_F(Pdrv, SpoolFileThatCannotBeCreatedEndsWith13) {
  fs::create_directory(dir + "/VEK3PRN.RU~");
  srvmsg_set_dialog(2);
  pdrv_set_printer(PDRV_EPS9, 0);
  EXPECT_EQ(exit_code_of([] { pdrv_page_begin(8); }), 13);
  EXPECT_EQ(captured, " No search file  (error open)\r\n");
  EXPECT_EQ(noted, ": cannot create VEK3PRN.RU~: access denied\n");  // the pass puts its name first
}

const PfHostOps* real_host;
PfHostOps full_disk;
ssize_t write_enospc(int fd, const void* buf, size_t n) {
  // The file takes its first 100 bytes, then the disk is full.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 100) {
    size_t room = 100 - static_cast<size_t>(st.st_size);
    return real_host->write(fd, buf, n < room ? n : room);
  }
  errno = ENOSPC;
  return -1;
}
int statvfs_full(const char* path, struct statvfs* st) {
  int r = real_host->statvfs(path, st);
  st->f_bavail = st->f_bfree = 0;
  return r;
}

TEST_F(Pdrv, FullDiskEndsWith17AndKeepsThePartWritten) {
  real_host = pf_host;
  full_disk = *pf_host;
  full_disk.write = write_enospc;
  full_disk.statvfs = statvfs_full;
  pf_host = &full_disk;
  srvmsg_set_dialog(1);
  pdrv_set_printer(PDRV_EPS9, 0);
  int code = exit_code_of([] {
    pdrv_page_begin(1000);
    Band b(1000);
    pdrv_band_out(*b.b);
    pdrv_band_out(*b.b);
    pdrv_page_end();
    spool_close();
  });
  pf_host = real_host;
  EXPECT_EQ(code, 17);
  EXPECT_EQ(spool().size(), 100u);
  EXPECT_EQ(captured.substr(0, 4), "\x20\x8d\xa5\x20");  // " Не " in CP866
  EXPECT_EQ(cp866_to_utf8(reinterpret_cast<const uint8_t*>(noted.c_str())),
            ": не удаётся записать VEK3PRN.RU~: диск заполнен\n");
}

TEST_F(Pdrv, WriteErrorWithSpaceLeftEndsWith13) {
  pf_host_fault_install('w', 1, EIO, true);
  pdrv_set_printer(PDRV_LJ2, 0);
  int code = exit_code_of([] {
    pdrv_page_begin(16);
    pdrv_page_end();
    spool_close();
  });
  pf_host_fault_clear();
  EXPECT_EQ(code, 13);
  EXPECT_TRUE(exists("VEK3PRN.RU~"));  // the part written stays
  EXPECT_EQ(noted, ": cannot write VEK3PRN.RU~: write error\n");
}

// ---- The raster payloads against netpbm ----------------------------------------------------

// Runs a netpbm tool on a PBM of the band's 8 rows (plus blank rows below up to `rows`);
// empty when the tool is missing.
Bytes netpbm(const std::string& dir, const std::string& tool, const Band& band, int32_t width,
             int rows) {
  std::string pbm = dir + "/band.pbm", out = dir + "/band.out";
  {
    std::ofstream f(pbm, std::ios::binary);
    f << "P4\n" << width << " " << rows << "\n";
    for (int r = 0; r < rows; r++)
      for (int32_t c0 = 0; c0 < width; c0 += 8) {
        uint8_t byte = 0;
        for (int32_t c = c0; c < c0 + 8 && c < width; c++)
          if (r < 8 && band_ink(*band.b, r, c)) byte |= static_cast<uint8_t>(0x80 >> (c - c0));
        f.put(static_cast<char>(byte));
      }
  }
  std::string cmd = tool + " '" + pbm + "' >'" + out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes after(const Bytes& s, const Bytes& marker, size_t n) {
  for (size_t i = 0; i + marker.size() <= s.size(); i++)
    if (std::equal(marker.begin(), marker.end(), s.begin() + i)) {
      size_t at = i + marker.size();
      if (at + n > s.size()) return {};
      return Bytes(s.begin() + at, s.begin() + at + n);
    }
  return {};
}

// The raster rows of a PCL stream: the data of every ESC *b <n> W, in order.
std::vector<Bytes> pcl_rows(const Bytes& v) {
  std::vector<Bytes> rows;
  for (size_t i = 0; i + 3 <= v.size();) {
    if (!(v[i] == 0x1B && v[i + 1] == '*' && v[i + 2] == 'b')) {
      i++;
      continue;
    }
    size_t p = i + 3, count = 0;
    while (p < v.size() && v[p] >= '0' && v[p] <= '9') count = count * 10 + (v[p++] - '0');
    if (p >= v.size()) break;
    if (v[p] != 'W') {
      i = p + 1;  // a mode, such as the compression (none)
      continue;
    }
    if (p + 1 + count > v.size()) break;
    rows.emplace_back(v.begin() + p + 1, v.begin() + p + 1 + count);
    i = p + 1 + count;
  }
  return rows;
}

TEST_F(Pdrv, RasterPayloadsMatchNetpbm) {
  const int32_t width = 37;
  Band band(width);
  std::mt19937 rng(1234);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < width; c++)
      if (rng() & 1) band.ink(r, c, c);
  band.ink(7, width - 1, width - 1);  // the last column and row carry ink

  // pbmtoepson writes ESC '*' 5 n lo hi and the same column bytes as ESC 'K'.
  Bytes epson = netpbm(dir, "pbmtoepson", band, width, 8);
  if (epson.empty()) GTEST_SKIP() << "netpbm is not installed";
  Bytes theirs = after(epson, {0x1B, 0x2A, 0x05, width, 0}, width);
  ASSERT_EQ(theirs.size(), static_cast<size_t>(width));

  for (int16_t printer : {PDRV_EPS9, PDRV_EPS24}) {
    pdrv_reset();
    pdrv_set_printer(printer, 0);
    ASSERT_EQ(pdrv_page_begin(width), 1);
    pdrv_band_out(*band.b);
    spool_close();
    Bytes s = spool();
    if (printer == PDRV_EPS9) {
      EXPECT_EQ(after(s, {0x1B, 0x4B, width, 0}, width), theirs);
    } else {
      Bytes ours = after(s, {0x1B, 0x2A, 0x21, width, 0}, 3 * width);
      ASSERT_EQ(ours.size(), 3u * width);
      for (int c = 0; c < width; c++) {
        EXPECT_EQ(ours[3 * c], theirs[c]) << "column " << c;
        EXPECT_EQ(ours[3 * c + 1] | ours[3 * c + 2], 0) << "column " << c;
      }
    }
  }

  // pbmtolj writes each row as ESC *b n W with its trailing zero bytes left out.
  Bytes lj = netpbm(dir, "pbmtolj", band, width, 8);
  ASSERT_FALSE(lj.empty());
  pdrv_reset();
  pdrv_set_printer(PDRV_LJ2, 0);
  ASSERT_EQ(pdrv_page_begin(width), 1);
  pdrv_band_out(*band.b);
  spool_close();
  Bytes s = spool();
  const size_t n = (width + 7) / 8;
  // Ours: 8 x (ESC *rB, ESC *r0A, ESC *b5W, 5 bytes) after the header.
  const size_t prefix = 4 + 5 + 5;
  ASSERT_EQ(s.size(), SPOOL_HEADER_SIZE + 8 * (prefix + n) + 4);
  std::vector<Bytes> theirs_rows = pcl_rows(lj);
  ASSERT_EQ(theirs_rows.size(), 8u);
  for (int r = 0; r < 8; r++) {
    size_t at = SPOOL_HEADER_SIZE + r * (prefix + n) + prefix;
    Bytes row = theirs_rows[r];
    row.resize(n, 0);
    EXPECT_EQ(Bytes(s.begin() + at, s.begin() + at + n), row) << "row " << r;
  }
}


// ---- The page as spool2png decodes it --------------------------------------------------------

// The decoded page as rows of '0' and '1'; empty when the tools are not there.
std::vector<std::string> decoded_page(const std::string& dir) {
  std::string tool = std::string(VOR_BINARY_DIR) + "/bin/spool2png";
  if (access(tool.c_str(), X_OK) != 0) return {};
  std::string cmd = "'" + tool + "' '" + dir + "/VEK3PRN.RU~' '" + dir + "/page.png' && pngtopnm '" +
                    dir + "/page.png' | pnmtoplainpnm >'" + dir + "/page.txt' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(dir + "/page.txt");
  std::string magic;
  long w = 0, h = 0;
  f >> magic >> w >> h;
  std::vector<std::string> rows(static_cast<size_t>(h));
  for (auto& r : rows) {
    char c;
    while (static_cast<long>(r.size()) < w && f >> c) r.push_back(c);
  }
  return rows;
}

TEST_F(Pdrv, DecodedPageShowsTheBandsOnEachPrinter) {
  const int32_t width = 21;
  Band a(width), b(width);
  a.ink(0, 0, 20);                               // a line
  for (int r = 2; r <= 5; r++) a.ink(r, 3, 9);   // a filled rectangle
  for (int r = 0; r < 8; r++) b.ink(r, 12, 20);  // a text box with a white stroke
  b.clear(4, 14, 18);
  std::vector<std::string> want;
  for (const Band* band : {&a, &b})
    for (int r = 0; r < 8; r++) {
      std::string row;
      for (int c = 0; c < width; c++) row.push_back(band_ink(*band->b, r, c) ? '1' : '0');
      want.push_back(row);
    }
  struct Case {
    int16_t printer;
    size_t top;     // rows the blank band's line feed moves the paper
    size_t width;   // LaserJet rows are whole bytes
  } cases[] = {{PDRV_EPS9, 8, 21}, {PDRV_EPS24, 8, 21}, {PDRV_LJ2, 12, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "printer " << c.printer);
    pdrv_reset();
    pdrv_set_printer(c.printer, 0);
    ASSERT_EQ(pdrv_page_begin(width), 1);
    pdrv_feed_blank_bands(1);
    pdrv_band_out(*a.b);
    pdrv_band_out(*b.b);
    pdrv_page_end();
    spool_close();
    std::vector<std::string> page = decoded_page(dir);
    if (page.empty()) GTEST_SKIP() << "spool2png or netpbm not there";
    ASSERT_GE(page.size(), c.top + 16);
    ASSERT_EQ(page[0].size(), c.width);
    for (size_t r = 0; r < page.size(); r++) {
      std::string expect(c.width, '0');
      if (r >= c.top && r < c.top + 16) expect.replace(0, width, want[r - c.top]);
      EXPECT_EQ(page[r], expect) << "row " << r;
    }
  }
}

}  // namespace
