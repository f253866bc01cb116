// MWIN: windows, menu, message history and window, viewer and one-line input of the repair
// utility, over the kernel's window layer and the utility's keyboard reader.
#include "repair/mwin.h"

#include <cstring>

#include "kernel/hp.h"
#include "kernel/scr_video.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "repair/uscr.h"
#include "repair/ukbd.h"

// Keeps a bounded history of text lines and draws it, along with a vertical menu, a full-screen
// viewer and a one-line input, through the single current window of the screen layer. Incoming
// text is cut at line feeds, stored on the heap and then shown with as little repainting as
// possible; until the message window is set up it is only stored. Lines are numbered absolutely,
// dropped ones included, so a line keeps its number when older ones go. Drawing lands in whichever
// window was defined last, so a window is reopened before it is drawn in.
MwinState mwin_state;

namespace {

MwinState& M = mwin_state;
constexpr int FOOTER_COLUMN = 50;

int text_length(const uint8_t* s) { return static_cast<int>(std::strlen(reinterpret_cast<const char*>(s))); }

int16_t n16(int v) { return static_cast<int16_t>(v); }

// Bytes written as they are: names in messages come from area files and may hold FFh, which
// the escapes of scr_put_string would take for a font switch.
void put_raw(int row, const uint8_t* s) {
  // Works on the current window, so the caller must have opened the right one. The row is cleared
  // first because a shorter or null line would leave old characters behind.
  const WindowDescriptor& d = scr_window.d;
  scr_clear_at(n16(row), 0, d.cols);
  scr_goto(n16(d.origin_row + row), d.origin_col);
  if (s)
    for (; *s; s++) scr_put_char(*s);
}

// The line with the absolute number n (counting dropped lines), or null past the end.
const uint8_t* line_at(long n) {
  long i = n - M.dropped;
  return i >= 0 && i < M.count ? M.lines[i] : nullptr;
}

void draw_lines(const WindowDescriptor& w, long first) {
  mwin_open(&w);
  for (int r = 0; r < w.rows; r++) put_raw(r, line_at(first + r));
}

void footer_on(const WindowDescriptor& w, const uint8_t* footer) {
  if (!footer) return;
  // The footer sits on the bottom frame line, one row below the inner rectangle, so drawing
  // switches to the outer rectangle and then back to the clip rectangle.
  scr_use_outer_rect();
  scr_goto(n16(w.origin_row + w.rows), n16(w.origin_col + FOOTER_COLUMN));
  scr_put_string(footer);
  scr_use_clip_rect();
}

// Needs at least one line. Count falls as dropped rises, so their sum, the absolute end of the
// history, stays the same.
void drop_oldest() {
  mem_raw_free(M.lines[0]);
  std::memmove(M.lines, M.lines + 1, sizeof M.lines[0] * static_cast<size_t>(M.count - 1));
  M.count--;
  M.dropped++;
}

// A copy of head followed by n bytes of tail; runs out of memory only with the history
// almost gone.
uint8_t* store(const uint8_t* head, const uint8_t* tail, int n) {
  int h = head ? text_length(head) : 0;
  for (;;) {
    auto* p = static_cast<uint8_t*>(mem_raw_alloc(static_cast<uint32_t>(h + n + 1)));
    if (p) {
      if (h) std::memcpy(p, head, static_cast<size_t>(h));
      std::memcpy(p + h, tail, static_cast<size_t>(n));
      p[h + n] = 0;
      return p;
    }
    // When text is being joined, head is the last line itself. With two or more lines the oldest
    // is a different one and can be freed; with one left, dropping it would free head, so the
    // program ends instead.
    if (M.count < 2) {
      pf_con_puts(reinterpret_cast<const uint8_t*>("\n NO MEMORY FOR MESSAGES"));
      pf_exit(1);  // the exit routine writes back and closes the areas first
    }
    drop_oldest();
  }
}

// Adds one piece: a new line, or text for the last line.
void add_piece(const uint8_t* text, int n, bool new_line) {
  if (!new_line && M.count > 0) {
    // The joined copy is built before the old line is freed, since it reads from it. The index is
    // worked out again afterwards because store may have dropped lines and shifted the array.
    uint8_t* joined = store(M.lines[M.count - 1], text, n);
    mem_raw_free(M.lines[M.count - 1]);
    M.lines[M.count - 1] = joined;
    return;
  }
  if (M.count == MWIN_HISTORY_MAX) drop_oldest();
  uint8_t* line = store(nullptr, text, n);
  M.lines[M.count++] = line;
}

// Shows the change: one changed last line is redrawn, one new line scrolls the window up by
// one, anything else redraws the window.
void show_change(long changed_from) {
  if (!M.messages_ready) return;
  const WindowDescriptor& w = M.messages;
  long total = M.dropped + M.count;
  // The window shows the tail of the history: with 30 lines in 11 rows the first shown is 19, and
  // up to 11 lines start at 0.
  M.first_shown = total > w.rows ? total - w.rows : 0;
  mwin_open(&w);
  // The view has not moved, so only the rows from the first changed line on are painted.
  if (M.drawn_first == M.first_shown && changed_from >= M.first_shown) {
    for (long n = changed_from; n < total; n++) put_raw(static_cast<int>(n - M.first_shown), line_at(n));
  } else if (M.drawn_first == M.first_shown - 1 && changed_from == total - 1) {
    scr_scroll_region(w.origin_row, n16(w.origin_row + w.rows - 1), w.origin_col,
                      n16(w.origin_col + w.cols - 1), 1);
    put_raw(w.rows - 1, line_at(total - 1));
  } else {
    draw_lines(w, M.first_shown);
  }
  M.drawn_first = M.first_shown;
}

}  // namespace

void mwin_reset() {
  for (int i = 0; i < M.count; i++) mem_raw_free(M.lines[i]);
  M = MwinState{};
  M.drawn_first = -1;
}

void mwin_init(WindowDescriptor* d, const uint8_t* title, uint16_t style, int row, int col,
               int height, int width, uint8_t attribute) {
  // For row 13 and height 11 the inner rows are 13 to 23 and the outer ones 12 to 24, which leaves
  // room for the frame.
  scr_define_window(title, style, n16(row), n16(col), n16(height), n16(width), attribute, n16(row),
                    n16(col), n16(row + height - 1), n16(col + width - 1), n16(row - 1), n16(col - 1),
                    n16(row + height), n16(col + width));
  uscr_draw_window();
  scr_save_window(d);
}

void mwin_open(const WindowDescriptor* d) {
  scr_define_window(d->title, d->flags, d->origin_row, d->origin_col, d->rows, d->cols,
                    static_cast<uint8_t>(d->attribute), d->clip_top, d->clip_left, d->clip_bottom,
                    d->clip_right, d->outer_top, d->outer_left, d->outer_bottom, d->outer_right);
}

void mwin_open_background() { mwin_init(&M.background, nullptr, MWIN_PLAIN_FRAME, 1, 1, 23, 78, 0); }

void mwin_setup_messages() {
  mwin_init(&M.messages, nullptr, MWIN_FRAMED, 13, 1, 11, 78, 0x17);
  M.messages_ready = true;
  M.drawn_first = -1;
  mwin_redraw(nullptr);
}

void mwin_add_message(const uint8_t* text) {
  long changed_from = -1;
  bool new_line = false;
  for (const uint8_t* p = text;;) {
    const char* lf = std::strchr(reinterpret_cast<const char*>(p), '\n');
    int n = lf ? static_cast<int>(reinterpret_cast<const uint8_t*>(lf) - p) : text_length(p);
    // An empty piece before the first line feed is skipped, but an empty one after a feed is a
    // real blank line. So "\nabc" adds one line, while "abc\n" extends the last line and adds an
    // empty one.
    if (new_line || n > 0) {
      add_piece(p, n, new_line);
      // The piece went onto the last line, old or new.
      if (changed_from < 0) changed_from = M.dropped + M.count - 1;
    }
    if (!lf) break;
    p = reinterpret_cast<const uint8_t*>(lf) + 1;
    new_line = true;
  }
  if (changed_from >= 0) show_change(changed_from);
}

void mwin_redraw(const uint8_t* footer) {
  const WindowDescriptor& w = M.messages;
  long total = M.dropped + M.count;
  M.first_shown = total > w.rows ? total - w.rows : 0;
  draw_lines(w, M.first_shown);
  M.drawn_first = M.first_shown;
  footer_on(w, footer);
}

int mwin_run_menu(const WindowDescriptor* d, const uint8_t* const* items, int count) {
  mwin_open(d);
  uscr_draw_window();
  if (d->title) {
    int length = text_length(d->title);
    scr_use_outer_rect();
    scr_goto(n16(d->origin_row - 1), n16(d->origin_col + (d->cols - length) / 2));
    scr_invert_run(n16(length));
    scr_use_clip_rect();
  }
  for (int i = 0; i < count; i++) scr_print_at(n16(i), 1, items[i]);
  int at = 0;
  scr_invert_at(0, 0, d->cols);
  for (;;) {
    KeyCode key = ukbd_read_key();
    int to = at;
    switch (key) {
      case KEY_UP: to = at == 0 ? count - 1 : at - 1; break;
      case KEY_DOWN: to = at == count - 1 ? 0 : at + 1; break;
      case KEY_HOME: to = 0; break;
      case KEY_END: to = count - 1; break;
      case KEY_ENTER: {
        // Inverting a row a second time restores it, so this removes the selection bar before the
        // wait notice goes on the bottom frame.
        mwin_open(d);
        scr_invert_at(n16(at), 0, d->cols);
        const uint8_t* wait = " ЖДИТЕ "_cp;
        int length = text_length(wait);
        scr_use_outer_rect();
        scr_goto(n16(d->origin_row + d->rows), n16(d->origin_col + (d->cols - length) / 2));
        scr_put_string(wait);
        scr_goto(n16(d->origin_row + d->rows), n16(d->origin_col + (d->cols - length) / 2));
        scr_invert_run(n16(length));
        scr_use_clip_rect();
        return at;
      }
      default: break;
    }
    if (to != at) {
      mwin_open(d);
      scr_invert_at(n16(at), 0, d->cols);
      scr_invert_at(n16(to), 0, d->cols);
      at = to;
    }
  }
}

void mwin_view() {
  if (M.count == 0) return;
  mwin_init(&M.viewer, "ТРУВЕЛЬ"_cp, MWIN_FRAMED, 1, 1, 23, 78, 0x17);
  const WindowDescriptor& w = M.viewer;
  const uint8_t* footer = " ESC - выход "_cp;
  long first_line = M.dropped, last_line = M.dropped + M.count - 1;
  // The viewer starts where the message window stands, but not before the oldest line still kept.
  long top = M.first_shown < first_line ? first_line : M.first_shown;
  long cursor = top;
  for (;;) {
    draw_lines(w, top);
    footer_on(w, footer);
    mwin_open(&w);
    scr_invert_at(n16(cursor - top), 0, w.cols);
    KeyCode key = ukbd_read_key();
    if (key == KEY_ESC || key == KEY_MINUS) break;
    switch (key) {
      case KEY_UP:
        if (cursor > first_line) cursor--;
        if (cursor < top) top = cursor;
        break;
      case KEY_DOWN:
        if (cursor < last_line) cursor++;
        if (cursor >= top + w.rows) top = cursor - w.rows + 1;
        break;
      case KEY_PGUP:
        top = top - w.rows < first_line ? first_line : top - w.rows;
        cursor = cursor - w.rows < top ? top : cursor - w.rows;
        break;
      case KEY_PGDN:
        // Paging down may bring the last line to the top row, with blank rows below it; the End
        // key does the same.
        top = top + w.rows > last_line ? last_line : top + w.rows;
        cursor = cursor + w.rows > last_line ? last_line : cursor + w.rows;
        if (cursor < top) cursor = top;
        break;
      case KEY_HOME: top = cursor = first_line; break;
      case KEY_END: top = cursor = last_line; break;
      default: break;
    }
  }
  // The viewer covered the screen, so the background and the message window are drawn again. Other
  // windows are not restored here.
  mwin_open_background();
  mwin_setup_messages();
}

void mwin_prompt_line(const uint8_t* prompt, uint8_t* buf, int room, bool hidden) {
  mwin_open(&M.prompt);
  uscr_draw_window();
  scr_print_at(0, 0, prompt);
  // One byte of room is kept for the terminator: room 10 allows 9 characters, room 80 is held to
  // 37.
  int limit = room - 1 < MWIN_ANSWER_MAX ? room - 1 : MWIN_ANSWER_MAX;
  int n = 0;
  buf[0] = 0;
  const WindowDescriptor& w = M.prompt;
  for (;;) {
    mwin_open(&w);
    scr_clear_at(1, 0, w.cols);
    scr_goto(n16(w.origin_row + 1), w.origin_col);
    for (int i = 0; i < n; i++) scr_put_char(hidden ? '*' : buf[i]);
    // With the row full, the cursor stays on the last cell instead of leaving the window.
    int col = n < w.cols ? n : w.cols - 1;
    scr_set_cursor(n16(w.origin_row + 1), n16(w.origin_col + col));
    KeyCode key = ukbd_read_key();
    scr_hide_cursor();
    if (key == KEY_ENTER) break;
    if (key == KEY_BACKSPACE) {
      if (n > 0) buf[--n] = 0;
    } else if (key >= 32 && key <= 241 && n < limit) {
      buf[n++] = static_cast<uint8_t>(key);
      buf[n] = 0;
    }
  }
}
