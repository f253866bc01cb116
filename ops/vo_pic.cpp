// Picture operations of formulas: Рисунок, Нарисовать and График. The picture language and
// its interpreter are the kernel's (kernel/vs_pic); charts are application code, which
// График only calls. Installed by vo_pic_init.
#include "ops/vo_pic.h"

#include "kernel/er.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_optab.h"
#include "kernel/vs_pic.h"
#include "platform/pf_cp866.h"

namespace {

constexpr ErrorCode PIC_ERR_NO_CHART_FRAME = 21118;  // no frame "График", or a container without one

StackSlot& arg_slot(int i) { return ctrl.value_stack[ctrl.stack_top + 1 + i]; }

// The first of count arguments as a text or a picture (the others integers), taken without
// raising unless must.
bool take_picture(int must, int count) {
  if (count == 1) return args_take(0, 1, VT_TEXT) || args_take(must, 1, VT_PICTURE);
  return args_take(0, 2, VT_TEXT, VT_INTEGER) || args_take(must, 2, VT_PICTURE, VT_INTEGER);
}

// The picture argument becomes the result in its own slot, owned as the argument was: an owned
// text (a string turned into a text) goes with it instead of being freed under the result.
void keep_as_picture() {
  arg_slot(0).type = VT_PICTURE;
  ctrl.stack_top++;
}

void op_picture() {
  take_picture(1, 1);
  keep_as_picture();
}

void op_draw() {
  FrameRecord* c = frame_state.current_container;
  if (args_take(0, 1, VT_INTEGER)) {
    frame_draw(c);
    pic_draw_cursor(ctrl.argument_area[0].integer != 0);
    stack_push_empty();
    return;
  }
  if (take_picture(0, 1)) {
    frame_draw(c);
    pic_draw(arg_text(ctrl.argument_area[0]), false, true);
    keep_as_picture();
    return;
  }
  take_picture(1, 2);
  frame_draw(c);
  int result = pic_draw(arg_text(ctrl.argument_area[0]), false, false);
  stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 1));
  stack_push_integer(static_cast<int16_t>(result));
}

// The application's chart frame, called as a function with График's own arguments.
void op_chart() {
  int16_t n = args_count();
  if (n < 0 || n > ctrl.stack_top) err_raise(18415);  // broken code: fewer values than arguments
  FrameRecord* f = frame_find("График"_cp);
  err_require(f != nullptr, PIC_ERR_NO_CHART_FRAME);
  while (frame_is_container(f->type)) {
    f = frame_find_child(f, f->name);
    err_require(f != nullptr, PIC_ERR_NO_CHART_FRAME);
  }
  // The frame goes below the arguments: one slot more, which the stack must have.
  err_require(ctrl.stack_top < STACK_VALUES_MAX, 18108);
  for (int16_t k = ctrl.stack_top; k > ctrl.stack_top - n; k--) ctrl.value_stack[k + 1] = ctrl.value_stack[k];
  StackSlot& callee = ctrl.value_stack[ctrl.stack_top - n + 1];
  callee = StackSlot{};
  callee.type = VT_FRAME;
  callee.value.pointer = f;
  ctrl.stack_top++;
  exec_call_frame(n);
}

}  // namespace

void vo_pic_init() {
  exec_register(OP_RISUNOK, op_picture);
  exec_register(OP_NARISOVAT, op_draw);
  exec_register(OP_GRAFIK, op_chart);
}
