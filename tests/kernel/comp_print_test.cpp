// The formula printer: source -> bytecode -> source over a table of formula texts, numbers
// rewritten with 15 digits, references printed for another cell, the bounds of the printed
// line and of the code, and single items as the error report shows them.
#include <gtest/gtest.h>

#include <cmath>

#include "comp_helpers.h"

using namespace comp_test;

namespace {

class Print : public Comp {};

struct RoundTrip {
  Lines text;
  Lines printed;  // empty: the text itself
};

// Compiled for the cell (row, column) and printed for the same cell.
void check_round_trips(std::initializer_list<RoundTrip> cases, int row, int column) {
  for (auto& c : cases) {
    Lines after;
    uint8_t* f = compile_lines(c.text, row, column, &after);
    if (!f) {
      ADD_FAILURE() << c.text[0] << ": " << after[0];
      continue;
    }
    EXPECT_EQ(c.printed.empty() ? c.text : c.printed, source_of(f, row, column)) << c.text[0];
    formula_free(f);
  }
  EXPECT_EQ(0u, bc_handles_live());
}

TEST_F(Print, OperatorsAndBrackets) {
  check_round_trips({
      {{"Sin(x)+1"}, {}},
      {{"a + b*c"}, {}},
      {{"(a+b)*c"}, {}},
      {{"((a))"}, {}},
      {{"-a^-b"}, {}},
      {{"--a"}, {}},
      {{"+a - ~b"}, {}},
      {{"~a & b | c"}, {}},
      {{"a&&b&&'c'"}, {}},
      {{"a <= b # c >= d"}, {}},
      {{"a<b;a>b;a=b"}, {}},
      {{"a-(b-c)"}, {}},
      {{"a / (b ^ (c))"}, {}},
      {{"Sin(Cos(x)) * Tg(y)"}, {}},
      {{"Sin (x)"}, {}},
      {{"Сумма( a , b )"}, {}},
      {{"Ничего()"}, {}},
      {{"Макс(1, Мин(2, 3), (4))"}, {}},
  }, -1, -1);
}

TEST_F(Print, CallsNamesAndLiterals) {
  check_round_trips({
      {{"F(1,2)"}, {}},
      {{"F()"}, {}},
      {{"F (x) + 1"}, {}},
      {{"-F(x)(y)"}, {}},
      {{"Окно.Поле.x_{1} + {ALL}"}, {}},
      {{"'один' && \"два\" && ''"}, {}},
      {{"'с \"кавычками\"' && \"и 'так'\""}, {}},
      {{"ИСТИНА & ~ЛОЖЬ | ПУСТО"}, {}},
      {{"1.50 + 007 + 1e5 + 2.5е-3"}, {"1.5 + 7 + 100000 + 0.0025"}},
      {{"0.1+1e15+1e16+123456789012345678"}, {"0.1+1e+15+1e+16+1.23456789012346e+17"}},
      {{"32767 + 32768"}, {}},
  }, -1, -1);
}

TEST_F(Print, SpecialForms) {
  check_round_trips({
      {{"Если(a, b, c)"}, {}},
      {{"Если (a,b)"}, {}},
      {{"Если", "  (a)"}, {}},
      {{"Выбор(2, 'a', 'b', 'c') + 1"}, {}},
      {{"Блок(1, Пер(1); Пер(1) + 1)"}, {}},
      {{"Повтор(x < 3, x + 1)"}, {}},
      {{"Ловушка(Ошибка(5))"}, {}},
      {{"Если(Если(a, b), Выбор(c, d), Блок(1, e))"}, {}},
      {{"2 * Если(a, 1, 2) ^ 3"}, {}},
  }, -1, -1);
}

TEST_F(Print, Layout) {
  check_round_trips({
      {{"  a+1"}, {}},
      {{"a +", "  b"}, {}},
      {{"a", "    + b"}, {}},
      {{"Если(a,", "     Сообщить('да'),", "     Сообщить('нет'))"}, {}},
      {{"Блок(2,", "  Пер(1);", "", "  Пер(2)", ")"}, {}},
      {{"F(", "  1,", "  2", "  )"}, {}},
      {{"Sin", "(x)"}, {}},
      {{"a  +  b"}, {}},
      // Trailing empty lines are dropped.
      {{"a", "", ""}, {"a"}},
  }, -1, -1);
}

TEST_F(Print, CellReferences) {
  // For a cell: each kind prints as typed; letters come back upper-cased.
  check_round_trips({
      {{"А1 + !Б2 + В!3 + !Г!4"}, {}},
      {{"аб1:ЯЯ32767"}, {"АБ1:ЯЯ32767"}},
      {{"Сумма(А1:Б5)"}, {}},
  }, 3, 4);
  // With no cell every reference is absolute.
  check_round_trips({{{"А1 + !Б2"}, {"!А!1 + !Б!2"}}}, -1, -1);
}

TEST_F(Print, RelativeReferencesShiftForAnotherCell) {
  uint8_t* f = compile_lines({"А1+!Б2+В!3+!Г!4+АА1"}, 5, 5);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(Lines{"А1+!Б2+В!3+!Г!4+АА1"}, source_of(f, 5, 5));
  EXPECT_EQ(Lines{"Б3+!Б4+Г!3+!Г!4+АБ3"}, source_of(f, 7, 6));
  EXPECT_EQ(Lines{"Я101+!Б102+АБ!3+!Г!4+АЯ101"}, source_of(f, 105, 36));
  // Printed for a cell where the reference would fall off the table.
  TextObject* t = txt_new(nullptr);
  uint32_t before = used_bytes();
  EXPECT_EQ(PRINT_ERR_CELL, err_catch([&] { formula_print(f, t, 0, 0); }));
  EXPECT_GT(before, used_bytes()) << "the target text is freed on an error";
  formula_free(f);
}

TEST_F(Print, PrintedLineIsBounded) {
  // 25 terms of 9е9 (100 characters) print as 275: more than a text line.
  std::string s = "9е9";
  for (int i = 0; i < 24; i++) s += "+9е9";
  uint8_t* f = compile_lines({s});
  ASSERT_NE(nullptr, f);
  uint32_t before = used_bytes();
  uint8_t fresh = 0;
  EXPECT_EQ(PRINT_ERR_LINE, err_catch([&] { formula_to_text(f, -1, -1, &fresh); }));
  EXPECT_EQ(before, used_bytes()) << "nothing left behind";
  formula_free(f);
  // Split over lines it prints.
  std::string half = "9е9";
  for (int i = 0; i < 11; i++) half += "+9е9";
  f = compile_lines({half + "+", half});
  ASSERT_NE(nullptr, f);
  Lines out = source_of(f, -1, -1);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(12u * 11u, out[0].size());
  formula_free(f);
}

// A name and n items that print as nothing (lazy argument starts).
std::vector<uint8_t> raw_formula_code(size_t n) {
  std::vector<uint8_t> c{BC_NAME, 'x', 0};
  for (size_t i = 0; i < n; i++) c.insert(c.end(), {BC_LAZY, 0, 0});
  return c;
}
uint8_t* make_raw(const std::vector<uint8_t>& code) {
  auto f = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(code.size() + 2)));
  f[0] = VT_FORMULA;
  std::memcpy(f + 1, code.data(), code.size());
  f[code.size() + 1] = BC_END;
  return f;
}

TEST_F(Print, CodeBounds) {
  TextObject* t = txt_new(nullptr);
  uint8_t* f = make_raw(raw_formula_code(200));
  EXPECT_EQ(PRINT_ERR_ITEM_END, err_catch([&] { formula_print(f, t, 0, 0); }));
  formula_free(f);
  raise_limits();
  t = txt_new(nullptr);
  f = make_raw(raw_formula_code(2558));  // 2559 items
  formula_print(f, t, 0, 0);
  EXPECT_EQ(Lines{"x"}, lines_of(t));
  formula_free(f);
  f = make_raw(raw_formula_code(2559));
  EXPECT_EQ(PRINT_ERR_ITEMS, err_catch([&] { formula_print(f, t, 0, 0); }));
  formula_free(f);
  // A damaged formula: its last item runs past the block.
  t = txt_new(nullptr);
  f = make_raw({BC_NAME, 'x', 0, BC_INTEGER});
  f[4] = BC_INTEGER;
  f[5] = BC_INTEGER;
  EXPECT_EQ(PRINT_ERR_ITEM_END, err_catch([&] { formula_print(f, t, 0, 0); }));
  formula_free(f);
}

TEST_F(Print, DamagedNumbersPrintAsAMark) {
  std::vector<uint8_t> c(9, 0);
  c[0] = BC_NUMBER;
  bc_put_f64(&c[1], HUGE_VAL);
  uint8_t* f = make_raw(c);
  EXPECT_EQ(Lines{"<??" "?>"}, source_of(f, 0, 0));
  formula_free(f);
}

TEST_F(Print, ItemTexts) {
  uint8_t* f = compile_lines({"Sin(А1) + Р.П.К - \"строка\" * 'x' + Ничего() + ИСТИНА + 2.5"}, 1, 1);
  ASSERT_NE(nullptr, f);
  const uint8_t* end = f + mem_block_size(f);
  std::vector<std::string> texts;
  uint8_t out[FORMULA_ITEM_TEXT_SIZE];
  ctrl.cell_base_row = 1;
  ctrl.cell_base_col = 1;
  for (const uint8_t* p = f + 1; *p != BC_END; p = formula_next_item(p, end)) {
    formula_item_to_text(p, end, out);
    texts.push_back(utf(out));
  }
  // In code order: postfix, blanks after an operand leaving with the next operator.
  std::vector<std::string> want = {"(", "А1", ")", " ", "Sin", "Р.П.К", "П.К", "К", " ", " ",
                                   "+", "\"строка\"", " ", " ", "'x'", " ", " ", "*", "-", "(",
                                   "<НЕТ ОПЕРАНДА>", ")", " ", "Ничего", " ", "+", "ИСТИНА", " ",
                                   " ", "+", "2.5", " ", "+"};
  EXPECT_EQ(want, texts);
  formula_free(f);
  uint8_t deleted[] = {0xE0, 0};
  formula_item_to_text(deleted, deleted + 2, out);
  EXPECT_EQ("<УНИЧТОЖЕНА>", utf(out));
  // Strings are cut to 250 characters with their quotes, names to 80.
  std::vector<uint8_t> s{BC_INLINE_STRING};
  s.insert(s.end(), 300, 'a');
  s.push_back(0);
  formula_item_to_text(s.data(), s.data() + s.size(), out);
  EXPECT_EQ(250u, std::strlen(reinterpret_cast<char*>(out)));
  EXPECT_EQ('\'', out[249]);
  s[0] = BC_NAME;
  formula_item_to_text(s.data(), s.data() + s.size(), out);
  EXPECT_EQ(80u, std::strlen(reinterpret_cast<char*>(out)));
  // A truncated item reads nothing past the end.
  formula_item_to_text(s.data(), s.data() + 10, out);
  EXPECT_EQ("<??" "?>", utf(out));
}

}  // namespace

namespace {

// Code with the handles of double-quoted strings replaced by their strings' texts.
std::string comparable_code(const uint8_t* f) {
  std::vector<uint8_t> c = code_of(f);
  std::string out;
  for (size_t i = 0; i < c.size();) {
    size_t n = bc_item_length(&c[i], c.data() + c.size());
    if (c[i] == BC_HEAP_STRING) out += "\"" + utf(bc_item_heap_string(f + 1 + i)) + "\"";
    else out.append(reinterpret_cast<const char*>(&c[i]), n);
    i += n;
  }
  return out;
}

// Random formulas (a fixed seed), grown from the grammar with layout between the pieces:
// each compiles, prints to a text that compiles and prints the same again (after the first
// print has rewritten the numbers and dropped trailing empty lines), to the same code.
// Texts of random pieces must give a formula or an error line, never anything else.
class RandomText {
 public:
  explicit RandomText(uint32_t seed) : state_(seed) {}
  uint32_t next(uint32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return ((state_ >> 16) & 0x7FFF) % n;
  }
  std::string layout() {
    switch (next(8)) {
      case 0: return " ";
      case 1: return "\n" + std::string(next(4), ' ');
      default: return "";
    }
  }
  std::string operand() {
    const char* o[] = {"x", "Окно.П", "А1", "!Б!2", "аа7", "1", "2.50", "3e4", "'s'",
                       "\"d\"", "ИСТИНА", "Ничего()", "В!3:Г4"};
    return o[next(sizeof o / sizeof o[0])];
  }
  std::string term(int depth) {
    if (depth <= 0) return operand();
    switch (next(9)) {
      case 0: return std::string(next(2) ? "-" : "~") + layout() + term(depth - 1);
      case 1: return "(" + layout() + expr(depth - 1) + layout() + ")";
      case 2: return "Sin" + layout() + "(" + expr(depth - 1) + ")";
      case 3: return "Если" + layout() + "(" + expr(depth - 1) + "," + layout() + expr(depth - 1) + ")";
      case 4: return "F(" + expr(depth - 1) + "," + expr(depth - 1) + layout() + ")";
      case 5: return "Блок(1," + layout() + expr(depth - 1) + ";" + expr(depth - 1) + ")";
      default: return operand();
    }
  }
  std::string expr(int depth) {
    const char* ops[] = {"+", "-", "*", "/", "^", "&", "&&", "|", "=", "#", "<=", ">=", "<", ">", ";"};
    std::string e = term(depth);
    for (uint32_t k = next(3); k > 0; k--)
      e += layout() + ops[next(sizeof ops / sizeof ops[0])] + layout() + term(depth);
    return e;
  }

 private:
  uint32_t state_;
};

Lines split_lines(const std::string& s) {
  Lines text;
  size_t at = 0;
  for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
    text.push_back(s.substr(at, nl - at));
  text.push_back(s.substr(at));
  return text;
}

TEST_F(Print, RandomFormulasRoundTrip) {
  raise_limits();
  RandomText r(12345);
  for (int n = 0; n < 1500; n++) {
    std::string s = r.expr(3);
    Lines after;
    uint8_t* f = compile_lines(split_lines(s), 2, 2, &after);
    ASSERT_NE(nullptr, f) << s << ": " << after[0];
    Lines printed = source_of(f, 2, 2);
    uint8_t* g = compile_lines(printed, 2, 2, &after);
    ASSERT_NE(nullptr, g) << s << " printed as " << printed[0] << " gives " << after[0];
    EXPECT_EQ(printed, source_of(g, 2, 2)) << s;
    uint8_t* h = compile_lines(printed, 2, 2, &after);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(comparable_code(g), comparable_code(h)) << s;
    formula_free(f);
    formula_free(g);
    formula_free(h);
  }
  EXPECT_EQ(0u, bc_handles_live());
}

TEST_F(Print, RandomPiecesCompileOrSayWhy) {
  const char* pieces[] = {"Sin(", "Если(", "F(", "(", ")", ",", ";", "+", "-", "^", "~", "&&",
                          "<=", ":", " ", "\n", "\n  ", "x", ".", "А1", "!", "1", "2.5е",
                          "'s", "\"d\"", "ИСТИНА", "()", "$"};
  RandomText r(777);
  for (int n = 0; n < 3000; n++) {
    std::string s;
    for (uint32_t k = 1 + r.next(12); k > 0; k--) s += pieces[r.next(sizeof pieces / sizeof pieces[0])];
    Lines text = split_lines(s), after;
    uint8_t* f = compile_lines(text, 0, 0, &after);
    if (f) {
      source_of(f, 0, 0);
      formula_free(f);
      continue;
    }
    size_t marks = 0;
    for (auto& l : after) marks += l.find_first_not_of(' ') != std::string::npos && l[l.find_first_not_of(' ')] == '?';
    bool blank = true;
    for (auto& l : text) blank = blank && l.find_first_not_of(' ') == std::string::npos;
    EXPECT_EQ(blank ? 0u : 1u, marks) << s;
    EXPECT_EQ(text.size() + marks, after.size()) << s;
  }
  EXPECT_EQ(0u, bc_handles_live());
}

}  // namespace
