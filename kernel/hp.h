// The system's own heap on DOS memory blocks of the simulated pool: next-fit with a moving
// search start, merging of free neighbours while searching, growth of the last segment in
// place. Every record of the system comes from here. Sizes the system observes are logical:
// the request rounded up to even.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

// A block's data has MEM_SCALE physical bytes for each logical one (16-byte aligned): a record
// whose C++ layout is larger than its logical size still fits its logical block.
inline constexpr uint32_t MEM_SCALE = 8;

void* mem_raw_alloc(uint32_t size);   // null on shortage; sizes of 0xFFF5 and more give null
void mem_raw_free(void* p);
void* mem_alloc(uint32_t size);       // raises 707 on shortage
void* mem_dup(const void* p);         // copy of a block's whole data; null for null
uint16_t mem_block_size(const void* p);   // check HP_UTIL 20: p is a live block of this heap
void mem_free(void* p);                   // check HP_UTIL 30: p is a live block of this heap
void* mem_realloc(void* p, uint32_t n);   // null (old block kept) on shortage; null p allocates;
                                          // check HP_UTIL 20 on a p that is no live block
// The allocator's view of a pointer: true when p is the data of a block of this heap that is
// in use (false for null, foreign, interior and freed pointers). frame_check uses it to
// recognise deleted frames.
bool mem_block_in_use(const void* p);
// The same, with the block's data size; the checked wrappers and statistics build on these.
bool mem_block_lookup(const void* p, uint16_t* size);
// The far address (segment:offset in DOS memory) of the data of a heap block in use; false for
// any other pointer.
bool mem_far_address(const void* p, uint16_t* segment, uint16_t* offset);
// Visits every segment (its size in bytes), then each of its blocks (data size, free bit).
struct MemWalker {
  void (*segment)(void* ctx, uint32_t bytes);
  void (*block)(void* ctx, uint16_t size, bool is_free);
  void* ctx;
};
void mem_walk(const MemWalker& w);

// Block bytes count the size word; the largest block is its data size; used figures count
// one block and 8 bytes (header and end marker) more per segment.
struct MemStats {
  uint32_t segments, segment_bytes;
  uint32_t free_blocks, free_bytes, free_largest;
  uint32_t used_blocks, used_bytes, used_largest;
};
uint32_t mem_stats(MemStats* out);    // returns the memory still available
uint32_t mem_release_empty();         // bytes given back to DOS
void mem_reset();                     // tests: forget every segment (after pf_mem_init)
// Tests: search by walking every block from the search start instead of through the index of
// free runs (the same blocks are found either way); forgets every segment.
void mem_search_by_walk(bool on);

// Free DOS memory measured at start-up (bytes), the base of the available-memory figure.
extern uint32_t free_memory_total;

// A record of the system built in the heap.
template <class T, class... A>
T* mem_new(A&&... args) {
  static_assert(alignof(T) <= 16, "heap data is 16-byte aligned");
  return new (mem_alloc(sizeof(T))) T(std::forward<A>(args)...);
}
template <class T>
void mem_delete(T* p) {
  if (p) {
    p->~T();
    mem_free(p);
  }
}
