// The tool environment's settings over the runtime's: Статус (0, 0), the shell name, the
// formula limits of the compiler and the printer (a 300-byte formula, the 5120-byte limit),
// and ОтмФунк turning a function frame back into a text frame.
#include <gtest/gtest.h>

#include "../ops/frm_fixture.h"
#include "kernel/vs_main.h"
#include "kernel/vs_run.h"
#include "ops/vo_format.h"
#include "toolenv/vd_tool.h"

using namespace frm_test;

namespace {

class VdTool : public FrmTree {
 protected:
  void SetUp() override {
    build_tree(true);
    vo_format_init();
    vd_tool_init();
  }
  void TearDown() override {
    environment_kind = 0;
    shell_base_name = "KORVEL"_cp;
    start_screen_title = START_SCREEN_RUNTIME;
    FrmTree::TearDown();
  }
  FrameRecord* text_frame(const std::string& name, const Lines& lines) {
    FrameRecord* t = root->content.child = make_frame(root, VT_TEXT, name);
    txt_free(t->content.text);
    t->content.text = make_text(lines);
    return t;
  }
  // The runtime's settings and its ОтмФунк, as vorrun has them.
  void runtime() {
    TearDown();
    comp_limits = COMP_LIMITS_RUNTIME;
    vo_frm_init();
  }
};

// 29 numbers, five blanks: 294 bytes of code, 300 inside Сообщить(Строка(...)), as the
// command-line test types it.
// The compiler's message in the text it left, wherever the line stands.
std::string error_line(const Lines& text) {
  for (const std::string& l : text)
    if (l.find_first_not_of(' ') != std::string::npos && l[l.find_first_not_of(' ')] == '?')
      return l.substr(l.find('?'));
  return "";
}

std::string long_sum() {
  std::string s = "1.5 + 1.5 +  1.5";
  for (int i = 0; i < 26; i++) s += "+1.5";
  return s;
}

TEST_F(VdTool, StatusTellsTheEnvironment) {
  EXPECT_EQ(ok("I:1"), go("Статус(0, 0)"));
  Outcome version = go("Статус(0, 1)");
  EXPECT_EQ("KOR", utf(shell_base_name));
  runtime();
  EXPECT_EQ(ok("I:0"), go("Статус(0, 0)"));
  EXPECT_EQ(version, go("Статус(0, 1)"));
  EXPECT_EQ("KORVEL", utf(shell_base_name));
}

TEST_F(VdTool, ALongFormulaCompilesAndRuns) {
  uint8_t* f = compile_lines({"Сообщить(Строка(" + long_sum() + "))"});
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(300u, code_of(f).size());
  formula_free(f);
  EXPECT_EQ(ok("N:43.5"), go(long_sum()));
  runtime();
  Lines after;
  EXPECT_EQ(nullptr, compile_lines({long_sum()}, -1, -1, &after));
  EXPECT_EQ("? Слишком длинная функция", error_line(after));
}

// Code up to 5119 bytes compiles, its end byte at 5119; one more byte is error 6. The printer
// gives it back whole; the runtime's printer refuses an item past byte 512.
TEST_F(VdTool, TheToolLimitIs5120Bytes) {
  auto sum_lines = [](int pad) {
    Lines lines(10, "");
    for (auto& l : lines) {
      l = "1.5";
      for (int i = 0; i < 49; i++) l += "+1.5";
      l += "+";
    }
    lines.push_back("1.5+1.5" + std::string(pad, ' ') + "+1.5");
    return lines;
  };
  uint8_t* f = compile_lines(sum_lines(0));
  ASSERT_NE(nullptr, f);
  size_t size = code_of(f).size();
  formula_free(f);
  ASSERT_LT(size, 5119u);
  ASSERT_GT(size + 200, 5119u) << "the padding fits a line";
  int pad = static_cast<int>(5119 - size);
  f = compile_lines(sum_lines(pad));
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(5119u, code_of(f).size());
  EXPECT_EQ(sum_lines(pad), source_of(f, 0, 0));
  Lines after;
  EXPECT_EQ(nullptr, compile_lines(sum_lines(pad + 1), -1, -1, &after));
  EXPECT_EQ("? Слишком длинная функция", error_line(after));
  runtime();
  TextObject* t = txt_new(nullptr);
  EXPECT_EQ(PRINT_ERR_ITEM_END, err_catch([&] { formula_print(f, t, 0, 0); }));
  formula_free(f);
}

TEST_F(VdTool, CancelFunctionGivesTheSourceBack) {
  FrameRecord* g = text_frame("g", {"Длина(\"абв\") *", "  2"});
  ASSERT_EQ(ok("I:1"), go("ОпрФунк(g)"));
  ASSERT_EQ(ok("N:6"), go("g()"));
  g->flags = 0;
  EXPECT_EQ(ok("F:g"), go("ОтмФунк(g)"));
  EXPECT_EQ(VT_TEXT, g->type);
  ASSERT_EQ(TXT_KIND, g->content.text->kind);
  EXPECT_EQ((Lines{"Длина(\"абв\") *", "  2"}), lines_of(g->content.text));
  EXPECT_EQ(FRAME_MODIFIED | FRAME_REDRAW, g->flags);
  EXPECT_EQ(0u, bc_handles_live()) << "the formula's strings went with it";
  // And back: the frame's text compiles again.
  EXPECT_EQ(ok("I:1"), go("ОпрФунк(ОтмФунк(g))"));
  EXPECT_EQ(ok("N:6"), go("g()"));
}

TEST_F(VdTool, CancelFunctionOfTextsAndOtherFrames) {
  FrameRecord* bad = text_frame("bad", {"1 +"});
  ASSERT_EQ(ok("I:0"), go("ОпрФунк(bad)"));  // a function frame holding its text
  TextObject* kept = bad->content.text;
  bad->flags = 0;
  EXPECT_EQ(ok("F:bad"), go("ОтмФунк(\"bad\")"));
  EXPECT_EQ(VT_TEXT, bad->type);
  EXPECT_EQ(kept, bad->content.text);
  EXPECT_EQ(FRAME_MODIFIED, bad->flags) << "nothing compiled went, so no redraw";
  EXPECT_EQ(ok("F:bad"), go("ОтмФунк(bad)"));  // a text frame stays one
  EXPECT_EQ(kept, bad->content.text);
  EXPECT_EQ(fails(5312), go("ОтмФунк(b)"));
  EXPECT_EQ(fails(5312), go("ОтмФунк(box)"));
  EXPECT_EQ(fails(18310), go("ОтмФунк()"));
  runtime();
  EXPECT_EQ(fails(5512), go("ОтмФунк(b)"));
}

// A function frame cannot give back its text while its formula runs: the code would be freed
// under the executor.
TEST_F(VdTool, CancelFunctionOfARunningFormulaIsRefused) {
  FrameRecord* self = text_frame("self", {"ОтмФунк(self)"});
  text_frame("outer", {"inner()"});
  text_frame("inner", {"ОтмФунк(outer)"});
  for (const char* f : {"ОпрФунк(self)", "ОпрФунк(outer)", "ОпрФунк(inner)"})
    ASSERT_EQ(ok("I:1"), go(f)) << f;
  EXPECT_EQ(fails(1418), go("self()"));
  EXPECT_EQ(fails(1418), go("outer()"));
  EXPECT_EQ(VT_FORMULA, self->type);
  EXPECT_EQ(VT_FORMULA, self->content.formula[0]);
  EXPECT_EQ(ok("F:outer"), go("inner()"));  // outer does not run now
}

}  // namespace
