// The formatting and string module: numbers by their DisplayFormat, dates, times, money,
// percents, quarters and months to and from text (called by frame drawing and editing, the
// table view and editor, value conversion); and the formula operations on strings, keys,
// dialogues, sound, run-time settings and texts, with the && operator, which the executor
// reaches through the operation table.
#include "ops/vo_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/vm_rec.h"
#include "kernel/gdrv.h"
#include "kernel/hp.h"
#include "kernel/kb_drv.h"
#include "kernel/kb_mac.h"
#include "kernel/scr_video.h"
#include "kernel/tx.h"
#include "kernel/tx_layout.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_run.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_args.h"
#include "ops/vo_disk.h"
#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_num.h"

FormatState format_state = {};

void format_state_reset() { format_state = {}; }

namespace {

// Days before each month of a common year; the 13th entry closes December, so that month 13
// with day 0 is 31 December.
constexpr int32_t month_days_before[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

const uint8_t* const month_names[13] = {
    "янв"_cp, "янв"_cp, "фев"_cp, "мар"_cp, "апр"_cp, "май"_cp, "июн"_cp,
    "июл"_cp, "авг"_cp, "сен"_cp, "окт"_cp, "ноя"_cp, "дек"_cp};
const uint8_t* const quarter_names[5] = {reinterpret_cast<const uint8_t*>(""),
                                         reinterpret_cast<const uint8_t*>("I"),
                                         reinterpret_cast<const uint8_t*>("II"),
                                         reinterpret_cast<const uint8_t*>("III"),
                                         reinterpret_cast<const uint8_t*>("IV")};

const char* const out_of_range_text = "???";

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Results that the DOS arithmetic kept in 32 bits wrap the same way here (modular since C++20).
int32_t wrap32(int64_t v) { return static_cast<int32_t>(v); }

int put_text(uint8_t* dest, const char* s) {
  size_t n = std::strlen(s);
  if (n >= FORMAT_NUMBER_SIZE) n = FORMAT_NUMBER_SIZE - 1;
  std::memcpy(dest, s, n);
  dest[n] = 0;
  return static_cast<int>(n);
}

const char* cs(const uint8_t* s) { return reinterpret_cast<const char*>(s); }

// --- a reader with the conversions of the C scanning functions, over the one number syntax --

bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

struct Reader {
  const uint8_t* p;
  bool beyond = false;  // a number read named one beyond the doubles

  void skip_space() {
    while (is_space(*p)) p++;
  }
  // "%d", "%ld": blanks, a sign, digits; a value past 32 bits is held at the bound.
  bool integer(int32_t* out) {
    skip_space();
    const uint8_t* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!is_digit(*q)) return false;
    int64_t v = 0;
    for (; is_digit(*q); q++) {
      if (v < 0x80000000LL) v = v * 10 + (*q - '0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<int32_t>(v);
    p = q;
    return true;
  }
  // "%lf"; a number beyond the doubles is no number: it would stand as an infinity.
  bool number(double* out) {
    skip_space();
    NumScan s = num_scan(p);
    if (s.out_of_range) beyond = true;
    if (s.used == 0 || s.out_of_range) return false;
    *out = s.value;
    p += s.used;
    return true;
  }
  // "%c": any one character, blanks included.
  bool character() {
    if (!*p) return false;
    p++;
    return true;
  }
  // "%s": blanks, then the characters up to the next blank; keeps at most size - 1 of them.
  bool word(uint8_t* out, size_t size) {
    skip_space();
    if (!*p) return false;
    size_t n = 0;
    for (; *p && !is_space(*p); p++)
      if (n + 1 < size) out[n++] = *p;
    out[n] = 0;
    return true;
  }
  bool literal(uint8_t c) {
    if (*p != c) return false;
    p++;
    return true;
  }
};

constexpr size_t WORD_SIZE = 256;

// --- the kinds of format_number ---------------------------------------------------------

double round_to(double x, int d) {
  double p = std::pow(10.0, d);
  return std::floor(x * p + 0.5) / p;
}

int money_text(double x, int d, uint8_t* dest) {
  char text[FORMAT_NUMBER_SIZE];
  std::snprintf(text, sizeof text, "%.2f", x * 0.01);
  if (d != 0) return put_text(dest, text);
  // Roubles and kopecks in words: the kopecks are the last two characters.
  size_t n = std::strlen(text);
  const char* point = std::strchr(text, '.');
  size_t rouble_len = point ? static_cast<size_t>(point - text) : n;
  char out[FORMAT_NUMBER_SIZE];
  std::snprintf(out, sizeof out, "%.*s%s%.2s%s", static_cast<int>(rouble_len), text,
                cs(" руб. "_cp), text + (n >= 2 ? n - 2 : 0), cs(" коп."_cp));
  return put_text(dest, out);
}

}  // namespace

// --- numbers ------------------------------------------------------------------------------

int format_number(uint8_t f, double x, uint8_t* dest, int width) {
  int d = f & FMT_DECIMALS;
  uint8_t kind = f & FMT_KIND;
  if (f != FMT_TIME && f != FMT_DATE && (x > 1e15 || x < -1e15)) {
    kind = FMT_GENERAL;
    d = 7;
  }
  uint8_t text[FORMAT_NUMBER_SIZE];
  char buf[FORMAT_NUMBER_SIZE];
  switch (kind) {
    case FMT_FIXED:
      std::snprintf(buf, sizeof buf, "%.*f", d, round_to(x, d));
      put_text(text, buf);
      break;
    case FMT_SCIENTIFIC:
      std::snprintf(buf, sizeof buf, "%.*e", d, x);
      put_text(text, buf);
      break;
    case FMT_TIME:
      // Beyond 32 bits (and below, which had no text) the minutes cannot be converted.
      if (!(x <= 2147483647.0 && x >= -2147483648.0)) put_text(text, out_of_range_text);
      else time_format(d, static_cast<int32_t>(x), text);
      break;
    case FMT_DATE:
      if (!(std::fabs(x) <= 1073741823.5)) put_text(text, out_of_range_text);
      else date_format(d, static_cast<DayNumber>(x), text);
      break;
    case FMT_PERCENT:
      std::snprintf(buf, sizeof buf, "%.*f %%", d, round_to(x, d));
      put_text(text, buf);
      break;
    case FMT_MONEY:
      money_text(x, d, text);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%.*g", d + 1, x);
      put_text(text, buf);
      break;
  }
  if (width <= 0) {
    size_t n = std::strlen(cs(text));
    std::memcpy(dest, text, n + 1);
    return static_cast<int>(n);
  }
  return format_align_field(f & FMT_ALIGN, text, dest, width);
}

int format_align_field(uint8_t a, const uint8_t* text, uint8_t* dest, int width) {
  int w = width < 0 ? 0 : (width > FORMAT_FIELD_MAX ? FORMAT_FIELD_MAX : width);
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  int n = txt_unpack_attrs(text, chars, attrs);
  int lead = 0;
  int shown = n < w ? n : w;
  if (n < w) {
    int spare = w - n;
    uint8_t align = a & FMT_ALIGN;
    if (align == FMT_RIGHT) lead = spare;
    else if (align != FMT_LEFT) lead = spare / 2;
  }
  // The whole field as characters: blanks of attribute 0 around the text.
  uint8_t field[TXT_UNPACK_SIZE], field_attrs[TXT_UNPACK_SIZE];
  for (int i = 0; i < w; i++) {
    int k = i - lead;
    bool inside = k >= 0 && k < shown;
    field[i] = inside ? chars[k] : ' ';
    field_attrs[i] = inside ? attrs[k] : 0;
  }
  field[w] = 0;
  field_attrs[w] = 0;
  return txt_pack_attrs(field, field_attrs, dest);
}

double format_parse_number(uint8_t f, const uint8_t* text) {
  uint8_t kind = f & FMT_KIND;
  if (kind == FMT_TIME) return static_cast<double>(time_parse(text));
  if (kind == FMT_DATE) return static_cast<double>(date_parse(text));
  if (kind != FMT_MONEY) {
    Reader r{text};
    double x = 0;
    return r.number(&x) ? x : 0.0;
  }
  const uint8_t* p = text;
  while (*p == ' ') p++;
  double sign = 1;
  if (*p == '-') {
    sign = -1;
    p++;
  }
  // The readings see the first blank as ':' (and, for the second, the first '.' too); a
  // copy keeps the caller's text as it was.
  uint8_t work[TXT_PACK_SIZE];
  size_t n = std::strlen(cs(p));
  if (n >= sizeof work) n = sizeof work - 1;
  std::memcpy(work, p, n);
  work[n] = 0;
  if (uint8_t* blank = reinterpret_cast<uint8_t*>(std::strchr(reinterpret_cast<char*>(work), ' ')))
    *blank = ':';
  double roubles = 0;
  int32_t kopecks = 0;
  Reader r{work};
  uint8_t w1[WORD_SIZE], w2[WORD_SIZE];
  bool full = r.number(&roubles) && r.literal(':') && r.word(w1, sizeof w1) &&
              r.integer(&kopecks) && r.word(w2, sizeof w2);
  bool beyond = r.beyond;
  if (!full) {
    if (uint8_t* point = reinterpret_cast<uint8_t*>(std::strchr(reinterpret_cast<char*>(work), '.')))
      *point = ':';
    roubles = 0;
    kopecks = 0;
    Reader start{work};
    start.number(&roubles);
    beyond = beyond || start.beyond;
    if (is_digit(work[0])) {
      const uint8_t* q = work;
      while (is_digit(*q)) q++;
      while (*q && !is_digit(*q)) q++;
      int digits = 0;
      for (; is_digit(*q) && digits < 2; q++, digits++) kopecks = kopecks * 10 + (*q - '0');
      if (digits == 1) kopecks *= 10;
    }
  }
  double value = (roubles * 100 + kopecks) * sign;
  // Roubles beyond the doubles, or so many that the kopecks are, read as no amount.
  if (beyond || !std::isfinite(value)) return 0.0;
  return value == 0 ? 0.0 : value;
}

// --- day numbers --------------------------------------------------------------------------

DayNumber date_to_day_number(int32_t day, int32_t month, int32_t year) {
  // The month table has no entry outside 1..13: such a date is unreadable.
  if (month < 1 || month > 13) return DAY_UNREADABLE;
  int64_t y = static_cast<int64_t>(year) - 1;
  int64_t days = (y / 4) * 1461 + (y % 4) * 365 - y / 100 + y / 400 + month_days_before[month - 1] +
                 day - 1;
  if (is_leap(year) && month > 2) days += 1;
  return wrap32(days - DAY_NUMBER_EPOCH);
}

DayNumber today_day_number() {
  PfDateTime now;
  pf_clock_now(&now);
  return date_to_day_number(now.day, now.month, now.year);
}

FormatDate day_number_to_date(DayNumber n) {
  int64_t t = static_cast<int64_t>(n) + DAY_NUMBER_EPOCH;
  if (t < 0) t = 0;
  int64_t q = t / 146097, r = t % 146097;
  int64_t c = r / 36524;
  int64_t r2 = r % 36524 + (c == 4 ? 36524 : 0);
  int64_t f = r2 / 1461;
  int64_t g = (r2 % 1461) / 365;
  int64_t year = 400 * q + 100 * (c < 3 ? c : 3) + 4 * f + (g < 3 ? g : 3) + 1;
  int64_t e = (r2 % 1461) % 365 + (g == 4 ? 365 : 0);
  FormatDate out;
  out.year = wrap32(year);
  bool leap = is_leap(year);
  if (leap && e == 59) {
    out.month = 2;
    out.day = 29;
  } else {
    int64_t k = (leap && e + 1 > 60) ? e : e + 1;
    int m = 1;
    while (m < 12 && month_days_before[m] < k) m++;
    out.month = m;
    out.day = static_cast<int32_t>(k - month_days_before[m - 1]);
  }
  format_state.last_date = out;
  return out;
}

int date_format(int s, DayNumber n, uint8_t* dest) {
  FormatDate d = day_number_to_date(n);
  const char* month = cs(month_names[d.month]);
  const char* quarter = cs(quarter_names[(d.month - 1) / 3 + 1]);
  char buf[FORMAT_NUMBER_SIZE];
  switch (s) {
    case 0: std::snprintf(buf, sizeof buf, "%2d %s %d", d.day, month, d.year); break;
    case 2: std::snprintf(buf, sizeof buf, "%2d %s", d.day, month); break;
    case 3: std::snprintf(buf, sizeof buf, "%2d", d.day); break;
    case 4: std::snprintf(buf, sizeof buf, "%s %d", month, d.year); break;
    case 5: std::snprintf(buf, sizeof buf, "%s%s", quarter, cs(" кв."_cp)); break;
    case 6: std::snprintf(buf, sizeof buf, "%s%s %d", quarter, cs(" кв."_cp), d.year); break;
    default: std::snprintf(buf, sizeof buf, "%02d.%02d.%4d", d.day, d.month, d.year); break;
  }
  return put_text(dest, buf);
}

int month_from_name(const uint8_t* word) {
  // Compared on three characters; a shorter word keeps its terminator and matches nothing.
  uint8_t low[3] = {0, 0, 0};
  for (int i = 0; i < 3 && word[i]; i++) low[i] = util_str_char_lower(word[i]);
  for (int m = 1; m <= 12; m++)
    if (std::memcmp(low, month_names[m], 3) == 0) return m;
  return 0;
}

int quarter_from_name(const uint8_t* word) {
  // Index 0 is the empty text, which no word is.
  for (int q = 1; q <= 4; q++)
    if (std::strcmp(cs(word), cs(quarter_names[q])) == 0) return q + 1;
  return 0;
}

DayNumber date_parse(const uint8_t* text) {
  int32_t day = 0, month = 0, year = 0;
  uint8_t w1[WORD_SIZE], w2[WORD_SIZE];
  bool read = false;
  {  // 17.09.1993, 17/9/93
    Reader r{text};
    int32_t a, b, c;
    if (r.integer(&a) && r.character() && r.integer(&b) && r.character() && r.integer(&c)) {
      day = a, month = b, year = c;
      read = true;
    }
  }
  if (!read) {  // 17 сен 1993, then 17 сен
    Reader r{text};
    int32_t a, c;
    if (r.integer(&a) && r.word(w1, sizeof w1)) {
      int m = month_from_name(w1);
      if (m != 0) {
        day = a;
        month = m;
        if (r.integer(&c)) year = c;
        read = true;
      }
    }
  }
  if (!read) {  // сен 1993
    Reader r{text};
    int32_t c;
    if (r.word(w1, sizeof w1) && r.integer(&c) && month_from_name(w1) != 0) {
      day = 1;
      month = month_from_name(w1);
      year = c;
      read = true;
    }
  }
  if (!read) {  // III кв. 1993, then III кв.
    Reader r{text};
    if (r.word(w1, sizeof w1) && r.word(w2, sizeof w2)) {
      int q = quarter_from_name(w1);
      if (q != 0) {
        month = 3 * (q - 1) + 1;
        day = 0;
        int32_t c;
        year = r.integer(&c) ? c : -1;
        read = true;
      }
    }
  }
  if (!read && std::strlen(cs(text)) <= 2 && is_digit(text[0])) {  // the day alone
    Reader r{text};
    r.integer(&day);
    read = true;
  }
  if (!read) {  // 17.09 of this year
    Reader r{text};
    int32_t a, b;
    if (r.integer(&a) && r.character() && r.integer(&b) && b >= 1 && b <= 12) {
      day = a;
      month = b;
      year = -1;
      read = true;
    }
  }
  if (!read) return DAY_UNREADABLE;
  int32_t y = year % 10000;
  if (y < 1 || y > 9999) {
    PfDateTime now;
    pf_clock_now(&now);
    year = now.year;
    if (month == 0) month = now.month;
  }
  if (year < 100) year += 1900;
  year %= 10000;
  return date_to_day_number(day, month, year);
}

// --- times --------------------------------------------------------------------------------

int time_format(int s, int32_t minutes, uint8_t* dest) {
  long h = minutes / 60, m = minutes % 60;
  format_state.last_hours = static_cast<int32_t>(h);
  format_state.last_minutes = static_cast<int32_t>(m);
  char buf[FORMAT_NUMBER_SIZE];
  if (s == 0) std::snprintf(buf, sizeof buf, "%ld%s%ld%s", h, cs(" час "_cp), m, cs(" мин"_cp));
  else if (s == 2) std::snprintf(buf, sizeof buf, "%ld%s", h, cs(" час"_cp));
  else std::snprintf(buf, sizeof buf, "%02ld-%02ld", h, m);
  return put_text(dest, buf);
}

int32_t time_parse(const uint8_t* text) {
  int32_t hours = 0, minutes = 0;
  uint8_t w[WORD_SIZE];
  Reader a{text};
  bool read = a.integer(&hours) && a.character() && a.integer(&minutes);
  if (!read) {
    minutes = 0;
    Reader b{text};
    read = b.integer(&hours) && b.word(w, sizeof w) && b.integer(&minutes);
  }
  if (!read) {
    minutes = 0;
    hours = 0;
    Reader c{text};
    c.integer(&hours);
  }
  return wrap32(static_cast<int64_t>(hours) * 60 + minutes);
}

// === The operations =========================================================================

FormatOpsState format_ops;

void format_ops_reset() { format_ops = FormatOpsState{}; }

const uint8_t* const format_version_text = "версия░░1.168"_cp;

namespace {

// Errors of the string operations.
constexpr ErrorCode ERR_CONCAT_LEFT = 25311;      // the left operand of && is no string
constexpr ErrorCode ERR_CONCAT_RIGHT = 25411;     // the right one
constexpr ErrorCode ERR_REPEAT_SIZE = 25712;      // Размножить past 250 bytes or a negative count
// Of the dialogues and sound.
constexpr ErrorCode ERR_DIALOGUE_PLACE = 26811;   // geometry arguments that are no integers
constexpr ErrorCode ERR_DIALOGUE_ESCAPE = 26911;  // an escape argument that is no integer
constexpr ErrorCode ERR_SOUND_COUNT = 27210;      // Звук with an odd number of arguments
constexpr ErrorCode ERR_SOUND_DIVISOR = 27312;
constexpr ErrorCode ERR_SOUND_TIME = 27412;
constexpr ErrorCode ERR_DIALOGUE_SILENT = 27712;  // an input dialogue in silent mode
// Of the text operations.
constexpr ErrorCode ERR_TEXT_ARGUMENT = 25911;    // Текст of a value that is no string or text
constexpr ErrorCode ERR_TAKE_COUNT = 26012;       // ВзятьТекст with a negative count
constexpr ErrorCode ERR_PARAM_STRING = 26112;     // Параметр -1..-3 without a string, -5 without a text
constexpr ErrorCode ERR_PARAM_INTEGER = 26212;
constexpr ErrorCode ERR_PARAM_BLOCK_MODE = 26612;
constexpr ErrorCode ERR_PARAM_NUMBER = 26712;
// Of args_take, raised here where an operation checks an argument itself.
constexpr ErrorCode ERR_ARG_COUNT = 18310;
constexpr ErrorCode ERR_ARG_TYPE = 18211;

constexpr uint8_t FMT_OPERATIONS = 0x37;  // general, 8 significant digits
constexpr int STRING_RESULT_MAX = 250;    // visible characters of a joined or placed string

// Takes all arguments of the call without converting any (the operations that check them
// one by one); 18310 when the stack does not hold them.
int take_all_args() {
  int16_t n = args_count();
  if (n < 0 || n > ctrl.stack_top) err_raise(ERR_ARG_COUNT);
  ctrl.stack_top = static_cast<int16_t>(ctrl.stack_top - n);
  return n;
}

SlotValue& arg(int i) { return ctrl.argument_area[i]; }

void push_owned_string(uint8_t* s) { stack_push_string(s, 1); }

uint8_t* heap_string(const uint8_t* s, size_t n) {
  auto out = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(n + 1)));
  if (n) std::memcpy(out, s, n);
  out[n] = 0;
  return out;
}

uint8_t* heap_copy(const uint8_t* s) { return heap_string(s, std::strlen(cs(s))); }

bool is_escape_pair(const uint8_t* s) {
  uint8_t e = s[1];
  return s[0] == TXT_ESC && ((e >= '0' && e <= '7') || e == '_' || e == '.' || e == TXT_ESC);
}

// Copies at most room - 1 bytes of s, never half of an FFh pair.
void copy_cut(uint8_t* to, const uint8_t* s, size_t room) {
  size_t n = 0;
  while (s[n]) {
    size_t unit = is_escape_pair(s + n) ? 2 : 1;
    if (n + unit >= room) break;
    n += unit;
  }
  std::memcpy(to, s, n);
  to[n] = 0;
}

// A text or picture argument: frames and ranges give what they hold. Null for anything else.
TextObject* text_of(StackSlot& s) {
  value_resolve(&s);
  if ((s.type == VT_TEXT || s.type == VT_PICTURE) && s.value.pointer) return slot_text(s);
  return nullptr;
}

// A text or picture argument as args_take would take a text: a string becomes a one-line
// text of its own; anything else but a text or picture is the argument-type error.
TextObject* require_text(StackSlot& s) {
  TextObject* t = text_of(s);
  if (!t && s.type == VT_STRING) {
    value_string_to_text(&s);
    t = slot_text(s);
  }
  if (!t) err_raise(ERR_ARG_TYPE);
  return t;
}

// A string put into a text as a line: leading blanks become its indent, and a string longer
// than a line may be keeps the first 255 visible characters (the check of the text module
// refuses longer lines).
void text_insert_string(TextObject* t, const uint8_t* s) {
  int blanks = 0;
  while (s[blanks] == ' ') blanks++;
  if (txt_visible_length(s + blanks) <= TXT_LINE_MAX) {
    txt_insert_line(t, 0, s);
    return;
  }
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  txt_unpack_attrs(s + blanks, chars, attrs);
  txt_insert_line_attrs(t, blanks > 255 ? 255 : blanks, chars, attrs);
}

// --- strings and conversions --------------------------------------------------------------

void op_now() {
  args_take(1, 0);
  stack_push_number(time_of_day_hundredths() / 6000.0);
}

void op_today() {
  args_take(1, 0);
  stack_push_number(today_day_number());
}

void op_number() {
  uint8_t f = FMT_OPERATIONS;
  int n = args_count();  // the form taken has as many arguments
  if (!args_take(0, 1, VT_STRING)) {
    args_take(1, 2, VT_STRING, VT_INTEGER);
    f = static_cast<uint8_t>(arg(1).integer);
  }
  TakenArgs args(n);
  double x = format_parse_number(f, arg_string(arg(0)));
  args.done();
  stack_push_number(x);
}

// The string without its attribute escapes; FFh FFh gives one FFh.
uint8_t* strip_escapes(const uint8_t* s) {
  uint8_t* out = heap_copy(s);
  size_t n = 0;
  for (size_t i = 0; s[i];) {
    if (is_escape_pair(s + i)) {
      if (s[i + 1] == TXT_ESC) out[n++] = TXT_ESC;
      i += 2;
    } else {
      out[n++] = s[i++];
    }
  }
  out[n] = 0;
  return out;
}

uint8_t* trim_blanks(const uint8_t* s) {
  size_t first = 0, end = std::strlen(cs(s));
  while (first < end && s[first] == ' ') first++;
  while (end > first && s[end - 1] == ' ') end--;
  return heap_string(s + first, end - first);
}

// Every character of the string given the attribute n: font slot n AND 7, underlined when
// n AND 8.
uint8_t* with_attribute(const uint8_t* s, int16_t n) {
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  int len = txt_unpack_attrs(s, chars, attrs);
  std::memset(attrs, n & (TXT_ATTR_FONT | TXT_ATTR_UNDERLINE), static_cast<size_t>(len));
  uint8_t packed[TXT_PACK_SIZE];
  txt_pack_attrs(chars, attrs, packed);
  return heap_copy(packed);
}

// The field width of the three-argument forms: |width| (taken in 32 bits, so -32768 is no
// negative field), at most 250.
int field_width(int16_t width) {
  int32_t w = width < 0 ? -static_cast<int32_t>(width) : width;
  return w > STRING_RESULT_MAX ? STRING_RESULT_MAX : static_cast<int>(w);
}

uint8_t* number_text(uint8_t f, double x, int width) {
  uint8_t text[FORMAT_FIELD_SIZE];
  format_number(f, x, text, width);
  return heap_copy(text);
}

void op_string() {
  uint8_t* result;
  int n = args_count();  // the form taken has as many arguments
  if (args_take(0, 1, VT_NUMBER)) {
    result = number_text(FMT_OPERATIONS, arg(0).number, 0);
  } else if (args_take(0, 1, VT_STRING)) {
    result = strip_escapes(arg_string(arg(0)));
  } else if (args_take(0, 2, VT_NUMBER, VT_INTEGER)) {
    result = number_text(static_cast<uint8_t>(arg(1).integer), arg(0).number, 0);
  } else if (args_take(0, 2, VT_STRING, VT_INTEGER)) {
    const uint8_t* s = arg_string(arg(0));
    result = arg(1).integer < 0 ? trim_blanks(s) : with_attribute(s, arg(1).integer);
  } else if (args_take(0, 3, VT_NUMBER, VT_INTEGER, VT_INTEGER)) {
    result = number_text(static_cast<uint8_t>(arg(1).integer), arg(0).number, field_width(arg(2).integer));
  } else {
    args_take(1, 3, VT_STRING, VT_INTEGER, VT_INTEGER);
    uint8_t field[FORMAT_FIELD_SIZE];
    format_align_field(static_cast<uint8_t>(arg(1).integer & FMT_ALIGN), arg_string(arg(0)), field,
                       field_width(arg(2).integer));
    result = heap_copy(field);
  }
  TakenArgs args(n);
  args.done();
  push_owned_string(result);
}

// &&: an operator item. Both operands are joined with their attributes; the left one alone is
// cut to 250 characters first, and the right one only fills what the left leaves of the 250,
// so neither passes the work buffer.
void op_concat() {
  if (ctrl.stack_top < 2) err_raise(18415);  // broken code: an operator without operands
  StackSlot& left = ctrl.value_stack[ctrl.stack_top - 1];
  StackSlot& right = ctrl.value_stack[ctrl.stack_top];
  err_require(value_coerce(&left, VT_STRING) != 0, ERR_CONCAT_LEFT);
  err_require(value_coerce(&right, VT_STRING) != 0, ERR_CONCAT_RIGHT);
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  uint8_t more[TXT_UNPACK_SIZE], more_attrs[TXT_UNPACK_SIZE];
  int n = txt_unpack_attrs(slot_string(left), chars, attrs);
  if (n > STRING_RESULT_MAX) n = STRING_RESULT_MAX;
  int m = txt_unpack_attrs(slot_string(right), more, more_attrs);
  if (m > STRING_RESULT_MAX - n) m = STRING_RESULT_MAX - n;
  std::memcpy(chars + n, more, static_cast<size_t>(m));
  std::memcpy(attrs + n, more_attrs, static_cast<size_t>(m));
  chars[n + m] = 0;
  uint8_t packed[TXT_PACK_SIZE];
  txt_pack_attrs(chars, attrs, packed);
  uint8_t* joined = heap_copy(packed);
  value_release(&right);
  value_release(&left);
  ctrl.stack_top--;
  left.type = VT_STRING;
  left.owns = 1;
  left.value.pointer = joined;
}

// The number of visible characters, whatever the string's length.
void push_count(int32_t n) {
  if (n <= INT16_MAX) stack_push_integer(static_cast<int16_t>(n));
  else stack_push_number(n);
}

void op_length() {
  if (args_take(0, 2, VT_STRING, VT_INTEGER)) {
    TakenArgs args(2);
    uint8_t name[FORMAT_FIELD_SIZE];
    copy_cut(name, file_normalize_name(arg_string(arg(0)), false, 0), sizeof name);
    args.done();
    int h = pf_open(cs(name), PF_O_READ);
    long size = h >= 0 ? pf_seek(h, 0, SEEK_END) : -1;
    if (h >= 0) pf_close(h);
    if (size < 0) stack_push_integer(-1);
    else stack_push_number(static_cast<double>(size));
    return;
  }
  args_take(1, 1, VT_STRING);
  TakenArgs args(1);
  int32_t n = txt_visible_length(arg_string(arg(0)));
  args.done();
  push_count(n);
}

// The visible characters from position from (from 1) on, at most count of them, of the n
// characters in chars; all positions in 32 bits.
uint8_t* substring(const uint8_t* chars, const uint8_t* attrs, int32_t n, int32_t from, int32_t count) {
  if (count < 0) count = 0;
  if (from < 1) from = 1;
  if (n < from) from = n + 1;
  int32_t length = from + count > n ? n - from + 1 : count;
  uint8_t part[2 * TXT_UNPACK_SIZE], part_attrs[2 * TXT_UNPACK_SIZE];
  std::memcpy(part, chars + from - 1, static_cast<size_t>(length));
  std::memcpy(part_attrs, attrs + from - 1, static_cast<size_t>(length));
  part[length] = 0;
  uint8_t packed[TXT_PACK_SIZE];
  txt_pack_attrs(part, part_attrs, packed);
  return heap_copy(packed);
}

void op_substring() {
  if (args_take(0, 4, VT_TEXT, VT_INTEGER, VT_INTEGER, VT_INTEGER)) {
    txt_set_hyphen_join(arg(3).integer != 0);
    TakenArgs args(4);
    args.first_is_result();
    return;
  }
  if (args_take(0, 1, VT_TEXT)) {
    TakenArgs args(1);
    uint8_t token[TXT_PACK_SIZE];
    txt_next_token(arg_text(arg(0)), token);
    uint8_t* result = heap_copy(token);
    args.done();
    push_owned_string(result);
    return;
  }
  // Work buffers: a line of 255 characters after an indent of up to 255 blanks.
  uint8_t chars[2 * TXT_UNPACK_SIZE], attrs[2 * TXT_UNPACK_SIZE];
  int32_t n;
  if (args_take(0, 3, VT_STRING, VT_INTEGER, VT_INTEGER)) {
    n = txt_unpack_attrs(arg_string(arg(0)), chars, attrs);
  } else {
    args_take(1, 3, VT_TEXT, VT_INTEGER, VT_INTEGER);
    TextObject* t = arg_text(arg(0));
    int indent = txt_line_indent(t);
    std::memset(chars, ' ', static_cast<size_t>(indent));
    std::memset(attrs, 0, static_cast<size_t>(indent));
    n = indent + txt_get_line(t, chars + indent, attrs + indent);
  }
  TakenArgs args(3);
  uint8_t* result = substring(chars, attrs, n, arg(1).integer, arg(2).integer);
  args.done();
  push_owned_string(result);
}

void op_repeat() {
  args_take(1, 2, VT_STRING, VT_INTEGER);
  TakenArgs args(2);
  const uint8_t* s = arg_string(arg(0));
  int64_t n = arg(1).integer;
  int64_t length = static_cast<int64_t>(std::strlen(cs(s)));
  err_require(n >= 0 && length * n <= STRING_RESULT_MAX, ERR_REPEAT_SIZE);
  auto out = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(length * n + 1)));
  for (int64_t i = 0; i < n; i++) std::memcpy(out + i * length, s, static_cast<size_t>(length));
  out[length * n] = 0;
  args.done();
  push_owned_string(out);
}

// Строчная and Прописная: an owned string is changed in place and handed on as the result.
void case_string(void (*change)(uint8_t*)) {
  TakenArgs args(1);
  StackSlot& s = args[0];
  if (!s.owns) {
    s.value.pointer = heap_copy(slot_string(s));
    s.owns = 1;
  }
  change(slot_string(s));
  args.first_is_result();
}

void op_lower() {
  args_take(1, 1, VT_STRING);
  case_string(util_str_lower);
}

void op_upper() {
  if (args_take(0, 1, VT_STRING)) {
    case_string(util_str_upper);
    return;
  }
  args_take(1, 2, VT_STRING, VT_INTEGER);
  TakenArgs args(2);
  uint8_t* name = heap_copy(file_normalize_name(arg_string(arg(0)), true, 0));
  util_str_upper(name);
  args.done();
  push_owned_string(name);
}

void op_key_code() {
  args_take(1, 1, VT_STRING);
  TakenArgs args(1);
  const uint8_t* s = arg_string(arg(0));
  KeyCode k = mac_parse_key(s, static_cast<int>(std::strlen(cs(s))));
  args.done();
  stack_push_integer(k);
}

void op_key_name() {
  args_take(1, 1, VT_INTEGER);
  push_owned_string(heap_copy(mac_key_text(arg(0).integer)));
}

// --- keys, dialogues and sound ------------------------------------------------------------

void op_key() {
  int16_t n = 1;
  if (!args_take(0, 0)) {
    args_take(1, 1, VT_INTEGER);
    n = arg(0).integer;
  }
  if (n != 0) {
    stack_push_integer(msg_wait_key(KEY_ESC));
  } else if (kbd_timeout_due()) {
    key_timeout_arm(kbd_drv.key_timeout);
    stack_push_integer(KEY_TIMER);
  } else if (kbd_buffer_empty()) {
    stack_push_integer(0);
  } else {
    stack_push_integer(kbd_get_key());
  }
}

enum DialogueKind { DIALOGUE_NUMBER, DIALOGUE_STRING, DIALOGUE_TEXT };

// What an input dialogue changes for its time, put back whichever way it ends.
struct DialogueModes {
  explicit DialogueModes(uint8_t key_mode) { mac_state.key_input_mode = key_mode; }
  ~DialogueModes() {
    mac_state.key_input_mode = 1;
    disp_state.input_escape_allowed = true;
  }
  DialogueModes(const DialogueModes&) = delete;
  DialogueModes& operator=(const DialogueModes&) = delete;
};

int16_t saturate16(int32_t v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

// ЗапросЧис, ЗапросСтр, ЗапросТекст: (prompt[, default][, escape][, row, column, height, width]).
void input_dialogue(DialogueKind kind) {
  err_require(!ctrl.silent_mode, ERR_DIALOGUE_SILENT);
  int n = take_all_args();
  TakenArgs args(n);
  if (n == 0) err_raise(ERR_ARG_COUNT);
  int16_t row = DISP_HINT_ROW, col = 0, rows = 1, cols = 80;
  int left = n;
  if (n > 4) {
    for (int i = n - 4; i < n; i++) err_require(value_coerce(&args[i], VT_INTEGER) != 0, ERR_DIALOGUE_PLACE);
    // Relative to the window of the frame being worked in.
    int32_t r = args[n - 4].value.integer, c = args[n - 3].value.integer;
    if (FrameRecord* f = frame_state.current_container) {
      FrameWindow w = frame_window_geometry(f);
      r += w.origin_row - f->scroll_v;
      c += w.origin_col - f->scroll_h;
    }
    row = saturate16(r);
    col = saturate16(c);
    rows = args[n - 2].value.integer;
    cols = args[n - 1].value.integer;
    left = n - 4;
  }
  if (left > 3) err_raise(ERR_ARG_COUNT);
  bool escape = true;
  if (left == 3) {
    err_require(value_coerce(&args[2], VT_INTEGER) != 0, ERR_DIALOGUE_ESCAPE);
    escape = (args[2].value.integer & 0xFF) != 0;
    left = 2;
  }
  if (!value_coerce(&args[0], VT_STRING)) err_raise(ERR_ARG_TYPE);
  TextObject* answer = nullptr;
  if (left == 2) {
    StackSlot& d = args[1];
    if (TextObject* t = text_of(d)) {
      if (d.owns) {
        d.owns = 0;  // taken over
        answer = t;
      } else {
        answer = txt_clone(t);
      }
      txt_goto_line(answer, 0);
    } else {
      if (!value_coerce(&d, VT_STRING)) err_raise(ERR_ARG_TYPE);
      answer = txt_new(nullptr);
      try {
        text_insert_string(answer, slot_string(d));
      } catch (const VorError&) {
        txt_free(answer);
        throw;
      }
      txt_goto_line(answer, 0);
    }
  } else {
    answer = txt_new(nullptr);
  }
  try {
    DialogueModes modes(kind == DIALOGUE_TEXT ? 2 : 0);
    disp_state.input_escape_allowed = escape;
    disp_input_dialogue(slot_string(args[0]), answer, 0, row, col, rows, cols);
  } catch (const VorError&) {
    txt_free(answer);
    throw;
  }
  if (kind == DIALOGUE_TEXT) {
    args.done();
    stack_push_pointer(VT_TEXT, answer, 1);
    return;
  }
  txt_goto_line(answer, 0);
  const uint8_t* line = answer->line_at ? txt_line_text(answer->line_at) : reinterpret_cast<const uint8_t*>("");
  if (kind == DIALOGUE_NUMBER) {
    double x = format_parse_number(FMT_OPERATIONS, line);
    txt_free(answer);
    args.done();
    stack_push_number(x);
    return;
  }
  uint8_t* s;
  try {
    s = heap_copy(line);
  } catch (const VorError&) {
    txt_free(answer);
    throw;
  }
  txt_free(answer);
  args.done();
  push_owned_string(s);
}

void op_ask_number() { input_dialogue(DIALOGUE_NUMBER); }
void op_ask_string() { input_dialogue(DIALOGUE_STRING); }
void op_ask_text() { input_dialogue(DIALOGUE_TEXT); }

// Сообщить on the message line, СообщитьЗнач on the hint line.
void message_operation(bool hint) {
  uint8_t* saved = hint ? disp_state.saved_hint_text : disp_state.saved_message_text;
  void (*show)(const uint8_t*) = hint ? msg_show_hint : msg_show_message;
  void (*keep)(const uint8_t*) = hint ? msg_save_hint : msg_save_message;
  if (args_take(0, 1, VT_STRING)) {
    TakenArgs args(1);
    show(arg_string(arg(0)));
    msg_wait_key(KEY_ESC);
    show(saved);
    args.first_is_result();
    return;
  }
  if (args_take(0, 2, VT_STRING, VT_INTEGER)) {
    TakenArgs args(2);
    if (arg(1).integer == 0) show(arg_string(arg(0)));
    else keep(arg_string(arg(0)));
    args.first_is_result();
    return;
  }
  if (args_take(0, 2, VT_STRING, VT_STRING)) {
    TakenArgs args(2);
    msg_save_message(arg_string(arg(0)));
    msg_save_hint(arg_string(arg(1)));
    args.first_is_result();
    return;
  }
  args_take(1, 0);
  stack_push_string(saved, 0);
}

void op_message() { message_operation(false); }
void op_hint_message() { message_operation(true); }

void op_sound() {
  if (args_take(0, 0)) {
    disp_beep();
    stack_push_empty();
    return;
  }
  err_require(args_count() % 2 == 0, ERR_SOUND_COUNT);
  int n = take_all_args();
  TakenArgs args(n);
  for (int i = 0; i < n; i += 2) {
    err_require(value_coerce(&args[i], VT_INTEGER) != 0, ERR_SOUND_DIVISOR);
    err_require(value_coerce(&args[i + 1], VT_INTEGER) != 0, ERR_SOUND_TIME);
  }
  for (int i = 0; i < n; i += 2)
    speaker_tone(static_cast<uint16_t>(args[i].value.integer), args[i + 1].value.integer);
  args.done();
  stack_push_empty();
}

void op_status() {
  if (args_take(0, 0)) {
    stack_push_integer(vs_state.status_line_on ? 1 : 0);
    return;
  }
  if (args_take(0, 1, VT_INTEGER)) {
    int16_t m = arg(0).integer;
    int16_t was = vs_state.status_line_on ? 1 : 0;
    disp_state.status_line_requested = m;
    disp_state.memory_stats_mode = m == 2;
    db_engine.trace = m == 3;
    stack_push_integer(was);
    return;
  }
  args_take(1, 2, VT_INTEGER, VT_INTEGER);
  int16_t a = arg(0).integer, b = arg(1).integer;
  if (a == 0 && b == 0) {
    stack_push_integer(environment_kind);
  } else if (a == 0 && b == 1) {
    stack_push_string(format_version_text, 0);
  } else if (a == 1) {
    if (b >= 0) key_timeout_arm(static_cast<uint16_t>(b));
    stack_push_integer(static_cast<int16_t>(kbd_drv.key_timeout));
  } else if (a == 2) {
    if (b >= 0) disp_state.timeout_ends_waits = b != 0;
    stack_push_number(kbd_drv.key_deadline / 6000.0);
  } else {
    stack_push_integer(-1);
  }
}

void op_keyboard() {
  int16_t was = static_cast<int16_t>(kbd_drv.klat);
  if (!args_take(0, 0)) {
    args_take(1, 1, VT_INTEGER);
    kbd_drv.klat = static_cast<uint16_t>(arg(0).integer);
    status_show_clock();
  }
  stack_push_integer(was);
}

void op_screen() {
  if (args_take(0, 0)) {
    stack_push_integer(scr_state.graphics_mode);
  } else if (args_take(0, 1, VT_INTEGER)) {
    stack_push_integer(arg(0).integer != 0 ? gdrv_state.loaded_code : scr_state.display_adapter);
  } else {
    args_take(1, 2, VT_INTEGER, VT_INTEGER);
    scr_state.graphics_screen_requested = arg(0).integer != 0 ? 1 : 0;
    stack_push_integer(scr_state.graphics_mode);
  }
}

// Показать's rectangle of the frame area, clipped to the frame rows of the 80 x 25 screen;
// an empty one draws nothing.
void show_area(int16_t row, int16_t col, int16_t height, int16_t width) {
  int32_t top = static_cast<int32_t>(row) + frame_area_top(), left = col;
  int32_t bottom = top + height - 1, right = left + width - 1;
  if (top < frame_area_top()) top = frame_area_top();
  if (left < 0) left = 0;
  if (bottom > 24) bottom = 24;
  if (right > FRAME_AREA_COLS - 1) right = FRAME_AREA_COLS - 1;
  if (top > bottom || left > right) return;
  struct RectFlag {
    RectFlag() { edit_state.showing_rect = true; }
    ~RectFlag() { edit_state.showing_rect = false; }
  } flag;
  frame_redraw_area(static_cast<int16_t>(top), static_cast<int16_t>(left),
                    static_cast<int16_t>(bottom), static_cast<int16_t>(right));
}

void op_show() {
  if (args_take(0, 0)) {
    frame_refresh_screen(true);
  } else if (args_take(0, 2, VT_FRAME, VT_INTEGER)) {
    FrameRecord* f = arg_frame(arg(0));
    frame_check(f);
    if (arg(1).integer != 0) f->flags |= FRAME_CREATED | FRAME_REDRAW;
    else f->flags &= static_cast<uint8_t>(~FRAME_REDRAW);
  } else {
    args_take(1, 4, VT_INTEGER, VT_INTEGER, VT_INTEGER, VT_INTEGER);
    show_area(arg(0).integer, arg(1).integer, arg(2).integer, arg(3).integer);
    // The table being worked in starts again from its cursor cell alone, on a fresh layout.
    FrameRecord* c = frame_state.current_container;
    if (c && c->type == VT_RANGE && c->content.table) {
      tbl_drop_block(c->content.table);
      tbl_layout(c->content.table, false);
    }
  }
  stack_push_empty();
}

// --- text operations ----------------------------------------------------------------------

void op_next_line() {
  int n = take_all_args();
  TakenArgs args(n);
  if (n < 1 || n > 2) err_raise(ERR_ARG_COUNT);
  TextObject* t = require_text(args[0]);
  int16_t by = 1;
  if (n == 2) {
    if (!value_coerce(&args[1], VT_INTEGER)) err_raise(ERR_ARG_TYPE);
    by = args[1].value.integer;
  }
  int moved = txt_move(t, by);
  args.done();
  stack_push_integer(static_cast<int16_t>(moved));
}

// The cursor line as a string: its indent as leading blanks, then its characters.
uint8_t* line_string(const TextObject* t) {
  if (!t->line_at) return heap_string(reinterpret_cast<const uint8_t*>(""), 0);
  const uint8_t* s = txt_line_text(t->line_at);
  size_t indent = t->line_at->indent, n = std::strlen(cs(s));
  auto out = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(indent + n + 1)));
  std::memset(out, ' ', indent);
  std::memcpy(out + indent, s, n + 1);
  return out;
}

void op_get_line() {
  args_take(1, 1, VT_ANY);
  TakenArgs args(1);
  uint8_t* s = line_string(require_text(args[0]));
  args.done();
  push_owned_string(s);
}

// The n lines from t's cursor down moved into r, whose cursor stays after them; with keep a
// copy goes back where they were and t's cursor stands after the copy.
void take_lines(TextObject* t, TextObject* r, int n, bool keep) {
  int moved = txt_cut_lines(t, n, r);
  if (!keep || moved == 0) return;
  TextObject* copy = txt_clone(r);
  txt_goto_line(copy, 0);
  txt_cut_lines(copy, moved, t);
  txt_free(copy);
}

void op_get_text() {
  args_take(1, 3, VT_ANY, VT_INTEGER, VT_INTEGER);
  TakenArgs args(3);
  TextObject* t = require_text(args[0]);
  int32_t n = arg(1).integer;
  bool keep = arg(2).integer != 0;
  err_require(n >= 0, ERR_TAKE_COUNT);
  TextObject* r = txt_new(nullptr);
  try {
    if (n == 0 && t->block_mode == TXT_BLOCK_COLUMNS) {
      txt_block_copy(t, r, !keep, true);
      txt_goto_line(r, 0);
    } else {
      if (n == 0) {
        if (t->block_mode == TXT_BLOCK_LINES) {
          txt_block_normalize(t);
          n = 1 - t->block_extent;
        } else {
          n = 1;
        }
        t->block_mode = TXT_BLOCK_NONE;
      }
      take_lines(t, r, n, keep);
    }
  } catch (const VorError&) {
    txt_free(r);
    throw;
  }
  args.done();
  stack_push_pointer(VT_TEXT, r, 1);
}

void op_find_line() {
  if (args_take(0, 1, VT_STRING)) {
    TakenArgs args(1);
    std::string s = cs(arg_string(arg(0)));
    args.done();
    line_input_find(reinterpret_cast<const uint8_t*>(s.c_str()));
    return;
  }
  args_take(1, 2, VT_ANY, VT_STRING);
  TakenArgs args(2);
  int found = txt_search(require_text(args[0]), arg_string(arg(1)));
  args.done();
  stack_push_integer(static_cast<int16_t>(found));
}

// ЗаменитьСтр (t, t2, a, b): the lines of t2 laid into t at its cursor column as a column block.
// A text laid into itself is read from a copy of its lines taken before anything changes.
void lay_columns(TextObject* t, TextObject* t2, bool insert, bool move) {
  struct InsertMode {
    bool saved = txt_state.insert_mode;
    ~InsertMode() { txt_state.insert_mode = saved; }
  } restore;
  txt_state.insert_mode = insert;
  t->block_mode = TXT_BLOCK_NONE;
  if (t2->line_count > 0) {
    txt_goto_line(t2, 0);
    t2->block_mode = TXT_BLOCK_LINES;
    t2->block_extent = static_cast<int16_t>(1 - t2->line_count);
    txt_block_copy(t2, t, move, false);
  }
  t->block_mode = TXT_BLOCK_NONE;
}

void op_replace() {
  if (args_take(0, 4, VT_ANY, VT_ANY, VT_INTEGER, VT_INTEGER)) {
    TakenArgs args(4);
    TextObject* t = require_text(args[0]);
    TextObject* t2 = require_text(args[1]);
    lay_columns(t, t2, arg(2).integer == 0, arg(3).integer == 0);
    args.done();
    stack_push_integer(1);
    return;
  }
  args_take(1, 3, VT_ANY, VT_STRING, VT_STRING);
  TakenArgs args(3);
  int done = txt_replace_here(require_text(args[0]), arg_string(arg(1)), arg_string(arg(2)));
  args.done();
  stack_push_integer(static_cast<int16_t>(done));
}

// Текст: a text or picture first argument is the target, else a new text is; every other
// argument adds lines at its end.
void text_append_lines(TextObject* target, TextObject* source) {
  // A text added to itself is read from a copy, or it would never come to an end.
  TextObject* from = source == target ? txt_clone(source) : source;
  int16_t home = from->cursor_line;
  try {
    txt_goto_line(from, 0);
    for (TextLine* l = from->line_at; l; l = l->next) {
      txt_move(target, 32767);
      txt_state.strip_leading = false;
      txt_insert_line(target, l->indent, txt_line_text(l));
    }
  } catch (const VorError&) {
    if (from != source) txt_free(from);
    else txt_goto_line(from, home);
    throw;
  }
  if (from != source) txt_free(from);
  else txt_goto_line(from, home);
}

void op_text() {
  int n = take_all_args();
  TakenArgs args(n);
  TextObject* target = n > 0 ? text_of(args[0]) : nullptr;
  bool made = target == nullptr;
  if (made) target = txt_new(nullptr);
  int16_t home = target->cursor_line;
  try {
    for (int i = made ? 0 : 1; i < n; i++) {
      StackSlot& v = args[i];
      if (TextObject* t = text_of(v)) {
        text_append_lines(target, t);
      } else {
        err_require(value_coerce(&v, VT_STRING) != 0, ERR_TEXT_ARGUMENT);
        txt_move(target, 32767);
        text_insert_string(target, slot_string(v));
      }
      value_release(&v);
    }
  } catch (const VorError&) {
    if (made) txt_free(target);
    else txt_goto_line(target, home);
    throw;
  }
  txt_goto_line(target, home);
  if (made) {
    args.done();
    stack_push_pointer(VT_TEXT, target, 1);
    return;
  }
  // The first argument's own object, as a text.
  args[0].type = VT_TEXT;
  args.first_is_result();
}

// --- Параметр ------------------------------------------------------------------------------

uint8_t* string_register(int k) {
  if (k == -1) return edit_state.search;
  if (k == -2) return edit_state.replacement;
  return format_ops.string_register;
}

TextObject* text_register() {
  if (!format_ops.text_register) format_ops.text_register = txt_new(nullptr);
  return format_ops.text_register;
}

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void set_flag(uint8_t& flags, uint8_t bit, int32_t v) {
  flags = static_cast<uint8_t>(v != 0 ? flags | bit : flags & ~bit);
}

// The window row the editor draws from stays on the screen and never above the text's first
// line (the top of the window is the cursor line less the window row).
void clamp_window_row(TextObject* t, int32_t row) {
  t->window_row = static_cast<int16_t>(clamp32(row, 0, t->cursor_line < 24 ? t->cursor_line : 24));
}

int32_t attribute_at_cursor(const TextObject* t) {
  if (!t->line_at) return 0;
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  int n = txt_get_line(t, chars, attrs);
  int at = t->column - t->line_at->indent;
  return at >= 0 && at < n ? attrs[at] : 0;
}

int32_t read_parameter(TextObject* t, int k) {
  switch (k) {
    case 0: return t->column + 1;
    case 1: return t->window_row + 1;
    case 2: return t->cursor_line + 1;
    case 3: return t->flags & TXT_FLAG_DOCUMENT ? 1 : 0;
    case 4: return t->page_length;
    case 5: return t->flags & TXT_FLAG_HYPHENATE ? 1 : 0;
    case 6: return t->flags & TXT_FLAG_JUSTIFY ? 1 : 0;
    case 7: return t->left_margin + 1;
    case 8: return t->right_margin;
    case 9: return t->indent;
    case 10: return t->first_page;
    case 11: return t->line_spacing;
    case 12: return t->text_width;
    case 13: return t->typing_attr;
    case 14: return t->block_mode;
    case 15: return t->block_extent;
    case 16: return t->block_end_column;
    case 17: return t->horizontal_offset;
    case 18: return t->line_count;
    case 20: return attribute_at_cursor(t);
    default: return 0;
  }
}

// Values the editor draws with are held to the line (255 characters) and the window; byte
// fields take the nearest value they can hold.
void write_parameter(TextObject* t, int k, int32_t v) {
  switch (k) {
    case 0: t->column = static_cast<int16_t>(clamp32(v, 1, 255) - 1); break;
    case 1: clamp_window_row(t, v - 1); break;
    case 2: {
      int16_t row = t->window_row;
      txt_goto_line(t, v < 1 ? 0 : v - 1);
      clamp_window_row(t, row);
      break;
    }
    case 3: set_flag(t->flags, TXT_FLAG_DOCUMENT, v); break;
    case 4: t->page_length = clamp_byte(v); break;
    case 5: set_flag(t->flags, TXT_FLAG_HYPHENATE, v); break;
    case 6: set_flag(t->flags, TXT_FLAG_JUSTIFY, v); break;
    case 7: t->left_margin = clamp_byte(v - 1); txt_fix_margins(t); break;
    case 8: t->right_margin = clamp_byte(v); txt_fix_margins(t); break;
    case 9: t->indent = static_cast<int8_t>(clamp32(v, -128, 127)); txt_fix_margins(t); break;
    case 10: t->first_page = static_cast<int16_t>(v); break;
    case 11: t->line_spacing = clamp_byte(v); break;
    case 12: t->text_width = static_cast<uint16_t>(clamp32(v, 0, INT16_MAX)); break;
    case 13: t->typing_attr = static_cast<uint8_t>(v & (TXT_ATTR_FONT | TXT_ATTR_UNDERLINE)); break;
    case 14:
      err_require(v >= 0 && v <= 2, ERR_PARAM_BLOCK_MODE);
      t->block_mode = static_cast<uint8_t>(v);
      break;
    case 15: {
      int32_t below = t->line_count - t->cursor_line - 1;
      t->block_extent = static_cast<int16_t>(clamp32(v, below > 0 ? -below : 0, t->cursor_line));
      break;
    }
    case 16: t->block_end_column = static_cast<uint8_t>(clamp32(v, 0, TXT_LINE_MAX - 1)); break;
    case 17: t->horizontal_offset = static_cast<uint8_t>(clamp32(v, 0, 250)); break;
    default: break;  // 18 and 20 are read only
  }
}

void op_parameter() {
  int n = take_all_args();
  TakenArgs args(n);
  if (n < 2 || n > 3) err_raise(ERR_ARG_COUNT);
  if (!value_coerce(&args[1], VT_INTEGER)) err_raise(ERR_ARG_TYPE);
  int k = args[1].value.integer;
  err_require(k >= -8 && k <= 20 && k != 19, ERR_PARAM_NUMBER);
  if (k >= 0) {
    TextObject* t = require_text(args[0]);
    if (n == 3 && k <= 17) {
      err_require(value_coerce(&args[2], VT_INTEGER) != 0, ERR_PARAM_INTEGER);
      write_parameter(t, k, args[2].value.integer);
    }
    int32_t v = read_parameter(t, k);
    args.done();
    push_count(v);
    return;
  }
  if (n == 3) {
    StackSlot& v = args[2];
    if (k >= -3) {
      err_require(value_coerce(&v, VT_STRING) != 0, ERR_PARAM_STRING);
      copy_cut(string_register(k), slot_string(v), FORMAT_REGISTER_SIZE);
    } else if (k == -5) {
      TextObject* t = text_of(v);
      if (!t) err_require(value_coerce(&v, VT_TEXT) != 0, ERR_PARAM_STRING);
      t = slot_text(v);
      TextObject* copy = v.owns ? t : txt_clone(t);
      v.owns = 0;
      txt_free(format_ops.text_register);
      format_ops.text_register = copy;
    } else {
      err_require(value_coerce(&v, VT_INTEGER) != 0, ERR_PARAM_INTEGER);
      bool on = v.value.integer != 0;
      switch (k) {
        case -4: txt_state.insert_mode = !on; break;
        case -6: txt_state.ignore_case = !on; break;
        case -7: format_ops.keep_text_attributes = on; break;
        default: mac_state.f9_switches_always = on ? 1 : 0; break;
      }
    }
  }
  args.done();
  switch (k) {
    case -1: case -2: case -3: stack_push_string(string_register(k), 0); break;
    case -5: stack_push_pointer(VT_TEXT, text_register(), 0); break;
    case -4: stack_push_integer(txt_state.insert_mode ? 0 : 1); break;
    case -6: stack_push_integer(txt_state.ignore_case ? 0 : 1); break;
    case -7: stack_push_integer(format_ops.keep_text_attributes ? 1 : 0); break;
    default: stack_push_integer(mac_state.f9_switches_always ? 1 : 0); break;
  }
}

}  // namespace

void vo_format_init() {
  frame_draw_hooks.format_number = format_number;
  frame_draw_hooks.format_align_field = format_align_field;
  ctrl_hooks.parse_number = format_parse_number;
  exec_register(BC_CONCAT, op_concat);                     // && joins two strings
  exec_register(OP_SEYCHAS, op_now);                       // Сейчас: minutes of the day
  exec_register(OP_SEGODNYA, op_today);                    // Сегодня: today's day number
  exec_register(OP_CHISLO, op_number);                     // Число: a number read from a string
  exec_register(OP_STROKA, op_string);                     // Строка: numbers and strings as strings
  exec_register(OP_DLINA, op_length);                      // Длина: visible characters, or a file's bytes
  exec_register(OP_PODSTROKA, op_substring);               // Подстрока: part of a string or line; tokens
  exec_register(OP_RAZMNOZHIT, op_repeat);                 // Размножить: a string n times
  exec_register(OP_STROCHNAYA, op_lower);                  // Строчная: lower case
  exec_register(OP_PROPISNAYA, op_upper);                  // Прописная: upper case; file names
  exec_register(OP_KOD_KLAVISHI, op_key_code);             // КодКлавиши: the code of a key text
  exec_register(OP_IMYA_KLAVISHI, op_key_name);            // ИмяКлавиши: the key text of a code
  exec_register(OP_KLAVISHA, op_key);                      // Клавиша: waits for or tests a key
  exec_register(OP_ZAPROS_CHIS, op_ask_number);            // ЗапросЧис: a number typed in a dialogue
  exec_register(OP_ZAPROS_STR, op_ask_string);             // ЗапросСтр: a string typed in a dialogue
  exec_register(OP_ZAPROS_TEKST, op_ask_text);             // ЗапросТекст: a text edited in a dialogue
  exec_register(OP_SOOBSHCHIT, op_message);                // Сообщить: the message line
  exec_register(OP_SOOBSHCHIT_ZNACH, op_hint_message);     // СообщитьЗнач: the hint line
  exec_register(OP_ZVUK, op_sound);                        // Звук: the bell or tones
  exec_register(OP_STATUS, op_status);                     // Статус: run-time settings
  exec_register(OP_KLAVIATURA, op_keyboard);               // Клавиатура: the Latin/Russian state
  exec_register(OP_EKRAN, op_screen);                      // Экран: adapter and screen mode
  exec_register(OP_POKAZAT, op_show);                      // Показать: redraws the screen or a part
  exec_register(OP_SLED_STR, op_next_line);                // СледСтр: moves a text's cursor
  exec_register(OP_TEKST, op_text);                        // Текст: builds a text from values
  exec_register(OP_VZYAT_STR, op_get_line);                // ВзятьСтр: the cursor line
  exec_register(OP_VZYAT_TEKST, op_get_text);              // ВзятьТекст: lines or a block as a text
  exec_register(OP_NAYTI_STR, op_find_line);               // НайтиСтр: searches a text
  exec_register(OP_ZAMENIT_STR, op_replace);               // ЗаменитьСтр: replaces, or lays columns
  exec_register(OP_PARAMETR, op_parameter);                // Параметр: text parameters and switches
}
