// Loading the graphics driver: which files are looked for, the block and the memory figure a
// file costs, the files refused (missing, short, too large for memory or for any block), the
// option that loads nothing; and the call block each operation sends, through the recording
// driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/fs.h"
#include "kernel/gdrv.h"
#include "kernel/hp.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"

namespace {
std::vector<std::string> tried;
bool recording_test(const uint8_t* name) {
  tried.emplace_back(reinterpret_cast<const char*>(name));
  PfStat st{};
  return pf_stat(reinterpret_cast<const char*>(name), &st) && st.is_regular;
}

// Largest block DOS could give now, in paragraphs.
uint16_t largest_free() {
  uint16_t seg = 0, largest = 0;
  if (pf_dos_alloc(0xFFFF, &seg, &largest) == 0) {
    pf_dos_free(seg);
    return 0xFFFF;
  }
  return largest;
}

class GdrvLoad : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    err_reset();
    char tmpl[] = "/tmp/vor_gdrv_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root = tmpl;
    ASSERT_EQ(0, mkdir((root + "/DRV").c_str(), 0755));
    pf_setting_override("VOR_DRIVE_C", root.c_str());
    pf_setting_override("VOR_PATH", "C:\\DRV");
    pf_drives_init();
    pf_mem_init(640 * 1024);
    vs_options_defaults(&vs_options, "KORVEL"_cp);
    free_memory_total = 600000;
    gdrv_reset();
    tried.clear();
    path_bind_file_test(recording_test);
  }
  void TearDown() override {
    path_bind_file_test(nullptr);
    pf_host_fault_clear();
    gdrv_reset();
    pf_gdrv_record_clear();
    pf_setting_clear_overrides();
    pf_drives_init();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    err_reset();
  }
  void write_file(const std::string& rel, size_t bytes) {
    FILE* f = std::fopen((root + "/" + rel).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    for (size_t i = 0; i < bytes; i++) std::fputc(static_cast<int>((i * 7) & 0xFF), f);
    std::fclose(f);
  }
};
}  // namespace

TEST_F(GdrvLoad, AThousandByteFileTakesSixtyThreeParagraphs) {
  write_file("DRV/VGA.SDR", 1000);
  uint16_t before = largest_free();
  EXPECT_EQ(5, gdrv_load(5));
  EXPECT_TRUE(gdrv_loaded());
  EXPECT_EQ(pf_gdrv_native(5), gdrv_state.entry);
  EXPECT_EQ(before - 64, largest_free());  // 63 paragraphs and DOS's own
  EXPECT_EQ(600000u - 1024u, free_memory_total);
  ASSERT_NE(0, gdrv_state.segment);
  const uint8_t* image = pf_seg_ptr(gdrv_state.segment);
  for (int i = 0; i < 1000; i++) ASSERT_EQ((i * 7) & 0xFF, image[i]) << i;
  EXPECT_EQ("VGA.SDR", tried.at(0));
  EXPECT_EQ("C:\\DRV\\VGA.SDR", tried.at(1));
  // Loaded once for the run: the same code gives 0, another the loaded code, and no file is
  // looked for again.
  tried.clear();
  EXPECT_EQ(0, gdrv_load(5));
  EXPECT_EQ(5, gdrv_load(3));
  EXPECT_TRUE(tried.empty());
  EXPECT_EQ(600000u - 1024u, free_memory_total);
}

TEST_F(GdrvLoad, EachAdapterLooksForItsOwnFile) {
  struct Case {
    int16_t code;
    const char* name;
  } cases[] = {{1, "HER.SDR"}, {2, "HERC.SDR"}, {3, "CGA.SDR"}, {4, "EGA.SDR"}, {5, "VGA.SDR"}};
  for (const Case& c : cases) {
    gdrv_reset();
    tried.clear();
    EXPECT_EQ(0, gdrv_load(c.code)) << c.name;  // none there
    ASSERT_FALSE(tried.empty());
    EXPECT_EQ(c.name, tried[0]);
    EXPECT_EQ(gdrv_null, gdrv_state.entry);
  }
  write_file("EGA.SDR", 10);  // the current directory comes first
  EXPECT_EQ(4, gdrv_load(4));
  EXPECT_EQ(pf_gdrv_native(4), gdrv_state.entry);
}

TEST_F(GdrvLoad, NothingIsLookedForWithTheOptionOnTheMdaOrForOtherCodes) {
  write_file("DRV/VGA.SDR", 100);
  write_file("DRV/MDA.SDR", 100);
  int blocks = pf_mem_used_blocks();
  vs_options.no_graphics_driver = true;
  EXPECT_EQ(0, gdrv_load(5));
  vs_options.no_graphics_driver = false;
  EXPECT_EQ(0, gdrv_load(0));
  EXPECT_EQ(0, gdrv_load(6));
  EXPECT_EQ(0, gdrv_load(-1));
  EXPECT_TRUE(tried.empty());
  EXPECT_FALSE(gdrv_loaded());
  EXPECT_EQ(blocks, pf_mem_used_blocks());
  EXPECT_EQ(600000u, free_memory_total);
}

TEST_F(GdrvLoad, RefusedFilesLeaveTheNullDriverAndNoBlock) {
  write_file("DRV/CGA.SDR", 5000);
  int blocks = pf_mem_used_blocks();
  // A short read: fewer bytes than the length arrive.
  pf_host_fault_install('r', 1, EIO);
  EXPECT_EQ(0, gdrv_load(3));
  pf_host_fault_clear();
  EXPECT_EQ(blocks, pf_mem_used_blocks());
  EXPECT_FALSE(gdrv_loaded());
  EXPECT_EQ(gdrv_null, gdrv_state.entry);
  // DOS refuses the block.
  pf_mem_init(4096);
  EXPECT_EQ(0, gdrv_load(3));
  EXPECT_EQ(0, pf_mem_used_blocks());
  EXPECT_EQ(600000u, free_memory_total);
  // With memory it loads after all: the refusals kept nothing that stands in the way.
  pf_mem_init(640 * 1024);
  EXPECT_EQ(3, gdrv_load(3));
}

TEST_F(GdrvLoad, LongFilesAreMeasuredWholeNotWrapped) {
  // 65536 + 1000 bytes: a 16-bit length would see 1000 and read far past a 63-paragraph block.
  write_file("DRV/EGA.SDR", 65536 + 1000);
  EXPECT_EQ(4, gdrv_load(4));
  EXPECT_EQ(600000u - (((65536u + 1000u + 16u) & 0xFFFFFFF0u) + 16u), free_memory_total);
  const uint8_t* image = pf_seg_ptr(gdrv_state.segment);
  EXPECT_EQ(((65536 + 999) * 7) & 0xFF, image[65536 + 999]);
  // Longer than any DOS block can be: refused, whatever the pool holds.
  gdrv_reset();
  pf_mem_init(1024 * 1024);
  write_file("DRV/VGA.SDR", 0);
  ASSERT_EQ(0, truncate((root + "/DRV/VGA.SDR").c_str(), 0x100000 + 0x10000));
  EXPECT_EQ(0, gdrv_load(5));
  EXPECT_EQ(0, pf_mem_used_blocks());
  // A memory figure smaller than the driver goes to 0 rather than wrapping.
  free_memory_total = 100;
  write_file("DRV/CGA.SDR", 300);
  EXPECT_EQ(3, gdrv_load(3));
  EXPECT_EQ(0u, free_memory_total);
}

TEST(GdrvNull, LeavesTheBlockAsItWas) {
  gdrv_reset();
  gdrv_state.block.word[3] = 1234;
  EXPECT_EQ(1234, gdrv_get_write_mode());
  uint8_t info[GDRV_INFO_BYTES];
  std::memset(info, 0xAA, sizeof info);
  gdrv_state.block.word[3] = 0x0302;
  gdrv_info(info);
  EXPECT_EQ(0xFF, info[0]);  // word 2 as the call left it: nothing answered
  EXPECT_EQ(0x02, info[2]);
  gdrv_line_to(10, 10);
  gdrv_text("abc"_cp);
  SUCCEED();
}

TEST(GdrvCalls, EachOperationFillsTheBlockAsTheDriverExpects) {
  gdrv_reset();
  pf_gdrv_record_clear();
  gdrv_bind(pf_gdrv_recorder, 5);
  gdrv_init();
  uint8_t info[GDRV_INFO_BYTES];
  gdrv_info(info);
  EXPECT_EQ(640, info[0] | info[1] << 8);
  gdrv_set_write_mode(3);
  EXPECT_EQ(3, gdrv_get_write_mode());
  gdrv_set_colour(12);
  gdrv_move_to(100, -2);
  gdrv_line_to(200, 300);
  int16_t pts[6] = {1, 2, 3, 4, 5, 6};
  gdrv_polygon(3, pts, false);
  gdrv_polygon(2, pts, true);
  gdrv_rectangle(1, 2, 3, 4, false);
  gdrv_rectangle(5, 6, 7, 8, true);
  gdrv_fill(9, 10);
  gdrv_set_fill_colour(4);
  gdrv_set_line_style(0xFFFF);
  uint16_t pattern[16];
  for (int i = 0; i < 16; i++) pattern[i] = static_cast<uint16_t>(i);
  gdrv_set_fill_pattern(pattern);
  gdrv_set_g(2);
  gdrv_text("Рис"_cp);
  gdrv_char('Z');
  gdrv_arc(320, 240, 50, 40, -270, 0);
  gdrv_sector(320, 240, 50, 40, 0, 90, 3);
  gdrv_point(7, 8);
  gdrv_cursor(true);
  gdrv_cursor(false);
  gdrv_cursor_at(11, 12);
  std::string expect =
      "0 0: 1 0\n0 0: 255\n4 0: 1 3\n4 0: 0\n5 0: 1 12\n6 0: 1 100 -2\n7 0: 200 300\n"
      "8 3: 1 2 3 4 5 6\n9 2: 1 2 3 4\n10 0: 1 2 3 4\n11 0: 5 6 7 8\n12 0: 9 10\n13 0: 1 4\n"
      "14 0: 1 -1 1\n15 0: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 1 1\n16 0: 1 2\n17 3: \"";
  expect += reinterpret_cast<const char*>("Рис"_cp);
  expect +=
      "\"\n17 1: \"Z\"\n19 0: 0 320 240 50 40 -270 0\n19 0: 1 320 240 50 40 0 90 3\n35 0: 7 8\n"
      "36 0: 1\n36 0: 2\n36 0: 0 11 12\n";
  EXPECT_EQ(expect, pf_gdrv_record_log());
  gdrv_reset();
}

TEST(GdrvCalls, LimitsOfTheBlockAndFontAddresses) {
  gdrv_reset();
  pf_gdrv_record_clear();
  gdrv_bind(pf_gdrv_recorder, 4);
  int16_t pts[120] = {};
  gdrv_polygon(60, pts, false);  // 49 points fit
  EXPECT_EQ(49, gdrv_state.block.word[1]);
  uint8_t text[300];
  std::memset(text, 'a', sizeof text);
  text[299] = 0;
  gdrv_text(text);
  EXPECT_EQ(196, gdrv_state.block.word[1]);
  // A font in DOS memory by its segment and offset; the static store as the data segment.
  pf_mem_init(64 * 1024);
  uint16_t seg = 0, largest = 0;
  ASSERT_EQ(0, pf_dos_alloc(300, &seg, &largest));
  gdrv_set_font(pf_seg_ptr(seg) + 5, 14);
  EXPECT_EQ(5, gdrv_state.block.word[2]);
  EXPECT_EQ(seg, gdrv_state.block.word[3]);
  EXPECT_EQ(14, gdrv_state.block.word[4]);
  static uint8_t store[256 * 19];
  gdrv_set_font(store, 19);
  EXPECT_EQ(0, gdrv_state.block.word[2]);
  EXPECT_EQ(0, gdrv_state.block.word[3]);
  EXPECT_EQ(19, gdrv_state.block.word[4]);
  pf_dos_free(seg);
  gdrv_reset();
}
