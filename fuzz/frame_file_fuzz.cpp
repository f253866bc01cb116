// libFuzzer target for the frame file reader: the input is a file that Считать reads into the
// root container, from a fresh interpreter, heap, handle table and frame tree. A raised error
// is a refusal; then the root must hold no new child. The tables of a tree that reads are
// recalculated (their cell formulas come from the file), and the tree must then write and read
// back again to the same tree. A crash, a sanitizer report or a broken round trip is a fault.
//
// No action of a frame read runs here (the read events are left out), so no key is ever read;
// a table holding a cell formula that waits for the user is not recalculated.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_kernel.h"
#include "fuzz/fuzz_scratch.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_frame_file.h"
#include "ops/vo_tbl.h"
#include "platform/pf_clock.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"

namespace {

void fuzz_setup() {
  fuzz_scratch_init("frame_file_fuzz", "C:\\");
  PfDateTime at{};
  at.year = 2026;
  at.month = 12;
  at.day = 27;
  pf_clock_set_virtual(at);
  vo_tbl_init();
}

int child_count(FrameRecord* p) {
  int n = 0;
  for (FrameRecord* c = frame_first_child(p); c; c = c->next) n++;
  return n;
}

// Deleting a tree runs its clearing actions: the ones a file brought are dropped first.
void drop_actions(FrameRecord* f) {
  while (f->actions) frame_delete_action(f, f->actions->number);
  if (frame_is_container(f->type))
    for (FrameRecord* c = frame_first_child(f); c; c = c->next) drop_actions(c);
}

const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

bool table_waits_for_user(const TableHeader* t) {
  for (int16_t r = 0; r < t->rows; r++)
    for (int16_t c = 0; c < t->cols; c++) {
      const uint8_t* f = t->row_table[r][c].formula;
      if (f && f[0] == VT_FORMULA && fuzz_waits_for_user(f, f + mem_block_size(f), false)) return true;
    }
  return false;
}

// Every table of the tree recalculated as the table editor does, under a trap; an error is a
// refusal of that table, after which the interpreter goes back to where it was.
void recalc_tables(FrameRecord* f) {
  if (f->type == VT_RANGE && f->content.table && !table_waits_for_user(f->content.table)) {
    TableHeader* t = f->content.table;
    InterpState saved = interp_save();
    ErrorCode e = err_catch([&] {
      tbl_recalc_range(t, 0, 0, static_cast<int16_t>(t->rows - 1), static_cast<int16_t>(t->cols - 1), true);
      stack_drop(1);
    });
    if (e) err_report(ERR_SILENT, saved);
    frame_set_scope(frame_state.root_frame);
  }
  if (frame_is_container(f->type))
    for (FrameRecord* c = frame_first_child(f); c; c = c->next) recalc_tables(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  if (fuzz_scratch.empty()) fuzz_setup();
  fuzz_fresh_state();
  tbl_view_reset();
  FrameRecord* root = nullptr;
  if (err_catch([&] {
        fuzz_make_frames();
        root = frame_state.root_frame;
      }))
    return 0;
  fuzz_scratch_put("in.vrl", data, size);
  int before = child_count(root);
  FrameRecord* f = nullptr;
  ErrorCode e = err_catch([&] { f = frame_file_read(u8("in.vrl"), root, false); });
  if (e != 0) {
    if (child_count(root) != before) abort();  // a refused file left a frame behind
    return 0;
  }
  if (!f) abort();  // the file is there
  recalc_tables(f);
  // What reads writes, and reads back as what was written.
  ErrorCode w = err_catch([&] { frame_file_write(u8("out.vrl"), f); });
  if (w == 0) {
    FrameRecord* again = nullptr;
    ErrorCode r = err_catch([&] { again = frame_file_read(u8("out.vrl"), root, false); });
    if (r != 0 || !again) abort();
    ErrorCode w2 = err_catch([&] { frame_file_write(u8("out2.vrl"), again); });
    // The time words may differ; the virtual clock stands still, so they do not.
    if (w2 != 0 || fuzz_scratch_get("out.vrl") != fuzz_scratch_get("out2.vrl")) abort();
    drop_actions(again);
    err_catch([&] { frame_delete(again); });
  } else if (err_message_number(w) != 7) {
    abort();  // only memory may fail a write of what was read
  }
  drop_actions(f);
  err_catch([&] { frame_delete(f); });
  return 0;
}
