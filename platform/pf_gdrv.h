// The graphics drivers of the machine: native code for the Hercules, CGA, EGA and VGA graphics
// modes, bound by the kernel's driver loader once a driver file passed its checks (a file is
// never executed), and a recording driver for tests. The PNG dumps and the terminal read the
// framebuffers through the pixel helpers here.
#pragma once
#include <cstdint>
#include <string>

// The parameter block a driver is called with: word 0 opcode, word 1 count, words 2..99 the
// arguments and results (text bytes packed two to a word, the first in the low byte).
inline constexpr int PF_GDRV_BLOCK_WORDS = 100;
using PfGdrvEntry = void (*)(uint16_t* block);

// Native driver for an adapter code (1 Hercules, 2 the second Hercules kind, 3 CGA, 4 EGA,
// 5 VGA); null for the MDA and unknown codes. Each draws only while the screen is in its own
// graphics layout, so that a stray call never writes over text memory.
PfGdrvEntry pf_gdrv_native(int adapter_code);
void pf_gdrv_reset();  // tests: the drivers' state as after initialisation, nothing shown

// The program's data segment, for far addresses that do not lie in DOS memory (the static
// font store): segment 0 with an offset into this region. Glyphs in DOS memory are addressed
// by their real segment and offset.
void pf_gdrv_set_data_segment(const uint8_t* base, uint32_t size);

// Recording driver: logs each call as one line "OP COUNT: ARGS" (arguments as signed
// decimal words; a text call logs its bytes in double quotes) and answers like a 640 x 480
// driver (information block, write mode).
void pf_gdrv_recorder(uint16_t* block);
const std::string& pf_gdrv_record_log();
void pf_gdrv_record_clear();

// ---- Framebuffers as pictures ---------------------------------------------------------------
struct PfGfxGeometry {
  uint8_t layout;         // PF_LAYOUT_* of pf_video.h
  int width, height;      // pixels
  int colours;            // 2 or 16
};
// The geometry of a graphics layout; width 0 for the text layout.
PfGfxGeometry pf_gfx_geometry(uint8_t layout);
// Colour 0..15 of a pixel of the framebuffer in that layout (0 outside it).
int pf_gfx_pixel(const PfGfxGeometry& g, int x, int y);
