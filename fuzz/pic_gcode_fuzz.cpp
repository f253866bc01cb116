// libFuzzer target for the screen's G-code interpreter: one input is a picture, drawn into a
// window by the native driver of an adapter (or the recording driver), once with the default
// state and once more without it. Every input must end with one of the interpreter's results,
// never with a crash, a write outside the framebuffers or a read past a line.
//
// Input: byte 0 picks the adapter (bits 0-1: VGA, EGA, CGA, Hercules), the recording driver
// (bit 2), the error text (bit 3) and the window (bits 4-5: the whole screen, a frame-sized
// one, one column by one row, none); the rest is the picture's text, one line per LF (CR
// dropped), each line cut at 200 bytes as the file readers cut long lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/er.h"
#include "kernel/gdrv.h"
#include "kernel/hp.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/tx_text.h"
#include "kernel/vs_pic.h"
#include "kernel/vs_run.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_gdrv.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"
#include "platform/pf_vbios.h"

namespace {

const char* const adapters[4] = {"vga", "ega", "cga", "hercules"};
const int16_t adapter_codes[4] = {SCR_VGA, SCR_EGA, SCR_CGA, SCR_HERCULES};
constexpr size_t LINE_CUT = 200;

int current_adapter = -1;

void use_adapter(int a) {
  if (a == current_adapter) return;
  pf_setting_override("VOR_ADAPTER", adapters[a]);
  pf_vbios_reset();
  scr_reset();
  scr_init(1);
  current_adapter = a;
}

void define_window(int kind) {
  switch (kind) {
    case 0: disp_define_window(nullptr, 0, 0, 0, 25, 80, 0x1E, 0, 0, 24, 79, 0, 0, 24, 79); break;
    case 1: disp_define_window(nullptr, 0, 5, 10, 10, 40, 0x4F, 5, 10, 14, 49, 4, 9, 15, 50); break;
    case 2: disp_define_window(nullptr, 0, 24, 79, 1, 1, 0x07, 24, 79, 24, 79, 24, 79, 24, 79); break;
    default: disp_define_window(nullptr, 0, 3, 3, 0, 0, 0x07, 3, 3, 2, 2, 3, 3, 2, 2); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pf_setting_override("VOR_PATH", "C:\\NONE");
  pf_drives_init();
  vs_options_defaults(&vs_options, "KORVEL"_cp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  pf_mem_init(512 * 1024);
  mem_reset();
  err_reset();
  use_adapter(flags & 3);
  scr_hooks.picture_rescale = pic_window_scale;
  gdrv_reset();
  pf_gdrv_reset();
  pf_gdrv_record_clear();
  int code = adapter_codes[flags & 3];
  gdrv_bind(flags & 4 ? pf_gdrv_recorder : pf_gdrv_native(code), static_cast<int16_t>(code));
  gdrv_init();
  pic_reset();
  define_window((flags >> 4) & 3);

  TextObject* text = txt_new(nullptr);
  std::string line;
  auto add_line = [&] {
    if (line.size() > LINE_CUT) line.resize(LINE_CUT);
    txt_insert_line(text, 0, reinterpret_cast<const uint8_t*>(line.c_str()));
    txt_next(text);
    line.clear();
  };
  ErrorCode made = err_catch([&] {
    for (size_t i = 1; i < size; i++) {
      uint8_t c = data[i];
      if (c == '\n') add_line();
      else if (c != '\r') line += static_cast<char>(c ? c : ' ');
    }
    if (!line.empty()) add_line();
  });
  if (made != 0) {  // a text the heap cannot hold is no picture to draw
    txt_free(text);
    return 0;
  }

  for (bool defaults : {true, false}) {
    int result = pic_draw(text, defaults, (flags & 8) != 0);
    if (result < 0 || result > 2) std::abort();
  }
  if (err_state.trap_depth != -1) std::abort();  // the drawing's own trap is gone
  txt_free(text);
  return 0;
}
