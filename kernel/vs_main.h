// VS_MAIN: the options of the command line, the free-memory count of start-up, the way out
// (exit_to_dos) and the Ctrl-Break and critical-error handlers. main of the runtime, the
// database (network_process, db_trace), the screen (adapter, fonts) and the keyboard
// driver loader read the options here.
#pragma once
#include <cstdint>

#include "platform/pf_file.h"

inline constexpr int VS_FONT_SLOTS = 8;

// What the command line sets. The texts point into the argument vector, which lives as long
// as the process.
struct VsOptions {
  const uint8_t* shell_file_name;   // -B; else shell_base_name ("KORVEL", the tool build "KOR")
  int16_t forced_adapter;           // -M 0, -H 1, -C 3, -E 4, -V 5; -1 detect
  bool font_slot_enabled[VS_FONT_SLOTS];  // -Fd+ / -Fd-; 0..3 on, 4..7 off; slot 0 fixed
  bool run_start_frame;             // -I clears it
  // -K: the keyboard driver file, null when none is to be loaded. The name is kept whole
  // however long it is: the old 70-character field cut longer names off, and the loader
  // then looked for a file nobody named. A name that is no file is reported by the loader
  // like a missing driver.
  const uint8_t* keyboard_driver_file;
  bool russian_layout_switching;    // -K with an empty name turns the F9 toggle off
  int16_t network_process;          // -N: 1..255 as read; 256 for anything else; -1 absent
  bool no_graphics_driver;          // -R
  bool splash_on;                   // -S clears it
  bool db_trace;                    // -T
  bool mono_attributes;             // -W
};

// Run-time flags of start-up and the handlers.
struct VsMainState {
  bool break_prompt_on;    // the Ctrl-Break question is asked only while set
  bool wait_indicator_on;  // "ЖДИ" once the frame files are loaded
  bool status_line_on;     // status line 2 wanted
};

extern VsOptions vs_options;
extern VsMainState vs_state;
extern const uint8_t* shell_base_name;

// Options as they stand before the command line is read.
void vs_options_defaults(VsOptions* o, const uint8_t* shell_base);
// Reads every argument that begins with '-', in order, wherever it stands among the file
// names: the letter after '-' upper-cased through the keyboard driver; unknown letters are
// passed over without a message.
void vs_read_options(int argc, char** argv, VsOptions* o);
// The file-name arguments in command-line order: the index of the first argument after
// `after` that is not an option, argc when there is none (start with after = 0).
int vs_next_file_arg(int argc, char** argv, int after);

// Start-up's count of free DOS memory: up to ten times the largest free block with its
// 16-byte header, each taken while counting and all given back after. Sets free_memory_total.
uint32_t vs_measure_free_memory();

// Screen and keyboard services the handlers need, set when those layers are linked in.
// Unset, the questions are calls into layers not built yet; the others do what they would
// do with nothing to act on (no macro playing, no trace, text mode already).
struct VsUiHooks {
  void (*beep)();
  void (*show_message)(const uint8_t* text);  // message line (row 0)
  void (*show_hint)(const uint8_t* text);     // hint line (row 1)
  void (*restore_messages)();                 // the message lines as they were
  int16_t (*inp_key)();                       // the keyboard driver's InpKey: a KeyCode
  void (*stop_macros)();                      // every playing macro level
  void (*flush_keys)();                       // empties the keyboard buffer
  void (*trace_off)();                        // trace mode 0, no trace frame
  void (*video_text_mode)();                  // BIOS video mode 3
};
extern VsUiHooks vs_ui_hooks;

// The normal way out: text video mode, then the one exit routine.
[[noreturn]] void exit_to_dos(int code);
// Ctrl-Break, run at the poll points when a break is pending: returns to go on; SHIFT-DEL
// leaves through exit_to_dos(1); PLUS or ESC stops the computation (error 1).
void break_handler();
// DOS critical errors (pf_set_critical_hook): ENTER retries (raises 21 while
// path_file_exists tests a file, so that the test repeats itself), ESC raises 1.
PfCritAnswer critical_error_handler(const PfCritical& what);

// What start-up reaches in the layers above the kernel, filled by the program's main.
struct VsStartHooks {
  void (*network_ready)(int16_t network_process, bool db_trace);  // after the -N check
  void (*force_status_redraw)();  // the status line is applied again at the next refresh
  void (*refresh_screen)(int16_t full);
};
extern VsStartHooks vs_hooks;

// The floating-point library's error hook: raises 112 when given an exception record. The
// mathematical built-ins check their results themselves, so nothing calls it on Linux yet.
void math_error_handler(const void* exception_record);

// Runs a formula kept outside the heap (size bytes) with cell base 0 and drops the one value
// it leaves.
void exec_formula_drop(const uint8_t* formula, uint32_t size);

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
