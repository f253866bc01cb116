// The repair utility's variants of the database engine: how the engine is set up in the
// utility (areas always writable, first-fit allocation, no network, no trace, its heap and
// checks) and the walk over every live record (link) of an area, which only the utility has.
#pragma once
#include <cstdint>

#include "db/vm_rec.h"

inline constexpr int DBVAR_POOL_MIN = 4;
inline constexpr int DBVAR_POOL_MAX = 30;

// Sets the engine's variants; the program calls it once before the pool is made.
void dbvar_init();
// Opens an area read-write denying every other process; the engine's result byte.
uint8_t dbvar_area_open(const uint8_t* name, const uint8_t* password);
// The next live link of an area after ref (0: the first after the header), or 0 after the
// last. A data block whose directory the engine refuses stops the walk with its error: the
// physical check mends such blocks first.
RecordRef area_next_link(int area, RecordRef ref);
