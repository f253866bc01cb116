// Build tool: turns a stroke font drawn as text (fonts/fontN.txt) into the FONTn.FNG file
// that vek reads, at build time. It belongs to no program of the system.
//
// Source lines (UTF-8):
//   -- comment
//   CH WIDTH  x,y x,y ... ; x,y x,y ...   strokes: each ';' lifts the pen, the first point of
//                                        every run is a move; y is up from the baseline
//   CH = OTHER                           the strokes and width of another character
//   CH ^ OTHER                           the same, heights scaled by 2/3 (lower case)
//   base FILE                            every character of another source first
//   slant K / bold N                     a variant: x += K * y; each run drawn N more times,
//                                        shifted right one unit each time
// CH is one character (CP866), "sp" for the blank, or 0xNN for a code.
//
// Output layout (numbers little-endian): 0..127 a description ended by 1Ah; 128 '+'; 129 the
// number of characters (2 bytes); 131 0; 132 the first code; 133 the offset of the stroke
// data from 128 (2 bytes); 135..143 0; 144 a signed 2-byte offset per character into the
// stroke data; then one width byte per character; then the strokes, two bytes each
// (b0 = pen bit 7 | dx & 7Fh, b1 = draw bit 7 | dy & 7Fh), every character ended by 00 00.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pf_cp866.h"

namespace {

struct Stroke {
  bool draw;
  int x, y;
};
struct Glyph {
  bool defined = false;
  int width = 0;
  std::vector<Stroke> strokes;
};

constexpr int FIRST = 0x20, COUNT = 256 - FIRST;

[[noreturn]] void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, what);
  std::exit(1);
}

// The character code named by a field: one UTF-8 character, "sp" or 0xNN; -1 when none.
int parse_char(const std::string& f) {
  if (f == "sp") return 0x20;
  if (f.size() == 4 && f[0] == '0' && f[1] == 'x') return static_cast<int>(std::strtol(f.c_str() + 2, nullptr, 16));
  size_t i = 0;
  uint32_t u = cp866_detail::utf8_next(f.c_str(), i);
  if (i != f.size()) return -1;
  return cp866_from_unicode(u);
}

std::vector<std::string> split_blanks(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') j++;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Variants of a drawn font: slanted (x moves right by slant * y) and bold (every run drawn
// again shifted right by 1..bold units).
struct Variant {
  double slant = 0;
  int bold = 0;
};

void read_source(const std::string& path, std::vector<Glyph>& glyphs, Variant& v) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (!in) fail(path.c_str(), 0, "cannot open");
  char buf[1024];
  int lineno = 0;
  while (std::fgets(buf, sizeof buf, in)) {
    lineno++;
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    std::vector<std::string> f = split_blanks(line);
    if (f.size() == 2 && f[0] == "base") {
      size_t slash = path.rfind('/');
      read_source(slash == std::string::npos ? f[1] : path.substr(0, slash + 1) + f[1], glyphs, v);
      continue;
    }
    if (f.size() == 2 && f[0] == "slant") {
      v.slant = std::atof(f[1].c_str());
      continue;
    }
    if (f.size() == 2 && f[0] == "bold") {
      v.bold = std::atoi(f[1].c_str());
      continue;
    }
    if (f.size() < 2) fail(path.c_str(), lineno, "character and width expected");
    int ch = parse_char(f[0]);
    if (ch < FIRST || ch > 255) fail(path.c_str(), lineno, "character outside 20h..FFh");
    Glyph& g = glyphs[static_cast<size_t>(ch)];
    if (f[1] == "=" || f[1] == "^") {
      if (f.size() != 3) fail(path.c_str(), lineno, "one character expected after = or ^");
      int other = parse_char(f[2]);
      if (other < 0 || !glyphs[static_cast<size_t>(other)].defined) fail(path.c_str(), lineno, "unknown character");
      g = glyphs[static_cast<size_t>(other)];
      if (f[1] == "^")
        for (Stroke& st : g.strokes) st.y = static_cast<int>(std::lround(st.y * 2.0 / 3.0));
      continue;
    }
    g = Glyph{};
    g.defined = true;
    g.width = std::atoi(f[1].c_str());
    if (g.width < 0 || g.width > 255) fail(path.c_str(), lineno, "width outside 0..255");
    bool pen_down = false;
    for (size_t k = 2; k < f.size(); k++) {
      if (f[k] == ";") {
        pen_down = false;
        continue;
      }
      int x, y;
      if (std::sscanf(f[k].c_str(), "%d,%d", &x, &y) != 2) fail(path.c_str(), lineno, "point x,y expected");
      if (x < -64 || x > 63 || y < -64 || y > 63) fail(path.c_str(), lineno, "point outside -64..63");
      g.strokes.push_back({pen_down, x, y});
      pen_down = true;
    }
  }
  std::fclose(in);
}

void apply_variant(std::vector<Glyph>& glyphs, const Variant& v, const char* path) {
  for (Glyph& g : glyphs) {
    if (!g.defined) continue;
    for (Stroke& st : g.strokes) st.x += static_cast<int>(std::lround(st.y * v.slant));
    if (v.bold > 0) {
      std::vector<Stroke> out;
      for (size_t i = 0; i < g.strokes.size();) {
        size_t j = i + 1;
        while (j < g.strokes.size() && g.strokes[j].draw) j++;
        for (int k = 0; k <= v.bold; k++)
          for (size_t m = i; m < j; m++) out.push_back({m != i, g.strokes[m].x + k, g.strokes[m].y});
        i = j;
      }
      g.strokes = out;
      g.width = std::min(255, g.width + v.bold);
    }
    if (g.strokes.size() > 255) fail(path, 0, "a character with more than 255 strokes");
    for (const Stroke& st : g.strokes)
      if (st.x < -64 || st.x > 63) fail(path, 0, "a variant moves a point outside -64..63");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vek_mkfont SOURCE.txt FONTn.FNG\n");
    return 2;
  }
  std::vector<Glyph> glyphs(256);
  Variant variant;
  read_source(argv[1], glyphs, variant);
  apply_variant(glyphs, variant, argv[1]);
  std::vector<uint8_t> data;  // stroke data, counted from its own start
  std::vector<int> offsets(COUNT);
  data.push_back(0);  // the empty glyph of every character not drawn
  data.push_back(0);
  for (int c = FIRST; c < 256; c++) {
    const Glyph& g = glyphs[static_cast<size_t>(c)];
    if (!g.defined || g.strokes.empty()) {
      offsets[static_cast<size_t>(c - FIRST)] = 0;
      continue;
    }
    offsets[static_cast<size_t>(c - FIRST)] = static_cast<int>(data.size());
    for (const Stroke& s : g.strokes) {
      data.push_back(static_cast<uint8_t>(0x80 | (s.x & 0x7F)));
      data.push_back(static_cast<uint8_t>((s.draw ? 0x80 : 0) | (s.y & 0x7F)));
    }
    data.push_back(0);
    data.push_back(0);
  }
  if (data.size() > 32767) fail(argv[1], 0, "stroke data beyond 32767 bytes");

  std::vector<uint8_t> out(128, 0);
  const char* text = "VOR stroke font, drawn for the picture print server\r\n";
  std::memcpy(out.data(), text, std::strlen(text));
  out[std::strlen(text)] = 0x1A;
  int data_offset = 16 + 3 * COUNT;  // from 128: the 16 header bytes and both tables
  out.push_back('+');
  out.push_back(static_cast<uint8_t>(COUNT & 0xFF));
  out.push_back(static_cast<uint8_t>(COUNT >> 8));
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(FIRST));
  out.push_back(static_cast<uint8_t>(data_offset & 0xFF));
  out.push_back(static_cast<uint8_t>(data_offset >> 8));
  while (out.size() < 144) out.push_back(0);
  for (int o : offsets) {
    out.push_back(static_cast<uint8_t>(o & 0xFF));
    out.push_back(static_cast<uint8_t>((o >> 8) & 0xFF));
  }
  for (int c = FIRST; c < 256; c++) out.push_back(static_cast<uint8_t>(glyphs[static_cast<size_t>(c)].width));
  out.insert(out.end(), data.begin(), data.end());

  std::FILE* o = std::fopen(argv[2], "wb");
  if (!o || std::fwrite(out.data(), 1, out.size(), o) != out.size() || std::fclose(o) != 0)
    fail(argv[2], 0, "cannot write");
  return 0;
}
