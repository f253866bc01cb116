// The table of the table-operation tests over a drive C: of its own (a temporary directory, the
// search path C:\), with the file, text and line stream forms of Записать and Считать installed;
// files put and read byte for byte, and texts a formula leaves read back as lines.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "scratch_drive.h"
#include "tbl_fixture.h"

namespace disk_test {
using namespace tbl_test;

class DiskTest : public TblTest {
 protected:
  std::string dir;
  void SetUp() override {
    TblTest::SetUp();
    dir = scratch_drive_make("vor_disk");
    disk_reset();
    vo_format_init();
    vo_disk_init();
  }
  void TearDown() override {
    disk_reset();
    scratch_drive_remove(dir);
    TblTest::TearDown();
  }
  std::string path(const std::string& rel) const { return dir + "/" + rel; }
  std::string file(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A file of CP866 bytes made from UTF-8 text.
  void put(const std::string& rel, const std::string& utf8) const {
    std::ofstream out(path(rel), std::ios::binary);
    out << cp(utf8);
  }
  Outcome go(const std::string& text) { return in_table(text); }
  // The lines of the text a formula leaves (indents as blanks), or "error N".
  Lines text_of(const std::string& text) {
    uint8_t* f = compile_lines({text});
    if (!f) return {"does not compile"};
    Lines out;
    frame_set_scope(tab);
    InterpState saved = interp_save();
    int16_t base = ctrl.stack_top;
    ErrorCode e = err_catch([&] {
      exec_set_formula(f);
      exec_formula();
    });
    if (e == 0) {
      const StackSlot& s = ctrl.value_stack[ctrl.stack_top];
      if (s.type == VT_TEXT) out = lines_of(slot_text(s));
      else out = {"not a text: " + describe(s)};
      stack_drop(static_cast<int16_t>(ctrl.stack_top - base));
    } else {
      out = {"error " + std::to_string(e)};
      err_report(ERR_SILENT, saved);
    }
    formula_free(f);
    return out;
  }
  // A text frame holding the lines (the cursor on the first), for formulas to take texts from.
  FrameRecord* text_frame(const std::string& name, const Lines& lines) {
    FrameRecord* f = make_frame(root, VT_TEXT, name);
    txt_free(f->content.text);
    f->content.text = make_text(lines);
    return f;
  }
};

}  // namespace disk_test
