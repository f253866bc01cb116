// Benchmark of table recalculation: a table of 999 rows and 26 columns whose first two columns
// hold numbers and whose every other cell adds its two left neighbours (В1 = А1+Б1, Г1 = Б1+В1,
// ..., formulas with relative references compiled for their cells), recalculated whole row by
// row by tbl_recalc_range, against the same chain computed over a Lua 5.4 table of tables.
// Prints formula cells per second on each side and their ratio. Built with -DVOR_BENCH=ON only.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_lua.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_tbl.h"
#include "platform/pf_mem.h"

namespace {

constexpr int16_t ROWS = 999, COLS = 26;
constexpr long FORMULA_CELLS = static_cast<long>(ROWS) * (COLS - 2);
constexpr int ROUNDS = 20;

// The same chain in Lua: each round recomputes every formula cell from its row's first two.
const char* const lua_text =
    "local t = {}\n"
    "for r = 1, 999 do local row = {} row[1] = r row[2] = 1 t[r] = row end\n"
    "local best = 1e9\n"
    "local n = 0\n"
    "for round = 1, 20 do\n"
    "  local t0 = os.clock()\n"
    "  n = 0\n"
    "  for r = 1, 999 do\n"
    "    for c = 3, 26 do t[r][c] = t[r][c - 2] + t[r][c - 1] end\n"
    "    n = n + 24\n"
    "  end\n"
    "  local dt = os.clock() - t0\n"
    "  if dt < best then best = dt end\n"
    "end\n"
    "io.write(string.format('%.9f %d\\n', best, n))\n";

// The formula of cell (row, col): its two left neighbours added, compiled for the cell.
uint8_t* chain_formula(int16_t row, int16_t col) {
  uint8_t left2[4], left1[4];
  tbl_col_letters(left2, static_cast<int16_t>(col - 2));
  tbl_col_letters(left1, static_cast<int16_t>(col - 1));
  char text[32];
  std::snprintf(text, sizeof text, "%s%d+%s%d", reinterpret_cast<char*>(left2), row + 1,
                reinterpret_cast<char*>(left1), row + 1);
  TextObject* t = txt_new(reinterpret_cast<const uint8_t*>(text));
  uint8_t* f = formula_compile(t, row, col);
  txt_free(t);
  return f;
}

// The value the chain gives in the last column of a row that starts with r and 1.
double expected_last(int16_t row) {
  double a = row + 1, b = 1;
  for (int c = 2; c < COLS; c++) {
    double n = a + b;
    a = b;
    b = n;
  }
  return b;
}

}  // namespace

int main() {
  // The table and its 23,976 formulas need the largest DOS memory there is.
  pf_mem_init(1024 * 1024);
  mem_reset();
  err_reset();
  ctrl_reset();
  frame_state_reset();
  tbl_view_reset();
  vo_tbl_init();
  FrameRecord* root = frame_create(nullptr, VT_FRAME, reinterpret_cast<const uint8_t*>("R"), 0,
                                   0, 0, 22, 80, 7);
  frame_state.root_frame = frame_state.current_container = root;
  FrameRecord* frame = frame_create(root, VT_RANGE, reinterpret_cast<const uint8_t*>("T"), 0, 0,
                                    0, 20, 78, 7);
  TableHeader* t = frame->content.table;
  ErrorCode e = err_catch([&] {
    tbl_ensure_cell(t, ROWS - 1, COLS - 1);
    for (int16_t r = 0; r < ROWS; r++) {
      TableCell* row = t->row_table[r];
      row[0].value.number = r + 1;
      row[1].value.number = 1;
      tbl_cell_set_kind(row[0], VT_NUMBER);
      tbl_cell_set_kind(row[1], VT_NUMBER);
      for (int16_t c = 2; c < COLS; c++) {
        row[c].formula = chain_formula(r, c);
        if (!row[c].formula) err_raise(1);
      }
    }
  });
  if (e) {
    std::fprintf(stderr, "the table could not be built: error %d\n", static_cast<int>(e));
    return 1;
  }

  // The best of a few rounds on each side: the recalculation's own cost, not the machine's.
  double ours = 1e9;
  for (int round = 0; round < ROUNDS; round++) {
    double t0 = own_cpu_seconds();
    e = err_catch([&] { tbl_recalc_range(t, 0, 0, ROWS - 1, COLS - 1, true); });
    double t1 = own_cpu_seconds();
    if (e) {
      std::fprintf(stderr, "the recalculation failed with error %d\n", static_cast<int>(e));
      return 1;
    }
    stack_drop(1);
    if (t1 - t0 < ours) ours = t1 - t0;
  }
  for (int16_t r = 0; r < ROWS; r++) {
    const TableCell& last = t->row_table[r][COLS - 1];
    if (tbl_cell_kind(last) != VT_NUMBER || last.value.number != expected_last(r)) {
      std::fprintf(stderr, "row %d ends with kind %d, %.0f, not %.0f\n", r + 1,
                   tbl_cell_kind(last), last.value.number, expected_last(r));
      return 1;
    }
  }

  long count = 0;
  double lua = best_lua_time(lua_text, 1, &count);

  std::printf("recalculation of %d x %d cells, %ld formula cells adding their two left neighbours\n",
              ROWS, COLS, FORMULA_CELLS);
  std::printf("tbl_recalc_range: %12.0f cells per second (%.1f ns per cell, %.4f s)\n",
              FORMULA_CELLS / ours, ours * 1e9 / FORMULA_CELLS, ours);
  if (lua < 0 || count != FORMULA_CELLS) {
    std::printf("lua5.4: could not run\n");
    return 1;
  }
  std::printf("lua5.4:           %12.0f cells per second (%.1f ns per cell, %.4f s)\n",
              FORMULA_CELLS / lua, lua * 1e9 / FORMULA_CELLS, lua);
  std::printf("ratio (recalculation / lua): %.2f\n", ours / lua);
  return 0;
}
