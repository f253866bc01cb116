// Test helpers of the formula compiler and printer: texts made from UTF-8 lines and read back
// as lines (indentation written as blanks), formulas compiled from lines, their code bytes.
#pragma once
#include <string>
#include <vector>

#include "ctrl_helpers.h"

namespace comp_test {
using namespace ctrl_test;
using Lines = std::vector<std::string>;

inline TextObject* make_text(const Lines& lines) {
  TextObject* t = txt_new(nullptr);
  for (auto& l : lines) {
    std::string s = cp(l);
    // Leading blanks become the indentation, as when the line is typed.
    txt_insert_line(t, 0, reinterpret_cast<const uint8_t*>(s.c_str()));
    txt_next(t);
  }
  txt_move(t, -32767);
  return t;
}

inline Lines lines_of(TextObject* t) {
  Lines out;
  int home = t->cursor_line;
  txt_move(t, -32767);
  for (TextLine* l = t->line_at; l; l = l->next)
    out.push_back(std::string(l->indent, ' ') + utf(txt_line_text(l)));
  txt_goto_line(t, home);
  return out;
}

inline std::vector<uint8_t> code_of(const uint8_t* f) {
  const uint8_t* p = f + 1;
  const uint8_t* end = f + mem_block_size(f);
  std::vector<uint8_t> out;
  while (p < end && *p != BC_END) {
    size_t n = bc_item_length(p, end);
    if (n == 0) break;
    out.insert(out.end(), p, p + n);
    p += n;
  }
  return out;
}

// The source of f printed for the cell (row, column).
inline Lines source_of(const uint8_t* f, int row, int column) {
  TextObject* t = txt_new(nullptr);
  formula_print(f, t, row, column);
  Lines out = lines_of(t);
  txt_free(t);
  return out;
}

// Compiles the lines; the text (with any error line) is read back into *after.
inline uint8_t* compile_lines(const Lines& lines, int row = -1, int column = -1, Lines* after = nullptr) {
  TextObject* t = make_text(lines);
  uint8_t* f = formula_compile(t, row, column);
  if (after) *after = lines_of(t);
  txt_free(t);
  return f;
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}
inline void add_text(std::vector<uint8_t>& v, const std::string& utf8) {
  std::string s = cp(utf8);
  v.insert(v.end(), s.begin(), s.end());
  v.push_back(0);
}

class Comp : public Interp {
 protected:
  void SetUp() override {
    Interp::SetUp();
    comp_limits = COMP_LIMITS_RUNTIME;
  }
  void TearDown() override {
    comp_limits = COMP_LIMITS_RUNTIME;
    Interp::TearDown();
  }
  // Limits of a build that takes longer formulas.
  static void raise_limits() { comp_limits = COMP_LIMITS_TOOL; }
};

}  // namespace comp_test
