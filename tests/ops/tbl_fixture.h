// The table the table-operation tests start from: the frame tree of the frame-operation tests
// with a table frame tab (current child of the root, made the scope) whose cells А1 = 2,
// Б1 = "абв", А2 = 5, Б3 = 7 are set; formula text run in it, for no cell or compiled and run
// for a cell (its relative references and the cell base taken from that cell).
#pragma once
#include <string>

#include "frm_fixture.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_tbl.h"

namespace tbl_test {
using namespace frm_test;

class TblTest : public FrmTree {
 protected:
  FrameRecord* tab = nullptr;
  TableHeader* t = nullptr;
  void SetUp() override {
    build_tree(true);
    vo_tbl_init();
    tbl_view_reset();
    tab = root->content.child = make_frame(root, VT_RANGE, "tab");
    t = tab->content.table;
    number(0, 0, 2);
    string(0, 1, "абв");
    number(1, 0, 5);
    number(2, 1, 7);
    frame_set_scope(tab);
  }
  void TearDown() override {
    tbl_view_reset();
    FrmTree::TearDown();
  }
  TableCell* cell(int16_t row, int16_t col) {
    tbl_ensure_cell(t, row, col);
    return tbl_cell_at(t, row, col);
  }
  void number(int16_t row, int16_t col, double x) {
    TableCell* c = cell(row, col);
    tbl_cell_clear_value(c);
    c->value.number = x;
    tbl_cell_set_kind(*c, VT_NUMBER);
  }
  void string(int16_t row, int16_t col, const std::string& s) {
    TableCell* c = cell(row, col);
    tbl_cell_clear_value(c);
    c->value.string = util_str_dup(reinterpret_cast<const uint8_t*>(cp(s).c_str()));
    tbl_cell_set_kind(*c, VT_STRING);
  }
  // The cell's formula, compiled for it from one line of text.
  void formula(int16_t row, int16_t col, const std::string& text) {
    TableCell* c = cell(row, col);
    tbl_cell_release_formula(c);
    Lines after;
    c->formula = compile_lines({text}, row, col, &after);
    if (!c->formula) ADD_FAILURE() << text << ": " << (after.empty() ? "" : after[0]);
  }
  // What a cell holds: "N:5", "S:абв", "E" (empty), "?" (no value), "T:line" (a text).
  std::string held(int16_t row, int16_t col) {
    const TableCell* c = tbl_cell_at(t, row, col);
    if (!c) return "none";
    char num[NUM_TEXT_MAX];
    switch (tbl_cell_kind(*c)) {
      case VT_ERROR: return "?";
      case VT_EMPTY: return "E";
      case VT_NUMBER: num_format15(c->value.number, num); return std::string("N:") + num;
      case VT_STRING: return "S:" + utf(c->value.string);
      case VT_TEXT: return "T:" + (c->value.text && c->value.text->line_at ? utf(txt_line_text(c->value.text->line_at)) : "");
      default: return "kind " + std::to_string(tbl_cell_kind(*c));
    }
  }
  // A line run for the cell (row, col): compiled for it, the cell base set to it.
  Outcome at(const std::string& text, int16_t row, int16_t col) {
    Lines after;
    uint8_t* f = compile_lines({text}, row, col, &after);
    if (!f) {
      ADD_FAILURE() << text << ": " << (after.empty() ? "" : after[0]);
      return fails(-1);
    }
    ctrl.cell_base_row = row;
    ctrl.cell_base_col = col;
    frame_set_scope(tab);
    return run_formula(f, tab);
  }
  // A line run for no cell with the table in scope.
  Outcome in_table(const std::string& text) {
    frame_set_scope(tab);
    return call_test::eval_line(text, tab);
  }
  // The corners of the range a line gives, counted from 1: "Г1,В1:Г2,В2".
  std::string corners(const std::string& range, int16_t row = -1, int16_t col = -1) {
    std::string out;
    for (const char* op : {"ПервГор", "ПервВер", "ПослГор", "ПослВер"}) {
      std::string line = std::string(op) + "(" + range + ")";
      Outcome o = row < 0 ? in_table(line) : at(line, row, col);
      if (o.error) return "error " + std::to_string(o.error);
      out += (out.empty() ? "" : std::string(op) == "ПослГор" ? ":" : ",") + o.value.substr(2);
    }
    return out;
  }
};

}  // namespace tbl_test
