// VS_COMP: the formula compiler (source text -> postfix bytecode with its layout items), the
// formula printer (bytecode -> the source as typed), the conversions between a formula value's
// text and compiled forms, and freeing formulas. Called by frames, actions, table cells, the
// key loops, the table editor and the frame file.
#include "kernel/vs_comp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_decode.h"
#include "kernel/vs_keyword.h"
#include "platform/pf_cp866.h"
#include "platform/pf_num.h"

CompLimits comp_limits = COMP_LIMITS_RUNTIME;

namespace {

constexpr ErrorCode COMP_ERR_BRACKETS = 2;
constexpr ErrorCode COMP_ERR_STRING = 3;
constexpr ErrorCode COMP_ERR_ARGUMENT = 4;
constexpr ErrorCode COMP_ERR_OPERATION = 5;
constexpr ErrorCode COMP_ERR_TOO_LONG = 6;
constexpr ErrorCode COMP_ERR_STACK = 8;

constexpr uint8_t LF = 10;
constexpr int PRIO_PREFIX = 13;

// Priorities of the operator stack (higher binds tighter); prefix items, layout items and
// operations are 13.
uint8_t item_priority(uint8_t code) {
  switch (code) {
    case BC_OPEN: case BC_CLOSE: return 1;
    case BC_LAZY: return 2;
    case BC_COMMA: return 3;
    case BC_SEQ: return 4;
    case BC_OR: return 5;
    case BC_AND: return 6;
    case BC_EQ: case BC_NE: case BC_LE: case BC_LT: case BC_GE: case BC_GT: return 8;
    case BC_CONCAT: case BC_ADD: case BC_SUB: return 9;
    case BC_MUL: case BC_DIV: return 10;
    case BC_POW: return 11;
    case BC_RANGE: return 12;
    default: return PRIO_PREFIX;
  }
}

bool is_break(uint8_t c) { return c == BC_BREAK_AFTER || c == BC_BREAK_BEFORE; }
bool is_layout(uint8_t c) { return c == BC_BLANK_AFTER || c == BC_BLANK_BEFORE || is_break(c); }
bool is_operation(uint8_t c) { return c >= 1 && c <= BC_OP_LAST; }
bool is_binary(uint8_t c) {
  return (c >= BC_COMMA && c <= BC_AND) || (c >= BC_EQ && c <= BC_POW) || c == BC_RANGE;
}
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Texts of the items 185..211: brackets, operators and the layout items.
const char* const operator_text[BC_RANGE - BC_OPEN + 1] = {
    "(", ")", "", ",", ";", "|", "&", "~", "=", "#", "<=", "<", ">=", ">",
    "&&", "+", "-", "*", "/", "^", "-", "+", " ", " ", "", "", ":"};

const uint8_t* text_of_operator(uint8_t c) {
  return reinterpret_cast<const uint8_t*>(operator_text[c - BC_OPEN]);
}

// Name of an operation item; opcodes that no operation has any more print as deleted.
const uint8_t* text_of_operation(uint8_t c) {
  const uint8_t* name = is_operation(c) ? keyword_op_name(c) : nullptr;
  return name ? name : "<УНИЧТОЖЕНА>"_cp;
}

const char* const UNKNOWN_TEXT = "<??" "?>";

// Column letters and row number of a cell reference item for the cell base; false when the
// cell lies outside every table (no letters can name it).
bool cell_reference_text(const uint8_t* item, int base_row, int base_col, uint8_t* out) {
  uint8_t code = item[0];
  bool row_rel = code == BC_CELL_ROW_REL || code == BC_CELL_REL;
  bool col_rel = code == BC_CELL_COL_REL || code == BC_CELL_REL;
  int row = bc_get_i16(item + 1) + (row_rel ? base_row : 0);
  int col = bc_get_i16(item + 3) + (col_rel ? base_col : 0);
  if (row < 0 || row > 32766 || col < 0 || col >= 32 + 32 * 32) return false;
  size_t n = 0;
  if (!col_rel) out[n++] = '!';
  if (col < 32) {
    out[n++] = static_cast<uint8_t>(0x80 + col);
  } else {
    out[n++] = static_cast<uint8_t>(0x80 + col / 32 - 1);
    out[n++] = static_cast<uint8_t>(0x80 + col % 32);
  }
  if (!row_rel) out[n++] = '!';
  std::snprintf(reinterpret_cast<char*>(out + n), 8, "%d", row + 1);
  return true;
}

// Text of a number literal: 15 significant digits; a stored infinity or NaN (a damaged
// formula) prints as a mark that does not compile again.
void number_text(double v, uint8_t* out) {
  if (std::isfinite(v)) num_format15(v, reinterpret_cast<char*>(out));
  else std::strcpy(reinterpret_cast<char*>(out), UNKNOWN_TEXT);
}

int clamp_base(int v) { return v < 0 ? 0 : (v > 32767 ? 32767 : v); }

// --- compiler state -------------------------------------------------------------------------

enum EntryKind : uint8_t {
  ENTRY_ITEM,    // an operator, layout item or operation waiting to be emitted
  ENTRY_OPEN,    // a ( mark
  ENTRY_LAZY,    // a lazy argument mark (above its position entry and ( mark)
  ENTRY_POS,     // code position of a lazy argument's distance word
  ENTRY_INDENT,  // indentation byte under a line-break item
};
struct CompEntry {
  uint8_t kind;
  uint8_t priority;
  uint16_t value;
};
constexpr int OP_STACK_MAX = 100;
constexpr int IDENT_MAX = 255;  // identifiers and string literals, NUL not counted

struct CompState {
  TextObject* text;
  const uint8_t* line;  // characters of the text cursor's line
  int len, pos;         // its length; the position of the current character
  int indent;           // the current line's indentation
  uint8_t ch;           // current character: LF at a line end, 0 at the end of the text
  uint8_t code[COMP_BUFFER_SIZE];
  size_t wpos;
  CompEntry stack[OP_STACK_MAX];
  int sp;
  uint8_t ident[IDENT_MAX + 1];
  int base_row, base_col;  // clamped to 0 or more
  bool in_cell;
  bool just_opened;        // right after a (: only then is ) an empty argument list
  bool need_open;          // an operation's name was read: its ( must follow
};
CompState cs;

const uint8_t empty_line[1] = {0};

// --- reading characters -----------------------------------------------------------------------

void load_char() {
  if (cs.pos < cs.len) cs.ch = cs.line[cs.pos];
  else cs.ch = (cs.text->line_at && cs.text->line_at->next) ? LF : 0;
}

void load_line() {
  TextLine* l = cs.text->line_at;
  cs.line = l ? txt_line_text(l) : empty_line;
  cs.len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(cs.line)));
  cs.pos = 0;
  cs.indent = l ? l->indent : 0;
  load_char();
}

// The character after the current one; a line end moves the text cursor to the next line.
// The cursor stays on a line until its end has been passed, so an error seen at a line end
// is reported above that line.
void comp_next_char() {
  if (cs.pos < cs.len) {
    cs.pos++;
    load_char();
  } else if (cs.ch == LF) {
    txt_next(cs.text);
    load_line();
  }
}

// Indentation of the line that a line feed leads to.
int lf_indent() {
  if (cs.pos < cs.len) return 0;  // a line feed byte inside a line
  TextLine* next = cs.text->line_at ? cs.text->line_at->next : nullptr;
  return next ? next->indent : 0;
}

void comp_rewind(int pos) {
  cs.pos = pos;
  load_char();
}

uint8_t peek_char(int k) { return cs.pos + k < cs.len ? cs.line[cs.pos + k] : 0; }

bool is_ident_start(uint8_t c) {
  return c == '_' || c == '{' || c == '}' || (c != 0 && c != LF && util_str_char_is_letter(c));
}
bool is_ident_char(uint8_t c) { return is_ident_start(c) || is_digit(c); }

// Error lines of an earlier compilation go first; true when a line with content is left.
bool remove_error_lines(TextObject* t) {
  txt_move(t, -32767);
  bool content = false;
  while (t->line_at) {
    const uint8_t* s = txt_line_text(t->line_at);
    if (s[0] == '?') {
      txt_cut_lines(t, 1, nullptr);
      continue;
    }
    if (s[0]) content = true;
    txt_next(t);
  }
  txt_move(t, -32767);
  return content;
}

// --- emitting ---------------------------------------------------------------------------------

// The room of the code under the current setting, never more than the buffer holds.
size_t code_room() {
  size_t room = comp_code_room(comp_limits);
  return room < COMP_BUFFER_SIZE ? room : COMP_BUFFER_SIZE;
}

void require_room(size_t n) {
  size_t limit = comp_limits.code_buffer_limit;
  bool fits = comp_limits.emit_whole_item ? cs.wpos + n < limit : cs.wpos < limit;
  // The room's end bounds every write, with a byte left for the end item.
  if (!fits || cs.wpos + n >= code_room()) err_raise(COMP_ERR_TOO_LONG);
}

void patch_distance(uint16_t word_pos) {
  bc_put_u16(cs.code + word_pos, static_cast<uint16_t>(cs.wpos - word_pos));
}

// --- the operator stack -----------------------------------------------------------------------

void push_raw(uint8_t kind, uint8_t priority, size_t value) {
  if (cs.sp >= OP_STACK_MAX) err_raise(COMP_ERR_STACK);
  cs.stack[cs.sp++] = CompEntry{kind, priority, static_cast<uint16_t>(value)};
}

CompEntry& top_entry() { return cs.stack[cs.sp - 1]; }

// Pops the top item and emits it; a line break takes its indentation byte along.
void emit_top() {
  uint8_t code = static_cast<uint8_t>(cs.stack[--cs.sp].value);
  comp_emit_byte(code);
  if (is_break(code)) {
    err_assert(cs.sp > 0 && top_entry().kind == ENTRY_INDENT, "VS_COMP", 20);
    comp_emit_byte(static_cast<uint8_t>(cs.stack[--cs.sp].value));
  }
}

void push_operator(uint8_t code, int indent = 0) {
  cs.just_opened = false;
  int p = item_priority(code);
  if (cs.sp + (is_break(code) ? 2 : 1) > OP_STACK_MAX) err_raise(COMP_ERR_STACK);
  for (;;) {
    if (cs.sp == 0) err_raise(COMP_ERR_BRACKETS);
    const CompEntry& top = top_entry();
    if (top.kind != ENTRY_ITEM) break;
    if (p == PRIO_PREFIX ? top.priority <= p : top.priority < p) break;
    emit_top();
  }
  if (code == BC_COMMA && top_entry().kind == ENTRY_LAZY) {
    // The comma ends one lazy argument and starts the next.
    err_assert(cs.sp >= 2 && cs.stack[cs.sp - 2].kind == ENTRY_POS, "VS_COMP", 30);
    CompEntry& word = cs.stack[cs.sp - 2];
    patch_distance(word.value);
    comp_emit_byte(BC_LAZY);
    word.value = static_cast<uint16_t>(cs.wpos);
    comp_emit_word(0);
  }
  if (is_break(code)) push_raw(ENTRY_INDENT, 0, static_cast<size_t>(indent));
  push_raw(ENTRY_ITEM, static_cast<uint8_t>(p), code);
}

// Emits everything down to the nearest ( mark and removes it; lazy marks on the way get
// their distance words.
void pop_to_open() {
  for (;;) {
    if (cs.sp == 0) err_raise(COMP_ERR_BRACKETS);
    CompEntry& top = top_entry();
    if (top.kind == ENTRY_OPEN) {
      cs.sp--;
      return;
    }
    if (top.kind == ENTRY_LAZY) {
      cs.sp--;
      err_assert(cs.sp > 0 && top_entry().kind == ENTRY_POS, "VS_COMP", 40);
      patch_distance(cs.stack[--cs.sp].value);
      err_assert(cs.sp > 0 && top_entry().kind == ENTRY_OPEN, "VS_COMP", 60);
      continue;
    }
    err_assert(top.kind == ENTRY_ITEM, "VS_COMP", 50);
    emit_top();
  }
}

// The entry below index i, layout skipped, is an operation (a call's owner).
bool operation_below(int i) {
  for (int j = i - 1; j >= 0; j--) {
    const CompEntry& e = cs.stack[j];
    if (e.kind == ENTRY_INDENT || (e.kind == ENTRY_ITEM && is_layout(static_cast<uint8_t>(e.value))))
      continue;
    return e.kind == ENTRY_ITEM && is_operation(static_cast<uint8_t>(e.value));
  }
  return false;
}

// A comma belongs to the argument list of an operation, a call or a special form.
void check_comma() {
  for (int i = cs.sp - 1; i > 0; i--) {  // entry 0 is the formula's own bracket
    uint8_t k = cs.stack[i].kind;
    if (k == ENTRY_LAZY) return;
    if (k == ENTRY_OPEN) {
      if (!operation_below(i)) err_raise(COMP_ERR_ARGUMENT);
      return;
    }
  }
  err_raise(COMP_ERR_ARGUMENT);
}

// --- operands ---------------------------------------------------------------------------------

void read_ident() {
  int n = 0;
  while (is_ident_char(cs.ch)) {
    if (n == IDENT_MAX) err_raise(COMP_ERR_ARGUMENT);
    cs.ident[n++] = cs.ch;
    comp_next_char();
  }
  cs.ident[n] = 0;
}

bool is_exponent_letter(uint8_t c) { return c == 'e' || c == 'E' || c == 0xA5 || c == 0x85; }

// Digits, an optional point with digits and an optional exponent, read exactly through the
// system's number scanner (the exponent letter may be Cyrillic). An exponent letter without
// digits is not part of the number.
void read_number() {
  uint8_t buf[TXT_PACK_SIZE];
  size_t n = 0;
  int i = cs.pos;
  bool real = false;
  auto copy = [&](uint8_t c) {
    if (n + 1 >= sizeof buf) err_raise(COMP_ERR_ARGUMENT);
    buf[n++] = c;
  };
  while (i < cs.len && is_digit(cs.line[i])) copy(cs.line[i++]);
  if (i < cs.len && cs.line[i] == '.') {
    real = true;
    copy(cs.line[i++]);
    while (i < cs.len && is_digit(cs.line[i])) copy(cs.line[i++]);
  }
  if (i < cs.len && is_exponent_letter(cs.line[i])) {
    int j = i + 1;
    if (j < cs.len && (cs.line[j] == '+' || cs.line[j] == '-')) j++;
    if (j < cs.len && is_digit(cs.line[j])) {
      real = true;
      copy('e');
      for (int k = i + 1; k < j; k++) copy(cs.line[k]);
      while (j < cs.len && is_digit(cs.line[j])) copy(cs.line[j++]);
      i = j;
    }
  }
  NumScan r = num_scan(buf, n);
  // A literal beyond the doubles would reach the printer as an infinity.
  if (r.used != n || r.out_of_range || !std::isfinite(r.value)) err_raise(COMP_ERR_ARGUMENT);
  comp_rewind(i);
  if (!real && r.value <= 32767) {
    comp_emit_byte(BC_INTEGER);
    comp_emit_word(static_cast<uint16_t>(static_cast<int>(r.value)));
  } else {
    comp_emit_double(r.value);
  }
}

// Up to the same quote on the same line; no escapes.
void read_string() {
  uint8_t quote = cs.ch;
  comp_next_char();
  int n = 0;
  while (cs.ch != quote) {
    // The literal must fit the identifier buffer, as the code buffer's bound assumes.
    if (cs.ch == LF || cs.ch == 0 || n == IDENT_MAX) err_raise(COMP_ERR_STRING);
    cs.ident[n++] = cs.ch;
    comp_next_char();
  }
  cs.ident[n] = 0;
  comp_next_char();
  if (quote == '"') {
    comp_emit_byte(BC_HEAP_STRING);
    comp_emit_heap_string(cs.ident);
  } else {
    comp_emit_byte(BC_INLINE_STRING);
    comp_emit_string(cs.ident);
  }
}

// Column of a Cyrillic column letter А..Я in either case, or -1.
int column_letter(uint8_t c) {
  uint8_t u = util_str_char_upper(c);
  return u >= 0x80 && u <= 0x9F ? u - 0x80 : -1;
}

// [!]letter[letter][!]digits not followed by an identifier character; otherwise nothing is
// taken and the reading stays where it was.
bool try_cell_reference() {
  const uint8_t* s = cs.line;
  int i = cs.pos;
  bool abs_col = false, abs_row = false;
  if (i < cs.len && s[i] == '!') {
    abs_col = true;
    i++;
  }
  int a = i < cs.len ? column_letter(s[i]) : -1;
  if (a < 0) return false;
  i++;
  int col = a;
  int b = i < cs.len ? column_letter(s[i]) : -1;
  if (b >= 0) {
    col = 32 + 32 * a + b;
    i++;
  }
  if (i < cs.len && s[i] == '!') {
    abs_row = true;
    i++;
  }
  if (!(i < cs.len && is_digit(s[i]))) return false;
  int digits_at = i;
  long row = 0;
  while (i < cs.len && is_digit(s[i])) {
    if (row <= 32767) row = row * 10 + (s[i] - '0');
    i++;
  }
  if (i < cs.len && is_ident_char(s[i])) return false;
  // Row 0 names no cell; a row past the 16-bit word could not be stored.
  if (row == 0 || row > 32767) {
    comp_rewind(digits_at);
    err_raise(COMP_ERR_ARGUMENT);
  }
  comp_rewind(i);
  int r = static_cast<int>(row) - 1;
  uint8_t item = BC_CELL_ABS;
  if (cs.in_cell) {
    if (!abs_row) r -= cs.base_row;
    if (!abs_col) col -= cs.base_col;
    item = abs_row ? (abs_col ? BC_CELL_ABS : BC_CELL_COL_REL)
                   : (abs_col ? BC_CELL_ROW_REL : BC_CELL_REL);
  }
  comp_emit_byte(item);
  comp_emit_word(static_cast<uint16_t>(r));
  comp_emit_word(static_cast<uint16_t>(col));
  return true;
}

// The name of a special form was read: its layout up to the ( and the first lazy argument.
void start_special_form(uint8_t op) {
  cs.just_opened = false;
  comp_emit_byte(op);
  while (cs.ch != '(') {
    if (cs.ch == LF) {
      int indent = lf_indent();
      comp_emit_byte(BC_BREAK_AFTER);
      comp_emit_byte(static_cast<uint8_t>(indent));
    } else if (cs.ch == ' ') {
      comp_emit_byte(BC_BLANK_AFTER);
    } else {
      err_raise(COMP_ERR_OPERATION);
    }
    comp_next_char();
  }
  comp_emit_byte(BC_OPEN);
  comp_emit_byte(BC_LAZY);
  if (cs.sp + 3 > OP_STACK_MAX) err_raise(COMP_ERR_STACK);
  push_raw(ENTRY_OPEN, 1, 0);
  push_raw(ENTRY_POS, 0, cs.wpos);
  push_raw(ENTRY_LAZY, 2, 0);
  comp_emit_word(0);
  comp_next_char();
}

void operand_prefix() {
  for (;;) {
    uint8_t c = cs.ch;
    // An operation's name must be followed by its argument list (layout may stand between).
    if (cs.need_open && c != '(' && c != ' ' && c != LF) err_raise(COMP_ERR_OPERATION);
    if (c == 0) err_raise(COMP_ERR_ARGUMENT);
    if (c == '(') {
      cs.need_open = false;
      comp_emit_byte(BC_OPEN);
      push_raw(ENTRY_OPEN, 1, 0);
      cs.just_opened = true;
    } else if (c == LF) {
      push_operator(BC_BREAK_BEFORE, lf_indent());
    } else if (c == ' ') {
      push_operator(BC_BLANK_BEFORE);
    } else if (c == '+') {
      push_operator(BC_PLUS);
    } else if (c == '-') {
      push_operator(BC_NEG);
    } else if (c == '~') {
      push_operator(BC_NOT);
    } else if (is_ident_start(c)) {
      int start = cs.pos;
      read_ident();
      int k = keyword_lookup(cs.ident);
      if (k < 0 || keyword_table[k].opcode == 0) {
        comp_rewind(start);  // a constant or a name: an operand
        return;
      }
      uint8_t op = keyword_table[k].opcode;
      if (keyword_table[k].second == 1) {
        start_special_form(op);
      } else {
        push_operator(op);
        cs.need_open = true;
      }
      continue;
    } else {
      return;
    }
    comp_next_char();
  }
}

void primary_operand() {
  uint8_t c = cs.ch;
  if (c == 0) err_raise(COMP_ERR_ARGUMENT);
  if (c == ')' && cs.just_opened) {
    comp_emit_byte(BC_EMPTY_ARGS);
    if (!(cs.sp > 0 && top_entry().kind == ENTRY_OPEN && operation_below(cs.sp - 1)))
      err_raise(COMP_ERR_ARGUMENT);
    return;
  }
  if (is_digit(c)) {
    read_number();
    return;
  }
  if (c == '"' || c == '\'') {
    read_string();
    return;
  }
  if (try_cell_reference()) return;
  if (!is_ident_start(c)) err_raise(COMP_ERR_ARGUMENT);
  read_ident();
  int k = keyword_lookup(cs.ident);
  if (k >= 0) {
    err_assert(keyword_table[k].opcode == 0, "VS_COMP", 70);
    comp_emit_byte(BC_CONSTANT);
    comp_emit_word(static_cast<uint16_t>(k));
    return;
  }
  comp_emit_byte(BC_NAME);
  comp_emit_string(cs.ident);
  while (cs.ch == '.') {
    comp_next_char();
    if (!is_ident_start(cs.ch)) err_raise(COMP_ERR_ARGUMENT);
    read_ident();
    comp_emit_byte(BC_MEMBER);
    comp_emit_string(cs.ident);
  }
}

void postfix_layout() {
  for (;;) {
    if (cs.ch == LF) {
      push_operator(BC_BREAK_AFTER, lf_indent());
    } else if (cs.ch == ' ') {
      push_operator(BC_BLANK_AFTER);
    } else if (cs.ch == ')') {
      pop_to_open();
      comp_emit_byte(BC_CLOSE);
    } else {
      return;
    }
    comp_next_char();
  }
}

// The operator after an operand; false at the end of the text.
bool read_operator() {
  uint8_t c = cs.ch;
  if (c == 0) return false;
  uint8_t code;
  int length = 1;
  switch (c) {
    case '(':  // the operand is called as a function
      comp_emit_byte(BC_OPEN);
      push_operator(BC_CALL);
      push_raw(ENTRY_OPEN, 1, 0);
      cs.just_opened = true;
      comp_next_char();
      return true;
    case ',': check_comma(); code = BC_COMMA; break;
    case '#': code = BC_NE; break;
    case '&':
      if (peek_char(1) == '&') {
        code = BC_CONCAT;
        length = 2;
      } else {
        code = BC_AND;
      }
      break;
    case '*': code = BC_MUL; break;
    case '+': code = BC_ADD; break;
    case '-': code = BC_SUB; break;
    case '/': code = BC_DIV; break;
    case ':': code = BC_RANGE; break;
    case ';': code = BC_SEQ; break;
    case '<':
    case '>':
      if (peek_char(1) == '=') {
        code = c == '<' ? BC_LE : BC_GE;
        length = 2;
      } else {
        code = c == '<' ? BC_LT : BC_GT;
      }
      break;
    case '=': code = BC_EQ; break;
    case '^': code = BC_POW; break;
    case '|': code = BC_OR; break;
    default: err_raise(COMP_ERR_OPERATION);
  }
  push_operator(code);
  for (int i = 0; i < length; i++) comp_next_char();
  return true;
}

void compile_body() {
  push_raw(ENTRY_OPEN, 1, 0);
  for (int i = 0; i < cs.indent; i++) push_operator(BC_BLANK_BEFORE);
  do {
    operand_prefix();
    primary_operand();
    postfix_layout();
  } while (read_operator());
}

// The code ends, is checked item by item and becomes a formula object.
uint8_t* compile_finish() {
  pop_to_open();
  if (cs.sp != 0) err_raise(COMP_ERR_BRACKETS);
  size_t end_max = comp_limits.code_end_max ? comp_limits.code_end_max : code_room();
  if (cs.wpos >= end_max || cs.wpos >= code_room()) err_raise(COMP_ERR_TOO_LONG);
  cs.code[cs.wpos] = BC_END;
  const uint8_t* end = cs.code + cs.wpos;
  int count = 0;
  for (const uint8_t* p = cs.code; p < end;) {
    size_t n = bc_item_length(p, end);
    err_assert(n != 0, "VS_COMP", 80);
    p += n;
    if (++count > comp_limits.item_count_max || static_cast<size_t>(p - cs.code) > end_max)
      err_raise(COMP_ERR_TOO_LONG);
  }
  auto f = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(cs.wpos + 2)));
  f[0] = VT_FORMULA;
  std::memcpy(f + 1, cs.code, cs.wpos + 1);
  return f;
}

// The message of a failed compilation as a line above the line where reading stopped, under
// the character it stopped at. Every such line begins "? ", so the next compilation removes
// it, also for the messages that do not (memory, stack, traps).
void insert_error_line(ErrorCode code) {
  const uint8_t* msg = err_message_text(code);
  uint8_t line[128];
  size_t n = 0;
  if (!(msg[0] == '?' && msg[1] == ' ')) {
    line[n++] = '?';
    line[n++] = ' ';
  }
  for (size_t i = 0; msg[i] && n + 1 < sizeof line; i++) line[n++] = msg[i];
  line[n] = 0;
  int indent = cs.indent + cs.pos;
  txt_insert_line(cs.text, indent > 255 ? 255 : indent, line);
}

}  // namespace

// --- emit steps -------------------------------------------------------------------------------

void comp_emit_byte(uint8_t b) {
  require_room(1);
  cs.code[cs.wpos++] = b;
}

void comp_emit_word(uint16_t w) {
  require_room(2);
  bc_put_u16(cs.code + cs.wpos, w);
  cs.wpos += 2;
}

void comp_emit_double(double v) {
  require_room(9);
  cs.code[cs.wpos] = BC_NUMBER;
  bc_put_f64(cs.code + cs.wpos + 1, v);
  cs.wpos += 9;
}

void comp_emit_string(const uint8_t* s) {
  size_t n = std::strlen(reinterpret_cast<const char*>(s)) + 1;
  require_room(n);
  std::memcpy(cs.code + cs.wpos, s, n);
  cs.wpos += n;
}

// The handle is written only once the copy is registered: a compilation stopped before has
// an unfinished item, which the clean-up walk does not reach.
void comp_emit_heap_string(const uint8_t* s) {
  require_room(4);
  uint8_t* copy = util_str_dup(s);
  uint32_t handle;
  try {
    handle = bc_handle_new(copy);
  } catch (const VorError&) {
    mem_free(copy);
    throw;
  }
  bc_put_u32(cs.code + cs.wpos, handle);
  cs.wpos += 4;
}

// --- compiler entry points --------------------------------------------------------------------

uint8_t* formula_compile(TextObject* text, int row, int column) {
  err_assert(text != nullptr && text->kind == TXT_KIND, "VS_COMP", 10);
  if (!remove_error_lines(text)) return nullptr;
  cs.text = text;
  cs.base_row = clamp_base(row);
  cs.base_col = clamp_base(column);
  cs.in_cell = !(row < 0 && column < 0);
  cs.sp = 0;
  cs.wpos = 0;
  cs.just_opened = false;
  cs.need_open = false;
  load_line();
  uint8_t* f = nullptr;
  ErrorCode code = 0;
  int16_t depth = err_state.trap_depth;
  try {
    // Inside the try so that a trap that cannot be set (909) is reported in the text too.
    ErrTrapScope trap;
    compile_body();
    f = compile_finish();
    err_trap_pop();
  } catch (const VorError& e) {
    code = e.code;
  }
  err_state.trap_depth = depth;
  if (code == 0) {
    txt_move(text, -32767);
    return f;
  }
  comp_free_code_strings(cs.code, cs.code + cs.wpos);
  insert_error_line(code);
  return nullptr;
}

void* formula_from_text(void* value, int row, int column) {
  err_assert(value != nullptr, "VS_COMP", 180);
  uint8_t kind = *static_cast<uint8_t*>(value);
  if (kind == VT_FORMULA) return value;
  err_assert(kind == TXT_KIND, "VS_COMP", 190);
  auto text = static_cast<TextObject*>(value);
  uint8_t* f = formula_compile(text, row, column);
  if (!f) return value;
  txt_free(text);
  return f;
}

// --- printer ----------------------------------------------------------------------------------

namespace {

constexpr int ITEM_INDEX_MAX = 2560;

struct Pending {
  uint8_t code;
  uint8_t indent;
};

// The output line grows from its end towards its start; it is bounded by a packed line, and
// a line with more visible characters than a text line takes is refused when it is inserted.
struct PrintState {
  TextObject* text;
  int base_row, base_col;
  uint8_t line[TXT_PACK_SIZE];
  size_t start;
  Pending pending[ITEM_INDEX_MAX];
  int np;
  const uint8_t* items[ITEM_INDEX_MAX];
  int ni;
};
PrintState ps;

void put(const uint8_t* s) {
  size_t n = std::strlen(reinterpret_cast<const char*>(s));
  if (n > ps.start) err_raise(PRINT_ERR_LINE);
  ps.start -= n;
  std::memcpy(ps.line + ps.start, s, n);
}
void put(const char* s) { put(reinterpret_cast<const uint8_t*>(s)); }

// The output line becomes a line of the text above those already printed.
void flush_line(int indent) {
  ps.line[TXT_PACK_MAX] = 0;
  const uint8_t* s = ps.line + ps.start;
  if (txt_visible_length(s) > TXT_LINE_MAX) err_raise(PRINT_ERR_LINE);
  txt_insert_line(ps.text, indent, s);
  ps.start = TXT_PACK_MAX;
}

void push_pending(uint8_t code, uint8_t indent) { ps.pending[ps.np++] = Pending{code, indent}; }

// Blanks and line breaks that followed the operand being printed.
void write_after_layout() {
  while (ps.np > 0) {
    const Pending& p = ps.pending[ps.np - 1];
    if (p.code == BC_BLANK_AFTER) put(" ");
    else if (p.code == BC_BREAK_AFTER) flush_line(p.indent);
    else return;
    ps.np--;
  }
}

// What stood before the operand just printed: prefix operators and layout, operations whose
// bracket it closed, up to the binary operator that joins it to the operand on its left.
void resolve_before_operand() {
  while (ps.np > 0) {
    Pending p = ps.pending[ps.np - 1];
    uint8_t c = p.code;
    if (c == BC_CLOSE) return;
    ps.np--;
    if (c == BC_CALL) return;
    if (c == BC_NEG || c == BC_PLUS || c == BC_NOT || c == BC_BLANK_BEFORE) {
      put(text_of_operator(c));
    } else if (c == BC_BREAK_BEFORE) {
      flush_line(p.indent);
    } else if (is_binary(c)) {
      put(text_of_operator(c));
      return;
    } else {
      err_assert(c != BC_BLANK_AFTER && c != BC_BREAK_AFTER, "VS_COMP", 100);
      err_assert(c != BC_LAZY && c != BC_OPEN, "VS_COMP", 110);
      put(text_of_operation(c));
    }
  }
}

void operand_text(const uint8_t* item, uint8_t* out, size_t out_size) {
  uint8_t c = item[0];
  out[0] = 0;
  switch (c) {
    case BC_NUMBER: number_text(bc_get_f64(item + 1), out); break;
    case BC_INTEGER: std::snprintf(reinterpret_cast<char*>(out), out_size, "%d", bc_get_i16(item + 1)); break;
    case BC_CONSTANT: {
      uint16_t k = bc_get_u16(item + 1);
      const uint8_t* name = k < KEYWORD_COUNT ? keyword_table[k].name
                                              : reinterpret_cast<const uint8_t*>(UNKNOWN_TEXT);
      std::snprintf(reinterpret_cast<char*>(out), out_size, "%s", reinterpret_cast<const char*>(name));
      break;
    }
    default: break;
  }
}

void print_item_operand(int i) {
  const uint8_t* item = ps.items[i];
  uint8_t c = item[0];
  write_after_layout();
  uint8_t text[NUM_TEXT_MAX + 16];
  switch (c) {
    case BC_HEAP_STRING:
    case BC_INLINE_STRING: {
      const char* quote = c == BC_HEAP_STRING ? "\"" : "'";
      const uint8_t* s = c == BC_HEAP_STRING ? bc_item_heap_string(item) : item + 1;
      put(quote);
      if (s) put(s);
      put(quote);
      break;
    }
    case BC_EMPTY_ARGS: break;
    case BC_NAME: put(item + 1); break;
    case BC_MEMBER:
      err_assert(i > 0 && (ps.items[i - 1][0] == BC_NAME || ps.items[i - 1][0] == BC_MEMBER),
                 "VS_COMP", 150);
      put(item + 1);
      put(".");
      return;  // the name it belongs to comes next
    case BC_CELL_ABS:
    case BC_CELL_ROW_REL:
    case BC_CELL_COL_REL:
    case BC_CELL_REL:
      if (!cell_reference_text(item, ps.base_row, ps.base_col, text)) err_raise(PRINT_ERR_CELL);
      put(text);
      break;
    default:
      operand_text(item, text, sizeof text);
      put(text);
      break;
  }
  resolve_before_operand();
}

// A ( ends a bracketed group (printed backwards): it is a finished operand, or the argument
// list of a special form, whose name and the layout between come first.
int print_open_bracket(int i) {
  put("(");
  if (ps.np > 0 && ps.pending[ps.np - 1].code == BC_CLOSE) ps.np--;
  else err_assert(false, "VS_COMP", 120);
  int j = i - 1;
  while (j >= 0 && (ps.items[j][0] == BC_BLANK_AFTER || ps.items[j][0] == BC_BREAK_AFTER)) j--;
  if (j >= 0 && keyword_is_special_form(ps.items[j][0])) {
    for (int k = i - 1; k > j; k--) {
      if (ps.items[k][0] == BC_BLANK_AFTER) put(" ");
      else flush_line(ps.items[k][1]);
    }
    write_after_layout();
    put(text_of_operation(ps.items[j][0]));
    resolve_before_operand();
    return j;
  }
  resolve_before_operand();
  return i;
}

void index_items(const uint8_t* f) {
  const uint8_t* code = f + 1;
  const uint8_t* end = f + mem_block_size(f);
  ps.ni = 0;
  for (const uint8_t* p = code;;) {
    if (p >= end) err_raise(PRINT_ERR_ITEM_END);
    if (*p == BC_END) return;
    size_t n = bc_item_length(p, end);
    if (n == 0) err_raise(PRINT_ERR_ITEM_END);
    if (comp_limits.code_end_max && static_cast<size_t>(p - code) + n > comp_limits.code_end_max)
      err_raise(PRINT_ERR_ITEM_END);
    if (ps.ni >= comp_limits.item_count_max || ps.ni >= ITEM_INDEX_MAX) err_raise(PRINT_ERR_ITEMS);
    ps.items[ps.ni++] = p;
    p += n;
  }
}

void print_items() {
  ps.np = 0;
  ps.start = TXT_PACK_MAX;
  for (int i = ps.ni - 1; i >= 0; i--) {
    const uint8_t* item = ps.items[i];
    uint8_t c = item[0];
    if (c >= BC_NUMBER && c <= BC_CELL_REL) {
      print_item_operand(i);
    } else if (c == BC_CLOSE) {
      write_after_layout();
      put(")");
      push_pending(BC_CLOSE, 0);
    } else if (c == BC_OPEN) {
      i = print_open_bracket(i);
    } else if (c == BC_LAZY) {
    } else if (is_break(c)) {
      write_after_layout();
      push_pending(c, item[1]);
    } else if (keyword_is_special_form(c)) {
      write_after_layout();
      put(text_of_operation(c));
      resolve_before_operand();
    } else {
      push_pending(c, 0);
    }
  }
  flush_line(0);
}

void remove_trailing_empty_lines(TextObject* t) {
  txt_move(t, 32767);
  while (txt_prev(t)) {
    if (txt_line_text(t->line_at)[0] != 0) break;
    txt_cut_lines(t, 1, nullptr);
  }
  txt_move(t, -32767);
}

}  // namespace

void formula_print(const uint8_t* f, TextObject* text, int row, int column) {
  try {
    err_assert(text != nullptr && text->kind == TXT_KIND, "VS_COMP", 130);
    err_assert(f != nullptr && f[0] == VT_FORMULA, "VS_COMP", 140);
    ps.text = text;
    ps.base_row = clamp_base(row);
    ps.base_col = clamp_base(column);
    index_items(f);
    txt_clear(text);
    print_items();
    remove_trailing_empty_lines(text);
  } catch (const VorError&) {
    if (text && text->kind == TXT_KIND) txt_free(text);
    throw;
  }
}

TextObject* formula_to_text(void* value, int row, int column, uint8_t* fresh) {
  uint8_t none = 0;
  if (!fresh) fresh = &none;
  if (!value) {
    TextObject* t = txt_new(nullptr);
    t->flags = TXT_FLAG_NEW;
    *fresh = 1;
    return t;
  }
  uint8_t kind = *static_cast<uint8_t*>(value);
  if (kind == TXT_KIND) {
    *fresh = 0;
    return static_cast<TextObject*>(value);
  }
  if (kind != VT_FORMULA) {
    err_assert(false, "VS_COMP", 170);
    return nullptr;
  }
  TextObject* t = txt_new(nullptr);
  t->flags = TXT_FLAG_NEW;
  formula_print(static_cast<const uint8_t*>(value), t, row, column);
  if (*fresh) formula_free(value);
  *fresh = 1;
  return t;
}

void formula_item_to_text(const uint8_t* item, const uint8_t* end, uint8_t* out) {
  constexpr size_t NAME_MAX = 80, STRING_MAX = 250;
  size_t n = 0;
  auto add = [&](const uint8_t* s, size_t max) {
    while (*s && n < max) out[n++] = *s++;
  };
  out[0] = 0;
  if (!item || item >= end) return;
  uint8_t c = item[0];
  size_t length = bc_item_length(item, end);
  if (length == 0) {
    add(reinterpret_cast<const uint8_t*>(UNKNOWN_TEXT), NAME_MAX);
  } else if (c == BC_END) {
  } else if (is_operation(c)) {
    add(text_of_operation(c), NAME_MAX);
  } else if (c >= BC_OPEN && c <= BC_RANGE) {
    add(text_of_operator(c), NAME_MAX);
  } else if (c == BC_HEAP_STRING || c == BC_INLINE_STRING) {
    const uint8_t* quote = reinterpret_cast<const uint8_t*>(c == BC_HEAP_STRING ? "\"" : "'");
    const uint8_t* s = c == BC_HEAP_STRING ? bc_item_heap_string(item) : item + 1;
    add(quote, STRING_MAX - 1);
    if (s) add(s, STRING_MAX - 1);
    add(quote, STRING_MAX);
  } else if (c == BC_EMPTY_ARGS) {
    add("<НЕТ ОПЕРАНДА>"_cp, NAME_MAX);
  } else if (c == BC_NAME || c == BC_MEMBER) {
    add(item + 1, NAME_MAX);
    for (const uint8_t* p = item + length; p < end && *p == BC_MEMBER;) {
      size_t k = bc_item_length(p, end);
      if (k == 0) break;
      add(reinterpret_cast<const uint8_t*>("."), NAME_MAX);
      add(p + 1, NAME_MAX);
      p += k;
    }
  } else if (c >= BC_CELL_ABS && c <= BC_CELL_REL) {
    uint8_t text[16];
    if (cell_reference_text(item, ctrl.cell_base_row, ctrl.cell_base_col, text)) add(text, NAME_MAX);
    else add(reinterpret_cast<const uint8_t*>(UNKNOWN_TEXT), NAME_MAX);
  } else if (c >= BC_NUMBER && c <= BC_CONSTANT) {
    uint8_t text[NUM_TEXT_MAX + 16];
    operand_text(item, text, sizeof text);
    add(text, NAME_MAX);
  } else {
    add("<УНИЧТОЖЕНА>"_cp, NAME_MAX);
  }
  out[n] = 0;
}

// --- formula objects ----------------------------------------------------------------------------

void comp_free_code_strings(uint8_t* code, const uint8_t* end) {
  for (uint8_t* item = code; item < end && *item != BC_END;) {
    size_t n = bc_item_length(item, end);
    if (n == 0) return;  // broken code: nothing further can be told apart from data
    if (*item == BC_HEAP_STRING) {
      uint32_t handle = bc_get_u32(item + 1);
      uint8_t* s = bc_handle_string(handle);
      if (!s) return;  // the compilation stopped here
      bc_handle_release(handle);
      bc_put_u32(item + 1, 0);
      mem_free(s);
    }
    item += n;
  }
}

void formula_free_strings(uint8_t* f) { comp_free_code_strings(f + 1, f + mem_block_size(f)); }

void formula_free(void* value) {
  if (!value) return;
  auto p = static_cast<uint8_t*>(value);
  if (p[0] == TXT_KIND) {
    txt_free(static_cast<TextObject*>(value));
  } else if (p[0] == VT_FORMULA) {
    exec_decode_forget(p);
    formula_free_strings(p);
    mem_free(p);
  } else {
    err_assert(false, "VS_COMP", 160);
  }
}
