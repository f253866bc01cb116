// VS_MAIN: start-up, from the free-memory count and the options to the main loop: the splash
// screens, the keyboard driver, the shell and the file arguments read by the start formula,
// СисСтарт. The program's main calls vs_main_run once the layers' init functions have run.
#pragma once
#include <cstdint>

#include "kernel/vs_run.h"

// What start-up reaches in the database, filled by the database layer's init.
struct VsStartHooks {
  void (*network_ready)(int16_t network_process, bool db_trace);  // after the -N check
};
extern VsStartHooks vs_hooks;

// The floating-point library's error hook: raises 112 when given an exception record. The
// mathematical built-ins check their results themselves, so nothing calls it on Linux.
void math_error_handler(const void* exception_record);

// Runs a formula kept outside the heap (size bytes) with cell base 0 and drops the one value
// it leaves.
void exec_formula_drop(const uint8_t* formula, uint32_t size);

// The build's part of the start screen (start_screen_title), CP866: the line of the title box
// that names the environment (50 characters, the box's width) and the notice below the box
// (6 packed lines of 70 characters; null for none). vorrun keeps the runtime's, vordev sets
// its own before start-up.
struct StartScreenTitle {
  const uint8_t* environment_line;
  const uint8_t* notice;
};
extern const StartScreenTitle START_SCREEN_RUNTIME;
extern StartScreenTitle start_screen_title;

// The start-up screens: the logo on the full-screen window, then the title box with the
// loading line over it. lines is a packed list of count NUL-terminated lines.
void splash_print_lines(int16_t row, int16_t col, const uint8_t* lines, int count);
void splash_show_logo();
void splash_show_title();

// Start-up from the free-memory count to main_loop; the layers' init functions have run. The
// program ends through exit_to_dos only.
[[noreturn]] void vs_main_run(int argc, char** argv);
// The loading part of start-up: the shell (detached into a tree of its own, or the
// missing-shell question), then each file argument in order, each read by the start formula;
// an error is reported (restoring empty) and skips the remaining files.
struct InterpState;
void vs_load_files(int argc, char** argv, const InterpState& empty);
// The missing-shell question: SHIFT-ENTER goes on without a shell (status line on, no
// closing pause); any other key leaves with code 1.
void vs_missing_shell();
