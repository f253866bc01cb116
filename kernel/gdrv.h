// GDRV: the graphics driver interface. Start-up loads the adapter's driver file once
// (disp_set_adapter); the pictures draw, fill, write picture text and show the graphics cursor
// through one call block. A driver file is checked and accounted, never run: the machine's
// native driver for the adapter is bound in its place.
#pragma once
#include <cstdint>

#include "platform/pf_gdrv.h"

// The block a driver is called with: word 0 opcode, word 1 count (points or text bytes),
// words 2..99 arguments, into which the driver writes its results.
struct GraphicsDriverBlock {
  uint16_t word[PF_GDRV_BLOCK_WORDS];
};
static_assert(sizeof(GraphicsDriverBlock) == 200, "the call block is 200 bytes");

inline constexpr int GDRV_MAX_POINTS = 49;   // point pairs that fit into the 98 argument words
inline constexpr int GDRV_MAX_TEXT = 196;    // text bytes that fit
inline constexpr int GDRV_INFO_BYTES = 26;

// The opcodes the program sends.
enum GraphicsDriverOpcodes : uint16_t {
  GDRV_OP_INIT = 0,          // w2 = 1, 0: initialise; w2 = FFh: information block
  GDRV_OP_WRITE_MODE = 4,    // 1, mode: set; 0: get into w3
  GDRV_OP_COLOUR = 5,        // 1, colour
  GDRV_OP_MOVE = 6,          // 1, x, y
  GDRV_OP_LINE_TO = 7,       // x, y
  GDRV_OP_POLYLINE = 8,      // count pairs x, y
  GDRV_OP_POLYGON = 9,       // count pairs x, y, filled inside
  GDRV_OP_RECTANGLE = 10,    // x1, y1, x2, y2
  GDRV_OP_BAR = 11,          // x1, y1, x2, y2, filled inside
  GDRV_OP_FILL = 12,         // x, y: the area around the point
  GDRV_OP_FILL_COLOUR = 13,  // 1, colour
  GDRV_OP_LINE_STYLE = 14,   // 1, style, 1
  GDRV_OP_FILL_PATTERN = 15, // 16 pattern words, 1, 1
  GDRV_OP_G = 16,            // 1, value
  GDRV_OP_TEXT = 17,         // count text bytes
  GDRV_OP_FONT = 18,         // glyph offset, segment, character height, 0
  GDRV_OP_ARC = 19,          // 0 arc / 1 sector, cx, cy, rx, ry, a1, a2 (, fill style)
  GDRV_OP_PIXEL = 35,        // x, y
  GDRV_OP_CURSOR = 36,       // 1 show / 2 hide; 0, x, y: move
};

// Driver files by adapter code; the MDA (0) never gets one.
inline constexpr int GDRV_ADAPTERS = 6;
extern const uint8_t* const gdrv_file_names[GDRV_ADAPTERS];

struct GdrvState {
  GraphicsDriverBlock block;
  PfGdrvEntry entry;     // gdrv_null until a driver is loaded
  uint16_t segment;      // DOS block holding the driver file, 0 when none
  int16_t loaded_code;   // adapter code of the loaded driver, 0 when none
};
extern GdrvState gdrv_state;

// Loads the adapter's driver (codes 1..5): the adapter code when one was loaded, else 0.
int16_t gdrv_load(int16_t adapter_code);
bool gdrv_loaded();
void gdrv_null(uint16_t* block);  // the stand-in: returns at once, the block unchanged
// Tests: a driver entry bound as if loaded for that code (the recording driver), or the
// null driver with nothing loaded. Neither touches DOS memory.
void gdrv_bind(PfGdrvEntry entry, int16_t code);
void gdrv_reset();

void gdrv_init();
void gdrv_info(uint8_t* buffer26);
void gdrv_set_write_mode(int16_t mode);
int16_t gdrv_get_write_mode();
void gdrv_set_colour(int16_t colour);
void gdrv_move_to(int16_t x, int16_t y);
void gdrv_line_to(int16_t x, int16_t y);
// points: count pairs x, y (at most 49 are sent)
void gdrv_polygon(int count, const int16_t* points, bool filled);
void gdrv_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool filled);
void gdrv_fill(int16_t x, int16_t y);
void gdrv_set_fill_colour(int16_t colour);
void gdrv_set_line_style(uint16_t style);
void gdrv_set_fill_pattern(const uint16_t* words16);
void gdrv_set_g(int16_t value);
void gdrv_text(const uint8_t* text);  // NUL-terminated; at most 196 bytes are sent
void gdrv_char(uint8_t c);
// glyphs: 256 glyphs of height rows, in DOS memory or in the program's data (the static font
// store, which is then made the data segment of the far address)
void gdrv_set_font(const uint8_t* glyphs, int16_t height);
void gdrv_arc(int16_t cx, int16_t cy, int16_t rx, int16_t ry, int16_t a1, int16_t a2);
void gdrv_sector(int16_t cx, int16_t cy, int16_t rx, int16_t ry, int16_t a1, int16_t a2, int16_t fill_style);
void gdrv_point(int16_t x, int16_t y);
void gdrv_cursor(bool on);
void gdrv_cursor_at(int16_t x, int16_t y);
