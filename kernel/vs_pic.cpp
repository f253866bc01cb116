// Pictures: the screen interpreter of G-code, the picture viewer and Мышь. Frame drawing and
// table cells draw pictures here, main_loop runs the viewer, Нарисовать and Указать call in,
// and the window layer has the scale recomputed for every window it defines in graphics.
//
// G-code, as the screen reads it: lines of commands without separators; a command is a
// capital letter and its arguments, each a number ended by a comma:
//   number   [+|-]digits,   "+" adds to the argument's current value, "-" subtracts, no
//            sign gives the number itself; no digits give 0. Digits wrap in 16 bits.
//   points   0..10000 across the coordinate window (error 13 outside); their current
//            values are the current point's (for the second corner of R and V the first
//            corner's, for the points of O the point before); every other argument is
//            relative to 0.
//   @ comment to the line's end    M x,y move          L x,y line       P x,y pixel
//   F x,y fill around the point    R x1,y1,x2,y2,f     rectangle (f != 0 filled)
//   O n,x1,y1,..,xn,yn,f polygon from the current point through n (0..48) points and back
//   A x,y,rx,ry,a1,a2 arc          I x,y,rx,ry,a1,a2,f sector with fill style f
//   T x,y,d,j,n,<n characters>,  text: d 0 across, else down; j -1 ends at the point, 1
//            starts there, else centred
//   H<character>, one character at the driver's position
//   C c colour, B c fill colour (c < 0: the window's), S s line style, X m write mode,
//   G g the driver's G, Q q fill pattern (0..7), N k,w1..w16, pattern k (0..7),
//   U u font slot u AND 3, V x1,y1,x2,y2 sub-window, W back, Y save the state, Z restore it
// Anything else (a blank, a lower-case letter, a number without its comma) is error 12.
#include "kernel/vs_pic.h"

#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/gdrv.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"

PicContext pic_state;

namespace {

constexpr ErrorCode PIC_ERR_SYNTAX = 12;  // a malformed command
constexpr ErrorCode PIC_ERR_RANGE = 13;   // a point or an ellipse outside 0..10000

// Мышь: place × 100 + 12, "Неподходящее значение".
constexpr ErrorCode PIC_ERR_MOUSE_X_NOT_PICTURE = 29112;     // Мышь(100) off a picture
constexpr ErrorCode PIC_ERR_MOUSE_Y_NOT_PICTURE = 29212;     // Мышь(200) off a picture
constexpr ErrorCode PIC_ERR_MOUSE_BAD_SELECTOR = 29312;      // Мышь(n), n none of its numbers
constexpr ErrorCode PIC_ERR_MOUSE_SET_NOT_PICTURE = 29412;   // Мышь(x, y) off a picture
constexpr ErrorCode PIC_ERR_MOUSE_BAD_MODE = 29512;          // Мышь(m, x, y), m not 1 or 3
constexpr ErrorCode PIC_ERR_MOUSE_CURSOR_RANGE = 29612;      // a cursor outside 0..9999
constexpr ErrorCode PIC_ERR_MOUSE_ANCHOR_RANGE = 29712;      // an anchor outside 0..10000

constexpr int16_t CURSOR_LAST = 9999;  // the viewer's cursor stays below the picture's edge

const uint16_t initial_patterns[PIC_PATTERNS][16] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
     0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},  // solid
    {0xA5A5, 0x5A5A, 0xA5A5, 0x5A5A, 0xA5A5, 0x5A5A, 0xA5A5, 0x5A5A,
     0xA5A5, 0x5A5A, 0xA5A5, 0x5A5A, 0xA5A5, 0x5A5A, 0xA5A5, 0x5A5A},  // checks
    {0x1111, 0x2222, 0x4444, 0x8888, 0x1111, 0x2222, 0x4444, 0x8888,
     0x1111, 0x2222, 0x4444, 0x8888, 0x1111, 0x2222, 0x4444, 0x8888},  // diagonal lines
    {0x0000, 0x0000, 0x0000, 0xFFFF, 0x0000, 0x0000, 0x0000, 0xFFFF,
     0x0000, 0x0000, 0x0000, 0xFFFF, 0x0000, 0x0000, 0x0000, 0xFFFF},  // horizontal lines
    {0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111,
     0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111},  // vertical lines
    {0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A,
     0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5, 0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A},  // coarse checks
    {0xCCCC, 0xCCCC, 0x3333, 0x3333, 0xCCCC, 0xCCCC, 0x3333, 0x3333,
     0xCCCC, 0xCCCC, 0x3333, 0x3333, 0xCCCC, 0xCCCC, 0x3333, 0x3333},  // small squares
    {},                                                                 // empty
};

int16_t narrow(int32_t v) { return static_cast<int16_t>(v); }  // modular, as the words were

bool two_colour_display() {
  int16_t code = gdrv_state.loaded_code;
  return vs_options.mono_attributes || code == SCR_HERCULES || code == SCR_HERCULES_2 ||
         code == SCR_CGA;
}

bool clip_empty() { return pic_state.clip.w < 0 || pic_state.clip.h < 0; }

bool can_draw() { return scr_state.graphics_mode != 0 && !clip_empty() && gdrv_loaded(); }

// A picture point in pixels of a window.
void scale_in(const PicWindow& w, int32_t x, int32_t y, int16_t* px, int16_t* py) {
  *px = static_cast<int16_t>(w.x0 + w.w * x / PIC_SPAN);
  *py = static_cast<int16_t>(w.y0 + w.h * y / PIC_SPAN);
}

// Without the range check, for the viewer's own marks and the saved states: a cursor or
// anchor beyond the picture is drawn at its edge.
void scale_clamped(const PicWindow& w, int32_t x, int32_t y, int16_t* px, int16_t* py) {
  auto clamp = [](int32_t v) { return v < 0 ? 0 : v > PIC_SPAN ? int32_t{PIC_SPAN} : v; };
  scale_in(w, clamp(x), clamp(y), px, py);
}

// ---- reading a line --------------------------------------------------------------------------

struct PicLine {
  const uint8_t* p;  // next character; the line ends at its NUL
};

// A number ended by its comma, relative to current when signed. The digits wrap in 16 bits as
// they always did, so that stored pictures draw the same; the arithmetic is unsigned.
int16_t read_number(PicLine& ln, int16_t current) {
  int sign = 0;
  if (*ln.p == '+') sign = 1;
  else if (*ln.p == '-') sign = -1;
  if (sign) ln.p++;
  uint16_t v = 0;
  for (; *ln.p >= '0' && *ln.p <= '9'; ln.p++) v = static_cast<uint16_t>(v * 10u + (*ln.p - '0'));
  err_require(*ln.p == ',', PIC_ERR_SYNTAX);
  ln.p++;
  uint16_t base = static_cast<uint16_t>(current);
  if (sign > 0) v = static_cast<uint16_t>(base + v);
  else if (sign < 0) v = static_cast<uint16_t>(base - v);
  return static_cast<int16_t>(v);
}

int16_t read_value(PicLine& ln) { return read_number(ln, 0); }

// x and y relative to (cx, cy).
void read_xy(PicLine& ln, int16_t cx, int16_t cy, int16_t* x, int16_t* y) {
  *x = read_number(ln, cx);
  *y = read_number(ln, cy);
}

// Reads a point relative to the current one and makes it current; its pixels.
void read_current_point(PicLine& ln, int16_t* px, int16_t* py) {
  PictureState& s = pic_state.current;
  read_xy(ln, s.x, s.y, &s.x, &s.y);
  pic_scale_point(s.x, s.y, px, py);
}

// The point read becomes current and the driver moves there.
void read_point_and_move(PicLine& ln, int16_t* px, int16_t* py) {
  read_current_point(ln, px, py);
  gdrv_move_to(*px, *py);
}

// ---- the commands ----------------------------------------------------------------------------

void cmd_comment(PicLine& ln) { ln.p += std::strlen(reinterpret_cast<const char*>(ln.p)); }

void cmd_move(PicLine& ln) {
  int16_t px, py;
  read_point_and_move(ln, &px, &py);
}

void cmd_line(PicLine& ln) {
  int16_t px, py;
  read_current_point(ln, &px, &py);
  gdrv_line_to(px, py);
  gdrv_move_to(px, py);
}

void cmd_pixel(PicLine& ln) {
  int16_t px, py;
  read_point_and_move(ln, &px, &py);
  gdrv_point(px, py);
}

void cmd_fill(PicLine& ln) {
  int16_t px, py;
  read_point_and_move(ln, &px, &py);
  gdrv_fill(px, py);
}

void cmd_rectangle(PicLine& ln) {
  int16_t x1, y1, x2, y2, px2, py2;
  read_point_and_move(ln, &x1, &y1);
  read_xy(ln, pic_state.current.x, pic_state.current.y, &x2, &y2);
  pic_scale_point(x2, y2, &px2, &py2);
  int16_t f = read_value(ln);
  gdrv_rectangle(x1, y1, px2, py2, f != 0);
}

void cmd_polygon(PicLine& ln) {
  int16_t n = read_value(ln);
  // Checked before any point is read: the point list has room for 48 and the current point.
  err_require(n >= 0 && n <= PIC_POLYGON_POINTS, PIC_ERR_SYNTAX);
  int16_t points[2 * (PIC_POLYGON_POINTS + 1)];
  int16_t x = pic_state.current.x, y = pic_state.current.y;
  for (int i = 0; i < n; i++) {
    read_xy(ln, x, y, &x, &y);
    pic_scale_point(x, y, &points[2 * i], &points[2 * i + 1]);
  }
  int16_t f = read_value(ln);
  pic_scale_point(pic_state.current.x, pic_state.current.y, &points[2 * n], &points[2 * n + 1]);
  gdrv_polygon(n + 1, points, f != 0);
}

// A and I: the centre becomes current; the ellipse must lie inside the picture.
void ellipse(PicLine& ln, bool sector) {
  int16_t pcx, pcy;
  read_point_and_move(ln, &pcx, &pcy);
  int32_t cx = pic_state.current.x, cy = pic_state.current.y;
  int32_t rx = read_value(ln), ry = read_value(ln);
  if (rx < 0) rx = -rx;  // 32 bits: the radius of -32768 is 32768
  if (ry < 0) ry = -ry;
  err_require(cx - rx >= 0 && cx + rx <= PIC_SPAN && cy - ry >= 0 && cy + ry <= PIC_SPAN,
              PIC_ERR_RANGE);
  int16_t ex, ey;
  pic_scale_point(cx + rx, cy + ry, &ex, &ey);
  int32_t prx = ex - pcx, pry = ey - pcy;
  int32_t a1 = read_value(ln), a2 = read_value(ln);
  int16_t fill = sector ? read_value(ln) : 0;
  if (prx == 0 || pry == 0 || a1 == a2) return;
  if (a2 < a1) a1 -= 360;
  if (sector)
    gdrv_sector(pcx, pcy, narrow(prx), narrow(pry), narrow(a1), narrow(a2), fill);
  else
    gdrv_arc(pcx, pcy, narrow(prx), narrow(pry), narrow(a1), narrow(a2));
}

void cmd_arc(PicLine& ln) { ellipse(ln, false); }
void cmd_sector(PicLine& ln) { ellipse(ln, true); }

// Which characters of a text are drawn: at is the first one after the point (the text ends
// at the point for j = -1, starts there for j = 1, is centred on it otherwise); before and
// after are cut to the room between the point and the window's edges.
struct TextSpan {
  int32_t at, before, after;
};
TextSpan text_span(int16_t n, int16_t j, int32_t room_before, int32_t room_after) {
  int32_t at = j == -1 ? n : j == 1 ? 0 : n / 2;
  int32_t before = at < room_before ? at : room_before;
  int32_t after = n - at < room_after ? n - at : room_after;
  return TextSpan{at, before < 0 ? 0 : before, after < 0 ? 0 : after};
}

void cmd_text(PicLine& ln) {
  int16_t px, py;
  read_current_point(ln, &px, &py);
  int16_t d = read_value(ln), j = read_value(ln), n = read_value(ln);
  // The characters must stand on this line, with their comma after them.
  size_t left = std::strlen(reinterpret_cast<const char*>(ln.p));
  err_require(n >= 0 && static_cast<size_t>(n) <= left, PIC_ERR_SYNTAX);
  const uint8_t* chars = ln.p;
  ln.p += n;
  err_require(*ln.p == ',', PIC_ERR_SYNTAX);
  ln.p++;
  const PicWindow& w = pic_state.window;
  if (d == 0) {  // across: characters of 8 pixels, as one string
    TextSpan s = text_span(n, j, (px - w.x0) / 8, (w.x0 + w.w - px) / 8);
    int32_t count = s.before + s.after;
    if (count <= 0) return;
    if (count > GDRV_MAX_TEXT) count = GDRV_MAX_TEXT;
    uint8_t text[GDRV_MAX_TEXT + 1];
    std::memcpy(text, chars + s.at - s.before, static_cast<size_t>(count));
    text[count] = 0;
    gdrv_move_to(narrow(px - 8 * s.before), py);
    gdrv_text(text);
    return;
  }
  // Down: a character a row, upwards from the row above the point, then down from it.
  int32_t h = scr_state.char_height > 0 ? scr_state.char_height : 1;
  TextSpan s = text_span(n, j, (py - w.y0) / h, (w.y0 + w.h - py) / h);
  for (int32_t i = 1; i <= s.before; i++) {
    gdrv_move_to(px, narrow(py - i * h));
    gdrv_char(chars[s.at - i]);
  }
  for (int32_t i = 0; i < s.after; i++) {
    gdrv_move_to(px, narrow(py + i * h));
    gdrv_char(chars[s.at + i]);
  }
}

void cmd_char(PicLine& ln) {
  uint8_t c = *ln.p;
  err_require(c != 0, PIC_ERR_SYNTAX);
  ln.p++;
  err_require(*ln.p == ',', PIC_ERR_SYNTAX);
  ln.p++;
  gdrv_char(c);
}

void cmd_colour(PicLine& ln) {
  int16_t c = read_value(ln);
  if (c < 0) c = scr_state.attribute & 0x0F;
  pic_state.current.colour = static_cast<uint8_t>(c);
  gdrv_set_colour(pic_state.current.colour);
}

void cmd_fill_colour(PicLine& ln) {
  int16_t c = read_value(ln);
  if (c < 0) c = scr_state.attribute >> 4;
  pic_state.current.fill_colour = static_cast<uint8_t>(c);
  gdrv_set_fill_colour(pic_state.current.fill_colour);
}

void cmd_style(PicLine& ln) {
  pic_state.current.line_style = static_cast<uint16_t>(read_value(ln));
  gdrv_set_line_style(pic_state.current.line_style);
}

void cmd_write_mode(PicLine& ln) {
  pic_state.current.write_mode = static_cast<uint8_t>(read_value(ln));
  gdrv_set_write_mode(pic_state.current.write_mode);
}

void cmd_g(PicLine& ln) {
  pic_state.current.g = static_cast<uint8_t>(read_value(ln));
  gdrv_set_g(pic_state.current.g);
}

// A pattern number outside the eight would index past the pattern table.
int16_t read_pattern_number(PicLine& ln) {
  int16_t q = read_value(ln);
  err_require(q >= 0 && q < PIC_PATTERNS, PIC_ERR_SYNTAX);
  return q;
}

void cmd_pattern(PicLine& ln) {
  pic_state.current.pattern = static_cast<uint8_t>(read_pattern_number(ln));
  gdrv_set_fill_pattern(pic_state.patterns[pic_state.current.pattern]);
}

void cmd_define_pattern(PicLine& ln) {
  int16_t k = read_pattern_number(ln);
  uint16_t rows[16];
  for (uint16_t& r : rows) r = static_cast<uint16_t>(read_value(ln));
  std::memcpy(pic_state.patterns[k], rows, sizeof rows);
}

void cmd_font(PicLine& ln) {
  pic_state.current.font = static_cast<uint8_t>(read_value(ln) & 3);
  gdrv_set_font(scr_state.font_table[pic_state.current.font], static_cast<int16_t>(scr_state.char_height));
}

void cmd_window(PicLine& ln) {
  PictureState& s = pic_state.current;
  read_xy(ln, s.x, s.y, &s.x, &s.y);
  int16_t x2, y2;
  read_xy(ln, s.x, s.y, &x2, &y2);
  if (pic_state.window_depth >= PIC_STACK_MAX) return;
  int16_t lx = s.x < x2 ? s.x : x2, hx = s.x < x2 ? x2 : s.x;
  int16_t ly = s.y < y2 ? s.y : y2, hy = s.y < y2 ? y2 : s.y;
  int16_t pl, pt, pr, pb;
  pic_scale_point(lx, ly, &pl, &pt);
  pic_scale_point(hx, hy, &pr, &pb);
  pic_state.windows[pic_state.window_depth++] = pic_state.window;
  pic_state.window = PicWindow{pl, pt, pr - pl, pb - pt};
  s.x = lx;  // the same numbers, now in the new window
  s.y = ly;
}

void cmd_window_end(PicLine&) {
  if (pic_state.window_depth > 0) pic_state.window = pic_state.windows[--pic_state.window_depth];
}

void cmd_save(PicLine&) {
  err_require(pic_state.saved_depth < PIC_STACK_MAX, PIC_ERR_SYNTAX);
  pic_state.saved[pic_state.saved_depth++] = pic_state.current;
}

void cmd_restore(PicLine&) {
  if (pic_state.saved_depth > 0) pic_apply_state(pic_state.saved[--pic_state.saved_depth]);
}

using PicCommand = void (*)(PicLine&);
struct PicCommandEntry {
  uint8_t letter;
  PicCommand run;
};
const PicCommandEntry pic_commands[] = {
    {'@', cmd_comment},         // the rest of the line is a comment
    {'M', cmd_move},            // x, y: the current point
    {'L', cmd_line},            // x, y: line from the driver's position
    {'P', cmd_pixel},           // x, y: one pixel
    {'F', cmd_fill},            // x, y: fill the area around the point
    {'R', cmd_rectangle},       // x1, y1, x2, y2, f: rectangle, filled when f != 0
    {'O', cmd_polygon},         // n, n points, f: polygon through the current point
    {'A', cmd_arc},             // x, y, rx, ry, a1, a2: elliptic arc
    {'I', cmd_sector},          // x, y, rx, ry, a1, a2, f: filled sector
    {'T', cmd_text},            // x, y, d, j, n, n characters: text at the point
    {'H', cmd_char},            // one character at the driver's position
    {'C', cmd_colour},          // c: drawing colour
    {'B', cmd_fill_colour},     // c: fill colour
    {'S', cmd_style},           // s: line style
    {'X', cmd_write_mode},      // m: write mode
    {'G', cmd_g},               // g: the driver's G setting
    {'Q', cmd_pattern},         // q: fill pattern
    {'N', cmd_define_pattern},  // k, 16 rows: defines fill pattern k
    {'U', cmd_font},            // u: text font
    {'V', cmd_window},          // x1, y1, x2, y2: sub-window
    {'W', cmd_window_end},      // back to the window before
    {'Y', cmd_save},            // saves the drawing state
    {'Z', cmd_restore},         // restores the newest saved state
};

PicCommand pic_command(uint8_t letter) {
  for (const PicCommandEntry& e : pic_commands)
    if (e.letter == letter) return e.run;
  return nullptr;
}

void draw_line(const uint8_t* text) {
  PicLine ln{text};
  while (*ln.p) {
    PicCommand run = pic_command(*ln.p);
    err_require(run != nullptr, PIC_ERR_SYNTAX);
    ln.p++;
    run(ln);
  }
}

const TextLine* first_line(const TextObject* text) {
  const TextLine* l = text->line_at ? text->line_at : text->line_before;
  while (l && l->prev) l = l->prev;
  return l;
}

void draw_text(const TextObject* text) {
  for (const TextLine* l = first_line(text); l; l = l->next) draw_line(txt_line_text(l));
}

// ---- the viewer's marks ------------------------------------------------------------------

void draw_band(int16_t cx, int16_t cy) {
  int16_t ax, ay, bx, by;
  scale_clamped(pic_state.window, pic_state.anchor_ax, pic_state.anchor_ay, &ax, &ay);
  scale_clamped(pic_state.window, pic_state.anchor_bx, pic_state.anchor_by, &bx, &by);
  gdrv_move_to(cx, cy);
  switch (pic_state.band_mode) {
    case PIC_BAND_LINE: gdrv_line_to(ax, ay); break;
    case PIC_BAND_TWO_LINES:
      gdrv_line_to(ax, ay);
      gdrv_move_to(cx, cy);
      gdrv_line_to(bx, by);
      break;
    case PIC_BAND_BOX: gdrv_rectangle(cx, cy, ax, ay, false); break;
    default: break;
  }
}

// The picture frame Мышь works on: the selected frame when it is a picture, else the
// current container.
FrameRecord* mouse_frame() {
  FrameRecord* s = frame_state.selected_frame;
  if (s && frame_is_live(s) && s->type == VT_PICTURE) return s;
  return frame_state.current_container;
}

bool is_picture(const FrameRecord* f) { return f && f->type == VT_PICTURE; }

void require_range(int16_t v, int16_t last, ErrorCode code) { err_require(v >= 0 && v <= last, code); }

}  // namespace

// ---- state -----------------------------------------------------------------------------------

void pic_reset() {
  pic_state = PicContext{};
  std::memcpy(pic_state.patterns, initial_patterns, sizeof initial_patterns);
  pic_state.defaults = PictureState{0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0};
  pic_state.current = pic_state.defaults;
  pic_state.step = PIC_STEP_MAX;
}

void pic_init() {
  pic_reset();
  scr_hooks.picture_rescale = pic_window_scale;
}

void pic_window_scale() {
  uint8_t info[GDRV_INFO_BYTES];
  gdrv_info(info);
  int32_t width = info[0] | (info[1] << 8);
  int32_t cw = width / 80, ch = scr_state.char_height;
  pic_state.cell_width = cw;
  int32_t left = scr_state.clip_left * cw, top = scr_state.clip_top * ch;
  int32_t right = (scr_state.clip_right + 1) * cw - 1, bottom = (scr_state.clip_bottom + 1) * ch - 1;
  pic_state.clip = PicWindow{left, top, right - left, bottom - top};
}

void pic_scale_point(int32_t x, int32_t y, int16_t* px, int16_t* py) {
  err_require(x >= 0 && x <= PIC_SPAN && y >= 0 && y <= PIC_SPAN, PIC_ERR_RANGE);
  scale_in(pic_state.window, x, y, px, py);
}

// Z restores through the current window's mapping: the saved point is in picture coordinates.
void pic_apply_state(const PictureState& state) {
  pic_state.current = state;
  int16_t px, py;
  scale_clamped(pic_state.window, state.x, state.y, &px, &py);
  gdrv_move_to(px, py);
  gdrv_set_font(scr_state.font_table[state.font & 3], static_cast<int16_t>(scr_state.char_height));
  gdrv_set_line_style(state.line_style);
  gdrv_set_write_mode(state.write_mode);
  gdrv_set_g(state.g);
  gdrv_set_fill_pattern(pic_state.patterns[state.pattern % PIC_PATTERNS]);
  gdrv_set_colour(state.colour);
  gdrv_set_fill_colour(state.fill_colour);
}

int pic_draw(const TextObject* text, bool apply_defaults, bool show_error) {
  if (!can_draw()) return 0;
  // Each drawing starts with empty stacks: states a picture saves without restoring them
  // would otherwise fill the stack for every later picture.
  pic_state.window_depth = 0;
  pic_state.saved_depth = 0;
  pic_state.window = pic_state.clip;
  uint8_t fg = scr_state.attribute & 0x0F, bg = scr_state.attribute >> 4;
  if (two_colour_display()) {
    fg = fg ? 15 : 0;
    bg = bg ? 15 : 0;
  }
  pic_state.defaults.colour = fg;
  pic_state.defaults.fill_colour = bg;
  if (apply_defaults) {
    pic_apply_state(pic_state.defaults);
  } else {
    pic_state.current.write_mode = pic_state.kept_write_mode;
    gdrv_set_write_mode(pic_state.kept_write_mode);
  }
  pic_state.current.x = pic_state.current.y = 0;
  int result = 0;
  if (text && text->kind == TXT_KIND) {
    ErrorCode code = err_catch([&] { draw_text(text); });
    if (code != 0) {
      result = code == PIC_ERR_SYNTAX ? 2 : 1;
      if (show_error) {
        gdrv_move_to(narrow(pic_state.clip.x0), narrow(pic_state.clip.y0));
        gdrv_text("<ERROR>"_cp);
      }
    }
  }
  pic_state.kept_write_mode = pic_state.current.write_mode;
  gdrv_set_write_mode(0);
  pic_state.window = pic_state.clip;  // sub-windows live for one drawing
  return result;
}

void pic_draw_cursor(bool on) {
  FrameRecord* c = frame_state.current_container;
  if (!scr_state.graphics_mode || !c) return;
  int16_t mode = gdrv_get_write_mode();
  gdrv_set_write_mode(0);
  int16_t px, py;
  // The frame's whole window; 32 bits: the absolute value of -32768 is 32768, which the
  // clamp takes to the edge.
  int32_t x = c->scroll_h, y = c->scroll_v;
  scale_clamped(pic_state.clip, x < 0 ? -x : x, y < 0 ? -y : y, &px, &py);
  gdrv_cursor_at(px, py);
  gdrv_cursor(on);
  gdrv_set_write_mode(mode);
}

KeyCode pic_view() {
  FrameRecord* c = frame_state.current_container;
  pic_window_scale();
  pic_draw(nullptr, false, false);
  if (!can_draw()) {
    disp_beep();
    // The key goes to the frame's key actions first, as in the loop below, so that a picture
    // entered where pictures cannot be shown can still be left by its own keys.
    return action_run_key(kbd_get_key());
  }
  for (;;) {
    KeyCode key;
    if (kbd_input_idle()) {
      int16_t px, py;
      scale_clamped(pic_state.window, c->scroll_h, c->scroll_v, &px, &py);
      gdrv_set_colour(15);
      gdrv_set_write_mode(3);
      draw_band(px, py);
      gdrv_set_write_mode(0);
      gdrv_cursor_at(px, py);
      gdrv_cursor(true);
      status_show_indicator("РИСУНОК"_cp);
      char where[16];
      std::snprintf(where, sizeof where, "%d, %d", c->scroll_h, c->scroll_v);
      status_show_selected(reinterpret_cast<const uint8_t*>(where));
      key = kbd_get_key();
      gdrv_cursor(false);
      gdrv_set_write_mode(3);
      draw_band(px, py);
      gdrv_set_colour(pic_state.current.colour);
      gdrv_set_write_mode(0);
    } else {
      key = kbd_get_key();
    }
    key = action_run_key(key);
    if (frame_state.current_container != c) return key;
    int16_t step = pic_state.step;
    switch (key) {
      case KEY_LEFT:
        if (c->scroll_h > step) c->scroll_h = narrow(c->scroll_h - step);
        break;
      case KEY_RIGHT:
        if (c->scroll_h < CURSOR_LAST - step) c->scroll_h = narrow(c->scroll_h + step);
        break;
      case KEY_UP:
        if (c->scroll_v > step) c->scroll_v = narrow(c->scroll_v - step);
        break;
      case KEY_DOWN:
        if (c->scroll_v < CURSOR_LAST - step) c->scroll_v = narrow(c->scroll_v + step);
        break;
      case KEY_PGUP:
        if (step < PIC_STEP_MAX) pic_state.step = narrow(step * 2);
        break;
      case KEY_PGDN:
        if (step > 1) pic_state.step = narrow(step / 2);
        break;
      case KEY_NONE: break;
      default: return key;
    }
  }
}

double pic_cursor_position(const FrameRecord* f) {
  return static_cast<double>(f->scroll_h) * PIC_SPAN + f->scroll_v;
}

// Мышь (n) ; (x, y) ; (m, x, y) ; (a, x1, y1, x2, y2).
void opc_mouse() {
  if (args_take(0, 1, VT_INTEGER)) {
    int16_t n = ctrl.argument_area[0].integer;
    FrameRecord* f = mouse_frame();
    switch (n) {
      case 0: pic_state.band_mode = PIC_BAND_NONE; break;
      case 100:
        err_require(is_picture(f), PIC_ERR_MOUSE_X_NOT_PICTURE);
        stack_push_integer(f->scroll_h);
        return;
      case 200:
        err_require(is_picture(f), PIC_ERR_MOUSE_Y_NOT_PICTURE);
        stack_push_integer(f->scroll_v);
        return;
      case 300: stack_push_integer(pic_state.anchor_ax); return;
      case 400: stack_push_integer(pic_state.anchor_ay); return;
      case 500: stack_push_integer(pic_state.anchor_bx); return;
      case 600: stack_push_integer(pic_state.anchor_by); return;
      case 700: stack_push_integer(pic_state.step); return;
      case 800: stack_push_integer(pic_state.band_mode); return;
      default: {
        err_require(n < 0, PIC_ERR_MOUSE_BAD_SELECTOR);
        // 1..1024, the steps the keys give: a larger one (or the 32768 of -32768) would move
        // the cursor off the picture or never.
        int32_t step = -static_cast<int32_t>(n);
        pic_state.step = narrow(step > PIC_STEP_MAX ? PIC_STEP_MAX : step);
      }
    }
    stack_push_empty();
    return;
  }
  if (args_take(0, 2, VT_INTEGER, VT_INTEGER)) {
    FrameRecord* f = mouse_frame();
    err_require(is_picture(f), PIC_ERR_MOUSE_SET_NOT_PICTURE);
    int16_t x = ctrl.argument_area[0].integer, y = ctrl.argument_area[1].integer;
    require_range(x, CURSOR_LAST, PIC_ERR_MOUSE_CURSOR_RANGE);
    require_range(y, CURSOR_LAST, PIC_ERR_MOUSE_CURSOR_RANGE);
    f->scroll_h = x;
    f->scroll_v = y;
    stack_push_empty();
    return;
  }
  if (args_take(0, 3, VT_INTEGER, VT_INTEGER, VT_INTEGER)) {
    int16_t m = ctrl.argument_area[0].integer;
    int16_t x = ctrl.argument_area[1].integer, y = ctrl.argument_area[2].integer;
    err_require(m == PIC_BAND_LINE || m == PIC_BAND_BOX, PIC_ERR_MOUSE_BAD_MODE);
    require_range(x, PIC_SPAN, PIC_ERR_MOUSE_ANCHOR_RANGE);
    require_range(y, PIC_SPAN, PIC_ERR_MOUSE_ANCHOR_RANGE);
    pic_state.band_mode = static_cast<uint8_t>(m);
    pic_state.anchor_ax = x;
    pic_state.anchor_ay = y;
    stack_push_empty();
    return;
  }
  args_take(1, 5, VT_INTEGER, VT_INTEGER, VT_INTEGER, VT_INTEGER, VT_INTEGER);
  const SlotValue* a = ctrl.argument_area;
  for (int i = 1; i <= 4; i++) require_range(a[i].integer, PIC_SPAN, PIC_ERR_MOUSE_ANCHOR_RANGE);
  pic_state.band_mode = PIC_BAND_TWO_LINES;
  pic_state.anchor_ax = a[1].integer;
  pic_state.anchor_ay = a[2].integer;
  pic_state.anchor_bx = a[3].integer;
  pic_state.anchor_by = a[4].integer;
  stack_push_empty();
}
