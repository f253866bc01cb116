// The repair utility's variants of the screen layer, over kernel/scr_video and kernel/scr_win.
// The menu and message windows of the utility draw through here.
#include "repair/uscr.h"

#include <cstring>

#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "kernel/vs_run.h"

// Adapts the kernel's screen layer for the utility: it prepares the adapter and font options
// before starting the screen, and draws a title itself where a window has one but no border.
// Adapter detection runs only while display_adapter is -1, and a code above SCR_EGA is lowered to
// it.
void uscr_init(bool graphics) {
  if (scr_state.display_adapter == -1) {
    if (scr_state.current_font == nullptr) scr_reset();
    int16_t code = scr_detect_adapter();
    vs_options.forced_adapter = code > SCR_EGA ? static_cast<int16_t>(SCR_EGA) : code;
    for (bool& on : vs_options.font_slot_enabled) on = true;
    vs_options.mono_attributes = false;
  }
  scr_init(graphics ? 1 : 0);
}

void uscr_draw_window() {
  WindowDescriptor& d = scr_window.d;
  if (scr_window.border || !(d.flags & SCR_SHOW_TITLE) || !d.title) {
    scr_draw_window();
    return;
  }
  uint16_t flags = d.flags;
  // The title flag is off only during the kernel's drawing, then restored for later users of the
  // descriptor.
  d.flags = static_cast<uint16_t>(flags & ~SCR_SHOW_TITLE);
  scr_draw_window();
  d.flags = flags;
  int length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(d.title)));
  scr_use_outer_rect();
  scr_set_attr(0);
  scr_goto(static_cast<int16_t>(d.origin_row - 1), static_cast<int16_t>(d.origin_col + (d.cols - length) / 2));
  scr_put_string(d.title);
  scr_use_clip_rect();
}

// Only bits 0, 1 and 3 pass: 0x0F becomes 0x0B.
void uscr_set_attr(uint8_t code) { scr_set_attr(static_cast<uint8_t>((code & 8) | (code & 3))); }
