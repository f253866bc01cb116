// The text object of module TX: lines in a doubly linked list reached through a cursor, font
// and underline escapes inside the lines, blocks, search and replace, tokens. Called by the
// editor, the text layout, frames, the formula compiler and the text and record operations.
#include "kernel/tx_text.h"

#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"

// Module-wide switches, shared by all text objects rather than kept per text. The two stripping
// switches go back to true after an insert or replace, so a caller that wants blanks kept clears
// them just before that call.
TextState txt_state = {true, true, true, false, false};

void txt_state_reset() { txt_state = {true, true, true, false, false}; }

namespace {

// Column work buffers: a line unpacked with its indent as blanks (up to 255 + 255 characters)
// plus a block laid into it.
constexpr int WORK_SIZE = 1024;
// Column block lines are cut here: room for the editor's end-of-line column.
constexpr int COLUMN_LINE_MAX = 251;
constexpr int COLUMN_CUT_MAX = 250;
// The line counters are int16_t fields written through narrow16, so a text may not grow past what
// they can hold.
constexpr int16_t LINE_COUNT_MAX = 32767;

// A failed internal check of this module; err_assert raises, the raise after it only tells
// the compiler so.
[[noreturn]] void check_failed(int number) {
  err_assert(false, "TX", number);
  err_raise(ERR_SILENT);
}

// The bytes that form an attribute escape after 0xFF: a digit selects the font, "_" turns
// underline on and "." turns it off. A doubled 0xFF is not among them, so scanners that step over
// units test for it separately.
bool is_attr_escape(uint8_t c) { return (c >= '0' && c <= '7') || c == '_' || c == '.'; }

int16_t narrow16(int v) { return static_cast<int16_t>(v); }

// Cursor counters move together with the cursor line.
void step_counters(TextObject* t, int d) {
  t->cursor_line = narrow16(t->cursor_line + d);
  // block_extent is the cursor line minus the anchor line, so it changes with the cursor while the
  // anchor stays put: cursor 7 with extent 2 means anchor 5, and after one step down 8 - 3 is
  // still 5.
  t->block_extent = narrow16(t->block_extent + d);
  t->window_row = narrow16(t->window_row + d);
}

// Header and text share one allocation sized to the text, so a text of another length needs a new
// block. The result is unlinked and belongs to the caller until it is put into a list.
TextLine* line_alloc(int indent, const uint8_t* s, size_t n) {
  auto* line = static_cast<TextLine*>(mem_alloc(static_cast<uint32_t>(sizeof(TextLine) + n + 1)));
  line->prev = nullptr;
  line->next = nullptr;
  line->indent = static_cast<uint8_t>(indent);
  std::memcpy(txt_line_text(line), s, n);
  txt_line_text(line)[n] = 0;
  return line;
}

TextLine* line_dup(const TextLine* src) {
  const uint8_t* s = txt_line_text(src);
  return line_alloc(src->indent, s, std::strlen(reinterpret_cast<const char*>(s)));
}

void free_chain(TextLine* first) {
  while (first) {
    TextLine* next = first->next;
    mem_free(first);
    first = next;
  }
}

// Links the chain first..last before the cursor line; the cursor stays on its line.
void splice_before_cursor(TextObject* t, TextLine* first, TextLine* last, int count) {
  // line_before and line_at are the two sides of the cursor position, and either may be null at an
  // end of the text; the chain goes between them.
  first->prev = t->line_before;
  last->next = t->line_at;
  if (t->line_before) t->line_before->next = first;
  if (t->line_at) t->line_at->prev = last;
  t->line_before = last;
  t->line_count = narrow16(t->line_count + count);
  // The cursor keeps its line, but count lines now stand above it, so its number grows. A caller
  // that wants the cursor on the first new line goes back to the number it saved beforehand.
  t->cursor_line = narrow16(t->cursor_line + count);
}

// Called before lines are linked or unlinked, so a refusal leaves the list as it was. With 32766
// lines one more is accepted and two raise ERR_NO_MEMORY.
void require_room(const TextObject* t, int more) {
  err_require(t->line_count + more <= LINE_COUNT_MAX, ERR_NO_MEMORY);
}

// Each stripping is off for one call only; this puts both back on however the call ends.
struct StripReset {
  ~StripReset() {
    txt_state.strip_leading = true;
    txt_state.strip_trailing = true;
  }
};

// A string made ready for a line: where its text starts and ends and the indent it adds.
struct Prepared {
  const uint8_t* start;
  size_t length;
  int indent;
};

// The result points into s and copies nothing, so s must outlive it. With both strippings on,
// indent 2 and "  ab " give the text "ab" of length 2 and indent 4.
Prepared prepare(int indent, const uint8_t* s) {
  Prepared p{s, std::strlen(reinterpret_cast<const char*>(s)), indent < 0 ? 0 : indent};
  if (txt_state.strip_leading) {
    // The indent is stored in one byte, so stripping stops at 255 and further blanks stay in the
    // text.
    while (p.length > 0 && *p.start == ' ' && p.indent < 255) {
      p.start++;
      p.length--;
      p.indent++;
    }
  }
  if (txt_state.strip_trailing) {
    while (p.length > 0 && p.start[p.length - 1] == ' ') p.length--;
    // Only a real escape ends the text: walk the units, since 0xFF 0xFF '_' is a character
    // 0xFF and an underscore.
    size_t last_escape = SIZE_MAX;
    for (size_t i = 0; i < p.length;) {
      if (p.start[i] == TXT_ESC && i + 1 < p.length &&
          (is_attr_escape(p.start[i + 1]) || p.start[i + 1] == TXT_ESC)) {
        // Remembered only when the escape is the last unit of the text. It has no character after
        // it to act on, so dropping it changes nothing visible.
        if (p.start[i + 1] != TXT_ESC && i + 2 == p.length) last_escape = i;
        i += 2;
      } else {
        i++;
      }
    }
    if (last_escape != SIZE_MAX) p.length = last_escape;
  }
  // An empty line carries no indent: a string of three blanks first gives indent 3 and length 0,
  // and ends as indent 0.
  if (p.length == 0) p.indent = 0;
  if (p.indent > 255) p.indent = 255;
  return p;
}

// Counts characters, not bytes: an attribute escape adds nothing, a doubled 0xFF counts as one
// character and so does a lone one. The five bytes a, 0xFF, "1", b, c give 3.
int visible_length_n(const uint8_t* s, size_t n) {
  int count = 0;
  for (size_t i = 0; i < n;) {
    if (s[i] == TXT_ESC && i + 1 < n && (is_attr_escape(s[i + 1]) || s[i + 1] == TXT_ESC)) {
      if (s[i + 1] == TXT_ESC) count++;
      i += 2;
    } else {
      count++;
      i++;
    }
  }
  return count;
}

// Refuses a line of more visible characters than a line may have, before anything changes.
void check_line_length(const Prepared& p) {
  if (visible_length_n(p.start, p.length) > TXT_LINE_MAX) check_failed(10);
}

TextLine* prepared_line(int indent, const uint8_t* s) {
  // Must stand before prepare and the length check, so that the switches return to true even when
  // the check raises.
  StripReset reset;
  Prepared p = prepare(indent, s);
  check_line_length(p);
  return line_alloc(p.indent, p.start, p.length);
}

// Puts a new block in place of the cursor line (which must exist), links and all.
void swap_cursor_line(TextObject* t, TextLine* line) {
  TextLine* old = t->line_at;
  // The replacement is already allocated when this runs, so a failed allocation leaves the old
  // line in place. The number of lines does not change, so no counter is touched.
  line->prev = old->prev;
  line->next = old->next;
  if (line->prev) line->prev->next = line;
  if (line->next) line->next->prev = line;
  t->line_at = line;
  mem_free(old);
}

// The cursor line's text becomes the packed bytes as they are, no preparation.
void set_cursor_line_raw(TextObject* t, int indent, const uint8_t* s) {
  size_t n = std::strlen(reinterpret_cast<const char*>(s));
  TextLine* line = t->line_at;
  // An equal byte length fits the existing allocation, so the line is overwritten where it is and
  // pointers to it stay valid.
  if (n == std::strlen(reinterpret_cast<const char*>(txt_line_text(line)))) {
    std::memcpy(txt_line_text(line), s, n);
    line->indent = static_cast<uint8_t>(indent);
    return;
  }
  swap_cursor_line(t, line_alloc(indent, s, n));
}

// A line unpacked with its indent written as blanks of attribute 0.
int unpack_with_indent(const TextLine* line, uint8_t* chars, uint8_t* attrs) {
  int n = 0;
  // Past the last line there is no line to unpack, and the result is an empty string of length 0.
  // Otherwise an index into the buffers is the same as a column of the text, which the column
  // block code relies on.
  if (line) {
    for (; n < line->indent; n++) {
      chars[n] = ' ';
      attrs[n] = 0;
    }
    n += txt_unpack_attrs(txt_line_text(line), chars + n, attrs + n);
  }
  chars[n] = 0;
  return n;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// First line and number of lines of the line range a block covers (anchor to cursor line).
void block_lines(const TextObject* t, int* first, int* count) {
  // The anchor may lie on either side of the cursor: cursor 10 with extent 3 gives first 7 and
  // count 4, with extent -3 first 10 and count 4.
  int extent = t->block_extent;
  *first = extent > 0 ? t->cursor_line - extent : t->cursor_line;
  *count = (extent > 0 ? extent : -extent) + 1;
  if (*first < 0) {
    *count += *first;
    *first = 0;
  }
}

bool chars_match(const uint8_t* line, int at, int len, const uint8_t* s, int n) {
  if (at < 0 || at + n > len) return false;
  return std::memcmp(line + at, s, static_cast<size_t>(n)) == 0;
}

// Unpacks the search string and, when searching without case, upper-cases it.
int search_key(const uint8_t* s, uint8_t* chars) {
  // The attributes are unpacked only to be dropped, so a search matches text whatever its font or
  // underline.
  uint8_t attrs[TXT_UNPACK_SIZE];
  int n = txt_unpack_attrs(s, chars, attrs);
  if (txt_state.ignore_case) util_str_upper(chars);
  return n;
}

int cursor_line_key(const TextObject* t, uint8_t* chars, uint8_t* attrs) {
  int n = txt_get_line(t, chars, attrs);
  if (txt_state.ignore_case) util_str_upper(chars);
  return n;
}

// Copies of count lines from the cursor down, in a chain of their own (the cursor returns), so
// that a block laid into its own text reads nothing it has already changed.
TextLine* copy_block_chain(TextObject* t, int count, int* copied) {
  TextLine* first = nullptr;
  TextLine* last = nullptr;
  *copied = 0;
  int16_t home = t->cursor_line;
  try {
    // The text may end before count lines are reached; copied then tells how many were really
    // made, and the result is null if the cursor was already past the end.
    for (int i = 0; i < count && t->line_at; i++, txt_next(t)) {
      TextLine* copy = line_dup(t->line_at);
      copy->prev = last;
      if (last) last->next = copy; else first = copy;
      last = copy;
      (*copied)++;
    }
  } catch (const VorError&) {
    free_chain(first);
    txt_goto_line(t, home);
    throw;
  }
  // Going back also restores block_extent and window_row, since the steps down changed them
  // together with the cursor line.
  txt_goto_line(t, home);
  return first;
}

}  // namespace

// --- text and cursor --------------------------------------------------------------------

void txt_init(TextObject* t) {
  // Zeroing makes an empty text with no line on either side of the cursor. The kind set next is
  // what txt_cut_lines checks on its target, and txt_free clears it again.
  std::memset(t, 0, sizeof(*t));
  t->kind = TXT_KIND;
  t->flags = 0x87;
  t->page_length = 60;
  t->text_width = 0;
  t->right_margin = 70;
  t->indent = 5;
  t->line_spacing = 15;
  t->first_page = 1;
}

TextObject* txt_new(const uint8_t* first_line) {
  auto* t = static_cast<TextObject*>(mem_alloc(sizeof(TextObject)));
  txt_init(t);
  if (first_line) {
    // The new object is not yet known to the caller, so it is freed here when the first line is
    // refused.
    try {
      txt_insert_line(t, 0, first_line);
    } catch (const VorError&) {
      txt_free(t);
      throw;
    }
  }
  return t;
}

TextObject* txt_clone(TextObject* src) {
  TextObject* t = txt_new(nullptr);
  int16_t home = src->cursor_line;
  // A text has at most 32767 lines, so this reaches the first line from wherever the cursor is.
  // The source cursor is moved only for the copying and is put back on both the normal and the
  // failing path.
  txt_move(src, -32767);
  int count;
  TextLine* first;
  try {
    first = copy_block_chain(src, src->line_count, &count);
  } catch (const VorError&) {
    txt_goto_line(src, home);
    txt_free(t);
    throw;
  }
  txt_goto_line(src, home);
  if (first) {
    t->line_at = first;
    t->line_count = narrow16(count);
    // The copy's cursor goes straight to the source's line number on a fresh header.
    for (int i = 0; i < home && t->line_at; i++) {
      t->line_before = t->line_at;
      t->line_at = t->line_at->next;
    }
    t->cursor_line = home;
  }
  return t;
}

void txt_clear(TextObject* t) {
  // The list is held only through the cursor, so it is released in two halves: backwards from
  // line_before, then forwards from line_at. The kind and the page layout fields are kept, and the
  // object can be filled again.
  TextLine* before = t->line_before;
  while (before) {
    TextLine* prev = before->prev;
    mem_free(before);
    before = prev;
  }
  free_chain(t->line_at);
  t->block_mode = 0;
  t->column = 0;
  t->window_row = 0;
  t->line_before = nullptr;
  t->line_at = nullptr;
  t->cursor_line = 0;
  t->line_count = 0;
  t->block_extent = 0;
  t->block_end_column = 0;
  t->horizontal_offset = 0;
}

void txt_free(TextObject* t) {
  if (!t) return;
  txt_clear(t);
  t->kind = 0;
  mem_free(t);
}

bool txt_has_prev(const TextObject* t) { return t->line_before != nullptr; }
bool txt_has_current(const TextObject* t) { return t->line_at != nullptr; }
bool txt_has_text(const TextObject* t) { return t->line_at && txt_line_text(t->line_at)[0] != 0; }
int16_t txt_cursor_line(const TextObject* t) { return t->cursor_line; }
int16_t txt_line_count(const TextObject* t) { return t->line_count; }

int txt_line_indent(const TextObject* t) { return t->line_at ? t->line_at->indent : 0; }

void txt_set_line_indent(TextObject* t, int indent) {
  if (t->line_at) t->line_at->indent = static_cast<uint8_t>(clamp(indent, 0, 255));
}

int txt_line_length(const TextObject* t) {
  return t->line_at ? txt_visible_length(txt_line_text(t->line_at)) : 0;
}

int txt_next(TextObject* t) {
  // The cursor may stand one place past the last line, with line_at null and line_before on the
  // last line; only from there does the step fail.
  if (!t->line_at) return 0;
  t->line_before = t->line_at;
  t->line_at = t->line_at->next;
  step_counters(t, 1);
  return 1;
}

int txt_prev(TextObject* t) {
  if (!t->line_before) return 0;
  t->line_at = t->line_before;
  t->line_before = t->line_before->prev;
  step_counters(t, -1);
  return 1;
}

int txt_move(TextObject* t, int n) {
  int moved = 0;
  while (n > 0 && txt_next(t)) {
    n--;
    moved++;
  }
  while (n < 0 && txt_prev(t)) {
    n++;
    moved--;
  }
  return moved;
}

int txt_goto_line(TextObject* t, int k) { return txt_move(t, k - t->cursor_line); }

// --- lines ------------------------------------------------------------------------------

int txt_visible_length(const uint8_t* s) {
  return visible_length_n(s, std::strlen(reinterpret_cast<const char*>(s)));
}

void txt_insert_line(TextObject* t, int indent, const uint8_t* s) {
  // The room check, the stripping and the allocation all come before the first link is changed, so
  // an error leaves the text untouched. The new line then becomes the cursor line and the old one
  // follows it.
  require_room(t, 1);
  TextLine* line = prepared_line(indent, s);
  line->prev = t->line_before;
  line->next = t->line_at;
  if (t->line_before) t->line_before->next = line;
  if (t->line_at) t->line_at->prev = line;
  t->line_at = line;
  t->line_count = narrow16(t->line_count + 1);
  // An anchor at or below the cursor is pushed down by the new line: cursor 4 with extent -2 has
  // its anchor on 6, which becomes 7, so the extent becomes -3. An anchor above the cursor does
  // not move.
  if (t->block_extent <= 0) t->block_extent = narrow16(t->block_extent - 1);
}

void txt_replace_line(TextObject* t, int indent, const uint8_t* s) {
  if (!t->line_at) {
    txt_insert_line(t, indent, s);
    return;
  }
  StripReset reset;
  Prepared p = prepare(indent, s);
  check_line_length(p);
  TextLine* line = t->line_at;
  if (p.length == std::strlen(reinterpret_cast<const char*>(txt_line_text(line)))) {
    // memmove, because s may point into the text of this very line. In the other branch line_alloc
    // copies the text before swap_cursor_line frees the old line.
    std::memmove(txt_line_text(line), p.start, p.length);
    line->indent = static_cast<uint8_t>(p.indent);
    return;
  }
  swap_cursor_line(t, line_alloc(p.indent, p.start, p.length));
}

void txt_insert_line_attrs(TextObject* t, int indent, const uint8_t* chars, const uint8_t* attrs) {
  uint8_t packed[TXT_PACK_SIZE];
  txt_pack_attrs(chars, attrs, packed);
  txt_insert_line(t, indent, packed);
}

void txt_replace_line_attrs(TextObject* t, int indent, const uint8_t* chars, const uint8_t* attrs) {
  // Leading blanks are turned into indent before packing, because an escape in front of an
  // underlined or font-marked blank would stop the stripping in prepare.
  int skip = 0;
  if (txt_state.strip_leading)
    while (chars[skip] == ' ' && indent + skip < 255) skip++;
  uint8_t packed[TXT_PACK_SIZE];
  txt_pack_attrs(chars + skip, attrs + skip, packed);
  txt_replace_line(t, indent + skip, packed);
}

// A line starts with font 0 and no underline, and escapes are written only where the attributes
// change: "ab" with attributes 0 and 1 packs to a, 0xFF, "1", b. txt_unpack_attrs starts from the
// same state.
int txt_pack_attrs(const uint8_t* chars, const uint8_t* attrs, uint8_t* out) {
  int n = 0;
  uint8_t font = 0;
  bool underline = false;
  for (size_t i = 0; chars[i]; i++) {
    uint8_t unit[6];
    int u = 0;
    uint8_t want_font = attrs[i] & TXT_ATTR_FONT;
    bool want_underline = (attrs[i] & TXT_ATTR_UNDERLINE) != 0;
    if (want_underline != underline) {
      unit[u++] = TXT_ESC;
      unit[u++] = want_underline ? '_' : '.';
    }
    if (want_font != font) {
      unit[u++] = TXT_ESC;
      unit[u++] = static_cast<uint8_t>('0' + want_font);
    }
    unit[u++] = chars[i];
    if (chars[i] == TXT_ESC) {
      // A character 0xFF is doubled wherever the byte after it would make an escape of it:
      // a digit, "_", ".", another 0xFF, or the escape of the next character's attributes.
      uint8_t after = chars[i + 1];
      bool attrs_change = after && (((attrs[i + 1] & TXT_ATTR_FONT) != want_font) ||
                                    (((attrs[i + 1] & TXT_ATTR_UNDERLINE) != 0) != want_underline));
      if (is_attr_escape(after) || after == TXT_ESC || attrs_change) unit[u++] = TXT_ESC;
    }
    // A character and its escapes go in whole or not at all, so a cut line never ends in half an
    // escape. The longest unit is 6 bytes: two escapes of two bytes and a doubled 0xFF.
    if (n + u > TXT_PACK_MAX) break;
    std::memcpy(out + n, unit, static_cast<size_t>(u));
    n += u;
    font = want_font;
    underline = want_underline;
  }
  out[n] = 0;
  return n;
}

// chars and attrs run in parallel and need room for TXT_LINE_MAX entries and a terminator;
// characters beyond that are dropped.
int txt_unpack_attrs(const uint8_t* line, uint8_t* chars, uint8_t* attrs) {
  int n = 0;
  uint8_t attr = 0;
  for (size_t i = 0; line[i] && n < TXT_LINE_MAX;) {
    uint8_t c = line[i];
    // Reading the next byte is within the string, because the current one is not the terminator; a
    // 0xFF at the very end is then taken as a character.
    if (c == TXT_ESC && is_attr_escape(line[i + 1])) {
      uint8_t e = line[i + 1];
      if (e == '_') attr |= TXT_ATTR_UNDERLINE;
      else if (e == '.') attr &= static_cast<uint8_t>(~TXT_ATTR_UNDERLINE);
      else attr = static_cast<uint8_t>((attr & TXT_ATTR_UNDERLINE) | (e - '0'));
      i += 2;
      continue;
    }
    i += (c == TXT_ESC && line[i + 1] == TXT_ESC) ? 2 : 1;
    chars[n] = c;
    attrs[n] = attr;
    n++;
  }
  chars[n] = 0;
  attrs[n] = 0;
  return n;
}

int txt_get_line(const TextObject* t, uint8_t* chars, uint8_t* attrs) {
  if (!t->line_at) {
    chars[0] = 0;
    attrs[0] = 0;
    return 0;
  }
  return txt_unpack_attrs(txt_line_text(t->line_at), chars, attrs);
}

// A positive n takes lines from the cursor line down, a negative one takes the lines just above
// it. They move before the target's cursor, or are freed without a target. The result is the
// number taken, which may be less than asked.
int txt_cut_lines(TextObject* t, int n, TextObject* target) {
  if (target && target->kind != TXT_KIND) {
    check_failed(20);
  }
  TextLine* first;
  TextLine* last;
  int count = 0;
  if (n >= 1) {
    if (!t->line_at) return 0;
    first = last = t->line_at;
    count = 1;
    while (count < n && last->next) {
      last = last->next;
      count++;
    }
  } else {
    if (!t->line_before || n == 0) return 0;
    first = last = t->line_before;
    count = 1;
    while (count < -n && first->prev) {
      first = first->prev;
      count++;
    }
  }
  // Checked before unlinking, so a full target raises while both texts are still whole.
  if (target) require_room(target, count);
  // Unlink.
  if (first->prev) first->prev->next = last->next;
  if (last->next) last->next->prev = first->prev;
  if (n >= 1) {
    t->line_at = last->next;
  } else {
    t->line_before = first->prev;
    t->cursor_line = narrow16(t->cursor_line - count);
  }
  t->line_count = narrow16(t->line_count - count);
  first->prev = nullptr;
  last->next = nullptr;
  if (target) splice_before_cursor(target, first, last, count);
  else free_chain(first);
  return count;
}

// --- blocks -----------------------------------------------------------------------------

void txt_block_normalize(TextObject* t) {
  if (t->block_mode == TXT_BLOCK_COLUMNS && t->column > t->block_end_column) {
    int c = t->column;
    t->column = t->block_end_column;
    t->block_end_column = static_cast<uint8_t>(clamp(c, 0, 255));
  }
  if (t->block_extent > 0) {
    int moved = -txt_move(t, -t->block_extent);
    // txt_move has brought the extent to 0 on the way up, so it is set anew with the anchor below:
    // cursor 9 with extent 3 becomes cursor 6 with extent -3. The copying code relies on this, as
    // it walks down from the cursor.
    t->block_extent = narrow16(-moved);
  }
}

int txt_block_width(TextObject* t) {
  int first, count;
  block_lines(t, &first, &count);
  int16_t home = t->cursor_line;
  txt_goto_line(t, first);
  int width = 0;
  for (int i = 0; i < count && t->line_at; i++, txt_next(t)) {
    int w = t->line_at->indent + txt_line_length(t);
    if (w > width) width = w;
  }
  txt_goto_line(t, home);
  return width;
}

namespace {

TextLine* chain_last(TextLine* first) {
  while (first && first->next) first = first->next;
  return first;
}

void sound_bell() {
  if (err_hooks.beep) err_hooks.beep();
  else err_not_built("disp_beep");
}

// A line block laid into the target's lines as a column block at the target's column.
void place_as_columns(TextObject* t, TextObject* target, bool move, int count) {
  int width = txt_block_width(t);
  int d = clamp(target->column, 0, COLUMN_LINE_MAX);
  int copied;
  // Copied before the target is touched, since target may be t itself and its lines are rewritten
  // in the loop.
  TextLine* chain = copy_block_chain(t, count, &copied);
  int16_t target_home = target->cursor_line;
  int placed = 0;
  bool overflow = false;
  try {
    for (TextLine* src = chain; src; src = src->next) {
      uint8_t chars[WORK_SIZE], attrs[WORK_SIZE];
      uint8_t src_chars[WORK_SIZE], src_attrs[WORK_SIZE];
      int len = unpack_with_indent(target->line_at, chars, attrs);
      int src_len = unpack_with_indent(src, src_chars, src_attrs);
      if (txt_state.insert_mode && len > d) {
        // Inserting would push text past the limit, so the laying stops at this line: length 240
        // and width 20 make 260, over 251. Lines already done stay, and the bell sounds at the
        // end.
        if (len + width > COLUMN_LINE_MAX) {
          overflow = true;
          break;
        }
        std::memmove(chars + d + width, chars + d, static_cast<size_t>(len - d));
        std::memmove(attrs + d + width, attrs + d, static_cast<size_t>(len - d));
        len += width;
      }
      int end = d + width;
      // Blanks fill the gap up to the block and the block's own width: a line of length 10 with d
      // = 15 and width 5 gets blanks in columns 10 to 19. This also wipes old text where a block
      // line is shorter than the width.
      for (int i = len < d ? len : d; i < end; i++) {
        chars[i] = ' ';
        attrs[i] = 0;
      }
      if (len < end) len = end;
      std::memcpy(chars + d, src_chars, static_cast<size_t>(src_len));
      std::memcpy(attrs + d, src_attrs, static_cast<size_t>(src_len));
      if (len > COLUMN_LINE_MAX) len = COLUMN_LINE_MAX;
      chars[len] = 0;
      // Past the last line of the target this inserts a line instead, so a long block extends the
      // text. The blanks written for the indent become indent again through the stripping.
      txt_replace_line_attrs(target, 0, chars, attrs);
      txt_next(target);
      placed++;
    }
  } catch (const VorError&) {
    free_chain(chain);
    txt_goto_line(target, target_home);
    throw;
  }
  free_chain(chain);
  txt_goto_line(target, target_home);
  // A block laid into its own text is copied: deleting its lines would cut the lines just
  // written.
  if (move && target != t && placed > 0) txt_cut_lines(t, placed, nullptr);
  target->block_mode = TXT_BLOCK_COLUMNS;
  target->block_end_column = static_cast<uint8_t>(clamp(d + width - 1, 0, 255));
  // The cursor is back on the first line laid, so the anchor is placed below it: 4 lines give
  // extent -3.
  target->block_extent = narrow16(placed > 0 ? 1 - placed : 0);
  (void)copied;
  if (overflow) sound_bell();
}

// The columns of a column block become lines of the target, inserted before its cursor line.
void columns_as_lines(TextObject* t, TextObject* target, bool move, int count) {
  int c1 = clamp(t->column, 0, WORK_SIZE / 2);
  int c2 = t->block_end_column;
  int width = c2 - c1 + 1;
  if (width > TXT_LINE_MAX) width = TXT_LINE_MAX;
  c2 = c1 + width - 1;
  int16_t home = t->cursor_line;
  TextLine* first = nullptr;
  TextLine* last = nullptr;
  int made = 0;
  try {
    // Must come before the loop, which with move set already cuts the columns out of the source
    // lines.
    if (width > 0) require_room(target, count);
    for (int i = 0; width > 0 && i < count && t->line_at; i++, txt_next(t)) {
      uint8_t chars[WORK_SIZE], attrs[WORK_SIZE];
      int len = unpack_with_indent(t->line_at, chars, attrs);
      uint8_t part[TXT_UNPACK_SIZE + 1], part_attrs[TXT_UNPACK_SIZE + 1];
      for (int k = 0; k < width; k++) {
        // A source line that ends before or inside the columns is filled up with blanks to the
        // full width.
        bool inside = c1 + k < len;
        part[k] = inside ? chars[c1 + k] : ' ';
        part_attrs[k] = inside ? attrs[c1 + k] : 0;
      }
      part[width] = 0;
      uint8_t packed[TXT_PACK_SIZE];
      txt_pack_attrs(part, part_attrs, packed);
      // Keeps blanks at the left of the column in the text instead of turning them into indent.
      // prepared_line puts the switch back on, so it has to be cleared again for the next line.
      txt_state.strip_leading = false;
      TextLine* line = prepared_line(0, packed);
      line->prev = last;
      if (last) last->next = line; else first = line;
      last = line;
      made++;
      if (move && c1 < len) {
        int cut_end = c2 + 1 < len ? c2 + 1 : len;
        // Insert mode closes the gap, otherwise the columns are blanked and the rest keeps its
        // place. With columns 4 to 6 of a line of length 10, closing moves 3 characters left and
        // leaves length 7.
        if (txt_state.insert_mode) {
          std::memmove(chars + c1, chars + cut_end, static_cast<size_t>(len - cut_end));
          std::memmove(attrs + c1, attrs + cut_end, static_cast<size_t>(len - cut_end));
          len -= cut_end - c1;
        } else {
          for (int k = c1; k < cut_end; k++) {
            chars[k] = ' ';
            attrs[k] = 0;
          }
        }
        if (len > COLUMN_CUT_MAX) len = COLUMN_CUT_MAX;
        chars[len] = 0;
        txt_replace_line_attrs(t, 0, chars, attrs);
      }
    }
  } catch (const VorError&) {
    free_chain(first);
    txt_goto_line(t, home);
    throw;
  }
  txt_goto_line(t, home);
  // Read only after the source cursor is home again, because both may be the same text. The splice
  // raises the cursor number by made, so returning to this number lands on the first new line.
  int16_t target_home = target->cursor_line;
  if (first) splice_before_cursor(target, first, last, made);
  txt_goto_line(target, target_home);
  target->block_extent = narrow16(-made);
}

}  // namespace

void txt_block_copy(TextObject* t, TextObject* target, bool move, bool as_lines) {
  if (t->block_mode == TXT_BLOCK_NONE) return;
  // Puts the cursor on the top line of the block and the smaller column in column, which the
  // copying functions below take for granted.
  txt_block_normalize(t);
  int first, count;
  block_lines(t, &first, &count);
  if (t->block_mode == TXT_BLOCK_COLUMNS) {
    if (!as_lines) {
      check_failed(40);
    }
    t->block_mode = TXT_BLOCK_NONE;
    columns_as_lines(t, target, move, count);
    return;
  }
  // The source is unmarked before the target is marked, so when both are the same text the new
  // block keeps its mark.
  t->block_mode = TXT_BLOCK_NONE;
  if (!as_lines) {
    place_as_columns(t, target, move, count);
    return;
  }
  if (move) {
    int moved = txt_cut_lines(t, count, target);
    target->block_mode = TXT_BLOCK_LINES;
    target->block_extent = narrow16(moved - 1);
    return;
  }
  require_room(target, count);
  int copied;
  TextLine* chain = copy_block_chain(t, count, &copied);
  if (!chain) return;
  int16_t target_home = target->cursor_line;
  splice_before_cursor(target, chain, chain_last(chain), copied);
  txt_goto_line(target, target_home);
  target->block_mode = TXT_BLOCK_LINES;
  target->block_extent = narrow16(1 - copied);
}

void txt_block_apply_attr(TextObject* t, TxtAttrFunction function, uint8_t argument) {
  int first, count;
  block_lines(t, &first, &count);
  int16_t home = t->cursor_line;
  txt_goto_line(t, first);
  if (!t->line_at) {
    txt_goto_line(t, home);
    check_failed(130);
  }
  // The two column ends are ordered here, because this function works on the block as it stands,
  // without normalizing it.
  int lo = t->column < t->block_end_column ? t->column : t->block_end_column;
  int hi = t->column < t->block_end_column ? t->block_end_column : t->column;
  for (int i = 0; i < count && t->line_at; i++, txt_next(t)) {
    uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
    int n = txt_get_line(t, chars, attrs);
    int indent = t->line_at->indent;
    for (int k = 0; k < n; k++) {
      // Block columns count from the left edge, indent included: with indent 5 and columns 7 to 9,
      // characters 2 to 4 of the text change. The indent itself holds no attributes.
      if (t->block_mode == TXT_BLOCK_COLUMNS && (indent + k < lo || indent + k > hi)) continue;
      switch (function) {
        case TXT_ATTR_SET: attrs[k] = argument; break;
        case TXT_ATTR_TOGGLE_UNDERLINE: attrs[k] ^= TXT_ATTR_UNDERLINE; break;
        case TXT_ATTR_TOGGLE_FONT0: attrs[k] ^= 0x01; break;
        case TXT_ATTR_TOGGLE_FONT1: attrs[k] ^= 0x02; break;
      }
    }
    uint8_t packed[TXT_PACK_SIZE];
    txt_pack_attrs(chars, attrs, packed);
    // Stored without stripping, so changing attributes never alters the indent or removes trailing
    // blanks.
    set_cursor_line_raw(t, indent, packed);
  }
  txt_goto_line(t, home);
}

// --- search, replace, tokens ------------------------------------------------------------

int txt_search(TextObject* t, const uint8_t* s) {
  uint8_t key[TXT_UNPACK_SIZE];
  int key_len = search_key(s, key);
  if (key_len == 0 || !t->line_at) return 0;
  int16_t home = t->cursor_line;
  // Only the first line is searched from the cursor column, less the indent: indent 5 and column 8
  // start at character 3. Later lines start at 0.
  int from = clamp(t->column - t->line_at->indent, 0, txt_line_length(t));
  for (; t->line_at; txt_next(t), from = 0) {
    uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
    int len = cursor_line_key(t, chars, attrs);
    for (int at = from; at + key_len <= len; at++) {
      if (chars_match(chars, at, len, key, key_len)) {
        t->column = narrow16(t->line_at->indent + at);
        // One more than the column, so that a match in column 0 differs from the 0 for not found.
        // The cursor stays on the match, where txt_replace_here expects it; searching again
        // without moving the column finds the same place.
        return t->column + 1;
      }
    }
  }
  txt_goto_line(t, home);
  return 0;
}

int txt_replace_here(TextObject* t, const uint8_t* old_s, const uint8_t* new_s) {
  if (!t->line_at) return 0;
  uint8_t key[TXT_UNPACK_SIZE];
  int key_len = search_key(old_s, key);
  uint8_t cmp[TXT_UNPACK_SIZE], cmp_attrs[TXT_UNPACK_SIZE];
  int len = cursor_line_key(t, cmp, cmp_attrs);
  int indent = t->line_at->indent;
  int at = t->column - indent;
  if (at < 0 || !chars_match(cmp, at, len, key, key_len)) return 0;
  uint8_t repl[TXT_UNPACK_SIZE], repl_attrs[TXT_UNPACK_SIZE];
  int repl_len = txt_unpack_attrs(new_s, repl, repl_attrs);
  if (len - key_len + repl_len >= TXT_LINE_MAX) return 0;
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  // The copy used for comparing may be upper-cased, so the line is read again to keep its own
  // letters and attributes in the result.
  txt_get_line(t, chars, attrs);
  uint8_t out[TXT_UNPACK_SIZE], out_attrs[TXT_UNPACK_SIZE];
  int n = 0;
  auto put = [&](const uint8_t* c, const uint8_t* a, int k) {
    std::memcpy(out + n, c, static_cast<size_t>(k));
    std::memcpy(out_attrs + n, a, static_cast<size_t>(k));
    n += k;
  };
  put(chars, attrs, at);
  put(repl, repl_attrs, repl_len);
  put(chars + at + key_len, attrs + at + key_len, len - at - key_len);
  out[n] = 0;
  txt_replace_line_attrs(t, indent, out, out_attrs);
  // The column goes past the new text, so a following search does not match inside it: a match at
  // column 10 replaced by 3 characters leaves column 13.
  t->column = narrow16(indent + at + repl_len);
  return 1;
}

void txt_set_hyphen_join(bool on) { txt_state.hyphen_join = on; }

namespace {

bool is_exponent_letter(uint8_t c) {
  return c == 'e' || c == 'E' || c == 0xA5 /* е */ || c == 0x85 /* Е */;
}

bool is_digit(uint8_t c) { return util_str_char_is_digit(c); }

}  // namespace

int txt_next_token(TextObject* t, uint8_t* out) {
  out[0] = 0;
  if (!t->line_at) return 0;
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  int len = txt_get_line(t, chars, attrs);
  int at = clamp(t->column - t->line_at->indent, 0, len);
  while (at < len && chars[at] == ' ') at++;
  // The end of a line is a token of its own, "\n", and moves the cursor to the start of the next
  // line's text. Thus 0 is returned only when no line is left.
  if (at >= len) {
    out[0] = '\n';
    out[1] = 0;
    txt_next(t);
    t->column = narrow16(txt_line_indent(t));
    return 1;
  }
  uint8_t tok[TXT_UNPACK_SIZE], tok_attrs[TXT_UNPACK_SIZE];
  int n = 0;
  auto take = [&](int k) {
    if (n < TXT_LINE_MAX) {
      tok[n] = chars[k];
      tok_attrs[n] = attrs[k];
      n++;
    }
  };
  int i = at;
  if (util_str_char_is_letter(chars[i])) {
    for (;;) {
      while (i < len && util_str_char_is_alnum(chars[i])) take(i++);
      // With hyphen_join on, a hyphen that is the last character of a line is dropped and the word
      // goes on at the start of the next line. A hyphen elsewhere, or on the last line, ends the
      // word.
      if (!(txt_state.hyphen_join && i == len - 1 && chars[i] == '-' && t->line_at->next)) break;
      txt_next(t);
      len = txt_get_line(t, chars, attrs);
      i = 0;
    }
  } else if (is_digit(chars[i])) {
    while (i < len && is_digit(chars[i])) take(i++);
    // The point belongs to the number only when a digit follows: "12.5" is one token, while "12."
    // gives "12" and then ".".
    if (i + 1 < len && chars[i] == '.' && is_digit(chars[i + 1])) {
      take(i++);
      while (i < len && is_digit(chars[i])) take(i++);
    }
    if (i < len && is_exponent_letter(chars[i])) {
      // Looks ahead before taking anything, so that a letter without digits after it stays out:
      // "1e+5" is one token, but "1e+" gives "1" and leaves "e" for the next call.
      int k = i + 1;
      if (k < len && (chars[k] == '+' || chars[k] == '-')) k++;
      if (k < len && is_digit(chars[k])) {
        while (i < k) take(i++);
        while (i < len && is_digit(chars[i])) take(i++);
      }
    }
  } else {
    take(i++);
  }
  tok[n] = 0;
  // line_at may be a later line than the one the token began on, after a joined hyphen; i counts
  // within that line, so the next call goes on right behind the token.
  t->column = narrow16(t->line_at->indent + i);
  return txt_pack_attrs(tok, tok_attrs, out);
}
