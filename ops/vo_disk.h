// File names and line output of the operations: every operation that takes a file name from a
// formula normalises it here, and text output to files and printers goes through line_out.
// Записать and Считать are dispatched here; their frame-file forms are ops/vo_frame_file.h.
#pragma once
#include <cstddef>
#include <cstdint>

struct PfStream;

inline constexpr size_t DISK_NAME_MAX = 75;       // characters kept of a name given
inline constexpr size_t DISK_SCRATCH_SIZE = 5120;  // names, composed pieces, file copies

struct DiskCtx {
  // The normalised name; callers also compose pieces for line_out_buffer here and copy
  // files through it, so a caller opens its file before it reuses the buffer.
  uint8_t scratch[DISK_SCRATCH_SIZE];
  bool page_mode;   // the last name normalised was exactly "PRN": page prompts
  bool plain_file;  // the last name normalised is no printer device
  bool print_on;    // lines are written in page mode; lives for the whole run
  PfStream* out;    // the text stream the caller opened for line_out
};
extern DiskCtx disk_ctx;
void disk_reset();  // a fresh run: no stream, plain file, print_on set

// Normalises a name into disk_ctx.scratch and returns it: Cyrillic letters become Latin, other
// characters a DOS name cannot hold become '_', the last component becomes 8.3, ".VRL" is added
// without an extension when add_ext is set; printer names are recognised. With k != 0 the
// value-stack slot at top + k (the name argument) is released once the name is copied.
uint8_t* file_normalize_name(const uint8_t* name, bool add_ext, int16_t k);

// Writes one piece of text to disk_ctx.out under the page-mode and printer rules; a failed
// write raises 10324, ESC at the page prompt raises 1.
void line_out(const uint8_t* text);
void line_out_buffer();  // line_out of disk_ctx.scratch

struct TextObject;

// Installs Записать (48) and Считать (152) in the operation table; start-up calls it once.
void vo_disk_init();

// A plain text file read line by line into text (cleared first): lines of at most 255
// characters (a longer one gives several), one trailing line feed dropped; the cursor ends on
// the first line.
void text_read_file(TextObject* text, PfStream* stream);
