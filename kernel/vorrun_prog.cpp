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
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"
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

void network_ready(int16_t process, bool trace) {
  db_engine.network_process = process;
  db_engine.trace = trace;
}

void force_status_redraw() { frame_draw_state.drawn_status_line = !vs_state.status_line_on; }

// After a reported error no lock stays held and no block stays pinned; the database layer has
// the entry points, the kernel reaches them through its hooks.
void release_locks() { db_lock_release_all(); }
void unpin_all() { db_blk_unpin_all(); }

void wire_layers() {
  if (!ctrl_hooks.db_release_locks) ctrl_hooks.db_release_locks = release_locks;
  if (!ctrl_hooks.db_unpin_all) ctrl_hooks.db_unpin_all = unpin_all;
  loop_hooks.refresh_screen = refresh;
  loop_hooks.container_loop = frame_container_loop;
  loop_hooks.call_key_frame = call_key_frame;
  vs_hooks.network_ready = network_ready;
  vs_hooks.force_status_redraw = force_status_redraw;
  vs_hooks.refresh_screen = refresh;
  vo_ctrl_hooks.main_loop = main_loop;
  // Frames show their values in the formats of the operations layer.
  frame_draw_hooks.format_number = format_number;
  frame_draw_hooks.format_align_field = format_align_field;
  ctrl_hooks.parse_number = format_parse_number;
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
  vo_frm_init();
  vo_disk_init();
  wire_layers();
  vs_main_run(argc, argv);
}
