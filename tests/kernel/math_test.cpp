// Mathematical built-ins: the library's error thresholds (error 112), argument counts and
// kinds, rounding, remainders and the sequence of Случай.
#include <gtest/gtest.h>

#include "ctrl_helpers.h"

using namespace ctrl_test;

namespace {

// Runs short pieces of bytecode that call the mathematical built-ins and compares each outcome as
// text: a kind letter with the value, or the error code raised. Most tests hand tables of label,
// code and expected outcome to check, while the random test calls run itself because its calls
// depend on a state kept between them. The fixture's numeric frame lets a case pass a frame where
// a number is wanted.
class Math : public Interp {
 protected:
  void SetUp() override {
    Interp::SetUp();
    FrameRecord* root = make_root();
    // The 4 is what the frame cases rely on: Sqrt of it gives 2 and Абс gives 4.
    make_number_frame(root, "Ф", 4);
  }
};

Code f1(const char* name, Code x) { return call(name, {x}); }

// The bounds are the library's own and lie slightly inside the range of a double: Exp of
// 709.78222656251 would still fit, yet must give 112. Exp accepts its upper limit itself, while Sh
// and Ch already refuse theirs. Ctg of either zero gives a quarter of the largest double, with a
// plus sign, instead of an error. Strings are not converted, so "1" fails with 17412.
TEST_F(Math, ElementaryFunctions) {
  check({
      {"Sin 0", f1("Sin", I(0)), ok("N:0")},
      {"Cos 0", f1("Cos", I(0)), ok("N:1")},
      {"Tg 0", f1("Tg", N(0)), ok("N:0")},
      {"Arctg 1", f1("Arctg", I(1)), ok("N:0.785398163397448")},
      {"Sqrt of a frame", f1("Sqrt", Name("Ф")), ok("N:2")},
      {"Ctg 0 is large", f1("Ctg", I(0)), ok("N:4.49423283715579e+307")},
      {"Ctg -0 too", f1("Ctg", N(-0.0)), ok("N:4.49423283715579e+307")},
      {"Ln 1", f1("Ln", I(1)), ok("N:0")},
      {"Ln 0", f1("Ln", I(0)), fails(112)},
      {"Ln -1", f1("Ln", I(-1)), fails(112)},
      {"Sqrt -1", f1("Sqrt", N(-1)), fails(112)},
      {"Sqrt -0", f1("Sqrt", N(-0.0)), ok("N:-0")},
      {"Arcsin 1", f1("Arcsin", I(1)), ok("N:1.5707963267949")},
      {"Arcsin 1.5", f1("Arcsin", N(1.5)), fails(112)},
      {"Arccos -1", f1("Arccos", I(-1)), ok("N:3.14159265358979")},
      {"Arccos -1.0000001", f1("Arccos", N(-1.0000001)), fails(112)},
      {"Exp 709", f1("Exp", I(709)), ok("N:8.21840746155497e+307")},
      {"Exp at its limit", f1("Exp", N(709.7822265625)), ok("N:1.79681907372957e+308")},
      {"Exp past it", f1("Exp", N(709.78222656251)), fails(112)},
      {"Exp -708", f1("Exp", N(-708)), ok("N:3.30755300363841e-308")},
      {"Exp below the normal doubles", f1("Exp", N(-708.39599609376)), fails(112)},
      {"Exp -1000", f1("Exp", I(-1000)), fails(112)},
      {"Sh 710", f1("Sh", I(710)), ok("N:1.11699738308086e+308")},
      {"Sh at the limit", f1("Sh", N(710.4755859375)), fails(112)},
      {"Ch -710.4755859375", f1("Ch", N(-710.4755859375)), fails(112)},
      {"Ch 0", f1("Ch", I(0)), ok("N:1")},
      {"Sin of empty", f1("Sin", Empty()), fails(17412)},
      {"Sin of a string", f1("Sin", S("1")), fails(17412)},
      {"Sin with two arguments", call("Sin", {I(1), I(2)}), fails(17110)},
      {"Cos with none", call("Cos", {}), fails(17110)},
  });
}

// The kind of the argument is kept. -32768 comes back unchanged because +32768 does not fit a
// 16-bit integer.
TEST_F(Math, AbsoluteValue) {
  check({
      {"integer stays integer", f1("Абс", I(-5)), ok("I:5")},
      {"-32768 stays", f1("Абс", I(-32768)), ok("I:-32768")},
      {"number", f1("Абс", N(-2.5)), ok("N:2.5")},
      {"frame", f1("Абс", Name("Ф")), ok("N:4")},
      {"string", f1("Абс", S("-1")), fails(17412)},
      {"two arguments", call("Абс", {I(1), I(2)}), fails(17210)},
  });
}

// The second argument is a power of ten: 1234.5 with 2 is 12.345 hundreds, which rounds to 12 and
// gives 1200. Halves go towards plus infinity, so -2.5 gives -2. Scaling 1e300 by 10^10 would
// overflow, so that value must come back as it was, whereas 10^400 itself cannot be held and gives
// 112.
TEST_F(Math, Rounding) {
  check({
      {"-2.5 up", f1("Окр", N(-2.5)), ok("N:-2")},
      {"2.5 up", f1("Окр", N(2.5)), ok("N:3")},
      {"1234.5 to hundreds", call("Окр", {N(1234.5), I(2)}), ok("N:1200")},
      {"3.14159 to two digits", call("Окр", {N(3.14159), I(-2)}), ok("N:3.14")},
      {"integer argument", call("Окр", {I(17), N(1)}), ok("N:20")},
      {"a large number keeps its digits", call("Окр", {N(1e300), I(-10)}), ok("N:1e+300")},
      {"10 to the 400th", call("Окр", {I(1), I(400)}), fails(112)},
      {"to 10^308", call("Окр", {N(1e308), I(308)}), ok("N:1e+308")},
      {"no arguments", call("Окр", {}), fails(18310)},
      {"string", f1("Окр", S("x")), fails(18211)},
      {"Цел", f1("Цел", N(-2.5)), ok("N:-3")},
      {"БольЦел", f1("БольЦел", N(-2.5)), ok("N:-2")},
      {"БольЦел of an integer", f1("БольЦел", I(7)), ok("N:7")},
      {"Цел of none", call("Цел", {}), fails(18310)},
      {"Цел of a string", f1("Цел", S("1")), fails(18211)},
      {"БольЦел of empty", f1("БольЦел", Empty()), fails(18211)},
  });
}

// The quotient is cut towards zero, so -7 is -2 * 3 - 1 and leaves -1. A zero divisor gives 0, and
// one empty argument is enough for an empty result.
TEST_F(Math, Remainder) {
  check({
      {"by 0", call("Ост", {I(7), I(0)}), ok("N:0")},
      {"sign of x", call("Ост", {I(-7), I(3)}), ok("N:-1")},
      {"fractions", call("Ост", {N(5.5), N(2)}), ok("N:1.5")},
      {"empty x", call("Ост", {Empty(), I(3)}), ok("E")},
      {"empty y", call("Ост", {I(3), Empty()}), ok("E")},
      {"both empty", call("Ост", {Empty(), Empty()}), ok("E")},
      {"string", call("Ост", {S("7"), I(3)}), fails(17412)},
      {"one argument", call("Ост", {I(7)}), fails(17310)},
  });
}

TEST_F(Math, RandomSequence) {
  // The first value after start, and the same from the seeds 1 and 65537.
  EXPECT_EQ(ok("N:0.595436096191406"), run(call("Случай", {})));
  // From 1 the step gives 1 * 25173 + 13849 = 39022, and the value returned is (2 * 39022 + 1) /
  // 131072.
  EXPECT_EQ(39022, ctrl.random_state);
  EXPECT_EQ(ok("N:0.595436096191406"), run(call("Случай", {I(1)})));
  EXPECT_EQ(ok("N:0.595436096191406"), run(call("Случай", {N(65537)})));
  // The seed's fraction is dropped, so 1.9 acts as 1.
  EXPECT_EQ(ok("N:0.595436096191406"), run(call("Случай", {N(1.9)})));
  // A seed beyond the 64-bit integers has low bits 0.
  EXPECT_EQ(ok("N:0.211326599121094"), run(call("Случай", {N(1e30)})));
  // From state 0 only the added constant remains.
  EXPECT_EQ(13849, ctrl.random_state);
  EXPECT_EQ(ok("N:0.211326599121094"), run(call("Случай", {I(0)})));
  // The sequence goes on from the state; every value lies strictly inside 0..1.
  uint16_t state = ctrl.random_state;
  for (int i = 0; i < 2000; i++) {
    // The cast keeps the low 16 bits, which is the remainder by 65536.
    state = static_cast<uint16_t>(state * 25173u + 13849u);
    StackSlot before{};
    Outcome r = run(call("Случай", {}));
    char want[NUM_TEXT_MAX];
    // The added 1 keeps the ends out: state 0 gives 1/131072 and state 65535 gives 131071/131072.
    num_format15((2.0 * state + 1) / 131072, want);
    ASSERT_EQ(ok(std::string("N:") + want), r);
    (void)before;
  }
  EXPECT_EQ(fails(18310), run(call("Случай", {I(1), I(2)})));
  EXPECT_EQ(fails(18310), run(call("Случай", {S("1")})));
  // Calls refused for their arguments must not advance the sequence.
  EXPECT_EQ(state, ctrl.random_state);
}

}  // namespace
