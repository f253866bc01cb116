// vek in-process: the display list it writes for small pictures and option sets, its exit
// codes, the G-code reader's rules, stroke fonts (and bad ones), the stacks and the colours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "printsrv/common/dlist.h"
#include "printsrv/common/vmsg.h"
#include "printsrv/vek/vek.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<int16_t>;

// SetUp empties both strings once per test, so the output of several runs in one test adds up. A
// test that wants the text of its last run alone has to clear them itself first.
std::string captured, noted;
void capture_write(const uint8_t* s, size_t n) { captured.append(reinterpret_cast<const char*>(s), n); }
void capture_note(const uint8_t* s, size_t n) { noted.append(reinterpret_cast<const char*>(s), n); }
// The scan code of Enter is in the high byte and its character 0x0D in the low byte. With this as
// read_key, a message that waits for a key goes on at once and does not hang the test.
uint16_t enter_key() { return 0x1C0D; }

// Gives each test an empty folder that is both the current directory and drive C:. The run helpers
// put a picture there and call the translator in-process; list, records and files then look at
// what it left behind.
class Vek : public ::testing::Test {
 protected:
  std::string dir, old_cwd;

  void SetUp() override {
    // mkdtemp writes the final name into this array, so it has to be a writable buffer and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vek_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    old_cwd = fs::current_path().string();
    fs::current_path(dir);
    pf_setting_override("VOR_DRIVE_C", dir.c_str());
    // Points the search path at a folder that is not there, so a font is found just where a test
    // puts one. The drive override has to come before pf_drives_init, and a test that maps a
    // further drive calls that again; the path may change between runs without it.
    pf_setting_override("VOR_PATH", "C:\\NOFONTS");
    pf_drives_init();
    srvmsg_reset();
    srvmsg.write = capture_write;
    srvmsg.read_key = enter_key;
    srvmsg.note_write = capture_note;
    captured.clear();
    noted.clear();
  }
  void TearDown() override {
    // Step out of the folder before deleting it. Otherwise the process would stay in a removed
    // directory, and current_path in the next SetUp would throw.
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    pf_setting_clear_overrides();
    srvmsg_reset();
  }

  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  bool exists(const std::string& name) { return fs::exists(dir + "/" + name); }

  // Runs vek with the arguments on a picture file "pic.g" holding `picture`.
  int run(std::vector<std::string> args, const std::string& picture, VekContext* out = nullptr) {
    args.push_back("pic.g");
    return run_raw(args, picture, out);
  }
  // Writes pic.g even when no argument names it, so a caller can test a command line without a
  // picture. The arguments come by value because argv points straight into these strings, which
  // must be writable and stay alive through trn_main.
  int run_raw(std::vector<std::string> args, const std::string& picture, VekContext* out = nullptr) {
    write_file("pic.g", picture);
    std::vector<char*> argv;
    std::string prog = "vek";
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    // One static context serves all runs, so it is initialised anew each time to keep the options
    // and stacks of one run out of the next. Hooks set by a caller could not survive this, which
    // is why the break test calls trn_main itself.
    static VekContext vk;
    vek_context_init(vk);
    int code = trn_main(vk, static_cast<int>(argv.size()), argv.data());
    if (out) *out = vk;
    return code;
  }

  // Joins the bytes of prg.run into signed words, low byte first: FF FF gives -1 and 55 55 gives
  // 21845. The casts to uint8_t stop a byte above 7F from spreading its sign into the high half. A
  // missing file gives an empty list and an odd last byte is dropped.
  Words list() {
    std::ifstream in(dir + "/prg.run", std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Words w;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
      w.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8)));
    return w;
  }
  // The words after the 30-byte header.
  Words records() {
    Words w = list();
    // The header is 15 words: 5 of tag and 10 of settings. A list with the header alone and a
    // missing list both come back empty here, so a test that must tell them apart uses list or
    // files.
    return w.size() >= 15 ? Words(w.begin() + 15, w.end()) : Words();
  }
  // Sorted because a directory iterator promises no order, and the callers compare the whole
  // vector.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A stroke font image: characters from `first`, each with a width and its strokes (op, dx, dy).
struct TestGlyph {
  uint8_t width;
  std::vector<std::array<int, 3>> strokes;  // op 1 invalid, 2 move, 3 draw; end added
};
// Builds the file as 128 zero bytes, a 16-byte block starting with '+', two bytes of offset per
// character, one byte of width per character, then the strokes. Offsets count from the start of
// the strokes. With one glyph the count is at bytes 129 and 130, the offset at 144, the width at
// 146 and the strokes at 147; the bad-font test patches these positions.
std::string font_image(uint8_t first, const std::vector<TestGlyph>& glyphs) {
  std::string data;
  std::vector<int> offs;
  for (const auto& g : glyphs) {
    offs.push_back(static_cast<int>(data.size()));
    for (auto s : g.strokes) {
      // The two bits of the operation go into the top bits of the two bytes, and the 7 bits below
      // hold dx and dy in two's complement, so each can run from -64 to 63. A draw (3, 10, 21)
      // becomes 8A 95 and a move (2, 0, 0) becomes 80 00.
      data += static_cast<char>(((s[0] >> 1) << 7) | (s[1] & 0x7F));
      data += static_cast<char>(((s[0] & 1) << 7) | (s[2] & 0x7F));
    }
    // Two zero bytes are operation 0, the end of the glyph. The length is given because a literal
    // "\0\0" would count as an empty string here.
    data += std::string(2, '\0');
  }
  size_t c = glyphs.size();
  std::string f(128, '\0');
  // Distance from the '+' to the strokes: 16 bytes of block and 3 for each character. One glyph
  // gives 19, and 128 + 19 = 147.
  int sdo = static_cast<int>(16 + 3 * c);
  f += '+';
  f += static_cast<char>(c & 0xFF);
  f += static_cast<char>(c >> 8);
  f += '\0';
  f += static_cast<char>(first);
  f += static_cast<char>(sdo & 0xFF);
  f += static_cast<char>(sdo >> 8);
  f += std::string(9, '\0');
  for (int o : offs) {
    f += static_cast<char>(o & 0xFF);
    f += static_cast<char>((o >> 8) & 0xFF);
  }
  for (const auto& g : glyphs) f += static_cast<char>(g.width);
  return f + data;
}
// 'A' of width 33 (13 dots at scale 0.4): a move to (0, 0) and a line to (10, 21).
std::string font_a() { return font_image('A', {{33, {{2, 0, 0}, {3, 10, 21}}}}); }

// The ten words after the tag, in file order. The last four are the corners of the picture in
// dots.
Words header(int16_t printer, int16_t quality, int16_t land, int16_t bg, int16_t dialog,
             int16_t fg, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return {printer, quality, land, bg, dialog, fg, x1, y1, x2, y2};
}

// ---- header ------------------------------------------------------------------------------

TEST_F(Vek, HeaderFollowsPrinterQualityOrientationAndOptions) {
  struct Case {
    std::vector<std::string> args;
    Words want;  // words 5..14 of the header
  } cases[] = {
      {{}, header(0, 0, 0, -1, 0, 0, 0, 0, 355, 426)},
      {{"-OL"}, header(0, 0, 1, -1, 0, 0, 0, 0, 357, 426)},
      {{"-Ol"}, header(0, 0, 1, -1, 0, 0, 0, 0, 357, 426)},
      {{"-OX"}, header(0, 0, 0, -1, 0, 0, 0, 0, 355, 426)},
      {{"-Q1"}, header(0, 1, 0, -1, 0, 0, 0, 0, 710, 426)},
      {{"-P1"}, header(1, 0, 0, -1, 0, 0, 0, 0, 710, 1097)},
      {{"-P1", "-Q1"}, header(1, 1, 0, -1, 0, 0, 0, 0, 710, 1097)},
      {{"-P1", "-P2"}, header(1, 0, 0, -1, 0, 0, 0, 0, 710, 1097)},
      {{"-P2"}, header(2, 0, 0, -1, 0, 0, 0, 0, 439, 440)},
      {{"/p2", "/ol"}, header(2, 0, 1, -1, 0, 0, 0, 0, 441, 440)},
      {{"-P7", "-Q5"}, header(0, 0, 0, -1, 0, 0, 0, 0, 355, 426)},
      {{"-S0:100"}, header(0, 0, 0, -1, 0, 0, 0, 0, 355, 284)},
      {{"-G0:20"}, header(0, 0, 0, -1, 0, 0, 0, 20, 355, 446)},
      {{"-G10:10", "-P1"}, header(1, 0, 0, -1, 0, 0, 48, 68, 758, 1165)},
      {{"-B15", "-C3", "-D0"}, header(0, 0, 0, 15, 0, 3, 0, 0, 355, 426)},
  };
  // The cases show how options combine. The first of two -P wins, -P7 and -Q5 fall back to 0, and
  // a 0 in -S keeps that side's default. -Q1 doubles the width of printer 0 from 355 to 710 but
  // leaves printer 1 alone. -G moves both corners and keeps the size: 48 to 758 is still 710 dots.
  for (auto& c : cases) {
    ASSERT_EQ(run(c.args, "M0,0,\r\n"), 0);
    Words w = list();
    ASSERT_GE(w.size(), 15u);
    EXPECT_EQ(std::memcmp(w.data(), DL_TAG, 10), 0);
    EXPECT_EQ(Words(w.begin() + 5, w.begin() + 15), c.want) << c.args.size() << " " << (c.args.empty() ? "" : c.args[0]);
  }
  // The same picture gives the same list whether -Q0 is given or not.
  run({"-P1"}, "L100,100,\r\n");
  Words a = list();
  run({"-P1", "-Q0"}, "L100,100,\r\n");
  EXPECT_EQ(a, list());
}

// ---- one record of each command ------------------------------------------------------------

TEST_F(Vek, EachCommandWritesItsRecord) {
  const char* picture =
      "M1000,2000,L+1000,+0,P100,100,S255,B3,C4,G5,Q6,X2,\r\n"
      "R100,100,+200,+200,1,\r\n"
      "A5000,5000,1000,1000,0,360,I5000,5000,1000,1000,0,90,1,\r\n"
      "O2,+100,+0,+0,+100,0,\r\n"
      "N1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,F1,2,Y,Z,\r\n";
  ASSERT_EQ(run({}, picture), 0);
  // Positions are scaled and cut to whole dots: 1000, 2000 gives 35, 85. A relative argument is
  // cut by itself and then added to the current dot, so the polygon's +100 is 3 dots and x goes
  // from 177 to 180, where 5100 units would give 181. A radius of 1000 comes out as 36, not 35. F,
  // Y and Z leave no record here.
  Words want = {5, 35, 85,  3, 70, 85, -1,  4, 3, 4,  10, 255,  6, 3,  7, 4,  8, 5,  9, 6,  12, 2,
                2, 3, 4, 10, 12, 1, 255,
                0, 177, 212, 36, 43, 0, 360, 255,
                1, 177, 212, 36, 43, 0, 90, 255, 1, 255, 255,
                14, 2, 180, 212, 255, 180, 216, 255, 0,
                15, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(records(), want);
}

TEST_F(Vek, RectangleSecondCornerIsRelativeToTheFirstWhichStaysCurrent) {
  // L+0,+0 draws to the current point, so its record shows where R left it: at 3, 4 and not at the
  // far corner 10, 12.
  ASSERT_EQ(run({}, "R100,100,+200,+200,1,L+0,+0,\r\n"), 0);
  EXPECT_EQ(records(), (Words{2, 3, 4, 10, 12, 1, -1, 3, 3, 4, -1}));
}

TEST_F(Vek, LandscapeTurnsPointsAndArcs) {
  // The quarter from 0 to 90 turns by -90 degrees and is written as 270 to 360. The full circle
  // stays 0 to 360, since both of its ends would otherwise land on 270 and leave no arc.
  ASSERT_EQ(run({"-OL"}, "M0,0,A5000,5000,1000,1000,0,360,A5000,5000,1000,1000,0,90,\r\n"), 0);
  // Header turned to (0, 0, 357, 426): (x, y) -> (357 - y, x); landscape sx = 0.0425, sy = 0.0355.
  EXPECT_EQ(records(), (Words{5, 357, 0,
                              0, 357 - 177, 212, 36, 43, 0, 360, -1,
                              0, 357 - 177, 212, 36, 43, 270, 360, -1}));
}

TEST_F(Vek, QualityOneCorrectsAnglesInPortrait) {
  // With twice as many dots across, a 45 degree line has a slope of one half in dots, and
  // atan(1/2) is 26.57, cut to 26. The other quadrants mirror this: 180 - 26 = 154, 180 + 26 =
  // 206, 360 - 26 = 334. Multiples of 90 stay as they are.
  ASSERT_EQ(run({"-Q1"}, "A5000,5000,1000,1000,45,135,A5000,5000,1000,1000,0,360,\r\n"), 0);
  Words r = records();
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(r[5], 26);
  EXPECT_EQ(r[6], 154);
  EXPECT_EQ(r[13], 0);
  EXPECT_EQ(r[14], 360);
  EXPECT_EQ(trn_angle_correct(90), 90);
  EXPECT_EQ(trn_angle_correct(225), 206);
  EXPECT_EQ(trn_angle_correct(315), 334);
}

TEST_F(Vek, WindowsNestAndComeBack) {
  ASSERT_EQ(run({}, "V0,0,5000,5000,L10000,10000,W,L10000,10000,W,L10000,10000,\r\n"), 0);
  // Inside the half window 10000 units are 176 and 211 dots (the scale is truncated), and
  // W brings the whole page back; a W with nothing stacked changes nothing.
  EXPECT_EQ(records(), (Words{3, 176, 211, -1, 3, 355, 425, -1, 3, 355, 425, -1}));
}

TEST_F(Vek, StatesComeBackInReverseOrder) {
  // Y and Z write no records, so the L+0,+0 after each Z reveals the restored point and style:
  // first 7, 8 with 9, then 3, 4 with 7. The leading Z and the last one find nothing saved and
  // change nothing.
  ASSERT_EQ(run({}, "Z,M100,100,S7,Y,M200,200,S9,Y,Z,L+0,+0,Z,L+0,+0,Z,L+0,+0,\r\n"), 0);
  EXPECT_EQ(records(), (Words{5, 3, 4, 10, 7, 5, 7, 8, 10, 9,
                              3, 7, 8, 9,  3, 3, 4, 7,  3, 3, 4, 7}));
}

TEST_F(Vek, IntegerWordsWrapAsSixteenBits) {
  // Values are reduced modulo 65536 and then read as signed: 65535 becomes -1 and 70000 becomes
  // 70000 - 65536 = 4464.
  ASSERT_EQ(run({}, "S65535,C-1,B70000,\r\n"), 0);
  EXPECT_EQ(records(), (Words{10, -1, 7, -1, 6, 4464}));
}

// ---- the reader's rules ---------------------------------------------------------------------

TEST_F(Vek, TokensRunAcrossLinesAndCommas) {
  // A comma or a line end closes a token, empty tokens are skipped, and a command letter may stand
  // apart from its numbers. The last token needs no closing mark, and a line starting with @ is
  // dropped whole, even with an L command in it.
  const char* same[] = {"L100,200,\r\n", "L,100,200\r\n", "L100,\r\n200,\r\n", ",,L100,,200\r\n",
                        "L100,200", "L100,200\n", "@ comment, L1,1,\r\nL100,200,\r\n",
                        " L100,200,\r\n"};
  for (const char* p : same) {
    ASSERT_EQ(run({}, p), 0) << p;
    EXPECT_EQ(records(), (Words{3, 3, 8, -1})) << p;
  }
}

TEST_F(Vek, BlankLineOrEndOfFileMarkEndsThePicture) {
  ASSERT_EQ(run({}, "L100,200,\r\n\r\nL1,1,\r\nL2,2,\r\n"), 0);
  EXPECT_EQ(records(), (Words{3, 3, 8, -1}));
  // The escape \x1a ends before the L because L is not a hex digit. A character from A to F or a
  // digit after it would be taken into the escape.
  ASSERT_EQ(run({}, "L100,200,\x1aL1,1,\r\n"), 0);
  EXPECT_EQ(records(), (Words{3, 3, 8, -1}));
  // A missing argument at the end repeats the last one read: y is 300 as well.
  ASSERT_EQ(run({}, "L100,200,L300,"), 0);
  EXPECT_EQ(records(), (Words{3, 3, 8, -1, 3, 10, 12, -1}));
}

TEST_F(Vek, LongLinesAndTokensLoseNothingAndOverrunNothing) {
  std::string line;
  for (int i = 0; i < 40; i++) line += "M100,200,";  // 360 characters on one line
  line += "L0000000000000000000000000100,200,\r\n";
  ASSERT_EQ(run({}, line), 0);
  Words r = records();
  // Forty moves of 3 words and one line of 4. A token split or lost where the long line crosses a
  // buffer would change this count.
  ASSERT_EQ(r.size(), 40u * 3 + 4);
  // The long token keeps its first 19 characters: zeros, so 0.
  EXPECT_EQ(Words(r.end() - 4, r.end()), (Words{3, 0, 8, -1}));
}

TEST_F(Vek, TextIsTakenRawFromItsLine) {
  write_file("FONT0.FNG", font_a());
  ASSERT_EQ(run({}, "T5000,5000,0,0,3,AAA,L100,200,\r\n"), 0);
  // Three glyphs of 13 dots and 2 more make a box 41 wide, centred on 177: 177 - 20 = 157. Each
  // glyph is drawn 2 right of and 11 below the pen, so the first starts at 159, 223; its line goes
  // 4 right and 8 up to 163, 215, and the pen moves on by 13 to 170. That is 3 strokes per glyph,
  // the 9 at the end of the first row.
  Words want = {20, 157, 212, 0, 41, 8, 13, 9,
                5, 159, 223, 3, 163, 215, 5, 170, 212,
                5, 172, 223, 3, 176, 215, 5, 183, 212,
                5, 185, 223, 3, 189, 215, 5, 196, 212,
                3, 3, 8, -1};
  EXPECT_EQ(records(), want);
  // Commas belong to the text; the text stops at the end of its line.
  ASSERT_EQ(run({}, "T5000,5000,0,1,3,A,A,L100,200,\r\nT0,0,0,1,50,AA\r\nL100,200,\r\n"), 0);
  Words r = records();
  ASSERT_GE(r.size(), 8u);
  EXPECT_EQ(r[1], 177);  // starts at x
  EXPECT_EQ(r[7], 7);    // A, comma (no glyph: its M only), A: 2 + 1 + 2 + 2
  EXPECT_EQ(Words(r.end() - 4, r.end()), (Words{3, 3, 8, -1}));
}

TEST_F(Vek, LandscapeTextTurnsItsBoxAndStrokes) {
  write_file("FONT0.FNG", font_a());
  ASSERT_EQ(run({"-OL"}, "T5000,5000,0,1,1,A,T5000,5000,1,1,1,A,\r\n"), 0);
  // A stroke that goes 4 right and 8 up in portrait becomes 8 along x and 4 along y under (x, y)
  // -> (357 - y, x): from 169, 214 to 177, 218.
  EXPECT_EQ(records(), (Words{20, 167, 212, 1, 15, 13, 8, 3, 5, 169, 214, 3, 177, 218, 5, 180, 225,
                              20, 167, 212, 0, 13, 11, 15, 3, 5, 169, 214, 3, 177, 218, 5, 169, 212}));
}

// ---- fonts ----------------------------------------------------------------------------------

TEST_F(Vek, CharacterCommandWritesLineRecordsWithTheStyle) {
  write_file("FONT0.FNG", font_a());
  ASSERT_EQ(run({}, "M100,100,S21845,HA,L+0,+0,\r\n"), 0);
  // The glyph is again offset by 2 and 11 from the point 3, 4. Unlike the strokes inside a T
  // record, these lines are ordinary ones with the style as fourth word, and the current point
  // stays at 3, 4, as the last line shows.
  EXPECT_EQ(records(), (Words{5, 3, 4, 10, 21845, 5, 5, 15, 3, 9, 7, 21845, 3, 3, 4, 21845}));
}

// Every record carries the words vekband reads for its opcode, so a walk by the table of
// record sizes lands exactly on the end of the file.
TEST_F(Vek, DisplayListStaysInStepForEveryCommand) {
  write_file("FONT0.FNG", font_a());
  write_file("col.txt", "1=2\r\n");
  ASSERT_EQ(run({"-Fcol.txt"},
                "M1,1,L2,2,P3,3,S4,B5,C6,G7,Q8,X9,R1,1,2,2,0,A5,5,1,1,0,90,I5,5,1,1,0,90,0,\r\n"
                "O3,1,1,2,2,3,3,1,N0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,U0,HA,HA,F1,1,\r\n"
                "V0,0,9000,9000,Y,T100,100,0,-1,2,AA,Z,W,T100,100,1,1,1,A,L5,5,\r\n"),
            0);
  Words r = records();
  size_t i = 0;
  int n = 0;
  while (i < r.size()) {
    int op = r[i];
    // The opcode is checked before it indexes the size table, so a walk that has lost step fails
    // here and does not read past the table.
    ASSERT_GE(op, 0);
    ASSERT_LT(op, DL_OPCODE_COUNT);
    // Two records have no fixed size. A polygon has its opcode, a count, three words per point and
    // a closing word, so two points take 9 words. A text has 8 words and then three per stroke,
    // with the count in its eighth word.
    if (op == DL_POLYGON) i += 1 + 1 + 3 * static_cast<size_t>(r[i + 1]) + 1;
    else if (op == DL_TEXT) i += 8 + 3 * static_cast<size_t>(r[i + 7]);
    else i += 1 + static_cast<size_t>(dl_record_words[op]);
    n++;
  }
  EXPECT_EQ(i, r.size());
  // Guards against a pass on a list that is in step but stopped after a few commands.
  EXPECT_GT(n, 20);
}

TEST_F(Vek, FontsAreFoundHereThenAlongThePath) {
  VekContext vk;
  write_file("FONT1.FNG", font_a());
  ASSERT_EQ(run({}, "T0,0,0,1,1,A,\r\n", &vk), 0);
  EXPECT_EQ(vk.font.selected, 1);
  // The current folder is searched first, so this font has to go before the path is tried. After
  // that the one in C:\FONTS is found, although the folder on disk has a lower-case name.
  fs::remove(dir + "/FONT1.FNG");
  fs::create_directory(dir + "/fonts");
  write_file("fonts/FONT2.FNG", font_a());
  pf_setting_override("VOR_PATH", "C:\\NONE;C:\\FONTS");
  ASSERT_EQ(run({}, "T0,0,0,1,1,A,\r\n", &vk), 0);
  EXPECT_EQ(vk.font.selected, 2);
  // -U replaces the stem.
  write_file("MY3.FNG", font_a());
  ASSERT_EQ(run({"-UMY"}, "T0,0,0,1,1,A,\r\n", &vk), 0);
  EXPECT_EQ(vk.font.selected, 3);
}

TEST_F(Vek, BadFontsEndWithTheFontCode) {
  std::string good = font_a();
  std::string offset_out = good;
  // Byte 144 is the low byte of the first glyph's offset. It becomes 112, while the strokes take
  // up just 6 bytes.
  offset_out[144] = 0x70;  // strokes of 'A' far beyond the file
  std::string huge_count = good;
  huge_count[129] = '\xff';
  huge_count[130] = '\xff';
  std::string no_end = good.substr(0, good.size() - 2);  // the end stroke cut off
  // A stroke with operation 1 in a file that is otherwise well formed: it gets code 15, while
  // files cut short or pointing outside themselves get 11.
  std::string invalid = font_image('A', {{10, {{2, 0, 0}, {1, 3, 3}}}});
  struct Case {
    std::string font, picture;
    int code;
  } cases[] = {
      {good.substr(0, 100), "T0,0,0,1,1,A,\r\n", 11},
      {huge_count, "T0,0,0,1,1,A,\r\n", 11},
      {offset_out, "HA,\r\n", 11},
      {no_end, "HA,\r\n", 11},
      {invalid, "HA,\r\n", 15},
      {good, "HZ,H\x01,\r\n", 0},  // beyond the font's characters: nothing is drawn
      {good.substr(0, 100), "L1,1,\r\n", 0},  // a picture without text needs no font
  };
  for (auto& c : cases) {
    write_file("FONT0.FNG", c.font);
    EXPECT_EQ(run({}, c.picture), c.code) << c.picture;
  }
}

// The fonts we ship on drive Z: draw every digit, Latin and Cyrillic letter.
TEST_F(Vek, OurFontsDrawDigitsLatinAndCyrillic) {
  std::string z = std::string(VOR_BINARY_DIR) + "/bin/Z";
  pf_setting_override("VOR_DRIVE_Z", z.c_str());
  pf_setting_override("VOR_PATH", "Z:\\");
  // Needed a second time because SetUp mapped the drives before the Z: override was set.
  pf_drives_init();
  const uint8_t* sets[] = {"0123456789"_cp, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_cp,
                           "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"_cp,
                           ".,:;!?-+=()/%\"'"_cp};
  for (int n = 0; n <= 3; n++) {
    static VekContext vk;
    vek_context_init(vk);
    ASSERT_EQ(vfont_select(vk, n), 0) << n;
    ASSERT_FALSE(vk.font.bad);
    for (const uint8_t* set : sets)
      for (const uint8_t* p = set; *p; p++) {
        EXPECT_GT(vfont_width(vk, *p), 0) << n << " " << int(*p);
        EXPECT_GT(vfont_emit_glyph(vk, 0, 0, *p, false), 0) << n << " " << int(*p);
      }
    vfont_close(vk);
  }
}

// ---- exit codes -----------------------------------------------------------------------------

TEST_F(Vek, ExitCodes) {
  // With this file present, U7 followed by T still ends with 11. The note for a T without a font
  // names FONT0 to FONT3 alone.
  write_file("FONT7.FNG", font_a());
  // A picture whose first line is blank is an error, 13, while a file of no bytes at all ends with
  // 0.
  write_file("blank.g", "\r\nL1,1,\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* picture;
    int code;
  } cases[] = {
      {{"-H"}, "", 16},
      {{"-?"}, "", 16},
      {{"-X"}, "", 14},
      {{"-5"}, "", 14},
      {{"-"}, "", 14},
      {{"-S100"}, "", 12},
      {{"-S1000:100"}, "", 12},
      {{"-OL"}, nullptr, 12},
      {{"missing.g"}, nullptr, 13},
      {{"-Fmissing.txt"}, "", 13},
      {{"blank.g"}, nullptr, 13},
      {{}, "l100,100,\r\n", 2},
      {{}, "L1,1,K,\r\n", 2},
      {{}, "U5,\r\n", 11},
      {{}, "U7,T0,0,0,0,1,A,\r\n", 11},
      {{}, "V0,0,+0,5000,\r\n", 2},
      {{}, "V0,0,5000,5000,V0,0,1,1,\r\n", 2},
      {{}, "U12,\r\n", 11},
  };
  // A null picture means that pic.g is not named on the command line, though run_raw still writes
  // it. Options without a file name end with 12, but a call with no arguments at all, below the
  // loop, gives 16 like the help.
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (c.picture) args.push_back("pic.g");
    EXPECT_EQ(run_raw(args, c.picture ? c.picture : "M0,0,"), c.code) << (args.empty() ? "" : args[0]);
  }
  std::vector<char*> none = {const_cast<char*>("vek")};
  VekContext vk;
  vek_context_init(vk);
  EXPECT_EQ(trn_main(vk, 1, none.data()), 16);
}

TEST_F(Vek, EmptyPictureLeavesNoDisplayListAndNoTemporaryFiles) {
  ASSERT_EQ(run({}, ""), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"pic.g"}));
  // Two Y and a V that are never undone leave entries on both stacks at the end of the picture.
  // Their files must still be gone, as they must after the failed run below.
  ASSERT_EQ(run({}, "L1,1,\r\nY,Y,V0,0,100,100,\r\n"), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"pic.g", "prg.run"}));
  ASSERT_EQ(run({}, "L1,1,k\r\n"), 2);
  EXPECT_EQ(files(), (std::vector<std::string>{"pic.g", "prg.run"}));
}

TEST_F(Vek, CtrlBreakRemovesTheDisplayList) {
  write_file("pic.g", "L1,1,L2,2,\r\n");
  std::vector<std::string> args = {"vek", "pic.g"};
  std::vector<char*> argv = {args[0].data(), args[1].data()};
  static VekContext vk;
  vek_context_init(vk);
  // Set after vek_context_init, which puts the hooks back. The second half relies on that as well:
  // it initialises again so that the break is no longer reported and Esc alone stops the run.
  vk.break_poll = [] { return true; };
  EXPECT_EQ(trn_main(vk, 2, argv.data()), SRV_EXIT_BREAK);
  EXPECT_EQ(files(), (std::vector<std::string>{"pic.g"}));
  // Esc stops the translation and keeps what was written.
  vek_context_init(vk);
  vk.key_peek = [] { return static_cast<uint16_t>(0x011B); };
  vk.key_read = [] { return static_cast<uint16_t>(0x011B); };
  EXPECT_EQ(trn_main(vk, 2, argv.data()), 0);
  // Esc came before the first command was translated, so the list is there but holds its header
  // alone.
  EXPECT_EQ(list().size(), 15u);
}

// A display list that cannot be written is never reported as done, and the list of the last
// good run stays as it was.
TEST_F(Vek, WriteFailuresEndWithDiskFullOrFileCodes) {
  ASSERT_EQ(run({}, "M5,5,\r\n"), 0);
  Words good = list();
  pf_host_fault_install('w', 1, ENOSPC, true);
  int full = run({}, "L1,1,\r\n");
  pf_host_fault_install('w', 1, EIO, true);
  int broken = run({}, "L1,1,\r\n");
  // Both codes are kept in locals and the fault is lifted before anything is checked, so the
  // checks read the folder without it. A full disk gives 17 and another write error 13.
  pf_host_fault_clear();
  EXPECT_EQ(full, 17);
  EXPECT_EQ(broken, 13);
  EXPECT_EQ(files(), (std::vector<std::string>{"pic.g", "prg.run"}));  // no stack files stay
  EXPECT_EQ(list(), good);
  EXPECT_EQ(noted, "vek: cannot write prg.run: disk full\nvek: cannot write prg.run: write error\n");
}

// Whatever makes a pass fail, before the translation or in it, the new list never takes the
// place of the last good one, and no file of the failed pass stays.
TEST_F(Vek, FailedPassLeavesTheLastListAsItWas) {
  struct Case {
    std::vector<std::string> args;
    const char* picture;  // null: no picture file argument
    int code;
    char fault;           // a host call that fails once, or 0
  } cases[] = {
      {{"missing.g"}, nullptr, 13, 0},
      {{"-X"}, "M0,0,", 14, 0},
      {{"-S100"}, "M0,0,", 12, 0},
      {{}, nullptr, 16, 0},
      {{"-H"}, "M0,0,", 16, 0},
      {{}, "L1,1,L5,5,k,\r\n", 2, 0},
      {{}, "U5,\r\n", 11, 0},
      {{}, "L1,1,\r\n", 13, 's'},  // the new list cannot be committed to the disk
      {{}, "L1,1,\r\n", 13, 'n'},  // nor renamed over the old one
  };
  ASSERT_EQ(run({}, "M5,5,L10,10,\r\n"), 0);
  Words good = list();
  // 15 words of header, 3 for the move and 4 for the line. This makes sure the list compared below
  // really holds drawing.
  ASSERT_EQ(good.size(), 15u + 7u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string(c.picture ? c.picture : "") : c.args[0]);
    noted.clear();
    std::vector<std::string> args = c.args;
    if (c.picture) args.push_back("pic.g");
    if (c.fault) pf_host_fault_install(c.fault, 1, EIO);
    EXPECT_EQ(run_raw(args, c.picture ? c.picture : "M0,0,"), c.code);
    pf_host_fault_clear();
    EXPECT_EQ(list(), good);
    EXPECT_EQ(files(), (std::vector<std::string>{"pic.g", "prg.run"}));
    // The usage exits, with code 16, are left out because this check is for the failure line on
    // stderr. rfind with position 0 tests that the text begins with "vek: ".
    if (c.code != 16) {
      EXPECT_EQ(noted.rfind("vek: ", 0), 0u) << noted;
    }
  }
  // An empty picture is a pass that ends well with nothing to print: no list at all.
  EXPECT_EQ(run({}, ""), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"pic.g"}));
}

// Each failure says on stderr what failed, in the language of the messages.
TEST_F(Vek, FailuresAreNamedOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    const char* picture;
    const char* note;  // UTF-8
  } cases[] = {
      {{"missing.g"}, nullptr, "vek: cannot open missing.g: file not found\n"},
      {{"-D1", "missing.g"}, nullptr, "vek: не удаётся открыть missing.g: файл не найден\n"},
      {{"-Zq"}, "M0,0,", "vek: unknown option -Zq\n"},
      {{"-D1", "-Zq"}, "M0,0,", "vek: неизвестный параметр -Zq\n"},
      {{"-S1000:100"}, "M0,0,", "vek: 1000:100: two numbers a:b expected, each of at most three characters\n"},
      {{"-OL"}, nullptr, "vek: no picture file named\n"},
      {{}, "L1,1,\r\nM2,2,K,\r\n", "vek: pic.g, line 2: unknown command K\n"},
      {{}, "T0,0,0,0,1,A,\r\n", "vek: no stroke font FONT0..3.FNG found here or along the search path\n"},
      {{}, "U7,\r\n", "vek: stroke font 7 (FONT7.FNG) not found\n"},
      {{}, "", ""},  // an empty picture ends well
  };
  // Notes are written in code page 866 and turned into UTF-8 for comparing. The -D1 stands before
  // the bad argument, so the language is already chosen when the failure is named.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    noted.clear();
    std::vector<std::string> args = c.args;
    if (c.picture) args.push_back("pic.g");
    run_raw(args, c.picture ? c.picture : "M0,0,");
    EXPECT_EQ(cp866_to_utf8(reinterpret_cast<const uint8_t*>(noted.c_str())), c.note);
  }
  // The reason prg.run cannot be made.
  fs::create_directory(dir + "/prg.run");
  noted.clear();
  EXPECT_EQ(run({}, "M0,0,"), 13);
  EXPECT_EQ(noted, "vek: cannot create prg.run: access denied\n");
}

// ---- colours and options --------------------------------------------------------------------

TEST_F(Vek, ColourFileLinesBecomeRecolourRecordsBeforeTheDrawing) {
  write_file("col.txt", "12 = 3x\r\n=5\r\nabc\r\n1=2\r\n1234=56789\r\n");
  ASSERT_EQ(run({"-Fcol.txt"}, "L100,200,\r\n"), 0);
  // Reading a number stops at the first character that is not a digit and after three digits: "3x"
  // is 3 and 1234=56789 gives 123 and 567. The lines "=5" and "abc" lack a number on one side and
  // yield nothing.
  EXPECT_EQ(records(), (Words{22, 12, 3, 22, 1, 2, 22, 123, 567, 3, 3, 8, -1}));
}

TEST_F(Vek, CharacterScalesFollowTheFactorTable) {
  VekContext vk;
  // The base scale is 0.4. With -A given, quality 1 doubles the x scale to 0.8; without -A it
  // stays 0.4. A 0 in -A keeps that direction at 0.4, while the 2 makes y 0.8.
  ASSERT_EQ(run({"-Q1", "-A1:1"}, "M0,0,", &vk), 0);
  EXPECT_FLOAT_EQ(vk.char_sx, 0.8f);
  EXPECT_FLOAT_EQ(vk.char_sy, 0.4f);
  ASSERT_EQ(run({"-Q1"}, "M0,0,", &vk), 0);
  EXPECT_FLOAT_EQ(vk.char_sx, 0.4f);
  ASSERT_EQ(run({"-A0:2"}, "M0,0,", &vk), 0);
  EXPECT_FLOAT_EQ(vk.char_sx, 0.4f);
  EXPECT_FLOAT_EQ(vk.char_sy, 0.8f);
}

// ---- messages -------------------------------------------------------------------------------

TEST_F(Vek, MessagesShowOnlyWithDialogAndKeepPercentSigns) {
  // Without -D the run fails silently, apart from its code and the line on stderr. The %k has to
  // come through unchanged, both as the command and in the echoed line, so picture text may not be
  // used as a format string.
  EXPECT_EQ(run({}, "L1,1,%k\r\n"), 2);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(run({"-D2"}, "L1,1,%k\r\n"), 2);
  EXPECT_EQ(captured, " Unknown command in line 1 > %k \r\n L1,1,%k\r\n");
  captured.clear();
  EXPECT_EQ(run({"-D1", "-Zq"}, "L1,1,\r\n"), 14);
  EXPECT_EQ(captured, std::string(reinterpret_cast<const char*>(" Неизвестный  параметр -Zq\r\n"_cp)));
}

TEST_F(Vek, UsageTextInBothLanguages) {
  // The help appears even without -D, unlike the message for an unknown command. It is English
  // unless a -D1 before the -H selects Russian.
  EXPECT_EQ(run({"-H"}, ""), 16);
  const char* en =
      " \n\r  G-CODE PRINT SERVER"
      " \n\r  usage : VEK [options] <G-code_file_name>"
      " \n\r  options : \n\r    -F<file_name> -color reassign file"
      " \n\r    -P#           -printer type ( 0-Eps9, 1-Eps24, 2-LJ2 ) [0]"
      " \n\r    -Q#           -qvaliti ( 0-1 ) [0]"
      " \n\r    -G#:#         -left upper corner of picture (mm) [0:0]"
      " \n\r    -S#:#         -size of picture (mm) [100:100]"
      " \n\r    -OP or -OL    -portrait or landscape orientation [P]"
      " \n\r    -A#:#         -char size scales (0.1-10) [1:1]"
      " \n\r    -C#           -default foreground (0-15) [0]"
      " \n\r    -B#           -default background (0-15) [15]"
      " \n\r    -D#           -dialog (0-none, 1-russian, 2 -english) [2]"
      " \n\r    -? or -H      -this help\r\n";
  EXPECT_EQ(captured, en);
  captured.clear();
  EXPECT_EQ(run({"-D1", "-H"}, ""), 16);
  EXPECT_EQ(captured.rfind(reinterpret_cast<const char*>(" \n\r  ПРОГРАММА ПЕЧАТИ G-КОДА"_cp), 0), 0u);
  EXPECT_NE(captured.find(reinterpret_cast<const char*>(
                " \n\r  опциии : \n\r    -F<file_name> -файл переназначения цветов закраски"_cp)),
            std::string::npos);
  EXPECT_NE(captured.find(reinterpret_cast<const char*>(" \n\r    -? or -H      -эта подсказка\r\n"_cp)),
            std::string::npos);
}

}  // namespace
