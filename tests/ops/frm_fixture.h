// The tree the frame-operation tests start from: the root with frames a (empty), b (number,
// at row 7 column 4), c (string) and the container box holding inner, each made the current
// child in turn so that they stand in that order; formula text run in it.
#pragma once
#include <string>
#include <vector>

#include "../kernel/call_helpers.h"
#include "../kernel/comp_helpers.h"
#include "ops/vo_frm.h"

namespace frm_test {
using namespace comp_test;

class FrmTree : public Comp {
 protected:
  FrameRecord* root = nullptr;
  FrameRecord *a = nullptr, *b = nullptr, *c = nullptr, *box = nullptr, *inner = nullptr;
  // With values, b holds 2.5 and c "абв"; without, both are as Создать leaves them.
  void build_tree(bool with_values) {
    Comp::SetUp();
    vo_frm_init();
    root = make_root();
    a = root->content.child = make_frame(root, VT_EMPTY, "a");
    b = root->content.child = with_values ? make_number_frame(root, "b", 2.5)
                                          : make_frame(root, VT_NUMBER, "b");
    c = root->content.child = with_values ? make_string_frame(root, "c", "абв")
                                          : make_frame(root, VT_STRING, "c");
    box = root->content.child = make_frame(root, VT_FRAME, "box");
    inner = make_frame(box, VT_EMPTY, "inner");
    b->row = 7;
    b->column = 4;
  }
  Outcome go(const std::string& text) { return call_test::eval_line(text, root); }
  static std::vector<std::string> children(FrameRecord* p) {
    std::vector<std::string> v;
    for (FrameRecord* f = frame_first_child(p); f; f = f->next) v.push_back(utf(f->name));
    return v;
  }
};

}  // namespace frm_test
