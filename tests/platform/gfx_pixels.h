// Counting what a graphics driver drew: the tests of the drivers and of the pictures on them.
#pragma once
#include "platform/pf_gdrv.h"

// How many pixels of the screen the geometry describes are not 0.
inline int gfx_lit_pixels(const PfGfxGeometry& g) {
  int n = 0;
  for (int y = 0; y < g.height; y++)
    for (int x = 0; x < g.width; x++) n += pf_gfx_pixel(g, x, y) != 0;
  return n;
}
