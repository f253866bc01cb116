// A fresh screen on the adapter a test names: the BIOS of that adapter, a screen record and a
// window anew, a heap, default options and a temporary drive C: for font files.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"
#include "platform/pf_dump.h"
#include "platform/pf_file.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"
#include "platform/pf_vbios.h"
#include "platform/pf_video.h"

class ScrTest : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    err_reset();
    pf_mem_init(640 * 1024);
    mem_reset();
    char tmpl[] = "/tmp/scr_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root = tmpl;
    pf_setting_override("VOR_DRIVE_C", root.c_str());
    pf_setting_override("VOR_PATH", "C:\\");
    pf_drives_init();
    vs_options_defaults(&vs_options, reinterpret_cast<const uint8_t*>("KORVEL"));
    scr_hooks = ScrHooks{};
    machine("vga");
  }
  void TearDown() override {
    pf_setting_clear_overrides();
    pf_drives_init();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    scr_hooks = ScrHooks{};
    err_reset();
  }

  // The machine has this adapter (VOR_ADAPTER); nothing is initialised yet.
  void machine(const char* adapter) {
    pf_setting_override("VOR_ADAPTER", adapter);
    pf_vbios_reset();
    scr_reset();
  }
  // The machine has the adapter and the screen is up in the mode asked for.
  void screen(const char* adapter, int graphics) {
    machine(adapter);
    scr_init(static_cast<int16_t>(graphics));
  }
  // A window over the whole screen, no border.
  void full_window(uint8_t attr = 0x07) {
    scr_define_window(nullptr, 0, 0, 0, 25, 80, attr, 0, 0, 24, 79, 0, 0, 24, 79);
  }
  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = root + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  }
  // One screen row as the dump shows it (UTF-8).
  static std::string row_text(int r) {
    std::string out;
    for (int c = 0; c < PF_COLS; c++) cp866_append_utf8(out, pf_screen_char(r, c), true);
    return out;
  }
  static std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }
  static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  }
};
