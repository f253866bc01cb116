// Action runs (their result, scope, balance and checks), key actions, the trace into a trace
// frame, and a walk over the OperationTable telling the kernel's opcodes from the ones that raise
// 99905 until a layer above registers them.
#include <gtest/gtest.h>

#include <set>

#include "ctrl_helpers.h"
#include "kernel/vs_loop.h"
#include "platform/pf_keycode.h"

using namespace ctrl_test;

namespace {

class Actions : public Interp {
 protected:
  FrameRecord* root = nullptr;
  FrameRecord* frame = nullptr;
  void SetUp() override {
    Interp::SetUp();
    root = make_root();
    frame = make_frame(root, VT_FRAME, "Окно");
    make_frame(frame, VT_TEXT, "Дитя");
  }
  int16_t run_action(const Code& c, int16_t key) {
    uint8_t* f = make_formula(c);
    int16_t r = action_run(f, frame, key);
    formula_free(f);
    return r;
  }
};

TEST_F(Actions, TheResultDecidesWhetherTheKeyGoesOn) {
  struct Case { const char* what; Code code; int16_t want; } cases[] = {
      {"ПУСТО consumes", Empty(), 0},
      {"0 consumes", I(0), 0},
      {"1 passes the key on", I(1), KEY_F1},
      {"a number", N(2.5), KEY_F1},
      {"0.5 truncates to 0", N(0.5), 0},
      {"a string consumes", S("1"), 0},
      // The frame is the scope: its own child is found by name.
      {"scope", call("Тип", {Name("Дитя")}), KEY_F1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.want, run_action(c.code, KEY_F1)) << c.what;
    EXPECT_EQ(0, ctrl.stack_top) << c.what;
    EXPECT_EQ(root, frame_state.scope_frame) << c.what;
    EXPECT_EQ(0, ctrl.function_call_base);
    EXPECT_EQ(0, ctrl.function_argument_count);
  }
}

TEST_F(Actions, NoFormulaOrSilentEnterAndEscGiveTheKeyBack) {
  EXPECT_EQ(KEY_ENTER, action_run(nullptr, frame, KEY_ENTER));
  ctrl.silent_mode = 1;
  Code raises = call("Ошибка", {I(5)});
  EXPECT_EQ(KEY_ENTER, run_action(raises, KEY_ENTER));
  EXPECT_EQ(-1, run_action(raises, -1));
  uint8_t* f = make_formula(raises);
  EXPECT_EQ(5, err_catch([&] { action_run(f, frame, KEY_F1); }));
  formula_free(f);
  ctrl_reset();
  frame_set_scope(root);
}

TEST_F(Actions, ErrorsUnwindAndTheReportRestores) {
  InterpState saved = interp_save();
  uint8_t* f = make_formula(bin(I(1), call("Sin", {S("x")}), BC_ADD));
  EXPECT_EQ(17412, err_catch([&] { action_run(f, frame, 1); }));
  err_report(ERR_SILENT, saved);
  frame_set_scope(root);
  formula_free(f);
  // A formula text in an action (it did not compile) fails the check VS_CTRL 30.
  TextObject* t = txt_new("Если("_cp);
  EXPECT_EQ(ERR_SILENT, err_catch([&] { action_run(reinterpret_cast<uint8_t*>(t), frame, 1); }));
  err_report(ERR_SILENT, saved);
  frame_set_scope(root);
  txt_free(t);
  // One value must be added: broken code leaving two fails VS_CTRL 40.
  f = make_formula(I(1) + I(2));
  EXPECT_EQ(ERR_SILENT, err_catch([&] { action_run(f, frame, 1); }));
  err_report(ERR_SILENT, saved);
  frame_set_scope(root);
  formula_free(f);
}

TEST_F(Actions, FrameRunActionRunsTheNumberedAction) {
  frame_set_action(frame, ACT_CLEAR, make_formula(call("Случай", {})));
  frame_run_action(ACT_CLEAR, frame);
  EXPECT_EQ(39022, ctrl.random_state);
  frame_run_action(ACT_OPEN, frame);  // none: nothing happens
  EXPECT_EQ(39022, ctrl.random_state);
}

TEST_F(Actions, KeyActionsLocalThenGroup) {
  frame_state.current_container = frame;
  frame_set_action(frame, KEY_F1, make_formula(bin(call("Случай", {I(10)}), I(0), BC_MUL)));
  frame_set_action(frame, ACT_KEYS_CHAR, make_formula(bin(call("Случай", {I(20)}), I(0), BC_MUL)));
  frame_set_action(frame, ACT_KEYS_ALL, make_formula(bin(call("Случай", {I(30)}), I(1), BC_ADD)));
  auto seed_state = [](uint16_t seed) { return static_cast<uint16_t>(seed * 25173u + 13849u); };
  EXPECT_EQ(0, action_run_key(KEY_F1));  // the local action for F1 uses the key
  EXPECT_EQ(seed_state(10), ctrl.random_state);
  EXPECT_EQ(1, ctrl.action_ran);
  EXPECT_EQ(0, action_run_key('a'));  // a character: ЗНАКОВЫЕ
  EXPECT_EQ(seed_state(20), ctrl.random_state);
  EXPECT_EQ(KEY_F2, action_run_key(KEY_F2));  // no local action, no ФУНКЦИОНАЛЬНЫЕ: ВСЕ, key goes on
  EXPECT_EQ(seed_state(30), ctrl.random_state);
  frame_set_action(frame, ACT_KEYS_SPECIAL, make_formula(bin(call("Случай", {I(40)}), I(0), BC_MUL)));
  EXPECT_EQ(0, action_run_key(KEY_F2));
  EXPECT_EQ(seed_state(40), ctrl.random_state);
  ctrl.random_state = 1;
  EXPECT_EQ(KEY_LINE_END, action_run_key(KEY_LINE_END));
  ctrl.key_actions_on = 0;
  EXPECT_EQ(KEY_F1, action_run_key(KEY_F1));
  EXPECT_EQ(0, ctrl.action_ran);
  EXPECT_EQ(1, ctrl.random_state);
  ctrl.key_actions_on = 1;
  frame_delete_action(frame, ACT_KEYS_ALL);
  frame_delete_action(frame, ACT_KEYS_CHAR);
  EXPECT_EQ('b', action_run_key('b'));
  EXPECT_EQ(0, ctrl.action_ran);
  frame_state.current_container = root;
}

std::vector<std::string> lines_of(TextObject* t) {
  std::vector<std::string> out;
  txt_goto_line(t, 0);
  for (TextLine* l = t->line_at; l; l = l->next)
    out.push_back(std::string(l->indent, ' ') + utf(txt_line_text(l)));
  return out;
}

TEST_F(Actions, TraceWritesCallsAndResultsIntoTheTraceFrame) {
  FrameRecord* journal = make_frame(root, VT_TEXT, "Журнал");
  ctrl.trace_mode = 2;
  ctrl.trace_frame = journal;
  EXPECT_EQ(ok("N:0"), run(call("Sin", {I(0)})));
  EXPECT_EQ(ok("I:2"), run(form("Если", {I(0), I(1), call("Абс", {N(-2.5)}) + I(2) + Op(BC_SEQ)})));
  EXPECT_EQ(ok("S:abc"), run(form("Выбор", {I(1), call("Подсказка", {H("abc"), Empty()}) + S("abc") + Op(BC_SEQ)})));
  ctrl.trace_mode = 0;
  EXPECT_EQ((std::vector<std::string>{"Sin(0)", " = 0", "Если(", "Абс(-2.5)", " = 2.5", "Если() = 2",
                                      "Выбор(", "Ничего()", " =", "Подсказка(\"abc\",)", " =",
                                      "Выбор() = \"abc\""}),
            lines_of(journal->content.text));
  EXPECT_TRUE(journal->flags & FRAME_MODIFIED);
  ctrl.trace_frame = nullptr;
}

// An action run and a key frame's call write their header whenever the full trace is on, at
// the top level too, where no operation of a formula stands before the instruction pointer.
TEST_F(Actions, TraceHeadersOfKeyActionsAndKeyFrames) {
  FrameRecord* journal = make_frame(root, VT_TEXT, "Журнал");
  FrameRecord* key_frame = make_frame(root, VT_FORMULA, "{F2}");
  key_frame->content.formula = make_formula(call("Cos", {I(0)}));
  ctrl.trace_mode = 2;
  ctrl.trace_frame = journal;
  EXPECT_EQ(0, run_action(call("Sin", {I(0)}), KEY_F1));
  frame_state.current_container = root;
  ctrl.current_key = KEY_F2;
  action_dispatch_key();
  ctrl.trace_mode = 0;
  ctrl.trace_frame = nullptr;
  EXPECT_EQ((std::vector<std::string>{"Локальное действие клавиши {Ф1} в рамке Окно", "Sin(0)",
                                      " = 0", "Окно() = 0", "{F2}(-60)", "Cos(0)", " = 1",
                                      "{F2}() = 1"}),
            lines_of(journal->content.text));
}

TEST_F(Actions, TraceNeverShowsAnAreaPassword) {
  FrameRecord* journal = make_frame(root, VT_TEXT, "Журнал");
  ctrl.trace_mode = 2;
  ctrl.trace_frame = journal;
  run(call("ОткрытьОбласть", {S("base"), S("тайна")}));  // the operation itself is not linked here
  ctrl.trace_mode = 0;
  ctrl.trace_frame = nullptr;
  std::vector<std::string> lines = lines_of(journal->content.text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("ОткрытьОбласть(\"base\",***)", lines[0]);
  for (const std::string& l : lines) EXPECT_EQ(std::string::npos, l.find("тайна")) << l;
}

TEST_F(Actions, TraceValueTexts) {
  struct Case { void (*push)(); const char* text; } cases[] = {
      {[] { stack_push(VT_ERROR); }, "<ОШ>"},
      {[] { stack_push_empty(); }, ""},
      {[] { stack_push_number(1e20); }, "1e+20"},
      {[] { stack_push_string("a"_cp, 0); }, "\"a\""},
      {[] { stack_push_integer(-3); }, "-3"},
      {[] { stack_push_pointer(VT_TEXT, txt_new("строка"_cp), 1); }, "Текст[строка]..."},
      {[] { stack_push_pointer(VT_FORMULA, const_cast<uint8_t*>("x"_cp), 0); }, "<ФОРМУЛА>"},
      {[] { stack_push_frame(frame_state.root_frame); }, "ВОРЛАН"},
  };
  for (auto& c : cases) {
    c.push();
    uint8_t buf[64];
    trace_value_text(&stack_top_slot(), buf, sizeof buf);
    EXPECT_EQ(c.text, utf(buf));
    stack_drop(1);
  }
}

// Every code the kernel registers runs; every other item and operation raises 99905 until the
// layer that owns it registers its handler; the codes that no item has raise 619.
TEST_F(Actions, OperationTableWalk) {
  std::set<int> kernel;
  for (const OpRegistration& r : kernel_handlers)
    EXPECT_TRUE(kernel.insert(r.code).second) << int(r.code);
  for (int op = 0; op < 256; op++) {
    // Two values and an empty argument list before the opcode; what it leaves is dropped.
    uint8_t* f = make_formula(I(1) + I(2) + Op(BC_OPEN) + Op(BC_EMPTY_ARGS) + Op(BC_CLOSE) +
                              Op(static_cast<uint8_t>(op)));
    InterpState saved = interp_save();
    // Silent, so that Исполнить() refuses to nest the interactive loop instead of waiting for
    // keys; the report below ends silent mode again.
    ctrl.silent_mode = 1;
    ErrorCode e = err_catch([&] {
      exec_set_formula(f);
      exec_formula();
    });
    err_report(ERR_SILENT, saved);
    frame_set_scope(root);
    formula_free(f);
    bool unassigned =
        op >= BC_FIRST_UNASSIGNED || (op >= 1 && op <= OP_LAST && !keyword_op_name(op));
    if (unassigned) {
      EXPECT_EQ(619, e) << op;
    } else if (!kernel.count(op)) {
      EXPECT_EQ(ERR_NOT_BUILT, e) << op;
    } else {
      EXPECT_NE(ERR_NOT_BUILT, e) << op;
    }
  }
  // A layer above installs its handler in place of exec_not_built.
  static int called = 0;
  OpHandler old = operation_table[OP_SOOBSHCHIT];
  exec_register(OP_SOOBSHCHIT, [] {
    called++;
    args_take(1, 0);
    stack_push_integer(9);
  });
  EXPECT_EQ(ok("I:9"), run(call(OP_SOOBSHCHIT, {})));
  EXPECT_EQ(1, called);
  exec_register(OP_SOOBSHCHIT, old);
}

}  // namespace

// The trace over every opcode in every mode: an opcode without a name (3, 6, 7, 224..255)
// still raises 619, and nothing the trace writes may follow a missing name.
TEST_F(Actions, TraceWalksEveryOpcodeInEveryMode) {
  FrameRecord* journal = make_frame(root, VT_TEXT, "Журнал");
  for (int mode = 0; mode <= 2; mode++) {
    for (int op = 0; op < 256; op++) {
      uint8_t* f = make_formula(I(1) + I(2) + Op(BC_OPEN) + Op(BC_EMPTY_ARGS) + Op(BC_CLOSE) +
                                Op(static_cast<uint8_t>(op)));
      InterpState saved = interp_save();
      ctrl.trace_mode = static_cast<uint8_t>(mode);
      ctrl.trace_frame = journal;
      ctrl.silent_mode = 1;  // Исполнить() refuses to nest the interactive loop
      ErrorCode e = err_catch([&] {
        exec_set_formula(f);
        exec_formula();
      });
      ctrl.trace_mode = 0;
      ctrl.trace_frame = nullptr;
      err_report(ERR_SILENT, saved);
      frame_set_scope(root);
      formula_free(f);
      if (op >= BC_FIRST_UNASSIGNED || (op >= 1 && op <= OP_LAST && !keyword_op_name(op))) {
        EXPECT_EQ(619, e) << "mode " << mode << " opcode " << op;
      }
    }
  }
  // The traced run of an unnamed opcode writes no header for it.
  txt_clear(journal->content.text);
  ctrl.trace_mode = 2;
  ctrl.trace_frame = journal;
  EXPECT_EQ(fails(619), run(Op(OP_NONE_3)));
  ctrl.trace_mode = 0;
  ctrl.trace_frame = nullptr;
  EXPECT_EQ(std::vector<std::string>{}, lines_of(journal->content.text));
}
