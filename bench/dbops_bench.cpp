// Records of a set driven through formulas against SQLite: 20,000 records with a 32-bit key
// and a real made in a shuffled key order (СоздатьЗапись of a set frame), each looked up by its
// key in another order (Найти), then the set walked in key order reading the real (НайтиСлед,
// Поле). SQLite holds the same rows in a table WITHOUT ROWID keyed by the key, one B-tree as the
// set's member index is, with the same cache (1 KiB pages, as many as our pool has buffers),
// without journal or synchronous writes, one transaction per phase; our phases end with the
// base written back. Each side computes its keys as the formulas do. Prints operations per
// second and the ratios. Built with -DVOR_BENCH=ON only.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_sqlite.h"
#include "db/vm_db.h"
#include "db/vm_set.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "ops/vo_frm.h"
#include "platform/pf_cp866.h"

namespace {

constexpr int RECORDS = 20000;
constexpr int POOL = 600;
// Keys are i x 7919 mod 20000 when made and i x 3911 mod 20000 when looked up: both multipliers
// are prime to 20000, so each phase meets every key once, in an order of its own.
constexpr long MAKE_STEP = 7919, LOOK_STEP = 3911;

struct Rates {
  double create, lookup, walk;
};

uint8_t* compile(const std::string& utf8) {
  std::string cp;
  utf8_to_cp866(utf8.c_str(), utf8.size(), cp);
  TextObject* text = txt_new(reinterpret_cast<const uint8_t*>(cp.c_str()));
  uint8_t* f = formula_compile(text, -1, -1);
  txt_free(text);
  if (!f) std::printf("does not compile: %s\n", utf8.c_str());
  return f;
}

// Runs a formula with the set frame in scope: its seconds, its value in *value.
double run(FrameRecord* scope, const std::string& utf8, double* value) {
  uint8_t* f = compile(utf8);
  if (!f) std::exit(1);
  frame_set_scope(scope);
  auto t0 = std::chrono::steady_clock::now();
  ErrorCode e = err_catch([&] {
    exec_set_formula(f);
    exec_formula();
  });
  double s = seconds_since(t0);
  formula_free(f);
  if (e) {
    std::printf("the formula failed with error %d: %s\n", static_cast<int>(e), utf8.c_str());
    std::exit(1);
  }
  StackSlot& v = stack_top_slot();
  *value = v.type == VT_NUMBER ? v.value.number : v.type == VT_INTEGER ? v.value.integer : -1;
  stack_drop(ctrl.stack_top);
  return s;
}

Rates run_formulas() {
  Rates r{};
  ctrl_reset();
  frame_state_reset();
  vo_frm_init();
  db_set_init();
  vm_db_init();
  FrameRecord* root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
  frame_state.root_frame = frame_state.current_container = root;
  // The record type: a 32-bit key, ascending, and a real.
  FrameRecord* card = frame_create(root, VT_FRAME, "Карта"_cp, 0, 0, 0, 5, 40, 7);
  FrameRecord* key = frame_create(card, VT_STRING, "Номер"_cp, 0, 0, 0, 1, 10, 7);
  key->content.string = util_str_dup("<Б"_cp);
  FrameRecord* real = frame_create(card, VT_STRING, "Значение"_cp, 0, 0, 20, 1, 10, 7);
  real->content.string = util_str_dup(" В"_cp);
  root->content.child = card;
  double v = 0;
  std::string n = std::to_string(RECORDS);
  run(card, "ОткрытьБазу(" + std::to_string(POOL) + "); СоздатьОбласть(0, \"SET.DAT\");"
            " СоздатьМнож(0, Карта); 0", &v);
  r.create = RECORDS / run(card,
      "Блок(1, Присв(1, 0); Повтор(Пер(1) < " + n + ","
      " Присв(Номер, Ост(Пер(1) * " + std::to_string(MAKE_STEP) + ", " + n + "));"
      " Присв(Значение, Пер(1) / 2); СоздатьЗапись(Карта); Присв(1, Пер(1) + 1));"
      " СохранитьБазу(); Пер(1))", &v);
  if (v != RECORDS) std::printf("made %.0f records\n", v);
  r.lookup = RECORDS / run(card,
      "Блок(2, Присв(1, 0); Присв(2, 0); Повтор(Пер(1) < " + n + ","
      " Присв(2, Пер(2) + Найти(Карта, 1, Ост(Пер(1) * " + std::to_string(LOOK_STEP) + ", " + n +
      "))); Присв(1, Пер(1) + 1)); Пер(2))", &v);
  if (v != RECORDS) std::printf("found %.0f records\n", v);
  r.walk = RECORDS / run(card,
      "Блок(2, НайтиНачало(Карта); Присв(1, 0); Присв(2, 0); Повтор(ВзятьЗапись(Карта),"
      " Присв(2, Пер(2) + Поле(Карта, \"Значение\")); Присв(1, Пер(1) + 1); НайтиСлед(Карта));"
      " Пер(1))", &v);
  if (v != RECORDS) std::printf("walked %.0f records\n", v);
  run(card, "ЗакрытьБазу(); 0", &v);
  return r;
}

Rates run_sqlite(const std::string& path) {
  Rates r{};
  sqlite3* db = sqlite_open_like_ours(
      path, POOL, "CREATE TABLE t(k INTEGER PRIMARY KEY, v REAL) WITHOUT ROWID;");
  sqlite3_stmt* put = sqlite_prepare(db, "INSERT INTO t(k, v) VALUES(?, ?)");
  sqlite3_stmt* get = sqlite_prepare(db, "SELECT v FROM t WHERE k=?");
  sqlite3_stmt* walk = sqlite_prepare(db, "SELECT k, v FROM t ORDER BY k");
  auto t0 = std::chrono::steady_clock::now();
  sqlite_run(db, "BEGIN", "begin");
  for (long i = 0; i < RECORDS; i++) {
    sqlite3_bind_int64(put, 1, i * MAKE_STEP % RECORDS);
    sqlite3_bind_double(put, 2, i / 2.0);
    sqlite_must(sqlite3_step(put), db, "insert");
    sqlite3_reset(put);
  }
  sqlite_run(db, "COMMIT", "commit");
  r.create = RECORDS / seconds_since(t0);
  long found = 0;
  t0 = std::chrono::steady_clock::now();
  sqlite_run(db, "BEGIN", "begin");
  for (long i = 0; i < RECORDS; i++) {
    sqlite3_bind_int64(get, 1, i * LOOK_STEP % RECORDS);
    if (sqlite3_step(get) == SQLITE_ROW) found++;
    sqlite3_reset(get);
  }
  sqlite_run(db, "COMMIT", "commit");
  r.lookup = RECORDS / seconds_since(t0);
  if (found != RECORDS) std::printf("sqlite found %ld rows\n", found);
  double sum = 0;
  int n = 0;
  t0 = std::chrono::steady_clock::now();
  sqlite_run(db, "BEGIN", "begin");
  while (sqlite3_step(walk) == SQLITE_ROW) {
    sum += sqlite3_column_double(walk, 1);
    n++;
  }
  sqlite_run(db, "COMMIT", "commit");
  r.walk = n / seconds_since(t0);
  if (n != RECORDS) std::printf("sqlite walked %d rows\n", n);
  if (sum < 0) std::printf(" ");
  sqlite_close_with(db, {put, get, walk});
  return r;
}

}  // namespace

int main() {
  std::string dir = bench_engine_start("vor_dbops_bench");
  if (dir.empty()) return 1;
  Rates ours = run_formulas();
  Rates theirs = run_sqlite(dir + "/keyed.sqlite");
  std::printf("%d records (32-bit key, a real) through formulas, %d pages of 1 KiB cached\n",
              RECORDS, POOL);
  const char* names[3] = {"create", "lookup", "walk"};
  double a[3] = {ours.create, ours.lookup, ours.walk};
  double b[3] = {theirs.create, theirs.lookup, theirs.walk};
  return bench_report(dir, names, a, b, 3);
}
