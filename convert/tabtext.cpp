// The table text file: its reader over a text stream and its cell forms. Used by TABIMP,
// TABEXP and the runtime's table exchange; it needs only the platform, so that all three share it.
//
// TableTextFile (a text file; CR LF line ends, 1Ah ends it on reading):
//   | section   | form                                                                    |
//   | size line | rows, a blank, columns, a line end ("%d %d"); an empty range "0 0"       |
//   | cells     | rows x columns cells, row by row, each followed by ','; a line end after |
//   |           | the last cell of each row                                               |
//   | end line  | "#" and a line end (readers never read it)                              |
// Cell forms:
//   | number | 15 significant digits, as "%.15g"                                    |
//   | string | '"', the text with every '"' in it doubled, '"'                        |
//   | empty  | nothing: the cell is its ',' alone                                     |
// Reading: blanks and control characters (up to 20h) before a cell and before its ',' are
// skipped, so line ends carry no meaning; exactly rows x columns cells are read.
//
// StructureFile (the same format, written by TABEXP -C and read by TABIMP -C): n rows of 4
// cells, one row per field: the name (string), the type letter (string), length, decimals.
#include "convert/tabtext.h"

#include <cstdio>

#include "platform/pf_num.h"

namespace {

constexpr size_t NUMBER_TEXT_MAX = 400;  // longer digit runs are no number a table holds
constexpr size_t INTEGER_DIGITS_MAX = 24;

bool ttf_white(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool ttf_digit(int c) { return c >= '0' && c <= '9'; }

int ttf_skip_white(TtfReader* r) {
  int c;
  do c = ttf_getc(r);
  while (ttf_white(c));
  return c;
}

// The state after taking c in a number's text, or -1 when c cannot continue it:
// 0 start, 1 sign, 2 digits, 3 point without digits, 4 fraction, 5 'e', 6 exponent sign,
// 7 exponent digits.
int ttf_number_step(int state, int c) {
  bool digit = ttf_digit(c);
  bool sign = c == '+' || c == '-';
  bool point = c == '.';
  bool exp = c == 'e' || c == 'E';
  switch (state) {
    case 0: return sign ? 1 : digit ? 2 : point ? 3 : -1;
    case 1: return digit ? 2 : point ? 3 : -1;
    case 2: return digit ? 2 : point ? 4 : exp ? 5 : -1;
    case 3: return digit ? 4 : -1;
    case 4: return digit ? 4 : exp ? 5 : -1;
    case 5: return sign ? 6 : digit ? 7 : -1;
    case 6: case 7: return digit ? 7 : -1;
    default: return -1;
  }
}

}  // namespace

void ttf_reader_init(TtfReader* r, PfStream* in) {
  *r = TtfReader{};
  r->in = in;
  r->current = TTF_END;
}

int ttf_getc(TtfReader* r) {
  if (r->back_count > 0) return r->back[--r->back_count];
  int c = pf_getc(r->in);
  return c < 0 ? TTF_END : c;
}

void ttf_ungetc(TtfReader* r, int c) {
  constexpr int cap = static_cast<int>(sizeof r->back / sizeof r->back[0]);
  if (c != TTF_END && r->back_count < cap) r->back[r->back_count++] = c;
}

int ttf_skip_blanks(TtfReader* r) {
  int c;
  do c = ttf_getc(r);
  while (c != TTF_END && c < '!');
  r->current = c;
  return c;
}

TtfQuoted ttf_read_quoted(TtfReader* r, uint8_t* buf, size_t max, size_t* len) {
  size_t n = 0;
  TtfQuoted result = TTF_UNCLOSED;
  for (;;) {
    int c = ttf_getc(r);
    if (c == TTF_END) break;
    if (c == TTF_QUOTE) {
      int next = ttf_getc(r);
      if (next != TTF_QUOTE) {
        ttf_ungetc(r, next);
        result = TTF_CLOSED;
        break;
      }
    }
    if (n == max) {
      result = TTF_TOO_LONG;
      break;
    }
    buf[n++] = static_cast<uint8_t>(c);
  }
  buf[n] = 0;
  *len = n;
  return result;
}

bool ttf_read_number(TtfReader* r, double* x) {
  uint8_t text[NUMBER_TEXT_MAX + 1];
  size_t n = 0;
  int state = 0;
  int c = ttf_skip_white(r);
  for (;;) {
    int next = ttf_number_step(state, c);
    if (next < 0) break;
    if (n == NUMBER_TEXT_MAX) return false;
    text[n++] = static_cast<uint8_t>(c);
    state = next;
    c = ttf_getc(r);
  }
  ttf_ungetc(r, c);
  NumScan s = num_scan(text, n);
  // What the scanner leaves ("e" of "1e", "e+" of "1e+") is the next text to read.
  for (size_t i = n; i > s.used; i--) ttf_ungetc(r, text[i - 1]);
  if (s.used == 0 || s.out_of_range) return false;
  *x = s.value;
  return true;
}

bool ttf_read_integer(TtfReader* r, long* v) {
  uint8_t text[INTEGER_DIGITS_MAX + 2];
  size_t n = 0;
  int c = ttf_skip_white(r);
  if (c == '+' || c == '-') {
    text[n++] = static_cast<uint8_t>(c);
    c = ttf_getc(r);
  }
  size_t digits = 0;
  for (; ttf_digit(c); c = ttf_getc(r), digits++)
    if (n < INTEGER_DIGITS_MAX) text[n++] = static_cast<uint8_t>(c);
  ttf_ungetc(r, c);
  if (digits == 0) return false;
  double value = num_scan(text, n).value;
  // Past 24 digits the value is far beyond the 32-bit range either way.
  if (digits > INTEGER_DIGITS_MAX) value = text[0] == '-' ? -1e30 : 1e30;
  if (value > 2147483647.0) value = 2147483647.0;
  if (value < -2147483648.0) value = -2147483648.0;
  *v = static_cast<long>(value);
  return true;
}

long ttf_integer_prefix(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t')) i++;
  size_t start = i;
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  size_t digits = i;
  while (i < n && ttf_digit(s[i])) i++;
  if (i == digits) return 0;
  double value = num_scan(s + start, i - start).value;
  constexpr double limit = 9007199254740992.0;  // 2^53: every long up to it is exact
  if (value > limit) value = limit;
  if (value < -limit) value = -limit;
  return static_cast<long>(value);
}

bool ttf_read_size_line(TtfReader* r, long* rows, long* columns) {
  return ttf_read_integer(r, rows) && ttf_read_integer(r, columns);
}

size_t ttf_format_number(uint8_t* buf, double x) {
  char text[NUM_TEXT_MAX];
  size_t n = num_format15(x, text);
  for (size_t i = 0; i < n; i++) buf[i] = static_cast<uint8_t>(text[i]);
  return n;
}

size_t ttf_format_string(uint8_t* buf, size_t cap, const uint8_t* s, size_t n) {
  size_t k = 0;
  if (cap < 2) return 0;
  buf[k++] = TTF_QUOTE;
  for (size_t i = 0; i < n; i++) {
    size_t need = s[i] == TTF_QUOTE ? 2 : 1;
    if (k + need + 1 > cap) return 0;
    buf[k++] = s[i];
    if (s[i] == TTF_QUOTE) buf[k++] = TTF_QUOTE;
  }
  buf[k++] = TTF_QUOTE;
  return k;
}

size_t ttf_format_size_line(uint8_t* buf, long rows, long columns) {
  int n = std::snprintf(reinterpret_cast<char*>(buf), 48, "%ld %ld", rows, columns);
  return n < 0 ? 0 : static_cast<size_t>(n);
}
