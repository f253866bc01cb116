// Fixture of the engine tests: a fresh heap, engine context and drive C: in a temp dir.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/vm_rec.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"

// Internal checks raise a code of their own so that tests can see which check failed.
inline int db_test_check(bool condition, const char*, int number) {
  if (!condition) err_raise(990000 + number);
  return 0;
}

class DbTest : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    char tmpl[] = "/tmp/vor_db_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    pf_setting_override("VOR_DRIVE_C", dir.c_str());
    pf_drives_init();
    pf_mem_init(640 * 1024);
    mem_reset();
    err_reset();
    db_engine_reset();
    db_engine_init();
    db_engine.check = db_test_check;
  }

  void TearDown() override {
    pf_host_fault_clear();
    db_engine_reset();
    pf_setting_clear_overrides();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());
  }

  // Opens the database with a pool of n buffers.
  void open_db(int n = 10) {
    ASSERT_EQ(err_catch([&] {
      db_blk_pool_create(3, n);
      db_area_set_max(20);
    }), 0);
  }

  static const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

  void create(int area, const char* name, const char* password = "") {
    ASSERT_EQ(err_catch([&] { db_area_create_file(area, u(name), u(password)); }), 0);
  }

  // The result of a resize, or -1000 - the error code.
  static long resize(int area, long n) {
    long r = 0;
    ErrorCode code = err_catch([&] { r = db_area_resize(area, n); });
    return code ? -1000 - code : r;
  }

  std::string host(const char* name) const { return dir + "/" + name; }

  std::vector<uint8_t> file_bytes(const char* name) const {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(host(name).c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
  }

  void write_file(const char* name, const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen(host(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // Allocates a record filled with a byte; the reference.
  RecordRef alloc(int area, int length, uint8_t fill, bool pin = false) {
    RecordRef ref = 0;
    EXPECT_EQ(err_catch([&] {
      uint8_t* p = nullptr;
      int rounded = 0;
      ref = db_rec_alloc(area, length, pin, &p, &rounded);
      for (int i = 0; i < length; i++) p[i] = fill;
    }), 0);
    return ref;
  }

  // Allocation whose failure is expected now and then: its error code.
  static ErrorCode alloc_quiet(int area, int length) {
    return err_catch([&] {
      uint8_t* p = nullptr;
      int rounded = 0;
      db_rec_alloc(area, length, false, &p, &rounded);
      if (rounded > 0) p[rounded - 1] = 0x5A;
    });
  }

  // The record's bytes, or the error code in `code`.
  std::vector<uint8_t> read(RecordRef ref, ErrorCode* code = nullptr) {
    std::vector<uint8_t> out;
    ErrorCode c = err_catch([&] {
      int length = 0;
      uint8_t* p = db_rec_locate(ref, false, false, &length);
      out.assign(p, p + length);
    });
    if (code) *code = c;
    return out;
  }
};
