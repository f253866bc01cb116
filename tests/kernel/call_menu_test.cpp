// Меню with keys from a script, the macro operations (Исполнить, ОпрМакро, Эхо) and
// Трассировка: their forms, the state they change and their errors.
#include "call_helpers.h"
#include "disp_fixture.h"
#include "kernel/tx.h"
#include "kernel/vs_optab.h"

namespace {
using namespace call_test;

class CallOps : public DispTest {
 protected:
  FrameRecord* root = nullptr;
  void SetUp() override {
    DispTest::SetUp();
    mem_free(mem_alloc(2));
    err_reset();
    frames_reset();
    root = make_root();
  }
  void TearDown() override {
    EXPECT_EQ(0, ctrl.stack_top);
    EXPECT_EQ(1, ctrl.call_level);
    EXPECT_EQ(-1, err_state.trap_depth);
    EXPECT_EQ(1, mac_state.key_input_mode);
    mac_reset();
    DispTest::TearDown();
  }
  Outcome eval(const std::string& line) { return eval_line(line, root); }
};

const char* const yes_no = "Меню('Да', 'подсказка', 1, 'Нет', '', 0)";

TEST_F(CallOps, MenuChoosesByKeys) {
  struct {
    const char* menu;
    const char* keys;
    Outcome want;
  } cases[] = {
      {yes_no, "{ENTER}", ok("I:1")},
      {yes_no, "н", ok("I:0")},                  // hot key, either case
      {yes_no, "Н", ok("I:0")},
      {yes_no, "{RIGHT}{ENTER}", ok("I:0")},
      {yes_no, " { }{ENTER}", ok("I:1")},        // the blank goes round
      {yes_no, "{LEFT}{ENTER}", ok("I:0")},
      {yes_no, "{END}{HOME}{ENTER}", ok("I:1")},
      {yes_no, "x{F2}{ENTER}", ok("I:1")},       // beeps, stays
      {yes_no, "{ESC}", fails(ERR_SILENT)},
      {"Меню(0, 2, 'А', '', 1, 'Б', '', 2, 'В', '', 3)", "{ESC}{ENTER}", ok("I:2")},
      {"Меню(1, 3, 'А', '', 1, 'Б', '', 2, 'В', '', 3)", "{ENTER}", ok("I:3")},
      {"Меню('?', 'А', '', 1, 'Б', '', 2)", "{RIGHT}{ENTER}", ok("I:2")},
      {"Меню('?', 0, 'А', '', 1)", "{ESC}{ENTER}", ok("I:1")},
      {"Меню(1, 'а', '', 1, 'Б', '', 2)", "{END}{ENTER}", ok("I:2")},
  };
  for (auto& c : cases) {
    keys(c.keys);
    EXPECT_EQ(c.want, eval(c.menu)) << c.menu << " " << c.keys;
  }
}

TEST_F(CallOps, MenuHotKeyIsTheFirstCapitalOfTheText) {
  keys("в");
  // "вВод": the first character that upper-casing leaves as it is is В.
  EXPECT_EQ(ok("I:2"), eval("Меню('1 один', '', 1, 'вВод', '', 2)"));
  keys("1");
  EXPECT_EQ(ok("I:1"), eval("Меню('1 один', '', 1, 'вВод', '', 2)"));
}

TEST_F(CallOps, MenuRunsOnlyTheChosenAction) {
  make_number_frame(root, "Счёт", 0);
  keys("{RIGHT}{ENTER}");
  EXPECT_EQ(ok("I:7"), eval("Меню('А', '', Ошибка(5), 'Б', '', 7, 'В', '', Ошибка(6))"));
}

TEST_F(CallOps, MenuErrors) {
  EXPECT_EQ(fails(19914), eval("Меню('x', 'А', '', 1)"));
  EXPECT_EQ(fails(20014), eval("Меню('?', 1)"));
  FrameRecord* log = make_frame(root, VT_TEXT, "Журнал");
  log->content.text = txt_new("x"_cp);
  EXPECT_EQ(fails(20112), eval("Меню(Журнал, '', 1)"));
  ctrl.silent_mode = 1;
  EXPECT_EQ(fails(20912), eval(yes_no));
  ctrl.silent_mode = 0;
}

TEST_F(CallOps, MenuEscapeRestoresTheLayout) {
  kbd_drv.klat = 0;
  keys("{F9}{ESC}");
  EXPECT_EQ(fails(ERR_SILENT), eval(yes_no));
  EXPECT_EQ(0, kbd_drv.klat);
}

TEST_F(CallOps, MenuTimeOutActsAsEscapeAndDisarms) {
  key_timeout_arm(1);
  keys("{#WAIT 4}");
  EXPECT_EQ(fails(ERR_SILENT), eval(yes_no));
  EXPECT_EQ(0, kbd_drv.key_timeout);
  // Unarmed, the time-out key is just a key the menu does not use.
  keys("{#WAIT 4}{ENTER}");
  EXPECT_EQ(ok("I:1"), eval(yes_no));
}

TEST_F(CallOps, EchoAndMacroSlots) {
  EXPECT_EQ(ok("I:1"), eval("Эхо()"));
  EXPECT_EQ(ok("I:1"), eval("Эхо(256)"));  // low 8 bits
  EXPECT_EQ(ok("I:0"), eval("Эхо(1)"));
  EXPECT_EQ(1, mac_state.echo_on);

  EXPECT_EQ(ok("E"), eval("ОпрМакро('q', 'привет{ENTER}')"));
  TextObject* t = mac_get_text('Q');
  ASSERT_EQ(1, t->line_count);
  txt_move(t, -32767);
  EXPECT_EQ("привет{ENTER}", utf(txt_line_text(t->line_at)));
  txt_free(t);
  EXPECT_EQ(ok("T"), eval("ОпрМакро('Q')"));
  EXPECT_EQ(ok("I:6"), eval("Тип(ОпрМакро('Q'))"));
}

// The keys the nested loop dispatched, recorded by a key frame through a stand-in operation.
std::vector<int> heard;
void hear() {
  args_take(1, 1, VT_NUMBER);
  heard.push_back(static_cast<int>(ctrl.argument_area[0].number));
  stack_push_empty();
}

TEST_F(CallOps, ExecuteForms) {
  OpHandler saved_probe = operation_table[OP_ZVUK];
  exec_register(OP_ZVUK, hear);
  auto key_frame = [&](const std::string& name, const std::string& source) {
    FrameRecord* f = make_frame(root, VT_FORMULA, name);
    f->content.formula = compile_lines({source});
    ASSERT_NE(nullptr, f->content.formula) << source;
  };
  key_frame("{ALL}", "Звук(Арг(1))");
  key_frame("{F2}", "Ошибка(99)");      // ends the nested loop with its macro level
  key_frame("{F4}", "Звук(Исполнить(0))");  // the level of the innermost input boundary
  EXPECT_EQ(ok("I:0"), eval("Исполнить(5)"));

  // The nested loop runs until its input boundary is dropped.
  heard.clear();
  keys("x{F4}{F2}");
  EXPECT_EQ(ok("E"), eval("Исполнить()"));
  EXPECT_EQ((std::vector<int>{'x', 1}), heard);
  EXPECT_EQ(0, mac_depth());
  ctrl.silent_mode = 1;
  EXPECT_EQ(fails(20812), eval("Исполнить()"));
  ctrl.silent_mode = 0;

  // A macro text plays into the loop; local key actions run only when asked for.
  frame_set_action(root, KEY_F3, compile_lines({"Звук(-1)"}));
  heard.clear();
  EXPECT_EQ(ok("E"), eval("Исполнить('ab{F3}')"));
  EXPECT_EQ((std::vector<int>{'a', 'b', KEY_F3}), heard);
  EXPECT_EQ(1, ctrl.key_actions_on);
  EXPECT_EQ(0, mac_depth());
  heard.clear();
  EXPECT_EQ(ok("E"), eval("Исполнить('cd{F3}', 1)"));
  EXPECT_EQ((std::vector<int>{'c', 'd', -1}), heard);
  EXPECT_EQ(1, ctrl.key_actions_on);

  // An error in the nested run reaches the caller and gives the key actions back too.
  key_frame("{F5}", "Ошибка(777)");
  EXPECT_EQ(fails(777), eval("Исполнить('{F5}')"));
  EXPECT_EQ(1, ctrl.key_actions_on);
  mac_stop();
  exec_register(OP_ZVUK, saved_probe);
}

// ALT-F10 in a nested loop of the very key action it redefines: the action runs on to its end
// on its old code, which goes when the run is over; the key then runs the new one.
TEST_F(CallOps, AltF10RedefinesTheKeyActionThatRuns) {
  uint8_t* old = compile_lines({"Исполнить('{ALT-F10}{F1}{HOME}{SHIFT-DEL}2{ENTER}'); 0"});
  frame_set_action(root, KEY_F1, old);
  int16_t r = 1;
  EXPECT_EQ(0, err_catch([&] { r = action_run_key(KEY_F1); }));
  EXPECT_EQ(0, r);  // the old code's last value, 0, used the key up
  EXPECT_FALSE(mem_block_in_use(old));
  EXPECT_EQ(KEY_F1, action_run_key(KEY_F1));  // the new code gives 2: the key goes on
  frame_delete_action(root, KEY_F1);
}

TEST_F(CallOps, TraceForms) {
  FrameRecord* log = make_frame(root, VT_TEXT, "Журнал");
  log->content.text = txt_new("старая строка"_cp);
  make_number_frame(root, "Чис", 1);
  EXPECT_EQ(ok("I:0"), eval("Трассировка()"));
  EXPECT_EQ(fails(19112), eval("Трассировка(2, Чис)"));
  EXPECT_EQ(fails(18310), eval("Трассировка(1, 2, 3)"));
  EXPECT_EQ(fails(18310), eval("Трассировка('x')"));
  EXPECT_EQ(ok("E"), eval("Трассировка(258, Журнал)"));
  EXPECT_EQ(2, ctrl.trace_mode);
  EXPECT_EQ(log, ctrl.trace_frame);
  EXPECT_EQ(ok("I:7"), eval("Абс(-7)"));
  Lines got = lines_of(log->content.text);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ("старая строка", got[0]);  // lines are appended after what is there
  EXPECT_EQ("Абс(-7)", got[1]);
  EXPECT_EQ(" = 7", got[2]);
  ctrl.trace_mode = 0;
  ctrl.trace_frame = nullptr;
  EXPECT_EQ(ok("E"), eval("Трассировка(1)"));
  EXPECT_EQ(1, ctrl.trace_mode);
  EXPECT_EQ(nullptr, ctrl.trace_frame);
  ctrl.trace_mode = 0;
}

TEST_F(CallOps, TraceMasksAreaPasswords) {
  uint8_t open = kw("ОткрытьОбласть"), create = kw("СоздатьОбласть");
  EXPECT_FALSE(trace_hides_argument(open, 0, VT_STRING));   // the file
  EXPECT_TRUE(trace_hides_argument(open, 1, VT_STRING));    // the password
  EXPECT_FALSE(trace_hides_argument(open, 1, VT_INTEGER));  // (file, writable)
  EXPECT_TRUE(trace_hides_argument(open, 2, VT_STRING));
  EXPECT_FALSE(trace_hides_argument(create, 1, VT_STRING));
  EXPECT_TRUE(trace_hides_argument(create, 2, VT_STRING));
  EXPECT_FALSE(trace_hides_argument(kw("Абс"), 1, VT_STRING));
  uint8_t buf[16];
  stack_push_string("секрет"_cp, 0);
  trace_argument_text(open, 1, &stack_top_slot(), buf, sizeof buf);
  EXPECT_EQ("***", utf(buf));
  trace_argument_text(open, 0, &stack_top_slot(), buf, sizeof buf);
  EXPECT_EQ("\"секрет\"", utf(buf));
  stack_drop(1);
}

// The error report names the item that failed: a string constant that makes a password is
// shown as "***" there, wherever in the argument's expression it stands.
TEST_F(CallOps, ErrorReportMasksPasswordConstants) {
  struct Case {
    const char* formula;
    const char* secrets;  // per string constant in order: 1 secret, 0 not
  } cases[] = {
      {"ОткрытьОбласть(\"f\", \"тайна\")", "01"},
      {"ОткрытьОбласть(\"f\", \"тайна\", 1)", "01"},
      {"ОткрытьОбласть(\"f\")", "0"},
      {"СоздатьОбласть(1, \"f\", \"тайна\")", "01"},
      {"СоздатьОбласть(\"1\", \"f\", \"та\" && \"йна\")", "0011"},
      {"ОткрытьОбласть(\"f\" && \"g\", (\"тайна\"), 0)", "001"},
      {"ОткрытьОбласть(Прописная(\"f\"), Прописная(\"тайна\"))", "01"},
      {"Блок(1, Присв(1, \"x\"); ОткрытьОбласть(Пер(1), \"тайна\"))", "01"},
      {"Длина(\"тайна\") + ОткрытьОбласть(\"f\", 1)", "00"},
      {"f(\"a\", \"b\") + ОткрытьОбласть(\"f\", \"p\")", "0001"},
      {"ОткрытьОбласть(~\"f\" | \"g\", \"p\")", "001"},
  };
  for (const Case& c : cases) {
    uint8_t* f = compile_lines({c.formula});
    ASSERT_NE(nullptr, f) << c.formula;
    const uint8_t* end = f + mem_block_size(f);
    std::string got;
    for (const uint8_t* p = f + 1; p && p < end && *p != BC_END; p = formula_next_item(p, end))
      if (*p == BC_INLINE_STRING || *p == BC_HEAP_STRING)
        got += formula_item_is_secret(f + 1, p, end) ? "1" : "0";
    EXPECT_EQ(c.secrets, got) << c.formula;
    formula_free(f);
  }
}

}  // namespace
