// VE_EDIT: the text editor: typing in insert and overwrite mode, word wrap, line and column
// blocks and the pocket, fonts and underline, search and replace, margins, scrolling and the
// indicators. The main loop, the input dialogue, the executor, frame drawing and tables call in.
#include "kernel/ve_edit.h"

#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/tx.h"
#include "kernel/tx_layout.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "platform/pf_cp866.h"

// Holds the working state of the one text being edited. edit_attach copies the text's header in
// here and loads the cursor line into a character and an attribute buffer; keys change those
// copies, write_back stores the line in the list, and edit_detach copies the header back. Between
// attach and detach the header inside the text object is out of date, while the lines themselves
// are shared through the header's pointers. The pocket lives here too and outlasts a change of
// text.
EditState edit_state;

namespace {

EditState& ed = edit_state;

// A line never passes 251 columns; the cursor column stops at 250.
constexpr int LINE_COLUMNS = 251;
constexpr int COLUMN_MAX = 250;
constexpr uint8_t FRAME_TYPE_TABLE = 11;  // the table editor offers keys to actions itself

TextObject& hd() { return ed.header; }
bool block_on() { return ed.header.block_mode != TXT_BLOCK_NONE; }
bool silent() { return ctrl.silent_mode != 0; }
int column() { return ed.header.column; }
// Index of the cursor in the buffer. It is negative while the cursor stands in the indent and
// exceeds ed.length when it stands beyond the text, so callers check both ends before using it as
// an index. With start 5, column 3 gives -2 and column 8 gives 3.
int offset() { return ed.header.column - ed.start; }
// The column just past the last character, not the column of the last character itself.
int line_end() { return ed.start + ed.length; }
int visible_rows() { return ed.window.clip_height > 0 ? ed.window.clip_height : 1; }
int last_row() { return ed.window.row_offset + visible_rows() - 1; }
int first_row() { return ed.window.row_offset > 0 ? ed.window.row_offset : 0; }
// At least one column, so that the sideways scrolling of the loop always comes to rest.
int visible_width() { return ed.window.clip_width > 0 ? ed.window.clip_width : 1; }
int right_limit() { return ed.header.horizontal_offset + visible_width(); }
int16_t n16(int v) { return static_cast<int16_t>(v); }
// Clamps to 0..255, whereas n16 merely narrows, so the values handed to n16 must already fit 16
// bits.
uint8_t u8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void terminate() {
  ed.chars[ed.length] = 0;
  ed.attrs[ed.length] = 0;
}

void mark_modified() {
  FrameRecord* c = frame_state.current_container;
  if (ed.frame_edit && c) c->flags |= FRAME_MODIFIED;
}

// Refills the buffer from the list and forgets unsaved typing, so call write_back first if the
// buffer may hold changes. With the cursor after the last line the buffer becomes an empty line at
// column 0.
void load_line() {
  if (hd().line_at) {
    ed.length = txt_get_line(&hd(), ed.chars, ed.attrs);
    ed.start = hd().line_at->indent;
  } else {
    ed.length = 0;
    ed.start = 0;
  }
  terminate();
  ed.buffer_state = 0;
}

// Stores a changed buffer: state 1 replaces the line at the cursor, state 2 inserts a new line
// where none was, and state 0 means nothing is pending. It must run before anything moves the
// cursor or reads the lines from the list, or the change would land on another line or be
// overlooked.
void write_back() {
  terminate();
  if (ed.buffer_state == 1) txt_replace_line_attrs(&hd(), ed.start, ed.chars, ed.attrs);
  else if (ed.buffer_state == 2) txt_insert_line_attrs(&hd(), ed.start, ed.chars, ed.attrs);
  else return;
  // Storing can turn leading blanks into indent and drop trailing ones, so the buffer is read back
  // to agree with the stored line. Start and length may therefore differ after a write_back.
  load_line();
}

// Call it before changing the buffer. The first change decides between replacing and inserting;
// later ones keep that choice until the line is written or loaded.
void open_buffer() {
  if (ed.buffer_state == 0) ed.buffer_state = hd().line_at ? 1 : 2;
  mark_modified();
}

bool on_page_break() { return ed.length > 0 && txt_line_is_page_break(ed.chars); }

// The line d lines from the cursor line (0 is the cursor line itself), or null.
const TextLine* line_rel(int d) {
  const TextLine* l;
  if (d < 0) {
    l = hd().line_before;
    for (int i = -1; i > d && l; i--) l = l->prev;
    return l;
  }
  l = hd().line_at;
  for (int i = 0; i < d && l; i++) l = l->next;
  return l;
}

// --- drawing -------------------------------------------------------------------------------

void invert_block_row(int row, int line) {
  const TextObject& t = hd();
  if (t.block_mode == TXT_BLOCK_NONE) return;
  int anchor = t.cursor_line - t.block_extent;
  int lo = anchor < t.cursor_line ? anchor : t.cursor_line;
  int hi = anchor < t.cursor_line ? t.cursor_line : anchor;
  if (line < lo || line > hi) return;
  if (t.block_mode == TXT_BLOCK_LINES) {
    scr_invert_at(n16(row), 0, ed.window.cols);
    return;
  }
  // Both edge columns belong to the block, hence the + 1 in the width. Columns 10 and 14 with a
  // horizontal offset of 5 invert 5 cells from cell 5. A block starting left of the window is cut
  // at cell 0, and one lying wholly to the left shows nothing.
  int a = t.column < t.block_end_column ? t.column : t.block_end_column;
  int b = t.column < t.block_end_column ? t.block_end_column : t.column;
  a -= t.horizontal_offset;
  b -= t.horizontal_offset;
  if (b < 0) return;
  if (a < 0) a = 0;
  scr_invert_at(n16(row), n16(a), n16(b - a + 1));
}

void draw_chars(int row, int start, const uint8_t* chars, const uint8_t* attrs, int length) {
  int cols = ed.window.cols;
  scr_set_attr(0);
  scr_clear_at(n16(row), 0, n16(cols));
  // A page break line shows as a rule across the window: dashes when its first character is a form
  // feed, equals signs otherwise.
  if (length > 0 && txt_line_is_page_break(chars)) {
    uint8_t mark = chars[0] == TXT_FORM_FEED ? '-' : '=';
    for (int x = 0; x < cols; x++) scr_put_char_at(n16(row), n16(x), mark, 0);
  } else {
    int hoff = hd().horizontal_offset;
    for (int i = 0; i < length; i++) {
      int x = start + i - hoff;
      if (x < 0) continue;
      if (x >= cols) break;
      scr_put_char_at(n16(row), n16(x), chars[i], attrs[i]);
    }
  }
  scr_set_attr(0);
}

void draw_row(int row) {
  int d = row - hd().window_row;
  int line = hd().cursor_line + d;
  // The cursor row comes from the buffer, so typing shows before it is stored; other rows are
  // unpacked from the list. Inversion comes last because drawing the characters would wipe it out.
  if (d == 0) {
    draw_chars(row, ed.start, ed.chars, ed.attrs, ed.length);
  } else {
    const TextLine* l = line_rel(d);
    if (!l) {
      scr_set_attr(0);
      scr_clear_at(n16(row), 0, ed.window.cols);
      return;
    }
    uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
    int n = txt_unpack_attrs(txt_line_text(l), chars, attrs);
    draw_chars(row, l->indent, chars, attrs, n);
  }
  invert_block_row(row, line);
}

void draw_window() {
  scr_draw_window();
  for (int r = 0; r <= last_row(); r++) {
    int d = r - hd().window_row;
    // Rows above the text's first line are skipped, and the loop ends at the first row below its
    // last line. The cursor row is drawn even when no line exists there, since the buffer may hold
    // a line not yet inserted.
    if (hd().cursor_line + d < 0) continue;
    if (d > 0 && !line_rel(d)) break;
    draw_row(r);
  }
  ed.redraw = 0;
}

void place_cursor() {
  scr_set_cursor(n16(ed.window.origin_row + hd().window_row),
                 n16(ed.window.origin_col + column() - hd().horizontal_offset));
}

// --- status --------------------------------------------------------------------------------

void attr_text(char* out, size_t size, uint8_t attr) {
  std::snprintf(out, size, "%c%s%d", (attr & TXT_ATTR_UNDERLINE) ? '_' : ' ',
                reinterpret_cast<const char*>("ШР"_cp), attr & TXT_ATTR_FONT);
}

// The three mode texts are all 11 characters long and the overwrite mark takes 3 in both states,
// so the typing attribute after them keeps its place when a mode changes.
void show_indicator() {
  if (ed.dialogue_mode) return;
  char text[64], part[16];
  const TextObject& t = hd();
  if (ed.query_mode) {
    std::snprintf(text, sizeof text, "%s", reinterpret_cast<const char*>("ЗАПРОС     "_cp));
  } else if (t.flags & TXT_FLAG_DOCUMENT) {
    std::snprintf(text, sizeof text, "%s %s %s", reinterpret_cast<const char*>("ДОК"_cp),
                  (t.flags & TXT_FLAG_JUSTIFY) ? reinterpret_cast<const char*>("РАВ"_cp) : "   ",
                  (t.flags & TXT_FLAG_HYPHENATE) ? reinterpret_cast<const char*>("ПЕР"_cp) : "   ");
  } else {
    std::snprintf(text, sizeof text, "%s", reinterpret_cast<const char*>("ТЕКСТ      "_cp));
  }
  size_t n = std::strlen(text);
  std::snprintf(text + n, sizeof text - n, " %s",
                txt_state.insert_mode ? "   " : reinterpret_cast<const char*>("ЗАМ"_cp));
  attr_text(part, sizeof part, t.typing_attr);
  n = std::strlen(text);
  std::snprintf(text + n, sizeof text - n, "%s", part);
  text[29] = 0;
  status_show_indicator(reinterpret_cast<const uint8_t*>(text));
}

void show_position() {
  if (ed.dialogue_mode) return;
  char text[48], part[16];
  std::snprintf(text, sizeof text, "%d %d,%d", hd().line_count, hd().cursor_line + 1,
                column() + 1);
  // The attribute shown is that of the character under the cursor, which can differ from the
  // typing attribute in the indicator. In the indent or past the text there is no character, so
  // nothing is added.
  int off = offset();
  if (off >= 0 && off < ed.length) {
    attr_text(part, sizeof part, ed.attrs[off]);
    size_t n = std::strlen(text);
    std::snprintf(text + n, sizeof text - n, "%s", part);
  }
  status_show_selected(reinterpret_cast<const uint8_t*>(text));
}

// A message that stands while a long operation runs, until the next key.
void wait_message(const uint8_t* text) {
  msg_show_message(text);
  // The flag tells run_loop to restore the message line once the next key arrives.
  ed.wait_message = true;
}

// --- cursor and window ---------------------------------------------------------------------

// Keeps the window row among the visible rows and never below the text's first line.
bool fix_row() {
  TextObject& t = hd();
  int16_t before = t.window_row;
  if (t.window_row > last_row()) t.window_row = n16(last_row());
  if (t.window_row < 0) t.window_row = 0;
  if (t.window_row > t.cursor_line + ed.window.row_offset)
    t.window_row = n16(t.cursor_line + ed.window.row_offset);
  return before != t.window_row;
}

// After the cursor moved to another line (the text's moves carry the window row along): past
// the window's edges the window scrolls, which draws it again.
void follow_rows() {
  TextObject& t = hd();
  int row = t.window_row;
  // The edges are tested before fix_row clamps the row, because afterwards the overrun could no
  // longer be seen and the window would not be drawn again. A block also forces a redraw, since
  // its inverted lines change with the cursor.
  if (row > last_row() || row < first_row()) ed.redraw = 2;
  if (row < first_row()) t.window_row = n16(first_row());
  fix_row();
  if (block_on()) ed.redraw = 2;
}

void move_lines(int n) {
  write_back();
  int moved = 0;
  if (n > 0) {
    // Going down stops when no current line is left, so the cursor can rest on the empty place
    // after the last line, where typing creates a new one.
    for (; moved < n && hd().line_at; moved++) txt_next(&hd());
  } else {
    for (; moved > n && txt_prev(&hd()); moved--) {
    }
  }
  load_line();
  if (moved) follow_rows();
}

// The cursor stands on another line found by a search or a jump: the window is drawn again,
// with the line on its third row when it left the window.
void place_found() {
  TextObject& t = hd();
  if (t.window_row > last_row() || t.window_row < first_row()) t.window_row = n16(first_row() + 2);
  fix_row();
  ed.redraw = 2;
}

void set_column(int c) {
  if (c < 0) c = 0;
  if (c > COLUMN_MAX) c = COLUMN_MAX;
  hd().column = n16(c);
  // One edge of a column block is the cursor column, so moving sideways changes the inversion on
  // all its lines.
  if (hd().block_mode == TXT_BLOCK_COLUMNS) ed.redraw = 2;
}

bool word_char(uint8_t ch) { return util_str_char_is_alnum(ch); }

void word_left() {
  int off = offset();
  // From column 0 it goes to the end of the line before. From beyond the text it first goes to the
  // text's end, and from the indent to column 0. The end of the line is computed after move_lines,
  // when the buffer already holds the new line.
  if (column() == 0) {
    if (hd().line_before) {
      move_lines(-1);
      set_column(line_end());
    }
    return;
  }
  if (off > ed.length) {
    set_column(line_end());
    return;
  }
  if (off <= 0) {
    set_column(0);
    return;
  }
  // Skips back over separators, then over the word, and lands on its first character. In "ab cd"
  // at offset 4, p starts at 3 and stops at 2, so the cursor goes to offset 3.
  int p = off - 1;
  while (p >= 0 && !word_char(ed.chars[p])) p--;
  while (p >= 0 && word_char(ed.chars[p])) p--;
  set_column(p < 0 && !word_char(ed.chars[0]) ? ed.start : ed.start + p + 1);
}

void word_right() {
  int off = offset();
  if (off < 0) {
    set_column(ed.start);
    return;
  }
  if (off >= ed.length) {
    if (!ed.query_mode && hd().line_at) {
      move_lines(1);
      set_column(0);
    }
    return;
  }
  // Skips the rest of the word and the separators behind it. In "ab cd" at offset 0, p stops at 2
  // and then at 3, the start of the next word. With no further word the cursor ends up at the line
  // end.
  int p = off;
  while (p < ed.length && word_char(ed.chars[p])) p++;
  while (p < ed.length && !word_char(ed.chars[p])) p++;
  set_column(ed.start + p);
}

// --- changing the cursor line --------------------------------------------------------------

void drop_edges() {
  while (ed.length > 0 && ed.chars[ed.length - 1] == ' ') ed.length--;
  // Leading blanks become indent, so the remaining characters keep their columns: " bc" starting
  // at column 5 becomes "bc" starting at column 6. Trailing blanks go first, which leaves a line
  // of nothing but blanks empty, with its start reset to 0.
  int lead = 0;
  while (lead < ed.length && ed.chars[lead] == ' ') lead++;
  if (lead) {
    std::memmove(ed.chars, ed.chars + lead, static_cast<size_t>(ed.length - lead));
    std::memmove(ed.attrs, ed.attrs + lead, static_cast<size_t>(ed.length - lead));
    ed.length -= lead;
    ed.start += lead;
  }
  if (ed.length == 0) ed.start = 0;
  terminate();
}

// Moves the text of the cursor line by n columns (its indent), within 0 and 251.
bool shift_line(int n) {
  // Going left stops at column 0, while a shift to the right that would pass column 251 is refused
  // with a beep. If the start stays where it was, the buffer is left unopened and the frame is not
  // marked as modified.
  int s = ed.start + n;
  if (s < 0) s = 0;
  if (s + ed.length > LINE_COLUMNS) {
    disp_beep();
    return false;
  }
  if (s == ed.start) return false;
  open_buffer();
  ed.start = s;
  draw_row(hd().window_row);
  return true;
}

void shift_block_lines(int n) {
  write_back();
  // The walk moves the cursor through the marked lines, so its line and the block's extent are
  // saved here and set back afterwards; otherwise the block could end up covering other lines. A
  // line that would become too wide keeps its indent and the others still move.
  int16_t home = hd().cursor_line;
  int anchor = home - hd().block_extent;
  int lo = anchor < home ? anchor : home, hi = anchor < home ? home : anchor;
  int16_t extent = hd().block_extent;
  for (int k = lo; k <= hi; k++) {
    txt_goto_line(&hd(), k);
    if (!hd().line_at) break;
    int s = hd().line_at->indent + n;
    if (s < 0) s = 0;
    if (s + txt_line_length(&hd()) > LINE_COLUMNS) {
      disp_beep();
      continue;
    }
    txt_set_line_indent(&hd(), s);
  }
  txt_goto_line(&hd(), home);
  hd().block_extent = extent;
  mark_modified();
  load_line();
  ed.redraw = 2;
}

void wrap_line();

void type_char(uint8_t ch) {
  if (block_on() || silent()) return;
  if (on_page_break()) {
    if (!ed.query_mode) ed.pending_key = KEY_DOWN;
    return;
  }
  int col = column();
  bool insert = txt_state.insert_mode;
  // The width the line would have afterwards. Inserting lengthens the whole line; overwriting
  // reaches one column past the cursor. A line of 250 columns still takes one inserted character,
  // giving 251; the next would need 252 and is refused.
  int need = insert ? line_end() + 1 : col + 1;
  if (ed.length > 0 && col > line_end() && insert) need = col + 1;
  // A line read from a file may reach past 251 columns; typing in its indent must still leave
  // the buffer holding it.
  bool too_wide = ed.length > 0 && col < ed.start && line_end() - col > TXT_LINE_MAX;
  if (need >= LINE_COLUMNS + 1 || too_wide) {
    write_back();
    disp_beep();
    return;
  }
  open_buffer();
  int off = col - ed.start;
  if (ed.length == 0) {
    ed.start = col;
    // The cursor stands in the indent: the gap up to the text becomes real blanks, so that the
    // line starts at the cursor. With start 8 and column 5, three blanks are put in front and the
    // start becomes 5.
    off = 0;
  } else if (off < 0) {
    int gap = -off;
    std::memmove(ed.chars + gap, ed.chars, static_cast<size_t>(ed.length));
    std::memmove(ed.attrs + gap, ed.attrs, static_cast<size_t>(ed.length));
    std::memset(ed.chars, ' ', static_cast<size_t>(gap));
    std::memset(ed.attrs, hd().typing_attr, static_cast<size_t>(gap));
    ed.length += gap;
    ed.start = col;
    off = 0;
  }
  // The cursor stands beyond the text: blanks fill the space up to it. The space key and cursor
  // keys just move there, so these blanks come into being with the first real character typed.
  if (off > ed.length) {
    std::memset(ed.chars + ed.length, ' ', static_cast<size_t>(off - ed.length));
    std::memset(ed.attrs + ed.length, hd().typing_attr, static_cast<size_t>(off - ed.length));
    ed.length = off;
  }
  // At the end of the text even overwrite mode appends, as there is no character to replace.
  if (insert || off == ed.length) {
    std::memmove(ed.chars + off + 1, ed.chars + off, static_cast<size_t>(ed.length - off));
    std::memmove(ed.attrs + off + 1, ed.attrs + off, static_cast<size_t>(ed.length - off));
    ed.length++;
  }
  ed.chars[off] = ch;
  ed.attrs[off] = hd().typing_attr;
  terminate();
  hd().column = n16(col + 1);
  draw_row(hd().window_row);
  // With a right margin of 70, a character typed at column 70 leaves the cursor at 71 and does not
  // wrap; the next one leaves it at 72 and does.
  if (!ed.query_mode && column() > hd().right_margin + 1) wrap_line();
}

void type_text(const uint8_t* s) {
  for (; s && *s; s++) type_char(*s);
}

// Word wrap: the part before the cursor is refilled as a one-line paragraph and the part
// after it goes on at the end of the last line produced.
void wrap_line() {
  TextObject& t = hd();
  if (!(t.flags & TXT_FLAG_DOCUMENT) || !txt_state.insert_mode || ed.buffer_state == 0 ||
      block_on())
    return;
  int off = offset();
  err_assert(off >= 0 && off <= ed.length, "VE_EDIT", 10);
  // With nothing but blanks before the cursor there is no word to refill, so the line stays as it
  // is.
  bool any = false;
  for (int i = 0; i < off; i++) any = any || ed.chars[i] != ' ';
  if (!any) return;
  // Remembered now because storing the head strips its trailing blank. It is put back below,
  // otherwise the next word would be joined to the last one.
  bool blank_before = off > 0 && ed.chars[off - 1] == ' ';
  uint8_t tail[TXT_UNPACK_SIZE], tail_attrs[TXT_UNPACK_SIZE];
  int tail_len = ed.length - off;
  std::memcpy(tail, ed.chars + off, static_cast<size_t>(tail_len));
  std::memcpy(tail_attrs, ed.attrs + off, static_cast<size_t>(tail_len));
  // The head alone is stored and marked as a block of one line, so the reflow leaves the following
  // lines of the paragraph alone. The tail has been copied beforehand, as write_back reloads the
  // buffer. The step back afterwards reaches the last line produced, where typing goes on.
  ed.length = off;
  write_back();
  t.block_mode = TXT_BLOCK_LINES;
  t.block_extent = 0;
  int made = txt_reflow_block(&t, ed.start, t.left_margin);
  txt_prev(&t);
  load_line();
  if (blank_before && ed.length < COLUMN_MAX) {
    ed.chars[ed.length] = ' ';
    ed.attrs[ed.length] = t.typing_attr;
    ed.length++;
  }
  if (ed.length == 0) ed.start = t.left_margin;
  t.column = n16(line_end());
  if (line_end() + tail_len > LINE_COLUMNS) {
    // The rest does not fit behind the last word: it keeps a line of its own, nothing is lost.
    ed.buffer_state = 1;
    write_back();
    tail[tail_len] = 0;
    txt_next(&t);
    txt_insert_line_attrs(&t, t.left_margin, tail, tail_attrs);
    txt_prev(&t);
    load_line();
    follow_rows();
    ed.redraw = 2;
    return;
  }
  std::memcpy(ed.chars + ed.length, tail, static_cast<size_t>(tail_len));
  std::memcpy(ed.attrs + ed.length, tail_attrs, static_cast<size_t>(tail_len));
  ed.length += tail_len;
  terminate();
  // The joined line exists in the list already, holding just its head, so it is marked for
  // replacement directly.
  ed.buffer_state = 1;
  err_assert(offset() >= 0 && offset() <= ed.length, "VE_EDIT", 10);
  // A reflow that made one line changed nothing below it, so drawing that row is enough. More
  // lines push the rest of the text down and need the whole window.
  if (made <= 1) {
    draw_row(t.window_row);
  } else {
    follow_rows();
    ed.redraw = 2;
  }
}

void delete_char() {
  if (block_on() || silent()) return;
  if (on_page_break()) {
    if (!ed.query_mode) ed.pending_key = KEY_DOWN;
    return;
  }
  int off = offset();
  bool insert = txt_state.insert_mode;
  // In the indent, insert mode takes away one blank column by shifting the whole text left;
  // overwrite mode has nothing to blank there.
  if (off < 0) {
    if (insert && ed.length > 0) shift_line(-1);
    return;
  }
  if (off < ed.length) {
    open_buffer();
    if (insert) {
      std::memmove(ed.chars + off, ed.chars + off + 1, static_cast<size_t>(ed.length - off - 1));
      std::memmove(ed.attrs + off, ed.attrs + off + 1, static_cast<size_t>(ed.length - off - 1));
      ed.length--;
    } else {
      ed.chars[off] = ' ';
    }
    drop_edges();
    draw_row(hd().window_row);
    return;
  }
  // Beyond the end in insert mode: the next line comes up to the cursor column.
  if (!insert || !hd().line_at || !hd().line_at->next) return;
  const TextLine* next = hd().line_at->next;
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  int n = txt_unpack_attrs(txt_line_text(next), chars, attrs);
  // The column where the next line's text will begin: the cursor column on an empty line or when
  // the cursor is beyond the text, otherwise the end of the text. With the text ending at 10 and
  // the cursor at 12, two blanks are added and the next text starts at 12. The next line's own
  // indent is not carried over.
  int base = ed.length == 0 ? column() : line_end();
  if (ed.length > 0 && column() > line_end()) base = column();
  if (base + n >= LINE_COLUMNS) {
    disp_beep();
    return;
  }
  open_buffer();
  if (ed.length == 0) {
    ed.start = base;
  } else {
    int gap = base - line_end();
    std::memset(ed.chars + ed.length, ' ', static_cast<size_t>(gap));
    std::memset(ed.attrs + ed.length, hd().typing_attr, static_cast<size_t>(gap));
    ed.length += gap;
  }
  std::memcpy(ed.chars + ed.length, chars, static_cast<size_t>(n));
  std::memcpy(ed.attrs + ed.length, attrs, static_cast<size_t>(n));
  ed.length += n;
  drop_edges();
  // The joined line is stored before the cursor steps onto the next one, since write_back works on
  // the line at the cursor. The cut has no target, so the line already copied is simply removed,
  // and txt_prev returns to the joined line.
  write_back();
  txt_next(&hd());
  txt_cut_lines(&hd(), 1, nullptr);
  txt_prev(&hd());
  load_line();
  ed.redraw = 2;
}

void delete_to_end() {
  if (block_on() || silent()) return;
  int off = offset();
  if (off >= ed.length) return;
  open_buffer();
  ed.length = off < 0 ? 0 : off;
  drop_edges();
  draw_row(hd().window_row);
}

void delete_to_start() {
  if (block_on() || silent()) return;
  int off = offset();
  if (off <= 0) {
    // With the cursor in the indent or on the first character, just the blanks to its left go:
    // start 8 and column 5 give start 3.
    if (ed.length > 0 && column() > 0) {
      open_buffer();
      ed.start -= column();
      if (ed.start < 0) ed.start = 0;
    }
    set_column(0);
    draw_row(hd().window_row);
    return;
  }
  open_buffer();
  if (off > ed.length) off = ed.length;
  std::memmove(ed.chars, ed.chars + off, static_cast<size_t>(ed.length - off));
  std::memmove(ed.attrs, ed.attrs + off, static_cast<size_t>(ed.length - off));
  ed.length -= off;
  int lead = 0;
  while (lead < ed.length && ed.chars[lead] == ' ') lead++;
  // The remaining text moves to where the line began, keeping any blanks found at the cursor as
  // extra indent. With start 4 and "abc def" cut at offset 3, the rest " def" starts at 5 and the
  // cursor goes to 4.
  int old_start = ed.start;
  drop_edges();
  if (ed.length > 0) ed.start = old_start + lead;
  set_column(old_start);
  draw_row(hd().window_row);
}

void backspace() {
  if (block_on() || silent() || column() == 0) return;
  // Beyond the text there is nothing to remove, so the cursor simply steps left. Elsewhere it
  // steps left and delete_char does the rest, including pulling the line left in insert mode when
  // the cursor stood on its first character. At column 0 nothing happens, so lines are not joined
  // this way.
  if (ed.length == 0 || column() > line_end()) {
    set_column(column() - 1);
    return;
  }
  set_column(column() - 1);
  delete_char();
}

void enter_key() {
  TextObject& t = hd();
  if (on_page_break()) {
    ed.pending_key = KEY_DOWN;
    return;
  }
  bool doc = (t.flags & TXT_FLAG_DOCUMENT) != 0;
  // Overwrite mode splits nothing: it sets the column and queues a step down for the loop.
  if (!txt_state.insert_mode) {
    set_column(doc ? t.left_margin : (ed.length ? ed.start : 0));
    ed.pending_key = KEY_DOWN;
    return;
  }
  if (!t.line_at && ed.buffer_state == 0) {
    // Past the last line nothing is there to split: the empty line becomes a real one.
    open_buffer();
    ed.start = 0;
    write_back();
    txt_next(&t);
    load_line();
    set_column(doc ? t.left_margin : 0);
    follow_rows();
    ed.redraw = 2;
    return;
  }
  int off = offset();
  if (off < 0) off = 0;
  if (off > ed.length) off = ed.length;
  uint8_t rest[TXT_UNPACK_SIZE], rest_attrs[TXT_UNPACK_SIZE];
  // Blanks right after the split are dropped, so the new line begins with a visible character.
  int skip = off;
  while (skip < ed.length && ed.chars[skip] == ' ') skip++;
  int rest_len = ed.length - skip;
  std::memcpy(rest, ed.chars + skip, static_cast<size_t>(rest_len));
  std::memcpy(rest_attrs, ed.attrs + skip, static_cast<size_t>(rest_len));
  rest[rest_len] = 0;
  // Taken before the cut, because drop_edges sets the start to 0 when nothing is left in front of
  // the cursor and write_back reloads the buffer.
  int text_start = ed.start;
  open_buffer();
  ed.length = off;
  drop_edges();
  write_back();
  txt_next(&t);
  int s;
  // In document mode an empty rest opens a new paragraph and gets the first-line indent: left
  // margin 0 and indent 5 put the cursor at column 5. Text carried down starts at the left margin.
  // Outside document mode the new line copies the indent of the old one.
  if (doc) s = t.left_margin + (rest_len == 0 ? t.indent : 0);
  else s = text_start;
  // The start gives way so that the rest fits: 200 characters meant for column 60 start at 51.
  if (s + rest_len > LINE_COLUMNS) s = LINE_COLUMNS - rest_len;
  if (s < 0) s = 0;
  txt_insert_line_attrs(&t, s, rest, rest_attrs);
  mark_modified();
  load_line();
  if (rest_len == 0) ed.start = s;
  t.column = n16(s);
  follow_rows();
  ed.redraw = 2;
}

void centre_line() {
  if (silent() || block_on() || ed.query_mode || ed.length == 0) return;
  TextObject& t = hd();
  // Margins 0 and 70 with 20 characters leave 50 columns, so the text starts at 25. Text wider
  // than the margins starts at the left margin, moved further left if it would pass column 250.
  int free_width = t.right_margin - t.left_margin - ed.length;
  if (free_width < 0) free_width = 0;
  int s = t.left_margin + free_width / 2;
  if (s + ed.length > COLUMN_MAX) s = COLUMN_MAX - ed.length;
  if (s < 0) s = 0;
  open_buffer();
  ed.start = s;
  draw_row(t.window_row);
}

void set_margins(KeyCode key) {
  if (silent() || ed.query_mode || block_on()) return;
  TextObject& t = hd();
  // The line is stored first because taking the margins from a paragraph works on the text's
  // lines, not on the buffer.
  write_back();
  switch (key) {
    case KEY_F7: t.left_margin = u8(column()); break;
    case KEY_ALT_F7: t.right_margin = u8(column() + 1); break;
    case KEY_CTRL_F7: {
      // The paragraph indent is relative to the left margin and may be negative, for a first line
      // that hangs out to the left. It is clamped to what a signed byte holds.
      int d = column() - t.left_margin;
      t.indent = static_cast<int8_t>(d < -128 ? -128 : (d > 127 ? 127 : d));
      break;
    }
    default: txt_margins_from_paragraph(&t); return;
  }
  txt_fix_margins(&t);
}

// --- blocks, the pocket, fonts -------------------------------------------------------------

TextObject* pocket() {
  // Made on first use and kept until edit_reset frees it, so a block cut from one text can be
  // inserted into another.
  if (!ed.pocket) ed.pocket = txt_new(nullptr);
  return ed.pocket;
}

void cut_to_pocket() {
  if (!block_on() || silent()) return;
  wait_message("вКАРМАН.ЖДИ"_cp);
  write_back();
  TextObject* p = pocket();
  txt_clear(p);
  int16_t row = hd().window_row, line = hd().cursor_line;
  txt_block_copy(&hd(), p, true, true);
  hd().window_row = n16(row + hd().cursor_line - line);
  hd().block_mode = TXT_BLOCK_NONE;
  mark_modified();
  load_line();
  place_found();
}

void insert_pocket(bool as_lines) {
  if (silent() || !ed.pocket || txt_line_count(ed.pocket) == 0) return;
  wait_message("ВСТАВКА.ЖДИ"_cp);
  write_back();
  TextObject* p = ed.pocket;
  txt_goto_line(p, 0);
  p->block_mode = TXT_BLOCK_LINES;
  p->block_extent = n16(1 - txt_line_count(p));
  hd().block_mode = TXT_BLOCK_NONE;
  int16_t row = hd().window_row, line = hd().cursor_line;
  txt_block_copy(p, &hd(), false, as_lines);
  hd().window_row = n16(row + hd().cursor_line - line);
  p->block_mode = TXT_BLOCK_NONE;
  p->block_extent = 0;
  mark_modified();
  load_line();
  fix_row();
  ed.redraw = 2;
}

void apply_font(TxtAttrFunction function, uint8_t argument, uint8_t typing_mask) {
  TextObject& t = hd();
  if (block_on()) {
    wait_message("ШРИФТ.ЖДИ"_cp);
    write_back();
    txt_block_apply_attr(&t, function, argument);
    mark_modified();
    load_line();
    ed.redraw = 2;
    return;
  }
  // Without a block the choice affects characters typed later. Setting a font replaces the whole
  // attribute, so it also ends underlining; the toggles flip just the bits in the mask.
  if (function == TXT_ATTR_SET) t.typing_attr = argument;
  else t.typing_attr ^= typing_mask;
  show_indicator();
}

void choose_font() {
  if (silent()) return;
  if (!ed.dialogue_mode) msg_show_message("Выберите шрифт (нажмите цифру 0-7)"_cp);
  KeyCode k = kbd_get_key();
  if (!ed.dialogue_mode) msg_restore();
  if (k >= '0' && k <= '7') apply_font(TXT_ATTR_SET, static_cast<uint8_t>(k - '0'), 0);
}

void type_key_name() {
  if (silent() || block_on()) return;
  if (!ed.dialogue_mode) msg_show_message("Нажмите функциональную клавишу"_cp);
  KeyCode k = kbd_get_key();
  if (!ed.dialogue_mode) msg_restore();
  // Negative codes are special keys and type the text mac_key_text gives for them; codes 1 to 255
  // type the character itself.
  if (k < 0) type_text(mac_key_text(k));
  else if (k > 0 && k < 256) type_char(static_cast<uint8_t>(k));
}

// --- search and replace --------------------------------------------------------------------

void search_next() {
  if (block_on() || ed.query_mode) return;
  wait_message("ПОИСК.ЖДИ"_cp);
  write_back();
  TextObject& t = hd();
  int16_t old_line = t.cursor_line, old_col = t.column;
  // The search starts one column further on, or a match under the cursor would be found over and
  // over. Without a match the old column comes back.
  t.column = n16(t.column + 1);
  if (txt_search(&t, ed.search) == 0) {
    t.column = old_col;
    disp_beep();
    return;
  }
  load_line();
  if (t.cursor_line != old_line) place_found();
}

void replace_here() {
  if (silent() || block_on() || ed.query_mode) return;
  write_back();
  if (txt_replace_here(&hd(), ed.search, ed.replacement)) mark_modified();
  load_line();
  draw_row(hd().window_row);
}

void replace_all() {
  if (silent() || ed.query_mode || hd().block_mode == TXT_BLOCK_COLUMNS) return;
  msg_show_message("Глобальная замена: для подтверждения нажмите ENTER"_cp);
  KeyCode k = kbd_get_key();
  msg_restore();
  if (k != KEY_ENTER) return;
  wait_message("ЗАМЕНА.ЖДИ"_cp);
  write_back();
  TextObject& t = hd();
  // Higher than any line number a 16-bit cursor line can hold, so without a block the replacement
  // runs from the cursor to the end of the text. A line block lowers it to the bottom line of the
  // block.
  int last = 32767;
  if (t.block_mode == TXT_BLOCK_LINES) {
    int anchor = t.cursor_line - t.block_extent;
    last = anchor > t.cursor_line ? anchor : t.cursor_line;
  }
  for (;;) {
    int16_t line = t.cursor_line, col = t.column;
    if (txt_search(&t, ed.search) == 0) break;
    // The match lies below the block, so the cursor goes back to where this search began and that
    // match is left alone.
    if (t.cursor_line > last) {
      txt_goto_line(&t, line);
      t.column = col;
      break;
    }
    if (!txt_replace_here(&t, ed.search, ed.replacement)) {
      disp_beep();
      break;
    }
    // Since the next search starts behind the inserted text, a replacement that contains the
    // search string does not make the loop endless.
    mark_modified();  // the column now stands after the replacement
  }
  load_line();
  place_found();
}

// --- the key table -------------------------------------------------------------------------

void toggle_insert() {
  txt_state.insert_mode = !txt_state.insert_mode;
  show_indicator();
}

// Handles one key; false when the key leaves the loop.
bool handle_key(KeyCode key) {
  TextObject& t = hd();
  bool q = ed.query_mode;
  // Plain characters are typed at once. The space is kept out because it often moves the cursor or
  // the line instead of storing a blank.
  if (key >= 1 && key <= 255 && key != ' ') {
    type_char(static_cast<uint8_t>(key));
    return true;
  }
  switch (key) {
    case KEY_NONE:
    case KEY_LINE_END:  // a macro line used up: no key
    case KEY_CTRL_F9: return true;
    case KEY_REFRESH:
      if (ed.redraw == 2) {
        write_back();
        draw_window();
        show_indicator();
      }
      return true;
    case KEY_LEFT: set_column(column() - 1); return true;
    case KEY_RIGHT: set_column(column() + 1); return true;
    case KEY_HOME: set_column(ed.length ? ed.start : 0); return true;
    case KEY_END: set_column(line_end()); return true;
    case KEY_UP: if (!q) move_lines(-1); return true;
    case KEY_DOWN: if (!q) move_lines(1); return true;
    case KEY_PGUP:
    case KEY_PGDN:
      if (q) return true;
      write_back();
      {
        // The move carries the window row along, so it is set back to keep the cursor at the same
        // height. A window of 20 visible rows moves by 19 lines, leaving one line in common with
        // the previous view.
        int16_t row = t.window_row;
        txt_move(&t, key == KEY_PGUP ? -(visible_rows() - 1) : visible_rows() - 1);
        t.window_row = row;
      }
      load_line();
      fix_row();
      ed.redraw = 2;
      return true;
    case KEY_SHIFT_UP:
    case KEY_SHIFT_DOWN:
      if (q) return true;
      wait_message(key == KEY_SHIFT_UP ? "ИДУ ВВЕРХ.ЖДИ"_cp : "ИДУ ВНИЗ.ЖДИ"_cp);
      write_back();
      txt_move(&t, key == KEY_SHIFT_UP ? -32767 : 32767);
      load_line();
      if (key == KEY_SHIFT_UP) t.window_row = n16(first_row());
      fix_row();
      ed.redraw = 2;
      return true;
    case KEY_SHIFT_LEFT: set_column(t.horizontal_offset); return true;
    case KEY_SHIFT_RIGHT: set_column(right_limit() - 1); return true;
    case KEY_CTRL_LEFT: word_left(); return true;
    case KEY_CTRL_RIGHT: word_right(); return true;
    case KEY_CTRL_PGUP:
    case KEY_CTRL_PGDN:
    case KEY_SHIFT_PGUP:
    case KEY_SHIFT_PGDN: {
      if (q) return true;
      write_back();
      int dir = (key == KEY_CTRL_PGUP || key == KEY_SHIFT_PGUP) ? -1 : 1;
      if (key == KEY_CTRL_PGUP || key == KEY_CTRL_PGDN) txt_next_page(&t, dir);
      else txt_next_heading(&t, dir);
      load_line();
      place_found();
      return true;
    }
    case KEY_F5:
      if (t.horizontal_offset < COLUMN_MAX) t.horizontal_offset++;
      ed.redraw = 2;
      return true;
    case KEY_F6:
      if (t.horizontal_offset > 0) t.horizontal_offset--;
      ed.redraw = 2;
      return true;
    case KEY_INS: toggle_insert(); return true;
    case KEY_SHIFT_F10:
      t.flags ^= TXT_FLAG_DOCUMENT;
      show_indicator();
      return true;
    case KEY_BACKSPACE: backspace(); return true;
    case KEY_DEL: delete_char(); return true;
    case KEY_SHIFT_DEL: delete_to_end(); return true;
    case KEY_SHIFT_BACKSPACE: delete_to_start(); return true;
    case KEY_CTRL_F6:
    case KEY_CTRL_F5:
      if (t.block_mode == TXT_BLOCK_COLUMNS) return true;
      if (t.block_mode == TXT_BLOCK_LINES) shift_block_lines(key == KEY_CTRL_F6 ? 1 : -1);
      else if (ed.length > 0) shift_line(key == KEY_CTRL_F6 ? 1 : -1);
      return true;
    case KEY_F8: centre_line(); return true;
    case KEY_F7:
    case KEY_ALT_F7:
    case KEY_CTRL_F7:
    case KEY_SHIFT_F7: set_margins(key); return true;
    case KEY_CTRL_F8:
      if (silent() || q) return true;
      write_back();
      txt_reformat_paragraph(&t, true);
      mark_modified();
      load_line();
      fix_row();
      ed.redraw = 2;
      return true;
    case KEY_F3:
      // The first press anchors a block at the cursor line; further presses extend it downwards by
      // a line.
      if (!block_on()) {
        t.block_mode = TXT_BLOCK_LINES;
        t.block_extent = 0;
        ed.redraw = 2;
      } else if (!q) {
        move_lines(1);
      }
      return true;
    case KEY_SHIFT_F3:
      if (!block_on()) {
        t.block_mode = TXT_BLOCK_COLUMNS;
        t.block_extent = 0;
        // Fixes one edge of the block at the present column; the other follows the cursor.
        t.block_end_column = u8(column());
        ed.redraw = 2;
      }
      return true;
    case KEY_F4:
      t.block_mode = TXT_BLOCK_NONE;
      t.block_extent = 0;
      ed.redraw = 2;
      return true;
    case KEY_CTRL_F3: cut_to_pocket(); return true;
    case KEY_CTRL_F4: insert_pocket(true); return true;
    case KEY_SHIFT_F4: insert_pocket(false); return true;
    case KEY_ALT_F2: apply_font(TXT_ATTR_TOGGLE_UNDERLINE, 0, TXT_ATTR_UNDERLINE); return true;
    case KEY_ALT_F3: apply_font(TXT_ATTR_TOGGLE_FONT0, 0, 0x01); return true;
    case KEY_ALT_F4: apply_font(TXT_ATTR_TOGGLE_FONT1, 0, 0x02); return true;
    case KEY_ALT_F1: choose_font(); return true;
    case KEY_F2: type_key_name(); return true;
    case KEY_SHIFT_F8:
      if (silent() || block_on() || q) return true;
      write_back();
      {
        static const uint8_t forced_break[3] = {'.', TXT_FORM_FEED, 0};
        txt_insert_line(&t, 0, forced_break);
      }
      mark_modified();
      load_line();
      ed.redraw = 2;
      // Queues a step down, so that the cursor leaves the inserted break, on which typing is
      // ignored.
      ed.pending_key = KEY_DOWN;
      return true;
    case KEY_CTRL_F1: search_next(); return true;
    case KEY_CTRL_F2: replace_here(); return true;
    case KEY_SHIFT_F2: replace_all(); return true;
    case ' ': {
      if (block_on() || silent() || line_end() > COLUMN_MAX) {
        type_char(' ');
        return true;
      }
      // At or beyond the text's end a space just moves the cursor, as trailing blanks would be
      // stripped on storing anyway. Before the text it alters the indent instead of adding a
      // character. Inside the text it is typed like any other.
      if (ed.length == 0 || column() >= line_end()) {
        set_column(column() + 1);
      } else if (column() <= ed.start) {
        if (txt_state.insert_mode) {
          shift_line(1);
        } else {
          delete_char();
          set_column(column() + 1);
        }
      } else {
        type_char(' ');
      }
      return true;
    }
    case KEY_ENTER:
      // In queries, dialogues and silent mode Enter ends the loop and goes to the caller instead
      // of splitting the line.
      if (q || ed.dialogue_mode || silent()) return false;
      if (!block_on()) enter_key();
      return true;
    case KEY_PRTSC:
    case KEY_PLUS:
    case KEY_MINUS:
      if (!ed.dialogue_mode) return false;
      type_char(key == KEY_PRTSC ? '*' : (key == KEY_PLUS ? '+' : '-'));
      return true;
    default: return false;
  }
}

// The loop itself, under the caller's trap; returns the key that leaves.
KeyCode run_loop(TextObject* text, KeyCode first_key) {
  FrameRecord* c = frame_state.current_container;
  bool moved = edit_attach(text) != 0;
  if (ed.dialogue_mode || ed.query_mode || (c && (c->flags & FRAME_REDRAW)) || moved) draw_window();
  show_indicator();
  ed.pending_key = first_key;
  for (;;) {
    TextObject& t = hd();
    if (t.column > COLUMN_MAX) t.column = COLUMN_MAX;
    // A cursor outside the visible columns queues a one-column scroll, repeated on each pass until
    // it is visible. The window is drawn when no key is pending, so a long scroll costs one
    // redraw.
    if (ed.pending_key == KEY_NONE) {
      if (t.column < t.horizontal_offset) ed.pending_key = KEY_F6;
      else if (t.column >= right_limit()) ed.pending_key = KEY_F5;
    }
    KeyCode key = ed.pending_key;
    ed.pending_key = KEY_NONE;
    if (key == KEY_NONE) {
      if (ed.redraw == 2) {
        write_back();
        draw_window();
        show_indicator();
      }
      show_position();
      place_cursor();
      key = kbd_get_key();
      if (ed.wait_message) {
        msg_restore();
        ed.wait_message = false;
      }
      FrameRecord* container = frame_state.current_container;
      if (!ed.dialogue_mode && container && container->type != FRAME_TYPE_TABLE) {
        key = action_run_key(key);
        // The action switched to another frame: the pending line is stored in the old text and the
        // loop ends, leaving the new frame to the caller.
        if (frame_state.current_container != container) {
          if (ed.text) edit_detach(true);
          return key;
        }
        if (!ed.text) {
          // An action saw the text detached; the frame's content may have changed, and a
          // frame the action deleted holds nothing to go on with.
          if (!frame_is_live(container)) return key;
          TextObject* again = container->type == VT_TEXT && container->content.text
                                  ? container->content.text : text;
          edit_attach(again);
          ed.redraw = 2;
        }
      }
    }
    ed.last_key = key;
    if (!handle_key(key)) {
      if (ed.redraw == 2) {
        write_back();
        draw_window();
      }
      write_back();
      // The line has just been stored, so the detach has only the header left to copy back.
      edit_detach(false);
      return key;
    }
  }
}

}  // namespace

void edit_reset() {
  // Freed first, because the fresh state below drops the pointer to it.
  if (ed.pocket) txt_free(ed.pocket);
  ed = EditState{};
}

int edit_attach(TextObject* text) {
  // One text can be attached at a time, so the previous one is stored and released first. The
  // window is saved before fix_row, whose limits come from it. The result is 1 when the window row
  // had to change and the caller must draw the window.
  if (ed.text) edit_detach(true);
  scr_save_window(&ed.window);
  ed.text = text;
  ed.header = *text;
  ed.redraw = 0;
  bool moved = false;
  if (!ed.showing_rect) moved = fix_row();
  load_line();
  return moved ? 1 : 0;
}

void edit_detach(bool write) {
  if (!ed.text) return;
  // With false, changes still in the buffer are dropped, but the header is copied back either way,
  // with the cursor, margins and block marks.
  if (write) write_back();
  ed.buffer_state = 0;
  *ed.text = ed.header;
  ed.text = nullptr;
}

void edit_show_text(TextObject* text) {
  if (!text) return;
  if (ed.text == text) {
    draw_window();
    place_cursor();
    return;
  }
  // Frame drawing may show another text while one is being edited: that editor's state
  // comes back untouched.
  bool had = ed.text != nullptr;
  EditState saved;
  // The whole state is copied, unsaved line included. Clearing ed.text then keeps edit_attach from
  // storing that line and detaching the outer text; the copy is put back at the end.
  if (had) saved = ed;
  ed.text = nullptr;
  edit_attach(text);
  draw_window();
  place_cursor();
  ed.redraw = 0;
  edit_detach(false);
  if (had) ed = saved;
}

KeyCode edit_loop(TextObject* text, KeyCode first_key, int mode) {
  if (!text) return KEY_MINUS;
  if (ed.text) edit_detach(true);
  FrameRecord* c = frame_state.current_container;
  bool dialogue = mode == 1;
  bool typed_frame = c && c->type >= 2 && c->type <= 4;
  // Loops can nest, for example when an action opens an input dialogue, so the outer loop's modes
  // are saved and put back on both the normal and the error path.
  bool saved_dialogue = ed.dialogue_mode, saved_query = ed.query_mode;
  ed.dialogue_mode = dialogue;
  ed.query_mode = dialogue ? !ed.frame_edit : typed_frame;
  ed.buffer_state = 0;
  KeyCode result = KEY_NONE;
  ErrorCode e = err_catch([&] { result = run_loop(text, first_key); });
  ed.dialogue_mode = saved_dialogue;
  ed.query_mode = saved_query;
  if (e) {
    // After an error the pending line is dropped rather than stored and the block is cleared; the
    // header still goes back to the text before the error is passed on to the caller.
    ed.buffer_state = 0;
    ed.header.block_mode = TXT_BLOCK_NONE;
    edit_detach(false);
    err_raise(e);
  }
  return result;
}
