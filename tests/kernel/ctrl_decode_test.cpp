// The decoded forms of formulas: one per formula object while its bytes stay what they were,
// gone with the formula, decoded anew when the bytes of its block change, and none for short
// code that starts with no control form.
#include "ctrl_helpers.h"
#include "kernel/vs_decode.h"

namespace {
using namespace ctrl_test;

class Decode : public Interp {
 protected:
  void SetUp() override {
    Interp::SetUp();
    exec_decode_reset();
  }
};

// Runs f as a formula of its own; f stays (the tests free it).
uint8_t* run_kept(uint8_t* f, Outcome* out) {
  InterpState saved = interp_save();
  out->error = err_catch([&] {
    exec_set_formula(f);
    exec_formula();
  });
  if (out->error == 0) {
    out->value = describe(ctrl.value_stack[ctrl.stack_top]);
    stack_drop(static_cast<int16_t>(ctrl.stack_top - saved.stack_top));
  } else {
    err_report(ERR_SILENT, saved);
  }
  return f;
}

TEST_F(Decode, OneDecodedFormPerFormulaUntilItIsFreed) {
  int before = exec_decode_count();
  uint8_t* f = make_formula(form("Если", {I(1), I(5), I(6)}));
  Outcome r;
  run_kept(f, &r);
  EXPECT_EQ(ok("I:5"), r);
  EXPECT_EQ(before + 1, exec_decode_count());
  run_kept(f, &r);
  EXPECT_EQ(before + 1, exec_decode_count()) << "the second run finds the first one's";
  formula_free(f);
  EXPECT_EQ(before, exec_decode_count());
}

TEST_F(Decode, NewBytesInTheSameBlockRunAsTheyAre) {
  // The same block holding other code, as after a free and a new allocation at the same
  // place, or code changed in place: the run follows the bytes, not what was decoded before.
  uint8_t* f = make_formula(form("Если", {I(1), I(5), I(6)}));
  Outcome r;
  run_kept(f, &r);
  EXPECT_EQ(ok("I:5"), r);
  uint8_t* again = make_formula(form("Если", {I(0), I(5), I(6)}));
  ASSERT_EQ(mem_block_size(f), mem_block_size(again));
  std::memcpy(f, again, mem_block_size(f));
  formula_free(again);
  run_kept(f, &r);
  EXPECT_EQ(ok("I:6"), r);
  formula_free(f);
}

TEST_F(Decode, ARegisteredHandlerIsRunByTheDecodedCode) {
  uint8_t* f = make_formula(form("Если", {I(1), bin(I(2), I(3), BC_ADD), I(6)}));
  Outcome r;
  run_kept(f, &r);
  EXPECT_EQ(ok("N:5"), r);
  OpHandler add = operation_table[BC_ADD];
  exec_register(BC_ADD, [] {
    stack_drop(2);
    stack_push_integer(42);
  });
  run_kept(f, &r);
  exec_register(BC_ADD, add);
  EXPECT_EQ(ok("I:42"), r);
  formula_free(f);
}

TEST_F(Decode, ShortCodeWithoutAControlFormRunsItemByItem) {
  int before = exec_decode_count();
  uint8_t* f = make_formula(bin(I(2), I(3), BC_ADD));
  Outcome r;
  run_kept(f, &r);
  EXPECT_EQ(ok("N:5"), r);
  EXPECT_EQ(before, exec_decode_count());
  formula_free(f);
  f = make_formula(form("Блок", {I(1), form("Повтор", {I(0), I(1)})}));
  run_kept(f, &r);
  EXPECT_EQ(ok("I:0"), r);
  EXPECT_EQ(before + 1, exec_decode_count()) << "a control form first";
  formula_free(f);
}

TEST_F(Decode, OffEveryFormulaRunsItemByItem) {
  int before = exec_decode_count();
  exec_decode.enabled = false;
  uint8_t* f = make_formula(form("Если", {I(1), I(5), I(6)}));
  Outcome r;
  run_kept(f, &r);
  exec_decode.enabled = true;
  EXPECT_EQ(ok("I:5"), r);
  EXPECT_EQ(before, exec_decode_count());
  formula_free(f);
}

}  // namespace
