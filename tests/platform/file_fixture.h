// A fresh drive C: in a temporary directory for each test of the file layer, and small helpers
// to put files there, read them back as bytes and count the open descriptors.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pf_dosname.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"

// How many descriptors the process holds open: a step that leaks one shows in the count.
inline int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

class TempDrive : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    char tmpl[] = "/tmp/vor_file_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root = tmpl;
    pf_setting_override("VOR_DRIVE_C", root.c_str());
    pf_setting_override("VOR_DRIVE_Z", nullptr);
    pf_drives_init();
    pf_set_critical_hook(nullptr);
  }
  void TearDown() override {
    pf_host_fault_clear();
    pf_set_critical_hook(nullptr);
    std::error_code ec;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root, ec);
    pf_setting_clear_overrides();
    pf_drives_init();
  }
  std::string host(const std::string& rel) const { return root + "/" + rel; }
  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
    std::ofstream(host(rel), std::ios::binary) << bytes;
  }
  std::string get(const std::string& rel) const {
    std::ifstream f(host(rel), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }
};

// Text of a CP866 literal as a C string for the pf_ calls that take names.
inline const char* cpc(const uint8_t* s) { return reinterpret_cast<const char*>(s); }
