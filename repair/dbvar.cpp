// The engine in the repair utility: its settings, the area open and the link walk that the
// marking, sweeping and rebuilding passes use.
#include "repair/dbvar.h"

#include "kernel/hp.h"
#include "platform/pf_file.h"
#include "repair/vm_comm.h"
#include "repair/vm_er.h"

namespace {
// The error of a block that lies past the end of the file (the walk's end).
constexpr ErrorCode BLOCK_PAST_END = 31478;
}  // namespace

void dbvar_init() {
  db_engine.network_process = -1;
  db_engine.trace = false;
  db_engine.open_always_writable = true;
  db_engine.alloc_first_fit = true;
  db_engine.alloc = dbcom_alloc;
  db_engine.free = dbcom_free;
  db_engine.raw_alloc = mem_raw_alloc;
  db_engine.raw_free = mem_raw_free;
}

uint8_t dbvar_area_open(const uint8_t* name, const uint8_t* password) {
  return db_area_open(name, password, PF_O_RDWR);
}

RecordRef area_next_link(int area, RecordRef ref) {
  uint32_t block = ref ? db_ref_block(ref) : 1;
  int slot = ref ? db_ref_slot(ref) + 1 : 2;
  for (; block < DB_BLOCK_LIMIT; block++, slot = 1) {
    if (block % DB_MAP_SPAN == 0) continue;  // space maps hold no records
    BlockBuffer* b = nullptr;
    ErrorCode code = dberr_catch([&] { b = db_blk_get(area, static_cast<uint16_t>(block), false); });
    if (code == BLOCK_PAST_END) return 0;
    if (code) dberr_raise(code);
    int best = 0;
    for (int i = 1, n = db_dir_count(b->data); i <= n; i++) {
      int id = db_dir_id(b->data, i);
      if (id != 0 && id >= slot && (best == 0 || id < best)) best = id;
    }
    if (best) return db_ref_make(static_cast<uint16_t>(block), static_cast<uint8_t>(area),
                                 static_cast<uint8_t>(best));
  }
  return 0;
}
