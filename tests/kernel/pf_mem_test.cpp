// The DOS memory calls under the heap: allocation with largest-block reports, resizing in
// place, bad and damaged blocks, the pool's size from VOR_MEMORY, and the heap forgetting the
// segments of a pool made anew.
#include <gtest/gtest.h>

#include "kernel/hp.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"

namespace {

class DosMemory : public ::testing::Test {
 protected:
  void SetUp() override { pf_mem_init(4096); }  // 256 paragraphs: 255 free behind the first header
  void TearDown() override {
    pf_setting_clear_overrides();
    pf_mem_init(640 * 1024);
  }
};

TEST_F(DosMemory, AllocateReportsTheLargestBlockWhenShort) {
  uint16_t a = 0, b = 0, largest = 0;
  EXPECT_EQ(8, pf_dos_alloc(0xFFFF, &a, &largest));
  EXPECT_EQ(255, largest);
  ASSERT_EQ(0, pf_dos_alloc(100, &a, &largest));
  EXPECT_EQ(1, a);  // paragraph 0 holds the first header
  ASSERT_EQ(0, pf_dos_alloc(100, &b, &largest));
  EXPECT_EQ(102, b);
  EXPECT_EQ(8, pf_dos_alloc(100, &a, &largest));
  EXPECT_EQ(256 - 203, largest);  // behind b's header at 202
  EXPECT_EQ(0, pf_dos_free(1));
  // The freed first block and the rest are apart: the largest is the bigger of them.
  EXPECT_EQ(8, pf_dos_alloc(101, &a, &largest));
  EXPECT_EQ(100, largest);
  EXPECT_EQ(pf_seg_ptr(1) + 16 * 101, pf_seg_ptr(102));
  EXPECT_TRUE(pf_ptr_in_pool(pf_seg_ptr(102) + 5));
  EXPECT_EQ(102, pf_ptr_seg(pf_seg_ptr(102) + 15));
}

TEST_F(DosMemory, ResizeGrowsIntoFreeNeighboursOnly) {
  uint16_t a = 0, b = 0, largest = 0;
  ASSERT_EQ(0, pf_dos_alloc(10, &a, &largest));
  EXPECT_EQ(0, pf_dos_resize(a, 200, &largest));
  EXPECT_EQ(0, pf_dos_resize(a, 20, &largest));  // shrinking leaves the rest free
  ASSERT_EQ(0, pf_dos_alloc(10, &b, &largest));
  EXPECT_EQ(a + 21, b);
  EXPECT_EQ(8, pf_dos_resize(a, 21, &largest));
  EXPECT_EQ(20, largest);  // b stands right behind
  EXPECT_EQ(0, pf_dos_free(b));
  EXPECT_EQ(8, pf_dos_resize(a, 256, &largest));
  EXPECT_EQ(255, largest);  // the whole pool but the first header
  EXPECT_EQ(0, pf_dos_resize(a, 255, &largest));
  EXPECT_EQ(1, pf_mem_used_blocks());
}

TEST_F(DosMemory, BadAndDamagedBlocksAreRefused) {
  uint16_t a = 0, largest = 0;
  ASSERT_EQ(0, pf_dos_alloc(10, &a, &largest));
  EXPECT_EQ(9, pf_dos_free(a + 1));   // not a block
  EXPECT_EQ(9, pf_dos_free(0));
  EXPECT_EQ(9, pf_dos_resize(5000, 1, &largest));
  EXPECT_EQ(0, pf_dos_free(a));
  EXPECT_EQ(9, pf_dos_free(a));       // already free
  ASSERT_EQ(0, pf_dos_alloc(10, &a, &largest));
  pf_seg_ptr(a)[-16] = 'X';           // an overrun wrote over the block's header
  EXPECT_EQ(7, pf_dos_alloc(1, &a, &largest));
  EXPECT_EQ(7, pf_dos_free(a));
}

TEST_F(DosMemory, PoolSizeFromTheSetting) {
  pf_setting_override("VOR_MEMORY", "12K");
  pf_mem_init_from_settings();
  EXPECT_EQ(12288u, pf_mem_size());
  pf_setting_override("VOR_MEMORY", "70000");
  pf_mem_init_from_settings();
  EXPECT_EQ(70000u / 16 * 16, pf_mem_size());
  pf_setting_override("VOR_MEMORY", "2000K");  // more than 1 MiB: refused, so the default
  pf_mem_init_from_settings();
  EXPECT_EQ(640u * 1024, pf_mem_size());
  pf_setting_override("VOR_MEMORY", nullptr);
  pf_mem_init_from_settings();
  EXPECT_EQ(640u * 1024, pf_mem_size());
  pf_mem_init(5u << 20);
  EXPECT_EQ(1u << 20, pf_mem_size());
}

TEST_F(DosMemory, TheHeapForgetsAPoolMadeAnew) {
  void* p = mem_alloc(10);
  EXPECT_TRUE(mem_block_in_use(p));
  pf_mem_init(8192);
  EXPECT_FALSE(mem_block_in_use(p));
  MemStats s;
  mem_stats(&s);
  EXPECT_EQ(0u, s.segments);
  EXPECT_NE(nullptr, mem_alloc(10));
  EXPECT_EQ(1, pf_mem_used_blocks());
}

}  // namespace
