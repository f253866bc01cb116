// Formulas written as text, compiled and run through exec_formula: operators, control forms,
// the mathematical built-ins, Ловушка and frame names, each with the value it gives.
#include <gtest/gtest.h>

#include "comp_helpers.h"

using namespace comp_test;

namespace {

class RunText : public Comp {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    Comp::SetUp();
    root = make_root();
  }
};

// The compiled code as the interpreter's test code, its heap strings carried along, so that
// the run and its checks are the interpreter's own.
Code code_from_text(const Lines& text) {
  // compile_lines hands back null when the text does not compile, with its message in after. The
  // failure is recorded without stopping the test, so an empty Code goes back and the remaining
  // cases still run.
  Lines after;
  uint8_t* f = compile_lines(text, -1, -1, &after);
  Code c;
  if (!f) {
    ADD_FAILURE() << text[0] << ": " << after[0];
    return c;
  }
  c.b = code_of(f);
  // The walk goes item by item, not byte by byte, since an operand byte may happen to equal
  // BC_HEAP_STRING. Offset i in c.b is f + 1 + i in the formula, whose first byte is its type.
  for (size_t i = 0; i < c.b.size(); i += bc_item_length(&c.b[i], c.b.data() + c.b.size())) {
    if (c.b[i] != BC_HEAP_STRING) continue;
    c.heap.push_back({i, reinterpret_cast<const char*>(bc_item_heap_string(f + 1 + i))});
    // The handle belongs to f, which is freed below, so the copied code keeps a zero there and the
    // string travels in c.heap with its offset.
    bc_put_u32(&c.b[i + 1], 0);
  }
  formula_free(f);
  return c;
}

struct TextCase {
  Lines text;
  Outcome want;
};

void check_texts(std::initializer_list<TextCase> cases) {
  for (auto& c : cases) EXPECT_EQ(c.want, run(code_from_text(c.text))) << c.text[0];
  // Checked after all cases: a handle left by any compile or run shows up here.
  EXPECT_EQ(0u, bc_handles_live());
}

// Operators of one rank group from the left, powers too: 2^3^2 is 8^2 = 64. Arithmetic on integers
// gives a number (N), comparisons and logic an integer (I).
TEST_F(RunText, Operators) {
  check_texts({
      {{"1+2*3"}, ok("N:7")},
      {{"(1+2)*3"}, ok("N:9")},
      {{"2^10"}, ok("N:1024")},
      {{"2^3^2"}, ok("N:64")},
      {{"7/2"}, ok("N:3.5")},
      {{"10-4-3"}, ok("N:3")},
      {{"-3+1"}, ok("N:-2")},
      {{"1e3 + 0.5"}, ok("N:1000.5")},
      {{"32767 + 1"}, ok("N:32768")},
      {{"\"в кавычках\""}, ok("S:в кавычках")},
      {{"1<2"}, ok("I:1")},
      {{"2 <= 1"}, ok("I:0")},
      {{"'a' # 'b'"}, ok("I:1")},
      {{"~(1=1)"}, ok("I:0")},
      {{"1 | 0"}, ok("I:1")},
      {{"1 & 0"}, ok("I:0")},
      {{"1; 2"}, ok("I:2")},
      {{"ИСТИНА + ВЦЕНТР"}, ok("N:137")},
      {{"1/0"}, fails(17412)},
      {{"'a' + 1"}, fails(17412)},
      {{"1 +", "  2 *", "  3"}, ok("N:7")},
  });
}

// Ошибка in a branch not taken shows that it is never evaluated.
TEST_F(RunText, ControlForms) {
  check_texts({
      {{"Если(1 < 2, 'да', 'нет')"}, ok("S:да")},
      {{"Если (0, 1)"}, ok("E")},
      {{"Если(ИСТИНА,", "     Если(ЛОЖЬ, 1, 'в'),", "     3)"}, ok("S:в")},
      {{"Выбор(2, 'a', 'b', 'c')"}, ok("S:b")},
      {{"Выбор(5, 'a')"}, ok("E")},
      {{"Выбор(1, 'a', Ошибка(2))"}, ok("S:a")},
      {{"Повтор(0, Ошибка(5))"}, ok("I:0")},
      {{"Блок(2, Пер(1))"}, ok("E")},
      {{"Блок(1, Пер(1); 5)"}, ok("I:5")},
      {{"Блок(1, Пер(2))"}, fails(19617)},
      {{"Ничего()"}, ok("E")},
      {{"2 * Если(1, 3, 4) + 1"}, ok("N:7")},
  });
}

TEST_F(RunText, Mathematics) {
  check_texts({
      {{"Sqrt(16)"}, ok("N:4")},
      {{"Sin(0) + Cos(0)"}, ok("N:1")},
      {{"Ln(Exp(2))"}, ok("N:2")},
      {{"Абс(-2.5)"}, ok("N:2.5")},
      {{"Цел(2.7) + БольЦел(2.2)"}, ok("N:5")},
      {{"Ост(7, 3)"}, ok("N:1")},
      {{"Окр(2.567, -2) + Окр(1234.5, 2)"}, ok("N:1202.57")},
      {{"Sqrt(-1)"}, fails(112)},
  });
}

// Ловушка gives the number of the error raised inside it, or 0 when there was none. In the nested
// case the inner one absorbs 8, then 9 reaches the outer.
TEST_F(RunText, Trap) {
  check_texts({
      {{"Ловушка(Ошибка(1234))"}, ok("N:1234")},
      {{"Ловушка('x')"}, ok("N:0")},
      {{"1 + Ловушка(Ошибка(5))"}, ok("N:6")},
      {{"Ловушка(1/0)"}, ok("N:17412")},
      {{"Ловушка(Ловушка(Ошибка(8)); Ошибка(9))"}, ok("N:9")},
      {{"Ловушка(", "  1 + Sin(Абс(Ошибка(3))))"}, ok("N:3")},
  });
}

TEST_F(RunText, FrameNames) {
  make_number_frame(root, "Х", 5);
  FrameRecord* a = make_frame(root, VT_FRAME, "А");
  make_string_frame(a, "Б", "внутри");
  // Б lies inside А, so it is reached through А. The result is the frame itself, while = compares
  // its contents.
  check_texts({
      {{"Х * 2"}, ok("N:10")},
      {{"А.Б"}, ok("F:Б")},
      {{"Врамке('А', Б)"}, ok("F:Б")},
      {{"Врамке(А, Б) = 'внутри'"}, ok("I:1")},
  });
}

}  // namespace
