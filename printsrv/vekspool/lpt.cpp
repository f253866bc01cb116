// The printer port of vekspool: chooses LPT1 or LPT2, waits until the printer is ready, asks
// the user with the printer prompt while it is not, and sends bytes through the BIOS printer
// service, a block at a time. Called by the spooler.
#include <cstring>
#include <string>

#include "platform/pf_clock.h"
#include "platform/pf_lpt.h"
#include "printsrv/vekspool/vekspool.h"

namespace {

constexpr int EXIT_PRINTER = 10;

bool port_configured(int port) { return !pf_printer_path(port + 2).empty(); }

// The printer prompt; with messages off it ends the run with code 10.
bool printer_prompt(const LptContext& lpt) {
  if (srvmsg.dialog_mode == 0) {
    std::string path = pf_printer_path(lpt.port + 2);
    srvmsg_note(SRVNOTE_PRINTER_NOT_READY, lpt.port == 0 ? "LPT1" : "LPT2",
                path.empty() ? (lpt.port == 0 ? "VOR_LPT1=" : "VOR_LPT2=") : path.c_str());
  }
  return srvmsg_show(SRVMSG_PRINTER_ERROR, EXIT_PRINTER, nullptr) == 1;
}

// The printer is not ready before a byte: the prompt, then its reset; either answer goes on.
void wait_for_printer(LptContext& lpt) {
  while (!lpt_wait_ready(lpt, LPT_POLLS_BYTE)) {
    // What went through the test before the printer went away is written first, as the bytes
    // went out one by one before.
    lpt_flush_once(lpt);
    printer_prompt(lpt);
    lpt.bios_init(lpt.port);
  }
}

}  // namespace

void lpt_context_init(LptContext& lpt) {
  lpt.port = 0;
  lpt.status = 0;
  lpt.polls_per_hundredth = 10;
  lpt.bios_init = pf_lpt_init;
  lpt.bios_status = pf_lpt_status;
  lpt.bios_write_block = pf_lpt_write_block;
  lpt.port_present = port_configured;
  lpt.pending_count = 0;
}

void lpt_select(LptContext& lpt) { lpt.port = lpt.port_present(0) ? 0 : 1; }

bool lpt_wait_ready(LptContext& lpt, int polls) {
  uint32_t failed = 0;
  for (int i = 0; i < polls; i++) {
    lpt.status = lpt.bios_status(lpt.port);
    if (lpt.status == LPT_STATUS_READY) return true;
    if (lpt.polls_per_hundredth && ++failed % lpt.polls_per_hundredth == 0) pf_delay(1);
  }
  return false;
}

bool lpt_ready_init(LptContext& lpt) {
  while (!lpt_wait_ready(lpt, LPT_POLLS_START)) {
    if (!printer_prompt(lpt)) return false;
    // A port whose last write failed stays not ready until the printer is initialised.
    lpt.bios_init(lpt.port);
  }
  lpt.status = lpt.bios_init(lpt.port);
  return true;
}

void lpt_send_byte(LptContext& lpt, uint8_t byte) {
  wait_for_printer(lpt);
  lpt.pending[lpt.pending_count++] = byte;
  if (lpt.pending_count == LPT_BLOCK) lpt_flush(lpt);
}

void lpt_flush_once(LptContext& lpt) {
  if (lpt.pending_count == 0) return;
  size_t taken = 0;
  lpt.status = lpt.bios_write_block(lpt.port, lpt.pending, static_cast<size_t>(lpt.pending_count), &taken);
  if (taken > static_cast<size_t>(lpt.pending_count)) taken = static_cast<size_t>(lpt.pending_count);
  lpt.pending_count -= static_cast<int>(taken);
  std::memmove(lpt.pending, lpt.pending + taken, static_cast<size_t>(lpt.pending_count));
}

void lpt_flush(LptContext& lpt) {
  // Bytes the port did not take are sent again once the printer is back, so that none goes
  // missing from the page.
  for (;;) {
    lpt_flush_once(lpt);
    if (lpt.pending_count == 0) return;
    wait_for_printer(lpt);
  }
}
