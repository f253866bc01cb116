// The print server's messages and vek's usage text, shared by vek, vekband and vekspool: the
// fourteen messages in both languages, the dialog mode that decides whether they are shown,
// and the way out with an exit code. Every pass reports its failures through here.
#pragma once
#include <cstddef>
#include <cstdint>

// Thrown by srvmsg_show (and by the passes for their other ways out) so that a pass ends by
// returning its exit code to main instead of leaving the process from deep inside.
struct SrvExit {
  int code;
};

// Ctrl-Break aborts a pass after its clean-up with this code, so that a caller running the
// three passes never takes an aborted pass for a finished one.
inline constexpr int SRV_EXIT_BREAK = 130;

enum : int {
  SRVMSG_NONE = 0, SRVMSG_UNKNOWN_OPTION = 1, SRVMSG_BAD_FORMAT = 2, SRVMSG_NO_FILE = 3,
  SRVMSG_UNKNOWN_COMMAND = 4, SRVMSG_BAD_VALUE = 5, SRVMSG_BAD_PRINTER = 6,
  SRVMSG_PRINTER_ERROR = 7, SRVMSG_FONT_ERROR = 8, SRVMSG_NO_SYMBOL = 9,
  SRVMSG_COORDINATES = 10, SRVMSG_NO_MEMORY = 11, SRVMSG_DISK_FULL = 12, SRVMSG_NO_GCODE = 13,
  SRVMSG_COUNT = 14,
};

// What a failed pass says on stderr: one line, the program's name and the note in the language
// of the messages (Russian in dialog mode 1, else English), whatever the dialog mode, since in
// mode 0 nothing else tells the user why the pass ended. The arguments follow the comment.
enum SrvNote : int {
  SRVNOTE_CANNOT_CREATE,     // file, reason
  SRVNOTE_CANNOT_OPEN,       // file, reason
  SRVNOTE_CANNOT_READ,       // file, reason
  SRVNOTE_CANNOT_WRITE,      // file, reason
  SRVNOTE_CANNOT_REPLACE,    // file, reason: the new file could not take the old one's place
  SRVNOTE_UNKNOWN_OPTION,    // argument
  SRVNOTE_BAD_PAIR,          // the option's text after its letter
  SRVNOTE_NO_PICTURE,        // -
  SRVNOTE_NO_GCODE,          // file
  SRVNOTE_UNKNOWN_COMMAND,   // file, line (int), command
  SRVNOTE_BAD_WINDOW,        // file, line (int), command
  SRVNOTE_NO_FONT,           // font stem
  SRVNOTE_FONT_NOT_FOUND,    // font number (int), font stem
  SRVNOTE_BAD_FONT,          // font file
  SRVNOTE_BAD_STROKE,        // font file, character code (int)
  SRVNOTE_BREAK,             // -
  SRVNOTE_NOT_STARTED,       // program
  SRVNOTE_SHORT_LIST,        // file, length (long)
  SRVNOTE_BAD_OPCODE,        // file, offset (long), opcode (int)
  SRVNOTE_CUT_RECORD,        // file, offset (long)
  SRVNOTE_BAD_PRINTER,       // file, printer type (int)
  SRVNOTE_PRINTER_CANCELLED, // -
  SRVNOTE_PRINTER_NOT_READY, // port, where it writes
  SRVNOTE_SHORT_SPOOL,       // file, length (long)
  SRVNOTE_CHUNKS,            // file
  SRVNOTE_BAD_ARGUMENT,      // program
  SRVNOTE_EXIT,              // exit code (int): a way out no other note covers
  SRVNOTE_COUNT,
};

struct SrvMsgContext {
  int16_t dialog_mode;                           // 0 silent, 1 Russian, other values English
  void (*write)(const uint8_t* s, size_t n);     // the console (tests capture it)
  uint16_t (*read_key)();                        // the BIOS keyboard service: scan*256 + char
  void (*note_write)(const uint8_t* s, size_t n);  // stderr (tests capture it)
  const char* program;                           // the pass's name at the start of a note
  bool noted;                                    // a note (or the usage text) was written
};
extern SrvMsgContext srvmsg;

void srvmsg_reset();                    // mode 0, the console, stderr and the BIOS keyboard
// A pass starts its run with its name for the notes.
void srvmsg_begin(const char* program);
void srvmsg_set_dialog(int16_t mode);
const uint8_t* srvmsg_text(int number);  // in the current language; "" outside 0..13

// Shows message `number` followed by the detail (a printf format and its arguments, or null)
// and ends the pass with exit_code (throws SrvExit). Dialog mode 0 shows nothing and waits
// for nothing. The printer prompt (message 7) returns instead: 1 after Enter, 0 after Esc.
int srvmsg_show(int number, int exit_code, const char* detail_format, ...)
    __attribute__((format(printf, 3, 4)));
// vek's usage text: Russian in dialog mode 1, English otherwise (also in mode 0).
void srvmsg_usage();

// Writes the note's line on stderr: "program: " and the note formatted with the arguments.
void srvmsg_note(int note, ...);
// The note's format in the current language (tests compare the two languages' conversions).
const uint8_t* srvmsg_note_format(int note, int language);
// The reason for a DOS error code, in the current language.
const char* srvmsg_reason(int dos_error);
// For a pass ending with exit_code: a note naming the code when the run failed and wrote none.
void srvmsg_note_exit(int exit_code);
