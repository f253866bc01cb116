// libFuzzer target for stored formula bytecode, the code frame files bring in: the input,
// as it is, becomes a formula block in the heap and runs under a trap from a fresh
// interpreter, heap, handle table and frame tree. A raised error is a refusal; a crash or a
// sanitizer report is a fault.
//
// Only the kernel's own operations are installed; the code runs decoded (vs_decode.h). Code holding an item that waits for the
// user is passed over (a Повтор: a loop that never ends is what Ctrl-Break is for; a
// Трассировка: the trace reads a key after each item); no key source is set up to answer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_kernel.h"
#include "kernel/vs_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096 || fuzz_waits_for_user(data, data + size, false)) return 0;
  fuzz_fresh_state();
  // Short code too runs in the decoded loop, which the item-by-item one takes over from
  // wherever the code does not hold together.
  exec_decode.short_too = true;
  InterpState saved{};
  uint8_t* f = nullptr;
  ErrorCode setup = err_catch([&] {
    fuzz_make_frames();
    // The block's logical size is even: the pad byte is part of what the executor may read.
    uint32_t n = static_cast<uint32_t>((size + 1) & ~static_cast<size_t>(1));
    f = static_cast<uint8_t*>(mem_alloc(n));
    std::memset(f, 0, n);
    std::memcpy(f, data, size);
    saved = interp_save();
  });
  if (setup) return 0;
  fuzz_run_formula(f, saved);
  // The heap goes with the next fuzz_fresh_state; string handles the code made go with it.
  return 0;
}
