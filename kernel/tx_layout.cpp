// TX (layout): paragraphs refilled with Russian hyphenation and justification, pagination under
// the layout directives with page-number and header lines, the contents list, moves by pages
// and headings. Called by the text editor and the formula operation `Формат`.
#include "kernel/tx_layout.h"

#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/tx.h"
#include "platform/pf_cp866.h"
#include "platform/pf_num.h"

namespace {

[[noreturn]] void check_failed(int number) {
  err_assert(false, "TX", number);
  err_raise(ERR_SILENT);
}

const uint8_t empty_text[1] = {0};

// Character classes of the keyboard driver.
constexpr uint8_t CLASS_CYRILLIC = 0x10;
constexpr uint8_t CLASS_CYRILLIC_NO_SIGN = 0x02;
constexpr uint8_t CLASS_VOWEL = 0x08;
constexpr uint8_t CLASS_CONSONANT = 0x04;

bool is_attr_escape(uint8_t c) { return (c >= '0' && c <= '7') || c == '_' || c == '.'; }

const uint8_t* skip_leading_escapes(const uint8_t* s) {
  while (s[0] == TXT_ESC && is_attr_escape(s[1])) s += 2;
  return s;
}

const uint8_t* line_text(const TextObject* t) { return txt_line_text(t->line_at); }

bool is_page_number_line(const uint8_t* s) {
  size_t n = std::strlen(reinterpret_cast<const char*>(s));
  return n >= 3 && s[0] == '-' && s[1] == ' ' && s[n - 2] == ' ' && s[n - 1] == '-';
}

bool is_header_line(const uint8_t* s, const uint8_t* header) {
  return header[0] != 0 &&
         std::strncmp(reinterpret_cast<const char*>(s), reinterpret_cast<const char*>(header), 4) == 0;
}

bool is_automatic_break(const uint8_t* s) { return s[0] == TXT_FORM_FEED; }

bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "%d" after a directive letter: false when no number follows; held to the int16 range, where
// page numbers and lengths live.
bool read_int(const uint8_t* s, int* out) {
  while (is_space(*s)) s++;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  long v = 0;
  for (; *s >= '0' && *s <= '9'; s++)
    if (v < 100000) v = v * 10 + (*s - '0');
  if (negative) v = -v;
  if (v > 32767) v = 32767;
  if (v < -32767) v = -32767;
  *out = static_cast<int>(v);
  return true;
}

// "%lf" after a directive letter; 0 when no number follows.
double read_number(const uint8_t* s) {
  while (is_space(*s)) s++;
  NumScan n = num_scan(s);
  return n.used ? n.value : 0.0;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The right margin as the layout uses it: the header promises 5..250, a damaged header is held
// there so that every line has room for a character and a hyphen.
int layout_right(const TextObject* t) { return clamp(t->right_margin, 5, TXT_LAYOUT_COLUMNS); }

void insert_after(TextObject* t, int indent, const uint8_t* s) {
  txt_insert_line(t, indent, s);
  txt_next(t);
}

void restore_cursor(TextObject* t, int16_t line, int16_t row) {
  txt_goto_line(t, line);
  t->window_row = row;
}

// --- the refill -------------------------------------------------------------------------

constexpr int BUF_SIZE = 256;
constexpr int GAPS_MAX = BUF_SIZE / 2 + 1;
constexpr int JUSTIFY_PASSES = 80;

bool is_punctuation(uint8_t c) { return c && std::strchr("!%,.:;?", c) != nullptr; }

struct Reflow {
  TextObject* t;
  int right;
  int other_col;
  bool justify, hyphenate;
  // The block line being read (already unlinked from the text) and the lines still to come.
  int lines_left;
  uint8_t src[TXT_UNPACK_SIZE], src_attrs[TXT_UNPACK_SIZE];
  int src_len, src_pos;
  // The line being built: characters at their columns, from lo to end.
  uint8_t buf[BUF_SIZE + 1], attrs[BUF_SIZE + 1];
  int lo, end;
  int gaps[GAPS_MAX];
  int gap_count;
  bool first_line;
  int stored;
};

// Takes the next block line out of the text into the read buffer.
bool load_line(Reflow& r) {
  if (r.lines_left <= 0 || !r.t->line_at) {
    r.lines_left = 0;
    return false;
  }
  r.src_len = txt_unpack_attrs(line_text(r.t), r.src, r.src_attrs);
  r.src_pos = 0;
  txt_cut_lines(r.t, 1, nullptr);
  r.lines_left--;
  return true;
}

// Reads the next word into the line buffer from column pos. Sets the column after it, the
// attribute its following blank takes, and whether the word was cut at the buffer's end (its
// rest then follows without a blank).
bool read_word(Reflow& r, int pos, int* word_end, uint8_t* gap_attr, bool* cut) {
  for (;;) {
    while (r.src_pos < r.src_len && r.src[r.src_pos] == ' ') r.src_pos++;
    if (r.src_pos < r.src_len) break;
    if (!load_line(r)) return false;
  }
  // A word is cut one column past the widest line, so that a cut word always passes the
  // margin and is broken there like any other.
  const int cap = TXT_LAYOUT_COLUMNS + 1;
  int p = pos;
  *cut = false;
  while (r.src_pos < r.src_len && r.src[r.src_pos] != ' ') {
    uint8_t c = r.src[r.src_pos];
    bool hyphen_at_end = c == '-' && r.src_pos == r.src_len - 1 && p > pos &&
                         (util_str_char_class(r.buf[p - 1]) & CLASS_CYRILLIC) && r.lines_left > 0;
    if (hyphen_at_end) {
      load_line(r);  // the word goes on in the next line, without the hyphen
      continue;
    }
    if (p >= cap) {
      *cut = true;
      break;
    }
    r.buf[p] = c;
    r.attrs[p] = r.src_attrs[r.src_pos];
    p++;
    r.src_pos++;
  }
  *word_end = p;
  *gap_attr = r.src_pos < r.src_len ? r.src_attrs[r.src_pos] : r.attrs[p - 1];
  return true;
}

void justify_line(Reflow& r, uint8_t* out, uint8_t* out_attrs) {
  int extra[GAPS_MAX] = {};
  int blanks = r.right - r.end;
  int g0 = (r.first_line && r.gap_count > 1) ? 1 : 0;
  for (int g = g0; g < r.gap_count && blanks > 0; g++)
    if (is_punctuation(r.buf[r.gaps[g] - 1])) {
      extra[g]++;
      blanks--;
    }
  // Alternate ends line by line, so that the widened gaps do not stack into rivers.
  bool from_left = (r.t->cursor_line & 1) != 0;
  for (int k = 0; k < JUSTIFY_PASSES && blanks > 0; k++) {
    for (int i = 0; i < r.gap_count - g0 && blanks > 0; i++) {
      int g = from_left ? g0 + i : r.gap_count - 1 - i;
      if (extra[g] <= k) {
        extra[g]++;
        blanks--;
      }
    }
  }
  int n = 0, g = 0;
  for (int pos = r.lo; pos < r.end; pos++) {
    out[n] = r.buf[pos];
    out_attrs[n++] = r.attrs[pos];
    if (g < r.gap_count && r.gaps[g] == pos) {
      for (int k = 0; k < extra[g]; k++) {
        out[n] = ' ';
        out_attrs[n++] = r.attrs[pos];
      }
      g++;
    }
  }
  out[n] = 0;
}

void store_line(Reflow& r, bool may_justify) {
  uint8_t out[BUF_SIZE + 1], out_attrs[BUF_SIZE + 1];
  if (may_justify && r.justify && r.end < r.right && r.gap_count >= 1) {
    justify_line(r, out, out_attrs);
  } else {
    int n = r.end - r.lo;
    std::memcpy(out, r.buf + r.lo, static_cast<size_t>(n));
    std::memcpy(out_attrs, r.attrs + r.lo, static_cast<size_t>(n));
    out[n] = 0;
  }
  txt_insert_line_attrs(r.t, r.lo, out, out_attrs);
  txt_next(r.t);
  r.stored++;
  r.first_line = false;
  r.lo = r.end = r.other_col;
  r.gap_count = 0;
}

int find_break(const Reflow& r, int word_end, bool* at_blank) {
  for (int p = r.right - 1; p > r.lo; p--) {
    if (r.buf[p] == ' ') {
      *at_blank = true;
      return p;
    }
    if (r.hyphenate && txt_can_hyphenate(r.buf, r.lo, word_end, p)) {
      *at_blank = false;
      return p;
    }
  }
  *at_blank = false;
  return r.right - 1 < word_end - 1 ? r.right - 1 : word_end - 1;
}

// Places the word that has just been read up to column we; returns the column for the next
// word. A part carried to the next line is placed again there.
int place_word(Reflow& r, int we, uint8_t gap_attr, bool cut) {
  for (;;) {
    if (we < r.right) {
      r.end = we;
      if (cut) return we;
      r.buf[we] = ' ';
      r.attrs[we] = gap_attr;
      r.gaps[r.gap_count++] = we;
      return we + 1;
    }
    if (we == r.right) {
      r.end = we;
      store_line(r, false);
      return r.lo;
    }
    bool at_blank;
    int p = find_break(r, we, &at_blank);
    uint8_t carried[BUF_SIZE], carried_attrs[BUF_SIZE];
    int from = at_blank ? p + 1 : p;
    if (at_blank && p >= we) check_failed(110);
    int len = we - from;
    if (len <= 0) check_failed(120);
    std::memcpy(carried, r.buf + from, static_cast<size_t>(len));
    std::memcpy(carried_attrs, r.attrs + from, static_cast<size_t>(len));
    if (at_blank) {
      // The blank was the gap after the previous word; the line ends before it.
      if (r.gap_count > 0 && r.gaps[r.gap_count - 1] == p) r.gap_count--;
      r.end = p;
    } else {
      r.buf[p] = '-';
      r.attrs[p] = p > r.lo ? r.attrs[p - 1] : r.attrs[p];
      r.end = p + 1;
    }
    store_line(r, true);
    std::memcpy(r.buf + r.lo, carried, static_cast<size_t>(len));
    std::memcpy(r.attrs + r.lo, carried_attrs, static_cast<size_t>(len));
    we = r.lo + len;
  }
}

}  // namespace

// --- margins ----------------------------------------------------------------------------

void txt_fix_margins(TextObject* t) {
  int right = clamp(t->right_margin, 5, 250);
  int left = t->left_margin;
  if (left > right - 5) left = right - 5;
  int indent = t->indent;
  if (left + indent > right - 5) indent = 0;
  if (indent < -left) indent = -left;
  t->right_margin = static_cast<uint8_t>(right);
  t->left_margin = static_cast<uint8_t>(left);
  t->indent = static_cast<int8_t>(indent);
  if (t->text_width != 0) t->text_width = static_cast<uint16_t>(right - left + 1);
}

void txt_margins_from_paragraph(TextObject* t) {
  if (!txt_has_text(t)) return;
  int right = t->line_at->indent + txt_line_length(t);
  int left = t->line_at->next ? t->line_at->next->indent : 0;
  int indent = t->line_at->indent - left;
  t->right_margin = static_cast<uint8_t>(clamp(right, 5, 250));
  t->left_margin = static_cast<uint8_t>(left);
  // The indent is a signed byte: a deeper first line keeps the deepest indent it can hold.
  t->indent = static_cast<int8_t>(clamp(indent, -128, 127));
  txt_fix_margins(t);
}

// --- paragraphs -------------------------------------------------------------------------

void txt_select_paragraph(TextObject* t) {
  if (!txt_has_text(t)) {
    t->block_mode = TXT_BLOCK_NONE;
    return;
  }
  int16_t home = t->cursor_line;
  int count = 1;
  int second_indent = -1;
  txt_next(t);
  while (t->line_at) {
    txt_remove_break_here(t, false, empty_text);
    if (!t->line_at) break;
    const uint8_t* s = line_text(t);
    if (s[0] == 0 || s[0] == '.') break;
    if (count == 1) second_indent = t->line_at->indent;
    else if (t->line_at->indent != second_indent) break;
    count++;
    txt_next(t);
  }
  txt_goto_line(t, home);
  t->block_mode = TXT_BLOCK_LINES;
  t->block_extent = static_cast<int16_t>(1 - count);
  txt_block_normalize(t);
}

int txt_reflow_block(TextObject* t, int first_column, int other_column) {
  if (t->block_mode != TXT_BLOCK_LINES) check_failed(90);
  txt_block_normalize(t);
  Reflow r;
  r.t = t;
  r.right = layout_right(t);
  // Every line must leave room for a character and a hyphen before the margin.
  r.other_col = clamp(other_column, 0, r.right - 2);
  r.justify = (t->flags & TXT_FLAG_JUSTIFY) != 0;
  r.hyphenate = (t->flags & TXT_FLAG_HYPHENATE) != 0;
  r.lines_left = 1 - t->block_extent;
  r.src_len = r.src_pos = 0;
  r.lo = r.end = clamp(first_column, 0, r.right - 2);
  r.gap_count = 0;
  r.first_line = true;
  r.stored = 0;
  t->block_mode = TXT_BLOCK_NONE;
  t->block_extent = 0;
  int pos = r.lo;
  int we;
  uint8_t gap_attr;
  bool cut;
  while (read_word(r, pos, &we, &gap_attr, &cut)) pos = place_word(r, we, gap_attr, cut);
  if (r.end > r.lo) store_line(r, false);
  t->block_extent = 0;
  return r.stored;
}

int txt_reformat_paragraph(TextObject* t, bool keep_cursor) {
  int16_t home = t->cursor_line, row = t->window_row, column = t->column;
  bool selected = false;
  if (t->block_mode == TXT_BLOCK_NONE) {
    txt_select_paragraph(t);
    selected = true;
  }
  if (t->block_mode != TXT_BLOCK_LINES) return 0;
  txt_block_normalize(t);
  int right = layout_right(t);
  int first, other;
  if (selected) {
    first = t->line_at ? t->line_at->indent : 0;
    const TextLine* second = (t->block_extent < 0 && t->line_at) ? t->line_at->next : nullptr;
    other = (second && txt_line_text(second)[0]) ? second->indent : t->left_margin;
    if (other > right - 2) other = 0;
  } else {
    first = t->left_margin + t->indent;
    other = t->left_margin;
  }
  if (first >= right - 1) first = t->left_margin;
  int stored = txt_reflow_block(t, first, other);
  if (keep_cursor) {
    restore_cursor(t, home, row);
    t->column = column;
  }
  return stored;
}

void txt_reformat_all(TextObject* t) {
  t->block_mode = TXT_BLOCK_NONE;
  int16_t home = t->cursor_line, row = t->window_row;
  auto starts_paragraph = [](uint8_t c) {
    return util_str_char_is_letter(c) || util_str_char_is_digit(c) || c == '"' || c == '(' ||
           c == '[' || c == '{' || c == '-';
  };
  auto continues_paragraph = [](uint8_t c) {
    return util_str_char_is_letter(c) || c == '"' || c == '(' || c == '[' || c == '{';
  };
  while (t->line_at) {
    const uint8_t* s = line_text(t);
    if (txt_line_is_page_break(s)) {
      txt_next(t);
      continue;
    }
    uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
    int n = txt_unpack_attrs(s, chars, attrs);
    if (n > 0 && starts_paragraph(chars[0]) && chars[n - 1] != ':') {
      const TextLine* next = t->line_at->next;
      bool refill = true;
      if (next && txt_line_text(next)[0]) {
        uint8_t next_chars[TXT_UNPACK_SIZE], next_attrs[TXT_UNPACK_SIZE];
        txt_unpack_attrs(txt_line_text(next), next_chars, next_attrs);
        refill = continues_paragraph(next_chars[0]);
      }
      if (refill && txt_reformat_paragraph(t, false) > 0) continue;
    }
    txt_next(t);
  }
  restore_cursor(t, home, row);
}

// Refilling: a break before position i needs two letters on either side, a vowel in each part,
// and a pair of letters at the break that the rule of Russian syllables allows.
bool txt_can_hyphenate(const uint8_t* b, int start, int end, int i) {
  auto cls = [&](int k) -> uint8_t {
    return (k >= start && k < end) ? util_str_char_class(b[k]) : 0;
  };
  auto vowel = [&](int k) { return (cls(k) & CLASS_VOWEL) != 0; };
  auto consonant = [&](int k) { return (cls(k) & CLASS_CONSONANT) != 0; };
  auto plain = [&](int k) { return (cls(k) & CLASS_CYRILLIC_NO_SIGN) != 0; };
  auto cyrillic = [&](int k) { return (cls(k) & CLASS_CYRILLIC) != 0; };
  if (!(plain(i - 2) && plain(i) && plain(i + 1) && cyrillic(i - 1))) return false;
  if (!(vowel(i - 2) || vowel(i - 1) || (cyrillic(i - 3) && vowel(i - 3)))) return false;
  if (!(vowel(i) || vowel(i + 1) || (cyrillic(i + 2) && vowel(i + 2)))) return false;
  return (consonant(i - 1) && consonant(i)) || (vowel(i - 1) && vowel(i) && consonant(i - 2)) ||
         (vowel(i - 1) && consonant(i) && vowel(i + 1));
}

// --- pages ------------------------------------------------------------------------------

bool txt_line_is_directive(const uint8_t* s) {
  // Escapes and a character 0xFF at the start belong to ordinary lines.
  return s[0] == TXT_ESC && s[1] != 0 && s[1] != TXT_ESC && !is_attr_escape(s[1]) &&
         !util_str_char_is_digit(s[1]);
}

int txt_remove_break_here(TextObject* t, bool form_feed_second, const uint8_t* header) {
  if (!header) header = empty_text;
  if (!t->line_at) return 0;
  const uint8_t* s = line_text(t);
  bool is_break = form_feed_second ? txt_line_is_page_break(s) : is_automatic_break(s);
  if (!is_break) return 0;
  txt_cut_lines(t, 1, nullptr);
  if (t->line_at && is_page_number_line(line_text(t))) txt_cut_lines(t, 1, nullptr);
  if (t->line_at && is_header_line(line_text(t), header)) txt_cut_lines(t, 1, nullptr);
  return 1;
}

namespace {

struct Pagination {
  double own_step, lasting_step, step;
  int page_length;
  int page;
};

const uint8_t LETTER_SH = "Ш"_cp[0], LETTER_SH_SMALL = "ш"_cp[0], LETTER_EN = "Н"_cp[0],
              LETTER_VE = "В"_cp[0];

bool valid_spacing(double lines) { return lines * 10 >= 1 && lines * 10 < 61; }

// The position after a directive line that was counted with the step from before.
double directive_position(Pagination& p, const TextLine* line, double before, double after) {
  const uint8_t* s = txt_line_text(line);
  uint8_t letter = s[1];
  int v;
  switch (letter) {
    case '+':
      return before + 0.5;
    case '-':
    case '=': {
      const TextLine* next = line->next;
      bool half = next && txt_line_is_directive(txt_line_text(next)) && txt_line_text(next)[1] != '+';
      return half ? before + 0.5 : after;
    }
    case 'I': {
      double lines = read_number(s + 2);
      p.lasting_step = valid_spacing(lines) ? lines : p.own_step;
      p.step = p.lasting_step;
      return before;
    }
    case 'i': {
      double lines = read_number(s + 2);
      p.step = valid_spacing(lines) ? lines : p.lasting_step;
      return before;
    }
    case 'F':
      if (read_int(s + 2, &v)) p.page = v;
      return before;
    case 'H':
      if (read_int(s + 2, &v)) p.page_length = v;
      return before;
    default:
      if (letter == LETTER_SH) {
        double lines = read_number(s + 2);
        p.lasting_step = valid_spacing(lines) ? lines : p.own_step;
        p.step = p.lasting_step;
      } else if (letter == LETTER_SH_SMALL) {
        double lines = read_number(s + 2);
        p.step = valid_spacing(lines) ? lines : p.lasting_step;
      } else if (letter == LETTER_EN) {
        if (read_int(s + 2, &v)) p.page = v;
      } else if (letter == LETTER_VE) {
        if (read_int(s + 2, &v)) p.page_length = v;
      }
      return before;
  }
}

const uint8_t forced_break_line[3] = {'.', TXT_FORM_FEED, 0};
const uint8_t automatic_break_line[2] = {TXT_FORM_FEED, 0};

void begin_page(TextObject* t, const Pagination& p, bool forced, const uint8_t* header) {
  insert_after(t, 0, forced ? forced_break_line : automatic_break_line);
  int centre = (t->left_margin + t->right_margin) / 2;
  if (p.page >= 2) {
    char number[24];
    int n = std::snprintf(number, sizeof number, "- %d -", p.page);
    insert_after(t, centre - n / 2 > 0 ? centre - n / 2 : 0, reinterpret_cast<const uint8_t*>(number));
  }
  if (header[0]) {
    int column = (t->left_margin + t->right_margin - txt_visible_length(header)) / 2;
    insert_after(t, column > 0 ? column : 0, header);
  }
}

}  // namespace

void txt_paginate(TextObject* t, const uint8_t* header) {
  if (!header) header = empty_text;
  Pagination p;
  p.own_step = p.lasting_step = p.step = t->line_spacing * 0.1;
  if (t->page_length < 16) t->page_length = 60;
  t->block_mode = TXT_BLOCK_NONE;
  if (t->text_width < 33) t->text_width = 0;
  p.page_length = t->page_length;
  p.page = t->first_page;
  int16_t home = t->cursor_line, row = t->window_row;
  txt_move(t, -32767);
  double position = 0;
  bool forced = false;  // a forced break was taken out and waits for its new page
  while (t->line_at) {
    const uint8_t* s = line_text(t);
    if (txt_line_is_page_break(s)) {
      if (!is_automatic_break(s)) {
        position = p.page_length;
        forced = true;
      }
      txt_remove_break_here(t, true, header);
      if (!t->line_at) break;
    }
    double before = position;
    position += p.step;
    if (txt_line_is_directive(line_text(t))) position = directive_position(p, t->line_at, before, position);
    // A page that has nothing on it yet keeps the line: a page shorter than one line would
    // otherwise begin anew before the same line for ever.
    if (p.page_length <= position && before > 0) {
      position = 0;
      p.page++;
      begin_page(t, p, forced, header);
      forced = false;
      continue;
    }
    txt_next(t);
  }
  // A forced break at the very end has no line to stand before: it goes back where it was.
  if (forced) insert_after(t, 0, forced_break_line);
  restore_cursor(t, home, row);
}

void txt_remove_page_breaks(TextObject* t, const uint8_t* header) {
  int16_t home = t->cursor_line, row = t->window_row;
  while (t->line_at) {
    const uint8_t* s = line_text(t);
    if (!txt_line_is_page_break(s)) {
      txt_next(t);
      continue;
    }
    bool forced = !is_automatic_break(s);
    txt_remove_break_here(t, true, header);
    if (forced) insert_after(t, 0, forced_break_line);
  }
  restore_cursor(t, home, row);
}

int txt_next_page(TextObject* t, int direction) {
  if (direction != 1 && direction != -1) check_failed(50);
  int moved = 0;
  while (direction > 0 ? txt_next(t) : txt_prev(t)) {
    moved += direction;
    if (t->line_at && txt_line_is_page_break(line_text(t))) break;
  }
  return moved;
}

bool txt_is_heading(const TextObject* t) {
  if (!t->line_at || t->line_at->indent <= t->left_margin) return false;
  const uint8_t* s = skip_leading_escapes(line_text(t));
  if (util_str_char_is_digit(s[0]) && s[1] != 0 && (s[1] == '.' || s[2] == '.')) return true;
  static const uint8_t* const words[] = {"Глава"_cp,     "ГЛАВА"_cp,    "Приложение"_cp,
                                         "ПРИЛОЖЕНИЕ"_cp, "Введение"_cp, "ВВЕДЕНИЕ"_cp};
  for (const uint8_t* w : words)
    if (std::strncmp(reinterpret_cast<const char*>(s), reinterpret_cast<const char*>(w),
                     std::strlen(reinterpret_cast<const char*>(w))) == 0)
      return true;
  return false;
}

int txt_next_heading(TextObject* t, int direction) {
  if (direction != 1 && direction != -1) check_failed(60);
  int moved = 0;
  while (direction > 0 ? txt_next(t) : txt_prev(t)) {
    moved += direction;
    if (txt_is_heading(t)) break;
  }
  return moved;
}

int txt_build_contents(TextObject* t, TextObject* target) {
  int16_t home = t->cursor_line, row = t->window_row;
  int16_t target_home = target->cursor_line;
  txt_move(t, -32767);
  int page = t->first_page;
  int entries = 0;
  int width = layout_right(t) - t->left_margin;
  try {
    for (; t->line_at; txt_next(t)) {
      const uint8_t* s = line_text(t);
      if (s[0] == TXT_ESC && (s[1] == 'F' || s[1] == LETTER_EN)) {
        read_int(s + 2, &page);
        continue;
      }
      if (txt_line_is_page_break(skip_leading_escapes(s))) {
        page++;
        continue;
      }
      if (!txt_is_heading(t)) continue;
      char number[24];
      int len = std::snprintf(number, sizeof number, "%3d", page);
      // The heading ends where the number begins, whatever the left margin.
      int start = width - len > 0 ? width - len : 0;
      uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
      int n = txt_unpack_attrs(s, chars, attrs);
      if (n > start) n = start;
      for (int k = n; k < start; k++) chars[k] = ' ';
      std::memcpy(chars + start, number, static_cast<size_t>(len));
      int total = start + len;
      if (total > TXT_LINE_MAX) total = TXT_LINE_MAX;
      chars[total] = 0;
      std::memset(attrs, 0, sizeof attrs);
      txt_insert_line_attrs(target, t->left_margin, chars, attrs);
      txt_next(target);
      entries++;
    }
  } catch (const VorError&) {
    restore_cursor(t, home, row);
    txt_goto_line(target, target_home);
    throw;
  }
  restore_cursor(t, home, row);
  txt_goto_line(target, target_home);
  return entries;
}
