// PNG dumps, decoded back: the framebuffer of a graphics mode at its own size and colours, the
// numbered and the replaced file, the text screen drawn with a font (and the ninth column of
// the monochrome adapters), and a file that cannot be written.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pf_dump.h"
#include "platform/pf_gdrv.h"
#include "platform/pf_settings.h"
#include "platform/pf_term.h"
#include "platform/pf_video.h"

namespace {
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The offset is (y * width + x) * 3: in a picture 640 wide, (3, 2) starts at byte 3849. Neither
  // coordinate is checked, so both must lie inside the picture. The lowest matching index wins.
  int at(int x, int y) const {  // the palette index whose colour the pixel has, -1 for none
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    for (int i = 0; i < 16; i++)
      if (std::memcmp(p, pf_pc_palette[i], 3) == 0) return i;
    return -1;
  }
};

// Reads the header first for the size, then the pixels. The format is set before PNG_IMAGE_SIZE
// because the buffer size depends on it, and asking for RGB makes libpng expand palette images
// too. When the second step fails, *out has already been changed.
bool decode(const std::string& path, Picture* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which Picture::at relies on.
  bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Spreads the four colour bits over the four planes, 80 bytes a row, leftmost pixel in the top
// bit. Colour 12 at (3, 2) goes to byte 160, bit 0x10: set in planes 2 and 3, cleared in 0 and 1.
// The clearing lets a later call repaint a pixel.
void set_planar(int x, int y, int colour) {
  for (int p = 0; p < 4; p++) {
    uint8_t& b = pf_video.a000[p][y * 80 + x / 8];
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    b = (colour >> p) & 1 ? (b | bit) : (b & ~bit);
  }
}

class PngDump : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char tmpl[] = "/tmp/vor_png_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    pf_video_reset();
    pf_dump_set_png_writer(pf_png_dump);
  }
  void TearDown() override {
    // The override goes before pf_dump_init, so that the dump is set up again without this test's
    // file name.
    pf_setting_clear_overrides();
    pf_dump_init();
    pf_dump_set_png_writer(nullptr);
    pf_png_set_text_font(nullptr, 0);
    pf_video_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A %d in the name becomes the dump's number, counted from 1; a name without it is written over
  // by each dump.
  void use_png(const std::string& name) {
    pf_setting_override("VOR_DUMP_PNG", (dir + "/" + name).c_str());
    pf_dump_init();
  }
};
}  // namespace

TEST_F(PngDump, GraphicsFramebufferNumberedDumps) {
  pf_video.graphics = true;
  pf_video.layout = PF_LAYOUT_VGA12;
  set_planar(3, 2, 12);
  set_planar(639, 479, 9);
  use_png("shot%d.png");
  pf_dump("snap");
  // The picture changes between the dumps, so the second file must show the new state and the
  // first must keep the old one.
  set_planar(3, 2, 0);
  pf_dump("end");
  Picture a, b;
  ASSERT_TRUE(decode(dir + "/shot1.png", &a));
  ASSERT_TRUE(decode(dir + "/shot2.png", &b));
  EXPECT_EQ(640, a.width);
  EXPECT_EQ(480, a.height);
  EXPECT_EQ(12, a.at(3, 2));
  EXPECT_EQ(9, a.at(639, 479));
  EXPECT_EQ(0, a.at(4, 2));
  EXPECT_EQ(0, b.at(3, 2));
  EXPECT_EQ(9, b.at(639, 479));
}

TEST_F(PngDump, TwoColourModesAndTheReplacedFile) {
  struct Case {
    uint8_t layout;
    int width, height;
  } cases[] = {{PF_LAYOUT_HERCULES, 720, 348}, {PF_LAYOUT_CGA6, 640, 200}, {PF_LAYOUT_EGA10, 640, 350}};
  use_png("screen.png");
  for (const Case& c : cases) {
    pf_video_reset();
    std::memset(pf_video.b000, 0, sizeof pf_video.b000);
    std::memset(pf_video.b800, 0, sizeof pf_video.b800);
    pf_video.graphics = true;
    pf_video.layout = c.layout;
    // The last pixel of the last line: 720 / 8 = 90 bytes a line, so byte 89, and bit 0x01 is the
    // rightmost. CGA has 80 bytes a line, hence 79 below.
    if (c.layout == PF_LAYOUT_HERCULES) pf_video.b000[pf_herc_line_offset(347) + 89] = 0x01;
    if (c.layout == PF_LAYOUT_CGA6) pf_video.b800[pf_cga_line_offset(199) + 79] = 0x01;
    if (c.layout == PF_LAYOUT_EGA10) set_planar(639, 349, 15);
    pf_dump("snap");
    Picture p;
    ASSERT_TRUE(decode(dir + "/screen.png", &p));
    EXPECT_EQ(c.width, p.width);
    EXPECT_EQ(c.height, p.height);
    // A set bit in the two-colour modes comes out as colour 15, so one expectation serves all
    // three layouts.
    EXPECT_EQ(15, p.at(c.width - 1, c.height - 1)) << int(c.layout);
    EXPECT_EQ(0, p.at(c.width - 2, c.height - 1));
  }
}

TEST_F(PngDump, TextScreenDrawnWithTheFont) {
  static uint8_t font[256 * 16];
  std::memset(font, 0, sizeof font);
  // Sixteen bytes a glyph, one per row, top bit leftmost: this lights only the upper left pixel.
  font['A' * 16 + 0] = 0x80;
  font[0xC4 * 16 + 7] = 0xFF;  // ─
  pf_png_set_text_font(font, 16);
  pf_text_cell(0, 0)[0] = 'A';
  pf_text_cell(0, 0)[1] = 0x1E;
  use_png("text.png");
  pf_dump("exit");
  Picture p;
  ASSERT_TRUE(decode(dir + "/text.png", &p));
  EXPECT_EQ(640, p.width);
  EXPECT_EQ(400, p.height);
  EXPECT_EQ(14, p.at(0, 0));
  EXPECT_EQ(1, p.at(1, 0));
  EXPECT_EQ(0, p.at(8, 0));
  // Monochrome: nine pixels a cell; line characters run on into the ninth, letters do not.
  pf_video.text_segment = 0xB000;
  pf_text_cell(0, 0)[0] = 'A';
  pf_text_cell(0, 0)[1] = 0x07;
  pf_text_cell(0, 1)[0] = 0xC4;
  pf_text_cell(0, 1)[1] = 0x0F;
  pf_dump("exit");
  ASSERT_TRUE(decode(dir + "/text.png", &p));
  EXPECT_EQ(720, p.width);
  EXPECT_EQ(7, p.at(0, 0));
  EXPECT_EQ(0, p.at(8, 0));
  // Cells are nine wide here, so the second covers x 9 to 17, and x = 17 is its ninth column.
  EXPECT_EQ(15, p.at(9, 7));
  EXPECT_EQ(15, p.at(17, 7));
  EXPECT_EQ(0, p.at(17, 6));
}

TEST_F(PngDump, AFileThatCannotBeWrittenIsReportedOnce) {
  use_png("missing/dir/x%d.png");
  testing::internal::CaptureStderr();
  pf_dump("snap");
  pf_dump("snap");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0u, err.find("VOR_DUMP_PNG: cannot write " + dir + "/missing/dir/x1.png"));
  // The first and the last mention being at the same place means there is only one, although two
  // dumps failed.
  EXPECT_EQ(err.find("VOR_DUMP_PNG"), err.rfind("VOR_DUMP_PNG"));
}
