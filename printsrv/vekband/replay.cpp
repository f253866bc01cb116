// The main loop of vekband: the command line, the display-list header, the band walk down the
// page and the record readers that replay "prg.run" once to find the bands with ink and then
// once per band to draw it. vekband_main and the tests run it through rast_main; it draws
// through rast and hands each band to the printer drivers (pdrv).
//
// The display list is read through a window of the file, a piece at a time (the list may be
// far larger than memory); its layout is described in printsrv/vek/dlist.cpp. The records are
// read here field by field (dl_record_words gives their sizes); a record cut short by the end
// of the file is an error, not the end of the picture: the list is damaged or incomplete.
//
// The band index. A band replays only the records that can reach its rows, and the records
// that change the patterns; the marking replay notes them with the state each starts from.
// What a record leaves for those after it does not depend on the band, but for the line
// style: the current point, the colours, the fill pattern and the write mode follow from the
// records before it alone, and so does the style wherever the record draws nothing, except
// that a line that plots pixels turns it. So each entry carries the state it starts from and
// the last record before it that sets the style whatever the band (S, a line, a rectangle on
// the page, a polygon): when a band has replayed nothing since that record, the style is what
// that record leaves (for a line or a rectangle outline its own word, as the bands before
// have written it back); otherwise it is what the band's replay made of it. A record that
// cannot reach a band plots nothing there: the fills find no marks of their kind outside the
// shape that left them, so passing a record over changes no pixel.
#include <algorithm>
#include <cstring>

#include "platform/pf_file.h"
#include "printsrv/common/dlist.h"
#include "printsrv/common/vmsg.h"
#include "printsrv/vekband/pdrv.h"
#include "printsrv/vekband/vekband.h"

namespace {

constexpr uint16_t SOLID = 0xFFFF;
constexpr uint8_t CHAR_ESC = 27, CHAR_CTRL_C = 3;
constexpr int EXIT_NOT_STARTED = 3, EXIT_BAD_OPCODE = 2, EXIT_OPEN = 13, EXIT_PRINTER = 10;

int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A record being read: its words start at list offset pos; has() brings them into the window
// and nothing is read past the end of the list.
struct Rec {
  VekbandContext& vb;
  long pos;
  bool has(size_t words) const { return list_ensure(vb, pos, 2 * static_cast<long>(words)); }
  uint8_t* at(size_t i) const { return &vb.window[static_cast<size_t>(pos - vb.window_base) + 2 * i]; }
  int16_t w(size_t i) const { return get16(at(i)); }
};

// Each reader takes the words after the opcode and returns how many it took, or -1 when the
// record runs past the end of the list.
using Reader = long (*)(Rec& r);

// The style word at word i of the record: drawn from, and written back after drawing, so that
// a dashed line goes on with its dashes in the next band instead of starting them again.
struct StyleWord {
  VekbandContext& vb;
  long offset;  // in the window
  uint16_t read, v;
  StyleWord(const Rec& r, size_t i)
      : vb(r.vb), offset(static_cast<long>(r.at(i) - vb.window.data())),
        read(static_cast<uint16_t>(r.w(i))), v(read) {}
  void back() {
    if (v == read) return;  // a solid line, or one that missed the band: nothing to write
    put16(&vb.window[static_cast<size_t>(offset)], v);
    if (vb.dirty_lo >= vb.dirty_hi) {
      vb.dirty_lo = offset;
      vb.dirty_hi = offset + 2;
    } else {
      vb.dirty_lo = std::min(vb.dirty_lo, offset);
      vb.dirty_hi = std::max(vb.dirty_hi, offset + 2);
    }
  }
};

// A (sector false) and I: both mark the ellipse's rows and leave the current point at the
// centre.
long rd_ellipse(Rec& r, bool sector) {
  size_t words = sector ? 10 : 7;
  if (!r.has(words)) return -1;
  VekbandContext& vb = r.vb;
  int32_t x = r.w(0), y = r.w(1), rx = r.w(2), ry = r.w(3);
  if (vb.marking) {
    bpage_mark_rows(vb, y - ry, y + ry);
  } else if (sector) {
    StyleWord s(r, 6), s1(r, 8), s2(r, 9);
    rast_draw_sector(vb, x, y, rx, ry, r.w(4), r.w(5), r.w(7) != 0, &s.v, &s1.v, &s2.v);
    s.back();
    s1.back();
    s2.back();
  } else {
    StyleWord s(r, 6);
    rast_draw_arc(vb, x, y, rx, ry, r.w(4), r.w(5), &s.v);
    s.back();
  }
  vb.cur_x = static_cast<int16_t>(x);
  vb.cur_y = static_cast<int16_t>(y);
  return static_cast<long>(words);
}

long rd_arc(Rec& r) { return rd_ellipse(r, false); }
long rd_pie(Rec& r) { return rd_ellipse(r, true); }

long rd_rect(Rec& r) {
  if (!r.has(6)) return -1;
  VekbandContext& vb = r.vb;
  int32_t x1 = r.w(0), y1 = r.w(1), x2 = r.w(2), y2 = r.w(3);
  if (vb.marking) {
    bpage_mark_rows(vb, y1, y2);
  } else {
    StyleWord s(r, 5);
    rast_draw_rect(vb, x1, y1, x2, y2, r.w(4) != 0, &s.v);
    s.back();
  }
  vb.cur_x = static_cast<int16_t>(x1);
  vb.cur_y = static_cast<int16_t>(y1);
  return 6;
}

long rd_line(Rec& r) {
  if (!r.has(3)) return -1;
  VekbandContext& vb = r.vb;
  int32_t x = r.w(0), y = r.w(1);
  if (vb.marking) {
    bpage_mark_rows(vb, vb.cur_y, y);
  } else if (x == vb.cur_x && y == vb.cur_y) {
    rast_plot_pixel(vb, x, y, BAND_MARK_LINE);  // in the current style, not the record's
  } else {
    StyleWord s(r, 2);
    vb.style = s.v;
    rast_line_to(vb, x, y, BAND_MARK_LINE);
    s.v = vb.style;
    s.back();
  }
  vb.cur_x = static_cast<int16_t>(x);
  vb.cur_y = static_cast<int16_t>(y);
  return 3;
}

long rd_point(Rec& r) {
  if (!r.has(2)) return -1;
  VekbandContext& vb = r.vb;
  int32_t x = r.w(0), y = r.w(1);
  if (vb.marking)
    bpage_mark_rows(vb, y, y);
  else
    rast_plot_pixel(vb, x, y, BAND_MARK_LINE);
  vb.cur_x = static_cast<int16_t>(x);
  vb.cur_y = static_cast<int16_t>(y);
  return 2;
}

long rd_move(Rec& r) {
  if (!r.has(2)) return -1;
  r.vb.cur_x = r.w(0);
  r.vb.cur_y = r.w(1);
  return 2;
}

long rd_fill_colour(Rec& r) {
  if (!r.has(1)) return -1;
  VekbandContext& vb = r.vb;
  vb.fill_colour = r.w(0);
  if (vb.colour == -1) {
    if (vb.fill_colour != -1)
      vb.colour = vb.fill_colour;
    else
      vb.colour = vb.foreground == -1 ? int16_t{0} : static_cast<int16_t>(vb.foreground & 15);
  }
  return 1;
}

long rd_colour(Rec& r) {
  if (!r.has(1)) return -1;
  r.vb.colour = r.w(0);
  return 1;
}

long rd_gset(Rec& r) {
  if (!r.has(1)) return -1;
  r.vb.g_value = r.w(0);
  return 1;
}

long rd_pattern(Rec& r) {
  if (!r.has(1)) return -1;
  r.vb.fill_pattern = static_cast<int16_t>(r.w(0) & 7);
  return 1;
}

long rd_style(Rec& r) {
  if (!r.has(1)) return -1;
  r.vb.style = static_cast<uint16_t>(r.w(0));
  return 1;
}

long rd_write_mode(Rec& r) {
  if (!r.has(1)) return -1;
  rast_set_write_mode(r.vb, r.w(0));
  return 1;
}

long rd_none(Rec&) { return 0; }

long rd_polygon(Rec& r) {
  if (!r.has(1)) return -1;
  VekbandContext& vb = r.vb;
  int n = std::max<int16_t>(r.w(0), 0);
  size_t words = 1 + 3 * static_cast<size_t>(n) + 1;
  if (!r.has(words)) return -1;
  size_t count = static_cast<size_t>(n) + 1;
  if (vb.poly_x.size() < count) {
    vb.poly_x.resize(count);
    vb.poly_y.resize(count);
    vb.poly_style.resize(count);
  }
  vb.poly_x[0] = vb.cur_x;
  vb.poly_y[0] = vb.cur_y;
  vb.poly_style[0] = vb.style;
  for (int j = 1; j <= n; j++) {
    int32_t x = r.w(3 * j - 2), y = r.w(3 * j - 1);
    // No edge but the closing one lies along a row: the fill pairs crossings row by row.
    if (y == vb.poly_y[j - 1]) y += vb.poly_x[j - 1] < x ? -1 : 1;
    vb.poly_x[j] = x;
    vb.poly_y[j] = y;
    vb.poly_style[j] = static_cast<uint16_t>(r.w(3 * j));
  }
  bool filled = r.w(words - 1) != 0;
  if (vb.marking) {
    for (int j = 1; j <= n; j++) bpage_mark_rows(vb, vb.poly_y[j - 1], vb.poly_y[j]);
    bpage_mark_rows(vb, vb.poly_y[n], vb.poly_y[0]);
  } else {
    rast_draw_polygon(vb, n, filled);
  }
  return static_cast<long>(words);
}

long rd_user_pattern(Rec& r) {
  if (!r.has(17)) return -1;
  int k = r.w(0) & 7;
  for (int i = 0; i < 16; i++) r.vb.user_pattern[k][i] = static_cast<uint16_t>(r.w(1 + i));
  return 17;
}

long rd_text(Rec& r) {
  if (!r.has(7)) return -1;
  VekbandContext& vb = r.vb;
  int32_t x = r.w(0), y = r.w(1), dir = r.w(2), len = r.w(3), wid = r.w(4), hgt = r.w(5);
  int count = std::max<int16_t>(r.w(6), 0);
  size_t words = 7 + 3 * static_cast<size_t>(count);
  if (!r.has(words)) return -1;
  int32_t w = dir != 0 ? wid : len, h = dir != 0 ? len : hgt;
  if (vb.marking) {
    bpage_mark_rows(vb, y, y + h + 2);
  } else if (rast_draw_text_box(vb, x, y, w, h)) {
    vb.style = SOLID;
    for (int i = 0; i < count; i++) {
      int16_t op = r.w(7 + 3 * i), sx = r.w(8 + 3 * i), sy = r.w(9 + 3 * i);
      if (op == DL_LINE) rast_line_to(vb, sx, sy, BAND_MARK_LINE);
      if (op == DL_LINE || op == DL_MOVE) {
        vb.cur_x = sx;
        vb.cur_y = sy;
      }
    }
  }
  vb.cur_x = static_cast<int16_t>(x);
  vb.cur_y = static_cast<int16_t>(y);
  return static_cast<long>(words);
}

long rd_recolour(Rec& r) {
  if (!r.has(2)) return -1;
  rast_recolour(r.vb, r.w(0), r.w(1));
  return 2;
}

// The record readers by opcode.
const Reader readers[DL_OPCODE_COUNT] = {
    rd_arc,           // 0 A: elliptic arc
    rd_pie,           // 1 I: sector, outline or filled
    rd_rect,          // 2 R: rectangle, outline or filled
    rd_line,          // 3 L: line from the current point
    rd_point,         // 4 P: one pixel in the current style
    rd_move,          // 5 M: move the current point
    rd_fill_colour,   // 6 B: fill colour
    rd_colour,        // 7 C: drawing colour
    rd_gset,          // 8 G: stored only
    rd_pattern,       // 9 Q: fill pattern 0..7
    rd_style,         // 10 S: line style
    rd_none,          // 11 U: never written
    rd_write_mode,    // 12 X: write mode 0..3
    rd_none,          // 13 H: never written
    rd_polygon,       // 14 O: polygon through n points and back
    rd_user_pattern,  // 15 N: user fill pattern
    rd_none,          // 16 V: never written
    rd_none,          // 17 W: never written
    rd_none,          // 18 Y: never written
    rd_none,          // 19 Z: never written
    rd_text,          // 20 T: text box and its strokes
    rd_none,          // 21 F: never written
    rd_recolour,      // 22: colour a printed with the pattern of colour b
};

// ---- the band index ----------------------------------------------------------------------

// The state a record starts from, before its reader runs in the marking replay.
BandEntry index_state(const VekbandContext& vb) {
  BandEntry e = vb.index_style;
  e.colour = vb.colour;
  e.fill_colour = vb.fill_colour;
  e.fill_pattern = vb.fill_pattern;
  e.write_mode = vb.write_mode;
  e.cur_x = vb.cur_x;
  e.cur_y = vb.cur_y;
  return e;
}

void index_begin(VekbandContext& vb) {
  vb.index.clear();
  vb.index_by_row.clear();
  vb.index_active.clear();
  vb.index_next = 0;
  vb.indexed = vb.index_limit > 0;
  vb.index_style.style_from = -1;
  vb.index_style.style_value = SOLID;
  vb.index_style.style_word = 0;
}

// Notes the record at pos (its reader has run, so its words are in the window), starting from
// the state e: an entry when it draws or changes the patterns, and the style it sets in every
// band.
void index_record(VekbandContext& vb, int16_t op, long pos, BandEntry e) {
  if (!vb.indexed) return;
  Rec r{vb, pos + 2};
  e.pos = pos;
  e.op = static_cast<uint8_t>(op);
  auto rows = [&](int32_t a, int32_t b) {
    e.lo = std::max<int32_t>(std::min(a, b), 0);
    e.hi = std::max<int32_t>(std::max(a, b), 0);
  };
  auto sets_style = [&](uint16_t value, uint8_t word) {
    vb.index_style.style_from = pos;
    vb.index_style.style_value = value;
    vb.index_style.style_word = word;
  };
  switch (op) {
    case DL_ARC:
    case DL_PIE:
      rows(r.w(1) - r.w(3), r.w(1) + r.w(3));
      break;
    case DL_RECT: {
      int32_t x1 = r.w(0), y1 = r.w(1), x2 = r.w(2), y2 = r.w(3);
      rows(y1, y2);
      if (y1 <= vb.page_y2 && y2 >= vb.page_y1) {
        int32_t c0 = std::max<int32_t>(vb.page_x1, 0), c1 = vb.page_x2;
        if (r.w(4) == 0)
          sets_style(0, 5);
        else if (!(std::max(x1, x2) < c0 || std::min(x1, x2) > c1))
          sets_style(SOLID, 0);
      }
      break;
    }
    case DL_LINE:
      if (r.w(0) == e.cur_x && r.w(1) == e.cur_y) {
        rows(r.w(1), r.w(1));  // one pixel in the style it finds
      } else {
        rows(e.cur_y, r.w(1));
        sets_style(0, 2);
      }
      break;
    case DL_POINT:
      rows(r.w(1), r.w(1));
      break;
    case DL_POLYGON: {
      int n = std::max<int16_t>(r.w(0), 0);
      int32_t lo = vb.poly_y[0], hi = vb.poly_y[0];
      for (int j = 1; j <= n; j++) {
        lo = std::min(lo, vb.poly_y[j]);
        hi = std::max(hi, vb.poly_y[j]);
      }
      rows(lo, hi);
      if (r.w(1 + 3 * static_cast<size_t>(n)) != 0)
        sets_style(SOLID, 0);
      else if (n > 0)
        sets_style(static_cast<uint16_t>(r.w(3 * static_cast<size_t>(n))), 0);
      break;
    }
    case DL_TEXT:
      rows(r.w(1), r.w(1) + (r.w(2) != 0 ? r.w(3) : r.w(5)));
      break;
    case DL_USER_PATTERN:
    case DL_RECOLOUR:
      e.lo = INT32_MIN;
      e.hi = INT32_MAX;
      break;
    case DL_STYLE:
      sets_style(static_cast<uint16_t>(r.w(0)), 0);
      return;
    default:
      return;
  }
  if (vb.index.size() >= vb.index_limit) {
    vb.indexed = false;
    std::vector<BandEntry>().swap(vb.index);
    return;
  }
  vb.index.push_back(e);
}

void index_end(VekbandContext& vb) {
  if (!vb.indexed) return;
  vb.index_by_row.resize(vb.index.size());
  for (size_t i = 0; i < vb.index.size(); i++) vb.index_by_row[i] = static_cast<uint32_t>(i);
  std::stable_sort(vb.index_by_row.begin(), vb.index_by_row.end(),
                   [&](uint32_t a, uint32_t b) { return vb.index[a].lo < vb.index[b].lo; });
}

// The entries of the band: those whose rows reach the band's eight, in list order. Bands only
// move down, so entries that ended above the band never come back.
void index_band(VekbandContext& vb) {
  int64_t top = vb.band.top, bottom = top + BAND_ROWS - 1;
  std::vector<uint32_t>& active = vb.index_active;
  active.erase(std::remove_if(active.begin(), active.end(), [&](uint32_t i) { return vb.index[i].hi < top; }),
               active.end());
  vb.index_new.clear();
  for (; vb.index_next < vb.index_by_row.size(); vb.index_next++) {
    uint32_t i = vb.index_by_row[vb.index_next];
    if (vb.index[i].lo > bottom) break;
    if (vb.index[i].hi >= top) vb.index_new.push_back(i);
  }
  if (vb.index_new.empty()) return;
  std::sort(vb.index_new.begin(), vb.index_new.end());
  size_t old = active.size();
  active.insert(active.end(), vb.index_new.begin(), vb.index_new.end());
  std::inplace_merge(active.begin(), active.begin() + static_cast<long>(old), active.end());
}

[[noreturn]] void list_cut_short(VekbandContext& vb, long pos);

// The list word at offset pos as it stands: in the window, or else in the file, which holds
// every write-back outside the window.
uint16_t list_word(VekbandContext& vb, long pos);

void replay_indexed(VekbandContext& vb) {
  index_band(vb);
  int64_t last = -1;  // the last record replayed
  for (uint32_t i : vb.index_active) {
    const BandEntry& e = vb.index[i];
    vb.colour = e.colour;
    vb.fill_colour = e.fill_colour;
    vb.fill_pattern = e.fill_pattern;
    vb.write_mode = e.write_mode;
    vb.cur_x = e.cur_x;
    vb.cur_y = e.cur_y;
    if (e.style_from > last)
      vb.style = e.style_word ? list_word(vb, static_cast<long>(e.style_from) + 2 + 2 * e.style_word) : e.style_value;
    Rec r{vb, static_cast<long>(e.pos) + 2};
    if (readers[e.op](r) < 0) list_cut_short(vb, static_cast<long>(e.pos));
    last = e.pos;
  }
}

[[noreturn]] void list_failed(VekbandContext& vb, int note) {
  srvmsg_note(note, vb.name.c_str(), srvmsg_reason(pf_last_error()));
  srvmsg_show(SRVMSG_NO_FILE, EXIT_OPEN, "%s", vb.name.c_str());
  throw SrvExit{EXIT_OPEN};  // not reached: srvmsg_show ends the pass
}

// The style words changed in the window go back into the file before the window moves on.
void list_flush(VekbandContext& vb) {
  if (vb.dirty_lo >= vb.dirty_hi) return;
  long at = vb.window_base + vb.dirty_lo, n = vb.dirty_hi - vb.dirty_lo;
  vb.dirty_lo = vb.dirty_hi = 0;
  if (pf_seek(vb.list_file, at, SEEK_SET) != at ||
      pf_write(vb.list_file, &vb.window[static_cast<size_t>(at - vb.window_base)], n) != n)
    list_failed(vb, SRVNOTE_CANNOT_WRITE);
}

uint16_t list_word(VekbandContext& vb, long pos) {
  if (pos >= vb.window_base && pos + 2 <= vb.window_base + vb.window_size)
    return static_cast<uint16_t>(get16(&vb.window[static_cast<size_t>(pos - vb.window_base)]));
  uint8_t b[2];
  if (pf_seek(vb.list_file, pos, SEEK_SET) != pos || pf_read(vb.list_file, b, 2) != 2)
    list_failed(vb, SRVNOTE_CANNOT_READ);
  return static_cast<uint16_t>(get16(b));
}

void page_begin(VekbandContext& vb) {
  if (pdrv_page_begin(vb.band.width)) return;
  // The header names no printer the drivers know; in dialog mode the user may try again.
  srvmsg_note(SRVNOTE_BAD_PRINTER, vb.name.c_str(), static_cast<int>(vb.printer));
  do {
    if (!srvmsg_show(SRVMSG_PRINTER_ERROR, EXIT_PRINTER, nullptr)) throw SrvExit{EXIT_PRINTER};
  } while (!pdrv_page_begin(vb.band.width));
}

void delete_list(VekbandContext& vb) {
  list_close(vb);
  pf_delete(vb.name.c_str());
}

[[noreturn]] void list_cut_short(VekbandContext& vb, long pos) {
  srvmsg_note(SRVNOTE_CUT_RECORD, vb.name.c_str(), pos);
  srvmsg_show(SRVMSG_UNKNOWN_COMMAND, EXIT_BAD_OPCODE, nullptr);
  throw SrvExit{EXIT_BAD_OPCODE};  // not reached
}

}  // namespace

void list_open(VekbandContext& vb) {
  list_close(vb);
  vb.list_file = pf_open(vb.name.c_str(), PF_O_RDWR);
  if (vb.list_file < 0) list_failed(vb, SRVNOTE_CANNOT_OPEN);
  vb.list_length = pf_file_length(vb.list_file);
  if (vb.list_length < 0) list_failed(vb, SRVNOTE_CANNOT_READ);
  vb.window_base = vb.window_size = 0;
  vb.dirty_lo = vb.dirty_hi = 0;
}

void list_close(VekbandContext& vb) {
  if (vb.list_file >= 0) pf_close(vb.list_file);
  vb.list_file = -1;
  vb.window_size = 0;
  vb.dirty_lo = vb.dirty_hi = 0;
}

bool list_ensure(VekbandContext& vb, long pos, long n) {
  if (pos < 0 || n > VB_WINDOW || pos + n > vb.list_length) return false;
  if (pos >= vb.window_base && pos + n <= vb.window_base + vb.window_size) return true;
  list_flush(vb);
  if (vb.window.size() != static_cast<size_t>(VB_WINDOW)) vb.window.resize(VB_WINDOW);
  long want = std::min(VB_WINDOW, vb.list_length - pos), got = 0;
  vb.window_base = pos;
  vb.window_size = 0;
  if (pf_seek(vb.list_file, pos, SEEK_SET) != pos) list_failed(vb, SRVNOTE_CANNOT_READ);
  while (got < want) {
    long r = pf_read(vb.list_file, &vb.window[static_cast<size_t>(got)], want - got);
    if (r < 0) list_failed(vb, SRVNOTE_CANNOT_READ);
    if (r == 0) {
      vb.list_length = pos + got;  // the file became shorter while it was read
      break;
    }
    got += r;
  }
  vb.window_size = got;
  return n <= got;
}

void vekband_context_init(VekbandContext& vb) {
  vb.printer = vb.quality = vb.landscape = vb.dialog = vb.foreground = 0;
  vb.background = -1;
  vb.page_x1 = vb.page_y1 = vb.page_x2 = vb.page_y2 = 0;
  vb.white_background = true;
  vb.band_x1 = vb.band_x2 = 0;
  std::memset(vb.ink, 0, sizeof vb.ink);
  vb.ink_size = VB_INK_DOS;
  vb.band_index = vb.band_count = 0;
  vb.last_band = false;
  vb.marking = false;
  vb.g_value = 0;
  vb.cur_x = vb.cur_y = 0;
  vb.marks_lo = INT32_MAX;
  vb.marks_hi = -1;
  rast_reset_state(vb);
  rast_init_patterns(vb);
  vb.name.clear();
  vb.list_file = -1;
  vb.list_length = 0;
  vb.window_base = vb.window_size = 0;
  vb.dirty_lo = vb.dirty_hi = 0;
  vb.index.clear();
  vb.index_by_row.clear();
  vb.index_active.clear();
  vb.index_next = 0;
  vb.index_limit = VB_INDEX_MAX;
  vb.indexed = false;
  vb.index_style = BandEntry{};
  vb.key_peek = nullptr;
  vb.key_read = nullptr;
  vb.break_poll = nullptr;
  vb.band.width = 0;
  vb.band.top = 0;
}

void rast_reset_state(VekbandContext& vb) {
  vb.colour = 15;
  vb.fill_colour = -1;
  vb.fill_pattern = 0;
  vb.write_mode = 0;
  vb.style = SOLID;
}

bool rast_read_header(VekbandContext& vb) {
  if (!list_ensure(vb, 0, DL_HEADER_SIZE)) return false;
  const uint8_t* h = &vb.window[static_cast<size_t>(-vb.window_base)];  // the tag is not checked
  vb.printer = get16(h + DL_H_PRINTER);
  vb.quality = get16(h + DL_H_QUALITY);
  vb.landscape = get16(h + DL_H_LANDSCAPE);
  vb.background = get16(h + DL_H_BACKGROUND);
  vb.dialog = get16(h + DL_H_DIALOG);
  vb.foreground = get16(h + DL_H_FOREGROUND);
  vb.page_x1 = get16(h + DL_H_X1);
  vb.page_y1 = get16(h + DL_H_Y1);
  vb.page_x2 = get16(h + DL_H_X2);
  vb.page_y2 = get16(h + DL_H_Y2);
  bpage_init(vb);
  srvmsg_set_dialog(vb.dialog);
  if (vb.quality != 0) rast_select_quality(vb, 1);
  if (vb.landscape) rast_transpose_patterns(vb);
  return true;
}

void bpage_init(VekbandContext& vb) {
  vb.band_count = (vb.page_y2 - vb.page_y1 + 1) / 8;
  vb.band_x1 = vb.page_x1;
  vb.band_x2 = vb.page_x2;
  vb.band.top = vb.page_y1;
  vb.band.width = std::clamp<int32_t>(vb.page_x2 + 1, 0, BAND_COLUMNS_MAX);
  // The end mark of the tallest page DOS knew lies at entry 250; a taller page needs one
  // entry per band and the mark after them.
  vb.ink_size = std::max<int32_t>(VB_INK_DOS, std::max<int32_t>(vb.page_y2, 0) / 8 + 2);
  std::memset(vb.ink, 0, sizeof vb.ink);
  vb.band_index = 0;
  vb.last_band = false;
  vb.white_background = (vb.background & 15) == 15;
}

void bpage_mark_rows(VekbandContext& vb, int32_t a, int32_t b) {
  // Rows above the paper are drawn on its first row, so they count there (DOS took their
  // absolute value); rows down to the page's last are marked, however far the record goes.
  int32_t lo = std::max<int32_t>(std::min(a, b), 0);
  int32_t hi = std::min<int32_t>(std::max(a, b), vb.page_y2 - 1);
  for (int32_t band = lo / 8; band <= hi / 8 && lo <= hi; band++) vb.ink[band] = VB_INK_SET;
  int32_t end = std::clamp<int32_t>(vb.page_y2 / 8 + 1, 0, vb.ink_size - 1);
  vb.ink[end] = VB_INK_END;
}

void bpage_first_band(VekbandContext& vb) {
  // Blank bands are passed over only on white paper: a coloured background is printed on
  // every band of the page.
  if (!vb.white_background) return;
  int32_t k = 0;
  while (k < vb.ink_size && vb.ink[k] == VB_INK_BLANK) k++;
  vb.band_index = k;
  pdrv_feed_blank_bands(k);
  // Band numbers count from row 0 of the paper; the band is put on the band the walk reached,
  // also when the page starts lower (an origin given with -G), so that no row of the page
  // falls between two bands.
  vb.band.top = 8 * k;
}

bool bpage_next_band(VekbandContext& vb) {
  if (vb.last_band) return false;
  if (!vb.white_background) {
    vb.band.top += 8;
    vb.band_index++;
    if (vb.band.top >= vb.page_y2) vb.last_band = true;
    return true;
  }
  int32_t old = vb.band_index, i = old + 1, blanks = 0;
  while (i < vb.ink_size && vb.ink[i] == VB_INK_BLANK) {
    i++;
    blanks++;
  }
  if (i >= vb.ink_size || vb.ink[i] != VB_INK_SET) return false;
  // A run of k blank bands goes out as k - 1 line feeds and one blank band.
  int32_t next = blanks == 0 ? old + 1 : old + blanks;
  pdrv_feed_blank_bands(next - old - 1);
  vb.band.top += 8 * (next - old);
  vb.band_index = next;
  return true;
}

void rast_replay(VekbandContext& vb) {
  if (!vb.marking && vb.indexed) {
    replay_indexed(vb);
    return;
  }
  // Every replay starts from the point the first one started from: DOS went on from where the
  // last replay ended, so a line drawn before the first move started elsewhere in each band
  // and its pieces did not meet.
  vb.cur_x = 0;
  vb.cur_y = 0;
  if (vb.marking) index_begin(vb);
  long pos = DL_HEADER_SIZE;
  while (pos < vb.list_length) {
    if (!list_ensure(vb, pos, 2)) list_cut_short(vb, pos);
    int16_t op = get16(&vb.window[static_cast<size_t>(pos - vb.window_base)]);
    if (op < 0 || op >= DL_OPCODE_COUNT) {
      srvmsg_note(SRVNOTE_BAD_OPCODE, vb.name.c_str(), pos, static_cast<int>(op));
      srvmsg_show(SRVMSG_UNKNOWN_COMMAND, EXIT_BAD_OPCODE, nullptr);
    }
    Rec r{vb, pos + 2};
    BandEntry before = index_state(vb);
    long words = readers[op](r);
    if (words < 0) list_cut_short(vb, pos);
    if (vb.marking) index_record(vb, op, pos, before);
    pos = r.pos + 2 * words;
  }
  if (vb.marking) index_end(vb);
}

void rast_on_break(VekbandContext& vb) {
  spool_discard();
  delete_list(vb);
  srvmsg_note(SRVNOTE_BREAK);
  throw SrvExit{SRV_EXIT_BREAK};
}

int rast_main(VekbandContext& vb, int argc, char** argv) {
  int code = 0;
  srvmsg_begin("vekband");
  try {
    if (argc != 3 || argv[1][0] != 'L') {
      srvmsg_note(SRVNOTE_NOT_STARTED, "vekband");
      srvmsg_show(SRVMSG_NONE, EXIT_NOT_STARTED, " Cannot work independet ");
    }
    vb.name = argv[2];
    list_open(vb);
    // A file too short for its header is no display list (vek writes the header first).
    if (!rast_read_header(vb)) {
      srvmsg_note(SRVNOTE_SHORT_LIST, vb.name.c_str(), vb.list_length);
      srvmsg_show(SRVMSG_NO_FILE, EXIT_OPEN, "%s", vb.name.c_str());
    }
    pdrv_set_printer(vb.printer, vb.quality);
    page_begin(vb);

    // The colour reassignments and user patterns hold for the whole page, the first band's
    // background included: the marking replay takes them as the band replays do.
    vb.marking = true;
    rast_clear_band(vb);
    rast_replay(vb);
    rast_reset_state(vb);
    vb.marking = false;
    bpage_first_band(vb);
    for (;;) {
      rast_clear_band(vb);
      rast_replay(vb);
      rast_reset_state(vb);
      pdrv_band_out(vb.band);
      if (vb.break_poll && vb.break_poll()) rast_on_break(vb);
      if (vb.key_peek && vb.key_read && vb.key_peek()) {
        uint8_t ch = static_cast<uint8_t>(vb.key_read() & 0xFF);
        if (ch == CHAR_ESC || ch == CHAR_CTRL_C) break;
      }
      if (!bpage_next_band(vb)) break;
    }
    list_close(vb);
    pdrv_page_end();
    spool_close();
    delete_list(vb);
  } catch (const SrvExit& e) {
    code = e.code;
    list_close(vb);
    // The pass ended early: the spool file is closed as DOS closed it at the exit, the part
    // written stays; the display list stays for another try.
    if (pdrv.spool.file >= 0 && code != SRV_EXIT_BREAK) {
      pf_close(pdrv.spool.file);
      pdrv.spool.file = -1;
    }
  }
  srvmsg_note_exit(code);
  return code;
}
