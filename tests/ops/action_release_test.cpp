// Action formulas given up while they run: an action that replaces or removes itself with
// УстФормулу, or deletes its own frame by clearing or assigning the container that holds it,
// goes on to its end on the code it started with; that code is freed when the run ends, also
// when the run fails, and a nested run of the same action does not free it under the outer one;
// the trace of a run whose frame went does not name it.
#include <gtest/gtest.h>

#include "kernel/vs_loop.h"
#include "tbl_fixture.h"

using namespace tbl_test;

namespace {

class ActionRelease : public TblTest {
 protected:
  FrameRecord* act = nullptr;   // a frame of the root whose actions the cases set
  FrameRecord* held = nullptr;  // a frame inside box
  FrameRecord* doc = nullptr;   // an empty text
  void SetUp() override {
    TblTest::SetUp();
    act = root->content.child = make_frame(root, VT_EMPTY, "act");
    held = box->content.child = make_frame(box, VT_EMPTY, "held");
    doc = root->content.child = make_frame(root, VT_TEXT, "doc");
  }
  uint8_t* set_action(FrameRecord* f, int16_t n, const std::string& source) {
    uint8_t* code = compile_lines({source});
    EXPECT_NE(nullptr, code) << source;
    frame_set_action(f, n, code);
    return code;
  }
  // Runs action n of f as the frame loops do: the error that ended it, 0 when none. The hint
  // of the error report is made in *hint before the state goes back.
  ErrorCode run_action(FrameRecord* f, int16_t n, std::string* hint = nullptr) {
    InterpState saved = interp_save();
    ErrorCode e = err_catch([&] { frame_run_action(n, f); });
    if (e) {
      uint8_t buf[320];
      err_report_hint(e, saved, buf, sizeof buf);
      if (hint) *hint = utf(buf);
      err_report(ERR_SILENT, saved);
    }
    frame_set_scope(tab);
    return e;
  }
  // The source of f's action n as Формула gives it, its lines joined.
  std::string action_text(FrameRecord* f, int16_t n) {
    FrameRecord* out = make_frame(root, VT_TEXT, "out");
    Outcome o = go("Присв(out, Формула(" + utf(f->name) + ", " + std::to_string(n) + ")); 0");
    std::string s = o.error ? "error " + std::to_string(o.error) : "";
    for (const std::string& l : lines_of(out->content.text)) s += l;
    frame_delete(out);
    return s;
  }
  double number_of(FrameRecord* f) { return f->type == VT_NUMBER ? *f->content.number : -1; }
};

// Each case sets an action that gives itself up and then stores 42 into b: the store shows
// that the rest of the old code ran, and the code is gone once the run is over.
TEST_F(ActionRelease, AnActionThatGivesUpItsOwnFormulaRunsToItsEnd) {
  struct Case {
    const char* what;
    bool in_box;  // the action is held's, else act's
    const char* source;
    const char* after;  // the text of the frame's action 1 afterwards
  } cases[] = {
      {"replaced by УстФормулу", false,
       "УстФормулу(act, 1, \"Присв(b, 1)\"); Присв(b, 42)", "Присв(b, 1)"},
      {"removed by УстФормулу", false, "УстФормулу(act, 1, doc); Присв(b, 42)", ""},
      {"its frame cleared away with its container", true,
       "Очистить(box); Присв(b, 42)", nullptr},
      {"its frame assigned away with its container", true,
       "Присв(box, 5); Присв(b, 42)", nullptr},
  };
  for (auto& c : cases) {
    FrameRecord* f = c.in_box ? held : act;
    uint8_t* code = set_action(f, ACT_OPEN, c.source);
    EXPECT_EQ(0, run_action(f, ACT_OPEN)) << c.what;
    EXPECT_EQ(42, number_of(b)) << c.what;
    EXPECT_FALSE(mem_block_in_use(code)) << c.what;
    if (c.after) {
      EXPECT_EQ(c.after, action_text(f, ACT_OPEN)) << c.what;
      frame_delete_action(f, ACT_OPEN);
    } else {
      EXPECT_FALSE(frame_is_live(f)) << c.what;
      if (frame_is_container(box->type)) held = box->content.child = make_frame(box, VT_EMPTY, "held");
    }
    go("Присв(b, 0)");
  }
}

// A run that fails after giving its formula up frees it all the same, and the report names no
// item of the code that went.
TEST_F(ActionRelease, AFailingRunFreesTheFormulaItGaveUp) {
  uint32_t before = used_bytes();
  uint8_t* code = set_action(act, ACT_OPEN, "УстФормулу(act, 1, doc); 1/0");
  std::string hint;
  EXPECT_EQ(17412, run_action(act, ACT_OPEN, &hint));
  EXPECT_FALSE(mem_block_in_use(code));
  EXPECT_EQ(nullptr, frame_get_action(act, ACT_OPEN));
  EXPECT_EQ(before, used_bytes());
  EXPECT_EQ("Ошибка 174 в рамке \"act\" ", hint);
}

// The inner run of an action that runs itself again gives the formula up; the outer run goes
// on with it and frees it at its end.
TEST_F(ActionRelease, ANestedRunOfTheSameActionLeavesItToTheOuterOne) {
  go("Присв(b, 1)");
  uint8_t* code = set_action(
      act, ACT_OPEN, "Если(b > 0, Присв(b, 0); Открыть(act); Присв(b, 42), УстФормулу(act, 1, doc))");
  EXPECT_EQ(0, run_action(act, ACT_OPEN));
  EXPECT_EQ(42, number_of(b));
  EXPECT_FALSE(mem_block_in_use(code));
  EXPECT_EQ(nullptr, frame_get_action(act, ACT_OPEN));
}

// The full trace of an action whose frame went during the run writes no result line for it:
// the frame's name is gone with it.
TEST_F(ActionRelease, TheTraceOfAnActionWhoseFrameWentNamesNoFrame) {
  set_action(held, ACT_OPEN, "Очистить(box); 1");
  ctrl.trace_mode = 2;
  ctrl.trace_frame = doc;
  EXPECT_EQ(0, run_action(held, ACT_OPEN));
  trace_off();
  EXPECT_EQ((Lines{"Групповое действие клавиши 1 в рамке held", "Очистить(box)", " = box"}),
            lines_of(doc->content.text));
}

}  // namespace
