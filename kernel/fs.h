// File search: a file read by name is looked for as given, then in each directory of the DOS
// search path (VOR_PATH, default "Z:\"). The file test copes with critical errors by retrying.
#pragma once
#include <cstdint>

struct PfStream;

inline constexpr int PATH_RESULT_MAX = 100;
// The found file's name, upper-cased, in the shared result buffer (overwritten by the next
// search), or null. With make_absolute the name is in full DOS form ("C:\DIR\NAME.EXT");
// 17012 when that form passes 99 characters.
uint8_t* path_search(const uint8_t* name, bool make_absolute);
PfStream* path_fopen_text(const uint8_t* name);   // "rt" on the found file, or null
int path_open(const uint8_t* name, int mode);      // handle on the found file, or -1
bool path_file_exists(const uint8_t* name);        // an existing regular file
extern bool path_test_running;                     // the critical-error handler reads it

// The file test under path_file_exists (pf_stat: an existing regular file). Tests put in one
// that meets a critical error; null restores the real one.
using PathFileTest = bool (*)(const uint8_t* dos_name);
void path_bind_file_test(PathFileTest test);
