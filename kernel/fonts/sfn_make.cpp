// The font maker, run at build time: writes the system's own screen fonts for drive Z: from
// the glyph pictures of glyphs.inc, four slots per adapter kind:
//   CGAd.SFN  8 rows    EGAd.SFN  14 rows (EGA and Hercules)    VGAd.SFN  19 rows
// with d the slot: 0 regular, 1 bold, 2 slanted, 3 bold slanted. The SfnFont layout:
//   offset   size       meaning
//   0        256 x h    glyphs in CP866 code order, h bytes each, one byte per pixel row from
//                       the top, bit 7 the leftmost pixel; no header
// Usage: sfn_make DIRECTORY. Exit code 0, or 1 with a message on stderr.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/fonts/sfn_build.h"

namespace {
struct Kind {
  const char* prefix;
  int height;
};
constexpr Kind kinds[] = {{"CGA", 8}, {"EGA", 14}, {"VGA", 19}};
constexpr int SLOTS = 4;

bool write_font(const std::string& path, const uint8_t* bytes, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes, 1, n, f) == n;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sfn_make DIRECTORY\n");
    return 1;
  }
  static SfnDesign design;
  int bad_line = 0;
  if (!sfn_parse_design(sfn_design_text(), &design, &bad_line)) {
    std::fprintf(stderr, "sfn_make: glyphs.inc line %d: not a glyph header or picture row\n", bad_line);
    return 1;
  }
  static uint8_t font[256 * SFN_MAX_HEIGHT];
  for (const Kind& k : kinds)
    for (int slot = 0; slot < SLOTS; slot++) {
      sfn_build(design, k.height, slot, font);
      std::string path = std::string(argv[1]) + "/" + k.prefix + std::to_string(slot) + ".SFN";
      if (!write_font(path, font, static_cast<size_t>(256 * k.height))) {
        std::fprintf(stderr, "sfn_make: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
      }
    }
  return 0;
}
