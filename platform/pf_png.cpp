// PNG dumps of the screen (VOR_DUMP_PNG): the framebuffer of the graphics mode in use, or the
// text screen drawn with the registered font. pf_dump calls the writer pf_frontend_init set.
//
// The file is an 8-bit colour-mapped PNG with the 16 PC colours as its palette:
//   graphics modes  the framebuffer's own size (720x348, 640x200, 640x350, 640x480); the
//                   two-colour modes use black and white
//   text mode       80 x 25 cells of 8 x font height pixels (9 wide on the monochrome
//                   adapters, whose box-drawing characters B0h..DFh repeat their rightmost
//                   pixel in the ninth column), in the colours of pf_attr_colours; without a
//                   registered font (14 rows are assumed) cells show their background only
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pf_console.h"
#include "platform/pf_dump.h"
#include "platform/pf_gdrv.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "platform/pf_term.h"
#include "platform/pf_video.h"

namespace {
struct PngState {
  const uint8_t* font;
  int font_height;
  std::string reported;  // the setting whose file could not be written: said once
};
PngState png;

constexpr int DEFAULT_CELL_HEIGHT = 14;

void render_text(std::vector<uint8_t>& px, int* width, int* height) {
  bool mono = pf_video.text_segment == 0xB000;
  int cw = mono ? 9 : 8;
  int ch = png.font ? png.font_height : DEFAULT_CELL_HEIGHT;
  *width = PF_COLS * cw;
  *height = PF_ROWS * ch;
  px.assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
  for (int r = 0; r < PF_ROWS; r++)
    for (int c = 0; c < PF_COLS; c++) {
      const uint8_t* cell = pf_text_cell(r, c);
      uint8_t code = cell[0], fg = 7, bg = 0, flags = 0;
      pf_attr_colours(cell[1], mono, &fg, &bg, &flags);
      for (int y = 0; y < ch; y++) {
        uint8_t bits = png.font ? png.font[static_cast<uint32_t>(code) * static_cast<uint32_t>(ch) + y] : 0;
        if ((flags & PF_TERM_UNDERLINE) && y == ch - 1) bits = 0xFF;
        for (int x = 0; x < cw; x++) {
          bool on = x < 8 ? (bits & (0x80 >> x)) != 0 : (code >= 0xB0 && code <= 0xDF && (bits & 1));
          if (x == 8 && (flags & PF_TERM_UNDERLINE) && y == ch - 1) on = true;
          px[static_cast<size_t>(r * ch + y) * static_cast<size_t>(*width) + static_cast<size_t>(c * cw + x)] =
              on ? fg : bg;
        }
      }
    }
}

bool write_all(const char* path, const void* data, size_t n) {
  int fd = pf_host->open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t got = pf_host->write(fd, p + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      int err = got < 0 ? errno : ENOSPC;
      pf_host->close(fd);
      errno = err;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return pf_host->close(fd) == 0;
}

// The setting with its first "%d" replaced by the number.
std::string numbered(const std::string& pattern, int number) {
  size_t at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 2);
}
}  // namespace

void pf_png_set_text_font(const uint8_t* glyphs, int height) {
  bool usable = glyphs && height > 0 && height <= 32;
  png.font = usable ? glyphs : nullptr;
  png.font_height = usable ? height : 0;
}

void pf_png_render(std::vector<uint8_t>& px, int* width, int* height) {
  PfGfxGeometry g = pf_gfx_geometry(pf_video.layout);
  if (!pf_video.graphics || g.width == 0) {
    render_text(px, width, height);
    return;
  }
  *width = g.width;
  *height = g.height;
  px.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
  for (int y = 0; y < g.height; y++)
    for (int x = 0; x < g.width; x++) {
      int c = pf_gfx_pixel(g, x, y);
      if (g.colours == 2) c = c ? 15 : 0;
      px[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] = static_cast<uint8_t>(c);
    }
}

bool pf_png_write(const char* path) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  pf_png_render(px, &w, &h);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 16;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, pf_pc_palette)) {
    png_image_free(&image);
    errno = EINVAL;
    return false;
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, pf_pc_palette)) {
    png_image_free(&image);
    errno = EINVAL;
    return false;
  }
  return write_all(path, out.data(), size);
}

void pf_png_dump(int number) {
  const char* setting = pf_setting("VOR_DUMP_PNG");
  if (!setting || !*setting) return;
  std::string path = numbered(setting, number);
  if (!pf_png_write(path.c_str()) && png.reported != setting) {
    png.reported = setting;
    // The path is a Linux name (UTF-8 already), so it goes out as it is.
    std::fprintf(stderr, "VOR_DUMP_PNG: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  }
}
