// The sound log (VOR_SOUND_LOG): one appended line per bell or tone. The log is opened for
// each event, so that a test can point it elsewhere between events; a log that cannot be
// written is reported once on stderr and given up.
#include "platform/pf_sound.h"

#include <cstdio>

#include "platform/pf_console.h"
#include "platform/pf_settings.h"

namespace {
bool log_failed = false;

void log_line(const char* line) {
  const char* path = pf_setting("VOR_SOUND_LOG");
  if (!path || !*path || log_failed) return;
  FILE* f = std::fopen(path, "a");
  bool ok = f != nullptr;
  if (f) {
    ok = std::fputs(line, f) >= 0;
    if (std::fclose(f) != 0) ok = false;
  }
  if (!ok) {
    log_failed = true;
    pf_err_printf("sound log %s cannot be written\n", path);
  }
}
}  // namespace

uint32_t pf_sound_hertz(uint16_t divisor) {
  uint32_t d = divisor ? divisor : 65536u;
  return (PF_TIMER_CLOCK + d / 2) / d;
}

void pf_sound_beep() { log_line("beep\n"); }

void pf_sound_tone(uint16_t divisor, uint32_t hundredths) {
  char line[48];
  std::snprintf(line, sizeof line, "tone %u %u\n", static_cast<unsigned>(pf_sound_hertz(divisor)),
                static_cast<unsigned>(hundredths));
  log_line(line);
}
