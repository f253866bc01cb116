// The BIOS video services under the screen: scrolling as the BIOS did it (a count of 0 or
// more rows than the window holds blanks it), the cursor and its shape, the mode read back,
// the adapters' answers, and planar writes through the EGA registers.
#include "tests/kernel/scr_fixture.h"

namespace {

void letters() {
  for (int r = 0; r < PF_ROWS; r++)
    for (int c = 0; c < PF_COLS; c++) {
      uint8_t* cell = pf_text_cell(r, c);
      cell[0] = static_cast<uint8_t>('A' + r);
      cell[1] = 0x07;
    }
}

std::string column(int col, int top, int bottom) {
  std::string s;
  for (int r = top; r <= bottom; r++) s += static_cast<char>(pf_screen_char(r, col));
  return s;
}

TEST_F(ScrTest, BiosScrollCounts) {
  struct {
    uint8_t function, count;
    const char* rows;  // rows 2..6 of column 5 afterwards
  } cases[] = {{6, 1, "DEFG "}, {6, 0, "     "}, {6, 5, "     "}, {6, 9, "     "},
               {7, 2, "  CDE"}, {7, 0, "     "}};
  for (const auto& c : cases) {
    machine("vga");
    letters();
    PfRegs r = {pf_hilo(c.function, c.count), 0x1E00, pf_hilo(2, 5), pf_hilo(6, 5)};
    pf_int10(r);
    EXPECT_EQ(c.rows, column(5, 2, 6)) << int(c.function) << " " << int(c.count);
    EXPECT_EQ("B", column(5, 1, 1));
    EXPECT_EQ("H", column(5, 7, 7));
    EXPECT_EQ("C", column(4, 2, 2));  // beside the window
  }
  PfRegs r = {0x0601, 0x1E00, pf_hilo(2, 5), pf_hilo(6, 5)};
  pf_int10(r);
  EXPECT_EQ(0x1E, pf_screen_attr(6, 5));
}

TEST_F(ScrTest, BiosScrollKeepsToTheScreen) {
  machine("vga");
  letters();
  PfRegs r = {0x0601, 0x0700, pf_hilo(20, 70), pf_hilo(200, 250)};  // corners past the screen
  pf_int10(r);
  EXPECT_EQ("VWXY ", column(79, 20, 24));
  r = PfRegs{0x0601, 0x0700, pf_hilo(9, 9), pf_hilo(3, 3)};  // top below bottom: nothing
  pf_int10(r);
  EXPECT_EQ("DEFGHIJ", column(3, 3, 9));
}

TEST_F(ScrTest, BiosCursorAndMode) {
  machine("ega");
  PfRegs r = {0x0200, 0, 0, pf_hilo(7, 33)};
  pf_int10(r);
  r = PfRegs{0x0100, 0, 0x2000, 0};  // bit 5: no cursor
  pf_int10(r);
  EXPECT_FALSE(pf_video.cursor_visible);
  r = PfRegs{0x0300, 0, 0, 0};
  pf_int10(r);
  EXPECT_EQ(pf_hilo(7, 33), r.dx);
  EXPECT_EQ(0x2000, r.cx);
  r = PfRegs{0x0010, 0, 0, 0};
  pf_int10(r);
  r = PfRegs{0x0F00, 0, 0, 0};
  pf_int10(r);
  EXPECT_EQ(pf_hilo(80, 0x10), r.ax);
  r = PfRegs{0x0012, 0, 0, 0};  // the EGA has no mode 12h: nothing changes
  pf_int10(r);
  EXPECT_EQ(0x10, pf_video.bios_mode);
  EXPECT_EQ(PF_LAYOUT_EGA10, pf_video.layout);
}

TEST_F(ScrTest, AdapterAnswersAndEquipment) {
  struct {
    const char* machine;
    bool vga_answer, ega_answer;
    uint16_t video_bits;
  } cases[] = {{"mda", false, false, 0x30}, {"hercules", false, false, 0x30}, {"cga", false, false, 0x20},
               {"ega", false, true, 0x20},  {"vga", true, true, 0x20}};
  for (const auto& c : cases) {
    machine(c.machine);
    PfRegs r = {0x1A00, 0, 0, 0};
    pf_int10(r);
    EXPECT_EQ(c.vga_answer, pf_lo(r.ax) == 0x1A) << c.machine;
    r = PfRegs{0x1200, 0x0010, 0, 0};
    pf_int10(r);
    EXPECT_EQ(c.ega_answer, pf_lo(r.bx) < 4) << c.machine;
    EXPECT_EQ(c.video_bits, pf_int11() & 0x30) << c.machine;
  }
}

TEST_F(ScrTest, UnknownAdapterNameIsTakenAsVga) {
  testing::internal::CaptureStderr();
  machine("tandy");
  EXPECT_EQ(PF_ADAPTER_VGA, pf_vbios_adapter());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("VOR_ADAPTER"));
}

TEST_F(ScrTest, EgaWriteModesThroughTheLatches) {
  machine("vga");
  PfRegs r = {0x0012, 0, 0, 0};
  pf_int10(r);
  for (int p = 0; p < 4; p++) pf_video.a000[p][10] = 0xF0;
  pf_port_out(0x3CE, 5);
  pf_port_out(0x3CF, 2);  // write mode 2
  pf_port_out(0x3CE, 8);
  pf_port_out(0x3CF, 0x3C);  // bit mask
  pf_ega_read(10);
  pf_ega_write(10, 0x05);  // colour 5: planes 0 and 2
  EXPECT_EQ(0xFC, pf_video.a000[0][10]);
  EXPECT_EQ(0xC0, pf_video.a000[1][10]);
  EXPECT_EQ(0xFC, pf_video.a000[2][10]);
  EXPECT_EQ(0xC0, pf_video.a000[3][10]);
  pf_port_out(0x3CE, 5);
  pf_port_out(0x3CF, 1);  // write mode 1 copies the latches
  pf_ega_read(10);
  pf_ega_write(20, 0);
  for (int p = 0; p < 4; p++) EXPECT_EQ(pf_video.a000[p][10], pf_video.a000[p][20]) << p;
  pf_port_out(0x3CE, 3);
  pf_port_out(0x3CF, 0x18);  // XOR
  pf_port_out(0x3CE, 5);
  pf_port_out(0x3CF, 2);
  pf_port_out(0x3CE, 8);
  pf_port_out(0x3CF, 0xFF);
  pf_ega_read(20);
  pf_ega_write(20, 15);
  EXPECT_EQ(0x03, pf_video.a000[0][20]);
  EXPECT_EQ(0x3F, pf_video.a000[1][20]);
}

}  // namespace
