// Frame files as outside input: every word of a file changed in turn, every truncation, and a
// table of bad lengths and counts. A bad file gives its error (or reads as something), never
// a crash; the parent keeps exactly its children, no memory or string handle stays taken, and
// no action of the half-read frames runs.
#include "frame_file_helpers.h"
#include "platform/pf_keycode.h"

using namespace ff_test;

namespace {

class FrameFileCorrupt : public FrameFile {
 protected:
  // A file with a bit of everything: formulas with strings, texts, numbers, nested frames.
  std::vector<uint8_t> reference_file() {
    FrameRecord* app = make_frame(root, VT_FRAME, "app");
    frame_set_action(app, ACT_OPEN, compile("Сообщить(\"a\", \"bc\")"));
    frame_set_action(app, KEY_F1, compile("1+2"));
    app->content.child = make_string_frame(app, "s", "str");
    app->content.child = make_number_frame(app, "n", 4.5);
    FrameRecord* t = make_frame(app, VT_TEXT, "t");
    txt_free(t->content.text);
    t->content.text = make_text({"one", "  two"});
    app->content.child = t;
    FrameRecord* f = make_frame(app, VT_FORMULA, "f");
    txt_free(f->content.text);
    f->content.any = compile("\"x\"&&\"y\"");
    app->content.child = f;
    FrameRecord* box = make_frame(app, VT_FRAME, "box");
    box->content.child = make_frame(box, VT_EMPTY, "e1");
    make_frame(box, VT_EMPTY, "e2");
    app->content.child = box;
    FrameRecord* tab = make_frame(app, VT_RANGE, "tab");
    tbl_ensure_cell(tab->content.table, 1, 1);
    TableCell* c = tbl_cell_at(tab->content.table, 0, 1);
    c->value.string = util_str_dup("cell"_cp);
    tbl_cell_set_kind(*c, VT_STRING);
    c = tbl_cell_at(tab->content.table, 1, 0);
    c->formula = compile("\"q\"", 1, 0);
    c->value.number = 3;
    tbl_cell_set_kind(*c, VT_NUMBER);
    c = tbl_cell_at(tab->content.table, 1, 1);
    c->value.text = make_text({"cell text"});
    tbl_cell_set_kind(*c, VT_TEXT);
    app->content.child = tab;
    write("ref.vrl", app);
    std::vector<uint8_t> v = file("ref.vrl");
    drop_actions(app);
    frame_delete(app);
    return v;
  }

  // Used heap bytes, less the 8 bytes each segment counts: a read may make the heap grow a
  // segment, which stays for later use.
  static uint32_t used_in_blocks() {
    MemStats m;
    mem_stats(&m);
    return m.used_bytes - 8 * m.segments;
  }
  struct Baseline {
    uint32_t used;
    uint32_t handles;
    std::vector<std::string> children;
  };
  Baseline baseline() { return Baseline{used_in_blocks(), bc_handles_live(), child_names(root)}; }

  // Reads the bytes; a frame that comes of them is taken away again (its actions first). The
  // heap, the handles and the root's children are then as before.
  ErrorCode try_bytes(const std::vector<uint8_t>& v, const Baseline& b, const std::string& what) {
    put_file("bad.vrl", v);
    FrameRecord* f = nullptr;
    ErrorCode e = read("bad.vrl", root, &f);
    if (e == 0 && f) {
      drop_actions(f);
      frame_delete(f);
    }
    EXPECT_EQ(b.children, child_names(root)) << what;
    EXPECT_EQ(b.used, used_in_blocks()) << what;
    EXPECT_EQ(b.handles, bc_handles_live()) << what;
    EXPECT_EQ(-1, err_state.trap_depth) << what;
    return e;
  }
};

TEST_F(FrameFileCorrupt, EveryWordChangedInTurn) {
  std::vector<uint8_t> ref = reference_file();
  make_frame(root, VT_EMPTY, "before");
  Baseline b = baseline();
  int failures = 0;
  for (size_t i = 0; i + 1 < ref.size(); i += 2) {
    for (uint16_t mask : {0xFFFF, 0x0001, 0x8000, 0x00FF}) {
      std::vector<uint8_t> v = ref;
      v[i] ^= static_cast<uint8_t>(mask);
      v[i + 1] ^= static_cast<uint8_t>(mask >> 8);
      if (try_bytes(v, b, "word at " + std::to_string(i) + " ^ " + std::to_string(mask))) failures++;
    }
  }
  EXPECT_GT(failures, 0);
  // A changed time word is caught by the checksum alone.
  std::vector<uint8_t> v = ref;
  v[6] ^= 1;
  EXPECT_EQ(11823, try_bytes(v, b, "time word"));
}

TEST_F(FrameFileCorrupt, EveryTruncation) {
  std::vector<uint8_t> ref = reference_file();
  Baseline b = baseline();
  for (size_t n = 2; n < ref.size() - 2; n++) {
    std::vector<uint8_t> v(ref.begin(), ref.begin() + static_cast<long>(n));
    EXPECT_NE(0, try_bytes(v, b, "cut at " + std::to_string(n))) << n;
  }
  // Without the end mark the file is whole: readers do not read it.
  std::vector<uint8_t> v(ref.begin(), ref.end() - 2);
  EXPECT_EQ(0, try_bytes(v, b, "no end mark"));
}

// Each file: a root object that goes wrong in one place.
TEST_F(FrameFileCorrupt, BadLengthsAndCounts) {
  auto frame = [](int type) {
    FileBytes f;
    f.head().w(0).w(0).str("x").block(header14(type, 0, 0xBF, 7, 1, 10, 0, 0));
    return f;
  };
  std::vector<uint8_t> no_nul = {'a', 'b'};
  std::vector<uint8_t> text34(34, 0);
  text34[0] = 6;
  text34[1] = 0x87;
  text34[28] = 70;
  text34[20] = 1;
  struct Case {
    const char* what;
    FileBytes f;
    ErrorCode want;
  };
  std::vector<Case> cases;
  {
    FileBytes f;
    f.head().w(0).w(0).block(no_nul);
    cases.push_back({"name without NUL", f.block(header14(2, 0, 0, 7, 1, 1, 0, 0)).w(0).end(), 16523});
  }
  {
    FileBytes f;
    f.head().w(0).w(0).str("x").block(std::vector<uint8_t>(16, 2));
    cases.push_back({"frame header of 16", f.w(0).end(), 15123});
  }
  cases.push_back({"string without NUL", frame(4).w(0).block(no_nul).end(), 16523});
  cases.push_back({"number of 6 bytes", frame(3).w(0).block(std::vector<uint8_t>(6, 0)).end(), 16923});
  {
    std::vector<uint8_t> nan(8, 0xFF);
    cases.push_back({"number that is no number", frame(3).w(0).block(nan).end(), 16923});
  }
  cases.push_back({"text header of 32", frame(6).w(0).block(std::vector<uint8_t>(32, 6)).end(), 16223});
  {
    std::vector<uint8_t> h = text34;
    h[0] = 5;
    cases.push_back({"text header kind 5", frame(6).w(0).block(h).block(line_block(0, "a")).end(), 15423});
  }
  cases.push_back({"line block of 0", frame(6).w(0).block(text34).w(0).end(), 16323});
  {
    std::vector<uint8_t> l(10, 'a');
    cases.push_back({"line without NUL", frame(6).w(0).block(text34).block(l).end(), 16323});
  }
  {
    std::vector<uint8_t> l(8 + 1 + 300 + 1, 'a');
    l[8] = 0;
    l[309] = 0;
    cases.push_back({"line of 300 characters", frame(6).w(0).block(text34).block(l).end(), 16323});
  }
  {
    std::vector<uint8_t> l(8 + 1 + 200 + 1, 'a');
    l[8] = 100;  // an indent of 100 before 200 characters
    l[209] = 0;
    cases.push_back({"line past 255 with its indent", frame(6).w(0).block(text34).block(l).end(), 16323});
  }
  cases.push_back({"picture header of 30", frame(5).w(0).w(30).raw(std::vector<uint8_t>(30, 6)).end(), 16223});
  cases.push_back({"formula without end byte", frame(10).w(0).w(10).block(bytes({10, 0xD5, 1, 0})).end(), 16423});
  cases.push_back({"formula item past its block", frame(10).w(0).w(10).block(bytes({10, 0xD4, 1, 2})).end(), 16423});
  cases.push_back({"formula block of 0", frame(10).w(0).w(10).w(0).end(), 16423});
  cases.push_back({"formula not starting with 10", frame(10).w(0).w(10).block(bytes({9, 0})).end(), 16423});
  // Two D7h items and one string block: the word after it (the action end) is no string.
  cases.push_back({"D7h strings missing",
                   frame(2).w(1).w(10).block(bytes({10, 0xD7, 9, 9, 9, 9, 0xD7, 8, 8, 8, 8, 0})).str("a").w(0).end(),
                   16423});
  cases.push_back({"action number 30", frame(2).w(30).w(2).w(0).end(), 15923});
  cases.push_back({"value word 3", frame(2).w(1).w(3).w(0).end(), 15223});
  cases.push_back({"unknown frame type 7", frame(7).w(0).end(), 16123});
  cases.push_back({"K not below N", frame(12).w(0).w(2).w(2).end(), 16023});
  cases.push_back({"N 0 and K 1", frame(12).w(0).w(0).w(1).end(), 16023});
  cases.push_back({"N negative", frame(12).w(0).w(-1).w(0).end(), 16023});
  {
    FileBytes f = frame(12).w(0).w(1).w(0);
    f.w(0).w(0).str("c").block(header14(2, 0, 0, 7, 1, 1, 0, 0)).w(0);
    cases.push_back({"checksum", f.w(0x1234).w(1954), 11823});
  }
  {
    FileBytes f;
    f.w('?' | ('V' << 8)).w('7' | ('\n' << 8));
    cases.push_back({"version 7", f, 11723});
  }
  cases.push_back({"cut in a word", frame(12).w(0).w(1), 14923});
  {
    FileBytes f = frame(4).w(0).w(20);
    f.raw(bytes({'a', 'b', 'c'}));
    cases.push_back({"cut in a block", f, 15023});
  }
  {
    // Containers nested deeper than any screen shows.
    FileBytes f;
    f.head();
    for (int i = 0; i < 501; i++) f.w(0).w(0).str("d").block(header14(12, 0, 0, 7, 1, 1, 0, 0)).w(0).w(1).w(0);
    cases.push_back({"nesting", f, 16823});
  }

  make_frame(root, VT_EMPTY, "before");
  Baseline b = baseline();
  for (auto& c : cases) EXPECT_EQ(c.want, try_bytes(c.f.b, b, c.what)) << c.what;
}

// The actions of half-read frames never run: neither their clearing action nor any other.
TEST_F(FrameFileCorrupt, NoActionOfAHalfReadFrameRuns) {
  static int runs;
  runs = 0;
  OpHandler saved = operation_table[OP_SOOBSHCHIT];
  exec_register(OP_SOOBSHCHIT, [] {
    args_take(1, 0);
    runs++;
    stack_push_empty();
  });
  FrameRecord* app = make_frame(root, VT_FRAME, "app");
  for (int16_t n : {ACT_CLEAR, ACT_CLOSE, ACT_LEAVE, ACT_READ})
    frame_set_action(app, n, compile("Сообщить()"));
  FrameRecord* child = make_frame(app, VT_FRAME, "child");
  frame_set_action(child, ACT_CLEAR, compile("Сообщить()"));
  make_string_frame(child, "s", "abc");
  write("app.vrl", app);
  std::vector<uint8_t> v = file("app.vrl");
  drop_actions(app);
  frame_delete(app);
  Baseline b = baseline();
  // The string of the innermost frame loses its NUL: the whole tree is read but that.
  std::vector<uint8_t> bad = v;
  auto at = std::search(bad.begin(), bad.end(), std::begin("abc"), std::end("abc"));
  ASSERT_NE(bad.end(), at);
  *(at + 3) = 'd';
  EXPECT_EQ(16523, try_bytes(bad, b, "string without NUL"));
  EXPECT_EQ(0, runs);
  exec_register(OP_SOOBSHCHIT, saved);
}

}  // namespace
