// Shared by the fuzz targets that run formulas: a fresh interpreter, heap, handle table, frame
// tree and key source for every input, the root container with a frame of each simple kind,
// and the test for items that wait for the user (no key source is set up to answer them).
#pragma once
#include <cstdint>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keys.h"
#include "platform/pf_mem.h"

inline void fuzz_fresh_state() {
  pf_mem_init(512 * 1024);
  mem_reset();
  err_reset();
  err_hooks = ErrHooks{};
  ctrl_reset();
  ctrl_hooks = CtrlHooks{};
  bc_handles_reset();
  frame_state_reset();
  txt_state_reset();
  pf_keys_reset();
}

// The root container start-up leaves as the current one and the scope, with a frame of each
// simple kind in it so that names in the code find something.
inline void fuzz_make_frames() {
  FrameRecord* root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
  frame_state.root_frame = root;
  frame_state.current_container = root;
  frame_set_scope(root);
  frame_create(root, VT_NUMBER, "A"_cp, 0, 0, 0, 1, 10, 7);
  frame_create(root, VT_STRING, "B"_cp, 0, 1, 0, 1, 10, 7);
  frame_create(root, VT_FRAME, "C"_cp, 0, 2, 0, 5, 20, 7);
}

// True when an item from the first code byte up to end (or the end item, when stop_at_end) waits
// for the user: a Повтор (a loop that never ends is what Ctrl-Break is for), a Трассировка (the
// trace on the message lines reads a key after each item) or an Исполнить (it runs the
// interactive loop). No key source is set up here.
inline bool fuzz_waits_for_user(const uint8_t* f, const uint8_t* end, bool stop_at_end) {
  for (const uint8_t* p = f + 1; p && p < end && !(stop_at_end && *p == BC_END);
       p = formula_next_item(p, end))
    if (*p == OP_POVTOR || *p == OP_TRASSIROVKA || *p == OP_ISPOLNIT) return true;
  return false;
}

// Runs a formula block under a trap, then takes back what it left: its value on a normal end,
// the interpreter state saved before it after an error.
inline void fuzz_run_formula(uint8_t* f, const InterpState& saved) {
  ErrorCode code = err_catch([&] {
    exec_set_formula(f);
    exec_formula();
  });
  err_catch([&] {
    if (code == 0) {
      if (ctrl.stack_top > saved.stack_top)
        stack_drop(static_cast<int16_t>(ctrl.stack_top - saved.stack_top));
    } else {
      err_report(ERR_SILENT, saved);
    }
  });
}
