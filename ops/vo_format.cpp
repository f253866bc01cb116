// Value formatting and day numbers: numbers by their DisplayFormat, dates, times, money,
// percents, quarters and months to and from text. Called by frame drawing and editing, the
// table view and editor, value conversion and the string and date operations.
#include "ops/vo_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/tx.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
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
  // "%lf".
  bool number(double* out) {
    skip_space();
    NumScan s = num_scan(p);
    if (s.used == 0) return false;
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
  if (!full) {
    if (uint8_t* point = reinterpret_cast<uint8_t*>(std::strchr(reinterpret_cast<char*>(work), '.')))
      *point = ':';
    roubles = 0;
    kopecks = 0;
    Reader start{work};
    start.number(&roubles);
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

void vo_format_init() {
  frame_draw_hooks.format_number = format_number;
  frame_draw_hooks.format_align_field = format_align_field;
  ctrl_hooks.parse_number = format_parse_number;
}
