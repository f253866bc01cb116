// The state of one vekband run and the calls between its modules: the main loop and the
// record readers (replay) and the rasteriser (rast). Tests start each case from a fresh
// VekbandContext (it holds the band buffer: allocate it, do not put it on the stack) and call
// rast_main in-process or drive the rasteriser directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "printsrv/vekband/band.h"

// DOS kept an ink entry for each of 250 bands. Pages of up to 1999 rows keep exactly that
// table (its end decides where a picture without any ink stops feeding paper); taller pages,
// which large -S and -G give, get one entry per band of the page and the end mark.
inline constexpr int VB_INK_DOS = 250;
inline constexpr int VB_INK_MAX = 32768 / 8 + 2;

enum : int16_t { VB_INK_BLANK = 0, VB_INK_SET = 1, VB_INK_END = 2 };

// A record of the band index: a record that draws, or that changes the patterns (those reach
// every band), with the drawing state it starts from in every replay.
struct BandEntry {
  int64_t pos;         // list offset of its opcode word
  int64_t style_from;  // the last record before it that sets the line style in every band
                       // (whether it draws there or not), -1 for none
  int32_t lo, hi;      // the rows it can reach; rows above the paper count as row 0
  int16_t colour, fill_colour, fill_pattern, write_mode, cur_x, cur_y;
  uint16_t style_value;  // the style style_from leaves, or, when style_word is not 0, the
  uint8_t style_word;    // word of style_from's record that holds it (written back per band)
  uint8_t op;
};
// Lists with more such records are replayed whole for every band.
inline constexpr size_t VB_INDEX_MAX = size_t{1} << 20;

struct VekbandContext {
  // Display-list header.
  int16_t printer, quality, landscape, background, dialog, foreground;
  // BandPage.
  int32_t page_x1, page_y1, page_x2, page_y2;
  bool white_background;       // (background & 0Fh) = 15: only then are blank bands skipped
  int32_t band_x1, band_x2;    // band top is band.top; the band's rows are top .. top + 7
  int16_t ink[VB_INK_MAX];
  int32_t ink_size;            // entries in use: VB_INK_DOS, or more for a tall page
  int32_t band_index;
  int32_t band_count;
  bool last_band;              // the walk has reached the last band (coloured background)
  bool marking;                // the first replay only notes the bands that receive ink
  // Drawing state.
  int16_t colour, fill_colour, fill_pattern, write_mode, g_value;
  uint16_t style;              // line style, one bit per plotted pixel, rotated right
  int16_t cur_x, cur_y;
  // The band columns holding the edge marks of the shape being filled (sector, rectangle and
  // polygon marks): the fills look for them there only. None: lo > hi.
  int32_t marks_lo, marks_hi;
  const uint16_t* colour_pattern[16];  // rows 0..7 of the pattern that prints each colour
  uint16_t user_pattern[8][16];        // fill patterns, one word per row, high bit leftmost
  // The display list, read a piece at a time: the window holds file bytes window_base ..
  // window_base + window_size - 1, always whole records. The style write-back goes into the
  // window and from it back into the file (opened for reading and writing for that), so that
  // memory stays bounded however long the list is.
  std::string name;
  int list_file;               // -1 when not open
  long list_length;
  long window_base, window_size;
  long dirty_lo, dirty_hi;     // bytes of the window changed since it was read; none: lo >= hi
  std::vector<uint8_t> window;
  // The band index, built by the marking replay: a band replays only the entries whose rows
  // meet it, in list order (by_row orders the entries by their first row; active holds those
  // of the current band). indexed is false when the list has more than index_limit entries.
  std::vector<BandEntry> index;
  std::vector<uint32_t> index_by_row, index_active, index_new;
  size_t index_next, index_limit;
  bool indexed;
  BandEntry index_style;       // while the index is built: the last style setter so far
  // Vertices of the polygon being drawn (grown once, reused).
  std::vector<int32_t> poly_x, poly_y;
  std::vector<uint16_t> poly_style;
  // Where keys and Ctrl-Break come from; null: never asked (tests).
  uint16_t (*key_peek)();
  uint16_t (*key_read)();
  bool (*break_poll)();
  BandBuffer band;
};

void vekband_context_init(VekbandContext& vb);

// ---- replay: the process, the header, the band walk and the record readers ---------------
int rast_main(VekbandContext& vb, int argc, char** argv);  // the whole run; the exit code
// The window: it holds the largest record (a polygon or a text of 32767 entries).
inline constexpr long VB_WINDOW = 256 * 1024;
// Makes list bytes pos .. pos + n - 1 readable in the window (n at most VB_WINDOW); false when
// the list ends before them. Reads and write-backs that fail end the pass (exit code 13).
bool list_ensure(VekbandContext& vb, long pos, long n);
// Opens the display list vb.name (exit code 13 when it cannot be opened) and closes it.
void list_open(VekbandContext& vb);
void list_close(VekbandContext& vb);
// Takes the header from the first 30 bytes of the list; false when the list is shorter.
bool rast_read_header(VekbandContext& vb);
void rast_reset_state(VekbandContext& vb);
void bpage_init(VekbandContext& vb);
// The first band after the marking replay, and each next band; false when the walk ends.
void bpage_first_band(VekbandContext& vb);
bool bpage_next_band(VekbandContext& vb);
// Marks the bands that rows a..b touch (the marking replay).
void bpage_mark_rows(VekbandContext& vb, int32_t a, int32_t b);
// Replays every record of the list once (marking or drawing, by vb.marking); throws SrvExit 2
// for an opcode outside 0..22 and for a record cut short by the end of the file.
void rast_replay(VekbandContext& vb);
[[noreturn]] void rast_on_break(VekbandContext& vb);

// ---- rast: the rasteriser ----------------------------------------------------------------
// The colour patterns of quality 0 and the eight fill patterns as they are before any record.
void rast_init_patterns(VekbandContext& vb);
void rast_select_quality(VekbandContext& vb, int16_t quality);  // every colour from one set
void rast_recolour(VekbandContext& vb, int16_t a, int16_t b);   // record 22
void rast_transpose_patterns(VekbandContext& vb);
void rast_set_write_mode(VekbandContext& vb, int16_t mode);
uint16_t rast_pattern_bits(const VekbandContext& vb, int colour, int32_t x, int row);
void rast_clear_band(VekbandContext& vb);
void rast_plot_pixel(VekbandContext& vb, int32_t x, int32_t y, uint8_t mark);
void rast_draw_line(VekbandContext& vb, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    uint8_t mark);
// The L record and the strokes of a text: one pixel in the current style when the end is the
// current point, else the line from the end with the smaller x.
void rast_line_to(VekbandContext& vb, int32_t x, int32_t y, uint8_t mark);
// The ellipse walk: every quadrant offset (x, y), x and y >= 0, handed to visit. 64-bit.
void rast_ellipse_points(int64_t a, int64_t b, void (*visit)(void* arg, int32_t x, int32_t y),
                         void* arg);
// The same walk, visiting only the points with ylo <= y <= yhi.
void rast_ellipse_rows(int64_t a, int64_t b, int64_t ylo, int64_t yhi,
                       void (*visit)(void* arg, int32_t x, int32_t y), void* arg);
// Arc (A) and sector (I); style words are the record's, updated for the write-back.
void rast_draw_arc(VekbandContext& vb, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                   int32_t a1, int32_t a2, uint16_t* style);
void rast_draw_sector(VekbandContext& vb, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                      int32_t a1, int32_t a2, bool filled, uint16_t* style, uint16_t* style1,
                      uint16_t* style2);
void rast_draw_rect(VekbandContext& vb, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    bool filled, uint16_t* style);
// Polygon from the current point through the n vertices in vb.poly_* and back.
void rast_draw_polygon(VekbandContext& vb, int n, bool filled);
// The box of a T record; false when its rows miss the band (the strokes are then passed over).
bool rast_draw_text_box(VekbandContext& vb, int32_t x, int32_t y, int32_t w, int32_t h);
// Fills of the band rows between the marks a shape left.
enum RastFill { RAST_FILL_SECTOR, RAST_FILL_RECT, RAST_FILL_POLYGON };
void rast_scan_fill(VekbandContext& vb, RastFill kind);
