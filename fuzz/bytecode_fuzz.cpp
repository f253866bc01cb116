// libFuzzer target for stored formula bytecode, the code frame files bring in: the input,
// as it is, becomes a formula block in the heap and runs under a trap from a fresh
// interpreter, heap, handle table and frame tree. A raised error is a refusal; a crash or a
// sanitizer report is a fault.
//
// Only the kernel's own operations are installed, so no key is ever read. Code holding a
// Повтор item is passed over: a loop that never ends is what the user's Ctrl-Break is for,
// and no key source is set up here to give one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keys.h"
#include "platform/pf_mem.h"

namespace {

constexpr uint8_t OP_REPEAT = 108;

// Walks the items from the first code byte; true when one of them is a Повтор.
bool has_loop(const uint8_t* f, size_t n) {
  const uint8_t* end = f + n;
  for (const uint8_t* p = f + 1; p && p < end; p = formula_next_item(p, end))
    if (*p == OP_REPEAT) return true;
  return false;
}

void fresh_state() {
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

// The root container start-up leaves as the current one and the scope, with a frame of
// each simple kind in it so that names in the code find something.
void make_frames() {
  FrameRecord* root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
  frame_state.root_frame = root;
  frame_state.current_container = root;
  frame_set_scope(root);
  frame_create(root, VT_NUMBER, "A"_cp, 0, 0, 0, 1, 10, 7);
  frame_create(root, VT_STRING, "B"_cp, 0, 1, 0, 1, 10, 7);
  frame_create(root, VT_FRAME, "C"_cp, 0, 2, 0, 5, 20, 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096 || has_loop(data, size)) return 0;
  fresh_state();
  InterpState saved{};
  uint8_t* f = nullptr;
  ErrorCode setup = err_catch([&] {
    make_frames();
    // The block's logical size is even: the pad byte is part of what the executor may read.
    uint32_t n = static_cast<uint32_t>((size + 1) & ~static_cast<size_t>(1));
    f = static_cast<uint8_t*>(mem_alloc(n));
    std::memset(f, 0, n);
    std::memcpy(f, data, size);
    saved = interp_save();
  });
  if (setup) return 0;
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
  // The heap goes with the next fresh_state; string handles the code made go with it.
  return 0;
}
