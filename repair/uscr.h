// The repair utility's screen: the kernel's screen and window layer with the utility's
// differences (adapter codes 0-4 only, so a VGA works as an EGA; every font slot enabled;
// window attributes without the monochrome option, so the kernel's scr_define_window serves; titles always centred; attribute codes
// selecting slots 0-3). Everything else is the kernel's.
#pragma once
#include <cstdint>

// Fixes the adapter on the first call (a VGA found is used as an EGA), loads the fonts of all
// eight slots and sets text or graphics mode.
void uscr_init(bool graphics);
// The current window, its title centred on the top frame line with a border or without.
void uscr_draw_window();
void uscr_set_attr(uint8_t code);  // underline := bit 3, font slot := code AND 3
