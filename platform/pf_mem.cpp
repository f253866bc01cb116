// DOS conventional memory: the simulated pool and the DOS block calls (allocate, resize,
// free) that the kernel heap, the graphics driver loader and start-up's memory count use.
//
// The pool is a chain of arenas, each a 16-byte control block followed by its block, as
// DOS kept them. Paragraph 0 holds the first control block, so no block starts at 0, and the
// interrupt-vector table that lay there on DOS is a table of its own.
//
//   control block (paragraph m, block at paragraph m + 1)
//   | offset | size | meaning                                             |
//   |--------|------|-----------------------------------------------------|
//   | 0      | 1    | 'M' (4Dh) for an arena that has others after it,    |
//   |        |      | 'Z' (5Ah) for the last                              |
//   | 1      | 2    | owner: 0 free, 8 in use                             |
//   | 3      | 2    | size of the block in paragraphs                     |
//   | 5      | 11   | zero                                                |
//
// Free neighbours merge when an allocation or a resize walks over them, as DOS did; a chain
// whose signatures or sizes do not add up is reported as error 7 (damaged), never followed.
#include "platform/pf_mem.h"

#include <cstring>

#include "platform/pf_init.h"
#include "platform/pf_settings.h"

namespace {

constexpr uint32_t POOL_MAX = 1u << 20;
constexpr uint32_t POOL_DEFAULT = 640u * 1024;
constexpr uint16_t OWNER_FREE = 0, OWNER_USED = 8;
constexpr uint8_t SIG_MORE = 'M', SIG_LAST = 'Z';

enum { DOS_OK = 0, DOS_DAMAGED = 7, DOS_NO_MEMORY = 8, DOS_BAD_BLOCK = 9 };

struct PfMemPool {
  uint32_t paragraphs;  // the pool's size, control blocks included
  bool ready;
  uint32_t generation;
};
PfMemPool pool_state = {0, false, 0};
alignas(16) uint8_t pool_bytes[POOL_MAX];
uint8_t vector_table[PF_IVT_SLOTS * 4];

uint16_t rd16(uint32_t at) {
  return static_cast<uint16_t>(pool_bytes[at] | (pool_bytes[at + 1] << 8));
}
void wr16(uint32_t at, uint16_t v) {
  pool_bytes[at] = static_cast<uint8_t>(v & 0xFF);
  pool_bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct Arena {
  uint32_t mcb;  // paragraph of the control block
  uint8_t sig;
  uint16_t owner;
  uint16_t size;
};

Arena arena_read(uint32_t mcb) {
  uint32_t at = mcb * 16;
  return Arena{mcb, pool_bytes[at], rd16(at + 1), rd16(at + 3)};
}
void arena_write(const Arena& a) {
  uint32_t at = a.mcb * 16;
  std::memset(pool_bytes + at, 0, 16);
  pool_bytes[at] = a.sig;
  wr16(at + 1, a.owner);
  wr16(at + 3, a.size);
}
uint32_t arena_next(const Arena& a) { return a.mcb + 1 + a.size; }

// The arena's control block is sound: a known signature, and a block that ends inside the
// pool ('M') or exactly at its end ('Z').
bool arena_sound(const Arena& a) {
  uint32_t end = arena_next(a);
  if (a.sig == SIG_LAST) return end == pool_state.paragraphs;
  if (a.sig == SIG_MORE) return end < pool_state.paragraphs;
  return false;
}

void pool_ready() {
  if (!pool_state.ready) pf_mem_init_from_settings();
}

// Merges the free arenas that follow a free arena into it. False when the chain is damaged.
bool arena_merge_free(Arena& a) {
  while (a.owner == OWNER_FREE && a.sig == SIG_MORE) {
    Arena b = arena_read(arena_next(a));
    if (!arena_sound(b)) return false;
    if (b.owner != OWNER_FREE) break;
    a.size = static_cast<uint16_t>(a.size + 1 + b.size);
    a.sig = b.sig;
    arena_write(a);
  }
  return true;
}

// Gives the first `paragraphs` of arena a to its owner and leaves the rest, if any, as a free
// arena behind it.
void arena_split(Arena& a, uint16_t paragraphs) {
  if (a.size > paragraphs) {
    Arena rest{a.mcb + 1 + paragraphs, a.sig, OWNER_FREE,
               static_cast<uint16_t>(a.size - paragraphs - 1)};
    arena_write(rest);
    a.sig = SIG_MORE;
    a.size = paragraphs;
  }
  arena_write(a);
}

// The arena whose block is `segment`, found by walking the chain (so a segment that is not
// a block start is recognised). 0 found, else the DOS error.
int arena_of_segment(uint16_t segment, Arena* out) {
  uint32_t m = 0;
  for (;;) {
    Arena a = arena_read(m);
    if (!arena_sound(a)) return DOS_DAMAGED;
    if (a.mcb + 1 == segment) {
      *out = a;
      return DOS_OK;
    }
    if (a.sig == SIG_LAST || a.mcb + 1 > segment) return DOS_BAD_BLOCK;
    m = arena_next(a);
  }
}

}  // namespace

void pf_mem_init(uint32_t bytes) {
  if (bytes > POOL_MAX) bytes = POOL_MAX;
  uint32_t paragraphs = bytes / 16;
  if (paragraphs < 1) paragraphs = 1;  // room for the first control block at least
  pool_state.paragraphs = paragraphs;
  pool_state.ready = true;
  pool_state.generation++;
  std::memset(pool_bytes, 0, static_cast<size_t>(paragraphs) * 16);
  std::memset(vector_table, 0, sizeof vector_table);
  // 1 MiB is 65536 paragraphs: the one free block then has 65535, the most a control block
  // can say.
  arena_write(Arena{0, SIG_LAST, OWNER_FREE, static_cast<uint16_t>(paragraphs - 1)});
}

void pf_mem_init_from_settings() {
  uint32_t bytes = POOL_DEFAULT;
  // pf_init has already refused a bad VOR_MEMORY with a message; here it falls back quietly.
  if (!pf_memory_setting(pf_setting("VOR_MEMORY"), &bytes)) bytes = POOL_DEFAULT;
  pf_mem_init(bytes);
}

uint32_t pf_mem_generation() {
  pool_ready();
  return pool_state.generation;
}

uint32_t pf_mem_size() {
  pool_ready();
  return pool_state.paragraphs * 16;
}

int pf_dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
  pool_ready();
  uint16_t best = 0;
  uint32_t m = 0;
  for (;;) {
    Arena a = arena_read(m);
    if (!arena_sound(a)) return DOS_DAMAGED;
    if (a.owner == OWNER_FREE) {
      if (!arena_merge_free(a)) return DOS_DAMAGED;
      // A block at paragraph 65536 could not be named by a 16-bit segment.
      if (a.mcb + 1 <= 0xFFFF) {
        if (a.size >= paragraphs) {
          a.owner = OWNER_USED;
          arena_split(a, paragraphs);
          if (segment) *segment = static_cast<uint16_t>(a.mcb + 1);
          return DOS_OK;
        }
        if (a.size > best) best = a.size;
      }
    }
    if (a.sig == SIG_LAST) break;
    m = arena_next(a);
  }
  if (largest) *largest = best;
  return DOS_NO_MEMORY;
}

int pf_dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  pool_ready();
  Arena a;
  int r = arena_of_segment(segment, &a);
  if (r != DOS_OK) return r;
  if (a.owner == OWNER_FREE) return DOS_BAD_BLOCK;
  if (paragraphs > a.size && a.sig == SIG_MORE) {
    Arena b = arena_read(arena_next(a));
    if (!arena_sound(b)) return DOS_DAMAGED;
    if (b.owner == OWNER_FREE) {
      if (!arena_merge_free(b)) return DOS_DAMAGED;
      uint32_t joined = static_cast<uint32_t>(a.size) + 1 + b.size;
      if (joined < paragraphs) {
        if (largest) *largest = static_cast<uint16_t>(joined);
        return DOS_NO_MEMORY;
      }
      a.size = static_cast<uint16_t>(joined);
      a.sig = b.sig;
    }
  }
  if (paragraphs > a.size) {
    if (largest) *largest = a.size;
    return DOS_NO_MEMORY;
  }
  arena_split(a, paragraphs);
  if (a.sig == SIG_MORE) {
    Arena rest = arena_read(arena_next(a));
    if (rest.owner == OWNER_FREE && !arena_merge_free(rest)) return DOS_DAMAGED;
  }
  return DOS_OK;
}

int pf_dos_free(uint16_t segment) {
  pool_ready();
  Arena a;
  int r = arena_of_segment(segment, &a);
  if (r != DOS_OK) return r;
  if (a.owner == OWNER_FREE) return DOS_BAD_BLOCK;
  a.owner = OWNER_FREE;
  arena_write(a);
  return DOS_OK;
}

uint8_t* pf_seg_ptr(uint16_t segment) {
  pool_ready();
  if (segment >= pool_state.paragraphs) return nullptr;
  return pool_bytes + static_cast<uint32_t>(segment) * 16;
}

bool pf_ptr_in_pool(const void* p) {
  pool_ready();
  auto* b = static_cast<const uint8_t*>(p);
  return b >= pool_bytes && b < pool_bytes + pool_state.paragraphs * 16;
}

uint16_t pf_ptr_seg(const void* p) {
  if (!pf_ptr_in_pool(p)) return 0;
  return static_cast<uint16_t>((static_cast<const uint8_t*>(p) - pool_bytes) / 16);
}

int pf_mem_used_blocks() {
  pool_ready();
  int n = 0;
  uint32_t m = 0;
  for (;;) {
    Arena a = arena_read(m);
    if (!arena_sound(a)) return -1;
    if (a.owner != OWNER_FREE) n++;
    if (a.sig == SIG_LAST) return n;
    m = arena_next(a);
  }
}

void pf_ivt_set(uint8_t slot, uint16_t segment, uint16_t offset) {
  uint8_t* v = vector_table + slot * 4;
  v[0] = static_cast<uint8_t>(offset);
  v[1] = static_cast<uint8_t>(offset >> 8);
  v[2] = static_cast<uint8_t>(segment);
  v[3] = static_cast<uint8_t>(segment >> 8);
}

uint32_t pf_ivt_get(uint8_t slot) {
  const uint8_t* v = vector_table + slot * 4;
  return static_cast<uint32_t>(v[2] | v[3] << 8) << 16 | static_cast<uint32_t>(v[0] | v[1] << 8);
}
