// vorrun: the runtime program. Starts the platform, then each layer's init, which fills the
// hooks through which the layers below reach it, and hands over to the start-up of VS_MAIN,
// which ends in the main loop. The program leaves only through the exit routine.
#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_main.h"
#include "kernel/vs_pic.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"
#include "ops/vo_pic.h"
#include "ops/vo_tbl.h"
#include "platform/pf_init.h"
#include "platform/pf_term.h"

int main(int argc, char** argv) {
  pf_init(argc, argv);
  pf_frontend_init();
  kbd_init();
  disp_init();
  frame_draw_init();
  db_engine_init();
  db_set_init();
  vo_format_init();
  vo_frm_init();
  vo_tbl_init();
  vo_disk_init();
  pic_init();
  vo_pic_init();
  vs_main_run(argc, argv);
}
