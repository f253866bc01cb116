// The tool environment build: its settings record, applied over the runtime's by vd_tool_init,
// and the tool form of ОтмФунк, which turns a function frame back into its text. vordev's main
// calls vd_tool_init; everything else of the two programs is the same code.
#include "toolenv/vd_tool.h"

#include "kernel/er.h"
#include "kernel/tx.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_main.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_optab.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"

namespace {

// Where the tool build differs from the runtime's settings (kernel: vs_run, vs_comp, vs_main).
struct VdToolSettings {
  uint8_t environment_kind;             // what Статус (0, 0) gives
  const uint8_t* shell_base_name;       // the dialog shell; the missing-shell message names it
  CompLimits comp_limits;               // code_buffer_limit 5120, no item offset checks
  StartScreenTitle start_screen_title;  // the tool environment's line, no notice
};

const VdToolSettings vd_tool_settings = {
    1,
    "KOR"_cp,
    COMP_LIMITS_TOOL,
    {"│░░и░н░с░т░р░у░м░е░н░т░а░л░ь░н░а░я░░░с░р░е░д░а░░░│"_cp, nullptr},
};

constexpr ErrorCode VD_ERR_CANCEL_TYPE = 5312;  // ОтмФунк of a frame that is no text or function

// ОтмФунк (F): a text frame or a function frame becomes a text frame holding its source, marked
// modified (and for redraw when a compiled formula goes); the frame is the result.
void frm_op_cancel_function() {
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  err_require(f->type == VT_TEXT || f->type == VT_FORMULA, VD_ERR_CANCEL_TYPE);
  bool compiled = f->content.any && *static_cast<const uint8_t*>(f->content.any) == VT_FORMULA;
  // The formula is freed below: not while the executor reads it (as Очистить and Присв refuse).
  err_require(!(compiled && exec_frame_running(f)), FRAME_ERR_CLEAR_IN_USE);
  f->flags |= FRAME_MODIFIED;
  if (compiled) f->flags |= FRAME_REDRAW;
  uint8_t fresh = 1;
  f->content.text = formula_to_text(f->content.any, -1, -1, &fresh);
  f->type = VT_TEXT;
  ctrl.stack_top++;  // the argument's slot, the frame, is the result
}

}  // namespace

void vd_tool_init() {
  const VdToolSettings& s = vd_tool_settings;
  environment_kind = s.environment_kind;
  shell_base_name = s.shell_base_name;
  comp_limits = s.comp_limits;
  start_screen_title = s.start_screen_title;
  exec_register(OP_OTM_FUNK, frm_op_cancel_function);  // ОтмФунк
}
