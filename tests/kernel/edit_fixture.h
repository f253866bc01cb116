// The editor on a screen: a 10-row, 40-column window at screen row 3, texts built from lines,
// and key scripts run through edit_loop.
#pragma once
#include <string>
#include <vector>

#include "disp_fixture.h"
#include "kernel/tx_layout.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_frm.h"

class EditTest : public DispTest {
 public:
  TextObject* text = nullptr;
  FrameRecord container{};

  void SetUp() override {
    DispTest::SetUp();
    frame_state_reset();
    txt_state_reset();
    edit_reset();
    container = FrameRecord{};
    container.type = 6;
    frame_state.current_container = &container;
    disp_state.path_end_column = 21;
    scr_define_window(nullptr, 0, 3, 0, 10, 40, 0x07, 3, 0, 12, 39, 3, 0, 12, 39);
  }
  void TearDown() override {
    txt_free(text);
    text = nullptr;
    edit_reset();
    frame_state_reset();
    DispTest::TearDown();
  }
  // A text of these lines (UTF-8; leading blanks become the indent), cursor on the first.
  TextObject* make(const std::vector<std::string>& lines) {
    txt_free(text);
    text = txt_new(nullptr);
    for (const std::string& l : lines) {
      std::string cp = cp866(l);
      txt_insert_line(text, 0, reinterpret_cast<const uint8_t*>(cp.c_str()));
      txt_next(text);
    }
    txt_move(text, -32767);
    text->block_extent = 0;
    text->window_row = 0;
    text->flags = 0;
    return text;
  }
  static std::string cp866(const std::string& utf8) {
    std::string out;
    utf8_to_cp866(utf8.data(), utf8.size(), out);
    return out;
  }
  // Every line as indent blanks + packed text (bytes), the cursor put back.
  std::vector<std::string> lines() const {
    int16_t home = text->cursor_line;
    txt_move(text, -32767);
    std::vector<std::string> out;
    for (; text->line_at; txt_next(text))
      out.push_back(std::string(text->line_at->indent, ' ') +
                    reinterpret_cast<const char*>(txt_line_text(text->line_at)));
    txt_goto_line(text, home);
    return out;
  }
  // Runs the editor over the script; the script must end with a key that leaves.
  KeyCode run(const char* script, KeyCode first = 0, int mode = 0) {
    keys(script);
    KeyCode k = 0;
    ErrorCode e = err_catch([&] { k = edit_loop(text, first, mode); });
    EXPECT_EQ(0, e);
    return k;
  }
  // Text cells of window row r, columns 0 .. n-1 (UTF-8).
  static std::string row(int r, int n = 20) { return cells(3 + r, 0, n); }
};
