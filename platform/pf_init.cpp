// The start of every program's platform: the command line in CP866, settings, drives, clock,
// memory pool, signals, screen memory, dumps, key source, in that order (the key source may
// already end the run and wants the dumps ready). Each program's main calls pf_init first.
#include "platform/pf_init.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
#include "platform/pf_dump.h"
#include "platform/pf_exit.h"
#include "platform/pf_file.h"
#include "platform/pf_keys.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"
#include "platform/pf_video.h"

bool pf_memory_setting(const char* text, uint32_t* bytes) {
  if (!text) {
    *bytes = 640u * 1024u;
    return true;
  }
  uint64_t v = 0;
  size_t i = 0;
  for (; text[i] >= '0' && text[i] <= '9'; i++) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > (1u << 30)) return false;
  }
  if (i == 0) return false;
  if (text[i] == 'K' || text[i] == 'k') {
    v *= 1024;
    i++;
  }
  if (text[i] != 0 || v < 16 || v > (1u << 20)) return false;
  *bytes = static_cast<uint32_t>(v);
  return true;
}

void pf_args_to_cp866(int argc, char** argv) {
  const char* charset = pf_setting("VOR_CHARSET");
  if (charset && std::strcmp(charset, "cp866") == 0) return;
  for (int i = 1; i < argc; i++) {
    std::string out;
    utf8_to_cp866(argv[i], std::strlen(argv[i]), out);
    if (out.size() > std::strlen(argv[i])) continue;  // never longer than the UTF-8 it came from
    std::memcpy(argv[i], out.c_str(), out.size() + 1);
  }
}

void pf_init(int argc, char** argv) {
  pf_args_to_cp866(argc, argv);
  pf_drives_init();
  pf_clock_init();
  uint32_t memory = 0;
  if (!pf_memory_setting(pf_setting("VOR_MEMORY"), &memory)) {
    std::fprintf(stderr, "VOR_MEMORY: \"%s\" is not a size from 16 bytes to 1024K\n",
                 pf_setting("VOR_MEMORY"));
    pf_exit(101);
  }
  pf_mem_init(memory);
  pf_signals_install();
  pf_video_reset();
  pf_dump_init();
  pf_keys_init();
}
