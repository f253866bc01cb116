// A fresh drive C: in a temporary directory under a fixed clock, for the converter tests,
// with helpers to put and take whole files.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/dbf.h"
#include "platform/pf_clock.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"

class ConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "conv_XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    dir_ = tmpl;
    pf_setting_override("VOR_DRIVE_C", dir_.c_str());
    pf_drives_init();
    PfDateTime at{};
    at.year = 2026;
    at.month = 12;
    at.day = 27;
    at.hour = 9;
    pf_clock_set_virtual(at);
    dbf_context_reset();
  }
  void TearDown() override {
    pf_clock_set_real();
    pf_setting_override("VOR_DRIVE_C", nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string take(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  std::string dir_;
};

// The bytes of a little-endian 16- and 32-bit value.
inline std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(unsigned long v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); }

// A .DBF written the way dbf_create lays it out (header length 32 n + 34), with the given
// header numbers and records, for tests that start from a file on disk.
struct DbfTestField {
  std::string name;
  char type;
  int length, decimals;
};
inline std::string dbf_bytes(const std::vector<DbfTestField>& fields, const std::vector<std::string>& records,
                             unsigned char version = 0x03) {
  int record_length = 1;
  for (const auto& f : fields) record_length += f.length;
  std::string s;
  s += static_cast<char>(version);
  s += std::string("\x7E\x0C\x1B", 3);  // 27 December 2026
  s += le32(records.size());
  s += le16(32 * fields.size() + 34);
  s += le16(record_length);
  s += std::string(20, '\0');
  for (const auto& f : fields) {
    std::string name = f.name;
    name.resize(11, '\0');
    s += name;
    s += f.type;
    s += std::string(4, '\0');
    s += static_cast<char>(f.length);
    s += static_cast<char>(f.decimals);
    s += std::string(14, '\0');
  }
  s += std::string("\x0D\x00", 2);
  for (const auto& r : records) s += r;
  s += '\x1A';
  return s;
}
