// The main loop: the interactive loop, the dispatch of keys to key frames, the ALT-F10 local
// key actions and the two lines of the error report. Start-up enters main_loop; Указать and
// Исполнить nest it; err_report's state part calls err_report_show.
#pragma once
#include <cstdint>

#include "kernel/er.h"
#include "kernel/kb_drv.h"

struct FrameRecord;
struct InterpState;

// The loops and calls of the layers above the kernel, filled by their init functions. Unset,
// each raises error 99905 (the operation that would answer is not part of this build).
struct LoopHooks {
  void (*leave_frame)();                           // Выйти with no arguments
};
extern LoopHooks loop_hooks;

// The interactive loop: returns only when nested (macro depth below its entry depth, or ENTER
// or ESC in silent mode).
void main_loop();
// Acts on ctrl.current_key: ALT-F10, F9, key frames ("{ALL}", "{ВСЕ}" last).
void action_dispatch_key();
// ALT-F10: asks for a special key and edits its local action in the current container.
void action_define_local();
// The display part of the error report: beep, macros stopped, keys flushed, the message
// text and the `Ошибка %d в рамке "%s"%s %s` hint, a key wait. s is the state at the trap
// (its instruction pointer names the failing item).
void err_report_show(ErrorCode code, const InterpState& s);
// The report's hint line into buf (size n): exposed for the tests.
void err_report_hint(ErrorCode code, const InterpState& s, uint8_t* buf, int n);
