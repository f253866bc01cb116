// Record engine against SQLite: 100,000 records of 40 bytes created, read back by reference
// (in order and shuffled) and deleted, each side with the same cache (1 KiB pages, as many as our
// pool has buffers), SQLite without journal or synchronous writes. Prints operations per second and
// the ratios.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_sqlite.h"
#include "db/vm_rec.h"

namespace {

// Both sides use these three sizes, so a change here alters the two workloads together and the
// comparison stays like with like.
constexpr int RECORDS = 100000;
constexpr int LENGTH = 40;
constexpr int POOL = 600;

struct Rates {
  double create, read, shuffled, remove;
};

std::vector<int> in_order() {
  std::vector<int> order(RECORDS);
  for (int i = 0; i < RECORDS; i++) order[i] = i;
  return order;
}

// A fixed shuffle of the record numbers: reads out of order go past the cache.
std::vector<int> shuffled_order() {
  // Fisher-Yates from the top down, with a fixed seed so that both engines read in the same order.
  // The product wraps at 32 bits, and the shift drops the low bits, which repeat quickly in such a
  // generator. First step: x becomes 3554416254, x >> 8 is 13884438, and modulo 100000 that swaps
  // places 99999 and 84438.
  std::vector<int> order = in_order();
  uint32_t x = 12345;
  for (int i = RECORDS - 1; i > 0; i--) {
    x = x * 1103515245u + 12345u;
    std::swap(order[i], order[(x >> 8) % static_cast<uint32_t>(i + 1)]);
  }
  return order;
}

void fill(uint8_t* p, int i) {
  // The text takes 37 characters and a terminating zero, so it fits LENGTH without being cut.
  std::snprintf(reinterpret_cast<char*>(p), LENGTH, "record %09d of the benchmark run", i);
}

// Creation fills refs, and the read and delete phases use it, so the caller must size it to
// RECORDS beforehand. An error caught on the way skips the remaining phases, whose rates stay 0.
Rates run_engine(std::vector<RecordRef>& refs) {
  Rates r{};
  ErrorCode code = err_catch([&] {
    int got = db_blk_pool_create(3, POOL);
    if (got != POOL) std::printf("pool: %d buffers\n", got);
    db_area_set_max(20);
    db_area_create_file(0, reinterpret_cast<const uint8_t*>("BENCH.DAT"),
                        reinterpret_cast<const uint8_t*>(""));
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < RECORDS; i++) {
      uint8_t* p = nullptr;
      int rounded = 0;
      refs[i] = db_rec_alloc(0, LENGTH, false, &p, &rounded);
      fill(p, i);
    }
    // Flushing inside the timed span charges the engine for its delayed writes, as the COMMIT does
    // on the SQLite side.
    db_flush_all();
    r.create = RECORDS / seconds_since(t0);
    long sum = 0;
    auto read_all = [&](const std::vector<int>& order) {
      // The order is built before the call, so its cost stays outside the timing.
      auto start = std::chrono::steady_clock::now();
      for (int i : order) {
        int length = 0;
        const uint8_t* p = db_rec_locate(refs[i], false, false, &length);
        // Adding up bytes of each record makes the loop use what it located; the later test of sum
        // keeps the compiler from dropping the work.
        sum += p[length - 1] + p[16];
      }
      return RECORDS / seconds_since(start);
    };
    r.read = read_all(in_order());
    r.shuffled = read_all(shuffled_order());
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < RECORDS; i++) db_rec_delete(refs[i]);
    db_flush_all();
    r.remove = RECORDS / seconds_since(t0);
    if (sum == 42) std::printf(" ");
    db_close_all();
  });
  if (code) std::printf("engine error %d\n", static_cast<int>(code));
  return r;
}

Rates run_sqlite(const std::string& path) {
  Rates r{};
  sqlite3* db = sqlite_open_like_ours(path, POOL, "CREATE TABLE t(v BLOB);");
  sqlite3_stmt* ins = sqlite_prepare(db, "INSERT INTO t(v) VALUES(?)");
  sqlite3_stmt* sel = sqlite_prepare(db, "SELECT v FROM t WHERE rowid=?");
  sqlite3_stmt* del = sqlite_prepare(db, "DELETE FROM t WHERE rowid=?");
  // The row ids play the part of refs: noted at insertion, then used to read and delete the same
  // records.
  std::vector<sqlite3_int64> ids(RECORDS);
  uint8_t buf[LENGTH];

  auto t0 = std::chrono::steady_clock::now();
  sqlite_run(db, "BEGIN", "begin");
  for (int i = 0; i < RECORDS; i++) {
    fill(buf, i);
    // SQLITE_STATIC makes SQLite use buf in place without a copy, so buf must not change until the
    // step is done.
    sqlite3_bind_blob(ins, 1, buf, LENGTH, SQLITE_STATIC);
    sqlite_must(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
    ids[i] = sqlite3_last_insert_rowid(db);
  }
  sqlite_run(db, "COMMIT", "commit");
  r.create = RECORDS / seconds_since(t0);

  // Reads in one transaction too: SQLite then takes its file lock once, not per statement.
  long sum = 0;
  auto read_all = [&](const std::vector<int>& order) {
    auto start = std::chrono::steady_clock::now();
    sqlite_run(db, "BEGIN", "begin");
    for (int i : order) {
      sqlite3_bind_int64(sel, 1, ids[i]);
      sqlite_must(sqlite3_step(sel), db, "select");
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(sel, 0));
      // The blob pointer is valid only until the statement is stepped or reset, so its bytes are
      // read first.
      sum += p[LENGTH - 1] + p[16];
      sqlite3_reset(sel);
    }
    sqlite_run(db, "COMMIT", "commit");
    return RECORDS / seconds_since(start);
  };
  r.read = read_all(in_order());
  r.shuffled = read_all(shuffled_order());

  t0 = std::chrono::steady_clock::now();
  sqlite_run(db, "BEGIN", "begin");
  for (int i = 0; i < RECORDS; i++) {
    sqlite3_bind_int64(del, 1, ids[i]);
    sqlite_must(sqlite3_step(del), db, "delete");
    sqlite3_reset(del);
  }
  sqlite_run(db, "COMMIT", "commit");
  r.remove = RECORDS / seconds_since(t0);
  if (sum == 42) std::printf(" ");
  sqlite_close_with(db, {ins, sel, del});
  return r;
}

}  // namespace

int main() {
  std::string dir = bench_engine_start("vor_bench");
  if (dir.empty()) return 1;

  std::vector<RecordRef> refs(RECORDS);
  Rates ours = run_engine(refs);
  Rates theirs = run_sqlite(dir + "/bench.sqlite");
  std::printf("%d records of %d bytes, %d pages of 1 KiB cached\n", RECORDS, LENGTH, POOL);
  const char* names[4] = {"create", "read", "shuffled", "delete"};
  // The rates must stand in the order of names in both arrays, since the report pairs them by
  // index.
  double a[4] = {ours.create, ours.read, ours.shuffled, ours.remove};
  double b[4] = {theirs.create, theirs.read, theirs.shuffled, theirs.remove};
  return bench_report(dir, names, a, b, 4);
}
