// The driver files of drive Z: as the build writes them: their header fields, and a default
// search (VOR_PATH "Z:\") that loads each adapter's file and draws through its native driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel/er.h"
#include "kernel/gdrv.h"
#include "kernel/hp.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_gdrv.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"
#include "platform/pf_video.h"

namespace {
const std::string zdir = std::string(VOR_BINARY_DIR) + "/bin/Z";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
int word_at(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

struct Case {
  int16_t code;
  const char* file;
  uint8_t layout;
  int width, height, colours;
};
constexpr Case cases[] = {{1, "HER.SDR", PF_LAYOUT_HERCULES, 720, 348, 2},
                          {3, "CGA.SDR", PF_LAYOUT_CGA6, 640, 200, 2},
                          {4, "EGA.SDR", PF_LAYOUT_EGA10, 640, 350, 16},
                          {5, "VGA.SDR", PF_LAYOUT_VGA12, 640, 480, 16}};
}  // namespace

TEST(GdrvFiles, HeadersSayWhichAdapterTheyServe) {
  for (const Case& c : cases) {
    std::string s = read_file(zdir + "/" + c.file);
    ASSERT_GE(s.size(), 34u) << c.file;
    EXPECT_EQ("GDRV", s.substr(0, 4));
    EXPECT_EQ(1, word_at(s, 4));
    EXPECT_EQ(c.code, word_at(s, 6));
    EXPECT_EQ(c.width, word_at(s, 8));
    EXPECT_EQ(c.height, word_at(s, 10));
    EXPECT_EQ(c.colours, word_at(s, 12));
    EXPECT_EQ(32, word_at(s, 14));
    EXPECT_EQ("\r\n\x1a", s.substr(s.size() - 3));
  }
}

TEST(GdrvFiles, ADefaultSearchLoadsEachAndDraws) {
  char tmpl[] = "/tmp/vor_gdrvz_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  pf_setting_override("VOR_DRIVE_C", tmpl);
  pf_setting_override("VOR_DRIVE_Z", zdir.c_str());
  pf_setting_override("VOR_PATH", "Z:\\");
  pf_drives_init();
  vs_options_defaults(&vs_options, "KORVEL"_cp);
  for (const Case& c : cases) {
    pf_mem_init(640 * 1024);
    gdrv_reset();
    pf_gdrv_reset();
    pf_video_reset();
    std::memset(pf_video.b000, 0, sizeof pf_video.b000);
    std::memset(pf_video.b800, 0, sizeof pf_video.b800);
    pf_video.graphics = true;
    pf_video.layout = c.layout;
    EXPECT_EQ(c.code, gdrv_load(c.code)) << c.file;
    uint8_t info[GDRV_INFO_BYTES];
    gdrv_info(info);
    EXPECT_EQ(c.width, info[0] | info[1] << 8);  // the pictures' cell width is this / 80
    gdrv_move_to(1, 1);
    gdrv_line_to(3, 1);
    PfGfxGeometry g = pf_gfx_geometry(c.layout);
    EXPECT_NE(0, pf_gfx_pixel(g, 2, 1)) << c.file;
    EXPECT_EQ(0, pf_gfx_pixel(g, 4, 1)) << c.file;
  }
  gdrv_reset();
  pf_gdrv_reset();
  pf_video_reset();
  pf_setting_clear_overrides();
  pf_drives_init();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}
