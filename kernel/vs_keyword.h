// The formula language's vocabulary (KeywordTable) and the layout of its bytecode: item codes,
// item lengths, little-endian operand access and the handles of double-quoted string items.
// Used by the compiler, the printer, the executor and the frame file reader.
#pragma once
#include <cstddef>
#include <cstdint>

struct KeywordEntry {
  const uint8_t* name;  // CP866, NUL-terminated
  uint8_t opcode;       // 1..184 an operation, 0 a named constant
  uint8_t second;       // operation: 1 when its arguments are lazy (special form); constant: value
};
inline constexpr int KEYWORD_COUNT = 235;
// Sorted by unsigned CP866 bytes; the index of an entry is what a 0xD6 item stores.
extern const KeywordEntry keyword_table[KEYWORD_COUNT];

// Index of the entry named name, or -1 (the compiler's lookup).
int keyword_lookup(const uint8_t* name);
// Index of the entry of an opcode, searched from the end; 0 when none.
int formula_opcode_to_keyword(uint8_t opcode);
// Name of an operation's opcode ("*вып" for 1); null for an opcode without a name.
const uint8_t* keyword_op_name(uint8_t opcode);
bool keyword_is_special_form(uint8_t opcode);

// Item codes of the bytecode.
enum BytecodeItem : uint8_t {
  BC_END = 0x00,
  BC_CALL = 0x01,           // *вып: call of a frame as a function
  BC_OP_LAST = 0xB8,        // operations are 1..184
  BC_OPEN = 0xB9,           // (
  BC_CLOSE = 0xBA,          // )
  BC_LAZY = 0xBB,           // lazy argument start + 16-bit distance to the item ending it
  BC_COMMA = 0xBC,
  BC_SEQ = 0xBD,            // ;
  BC_OR = 0xBE,
  BC_AND = 0xBF,
  BC_NOT = 0xC0,
  BC_EQ = 0xC1,
  BC_NE = 0xC2,
  BC_LE = 0xC3,
  BC_LT = 0xC4,
  BC_GE = 0xC5,
  BC_GT = 0xC6,
  BC_CONCAT = 0xC7,         // &&
  BC_ADD = 0xC8,
  BC_SUB = 0xC9,
  BC_MUL = 0xCA,
  BC_DIV = 0xCB,
  BC_POW = 0xCC,
  BC_NEG = 0xCD,
  BC_PLUS = 0xCE,
  BC_BLANK_AFTER = 0xCF,
  BC_BLANK_BEFORE = 0xD0,
  BC_BREAK_AFTER = 0xD1,    // + indentation byte
  BC_BREAK_BEFORE = 0xD2,   // + indentation byte
  BC_RANGE = 0xD3,          // :
  BC_NUMBER = 0xD4,         // + 8-byte double
  BC_INTEGER = 0xD5,        // + 16-bit signed
  BC_CONSTANT = 0xD6,       // + 16-bit keyword index
  BC_HEAP_STRING = 0xD7,    // + 32-bit string handle
  BC_INLINE_STRING = 0xD8,  // + NUL-terminated string
  BC_EMPTY_ARGS = 0xD9,
  BC_NAME = 0xDA,           // + NUL-terminated name
  BC_MEMBER = 0xDB,         // + NUL-terminated name
  BC_CELL_ABS = 0xDC,       // + row 16, column 16
  BC_CELL_ROW_REL = 0xDD,
  BC_CELL_COL_REL = 0xDE,
  BC_CELL_REL = 0xDF,
  BC_FIRST_UNASSIGNED = 0xE0,
};

// Little-endian operand access; the caller has checked the bounds.
inline uint16_t bc_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t bc_get_i16(const uint8_t* p) { return static_cast<int16_t>(bc_get_u16(p)); }
inline uint32_t bc_get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void bc_put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void bc_put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
double bc_get_f64(const uint8_t* p);
void bc_put_f64(uint8_t* p, double v);

// Length of the item at p (opcode included), reading no byte at or past end; 0 when the item
// does not fit before end (a truncated or corrupt formula).
size_t bc_item_length(const uint8_t* p, const uint8_t* end);
// The item after the one at p (formula_next_item); null when it does not fit before end.
const uint8_t* formula_next_item(const uint8_t* p, const uint8_t* end);

// Double-quoted string items hold a 32-bit handle to the formula's heap copy of the string.
// Handle 0 is no string (a compilation stopped there).
uint32_t bc_handle_new(uint8_t* heap_string);  // registers the string (707 on shortage)
uint8_t* bc_handle_string(uint32_t handle);     // null for 0 or an unknown handle
void bc_handle_release(uint32_t handle);        // forgets the handle; the string stays
// The string of the 0xD7 item at item (opcode included); null when none.
uint8_t* bc_item_heap_string(const uint8_t* item);
// Stores a heap string into the 0xD7 item at item: a new handle, written little-endian.
void bc_item_set_heap_string(uint8_t* item, uint8_t* heap_string);
void bc_handles_reset();  // tests: forget every handle
uint32_t bc_handles_live();
