// The translator of vek: the process (start-up, options, end), the conversion settings, and
// the translation of every G-code command into display-list records. vek_main and the tests
// run it through trn_main; it pulls the text through gcr and writes through dlist and vfont.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/pf_file.h"
#include "platform/pf_num.h"
#include "platform/pf_stream.h"
#include "printsrv/common/dlist.h"
#include "printsrv/vek/vek.h"

namespace {

// Printer dots per picture unit (sx, sy), by printer and quality; 10000 units make the
// picture. 32-bit floats: the window edges follow from their exact values (the float 0.044
// lies slightly below 0.044, so the LaserJet window ends at 439).
const float scale_portrait[3][2][2] = {
    {{0.0355f, 0.0425f}, {0.071f, 0.0425f}},
    {{0.071f, 0.1096f}, {0.071f, 0.1096f}},
    {{0.044f, 0.044f}, {0.044f, 0.044f}},
};
// The portrait pairs swapped: once the picture is turned, its x axis runs along the paper's
// height, so x takes the dot density that y has upright.
const float scale_landscape[3][2][2] = {
    {{0.0425f, 0.0355f}, {0.0425f, 0.071f}},
    {{0.1096f, 0.071f}, {0.1096f, 0.071f}},
    {{0.044f, 0.044f}, {0.044f, 0.044f}},
};

// Both values lie outside 0..21, the range of trn_handlers, so they have to be tested before an
// opcode is used as an index.
constexpr int OP_IGNORED = 50, OP_UNKNOWN = 23;
// The place of a letter here is its opcode in the display list and its index in trn_handlers, so
// the order of the two must change together.
constexpr const char LETTERS[] = "AIRLPMBCGQSUXHONVWYZTF";
// Sizes in bytes: four 16-bit words for a window, two for an origin, nine for the drawing state.
constexpr int WINDOW_RECORD = 8, ORIGIN_RECORD = 4, STATE_RECORD = 18;
constexpr int TEXT_MAX = 127;
constexpr int PAIR_PART_MAX = 3;
constexpr uint8_t CHAR_ESC = 27, CHAR_CTRL_C = 3;

// The table index needs printer in 0..2 and quality in 0..1; trn_create_display_list takes over
// only option digits within these ranges.
void trn_select_scale(VekContext& vk) {
  const float* p = (vk.landscape ? scale_landscape : scale_portrait)[vk.printer][vk.quality];
  vk.sx = p[0];
  vk.sy = p[1];
}

// The product is formed in double and then truncated. In float, 0.044f * 10000 would round up to
// 440 and the LaserJet window would be one dot larger than 439.
void trn_window_from_scale(VekContext& vk) {
  vk.win_x1 = 0;
  vk.win_y1 = 0;
  vk.win_x2 = trn_sat16(static_cast<double>(vk.sx) * 10000);
  vk.win_y2 = trn_sat16(static_cast<double>(vk.sy) * 10000);
}

bool is_option(const char* a) { return a[0] == '-' || a[0] == '/'; }

uint8_t upper_ascii(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// ---- arguments of the commands -----------------------------------------------------------

void trn_next_arg(VekContext& vk) { gcr_next_token(vk.reader, vk.token); }

double trn_token_real(const uint8_t* t) {
  NumScan n = num_scan(t);
  return n.used ? n.value : 0.0;
}

// When the picture text has ended, gcr_next_token leaves vk.token untouched, so a missing argument
// reads as the token before it.
int16_t trn_arg_int(VekContext& vk) {
  trn_next_arg(vk);
  return trn_int16_of(vk.token);
}

// One coordinate along an axis: a signed token is relative to the current value, any other
// is measured from the origin.
int16_t trn_coordinate(VekContext& vk, float scale, int16_t current, int16_t origin) {
  trn_next_arg(vk);
  double v = trn_token_real(vk.token);
  // The offset is cut to whole dots before it is added: with scale 0.0355, "+100" gives 3.55, so
  // 3, and from 50 the result is 53. Because a minus sign always means relative, a negative
  // position cannot be given as an absolute one.
  if (vk.token[0] == '+' || vk.token[0] == '-')
    return trn_sat16(static_cast<double>(trn_sat16(v * scale)) + current);
  // Here the origin is added before the cut to whole dots. A token without a number reads as 0 and
  // so lands on the origin.
  return trn_sat16(v * scale + origin);
}

// Reads x, then y, and leaves the current point alone; callers that want to move it do so
// themselves.
void trn_read_coordinate(VekContext& vk, int16_t* x, int16_t* y) {
  *x = trn_coordinate(vk, vk.sx, vk.cur_x, vk.origin_x);
  *y = trn_coordinate(vk, vk.sy, vk.cur_y, vk.origin_y);
}

// The landscape turn happens only here, on the way out. The current point, origin and window stay
// unturned, so relative coordinates work the same in both orientations.
void trn_emit_point(VekContext& vk, int16_t x, int16_t y) {
  int16_t tx, ty;
  trn_landscape_point(vk, x, y, &tx, &ty);
  dlist_word(vk, tx);
  dlist_word(vk, ty);
}

// The current point moves with every point read, so a signed coordinate that follows is relative
// to this one. Commands that must not move it save and restore it around the calls.
void trn_read_point(VekContext& vk) {
  int16_t x, y;
  trn_read_coordinate(vk, &x, &y);
  vk.cur_x = x;
  vk.cur_y = y;
  trn_emit_point(vk, x, y);
}

// A window without width or height has no scale to go back from: the picture is wrong.
[[noreturn]] void trn_bad_window(VekContext& vk) {
  srvmsg_note(SRVNOTE_BAD_WINDOW, vk.picture.c_str(), static_cast<int>(vk.reader.line_number),
              reinterpret_cast<const char*>(vk.reader.command_text));
  srvmsg_show(SRVMSG_COORDINATES, 2, "%d > %s \r\n %s", vk.reader.line_number,
              reinterpret_cast<const char*>(vk.reader.command_text),
              reinterpret_cast<const char*>(vk.reader.line));
  // Nothing of the window state has been changed at this point. The throw also keeps the
  // [[noreturn]] promise should the message call come back.
  throw SrvExit{2};
}

// ---- command handlers --------------------------------------------------------------------

void trn_arc_words(VekContext& vk) {
  // The centre goes into the list at once, while radii and angles are held back until they are
  // corrected; the order of words in the record depends on this.
  trn_read_point(vk);
  trn_next_arg(vk);
  double rx = trn_token_real(vk.token);
  trn_next_arg(vk);
  double ry = trn_token_real(vk.token);
  int a1 = trn_arg_int(vk), a2 = trn_arg_int(vk);
  // Rounding up keeps a small radius visible: 10 units at 0.0355 are 0.355 dots and become 1.
  int16_t rxd = trn_sat16(std::ceil(rx * vk.sx)), ryd = trn_sat16(std::ceil(ry * vk.sy));
  if (!vk.landscape) {
    // Angles that span 360 degrees are a closed ellipse, which looks the same wherever it starts,
    // so they skip the correction.
    if (vk.quality == 1 && std::abs(a1 - a2) != 360) {
      a1 = trn_angle_correct(a1);
      a2 = trn_angle_correct(a2);
    }
  } else {
    // After the quarter turn the horizontal radius lies vertically, so the two change places.
    int16_t t = rxd;
    rxd = ryd;
    ryd = t;
    if (std::abs(a1 - a2) != 360) {
      // The angles turn with the page: 30 becomes 300, and 120 becomes 390 and then 30. A sum of
      // exactly 360 stays 360.
      a1 += 270;
      if (a1 > 360) a1 -= 360;
      a2 += 270;
      if (a2 > 360) a2 -= 360;
    }
    if (vk.quality == 1 && std::abs(a1 - a2) != 360) {
      a1 = trn_angle_correct(a1);
      a2 = trn_angle_correct(a2);
    }
  }
  dlist_word(vk, rxd);
  dlist_word(vk, ryd);
  dlist_word(vk, static_cast<int16_t>(a1));
  dlist_word(vk, static_cast<int16_t>(a2));
  dlist_word(vk, vk.val_s);
}

void trn_cmd_arc(VekContext& vk) { trn_arc_words(vk); }

// The style goes out three times, once at the end of trn_arc_words and twice here, to fill the
// style, st1 and st2 words around the fill value.
void trn_cmd_pie(VekContext& vk) {
  trn_arc_words(vk);
  dlist_word(vk, trn_arg_int(vk));
  dlist_word(vk, vk.val_s);
  dlist_word(vk, vk.val_s);
}

void trn_cmd_rect(VekContext& vk) {
  trn_read_point(vk);
  // Taken after the first corner has been read and before the second, which may be relative to the
  // first. The current point ends on the first corner, not the second.
  int16_t x1 = vk.cur_x, y1 = vk.cur_y;
  trn_read_point(vk);
  dlist_word(vk, trn_arg_int(vk));
  dlist_word(vk, vk.val_s);
  vk.cur_x = x1;
  vk.cur_y = y1;
}

void trn_cmd_line(VekContext& vk) {
  trn_read_point(vk);
  dlist_word(vk, vk.val_s);
}

void trn_cmd_point(VekContext& vk) { trn_read_point(vk); }

// The value is both written and remembered: trn_cmd_push_state saves it, and the remembered style
// is copied into later line, arc, rectangle and polygon records.
void trn_cmd_value(VekContext& vk, int16_t* remembered) {
  *remembered = trn_arg_int(vk);
  dlist_word(vk, *remembered);
}
void trn_cmd_fill_colour(VekContext& vk) { trn_cmd_value(vk, &vk.val_b); }
void trn_cmd_colour(VekContext& vk) { trn_cmd_value(vk, &vk.val_c); }
void trn_cmd_gset(VekContext& vk) { trn_cmd_value(vk, &vk.val_g); }
void trn_cmd_fill_pattern(VekContext& vk) { trn_cmd_value(vk, &vk.val_q); }
void trn_cmd_style(VekContext& vk) { trn_cmd_value(vk, &vk.val_s); }
void trn_cmd_write_mode(VekContext& vk) { trn_cmd_value(vk, &vk.val_x); }

// The count is written as it was read. With zero or a negative count no point is read, and the
// next token is taken as the fill.
void trn_cmd_polygon(VekContext& vk) {
  int16_t n = trn_arg_int(vk);
  dlist_word(vk, n);
  // Each signed point counts from the one before it, so the current point wanders during the loop
  // and is put back to where the polygon began.
  int16_t x0 = vk.cur_x, y0 = vk.cur_y;
  for (int i = 0; i < n; i++) {
    trn_read_point(vk);
    dlist_word(vk, vk.val_s);
  }
  dlist_word(vk, trn_arg_int(vk));
  vk.cur_x = x0;
  vk.cur_y = y0;
}

void trn_cmd_pattern(VekContext& vk) {
  // One pattern number and 16 rows. A row uses all 16 bits: 32769 wraps to -32767, which has the
  // same bits, so the leftmost and rightmost pixels are kept.
  for (int i = 0; i < 17; i++) dlist_word(vk, trn_arg_int(vk));
}

void trn_cmd_font(VekContext& vk) {
  int16_t n = trn_arg_int(vk);
  if (vfont_select(vk, n) != 0) {
    srvmsg_note(SRVNOTE_FONT_NOT_FOUND, static_cast<int>(n), vk.font_stem.c_str(), static_cast<int>(n));
    srvmsg_show(SRVMSG_FONT_ERROR, 11, "> U%d", n);
  }
}

// Only the first character of the token is drawn. A comma cannot be drawn this way, since it
// separates tokens; T takes its text raw and can hold one.
void trn_cmd_char(VekContext& vk) {
  trn_next_arg(vk);
  vfont_emit_glyph(vk, vk.cur_x, vk.cur_y, vk.token[0], true);
}

void trn_cmd_push_window(VekContext& vk) {
  int16_t x1, y1, x2, y2;
  trn_read_coordinate(vk, &x1, &y1);
  // The first corner becomes the current point before the second is read, so a signed second
  // corner gives the width and height of the new window.
  vk.cur_x = x1;
  vk.cur_y = y1;
  trn_read_coordinate(vk, &x2, &y2);
  int old_w = vk.win_x2 - vk.win_x1, old_h = vk.win_y2 - vk.win_y1;
  int new_w = x2 - x1, new_h = y2 - y1;
  // Tested before anything is stored: the old sizes are divisors below, and a new size of 0 would
  // make the scale 0 and be a divisor when the window is popped.
  if (old_w == 0 || old_h == 0 || new_w == 0 || new_h == 0) trn_bad_window(vk);
  // The scale shrinks with the window, so that the same range of picture units fills the new one.
  // From width 439 at 0.044 to width 219 it becomes about 0.02195. The scale itself is not saved;
  // trn_cmd_pop_window works it out again from the widths.
  vk.sx = static_cast<float>(vk.sx * (static_cast<double>(new_w) / old_w));
  vk.sy = static_cast<float>(vk.sy * (static_cast<double>(new_h) / old_h));
  uint8_t rec[WINDOW_RECORD];
  vek_put16(rec, vk.win_x1);
  vek_put16(rec + 2, vk.win_y1);
  vek_put16(rec + 4, vk.win_x2);
  vek_put16(rec + 6, vk.win_y2);
  // The window goes on the stack first and the origin on top of it; trn_cmd_pop_window must take
  // them off in the reverse order and with the same sizes.
  tstack_push(vk.window_stack, rec, WINDOW_RECORD);
  vek_put16(rec, vk.origin_x);
  vek_put16(rec + 2, vk.origin_y);
  tstack_push(vk.window_stack, rec, ORIGIN_RECORD);
  vk.win_x1 = x1;
  vk.win_y1 = y1;
  vk.win_x2 = x2;
  vk.win_y2 = y2;
  vk.origin_x = x1;
  vk.origin_y = y1;
}

void trn_cmd_pop_window(VekContext& vk) {
  uint8_t origin[ORIGIN_RECORD], win[WINDOW_RECORD];
  tstack_pop(vk.window_stack, origin, ORIGIN_RECORD);
  // A W that finds the stack empty changes nothing: window, origin and scale stay in force.
  if (vk.window_stack.empty) return;
  tstack_pop(vk.window_stack, win, WINDOW_RECORD);
  if (vk.window_stack.empty) return;
  // The sizes of the window being left are needed for the scale below, so they are taken before
  // its edges are overwritten.
  int old_w = vk.win_x2 - vk.win_x1, old_h = vk.win_y2 - vk.win_y1;
  if (old_w == 0 || old_h == 0) trn_bad_window(vk);
  vk.win_x1 = vek_get16(win);
  vk.win_y1 = vek_get16(win + 2);
  vk.win_x2 = vek_get16(win + 4);
  vk.win_y2 = vek_get16(win + 6);
  vk.origin_x = vek_get16(origin);
  vk.origin_y = vek_get16(origin + 2);
  // The inverse of the step in trn_cmd_push_window: 0.02195 * 439 / 219 gives about 0.044 again.
  // The current point is not restored.
  vk.sx = static_cast<float>(vk.sx * (static_cast<double>(vk.win_x2 - vk.win_x1) / old_w));
  vk.sy = static_cast<float>(vk.sy * (static_cast<double>(vk.win_y2 - vk.win_y1) / old_h));
}

void trn_cmd_push_state(VekContext& vk) {
  // This order is the layout of the record; trn_cmd_pop_state reads each word back by its byte
  // offset, twice its index here.
  const int16_t words[9] = {vk.cur_x, vk.cur_y, vk.val_c, vk.val_b, vk.val_s,
                            vk.font.selected, vk.val_x, vk.val_q, vk.val_g};
  uint8_t rec[STATE_RECORD];
  for (int i = 0; i < 9; i++) vek_put16(rec + 2 * i, words[i]);
  tstack_push(vk.state_stack, rec, STATE_RECORD);
}

// The font is not selected again and nothing is written: vekband keeps the colours of the
// records written last.
void trn_cmd_pop_state(VekContext& vk) {
  uint8_t rec[STATE_RECORD];
  tstack_pop(vk.state_stack, rec, STATE_RECORD);
  if (vk.state_stack.empty) return;
  vk.cur_x = vek_get16(rec);
  vk.cur_y = vek_get16(rec + 2);
  vk.val_c = vek_get16(rec + 4);
  vk.val_b = vek_get16(rec + 6);
  vk.val_s = vek_get16(rec + 8);
  // The offset jumps from 8 to 12 because bytes 10 and 11 hold the font number, which is passed
  // over.
  vk.val_x = vek_get16(rec + 12);
  vk.val_q = vek_get16(rec + 14);
  vk.val_g = vek_get16(rec + 16);
}

void trn_cmd_text(VekContext& vk) {
  if (!vk.font.standard_found) {
    srvmsg_note(SRVNOTE_NO_FONT, vk.font_stem.c_str());
    srvmsg_show(SRVMSG_FONT_ERROR, 11, nullptr);
  }
  int16_t x, y;
  trn_read_coordinate(vk, &x, &y);
  // The count has to be the last argument read, because gcr_take_text starts at the character
  // right after the comma that ends it.
  int16_t dir = trn_arg_int(vk), just = trn_arg_int(vk), n = trn_arg_int(vk);
  uint8_t text[TEXT_MAX + 1];
  // The limit leaves room for the zero byte that gcr_take_text puts after the text. The result can
  // be smaller than the count when the line ends early, and only that many characters are drawn.
  int got = gcr_take_text(vk.reader, n < 0 ? 0 : (n > TEXT_MAX ? TEXT_MAX : n), text);
  vfont_emit_text(vk, x, y, dir, just, got, text);
}

// The two arguments must still be consumed, or trn_translate_loop would take them for commands.
void trn_cmd_skip(VekContext& vk) {
  trn_next_arg(vk);
  trn_next_arg(vk);
}

// Handlers by opcode, the index of the command letter in LETTERS.
void (*const trn_handlers[22])(VekContext&) = {
    trn_cmd_arc,           // A  arc: centre, radii, angles
    trn_cmd_pie,           // I  sector: as A, then fill
    trn_cmd_rect,          // R  rectangle: two corners, fill
    trn_cmd_line,          // L  line to a point
    trn_cmd_point,         // P  one point
    trn_cmd_point,         // M  move
    trn_cmd_fill_colour,   // B  fill colour
    trn_cmd_colour,        // C  drawing colour
    trn_cmd_gset,          // G  stored value
    trn_cmd_fill_pattern,  // Q  fill pattern
    trn_cmd_style,         // S  line style of later records
    trn_cmd_font,          // U  select stroke font n
    trn_cmd_write_mode,    // X  write mode
    trn_cmd_char,          // H  strokes of one character at the current point
    trn_cmd_polygon,       // O  polygon of n points, fill
    trn_cmd_pattern,       // N  user fill pattern: number and 16 rows
    trn_cmd_push_window,   // V  new window
    trn_cmd_pop_window,    // W  back to the previous window
    trn_cmd_push_state,    // Y  save the drawing state
    trn_cmd_pop_state,     // Z  restore it
    trn_cmd_text,          // T  text in the stroke font
    trn_cmd_skip,          // F  two numbers, ignored
};

// Opcode 20 is held back too, although the list has T records: trn_cmd_text leaves all of T's
// output to vfont_emit_text.
bool trn_writes_opcode(int op) { return !(op == 11 || op == 13 || (op >= 16 && op <= 21)); }

// Parts of a:b longer than three characters are refused: a user writing -S1000:500 would
// otherwise get a picture of another size without a word.
void trn_parse_pair(const char* text, double* a, double* b) {
  const char* colon = std::strchr(text, ':');
  size_t la = colon ? static_cast<size_t>(colon - text) : 0, lb = colon ? std::strlen(colon + 1) : 0;
  // A missing colon is refused, but an empty part passes: "75:" gives 75 and 0, and 0 leaves the
  // setting alone where trn_parse_int_pair is used.
  if (!colon || la > PAIR_PART_MAX || lb > PAIR_PART_MAX) {
    srvmsg_note(SRVNOTE_BAD_PAIR, text);
    srvmsg_show(SRVMSG_BAD_FORMAT, 12, "%s", text);
  }
  NumScan na = num_scan(text, la), nb = num_scan(colon + 1, lb);
  *a = na.used ? na.value : 0.0;
  *b = nb.used ? nb.value : 0.0;
}

// 150 stands for the unchanged size: 75:150 halves sx, on the LaserJet from 0.044 to 0.022, and
// leaves sy. The window is then recomputed, so the page shrinks along with the picture. A repeated
// option multiplies again.
void trn_option_scale(VekContext& vk, const char* text) {
  long w = 0, h = 0;
  trn_parse_int_pair(text, &w, &h);
  if (w != 0) vk.sx = static_cast<float>(static_cast<double>(vk.sx) * w / 150.0f);
  if (h != 0) vk.sy = static_cast<float>(static_cast<double>(vk.sy) * h / 150.0f);
  trn_window_from_scale(vk);
}

void trn_option_origin(VekContext& vk, const char* text) {
  long x = vk.origin_x, y = vk.origin_y;
  trn_parse_int_pair(text, &x, &y);
  // Each step cuts to whole dots before the next one. On Eps24, 100:100 gives x 240 and then 480,
  // and y 680. A part given as 0 starts from the present origin, which is scaled like a new value.
  double ox = std::trunc(x * 2.4), oy = static_cast<double>(y);
  switch (vk.printer) {
    case VEK_EPS9:
      if (vk.quality == 1) ox = std::trunc(ox * 2.0f);
      break;
    case VEK_EPS24:
      ox = std::trunc(ox * 2.0f);
      oy = std::trunc(oy * 6.8);
      break;
    default:
      // An x of 100 is 240 by now and becomes 150 dots in landscape or 312 in portrait.
      ox = vk.landscape ? std::trunc(ox / 1.6) : std::trunc(ox * 1.3);
      oy = std::trunc(oy * 2.0f);
      break;
  }
  vk.origin_x = trn_sat16(ox);
  vk.origin_y = trn_sat16(oy);
}

void trn_option_char_size(VekContext& vk, const char* text) {
  double a, b;
  trn_parse_float_pair(text, &a, &b);
  vfont_char_scales(vk, a, b);
}

void trn_option_colours(VekContext& vk, const char* name) {
  PfStream* s = pf_fopen(name, "rt");
  if (!s) {
    srvmsg_note(SRVNOTE_CANNOT_OPEN, name, srvmsg_reason(pf_last_error()));
    srvmsg_show(SRVMSG_NO_FILE, 13, "%s", name);
  }
  try {
    recolor_read_file(vk, s);
  } catch (const SrvExit&) {
    // Writing a record can flush the block and throw on a write error, so the stream is closed
    // here before the exit goes on.
    pf_fclose(s);
    throw;
  }
  pf_fclose(s);
}

void trn_open_picture(VekContext& vk, const char* name) {
  vk.picture = name;
  switch (gcr_open(vk.reader, name)) {
    case 0:
      vk.have_picture = true;
      return;
    case 1:
      srvmsg_note(SRVNOTE_CANNOT_OPEN, name, srvmsg_reason(pf_last_error()));
      srvmsg_show(SRVMSG_NO_FILE, 13, "%s", name);
      break;
    case 2:
      srvmsg_note(SRVNOTE_NO_GCODE, name);
      srvmsg_show(SRVMSG_NO_GCODE, 13, nullptr);
      break;
    default:  // an empty picture: nothing to print
      // The throw ends the pass before a new list is complete, which would leave the previous
      // picture's list to be printed; the flag makes trn_release delete it.
      vk.delete_output = true;
      throw SrvExit{0};
  }
}

}  // namespace

// Runs after every pass, whether it ended well or through SrvExit, so each step must cope with
// things that were never opened. Records still waiting in the block are dropped, not written.
void trn_release(VekContext& vk) {
  gcr_close(vk.reader);
  dlist_detach(vk);
  if (vk.delete_output) pf_delete("PRG.RUN");
  vk.delete_output = false;
  trn_free_stacks(vk);
  vfont_close(vk);
}

// ---- numbers -----------------------------------------------------------------------------

int16_t trn_sat16(double v) {
  // Comes first because NaN fails both range tests below and has no defined conversion to an
  // integer.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

// An integer word of the picture text or the options wraps as the 16-bit ints of the system
// did: S65535 is the solid style, like S-1.
int16_t trn_int16_of(const uint8_t* text) {
  NumScan n = num_scan(text);
  if (!n.used) return 0;
  if (n.out_of_range || std::isnan(n.value)) return n.value < 0 ? -32768 : 32767;
  // The remainder keeps the sign of the value, so negative ones are moved up by 65536 first: -1
  // becomes 65535 and then -1 as a signed word, and 70000 becomes 4464. Only numbers that num_scan
  // calls out of range stop at the limits.
  double m = std::fmod(std::trunc(n.value), 65536.0);
  if (m < 0) m += 65536.0;
  return static_cast<int16_t>(static_cast<uint16_t>(m));
}

// Does not return: dlist_put_at and trn_write_display_list rely on the throw and have no path for
// going on after a failed write.
void vek_write_failed(const char* name, int dos_error) {
  srvmsg_note(SRVNOTE_CANNOT_WRITE, name, srvmsg_reason(dos_error));
  if (dos_error == PF_E_DISK_FULL) srvmsg_show(SRVMSG_DISK_FULL, 17, nullptr);
  srvmsg_show(SRVMSG_NO_FILE, 13, nullptr);
  throw SrvExit{13};
}

// ---- set-up and options ------------------------------------------------------------------

void vek_context_init(VekContext& vk) {
  vk.printer = VEK_EPS9;
  vk.quality = 0;
  vk.landscape = 0;
  vk.background = -1;
  vk.dialog = 0;
  vk.foreground = 0;
  // Needs printer, quality and landscape set above; the window below in turn needs the scale.
  trn_select_scale(vk);
  vk.origin_x = vk.origin_y = 0;
  trn_window_from_scale(vk);
  vk.char_sx = vk.char_sy = 0.4f;
  vk.font_stem = "FONT";
  vk.cur_x = vk.cur_y = 0;
  vk.page_x1 = vk.page_y1 = vk.page_x2 = vk.page_y2 = 0;
  std::memset(vk.token, 0, sizeof vk.token);
  // Lines are solid until the picture sets a style, as on the screen.
  vk.val_b = vk.val_c = vk.val_g = vk.val_q = vk.val_x = 0;
  vk.val_s = -1;
  vk.have_picture = false;
  vk.picture.clear();
  vk.delete_output = false;
  gcr_reset(vk.reader);
  vk.dlist.file = -1;
  vk.dlist.base = 0;
  vk.dlist.pending.clear();
  vk.font.selected = -1;
  vk.font.has_data = vk.font.bad = false;
  vk.font.count = 0;
  vk.font.first = 0;
  vk.font.data_offset = 0;
  vk.font.image.clear();
  vk.font.path.clear();
  vk.font.standard_found = false;
  vk.window_stack = {0, WINDOW_RECORD, false, -1, 0, {}};
  vk.state_stack = {0, STATE_RECORD, false, -1, 0, {}};
  // These hooks are optional; trn_translate_loop tests each for null before calling it. A caller
  // has to set them after this function, which clears them.
  vk.key_peek = nullptr;
  vk.key_read = nullptr;
  vk.break_poll = nullptr;
}

void trn_init_stacks(VekContext& vk) {
  trn_window_from_scale(vk);
  tstack_create(vk.window_stack, WINDOW_RECORD);
  tstack_create(vk.state_stack, STATE_RECORD);
}

void trn_free_stacks(VekContext& vk) {
  tstack_remove(vk.window_stack);
  tstack_remove(vk.state_stack);
}

// Returns the character after the letter: '2' for -P2, 0 for a bare -P, and -1 when the option is
// absent. The first match wins, and upper and lower case are equal.
int trn_find_option(int argc, char** argv, uint8_t letter) {
  for (int i = 1; i < argc; i++) {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(argv[i]);
    if (is_option(argv[i]) && a[1] && upper_ascii(a[1]) == upper_ascii(letter)) return a[2];
  }
  return -1;
}

void trn_parse_int_pair(const char* text, long* a, long* b) {
  double x, y;
  trn_parse_pair(text, &x, &y);
  // A number that reads as 0 leaves its target as it was.
  if (static_cast<long>(x) != 0) *a = static_cast<long>(x);
  if (static_cast<long>(y) != 0) *b = static_cast<long>(y);
}

void trn_parse_float_pair(const char* text, double* a, double* b) { trn_parse_pair(text, a, b); }

// Options take effect in the order given, so of two picture names the later one is read. Printer,
// quality and orientation must already be known, since the scale and origin options calculate from
// them.
void trn_parse_options(VekContext& vk, int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!is_option(a)) {
      trn_open_picture(vk, a);
      continue;
    }
    // For a lone "-" this stays on the closing zero byte instead of stepping past it; the switch
    // then sees 0 and reports an unknown option.
    const char* rest = a[1] ? a + 2 : a + 1;
    switch (upper_ascii(static_cast<uint8_t>(a[1]))) {
      case 'D': case 'O': case 'P': case 'Q':
        break;  // taken by the pre-pass
      case 'H': case '?':
        srvmsg_usage();
        throw SrvExit{16};
      case 'B':
        vk.background = trn_int16_of(reinterpret_cast<const uint8_t*>(rest));
        break;
      case 'C':
        vk.foreground = trn_int16_of(reinterpret_cast<const uint8_t*>(rest));
        break;
      case 'U':
        vk.font_stem = rest;
        break;
      case 'F':
        trn_option_colours(vk, rest);
        break;
      case 'S':
        trn_option_scale(vk, rest);
        break;
      case 'G':
        trn_option_origin(vk, rest);
        break;
      case 'A':
        trn_option_char_size(vk, rest);
        break;
      default:
        srvmsg_note(SRVNOTE_UNKNOWN_OPTION, a);
        srvmsg_show(SRVMSG_UNKNOWN_OPTION, 14, "%s", a);
    }
  }
}

void trn_landscape_rect(VekContext& vk) {
  // Both edges are worked out before either is stored, as each needs the old value of the other
  // axis. A page of 0, 0, 439, 440 becomes 0, 0, 441, 440.
  int x2 = vk.page_x1 + (vk.page_y2 - vk.page_y1) + 1;
  int y2 = vk.page_y1 + (vk.page_x2 - vk.page_x1) + 1;
  vk.page_x2 = static_cast<int16_t>(x2);
  vk.page_y2 = static_cast<int16_t>(y2);
}

// Uses the right edge as trn_landscape_rect left it, so no point may be written before the page is
// turned. With the page 0, 0, 441, 440 the point 10, 20 goes to 421, 10.
void trn_landscape_point(const VekContext& vk, int16_t x, int16_t y, int16_t* ox, int16_t* oy) {
  if (!vk.landscape) {
    *ox = x;
    *oy = y;
    return;
  }
  *ox = static_cast<int16_t>(vk.page_x2 - (y - vk.page_y1));
  *oy = static_cast<int16_t>(vk.page_y1 + (x - vk.page_x1));
}

void trn_write_display_list(VekContext& vk, int argc, char** argv) {
  PfReplaceResult r = pf_replace_file(DL_FILE_NAME, [&](int handle) {
    // A destructor does the detaching so that it also happens when a SrvExit leaves the
    // translation; no later write can then reach a handle that has been closed.
    struct Attached {
      VekContext& vk;
      ~Attached() { dlist_detach(vk); }  // the handle is the replacing call's to close
    } attached{vk};
    dlist_attach(vk, handle);
    trn_create_display_list(vk, argc, argv);
    trn_translate_loop(vk);
    gcr_close(vk.reader);
    // Up to a block of records is still in memory, and detaching would discard it, so it must be
    // written before the function returns.
    dlist_flush(vk);
    return true;
  });
  switch (r) {
    case PF_REPLACED:
      return;
    case PF_REPLACE_COMMIT:
      // No break is needed, as vek_write_failed always throws.
      vek_write_failed(DL_FILE_NAME, pf_last_error());
    case PF_REPLACE_RENAME:
      srvmsg_note(SRVNOTE_CANNOT_REPLACE, DL_FILE_NAME, srvmsg_reason(pf_last_error()));
      break;
    default:  // nothing could be made beside it, or it cannot be replaced
      srvmsg_note(SRVNOTE_CANNOT_CREATE, DL_FILE_NAME, srvmsg_reason(pf_last_error()));
      break;
  }
  srvmsg_show(SRVMSG_NO_FILE, 13, nullptr);
}

void trn_create_display_list(VekContext& vk, int argc, char** argv) {
  if (argc < 2) {
    srvmsg_usage();
    throw SrvExit{16};
  }
  srvmsg_set_dialog(vk.dialog);
  // Leaves room for the header, which can be written only after the options have settled the page.
  // Recolour records from the options come first behind it.
  dlist_seek(vk, DL_HEADER_SIZE);
  int c = trn_find_option(argc, argv, 'O');
  if (c == 'L' || c == 'l') vk.landscape = 1;
  c = trn_find_option(argc, argv, 'P');
  if (c >= '0' && c <= '2') vk.printer = static_cast<int16_t>(c - '0');
  c = trn_find_option(argc, argv, 'D');
  if (c >= '0' && c <= '2') {
    vk.dialog = static_cast<int16_t>(c - '0');
    srvmsg_set_dialog(vk.dialog);
  }
  c = trn_find_option(argc, argv, 'Q');
  if (c >= '0' && c <= '1') vk.quality = static_cast<int16_t>(c - '0');
  trn_select_scale(vk);
  // The scale option multiplies the values set here, so they must be in place before
  // trn_parse_options runs.
  trn_window_from_scale(vk);
  trn_parse_options(vk, argc, argv);
  if (!vk.have_picture) {
    srvmsg_note(SRVNOTE_NO_PICTURE);
    srvmsg_show(SRVMSG_BAD_FORMAT, 12, nullptr);
  }
  // The header goes to offset 0 directly, past the pending block; this position lets the records
  // go on behind those the options produced.
  long records_end = dlist_tell(vk);
  vk.page_x1 = static_cast<int16_t>(vk.origin_x + vk.win_x1);
  vk.page_y1 = static_cast<int16_t>(vk.origin_y + vk.win_y1);
  vk.page_x2 = static_cast<int16_t>(vk.origin_x + vk.win_x2);
  // The one added dot makes the bottom edge exclusive, while the right edge stays inclusive.
  vk.page_y2 = static_cast<int16_t>(vk.origin_y + vk.win_y2 + 1);
  if (vk.landscape) trn_landscape_rect(vk);
  dlist_write_header(vk);
  dlist_seek(vk, records_end);
  // The picture starts at its origin, which -G may have moved, so this has to follow the options.
  vk.cur_x = vk.origin_x;
  vk.cur_y = vk.origin_y;
  vfont_load_first(vk);
}

// ---- translation -------------------------------------------------------------------------

int trn_command_opcode(int ch) {
  if (ch == ' ' || ch == 0x8C) return OP_IGNORED;
  // The comparison is exact, so a lower-case letter is an unknown command.
  for (int i = 0; LETTERS[i]; i++)
    if (static_cast<uint8_t>(LETTERS[i]) == ch) return i;
  return OP_UNKNOWN;
}

int16_t trn_angle_correct(int a) {
  if (a == 0 || a == 90 || a == 180 || a == 360) return static_cast<int16_t>(a);
  const double pi = 3.1415926;
  // Halves the slope of the angle: 45 has tangent 1, and the arc tangent of 0.5 is 26.57 degrees,
  // cut to 26.
  double t = std::trunc(std::atan(std::tan(a * pi / 180.0f) * 0.5f) * 180.0f / pi);
  int ti = static_cast<int>(t);  // within -90..90
  // The arc tangent knows only the right half of the circle, so the original angle decides the
  // quadrant: 135 gives -26 and then 154, 225 gives 206, and 315 gives 334.
  if (ti < 0) return static_cast<int16_t>(a >= 180 ? ti + 360 : ti + 180);
  return static_cast<int16_t>(a <= 180 ? ti : ti + 180);
}

// Unlike Esc in trn_translate_loop, a break discards the list: it leaves by SrvExit with the
// delete flag set.
void trn_on_break(VekContext& vk) {
  vk.delete_output = true;
  srvmsg_note(SRVNOTE_BREAK);
  throw SrvExit{SRV_EXIT_BREAK};
}

void trn_translate_loop(VekContext& vk) {
  for (;;) {
    if (vk.key_peek && vk.key_read && vk.key_peek()) {
      uint8_t ch = static_cast<uint8_t>(vk.key_read() & 0xFF);
      // Stops reading but ends the pass normally, so what was translated up to here becomes the
      // finished list.
      if (ch == CHAR_ESC || ch == CHAR_CTRL_C) break;
    }
    int c = gcr_next_command(vk.reader);
    if (c == GCR_END) break;
    int op = trn_command_opcode(c);
    if (op == OP_UNKNOWN) {
      srvmsg_note(SRVNOTE_UNKNOWN_COMMAND, vk.picture.c_str(), static_cast<int>(vk.reader.line_number),
                  reinterpret_cast<const char*>(vk.reader.command_text));
      srvmsg_show(SRVMSG_UNKNOWN_COMMAND, 2, "%d > %s \r\n %s", vk.reader.line_number,
                  reinterpret_cast<const char*>(vk.reader.command_text),
                  reinterpret_cast<const char*>(vk.reader.line));
    }
    if (op != OP_IGNORED) {
      // The opcode goes out before the handler runs, because the handlers write only the words
      // that follow it.
      if (trn_writes_opcode(op)) dlist_word(vk, static_cast<int16_t>(op));
      trn_handlers[op](vk);
    }
    if (vk.break_poll && vk.break_poll()) trn_on_break(vk);
  }
}

// Every early end of the pass arrives here as a SrvExit whose code becomes the result; 0 means the
// pass ended well or the picture was empty. The context must have been through vek_context_init.
int trn_main(VekContext& vk, int argc, char** argv) {
  int code = 0;
  srvmsg_begin("vek");
  try {
    trn_init_stacks(vk);
    trn_write_display_list(vk, argc, argv);
  } catch (const SrvExit& e) {
    code = e.code;
  }
  trn_release(vk);
  srvmsg_note_exit(code);
  return code;
}
