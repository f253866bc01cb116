// libFuzzer target for area files: the input is written as an area in a scratch drive C:,
// opened read-only and walked as far as it goes — every record by reference, the name
// catalogue, the set catalogue, each set's descriptor, its members forwards and backwards
// with their bodies, the sets of its main set, and a container bound to the set whose field
// frames are filled from its members (strings, names, line chains) — each step under a
// trap. A raised error is a refusal; a crash or a sanitizer report is a fault. The engine,
// the heap, the frames and the traps start fresh every run, and the area is closed unwritten.
//
// Input: the area file. Areas with a password open with "PW" (the seeds use it).
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/vm_db.h"
#include "db/vm_ndx.h"
#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "fuzz/fuzz_scratch.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"

namespace {

constexpr int WALK_BLOCKS = 64;   // records by reference: the first blocks of the file
constexpr int WALK_STEPS = 2000;  // entries or members taken from one index or set
constexpr int WALK_SETS = 16;

// Internal checks raise quietly, so that a refused file does not fill the log.
int quiet_check(bool condition, const char*, int number) {
  if (!condition) err_raise(990000 + number);
  return 0;
}

void fresh_engine() {
  pf_mem_init(640 * 1024);
  mem_reset();
  err_reset();
  db_engine_reset();
  db_engine_init();
  db_engine.check = quiet_check;
  db_set_reset();
  db_set_init();
  ctrl_reset();
  frame_state_reset();
  txt_state_reset();
  frame_state.root_frame = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
}

// A container bound to the set, filled from each member in turn (by the cursor and by its
// reference) and cleared past the last; it goes with its field frames afterwards.
void walk_set_frame(RecordRef set) {
  FrameRecord* f = nullptr;
  if (err_catch([&] { f = frame_create(frame_state.root_frame, VT_FRAME, "F"_cp, 0, 0, 0, 10, 40, 7); }))
    return;
  err_catch([&] {
    SetCursor* c = db_setcur_new(set);
    db_frame_bind_set(f, c);
    for (int n = 0; n < WALK_SETS; n++) {
      RecordRef member = db_setcur_current(c);
      if (member) db_frame_fetch(member, c, f);
      if (!db_setcur_next_match(c, 0, nullptr, nullptr, nullptr)) break;
      db_frame_fetch(0, c, f);
    }
    db_frame_fetch(0, c, f);
  });
  err_catch([&] { frame_delete(f); });
}

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The descriptors an index names in its 4-byte data parts.
void walk_index(RecordRef root, std::vector<RecordRef>* sets) {
  uint8_t key[NDX_KEY_MAX + 1], data[4];
  IndexCursor c{};
  int steps = 0;
  err_catch([&] {
    for (int ok = db_ndx_search(NDX_SEEK_FIRST, root, key, sizeof key, data, &c, sizeof data);
         ok && steps < WALK_STEPS; ok = db_ndx_next(&c, key, sizeof key, data, sizeof data)) {
      steps++;
      if (sets && sets->size() < WALK_SETS) sets->push_back(db_get32(data));
    }
  });
  err_catch([&] {
    db_ndx_search(NDX_SEEK_END, root, nullptr, 0, nullptr, &c, sizeof data);
    for (steps = 0; steps < WALK_STEPS && db_ndx_prev(&c, key, sizeof key, data, sizeof data);)
      steps++;
  });
}

void walk_set(RecordRef set) {
  static uint8_t body[65536];
  SetDescriptor d{};
  if (err_catch([&] { db_set_read(set, &d); })) return;
  err_catch([&] { db_set_parent(set); });
  err_catch([&] {
    IndexCursor at{};
    int n = 0;
    for (RecordRef s = db_set_first_of_main(d.main, &at); s && n < WALK_SETS;
         s = db_set_next_of_main(d.main, &at))
      n++;
  });
  SetCursor* c = nullptr;
  if (err_catch([&] { c = db_setcur_new(set); })) return;
  err_catch([&] {
    db_setcur_first(c);
    for (int n = 0; n < WALK_STEPS && db_setcur_current(c); n++) {
      db_setcur_read_body(c, body);
      if (!db_setcur_next_match(c, 0, nullptr, nullptr, nullptr)) break;
    }
  });
  err_catch([&] {
    db_setcur_last(c);
    for (int n = 0; n < WALK_STEPS && db_setcur_current(c); n++) {
      db_setcur_read_body(c, body);
      double number = 0;
      uint8_t text[64];
      db_set_current_key_value(c, &number, text, sizeof text);
      if (!db_setcur_prev_match(c, 0, nullptr, nullptr, nullptr)) break;
    }
  });
  err_catch([&] { db_setcur_free(c); });
  walk_set_frame(set);
}

}  // namespace

// The folder lives only while a run does, so that a process that ends without its exit
// routines (a sanitizer report, a fuzzing job stopped) leaves nothing behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_scratch_init("area_fuzz", nullptr);
  fuzz_scratch_remove();  // made again by each run, gone again after it
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * DB_BLOCK_SIZE) return 0;
  fuzz_scratch_make();
  fuzz_scratch_put("F.DAT", data, size);
  fresh_engine();
  int area = -1;
  err_catch([&] {
    db_blk_pool_create(3, 12);
    db_area_set_max(DB_AREA_MAX);
    uint8_t code = db_area_open(u("F.DAT"), u(""), PF_O_READ);
    if (code == DB_OPEN_BAD_PASSWORD) code = db_area_open(u("F.DAT"), u("PW"), PF_O_READ);
    if (code < DB_AREA_MAX) area = code;
  });
  if (area >= 0) {
    err_catch([&] { db_area_get_kind(area); });
    err_catch([&] { db_area_probe(u("F.DAT")); });
    int blocks = static_cast<int>(size / DB_BLOCK_SIZE);
    for (int b = 1; b < blocks && b < WALK_BLOCKS; b++)
      for (int slot = 1; slot <= DB_SLOT_MAX; slot++)
        err_catch([&] {
          int length = 0;
          db_rec_locate(db_ref_make(static_cast<uint16_t>(b), static_cast<uint8_t>(area),
                                    static_cast<uint8_t>(slot)),
                        false, false, &length);
        });
    std::vector<RecordRef> sets;
    RecordRef names = 0, catalogue = 0;
    err_catch([&] { names = db_area_get_name_root(area); });
    err_catch([&] { catalogue = db_area_get_root(area, 0); });
    if (names) walk_index(names, &sets);
    if (catalogue) walk_index(catalogue, &sets);
    for (RecordRef s : sets) walk_set(s);
    err_catch([&] { db_blk_unpin_all(); });
  }
  db_engine_reset();  // closes the file unwritten
  fuzz_scratch_remove();
  return 0;
}
