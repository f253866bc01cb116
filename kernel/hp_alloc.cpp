// The heap allocator: segments on DOS memory blocks of the pool, next-fit search with a moving
// start, merging of free neighbours while searching, growth of the last segment in place and
// the return of empty segments. The checked wrappers and statistics (HP_UTIL) build on it.
//
// Logical layout (every figure the system sees is in these units). A segment is one DOS block
// of the pool, paragraph aligned:
//
//   | offset | width | field                                                          |
//   |--------|-------|----------------------------------------------------------------|
//   | 0      | 2     | paragraph of the next segment, 0 for the last                  |
//   | 2      | 2     | end offset: just past the end marker                           |
//   | 4      | 2     | search start: the block where the next search here begins      |
//   | 6      | ...   | blocks: a size word, then the data (even size); bit 0 of the   |
//   |        |       | word set = free (size = word - 1); the next word follows the   |
//   |        |       | data at once                                                   |
//   | end-2  | 2     | end marker 0xFFFE                                              |
//
// Physical layout. Records with pointers and doubles live in these blocks, so their data must
// be 16-byte aligned, which 2-byte size words cannot give. The segments are therefore kept in
// an image of the pool at eight times its scale: the logical byte at pool address A (segment
// paragraph * 16 + offset) is the physical byte heap_image[8 * A]. A logical word lives in
// the first two bytes of its 16-byte physical slot, and a block's data, at an even logical
// offset, starts 16-byte aligned with 8 physical bytes for each logical one (more than its
// logical size). The mapping is linear, so splitting, merging, growth and every figure hold
// exactly on logical sizes, while the DOS blocks in the pool account for the logical sizes.
//
// Pointer checks: a bit per even pool address marks where a block's data starts (set on
// creation, split and growth, cleared when a block is merged away or its segment released),
// and a table gives the segment of each pool paragraph; so a pointer the heap never gave out
// (foreign, interior, already merged or released) is recognised in constant time.
#include <cstdint>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "platform/pf_mem.h"

namespace {

constexpr uint32_t SCALE = MEM_SCALE;
constexpr uint32_t POOL_LIMIT = 1u << 20;
constexpr uint32_t FIRST_BLOCK = 6;      // offset of the first block's size word
constexpr uint16_t END_MARK = 0xFFFE;
constexpr uint32_t GROW_STEP = 8192;     // growth granularity
constexpr uint32_t GROW_LIMIT = 16384;   // a segment whose end reached this is not grown
constexpr uint32_t MIN_DATA = 244;       // a new segment holds at least this much data
constexpr uint32_t SEGMENT_OVERHEAD = 10;  // header, first size word, end marker
// A segment's bytes are a 16-bit figure: 4095 paragraphs at most.
constexpr uint32_t SEGMENT_MAX_END = 0xFFF0;
constexpr uint32_t REFUSED_SIZE = 0xFFF5;

struct HeapState {
  uint16_t first, current, last;  // segment paragraphs, 0 = none
  uint32_t pool_generation;       // the pool the segments live in
};
HeapState heap = {0, 0, 0, 0};

alignas(16) uint8_t heap_image[SCALE * POOL_LIMIT];
uint8_t block_starts[POOL_LIMIT / 2 / 8];
uint16_t segment_of_paragraph[POOL_LIMIT / 16];

void heap_forget() {
  heap = HeapState{0, 0, 0, pf_mem_generation()};
  std::memset(block_starts, 0, sizeof block_starts);
  std::memset(segment_of_paragraph, 0, sizeof segment_of_paragraph);
}

// A pool made anew (pf_mem_init) took every segment with it: the heap starts empty, and the
// pointers it gave out before are no longer its blocks.
void heap_sync() {
  if (heap.pool_generation != pf_mem_generation()) heap_forget();
}

uint8_t* phys(uint32_t pool_addr) { return heap_image + SCALE * pool_addr; }
uint32_t addr(uint16_t seg, uint32_t off) { return static_cast<uint32_t>(seg) * 16 + off; }

uint16_t word(uint16_t seg, uint32_t off) {
  uint16_t v;
  std::memcpy(&v, phys(addr(seg, off)), 2);
  return v;
}
void set_word(uint16_t seg, uint32_t off, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(phys(addr(seg, off)), &w, 2);
}

enum : uint32_t { H_NEXT = 0, H_END = 2, H_SEARCH = 4 };

void mark_start(uint32_t data_addr, bool on) {
  uint32_t i = data_addr / 2;
  uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
  if (on)
    block_starts[i / 8] |= bit;
  else
    block_starts[i / 8] &= static_cast<uint8_t>(~bit);
}
bool is_start(uint32_t data_addr) {
  uint32_t i = data_addr / 2;
  return (block_starts[i / 8] >> (i % 8)) & 1;
}

uint32_t paragraphs_of(uint32_t bytes) { return (bytes + 15) / 16; }

void own_paragraphs(uint16_t seg, uint32_t from, uint32_t to, uint16_t owner) {
  for (uint32_t p = from; p < to && seg + p < POOL_LIMIT / 16; p++) segment_of_paragraph[seg + p] = owner;
}

void* data_ptr(uint16_t seg, uint32_t word_off) { return phys(addr(seg, word_off + 2)); }

// Where p's size word is: true when p is the data of a block (used or free) of a live segment.
bool locate(const void* p, uint16_t* seg, uint32_t* word_off) {
  if (!p) return false;
  heap_sync();
  auto b = reinterpret_cast<uintptr_t>(p);
  auto base = reinterpret_cast<uintptr_t>(heap_image);
  if (b < base || b >= base + SCALE * static_cast<uintptr_t>(pf_mem_size())) return false;
  uintptr_t off = b - base;
  if (off % (SCALE * 2) != 0) return false;
  auto a = static_cast<uint32_t>(off / SCALE);
  if (!is_start(a)) return false;
  uint16_t s = segment_of_paragraph[a / 16];
  if (s == 0) return false;
  uint32_t o = a - static_cast<uint32_t>(s) * 16;
  if (o < FIRST_BLOCK + 2 || o >= word(s, H_END)) return false;
  *seg = s;
  *word_off = o - 2;
  return true;
}

// A new segment for a request of n (even) bytes, linked after the last one and made current.
bool segment_create(uint32_t n) {
  uint32_t data = n > MIN_DATA ? n : MIN_DATA;
  uint32_t paragraphs = paragraphs_of(data + SEGMENT_OVERHEAD);
  if (paragraphs * 16 > SEGMENT_MAX_END) return false;  // the 16-bit limit, before DOS is asked
  uint16_t seg = 0, largest = 0;
  if (pf_dos_alloc(static_cast<uint16_t>(paragraphs), &seg, &largest) != 0) return false;
  uint32_t end = paragraphs * 16;
  set_word(seg, H_NEXT, 0);
  set_word(seg, H_END, end);
  set_word(seg, H_SEARCH, FIRST_BLOCK);
  set_word(seg, FIRST_BLOCK, (end - SEGMENT_OVERHEAD) + 1);
  set_word(seg, end - 2, END_MARK);
  own_paragraphs(seg, 0, paragraphs, seg);
  mark_start(addr(seg, FIRST_BLOCK + 2), true);
  if (heap.last)
    set_word(heap.last, H_NEXT, seg);
  else
    heap.first = seg;
  heap.last = seg;
  heap.current = seg;
  return true;
}

// Grows the last segment in place so that n bytes fit behind its last used block: the end
// goes to the needed end rounded up to 8192, and the rounding halves (down to 2) each time DOS
// or the 16-bit limit refuses. Returns the offset of the free block that now ends the segment
// (0 when the segment could not grow).
uint32_t segment_grow(uint16_t seg, uint32_t marker_off, uint32_t last_free_off, uint32_t n) {
  uint32_t end = word(seg, H_END);
  if (end >= GROW_LIMIT) return 0;
  uint32_t block_off = last_free_off ? last_free_off : marker_off;
  uint32_t needed = block_off + 2 + n + 2;
  for (uint32_t step = GROW_STEP; step >= 2; step /= 2) {
    uint32_t new_end = (needed + step - 1) / step * step;
    if (new_end > SEGMENT_MAX_END) continue;
    uint16_t largest = 0;
    uint32_t paragraphs = paragraphs_of(new_end);
    if (pf_dos_resize(seg, static_cast<uint16_t>(paragraphs), &largest) != 0) continue;
    own_paragraphs(seg, paragraphs_of(end), paragraphs, seg);
    set_word(seg, block_off, (new_end - 2 - block_off - 2) + 1);
    if (!last_free_off) mark_start(addr(seg, block_off + 2), true);
    if (word(seg, H_SEARCH) == marker_off) set_word(seg, H_SEARCH, block_off);
    set_word(seg, new_end - 2, END_MARK);
    set_word(seg, H_END, new_end);
    return block_off;
  }
  return 0;
}

void* block_take(uint16_t seg, uint32_t off, uint32_t size, uint32_t n) {
  if (size > n) {
    uint32_t rest = off + 2 + n;
    set_word(seg, rest, (size - n - 2) + 1);
    mark_start(addr(seg, rest + 2), true);
  }
  set_word(seg, off, n);
  heap.current = seg;
  set_word(seg, H_SEARCH, off + 2 + n);
  return data_ptr(seg, off);
}

// A size word that carries the walk past its segment's end marker: a block was written past
// its end. The walk stops there instead of reading beyond the segment.
bool block_overruns(uint16_t seg, uint32_t off, uint16_t w) {
  uint32_t end = word(seg, H_END);
  if (off + 2 > end) return true;
  if (w == END_MARK) return off + 2 != end;
  return off + 2 + (w & ~1u) > end - 2;
}
void heap_damaged() { err_assert(false, "HP_UTIL", 10); }

// Next-fit search for n (even) bytes from the current segment's search start.
void* heap_search(uint32_t n) {
  uint16_t seg = heap.current;
  uint32_t off = word(seg, H_SEARCH);
  int last_ends = 0;          // times the walk reached the end of the last segment
  uint32_t last_free = 0;     // the free block just before off in this segment, 0 none
  for (;;) {
    uint16_t w = word(seg, off);
    if (block_overruns(seg, off, w)) {
      heap_damaged();
      return nullptr;
    }
    if (w == END_MARK) {
      uint16_t next = word(seg, H_NEXT);
      if (next) {
        seg = next;
        off = FIRST_BLOCK;
        last_free = 0;
        continue;
      }
      if (++last_ends == 1) {
        seg = heap.first;
        off = FIRST_BLOCK;
        last_free = 0;
        continue;
      }
      uint32_t grown = segment_grow(seg, off, last_free, n);
      if (!grown) break;
      off = grown;
      last_free = 0;
      continue;
    }
    if (w & 1) {
      uint32_t size = w - 1u;
      if (size >= n) return block_take(seg, off, size, n);
      uint32_t next_off = off + 2 + size;
      uint16_t nw = word(seg, next_off);
      if (nw != END_MARK && (nw & 1)) {
        set_word(seg, off, size + (nw - 1u) + 2 + 1);
        mark_start(addr(seg, next_off + 2), false);
        // The search start never points into a block.
        if (word(seg, H_SEARCH) == next_off) set_word(seg, H_SEARCH, off);
        continue;
      }
      last_free = off;
      off = next_off;
      continue;
    }
    last_free = 0;
    off += 2u + w;
  }
  set_word(heap.current, H_SEARCH, FIRST_BLOCK);
  return nullptr;
}

}  // namespace

void* mem_raw_alloc(uint32_t size) {
  heap_sync();
  if (size >= REFUSED_SIZE) return nullptr;
  uint32_t n = (size + 1) & ~1u;
  if (!heap.first && !segment_create(n)) return nullptr;
  void* p = heap_search(n);
  if (p) return p;
  if (!segment_create(n)) return nullptr;
  return heap_search(n);
}

void mem_raw_free(void* p) {
  uint16_t seg;
  uint32_t off;
  // The allocator has no check of its own: what it never gave out, it leaves alone.
  if (!locate(p, &seg, &off)) return;
  uint16_t w = word(seg, off);
  if (w & 1) return;
  set_word(seg, off, w + 1u);
  heap.current = seg;
  set_word(seg, H_SEARCH, FIRST_BLOCK);
}

bool mem_block_lookup(const void* p, uint16_t* size) {
  uint16_t seg;
  uint32_t off;
  if (!locate(p, &seg, &off)) return false;
  uint16_t w = word(seg, off);
  if (w & 1) return false;
  if (size) *size = w;
  return true;
}

bool mem_block_in_use(const void* p) { return mem_block_lookup(p, nullptr); }

bool mem_far_address(const void* p, uint16_t* segment, uint16_t* offset) {
  if (!mem_block_in_use(p)) return false;
  uint16_t seg;
  uint32_t word_off;
  locate(p, &seg, &word_off);
  *segment = seg;
  *offset = static_cast<uint16_t>(word_off + 2);
  return true;
}

void* mem_realloc(void* p, uint32_t n) {
  if (!p) return mem_raw_alloc(n);
  uint16_t old = mem_block_size(p);  // check HP_UTIL 20 on a pointer that is not a block
  if (n >= REFUSED_SIZE) return nullptr;
  uint32_t m = (n + 1) & ~1u;
  if (m == old) return p;
  if (m < old) {
    uint16_t seg;
    uint32_t off;
    locate(p, &seg, &off);
    set_word(seg, off, m);
    uint32_t rest = off + 2 + m;
    set_word(seg, rest, (old - m - 2u) + 1);
    mark_start(addr(seg, rest + 2), true);
    return p;
  }
  void* q = mem_raw_alloc(m);
  if (!q) return nullptr;
  std::memcpy(q, p, old);
  mem_raw_free(p);
  return q;
}

void mem_walk(const MemWalker& w) {
  heap_sync();
  for (uint16_t seg = heap.first; seg; seg = word(seg, H_NEXT)) {
    if (w.segment) w.segment(w.ctx, word(seg, H_END));
    for (uint32_t off = FIRST_BLOCK;;) {
      uint16_t v = word(seg, off);
      if (block_overruns(seg, off, v)) {
        heap_damaged();
        return;
      }
      if (v == END_MARK) break;
      uint16_t size = static_cast<uint16_t>(v & ~1u);
      if (w.block) w.block(w.ctx, size, (v & 1) != 0);
      off += 2u + size;
    }
  }
}

uint32_t mem_release_empty() {
  heap_sync();
  uint32_t given = 0;
  bool dos_refused = false;
  uint16_t prev = 0;
  for (uint16_t seg = heap.first; seg;) {
    uint16_t next = word(seg, H_NEXT);
    uint16_t w = word(seg, FIRST_BLOCK);
    uint32_t end = word(seg, H_END);
    bool empty = (w & 1) && FIRST_BLOCK + 2 + (w - 1u) == end - 2;
    if (!empty) {
      prev = seg;
      seg = next;
      continue;
    }
    if (prev)
      set_word(prev, H_NEXT, next);
    else
      heap.first = next;
    uint32_t paragraphs = paragraphs_of(end);
    own_paragraphs(seg, 0, paragraphs, 0);
    mark_start(addr(seg, FIRST_BLOCK + 2), false);
    given += paragraphs * 16;
    if (pf_dos_free(seg) != 0) dos_refused = true;
    seg = next;
  }
  heap.current = heap.first;
  heap.last = 0;
  for (uint16_t seg = heap.first; seg; seg = word(seg, H_NEXT)) heap.last = seg;
  err_assert(!dos_refused, "HP_UTIL", 40);
  return given;
}

void mem_reset() { heap_forget(); }
