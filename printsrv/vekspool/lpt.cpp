// The printer port of vekspool: chooses LPT1 or LPT2, waits until the printer is ready, asks
// the user with the printer prompt while it is not, and sends bytes through the BIOS printer
// service. Called by the spooler.
#include <string>

#include "platform/pf_clock.h"
#include "platform/pf_lpt.h"
#include "printsrv/vekspool/vekspool.h"

namespace {

constexpr int EXIT_PRINTER = 10;

bool port_configured(int port) { return !pf_printer_path(port + 2).empty(); }

// The printer prompt; with messages off it ends the run with code 10.
bool printer_prompt() { return srvmsg_show(SRVMSG_PRINTER_ERROR, EXIT_PRINTER, nullptr) == 1; }

}  // namespace

void lpt_context_init(LptContext& lpt) {
  lpt.port = 0;
  lpt.status = 0;
  lpt.polls_per_hundredth = 10;
  lpt.bios_init = pf_lpt_init;
  lpt.bios_status = pf_lpt_status;
  lpt.bios_write = pf_lpt_write;
  lpt.port_present = port_configured;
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
    if (!printer_prompt()) return false;
    // A port whose last write failed stays not ready until the printer is initialised.
    lpt.bios_init(lpt.port);
  }
  lpt.status = lpt.bios_init(lpt.port);
  return true;
}

void lpt_send_byte(LptContext& lpt, uint8_t byte) {
  for (;;) {
    while (!lpt_wait_ready(lpt, LPT_POLLS_BYTE)) {
      printer_prompt();
      lpt.bios_init(lpt.port);
    }
    // A byte the port did not take is sent again once the printer is back, so that none
    // goes missing from the page.
    lpt.status = lpt.bios_write(lpt.port, byte);
    if ((lpt.status & 0x29) == 0) return;  // no time-out, I/O error or paper out
  }
}
