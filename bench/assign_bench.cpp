// Benchmark of the formula interpreter's hot path: a loop of 1,000,000 passes that increments
// a Блок variable with Присв and compares it, compiled from formula text and run by
// exec_formula, against the same loop in Lua 5.4 (the lua5.4 program, timed by its own
// os.clock). Prints the time per pass of each and their ratio. Built with -DVOR_BENCH=ON only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_lua.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "ops/vo_frm.h"
#include "platform/pf_cp866.h"
#include "platform/pf_mem.h"
#include "platform/pf_num.h"

namespace {

constexpr long PASSES = 1000000;

const char* const formula_text =
    "Блок(1, Присв(1, 0); Повтор(Пер(1) < 1000000, Присв(1, Пер(1) + 1)); Пер(1))";

const char* const lua_text =
    "local t0 = os.clock()\n"
    "local i = 0\n"
    "while i < 1000000 do i = i + 1 end\n"
    "local t1 = os.clock()\n"
    "io.write(string.format('%.9f %d\\n', t1 - t0, i))\n";

// Runs the formula once: its seconds, and the value it left in *last.
double run_formula(const uint8_t* f, double* last) {
  double t0 = own_cpu_seconds();
  ErrorCode e = err_catch([&] {
    exec_set_formula(f);
    exec_formula();
  });
  double t1 = own_cpu_seconds();
  if (e) {
    std::fprintf(stderr, "the formula failed with error %d\n", static_cast<int>(e));
    std::exit(1);
  }
  StackSlot& v = stack_top_slot();
  *last = v.type == VT_NUMBER ? v.value.number : v.type == VT_INTEGER ? v.value.integer : -1;
  stack_drop(ctrl.stack_top);
  return t1 - t0;
}

}  // namespace

int main() {
  constexpr int ROUNDS = 5;
  pf_mem_init(640 * 1024);
  mem_reset();
  err_reset();
  ctrl_reset();
  frame_state_reset();
  vo_frm_init();

  std::string cp;
  utf8_to_cp866(formula_text, std::strlen(formula_text), cp);
  TextObject* text = txt_new(reinterpret_cast<const uint8_t*>(cp.c_str()));
  uint8_t* f = formula_compile(text, -1, -1);
  txt_free(text);
  if (!f) {
    std::fprintf(stderr, "the formula does not compile\n");
    return 1;
  }

  // The best of a few rounds on each side: the loop's own cost, not the machine's hiccups.
  double ours = 1e9, last = 0;
  for (int r = 0; r < ROUNDS; r++) {
    double t = run_formula(f, &last);
    if (t < ours) ours = t;
  }
  formula_free(f);
  if (last != static_cast<double>(PASSES)) {
    std::fprintf(stderr, "the formula ended at %.0f, not %ld\n", last, PASSES);
    return 1;
  }

  long count = 0;
  double lua = best_lua_time(lua_text, ROUNDS, &count);

  std::printf("loop of %ld passes: Блок variable, Присв, comparison\n", PASSES);
  std::printf("formula (exec_formula): %8.1f ns per pass (%.3f s)\n", ours * 1e9 / PASSES, ours);
  if (lua < 0 || count != PASSES) {
    std::printf("lua5.4: could not run\n");
    return 1;
  }
  std::printf("lua5.4:                 %8.1f ns per pass (%.3f s)\n", lua * 1e9 / PASSES, lua);
  std::printf("ratio (formula / lua): %.2f\n", ours / lua);
  return 0;
}
