// Table search, cell and action formulas and recalculation from formula text: ТабПоиск along
// columns and rows with the three modes and its errors, strings compared without escapes and
// at any length; Формула, УстФормулу (a formula stored or not, the answer saying which) and
// ЕстьФормула listing the actions; Пересчет in both orders.
#include <gtest/gtest.h>

#include "ops/vo_format.h"
#include "tbl_fixture.h"

using namespace tbl_test;

namespace {

class Search : public TblTest {
 protected:
  void column(std::initializer_list<double> values) {
    int16_t r = 0;
    for (double v : values) number(r++, 0, v);
  }
  // The corners of the range a search gives, or "E" for ПУСТО.
  std::string found(const std::string& line) {
    Outcome o = in_table(line);
    if (o.error) return "error " + std::to_string(o.error);
    if (o.value == "E") return "E";
    return corners(line).substr(0, corners(line).find(':'));
  }
};

TEST_F(Search, AlongAColumn) {
  column({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  for (auto& k : std::initializer_list<std::pair<const char*, const char*>>{
           {"ТабПоиск(А1:А10, 4)", "4,2"},            // k = 1: the cell beside it
           {"ТабПоиск(А1:А10, 4, 0)", "4,1"},
           {"ТабПоиск(А1:А10, 4.5, 1, 1)", "5,2"},    // the first not smaller
           {"ТабПоиск(А1:А10, 11, 1, 1)", "11,2"},    // past the end
           {"ТабПоиск(А1:А10, 11, 1, 0)", "E"},
           {"ТабПоиск(А1:А10, 4.5, 1, -1)", "1,2"},   // the first not greater
           {"ТабПоиск(А1:А99, 11, 0, 1)", "11,1"},    // past the stored rows
           {"ТабПоиск(Ж1:Ж9, 1, 0, 1)", "1,7"},       // a column beyond the stored ones
           {"ТабПоиск(tab, 3)", "3,2"},               // a table frame: its first column
           {"ТабПоиск(А1:А10, 4, 1, 2)", "error 9312"},
           {"ТабПоиск(А1:А10, Ничего())", "error 9412"},
           {"ТабПоиск(А1:А10, 4, -1, 0)", "error 8326"},
           {"ТабПоиск(А1:А10)", "error 18310"},
       })
    EXPECT_EQ(k.second, found(k.first)) << k.first;
  column({10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  EXPECT_EQ("7,2", found("ТабПоиск(А1:А10, 4.5, 1, -1)"));
}

TEST_F(Search, StringsAlongARow) {
  // Row 2: 5, "бета", 3, "гамма" (a font escape inside), ПУСТО.
  string(1, 1, "бета");
  number(1, 2, 3);
  TableCell* g = cell(1, 3);
  g->value.string = util_str_dup(reinterpret_cast<const uint8_t*>(("\xFF" "1" + cp("гам") + "\xFF" "0" + cp("ма")).c_str()));
  tbl_cell_set_kind(*g, VT_STRING);
  cell(1, 4);
  for (auto& k : std::initializer_list<std::pair<const char*, const char*>>{
           {"ТабПоиск(А2:Д2, \"гамма\")", "3,4"},        // k rows below
           {"ТабПоиск(А2:Д2, \"гамма\", 0)", "2,4"},     // escapes left out
           {"ТабПоиск(А2:Д2, \"бета\", 0, 0)", "2,2"},   // number cells passed over
           {"ТабПоиск(А2:Д2, \"в\", 0, 1)", "2,1"},      // m = 1 stops at a number cell
           {"ТабПоиск(Б2:Д2, \"в\", 0, 1)", "2,3"},
           {"ТабПоиск(Б2:Б2, \"бета\", 1, 0)", "2,3"},   // one cell: a column search
           {"ТабПоиск(А2:Д2, \"я\", 1, 0)", "E"},
           {"ТабПоиск(А2:Д2, 3, 0)", "2,3"},
       })
    EXPECT_EQ(k.second, found(k.first)) << k.first;
  // Keys longer than a text line compare whole.
  std::string head(300, 'x');
  string(2, 1, head + "a");
  frame_set_scope(tab);
  uint8_t* key = util_str_dup(reinterpret_cast<const uint8_t*>((head + "b").c_str()));
  mem_free(c->content.string);
  c->content.string = key;
  EXPECT_EQ("E", found("ТабПоиск(Б3, c, 0)"));
  string(2, 1, head + "b");
  EXPECT_EQ("3,2", found("ТабПоиск(Б3, c, 0)"));
}

// --- formulas ------------------------------------------------------------------------------------

class Formulas : public TblTest {
 protected:
  FrameRecord* doc = nullptr;  // a text frame, empty
  void SetUp() override {
    TblTest::SetUp();
    vo_format_init();
    doc = make_frame(root, VT_TEXT, "doc");
  }
  // The lines of the text a formula gives, through the frame doc.
  Lines text_of(const std::string& expr) {
    FrameRecord* out = make_frame(root, VT_TEXT, "out");
    Outcome o = in_table("Присв(out, " + expr + "); 0");
    Lines l = o.error ? Lines{"error " + std::to_string(o.error)} : lines_of(out->content.text);
    frame_delete(out);
    return l;
  }
};

TEST_F(Formulas, FormulasOfCellsAsTexts) {
  formula(0, 2, "А1*2");
  EXPECT_EQ(Lines{"А1*2"}, text_of("Формула(В1)"));
  EXPECT_EQ(Lines{}, text_of("Формула(А1)"));
  EXPECT_EQ(Lines{}, text_of("Формула(Я99)"));
  EXPECT_EQ(ok("I:1"), in_table("ЕстьФормула(В1)"));
  EXPECT_EQ(ok("I:0"), in_table("ЕстьФормула(А1)"));
  EXPECT_EQ(ok("I:0"), in_table("ЕстьФормула(Я99)"));
  // Set, then computed by Пересчет.
  EXPECT_EQ(ok("I:1"), in_table("УстФормулу(Г2, \"А2+!Б!3\")"));
  EXPECT_EQ("?", held(1, 3));
  EXPECT_EQ(1, t->changed);
  EXPECT_EQ(ok("N:12"), in_table("Пересчет(Г2)"));
  EXPECT_EQ("N:12", held(1, 3));
  EXPECT_EQ(Lines{"А2+!Б!3"}, text_of("Формула(Г2)"));
  // A text that does not compile stores nothing; an empty one empties the cell.
  EXPECT_EQ(ok("I:0"), in_table("УстФормулу(Г2, \"А2+\")"));
  EXPECT_EQ("N:12", held(1, 3));
  EXPECT_EQ(Lines{"А2+!Б!3"}, text_of("Формула(Г2)"));
  EXPECT_EQ(ok("I:0"), in_table("УстФормулу(Г2, doc)"));
  EXPECT_EQ("E", held(1, 3));
  EXPECT_EQ(ok("I:0"), in_table("ЕстьФормула(Г2)"));
  // A formula kept as text is given itself.
  TableCell* a1 = cell(0, 0);
  a1->formula = reinterpret_cast<uint8_t*>(make_text({"А2+"}));
  EXPECT_EQ(Lines{"А2+"}, text_of("Формула(А1)"));
  EXPECT_EQ(TXT_KIND, a1->formula[0]);
}

TEST_F(Formulas, FormulasOfActions) {
  uint32_t before = used_bytes();
  EXPECT_EQ(ok("I:1"), in_table("УстФормулу(tab, 5, \"1+2\")"));
  EXPECT_EQ(ok("I:1"), in_table("УстФормулу(tab, -63, \"А1\")"));
  EXPECT_EQ(Lines{"1+2"}, text_of("Формула(tab, 5)"));
  EXPECT_EQ(Lines{}, text_of("Формула(tab, 7)"));
  EXPECT_EQ(ok("I:1"), in_table("ЕстьФормула(tab, 5)"));
  EXPECT_EQ(ok("I:0"), in_table("ЕстьФормула(tab, 7)"));
  // Entry 0 holds nothing: no formula is stored there, and the answer says so.
  EXPECT_EQ(ok("I:0"), in_table("УстФормулу(tab, 0, \"1\")"));
  EXPECT_EQ(ok("I:0"), in_table("ЕстьФормула(tab, 0)"));
  EXPECT_EQ(ok("I:0"), in_table("УстФормулу(tab, 6, \"1+\")"));
  EXPECT_EQ(ok("I:0"), in_table("ЕстьФормула(tab, 6)"));
  EXPECT_EQ(fails(9912), in_table("УстФормулу(tab, 30, \"1\")"));
  EXPECT_EQ(ok("I:0"), in_table("УстФормулу(tab, 5, doc)"));
  EXPECT_EQ(ok("I:0"), in_table("УстФормулу(tab, -63, doc)"));
  EXPECT_EQ(nullptr, tab->actions);
  EXPECT_EQ(before, used_bytes());
  // The current container's group actions are taken again.
  frame_state.current_container = root;
  EXPECT_EQ(ok("I:1"), in_table("УстФормулу(ВнешРамка(), 21, \"Арг(2)\")"));
  EXPECT_EQ(frame_get_action(root, 21), ctrl.group_actions[0]);
}

TEST_F(Formulas, ListingTheActions) {
  frame_set_action(tab, 3, compile_lines({"1"}));
  frame_set_action(tab, ACT_FIELD_BINDING, reinterpret_cast<void*>(uintptr_t{0x10203}));
  frame_set_action(tab, -63, compile_lines({"2"}));
  frame_set_action(tab, 10, compile_lines({"3"}));
  for (auto& k : std::initializer_list<std::pair<const char*, const char*>>{
           {"ЕстьФормула(tab, 0, 0)", "I:3"},
           {"ЕстьФормула(tab, 0, 3)", "I:-63"},    // 32 is passed over
           {"ЕстьФормула(tab, 0, -63)", "I:10"},
           {"ЕстьФормула(tab, 0, 10)", "I:0"},
           {"ЕстьФормула(tab, 0, 4)", "I:0"},      // no entry 4
           {"ЕстьФормула(tab, 0, 32)", "I:-63"},
       })
    EXPECT_EQ(ok(k.second), in_table(k.first)) << k.first;
  EXPECT_EQ(fails(9512), in_table("ЕстьФормула(tab, 1, 0)"));
  frame_delete_action(tab, ACT_FIELD_BINDING);
}

TEST_F(Formulas, RecalculatingARangeInEitherOrder) {
  number(1, 2, 100);
  formula(1, 2, "7");         // В2
  formula(0, 3, "В2+1");      // Г1
  EXPECT_EQ(ok("I:7"), in_table("Пересчет(В1:Г2)"));  // row by row: Г1 before В2
  EXPECT_EQ("N:101", held(0, 3));
  number(1, 2, 100);
  EXPECT_EQ(ok("N:8"), in_table("Пересчет(В1:Г2, 0)"));  // column by column
  EXPECT_EQ("N:8", held(0, 3));
  EXPECT_EQ(ok("E"), in_table("Пересчет(А1:Б1)"));
}

}  // namespace
