// The system's own graphics driver files for drive Z: ("HER.SDR", "CGA.SDR", "EGA.SDR",
// "VGA.SDR"), written at build time. The loader reads a driver file whole and binds the
// machine's native driver for the adapter; these files say which adapter they serve and
// carry no code.
//
// Layout (little-endian):
//   offset  size  meaning
//   0       4     "GDRV"
//   4       2     layout version, 1
//   6       2     adapter code (1 Hercules, 3 CGA, 4 EGA, 5 VGA)
//   8       2     screen width in pixels
//   10      2     screen height in pixels
//   12      2     colours (2 or 16)
//   14      2     offset of the note, 32
//   16      16    adapter name, ASCII, blank-padded
//   32      n     note: ASCII text ending in CR LF, then 1Ah
//
// Usage: sdr_make DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>

namespace {
struct DriverFile {
  const char* file;
  int code, width, height, colours;
  const char* name;
};
constexpr DriverFile files[] = {
    {"HER.SDR", 1, 720, 348, 2, "HERCULES"},
    {"CGA.SDR", 3, 640, 200, 2, "CGA"},
    {"EGA.SDR", 4, 640, 350, 16, "EGA"},
    {"VGA.SDR", 5, 640, 480, 16, "VGA"},
};
constexpr int HEADER_BYTES = 32;

void put16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

std::string image_of(const DriverFile& f) {
  std::string out = "GDRV";
  put16(out, 1);
  put16(out, f.code);
  put16(out, f.width);
  put16(out, f.height);
  put16(out, f.colours);
  put16(out, HEADER_BYTES);
  std::string name = f.name;
  name.resize(16, ' ');
  out += name;
  out += "Graphics driver for the " + std::string(f.name) + " adapter, " + std::to_string(f.width) +
         " x " + std::to_string(f.height) + ", " + std::to_string(f.colours) +
         " colours. The runtime draws with its own code for this adapter.\r\n\x1a";
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sdr_make DIRECTORY\n");
    return 2;
  }
  for (const DriverFile& f : files) {
    std::string path = std::string(argv[1]) + "/" + f.file;
    std::string image = image_of(f);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      std::perror(path.c_str());
      return 1;
    }
    bool ok = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
