// Formula objects: a compiled formula is one heap block (the byte 10, the bytecode, 00) that
// owns the heap strings of its double-quoted literals. Frames, cells and actions free them here.
#pragma once
#include <cstdint>

// Frees the heap string of every 0xD7 item of the formula f (a heap block), walking the items
// to the end item; stops at the first 0xD7 item without a string, or where the code is broken.
void formula_free_strings(uint8_t* f);
// Frees a formula (its strings and its block) or a formula text (with its lines); null does
// nothing; anything else fails the internal check VS_COMP 160.
void formula_free(void* value);
