// Stroke fonts of vek: finding and reading "FONTn.FNG", the widths of characters, and the
// strokes of the H and T commands written as display-list records. trn calls it for U, H
// and T and once at start-up to select the first standard font.
//
// StrokeFont file, as vek reads it (numbers little-endian):
//
//   offset           size  field
//   0                128   free text (a description), not read
//   128              1     signature '+', not checked
//   129              2     c: number of characters
//   131              1     not read
//   132              1     f: code of the first character
//   133              2     offset of the stroke data, counted from offset 128
//   135              9     not read
//   144              2c    offset of each character's strokes within the stroke data (signed)
//   144 + 2c         c     width of each character in font units
//   128 + data + off 2/stroke  the character's strokes, ended by the end stroke
//
// A stroke is two bytes b0, b1: operation (b0 bit 7) * 2 + (b1 bit 7): 0 end, 1 invalid,
// 2 move, 3 draw; dx is the low 7 bits of b0, dy those of b1, each a signed 7-bit number of
// font units from the pen (dy upward). Every table and stroke is checked against the file's
// real size: a font whose tables or strokes leave the file ends vek with the font error.
#include <cmath>
#include <cstring>

#include "platform/pf_file.h"
#include "platform/pf_settings.h"
#include "printsrv/common/dlist.h"
#include "printsrv/vek/vek.h"

namespace {

constexpr int FONT_TABLES = 144;
// No offset of the file can reach beyond 128 + 65535 + 32767 and one glyph's strokes.
constexpr long FONT_FILE_MAX = 128L + 65535L + 32767L + 512L;
// 256 strokes (512 bytes) per character: with at most 127 characters a T record's count of
// sub-records stays within a 16-bit word.
constexpr int GLYPH_STROKES_MAX = 256;

// Font metrics in font units: the baseline lies 28 units below the top of the character cell.
constexpr int CELL_HEIGHT = 28, DESCENDER = 7, LINE_BOX = 20, LEFT_MARGIN = 5;

struct Metrics {
  int h28, h35, p5, b20;
};

int trunc_scaled(int units, float scale) { return trn_sat16(static_cast<double>(units) * scale); }

Metrics vfont_metrics(const VekContext& vk) {
  Metrics m;
  m.h28 = trunc_scaled(CELL_HEIGHT, vk.char_sy);
  m.h35 = m.h28 + trunc_scaled(DESCENDER, vk.char_sy);
  m.p5 = trunc_scaled(LEFT_MARGIN, vk.char_sx);
  m.b20 = trunc_scaled(LINE_BOX, vk.char_sx);
  return m;
}

unsigned u16_at(const std::vector<uint8_t>& b, long at) {
  return static_cast<unsigned>(b[static_cast<size_t>(at)]) |
         (static_cast<unsigned>(b[static_cast<size_t>(at + 1)]) << 8);
}

[[noreturn]] void vfont_bad(const VekContext& vk) {
  srvmsg_note(SRVNOTE_BAD_FONT, vk.font.path.c_str());
  srvmsg_show(SRVMSG_FONT_ERROR, 11, "> %s", vk.font.path.c_str());
  throw SrvExit{11};  // not reached: srvmsg_show ends the run
}

void vfont_read(VekContext& vk) {
  StrokeFontState& f = vk.font;
  f.image.clear();
  f.has_data = f.bad = false;
  f.count = 0;
  f.first = 0;
  f.data_offset = 0;
  int h = pf_open(f.path.c_str(), PF_O_READ);
  if (h < 0) return;  // found but not readable: selected, without data
  long len = pf_file_length(h);
  if (len < 0) len = 0;
  if (len > FONT_FILE_MAX) len = FONT_FILE_MAX;
  f.image.resize(static_cast<size_t>(len));
  long got = len > 0 ? pf_read(h, f.image.data(), len) : 0;
  pf_close(h);
  if (got < 0) got = 0;
  f.image.resize(static_cast<size_t>(got));
  f.has_data = true;
  long size = got;
  if (size < FONT_TABLES) {
    f.bad = true;
    return;
  }
  f.count = static_cast<uint16_t>(u16_at(f.image, 129));
  f.first = f.image[132];
  f.data_offset = static_cast<uint16_t>(u16_at(f.image, 133));
  if (FONT_TABLES + 3L * f.count > size || 128L + f.data_offset > size) f.bad = true;
}

void vfont_require(const VekContext& vk) {
  if (vk.font.has_data && vk.font.bad) vfont_bad(vk);
}

}  // namespace

bool vfont_find_file(const VekContext& vk, int n, std::string& dos_name) {
  if (n < 0 || n > 9) return false;  // the number is one digit of the file name, nothing else
  std::string base = vk.font_stem;
  base += static_cast<char>('0' + n);
  base += ".FNG";
  PfStat st;
  if (pf_stat(base.c_str(), &st) && st.exists && st.is_regular) {
    dos_name = base;
    return true;
  }
  const char* path = pf_setting("VOR_PATH");
  std::string list = path ? path : "Z:\\";
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(';', i);
    if (j == std::string::npos) j = list.size();
    std::string dir = list.substr(i, j - i);
    i = j + 1;
    if (dir.empty()) continue;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    std::string cand = dir + base;
    if (pf_stat(cand.c_str(), &st) && st.exists && st.is_regular) {
      dos_name = cand;
      return true;
    }
  }
  return false;
}

int vfont_select(VekContext& vk, int n) {
  if (n < 0 || n > 9) return -1;
  if (n == vk.font.selected) return 0;
  std::string name;
  if (!vfont_find_file(vk, n, name)) return -1;
  vfont_close(vk);
  vk.font.selected = static_cast<int16_t>(n);
  vk.font.path = name;
  vfont_read(vk);
  return 0;
}

void vfont_load_first(VekContext& vk) {
  for (int n = 0; n <= 3; n++) {
    if (vfont_select(vk, n) == 0) {
      vk.font.standard_found = true;
      return;
    }
  }
}

void vfont_close(VekContext& vk) {
  vk.font.image.clear();
  vk.font.has_data = vk.font.bad = false;
  vk.font.count = 0;
}

int vfont_width(const VekContext& vk, uint8_t ch) {
  const StrokeFontState& f = vk.font;
  if (!f.has_data || f.bad || ch < f.first) return 0;
  unsigned idx = ch - f.first;
  if (idx >= f.count) return 0;
  return trunc_scaled(f.image[FONT_TABLES + 2 * f.count + idx], vk.char_sx);
}

int vfont_emit_glyph(VekContext& vk, int16_t pen_x, int16_t pen_y, uint8_t ch, bool as_lines) {
  vfont_require(vk);
  const StrokeFontState& f = vk.font;
  if (!f.has_data) return 0;
  // A character below the first one takes the entry (code - first) modulo 256, as it always did.
  unsigned idx = static_cast<uint8_t>(ch - f.first);
  if (idx >= f.count) return 0;
  long size = static_cast<long>(f.image.size());
  long off = static_cast<int16_t>(u16_at(f.image, FONT_TABLES + 2L * idx));
  long at = 128L + f.data_offset + off;
  Metrics m = vfont_metrics(vk);
  int strokes = 0;
  for (int k = 0;; k++) {
    if (k >= GLYPH_STROKES_MAX || at < 0 || at + 1 >= size) vfont_bad(vk);
    uint8_t b0 = f.image[static_cast<size_t>(at)], b1 = f.image[static_cast<size_t>(at + 1)];
    at += 2;
    int op = (b0 >> 7) * 2 + (b1 >> 7);
    if (op == 0) break;
    if (op == 1) {
      srvmsg_note(SRVNOTE_BAD_STROKE, vk.font.path.c_str(), static_cast<int>(ch));
      srvmsg_show(SRVMSG_NO_SYMBOL, 15, "> %c", static_cast<char>(ch));
    }
    int dx = b0 & 0x7F, dy = b1 & 0x7F;
    if (dx & 0x40) dx -= 128;
    if (dy & 0x40) dy -= 128;
    int16_t x = trn_sat16(static_cast<double>(pen_x) + trunc_scaled(dx, vk.char_sx) + m.p5);
    int16_t y = trn_sat16(static_cast<double>(pen_y) + m.h28 - trunc_scaled(dy, vk.char_sy));
    int16_t tx, ty;
    trn_landscape_point(vk, x, y, &tx, &ty);
    dlist_word(vk, op == 2 ? DL_MOVE : DL_LINE);
    dlist_word(vk, tx);
    dlist_word(vk, ty);
    if (as_lines && op == 3) dlist_word(vk, vk.val_s);  // an L record carries its style
    strokes++;
  }
  return strokes;
}

void vfont_emit_text(VekContext& vk, int16_t x, int16_t y, int16_t dir, int16_t just, int n,
                     const uint8_t* text) {
  vfont_require(vk);
  Metrics m = vfont_metrics(vk);
  long length, widest = 0;
  if (dir == 0) {
    length = m.p5;
    for (int i = 0; i < n; i++) length += vfont_width(vk, text[i]);
  } else {
    length = static_cast<long>(n) * m.h28 + m.p5;
  }
  for (int i = 0; i < n; i++) {
    long w = vfont_width(vk, text[i]);
    if (w > widest) widest = w;
  }
  widest += m.p5;
  long px = x, py = y;
  long& along = dir == 0 ? px : py;
  if (just == -1) along -= length;
  else if (just == 0) along -= length / 2;
  int16_t len16 = trn_sat16(static_cast<double>(length));
  int16_t jx = trn_sat16(static_cast<double>(px)), jy = trn_sat16(static_cast<double>(py));
  dlist_word(vk, DL_TEXT);
  if (!vk.landscape) {
    dlist_word(vk, jx);
    dlist_word(vk, jy);
    dlist_word(vk, dir);
    dlist_word(vk, len16);
    dlist_word(vk, trn_sat16(static_cast<double>(dir == 0 ? m.b20 : widest)));
    dlist_word(vk, static_cast<int16_t>(m.h35));
  } else {
    int16_t tx, ty;
    trn_landscape_point(vk, jx, jy, &tx, &ty);
    if (dir == 0) {
      dlist_word(vk, trn_sat16(static_cast<double>(tx) - m.h35));
      dlist_word(vk, ty);
      dlist_word(vk, 1);
      dlist_word(vk, len16);
      dlist_word(vk, static_cast<int16_t>(m.h35));
      dlist_word(vk, static_cast<int16_t>(m.b20));
    } else {
      dlist_word(vk, trn_sat16(static_cast<double>(tx) - length));
      dlist_word(vk, ty);
      dlist_word(vk, 0);
      dlist_word(vk, len16);
      dlist_word(vk, static_cast<int16_t>(m.h28));
      dlist_word(vk, trn_sat16(static_cast<double>(vk.quality == 1 ? m.h28 : widest)));
    }
  }
  long count_at = dlist_tell(vk);
  dlist_word(vk, 0);
  int count = 0;
  for (int i = 0; i < n; i++) {
    count += vfont_emit_glyph(vk, trn_sat16(static_cast<double>(px)),
                              trn_sat16(static_cast<double>(py)), text[i], false);
    if (dir == 0) px += vfont_width(vk, text[i]);
    else py += m.h28;
    int16_t tx, ty;
    trn_landscape_point(vk, trn_sat16(static_cast<double>(px)), trn_sat16(static_cast<double>(py)),
                        &tx, &ty);
    dlist_word(vk, DL_MOVE);
    dlist_word(vk, tx);
    dlist_word(vk, ty);
    count++;
  }
  dlist_patch_word(vk, count_at, static_cast<int16_t>(count));
}

// The factors keep characters the same shape on every printer, quality and orientation.
void vfont_char_scales(VekContext& vk, double a, double b) {
  static const float factors[2][3][2][2] = {
      // portrait: Eps9 q0, q1; Eps24 q0, q1; LJ2 q0, q1 (fx, fy)
      {{{1.0f, 1.0f}, {2.0f, 1.0f}}, {{1.0f, 1.7f}, {2.0f, 1.7f}}, {{1.0f, 0.85f}, {1.0f, 0.85f}}},
      // landscape
      {{{1.1f, 1.0f}, {1.1f, 1.7f}}, {{1.5f, 1.2f}, {1.5f, 1.2f}}, {{0.85f, 1.0f}, {0.85f, 1.0f}}},
  };
  const float* f = factors[vk.landscape ? 1 : 0][vk.printer][vk.quality];
  if (a != 0) vk.char_sx = static_cast<float>(static_cast<double>(vk.char_sx) * a * f[0]);
  if (b != 0) vk.char_sy = static_cast<float>(static_cast<double>(vk.char_sy) * b * f[1]);
}
