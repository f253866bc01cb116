// B-tree index against SQLite: 100,000 distinct 4-byte keys inserted in random order, looked up
// one by one in another random order, then walked in key order. SQLite runs twice: as a table
// WITHOUT ROWID keyed by the key, one B-tree holding key and value as ours does (the ratio that
// compares like with like), and as a table with an index, whose walk reads the table row of each
// index entry. Both sides keep the same cache (1 KiB pages, as many as our pool has buffers);
// SQLite runs without journal or synchronous writes. Prints operations per second and the
// ratios.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_sqlite.h"
#include "db/vm_ndx.h"
#include "db/vm_rec.h"

namespace {

constexpr int KEYS = 100000;
constexpr int POOL = 600;
constexpr int NODE = 1016;  // the node size of set member indexes

struct Rates {
  double insert, lookup, walk;
};

std::vector<uint32_t> shuffled(uint32_t seed) {
  std::vector<uint32_t> order(KEYS);
  for (int i = 0; i < KEYS; i++) order[i] = static_cast<uint32_t>(i) * 7 + 1;
  uint32_t x = seed;
  for (int i = KEYS - 1; i > 0; i--) {
    x = x * 1103515245u + 12345u;
    std::swap(order[i], order[(x >> 8) % static_cast<uint32_t>(i + 1)]);
  }
  return order;
}

// Keys compare as bytes, most significant first.
void key_of(uint32_t v, uint8_t* k) {
  k[0] = static_cast<uint8_t>(v >> 24);
  k[1] = static_cast<uint8_t>(v >> 16);
  k[2] = static_cast<uint8_t>(v >> 8);
  k[3] = static_cast<uint8_t>(v);
}

Rates run_engine(const std::vector<uint32_t>& ins, const std::vector<uint32_t>& look) {
  Rates r{};
  ErrorCode code = err_catch([&] {
    int got = db_blk_pool_create(3, POOL);
    if (got != POOL) std::printf("pool: %d buffers\n", got);
    db_area_set_max(20);
    db_area_create_file(0, reinterpret_cast<const uint8_t*>("NDX.DAT"),
                        reinterpret_cast<const uint8_t*>(""));
    RecordRef root = db_ndx_create(0, 4, 4, NODE);
    uint8_t key[NDX_KEY_MAX], data[4];
    IndexCursor c{};
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t v : ins) {
      key_of(v, key);
      db_put32(data, v);
      db_ndx_insert(false, root, key, data, &c, 4);
    }
    db_flush_all();
    r.insert = KEYS / seconds_since(t0);
    long sum = 0;
    t0 = std::chrono::steady_clock::now();
    for (uint32_t v : look) {
      key_of(v, key);
      if (db_ndx_search(NDX_SEEK_KEY, root, key, 4, data, &c, 4)) sum += data[0];
    }
    r.lookup = KEYS / seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    int n = 0;
    for (int ok = db_ndx_search(NDX_SEEK_FIRST, root, key, 4, data, &c, 4); ok;
         ok = db_ndx_next(&c, key, 4, data, 4))
      n++;
    r.walk = n / seconds_since(t0);
    if (n != KEYS) std::printf("engine walk: %d entries\n", n);
    if (sum == 42) std::printf(" ");
    db_close_all();
  });
  if (code) std::printf("engine error %d\n", static_cast<int>(code));
  return r;
}

Rates run_sqlite(const std::string& path, const char* schema, const std::vector<uint32_t>& ins,
                 const std::vector<uint32_t>& look) {
  Rates r{};
  sqlite3* db = sqlite_open_like_ours(path, POOL, schema);
  sqlite3_stmt* put = sqlite_prepare(db, "INSERT OR IGNORE INTO t(k, v) VALUES(?, ?)");
  sqlite3_stmt* get = sqlite_prepare(db, "SELECT v FROM t WHERE k=?");
  sqlite3_stmt* walk = sqlite_prepare(db, "SELECT k, v FROM t ORDER BY k");
  uint8_t key[4];

  auto t0 = std::chrono::steady_clock::now();
  sqlite_run(db, "BEGIN", "begin");
  for (uint32_t v : ins) {
    key_of(v, key);
    sqlite3_bind_blob(put, 1, key, 4, SQLITE_STATIC);
    sqlite3_bind_int64(put, 2, v);
    sqlite_must(sqlite3_step(put), db, "insert");
    sqlite3_reset(put);
  }
  sqlite_run(db, "COMMIT", "commit");
  r.insert = KEYS / seconds_since(t0);

  // Reads in one transaction: SQLite then takes its file lock once, not per statement.
  long sum = 0;
  t0 = std::chrono::steady_clock::now();
  sqlite_run(db, "BEGIN", "begin");
  for (uint32_t v : look) {
    key_of(v, key);
    sqlite3_bind_blob(get, 1, key, 4, SQLITE_STATIC);
    if (sqlite3_step(get) == SQLITE_ROW) sum += sqlite3_column_int64(get, 0);
    sqlite3_reset(get);
  }
  r.lookup = KEYS / seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  int n = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    sum += sqlite3_column_bytes(walk, 0);
    n++;
  }
  r.walk = n / seconds_since(t0);
  sqlite_run(db, "COMMIT", "commit");
  if (n != KEYS) std::printf("sqlite walk: %d rows\n", n);
  if (sum == 42) std::printf(" ");
  sqlite_close_with(db, {put, get, walk});
  return r;
}

}  // namespace

int main() {
  std::string dir = bench_engine_start("vor_ndx_bench");
  if (dir.empty()) return 1;

  std::vector<uint32_t> ins = shuffled(12345), look = shuffled(777);
  Rates ours = run_engine(ins, look);
  Rates keyed = run_sqlite(dir + "/keyed.sqlite",
                           "CREATE TABLE t(k BLOB PRIMARY KEY, v INTEGER) WITHOUT ROWID;", ins, look);
  Rates indexed = run_sqlite(dir + "/indexed.sqlite",
                             "CREATE TABLE t(k BLOB, v INTEGER); CREATE UNIQUE INDEX tk ON t(k);",
                             ins, look);
  std::printf(
      "%d keys of 4 bytes with 4 bytes of data, nodes of %d bytes, %d pages of 1 KiB cached\n",
      KEYS, NODE, POOL);
  const char* names[6] = {"insert", "lookup", "walk", "insert", "lookup", "walk"};
  double a[6] = {ours.insert, ours.lookup, ours.walk, ours.insert, ours.lookup, ours.walk};
  double b[6] = {keyed.insert, keyed.lookup, keyed.walk, indexed.insert, indexed.lookup,
                 indexed.walk};
  const char* groups[2] = {"sqlite WITHOUT ROWID (one B-tree, as ours)", "sqlite table and index"};
  return bench_report_groups(dir, groups, 2, names, a, b, 3);
}
