// Calls of formula frames as functions: the callee slot's call record, arguments through Арг
// and ЧисАрг, Вып, containers standing for their same-named child, and the errors of calls.
#include "call_helpers.h"
#include "kernel/vs_optab.h"
#include "platform/pf_keycode.h"

namespace {
using namespace call_test;

class Calls : public Interp {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    Interp::SetUp();
    root = make_root();
  }
  // A formula frame of the given source lines in the parent.
  FrameRecord* function(FrameRecord* parent, const std::string& name, const Lines& source) {
    FrameRecord* f = make_frame(parent, VT_FORMULA, name);
    f->content.formula = compile_lines(source);
    EXPECT_NE(nullptr, f->content.formula) << name;
    return f;
  }
  Outcome eval(const std::string& line) {
    Outcome r = eval_line(line, root);
    EXPECT_EQ(0, ctrl.function_call_base) << line;
    EXPECT_EQ(0, ctrl.function_argument_count) << line;
    EXPECT_EQ(root, frame_state.scope_frame) << line;
    return r;
  }
};

TEST_F(Calls, ArgumentsAndResults) {
  function(root, "Плюс", {"Арг(1)+Арг(2)"});
  function(root, "Счёт", {"ЧисАрг()"});
  function(root, "Второй", {"Арг(2)"});
  function(root, "Слово", {"'abc'"});
  EXPECT_EQ(ok("N:5"), eval("Плюс(2, 3)"));
  EXPECT_EQ(ok("N:5"), eval("Вып(Плюс, 2, 3)"));
  EXPECT_EQ(ok("N:5"), eval("Вып('Плюс', 2, 3)"));
  EXPECT_EQ(ok("I:3"), eval("Счёт(1, 2, 3)"));
  EXPECT_EQ(ok("I:0"), eval("Счёт()"));
  EXPECT_EQ(ok("I:0"), eval("ЧисАрг()"));
  // The value borrowed from an argument outlives the argument.
  EXPECT_EQ(ok("S:xyz"), eval("Второй(1, 'xyz')"));
  EXPECT_EQ(ok("S:abc"), eval("Слово()"));
}

TEST_F(Calls, Errors) {
  function(root, "Арг0", {"Арг(0)"});
  function(root, "АргЛишний", {"Арг(ЧисАрг()+1)"});
  make_number_frame(root, "Чис", 4);
  FrameRecord* text = make_frame(root, VT_FORMULA, "Текстовая");
  text->content.text = txt_new("1+"_cp);  // a formula text that did not compile
  EXPECT_EQ(fails(20616), eval("Арг0(5)"));
  EXPECT_EQ(fails(20616), eval("АргЛишний(5, 6)"));
  EXPECT_EQ(fails(20616), eval("Арг(1)"));
  EXPECT_EQ(fails(20710), eval("Вып()"));
  EXPECT_EQ(fails(20315), eval("Вып('Нет такой', 1)"));
  EXPECT_EQ(fails(20315), eval("Вып(5)"));
  EXPECT_EQ(fails(18415), eval("Чис(1)"));
  EXPECT_EQ(fails(18415), eval("Текстовая()"));
}

TEST_F(Calls, ContainersStandForTheirSameNamedChild) {
  FrameRecord* group = make_frame(root, VT_FRAME, "Группа");
  function(group, "Группа", {"Арг(1)*10"});
  EXPECT_EQ(ok("N:70"), eval("Группа(7)"));
  // A container without such a child has no code to run: its current child (here a formula
  // frame, whose record starts with the byte 10) must not be taken for code.
  FrameRecord* other = make_frame(root, VT_FRAME, "Другая");
  function(other, "Внутри", {"1"});
  EXPECT_EQ(fails(18415), eval("Другая()"));
  EXPECT_EQ(fails(18415), eval("Вып(Другая)"));
}

TEST_F(Calls, NamesResolveAmongTheCalleesSiblingsFirst) {
  FrameRecord* lib = make_frame(root, VT_FRAME, "Библиотека");
  function(lib, "Ф", {"Икс + 0"});
  make_number_frame(lib, "Икс", 1);
  make_number_frame(root, "Икс", 2);
  EXPECT_EQ(ok("N:1"), eval("Библиотека.Ф()"));
  EXPECT_EQ(ok("N:2"), eval("Икс + 0"));
}

TEST_F(Calls, RecursionNestsCallRecords) {
  function(root, "Факт", {"Если(Арг(1) <= 1, 1, Арг(1) * Факт(Арг(1) - 1))"});
  function(root, "Снаружи", {"Факт(4) + ЧисАрг() * 100 + Арг(3)"});
  EXPECT_EQ(ok("N:24"), eval("Факт(4)"));
  // After each inner return the outer call sees its own count and arguments again.
  EXPECT_EQ(ok("N:331"), eval("Снаружи(0, 0, 7)"));
}

TEST_F(Calls, AnErrorInsideACallRestoresTheCallerState) {
  function(root, "Плохо", {"Ошибка(1234)"});
  function(root, "Хорошо", {"Арг(1)"});
  EXPECT_EQ(fails(1234), eval("Хорошо(1) + Плохо(2)"));
  EXPECT_EQ(ok("I:3"), eval("Хорошо(3)"));
}

TEST_F(Calls, ADeletedCalleeIsNoFrame) {
  FrameRecord* f = function(root, "Ф", {"1"});
  stack_push_frame(f);
  frame_delete(f);
  InterpState saved = interp_save();
  saved.stack_top = 0;
  ErrorCode e = err_catch([] { exec_call_frame(0); });
  EXPECT_EQ(20415, e);
  err_report(ERR_SILENT, saved);
}

TEST_F(Calls, KeyDispatchCallsWithTheKeyAsArgument) {
  FrameRecord* f = function(root, "{F1}", {"Арг(1) + ЧисАрг()"});
  stack_push_frame(f);
  stack_push_integer(KEY_F1);
  ErrorCode e = err_catch([] { exec_call_frame(1); });
  ASSERT_EQ(0, e);
  EXPECT_EQ(1, ctrl.stack_top);
  EXPECT_EQ("N:-58", describe(stack_top_slot()));
  stack_drop(1);
}

}  // namespace
