// The frame tree: frame records, their numbered action lists, the tree's anchors, creation,
// clearing, deletion, the validity check and name lookup. Called by the interpreter, the main
// loop, the frame operations, the frame file, the table and text objects and the database.
#pragma once
#include <cstdint>

#include "kernel/er.h"

struct TextObject;
struct TableHeader;
struct FrameRecord;

// One entry of a frame's action list. Numbers below 30 hold a compiled formula (or the text of
// one that did not compile), 31 a set frame's SetCursor, 32 a field binding kept in the
// pointer's bits (not owned).
struct FrameActionNode {
  int16_t number;
  void* value;
  FrameActionNode* next;
};

// Action numbers: events, group key actions, database values; negative numbers are key codes.
inline constexpr int16_t ACT_OPEN = 1;       // ОТКРЫТИЕ
inline constexpr int16_t ACT_CLOSE = 2;      // ЗАКРЫТИЕ
inline constexpr int16_t ACT_ENTER = 3;      // ВХОД
inline constexpr int16_t ACT_LEAVE = 4;      // ВЫХОД
inline constexpr int16_t ACT_CREATE = 5;     // СОЗДАНИЕ
inline constexpr int16_t ACT_READ = 6;       // СЧИТЫВАНИЕ
inline constexpr int16_t ACT_CLEAR = 7;      // ОЧИСТКА
inline constexpr int16_t ACT_ASSIGN = 8;     // ПРИСВАИВАНИЕ
inline constexpr int16_t ACT_CHOOSE = 10;    // ВЫБОР (ENTER on the frame)
inline constexpr int16_t ACT_KEYS_SPECIAL = 21;  // ФУНКЦИОНАЛЬНЫЕ
inline constexpr int16_t ACT_KEYS_CHAR = 22;     // ЗНАКОВЫЕ
inline constexpr int16_t ACT_KEYS_ALL = 23;      // ВСЕ
inline constexpr int16_t ACT_SET_CURSOR = 31;
inline constexpr int16_t ACT_FIELD_BINDING = 32;

// Flag bits of a frame.
inline constexpr uint8_t FRAME_BORDER = 0x03;      // 0 none, 1 single, 2 double, 3 half-block
inline constexpr uint8_t FRAME_TITLE = 0x04;       // the name is shown as the title
inline constexpr uint8_t FRAME_OPEN = 0x08;        // ОТКРЫТАЯ
inline constexpr uint8_t FRAME_CREATED = 0x10;
inline constexpr uint8_t FRAME_REDRAW = 0x20;
inline constexpr uint8_t FRAME_OWN_WINDOW = 0x40;
inline constexpr uint8_t FRAME_MODIFIED = 0x80;

inline constexpr uint8_t FRAME_TYPE_LIMIT = 13;    // frame types are below this

// What a frame holds, by its type: a container (12) or set frame (9) its current child, a
// number (3) a heap double, a string (4) a heap string, a picture (5) or text (6) a text,
// a formula (10) a compiled formula (its first byte 10) or a text, a table (11) its header.
union FrameContent {
  void* any;
  FrameRecord* child;
  double* number;
  uint8_t* string;
  TextObject* text;
  uint8_t* formula;
  TableHeader* table;
};

struct FrameRecord {
  uint8_t type;            // ValueType code: 2 3 4 5 6 9 10 11 12
  uint8_t flags;           // FRAME_*
  uint8_t display_format;  // DisplayFormat; 0xBF at creation
  uint8_t colour;          // background * 16 + foreground
  uint8_t height;
  uint8_t width;
  int16_t row;             // inside the parent's content
  int16_t column;
  int16_t scroll_v;
  int16_t scroll_h;
  uint8_t* name;           // owned heap copy
  FrameRecord* parent;     // null for the root and for the detached shell
  FrameRecord* next;
  FrameRecord* prev;
  FrameActionNode* actions;
  FrameContent content;    // owned
};

// The anchors of the frame tree.
struct FrameState {
  FrameRecord* root_frame;         // type 12, "ВОРЛАН"
  FrameRecord* shell_frame;        // the dialog shell, a tree of its own
  FrameRecord* current_container;  // the container the user is in
  FrameRecord* selected_frame;     // its selected child
  FrameRecord* scope_frame;        // where name lookup starts (frame_set_scope)
};
extern FrameState frame_state;
// Tests: forget the anchors and the record of live frames (the heap is reset beside it).
void frame_state_reset();

FrameRecord* frame_create(FrameRecord* parent, uint8_t type, const uint8_t* name, uint8_t flags,
                          int16_t row, int16_t column, uint8_t height, uint8_t width,
                          uint8_t colour);
// Clearing, emptying (frame_destroy_content) or deleting a frame takes its whole tree. All three
// refuse (FRAME_ERR_CLEAR_IN_USE) before anything of it goes when the tree holds the current
// container or a function frame whose formula runs; frame_clear_check makes that walk alone.
inline constexpr ErrorCode FRAME_ERR_CLEAR_IN_USE = 1418;
void frame_clear_check(FrameRecord* frame);
void frame_clear(FrameRecord* frame);
void frame_destroy_content(FrameRecord* frame);
void frame_delete(FrameRecord* frame);
bool frame_is_container(uint8_t type);
FrameRecord* frame_first_child(FrameRecord* container);
FrameRecord* frame_find_child(FrameRecord* container, const uint8_t* name);
// Lookup from scope_frame; frame_find_from starts at a given frame.
FrameRecord* frame_find(const uint8_t* name);
FrameRecord* frame_find_from(FrameRecord* scope, const uint8_t* name);
// Raises 1518 (null), 1619 (deleted: not a live frame record) or 1719 (type 13 or more).
void frame_check(const FrameRecord* frame);
bool frame_is_live(const FrameRecord* frame);  // a record frame_create made and no one deleted
// A count that moves on whenever a frame record is deleted: while it stands still, every frame
// that was live is live still.
uint32_t frame_gone_count();
void frame_set_action(FrameRecord* frame, int16_t n, void* value);
void* frame_get_action(const FrameRecord* frame, int16_t n);
void frame_delete_action(FrameRecord* frame, int16_t n);

// --- windows, drawing and the container loop --------------------------------------------------

// Bytes of a value frame's shown text (a field of up to 255 columns and its NUL).
inline constexpr int FORMAT_SHOWN_SIZE = 513;

// Screen rows of the frame area: rows 3..24 with the status line on, 2..24 without.
inline constexpr int16_t FRAME_AREA_COLS = 80;
int16_t frame_area_top();
int16_t frame_area_rows();

// The window of a frame: absolute origin and size of its content, its clip (the intersection
// of its ancestors' clips) and the scroll offsets its children see.
struct FrameWindow {
  int16_t origin_row, origin_col, rows, cols;
  int16_t clip_top, clip_left, clip_bottom, clip_right;  // absolute, inclusive
  int16_t outer_top, outer_left, outer_bottom, outer_right;
  uint16_t flags;   // border and title bits as the window takes them
  bool name_only;   // a closed frame shows as its name: one row, as wide as the name
};

// The extent of a frame inside its parent's content (margins included), in parent-content
// coordinates (scroll offsets applied): top, left, bottom, right inclusive.
struct FrameExtent { int16_t top, left, bottom, right; };

// Drawing state of the frame layer.
struct FrameDrawState {
  int16_t drawn_graphics_mode;   // the video mode as frame_redraw_all last drew it
  bool drawn_status_line;        // the status line state as drawn
  bool pictures_suppressed;      // pictures are not drawn while set
  bool cursor_shown;             // frame_cursor_draw toggles
};
extern FrameDrawState frame_draw_state;
void frame_draw_state_reset();

// Services of the operations layer, filled by its init functions (the formatting pair by
// vo_format_init, enter_frame by vo_frm_init); unset, each raises error 99905 (not part of this
// build).
struct FrameDrawHooks {
  void (*enter_frame)(FrameRecord* frame);                // Войти on a value frame
  // Value formatting (format_number, format_align_field of the operations layer).
  int (*format_number)(uint8_t f, double x, uint8_t* dest, int width);
  int (*format_align_field)(uint8_t a, const uint8_t* text, uint8_t* dest, int width);
};
extern FrameDrawHooks frame_draw_hooks;

bool frame_is_top_window(const FrameRecord* f);  // laid out on the whole frame area
FrameExtent frame_extent(const FrameRecord* f);
FrameWindow frame_window_geometry(const FrameRecord* f);
void frame_draw(FrameRecord* f);
void frame_draw_content(bool top_level, FrameRecord* f);
void frame_draw_clipped(bool top_level, FrameRecord* f, int16_t clip_top, int16_t clip_left,
                        int16_t clip_bottom, int16_t clip_right);
void frame_redraw_area(int16_t top, int16_t left, int16_t bottom, int16_t right);
void frame_redraw_all();
int frame_scroll_to_selected();
bool frame_overlaps(const FrameRecord* a, const FrameRecord* b);
void frame_redraw_changed(bool full, FrameRecord* f, FrameRecord* neighbour);
void frame_refresh_screen(bool force);
void frame_path_text();
FrameRecord* frame_nearest_in_direction(int direction, bool horizontal);
int16_t frame_container_loop();
void frame_cursor_draw();
// Fills err_hooks.redraw_all (start-up).
void frame_draw_init();
