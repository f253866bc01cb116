// Formula objects: freeing a compiled formula with the heap strings of its double-quoted
// literals, or a formula text. Called by frames, actions, table cells and the frame file.
// (The compiler and the printer of this module come with the formula language's editor.)
#include "kernel/vs_comp.h"

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_keyword.h"

void formula_free_strings(uint8_t* f) {
  const uint8_t* end = f + mem_block_size(f);
  for (uint8_t* item = f + 1; item < end && *item != BC_END;) {
    size_t n = bc_item_length(item, end);
    if (n == 0) return;  // broken code: nothing further can be told apart from data
    if (*item == BC_HEAP_STRING) {
      uint32_t handle = bc_get_u32(item + 1);
      uint8_t* s = bc_handle_string(handle);
      if (!s) return;  // the compilation stopped here
      bc_handle_release(handle);
      bc_put_u32(item + 1, 0);
      mem_free(s);
    }
    item += n;
  }
}

void formula_free(void* value) {
  if (!value) return;
  auto p = static_cast<uint8_t*>(value);
  if (p[0] == TXT_KIND) {
    txt_free(static_cast<TextObject*>(value));
  } else if (p[0] == VT_FORMULA) {
    formula_free_strings(p);
    mem_free(p);
  } else {
    err_assert(false, "VS_COMP", 160);
  }
}
