// The block pool, the table of open areas and the area files; records in data blocks; the
// region locks between networked processes. Called by the index and set layers, the database
// formula operations, the kernel's error handling and exit, and the repair utility.
//
// AreaFile: 1024-byte blocks, block n at offset n x 1024, at most 0xFFFE blocks.
//   block 1024k (k = 0, 1, ...)   SpaceMapBlock of blocks 1024k .. 1024k + 1023
//   every other block             DataBlock
//   block 1 slot 1                AreaHeader, the first record of a new area
//   password areas                blocks 2 and up stored XOR db_scramble_value(block), per
//                                 little-endian 16-bit word; blocks 0 and 1 plain
//
// SpaceMapBlock (1024 bytes):
//   0        1     0 (the map's own entry)
//   1..1023  1     class of block base + i: its free space / 4, rounded down;
//                  0xFF = not yet in use (may lie past the end of the file)
//
// DataBlock (1024 bytes):
//   0        1     n, directory entries (0..127)
//   1        1     entries whose record is deleted but not compacted away (0..n)
//   2i       2     entry i (1..n): bits 7..15 start of the record in words from the block
//                  start, bits 0..6 slot id (0 = deleted)
//   ...            free space: 2 x start(n) - 2 - 2n bytes (1022 when n = 0, 0 when n = 127)
//   ..1023         records packed downwards: record i occupies 2 start(i) .. 2 start(i-1),
//                  start(0) = 512
//
// AreaHeader (24 bytes, block 1 slot 1, so at file offset 2024):
//   0        4     NameCatalogue root (RecordRef); area byte (offset 2) = the area's code
//   4        8     password characters XOR DB_PASSWORD_MASK, zero padded
//   12       2     magic: 1954 plain, 1992 password
//   14       2     area kind: 0 new, 1 set up for sets
//   16       4     root slot 0 (SetCatalogue)
//   20       4     root slot 1 (reserved)
//
// RecordRef (32 bits): block 0..15, area 16..23, slot id 24..31; 0 = no record.
//
// Lock regions (past any real data; the sharing modes use 0x3FFFFFFE):
//   0x3FFFFFFF          1    gate: passed by every lock, held by a writer
//   0x40000000 + p - 1  1    reader byte of process p
//   0x40000000          255  writer range, over every reader byte
#include "db/vm_rec.h"

#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_main.h"
#include "platform/pf_clock.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "platform/pf_file.h"
#include "platform/pf_signal.h"

DbEngine db_engine;

namespace {

const char* const MODULE = "VM_REC";
// A block read that keeps coming back short (a file cut inside a block) fails after this many
// tries instead of looping for ever.
constexpr int READ_TRIES = 8;
// Pools smaller than this are walked; the lookup table costs heap that small pools lack.
constexpr int HASH_MIN_POOL = 32;

const uint8_t* const MESSAGES[31] = {
    "?  60 Не выделен буфер"_cp,
    "?  61 Буфер уже выделен"_cp,
    "?  62 Испорчен буфер"_cp,
    "?  63 Невозможно создать файл"_cp,
    "?  64 Невозможно открыть файл"_cp,
    "?  65 Считывание из файла"_cp,
    "?  66 Запись в файл"_cp,
    "?  67 Нет места для буфера"_cp,
    "?  68 База не открыта"_cp,
    "?  69 База уже открыта"_cp,
    "?  70 Плохая область"_cp,
    "?  71 Область не открыта"_cp,
    "?  72 Область уже открыта"_cp,
    "?  73 Слишком много областей"_cp,
    "?  74 Плохой код области"_cp,
    "?  75 Область закрыта на запись"_cp,
    "?  76 Неправильный режим открытия области"_cp,
    "?  77 Область переполнена"_cp,
    "?  78 Нет записи (некорректная ссылка)"_cp,
    "?  79 Нет записи"_cp,
    "?  80 Слишком много фиксаций"_cp,
    "?  81 Слишком длинная запись"_cp,
    "?  82 Что-то не так с удалениями записей"_cp,
    "?  83 Запись не зафиксирована"_cp,
    "?  84 Плохой индекс"_cp,
    "?  85 Плохая позиция в индексе"_cp,
    "?  86 Слишком длинный ключ в индексе"_cp,
    "?  87 Испорчена структура множества"_cp,
    "?  88 Множество должно быть упорядочено"_cp,
    "?  89 Область не содержит множеств"_cp,
    "?  90 Множество не упорядочено по этому полю"_cp,
};

DbEngine& E = db_engine;

int check(bool condition, int number) { return E.check(condition, MODULE, number); }

void con_print(const char* text) { pf_con_puts(reinterpret_cast<const uint8_t*>(text)); }

// ---- Directory of a data block -------------------------------------------------------------
// A data block read from a file is outside input: its counts and starts must describe
// records inside the block that do not overlap the directory.
bool dir_valid(const uint8_t* d) {
  int n = d[0];
  if (n > DB_SLOT_MAX || d[1] > n) return false;
  int prev = 512;
  for (int i = 1; i <= n; i++) {
    int start = db_dir_start(d, i);
    if (start > prev || start < n + 1) return false;
    prev = start;
  }
  return true;
}

// Position of slot id s, or 0: the entry with id s stands at a position <= s.
int dir_find(const uint8_t* d, int s) {
  if (s <= 0 || s > DB_SLOT_MAX) return 0;
  for (int i = s < db_dir_count(d) ? s : db_dir_count(d); i >= 1; i--)
    if (db_dir_id(d, i) == s) return i;
  return 0;
}

bool is_map_block(uint16_t block) { return block % DB_MAP_SPAN == 0; }

void map_init(uint8_t* d) {
  std::memset(d, 0xFF, DB_BLOCK_SIZE);
  d[0] = 0;
}

// ---- Pool lookup ---------------------------------------------------------------------------
uint32_t hash_of(int area, uint16_t block) {
  return ((static_cast<uint32_t>(block) << 5 ^ static_cast<uint32_t>(area)) * 0x9E3779B1u) >>
         E.hash_shift;
}

void hash_insert(BlockBuffer* b) {
  if (!E.hash) return;
  BlockBuffer** slot = &E.hash[hash_of(b->area, b->block)];
  b->hash_next = *slot;
  *slot = b;
}

void hash_remove(BlockBuffer* b) {
  if (!E.hash || b->area == DB_AREA_FREE) return;
  for (BlockBuffer** p = &E.hash[hash_of(b->area, b->block)]; *p; p = &(*p)->hash_next)
    if (*p == b) {
      *p = b->hash_next;
      break;
    }
  b->hash_next = nullptr;
}

void buffer_check(const BlockBuffer* b) {
  err_require(b->area == DB_AREA_FREE || b->area < E.area_slot_count, 30862);
}

// The buffer holding (area, block), or null; every buffer passed is checked.
BlockBuffer* pool_find(int area, uint16_t block) {
  BlockBuffer* h = E.head;
  if (h && h->area == area && h->block == block) return h;
  if (E.hash) {
    for (BlockBuffer* b = E.hash[hash_of(area, block)]; b; b = b->hash_next)
      if (b->area == area && b->block == block) {
        buffer_check(b);
        return b;
      }
    return nullptr;
  }
  for (BlockBuffer* b = E.head; b; b = b->next) {
    buffer_check(b);
    if (b->area == area && b->block == block) return b;
  }
  return nullptr;
}

void pool_unlink(BlockBuffer* b) {
  if (b->prev) b->prev->next = b->next; else E.head = b->next;
  if (b->next) b->next->prev = b->prev; else E.tail = b->prev;
  b->prev = b->next = nullptr;
}

void pool_push_head(BlockBuffer* b) {
  b->prev = nullptr;
  b->next = E.head;
  if (E.head) E.head->prev = b; else E.tail = b;
  E.head = b;
}

void pool_move_to_head(BlockBuffer* b) {
  if (E.head == b) return;
  pool_unlink(b);
  pool_push_head(b);
}

void buffer_drop(BlockBuffer* b) {
  hash_remove(b);
  b->area = DB_AREA_FREE;
  b->pins = 0;
  b->changed = 0;
}

// ---- Area table ----------------------------------------------------------------------------
void slot_clear(AreaSlot& s) {
  s.handle = -1;
  s.writable = 0;
  s.name = nullptr;
  s.read_locks = s.write_locks = 0;
  s.password = 0;
  s.alloc_hint = 0;
}

// A code within the table whose slot was opened for writing; a closed slot is never writable.
bool area_writable(int area) {
  return area >= 0 && area < E.area_slot_count && E.areas[area].writable != 0;
}

// Requires 0 <= area < slot count and an open slot: place x 100 + 74 / 71.
AreaSlot& slot_open(int area, int place) {
  err_require(area >= 0 && area < E.area_slot_count, place * 100 + 74);
  AreaSlot& s = E.areas[area];
  err_require(s.handle >= 0, place * 100 + 71);
  return s;
}

void slot_free_name(AreaSlot& s) {
  if (s.name) E.free(s.name);
  s.name = nullptr;
}

uint8_t* name_copy(const uint8_t* name) {
  size_t n = std::strlen(reinterpret_cast<const char*>(name));
  auto* p = static_cast<uint8_t*>(E.alloc(static_cast<uint32_t>(n + 1)));
  std::memcpy(p, name, n + 1);
  return p;
}

const char* host_name(const uint8_t* name) { return reinterpret_cast<const char*>(name); }

// ---- Block I/O -----------------------------------------------------------------------------
bool seek_block(int handle, uint16_t block) {
  long at = static_cast<long>(block) * DB_BLOCK_SIZE;
  return pf_seek(handle, at, SEEK_SET) == at;
}

// Writes the changed buffer back; the error code of what failed, 0 when it was written.
ErrorCode buffer_write_back(BlockBuffer* b, ErrorCode seek_code, ErrorCode write_code) {
  AreaSlot& s = E.areas[b->area];
  check(s.writable != 0, 20);
  if (!seek_block(s.handle, b->block)) return seek_code;
  if (!db_blk_write(b->area, b->data, b->block)) return write_code;
  b->changed = 0;
  return 0;
}

// Reads a block: 1 full, 0 past the end of the file; retries short reads a bounded number of
// times.
int read_block(int area, uint16_t block, uint8_t* data) {
  AreaSlot& s = E.areas[area];
  for (int attempt = 0; attempt < READ_TRIES; attempt++) {
    err_require(seek_block(s.handle, block), 31278);
    long got = pf_read(s.handle, data, DB_BLOCK_SIZE);
    if (got == DB_BLOCK_SIZE) return 1;
    if (got == 0) return 0;
    if (E.trace) {
      char line[80];
      std::snprintf(line, sizeof line, "READerror <a=%d,b=%u,r=%d,s=%d>", area,
                    static_cast<unsigned>(block), (area >> 8) & 0xFF, static_cast<int>(got));
      con_print(line);
    }
  }
  err_raise(31365);
}

// Appends a new empty block at the end of the file.
void block_init_new(int area, uint16_t block, uint8_t* data) {
  AreaSlot& s = E.areas[area];
  check(s.writable != 0, 10);
  if (is_map_block(block)) {
    map_init(data);
  } else {
    std::memset(data, 0, DB_BLOCK_SIZE);
  }
  long at = static_cast<long>(block) * DB_BLOCK_SIZE;
  err_require(pf_seek(s.handle, 0, SEEK_END) == at, 30366);
  err_require(db_blk_write(area, data, block), 30466);
}

// Writes every changed buffer (of one area, or of all when area < 0); failed blocks stay
// changed so that a later flush tries them again. The code of the first failure, or 0.
ErrorCode write_changed(int area, ErrorCode seek_code, ErrorCode write_code) {
  ErrorCode failed = 0;
  for (BlockBuffer* b = E.head; b; b = b->next) {
    if (b->area == DB_AREA_FREE || !b->changed || (area >= 0 && b->area != area)) continue;
    ErrorCode code = buffer_write_back(b, seek_code, write_code);
    if (code && !failed) failed = code;
  }
  return failed;
}

ErrorCode flush_blocks() {
  ErrorCode failed = write_changed(-1, 33078, 33166);
  for (int a = 0; a < E.area_slot_count; a++) {
    AreaSlot& s = E.areas[a];
    if (s.handle >= 0 && s.writable && pf_commit(s.handle) != 0 && !failed) failed = 33166;
  }
  return failed;
}

void report_failure(ErrorCode code) {
  pf_err_printf("%d ", static_cast<int>(code));
  pf_err_puts(db_message_text(code % 100));
  pf_err_puts(reinterpret_cast<const uint8_t*>("\n"));
}

// The kernel's flush on Ctrl-Break and failed internal checks: never raises. An internal
// check failing inside it calls it again; that second call does nothing.
bool flush_busy = false;
struct FlushBusy {
  FlushBusy() { flush_busy = true; }
  ~FlushBusy() { flush_busy = false; }  // also when a check raises through the flush
};

void flush_reported() {
  if (flush_busy) return;
  ErrorCode code = 0;
  {
    FlushBusy busy;
    code = flush_blocks();
  }
  if (code) report_failure(code);
}

void drop_area_buffers(int area) {
  for (BlockBuffer* b = E.head; b; b = b->next)
    if (b->area == area) buffer_drop(b);
}

void close_slot(int area) {
  AreaSlot& s = E.areas[area];
  drop_area_buffers(area);
  pf_close(s.handle);
  slot_free_name(s);
  slot_clear(s);
}

void close_every_area() {
  for (int a = 0; a < E.area_slot_count; a++) {
    AreaSlot& s = E.areas[a];
    if (s.handle < 0) continue;
    pf_close(s.handle);
    check(s.name != nullptr, 25);
    slot_free_name(s);
    slot_clear(s);
  }
  for (BlockBuffer* b = E.head; b; b = b->next) buffer_drop(b);
  E.area_slot_count = 0;
}

// ---- Header --------------------------------------------------------------------------------
uint8_t* header_locate(int area, bool for_writing) {
  int length = 0;
  uint8_t* p = db_rec_locate(db_ref_make(1, static_cast<uint8_t>(area), 1), false, for_writing,
                             &length);
  err_require(length >= DB_HEADER_SIZE, 35378);
  check(p[2] == area, 50);
  return p;
}

// Whether two DOS names reach the same file.
bool same_file(const uint8_t* a, const uint8_t* b) {
  std::string ha, hb;
  return pf_dos_to_host(host_name(a), PF_EXISTING, ha) &&
         pf_dos_to_host(host_name(b), PF_EXISTING, hb) && ha == hb;
}

bool open_elsewhere_here(const uint8_t* name) {
  for (int a = 0; a < E.area_slot_count; a++)
    if (E.areas[a].handle >= 0 && E.areas[a].name && same_file(E.areas[a].name, name))
      return true;
  return false;
}

int share_mode() {
  return E.network_process >= 1 ? PF_SHARE_DENY_NONE : PF_SHARE_DENY_ALL;
}

// Creates or truncates the file, refusing one that is open anywhere: an open area must never
// be cut to nothing under its holder. Handle, or -1.
int create_area_file(const uint8_t* name) {
  int h = pf_open(host_name(name), PF_O_RDWR | PF_SHARE_DENY_ALL);
  if (h >= 0) {
    if (pf_set_size(h, 0) != 0) {
      pf_close(h);
      return -1;
    }
    if (share_mode() == PF_SHARE_DENY_ALL) return h;
    pf_close(h);
  } else {
    if (pf_last_error() != PF_E_NOT_FOUND) return -1;
    h = pf_create_new(host_name(name));
    if (h < 0) return -1;
    pf_close(h);
  }
  return pf_open(host_name(name), PF_O_RDWR | share_mode());
}

bool password_matches(const uint8_t* stored, const uint8_t* given) {
  bool ended = false;
  for (int i = 0; i < 8; i++) {
    uint8_t c = ended ? 0 : given[i];
    if (c == 0) ended = true;
    if (stored[i] == 0 && c == 0) return true;
    if (c != static_cast<uint8_t>(stored[i] ^ DB_PASSWORD_MASK)) return false;
  }
  return true;
}

// ---- Records -------------------------------------------------------------------------------
// Compacts a block whose last pin went: live records move up over the deleted ones and keep
// their ids. The bytes reclaimed.
int block_compact(BlockBuffer* b) {
  uint8_t* d = b->data;
  int before = db_blk_free_bytes(d);
  int n = db_dir_count(d), kept = 0, removed = 0, orig_prev = 512, new_prev = 512;
  // A count that does not match is refused before anything moves, so the block stays whole.
  for (int i = 1; i <= n; i++) removed += db_dir_id(d, i) == 0;
  err_require(removed == d[1], 34782);
  for (int i = 1; i <= n; i++) {
    int start = db_dir_start(d, i), id = db_dir_id(d, i), words = orig_prev - start;
    orig_prev = start;
    if (id == 0) continue;
    int new_start = new_prev - words;
    if (new_start != start) std::memmove(d + 2 * new_start, d + 2 * start, 2 * words);
    db_dir_set(d, ++kept, new_start, id);
    new_prev = new_start;
  }
  d[0] = static_cast<uint8_t>(kept);
  d[1] = 0;
  b->changed = 1;
  return db_blk_free_bytes(d) - before;
}

void map_store_class(int area, uint16_t block, int free_bytes) {
  uint16_t base = static_cast<uint16_t>(block - block % DB_MAP_SPAN);
  BlockBuffer* map = db_blk_get(area, base, true);
  map->data[block - base] = static_cast<uint8_t>(free_bytes / 4);
  map->changed = 1;
}

// First position of the map (from 1, below the block limit) whose class is at least e, or 0.
int map_scan(const uint8_t* map, uint16_t base, int e) {
  int end = DB_MAP_SPAN;
  if (base + end > DB_BLOCK_LIMIT) end = DB_BLOCK_LIMIT - base;
  for (int i = 1; i < end; i++)
    if (map[i] >= e) return i;
  return 0;
}

// Slot choice in a block: position p and id s, or false when a pinned block has run out of
// 7-bit ids.
bool choose_slot(const uint8_t* d, bool pinned, int* p, int* s) {
  int n = db_dir_count(d);
  if (!pinned) {
    for (int i = 1; i <= n; i++)
      if (db_dir_id(d, i) != i) {
        *p = *s = i;
        return true;
      }
    *p = *s = n + 1;
    return true;
  }
  int last = 0;
  for (int i = n; i >= 1 && last == 0; i--) last = db_dir_id(d, i);
  *p = n + 1;
  *s = last + 1 > n + 1 ? last + 1 : n + 1;
  return *s <= DB_SLOT_MAX;
}

BlockBuffer* block_of_ref(RecordRef ref, int place_map, int place_missing, int* pos) {
  uint16_t block = db_ref_block(ref);
  err_require(!is_map_block(block), place_map);
  BlockBuffer* b = db_blk_get(db_ref_area(ref), block, false);
  *pos = dir_find(b->data, db_ref_slot(ref));
  err_require(*pos != 0, place_missing);
  return b;
}

}  // namespace

// ---- Engine context ------------------------------------------------------------------------
const uint8_t* db_message_text(int number) {
  static const uint8_t empty[1] = {0};
  return number >= 60 && number <= 90 ? MESSAGES[number - 60] : empty;
}

void db_engine_reset() {
  for (auto& s : E.areas)
    if (s.handle >= 0) pf_close(s.handle);
  E.network_process = -1;
  E.trace = false;
  E.open_always_writable = false;
  E.alloc_first_fit = false;
  E.alloc = mem_alloc;
  E.free = mem_free;
  E.raw_alloc = mem_raw_alloc;
  E.raw_free = mem_raw_free;
  E.check = err_assert;
  E.wait_key = nullptr;
  E.before_write = nullptr;
  E.head = E.tail = nullptr;
  E.pool_count = 0;
  E.hash = nullptr;
  E.hash_mask = 0;
  E.hash_shift = 32;
  E.area_slot_count = 0;
  for (auto& s : E.areas) slot_clear(s);
  E.lock_try_count = 0;
}

namespace {
const uint8_t* message_hook(int number) { return db_message_text(number); }
// After a reported error no lock stays held and no block stays pinned.
void release_locks_hook() { db_lock_release_all(); }
void unpin_all_hook() { db_blk_unpin_all(); }
// Start-up hands over what -N and -T asked for once -N is checked.
void network_ready_hook(int16_t process, bool trace) {
  db_engine.network_process = process;
  db_engine.trace = trace;
}
bool engine_ready = [] {
  for (auto& s : db_engine.areas) s.handle = -1;
  db_engine_reset();
  return true;
}();
}  // namespace

void db_engine_init() {
  static bool exit_registered = false;
  (void)engine_ready;
  err_hooks.db_message = message_hook;
  err_hooks.flush_all = flush_reported;
  err_hooks.close_all = db_close_all_at_exit;
  ctrl_hooks.db_release_locks = release_locks_hook;
  ctrl_hooks.db_unpin_all = unpin_all_hook;
  vs_hooks.network_ready = network_ready_hook;
  if (!exit_registered) {
    pf_exit_on_close(db_close_all_at_exit);
    exit_registered = true;
  }
}

// ---- Header record -------------------------------------------------------------------------
void db_header_read(const uint8_t* p, AreaHeader* h) {
  h->name_root = db_get32(p);
  std::memcpy(h->password, p + 4, 8);
  h->magic = db_get16(p + 12);
  h->kind = db_get16(p + 14);
  h->roots[0] = db_get32(p + 16);
  h->roots[1] = db_get32(p + 20);
}

void db_header_write(uint8_t* p, const AreaHeader& h) {
  db_put32(p, h.name_root);
  std::memcpy(p + 4, h.password, 8);
  db_put16(p + 12, h.magic);
  db_put16(p + 14, h.kind);
  db_put32(p + 16, h.roots[0]);
  db_put32(p + 20, h.roots[1]);
}

// ---- Pool ----------------------------------------------------------------------------------
int db_blk_pool_create(int minimum, int wanted) {
  if (E.head) return E.pool_count;
  int count = 0;
  while (count < wanted) {
    auto* b = static_cast<BlockBuffer*>(E.raw_alloc(sizeof(BlockBuffer)));
    if (!b) break;
    b->pins = b->changed = 0;
    b->block = 0;
    b->area = DB_AREA_FREE;
    b->spare = 0;
    b->hash_next = nullptr;
    pool_push_head(b);
    count++;
  }
  E.pool_count = count;
  if (count < minimum) {
    db_blk_pool_free();
    err_raise(30267);
  }
  if (count >= HASH_MIN_POOL) {
    int bits = 1;
    while ((1 << bits) < count) bits++;
    auto* table = static_cast<BlockBuffer**>(E.raw_alloc(static_cast<uint32_t>(sizeof(BlockBuffer*) << bits)));
    if (table) {
      for (int i = 0; i < (1 << bits); i++) table[i] = nullptr;
      E.hash = table;
      E.hash_mask = (1u << bits) - 1;
      E.hash_shift = 32 - bits;
    }
  }
  return count;
}

int db_blk_pool_count() { return E.pool_count; }

void db_blk_pool_free() {
  int freed = 0;
  for (BlockBuffer* b = E.head; b;) {
    BlockBuffer* next = b->next;
    E.raw_free(b);
    freed++;
    b = next;
  }
  check(freed == E.pool_count, 5);
  if (E.hash) E.raw_free(E.hash);
  E.hash = nullptr;
  E.hash_shift = 32;
  E.head = E.tail = nullptr;
  E.pool_count = 0;
}

void db_area_set_max(int n) {
  err_require(n >= 1 && n <= DB_AREA_MAX, 31673);
  err_require(E.head != nullptr, 31760);
  E.area_slot_count = DB_AREA_MAX;
}

BlockBuffer* db_blk_get(int area, uint16_t block, bool may_append) {
  err_require(E.head != nullptr, 30560);
  err_require(area >= 0 && area < E.area_slot_count, 30674);
  err_require(E.areas[area].handle >= 0, 30771);
  BlockBuffer* b = pool_find(area, block);
  if (!b) {
    for (b = E.tail; b && b->pins; b = b->prev) buffer_check(b);
    err_require(b != nullptr, 30980);
    buffer_check(b);
    if (b->area != DB_AREA_FREE && b->changed) {
      ErrorCode code = buffer_write_back(b, 31078, 31166);
      if (code) err_raise(code);
    }
    buffer_drop(b);
    if (read_block(area, block, b->data)) {
      db_blk_scramble(area, b->data, block);
      err_require(is_map_block(block) || dir_valid(b->data), 31578);
    } else {
      err_require(may_append, 31478);
      block_init_new(area, block, b->data);
    }
    b->area = static_cast<uint8_t>(area);
    b->block = block;
    hash_insert(b);
  }
  pool_move_to_head(b);
  return b;
}

bool db_blk_write(int area, uint8_t* data, uint16_t block) {
  if (E.before_write && !E.before_write(area)) return false;
  db_blk_scramble(area, data, block);
  long wrote = pf_write(E.areas[area].handle, data, DB_BLOCK_SIZE);
  db_blk_scramble(area, data, block);
  return wrote == DB_BLOCK_SIZE;
}

void db_blk_scramble(int area, uint8_t* data, uint16_t block) {
  if (block < 2 || !E.areas[area].password) return;
  uint16_t v = db_scramble_value(block);
  for (int i = 0; i < DB_BLOCK_SIZE; i += 2) {
    data[i] ^= static_cast<uint8_t>(v);
    data[i + 1] ^= static_cast<uint8_t>(v >> 8);
  }
}

// ---- Areas ---------------------------------------------------------------------------------
void db_area_create_file(int area, const uint8_t* name, const uint8_t* password) {
  err_require(E.area_slot_count > 0, 31868);
  err_require(area >= 0 && area < E.area_slot_count, 31974);
  AreaSlot& s = E.areas[area];
  err_require(s.handle < 0, 32172);
  s.read_locks = s.write_locks = 0;
  int h = create_area_file(name);
  err_require(h >= 0, 32363);
  s.handle = h;
  s.writable = 1;
  s.alloc_hint = 0;
  s.password = password && password[0] ? 1 : 0;
  ErrorCode code = err_catch([&] {
    s.name = name_copy(name);
    uint8_t* rec = nullptr;
    int rounded = 0;
    RecordRef ref = db_rec_alloc(area, DB_HEADER_SIZE, false, &rec, &rounded);
    check(ref == db_ref_make(1, static_cast<uint8_t>(area), 1), 30);
    AreaHeader hd{};
    hd.name_root = db_ref_make(0, static_cast<uint8_t>(area), 0);
    hd.magic = DB_MAGIC_PLAIN;
    hd.kind = 0;
    if (s.password) {
      hd.magic = DB_MAGIC_PASSWORD;
      for (int i = 0; i < 8 && password[i]; i++)
        hd.password[i] = static_cast<uint8_t>(password[i] ^ DB_PASSWORD_MASK);
    }
    db_header_write(rec, hd);
    db_flush_all();
  });
  if (code) {
    // The half-made file stays as it is, but the slot and the pool forget it.
    close_slot(area);
    err_raise(code);
  }
}

uint8_t db_area_open(const uint8_t* name, const uint8_t* password, int access) {
  err_require(E.area_slot_count > 0, 31868);
  if (E.open_always_writable) access = PF_O_RDWR;
  int h = pf_open(host_name(name), (access & 7) | share_mode());
  if (h < 0) return open_elsewhere_here(name) ? DB_OPEN_IN_USE : DB_OPEN_FAILED;
  uint8_t raw[DB_HEADER_SIZE];
  if (pf_seek(h, DB_HEADER_OFFSET, SEEK_SET) != DB_HEADER_OFFSET ||
      pf_read(h, raw, DB_HEADER_SIZE) != DB_HEADER_SIZE) {
    pf_close(h);
    return DB_OPEN_NO_HEADER;
  }
  AreaHeader hd;
  db_header_read(raw, &hd);
  int code = db_ref_area(hd.name_root);
  if (code < E.area_slot_count && E.areas[code].handle >= 0) {
    pf_close(h);
    return DB_OPEN_IN_USE;
  }
  if (code >= E.area_slot_count || (hd.magic != DB_MAGIC_PLAIN && hd.magic != DB_MAGIC_PASSWORD)) {
    pf_close(h);
    return DB_OPEN_FAILED;
  }
  AreaSlot& s = E.areas[code];
  s.handle = h;
  s.writable = (access & 7) == PF_O_RDWR ? 1 : 0;
  s.read_locks = s.write_locks = 0;
  s.alloc_hint = 0;
  s.password = hd.magic == DB_MAGIC_PASSWORD ? 1 : 0;
  ErrorCode failed = err_catch([&] { s.name = name_copy(name); });
  if (failed) {
    pf_close(h);
    slot_clear(s);
    err_raise(failed);
  }
  static const uint8_t none[1] = {0};
  if (s.password && !password_matches(hd.password, password ? password : none)) {
    db_area_close(code);
    return DB_OPEN_BAD_PASSWORD;
  }
  return static_cast<uint8_t>(code);
}

int db_area_close(int area) {
  err_require(E.head != nullptr, 32660);
  err_require(area >= 0 && area < E.area_slot_count, 32774);
  if (E.areas[area].handle < 0) return area;
  // A block that cannot be written keeps the area open, so nothing is lost and a later close
  // can try again.
  ErrorCode code = write_changed(area, 32878, 32966);
  AreaSlot& s = E.areas[area];
  if (!code && s.writable && pf_commit(s.handle) != 0) code = 32966;
  if (code) err_raise(code);
  close_slot(area);
  return area;
}

void db_flush_all() {
  ErrorCode code = flush_blocks();
  if (code) err_raise(code);
}

void db_area_flush_drop(int area) {
  err_require(E.head != nullptr, 32660);
  slot_open(area, 327);
  ErrorCode code = write_changed(area, 32878, 32966);
  if (code) err_raise(code);
  for (BlockBuffer* b = E.head; b; b = b->next)
    if (b->area == area) {
      check(b->pins == 0, 140);
      buffer_drop(b);
    }
}

void db_close_all() {
  db_flush_all();
  close_every_area();
}

namespace {
// On the way out an internal check is reported and passed over: nothing may raise there.
int check_at_exit(bool condition, const char* module, int number) {
  if (!condition) pf_err_printf("internal check %s%d\n", module, number);
  return condition ? 0 : 1;
}
}  // namespace

void db_close_all_at_exit() {
  if (E.area_slot_count == 0) return;
  int (*saved)(bool, const char*, int) = E.check;
  E.check = check_at_exit;
  ErrorCode code = flush_blocks();
  if (code) report_failure(code);
  close_every_area();
  E.check = saved;
}

uint8_t db_area_next_open(uint8_t area) {
  int from = (area & 0x80) ? 0 : area + 1;
  for (int a = from; a < E.area_slot_count; a++)
    if (E.areas[a].handle >= 0) return static_cast<uint8_t>(a);
  return 0xFF;
}

RecordRef db_area_get_root(int area, int index) {
  const uint8_t* p = header_locate(area, false);
  if (index < 0) {
    RecordRef r = db_get32(p);
    return db_ref_slot(r) == 0 ? 0 : r;
  }
  return db_get32(p + 16 + 4 * (index & 1));
}

void db_area_set_root(int area, int index, RecordRef root) {
  // The name root keeps the area byte also when there is no catalogue; every root, the set
  // catalogue's too, must lie in the area itself.
  if (index < 0 && db_ref_slot(root) == 0) root = db_ref_make(0, static_cast<uint8_t>(area), 0);
  check(db_ref_area(root) == area, 40);
  uint8_t* p = header_locate(area, true);
  db_put32(index < 0 ? p : p + 16 + 4 * (index & 1), root);
  db_flush_all();
}

RecordRef db_area_get_name_root(int area) { return db_area_get_root(area, -1); }
void db_area_set_name_root(int area, RecordRef root) { db_area_set_root(area, -1, root); }

uint16_t db_area_get_kind(int area) { return db_get16(header_locate(area, false) + 14); }

void db_area_set_kind(int area, uint16_t kind) {
  db_put16(header_locate(area, true) + 14, kind);
  db_flush_all();
}

long db_area_resize(int area, long n) {
  err_require(area >= 0 && area < E.area_slot_count, 34974);
  err_require(E.areas[area].writable != 0, 34875);
  AreaSlot& s = slot_open(area, 349);
  long old_blocks = pf_file_length(s.handle) / DB_BLOCK_SIZE;
  check(old_blocks <= 0xFFFF, 120);
  db_flush_all();
  if (n <= 0) {
    s.alloc_hint = 0;
    long end = 0;
    for (long g = (old_blocks - 1) - (old_blocks - 1) % DB_MAP_SPAN; g >= 0; g -= DB_MAP_SPAN) {
      const uint8_t* map = db_blk_get(area, static_cast<uint16_t>(g), false)->data;
      int last = 0;
      for (int i = DB_MAP_SPAN - 1; i >= 1 && !last; i--)
        if (map[i] != 0xFF) last = i;
      if (last) {
        end = g + last + 1;
        break;
      }
      end = g;
    }
    check(end <= old_blocks, 110);
    if (n == 0 && end < old_blocks) {
      for (BlockBuffer* b = E.head; b; b = b->next)
        if (b->area == area && b->block >= end) buffer_drop(b);
      err_require((!E.before_write || E.before_write(area)) &&
                      pf_set_size(s.handle, end * DB_BLOCK_SIZE) == 0,
                  35066);
    }
    return old_blocks - end;
  }
  err_require(pf_seek(s.handle, 0, SEEK_END) == old_blocks * DB_BLOCK_SIZE, 35066);
  long target = old_blocks + n;
  if (target > DB_BLOCK_LIMIT) target = DB_BLOCK_LIMIT;
  uint8_t block[DB_BLOCK_SIZE];
  long added = 0;
  for (long at = old_blocks; at < target; at++) {
    if (is_map_block(static_cast<uint16_t>(at))) map_init(block); else std::memset(block, 0, sizeof block);
    if (!db_blk_write(area, block, static_cast<uint16_t>(at))) break;
    added++;
  }
  return added;
}

// ---- Records -------------------------------------------------------------------------------
bool db_rec_len_ok(int length) { return length >= 0 && length <= DB_REC_MAX + 1; }

int db_blk_free_bytes(const uint8_t* d) {
  int n = db_dir_count(d);
  if (n == 0) return 1022;
  if (n >= DB_SLOT_MAX) return 0;
  return 2 * db_dir_start(d, n) - 2 - 2 * n;
}

int db_blk_free_space() {
  BlockBuffer* b = E.head;
  if (!b || b->area == DB_AREA_FREE || is_map_block(b->block)) return 0;
  return db_blk_free_bytes(b->data);
}

RecordRef db_rec_alloc(int area, int length, bool pin, uint8_t** data, int* rounded) {
  // A code outside the table has no slot to ask (33474); then the checks in their order: a
  // closed area is not writable either, so the open check (33571) only backs that up.
  err_require(area >= 0 && area < E.area_slot_count, 33474);
  AreaSlot& s = E.areas[area];
  err_require(s.writable != 0, 33275);
  err_require(length >= 0 && length <= DB_REC_MAX, 33381);
  err_require(s.handle >= 0, 33571);
  int r = (length + 1) & ~1;
  int e = (r + 5) / 4;
  uint16_t hint = E.alloc_first_fit ? 0 : db_ref_block(s.alloc_hint);
  uint16_t hint_group = static_cast<uint16_t>(hint - hint % DB_MAP_SPAN);
  uint16_t group = hint_group;
  long next_group = 0;  // groups after the hint's are tried in ascending order, skipping it
  int pos = hint - hint_group;
  const uint8_t* map = db_blk_get(area, group, true)->data;
  if (pos == 0 || map[pos] < e || group + pos >= DB_BLOCK_LIMIT) pos = map_scan(map, group, e);
  BlockBuffer* b = nullptr;
  int p = 0, id = 0;
  for (;;) {
    while (pos == 0) {
      if (next_group == hint_group) next_group += DB_MAP_SPAN;
      err_require(next_group <= 0xFC00, 33677);
      group = static_cast<uint16_t>(next_group);
      next_group += DB_MAP_SPAN;
      pos = map_scan(db_blk_get(area, group, true)->data, group, e);
    }
    uint16_t block = static_cast<uint16_t>(group + pos);
    b = db_blk_get(area, block, true);
    if (!b->pins && b->data[1]) block_compact(b);
    int free_bytes = db_blk_free_bytes(b->data);
    if (free_bytes >= r + 2 && choose_slot(b->data, b->pins != 0, &p, &id)) break;
    // The map promised more than the block has (or a pinned block ran out of 7-bit ids):
    // correct its class and scan the same group again.
    map_store_class(area, block, free_bytes >= r + 2 ? 0 : free_bytes);
    pos = map_scan(db_blk_get(area, group, true)->data, group, e);
  }
  uint8_t* d = b->data;
  int n = db_dir_count(d);
  int half = r / 2;
  if (p <= n) {
    int low = 2 * db_dir_start(d, n), high = 2 * db_dir_start(d, p - 1);
    std::memmove(d + low - r, d + low, high - low);
    for (int i = n; i >= p; i--) db_dir_set(d, i + 1, db_dir_start(d, i) - half, db_dir_id(d, i));
  }
  db_dir_set(d, p, db_dir_start(d, p - 1) - half, id);
  d[0] = static_cast<uint8_t>(n + 1);
  if (pin) b->pins++;
  b->changed = 1;
  uint16_t block = b->block;
  RecordRef ref = db_ref_make(block, static_cast<uint8_t>(area), static_cast<uint8_t>(id));
  s.alloc_hint = ref;
  int free_after = db_blk_free_bytes(d);
  int start = db_dir_start(d, p);
  map_store_class(area, block, free_after);
  b = db_blk_get(area, block, false);
  if (data) *data = b->data + 2 * start;
  if (rounded) *rounded = r;
  return ref;
}

uint8_t* db_rec_locate(RecordRef ref, bool pin, bool for_writing, int* length) {
  int area = db_ref_area(ref);
  err_require(!for_writing || area_writable(area), 33775);
  int pos = 0;
  BlockBuffer* b = block_of_ref(ref, 33879, 33978, &pos);
  if (for_writing) b->changed = 1;
  if (pin) {
    check(b->pins < 255, 130);
    b->pins++;
  }
  if (length) *length = 2 * (db_dir_start(b->data, pos - 1) - db_dir_start(b->data, pos));
  return b->data + 2 * db_dir_start(b->data, pos);
}

namespace {
BlockBuffer* current_of(RecordRef ref, ErrorCode code) {
  BlockBuffer* b = E.head;
  err_require(b && b->area == db_ref_area(ref) && b->block == db_ref_block(ref), code);
  return b;
}
}  // namespace

void db_blk_mark_dirty(RecordRef ref) {
  int area = db_ref_area(ref);
  err_require(area_writable(area), 34075);
  current_of(ref, 34178)->changed = 1;
}

void db_blk_pin(RecordRef ref) {
  BlockBuffer* b = current_of(ref, 34278);
  check(b->pins < 255, 130);
  b->pins++;
}

int db_blk_unpin_block(int area, uint16_t block) {
  err_require(!is_map_block(block), 34579);
  BlockBuffer* b = area >= 0 && area < E.area_slot_count ? pool_find(area, block) : nullptr;
  err_require(b && b->pins > 0, 34683);
  b->pins--;
  if (b->pins || !b->data[1]) return 0;
  int reclaimed = block_compact(b);
  map_store_class(area, block, db_blk_free_bytes(b->data));
  return reclaimed;
}

int db_blk_unpin(RecordRef ref) { return db_blk_unpin_block(db_ref_area(ref), db_ref_block(ref)); }

void db_rec_delete(RecordRef ref) {
  err_require(area_writable(db_ref_area(ref)), 34375);
  int pos = 0;
  BlockBuffer* b = block_of_ref(ref, 34478, 34478, &pos);
  db_dir_set(b->data, pos, db_dir_start(b->data, pos), 0);
  b->data[1]++;
  b->changed = 1;
  db_blk_pin(ref);
  db_blk_unpin(ref);
}

int db_blk_unpin_all() {
  int released = 0;
  for (bool again = true; again;) {
    again = false;
    for (BlockBuffer* b = E.head; b; b = b->next) {
      if (b->area == DB_AREA_FREE || !b->pins) continue;
      released += b->pins;
      if (is_map_block(b->block)) {
        b->pins = 0;
        continue;
      }
      b->pins = 1;
      db_blk_unpin_block(b->area, b->block);
      again = true;  // the map fetch reordered the list
      break;
    }
  }
  return released;
}

// ---- Locks ---------------------------------------------------------------------------------
namespace {

bool networked() { return E.network_process >= 1 && E.network_process <= 255; }

long reader_byte() { return DB_LOCK_READERS + E.network_process - 1; }

AreaSlot& lock_slot(int area) {
  err_require(area >= 0 && area < DB_AREA_MAX, 21074);
  AreaSlot& s = E.areas[area];
  err_require(s.handle >= 0, 3571);
  return s;
}

void trace_print(const char* fmt, int area) {
  if (!E.trace) return;
  char line[64];
  std::snprintf(line, sizeof line, fmt, static_cast<int>(E.network_process), area);
  con_print(line);
}

// The trace's wait for a key after a failed write lock.
void trace_failure(const char* text) {
  if (!E.trace) return;
  con_print(text);
  if (E.wait_key) E.wait_key(); else err_not_built("kbd_dos_read_char");
}

// Tries a lock up to `tries` times (0: until it is had), counting in lock_try_count.
bool lock_tries(int handle, long offset, long length, int tries, const char* trace, int area) {
  E.lock_try_count = 0;
  for (;;) {
    E.lock_try_count++;
    if (pf_lock(handle, offset, length, PF_LOCK_WRITE) == 0) return true;
    trace_print(trace, area);
    if (tries > 0 && E.lock_try_count >= static_cast<uint32_t>(tries)) return false;
    if (tries <= 0) {
      // An endless wait must neither spin the processor nor outlive a request to stop, and
      // Ctrl-Break asks whether to stop it: processes that each upgrade a read lock wait for
      // one another for ever.
      exec_console_check();
      pf_delay(1);
    }
  }
}

// Another process may have changed the file while we held no lock.
void drop_cached(int area) {
  for (BlockBuffer* b = E.head; b; b = b->next) {
    if (b->area != area) continue;
    check(!b->changed, 70);
    check(b->pins == 0, 80);
    buffer_drop(b);
  }
}

bool pass_gate(AreaSlot& s, int area, int tries, bool keep) {
  if (!lock_tries(s.handle, DB_LOCK_GATE, 1, tries, "<RLp=%d,a=%d>", area)) return false;
  if (!keep) {
    check(pf_lock(s.handle, reader_byte(), 1, PF_LOCK_WRITE) == 0, 60);
    pf_lock(s.handle, DB_LOCK_GATE, 1, PF_UNLOCK);
  }
  drop_cached(area);
  return true;
}

}  // namespace

int db_lock_read(int area, int tries) {
  AreaSlot& s = lock_slot(area);
  if (!networked()) return 0;
  if (s.read_locks > 0) {
    s.read_locks++;
    return 1;
  }
  if (!pass_gate(s, area, tries, false)) return 0;
  s.read_locks++;
  return 1;
}

void db_unlock_read(int area) {
  AreaSlot& s = lock_slot(area);
  if (!networked() || s.read_locks == 0) return;
  s.read_locks--;
  if (s.read_locks == 0 && s.write_locks > 0) {
    s.read_locks = 1;
    err_raise(35176);
  }
  if (s.read_locks == 0) pf_lock(s.handle, reader_byte(), 1, PF_UNLOCK);
}

int db_lock_write(int area, int tries) {
  AreaSlot& s = lock_slot(area);
  if (!networked()) return 0;
  if (s.write_locks > 0) {
    s.write_locks++;
    s.read_locks++;
    return 1;
  }
  if (!pass_gate(s, area, tries, true)) {
    trace_failure("\a<START WRITE FAILURE (start read)>");
    return 0;
  }
  s.read_locks++;
  bool had = false;
  try {
    had = lock_tries(s.handle, DB_LOCK_READERS, DB_LOCK_WRITER_LEN, tries, "<WLp=%d,a=%d>", area);
  } catch (const VorError&) {
    // Stopped by Ctrl-Break: the lock was not had, and the gate must not stay closed to
    // every other process.
    pf_lock(s.handle, DB_LOCK_GATE, 1, PF_UNLOCK);
    s.read_locks--;
    throw;
  }
  if (had) {
    s.write_locks++;
    return 1;
  }
  pf_lock(s.handle, DB_LOCK_GATE, 1, PF_UNLOCK);
  s.read_locks--;
  trace_failure("\a<START WRITE FAILURE (start write)>");
  return 0;
}

void db_unlock_write(int area) {
  AreaSlot& s = lock_slot(area);
  if (!networked() || s.write_locks == 0) return;
  check(s.read_locks > 0, 102);
  s.read_locks--;
  s.write_locks--;
  if (s.write_locks == 0) {
    // Blocks that cannot be written keep the lock, so that no other process reads the file
    // half changed; the counts stay as they were.
    ErrorCode code = flush_blocks();
    if (code) {
      s.read_locks++;
      s.write_locks++;
      err_raise(code);
    }
    pf_lock(s.handle, DB_LOCK_READERS, DB_LOCK_WRITER_LEN, PF_UNLOCK);
    pf_lock(s.handle, reader_byte(), 1, PF_UNLOCK);
    if (s.read_locks > 0) check(pf_lock(s.handle, reader_byte(), 1, PF_LOCK_WRITE) == 0, 104);
    pf_lock(s.handle, DB_LOCK_GATE, 1, PF_UNLOCK);
  } else if (s.read_locks == 0) {
    s.read_locks++;
    s.write_locks++;
    err_raise(35276);
  }
}

void db_lock_release_all() {
  if (!networked()) return;
  // Called after every error: a flush that fails is reported, not raised again.
  flush_reported();
  for (int a = 0; a < E.area_slot_count; a++) {
    AreaSlot& s = E.areas[a];
    if (s.handle < 0) continue;
    pf_lock(s.handle, DB_LOCK_READERS, DB_LOCK_WRITER_LEN, PF_UNLOCK);
    pf_lock(s.handle, DB_LOCK_GATE, 1, PF_UNLOCK);
    pf_lock(s.handle, reader_byte(), 1, PF_UNLOCK);
    s.read_locks = s.write_locks = 0;
  }
}
