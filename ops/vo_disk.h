// File names and line output of the operations: every operation that takes a file name from a
// formula normalises it here, and text output to files and printers goes through line_out.
// Записать and Считать are dispatched here, with their text forms and line streams; their
// frame-file forms are ops/vo_frame_file.h, their table forms ops/vo_tabtext.cpp, and the
// system operations (Конец, Среда, Каталог, Файлы, Вызвать, СвобПамять) ops/vo_system.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

struct PfStream;

inline constexpr size_t DISK_NAME_MAX = 75;       // characters kept of a name given
inline constexpr size_t DISK_SCRATCH_SIZE = 5120;  // names, composed pieces, file copies

struct DiskCtx {
  // The normalised name; callers also compose pieces for line_out_buffer here and copy
  // files through it, so a caller opens its file before it reuses the buffer.
  uint8_t scratch[DISK_SCRATCH_SIZE];
  bool page_mode;   // the last name normalised was exactly "PRN": page prompts
  bool plain_file;  // the last name normalised is no printer device
  bool print_on;    // lines are written in page mode; on at the start of each job
  PfStream* out;    // the text stream the caller opened for line_out
  // The line streams of Записать and Считать, which stay open across formula runs.
  PfStream* line_output;  // null when closed
  PfStream* line_input;   // null when closed
  int32_t lines_read;     // lines read from line_input since it was opened or moved back
  int line_input_ahead;   // the character read ahead of its next line, DISK_NOTHING_AHEAD
};
extern DiskCtx disk_ctx;
// A fresh run: no stream (open line streams are closed), plain file, print_on set.
void disk_reset();

// Normalises a name into disk_ctx.scratch and returns it: Cyrillic letters become Latin, other
// characters a DOS name cannot hold become '_', the last component becomes 8.3, ".VRL" is added
// without an extension when add_ext is set; printer names are recognised. With k != 0 the
// value-stack slot at top + k (the name argument) is released once the name is copied.
uint8_t* file_normalize_name(const uint8_t* name, bool add_ext, int16_t k);

// Writes one piece of text to disk_ctx.out under the page-mode and printer rules; a failed
// write raises 10324, ESC at the page prompt raises 1.
void line_out(const uint8_t* text);
void line_out_buffer();  // line_out of disk_ctx.scratch
// Every job that writes through line_out starts here: the stream it opened becomes the output,
// and printing is on, whatever a page prompt of an earlier job was answered.
void line_out_start(PfStream* out);
// Writes a file through a text stream given to body: appended to, or replaced as a whole, so
// that a write that fails half-way leaves the old file as it was. A file that cannot be made
// raises cannot_create, one whose bytes may not all have reached it 10324.
void disk_write_text_file(const uint8_t* path, bool append, int32_t cannot_create,
                          const std::function<void(PfStream*)>& body);

struct TextObject;
struct CellRange;

// Installs Записать (48), Считать (152) and the system operations in the operation table;
// start-up calls it once.
void vo_disk_init();

// A plain text file read line by line into text (cleared first): lines of at most 255
// characters (a longer one gives several), one trailing line feed dropped; the cursor ends on
// the first line.
void text_read_file(TextObject* text, PfStream* stream);
// A text written through line_out (a job of its own): each line's indent as blanks, its text
// with the attribute escapes, a line end. The text's cursor stays where it is.
void text_write_file(TextObject* text, PfStream* stream);

inline constexpr int DISK_NOTHING_AHEAD = -2;
// Reads a line of at most max characters into buf (NUL-terminated, max + 1 bytes) and drops
// its line feed; a longer line gives several, and one of exactly max characters ends at its
// line feed. *ahead keeps a character read ahead (DISK_NOTHING_AHEAD when none). False at the
// end of the stream.
bool disk_read_line(PfStream* stream, int* ahead, uint8_t* buf, size_t max);

// НайтиСтр (s) of the string operations: pushes the next line of the line input stream that
// holds s (its indent as blanks, then its text), or ПУСТО, when no later line holds it, with
// the stream left where it was. 26512 when the stream is closed.
void line_input_find(const uint8_t* s);

// A range as a table text file through line_out (a job of its own), clipped to the table's
// stored cells; and a table text file read into the table from the range's first cell, each
// number combined with the cell's by the operation (0 replace, 1 add, 2 multiply, -1 old
// minus new, -2 new minus old, any other keeps the old number).
void tbl_range_write_text(const CellRange& range, PfStream* stream);
void tbl_range_read_text(const CellRange& range, PfStream* stream, int16_t operation);

// Installs the system operations; vo_disk_init calls it.
void vo_system_init();
