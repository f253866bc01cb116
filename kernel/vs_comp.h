// Formulas: the compiler (source text -> FormulaObject), the printer (FormulaObject -> source
// text), the conversions between the two forms of a formula value, and freeing formulas.
// Frames, cells, actions, the key loops, the table editor and the frame file call in here.
#pragma once
#include <cstddef>
#include <cstdint>

struct TextObject;

// Size limits of formulas, a setting of the program: vorrun keeps the runtime's, vordev sets
// the tool environment's at start-up.
struct CompLimits {
  uint16_t code_buffer_limit;  // every emit step needs its write position below it
  uint8_t emit_whole_item;     // 0: only the start of a write is checked (it may pass the
                               // limit by one item); 1: the whole write must end below it
  uint16_t code_end_max;       // no item may end past this offset (0: no such check)
  uint16_t item_count_max;     // items of one formula, the end item not counted
};
inline constexpr CompLimits COMP_LIMITS_RUNTIME = {256, 0, 512, 2559};
inline constexpr CompLimits COMP_LIMITS_TOOL = {5120, 1, 0, 2559};
extern CompLimits comp_limits;
// The longest write of one emit step: an inline string of 255 characters with its NUL.
inline constexpr size_t COMP_WRITE_MAX = 256;
// The code being compiled has room for the limit its setting checks and the longest write
// behind it (the runtime's 512 bytes, the tool environment's 5376), so that no write that
// starts below the limit passes the end; the compile buffer is sized for the larger.
inline constexpr size_t comp_code_room(const CompLimits& l) {
  return l.code_buffer_limit + COMP_WRITE_MAX;
}
inline constexpr size_t COMP_BUFFER_SIZE = comp_code_room(COMP_LIMITS_TOOL);
static_assert(comp_code_room(COMP_LIMITS_RUNTIME) == 512);

// Error codes of the printer: too many items, an item past the end, a printed line longer
// than a text line, a cell reference that lands outside every table.
inline constexpr int32_t PRINT_ERR_ITEMS = 53106;
inline constexpr int32_t PRINT_ERR_ITEM_END = 53206;
inline constexpr int32_t PRINT_ERR_LINE = 53306;
inline constexpr int32_t PRINT_ERR_CELL = 53426;

// --- compiler ------------------------------------------------------------------------------
// Compiles the text for the cell (row, column), both negative for no cell. Returns a new
// formula, or null when the text is empty or has an error: the message is then a line of the
// text beginning "? ", above the faulty line, removed again by the next compilation.
uint8_t* formula_compile(TextObject* text, int row, int column);
// A text is compiled: on success it is freed and the formula returned, otherwise the text
// (holding the error line) comes back. A formula comes back unchanged. Null fails the check
// VS_COMP 180, anything else VS_COMP 190.
void* formula_from_text(void* value, int row, int column);

// Emit steps of the code being compiled; each raises error 6 when the write would pass the
// limits.
void comp_emit_byte(uint8_t b);
void comp_emit_word(uint16_t w);
void comp_emit_double(double v);               // item 0xD4 and the 8 bytes
void comp_emit_string(const uint8_t* s);       // the string inline with its NUL
void comp_emit_heap_string(const uint8_t* s);  // handle of a heap copy owned by the formula

// --- printer -------------------------------------------------------------------------------
// Replaces the content of text by the source of formula f, relative cell references printed
// for the cell (row, column). On an error the text is freed and the error raised again.
void formula_print(const uint8_t* f, TextObject* text, int row, int column);
// A text is given back as it is (*fresh := 0). A formula gives a new text holding its source,
// and is freed when *fresh was set on entry; null gives a new empty text; *fresh is then 1.
// Anything else fails the check VS_COMP 170 and gives nothing.
TextObject* formula_to_text(void* value, int row, int column, uint8_t* fresh);
// One item as text for the error report and the trace (CP866, NUL-terminated), cell
// references printed for the executor's cell base. end bounds the formula.
inline constexpr size_t FORMULA_ITEM_TEXT_SIZE = 260;
void formula_item_to_text(const uint8_t* item, const uint8_t* end, uint8_t* out);

// --- formula objects -----------------------------------------------------------------------
// Frees the heap string of every 0xD7 item of the formula f (a heap block), walking the items
// to the end item; stops at the first 0xD7 item without a string, or where the code is broken.
void formula_free_strings(uint8_t* f);
// The same over code in a buffer: the items from code up to end.
void comp_free_code_strings(uint8_t* code, const uint8_t* end);
// Frees a formula (its strings and its block) or a formula text (with its lines); null does
// nothing; anything else fails the internal check VS_COMP 160.
void formula_free(void* value);
