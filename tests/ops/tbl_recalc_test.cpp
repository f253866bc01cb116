// Recalculation: one pass in the order asked for, results stored through the cell store, the
// value left on the stack, the per-cell error recovery and the errors that stop it, the cell
// being computed named for the error report, the interpreter state restored however it ends;
// formulas that delete rows, clear or delete their table, or replace their own formula.
#include <gtest/gtest.h>

#include "kernel/vs_loop.h"
#include "tbl_fixture.h"

using namespace tbl_test;

namespace {

// An operation of the test's own: what the running cell formula does to its table.
constexpr uint8_t OP_HAVOC = 250;
std::function<void()> havoc;
void op_havoc() {
  args_take(1, 0);
  havoc();
  stack_push_integer(9);
}

class Recalc : public TblTest {
 protected:
  void SetUp() override {
    TblTest::SetUp();
    exec_register(OP_HAVOC, op_havoc);
    frame_set_scope(root);
  }
  void TearDown() override {
    havoc = nullptr;
    TblTest::TearDown();
  }
  // Recalculates the range: the error that ended it (0 when none), with the value it left
  // described into *left; after an error the state goes back as the main loop puts it back.
  ErrorCode recalc(int16_t r1, int16_t c1, int16_t r2, int16_t c2, bool row_wise,
                   std::string* left = nullptr) {
    InterpState saved = interp_save();
    ErrorCode e = err_catch([&] { tbl_recalc_range(t, r1, c1, r2, c2, row_wise); });
    if (e) {
      failed_row = tbl_view.calc_row;
      failed_col = tbl_view.calc_col;
      frame_state.current_container = tab;
      uint8_t hint[320];
      err_report_hint(e, saved, hint, sizeof hint);
      report = utf(hint);
      frame_state.current_container = root;
      err_report(ERR_SILENT, saved);
      return e;
    }
    EXPECT_EQ(saved.stack_top + 1, ctrl.stack_top);
    if (left) *left = describe(stack_top_slot());
    stack_drop(1);
    return 0;
  }
  ErrorCode recalc_all(std::string* left = nullptr) {
    return recalc(0, 0, static_cast<int16_t>(t->rows - 1), static_cast<int16_t>(t->cols - 1), true, left);
  }
  // A cell formula calling the test's operation.
  void havoc_formula(int16_t row, int16_t col) {
    TableCell* c = cell(row, col);
    tbl_cell_release_formula(c);
    c->formula = make_formula(call(OP_HAVOC, {}));
  }
  int16_t failed_row = -1, failed_col = -1;
  std::string report;
};

TEST_F(Recalc, OnePassInTheOrderAsked) {
  // А2 reads Б1, which comes before it row by row and after it column by column; a cell read
  // before its turn gives its value from before.
  number(0, 1, 1);
  formula(0, 1, "5");
  formula(1, 0, "Б1*10");
  std::string left;
  EXPECT_EQ(0, recalc(0, 0, 1, 1, false, &left));
  EXPECT_EQ("N:10", held(1, 0));
  EXPECT_EQ("N:5", held(0, 1));
  EXPECT_EQ("I:5", left);  // the last formula's value
  EXPECT_EQ(0, recalc(0, 0, 1, 1, true, &left));
  EXPECT_EQ("N:50", held(1, 0));
  EXPECT_EQ("N:50", left);
  // A formula of its own cell finds the cell without value; the range is cut to the table.
  formula(2, 0, "Тип(Извлечь(А3))");
  EXPECT_EQ(0, recalc(0, 0, 900, 900, true));
  EXPECT_EQ("N:1", held(2, 0));
  // A range without formulas, or an empty one, leaves ПУСТО; the table is no longer changed.
  t->changed = 1;
  EXPECT_EQ(0, recalc(2, 1, 2, 1, true, &left));
  EXPECT_EQ("E", left);
  EXPECT_EQ(0, recalc(5, 5, 1, 1, true, &left));
  EXPECT_EQ("E", left);
  EXPECT_EQ(0, t->changed);
}

TEST_F(Recalc, AFailedCellShowsNoValueAndTheOthersAreComputed) {
  formula(0, 2, "1/0");
  formula(0, 3, "А1+1");
  formula(1, 1, "Ошибка(4512)");
  formula(1, 2, "Неизвестная + 1");
  TableCell* bad = cell(2, 2);
  bad->formula = make_formula(Code{});  // code that leaves no value
  formula(2, 3, "В3");
  ctrl.cell_base_row = 7;
  ctrl.cell_base_col = 8;
  FrameRecord* scope = frame_state.scope_frame;
  std::string left;
  EXPECT_EQ(0, recalc_all(&left));
  EXPECT_EQ("?", held(0, 2));
  EXPECT_EQ("N:3", held(0, 3));
  EXPECT_EQ("?", held(1, 1));
  EXPECT_EQ("?", held(1, 2));
  EXPECT_EQ("?", held(2, 2));
  EXPECT_EQ("?", held(2, 3));
  EXPECT_EQ("type 11", left);  // the last one gave its cell reference
  // Everything the recalculation took goes back.
  EXPECT_EQ(7, ctrl.cell_base_row);
  EXPECT_EQ(8, ctrl.cell_base_col);
  EXPECT_EQ(scope, frame_state.scope_frame);
  EXPECT_EQ(-1, tbl_view.calc_row);
  EXPECT_EQ(ERR_SILENT, err_state.last_error);
}

TEST_F(Recalc, StopsAtAnErrorWhenTheTableSaysSoAndNamesTheCell) {
  formula(0, 2, "1/0");
  formula(0, 3, "А1+1");
  t->flags |= TBL_FLAG_STOP_ON_ERROR;
  t->changed = 1;
  EXPECT_EQ(17412, recalc_all());
  EXPECT_EQ(0, failed_row);
  EXPECT_EQ(2, failed_col);
  EXPECT_EQ("Ошибка 174 в рамке \"tab\", ячейка В1 при обращении к \"/\"", report);
  EXPECT_EQ(-1, tbl_view.calc_row);  // the report puts the cell back
  EXPECT_EQ("?", held(0, 2));
  EXPECT_EQ("E", held(0, 3));  // not reached
  EXPECT_EQ(0, t->changed);
}

TEST_F(Recalc, AStopMemoryStackAndTrapErrorsEndItWhateverTheTable) {
  for (const char* stop : {"Ошибка(1)", "Ошибка(107)", "Ошибка(1908)", "Ошибка(909)", "Ошибка(99)"}) {
    formula(0, 2, stop);
    formula(0, 3, "А1+1");
    number(0, 3, 0);
    EXPECT_NE(0, recalc_all()) << stop;
    EXPECT_EQ("N:0", held(0, 3)) << stop;
  }
  formula(0, 2, "Ошибка(112)");  // any other message: the cell fails, the others go on
  EXPECT_EQ(0, recalc_all());
  EXPECT_EQ("N:3", held(0, 3));
}

// A formula whose value is the one it assigned to its own cell: the cell stores a copy of it,
// and the value the recalculation leaves is the copy the cell holds, not the string it freed.
TEST_F(Recalc, AFormulaWhoseValueItsOwnCellHolds) {
  formula(0, 2, "Присв(В1, Извлечь(\"свой\"))");
  std::string left;
  EXPECT_EQ(0, recalc(0, 2, 0, 2, true, &left));
  EXPECT_EQ("S:свой", left);
  EXPECT_EQ("S:свой", held(0, 2));
}

TEST_F(Recalc, AFormulaThatReplacesItsOwnFormula) {
  formula(2, 0, "Присв(А3:Б3, 5)");
  formula(2, 1, "100");
  uint32_t before = used_bytes();
  EXPECT_EQ(0, recalc_all());
  EXPECT_EQ(nullptr, tbl_cell_at(t, 2, 0)->formula);
  EXPECT_EQ(nullptr, tbl_cell_at(t, 2, 1)->formula);
  EXPECT_EQ("N:5", held(2, 0));
  EXPECT_EQ("N:5", held(2, 1));
  EXPECT_GT(before, used_bytes());  // both formulas went, the running one after it returned
  // Let go while it runs, a formula that then fails is freed all the same; the cell keeps what
  // the formula stored.
  formula(0, 2, "Присв(В1, 1); 1/0");
  before = used_bytes();
  EXPECT_EQ(0, recalc_all());
  EXPECT_EQ(nullptr, tbl_cell_at(t, 0, 2)->formula);
  EXPECT_EQ("N:1", held(0, 2));
  EXPECT_GT(before, used_bytes());
}

TEST_F(Recalc, AFormulaThatDeletesRowsColumnsOrTheTable) {
  formula(0, 2, "А1+1");
  havoc_formula(0, 3);
  formula(0, 4, "В1+1");
  formula(3, 0, "1");
  havoc = [&] {
    tbl_delete_rows(t, 1, 10);
    tbl_delete_cols(t, 4, 1);
  };
  EXPECT_EQ(0, recalc_all());
  EXPECT_EQ(1, t->rows);
  EXPECT_EQ(4, t->cols);
  EXPECT_EQ("N:9", held(0, 3));
  EXPECT_EQ(nullptr, tbl_cell_at(t, 0, 4));
  // The table cleared by its own formula: the walk ends with it.
  formula(0, 0, "Очистить(tab)");
  formula(0, 1, "1");
  EXPECT_EQ(0, recalc_all());
  EXPECT_EQ(0, t->rows);
  // The table's frame deleted by a formula of it: nothing more is touched.
  formula(0, 0, "7");
  havoc_formula(0, 1);
  formula(0, 2, "8");
  havoc = [&] { frame_delete(tab); };
  std::string left;
  EXPECT_EQ(0, recalc_all(&left));
  EXPECT_FALSE(frame_is_live(tab));
  EXPECT_EQ("I:9", left);
  tab = nullptr;
  t = nullptr;
}

}  // namespace
