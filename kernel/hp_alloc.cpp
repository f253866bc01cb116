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
//
// The free-run index. The next-fit walk passes every block between the search start and the
// block it takes; on a heap of thousands of blocks that walk is most of the time an
// allocation takes. The search finds the same block without it. A run is a longest sequence
// of free blocks next to each other in one segment; the walk merges the blocks of a run it
// passes, and a run fits n bytes exactly when its span (first size word to the block after
// it) is at least n + 2. The index keeps, at the pool address of each run's first size word,
// the run's span, and a tree of maxima over the keys of all runs by address, the key being
// the span for a run of one block and 0xFFFF for a run of several, whose blocks the walk would
// merge even when they do not fit. The search asks the tree for the first run from its start
// whose key reaches n + 2, walks that run's blocks as the plain walk does (merging, taking,
// splitting) and goes on behind it, segment by segment in the order of the plain walk; a run
// of one block that does not fit and the used blocks are passed over without being read, and
// the blocks a search merges are blocks it no longer meets. So the blocks taken, the merges,
// the search starts and every figure are those of the plain walk, which tests keep beside it.
// Size words of used blocks are no longer read on every search: a search that has passed the
// whole heap (before it grows a segment or fails) checks every block first, as does mem_walk.
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_POISONS 1
#endif
#endif
#ifdef HEAP_POISONS
#include <sanitizer/asan_interface.h>
#endif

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
  bool walk_only;                 // tests: the plain walk, no free-run index
};
HeapState heap = {0, 0, 0, 0, false};

alignas(16) uint8_t heap_image[SCALE * POOL_LIMIT];
uint8_t block_starts[POOL_LIMIT / 2 / 8];
uint16_t segment_of_paragraph[POOL_LIMIT / 16];

// The free-run index, by run start (pool address / 2): the tree of key maxima with its leaves
// at RUN_LEAVES + i, and the span of each run (0: no run starts there).
constexpr uint32_t RUN_LEAVES = POOL_LIMIT / 2;
constexpr uint16_t KEY_SEVERAL = 0xFFFF;  // a run of several blocks
uint16_t run_key[2 * RUN_LEAVES];
uint16_t run_span[RUN_LEAVES];
uint16_t run_span_to[RUN_LEAVES];  // the same span at the run's end: the block behind it
uint32_t runs_lo = RUN_LEAVES, runs_hi = 0;  // the leaves set since the index was last cleared

void runs_forget() {
  if (runs_lo > runs_hi) return;
  std::memset(run_span + runs_lo, 0, 2 * (runs_hi - runs_lo + 1));
  std::memset(run_span_to + runs_lo, 0, 2 * (runs_hi - runs_lo + 1));
  for (uint32_t l = RUN_LEAVES + runs_lo, h = RUN_LEAVES + runs_hi; l; l >>= 1, h >>= 1)
    std::memset(run_key + l, 0, 2 * (h - l + 1));
  runs_lo = RUN_LEAVES;
  runs_hi = 0;
}

void heap_forget() {
  heap = HeapState{0, 0, 0, pf_mem_generation(), heap.walk_only};
  std::memset(block_starts, 0, sizeof block_starts);
  std::memset(segment_of_paragraph, 0, sizeof segment_of_paragraph);
  runs_forget();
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
// Under the address sanitizer the data of a free block is poisoned, so that a record read or
// written after it was freed shows there as it would on the C++ heap. A size word may come to
// lie inside such data when a free block is split.
void data_poison(uint8_t* p, uint32_t logical_bytes, bool on) {
#ifdef HEAP_POISONS
  if (on)
    ASAN_POISON_MEMORY_REGION(p, SCALE * logical_bytes);
  else
    ASAN_UNPOISON_MEMORY_REGION(p, SCALE * logical_bytes);
#else
  (void)p, (void)logical_bytes, (void)on;
#endif
}

void set_word(uint16_t seg, uint32_t off, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  data_poison(phys(addr(seg, off)), 2, false);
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

// ---- the free-run index -------------------------------------------------------------------

uint32_t run_leaf(uint16_t seg, uint32_t off) { return addr(seg, off) / 2; }
uint32_t leaf_offset(uint16_t seg, uint32_t leaf) { return 2 * leaf - static_cast<uint32_t>(seg) * 16; }

void key_set(uint32_t leaf, uint16_t key) {
  uint32_t x = RUN_LEAVES + leaf;
  run_key[x] = key;
  // Each node holds the larger key of its two children; above the first node that keeps its
  // value nothing changes.
  for (x >>= 1; x; x >>= 1) {
    uint16_t v = run_key[2 * x] > run_key[2 * x + 1] ? run_key[2 * x] : run_key[2 * x + 1];
    if (run_key[x] == v) break;
    run_key[x] = v;
  }
}

void run_clear(uint16_t seg, uint32_t off) {
  if (heap.walk_only) return;
  uint32_t leaf = run_leaf(seg, off);
  if (!run_span[leaf]) return;
  run_span_to[leaf + run_span[leaf] / 2] = 0;
  run_span[leaf] = 0;
  key_set(leaf, 0);
}
// The run at off (its first block free) spans span bytes; its key follows from whether its
// first block is the whole run.
void run_set(uint16_t seg, uint32_t off, uint32_t span) {
  if (heap.walk_only) return;
  uint32_t leaf = run_leaf(seg, off);
  if (run_span[leaf]) run_span_to[leaf + run_span[leaf] / 2] = 0;
  uint32_t first = (word(seg, off) & ~1u) + 2;
  uint16_t key = first == span ? static_cast<uint16_t>(span) : KEY_SEVERAL;
  run_span[leaf] = static_cast<uint16_t>(span);
  run_span_to[leaf + span / 2] = static_cast<uint16_t>(span);
  if (run_key[RUN_LEAVES + leaf] != key) key_set(leaf, key);
  if (leaf < runs_lo) runs_lo = leaf;
  if (leaf + span / 2 > runs_hi) runs_hi = leaf + span / 2;
}
uint32_t run_span_at(uint16_t seg, uint32_t off) { return run_span[run_leaf(seg, off)]; }
// The start of the run that ends just before off, or 0.
uint32_t run_ending_at(uint16_t seg, uint32_t off, uint32_t* span) {
  *span = run_span_to[run_leaf(seg, off)];
  return *span ? off - *span : 0;
}

// The first leaf in [lo, hi) whose key is at least need, or -1.
int64_t runs_first(uint32_t lo, uint32_t hi, uint16_t need) {
  uint32_t l = RUN_LEAVES + lo, r = RUN_LEAVES + hi;
  uint32_t right[24];
  int nr = 0;
  uint32_t hit = 0;
  while (l < r && !hit) {
    if (l & 1) {
      if (run_key[l] >= need) hit = l;
      l++;
    }
    if (r & 1) right[nr++] = --r;
    l >>= 1;
    r >>= 1;
  }
  while (!hit && nr) {
    uint32_t x = right[--nr];
    if (run_key[x] >= need) hit = x;
  }
  if (!hit) return -1;
  while (hit < RUN_LEAVES) {
    hit *= 2;
    if (run_key[hit] < need) hit++;
  }
  return hit - RUN_LEAVES;
}

// The last leaf in [lo, hi) where a run starts, or -1.
int64_t runs_last(uint32_t lo, uint32_t hi) {
  uint32_t l = RUN_LEAVES + lo, r = RUN_LEAVES + hi;
  uint32_t left[24];
  int nl = 0;
  uint32_t hit = 0;
  while (l < r && !hit) {
    if (r & 1) {
      if (run_key[--r]) hit = r;
    }
    if (!hit && (l & 1)) left[nl++] = l++;
    l >>= 1;
    r >>= 1;
  }
  while (!hit && nl) {
    uint32_t x = left[--nl];
    if (run_key[x]) hit = x;
  }
  if (!hit) return -1;
  while (hit < RUN_LEAVES) {
    hit = 2 * hit + 1;
    if (!run_key[hit]) hit--;
  }
  return hit - RUN_LEAVES;
}

// The run of segment seg that starts before off and reaches it or beyond: its start, or 0.
uint32_t run_before(uint16_t seg, uint32_t off, uint32_t* span) {
  int64_t leaf = runs_last(run_leaf(seg, 0), run_leaf(seg, off));
  if (leaf < 0) return 0;
  uint32_t start = leaf_offset(seg, static_cast<uint32_t>(leaf));
  *span = run_span[leaf];
  return start + *span >= off ? start : 0;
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
  run_set(seg, FIRST_BLOCK, end - 2 - FIRST_BLOCK);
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
    run_set(seg, block_off, new_end - 2 - block_off);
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
  data_poison(static_cast<uint8_t*>(data_ptr(seg, off)), n, false);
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

// Merges the free block at off (size bytes) with the free block behind it (size word nw).
uint32_t block_merge_next(uint16_t seg, uint32_t off, uint32_t size, uint32_t next_off, uint16_t nw) {
  size += (nw - 1u) + 2;
  set_word(seg, off, size + 1);
  mark_start(addr(seg, next_off + 2), false);
  // The search start never points into a block.
  if (word(seg, H_SEARCH) == next_off) set_word(seg, H_SEARCH, off);
  return size;
}

// Next-fit search for n (even) bytes from the current segment's search start, block by block.
void* heap_search_walk(uint32_t n) {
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
        block_merge_next(seg, off, size, next_off, nw);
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

enum RunWalk { RUN_PASSED, RUN_TAKEN, RUN_DAMAGED };

// The walk through the blocks of the run [start, end) from its block at off: merging each
// block that is too small with the next, until a block fits (taken, *out) or the run ends (the
// blocks from off are then one). The index follows.
RunWalk run_walk(uint16_t seg, uint32_t start, uint32_t end, uint32_t off, uint32_t n, void** out) {
  for (;;) {
    uint16_t w = word(seg, off);
    if (!(w & 1) || block_overruns(seg, off, w)) return RUN_DAMAGED;
    uint32_t size = w - 1u;
    if (size >= n) {
      *out = block_take(seg, off, size, n);
      if (off > start)
        run_set(seg, start, off - start);
      else
        run_clear(seg, start);
      uint32_t rest = off + 2 + n;
      if (rest < end) run_set(seg, rest, end - rest);
      return RUN_TAKEN;
    }
    uint32_t next_off = off + 2 + size;
    if (next_off == end) {
      run_set(seg, start, end - start);
      return RUN_PASSED;
    }
    uint16_t nw = word(seg, next_off);
    if (next_off > end || !(nw & 1)) return RUN_DAMAGED;
    block_merge_next(seg, off, size, next_off, nw);
  }
}

// The plain walk through segment seg from off to its end marker: the first run from there that
// fits, or else every run of several blocks merged.
RunWalk segment_search(uint16_t seg, uint32_t off, uint32_t n, void** out) {
  uint32_t marker = word(seg, H_END) - 2;
  uint32_t hi = run_leaf(seg, marker);
  for (;;) {
    if (off >= marker) return RUN_PASSED;
    int64_t leaf = runs_first(run_leaf(seg, off), hi, static_cast<uint16_t>(n + 2));
    if (leaf < 0) return RUN_PASSED;
    uint32_t start = leaf_offset(seg, static_cast<uint32_t>(leaf));
    uint32_t end = start + run_span[leaf];
    RunWalk r = run_walk(seg, start, end, start, n, out);
    if (r != RUN_PASSED) return r;
    off = end;
  }
}

// Whether every size word keeps inside its segment: a block written past its end shows here.
bool segments_sound() {
  for (uint16_t seg = heap.first; seg; seg = word(seg, H_NEXT)) {
    for (uint32_t off = FIRST_BLOCK;;) {
      uint16_t w = word(seg, off);
      if (block_overruns(seg, off, w)) return false;
      if (w == END_MARK) break;
      off += 2u + (w & ~1u);
    }
  }
  return true;
}

// The same search through the free-run index: the same blocks taken and merged, the same
// search starts, without reading the blocks that the walk would only pass.
void* heap_search_index(uint32_t n) {
  void* out = nullptr;
  uint16_t seg = heap.current;
  uint32_t off = word(seg, H_SEARCH);
  // A search start inside a run: the walk begins with the run's blocks from there.
  uint32_t span = 0, start = 0;
  if (off + 2 < word(seg, H_END) && (word(seg, off) & 1) && !run_span_at(seg, off))
    start = run_before(seg, off, &span);
  if (start && start < off && start + span > off) {
    RunWalk r = run_walk(seg, start, start + span, off, n, &out);
    if (r == RUN_TAKEN) return out;
    if (r == RUN_DAMAGED) {
      heap_damaged();
      return nullptr;
    }
    off = start + span;
  }
  int last_ends = 0;  // times the search reached the end of the last segment
  for (;;) {
    RunWalk r = segment_search(seg, off, n, &out);
    if (r == RUN_TAKEN) return out;
    if (r == RUN_DAMAGED) {
      heap_damaged();
      return nullptr;
    }
    uint16_t next = word(seg, H_NEXT);
    off = FIRST_BLOCK;
    if (next) {
      seg = next;
      continue;
    }
    if (++last_ends == 1) {
      seg = heap.first;
      continue;
    }
    // The plain walk has now met every block of the heap.
    if (!segments_sound()) {
      heap_damaged();
      return nullptr;
    }
    uint32_t marker = word(seg, H_END) - 2;
    uint32_t last_free = run_ending_at(seg, marker, &span);
    uint32_t grown = segment_grow(seg, marker, last_free, n);
    if (!grown) break;
    r = run_walk(seg, grown, word(seg, H_END) - 2, grown, n, &out);
    if (r == RUN_TAKEN) return out;
    heap_damaged();
    return nullptr;
  }
  set_word(heap.current, H_SEARCH, FIRST_BLOCK);
  return nullptr;
}

void* heap_search(uint32_t n) { return heap.walk_only ? heap_search_walk(n) : heap_search_index(n); }

// The free block at off (size bytes) joins the runs on either side of it.
void run_join(uint16_t seg, uint32_t off, uint32_t size) {
  if (heap.walk_only) return;
  uint32_t end = off + 2 + size;
  uint32_t after = end + 2 < word(seg, H_END) ? run_span_at(seg, end) : 0;
  if (after) {
    run_clear(seg, end);
    end += after;
  }
  uint32_t span = 0;
  uint32_t before = run_ending_at(seg, off, &span);
  if (before) off = before;
  run_set(seg, off, end - off);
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
  data_poison(static_cast<uint8_t*>(p), w, true);
  run_join(seg, off, w);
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
    data_poison(static_cast<uint8_t*>(data_ptr(seg, rest)), old - m - 2u, true);
    mark_start(addr(seg, rest + 2), true);
    run_join(seg, rest, old - m - 2u);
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
    run_clear(seg, FIRST_BLOCK);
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

void mem_search_by_walk(bool on) {
  heap.walk_only = on;
  heap_forget();
}
