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

struct SrvMsgContext {
  int16_t dialog_mode;                           // 0 silent, 1 Russian, other values English
  void (*write)(const uint8_t* s, size_t n);     // the console (tests capture it)
  uint16_t (*read_key)();                        // the BIOS keyboard service: scan*256 + char
};
extern SrvMsgContext srvmsg;

void srvmsg_reset();                    // mode 0, the console and the BIOS keyboard
void srvmsg_set_dialog(int16_t mode);
const uint8_t* srvmsg_text(int number);  // in the current language; "" outside 0..13

// Shows message `number` followed by the detail (a printf format and its arguments, or null)
// and ends the pass with exit_code (throws SrvExit). Dialog mode 0 shows nothing and waits
// for nothing. The printer prompt (message 7) returns instead: 1 after Enter, 0 after Esc.
int srvmsg_show(int number, int exit_code, const char* detail_format, ...)
    __attribute__((format(printf, 3, 4)));
// vek's usage text: Russian in dialog mode 1, English otherwise (also in mode 0).
void srvmsg_usage();
