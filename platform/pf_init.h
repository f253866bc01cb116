// Start of every program: settings, drives, clock, memory pool, signals, key source, dumps.
#pragma once
#include <cstdint>

// Also turns the command line into CP866 in place (see pf_args_to_cp866): programs read their
// arguments, DOS names among them, as CP866 like every other text.
void pf_init(int argc, char** argv);

// Linux hands the arguments over in UTF-8: argv[1..argc-1] become CP866 in place, a character
// CP866 lacks becoming '?'; VOR_CHARSET=cp866 keeps them as they are.
void pf_args_to_cp866(int argc, char** argv);

// The size VOR_MEMORY asks for: decimal bytes, or KiB with a "K" suffix; default 640 KiB.
// False when the text is no such size or lies outside 16 bytes .. 1 MiB.
bool pf_memory_setting(const char* text, uint32_t* bytes);
