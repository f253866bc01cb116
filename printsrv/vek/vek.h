// The state of one vek run and the calls between its modules: the translator (trn), the
// G-code reader (gcr), the display-list writer (dlist), stroke fonts (vfont), the temporary
// stacks (tstack) and the colour reassignment file (recolor). Tests and the fuzz target start
// each case from a fresh VekContext and call trn_main in-process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "printsrv/common/vmsg.h"

enum : int16_t { VEK_EPS9 = 0, VEK_EPS24 = 1, VEK_LJ2 = 2 };

// A stack of fixed-size records in a temporary file, so that V and Y nest without a limit.
struct RecordStack {
  long count;          // records on the stack (a V pushes two)
  int16_t record_size;
  bool empty;          // the last pop found the stack empty
  int file;            // handle, -1 when not created
  long top;            // byte offset of the stack's end
  std::string name;    // DOS name of the temporary file
};

// Lines of DOS editors stopped at 255 characters; pictures written by programs may be longer
// and are read whole up to this bound.
inline constexpr int GCR_LINE_MAX = 4095;
inline constexpr int GCR_TOKEN_MAX = 19;

struct GcodeReader {
  int16_t flags;                      // bit 0 no file, bit 1 no first line
  uint8_t line[GCR_LINE_MAX + 1];     // the current line as read, NUL-terminated
  int length;
  int position;                       // offset of the next unread token
  int16_t line_number;
  bool first_token;
  bool ended;                         // end of the text reached (it stays reached)
  int file;                           // picture file handle, -1 when none
  uint8_t buf[4096];                  // read-ahead of the picture file
  int buf_len, buf_pos;
  bool pushed;
  uint8_t push_back[GCR_TOKEN_MAX + 1];
  uint8_t command_text[GCR_TOKEN_MAX + 1];
};

struct DlistWriter {
  int file;                   // the new "prg.run" being written, -1 when none
  long base;                  // file offset of pending[0]
  std::vector<uint8_t> pending;
};

struct StrokeFontState {
  int16_t selected;           // font number, -1 none
  bool has_data;              // the file of the selected font was read
  bool bad;                   // its tables do not fit the file
  uint16_t count;             // characters in the font
  uint8_t first;              // code of the first character
  uint16_t data_offset;       // of the strokes, from offset 128
  std::vector<uint8_t> image; // the whole file
  std::string path;           // DOS name of the file found
  bool standard_found;        // one of the fonts 0..3 was selected at start
};

struct VekContext {
  // Conversion settings.
  int16_t printer, quality, landscape, background, dialog, foreground;
  float sx, sy;                        // dots per picture unit (the selected table entry)
  int16_t origin_x, origin_y;
  int16_t win_x1, win_y1, win_x2, win_y2;
  float char_sx, char_sy;
  std::string font_stem;
  int16_t cur_x, cur_y;                // current point in dots, before the landscape turn
  int16_t page_x1, page_y1, page_x2, page_y2;  // header rectangle, turned in landscape
  // Translator state.
  uint8_t token[GCR_TOKEN_MAX + 1];    // the last argument token read
  int16_t val_b, val_c, val_g, val_q, val_s, val_x;
  bool have_picture;
  std::string picture;                 // the name of the picture file being translated
  bool delete_output;                  // remove "prg.run" on the way out
  GcodeReader reader;
  DlistWriter dlist;
  StrokeFontState font;
  RecordStack window_stack, state_stack;
  // Where keys and Ctrl-Break come from; null: never asked (tests, fuzzing).
  uint16_t (*key_peek)();
  uint16_t (*key_read)();
  bool (*break_poll)();
};

void vek_context_init(VekContext& vk);

// Little-endian words of the display list and of the stack records.
inline void vek_put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
inline int16_t vek_get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// ---- trn: process, options, translation ---------------------------------------------------
int trn_main(VekContext& vk, int argc, char** argv);  // the whole run; returns the exit code
void trn_init_stacks(VekContext& vk);
void trn_free_stacks(VekContext& vk);
// Closes the files and removes the stacks (and "prg.run" when the run asked for it); safe to
// call again, so the exit routine can call it for a run that the key source ended.
void trn_release(VekContext& vk);
// The whole display list: written beside "prg.run", which it replaces only when the pass ends
// well, so that a failed pass leaves the list of the last good one as it was.
void trn_write_display_list(VekContext& vk, int argc, char** argv);
// Options, header and first font, into the display list being written.
void trn_create_display_list(VekContext& vk, int argc, char** argv);
int trn_find_option(int argc, char** argv, uint8_t letter);
void trn_parse_options(VekContext& vk, int argc, char** argv);
void trn_parse_int_pair(const char* text, long* a, long* b);
void trn_parse_float_pair(const char* text, double* a, double* b);
void trn_landscape_rect(VekContext& vk);
void trn_landscape_point(const VekContext& vk, int16_t x, int16_t y, int16_t* ox, int16_t* oy);
void trn_translate_loop(VekContext& vk);
int trn_command_opcode(int ch);
int16_t trn_angle_correct(int a);
[[noreturn]] void trn_on_break(VekContext& vk);
// Numbers of the picture text: reals to dots saturate; integer words wrap as 16-bit ints did.
int16_t trn_sat16(double v);
int16_t trn_int16_of(const uint8_t* text);
// A write to the named file failed: exit code 17 on a full disk, else 13.
[[noreturn]] void vek_write_failed(const char* name, int dos_error);

// ---- gcr: the G-code reader ---------------------------------------------------------------
enum : int { GCR_END = -1 };
void gcr_reset(GcodeReader& rd);
int gcr_open(GcodeReader& rd, const char* dos_name);
void gcr_close(GcodeReader& rd);
bool gcr_read_line(GcodeReader& rd);
bool gcr_next_token(GcodeReader& rd, uint8_t* dest);
int gcr_take_text(GcodeReader& rd, int n, uint8_t* dest);
int gcr_next_command(GcodeReader& rd);

// ---- dlist: the display-list writer -------------------------------------------------------
void dlist_attach(VekContext& vk, int handle);  // writes go to the handle from offset 0
void dlist_word(VekContext& vk, int16_t w);
long dlist_tell(const VekContext& vk);
void dlist_seek(VekContext& vk, long pos);
void dlist_patch_word(VekContext& vk, long pos, int16_t w);
void dlist_write_header(VekContext& vk);
void dlist_flush(VekContext& vk);
void dlist_detach(VekContext& vk);  // forgets the handle and what is pending

// ---- vfont: stroke fonts ------------------------------------------------------------------
bool vfont_find_file(const VekContext& vk, int n, std::string& dos_name);
int vfont_select(VekContext& vk, int n);
void vfont_load_first(VekContext& vk);
void vfont_close(VekContext& vk);
int vfont_width(const VekContext& vk, uint8_t ch);
int vfont_emit_glyph(VekContext& vk, int16_t pen_x, int16_t pen_y, uint8_t ch, bool as_lines);
void vfont_emit_text(VekContext& vk, int16_t x, int16_t y, int16_t dir, int16_t just, int n,
                     const uint8_t* text);
void vfont_char_scales(VekContext& vk, double a, double b);

// ---- tstack: temporary record stacks ------------------------------------------------------
void tstack_create(RecordStack& st, int16_t record_size);
void tstack_push(RecordStack& st, const uint8_t* data, int length);
void tstack_pop(RecordStack& st, uint8_t* data, int length);
void tstack_remove(RecordStack& st);

// ---- recolor: the colour reassignment file ------------------------------------------------
struct PfStream;
void recolor_read_file(VekContext& vk, PfStream* s);
