// The printer devices PRN, LPT1, LPT2 and NUL as files, and the BIOS printer service on LPT1 and
// LPT2. pf_file opens the devices by name; the print server's spooler calls the BIOS service.
#include "platform/pf_lpt.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/pf_clock.h"
#include "platform/pf_dosname.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"

namespace {

inline constexpr uint8_t LPT_READY = 0x90;     // not busy, selected
inline constexpr uint8_t LPT_NOT_READY = 0x08; // I/O error, not selected
inline constexpr uint8_t LPT_TIMED_OUT = 0x09; // a byte that could not be sent

struct LptPort {
  int fd;
  bool failed;  // the last write failed: not ready until the printer is initialised
};
struct LptCtx {
  LptPort ports[2] = {{-1, false}, {-1, false}};
  uint32_t poll_delay = 0;
};
LptCtx lpt;

bool port_ready(int port) {
  LptPort& p = lpt.ports[port];
  if (p.failed) return false;
  if (p.fd >= 0) return true;
  std::string path = pf_printer_path(port + 2);
  if (path.empty()) return false;
  // Non-blocking only for the open: a FIFO without a reader answers ENXIO, a printer that is
  // switched off, instead of hanging the spooler. Writes block again, like a busy printer.
  p.fd = pf_host->open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (p.fd < 0) return false;
  int flags = ::fcntl(p.fd, F_GETFL);
  if (flags >= 0) ::fcntl(p.fd, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

void port_close(LptPort& p) {
  if (p.fd >= 0) pf_host->close(p.fd);
  p.fd = -1;
}

}  // namespace

int pf_device_of_name(const char* dos_name) {
  std::string n = dos_name;
  if (!n.empty() && n.back() == ':') n.pop_back();
  size_t cut = n.find_last_of("\\/");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  else if (n.size() >= 2 && n[1] == ':') n = n.substr(2);
  size_t dot = n.find('.');
  if (dot != std::string::npos) n = n.substr(0, dot);
  n = pf_cp866_fold(n);
  static const char* const names[] = {"PRN", "LPT1", "LPT2", "NUL"};
  for (int i = 0; i < 4; i++)
    if (n == names[i]) return i + 1;
  return 0;
}

std::string pf_printer_path(int device) {
  static const char* const settings[] = {"VOR_PRN", "VOR_LPT1", "VOR_LPT2"};
  static const char* const defaults[] = {"C:prn.out", "C:lpt1.out", "C:lpt2.out"};
  if (device < 1 || device > 3) return "";
  const char* v = pf_setting(settings[device - 1]);
  if (v) {
    if (!*v) return "";  // set empty: no port
    if (v[0] == '/') return v;
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) + "/" + v : std::string(v);
  }
  std::string host;
  pf_dos_to_host(defaults[device - 1], PF_CREATE, host);
  return host;
}

uint8_t pf_lpt_init(int port) {
  if (port < 0 || port > 1) return LPT_TIMED_OUT;
  port_close(lpt.ports[port]);
  lpt.ports[port].failed = false;
  return pf_lpt_status(port);
}

uint8_t pf_lpt_status(int port) {
  if (port < 0 || port > 1) return LPT_TIMED_OUT;
  if (port_ready(port)) return LPT_READY;
  pf_delay(lpt.poll_delay);
  return LPT_NOT_READY;
}

uint8_t pf_lpt_write(int port, uint8_t byte) {
  size_t taken;
  return pf_lpt_write_block(port, &byte, 1, &taken);
}

uint8_t pf_lpt_write_block(int port, const uint8_t* bytes, size_t n, size_t* taken) {
  *taken = 0;
  if (port < 0 || port > 1) return LPT_TIMED_OUT;
  if (!port_ready(port)) {
    pf_delay(lpt.poll_delay);
    return LPT_TIMED_OUT;
  }
  LptPort& p = lpt.ports[port];
  while (*taken < n) {
    ssize_t r = pf_host->write(p.fd, bytes + *taken, n - *taken);
    if (r > 0) {
      *taken += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    p.failed = true;
    port_close(p);
    return LPT_TIMED_OUT;
  }
  return LPT_READY;
}

void pf_lpt_close_all() {
  for (auto& p : lpt.ports) {
    port_close(p);
    p.failed = false;
  }
}

void pf_lpt_set_poll_delay(uint32_t hundredths) { lpt.poll_delay = hundredths; }
