// Pictures: the screen interpreter of the picture language (G-code) that draws a picture
// through the graphics driver into the current window, the picture viewer (the key loop of a
// picture frame, with its cross-hair and rubber bands) and Мышь. Frame drawing and table
// cells call pic_draw; main_loop calls pic_view; Нарисовать, Указать and the window layer
// (through scr_hooks.picture_rescale) call in.
#pragma once
#include <cstdint>

#include "platform/pf_keycode.h"

struct TextObject;
struct FrameRecord;

// The drawing state: the current point (picture coordinates) and what the driver draws with.
struct PictureState {
  int16_t x, y;
  uint8_t font;          // screen font slot 0..3
  uint16_t line_style;   // FFFFh solid
  uint8_t write_mode;    // 0 replace, 3 exclusive-or
  uint8_t g;
  uint8_t pattern;       // fill pattern 0..7
  uint8_t colour;
  uint8_t fill_colour;
};

// A coordinate window in pixels: the picture's 0..10000 span from (x0, y0) over w, h.
struct PicWindow {
  int32_t x0, y0, w, h;
};

inline constexpr int PIC_STACK_MAX = 10;     // sub-windows and saved states
inline constexpr int PIC_PATTERNS = 8;
inline constexpr int PIC_POLYGON_POINTS = 48;  // and the current point: the driver's 49
inline constexpr int16_t PIC_SPAN = 10000;
inline constexpr int16_t PIC_STEP_MAX = 1024;

// Rubber-band modes of the viewer.
enum : uint8_t { PIC_BAND_NONE = 0, PIC_BAND_LINE = 1, PIC_BAND_TWO_LINES = 2, PIC_BAND_BOX = 3 };

// Everything the pictures keep: the scale of the current window, the window and state stacks,
// the fill patterns, the write mode kept between drawings and the viewer's settings.
struct PicContext {
  int32_t cell_width;         // driver's screen width / 80
  PicWindow clip;             // the current window's clip in pixels
  PicWindow window;           // the coordinate window of the drawing
  PicWindow windows[PIC_STACK_MAX];
  int window_depth;
  PictureState current;
  PictureState defaults;
  PictureState saved[PIC_STACK_MAX];
  int saved_depth;
  uint16_t patterns[PIC_PATTERNS][16];
  uint8_t kept_write_mode;
  // The viewer (the cursor itself lives in the picture frame's scroll fields).
  int16_t step;               // 1..1024
  uint8_t band_mode;
  int16_t anchor_ax, anchor_ay, anchor_bx, anchor_by;
};
extern PicContext pic_state;
void pic_reset();  // tests and start-up: initial patterns, step 1024, no band

// Start-up: the initial patterns and viewer settings, and the window layer's rescale hook.
void pic_init();

// Draws a G-code text (null: prepares the window only) into the current window: 0 drawn or
// nothing to draw, 1 stopped by an error other than 12, 2 stopped by error 12. With
// show_error a failed drawing writes "<ERROR>" at the window's top-left corner.
int pic_draw(const TextObject* text, bool apply_defaults, bool show_error);
// The current window's clip in pixels and the cell width from the driver's information.
void pic_window_scale();
// A picture point in pixels of the current coordinate window; 13 outside 0..10000.
void pic_scale_point(int32_t x, int32_t y, int16_t* px, int16_t* py);
void pic_apply_state(const PictureState& state);
// Shows or hides the graphics cursor at the current container's cursor (graphics mode only).
void pic_draw_cursor(bool on);
// The key loop of a picture frame (the current container); the key it does not use.
KeyCode pic_view();
// The cursor of a picture frame as Указать gives it: x × 10000 + y.
double pic_cursor_position(const FrameRecord* frame);
void opc_mouse();  // Мышь
