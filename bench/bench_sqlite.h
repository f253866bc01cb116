// Shared by the engine benchmarks that race SQLite: a scratch drive C: with the database engine
// started on the largest pool, SQLite opened with the same cache and no journal or synchronous
// writes, the clock and the table of rates.
#pragma once
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "db/vm_rec.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "platform/pf_file.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A fresh drive C: in a temporary folder, the largest DOS memory and the engine on it; the
// folder's path, or "" when none could be made.
inline std::string bench_engine_start(const char* stem) {
  std::string tmpl = std::string("/tmp/") + stem + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) return "";
  pf_setting_override("VOR_DRIVE_C", tmpl.c_str());
  pf_drives_init();
  pf_mem_init(1024 * 1024 - 16);
  mem_reset();
  err_reset();
  db_engine_init();
  return tmpl;
}

inline void sqlite_must(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::printf("sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// A statement of the bench, prepared or the run ends.
inline sqlite3_stmt* sqlite_prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite_must(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, "prepare");
  return st;
}

// A statement without rows (BEGIN, COMMIT), run or the run ends; `what` names it.
inline void sqlite_run(sqlite3* db, const char* sql, const char* what) {
  sqlite_must(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, what);
}

// The statements finalized, then the database closed.
inline void sqlite_close_with(sqlite3* db, std::initializer_list<sqlite3_stmt*> statements) {
  for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  sqlite3_close(db);
}

// SQLite on 1 KiB pages with a cache of `pages`, no journal, no synchronous writes, and the
// schema given.
inline sqlite3* sqlite_open_like_ours(const std::string& path, int pages, const char* schema) {
  sqlite3* db = nullptr;
  sqlite_must(sqlite3_open(path.c_str(), &db), db, "open");
  std::string setup = "PRAGMA page_size=1024; PRAGMA cache_size=" + std::to_string(pages) +
                      "; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; " + schema;
  sqlite_must(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), db, "setup");
  return db;
}

inline void bench_report_rows(const char* const* names, const double* ours, const double* theirs,
                              int n) {
  std::printf("%-8s %14s %14s %8s\n", "", "engine op/s", "sqlite op/s", "ratio");
  for (int i = 0; i < n; i++)
    std::printf("%-8s %14.0f %14.0f %8.2f\n", names[i], ours[i], theirs[i], ours[i] / theirs[i]);
}

inline int bench_remove_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ec ? 1 : 0;
}

// The rates side by side with their ratios, then the scratch folder removed.
inline int bench_report(const std::string& dir, const char* const* names, const double* ours,
                        const double* theirs, int n) {
  bench_report_rows(names, ours, theirs, n);
  return bench_remove_dir(dir);
}

// The same for several SQLite set-ups, n rows each, under a heading per set-up.
inline int bench_report_groups(const std::string& dir, const char* const* groups, int count,
                               const char* const* names, const double* ours,
                               const double* theirs, int n) {
  for (int g = 0; g < count; g++) {
    std::printf("against %s:\n", groups[g]);
    bench_report_rows(names + g * n, ours + g * n, theirs + g * n, n);
  }
  return bench_remove_dir(dir);
}
