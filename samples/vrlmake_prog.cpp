// vrlmake: builds frame files (.VRL) from readable frame sources. The build runs it on the
// sample application; tests run it to list a source's tree or the tree a frame file reads
// back as. It builds the tree with the kernel's own calls and writes it with the frame-file
// writer of the operations, so the file is exactly what vorrun itself would store.
//
//   vrlmake SOURCE OUTPUT.VRL   builds the frame of SOURCE and writes it as a frame file
//   vrlmake -l SOURCE           lists the tree built from SOURCE (nothing is written)
//   vrlmake -r FILE.VRL         reads FILE.VRL with the reader of Считать (its read events
//                               do not run) and lists the tree it gives
//
// Exit codes: 0 done, 1 an error in the source (reported as FILE:LINE: message, formulas
// with the compiler's own message and column) or in reading or writing a file, 2 usage.
//
// The frame source (UTF-8; every text is turned into CP866, a character CP866 lacks is an
// error). One directive per line; blanks and tabs separate words, "double quotes" make one
// word (\" and \\ inside); a word beginning with # starts a comment; indentation is for the
// reader only. A line whose first character (after blanks) is | continues the directive
// before it: the text after the | (and one blank) is one more line of a formula or a text.
// A formula takes the rest of its line as written: # there is the operator, no comment.
//
//   frame TYPE NAME        opens a frame; TYPE: container number string text table formula
//                          empty picture; NAME a word or a quoted text. A frame named after
//                          a key in braces ({F1}, {Ф1}) is a key frame. The file holds one
//                          top frame; the frames inside it are its children in their order.
//   end                    closes the frame (or the table section)
//   at ROW COL             position inside the parent's content            (0 0)
//   size HEIGHT WIDTH      rows and columns of the content, 0..255         (1 10)
//   colour N               attribute, background x 16 + foreground; 0x.. hex   (7)
//   border none|single|double|block                                        (none)
//   title                  the name is shown as the title
//   open                   shown at full size; a closed frame shows its name only
//   window                 laid out on the whole frame area while it is entered
//   format EXPR            the display format: numbers and the system's constants joined
//                          by +, e.g. ДЕСЯТИЧНЫЙ+ВПРАВО+2                   (0xBF)
//   value X                a number frame's number, a string frame's "string"
//   text                   a text (or picture) frame's lines follow as | lines
//   formula [F]            a formula frame's formula: F and the | lines after it
//   on EVENT [F]           an action: EVENT is ОТКРЫТИЕ ЗАКРЫТИЕ ВХОД ВЫХОД СОЗДАНИЕ
//                          СЧИТЫВАНИЕ ОЧИСТКА ПРИСВАИВАНИЕ ВЫБОР, a group ФУНКЦИОНАЛЬНЫЕ
//                          ЗНАКОВЫЕ ВСЕ, or a special key in braces ({F2}, {ESC}) for a local
//                          key action; F and the | lines after it are the formula
//   current                this frame is its container's current child (else the first)
//   table                  opens the table section of a table frame:
//     flags EXPR           table flags (15: recalculation, hint, letters, row numbers)
//     titles ROWS COLS     title rows and columns, which never scroll     (0 0)
//     widths W ...         one width per column; their count is the column count
//     heights H ...        one height per row; their count is the row count
//     rows N               N rows of height 1 (instead of heights)
//     cells ADDR ITEM ...  values from ADDR rightwards: "string", a number, or - (none)
//     cell ADDR = F        the cell's formula, compiled for that cell (F and | lines); the
//                          cell shows the value given by cells until the table is
//                          recalculated, "?" when it has none
//     format RANGE EXPR    the display format of every cell of the range
//     rule RANGE CHAR      the ruling junction of every cell of the range, written as its
//                          corner character: │ ├ ┌ └ ─ ┼ ┤ ┴ ┬ ┐ ┘ (single) or
//                          ║ ╠ ╔ ╚ ═ ╬ ╣ ╩ ╦ ╗ ╝ (double), or a junction number 0..11
//     recalculate          computes the formulas of the table as it stands, row by row, as
//                          the table editor does, and keeps their values; a formula that fails
//                          is an error of the source, reported with its cell
//     end
//   Addresses are the system's: Cyrillic column letters (А..Я, then АА..) and the row
//   number from 1 (Б2); a range is ADDR:ADDR.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_disk.h"
#include "ops/vo_frame_file.h"
#include "ops/vo_tbl.h"
#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_keyname.h"
#include "platform/pf_mem.h"
#include "platform/pf_num.h"
#include "platform/pf_settings.h"

namespace {

// --- errors of the source ----------------------------------------------------------------------

// Thrown to main with the report already written; the tree built so far is dropped with the
// process.
struct SourceError {};

struct Source {
  const char* path;
  int line;  // 1-based number of the line being read
};
Source src;

[[noreturn]] void fail_at(int line, int column, const char* fmt, ...) {
  std::fprintf(stderr, "%s:%d:", src.path, line);
  if (column > 0) std::fprintf(stderr, "%d:", column);
  std::fputc(' ', stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  throw SourceError{};
}

[[noreturn]] void fail(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  fail_at(src.line, 0, "%s", text);
}

// A UTF-8 word of the source as CP866 bytes.
std::string to_cp866(const std::string& utf8) {
  std::string out;
  if (utf8_to_cp866(utf8.data(), utf8.size(), out) != 0)
    fail("\"%s\" holds a character that CP866 does not have", utf8.c_str());
  return out;
}
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// --- words of a line ---------------------------------------------------------------------------

struct Word {
  std::string text;  // UTF-8, quotes removed
  bool quoted;
  size_t end;        // offset just past the word in the line
};

// The words of line from offset pos on; a word beginning with # ends the line.
std::vector<Word> split_words(const std::string& line, size_t pos = 0) {
  std::vector<Word> words;
  size_t i = pos;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size() || line[i] == '#') break;
    Word w{"", false, 0};
    if (line[i] == '"') {
      w.quoted = true;
      i++;
      for (;;) {
        if (i >= line.size()) fail("a quoted text is not closed");
        if (line[i] == '"') {
          i++;
          break;
        }
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          i++;
        w.text += line[i++];
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w.text += line[i++];
    }
    w.end = i;
    words.push_back(w);
  }
  return words;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// --- numbers, constants, addresses -------------------------------------------------------------

bool scan_number(const std::string& w, double* out) {
  if (w.empty()) return false;
  NumScan n = num_scan(w.c_str(), w.size());
  if (n.used != w.size() || n.out_of_range) return false;
  *out = n.value;
  return true;
}

long int_word(const std::string& w, long lo, long hi, const char* what) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(w.c_str(), &end, 0);
  if (w.empty() || *end != 0 || errno != 0 || v < lo || v > hi)
    fail("%s must be a whole number from %ld to %ld, not \"%s\"", what, lo, hi, w.c_str());
  return v;
}

// Numbers and named constants of the language joined by +: ДЕСЯТИЧНЫЙ+ВПРАВО+2.
long constant_sum(const std::string& expr, long hi, const char* what) {
  long sum = 0;
  size_t start = 0;
  for (;;) {
    size_t plus = expr.find('+', start);
    size_t n = plus == std::string::npos ? std::string::npos : plus - start;
    std::string part = trim(expr.substr(start, n));
    if (part.empty()) fail("%s \"%s\" has an empty term", what, expr.c_str());
    long v;
    if (part[0] >= '0' && part[0] <= '9') {
      v = int_word(part, 0, hi, what);
    } else {
      std::string name = to_cp866(part);
      int k = keyword_lookup(bytes(name));
      if (k < 0 || keyword_table[k].opcode != 0)
        fail("%s: \"%s\" is no named constant of the language", what, part.c_str());
      v = keyword_table[k].second;
    }
    sum += v;
    if (sum > hi) fail("%s \"%s\" is above %ld", what, expr.c_str(), hi);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return sum;
}

struct CellAddr {
  int16_t row, col;
};

// Б2, АА10: one or two column letters (CP866 80h..9Fh) and the row number from 1.
bool parse_address(const std::string& cp, size_t* pos, CellAddr* out) {
  size_t i = *pos;
  auto letter = [&](size_t k) {
    return k < cp.size() && static_cast<uint8_t>(cp[k]) >= 0x80 &&
           static_cast<uint8_t>(cp[k]) <= 0x9F;
  };
  if (!letter(i)) return false;
  int col = static_cast<uint8_t>(cp[i]) - 0x80;
  i++;
  if (letter(i)) {
    col = (col + 1) * 32 + (static_cast<uint8_t>(cp[i]) - 0x80);
    i++;
  }
  int row = 0;
  size_t digits = 0;
  while (i < cp.size() && cp[i] >= '0' && cp[i] <= '9' && digits < 4) {
    row = row * 10 + (cp[i] - '0');
    i++;
    digits++;
  }
  if (digits == 0 || row < 1 || row > TBL_MAX_ROWS || col >= TBL_MAX_COLS) return false;
  out->row = static_cast<int16_t>(row - 1);
  out->col = static_cast<int16_t>(col);
  *pos = i;
  return true;
}

struct CellRangeText {
  CellAddr first, last;
};

CellRangeText parse_range(const std::string& w) {
  std::string cp = to_cp866(w);
  size_t i = 0;
  CellRangeText r{};
  if (!parse_address(cp, &i, &r.first)) fail("\"%s\" is no cell address", w.c_str());
  r.last = r.first;
  if (i < cp.size() && cp[i] == ':') {
    i++;
    if (!parse_address(cp, &i, &r.last)) fail("\"%s\" is no cell range", w.c_str());
  }
  if (i != cp.size()) fail("\"%s\" is no cell address", w.c_str());
  if (r.last.row < r.first.row) std::swap(r.last.row, r.first.row);
  if (r.last.col < r.first.col) std::swap(r.last.col, r.first.col);
  return r;
}

// --- the tree being built ----------------------------------------------------------------------

struct FrameTypeName {
  const char* word;
  uint8_t type;
};
constexpr FrameTypeName frame_types[] = {
    {"empty", 2},  {"number", 3}, {"string", 4},    {"picture", 5},   {"text", 6},
    {"table", 11}, {"formula", 10}, {"container", 12},
};

struct EventName {
  const uint8_t* name;
  int16_t number;
};
const EventName event_names[] = {
    {"ОТКРЫТИЕ"_cp, ACT_OPEN},         {"ЗАКРЫТИЕ"_cp, ACT_CLOSE},
    {"ВХОД"_cp, ACT_ENTER},            {"ВЫХОД"_cp, ACT_LEAVE},
    {"СОЗДАНИЕ"_cp, ACT_CREATE},       {"СЧИТЫВАНИЕ"_cp, ACT_READ},
    {"ОЧИСТКА"_cp, ACT_CLEAR},         {"ПРИСВАИВАНИЕ"_cp, ACT_ASSIGN},
    {"ВЫБОР"_cp, ACT_CHOOSE},          {"ФУНКЦИОНАЛЬНЫЕ"_cp, ACT_KEYS_SPECIAL},
    {"ЗНАКОВЫЕ"_cp, ACT_KEYS_CHAR},    {"ВСЕ"_cp, ACT_KEYS_ALL},
};

// One open frame of the source.
struct OpenFrame {
  FrameRecord* frame;
  FrameRecord* current;   // the child marked current, null: the first
  int opened_at;
};

// What the | lines after a directive add to.
enum LinesKind : uint8_t { LINES_NONE, LINES_ACTION, LINES_FORMULA_FRAME, LINES_TEXT, LINES_CELL };
struct LineCollector {
  LinesKind kind;
  FrameRecord* frame;
  int16_t action;
  CellAddr cell;
  std::vector<std::string> lines;  // CP866
  std::vector<int> line_numbers;   // source line of each
  std::vector<int> line_columns;   // characters before the text in its source line
};

struct TableSection {
  bool open;
  bool cols_set, rows_set;
};

struct Builder {
  std::vector<OpenFrame> stack;
  FrameRecord* top;
  LineCollector lines;
  TableSection table;
};
Builder bld;

FrameRecord* cur_frame() {
  if (bld.stack.empty()) fail("this directive stands outside every frame");
  return bld.stack.back().frame;
}

TableHeader* cur_table() {
  FrameRecord* f = cur_frame();
  if (f->type != 11) fail("only a table frame has a table section");
  return f->content.table;
}

// The lines into the text, cursor back on the first (each line's leading blanks become its
// indentation, as when typed).
void fill_text(TextObject* t, const LineCollector& c) {
  for (size_t i = 0; i < c.lines.size(); i++) {
    if (txt_visible_length(bytes(c.lines[i])) > TXT_LINE_MAX)
      fail_at(c.line_numbers[i], 0, "a line longer than %d characters", TXT_LINE_MAX);
    txt_insert_line(t, 0, bytes(c.lines[i]));
    txt_next(t);
  }
  txt_move(t, -32767);
  t->block_extent = 0;  // no block is marked: the walk back to the top moved no anchor
}

TextObject* text_of_lines(const LineCollector& c) {
  TextObject* t = txt_new(nullptr);
  fill_text(t, c);
  return t;
}

// Compiles the collected lines for the cell (row, column; both -1 outside tables). A formula
// that does not compile fails with the compiler's message at its line and column.
uint8_t* compile_lines(const LineCollector& c, int row, int column) {
  if (c.lines.empty()) fail("the formula is missing");
  TextObject* t = text_of_lines(c);
  uint8_t* f = nullptr;
  ErrorCode code = err_catch([&] { f = formula_compile(t, row, column); });
  if (code != 0) fail("the formula cannot be compiled (error %d)", static_cast<int>(code));
  if (f) {
    txt_free(t);
    return f;
  }
  // The compiler put its message as a line "? ..." above the faulty line, indented to the
  // place where it stopped.
  int index = 0;
  for (TextLine* l = (txt_move(t, -32767), t->line_at); l; l = l->next, index++) {
    const uint8_t* s = txt_line_text(l);
    if (s[0] == '?' && s[1] == ' ') {
      size_t k = static_cast<size_t>(index) < c.line_numbers.size() ? static_cast<size_t>(index)
                                                                     : c.line_numbers.size() - 1;
      std::string message = cp866_to_utf8(s + 2);
      int column = c.line_columns[k] + l->indent + 1;  // read before the line goes with the text
      txt_free(t);
      fail_at(c.line_numbers[k], column, "formula does not compile: %s", message.c_str());
    }
  }
  txt_free(t);
  fail("the formula does not compile");
}

void finish_lines() {
  LineCollector& c = bld.lines;
  switch (c.kind) {
    case LINES_NONE: break;
    case LINES_ACTION: frame_set_action(c.frame, c.action, compile_lines(c, -1, -1)); break;
    case LINES_FORMULA_FRAME: {
      uint8_t* f = compile_lines(c, -1, -1);
      formula_free(c.frame->content.any);
      c.frame->content.formula = f;
      break;
    }
    case LINES_TEXT: {
      txt_clear(c.frame->content.text);
      fill_text(c.frame->content.text, c);
      break;
    }
    case LINES_CELL: {
      TableCell* cell = tbl_cell_at(c.frame->content.table, c.cell.row, c.cell.col);
      uint8_t* f = compile_lines(c, c.cell.row, c.cell.col);
      formula_free(cell->formula);
      cell->formula = f;
      if (tbl_cell_kind(*cell) == 2) tbl_cell_set_kind(*cell, 1);  // no value until computed
      break;
    }
  }
  c = LineCollector{};
}

// Characters (not bytes) of the UTF-8 text before offset n.
int utf8_columns(const std::string& s, size_t n) {
  int k = 0;
  for (size_t i = 0; i < n && i < s.size(); i++)
    if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) k++;
  return k;
}

void add_line(const std::string& line, size_t start) {
  bld.lines.lines.push_back(to_cp866(line.substr(start)));
  bld.lines.line_numbers.push_back(src.line);
  bld.lines.line_columns.push_back(utf8_columns(line, start));
}

// The lines that a directive starts: its own rest of the line from offset start (when it
// holds more than blanks), then the | lines after it.
void start_lines(LinesKind kind, FrameRecord* f, const std::string& line, size_t start) {
  bld.lines = LineCollector{};
  bld.lines.kind = kind;
  bld.lines.frame = f;
  start = line.find_first_not_of(" \t", start);
  if (start != std::string::npos) add_line(line, start);
}

// The words from the n-th on, joined (format expressions may be written with blanks).
std::string words_from(const std::vector<Word>& w, size_t n) {
  std::string s;
  for (size_t i = n; i < w.size(); i++) s += w[i].text;
  return s;
}
// Where the rest of the line after the n-th word begins: formulas take it as written, with
// their # (the operator) and quotes.
size_t offset_after(const std::vector<Word>& w, size_t n) {
  return n > 0 && n <= w.size() ? w[n - 1].end : 0;
}

// --- frames ------------------------------------------------------------------------------------

void open_frame(const std::vector<Word>& w) {
  if (w.size() != 3) fail("frame wants a type and a name: frame TYPE NAME");
  uint8_t type = 0;
  for (const auto& t : frame_types)
    if (w[1].text == t.word) type = t.type;
  if (type == 0) fail("\"%s\" is no frame type", w[1].text.c_str());
  if (bld.table.open) fail("a frame cannot stand inside a table section");
  FrameRecord* parent = nullptr;
  if (!bld.stack.empty()) {
    parent = bld.stack.back().frame;
    if (!frame_is_container(parent->type)) fail("only a container holds frames");
  } else if (bld.top) {
    fail("a frame file holds one top frame; this one stands beside it");
  }
  std::string name = to_cp866(w[2].text);
  FrameRecord* f = frame_create(parent, type, bytes(name), 0, 0, 0, 1, 10, 7);
  // New frames go after the container's current child: keep the last one current so that
  // the children stand in the order of the source.
  if (parent) parent->content.child = f;
  if (!bld.top) bld.top = f;
  bld.stack.push_back(OpenFrame{f, nullptr, src.line});
}

void close_frame() {
  OpenFrame of = bld.stack.back();
  FrameRecord* f = of.frame;
  if (frame_is_container(f->type)) {
    FrameRecord* first = frame_first_child(f);
    f->content.child = of.current ? of.current : first;
  }
  bld.stack.pop_back();
}

void set_value(const std::vector<Word>& w) {
  FrameRecord* f = cur_frame();
  if (w.size() != 2) fail("value wants one value");
  double x;
  if (!w[1].quoted && scan_number(w[1].text, &x)) {
    if (f->type != 2 && f->type != 3) fail("a number goes into a number frame");
    auto* d = static_cast<double*>(mem_alloc(sizeof(double)));
    *d = x;
    if (f->content.number) mem_free(f->content.number);
    f->content.number = d;
    f->type = 3;
  } else if (w[1].quoted) {
    if (f->type != 4) fail("a quoted string goes into a string frame");
    std::string s = to_cp866(w[1].text);
    if (f->content.string) mem_free(f->content.string);
    f->content.string = util_str_dup(bytes(s));
  } else {
    fail("\"%s\" is neither a number nor a quoted string", w[1].text.c_str());
  }
}

int16_t action_number(const std::string& word) {
  std::string cp = to_cp866(word);
  if (cp.size() > 2 && cp.front() == '{' && cp.back() == '}') {
    const PfKeyName* k = pf_key_name_find(bytes(cp) + 1, static_cast<int>(cp.size() - 2));
    if (!k) fail("%s is no key name", word.c_str());
    if (k->code >= 0) fail("%s: local key actions belong to special keys", word.c_str());
    return k->code;
  }
  for (const auto& e : event_names)
    if (cp == reinterpret_cast<const char*>(e.name)) return e.number;
  fail("\"%s\" is no event, group or key in braces", word.c_str());
}

void frame_directive(const std::string& line, const std::vector<Word>& w) {
  const std::string& d = w[0].text;
  FrameRecord* f = cur_frame();
  if (d == "at") {
    if (w.size() != 3) fail("at wants ROW COL");
    f->row = static_cast<int16_t>(int_word(w[1].text, -32768, 32767, "the row"));
    f->column = static_cast<int16_t>(int_word(w[2].text, -32768, 32767, "the column"));
  } else if (d == "size") {
    if (w.size() != 3) fail("size wants HEIGHT WIDTH");
    f->height = static_cast<uint8_t>(int_word(w[1].text, 0, 255, "the height"));
    f->width = static_cast<uint8_t>(int_word(w[2].text, 0, 255, "the width"));
  } else if (d == "colour" || d == "color") {
    if (w.size() != 2) fail("colour wants one attribute");
    f->colour = static_cast<uint8_t>(int_word(w[1].text, 0, 255, "the colour"));
  } else if (d == "border") {
    static const char* const kinds[] = {"none", "single", "double", "block"};
    int k = -1;
    for (int i = 0; i < 4; i++)
      if (w.size() == 2 && w[1].text == kinds[i]) k = i;
    if (k < 0) fail("border wants none, single, double or block");
    f->flags = static_cast<uint8_t>((f->flags & ~FRAME_BORDER) | k);
  } else if (d == "title" || d == "open" || d == "window") {
    if (w.size() != 1) fail("%s takes nothing after it", d.c_str());
    f->flags |= d == "title" ? FRAME_TITLE : d == "open" ? FRAME_OPEN : FRAME_OWN_WINDOW;
  } else if (d == "format") {
    if (w.size() < 2) fail("format wants a display format");
    f->display_format = static_cast<uint8_t>(constant_sum(words_from(w, 1), 255, "the format"));
  } else if (d == "value") {
    set_value(w);
  } else if (d == "current") {
    if (bld.stack.size() < 2) fail("the top frame is no container's child");
    bld.stack[bld.stack.size() - 2].current = f;
  } else if (d == "text") {
    if (f->type != 6 && f->type != 5) fail("only text and picture frames hold lines");
    if (w.size() != 1) fail("the lines of a text follow as | lines");
    start_lines(LINES_TEXT, f, "", 0);
  } else if (d == "formula") {
    if (f->type != 10) fail("only a formula frame holds a formula");
    start_lines(LINES_FORMULA_FRAME, f, line, offset_after(w, 1));
  } else if (d == "on") {
    if (w.size() < 2) fail("on wants an event or a key");
    int16_t n = action_number(w[1].text);
    start_lines(LINES_ACTION, f, line, offset_after(w, 2));
    bld.lines.action = n;
  } else if (d == "table") {
    cur_table();
    if (w.size() != 1) fail("table takes nothing after it");
    bld.table = TableSection{true, false, false};
  } else {
    fail("\"%s\" is no frame directive", d.c_str());
  }
}

// --- table section -----------------------------------------------------------------------------

std::vector<long> int_list(const std::vector<Word>& w, long lo, long hi, const char* what) {
  std::vector<long> v;
  for (size_t i = 1; i < w.size(); i++) v.push_back(int_word(w[i].text, lo, hi, what));
  if (v.empty()) fail("%s: at least one is wanted", what);
  return v;
}

TableCell* table_cell(TableHeader* t, CellAddr a, const std::string& word) {
  if (a.row >= t->rows || a.col >= t->cols)
    fail("cell %s lies outside the table's %d rows and %d columns (widths and heights or rows "
         "come first)", word.c_str(), t->rows, t->cols);
  return tbl_cell_at(t, a.row, a.col);
}

void cell_store(TableCell* c, const Word& item) {
  double x;
  if (!item.quoted && item.text == "-") return;
  if (item.quoted) {
    std::string s = to_cp866(item.text);
    tbl_cell_clear_value(c);
    c->value.string = util_str_dup(bytes(s));
    tbl_cell_set_kind(*c, 4);
  } else if (scan_number(item.text, &x)) {
    tbl_cell_clear_value(c);
    c->value.number = x;
    tbl_cell_set_kind(*c, 3);
  } else {
    fail("\"%s\" is neither a number, a quoted string nor -", item.text.c_str());
  }
}

// The junction named by its corner character (the double forms set the double bit) or by
// its number.
void parse_junction(const std::string& word, uint8_t* junction, bool* double_lines) {
  double x;
  if (scan_number(word, &x) && x >= 0 && x <= 11 && x == static_cast<int>(x)) {
    *junction = static_cast<uint8_t>(x);
    *double_lines = false;
    return;
  }
  std::string cp = to_cp866(word);
  if (cp.size() == 1) {
    for (uint8_t code = 2; code < 24; code++) {
      if (tbl_corner_char(code) == static_cast<uint8_t>(cp[0])) {
        *junction = static_cast<uint8_t>(code / 2);
        *double_lines = (code & 1) != 0;
        return;
      }
    }
  }
  fail("\"%s\" is no ruling corner (│ ├ ┌ └ ─ ┼ ┤ ┴ ┬ ┐ ┘, ║ ╠ ╔ ╚ ═ ╬ ╣ ╩ ╦ ╗ ╝) nor 0..11",
       word.c_str());
}

void table_grow(TableHeader* t, int16_t rows, int16_t cols) {
  int16_t want_rows = rows > 0 ? rows : (t->rows > 0 ? t->rows : 1);
  int16_t want_cols = cols > 0 ? cols : (t->cols > 0 ? t->cols : 1);
  if (want_rows < t->rows || want_cols < t->cols) fail("a table's size is given once");
  tbl_ensure_cell(t, static_cast<int16_t>(want_rows - 1), static_cast<int16_t>(want_cols - 1));
}

// The system's own recalculation of the table, stopped at the first formula that fails.
void recalculate(TableHeader* t) {
  uint8_t flags = t->flags;
  t->flags |= TBL_FLAG_STOP_ON_ERROR;
  ErrorCode code = err_catch([&] {
    tbl_recalc_range(t, 0, 0, static_cast<int16_t>(t->rows - 1), static_cast<int16_t>(t->cols - 1), true);
    stack_drop(1);
  });
  t->flags = flags;
  if (code == 0) return;
  uint8_t address[TBL_ADDRESS_SIZE];
  tbl_cell_address_text(address, t, tbl_view.calc_row, tbl_view.calc_col, false);
  fail("the formula of %s fails: error %d, %s", cp866_to_utf8(address).c_str(), static_cast<int>(code),
       cp866_to_utf8(err_message_text(code)).c_str());
}

void table_directive(const std::string& line, const std::vector<Word>& w) {
  const std::string& d = w[0].text;
  TableHeader* t = cur_table();
  if (d == "end") {
    bld.table.open = false;
  } else if (d == "flags") {
    if (w.size() < 2) fail("flags wants the table flags");
    t->flags = static_cast<uint8_t>(constant_sum(words_from(w, 1), 127, "the table flags"));
  } else if (d == "titles") {
    if (w.size() != 3) fail("titles wants ROWS COLS");
    t->title_rows = static_cast<int16_t>(int_word(w[1].text, 0, TBL_MAX_ROWS, "title rows"));
    t->title_cols = static_cast<int16_t>(int_word(w[2].text, 0, TBL_MAX_COLS, "title columns"));
    // The view starts with the first cell after the titles, and so does the cursor.
    t->first_row = t->cursor_row = t->anchor_row = t->title_rows;
    t->first_col = t->cursor_col = t->anchor_col = t->title_cols;
  } else if (d == "widths") {
    if (bld.table.cols_set) fail("the widths are given once");
    std::vector<long> v = int_list(w, 0, 255, "a column width");
    if (static_cast<long>(v.size()) > TBL_MAX_COLS) fail("more than %d columns", TBL_MAX_COLS);
    table_grow(t, 0, static_cast<int16_t>(v.size()));
    for (size_t i = 0; i < v.size(); i++) t->widths[i] = static_cast<uint8_t>(v[i]);
    bld.table.cols_set = true;
  } else if (d == "heights" || d == "rows") {
    if (bld.table.rows_set) fail("the rows are given once");
    std::vector<long> v;
    if (d == "rows") {
      if (w.size() != 2) fail("rows wants the number of rows");
      v.assign(static_cast<size_t>(int_word(w[1].text, 1, TBL_MAX_ROWS, "the number of rows")), 1);
    } else {
      v = int_list(w, 0, 255, "a row height");
      if (static_cast<long>(v.size()) > TBL_MAX_ROWS) fail("more than %d rows", TBL_MAX_ROWS);
    }
    table_grow(t, static_cast<int16_t>(v.size()), 0);
    for (size_t i = 0; i < v.size(); i++) t->heights[i] = static_cast<uint8_t>(v[i]);
    bld.table.rows_set = true;
  } else if (d == "cells") {
    if (w.size() < 3) fail("cells wants an address and values");
    CellRangeText r = parse_range(w[1].text);
    if (r.first.row != r.last.row || r.first.col != r.last.col) fail("cells starts at one cell");
    for (size_t i = 2; i < w.size(); i++) {
      CellAddr a{r.first.row, static_cast<int16_t>(r.first.col + (i - 2))};
      cell_store(table_cell(t, a, w[1].text), w[i]);
    }
  } else if (d == "cell") {
    if (w.size() < 3 || w[2].text != "=") fail("cell wants ADDR = FORMULA");
    CellRangeText r = parse_range(w[1].text);
    if (r.first.row != r.last.row || r.first.col != r.last.col) fail("cell names one cell");
    table_cell(t, r.first, w[1].text);
    start_lines(LINES_CELL, cur_frame(), line, offset_after(w, 3));
    bld.lines.cell = r.first;
  } else if (d == "format" || d == "rule") {
    if (w.size() < 3) fail("%s wants a range and a value", d.c_str());
    CellRangeText r = parse_range(w[1].text);
    uint8_t format = 0, junction = 0;
    bool double_lines = false;
    if (d == "format") {
      format = static_cast<uint8_t>(constant_sum(words_from(w, 2), 255, "the format"));
    } else {
      if (w.size() != 3) fail("rule wants a range and one corner");
      parse_junction(w[2].text, &junction, &double_lines);
    }
    table_cell(t, r.last, w[1].text);
    for (int16_t row = r.first.row; row <= r.last.row; row++)
      for (int16_t col = r.first.col; col <= r.last.col; col++) {
        TableCell* c = tbl_cell_at(t, row, col);
        if (d == "format") c->format = format;
        else tbl_cell_set_junction(*c, junction, double_lines);
      }
  } else if (d == "recalculate") {
    if (w.size() != 1) fail("recalculate takes nothing more");
    recalculate(t);
  } else {
    fail("\"%s\" is no table directive", d.c_str());
  }
}

// --- reading the source ------------------------------------------------------------------------

void source_line(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  if (first != std::string::npos && line[first] == '|') {
    if (bld.lines.kind == LINES_NONE) fail("a | line follows nothing that takes lines");
    size_t start = first + 1;
    if (start < line.size() && line[start] == ' ') start++;
    add_line(line, start);
    return;
  }
  std::vector<Word> w = split_words(line);
  if (w.empty()) return;
  finish_lines();
  const std::string& d = w[0].text;
  if (bld.table.open) {
    table_directive(line, w);
  } else if (d == "frame") {
    open_frame(w);
  } else if (d == "end") {
    if (w.size() != 1) fail("end takes nothing after it");
    if (bld.stack.empty()) fail("end without a frame");
    close_frame();
  } else {
    frame_directive(line, w);
  }
}

// path is opened, shown names it in the reports (the name as the user gave it).
FrameRecord* build_source(const char* path, const char* shown) {
  src = Source{shown, 0};
  bld = Builder{};
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "%s: %s\n", shown, std::strerror(errno));
    throw SourceError{};
  }
  std::string line;
  int c;
  bool eof = false;
  while (!eof) {
    line.clear();
    while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    eof = c == EOF;
    if (eof && line.empty()) break;
    src.line++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (src.line == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    ErrorCode code = err_catch([&] { source_line(line); });
    if (code != 0) {
      std::fclose(in);
      fail("the kernel refused this line (error %d)", static_cast<int>(code));
    }
  }
  std::fclose(in);
  src.line++;
  finish_lines();
  if (bld.table.open) fail("the table section is not closed");
  if (!bld.stack.empty()) fail_at(bld.stack.back().opened_at, 0, "this frame is not closed");
  if (!bld.top) fail("the source holds no frame");
  return bld.top;
}

}  // namespace

// --- the listing -------------------------------------------------------------------------------
// One line per fact, in a fixed order, so that two trees are the same exactly when their
// listings are: the tree built from a source and the tree its frame file reads back as.

namespace {

void list_text(const char* indent, const uint8_t* s) {
  std::printf("%s\"%s\"\n", indent, cp866_to_utf8(s).c_str());
}

void list_formula(const char* indent, const uint8_t* f, int row, int column) {
  if (!f) {
    std::printf("%snone\n", indent);
    return;
  }
  if (f[0] == TXT_KIND) {
    std::printf("%sformula text (not compiled)\n", indent);
    return;
  }
  const uint8_t* end = f + mem_block_size(f);
  std::string code;
  char hex[8];
  for (const uint8_t* p = f + 1; p && p < end && *p != BC_END;) {
    size_t n = bc_item_length(p, end);
    if (n == 0) {
      code += " <broken>";
      break;
    }
    if (*p == BC_HEAP_STRING) {
      const uint8_t* s = bc_item_heap_string(p);
      code += " \"" + (s ? cp866_to_utf8(s) : std::string("<none>")) + "\"";
    } else {
      for (size_t i = 0; i < n; i++) {
        std::snprintf(hex, sizeof hex, i ? "%02X" : " %02X", p[i]);
        code += hex;
      }
    }
    p += n;
  }
  std::printf("%scode%s\n", indent, code.c_str());
  // The source as the printer gives it back, for the reader of the listing.
  TextObject* t = txt_new(nullptr);
  if (err_catch([&] { formula_print(f, t, row, column); }) == 0) {
    txt_move(t, -32767);
    for (TextLine* l = t->line_at; l; l = l->next)
      std::printf("%s| %s%s\n", indent, std::string(l->indent, ' ').c_str(),
                  cp866_to_utf8(txt_line_text(l)).c_str());
    txt_free(t);
  }
}

void list_text_object(const char* indent, TextObject* t) {
  std::printf("%stext flags=%02X page=%d width=%d block=%d column=%d row=%d line=%d lines=%d "
              "extent=%d attr=%02X end=%d offset=%d margins=%d,%d indent=%d spacing=%d first=%d\n",
              indent, t->flags, t->page_length, t->text_width, t->block_mode, t->column,
              t->window_row, t->cursor_line, t->line_count, t->block_extent, t->typing_attr,
              t->block_end_column, t->horizontal_offset, t->left_margin, t->right_margin,
              t->indent, t->line_spacing, t->first_page);
  int home = t->cursor_line;
  txt_move(t, -32767);
  for (TextLine* l = t->line_at; l; l = l->next)
    std::printf("%s| %d \"%s\"\n", indent, l->indent, cp866_to_utf8(txt_line_text(l)).c_str());
  txt_goto_line(t, home);
}

void list_table(const char* indent, TableHeader* t) {
  std::printf("%stable flags=%02X marking=%d changed=%d titles=%d,%d first=%d,%d size=%d,%d "
              "cursor=%d,%d anchor=%d,%d\n",
              indent, t->flags, t->marking, t->changed, t->title_rows, t->title_cols,
              t->first_row, t->first_col, t->rows, t->cols, t->cursor_row, t->cursor_col,
              t->anchor_row, t->anchor_col);
  std::printf("%swidths", indent);
  for (int16_t c = 0; c < t->cols; c++) std::printf(" %d", t->widths[c]);
  std::printf("\n%sheights", indent);
  for (int16_t r = 0; r < t->rows; r++) std::printf(" %d", t->heights[r]);
  std::printf("\n");
  std::string inner = std::string(indent) + "    ";
  for (int16_t r = 0; r < t->rows; r++)
    for (int16_t c = 0; c < t->cols; c++) {
      TableCell* cell = tbl_cell_at(t, r, c);
      uint8_t addr[TBL_ADDRESS_SIZE];
      tbl_cell_address_text(addr, t, r, c, false);
      std::printf("%s  cell %s border=%02X format=%02X", indent, cp866_to_utf8(addr).c_str(),
                  cell->kind_border, cell->format);
      uint8_t kind = tbl_cell_kind(*cell);
      if (kind == 3) {
        char num[NUM_TEXT_MAX];
        num_format15(cell->value.number, num);
        std::printf(" number %s", num);
      } else if (kind == 4) {
        std::printf(" string \"%s\"", cp866_to_utf8(cell->value.string).c_str());
      }
      std::printf("\n");
      if (kind == 5 || kind == 6) list_text_object(inner.c_str(), cell->value.text);
      if (cell->formula) list_formula(inner.c_str(), cell->formula, r, c);
    }
}

void list_frame(FrameRecord* f, int depth) {
  std::string pad(static_cast<size_t>(depth) * 2, ' ');
  std::string inner = pad + "  ";
  std::printf("%sframe \"%s\" type=%d flags=%02X format=%02X colour=%02X at %d %d size %d %d "
              "scroll %d %d\n",
              pad.c_str(), f->name ? cp866_to_utf8(f->name).c_str() : "", f->type,
              f->flags & 0x7F, f->display_format, f->colour, f->row, f->column, f->height,
              f->width, f->scroll_v, f->scroll_h);
  for (FrameActionNode* a = f->actions; a; a = a->next) {
    if (a->number >= 30) continue;
    std::printf("%saction %d\n", inner.c_str(), a->number);
    list_formula((inner + "  ").c_str(), static_cast<const uint8_t*>(a->value), -1, -1);
  }
  switch (f->type) {
    case 3: {
      char num[NUM_TEXT_MAX];
      num_format15(*f->content.number, num);
      std::printf("%snumber %s\n", inner.c_str(), num);
      break;
    }
    case 4:
      if (f->content.string) list_text((inner + "string ").c_str(), f->content.string);
      break;
    case 5:
    case 6: list_text_object(inner.c_str(), f->content.text); break;
    case 10:
      std::printf("%sformula\n", inner.c_str());
      list_formula((inner + "  ").c_str(), f->content.formula, -1, -1);
      break;
    case 11: list_table(inner.c_str(), f->content.table); break;
    case 9:
    case 12: {
      FrameRecord* cur = f->content.child;
      if (cur) std::printf("%scurrent \"%s\"\n", inner.c_str(), cp866_to_utf8(cur->name).c_str());
      for (FrameRecord* c = frame_first_child(f); c; c = c->next) list_frame(c, depth + 1);
      break;
    }
    default: break;
  }
}

// --- the program -------------------------------------------------------------------------------

int usage() {
  std::fprintf(stderr,
               "usage: vrlmake SOURCE OUTPUT.VRL   build a frame file from a frame source\n"
               "       vrlmake -l SOURCE           list the tree a source builds\n"
               "       vrlmake -r FILE.VRL         list the tree a frame file reads back as\n");
  return 2;
}

// Frame files are DOS names of drive C:, the file's directory (the current one for a bare name):
// a frame file is looked for there only, never along the search path, whatever the environment
// says. Returns the file's last component.
std::string kernel_start(const char* frame_file = nullptr) {
  std::string base, dir;
  if (frame_file) {
    base = frame_file;
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) {
      dir = slash == 0 ? "/" : base.substr(0, slash);
      base = base.substr(slash + 1);
    }
  }
  pf_setting_override("VOR_DRIVE_C", dir.empty() ? nullptr : dir.c_str());
  pf_setting_override("VOR_PATH", "");
  pf_drives_init();
  pf_clock_init();
  pf_mem_init(1024u * 1024u);
  mem_reset();
  err_reset();
  ctrl_reset();
  frame_state_reset();
  txt_state_reset();
  disk_reset();
  vo_disk_init();
  vo_tbl_init();
  tbl_view_reset();
  return base;
}

// The DOS name of a file in the current directory, in CP866.
std::string dos_name(const std::string& base) {
  std::string cp;
  if (utf8_to_cp866(base.data(), base.size(), cp) != 0) {
    std::fprintf(stderr, "%s: a name with characters a DOS name cannot hold\n", base.c_str());
    throw SourceError{};
  }
  return cp;
}

int build(const char* source, const char* output) {
  std::string base = kernel_start(output);
  FrameRecord* top = build_source(source, source);
  std::string name = dos_name(base);
  ErrorCode code = err_catch([&] { frame_file_write(bytes(name), top); });
  if (code != 0) {
    std::fprintf(stderr, "%s: the frame file cannot be written (error %d: %s)\n", output,
                 static_cast<int>(code), cp866_to_utf8(err_message_text(code)).c_str());
    return 1;
  }
  return 0;
}

int list_source(const char* source) {
  kernel_start();
  FrameRecord* top = build_source(source, source);
  list_frame(top, 0);
  return 0;
}

int list_file(const char* path) {
  std::string base = kernel_start(path);
  FrameRecord* root = frame_create(nullptr, 12, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
  frame_state.root_frame = frame_state.current_container = frame_state.scope_frame = root;
  std::string name = dos_name(base);
  FrameRecord* f = nullptr;
  ErrorCode code = err_catch([&] { f = frame_file_read(bytes(name), root, false); });
  if (code != 0) {
    std::fprintf(stderr, "%s: the frame file cannot be read (error %d: %s)\n", path,
                 static_cast<int>(code), cp866_to_utf8(err_message_text(code)).c_str());
    return 1;
  }
  if (!f) {
    std::fprintf(stderr, "%s: no such file\n", path);
    return 1;
  }
  list_frame(f, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "-l") == 0) return list_source(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "-r") == 0) return list_file(argv[2]);
    if (argc == 3 && argv[1][0] != '-') return build(argv[1], argv[2]);
  } catch (const SourceError&) {
    return 1;
  } catch (const VorError& e) {
    std::fprintf(stderr, "vrlmake: error %d\n", static_cast<int>(e.code));
    return 1;
  }
  return usage();
}
