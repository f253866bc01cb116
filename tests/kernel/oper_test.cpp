// Operators and operand items: arithmetic on every pair of operand kinds, the division guard,
// power errors, comparisons of numbers, integers, strings, frames and texts, logic, the
// constants and Тип.
#include <gtest/gtest.h>

#include "ctrl_helpers.h"

using namespace ctrl_test;

namespace {

class Oper : public Interp {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    Interp::SetUp();
    // The root must exist first, since the frames below are made with it, and the base set-up has
    // to run before any of them.
    root = make_root();
    // Ф1 and Ф2 hold the same 7 on purpose: only then can a test tell whether = looks at the
    // frames or at their values.
    make_number_frame(root, "Ф1", 7);
    make_number_frame(root, "Ф2", 7);
    // The string "5" equals the integer 5 in a comparison, yet arithmetic still refuses this
    // frame.
    make_string_frame(root, "С", "5");
    make_frame(root, VT_TEXT, "Т");
  }
};

Code E() { return Empty(); }

TEST_F(Oper, OperandItems) {
  // The prefix matters as much as the value: ПУСТО gives the integer 2, not an empty value, and
  // 136 would come out as -120 if it were read as a signed byte.
  check({
      {"number", N(2.5), ok("N:2.5")},
      {"integer", I(-32768), ok("I:-32768")},
      {"single-quoted", S("строка"), ok("S:строка")},
      {"double-quoted", H("в кавычках"), ok("S:в кавычках")},
      {"empty string", S(""), ok("S:")},
      {"ЛОЖЬ", K("ЛОЖЬ"), ok("I:0")},
      {"ИСТИНА", K("ИСТИНА"), ok("I:1")},
      {"ВЦЕНТР unsigned", K("ВЦЕНТР"), ok("I:136")},
      {"the constant ПУСТО is a type code", K("ПУСТО"), ok("I:2")},
  });
}

TEST_F(Oper, ArithmeticOnEveryOperandPair) {
  // Two integers still give a number. Empty counts as 0 beside a number in + and -, but makes the
  // result of *, / and ^ empty, even before a zero divisor is looked at. 1E300 / 1E-10 would be
  // 1E310, above the largest double of about 1.8E308, while 1E305 fits; a quotient too small
  // simply becomes 0. Power errors have their own number, 112.
  check({
      {"int + int is a number", bin(I(2), I(3), BC_ADD), ok("N:5")},
      {"number - int", bin(N(2.5), I(3), BC_SUB), ok("N:-0.5")},
      {"frame * number", bin(Name("Ф1"), N(2), BC_MUL), ok("N:14")},
      {"/", bin(I(7), I(2), BC_DIV), ok("N:3.5")},
      {"^", bin(I(2), I(10), BC_POW), ok("N:1024")},
      {"empty + empty", bin(E(), E(), BC_ADD), ok("E")},
      {"empty - empty", bin(E(), E(), BC_SUB), ok("E")},
      {"empty + 5", bin(E(), I(5), BC_ADD), ok("N:5")},
      {"empty - 5", bin(E(), I(5), BC_SUB), ok("N:-5")},
      {"5 - empty", bin(I(5), E(), BC_SUB), ok("N:5")},
      {"empty * 3", bin(E(), I(3), BC_MUL), ok("E")},
      {"3 / empty", bin(I(3), E(), BC_DIV), ok("E")},
      {"empty / 0 makes no division check", bin(E(), I(0), BC_DIV), ok("E")},
      {"empty ^ 2", bin(E(), I(2), BC_POW), ok("E")},
      {"empty * empty", bin(E(), E(), BC_MUL), ok("E")},
      {"string + 1", bin(S("1"), I(1), BC_ADD), fails(17412)},
      {"1 + string", bin(I(1), S("1"), BC_ADD), fails(17412)},
      {"string frame + 1", bin(Name("С"), I(1), BC_ADD), fails(17412)},
      {"text frame * 1", bin(Name("Т"), I(1), BC_MUL), fails(17412)},
      {"empty + string", bin(E(), S("x"), BC_ADD), fails(17412)},
      {"1 / 0", bin(I(1), I(0), BC_DIV), fails(17412)},
      {"1 / -0", bin(I(1), N(-0.0), BC_DIV), fails(17412)},
      {"1E300 / 1E-10 beyond the guard", bin(N(1e300), N(1e-10), BC_DIV), fails(17412)},
      {"1E300 / 1E-5 within it", bin(N(1e300), N(1e-5), BC_DIV), ok("N:1e+305")},
      {"-1E300 / 1E-10 by magnitude", bin(N(-1e300), N(1e-10), BC_DIV), fails(17412)},
      {"small / large", bin(N(1e-300), N(1e300), BC_DIV), ok("N:0")},
      {"overflow of *", bin(N(1e300), N(1e300), BC_MUL), fails(17412)},
      {"overflow of +", bin(N(1.7e308), N(1.7e308), BC_ADD), fails(17412)},
      {"negative base, fractional exponent", bin(N(-8), N(0.5), BC_POW), fails(112)},
      {"negative base, whole exponent", bin(N(-2), I(3), BC_POW), ok("N:-8")},
      {"zero to a negative power", bin(I(0), I(-1), BC_POW), fails(112)},
      {"power overflow", bin(I(10), I(400), BC_POW), fails(112)},
      {"0 ^ 0", bin(I(0), I(0), BC_POW), ok("N:1")},
  });
}

TEST_F(Oper, UnaryMinusAndPlus) {
  // Negating an integer keeps it an integer, and 32768 does not fit in 16 bits, so -32768 comes
  // back unchanged. Empty is refused here, although the binary "empty - 5" accepts it.
  check({
      {"integer", post(I(5), BC_NEG), ok("I:-5")},
      {"-32768 stays", post(I(-32768), BC_NEG), ok("I:-32768")},
      {"number", post(N(2.5), BC_NEG), ok("N:-2.5")},
      {"frame", post(Name("Ф1"), BC_NEG), ok("N:-7")},
      {"plus resolves a frame", post(Name("Ф1"), BC_PLUS), ok("N:7")},
      {"plus keeps an integer", post(I(3), BC_PLUS), ok("I:3")},
      {"minus of empty", post(E(), BC_NEG), fails(17412)},
      {"plus of a string", post(S("1"), BC_PLUS), fails(17412)},
  });
}

TEST_F(Oper, Comparisons) {
  // When one side is a string, the other is compared as its text: 2 < '10' is false because "2"
  // sorts after "1". Empty behaves as '', so it differs from 0. Between two frames = asks whether
  // they are the same frame, while <= and >= compare the values, so Ф1 = Ф2 is false though both
  // <= and >= hold. A string and a text frame can only be told equal or different; ordering them
  // is an error.
  check({
      {"'5' = 5", bin(S("5"), I(5), BC_EQ), ok("I:1")},
      {"5 = '5'", bin(I(5), S("5"), BC_EQ), ok("I:1")},
      {"0.3 = '0.3'", bin(N(0.3), S("0.3"), BC_EQ), ok("I:1")},
      {"1E20 = '1e+20'", bin(N(1e20), S("1e+20"), BC_EQ), ok("I:1")},
      {"5 = 5.0", bin(I(5), N(5.0), BC_EQ), ok("I:1")},
      {"5.0 = 5", bin(N(5.0), I(5), BC_EQ), ok("I:1")},
      {"int = int", bin(I(-3), I(-3), BC_EQ), ok("I:1")},
      {"empty = ''", bin(E(), S(""), BC_EQ), ok("I:1")},
      {"empty = empty", bin(E(), E(), BC_EQ), ok("I:1")},
      {"empty = 0", bin(E(), I(0), BC_EQ), ok("I:0")},
      {"'abc' = 'abd'", bin(S("abc"), S("abd"), BC_EQ), ok("I:0")},
      {"a frame with itself", bin(Name("Ф1"), Name("Ф1"), BC_EQ), ok("I:1")},
      {"two frames holding 7", bin(Name("Ф1"), Name("Ф2"), BC_EQ), ok("I:0")},
      {"two frames holding 7, <=", bin(Name("Ф1"), Name("Ф2"), BC_LE), ok("I:1")},
      {"two frames holding 7, >=", bin(Name("Ф1"), Name("Ф2"), BC_GE), ok("I:1")},
      {"frame = 7", bin(Name("Ф1"), I(7), BC_EQ), ok("I:1")},
      {"string frame = 5", bin(Name("С"), I(5), BC_EQ), ok("I:1")},
      {"string = text", bin(S("x"), Name("Т"), BC_EQ), ok("I:0")},
      {"string # text", bin(S("x"), Name("Т"), BC_NE), ok("I:1")},
      {"string < text", bin(S("x"), Name("Т"), BC_LT), fails(17412)},
      {"string > text", bin(S("x"), Name("Т"), BC_GT), fails(17412)},
      {"Б < а", bin(S("Б"), S("а"), BC_LT), ok("I:1")},
      {"а < Б", bin(S("а"), S("Б"), BC_LT), ok("I:0")},
      {"п < р across the box drawing", bin(S("п"), S("р"), BC_LT), ok("I:1")},
      {"abc < abcd", bin(S("abc"), S("abcd"), BC_LT), ok("I:1")},
      {"Z < a", bin(S("Z"), S("a"), BC_LT), ok("I:1")},
      {"'2' < '10' as strings", bin(S("2"), S("10"), BC_LT), ok("I:0")},
      {"2 < 10", bin(I(2), I(10), BC_LT), ok("I:1")},
      {"2 < '10' compares texts", bin(I(2), S("10"), BC_LT), ok("I:0")},
      {"-32768 < 32767", bin(I(-32768), I(32767), BC_LT), ok("I:1")},
      {"<= equal", bin(N(1.5), N(1.5), BC_LE), ok("I:1")},
      {"> ", bin(N(2), I(1), BC_GT), ok("I:1")},
      {">= empty, 0", bin(E(), I(0), BC_GE), ok("I:0")},  // '' >= '0' is false
      {"# equal", bin(I(1), I(1), BC_NE), ok("I:0")},
      {"owned texts compared", bin(N(12), I(12), BC_EQ), ok("I:1")},
  });
}

TEST_F(Oper, ComparisonsFreeTheirStringCopies) {
  // Read after the set-up, so the memory of the fixture's frames is in both readings and only the
  // comparisons can make a difference.
  uint32_t before = used_bytes();
  run(bin(N(1.25), S("1.25"), BC_EQ));
  run(bin(I(3), S("x"), BC_LT));
  run(bin(S("x"), Name("Т"), BC_EQ));
  // The three runs cover a number, an integer and a text frame against a string; a single copy
  // left behind by any of them breaks the equality.
  EXPECT_EQ(before, used_bytes());
}

TEST_F(Oper, Logic) {
  // Operands are cut to integers first, so 0.5 counts as 0 and 2.7 as true; the result is 0 or 1,
  // not a bitwise value. ~ accepts empty but & does not, and a string on the right is refused even
  // when the left side of | is already true.
  check({
      {"~ empty", post(E(), BC_NOT), ok("I:1")},
      {"~ 0", post(I(0), BC_NOT), ok("I:1")},
      {"~ 5", post(I(5), BC_NOT), ok("I:0")},
      {"~ 0.5 truncates", post(N(0.5), BC_NOT), ok("I:1")},
      {"~ string", post(S("x"), BC_NOT), fails(17412)},
      {"empty & 1", bin(E(), I(1), BC_AND), fails(17412)},
      {"5 & 3", bin(I(5), I(3), BC_AND), ok("I:1")},
      {"5 & 0", bin(I(5), I(0), BC_AND), ok("I:0")},
      {"0 | 0", bin(I(0), I(0), BC_OR), ok("I:0")},
      {"0 | 2.7", bin(I(0), N(2.7), BC_OR), ok("I:1")},
      {"frame | 0", bin(Name("Ф1"), I(0), BC_OR), ok("I:1")},
      {"1 | string", bin(I(1), S("1"), BC_OR), fails(17412)},
  });
}

TEST_F(Oper, Type) {
  // The formulas find this container by its name, so the pointer itself is not needed.
  FrameRecord* f = make_frame(root, VT_FRAME, "К");
  (void)f;
  // Without n, or with n = 1, a frame reports the type of what it holds; n = 0 asks about the
  // frame itself and gives 12, the same code as a container. A wrong count of arguments and a
  // string for n have separate errors.
  check({
      {"integer reported as number", call("Тип", {I(2)}), ok("I:3")},
      {"number", call("Тип", {N(2)}), ok("I:3")},
      {"string", call("Тип", {H("a")}), ok("I:4")},
      {"empty", call("Тип", {E()}), ok("I:2")},
      {"number frame", call("Тип", {Name("Ф1")}), ok("I:3")},
      {"text frame", call("Тип", {Name("Т")}), ok("I:6")},
      {"container", call("Тип", {Name("К")}), ok("I:12")},
      {"frame, n = 0", call("Тип", {Name("Ф1"), I(0)}), ok("I:12")},
      {"frame, n = 1", call("Тип", {Name("Т"), I(1)}), ok("I:6")},
      {"no arguments", call("Тип", {}), fails(18310)},
      {"three", call("Тип", {I(1), I(2), I(3)}), fails(18310)},
      {"n no integer", call("Тип", {I(1), S("x")}), fails(18211)},
      {"n a number", call("Тип", {I(1), N(0.5)}), ok("I:3")},
  });
}

}  // namespace
