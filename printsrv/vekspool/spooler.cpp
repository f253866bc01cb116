// vekspool's run: reads the spool file that vekband wrote, copies its printer bytes to the
// printer port (tested for readiness one by one, written a block at a time), stops on Esc or
// Ctrl-C, and deletes "VEK3PRN.RU~" at its end.
// Called by vekspool's main and by the tests.
//
// The spool file as read (written by printsrv/vekband/pdrv.cpp, which describes it whole):
//
//   offset  size  field      meaning
//   0       2     dialog     dialog mode for the messages of this run
//   2       4     chunk end  must be 0: a chunk area would ask for data that nothing stores,
//                            so a file with one is refused (exit code 10) and kept
//   6       ...   printer    bytes sent to the printer as they are, each exactly once
#include <cstring>

#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "printsrv/vekband/pdrv.h"
#include "printsrv/vekspool/vekspool.h"

namespace {

constexpr int EXIT_ARGUMENT = 3, EXIT_PRINTER = 10, EXIT_FILE = 13;
constexpr uint8_t CHAR_ESC = 27, CHAR_CTRL_C = 3;

// Next byte of the spool file: 0..255, -1 at its end. A read that fails ends the run and keeps
// the file, so that nothing unsent is thrown away.
int spool_next(SpoolerContext& sp, const char* name) {
  if (sp.buf_pos == sp.buf_len) {
    long n = pf_read(sp.file, sp.buf, static_cast<long>(sizeof sp.buf));
    if (n < 0) {
      srvmsg_note(SRVNOTE_CANNOT_READ, name, srvmsg_reason(pf_last_error()));
      srvmsg_show(SRVMSG_NO_FILE, EXIT_FILE, "%s", name);
    }
    if (n <= 0) return -1;
    sp.buf_len = static_cast<int>(n);
    sp.buf_pos = 0;
  }
  return sp.buf[sp.buf_pos++];
}

void close_file(SpoolerContext& sp) {
  if (sp.file >= 0) pf_close(sp.file);
  sp.file = -1;
}

// The usage of the first argument; on DOS it ended with 0, which a calling batch file took for
// a page printed.
[[noreturn]] void bad_argument(const char* arg) {
  static const uint8_t lf[] = {'\n'};
  static const uint8_t tail[] = "\n  Exit!";
  srvmsg.write(lf, 1);
  if (arg) srvmsg.write(reinterpret_cast<const uint8_t*>(arg), std::strlen(arg));
  srvmsg.write(tail, sizeof tail - 1);
  srvmsg_note(SRVNOTE_BAD_ARGUMENT, "vekspool");
  throw SrvExit{EXIT_ARGUMENT};
}

void read_header(SpoolerContext& sp, const char* name) {
  uint8_t h[SPOOL_HEADER_SIZE];
  int got = 0;
  while (got < SPOOL_HEADER_SIZE) {
    int b = spool_next(sp, name);
    if (b < 0) break;
    h[got++] = static_cast<uint8_t>(b);
  }
  // A file too short for its header is no spool file of vekband's: nothing is sent.
  if (got < SPOOL_HEADER_SIZE) {
    srvmsg_note(SRVNOTE_SHORT_SPOOL, name, static_cast<long>(got));
    srvmsg_show(SRVMSG_NO_FILE, EXIT_FILE, "%s", name);
  }
  srvmsg_set_dialog(static_cast<int16_t>(h[0] | (h[1] << 8)));
  sp.chunk_end = static_cast<uint32_t>(h[2]) | (static_cast<uint32_t>(h[3]) << 8) |
                 (static_cast<uint32_t>(h[4]) << 16) | (static_cast<uint32_t>(h[5]) << 24);
  if (sp.chunk_end != 0) {
    srvmsg_note(SRVNOTE_CHUNKS, name);
    srvmsg_show(SRVMSG_NONE, EXIT_PRINTER, "%s",
                reinterpret_cast<const char*>(srvmsg.dialog_mode == 1
                                                  ? " Файл печати с блоками данных не печатается "_cp
                                                  : " Spool file with data chunks is not printed "_cp));
  }
}

void spooler_run(SpoolerContext& sp, int argc, char** argv) {
  if (argc < 2 || argv[1][0] != 'L') bad_argument(argc < 2 ? "" : argv[1]);
  if (argc < 3) bad_argument(argv[1]);
  const char* name = argv[2];
  sp.file = pf_open(name, PF_O_RDWR);
  if (sp.file < 0) {
    srvmsg_note(SRVNOTE_CANNOT_OPEN, name, srvmsg_reason(pf_last_error()));
    srvmsg_show(SRVMSG_NO_FILE, EXIT_FILE, "%s", name);
  }
  read_header(sp, name);
  lpt_select(sp.lpt);
  if (!lpt_ready_init(sp.lpt)) {
    spooler_release(sp);
    srvmsg_note(SRVNOTE_PRINTER_CANCELLED);
    throw SrvExit{EXIT_PRINTER};
  }
  for (;;) {
    int b = spool_next(sp, name);
    if (b < 0) break;
    lpt_send_byte(sp.lpt, static_cast<uint8_t>(b));
    sp.sent++;
    if (sp.break_poll && sp.break_poll()) spooler_on_break(sp);
    spooler_poll_abort(sp);
    if (sp.abort) break;
  }
  lpt_flush(sp.lpt);
  spooler_release(sp);
}

}  // namespace

void spooler_context_init(SpoolerContext& sp) {
  lpt_context_init(sp.lpt);
  sp.file = -1;
  sp.chunk_end = 0;
  sp.exit_code = 0;
  sp.abort = false;
  sp.buf_len = sp.buf_pos = 0;
  sp.sent = 0;
  sp.key_peek = nullptr;
  sp.key_read = nullptr;
  sp.break_poll = nullptr;
}

int spooler_main(SpoolerContext& sp, int argc, char** argv) {
  srvmsg_begin("vekspool");
  int code = sp.exit_code;
  try {
    spooler_run(sp, argc, argv);
    code = sp.exit_code;
  } catch (const SrvExit& e) {
    close_file(sp);  // the file stays where the way out keeps it
    code = e.code;
  }
  srvmsg_note_exit(code);
  return code;
}

void spooler_release(SpoolerContext& sp) {
  close_file(sp);
  // The fixed name, whatever file was sent: vekband always writes this one.
  pf_delete(SPOOL_FILE_NAME);
}

void spooler_on_break(SpoolerContext& sp) {
  lpt_flush_once(sp.lpt);  // the bytes sent before the break reach the printer if it takes them
  spooler_release(sp);
  srvmsg_note(SRVNOTE_BREAK);
  throw SrvExit{SRV_EXIT_BREAK};
}

void spooler_poll_abort(SpoolerContext& sp) {
  if (!sp.key_peek || !sp.key_peek()) return;
  uint8_t ch = static_cast<uint8_t>(sp.key_read() & 0xFF);
  if (ch == CHAR_ESC || ch == CHAR_CTRL_C) {
    sp.abort = true;
    sp.exit_code = 0;
  }
}
