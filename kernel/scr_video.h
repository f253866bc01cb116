// SCR_VIDEO: the lowest layer of the screen. The display adapter in use, text and graphics
// mode, the screen fonts of the eight slots, and the output of characters, blank runs and
// inverted runs at the output position inside the clipping rectangle, straight into video
// memory. The window layer (scr_win.h), start-up, the status line, pictures and the
// keyboard driver call in; the Hercules cell drawing lives in scr_herc.cpp.
#pragma once
#include <cstdint>

// Adapter codes. Code 2 (a second Hercules kind, BIOS mode 7 only) is never detected nor
// forced; its row keeps the tables indexed by code.
enum : int16_t { SCR_MDA = 0, SCR_HERCULES = 1, SCR_HERCULES_2 = 2, SCR_CGA = 3, SCR_EGA = 4,
                 SCR_VGA = 5 };
inline constexpr int SCR_ADAPTERS = 6;

struct AdapterRow {
  uint16_t text_segment;
  uint16_t graphics_segment;
  uint16_t char_height;         // pixel rows of a character cell in graphics
  uint16_t graphics_row_bytes;  // address distance of two text rows in graphics memory
  uint16_t wait_retrace;        // every text-mode access waits for a horizontal retrace
};
extern const AdapterRow AdapterTable[SCR_ADAPTERS];
// Font file name patterns; the blank (fourth character) becomes the slot digit.
extern const char* const scr_font_pattern[SCR_ADAPTERS];

inline constexpr int SCR_FONT_SLOTS = 8;
inline constexpr int SCR_BUILTIN_HEIGHT = 14;
inline constexpr int SCR_FONT_STORE = 256 * 19;  // room for the tallest glyphs

// The one screen record of the program.
struct ScreenState {
  int16_t graphics_mode;     // 1 while the adapter's graphics mode is on
  // The mode the next screen refresh is to show (Экран sets it); the refresh toggles the
  // mode while the two differ. scr_init sets it to the mode it chose.
  int16_t graphics_screen_requested;
  int16_t display_adapter;   // -1 until the first scr_init
  // Copied from the adapter's AdapterTable row when the fonts are loaded.
  uint16_t text_segment, graphics_segment, char_height, graphics_row_bytes, wait_retrace;
  uint16_t video_segment;    // the text segment in text mode, the graphics one in graphics
  uint16_t row_bytes;        // 160 in text mode, graphics_row_bytes in graphics
  int16_t out_col;           // column of the next cell
  uint16_t out_row_offset;   // row x row bytes of the output row
  int16_t out_row;           // the output row itself, for the character record
  int16_t clip_top, clip_bottom, clip_left, clip_right;  // absolute rows and columns
  uint8_t attribute;         // text: attribute byte; EGA/VGA graphics: fg bits 0-3, bg 4-7
  uint8_t underline;         // 8 while underlining, else 0
  uint8_t font_slot;         // 0..7
  const uint8_t* current_font;
  const uint8_t* font_table[SCR_FONT_SLOTS];
  uint8_t* font_block[SCR_FONT_SLOTS];  // heap blocks of the slots that have one
  bool fonts_loaded;         // fonts are loaded once per run
  bool fonts_all_loaded;     // the first loading found every enabled slot's file
  uint8_t font_store[SCR_FONT_STORE];  // the built-in font, slot 0's file (and the CGA's slot 1)
};
extern ScreenState scr_state;

// Services of other layers the screen calls; unset, each does nothing or passes through.
struct ScrHooks {
  // The keyboard driver's dRec: the code to write for a character in text mode.
  uint8_t (*display_recode)(uint8_t code);
  // Pictures recompute their scale for the window just defined or restored (graphics only).
  void (*picture_rescale)();
};
extern ScrHooks scr_hooks;

// Tests and start-up: a fresh screen record (adapter unknown, built-in font in every slot,
// clip the whole screen, attribute 07h) and a fresh current window.
void scr_reset();

int16_t scr_detect_adapter();    // never 2
int16_t scr_detect_hercules();   // 1 for a Hercules card, 0 for a plain MDA
// First call: fixes the adapter (forced, else detected; above 5 taken as 5) and loads the
// fonts. Then sets text mode or, when wanted and the adapter has one, graphics mode. Returns
// 1 when every enabled slot's font file loaded.
int16_t scr_init(int16_t graphics_wanted);
int16_t scr_load_fonts();
void scr_set_mode(int16_t graphics);
void scr_toggle_graphics();      // nothing on the MDA; hides the cursor
void scr_ega_write_mode(uint8_t mode);
void scr_ega_reset();            // write mode 0, full bit mask
void scr_goto(int16_t row, int16_t col);
void scr_put_char(uint8_t code);
void scr_put_string(const uint8_t* text);  // FFh escapes: slot, underline, literal FFh
void scr_clear_run(int16_t n);
void scr_invert_run(int16_t n);
void scr_shift_left(int16_t col, int16_t n);
void scr_shift_right(int16_t col, int16_t n);
void scr_vga_scroll_down(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t n);
void scr_vga_scroll_up(int16_t top, int16_t bottom, int16_t left, int16_t right, int16_t n);
// Start-up: scr_init, then the graphics driver for the adapter in use.
void disp_set_adapter(int16_t graphics_wanted);

// The attribute byte a cell gets in text mode: (attribute OR underline) XOR font slot. The
// character record of the graphics modes keeps the same byte.
uint8_t scr_cell_attr();

// ---- Hercules graphics (scr_herc.cpp) ------------------------------------------------------
// Cells are 9 pixels wide and 14 lines high on the 720x348 page at B000h.
uint16_t scr_herc_row_start(int row);       // offset of the row's first pixel line
uint16_t scr_herc_next_line(uint16_t offset);
void scr_herc_put_char(int row, int col, const uint8_t* glyph, uint8_t code, bool underline);
void scr_herc_clear_cell(int row, int col);
void scr_herc_invert_cell(int row, int col);
// One text row up (direction < 0) or down (>= 0), the vacated row cleared.
void scr_herc_scroll_rows(int16_t top, int16_t left, int16_t rows, int16_t cols, int16_t direction);
// Cells sideways by |n| (right for n > 0), the vacated cells cleared; |n| > cols counts as cols.
void scr_herc_move_block(int16_t top, int16_t left, int16_t rows, int16_t cols, int16_t n);
