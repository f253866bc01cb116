// The layers of vorrun and vordev started in their order; each program's main calls it first.
#include "programs/vor_layers.h"

#include "db/vm_db.h"
#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_pic.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_frm.h"
#include "ops/vo_pic.h"
#include "ops/vo_tbl.h"
#include "platform/pf_init.h"
#include "platform/pf_term.h"

void vor_layers_init(int argc, char** argv) {
  pf_init(argc, argv);
  pf_frontend_init();
  kbd_init();
  disp_init();
  frame_draw_init();
  db_engine_init();
  db_set_init();
  vo_format_init();
  vo_frm_init();
  vm_db_init();
  vo_tbl_init();
  vo_disk_init();
  pic_init();
  vo_pic_init();
}
