// Control forms: Если, Выбор, Повтор, Блок with Пер, Ловушка, Врамке, and the name and member
// operands that turn names written in formulas into frames.
#include <gtest/gtest.h>

#include "ctrl_helpers.h"

using namespace ctrl_test;

namespace {

// Runs the control forms as hand-built bytecode and compares the value left, or the error code,
// with the one expected. Each test starts from a fresh heap, interpreter and root frame, but the
// cases of one table share that state, so frames, scope and generator position carry over from one
// case to the next. The base TearDown then requires an empty stack, call level 1 and no open trap,
// so a test must drop whatever it pushes itself.
class Forms : public Interp {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    // This must come first: it resets the heap and the frame state, which would wipe out a root
    // made earlier.
    Interp::SetUp();
    root = make_root();
  }
};

TEST_F(Forms, If) {
  FrameRecord* text = make_frame(root, VT_TEXT, "Т");
  make_number_frame(root, "Ноль", 0);
  make_frame(root, VT_NUMBER, "ПустоеЧисло");  // a number frame with no value has type 2
  (void)text;
  // The condition is truncated to an integer, so 1.5 becomes 1 (true) and 0.5 becomes 0 (false). A
  // missing then branch is an error only when it is chosen, while a fourth argument is refused
  // whichever way the condition goes.
  check({
      {"empty is false", form("Если", {Empty(), I(1), I(2)}), ok("I:2")},
      {"false without else", form("Если", {I(0), I(1)}), ok("E")},
      {"true", form("Если", {N(0.5 + 1), S("да"), S("нет")}), ok("S:да")},
      {"0.5 truncates to 0", form("Если", {N(0.5), S("да"), S("нет")}), ok("S:нет")},
      {"text frame is true", form("Если", {Name("Т"), I(1), I(2)}), ok("I:1")},
      {"number frame converts", form("Если", {Name("Ноль"), I(1), I(2)}), ok("I:2")},
      {"empty number frame", form("Если", {Name("ПустоеЧисло"), I(1), I(2)}), ok("I:1")},
      {"string condition", form("Если", {S("1"), I(1), I(2)}), fails(19213)},
      {"true without then", form("Если", {I(1)}), fails(18610)},
      {"false without then", form("Если", {I(0)}), ok("E")},
      {"fourth argument", form("Если", {I(1), I(1), I(2), I(3)}), fails(18910)},
      {"fourth argument, false", form("Если", {I(0), I(1), I(2), I(3)}), fails(18910)},
      {"only the chosen branch runs", form("Если", {I(1), I(5), call("Ошибка", {I(9)})}), ok("I:5")},
      {"nested", form("Если", {I(0), I(1), form("Если", {I(1), S("в"), I(3)})}), ok("S:в")},
  });
}

TEST_F(Forms, Choice) {
  // The selector is truncated to an integer and only its low byte counts: 258 is 0x102 and picks
  // 2, -255 is 0xFF01 and picks 1. A low byte of 0 acts as 1. A selector past the last alternative
  // gives the empty value, except that 1 with no alternatives at all raises 18610.
  check({
      {"too few", form("Выбор", {I(3), S("a"), S("b")}), ok("E")},
      {"0 is the first", form("Выбор", {I(0), S("a"), S("b")}), ok("S:a")},
      {"1", form("Выбор", {I(1), S("a"), S("b")}), ok("S:a")},
      {"2", form("Выбор", {I(2), S("a"), S("b")}), ok("S:b")},
      {"256 counts its low byte", form("Выбор", {I(256), S("a"), S("b")}), ok("S:a")},
      {"258", form("Выбор", {I(258), S("a"), S("b")}), ok("S:b")},
      {"-255 is 1", form("Выбор", {I(-255), S("a"), S("b")}), ok("S:a")},
      {"number", form("Выбор", {N(2.9), S("a"), S("b"), S("c")}), ok("S:b")},
      {"no alternatives", form("Выбор", {I(2)}), ok("E")},
      {"no alternative to run", form("Выбор", {I(1)}), fails(18610)},
      {"string", form("Выбор", {S("2"), S("a")}), fails(19313)},
      {"others never run", form("Выбор", {I(2), call("Ошибка", {I(1)}), I(7), call("Ошибка", {I(2)})}),
       ok("I:7")},
  });
}

// The generator's state stands in for a counter: each Случай() is one step.
uint16_t steps_until(uint16_t state, double limit, int* passes) {
  *passes = 0;
  for (;;) {
    // The cast keeps the state modulo 65536. From 1 the first step gives 25173 + 13849 = 39022,
    // the second 61087.
    state = static_cast<uint16_t>(state * 25173u + 13849u);
    (*passes)++;
    // The tested value lies strictly between 0 and 1. For a limit of 0.9, 39022 gives about 0.595
    // and goes on; 61087 gives about 0.932 and stops after two passes.
    if (!((2.0 * state + 1) / 131072 < limit)) return state;
  }
}

TEST_F(Forms, Repeat) {
  // The two conditions have their own error codes, 19713 before the body and 19813 after it. A
  // false condition ends the loop and leaves integer 0.
  check({
      {"false at once", form("Повтор", {I(0), call("Ошибка", {I(5)})}), ok("I:0")},
      {"string", form("Повтор", {S("1")}), fails(19713)},
      {"second condition", form("Повтор", {I(1), I(2), S("x")}), fails(19813)},
      {"second condition false", form("Повтор", {I(1), I(2), I(0), call("Ошибка", {I(3)})}), ok("I:0")},
  });
  // Повтор(Случай() < 0.9): the condition runs until the generator gives 0.9 or more.
  int passes;
  uint16_t end = steps_until(1, 0.9, &passes);
  ASSERT_GT(passes, 1);
  EXPECT_EQ(ok("I:0"), run(form("Повтор", {bin(call("Случай", {}), N(0.9), BC_LT)})));
  // An equal state shows that the condition ran exactly as many times as the model stepped; one
  // evaluation more or less would leave another state.
  EXPECT_EQ(end, ctrl.random_state);
  // Body and second condition: Повтор(1, Случай(), Случай() < 0.5) takes two steps a pass.
  ctrl.random_state = 1;
  uint16_t state = 1;
  for (;;) {
    // The first step stands for the body, the second for the condition after it; only the second
    // value is compared with 0.5.
    state = static_cast<uint16_t>(state * 25173u + 13849u);
    state = static_cast<uint16_t>(state * 25173u + 13849u);
    if (!((2.0 * state + 1) / 131072 < 0.5)) break;
  }
  EXPECT_EQ(ok("I:0"), run(form("Повтор", {I(1), call("Случай", {}),
                                           bin(call("Случай", {}), N(0.5), BC_LT)})));
  EXPECT_EQ(state, ctrl.random_state);
}

TEST_F(Forms, BlockAndLocals) {
  uint32_t before = used_bytes();
  // The count of locals is taken from a low byte too, so 256 becomes 0 and is refused. BC_SEQ
  // drops its left value and keeps the right one. I(1) + I(2) only joins the code of two pushes,
  // so that body leaves two values and raises 18512.
  check({
      {"locals start empty", form("Блок", {I(2), call("Пер", {I(1)})}), ok("E")},
      {"value", form("Блок", {I(1), bin(call("Пер", {I(1)}), I(5), BC_SEQ)}), ok("I:5")},
      {"past the count", form("Блок", {I(2), call("Пер", {I(3)})}), fails(19617)},
      {"Пер(0)", form("Блок", {I(2), call("Пер", {I(0)})}), fails(19617)},
      {"outside", call("Пер", {I(1)}), fails(19617)},
      {"zero locals", form("Блок", {I(0), I(1)}), fails(19517)},
      {"256 locals is 0", form("Блок", {I(256), I(1)}), fails(19517)},
      {"string count", form("Блок", {S("x"), I(1)}), fails(19411)},
      {"third argument", form("Блок", {I(1), I(1), I(2)}), fails(18910)},
      {"no body", form("Блок", {I(1)}), fails(18610)},
      {"a borrowed string survives its locals", form("Блок", {I(1), H("строка")}), ok("S:строка")},
      {"body leaving two values", form("Блок", {I(1), I(1) + I(2)}), fails(18512)},
      {"inner block has its own locals",
       form("Блок", {I(3), form("Блок", {I(1), call("Пер", {I(2)})})}), fails(19617)},
      {"outer locals back after the inner",
       form("Блок", {I(3), bin(form("Блок", {I(1), I(0)}), call("Пер", {I(3)}), BC_SEQ)}), ok("E")},
  });
  // Failed cases count here as well: a block abandoned by an error must still give back the memory
  // of its locals.
  EXPECT_EQ(before, used_bytes());
  EXPECT_EQ(0, ctrl.block_locals_count);
}

TEST_F(Forms, Trap) {
  // The result is the error code as a number, with 0 for no error, so a caught error 0 looks the
  // same as success. An extra argument is refused only if the first one finishes; after an error
  // it is never reached.
  check({
      {"error code", form("Ловушка", {call("Ошибка", {I(1234)})}), ok("N:1234")},
      {"no error", form("Ловушка", {H("x")}), ok("N:0")},
      {"inside arithmetic", bin(I(1), form("Ловушка", {call("Ошибка", {I(5)})}), BC_ADD), ok("N:6")},
      {"deep in levels",
       form("Ловушка", {bin(I(1), call("Sin", {call("Абс", {call("Ошибка", {I(3)})})}), BC_ADD)}),
       ok("N:3")},
      {"operator error", form("Ловушка", {bin(S("a"), I(1), BC_ADD)}), ok("N:17412")},
      {"error 0 is caught too", form("Ловушка", {call("Ошибка", {I(0)})}), ok("N:0")},
      {"error 0 leaves the stack clean",
       form("Ловушка", {bin(H("x"), call("Ошибка", {I(0)}), BC_ADD)}), ok("N:0")},
      {"negative", form("Ловушка", {call("Ошибка", {I(-7)})}), ok("N:-7")},
      {"second argument", form("Ловушка", {I(1), I(2)}), fails(18910)},
      {"second argument after an error", form("Ловушка", {call("Ошибка", {I(4)}), I(2)}), ok("N:4")},
      {"restores the locals",
       form("Блок", {I(2), bin(form("Ловушка", {form("Блок", {I(5), call("Ошибка", {I(7)})})}),
                               call("Пер", {I(2)}), BC_SEQ)}),
       ok("E")},
      {"nested traps", form("Ловушка", {bin(form("Ловушка", {call("Ошибка", {I(8)})}),
                                           call("Ошибка", {I(9)}), BC_SEQ)}),
       ok("N:9")},
  });
  EXPECT_EQ(0, ctrl.block_locals_count);
  // The stack below the trap is untouched and the error stays silent.
  stack_push_integer(42);
  EXPECT_EQ(ok("N:1234"), run(form("Ловушка", {call("Ошибка", {I(1234)})})));
  // Only the 42 pushed beforehand may remain, since run drops the trap's result. Slots count from
  // 1, so it sits in value_stack[1].
  EXPECT_EQ(1, ctrl.stack_top);
  EXPECT_EQ(42, ctrl.value_stack[1].value.integer);
  EXPECT_EQ(ERR_SILENT, err_state.last_error);
  stack_drop(1);
}

TEST_F(Forms, InFrameAndNames) {
  FrameRecord* a = make_frame(root, VT_FRAME, "А");
  make_string_frame(a, "Б", "внутри");
  make_string_frame(root, "В", "снаружи");
  // A plain name is looked up from the scope frame outwards: В is found from inside А, but Б is
  // not found from the root. A member is looked up only in the frame before it.
  check({
      {"name", Name("В"), ok("F:В")},
      {"unknown name", Name("Нет"), fails(2118)},
      {"member", Name("А") + Member("Б"), ok("F:Б")},
      {"unknown member", Name("А") + Member("Нет"), fails(2218)},
      {"member of a non-container", Name("В") + Member("Б"), fails(2218)},
      {"a child is not in scope from above", Name("Б"), fails(2118)},
      {"in the frame", form("Врамке", {S("А"), Name("Б")}), ok("F:Б")},
      {"outer names still found", form("Врамке", {Name("А"), Name("В")}), ok("F:В")},
      {"no frame", form("Врамке", {I(5), I(1)}), fails(19011)},
      {"unknown frame name", form("Врамке", {S("Нет"), I(1)}), fails(19011)},
      {"value of a frame", form("Врамке", {Name("А"), Name("Б") + Op(BC_PLUS)}), fails(17412)},
  });
  // After an error run puts the scope back itself, so this check bears on the Врамке cases that
  // succeeded.
  EXPECT_EQ(root, frame_state.scope_frame);
  // Trap gives the scope back after an error inside Врамке.
  EXPECT_EQ(ok("N:2118"), run(form("Ловушка", {form("Врамке", {Name("А"), Name("Нет")})})));
  // The trap turned the error into a value, so run saw no failure and did not touch the scope; the
  // trap alone restored it.
  EXPECT_EQ(root, frame_state.scope_frame);
}

}  // namespace
