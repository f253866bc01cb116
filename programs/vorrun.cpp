// vorrun: the runtime program. Starts the platform and every layer's services, wires the
// layers' hooks to one another and hands over to the start-up of VS_MAIN, which ends in the
// main loop. The program leaves only through the exit routine.
#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "kernel/kb_mac.h"
#include "kernel/vo_ctrl.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_main.h"
#include "kernel/vs_pic.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"
#include "ops/vo_pic.h"
#include "platform/pf_init.h"
#include "platform/pf_term.h"

namespace {
void refresh(int16_t full) { frame_refresh_screen(full != 0); }

// A key frame is called as a function of the key.
void call_key_frame(FrameRecord* f, KeyCode key) {
  stack_push_frame(f);
  stack_push_integer(key);
  exec_call_frame(1);
}

void force_status_redraw() { frame_draw_state.drawn_status_line = !vs_state.status_line_on; }

void wire_layers() {
  loop_hooks.refresh_screen = refresh;
  loop_hooks.container_loop = frame_container_loop;
  loop_hooks.call_key_frame = call_key_frame;
  vs_hooks.force_status_redraw = force_status_redraw;
  vs_hooks.refresh_screen = refresh;
  vo_ctrl_hooks.main_loop = main_loop;
}
}  // namespace

int main(int argc, char** argv) {
  pf_init(argc, argv);
  pf_frontend_init();
  kbd_init();
  disp_init();
  loop_init();
  frame_draw_init();
  db_engine_init();
  db_set_init();
  vo_format_init();
  vo_frm_init();
  vo_disk_init();
  pic_init();
  vo_pic_init();
  wire_layers();
  vs_main_run(argc, argv);
}
