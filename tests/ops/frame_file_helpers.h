// Test helpers of the frame file: a fresh interpreter and frame tree over a temporary drive C:,
// file bytes built word by word with their checksum, trees described as text for comparison,
// and runs of formulas through Записать and Считать.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../kernel/call_helpers.h"
#include "../kernel/comp_helpers.h"
#include "kernel/tx_text.h"
#include "kernel/vs_run.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_disk.h"
#include "ops/vo_frame_file.h"
#include "ops/vo_frm.h"
#include "platform/pf_clock.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "scratch_drive.h"

namespace ff_test {
using namespace comp_test;

// File bytes as the format defines them: words enter the checksum, block bytes do not.
struct FileBytes {
  std::vector<uint8_t> b;
  uint16_t c = 0;
  FileBytes& w(int v) {
    auto x = static_cast<uint16_t>(v);
    c = static_cast<uint16_t>(x + (x ^ c));
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
    return *this;
  }
  FileBytes& raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  FileBytes& block(const std::vector<uint8_t>& v) {
    w(static_cast<int>(v.size()));
    return raw(v);
  }
  // A string block: the CP866 bytes, the NUL and a pad byte to even.
  FileBytes& str(const std::string& utf8) {
    std::string s = cp(utf8);
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    if (v.size() % 2) v.push_back(0);
    return block(v);
  }
  FileBytes& head(char version = '5') {
    w('?' | ('V' << 8));
    w(version | ('\n' << 8));
    if (version >= '5') w(0);
    return *this;
  }
  FileBytes& end() {
    uint16_t sum = c;
    w(sum);
    return w(1954);
  }
};

inline std::vector<uint8_t> header14(int type, int flags, int format, int colour, int height,
                                     int width, int row, int col) {
  return bytes({type, flags, format, colour, height, width, row & 255, (row >> 8) & 255,
                col & 255, (col >> 8) & 255, 0, 0, 0, 0});
}

// A text header of 34 bytes as written: the cursor on the first line.
inline std::vector<uint8_t> text_header(const TextObject* t, int lines) {
  std::vector<uint8_t> h(34, 0);
  h[0] = 6;
  h[1] = t->flags;
  h[2] = t->page_length;
  h[3] = static_cast<uint8_t>(t->text_width);
  h[4] = static_cast<uint8_t>(t->text_width >> 8);
  h[20] = static_cast<uint8_t>(lines);
  h[22] = static_cast<uint8_t>(t->block_extent + t->cursor_line);
  h[23] = static_cast<uint8_t>((t->block_extent + t->cursor_line) >> 8);
  h[27] = t->left_margin;
  h[28] = t->right_margin;
  h[30] = static_cast<uint8_t>(t->indent);
  h[31] = t->line_spacing;
  h[32] = static_cast<uint8_t>(t->first_page);
  return h;
}
inline std::vector<uint8_t> line_block(int indent, const std::string& utf8) {
  std::vector<uint8_t> v(8, 0);
  v.push_back(static_cast<uint8_t>(indent));
  std::string s = cp(utf8);
  v.insert(v.end(), s.begin(), s.end());
  v.push_back(0);
  if (v.size() % 2) v.push_back(0);
  return v;
}

inline std::string hexdump(const std::vector<uint8_t>& v) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < v.size(); i++) {
    std::snprintf(buf, sizeof buf, "%02x", v[i]);
    s += buf;
    s += (i % 16 == 15) ? '\n' : ' ';
  }
  return s;
}

// A tree as text (the redraw bit of the flags left out: frames made under a container ask for
// a redraw): each frame with its header, actions (code and strings), content and the
// current child of each container, so that two trees compare as two strings.
// Handles differ from run to run: the code is shown with them as zeros, the strings after it.
inline std::string formula_text(const uint8_t* f) {
  std::vector<uint8_t> code = code_of(f);
  for (size_t i = 0; i < code.size();) {
    size_t n = bc_item_length(&code[i], code.data() + code.size());
    if (n == 0) break;
    if (code[i] == BC_HEAP_STRING) std::fill(code.begin() + static_cast<long>(i) + 1, code.begin() + static_cast<long>(i) + 5, 0);
    i += n;
  }
  std::string s = "F[" + hexdump(code) + "]";
  const uint8_t* end = f + mem_block_size(f);
  for (const uint8_t* p = f + 1; p && p < end && *p != BC_END; p = formula_next_item(p, end))
    if (*p == BC_HEAP_STRING) s += "\"" + utf(bc_item_heap_string(p)) + "\"";
  return s;
}
inline std::string text_text(TextObject* t) {
  std::string s = "T" + std::to_string(t->flags) + "/" + std::to_string(t->right_margin) + "[";
  for (auto& l : lines_of(t)) s += l + "|";
  return s + "]";
}
inline std::string value_text(void* v) {
  if (!v) return "none";
  auto* b = static_cast<uint8_t*>(v);
  if (b[0] == 6) return text_text(static_cast<TextObject*>(v));
  return formula_text(b);
}
inline std::string table_text(TableHeader* t) {
  std::ostringstream o;
  o << "tbl " << t->rows << "x" << t->cols << " fl" << int(t->flags) << " title" << t->title_rows
    << "," << t->title_cols << " cur" << t->cursor_row << "," << t->cursor_col << " w";
  for (int c = 0; c < t->cols; c++) o << int(t->widths[c]) << ",";
  o << " h";
  for (int r = 0; r < t->rows; r++) o << int(t->heights[r]) << ",";
  for (int r = 0; r < t->rows; r++)
    for (int c = 0; c < t->cols; c++) {
      TableCell& cell = t->row_table[r][c];
      o << " [" << int(cell.kind_border) << "/" << int(cell.format) << " "
        << (cell.formula ? value_text(cell.formula) : "-") << " ";
      switch (tbl_cell_kind(cell)) {
        case 3: o << cell.value.number; break;
        case 4: o << utf(cell.value.string); break;
        case 5:
        case 6: o << text_text(cell.value.text); break;
        default: break;
      }
      o << "]";
    }
  return o.str();
}
inline std::string tree_text(FrameRecord* f, int depth = 0) {
  std::ostringstream o;
  o << std::string(depth * 2, ' ') << utf(f->name) << " t" << int(f->type) << " fl" << int(f->flags & ~FRAME_REDRAW)
    << " fm" << int(f->display_format) << " c" << int(f->colour) << " " << int(f->height) << "x"
    << int(f->width) << "@" << f->row << "," << f->column << " s" << f->scroll_v << ","
    << f->scroll_h;
  for (FrameActionNode* a = f->actions; a; a = a->next)
    o << " a" << a->number << "=" << value_text(a->value);
  switch (f->type) {
    case 3: o << " n" << *f->content.number; break;
    case 4: o << " s:" << (f->content.string ? utf(f->content.string) : "<none>"); break;
    case 5:
    case 6: o << " " << text_text(f->content.text); break;
    case 10: o << " " << value_text(f->content.any); break;
    case 11: o << " " << table_text(f->content.table); break;
    case 9:
    case 12:
      o << " cur=" << (f->content.child ? utf(f->content.child->name) : "-");
      break;
    default: break;
  }
  o << "\n";
  if (frame_is_container(f->type))
    for (FrameRecord* c = frame_first_child(f); c; c = c->next) o << tree_text(c, depth + 1);
  return o.str();
}
inline std::vector<std::string> child_names(FrameRecord* p) {
  std::vector<std::string> v;
  for (FrameRecord* c = frame_first_child(p); c; c = c->next) v.push_back(utf(c->name));
  return v;
}

inline uint8_t* compile(const std::string& text, int row = -1, int col = -1) {
  Lines after;
  uint8_t* f = compile_lines({text}, row, col, &after);
  EXPECT_NE(nullptr, f) << text << ": " << (after.empty() ? "" : after[0]);
  return f;
}

// Drops every action below a frame: deleting a tree read from a mangled file must not run
// what the mangling made of its formulas.
inline void drop_actions(FrameRecord* f) {
  while (f->actions) frame_delete_action(f, f->actions->number);
  if (frame_is_container(f->type))
    for (FrameRecord* c = frame_first_child(f); c; c = c->next) drop_actions(c);
}

class FrameFile : public Comp {
 protected:
  std::string dir;
  FrameRecord* root = nullptr;
  void SetUp() override {
    Comp::SetUp();
    dir = scratch_drive_make("vor_ff");
    disk_reset();
    vs_state = VsRunState{true, false, false};
    vo_frm_init();
    vo_disk_init();
    PfDateTime at = {2024, 1, 2, 10, 0, 0, 0, 0};
    pf_clock_set_virtual(at);
    root = make_root();
  }
  void TearDown() override {
    pf_clock_set_real();
    scratch_drive_remove(dir);
    Comp::TearDown();
  }
  std::string path(const std::string& rel) const { return dir + "/" + rel; }
  std::vector<uint8_t> file(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void put_file(const std::string& rel, const std::vector<uint8_t>& v) const {
    std::ofstream out(path(rel), std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
  }
  std::vector<std::string> dir_entries() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  static const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
  void write(const char* name, FrameRecord* f) {
    ErrorCode e = err_catch([&] { frame_file_write(u8(name), f); });
    ASSERT_EQ(0, e) << name;
  }
  // Reads a file into parent; the error code, the frame in *out.
  ErrorCode read(const char* name, FrameRecord* parent, FrameRecord** out = nullptr,
                 bool memory_result = false) {
    FrameRecord* f = nullptr;
    ErrorCode e = err_catch([&] { f = frame_file_read(u8(name), parent, memory_result); });
    if (out) *out = f;
    return e;
  }
  // Runs formula text; the value described, or the error code.
  Outcome go(const std::string& text) { return call_test::eval_line(text, root); }
};

}  // namespace ff_test
