// vekband in-process: small display lists replayed band by band into the spool file, read
// back as a page of dots; the band walk (blank bands fed, coloured backgrounds, tall and wide
// pages), the style write-back, Esc and Ctrl-Break between bands, exit codes and the deletion
// of the display list.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"
#include "printsrv/common/dlist.h"
#include "printsrv/common/vmsg.h"
#include "printsrv/vekband/pdrv.h"
#include "printsrv/vekband/vekband.h"
#include "srv_fixture.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<int16_t>;

uint16_t esc_key() { return 0x011B; }
uint16_t esc_waiting() { return 0x011B; }
bool break_now() { return true; }

struct Header {
  int16_t printer = 0, quality = 0, landscape = 0, background = -1, dialog = 0, foreground = 0;
  int16_t x1 = 0, y1 = 0, x2 = 63, y2 = 40;
};

// The printed page read back from an Epson 9-pin spool file: one string of dots per row.
struct Page {
  std::vector<std::string> rows;
  int leading_feeds = 0;  // line feeds before the first graphics line
  int bands = 0;          // graphics lines, the page end's blank line not counted
  int feeds = 0;
  bool ended = false;     // the page end came last
  bool ink(int x, int y) const {
    return y < static_cast<int>(rows.size()) && x < static_cast<int>(rows[y].size()) && rows[y][x] == 'X';
  }
};

class Vekband : public SrvDirTest {
 protected:
  std::unique_ptr<VekbandContext> ctx{new VekbandContext};
  VekbandContext& vb = *ctx;

  void SetUp() override {
    SrvDirTest::SetUp();
    vekband_context_init(vb);
  }

  static void put(std::string& s, int16_t w) {
    s += static_cast<char>(static_cast<uint16_t>(w) & 0xFF);
    s += static_cast<char>(static_cast<uint16_t>(w) >> 8);
  }
  void write_list(const Header& h, const Words& records, const std::string& name = "prg.run") {
    std::string s(DL_TAG, 10);
    for (int16_t w : {h.printer, h.quality, h.landscape, h.background, h.dialog, h.foreground,
                      h.x1, h.y1, h.x2, h.y2})
      put(s, w);
    for (int16_t w : records) put(s, w);
    write_file(name, s);
  }
  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  std::string read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  int run(std::vector<std::string> args = {"vekband", "L", "prg.run"}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return rast_main(vb, static_cast<int>(argv.size()), argv.data());
  }

  Page decode_eps9() {
    Page p;
    std::string s = read_file(SPOOL_FILE_NAME);
    EXPECT_GE(s.size(), 9u);
    if (s.size() < 9) return p;
    EXPECT_EQ(s.substr(6, 3), std::string("\x1b\x33\x18", 3));
    size_t i = 9;
    auto u = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    while (i < s.size()) {
      if (u(i) == 0x0A) {
        if (p.bands == 0) p.leading_feeds++;
        p.feeds++;
        for (int r = 0; r < 8; r++) p.rows.emplace_back();
        i++;
      } else if (i + 3 < s.size() && u(i) == 0x1B && (u(i + 1) == 'K' || u(i + 1) == 'L')) {
        size_t n = u(i + 2) | (u(i + 3) << 8);
        i += 4;
        if (i + n + 2 > s.size()) break;
        if (n == PDRV_PAGE_END_COLUMNS && s.substr(i + n + 2) == "\x1b\x33\x1b") {
          p.ended = true;
          break;
        }
        for (int r = 0; r < 8; r++) {
          std::string row;
          for (size_t c = 0; c < n; c++) row += (u(i + c) & (0x80 >> r)) ? 'X' : '.';
          p.rows.push_back(row);
        }
        EXPECT_EQ(s.substr(i + n, 2), "\r\n");
        i += n + 2;
        p.bands++;
      } else {
        ADD_FAILURE() << "unexpected byte at " << i;
        break;
      }
    }
    return p;
  }
};

TEST_F(Vekband, CommandLineAndMissingFiles) {
  write_list(Header{}, {});
  EXPECT_EQ(run({"vekband"}), 3);
  EXPECT_EQ(run({"vekband", "X", "prg.run"}), 3);
  EXPECT_EQ(run({"vekband", "L", "prg.run", "more"}), 3);
  EXPECT_EQ(run({"vekband", "L", "none.run"}), 13);
  write_file("short.run", "VRDN$OKTA");
  EXPECT_EQ(run({"vekband", "L", "short.run"}), 13);
  EXPECT_TRUE(fs::exists("prg.run"));
  EXPECT_FALSE(fs::exists(SPOOL_FILE_NAME));
  EXPECT_EQ(captured, "");  // messages are off until a header says otherwise
}

TEST_F(Vekband, HeaderOnlyOnWhitePaperFeeds250BandsAndWritesOne) {
  Header h;
  h.x2 = 355;
  h.y2 = 426;
  write_list(h, {});
  ASSERT_EQ(run(), 0);
  std::string want("\0\0\0\0\0\0\x1b\x33\x18", 9);
  want += std::string(250, '\n');
  want += std::string("\x1b\x4b\x64\x01", 4) + std::string(356, '\0') + "\r\n";
  want += std::string("\x1b\x4b\xd0\x07", 4) + std::string(2000, '\0') + "\r\n\x1b\x33\x1b";
  EXPECT_EQ(read_file(SPOOL_FILE_NAME), want);
  EXPECT_FALSE(fs::exists("prg.run"));
}

TEST_F(Vekband, InkOnlyInBandTenOnTheTwentyFourPin) {
  Header h;
  h.printer = 1;
  h.x2 = 99;
  h.y2 = 1097;
  write_list(h, {DL_MOVE, 3, 85, DL_LINE, 9, 85, -1});
  ASSERT_EQ(run(), 0);
  std::string s = read_file(SPOOL_FILE_NAME);
  std::string want("\0\0\0\0\0\0\x1b\x33\x08", 9);
  want += std::string(10, '\n');
  want += std::string("\x1b\x2a\x21\x64\x00", 5);
  ASSERT_GE(s.size(), want.size() + 300);
  EXPECT_EQ(s.substr(0, want.size()), want);
  // Row 85 is band row 5 (bit 2) of columns 3..8.
  EXPECT_EQ(static_cast<uint8_t>(s[want.size() + 3 * 3]), 0x04);
  EXPECT_EQ(static_cast<uint8_t>(s[want.size() + 3 * 9]), 0x00);
  // The end mark stops the walk after the band: the page end follows at once.
  EXPECT_EQ(s.substr(want.size() + 300, 7), std::string("\r\n\x1b\x2a\x21\xd0\x07", 7));
}

TEST_F(Vekband, ColouredBackgroundPrintsEveryBand) {
  Header h;
  h.background = 0;
  h.y2 = 40;
  write_list(h, {});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.feeds, 0);
  EXPECT_EQ(p.bands, 6);  // rows 0..39 and the band that reaches the page's end
  for (int y = 0; y < 40; y++) EXPECT_EQ(p.rows[y], std::string(64, 'X')) << y;
  for (int y = 40; y < 48; y++) EXPECT_EQ(p.rows[y], std::string(64, '.')) << y;
}

TEST_F(Vekband, BlankRunsBetweenBandsWithInk) {
  Header h;
  h.y2 = 200;
  // Ink in bands 1 and 5: three blank bands between go out as two feeds and one blank band.
  write_list(h, {DL_POINT, 1, 9, DL_POINT, 2, 41});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  EXPECT_EQ(p.leading_feeds, 1);
  EXPECT_EQ(p.feeds, 3);
  EXPECT_EQ(p.bands, 3);
  EXPECT_TRUE(p.ink(1, 9));
  EXPECT_TRUE(p.ink(2, 41));
}

TEST_F(Vekband, PageStartingBelowTheTopRowKeepsItsRowsOnPaper) {
  Header h;
  h.y1 = 20;  // an origin given with -G
  h.y2 = 100;
  // Band 2 (rows 16..23) and band 4 (rows 32..39): on DOS the band stayed at row 20 after the
  // feeds and the later band missed rows 32..35.
  write_list(h, {DL_POINT, 3, 21, DL_POINT, 4, 33});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  EXPECT_EQ(p.leading_feeds, 2);
  EXPECT_TRUE(p.ink(3, 21));
  EXPECT_TRUE(p.ink(4, 33));
  EXPECT_EQ(p.feeds, 2);
}

TEST_F(Vekband, LineBeforeAnyMoveStartsAtTheSamePointInEveryBand) {
  Header h;
  write_list(h, {DL_LINE, 0, 39, -1, DL_MOVE, 60, 30});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  for (int y = 0; y < 39; y++) EXPECT_TRUE(p.ink(0, y)) << y;  // (0,0) to (0,39), unbroken
  EXPECT_FALSE(p.ink(60, 30));
}

TEST_F(Vekband, DashedLineGoesOnAcrossBands) {
  Header h;
  write_list(h, {DL_MOVE, 5, 0, DL_LINE, 5, 32, static_cast<int16_t>(0xFFF0)});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  std::string column;
  for (int y = 0; y < 32; y++) column += p.ink(5, y) ? 'X' : '.';
  EXPECT_EQ(column, "....XXXXXXXXXXXX....XXXXXXXXXXXX");
}

TEST_F(Vekband, LineFromARectangleCornerIsMarkedFromThatCorner) {
  Header h;
  h.y2 = 200;
  write_list(h, {DL_RECT, 0, 100, 10, 110, 0, -1, DL_LINE, 50, 20, -1});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  int inked = 0;
  for (int y = 56; y < 64; y++)
    for (int x = 0; x < 64; x++) inked += p.ink(x, y);
  EXPECT_GT(inked, 0);  // the middle of the line, far from both the M point and its end
}

TEST_F(Vekband, OpcodesOutsideTheTableEndWithCodeTwo) {
  for (int16_t op : {int16_t{23}, int16_t{-1}}) {
    write_list(Header{}, {DL_POINT, 1, 1, op});
    EXPECT_EQ(run(), 2) << op;
    EXPECT_TRUE(fs::exists("prg.run"));
  }
  Header h;
  h.dialog = 2;
  write_list(h, {99});
  EXPECT_EQ(run(), 2);
  EXPECT_NE(captured.find(" Unknown command in line "), std::string::npos);
}

// A list cut anywhere but between two records is damaged, not a shorter picture: the pass
// fails with code 2 before any band, says where on stderr, and keeps the list as it was.
TEST_F(Vekband, ListCutInsideARecordFailsAndStays) {
  Words records = {DL_POINT, 3, 3, DL_LINE, 5, 9, -1, DL_POLYGON, 2, 9, 1, -1, 1, 9, -1, 1,
                   DL_TEXT, 2, 2, 0, 20, 8, 6, 2, DL_MOVE, 4, 4, DL_LINE, 14, 4, DL_STYLE, 255,
                   DL_FONT, DL_RECT, 0, 0, 9, 9, 0, -1};
  std::vector<size_t> ends = {30};  // byte offsets at which a record ends
  for (size_t words : {3, 4, 9, 14, 2, 1, 7}) ends.push_back(ends.back() + 2 * words);
  write_list(Header{}, records, "whole.run");
  std::string whole = read_file("whole.run");
  ASSERT_EQ(whole.size(), ends.back());
  for (size_t cut = DL_HEADER_SIZE; cut <= whole.size(); cut++) {
    SCOPED_TRACE(cut);
    bool at_end = std::find(ends.begin(), ends.end(), cut) != ends.end();
    write_file("prg.run", whole.substr(0, cut));
    vekband_context_init(vb);
    pdrv_reset();
    noted.clear();
    EXPECT_EQ(run(), at_end ? 0 : 2);
    EXPECT_EQ(fs::exists("prg.run"), !at_end);
    if (!at_end) {
      EXPECT_EQ(read_file("prg.run"), whole.substr(0, cut));
      EXPECT_NE(noted.find("prg.run, byte "), std::string::npos) << noted;
      EXPECT_NE(noted.find(": the record is cut short by the end of the file\n"), std::string::npos) << noted;
    }
  }
}

TEST_F(Vekband, EscBetweenBandsEndsThePage) {
  Header h;
  h.background = 0;
  write_list(h, {});
  vb.key_peek = esc_waiting;
  vb.key_read = esc_key;
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  EXPECT_EQ(p.bands, 1);
  EXPECT_TRUE(p.ended);
  EXPECT_FALSE(fs::exists("prg.run"));
}

TEST_F(Vekband, CtrlBreakRemovesBothFiles) {
  write_list(Header{}, {DL_POINT, 1, 1});
  vb.break_poll = break_now;
  EXPECT_EQ(run(), SRV_EXIT_BREAK);
  EXPECT_FALSE(fs::exists("prg.run"));
  EXPECT_FALSE(fs::exists(SPOOL_FILE_NAME));
}

TEST_F(Vekband, UnknownPrinter) {
  Header h;
  h.printer = 5;
  write_list(h, {});
  EXPECT_EQ(run(), 10);  // messages off: no prompt
  EXPECT_FALSE(fs::exists(SPOOL_FILE_NAME));
  EXPECT_TRUE(fs::exists("prg.run"));
  h.dialog = 1;
  write_list(h, {});
  srvmsg.read_key = esc_key;
  EXPECT_EQ(run(), 10);
  EXPECT_NE(captured.find(reinterpret_cast<const char*>(srvmsg_text(SRVMSG_PRINTER_ERROR))),
            std::string::npos);
}

TEST_F(Vekband, RowsFarDownAndColumnsFarRightArePrinted) {
  Header h;
  h.y2 = 1990;  // a page DOS's table held: a dot below row 1800 was never marked there
  write_list(h, {DL_POINT, 10, 1850});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  EXPECT_EQ(p.leading_feeds, 231);
  EXPECT_TRUE(p.ink(10, 1850));

  h.x2 = 4999;
  h.y2 = 4000;
  write_list(h, {DL_POINT, 4000, 3001, DL_MOVE, 4990, 3990, DL_LINE, 4999, 3999, -1});
  ASSERT_EQ(run(), 0);
  p = decode_eps9();
  EXPECT_EQ(p.leading_feeds, 375);
  EXPECT_TRUE(p.ink(4000, 3001));
  EXPECT_TRUE(p.ink(4995, 3995));
  EXPECT_EQ(p.rows[3001].size(), 5000u);
}

TEST_F(Vekband, RecolouringHoldsForTheFirstBandToo) {
  Header h;
  h.background = 0;
  h.y2 = 16;
  write_list(h, {DL_RECOLOUR, 0, 6});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  EXPECT_EQ(p.rows[0].substr(0, 8), "X.X.X.X.");
  EXPECT_EQ(p.rows[8].substr(0, 8), "X.X.X.X.");
}

TEST_F(Vekband, HeaderSelectsColourSetAndTurnsPatternsForLandscape) {
  struct Case {
    int16_t quality, landscape;
    Words records;
    const char* row0;
    const char* row5;
  } cases[] = {
      {1, 0, {DL_COLOUR, 6}, "XX..XX..XX..XX..", "..XX..XX..XX..XX"},
      {0, 0, {DL_COLOUR, 6}, "X.X.X.X.X.X.X.X.", ".X.X.X.X.X.X.X.X"},
      // Fill pattern 3 (upper half of the rows) becomes the left half of the columns.
      {0, 1, {DL_COLOUR, 0, DL_PATTERN, 3}, "XXXX....XXXX....", "XXXX....XXXX...."},
      // An N record after the header is taken as it comes.
      {0, 1, {DL_COLOUR, 0, DL_PATTERN, 11, DL_USER_PATTERN, 3, -1, -1, -1, -1, 0, 0, 0, 0,
              -1, -1, -1, -1, 0, 0, 0, 0}, "XXXXXXXXXXXXXXXX", "................"},
  };
  for (const Case& c : cases) {
    Header h;
    h.quality = c.quality;
    h.landscape = c.landscape;
    Words w = c.records;
    w.insert(w.end(), {DL_RECT, 0, 0, 40, 7, 1, -1});
    write_list(h, w);
    vekband_context_init(vb);
    pdrv_reset();
    ASSERT_EQ(run(), 0);
    Page p = decode_eps9();
    EXPECT_EQ(p.rows[0].substr(0, 16), c.row0) << c.quality << c.landscape;
    EXPECT_EQ(p.rows[5].substr(0, 16), c.row5) << c.quality << c.landscape;
  }
}

TEST_F(Vekband, TextBoxAndStrokes) {
  Header h;
  write_list(h, {DL_FILL_COLOUR, 0, DL_TEXT, 2, 2, 0, 20, 8, 6, 2, DL_MOVE, 4, 4, DL_LINE, 14, 4});
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  EXPECT_TRUE(p.ink(3, 3));    // the black box
  EXPECT_FALSE(p.ink(6, 4));   // the stroke shows white on it
  EXPECT_TRUE(p.ink(16, 4));
}

TEST_F(Vekband, StylesOfTheMarkingReplayAndTheFillColourRecord) {
  Header h;
  h.foreground = 3;
  write_list(h, {DL_COLOUR, -1, DL_FILL_COLOUR, -1, DL_RECT, 0, 0, 20, 7, 1, -1});
  ASSERT_EQ(run(), 0);  // the colour becomes the foreground, 3: 7777 / BBBB / EEEE rows
  Page p = decode_eps9();
  EXPECT_EQ(p.rows[0].substr(0, 8), ".XXX.XXX");
  EXPECT_EQ(p.rows[1].substr(0, 8), "X.XXX.XX");
}


// A page of every kind of record, half a megabyte of display list, made by a fixed generator:
// dashed lines, arcs and sectors crossing many bands, fills, text boxes, polygons large and
// small, patterns and write modes. Its spool file is the one vekband wrote when it read the
// list whole, so a reader that takes the list piece by piece must give the same bytes.
Words large_page_records() {
  Words w;
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int16_t>((seed >> 8) % static_cast<uint32_t>(n));
  };
  auto coord = [&](int n) { return static_cast<int16_t>(next(n + 40) - 20); };
  auto style = [&]() { return next(3) == 0 ? int16_t{-1} : static_cast<int16_t>(next(65536) - 32768); };
  for (int i = 0; i < 25000; i++) {
    switch (next(12)) {
      case 0: w.insert(w.end(), {DL_MOVE, coord(160), coord(120)}); break;
      case 1: case 2: w.insert(w.end(), {DL_LINE, coord(160), coord(120), style()}); break;
      case 3:
        w.insert(w.end(), {DL_ARC, coord(160), coord(120), next(40), next(40), next(361), next(361), style()});
        break;
      case 4:
        w.insert(w.end(), {DL_PIE, coord(160), coord(120), next(30), next(30), next(361), next(361), style(),
                           next(4) == 0, style(), style()});
        break;
      case 5:
        w.insert(w.end(), {DL_RECT, coord(160), coord(120), coord(160), coord(120), next(4) == 0, style()});
        break;
      case 6: w.insert(w.end(), {DL_POINT, coord(160), coord(120)}); break;
      case 7: {
        static const int16_t ops[] = {DL_COLOUR, DL_FILL_COLOUR, DL_PATTERN, DL_WRITE_MODE, DL_STYLE, DL_GSET};
        int16_t op = ops[next(6)];
        w.insert(w.end(), {op, op == DL_STYLE ? style() : next(17)});
        break;
      }
      case 8: {
        int n = 3 + next(8);
        w.insert(w.end(), {DL_POLYGON, static_cast<int16_t>(n)});
        for (int j = 0; j < n; j++) w.insert(w.end(), {coord(160), coord(120), style()});
        w.push_back(next(4) == 0);
        break;
      }
      case 9: {
        int n = next(12);
        w.insert(w.end(), {DL_TEXT, coord(160), coord(120), next(2), next(40), next(12), next(12),
                           static_cast<int16_t>(n)});
        for (int j = 0; j < n; j++) w.insert(w.end(), {next(2) ? DL_LINE : DL_MOVE, coord(160), coord(120)});
        break;
      }
      case 10:
        w.insert(w.end(), {DL_USER_PATTERN, next(8)});
        for (int j = 0; j < 16; j++) w.push_back(static_cast<int16_t>(next(65536) - 32768));
        break;
      default: w.insert(w.end(), {DL_RECOLOUR, next(16), next(16)}); break;
    }
    if (i == 12000) {  // one polygon of 72 KB, which the reader holds whole
      w.insert(w.end(), {DL_POLYGON, 12000});
      for (int j = 0; j < 12000; j++) w.insert(w.end(), {static_cast<int16_t>(j % 160), static_cast<int16_t>(60 + j % 7), style()});
      w.push_back(0);
    }
  }
  return w;
}

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

TEST_F(Vekband, LargePageGivesTheSameSpoolFileAsEver) {
  Header h;
  h.x2 = 159;
  h.y2 = 120;
  Words w = large_page_records();
  write_list(h, w);
  ASSERT_GT(read_file("prg.run").size(), 2u * VB_WINDOW);
  ASSERT_EQ(run(), 0);
  std::string spool = read_file(SPOOL_FILE_NAME);
  EXPECT_EQ(spool.size(), 4508u);
  EXPECT_EQ(fnv1a(spool), 3369902850915046865ull);
}



// Pages of every kind of record drawn over many bands by a fixed generator: lines, arcs and
// sectors from a row or two to the whole page, shapes reaching above the paper and past its
// edges, points and one-pixel lines that take the style the records before them left, styles
// set by S and by the records themselves, polygons of no points, fills, text boxes, patterns
// and colour reassignments, and records without words.
struct TallPage {
  Header h;
  uint32_t seed;
  int records;
};

Words tall_page_records(const TallPage& page) {
  Words w;
  uint32_t seed = page.seed;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int16_t>((seed >> 8) % static_cast<uint32_t>(n));
  };
  int width = page.h.x2 - page.h.x1 + 1, height = page.h.y2 - page.h.y1;
  auto cx = [&]() { return static_cast<int16_t>(page.h.x1 - 30 + next(width + 60)); };
  auto cy = [&]() {
    return next(20) == 0 ? static_cast<int16_t>(next(4000) - 2000) : static_cast<int16_t>(page.h.y1 - 30 + next(height + 60));
  };
  auto style = [&]() { return next(3) == 0 ? int16_t{-1} : static_cast<int16_t>(next(65536) - 32768); };
  auto radius = [&]() { return static_cast<int16_t>(next(16) == 0 ? next(height) : next(30)); };
  int16_t px = 0, py = 0;  // the current point
  auto at = [&](int16_t x, int16_t y) {
    px = x;
    py = y;
  };
  // Points on the page in the style the records before them left: six of its bits show.
  auto point_after = [&]() {
    if (next(2)) return;
    int16_t x = static_cast<int16_t>(page.h.x1 + next(width)), y = static_cast<int16_t>(page.h.y1 + next(height));
    w.insert(w.end(), {DL_WRITE_MODE, 0});
    for (int16_t k = 0; k < 6; k++) w.insert(w.end(), {DL_POINT, static_cast<int16_t>(x + k), y});
    at(static_cast<int16_t>(x + 5), y);
  };
  for (int i = 0; i < page.records; i++) {
    switch (next(16)) {
      case 0: {
        int16_t x = cx(), y = cy();
        w.insert(w.end(), {DL_MOVE, x, y});
        at(x, y);
        break;
      }
      case 1: case 2: case 3: {
        int16_t x = cx(), y = next(4) == 0 ? py : cy();
        if (next(8) == 0) x = px, y = py;  // one pixel in the style it finds
        w.insert(w.end(), {DL_LINE, x, y, style()});
        at(x, y);
        break;
      }
      case 4: {
        int16_t x = cx(), y = cy();
        w.insert(w.end(), {DL_ARC, x, y, radius(), radius(), next(361), next(361), style()});
        at(x, y);
        break;
      }
      case 5: {
        int16_t x = cx(), y = cy();
        w.insert(w.end(), {DL_PIE, x, y, radius(), radius(), next(361), next(361), style(), next(6) == 0, style(), style()});
        at(x, y);
        break;
      }
      case 6: {
        int16_t x1 = cx(), y1 = cy();
        w.insert(w.end(), {DL_RECT, x1, y1, cx(), next(3) == 0 ? static_cast<int16_t>(y1 + next(12)) : cy(), next(6) == 0, style()});
        at(x1, y1);
        point_after();
        break;
      }
      case 7: {
        int16_t x = cx(), y = cy();
        w.insert(w.end(), {DL_POINT, x, y});
        at(x, y);
        break;
      }
      case 8: case 9: {
        static const int16_t ops[] = {DL_COLOUR, DL_FILL_COLOUR, DL_PATTERN, DL_WRITE_MODE, DL_STYLE, DL_STYLE, DL_GSET};
        int16_t op = ops[next(7)];
        w.insert(w.end(), {op, op == DL_STYLE ? style() : static_cast<int16_t>(next(18) - 1)});
        break;
      }
      case 10: {
        int n = next(10) == 0 ? 0 : 1 + next(8);
        w.insert(w.end(), {DL_POLYGON, static_cast<int16_t>(n)});
        for (int j = 0; j < n; j++) w.insert(w.end(), {cx(), cy(), style()});
        w.push_back(next(6) == 0);
        point_after();
        break;
      }
      case 11: {
        int n = next(12);
        int16_t x = cx(), y = cy();
        w.insert(w.end(), {DL_TEXT, x, y, next(2), next(30), next(10), next(10), static_cast<int16_t>(n)});
        for (int j = 0; j < n; j++) w.insert(w.end(), {next(2) ? DL_LINE : DL_MOVE, static_cast<int16_t>(x + next(40)), static_cast<int16_t>(y + next(30) - 5)});
        at(x, y);
        break;
      }
      case 12:
        if (next(4) == 0) {
          w.insert(w.end(), {DL_USER_PATTERN, next(8)});
          for (int j = 0; j < 16; j++) w.push_back(static_cast<int16_t>(next(65536) - 32768));
        } else if (next(3) == 0) {
          w.insert(w.end(), {DL_RECOLOUR, next(16), next(16)});
        } else {
          static const int16_t none[] = {DL_FONT, DL_CHAR, DL_WINDOW, DL_UNWINDOW, DL_PUSH, DL_POP, DL_SKIP};
          w.push_back(none[next(7)]);
        }
        break;
      default: {  // a short line near the last point: many records to a band
        int16_t x = static_cast<int16_t>(px + next(21) - 10), y = static_cast<int16_t>(py + next(9) - 4);
        w.insert(w.end(), {DL_LINE, x, y, style()});
        at(x, y);
        break;
      }
    }
  }
  return w;
}

TallPage tall_pages[] = {
    {{0, 0, 0, -1, 0, 0, 0, 0, 199, 330}, 1, 6000},     // Eps9 on white paper
    {{1, 1, 0, 3, 0, 5, -10, -20, 230, 260}, 2, 6000},  // Eps24, coloured: bands above row 0
    {{2, 0, 1, 15, 0, 0, 0, 4, 150, 200}, 3, 4000},     // LaserJet, landscape patterns
};

// A page of probes of the line style that records leave for those after them: each probe is
// a few records that set the style, turn it or leave it (in rows of their own, beside the
// page, or nowhere), then six points in a place of their own that print six bits of it.
Words style_probe_records(uint32_t seed) {
  Words w;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int16_t>((seed >> 8) % static_cast<uint32_t>(n));
  };
  auto style = [&]() { return next(4) == 0 ? int16_t{-1} : static_cast<int16_t>(next(65536) - 32768); };
  auto i16 = [](int v) { return static_cast<int16_t>(v); };
  for (int i = 0; i < 1000; i++) {
    int x = 20 * (i % 10), r = 3 * (i / 10);  // the probe's place; rows r + 1 and r + 2 are its own
    int s = r + 1 + next(2);
    for (int k = 1 + next(3); k > 0; k--) {
      int a = next(200), b = a + next(30);
      switch (next(14)) {
        case 0: w.insert(w.end(), {DL_STYLE, style()}); break;
        case 1: w.insert(w.end(), {DL_MOVE, i16(a), 350, DL_LINE, i16(b), 360, style()}); break;  // below the page
        case 2: w.insert(w.end(), {DL_MOVE, i16(a), i16(s), DL_LINE, i16(b), i16(s), style()}); break;
        case 3: w.insert(w.end(), {DL_MOVE, i16(a), i16(s), DL_LINE, i16(a), i16(s), style()}); break;  // one pixel
        case 4: w.insert(w.end(), {DL_RECT, i16(a), 400, i16(b), 410, 0, style()}); break;
        case 5: w.insert(w.end(), {DL_RECT, i16(a), i16(s), i16(b), i16(s), next(2), style()}); break;
        case 6: w.insert(w.end(), {DL_RECT, 250, i16(s), 260, i16(s), 1, style()}); break;  // beside the page
        case 7: w.insert(w.end(), {DL_RECT, i16(b), i16(s), i16(a), i16(s - 9), 0, style()}); break;  // upside down
        case 8: w.insert(w.end(), {DL_MOVE, i16(a), i16(s), DL_POLYGON, 0, next(2)}); break;
        case 9: w.insert(w.end(), {DL_POLYGON, 2, i16(a), 400, style(), i16(b), 420, style(), next(2)}); break;
        case 10: w.insert(w.end(), {DL_ARC, i16(a), i16(s), i16(next(9)), 0, 0, 360, style()}); break;
        case 11: w.insert(w.end(), {DL_TEXT, i16(a), 500, 0, 10, 10, 10, 1, DL_LINE, 3, 3}); break;
        case 12: w.insert(w.end(), {DL_POINT, i16(a), i16(s)}); break;
        default: w.insert(w.end(), {DL_MOVE, i16(a), i16(s), DL_PIE, i16(a), i16(s), 5, 0, 0, 90, style(), next(2), style(), style()}); break;
      }
    }
    w.insert(w.end(), {DL_WRITE_MODE, 0});
    for (int k = 0; k < 6; k++) w.insert(w.end(), {DL_POINT, i16(x + k), i16(r)});
  }
  return w;
}

// Each band replays only the records that reach it: the spool file is the one that replaying
// every record for every band gives, and the one vekband wrote before it had the index.
TEST_F(Vekband, BandsReplayingOnlyTheirRecordsGiveTheSameSpoolFile) {
  const std::pair<size_t, uint64_t> ever[] = {
      {10670, 3204189860939718289ull}, {31219, 10363230055008781376ull}, {6908, 5496525197650176985ull}};
  for (size_t k = 0; k < std::size(tall_pages); k++) {
    Words w = tall_page_records(tall_pages[k]);
    std::string spool[3];
    const size_t limits[] = {VB_INDEX_MAX, 0, 500};  // the index; none; one that overflows
    for (int i = 0; i < 3; i++) {
      vekband_context_init(vb);
      vb.index_limit = limits[i];
      pdrv_reset();
      write_list(tall_pages[k].h, w);
      ASSERT_EQ(run(), 0);
      EXPECT_EQ(vb.indexed, i == 0);
      spool[i] = read_file(SPOOL_FILE_NAME);
    }
    EXPECT_EQ(spool[0], spool[1]) << "page " << k;
    EXPECT_EQ(spool[0], spool[2]) << "page " << k;
    EXPECT_EQ(spool[0].size(), ever[k].first) << "page " << k;
    EXPECT_EQ(fnv1a(spool[0]), ever[k].second) << "page " << k;
  }
  Header h;
  h.x2 = 199;
  h.y2 = 300;
  Words w = style_probe_records(5);
  std::string spool[2];
  for (int i = 0; i < 2; i++) {
    vekband_context_init(vb);
    vb.index_limit = i == 0 ? VB_INDEX_MAX : 0;
    pdrv_reset();
    write_list(h, w);
    ASSERT_EQ(run(), 0);
    spool[i] = read_file(SPOOL_FILE_NAME);
  }
  EXPECT_EQ(spool[0], spool[1]);
  EXPECT_EQ(spool[0].size(), 9846u);
  EXPECT_EQ(fnv1a(spool[0]), 16741718054065062369ull);
}

// Points that take their style from a line drawn in another band, with more than a window of
// list between the first record of their band and them: the line's word lies behind the window
// when the points are drawn.
TEST_F(Vekband, PointsTakeTheStyleOfALineBehindTheWindow) {
  Header h;
  h.y2 = 300;
  Words w = {DL_POINT, 50, 2};
  while (w.size() * 2 < static_cast<size_t>(VB_WINDOW) + 1000)
    w.insert(w.end(), {DL_MOVE, 0, 250, DL_LINE, 10, 250, -1});
  w.insert(w.end(), {DL_MOVE, 0, 100, DL_LINE, 20, 100, 0x0F3F});
  for (int16_t x = 0; x < 8; x++) w.insert(w.end(), {DL_POINT, x, 5});
  write_list(h, w);
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  std::string dots;
  for (int x = 0; x < 8; x++) dots += p.ink(x, 5) ? 'X' : '.';
  EXPECT_EQ(dots, "XXXXXX..");  // 0F3F from its low bit on
}

// Every failure of the pass says on stderr what failed, in the language of the list's messages.
TEST_F(Vekband, FailuresAreNamedOnStandardError) {
  EXPECT_EQ(run({"vekband", "X", "prg.run"}), 3);
  EXPECT_EQ(noted, "vekband: run as: vekband L <file>\n");
  noted.clear();
  EXPECT_EQ(run({"vekband", "L", "none.run"}), 13);
  EXPECT_EQ(noted, "vekband: cannot open none.run: file not found\n");
  noted.clear();
  write_file("short.run", "VRDN$OKTA");
  EXPECT_EQ(run({"vekband", "L", "short.run"}), 13);
  EXPECT_EQ(noted, "vekband: short.run: 9 bytes, too short for a display list\n");
  noted.clear();
  write_list(Header{}, {DL_POINT, 1, 1, 23});
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(noted, "vekband: prg.run, byte 36: record type 23 is not 0..22\n");
  noted.clear();
  Header h;
  h.printer = 5;
  h.dialog = 1;
  write_list(h, {});
  vekband_context_init(vb);
  srvmsg.read_key = esc_key;  // the printer prompt answered with Esc
  EXPECT_EQ(run(), 10);
  EXPECT_EQ(cp866_to_utf8(reinterpret_cast<const uint8_t*>(noted.c_str())),
            "vekband: prg.run: тип принтера 5 вне 0..2\n");
  noted.clear();
  srvmsg_set_dialog(0);
  write_list(Header{}, {DL_POINT, 1, 1});
  vekband_context_init(vb);
  pdrv_reset();
  vb.break_poll = break_now;
  EXPECT_EQ(run(), SRV_EXIT_BREAK);
  EXPECT_EQ(noted, "vekband: stopped by Ctrl-Break\n");
  noted.clear();
  write_list(Header{}, {DL_POINT, 1, 1});
  vekband_context_init(vb);
  pdrv_reset();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(noted, "");
}

TEST_F(Vekband, ZZCount) {
  size_t k = 0;
  Words w = tall_page_records(tall_pages[k]);
  for (int lim : {0, 1 << 20}) {
  vekband_context_init(vb); pdrv_reset();
  write_list(tall_pages[k].h, w);
  vb.index_limit = lim;
  ASSERT_EQ(run(), 0);
  Page p = decode_eps9();
  for (size_t i = 0; i + 4 < w.size(); i++) if (w[i] == DL_POLYGON && w[i+1] == 0 && w[i+2] == 0 && w[i+3] == DL_WRITE_MODE) {
    printf("%d ink at %d,%d:", lim, w[i+6], w[i+7]);
    for (int q = 0; q < 6; q++) printf("%d", p.ink(w[i+6] + q, w[i+7]));
    printf("\n");
    break;
  }
  }
}
}  // namespace
