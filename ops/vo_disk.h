// File names and line output of the operations: every operation that takes a file name from a
// formula normalises it here, and text output to files and printers goes through line_out.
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

// --- frame files ---------------------------------------------------------------------------

struct FrameRecord;
struct TextObject;

// Installs Записать (48) and Считать (152) in the operation table; start-up calls it once.
void vo_disk_init();

// Writes the frame file of frame (with everything below it) at path, a name already
// normalised. A plain file is written beside its old version under a temporary name and
// renamed over it once complete, so a failed write leaves the old file; printer devices are
// written directly. Raises 11120 (cannot create, or the file is read-only), 14624/14724/14824
// (disk full). The frame and all below it are no longer modified afterwards.
void frame_file_write(const uint8_t* path, FrameRecord* frame);

// Reads the frame file at path (normalised; found in the current directory, then along the
// search path) into a new child of parent, after the parent's current child. Returns the new
// frame, or null when no file is found. A file that is no frame file becomes a text frame
// named display_name (the name as the user gave it; path when null). With memory_result an
// error of message 7 gives FRAME_READ_NO_MEMORY instead of being raised. A failure leaves the
// parent's children as they were. The read events (СЧИТЫВАНИЕ) are not run here: see
// frame_send_read_event.
inline FrameRecord* const FRAME_READ_NO_MEMORY = reinterpret_cast<FrameRecord*>(-1);
FrameRecord* frame_file_read(const uint8_t* path, FrameRecord* parent, bool memory_result,
                             const uint8_t* display_name = nullptr);

// Runs action 6 (СЧИТЫВАНИЕ) of frame, then of every frame below it, parents before children,
// with the Ctrl-Break question held off.
void frame_send_read_event(FrameRecord* frame);

// A plain text file read line by line into text (cleared first): lines of at most 255
// characters (a longer one gives several), one trailing line feed dropped; the cursor ends on
// the first line.
void text_read_file(TextObject* text, PfStream* stream);
