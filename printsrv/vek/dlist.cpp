// The display-list writer of vek: "prg.run" in the current directory, which vekband replays
// band by band. trn and vfont write their records through here, into the new file that takes
// the old list's place when the pass ends well.
//
// DisplayList: 16-bit little-endian signed words.
//
//   offset  size  field        content
//   0       10    tag          "VRDN$OKTA" and a zero byte (vekband does not check it)
//   10      2     printer      0 Eps9, 1 Eps24, 2 LJ2
//   12      2     quality      0 or 1
//   14      2     landscape    0 or 1
//   16      2     background   -B value, -1 when not given
//   18      2     dialog       dialog mode 0..2 (vekband shows its messages by it)
//   20      2     foreground   -C value
//   22      2     x1           left edge of the page in dots
//   24      2     y1           top edge
//   26      2     x2           right edge (inclusive)
//   28      2     y2           bottom edge (exclusive)
//   30      ...   records      in the order the picture text produced them
//
// A record is its opcode word and the words listed below (coordinates in dots after the
// landscape turn; colours and patterns as the picture text gave them; a style is 16 pixels of
// a line, 1 = ink, -1 solid):
//
//   op  letter  words after the opcode
//   0   A       x, y, rx, ry, a1, a2, style                     elliptic arc, angles in degrees
//   1   I       x, y, rx, ry, a1, a2, style, fill, st1, st2     sector; fill 0: outline, radii in st1, st2
//   2   R       x1, y1, x2, y2, fill, style                     rectangle between two corners
//   3   L       x, y, style                                     line from the current point
//   4   P       x, y                                            one point
//   5   M       x, y                                            move the current point
//   6   B       colour                                          fill colour
//   7   C       colour                                          drawing colour
//   8   G       value                                           stored only
//   9   Q       pattern                                         fill pattern number
//   10  S       style                                           line style of points
//   12  X       mode                                            write mode
//   14  O       n, n x (x, y, style), fill                      polygon from the current point and back
//   15  N       k, 16 rows                                      user fill pattern k, high bit leftmost
//   20  T       x, y, dir, len, wid, hgt, count, count x (op, x, y)   text box and its strokes,
//                                                               op 3 line to, 5 move to
//   22  -       a, b                                            colour a printed with colour b's pattern
//
// 11 U, 13 H, 16..19 V W Y Z and 21 F are never written. The glyph of H goes out as M and L
// records (L with the current style), so that every record keeps the size vekband reads.
#include <cstring>

#include "platform/pf_file.h"
#include "printsrv/common/dlist.h"
#include "printsrv/vek/vek.h"

namespace {

// Records go out in blocks: a picture makes many small records.
constexpr size_t DLIST_BLOCK = 32768;

void dlist_put_at(VekContext& vk, long pos, const uint8_t* bytes, long n) {
  if (pf_seek(vk.dlist.file, pos, SEEK_SET) != pos) vek_write_failed(DL_FILE_NAME, pf_last_error());
  long w = pf_write(vk.dlist.file, bytes, n);
  if (w != n) vek_write_failed(DL_FILE_NAME, w < 0 ? pf_last_error() : PF_E_DISK_FULL);
}

}  // namespace

void dlist_attach(VekContext& vk, int handle) {
  vk.dlist.file = handle;
  vk.dlist.base = 0;
  vk.dlist.pending.clear();
}

void dlist_detach(VekContext& vk) {
  vk.dlist.file = -1;
  vk.dlist.base = 0;
  vk.dlist.pending.clear();
}

void dlist_flush(VekContext& vk) {
  DlistWriter& d = vk.dlist;
  if (d.file < 0 || d.pending.empty()) return;
  dlist_put_at(vk, d.base, d.pending.data(), static_cast<long>(d.pending.size()));
  d.base += static_cast<long>(d.pending.size());
  d.pending.clear();
}

void dlist_word(VekContext& vk, int16_t w) {
  uint8_t b[2];
  vek_put16(b, w);
  vk.dlist.pending.push_back(b[0]);
  vk.dlist.pending.push_back(b[1]);
  if (vk.dlist.pending.size() >= DLIST_BLOCK) dlist_flush(vk);
}

long dlist_tell(const VekContext& vk) {
  return vk.dlist.base + static_cast<long>(vk.dlist.pending.size());
}

void dlist_seek(VekContext& vk, long pos) {
  dlist_flush(vk);
  vk.dlist.base = pos;
}

void dlist_patch_word(VekContext& vk, long pos, int16_t w) {
  DlistWriter& d = vk.dlist;
  if (pos >= d.base && pos + 2 <= dlist_tell(vk)) {
    vek_put16(&d.pending[static_cast<size_t>(pos - d.base)], w);
    return;
  }
  uint8_t b[2];
  vek_put16(b, w);
  dlist_put_at(vk, pos, b, 2);
}

void dlist_write_header(VekContext& vk) {
  uint8_t h[DL_HEADER_SIZE];
  std::memcpy(h, DL_TAG, sizeof DL_TAG);
  vek_put16(h + DL_H_PRINTER, vk.printer);
  vek_put16(h + DL_H_QUALITY, vk.quality);
  vek_put16(h + DL_H_LANDSCAPE, vk.landscape);
  vek_put16(h + DL_H_BACKGROUND, vk.background);
  vek_put16(h + DL_H_DIALOG, vk.dialog);
  vek_put16(h + DL_H_FOREGROUND, vk.foreground);
  vek_put16(h + DL_H_X1, vk.page_x1);
  vek_put16(h + DL_H_Y1, vk.page_y1);
  vek_put16(h + DL_H_X2, vk.page_x2);
  vek_put16(h + DL_H_Y2, vk.page_y2);
  dlist_put_at(vk, 0, h, DL_HEADER_SIZE);
}

