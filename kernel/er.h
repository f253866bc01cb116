// Errors and traps: every failure is an ErrorCode (place x 100 + message) raised with
// err_require or err_raise; it unwinds to the newest trap. Kept in 32 bits: the database's own
// codes pass 32767.
#pragma once
#include <cstdint>

using ErrorCode = int32_t;

// The one exception type; traps catch only this.
struct VorError {
  ErrorCode code;
};

inline constexpr int ERR_TRAP_MAX = 30;
inline constexpr ErrorCode ERR_SILENT = 1;        // stops a computation, reported to nobody
inline constexpr ErrorCode ERR_SILENT_MACRO = 99;  // silent, and ends macro playback
// The heap's shortage, "Исчерпана оперативная память", raised alike by what allocates from it.
inline constexpr ErrorCode ERR_NO_MEMORY = 707;
// An operation or service that is not part of this build: place 999, "? Неправильная операция".
inline constexpr ErrorCode ERR_NOT_BUILT = 99905;

struct ErrState {
  int16_t trap_depth;    // index of the newest trap, -1 when none
  ErrorCode last_error;  // code of the last raised error
};
extern ErrState err_state;

// The kernel's texts of messages 0..27 (CP866); 0 and 1 are empty.
inline constexpr int ERR_KERNEL_MESSAGES = 28;
extern const uint8_t* const ErrorMessageTable[ERR_KERNEL_MESSAGES];

// Message text of a code's last two digits (0..27 kernel; 60..90 through the database's
// table once it is registered); empty text for unknown numbers. CP866.
const uint8_t* err_message_text(ErrorCode code);

[[noreturn]] void err_raise(ErrorCode code);
inline int err_require(bool condition, ErrorCode code) {
  if (!condition) err_raise(code);
  return 0;
}
// Internal check: on failure shows "Внутренняя ошибка %s%d." and the advice, writes changed
// database blocks back, waits for a key, redraws and raises 1.
int err_assert_failed(const char* module, int number);
inline int err_assert(bool condition, const char* module, int number) {
  return condition ? 0 : err_assert_failed(module, number);
}
// Sets a trap (909 into the enclosing trap when 30 are set) / removes the newest on the
// normal path (check ER 10 when there is none). Only the trap scopes below call them.
void err_trap_push();
void err_trap_pop();

// A trap as a scope: set on construction (which raises 909 into the enclosing trap when 30
// are set already); whichever way the scope is left, the depth goes back to what it was
// before, so a body that raised through, or left a trap of its own behind, cannot skew it.
struct ErrTrapScope {
  int16_t outer_depth;
  ErrTrapScope() {
    err_trap_push();
    outer_depth = static_cast<int16_t>(err_state.trap_depth - 1);
  }
  ~ErrTrapScope() { err_state.trap_depth = outer_depth; }
  ErrTrapScope(const ErrTrapScope&) = delete;
  ErrTrapScope& operator=(const ErrTrapScope&) = delete;
};

// Runs body under a trap: 0 when it ends normally, else the code that unwound to the trap
// (trap depth restored, last_error holds the code).
template <class F>
ErrorCode err_catch(F&& body) {
  ErrTrapScope trap;
  try {
    body();
  } catch (const VorError& e) {
    return e.code;
  }
  err_trap_pop();
  return 0;
}

// The message number of a code: its last two digits.
inline int err_message_number(ErrorCode code) { return static_cast<int>(code % 100); }

// A call into a part that is not built: writes "not built: NAME" to stderr and raises
// ERR_NOT_BUILT, reported like any error.
[[noreturn]] void err_not_built(const char* name);

// Services of the layers above that errors call on, filled by their init functions; unset,
// each does what it would do with nothing to act on (no window, no areas open).
struct ErrHooks {
  void (*flush_all)();           // db_flush_all
  void (*close_all)();           // db_close_all
  // Shows the internal-check window and waits for a key; unset: the text goes to stderr.
  void (*assert_window)(const uint8_t* line0, const uint8_t* line1, const uint8_t* line2);
  void (*redraw_all)();          // frame_redraw_all
  const uint8_t* (*db_message)(int number);  // texts of messages 60..90
  void (*beep)();                // disp_beep, before the internal-check window
  // The line a program writes to stderr for an error that no trap caught, in place of the
  // kernel's "НЕПЕРЕХВАЧЕННАЯ ОШИБКА" (the repair utility has its own).
  void (*uncaught_report)(ErrorCode code);
};
extern ErrHooks err_hooks;

void err_reset();  // tests: empty trap stack
