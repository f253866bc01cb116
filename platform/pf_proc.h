// Starting other programs as DOS EXEC did: found by name without extension, lower-cased, along
// VOR_PATH, beside the system's programs, then along the Linux PATH; started with posix_spawn and
// an argv list (never a shell). The terminal is given back to them while they run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The parameter text split as DOS programs' start-up code did: on blanks and tabs, double
// quotes grouping (the quotes removed).
std::vector<std::string> pf_split_params(const uint8_t* params);
// Full Linux path of a program, or "" when not found.
std::string pf_find_program(const char* dos_name);
// Runs it and waits: its exit code, or -1 when it cannot start.
int pf_run_program(const char* dos_name, const uint8_t* params);
// Directory of the running executable (where the system's programs and Z: live).
std::string pf_program_dir();
// Hooks the screen layer sets so that a started program gets a normal terminal.
void pf_set_terminal_hooks(void (*suspend)(), void (*resume)());

// The DOS environment: the process's environment in CP866, in which PATH is the DOS search
// path (VOR_PATH, "Z:\" when unset), so that the file search, the program search and the
// programs started all see what an application sets. The value of a variable, false when it
// is not set.
bool pf_env_get(const uint8_t* name, std::string& value);
// Puts "NAME=value" into the environment (its own copy); "NAME=" removes NAME. False for an
// entry without a name or '='.
bool pf_env_put(const uint8_t* entry);
