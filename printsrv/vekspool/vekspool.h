// The state of one vekspool run and the calls between its modules: the spooler (copies the
// spool file to the printer and deletes it) and the printer port (lpt, the BIOS printer service
// on LPT1 or LPT2). Tests start each case from a fresh SpoolerContext and call spooler_main
// in-process, with their own printer in place of the BIOS service where they need one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "printsrv/common/vmsg.h"

// The BIOS printer status of a port that can take a byte: not busy and selected, nothing else.
inline constexpr uint8_t LPT_STATUS_READY = 0x90;
// Polls of a port before the printer prompt: at the start and before each byte.
inline constexpr int LPT_POLLS_START = 10000, LPT_POLLS_BYTE = 5000;
// Bytes the port is handed at once: a write per byte made the printer's file or device the
// slowest part of printing.
inline constexpr int LPT_BLOCK = 4096;

struct LptContext {
  int port;                        // 0 LPT1, 1 LPT2
  uint8_t status;                  // the last status read
  // A poll that finds the port not ready waits a millisecond, as the loop around the BIOS
  // call did: one hundredth after this many such polls.
  uint32_t polls_per_hundredth;
  // The BIOS printer service (INT 17h) and the port table; tests put a printer of their own.
  uint8_t (*bios_init)(int port);
  uint8_t (*bios_status)(int port);
  // Writes bytes until the port refuses one: the status, with *taken the bytes it took.
  uint8_t (*bios_write_block)(int port, const uint8_t* bytes, size_t n, size_t* taken);
  bool (*port_present)(int port);  // the port address in the BIOS data area is not 0
  // Bytes passed the readiness test and waiting to be written.
  uint8_t pending[LPT_BLOCK];
  int pending_count;
};

struct SpoolerContext {
  LptContext lpt;
  int file;                        // the spool file named on the command line, -1 when closed
  uint32_t chunk_end;              // from the header
  int exit_code;
  bool abort;                      // Esc or Ctrl-C while sending
  uint8_t buf[4096];               // read-ahead of the spool file
  int buf_len, buf_pos;
  uint32_t sent;                   // bytes handed to the printer
  // Where keys and Ctrl-Break come from; null: never asked.
  uint16_t (*key_peek)();
  uint16_t (*key_read)();
  bool (*break_poll)();
};

void spooler_context_init(SpoolerContext& sp);
// The whole run: "VEKSPOOL L <spool file>"; returns the exit code.
int spooler_main(SpoolerContext& sp, int argc, char** argv);
// Closes the spool file and deletes "VEK3PRN.RU~"; safe to call again.
void spooler_release(SpoolerContext& sp);
[[noreturn]] void spooler_on_break(SpoolerContext& sp);
void spooler_poll_abort(SpoolerContext& sp);

// ---- lpt: the printer port ----------------------------------------------------------------
void lpt_context_init(LptContext& lpt);
void lpt_select(LptContext& lpt);                 // LPT1 when its port is there, else LPT2
// Waits for the printer at the start; while it is not ready the printer prompt asks: false
// after Esc. Ready: the printer is initialised. With messages off the run ends with code 10.
bool lpt_ready_init(LptContext& lpt);
bool lpt_wait_ready(LptContext& lpt, int polls);  // the last status read was exactly 90h
// Sends one byte, asking with the printer prompt while the printer is not ready (either answer
// tries again) and sending the byte again when the port could not take it. The byte goes to
// the port with the next LPT_BLOCK - 1 ones, or at lpt_flush.
void lpt_send_byte(LptContext& lpt, uint8_t byte);
// Writes the pending bytes, with the printer prompt while the port does not take them.
void lpt_flush(LptContext& lpt);
// One try at the pending bytes, without a prompt (Ctrl-Break is on its way out).
void lpt_flush_once(LptContext& lpt);
