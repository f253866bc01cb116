// What the whole run shares: the options of the command line, the run-time flags of start-up
// and the handlers, start-up's count of free DOS memory and the normal way out. Start-up
// (vs_main) fills them; the screen (adapter, fonts, mono attributes), the graphics driver
// loader, the keyboard, the message lines, frames, pictures and the frame file read them.
#pragma once
#include <cstdint>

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
struct VsRunState {
  bool break_prompt_on;    // the Ctrl-Break question is asked only while set
  bool wait_indicator_on;  // "ЖДИ" once the frame files are loaded
  bool status_line_on;     // status line 2 wanted
};

extern VsOptions vs_options;
extern VsRunState vs_state;
extern const uint8_t* shell_base_name;
// The environment kind that Статус (0, 0) reports: 0 in the runtime, 1 in the tool
// environment, whose program sets it before start-up.
extern uint8_t environment_kind;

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
// 16-byte header, each taken while counting and all given back after. Sets free_memory_total
// (the heap's figures build on it).
uint32_t vs_measure_free_memory();

// The normal way out: the one exit routine, whose closers put the screen back into text mode
// after the final dump.
[[noreturn]] void exit_to_dos(int code);
