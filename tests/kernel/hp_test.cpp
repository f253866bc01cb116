// The heap on a small pool: block sizes, merging, growth and its smaller steps when DOS memory
// is short, the 16-bit refusals, statistics and giving empty segments back, and the checks
// that catch pointers the heap never gave out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "platform/pf_mem.h"

namespace {

class Heap : public ::testing::Test {
 protected:
  void SetUp() override { start(8 * 1024); }
  void TearDown() override {
    err_reset();
    pf_mem_init(640 * 1024);
    mem_reset();
  }
  static void start(uint32_t pool) {
    pf_mem_init(pool);
    mem_reset();
    err_reset();
    free_memory_total = pool;
  }
  static MemStats stats() {
    MemStats s;
    mem_stats(&s);
    return s;
  }
};

TEST_F(Heap, SizesAreEvenAndDataIsAligned) {
  void* a = mem_alloc(1);
  void* b = mem_alloc(7);
  void* c = mem_alloc(0);
  EXPECT_EQ(2, mem_block_size(a));
  EXPECT_EQ(8, mem_block_size(b));
  EXPECT_EQ(0, mem_block_size(c));
  for (void* p : {a, b, c}) EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
  // Records with doubles and pointers live here.
  struct Rec {
    double d;
    void* p;
  };
  Rec* r = mem_new<Rec>(Rec{2.5, a});
  EXPECT_EQ(2.5, r->d);
  mem_delete(r);
}

TEST_F(Heap, FirstSegmentHoldsTheMinimumAndFiguresAddUp) {
  void* a = mem_alloc(10);
  MemStats s = stats();
  // 244 data bytes + header, first size word and end marker = 254, a whole 256 in paragraphs.
  EXPECT_EQ(1u, s.segments);
  EXPECT_EQ(256u, s.segment_bytes);
  EXPECT_EQ(2u, s.used_blocks);          // the block, and one for the segment
  EXPECT_EQ(12u + 8u, s.used_bytes);     // its size word, and header and end marker
  EXPECT_EQ(10u, s.used_largest);
  EXPECT_EQ(1u, s.free_blocks);
  EXPECT_EQ(256u - 6 - 12 - 2, s.free_bytes);
  EXPECT_EQ(256u - 6 - 12 - 2 - 2, s.free_largest);
  EXPECT_EQ(s.segment_bytes, 6 + s.used_bytes - 8 + s.free_bytes + 2);
  // Available: what was measured, less what is used and the DOS header of the segment.
  EXPECT_EQ(8192u - 20 - 16, mem_stats(nullptr));
  mem_free(a);
}

TEST_F(Heap, AvailableFallsBackToTheSegmentsWhenTheyHoldMore) {
  mem_alloc(10);
  free_memory_total = 100;  // less than the heap already holds
  EXPECT_EQ(256u - 20, mem_stats(nullptr));
}

TEST_F(Heap, FreedNeighboursMergeForTheirSizePlusTwo) {
  void* a = mem_alloc(40);
  void* b = mem_alloc(40);
  void* c = mem_alloc(40);  // keeps the merged pair away from the segment's free end
  mem_free(a);
  mem_free(b);
  void* d = mem_alloc(82);
  EXPECT_EQ(a, d);
  EXPECT_EQ(1u, stats().segments);
  EXPECT_FALSE(mem_block_in_use(b));  // merged away: no longer a block at all
  mem_free(c);
  mem_free(d);
}

TEST_F(Heap, NextFitGoesOnBehindTheLastBlockTaken) {
  void* a = mem_alloc(10);
  mem_alloc(20);
  void* c = mem_alloc(40);
  void* d = mem_alloc(20);
  mem_free(a);
  mem_free(c);
  EXPECT_EQ(c, mem_alloc(30));  // a is too small; c is split
  // First fit would take a now; the search goes on behind c instead.
  void* e = mem_alloc(10);
  EXPECT_NE(a, e);
  EXPECT_GT(reinterpret_cast<uintptr_t>(e), reinterpret_cast<uintptr_t>(d));
}

TEST_F(Heap, LastSegmentGrowsInPlaceBy8192) {
  start(64 * 1024);
  void* a = mem_alloc(100);
  void* b = mem_alloc(1000);  // does not fit 256: the segment grows to 8192
  MemStats s = stats();
  EXPECT_EQ(1u, s.segments);
  EXPECT_EQ(8192u, s.segment_bytes);
  EXPECT_EQ(1, pf_mem_used_blocks());
  EXPECT_GT(reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(a));
}

TEST_F(Heap, GrowthTakesSmallerStepsWhenDosMemoryIsShort) {
  start(4 * 1024);  // 4096 bytes: less than one 8192 step, and 4096 less DOS's header
  mem_alloc(100);
  void* b = mem_alloc(200);
  ASSERT_NE(nullptr, b);
  MemStats s = stats();
  EXPECT_EQ(1u, s.segments);
  EXPECT_EQ(2048u, s.segment_bytes);  // 8192 and 4096 refused, 2048 granted
}

TEST_F(Heap, ShortageGivesNullAndRaises707) {
  start(2 * 1024);
  EXPECT_EQ(nullptr, mem_raw_alloc(4000));
  EXPECT_EQ(707, err_catch([] { mem_alloc(4000); }));
  // What fits still works after a refusal.
  EXPECT_NE(nullptr, mem_raw_alloc(100));
}

TEST_F(Heap, SixteenBitLimitsRefuseWithoutAskingDos) {
  start(256 * 1024);  // DOS could give 64 KiB here: only the 16-bit limits refuse
  EXPECT_EQ(nullptr, mem_raw_alloc(0xFFF5));
  EXPECT_EQ(nullptr, mem_raw_alloc(0xFFFFFFFFu));
  EXPECT_EQ(nullptr, mem_raw_alloc(0xFFF4));
  EXPECT_EQ(0, pf_mem_used_blocks());
  void* a = mem_alloc(10);
  EXPECT_EQ(nullptr, mem_raw_alloc(0xFFF4));
  EXPECT_EQ(1, pf_mem_used_blocks());  // never more than the one segment
  EXPECT_EQ(256u, stats().segment_bytes);
  // The largest block one segment can hold: 4095 paragraphs less header, word and marker.
  void* big = mem_raw_alloc(0xFFF0 - 10);
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(0xFFF0 - 10, mem_block_size(big));
  mem_free(a);
}

TEST_F(Heap, ReallocSmallerNeverMovesLargerCopies) {
  auto* p = static_cast<uint8_t*>(mem_alloc(100));
  for (int i = 0; i < 100; i++) p[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(p, mem_realloc(p, 100));
  EXPECT_EQ(p, mem_realloc(p, 99));  // 99 is 100
  EXPECT_EQ(p, mem_realloc(p, 31));
  EXPECT_EQ(32, mem_block_size(p));
  auto* q = static_cast<uint8_t*>(mem_realloc(p, 600));
  ASSERT_NE(nullptr, q);
  EXPECT_EQ(600, mem_block_size(q));
  for (int i = 0; i < 32; i++) EXPECT_EQ(i, q[i]);
  EXPECT_FALSE(mem_block_in_use(p));
  // Short of memory: null, and the old block stays as it was.
  EXPECT_EQ(nullptr, mem_realloc(q, 0xFFF0));
  EXPECT_EQ(600, mem_block_size(q));
  EXPECT_EQ(5, q[5]);
}

TEST_F(Heap, DupCopiesTheWholeBlock) {
  auto* p = static_cast<uint8_t*>(mem_alloc(5));
  std::memcpy(p, "abcde", 5);
  p[5] = 'f';
  auto* q = static_cast<uint8_t*>(mem_dup(p));
  EXPECT_EQ(6, mem_block_size(q));
  EXPECT_EQ(0, std::memcmp(q, "abcdef", 6));
  EXPECT_EQ(nullptr, mem_dup(nullptr));
}

TEST_F(Heap, ReleaseEmptyGivesWholeFreeSegmentsBack) {
  start(64 * 1024);
  mem_alloc(0x3000);  // the first segment, 12304 bytes
  mem_alloc(0x3000);  // grows it to 32768
  EXPECT_EQ(1u, stats().segments);
  EXPECT_EQ(32768u, stats().segment_bytes);
  // Past 16384 the first is not grown: a second segment, which this request fills exactly
  // (513 paragraphs less header, size word and marker), so freeing it leaves it one free block.
  void* s2 = mem_alloc(513 * 16 - 10);
  EXPECT_EQ(2u, stats().segments);
  EXPECT_EQ(2, pf_mem_used_blocks());
  mem_free(s2);
  EXPECT_EQ(513u * 16, mem_release_empty());
  EXPECT_EQ(1u, stats().segments);
  EXPECT_EQ(1, pf_mem_used_blocks());
  EXPECT_EQ(0u, mem_release_empty());  // the first still holds blocks
  // The heap goes on from the first segment, and a new one links in where the old was.
  void* c = mem_alloc(10);
  EXPECT_TRUE(mem_block_in_use(c));
  EXPECT_NE(nullptr, mem_alloc(0x2000));
  EXPECT_EQ(2u, stats().segments);
}

TEST_F(Heap, ForeignInteriorNullAndFreedPointersFailTheCheck) {
  auto* p = static_cast<uint8_t*>(mem_alloc(64));
  static double foreign[4];
  int local = 0;
  void* bad[] = {nullptr, foreign, &local, p + 2, p + 16, pf_seg_ptr(1), p - 16};
  for (void* q : bad) {
    EXPECT_EQ(ERR_SILENT, err_catch([&] { mem_free(q); })) << q;
    EXPECT_EQ(ERR_SILENT, err_catch([&] { mem_block_size(q); })) << q;
  }
  mem_free(p);
  EXPECT_EQ(ERR_SILENT, err_catch([&] { mem_free(p); }));
  EXPECT_EQ(ERR_SILENT, err_catch([&] { mem_block_size(p); }));
  // Nothing above did harm: the heap still serves and adds up.
  void* q = mem_alloc(64);
  EXPECT_EQ(p, q);
  mem_raw_free(foreign);  // the raw release leaves what it never gave out alone
  MemStats s = stats();
  EXPECT_EQ(s.segment_bytes, 6 + s.used_bytes - 8 + s.free_bytes + 2);
}

TEST_F(Heap, AWalkOverADamagedSizeWordStopsWithTheCheck) {
  auto* p = static_cast<uint8_t*>(mem_alloc(16));
  mem_alloc(16);
  // Written far past p's 16 bytes, over the next block's size word (each logical byte has
  // eight physical ones).
  p[8 * 16] = 0xF0;
  p[8 * 16 + 1] = 0x7F;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_SILENT, err_catch([] { mem_alloc(400); }));
  EXPECT_EQ(ERR_SILENT, err_catch([] { mem_stats(nullptr); }));
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, out.find("HP_UTIL10."));
  mem_reset();
}

TEST_F(Heap, ManyBlocksKeepTheSegmentsConsistent) {
  start(64 * 1024);
  void* live[200] = {};
  uint32_t seed = 12345;
  for (int round = 0; round < 4000; round++) {
    seed = seed * 1103515245u + 12345u;
    int slot = static_cast<int>((seed >> 8) % 200);
    if (live[slot]) {
      ASSERT_TRUE(mem_block_in_use(live[slot]));
      EXPECT_EQ(static_cast<uint8_t>(slot), *static_cast<uint8_t*>(live[slot]));
      mem_free(live[slot]);
      live[slot] = nullptr;
    } else {
      uint32_t size = 1 + (seed >> 16) % 700;
      live[slot] = mem_raw_alloc(size);
      if (live[slot]) std::memset(live[slot], slot, size);
    }
  }
  MemStats s = stats();
  EXPECT_EQ(s.segment_bytes, 6 * s.segments + (s.used_bytes - 8 * s.segments) + s.free_bytes +
                                 2 * s.segments);
  for (void* p : live)
    if (p) mem_free(p);
  // A search that cannot succeed walks every block and merges all free neighbours; then every
  // segment is one free block and goes back to DOS.
  EXPECT_EQ(nullptr, mem_raw_alloc(0xFFE6));
  EXPECT_GT(mem_release_empty(), 0u);
  EXPECT_EQ(0, pf_mem_used_blocks());
  EXPECT_EQ(0u, stats().segments);
}


// The search through the index of free runs against the plain walk over every block: the same
// random allocations, releases, resizes and returns of empty segments on each, in pools small
// enough to grow segments in short steps and fail, and large enough for many segments. Every
// pointer, every figure and the blocks of every segment must come out the same.
struct HeapScript {
  uint32_t pool, seed;
  int steps;
};

void walk_block(void* ctx, uint16_t size, bool is_free) {
  static_cast<std::vector<uint64_t>*>(ctx)->push_back(2u * size + is_free);
}
void walk_segment(void* ctx, uint32_t bytes) {
  static_cast<std::vector<uint64_t>*>(ctx)->push_back(0x100000000ull + bytes);
}

std::vector<uint64_t> run_heap_script(const HeapScript& sc, bool by_walk) {
  mem_search_by_walk(by_walk);
  pf_mem_init(sc.pool);
  mem_reset();
  free_memory_total = sc.pool;
  std::vector<uint64_t> out;
  std::vector<void*> live;
  void* last = nullptr;
  uint32_t seed = sc.seed;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < sc.steps; step++) {
    uint32_t op = next(100);
    if (op < 45 || live.empty()) {
      uint32_t kind = next(100);
      uint32_t size = kind < 70 ? next(120) : kind < 95 ? next(2500) : kind < 99 ? next(0xFFF4) : 0xFFF4 + next(3);
      void* p = mem_raw_alloc(size);
      out.push_back(reinterpret_cast<uintptr_t>(p));
      if (p) live.push_back(p);
      last = p;
    } else if (op < 80) {
      size_t i = next(static_cast<uint32_t>(live.size()));
      if (live[i] == last) last = nullptr;
      mem_raw_free(live[i]);
      live[i] = live.back();
      live.pop_back();
    } else if (op < 96) {
      // The block just taken made smaller leaves a free block in front of the search start.
      size_t i = next(static_cast<uint32_t>(live.size()));
      if (last && next(2)) i = static_cast<size_t>(std::find(live.begin(), live.end(), last) - live.begin());
      uint16_t old = mem_block_size(live[i]);
      uint32_t n = next(3) ? next(old + 1u) : next(3000);
      void* q = mem_realloc(live[i], n);
      out.push_back(reinterpret_cast<uintptr_t>(q));
      if (q) {
        if (live[i] == last) last = q;
        live[i] = q;
      }
    } else {
      out.push_back(mem_release_empty());
    }
    MemStats st;
    out.push_back(mem_stats(&st));
    for (uint32_t v : {st.segments, st.segment_bytes, st.free_blocks, st.free_bytes, st.free_largest,
                       st.used_blocks, st.used_bytes, st.used_largest})
      out.push_back(v);
    if (step % 16 == 0) mem_walk(MemWalker{walk_segment, walk_block, &out});
  }
  // Everything released: a search that cannot succeed merges all that is free.
  for (void* p : live) mem_raw_free(p);
  out.push_back(reinterpret_cast<uintptr_t>(mem_raw_alloc(0xFFE6)));
  mem_walk(MemWalker{walk_segment, walk_block, &out});
  out.push_back(mem_release_empty());
  mem_search_by_walk(false);
  return out;
}

TEST_F(Heap, TheIndexFindsWhatTheWalkFinds) {
  const HeapScript scripts[] = {
      {8 * 1024, 1, 2000},    {20 * 1024, 7, 2000},     {64 * 1024, 12345, 3000},
      {200 * 1024, 99, 4000}, {640 * 1024, 4242, 4000}, {1024 * 1024 - 16, 31337, 5000},
  };
  for (const HeapScript& sc : scripts) {
    std::vector<uint64_t> walk = run_heap_script(sc, true);
    std::vector<uint64_t> index = run_heap_script(sc, false);
    ASSERT_EQ(walk.size(), index.size()) << "pool " << sc.pool;
    size_t differ = std::mismatch(walk.begin(), walk.end(), index.begin()).first - walk.begin();
    EXPECT_EQ(walk.size(), differ) << "pool " << sc.pool << ": first difference at " << differ;
  }
}

}  // namespace
