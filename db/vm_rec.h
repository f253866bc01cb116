// The lowest layer of the database engine: the block pool, the table of open areas, area
// files, records in blocks and the multi-process locks. Called by the index and set layers,
// by the database formula operations, by the kernel (flush, close, unpin and unlock after
// errors) and by the repair utility, which sets its variants in the engine context.
#pragma once
#include <cstdint>

// 32-bit reference of a record: block bits 0..15, area bits 16..23, slot id bits 24..31.
using RecordRef = uint32_t;

inline constexpr int DB_BLOCK_SIZE = 1024;
inline constexpr int DB_AREA_MAX = 20;
inline constexpr int DB_MAP_SPAN = 1024;           // blocks described by one space map
inline constexpr uint16_t DB_BLOCK_LIMIT = 0xFFFE;  // an area never grows past this many blocks
inline constexpr int DB_REC_MAX = 1017;             // longest record asked for
inline constexpr int DB_SLOT_MAX = 127;             // directory entries and slot ids are 7 bits
inline constexpr uint8_t DB_AREA_FREE = 0xFF;       // area byte of a free buffer
inline constexpr uint16_t DB_MAGIC_PLAIN = 1954;
inline constexpr uint16_t DB_MAGIC_PASSWORD = 1992;
inline constexpr int DB_HEADER_OFFSET = 2024;       // the header record at the end of block 1
inline constexpr int DB_HEADER_SIZE = 24;
// Part of the file format, shared by every program that opens areas: each stored password
// byte is the character XOR this mask, and blocks 2 and up of a password area are XORed word
// by word with db_scramble_value(block).
inline constexpr uint8_t DB_PASSWORD_MASK = 0xFF;
inline constexpr uint16_t DB_SCRAMBLE_CONSTANT = 0x5A3C;
inline constexpr uint16_t db_scramble_value(uint16_t block) {
  return static_cast<uint16_t>((static_cast<uint32_t>(block) * 0x9E37u) ^ DB_SCRAMBLE_CONSTANT);
}

inline constexpr uint16_t db_ref_block(RecordRef r) { return static_cast<uint16_t>(r & 0xFFFF); }
inline constexpr uint8_t db_ref_area(RecordRef r) { return static_cast<uint8_t>((r >> 16) & 0xFF); }
inline constexpr uint8_t db_ref_slot(RecordRef r) { return static_cast<uint8_t>(r >> 24); }
inline constexpr RecordRef db_ref_make(uint16_t block, uint8_t area, uint8_t slot) {
  return static_cast<RecordRef>(block) | (static_cast<RecordRef>(area) << 16) |
         (static_cast<RecordRef>(slot) << 24);
}

// Little-endian fields of stored records.
inline uint16_t db_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void db_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t db_get32(const uint8_t* p) {
  return static_cast<uint32_t>(db_get16(p)) | (static_cast<uint32_t>(db_get16(p + 2)) << 16);
}
inline void db_put32(uint8_t* p, uint32_t v) {
  db_put16(p, static_cast<uint16_t>(v));
  db_put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Directory of a data block: the entry count, and entry i's start (in words) and slot id;
// start(0) is the block end. A start of 512 words (a record of length 0 at the block end)
// does not fit the 9 bits and is stored as 0, which no other entry can hold (it would lie in
// the directory): read back, 0 means the block end. The repair passes decode entries here.
inline int db_dir_count(const uint8_t* d) { return d[0]; }
inline int db_dir_start(const uint8_t* d, int i) {
  int start = i == 0 ? 0 : db_get16(d + 2 * i) >> 7;
  return start == 0 ? 512 : start;
}
inline int db_dir_id(const uint8_t* d, int i) { return db_get16(d + 2 * i) & 0x7F; }
inline void db_dir_set(uint8_t* d, int i, int start, int id) {
  db_put16(d + 2 * i, static_cast<uint16_t>(((start & 0x1FF) << 7) | (id & 0x7F)));
}

// The record in block 1 slot 1 of every area.
struct AreaHeader {
  RecordRef name_root;     // its area byte always holds the area's code
  uint8_t password[8];     // characters XOR DB_PASSWORD_MASK, zero padded
  uint16_t magic;          // DB_MAGIC_PLAIN or DB_MAGIC_PASSWORD
  uint16_t kind;           // 0 new, 1 set up for sets
  RecordRef roots[2];      // root slot 0: set catalogue; 1 reserved
};
void db_header_read(const uint8_t* p, AreaHeader* h);
void db_header_write(uint8_t* p, const AreaHeader& h);

// One buffer of the pool. In memory only: it may grow past the 1038 bytes of the original.
struct BlockBuffer {
  uint8_t pins;            // holders of pointers into the block; never reused while > 0
  uint8_t changed;         // data differ from the file
  uint16_t block;
  uint8_t area;            // DB_AREA_FREE when free
  uint8_t spare;
  BlockBuffer* prev;       // recency list, most recent first
  BlockBuffer* next;
  BlockBuffer* hash_next;  // chain of the lookup table
  uint8_t data[DB_BLOCK_SIZE];  // as on disk, unscrambled
};

struct AreaSlot {
  int handle;              // -1 when free
  uint8_t writable;
  uint8_t* name;           // heap copy of the name as given
  uint8_t read_locks, write_locks;
  uint8_t password;        // blocks 2 and up scrambled
  RecordRef alloc_hint;    // last record allocated (its block is used)
};

struct DbEngine {
  // Set by the program from its options.
  int16_t network_process;  // -N: 1..255 networked; -1 absent, 0 after a bad -N
  bool trace;               // -T
  // Variants of the repair utility.
  bool open_always_writable;  // areas open read-write whatever mode is asked
  bool alloc_first_fit;       // allocation ignores the hint and takes the first block with room
  void* (*alloc)(uint32_t);   // raising allocation of names (the kernel heap by default)
  void (*free)(void*);
  void* (*raw_alloc)(uint32_t);  // non-raising allocation of pool buffers
  void (*raw_free)(void*);
  int (*check)(bool, const char*, int);  // internal checks (err_assert by default)
  void (*wait_key)();       // trace's wait for a key (DOS character input without echo)
  // Asked before anything is written to an area file or its length is changed; false refuses
  // the write, which then fails as a failed write does. The repair utility keeps its copy of
  // the file here. Null: every write goes ahead.
  bool (*before_write)(int area);

  // The pool: recency list and lookup table.
  BlockBuffer* head;        // the current block
  BlockBuffer* tail;
  int pool_count;
  BlockBuffer** hash;       // null: lookups walk the list
  uint32_t hash_mask;
  int hash_shift;

  int area_slot_count;      // 0 while the database is not open, else 20
  AreaSlot areas[DB_AREA_MAX];
  uint32_t lock_try_count;  // attempts of the last lock wait
};
extern DbEngine db_engine;

// Registers the message texts, the flush and close services, the release of locks and pins
// after an error and the start-up's network settings with the kernel, and the close with the
// exit routine; programs that use the database call it once at start.
void db_engine_init();
// Tests: a fresh context (open handles are closed unwritten, heap blocks are not freed).
void db_engine_reset();
const uint8_t* db_message_text(int number);  // 60..90, else ""

// ---- Block pool and area files -------------------------------------------------------------
int db_blk_pool_create(int minimum, int wanted);
void db_blk_pool_free();
int db_blk_pool_count();
void db_area_set_max(int n);
BlockBuffer* db_blk_get(int area, uint16_t block, bool may_append);
// Access modes are the DOS ones of platform/pf_file.h (PF_O_READ, PF_O_RDWR).
void db_area_create_file(int area, const uint8_t* name, const uint8_t* password);
enum : uint8_t { DB_OPEN_FAILED = 0xFF, DB_OPEN_NO_HEADER = 0xFE, DB_OPEN_IN_USE = 0xFD,
                 DB_OPEN_BAD_PASSWORD = 0xFC };
uint8_t db_area_open(const uint8_t* name, const uint8_t* password, int access);
int db_area_close(int area);
void db_flush_all();
// Writes back the area's changed blocks (a failure raises 32878 / 32966 and drops nothing)
// and drops its buffers, so that nothing cached of the file outlives changes made to it
// directly. Internal check 140 that none of them is pinned.
void db_area_flush_drop(int area);
void db_close_all();
// The way out: writes back and closes everything; a write that fails is reported once on
// stderr and given up. Never raises.
void db_close_all_at_exit();
uint8_t db_area_next_open(uint8_t area);
RecordRef db_area_get_root(int area, int index);  // -1 name catalogue, 0 or 1 root slots
void db_area_set_root(int area, int index, RecordRef root);
RecordRef db_area_get_name_root(int area);
void db_area_set_name_root(int area, RecordRef root);
uint16_t db_area_get_kind(int area);
void db_area_set_kind(int area, uint16_t kind);
long db_area_resize(int area, long n);
bool db_blk_write(int area, uint8_t* data, uint16_t block);
void db_blk_scramble(int area, uint8_t* data, uint16_t block);

// ---- Records in blocks ---------------------------------------------------------------------
RecordRef db_rec_alloc(int area, int length, bool pin, uint8_t** data, int* rounded);
uint8_t* db_rec_locate(RecordRef ref, bool pin, bool for_writing, int* length);
void db_blk_mark_dirty(RecordRef ref);
void db_blk_pin(RecordRef ref);
int db_blk_unpin(RecordRef ref);
int db_blk_unpin_block(int area, uint16_t block);
void db_rec_delete(RecordRef ref);
int db_blk_unpin_all();
int db_blk_free_space();
bool db_rec_len_ok(int length);
// Free space of a data block's bytes (1022 empty, 0 with 127 entries).
int db_blk_free_bytes(const uint8_t* block);

// ---- Locks between processes ---------------------------------------------------------------
inline constexpr long DB_LOCK_GATE = 0x3FFFFFFF;
inline constexpr long DB_LOCK_READERS = 0x40000000;  // reader byte of process p at + p - 1
inline constexpr long DB_LOCK_WRITER_LEN = 255;
int db_lock_read(int area, int tries);
void db_unlock_read(int area);
int db_lock_write(int area, int tries);
void db_unlock_write(int area);
void db_lock_release_all();
