// VM_COMM: the repair utility's common routines: CP866 upper case, the heap calls the engine
// is bound to, and the file search along the DOS search path (the screen fonts are found so).
#pragma once
#include <cstdint>

inline constexpr int DBCOM_PATH_MAX = 100;

uint8_t dbcom_upcase_char(uint8_t ch);
void dbcom_upcase_string(uint8_t* s);
void* dbcom_alloc(uint32_t n);   // raises 7 on shortage
void dbcom_free(void* p);        // internal check VM_COMM 10 that p is not null
// The found file (as given, else along the search path), upper-cased, in the one path buffer;
// with make_absolute in full DOS form ("C:\DIR\NAME.EXT", 11006 when that passes 99
// characters). Null when there is none.
const uint8_t* dbcom_find_on_path(const uint8_t* name, bool make_absolute);
int dbcom_open_on_path(const uint8_t* name, int mode);  // handle, or -1

struct DbComState {
  uint8_t path[DBCOM_PATH_MAX + 1];  // the last search's result
};
extern DbComState dbcom_state;
