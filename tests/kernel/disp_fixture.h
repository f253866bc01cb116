// A screen with the message layer on it: a VGA text screen, fresh message-line state, the
// built-in keyboard driver, a virtual clock and a sound log in the test's own directory.
#pragma once
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/kb_drv.h"
#include "kernel/kb_mac.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "platform/pf_clock.h"
#include "platform/pf_dump.h"
#include "key_script.h"
#include "platform/pf_keys.h"
#include "scr_fixture.h"

class DispTest : public ScrTest {
 public:
  std::string sound_log;

  void SetUp() override {
    ScrTest::SetUp();
    screen("vga", 0);
    full_window();
    ctrl_reset();
    disp_state_reset();
    kbd_driver_reset();
    mac_reset();
    pf_keys_reset();
    err_hooks = ErrHooks{};
    vs_state = VsRunState{true, true, true};
    sound_log = root + "/sound.log";
    pf_setting_override("VOR_SOUND_LOG", sound_log.c_str());
    clock_at(2026, 12, 7, 9, 5, 0);
  }
  void TearDown() override {
    if (!snap_path.empty()) {
      pf_setting_override("VOR_DUMP", nullptr);
      pf_setting_override("VOR_DUMP_ATTR", nullptr);
      pf_dump_init();
      snap_path.clear();
    }
    err_hooks = ErrHooks{};
    disp_state_reset();
    pf_keys_reset();
    pf_clock_set_real();
    ScrTest::TearDown();
  }
  static void clock_at(int y, int mo, int d, int h, int mi, int s, int hundredths = 0) {
    PfDateTime t = {y, mo, d, h, mi, s, hundredths, 0};
    pf_clock_set_virtual(t);
  }
  // Keys the user will type (a key script). The script must not run out: that ends the run.
  static void keys(const char* script) { use_key_script(script); }
  // Row r of a text dump of the screen as it is now.
  static std::string dump_row(int r) {
    std::istringstream in(pf_dump_text("snap", 1, false));
    std::string line;
    std::getline(in, line);  // the header
    for (int i = 0; i <= r; i++) std::getline(in, line);
    return line;
  }
  // Cells first .. first + n - 1 of a screen row (UTF-8).
  static std::string cells(int row, int first, int n) {
    std::string out;
    for (int c = first; c < first + n; c++) cp866_append_utf8(out, pf_screen_char(row, c), true);
    return out;
  }
  static std::string attrs(int row, int first, int last) {
    std::string out;
    char hex[4];
    for (int c = first; c <= last; c++) {
      std::snprintf(hex, sizeof hex, "%02X", pf_screen_attr(row, c));
      out += hex;
    }
    return out;
  }
  // {#SNAP} in a key script records the screen as it stands at that point of the run (with the
  // attributes); snaps() reads them back in order.
  struct Snap {
    std::vector<std::string> rows, attrs;  // 25 each; an attribute is two hex digits
    std::string attr(int row, int col) const { return attrs.at(row).substr(2 * col, 2); }
  };
  std::string snap_path;
  void snaps_on() {
    snap_path = root + "/snaps.txt";
    pf_setting_override("VOR_DUMP", snap_path.c_str());
    pf_setting_override("VOR_DUMP_ATTR", "1");
    pf_dump_init();
  }
  std::vector<Snap> snaps() const {
    std::ifstream in(snap_path);
    std::vector<Snap> out;
    std::string line;
    while (std::getline(in, line)) {
      Snap s;
      for (int r = 0; r < 25 && std::getline(in, line); r++) s.rows.push_back(line);
      std::getline(in, line);  // the cursor
      for (int r = 0; r < 25 && std::getline(in, line); r++) s.attrs.push_back(line);
      out.push_back(s);
    }
    return out;
  }
  std::string sound() const {
    std::ifstream in(sound_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string pad(const std::string& utf8_prefix, int cells) {
    // utf8_prefix holds only characters of one cell each; count code points.
    int n = 0;
    for (unsigned char c : utf8_prefix)
      if ((c & 0xC0) != 0x80) n++;
    return utf8_prefix + std::string(static_cast<size_t>(cells - n), ' ');
  }
};
