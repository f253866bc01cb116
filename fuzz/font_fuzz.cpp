// libFuzzer target for the files start-up loads from disk besides the frames: screen fonts,
// the graphics driver file and the keyboard driver file. The input becomes one such file in
// a scratch drive C:, which is then loaded as start-up would, from a fresh heap and DOS
// memory, screen record, driver states and traps. A refused file is fine; a crash or a
// sanitizer report is a fault. No byte of a driver file is ever run, so binding one and
// calling its entries only exercises the checks and the native entries.
//
// Input: byte 0 picks the file (0 keyboard driver, 1 font, 2 graphics driver) and byte 1
// the adapter (0..5) or, for fonts, also the slot (bits 4-6); the rest is the file.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "kernel/er.h"
#include "kernel/gdrv.h"
#include "kernel/hp.h"
#include "kernel/kb_drv.h"
#include "kernel/scr_video.h"
#include "kernel/vs_run.h"
#include "platform/pf_file.h"
#include "platform/pf_keys.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"

namespace {

const char* const font_patterns[6] = {"MDA", "EGA", "EGA", "CGA", "EGA", "VGA"};

void fresh_state() {
  pf_mem_init(640 * 1024);
  mem_reset();
  err_reset();
  pf_keys_reset();
  kbd_driver_reset();
  gdrv_reset();
  scr_reset();
}

void load_keyboard(const uint8_t* p, size_t n) {
  fuzz_scratch_put("KBD.DRV", p, n);
  err_catch([&] {
    if (!kbd_driver_load(reinterpret_cast<const uint8_t*>("KBD.DRV"))) return;
    for (int i = 0; i < KBD_ENTRY_COUNT; i++) {
      uint32_t at = 0;
      kbd_driver_lookup(kbd_entry_names[i], &at);
    }
    kbd_driver_bind();
    for (int c = 0; c < 256; c++) {
      uint8_t ch = static_cast<uint8_t>(c);
      kbd_drv.entries.to_up(ch);
      kbd_drv.entries.to_lo(ch);
      kbd_drv.entries.ch_cl0(ch);
      kbd_drv.entries.a2s(ch);
      kbd_drv.entries.d_rec(ch);
    }
  });
  std::remove(fuzz_scratch_path("KBD.DRV").c_str());
}

void load_font(int adapter, int slot, const uint8_t* p, size_t n) {
  std::string name = std::string(font_patterns[adapter]) + static_cast<char>('0' + slot) + ".SFN";
  fuzz_scratch_put(name, p, n);
  scr_state.display_adapter = static_cast<int16_t>(adapter);
  for (int i = 0; i < VS_FONT_SLOTS; i++) vs_options.font_slot_enabled[i] = i == 0 || i == slot;
  err_catch([&] { scr_load_fonts(); });
  std::remove(fuzz_scratch_path(name).c_str());
}

void load_graphics(int adapter, const uint8_t* p, size_t n) {
  if (adapter < 1) return;
  const char* name = reinterpret_cast<const char*>(gdrv_file_names[adapter]);
  fuzz_scratch_put(name, p, n);
  vs_options.no_graphics_driver = false;
  err_catch([&] { gdrv_load(static_cast<int16_t>(adapter)); });
  std::remove(fuzz_scratch_path(name).c_str());
}

}  // namespace

// The folder lives only while a run does, so that a process that ends without its exit
// routines (a sanitizer report, a fuzzing job stopped) leaves nothing behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_scratch_init("font_fuzz", "C:\\NONE");
  fuzz_scratch_remove();  // made again by each run, gone again after it
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 70000) return 0;
  fuzz_scratch_make();
  fresh_state();
  VsOptions saved = vs_options;
  int adapter = (data[1] & 0x0F) % 6;
  switch (data[0] % 3) {
    case 0: load_keyboard(data + 2, size - 2); break;
    case 1: load_font(adapter, (data[1] >> 4) & 7, data + 2, size - 2); break;
    default: load_graphics(adapter, data + 2, size - 2); break;
  }
  vs_options = saved;
  fresh_state();
  fuzz_scratch_remove();
  return 0;
}
