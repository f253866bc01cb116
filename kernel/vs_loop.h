// VS_CTRL (main loop part): the interactive loop, the dispatch of keys to key frames, the
// ALT-F10 local key actions and the two lines of the error report. main enters main_loop;
// Указать and Исполнить nest it; err_report's state part calls err_report_show.
#pragma once
#include <cstdint>

#include "kernel/er.h"
#include "kernel/kb_drv.h"

struct FrameRecord;
struct InterpState;

// The frame layers' loops and calls, filled by the modules that own them when they are
// linked (their init functions or vorrun's start-up). Unset: a seam, except where nothing can
// exist yet to act on (refresh with nothing drawn).
struct LoopHooks {
  void (*refresh_screen)(int16_t full);            // frame_refresh_screen
  KeyCode (*container_loop)();                     // frame_container_loop (types 9, 12)
  KeyCode (*table_edit)();                         // tbl_edit on the current container
  // exec_call_frame of the key frame with the key as its one argument (trace kind 2): pushes
  // the frame's value, which the dispatcher releases.
  void (*call_key_frame)(FrameRecord* frame, KeyCode key);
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
// err_report calls the display part through this pointer, which loop_init sets (null: the
// report's lines are a seam, as in programs and tests that link no message lines).
extern void (*err_report_display)(ErrorCode code, const InterpState& s);
// Start-up: sets err_report_display.
void loop_init();
// The report's hint line into buf (size n): exposed for the tests.
void err_report_hint(ErrorCode code, const InterpState& s, uint8_t* buf, int n);
