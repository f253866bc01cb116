// Frame files: trees written and read back, the exact bytes of small files both ways, old
// versions, the plain-text fallback, the read events, Записать and Считать as formulas, and the
// safe replacement of an existing file.
#include "frame_file_helpers.h"

#include <algorithm>

#include "platform/pf_keycode.h"

using namespace ff_test;

namespace {

// Every kind of frame under one container, with actions of each kind of number.
class FrameFileTree : public FrameFile {
 protected:
  FrameRecord* app = nullptr;
  void build() {
    app = make_frame(root, VT_FRAME, "Прил");
    app->flags = 0x0D;
    app->row = -3;
    app->column = 400;
    app->scroll_v = 7;
    app->scroll_h = -2;
    frame_set_action(app, ACT_OPEN, compile("Сообщить(\"открыта\", 'x')"));
    frame_set_action(app, KEY_F1, compile("1+2"));
    frame_set_action(app, ACT_KEYS_ALL, compile("Б2+!В!3"));
    TextObject* src = make_text({"1+"});  // a formula kept as its text
    frame_set_action(app, ACT_CHOOSE, src);
    make_frame(app, VT_EMPTY, "пусто");
    app->content.child = make_number_frame(app, "число", 2.5);
    FrameRecord* no_value = make_frame(app, VT_NUMBER, "безчисла");
    app->content.child = no_value;
    app->content.child = make_string_frame(app, "строка", "абв");
    FrameRecord* nostr = make_frame(app, VT_STRING, "");
    app->content.child = nostr;
    FrameRecord* txt = make_frame(app, VT_TEXT, "текст");
    txt_free(txt->content.text);
    txt->content.text = make_text({"первая", "   с отступом", "", "\xFF" "1жирно"});
    txt->content.text->right_margin = 60;
    txt_goto_line(txt->content.text, 2);  // the writer must put it back
    app->content.child = txt;
    FrameRecord* pic = make_frame(app, VT_PICTURE, "рис");
    txt_free(pic->content.text);
    pic->content.text = make_text({"L 0 0 10 10"});
    app->content.child = pic;
    FrameRecord* fml = make_frame(app, VT_FORMULA, "функ");
    txt_free(fml->content.text);
    fml->content.any = compile("Если(А1>0, \"да\", \"нет\")");
    app->content.child = fml;
    FrameRecord* ftext = make_frame(app, VT_FORMULA, "функтекст");
    app->content.child = ftext;
    FrameRecord* set = make_frame(app, VT_FRAME, "множ");
    make_frame(set, VT_EMPTY, "внутри");
    set->type = VT_SET;  // set frames come from the database; this one holds no set
    app->content.child = set;
    FrameRecord* box = make_frame(app, VT_FRAME, "ящик");
    app->content.child = box;
    FrameRecord* one = make_frame(box, VT_EMPTY, "один");
    box->content.child = one;
    FrameRecord* two = box->content.child = make_frame(box, VT_EMPTY, "два");
    box->content.child = make_frame(box, VT_EMPTY, "три");
    box->content.child = two;  // three children, the second current: N 3, K 1
    make_frame(app, VT_FRAME, "пустойящик");
    app->content.child = no_value;  // a current child in the middle
  }
};

TEST_F(FrameFileTree, WrittenAndReadBackGivesTheSameTree) {
  build();
  std::string before = tree_text(app);
  TextObject* txt = frame_find_child(app, "текст"_cp)->content.text;
  write("app.vrl", app);
  EXPECT_EQ(2, txt->cursor_line) << "the text cursor is put back";
  EXPECT_EQ(0, app->flags & FRAME_MODIFIED) << "a frame just written is not modified";

  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("APP.VRL", root, &back));
  ASSERT_NE(nullptr, back);
  std::string after = tree_text(back);
  // What changes on the way: the action kept as text is gone, the set is a container, the
  // number without value is empty, the string frame without string keeps none, and no frame
  // is modified. The rest is the same, the current child of every container included.
  std::string want = before;
  auto drop = [&](const std::string& from, const std::string& to) {
    size_t at = want.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    want.replace(at, from.size(), to);
  };
  drop(" a10=T135/70[1+|]", "");
  drop("множ t9", "множ t12");
  for (size_t at = 0; (at = want.find(" fl", at)) != std::string::npos; at += 3) {
    size_t end = want.find(' ', at + 3);
    int flags = std::stoi(want.substr(at + 3, end - at - 3)) & 0x7F;
    want.replace(at + 3, end - at - 3, std::to_string(flags));
  }
  EXPECT_EQ(want, after);
  EXPECT_EQ(0, frame_find_child(back, "текст"_cp)->content.text->cursor_line);
  EXPECT_EQ(2, frame_find_child(back, "безчисла"_cp)->type);
  EXPECT_EQ(nullptr, frame_find_child(back, ""_cp)->content.string);
}

TEST_F(FrameFileTree, FormulasWrittenAndReadKeepTheirStringsAndRun) {
  build();
  write("app", app);
  FrameRecord* back = nullptr;
  uint32_t handles = bc_handles_live();
  ASSERT_EQ(0, read("app", root, &back));
  EXPECT_EQ(handles + 3, bc_handles_live()) << "each D7h string of the file gets its own handle";
  FrameRecord* fml = frame_find_child(back, "функ"_cp);
  EXPECT_EQ(source_of(fml->content.formula, 0, 0), source_of(frame_find_child(app, "функ"_cp)->content.formula, 0, 0));
}

// A file made by hand: a string frame.
TEST_F(FrameFile, StringFrameBytesBothWays) {
  FrameRecord* s = make_string_frame(root, "Имя", "abc");
  s->row = 2;
  s->column = 2;
  s->height = 1;
  s->width = 20;
  s->flags = 0x31;
  s->display_format = 0xBF;
  FileBytes want;
  want.head().w(61056).w(0).str("Имя").block(header14(4, 0xB1, 0xBF, 7, 1, 20, 2, 2)).w(0).str("abc").end();
  write("s.vrl", s);
  EXPECT_EQ(hexdump(want.b), hexdump(file("s.vrl")));

  put_file("hand.vrl", want.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("hand.vrl", root, &back));
  EXPECT_EQ("Имя t4 fl17 fm191 c7 1x20@2,2 s0,0 s:abc\n", tree_text(back));
}

// A container holding a number frame, with an action: the compiled formula and its string.
TEST_F(FrameFile, ContainerWithNumberAndActionBytesBothWays) {
  FrameRecord* box = make_frame(root, VT_FRAME, "Б");
  box->flags = 0;
  box->height = 5;
  box->width = 30;
  FrameRecord* n = make_number_frame(box, "Ч", -1.25);
  n->flags = 0;
  frame_set_action(box, ACT_READ, compile("\"ok\""));
  box->flags = 0;

  std::vector<uint8_t> num(8);
  bc_put_f64(num.data(), -1.25);
  // "ok" compiles to 0Ah, D7h with its handle, 00: the handle bytes are written as zeros.
  std::vector<uint8_t> code = bytes({10, 0xD7, 0, 0, 0, 0, 0, 0});
  FileBytes want;
  want.head().w(61056).w(0).str("Б").block(header14(12, 0x80, 0xBF, 7, 5, 30, 0, 0));
  want.w(6).w(10).block(code).str("ok").w(0);
  want.w(1).w(0);  // one child, none after the current one
  want.w(61056).w(0).str("Ч").block(header14(3, 0x80, 0xBF, 7, 1, 10, 0, 0)).w(0).block(num);
  want.end();
  write("b.vrl", box);
  EXPECT_EQ(hexdump(want.b), hexdump(file("b.vrl")));

  put_file("hand.vrl", want.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("hand.vrl", root, &back));
  EXPECT_EQ(tree_text(box), tree_text(back));
  EXPECT_EQ("ok", utf(bc_item_heap_string(static_cast<uint8_t*>(frame_get_action(back, ACT_READ)) + 1)));
}

// A text frame: the 34-byte header and the line blocks in the DOS form.
TEST_F(FrameFile, TextFrameBytesBothWays) {
  FrameRecord* t = make_frame(root, VT_TEXT, "Т");
  t->flags = 0;
  txt_free(t->content.text);
  t->content.text = make_text({"ab", "  cde"});
  FileBytes want;
  want.head().w(61056).w(0).str("Т").block(header14(6, 0x80, 0xBF, 7, 1, 10, 0, 0)).w(0);
  want.block(text_header(t->content.text, 2)).block(line_block(0, "ab")).block(line_block(2, "cde"));
  want.end();
  write("t.vrl", t);
  EXPECT_EQ(hexdump(want.b), hexdump(file("t.vrl")));
  // Line blocks: 8 link bytes, the indent, the text, its NUL, padded to even.
  EXPECT_EQ(12u, line_block(0, "ab").size());
  EXPECT_EQ(14u, line_block(2, "cde").size());

  put_file("hand.vrl", want.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("hand.vrl", root, &back));
  EXPECT_EQ(tree_text(t), tree_text(back));
}

// The first words of a version '3' file: no reserved count; DFh cell references of actions
// and formula frames become absolute (DCh).
TEST_F(FrameFile, VersionThreeRewritesRelativeCellReferences) {
  std::vector<uint8_t> code = bytes({10, 0xDF, 1, 0, 2, 0, 0, 0});
  FileBytes f;
  f.head('3').w(0).w(0).str("F").block(header14(10, 0, 0xBF, 7, 1, 10, 0, 0));
  f.w(1).w(10).block(code).w(0);  // action 1
  f.w(10).block(code);            // the formula frame's own formula
  f.end();
  put_file("v3.vrl", f.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("v3.vrl", root, &back));
  EXPECT_EQ(bytes({0xDC, 1, 0, 2, 0}), code_of(back->content.formula));
  EXPECT_EQ(bytes({0xDC, 1, 0, 2, 0}), code_of(static_cast<uint8_t*>(frame_get_action(back, 1))));

  // Version '4': no reserved words, and no rewrite.
  f = FileBytes{};
  f.head('4').w(0).w(0).str("F").block(header14(10, 0, 0xBF, 7, 1, 10, 0, 0)).w(0).w(10).block(code).end();
  put_file("v4.vrl", f.b);
  ASSERT_EQ(0, read("v4.vrl", root, &back));
  EXPECT_EQ(bytes({0xDF, 1, 0, 2, 0}), code_of(back->content.formula));
}

TEST_F(FrameFile, OldTextHeaderAndOldPictureForm) {
  FileBytes f;
  f.head().w(0).w(0).str("P").block(header14(5, 0, 0xBF, 7, 1, 10, 0, 0)).w(0);
  // The old picture form: words 5 each with a block, ended by the first other word.
  f.w(5).block(bytes({1, 2, 3, 4})).w(5).block(bytes({})).w(77);
  f.end();
  put_file("pic.vrl", f.b);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("pic.vrl", root, &back));
  EXPECT_EQ(VT_PICTURE, back->type);
  EXPECT_EQ(0, back->content.text->line_count);

  // A text header with flag bit 7 clear: flags from the old bytes, the width from byte 29.
  std::vector<uint8_t> h(34, 0);
  h[0] = 6;
  h[1] = 1;
  h[3] = 0x01;
  h[4] = 0x01;  // hyphenate and justify
  h[28] = 70;
  h[29] = 66;
  h[20] = 1;
  f = FileBytes{};
  f.head().w(0).w(0).str("T").block(header14(6, 0, 0xBF, 7, 1, 10, 0, 0)).w(0);
  f.block(h).block(line_block(0, "x")).end();
  put_file("old.vrl", f.b);
  ASSERT_EQ(0, read("old.vrl", root, &back));
  EXPECT_EQ(0x87, back->content.text->flags);
  EXPECT_EQ(66, back->content.text->text_width);
}

TEST_F(FrameFile, MissingFileIsNoFrameAndParentMustBeAContainer) {
  FrameRecord* f = reinterpret_cast<FrameRecord*>(1);
  EXPECT_EQ(0, read("nosuch.vrl", root, &f));
  EXPECT_EQ(nullptr, f);
  FrameRecord* leaf = make_frame(root, VT_STRING, "лист");
  EXPECT_EQ(11518, read("nosuch.vrl", leaf));
}

// A file that does not start with the signature becomes a text frame named as given.
TEST_F(FrameFile, PlainTextFallback) {
  FrameRecord* cur = make_frame(root, VT_EMPTY, "первый");
  cur->row = 3;
  cur->column = 4;
  std::string text = "first line\r\n" + std::string(300, 'x') + "\r\n" + std::string(255, 'y') +
                     "\r\n   indented\r\nlast";
  put_file("notes.txt", std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(ok("F:Notes.TXT"), go("Считать(\"Notes.TXT\", ОхвРамка())"));
  FrameRecord* t = frame_find_child(root, "Notes.TXT"_cp);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(VT_TEXT, t->type);
  EXPECT_EQ(0x0D, t->flags & 0x0F);
  EXPECT_EQ(0, t->flags & FRAME_MODIFIED);
  EXPECT_EQ(20, t->height);
  EXPECT_EQ(70, t->width);
  EXPECT_EQ(7, t->colour);
  EXPECT_EQ(5, t->row);
  EXPECT_EQ(4, t->column);
  Lines want = {"first line", std::string(255, 'x'), std::string(45, 'x'), std::string(255, 'y'),
                "   indented", "last"};
  EXPECT_EQ(want, lines_of(t->content.text));
  EXPECT_EQ(0, t->content.text->cursor_line);
  EXPECT_EQ((std::vector<std::string>{"первый", "Notes.TXT"}), child_names(root));

  // Under an empty parent: row 0, column 0.
  FrameRecord* box = make_frame(root, VT_FRAME, "box");
  FrameRecord* in_box = nullptr;
  ASSERT_EQ(0, read("notes.txt", box, &in_box));
  EXPECT_EQ(0, in_box->row);
  EXPECT_EQ(0, in_box->column);
}

// Считать and Записать as formulas: the forms, the results, the indicator.
TEST_F(FrameFile, OperationsAndTheirForms) {
  FrameRecord* a = make_string_frame(root, "A", "текст");
  EXPECT_EQ(ok("F:A"), go("Записать(\"Файл\", A)"));
  EXPECT_TRUE(std::filesystem::exists(path("fajl.VRL")));
  EXPECT_EQ(ok("F:A"), go("Считать(\"файл\", ОхвРамка())"));
  EXPECT_EQ(2u, child_names(root).size());
  EXPECT_EQ(ok("E"), go("Считать(\"нет\", ОхвРамка())"));
  EXPECT_EQ(ok("S:C:\\FAJL.VRL"), go("Считать(\"файл\", 0)"));
  EXPECT_EQ(ok("E"), go("Считать(\"нет\", 0)"));
  EXPECT_EQ(fails(11518), go("Считать(\"файл\", A)"));
  EXPECT_EQ(ok("E"), go("Считать()"));
  EXPECT_EQ(ok("E"), go("Записать()"));
  EXPECT_EQ(fails(18310), go("Считать(1, 2, 3, 4, 5)"));
  EXPECT_EQ(fails(18211), go("Считать(\"a\", \"нет такой рамки\")"));
  EXPECT_EQ(fails(18310), go("Записать(1, 2, 3)"));
  // The line streams' forms: reading from a closed stream, opening a missing file, opening
  // and closing the line output.
  EXPECT_EQ(fails(11312), go("Считать(1)"));
  EXPECT_EQ(ok("I:0"), go("Считать(\"x\")"));
  EXPECT_EQ(ok("E"), go("Записать(\"x\")"));
  EXPECT_EQ(ok("E"), go("Записать()"));
  EXPECT_TRUE(std::filesystem::exists(path("x.VRL")));
  (void)a;
}

TEST_F(FrameFile, ReadEventsRunParentsBeforeChildren) {
  // A recording operation stands in for Сообщить: it notes the frame whose action runs.
  static std::string order;
  order.clear();
  OpHandler saved = operation_table[OP_SOOBSHCHIT];
  exec_register(OP_SOOBSHCHIT, [] {
    args_take(1, 0);
    order += utf(frame_state.scope_frame->name) + " ";
    EXPECT_FALSE(vs_state.break_prompt_on);
    stack_push_empty();
  });
  FrameRecord* top = make_frame(root, VT_FRAME, "верх");
  FrameRecord* c1 = make_frame(top, VT_FRAME, "c1");
  FrameRecord* c2 = top->content.child = make_frame(top, VT_EMPTY, "c2");
  make_frame(c1, VT_EMPTY, "внук");
  for (FrameRecord* f : {top, c1, c2, frame_find_child(c1, "внук"_cp)})
    frame_set_action(f, ACT_READ, compile("Сообщить()"));
  write("ev.vrl", top);
  EXPECT_EQ("", order);
  EXPECT_EQ(ok("F:верх"), go("Считать(\"ev\", ОхвРамка())"));
  EXPECT_EQ("верх c1 внук c2 ", order);
  EXPECT_TRUE(vs_state.break_prompt_on);
  // A missing file runs nothing.
  order.clear();
  EXPECT_EQ(ok("E"), go("Считать(\"none\", ОхвРамка())"));
  EXPECT_EQ("", order);
  exec_register(OP_SOOBSHCHIT, saved);
}

// A read action that clears away its own frame with the container just read runs on to its
// end on its own code, and the read events stop there.
TEST_F(FrameFile, AReadActionThatDeletesItsOwnFrameRunsToItsEnd) {
  FrameRecord* top = make_frame(root, VT_FRAME, "верх");
  FrameRecord* c1 = make_frame(top, VT_EMPTY, "c1");
  top->content.child = make_frame(top, VT_EMPTY, "c2");
  frame_set_action(c1, ACT_READ, compile("Очистить(верх); Присв(итог, 42)"));
  frame_set_action(top->content.child, ACT_READ, compile("Присв(итог, 7)"));
  write("ev.vrl", top);
  frame_delete(top);
  FrameRecord* total = make_number_frame(root, "итог", 0);
  EXPECT_EQ(ok("F:верх"), go("Считать(\"ev\", ОхвРамка())"));
  EXPECT_EQ(42, *total->content.number);
  EXPECT_EQ(nullptr, frame_first_child(frame_find_child(root, "верх"_cp)));
}

TEST_F(FrameFile, SelectionFollowsTheCurrentChildOfTheCurrentContainer) {
  FrameRecord* a = make_frame(root, VT_EMPTY, "a");
  frame_state.selected_frame = a;
  write("a.vrl", a);
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("a.vrl", root, &back));
  EXPECT_EQ((std::vector<std::string>{"a", "a"}), child_names(root));
  EXPECT_EQ(a, frame_state.selected_frame);  // the current child stays the first
  // Into an empty current container: the new frame is its current child and selected.
  FrameRecord* box = make_frame(root, VT_FRAME, "box");
  frame_state.current_container = box;
  ASSERT_EQ(0, read("a.vrl", box, &back));
  EXPECT_EQ(back, frame_state.selected_frame);
  frame_state.current_container = root;
}

// Form 6 gives -1 when memory runs out while reading; form 5 raises the error.
TEST_F(FrameFile, MemoryShortageWithAndWithoutTheMemoryForm) {
  FrameRecord* big = make_frame(root, VT_FRAME, "big");
  for (int i = 0; i < 60; i++)
    big->content.child = make_string_frame(big, "f" + std::to_string(i), std::string(200, 'z'));
  write("big.vrl", big);
  uint8_t* f6 = compile("Считать(\"big\", ОхвРамка(), 0, 0)");
  uint8_t* f5 = compile("Считать(\"big\", ОхвРамка())");
  // Fill the heap so that a few kilobytes remain: less than the file needs.
  std::vector<void*> filler;
  for (uint32_t size = 4096; size >= 16; size /= 2)
    while (void* p = mem_raw_alloc(size)) filler.push_back(p);
  for (int i = 0; i < 2 && !filler.empty(); i++) {
    mem_raw_free(filler.back());
    filler.pop_back();
  }
  size_t children = child_names(root).size();
  InterpState saved = interp_save();
  ErrorCode e = err_catch([&] {
    exec_set_formula(f6);
    exec_formula();
  });
  ASSERT_EQ(0, e);
  EXPECT_EQ("I:-1", describe(ctrl.value_stack[ctrl.stack_top]));
  stack_drop(static_cast<int16_t>(ctrl.stack_top - saved.stack_top));
  EXPECT_EQ(children, child_names(root).size());
  e = err_catch([&] {
    exec_set_formula(f5);
    exec_formula();
  });
  EXPECT_EQ(7, err_message_number(e));
  err_report(ERR_SILENT, saved);
  EXPECT_EQ(children, child_names(root).size());
  for (void* p : filler) mem_raw_free(p);
  formula_free(f5);
  formula_free(f6);
}

// Memory running out at every point of a read: the memory form gives -1 or the frame, and a
// failed read leaves the tree, the heap and the string handles as they were.
TEST_F(FrameFile, MemoryRunningOutAtEveryPoint) {
  FrameRecord* app = make_frame(root, VT_FRAME, "app");
  for (int i = 0; i < 4; i++) {
    FrameRecord* f = make_frame(app, VT_FORMULA, "f" + std::to_string(i));
    txt_free(f->content.text);
    f->content.any = compile("\"строка\" && \"ещё\"");
    frame_set_action(f, ACT_CLEAR, compile("1"));
    app->content.child = f;
    FrameRecord* tab = make_frame(app, VT_RANGE, "t" + std::to_string(i));
    tbl_ensure_cell(tab->content.table, 2, 2);
    tbl_cell_at(tab->content.table, 1, 1)->formula = compile("\"x\"", 1, 1);
    app->content.child = tab;
    FrameRecord* t = make_frame(app, VT_TEXT, "x" + std::to_string(i));
    txt_free(t->content.text);
    t->content.text = make_text({"a", "b", "c"});
    app->content.child = t;
  }
  write("app.vrl", app);
  drop_actions(app);
  frame_delete(app);
  std::vector<std::string> children = child_names(root);
  MemStats m;
  mem_stats(&m);
  uint32_t handles = bc_handles_live();
  int refused = 0, read_whole = 0;
  for (int spare = 0; spare < 400; spare += 3) {
    // The heap full but for `spare` blocks of 16 bytes.
    std::vector<void*> filler;
    for (uint32_t size = 4096; size >= 16; size /= 2)
      while (void* p = mem_raw_alloc(size)) filler.push_back(p);
    for (int i = 0; i < spare && !filler.empty(); i++) {
      mem_raw_free(filler.back());
      filler.pop_back();
    }
    FrameRecord* f = nullptr;
    ErrorCode e = read("app.vrl", root, &f, true);
    for (void* p : filler) mem_raw_free(p);
    ASSERT_EQ(0, e) << spare;
    if (f == FRAME_READ_NO_MEMORY) {
      refused++;
      EXPECT_EQ(children, child_names(root)) << spare;
      EXPECT_EQ(handles, bc_handles_live()) << spare;
      MemStats now;
      mem_stats(&now);
      // Each segment the heap grew counts one block of its own.
      EXPECT_EQ(m.used_blocks - m.segments, now.used_blocks - now.segments) << spare;
    } else {
      read_whole++;
      drop_actions(f);
      frame_delete(f);
    }
  }
  EXPECT_GT(refused, 10);
  EXPECT_GT(read_whole, 0);
}

// --- writing over an existing file -------------------------------------------------------------

TEST_F(FrameFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  FrameRecord* small = make_string_frame(root, "s", "old");
  write("keep.vrl", small);
  std::vector<uint8_t> old = file("keep.vrl");
  FrameRecord* big = make_frame(root, VT_FRAME, "big");
  for (int i = 0; i < 20; i++)
    big->content.child = make_string_frame(big, "f" + std::to_string(i), std::string(100, 'q'));
  struct {
    char kind;
    int nth;
    int want;  // message: "Диск переполнен" or "Невозможно создать файл"
  } faults[] = {{'w', 1, 24}, {'w', 2, 24}, {'s', 1, 24}, {'c', 1, 24}, {'o', 1, 20}, {'n', 1, 20}};
  for (auto& f : faults) {
    pf_host_fault_install(f.kind, f.nth, f.kind == 'o' ? EACCES : f.kind == 'c' ? EIO : ENOSPC, f.kind == 'w');
    ErrorCode e = err_catch([&] { frame_file_write(u8("keep.vrl"), big); });
    pf_host_fault_clear();
    EXPECT_EQ(f.want, err_message_number(e)) << f.kind << f.nth;
    EXPECT_EQ(old, file("keep.vrl")) << f.kind << f.nth;
    EXPECT_EQ((std::vector<std::string>{"keep.vrl"}), dir_entries()) << f.kind << f.nth;
  }
  write("keep.vrl", big);
  EXPECT_NE(old, file("keep.vrl"));
  EXPECT_EQ((std::vector<std::string>{"keep.vrl"}), dir_entries());
}

TEST_F(FrameFile, ExistingFileKeepsItsSpellingAndModeAndReadOnlyIsRefused) {
  FrameRecord* s = make_string_frame(root, "s", "x");
  put_file("DATA.VRL", bytes({1, 2}));
  ::chmod(path("DATA.VRL").c_str(), 0640);
  write("data.vrl", s);
  EXPECT_EQ((std::vector<std::string>{"DATA.VRL"}), dir_entries());
  struct stat st;
  ASSERT_EQ(0, ::stat(path("DATA.VRL").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ('?', file("DATA.VRL")[0]);

  ::chmod(path("DATA.VRL").c_str(), 0444);
  std::vector<uint8_t> before = file("DATA.VRL");
  EXPECT_EQ(11120, err_catch([&] { frame_file_write(u8("data.vrl"), s); }));
  EXPECT_EQ(before, file("DATA.VRL"));
  EXPECT_EQ((std::vector<std::string>{"DATA.VRL"}), dir_entries());
  // A directory in the way, or a missing directory, cannot be created either.
  std::filesystem::create_directory(path("sub.vrl"));
  EXPECT_EQ(11120, err_catch([&] { frame_file_write(u8("sub.vrl"), s); }));
  EXPECT_EQ(11120, err_catch([&] { frame_file_write(u8("nodir\\x.vrl"), s); }));
}

TEST_F(FrameFile, PrinterIsWrittenDirectly) {
  pf_setting_override("VOR_LPT1", path("printer.out").c_str());
  FrameRecord* s = make_string_frame(root, "s", "x");
  write("lpt1", s);
  std::vector<uint8_t> bytes_out = file("printer.out");
  ASSERT_GE(bytes_out.size(), 4u);
  EXPECT_EQ('?', bytes_out[0]);
  EXPECT_EQ('V', bytes_out[1]);
}


// The frame the user is editing holds its edit text; the file gets the value it stands for.
TEST_F(FrameFile, EditedStringFrameIsWrittenWithItsValue) {
  FrameRecord* s = make_string_frame(root, "s", "old");
  uint8_t* old = s->content.string;
  s->content.text = make_text({"  typed"});
  frame_state.current_container = s;
  write("s.vrl", s);
  frame_state.current_container = root;
  txt_free(s->content.text);
  s->content.string = old;
  FrameRecord* back = nullptr;
  ASSERT_EQ(0, read("s.vrl", root, &back));
  // The value as the frame gives it while edited and keeps once left: without the indent.
  EXPECT_EQ("typed", utf(back->content.string));
}


// A file reached through a symbolic link is written in place: the link stays a link.
TEST_F(FrameFile, SymbolicLinkStaysALink) {
  std::filesystem::create_directory(path("real"));
  put_file("real/app.vrl", bytes({1, 2}));
  std::filesystem::create_symlink("real/app.vrl", path("app.vrl"));
  write("app.vrl", make_string_frame(root, "s", "x"));
  EXPECT_TRUE(std::filesystem::is_symlink(path("app.vrl")));
  EXPECT_EQ('?', file("real/app.vrl")[0]);
}


TEST_F(FrameFile, ReservedWordsSkippedAndBlockBytesOutsideTheChecksum) {
  for (char version : {'5', '6'}) {
    FileBytes f;
    f.w('?' | ('V' << 8)).w(version | ('\n' << 8)).w(2).w(0x1111).w(0x2222);
    f.w(0).w(0).str("R").block(header14(4, 0, 0xBF, 7, 1, 10, 0, 0)).w(0).str("abc").end();
    put_file("r.vrl", f.b);
    FrameRecord* back = nullptr;
    ASSERT_EQ(0, read("r.vrl", root, &back)) << version;
    EXPECT_EQ("abc", utf(back->content.string));
    // A byte inside a block does not enter the checksum; the same change to a word does.
    std::vector<uint8_t> v = f.b;
    v[v.size() - 8] = 'x';  // the 'a' of the string block
    put_file("r.vrl", v);
    ASSERT_EQ(0, read("r.vrl", root, &back)) << version;
    EXPECT_EQ("xbc", utf(back->content.string));
    v = f.b;
    v[6] ^= 0x01;  // a reserved word
    put_file("r.vrl", v);
    EXPECT_EQ(11823, read("r.vrl", root)) << version;
  }
}

}  // namespace
