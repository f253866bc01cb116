// The executor: sequences, levels and their limit, the stack limit through formulas, the
// small operations of the control module, and code from files that does not hold together
// (it raises an error and never reads past its block).
#include <gtest/gtest.h>

#include "ctrl_helpers.h"
#include "key_script.h"
#include "kernel/vs_run.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"

using namespace ctrl_test;

namespace {

class Exec : public Interp {};

TEST_F(Exec, SequencesKeepTheLastValue) {
  EXPECT_EQ(ok("I:3"), run(bin(bin(I(1), I(2), BC_SEQ), I(3), BC_SEQ)));
  EXPECT_EQ(ok("S:b"), run(bin(H("a"), S("b"), BC_SEQ)));
  // Layout items and brackets change nothing.
  EXPECT_EQ(ok("I:7"), run(Op(BC_BLANK_BEFORE) + Op(BC_OPEN) + I(7) + Op(BC_CLOSE) +
                           Code{{BC_BREAK_AFTER, 4}, {}} + Op(BC_BLANK_AFTER)));
}

TEST_F(Exec, UnassignedOpcodesRaise619) {
  for (int op : {int{OP_NONE_3}, int{OP_NONE_6}, int{OP_NONE_7}, 224, 240, 255}) {
    EXPECT_EQ(fails(619), run(I(1) + Op(static_cast<uint8_t>(op)))) << op;
  }
}

TEST_F(Exec, OnlyCompiledFormulasRun) {
  EXPECT_EQ(18415, err_catch([] {
              exec_set_formula(nullptr);
              exec_formula();
            }));
  TextObject* t = txt_new("Sin(1)"_cp);  // a formula text that did not compile
  EXPECT_EQ(18415, err_catch([&] {
              exec_set_formula(reinterpret_cast<uint8_t*>(t));
              exec_formula();
            }));
  txt_free(t);
  ctrl_reset();
}

TEST_F(Exec, ArgumentLevelsNestUpTo159) {
  auto nested = [](int depth) {
    Code c;
    for (int i = 0; i < depth; i++) c += Op(BC_OPEN);
    c += I(1);
    for (int i = 0; i < depth; i++) c += Op(BC_CLOSE);
    return c;
  };
  // The formula itself opens level 2; 157 brackets reach level 159.
  EXPECT_EQ(ok("I:1"), run(nested(157)));
  EXPECT_EQ(fails(18808), run(nested(158)));
}

TEST_F(Exec, StackLimitThroughAFormula) {
  auto args = [](int n) {
    Code c = Op(BC_OPEN);
    for (int i = 0; i < n; i++) {
      if (i) c += Op(BC_COMMA);
      c += I(static_cast<int16_t>(i));
    }
    return c + Op(BC_CLOSE) + Op(kw("Подсказка"));
  };
  EXPECT_EQ(ok("E"), run(args(145)));
  EXPECT_EQ(fails(18108), run(args(146)));
}

// Пер(k) of a constant runs in one step; at a full stack it must fail like any push, at the
// same depth, and leave the stack as it was.
TEST_F(Exec, StackLimitAtALocalRead) {
  auto args = [](int n) {
    Code c = Op(BC_OPEN);
    for (int i = 0; i < n; i++) c += I(static_cast<int16_t>(i)) + Op(BC_COMMA);
    return c + form("Блок", {I(1), call("Пер", {I(1)})}) + Op(BC_CLOSE) + Op(kw("Подсказка"));
  };
  int first_failure = -1;
  for (int n = 135; n <= 146; n++) {
    Outcome r = run(args(n));
    if (first_failure < 0 && r.error) first_failure = n;
    EXPECT_EQ(first_failure < 0 ? ok("E") : fails(18108), r) << n;
  }
  EXPECT_EQ(144, first_failure);  // the local and Пер's argument above n values
}

TEST_F(Exec, SmallOperations) {
  struct Case { Code code; Outcome want; } cases[] = {
      {call("Ошибка", {I(1234)}), fails(1234)},
      {call("Ошибка", {N(12.9)}), fails(12)},
      {call("Ошибка", {N(-5.5)}), fails(-5)},
      {call("Ошибка", {N(1e12)}), fails(INT32_MAX)},
      // Anything but one number raises the argument errors instead of unbalancing the stack.
      {call("Ошибка", {}), fails(18310)},
      {call("Ошибка", {I(1), I(2)}), fails(18310)},
      {call("Ошибка", {S("x")}), fails(18211)},
      {call("Ничего", {}), ok("E")},
      {call("Ничего", {I(1)}), fails(18310)},
      {call("Подсказка", {I(1), H("a"), S("b")}), ok("E")},
      {call("Подсказка", {}), ok("E")},
      {call("Результат", {I(1)}), fails(21018)},
      {call("Результат", {}), fails(21018)},
  };
  for (auto& c : cases) EXPECT_EQ(c.want, run(c.code));
}

// An operation reads the count of the level its own ) closed; without one (stored code can
// hold that) it raises 18310 instead of taking a count left over from another call.
TEST_F(Exec, AnOperationWithoutItsArgumentLevel) {
  EXPECT_EQ(fails(18310), run(I(-5) + Op(kw("Абс"))));
  EXPECT_EQ(fails(18310), run(call("Абс", {I(-5)}) + Op(kw("Абс"))));
  EXPECT_EQ(ok("I:5"), run(Op(BC_OPEN) + I(-5) + Op(BC_CLOSE) + Op(BC_BLANK_BEFORE) +
                           Code{{BC_BREAK_BEFORE, 2}, {}} + Op(kw("Абс"))));
}

// Code from files: every read is bounded by the formula's block.
TEST_F(Exec, BrokenCodeRaisesAnErrorWithinItsBlock) {
  uint32_t before = used_bytes();
  struct Case { std::vector<uint8_t> code; ErrorCode error; } cases[] = {
      {{BC_NUMBER, 0, 0}, 18415},                  // a number cut short
      {{BC_INTEGER}, 18415},
      {{BC_CONSTANT, 0xFF, 0x7F}, 18415},          // constant index past the table
      {{BC_HEAP_STRING, 77, 0, 0, 0}, 18415},      // a handle naming no string
      {{BC_HEAP_STRING, 0, 0, 0, 0}, 18415},
      {{BC_CLOSE}, 18415},                         // ) below the formula's own level
      {{BC_INTEGER, 1, 0, BC_ADD}, 18415},         // an operator short of operands
      {{BC_NOT}, 18415},
      {{BC_NEG}, 18415},
      {{BC_INTEGER, 1, 0, BC_SEQ}, 18415},
      {{BC_MEMBER, 'x', 0}, 18415},
      {{BC_BREAK_AFTER}, 18415},
      {{BC_LAZY, 0, 0}, 1},                        // internal check VO_CTRL 20
      // Выбор(2, a, b) skipping an alternative whose distance leads past the end, or to no end item
      {{OP_VYBOR, BC_OPEN, BC_LAZY, 5, 0, BC_INTEGER, 2, 0, BC_LAZY, 0x50, 0, BC_INTEGER, 1, 0, BC_CLOSE}, 18415},
      {{OP_VYBOR, BC_OPEN, BC_LAZY, 5, 0, BC_INTEGER, 2, 0, BC_LAZY, 3, 0, BC_INTEGER, 1, 0, BC_CLOSE}, 1},
      {{OP_ESLI, BC_OPEN, BC_LAZY, 5, 0, BC_OPEN, BC_CLOSE, BC_CLOSE}, 18415},  // argument with no value
      {{OP_ESLI}, 18415},                          // a special form without its (
      {{OP_OSHIBKA}, 18310},
  };
  for (auto& c : cases) {
    // The block holds exactly the bytes: no end item, so the executor must stop at its end.
    uint32_t size = static_cast<uint32_t>(c.code.size() + 1);
    auto f = static_cast<uint8_t*>(mem_alloc(size));
    f[0] = VT_FORMULA;
    std::memcpy(f + 1, c.code.data(), c.code.size());
    InterpState saved = interp_save();
    ErrorCode e = err_catch([&] {
      exec_set_formula_sized(f, size);
      exec_formula();
    });
    EXPECT_EQ(c.error, e) << std::hex << int(c.code[0]) << " len " << c.code.size();
    err_report(ERR_SILENT, saved);
    mem_free(f);
  }
  // A formula whose last byte is no end item runs off the end of its block: refused too.
  auto f = static_cast<uint8_t*>(mem_alloc(4));
  f[0] = VT_FORMULA;
  f[1] = BC_OPEN;
  f[2] = BC_OPEN;
  f[3] = BC_OPEN;
  InterpState saved = interp_save();
  EXPECT_EQ(18415, err_catch([&] {
              exec_set_formula(f);
              exec_formula();
            }));
  err_report(ERR_SILENT, saved);
  mem_free(f);
  EXPECT_EQ(before, used_bytes());
}

TEST_F(Exec, ErrorReportRestoresTheSavedState) {
  stack_push_integer(1);
  InterpState saved = interp_save();
  uint32_t before = used_bytes();
  stack_push_string(util_str_dup("owned"_cp), 1);
  stack_push_number(2);
  exec_open_level();
  exec_open_level();
  ctrl.block_locals_count = 3;
  ctrl.lazy_level = 7;
  ctrl.silent_mode = 1;
  err_report(ERR_SILENT, saved);
  EXPECT_EQ(1, ctrl.stack_top);
  EXPECT_EQ(1, ctrl.call_level);
  EXPECT_EQ(0, ctrl.block_locals_count);
  EXPECT_EQ(0, ctrl.lazy_level);
  EXPECT_EQ(0, ctrl.silent_mode);
  EXPECT_EQ(before, used_bytes());
  // A reported error turns the trace off, shows its two lines and waits for a key.
  ctrl.trace_mode = 2;
  use_key_script("{ESC}");
  EXPECT_EQ(0, err_catch([&] { err_report(17412, saved); }));
  pf_keys_reset();
  EXPECT_EQ(0, ctrl.trace_mode);
  EXPECT_EQ(1, ctrl.stack_top);
  stack_drop(1);
}

}  // namespace

namespace {

// A pending Ctrl-Break is noticed at each formula run and each pass of Повтор, where the
// handler asks (a question the screen layer will show).
TEST_F(Exec, CtrlBreakAtTheConsoleChecks) {
  vs_state.break_prompt_on = false;
  pf_break_set();
  EXPECT_EQ(ok("I:1"), run(I(1)));
  EXPECT_FALSE(pf_break_pending());
  vs_state.break_prompt_on = true;
  pf_break_set();
  use_key_script("{PLUS}");  // the answer to the Ctrl-Break question
  EXPECT_EQ(fails(ERR_SILENT), run(I(1)));
  EXPECT_FALSE(pf_break_pending());
  // An endless Повтор whose condition presses Ctrl-Break: the next pass stops it.
  OpHandler old = operation_table[OP_SOOBSHCHIT];
  exec_register(OP_SOOBSHCHIT, [] {
    args_take(1, 0);
    pf_break_set();
    stack_push_integer(1);
  });
  use_key_script("{PLUS}");  // the answer to the Ctrl-Break question
  EXPECT_EQ(fails(ERR_SILENT), run(form("Повтор", {call(OP_SOOBSHCHIT, {})})));
  exec_register(OP_SOOBSHCHIT, old);
  pf_break_clear();
  pf_keys_reset();
}

}  // namespace

namespace {

// Code read from a damaged file, byte by byte at random: every run ends in a value or an
// error, inside the formula's block (the sanitizer builds watch the reads), and the error
// report leaves the interpreter as it was. Повтор is left out: random code may loop forever.
TEST_F(Exec, RandomCodeEndsInAValueOrAnError) {
  err_hooks.assert_window = [](const uint8_t*, const uint8_t*, const uint8_t*) {};
  make_root();
  const uint8_t alphabet[] = {
      BC_END, BC_OPEN, BC_CLOSE, BC_LAZY, BC_COMMA, BC_SEQ, BC_OR, BC_AND, BC_NOT, BC_EQ, BC_NE,
      BC_LE, BC_LT, BC_GE, BC_GT, BC_ADD, BC_SUB, BC_MUL, BC_DIV, BC_POW, BC_NEG, BC_PLUS,
      BC_BLANK_AFTER, BC_BREAK_BEFORE, BC_NUMBER, BC_INTEGER, BC_CONSTANT, BC_HEAP_STRING,
      BC_INLINE_STRING, BC_EMPTY_ARGS, BC_NAME, BC_MEMBER, OP_ARCCOS, OP_COS, OP_LN, OP_SQRT,
      OP_ABS, OP_BLOK, OP_BOL_TSEL, OP_VRAMKE, OP_VYBOR, OP_ESLI, OP_LOVUSHKA, OP_NICHEGO, OP_OKR,
      OP_OST, OP_OSHIBKA, OP_PER, OP_PODSKAZKA, OP_REZULTAT, OP_SLUCHAY, OP_TIP, OP_TSEL,
      0, 1, 2, 3, 5, 'a'};  // small operand bytes
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  uint32_t before = used_bytes();
  int values = 0, errors = 0;
  for (int n = 0; n < 20000; n++) {
    uint32_t len = 1 + next() % 24;
    auto f = static_cast<uint8_t*>(mem_alloc(len + 1));
    f[0] = VT_FORMULA;
    for (uint32_t i = 1; i <= len; i++) f[i] = alphabet[next() % sizeof alphabet];
    InterpState saved = interp_save();
    ErrorCode e = err_catch([&] {
      exec_set_formula_sized(f, len + 1);
      exec_formula();
    });
    if (e == 0) values++;
    else errors++;
    err_report(ERR_SILENT, saved);
    frame_set_scope(frame_state.root_frame);
    ASSERT_EQ(0, ctrl.stack_top);
    ASSERT_EQ(1, ctrl.call_level);
    mem_free(f);
  }
  EXPECT_GT(values, 100);
  EXPECT_GT(errors, 100);
  EXPECT_EQ(before, used_bytes());
}

}  // namespace
