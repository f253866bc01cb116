// HP_UTIL: the checked wrappers of the heap (allocation that raises 707, size and release
// with their internal checks, copies) and the heap statistics behind the status line and
// СвобПамять. Every module of the runtime allocates through here.
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"

uint32_t free_memory_total = 0;

void* mem_alloc(uint32_t size) {
  void* p = mem_raw_alloc(size);
  if (!p) err_raise(ERR_NO_MEMORY);
  return p;
}

uint16_t mem_block_size(const void* p) {
  uint16_t size = 0;
  err_assert(mem_block_lookup(p, &size), "HP_UTIL", 20);
  return size;
}

void mem_free(void* p) {
  err_assert(mem_block_in_use(p), "HP_UTIL", 30);
  mem_raw_free(p);
}

void* mem_dup(const void* p) {
  if (!p) return nullptr;
  uint16_t size = mem_block_size(p);
  void* q = mem_alloc(size);
  std::memcpy(q, p, size);
  return q;
}

namespace {
void stats_segment(void* ctx, uint32_t bytes) {
  auto* s = static_cast<MemStats*>(ctx);
  s->segments++;
  s->segment_bytes += bytes;
}
void stats_block(void* ctx, uint16_t size, bool is_free) {
  auto* s = static_cast<MemStats*>(ctx);
  uint32_t bytes = static_cast<uint32_t>(size) + 2;
  if (is_free) {
    s->free_blocks++;
    s->free_bytes += bytes;
    if (size > s->free_largest) s->free_largest = size;
  } else {
    s->used_blocks++;
    s->used_bytes += bytes;
    if (size > s->used_largest) s->used_largest = size;
  }
}
}  // namespace

uint32_t mem_stats(MemStats* out) {
  MemStats s = {};
  mem_walk(MemWalker{stats_segment, stats_block, &s});
  s.used_blocks += s.segments;
  s.used_bytes += 8 * s.segments;
  // What DOS still has beside the heap, plus the heap's own free space; when the segments hold
  // more than that measure allows (memory counted before start-up was lower), their free
  // space is all there is.
  int64_t available = static_cast<int64_t>(free_memory_total) - s.used_bytes - 16 * static_cast<int64_t>(s.segments);
  if (static_cast<int64_t>(s.segment_bytes) > s.used_bytes + available)
    available = static_cast<int64_t>(s.segment_bytes) - s.used_bytes;
  if (available < 0) available = 0;
  if (out) *out = s;
  return static_cast<uint32_t>(available);
}
