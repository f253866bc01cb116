// Frame operations of formulas: creating, deleting, clearing, finding and reordering frames,
// moving along the frame tree, entering, leaving, selecting and pointing at frames, assigning
// values, frame attributes, opening, closing and adjusting frames. The interpreter reaches
// them through the operation table; the container loop and the main loop call frm_op_enter
// and frm_op_leave directly.
#pragma once
#include <cstdint>

struct FrameRecord;
struct SetCursor;

// Installs the handlers in the operation table; vorrun's start-up calls it once.
void vo_frm_init();

// True when the frame lies off the active path (the chain of current children that leads from
// the root to current_container).
bool frm_off_active_path(const FrameRecord* frame);
// Marks a frame for redraw (a table frame also for a full table redraw).
void frm_mark_redraw(FrameRecord* frame);

// Войти and Выйти as operations: the frame to enter is on the value stack with the argument
// count of the current level set to 1; Выйти takes none. Each leaves its result on the stack.
void frm_op_enter();
void frm_op_leave();

// Services of the frame operations that tests fill, and the one the database fills.
struct FrmHooks {
  // The pause between the pictures of the opening and closing animations: by default a short
  // wait while a terminal shows the screen, nothing otherwise; tests look at the screen there.
  void (*animation_pause)();
  // Binds a frame to the set of the cursor, which it takes over (the database operations'
  // db_frame_bind_set, filled by vm_db_init); unset, Присв of a set raises 99905.
  void (*bind_set)(FrameRecord* frame, SetCursor* cursor);
};
extern FrmHooks frm_hooks;
void frm_hooks_reset();  // the default pause
