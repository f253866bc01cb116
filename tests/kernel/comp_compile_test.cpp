// The formula compiler: the exact code of a few formulas, cell references for a cell and for
// none, literals, the errors written into the text as "? " lines and removed again, limits.
#include <gtest/gtest.h>

#include "comp_helpers.h"

using namespace comp_test;

namespace {

class Compile : public Comp {};

std::vector<uint8_t> code_for(const Lines& lines, int row = -1, int column = -1) {
  uint8_t* f = compile_lines(lines, row, column);
  EXPECT_NE(nullptr, f) << lines[0];
  if (!f) return {};
  std::vector<uint8_t> c = code_of(f);
  EXPECT_EQ(VT_FORMULA, f[0]);
  EXPECT_EQ((c.size() + 2 + 1) & ~size_t{1}, mem_block_size(f)) << "byte 10, the code, 00";
  formula_free(f);
  return c;
}

std::vector<uint8_t> name(const std::string& n) {
  std::vector<uint8_t> v{BC_NAME};
  add_text(v, n);
  return v;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST_F(Compile, OperationCallAndOperators) {
  // Sin(x)+1: ( x ) Sin 1 +
  EXPECT_EQ(cat({bytes({BC_OPEN}), name("x"), bytes({BC_CLOSE, kw("Sin"), BC_INTEGER, 1, 0, BC_ADD})}),
            code_for({"Sin(x)+1"}));
  // A call of a frame: the name, ( 1 2 , ) and the call item; the comma follows its argument.
  EXPECT_EQ(cat({name("F"), bytes({BC_OPEN, BC_INTEGER, 1, 0, BC_INTEGER, 2, 0, BC_COMMA, BC_CLOSE,
                                   BC_CALL})}),
            code_for({"F(1,2)"}));
  EXPECT_EQ(bytes({BC_OPEN, BC_EMPTY_ARGS, BC_CLOSE, kw("Ничего")}), code_for({"Ничего()"}));
  // Priorities: * before +, ^ groups to the right of a prefix minus.
  EXPECT_EQ(cat({name("a"), name("b"), name("c"), bytes({BC_MUL, BC_ADD})}), code_for({"a+b*c"}));
  EXPECT_EQ(cat({name("a"), name("b"), bytes({BC_NEG, BC_POW})}), code_for({"a^-b"}));
  EXPECT_EQ(cat({name("a"), bytes({BC_NEG}), name("b"), bytes({BC_MUL})}), code_for({"-a*b"}));
  EXPECT_EQ(cat({name("a"), name("b"), name("c"), bytes({BC_CONCAT}), bytes({BC_LE})}),
            code_for({"a<=b&&c"}));
  EXPECT_EQ(cat({name("a"), name("b"), bytes({BC_GE}), name("c"), bytes({BC_AND})}), code_for({"a>=b&c"}));
}

TEST_F(Compile, LayoutItems) {
  // A blank after an operand leaves with the next operator; a blank before one stays with it;
  // a line break before an operand carries the new line's indentation.
  EXPECT_EQ(cat({name("a"), bytes({BC_BLANK_AFTER}), name("b"), bytes({BC_BREAK_BEFORE, 2, BC_ADD})}),
            code_for({"a +", "  b"}));
  EXPECT_EQ(cat({name("a"), bytes({BC_BREAK_AFTER, 4}), name("b"), bytes({BC_BLANK_BEFORE, BC_ADD})}),
            code_for({"a", "    + b"}));
  // The first line's indentation: one blank-before item per blank.
  EXPECT_EQ(cat({name("a"), bytes({BC_BLANK_BEFORE, BC_BLANK_BEFORE})}), code_for({"  a"}));
  // A blank between an operation and its bracket.
  EXPECT_EQ(cat({bytes({BC_OPEN}), name("x"), bytes({BC_CLOSE, BC_BLANK_BEFORE, kw("Sin")})}),
            code_for({"Sin (x)"}));
}

TEST_F(Compile, SpecialFormsHaveLazyArguments) {
  // Если(a, 2): the form, ( and each argument behind a distance to the item that ends it.
  std::vector<uint8_t> want = cat({bytes({kw("Если"), BC_OPEN, BC_LAZY, 5, 0}), name("a"),
                                   bytes({BC_LAZY, 7, 0, BC_INTEGER, 2, 0, BC_BLANK_BEFORE, BC_COMMA,
                                          BC_CLOSE})});
  EXPECT_EQ(want, code_for({"Если(a, 2)"}));
  // Layout between the name and its bracket is emitted right after the name.
  std::vector<uint8_t> c = code_for({"Если", "  (1)"});
  EXPECT_EQ(bytes({kw("Если"), BC_BREAK_AFTER, 2, BC_OPEN, BC_LAZY, 5, 0, BC_INTEGER, 1, 0, BC_CLOSE}), c);
}

TEST_F(Compile, Literals) {
  EXPECT_EQ(bytes({BC_INTEGER, 0xFF, 0x7F}), code_for({"32767"}));
  EXPECT_EQ(bytes({BC_INTEGER, 7, 0}), code_for({"007"}));
  struct Num {
    const char* text;
    double value;
  } nums[] = {{"32768", 32768}, {"1.5", 1.5}, {"2.", 2}, {"1e3", 1000}, {"1E+3", 1000},
              {"1е-2", 0.01}, {"2Е2", 200}, {"0.1", 0.1},
              // Longer than any copy buffer of the digits: still read exactly.
              {"1234567890123456789012345678901234567890.5", 1234567890123456789012345678901234567890.5}};
  for (auto& n : nums) {
    std::vector<uint8_t> c = code_for({n.text});
    ASSERT_EQ(9u, c.size()) << n.text;
    EXPECT_EQ(BC_NUMBER, c[0]);
    EXPECT_EQ(n.value, bc_get_f64(&c[1])) << n.text;
  }
  std::vector<uint8_t> s{BC_INLINE_STRING};
  add_text(s, "текст \"в\" кавычках");
  EXPECT_EQ(s, code_for({"'текст \"в\" кавычках'"}));
  uint8_t* f = compile_lines({"\"двойные\""});
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(BC_HEAP_STRING, f[1]);
  EXPECT_EQ("двойные", utf(bc_item_heap_string(f + 1)));
  formula_free(f);
  EXPECT_EQ(0u, bc_handles_live());
  std::string k = cp("ИСТИНА");
  int index = keyword_lookup(reinterpret_cast<const uint8_t*>(k.c_str()));
  EXPECT_EQ(bytes({BC_CONSTANT, index & 0xFF, index >> 8}), code_for({"ИСТИНА"}));
  std::vector<uint8_t> m = name("Рамка1");
  m.push_back(BC_MEMBER);
  add_text(m, "Поле");
  m.push_back(BC_MEMBER);
  add_text(m, "x_{1}");
  EXPECT_EQ(m, code_for({"Рамка1.Поле.x_{1}"}));
}

TEST_F(Compile, CellReferences) {
  // For the cell at row 2, column 3: relative parts are stored as differences.
  auto ref = [](int item, int row, int col) {
    std::vector<uint8_t> v{static_cast<uint8_t>(item), 0, 0, 0, 0};
    bc_put_u16(&v[1], static_cast<uint16_t>(row));
    bc_put_u16(&v[3], static_cast<uint16_t>(col));
    return v;
  };
  EXPECT_EQ(ref(BC_CELL_REL, -2, -3), code_for({"А1"}, 2, 3));
  EXPECT_EQ(ref(BC_CELL_ABS, 1, 1), code_for({"!Б!2"}, 2, 3));
  EXPECT_EQ(ref(BC_CELL_ROW_REL, 7, 5), code_for({"!Е10"}, 2, 0));
  EXPECT_EQ(ref(BC_CELL_COL_REL, 9, -3), code_for({"а!10"}, 2, 3));
  // Two letters, typed in either case: АА is column 32, ЯЯ the last.
  EXPECT_EQ(ref(BC_CELL_ABS, 0, 32), code_for({"аа1"}));
  EXPECT_EQ(ref(BC_CELL_ABS, 32766, 32 + 32 * 31 + 31), code_for({"ЯЯ32767"}));
  // With no cell every reference is absolute.
  EXPECT_EQ(ref(BC_CELL_ABS, 4, 2), code_for({"В5"}));
  EXPECT_EQ(cat({ref(BC_CELL_REL, 0, 0), ref(BC_CELL_REL, 1, 1), bytes({BC_RANGE})}),
            code_for({"А1:Б2"}, 0, 0));
  // Not references: a letter pair followed by a letter, digits followed by a letter, Latin.
  EXPECT_EQ(name("АБВ1"), code_for({"АБВ1"}));
  EXPECT_EQ(name("А1Б"), code_for({"А1Б"}));
  EXPECT_EQ(name("A1"), code_for({"A1"}));
}

struct ErrorCase {
  Lines text;
  Lines after;  // the text once the compiler wrote its error line
};

TEST_F(Compile, ErrorsAreLinesAboveTheFaultyLine) {
  const ErrorCase cases[] = {
      {{"1 +"}, {"   ? Неправильный аргумент", "1 +"}},
      {{"(1"}, {"  ? Несоответствие скобок", "(1"}},
      {{"1)"}, {"  ? Несоответствие скобок", "1)"}},
      {{"Если(1", "  , 2"}, {"Если(1", "     ? Несоответствие скобок", "  , 2"}},
      {{"'abc", "+1"}, {"    ? Неправильная строка", "'abc", "+1"}},
      {{"1 $ 2"}, {"  ? Неправильная операция", "1 $ 2"}},
      {{"1 2"}, {"  ? Неправильная операция", "1 2"}},
      {{"Если 1"}, {"     ? Неправильная операция", "Если 1"}},
      // An operation's name must be followed by its bracket.
      {{"Sin 1"}, {"    ? Неправильная операция", "Sin 1"}},
      {{"2*Sin"}, {"     ? Неправильная операция", "2*Sin"}},
      {{"F( )"}, {"   ? Неправильный аргумент", "F( )"}},
      {{"(1, 2)"}, {"  ? Неправильный аргумент", "(1, 2)"}},
      {{"1, 2"}, {" ? Неправильный аргумент", "1, 2"}},
      {{"Если((1, 2))"}, {"       ? Неправильный аргумент", "Если((1, 2))"}},
      {{"()"}, {" ? Неправильный аргумент", "()"}},
      {{"Если()"}, {"     ? Неправильный аргумент", "Если()"}},
      {{"А0"}, {" ? Неправильный аргумент", "А0"}},
      {{"А32768"}, {" ? Неправильный аргумент", "А32768"}},
      {{"x."}, {"  ? Неправильный аргумент", "x."}},
      {{"1e999"}, {"? Неправильный аргумент", "1e999"}},
      {{"  x +", "    * 2"}, {"  x +", "    ? Неправильный аргумент", "    * 2"}},
  };
  for (auto& c : cases) {
    Lines after;
    EXPECT_EQ(nullptr, compile_lines(c.text, -1, -1, &after)) << c.text[0];
    EXPECT_EQ(c.after, after) << c.text[0];
  }
  EXPECT_EQ(0u, bc_handles_live());
}

TEST_F(Compile, NextCompilationRemovesTheErrorLine) {
  TextObject* t = make_text({"\"a\" + (1"});
  EXPECT_EQ(nullptr, formula_compile(t, -1, -1));
  EXPECT_EQ((Lines{"        ? Несоответствие скобок", "\"a\" + (1"}), lines_of(t));
  EXPECT_EQ(0u, bc_handles_live()) << "the partial code's strings are freed";
  // Corrected: the old error line goes, the formula compiles.
  txt_move(t, 1);
  txt_replace_line(t, 0, reinterpret_cast<const uint8_t*>("\"a\" + (1)"));
  uint8_t* f = formula_compile(t, -1, -1);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ((Lines{"\"a\" + (1)"}), lines_of(t));
  EXPECT_EQ(0, t->cursor_line);
  formula_free(f);
  // Still wrong: one error line, not two.
  txt_replace_line(t, 0, reinterpret_cast<const uint8_t*>("1 +"));
  EXPECT_EQ(nullptr, formula_compile(t, -1, -1));
  EXPECT_EQ(nullptr, formula_compile(t, -1, -1));
  EXPECT_EQ((Lines{"   ? Неправильный аргумент", "1 +"}), lines_of(t));
  txt_free(t);
}

TEST_F(Compile, EmptyTextGivesNothing) {
  Lines after;
  EXPECT_EQ(nullptr, compile_lines({}, -1, -1, &after));
  EXPECT_EQ(Lines{}, after);
  EXPECT_EQ(nullptr, compile_lines({"", ""}, -1, -1, &after));
  EXPECT_EQ((Lines{"", ""}), after);
  EXPECT_EQ(nullptr, compile_lines({"? Неправильный аргумент"}, -1, -1, &after));
  EXPECT_EQ(Lines{}, after);
}

// Errors whose messages do not begin "? " get the prefix, so that they are removed too.
TEST_F(Compile, OwnErrorLinesAlwaysBeginWithTheMark) {
  Lines after;
  std::string deep(100, '(');
  EXPECT_EQ(nullptr, compile_lines({deep + "1"}, -1, -1, &after));
  ASSERT_EQ(2u, after.size());
  EXPECT_EQ(std::string(99, ' ') + "? Переполнен стек", after[0]);

  err_state.trap_depth = ERR_TRAP_MAX - 1;  // every trap taken
  EXPECT_EQ(nullptr, compile_lines({"1"}, -1, -1, &after));
  EXPECT_EQ(ERR_TRAP_MAX - 1, err_state.trap_depth);
  err_state.trap_depth = -1;
  EXPECT_EQ((Lines{"? Слишком много ловушек", "1"}), after);

  // Memory: fill the heap, leaving room for the error line but not for the string's copy.
  TextObject* t = make_text({"\"" + std::string(200, 'x') + "\""});
  std::vector<void*> hold;
  for (uint32_t size : {4096u, 256u, 64u})
    while (void* p = mem_raw_alloc(size)) hold.push_back(p);
  mem_raw_free(hold.back());
  hold.pop_back();
  EXPECT_EQ(nullptr, formula_compile(t, -1, -1));
  for (void* p : hold) mem_raw_free(p);
  after = lines_of(t);
  txt_free(t);
  ASSERT_EQ(2u, after.size());
  EXPECT_EQ(std::string(202, ' ') + "? Исчерпана оперативная память", after[0]);
  EXPECT_EQ(0u, bc_handles_live());
}

TEST_F(Compile, RuntimeCodeLimit) {
  // 70 terms of 1+: 279 bytes of code, past the runtime's 256.
  std::string s = "1";
  for (int i = 0; i < 69; i++) s += "+1";
  Lines after;
  EXPECT_EQ(nullptr, compile_lines({s}, -1, -1, &after));
  ASSERT_EQ(2u, after.size());
  EXPECT_NE(std::string::npos, after[0].find("? Слишком длинная функция"));
  // A longer limit takes it.
  raise_limits();
  uint8_t* f = compile_lines({s});
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(279u, code_of(f).size());
  formula_free(f);
  // Past the raised limit as well: 1300 terms over 13 lines.
  Lines lines;
  for (int k = 0; k < 13; k++) {
    std::string l;
    for (int i = 0; i < 100; i++) l += "1+";
    lines.push_back(l);
  }
  lines.back() += "1";
  EXPECT_EQ(nullptr, compile_lines(lines, -1, -1, &after));
  EXPECT_EQ(14u, after.size());
}

TEST_F(Compile, WrongValuesFailTheInternalChecks) {
  EXPECT_EQ(ERR_SILENT, err_catch([] { formula_from_text(nullptr, 0, 0); }));
  uint8_t number[4] = {VT_NUMBER, 0, 0, 0};
  EXPECT_EQ(ERR_SILENT, err_catch([&] { formula_from_text(number, 0, 0); }));
  EXPECT_EQ(ERR_SILENT, err_catch([&] { formula_to_text(number, 0, 0, nullptr); }));
}

TEST_F(Compile, LongestRuntimeFormulaStaysInItsBuffer) {
  // An inline string of 255 bytes: a line takes 255 visible characters, so the string holds
  // doubled FFh bytes (one character each). Alone it compiles to 257 bytes of code.
  std::string ff;
  for (int i = 0; i < 127; i++) ff += "\u00A0\u00A0";
  uint8_t* f = compile_lines({"'" + ff + "z'"});
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(257u, code_of(f).size());
  EXPECT_EQ((Lines{"'" + ff + "z'"}), source_of(f, 0, 0));
  formula_free(f);
  // Behind 251 bytes of code the string still starts below the limit; the operator after it
  // no longer fits.
  std::string s = "1";
  for (int i = 0; i < 62; i++) s += "+1";
  Lines after;
  EXPECT_EQ(nullptr, compile_lines({s + "+", "'" + ff + "z'"}, -1, -1, &after));
  ASSERT_EQ(3u, after.size());
  EXPECT_EQ(std::string(257, ' ') .substr(0, 255) + "? Слишком длинная функция", after[1]);
  // A 256th byte is more than a literal takes.
  EXPECT_EQ(nullptr, compile_lines({"'" + ff + "\u00A0\u00A0'"}, -1, -1, &after));
  EXPECT_NE(std::string::npos, after[0].find("? Неправильная строка"));
}

TEST_F(Compile, FromTextAndBack) {
  uint32_t before = used_bytes();
  TextObject* t = make_text({"1 +"});
  void* v = formula_from_text(t, -1, -1);
  EXPECT_EQ(static_cast<void*>(t), v) << "a text that does not compile comes back";
  EXPECT_EQ(2, txt_line_count(t));
  txt_free(t);
  t = make_text({"2*3"});
  v = formula_from_text(t, -1, -1);
  ASSERT_NE(static_cast<void*>(t), v);
  EXPECT_EQ(VT_FORMULA, *static_cast<uint8_t*>(v));
  EXPECT_EQ(v, formula_from_text(v, -1, -1)) << "a formula stays";
  uint8_t fresh = 0;
  TextObject* back = formula_to_text(v, -1, -1, &fresh);
  EXPECT_EQ(1, fresh);
  EXPECT_EQ(TXT_FLAG_NEW, back->flags);
  EXPECT_EQ(Lines{"2*3"}, lines_of(back));
  EXPECT_EQ(back, formula_to_text(back, -1, -1, &fresh));
  EXPECT_EQ(0, fresh);
  fresh = 1;
  TextObject* again = formula_to_text(v, -1, -1, &fresh);  // frees the formula
  EXPECT_EQ(1, fresh);
  txt_free(back);
  txt_free(again);
  fresh = 0;
  TextObject* none = formula_to_text(nullptr, 0, 0, &fresh);
  EXPECT_EQ(1, fresh);
  EXPECT_EQ(0, txt_line_count(none));
  txt_free(none);
  EXPECT_EQ(before, used_bytes());
}

}  // namespace
