// Frame windows on the screen: extents of open and closed frames, nested window geometry,
// drawing by type (value frames, borders and titles, hidden formats), the nearest frame in a
// direction and the container loop's selection moves and key results.
#include <cstring>
#include <string>
#include <vector>

#include "disp_fixture.h"
#include "kernel/kb_mac.h"
#include "platform/pf_keys.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"

namespace {

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

int align_calls = 0;
// Left alignment into the width, as the formatting layer does for a left-aligned field.
int align_left(uint8_t, const uint8_t* text, uint8_t* dest, int width) {
  align_calls++;
  int n = 0;
  for (; n < width && text[n]; n++) dest[n] = text[n];
  for (; n < width; n++) dest[n] = ' ';
  dest[n] = 0;
  return n;
}
int number_calls = 0;
int number_plain(uint8_t, double x, uint8_t* dest, int width) {
  number_calls++;
  std::snprintf(reinterpret_cast<char*>(dest), static_cast<size_t>(width) + 1, "%*d", width,
                static_cast<int>(x));
  return width;
}

class FrameWindowTest : public DispTest {
 public:
  FrameRecord* root = nullptr;

  void SetUp() override {
    DispTest::SetUp();
    txt_state_reset();
    edit_reset();
    frame_state_reset();
    frame_draw_state_reset();
    frame_draw_hooks = FrameDrawHooks{};
    frame_draw_hooks.format_align_field = align_left;
    frame_draw_hooks.format_number = number_plain;
    align_calls = number_calls = 0;
    root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0, 0, 0, 22, 80, 0x07);
    frame_state.root_frame = root;
    frame_state.current_container = root;
    disp_state.status_line_requested = 1;  // as start-up asks for it
  }
  void TearDown() override {
    frame_draw_hooks = FrameDrawHooks{};
    edit_reset();
    frame_state_reset();
    DispTest::TearDown();
  }
  FrameRecord* make(const char* name, uint8_t type, uint8_t flags, int16_t row, int16_t col,
                    uint8_t h = 3, uint8_t w = 10, FrameRecord* parent = nullptr) {
    std::string cp;
    utf8_to_cp866(name, std::strlen(name), cp);
    FrameRecord* f = frame_create(parent ? parent : root, type, u(cp.c_str()), flags, row, col, h,
                                  w, 0x07);
    select(f);  // the next one is linked after it: sibling order is the order of creation
    return f;
  }
  void select(FrameRecord* f) {
    if (f->parent == frame_state.current_container) frame_state.selected_frame = f;
    f->parent->content.child = f;
  }
  static void set_string(FrameRecord* f, const char* s) {
    size_t n = std::strlen(s);
    auto* p = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(n + 1)));
    std::memcpy(p, s, n + 1);
    f->content.string = p;
  }
};

TEST_F(FrameWindowTest, ClosedFrameIsOneRowAsWideAsItsNameOpenOneTakesItsMargins) {
  FrameRecord* closed = make("Итог", VT_STRING, 0x01, 4, 6);
  FrameRecord* open = make("B", VT_STRING, FRAME_OPEN | 0x02, 10, 20, 3, 8);
  FrameRecord* titled = make("C", VT_STRING, FRAME_OPEN | FRAME_TITLE, 15, 0, 2, 5);
  select(open);
  FrameExtent e = frame_extent(closed);
  EXPECT_EQ(4, e.top); EXPECT_EQ(4, e.bottom); EXPECT_EQ(6, e.left); EXPECT_EQ(9, e.right);
  e = frame_extent(open);
  EXPECT_EQ(9, e.top); EXPECT_EQ(13, e.bottom); EXPECT_EQ(19, e.left); EXPECT_EQ(28, e.right);
  e = frame_extent(titled);
  EXPECT_EQ(14, e.top); EXPECT_EQ(16, e.bottom); EXPECT_EQ(0, e.left); EXPECT_EQ(4, e.right);
  // Scroll offsets of the parent shift its children.
  root->scroll_v = 2;
  root->scroll_h = 5;
  e = frame_extent(closed);
  EXPECT_EQ(2, e.top); EXPECT_EQ(1, e.left);
}

TEST_F(FrameWindowTest, NestedWindowLiesInTheParentsContentAndIsClippedByIt) {
  FrameRecord* box = make("Box", VT_FRAME, FRAME_OPEN | 0x01, 2, 10, 5, 20);
  FrameRecord* inner = make("In", VT_STRING, FRAME_OPEN, 3, 15, 4, 10, box);
  FrameWindow r = frame_window_geometry(root);
  EXPECT_EQ(3, r.origin_row);  // status line on: the frame area starts at row 3
  EXPECT_EQ(22, r.rows);
  EXPECT_EQ(80, r.cols);
  FrameWindow b = frame_window_geometry(box);
  EXPECT_EQ(3 + 2, b.origin_row);
  EXPECT_EQ(10, b.origin_col);
  EXPECT_EQ(4, b.outer_top);
  FrameWindow w = frame_window_geometry(inner);
  EXPECT_EQ(5 + 3, w.origin_row);
  EXPECT_EQ(10 + 15, w.origin_col);
  // The clip is the part of its content the box lets it show.
  EXPECT_EQ(8, w.clip_top);
  EXPECT_EQ(9, w.clip_bottom);  // the box's last content row
  EXPECT_EQ(25, w.clip_left);
  EXPECT_EQ(29, w.clip_right);
  EXPECT_EQ(9, w.outer_bottom);
  vs_state.status_line_on = false;
  EXPECT_EQ(2, frame_window_geometry(root).origin_row);
  EXPECT_EQ(23, frame_window_geometry(root).rows);
}

TEST_F(FrameWindowTest, DrawingShowsClosedNamesBordersTitlesAndAlignedValues) {
  FrameRecord* closed = make("Закрыта", VT_STRING, 0, 0, 0);
  FrameRecord* shown = make("Имя", VT_STRING, FRAME_OPEN | 0x01 | FRAME_TITLE, 3, 10, 1, 12);
  set_string(shown, "abc");
  shown->display_format = 0x80;
  FrameRecord* hidden = make("Скрыто", VT_NUMBER, FRAME_OPEN, 8, 0, 1, 6);
  hidden->content.number = static_cast<double*>(mem_alloc(sizeof(double)));
  *hidden->content.number = 42;
  hidden->type = VT_NUMBER;  // created empty
  hidden->display_format = 0x00;  // no alignment bits: nothing is shown
  FrameRecord* number = make("N", VT_NUMBER, FRAME_OPEN, 9, 0, 1, 6);
  number->content.number = static_cast<double*>(mem_alloc(sizeof(double)));
  *number->content.number = 42;
  number->type = VT_NUMBER;
  number->display_format = 0x08;
  select(closed);
  frame_redraw_all();
  EXPECT_EQ(pad("Закрыта", 10), cells(3, 0, 10));
  EXPECT_EQ("┌────Имя─────┐", cells(3 + 2, 9, 14));  // the window centres its title
  EXPECT_EQ(pad("abc", 12), cells(3 + 3, 10, 12));
  EXPECT_EQ(std::string(6, ' '), cells(3 + 8, 0, 6));
  EXPECT_EQ("    42", cells(3 + 9, 0, 6));
  EXPECT_EQ(1, number_calls);
  EXPECT_EQ(0, shown->flags & FRAME_REDRAW);
}

struct NearestCase {
  const char* what;
  int direction;
  bool horizontal;
  const char* expected;
};

TEST_F(FrameWindowTest, NearestFrameInADirection) {
  // Selected S at rows 10..12, columns 30..39; A right and level, B right but lower, C far
  // right, D above, E below two columns off, F below as close as E (later in order).
  FrameRecord* s = make("S", VT_STRING, FRAME_OPEN, 10, 30, 3, 10);
  make("A", VT_STRING, FRAME_OPEN, 10, 45, 3, 10);
  make("B", VT_STRING, FRAME_OPEN, 12, 42, 3, 10);
  make("C", VT_STRING, FRAME_OPEN, 10, 60, 3, 10);
  make("D", VT_STRING, 0, 5, 31);  // closed: one row, its name
  make("E", VT_STRING, FRAME_OPEN, 15, 32, 2, 6);
  make("F", VT_STRING, FRAME_OPEN, 15, 32, 2, 6);
  select(s);
  const NearestCase cases[] = {
      {"right: nearest left edge wins, less shared rows costs", 1, true, "B"},
      {"left: nothing there, selection stays", -1, true, "S"},
      {"up: a closed frame is found like any other", -1, false, "D"},
      {"down: equal scores, first in sibling order", 1, false, "E"},
  };
  for (const NearestCase& c : cases) {
    FrameRecord* f = frame_nearest_in_direction(c.direction, c.horizontal);
    EXPECT_STREQ(c.expected, reinterpret_cast<const char*>(f->name)) << c.what;
  }
}

TEST_F(FrameWindowTest, ContainerLoopMovesTheSelectionAndReturnsKeysItDoesNotUse) {
  FrameRecord* a = make("A", VT_STRING, FRAME_OPEN, 2, 2, 1, 5);
  FrameRecord* b = make("B", VT_STRING, FRAME_OPEN, 2, 20, 1, 5);
  FrameRecord* c = make("C", VT_STRING, FRAME_OPEN, 2, 40, 1, 5);
  select(a);
  keys("{RIGHT}{RIGHT}{RIGHT}{F5}");
  int16_t k = 0;
  EXPECT_EQ(0, err_catch([&] { k = frame_container_loop(); }));
  EXPECT_EQ(KEY_F5, k);
  EXPECT_EQ(c, frame_state.selected_frame);
  EXPECT_EQ(c, root->content.child);
  keys("{CTRL-LEFT}{ENTER}");
  EXPECT_EQ(0, err_catch([&] { k = frame_container_loop(); }));
  EXPECT_EQ(KEY_ENTER, k);  // no ВЫБОР action: ENTER goes back to the main loop
  EXPECT_EQ(b, frame_state.selected_frame);
  keys("{SHIFT-LEFT}{ESC}");
  EXPECT_EQ(0, err_catch([&] { k = frame_container_loop(); }));
  EXPECT_EQ(-1, k);
  EXPECT_EQ(a, frame_state.selected_frame);
}

TEST_F(FrameWindowTest, ScrollToSelectedBringsAFrameOutsideTheWindowIn) {
  FrameRecord* far = make("Далеко", VT_STRING, FRAME_OPEN, 30, 85, 2, 10);
  select(far);
  EXPECT_EQ(1, frame_scroll_to_selected());
  // Rows 30..31 into 0..21: min(30 - 0, 31 - 21) = 10; columns 85..94 into 0..79: 15.
  EXPECT_EQ(10, root->scroll_v);
  EXPECT_EQ(15, root->scroll_h);
  EXPECT_EQ(0, frame_scroll_to_selected());
}

}  // namespace

namespace {
// Entering a value frame as the frame operations do: it becomes the current container and
// holds its value as a one-line text while entered.
void enter_as_text(FrameRecord* f) {
  frame_state.current_container = f;
  frame_state.selected_frame = nullptr;
  mem_free(f->content.string);
  f->content.text = txt_new(reinterpret_cast<const uint8_t*>("old"));
}
}  // namespace

TEST_F(FrameWindowTest, TypingOnAValueFrameEntersItWithJustThatCharacter) {
  FrameRecord* s = make("S", VT_STRING, FRAME_OPEN, 2, 2, 1, 10);
  set_string(s, "old");
  select(s);
  frame_draw_hooks.enter_frame = enter_as_text;
  keys("x");
  int16_t k = KEY_LINE_END;
  EXPECT_EQ(0, err_catch([&] { k = frame_container_loop(); }));
  EXPECT_EQ(0, k);  // the key is used up
  EXPECT_EQ(s, frame_state.current_container);
  EXPECT_TRUE(s->flags & FRAME_MODIFIED);
  ASSERT_NE(nullptr, s->content.text);
  EXPECT_EQ(1, s->content.text->line_count);
  EXPECT_STREQ("x", reinterpret_cast<const char*>(txt_line_text(s->content.text->line_at)));
  EXPECT_EQ(1, s->content.text->column);
  // Without the frame operations Войти is not part of the build: error 99905.
  frame_state.current_container = root;
  FrameRecord* t = make("T", VT_STRING, FRAME_OPEN, 5, 2, 1, 10);
  select(t);
  frame_draw_hooks.enter_frame = nullptr;
  keys("y");
  EXPECT_EQ(ERR_NOT_BUILT, err_catch([&] { frame_container_loop(); }));
}

TEST_F(FrameWindowTest, NothingIsRedrawnWhileKeysArePending) {
  FrameRecord* s = make("S", VT_STRING, FRAME_OPEN, 2, 2, 1, 10);
  set_string(s, "abc");
  s->display_format = 0x80;
  select(s);
  frame_redraw_all();
  ASSERT_EQ(pad("abc", 10), cells(3 + 2, 2, 10));
  mem_free(s->content.string);
  set_string(s, "new");
  s->flags |= FRAME_REDRAW;
  pf_keys_push(PfKeyEvent{0x3F, 0, 0});  // F5 typed ahead
  ASSERT_EQ(0, kbd_input_idle());
  frame_refresh_screen(false);
  EXPECT_EQ(pad("abc", 10), cells(3 + 2, 2, 10));
  frame_refresh_screen(true);
  EXPECT_EQ(pad("new", 10), cells(3 + 2, 2, 10));
  EXPECT_EQ(0, s->flags & FRAME_REDRAW);
}

TEST_F(FrameWindowTest, StatusLineShowsTheLast19CharactersOfThePathAndTheSelectedName) {
  FrameRecord* outer = make("Бухгалтерия", VT_FRAME, FRAME_OPEN, 0, 0, 20, 70);
  FrameRecord* inner = make("Зарплата", VT_FRAME, FRAME_OPEN, 1, 1, 10, 40, outer);
  FrameRecord* item = make("Оклад", VT_STRING, FRAME_OPEN, 1, 1, 1, 10, inner);
  frame_state.current_container = inner;
  frame_state.selected_frame = item;
  frame_path_text();
  // "Бухгалтерия.Зарплата" is 20 characters: the first one goes.
  EXPECT_EQ(" ухгалтерия.Зарплата", cells(2, 21, 20));  // a blank opens the field
  EXPECT_EQ("(Оклад)", cells(2, 22 + 19, 7));
  // A picture without G-code draws nothing and needs no interpreter.
  FrameRecord* pic = make("Рис", VT_PICTURE, FRAME_OPEN, 12, 0, 3, 10);
  EXPECT_EQ(0, err_catch([&] { frame_draw_content(false, pic); }));
}

TEST_F(FrameWindowTest, EnterRunsTheChoiceActionAndGoesBackToTheMainLoop) {
  FrameRecord* a = make("A", VT_STRING, FRAME_OPEN, 2, 2, 1, 5);
  select(a);
  std::string text;
  utf8_to_cp866("Случай(10)", std::strlen("Случай(10)"), text);
  TextObject* source = txt_new(u(text.c_str()));
  auto* action = static_cast<uint8_t*>(formula_compile(source, -1, -1));
  txt_free(source);
  ASSERT_NE(nullptr, action);
  frame_set_action(a, ACT_CHOOSE, action);
  keys("{ENTER}");
  int16_t k = 0;
  ctrl.random_state = 1;
  EXPECT_EQ(0, err_catch([&] { k = frame_container_loop(); }));
  EXPECT_NE(1, ctrl.random_state);  // the action ran
  // It stayed in the container: ENTER goes on to the key frames of the main loop.
  EXPECT_EQ(KEY_ENTER, k);
  // In silent mode ENTER is not offered to the action.
  ctrl.silent_mode = 1;
  keys("{ENTER}");
  EXPECT_EQ(0, err_catch([&] { k = frame_container_loop(); }));
  EXPECT_EQ(KEY_ENTER, k);
}

TEST_F(FrameWindowTest, TheNewlySelectedOfTwoOverlappingFramesComesOutOnTop) {
  FrameRecord* a = make("A", VT_STRING, FRAME_OPEN, 2, 0, 1, 8);
  set_string(a, "aaaaaaaa");
  a->display_format = 0x80;
  FrameRecord* b = make("B", VT_STRING, FRAME_OPEN, 2, 4, 1, 8);
  set_string(b, "bbbbbbbb");
  b->display_format = 0x80;
  select(a);
  frame_redraw_all();
  EXPECT_EQ("aaaaaaaabbbb", cells(3 + 2, 0, 12));  // the current child is drawn last
  keys("{RIGHT}{ESC}");
  EXPECT_EQ(0, err_catch([&] { frame_container_loop(); }));
  EXPECT_EQ(b, frame_state.selected_frame);
  frame_refresh_screen(true);
  EXPECT_EQ("aaaabbbbbbbb", cells(3 + 2, 0, 12));
}

TEST_F(FrameWindowTest, AnEnteredContainerWithItsOwnWindowFillsTheFrameArea) {
  FrameRecord* box = make("Box", VT_FRAME, FRAME_OPEN | FRAME_OWN_WINDOW, 5, 30, 4, 10);
  FrameRecord* in = make("In", VT_STRING, FRAME_OPEN, 1, 1, 1, 6, box);
  set_string(in, "inside");
  in->display_format = 0x80;
  frame_state.current_container = box;
  frame_state.selected_frame = in;
  FrameWindow w = frame_window_geometry(box);
  EXPECT_EQ(3, w.origin_row);
  EXPECT_EQ(0, w.origin_col);
  EXPECT_EQ(22, w.rows);
  EXPECT_EQ(80, w.cols);
  box->flags |= FRAME_REDRAW;
  frame_refresh_screen(true);
  EXPECT_EQ("inside", cells(3 + 1, 1, 6));
  // The cursor bar inverts the selected frame's cells; drawn again it takes the bar away.
  std::string plain = attrs(3 + 1, 1, 6);
  frame_cursor_draw();
  EXPECT_NE(plain, attrs(3 + 1, 1, 6));
  frame_cursor_draw();
  EXPECT_EQ(plain, attrs(3 + 1, 1, 6));
}

TEST_F(FrameWindowTest, TheBarOfAClosedFrameCoversItsName) {
  // Closed: the name alone is shown and the bar inverts just it; shown as a title, the bar takes
  // a column more on each side and the row above.
  FrameRecord* plain = make("Имя", VT_STRING, 0, 4, 10, 1, 8);
  FrameRecord* titled = make("Титул", VT_STRING, FRAME_TITLE, 8, 10, 1, 8);
  frame_redraw_all();
  struct Case { FrameRecord* f; int row; int first; int last; int top; } cases[] = {
      {plain, 3 + 4, 10, 12, 3 + 4},
      {titled, 3 + 8, 9, 15, 3 + 7},
  };
  for (const Case& c : cases) {
    select(c.f);
    FrameWindow w = frame_window_geometry(c.f);
    ASSERT_TRUE(w.name_only);
    std::string row_before = attrs(c.row, 0, 30), above_before = attrs(c.top, 0, 30);
    frame_cursor_draw();
    std::string row_after = attrs(c.row, 0, 30), above_after = attrs(c.top, 0, 30);
    for (int col = 0; col <= 30; col++) {
      bool inside = col >= c.first && col <= c.last;
      EXPECT_EQ(inside, row_before.substr(static_cast<size_t>(col) * 2, 2) !=
                            row_after.substr(static_cast<size_t>(col) * 2, 2))
          << c.f->name << " column " << col;
      if (c.top != c.row) {
        EXPECT_EQ(inside, above_before.substr(static_cast<size_t>(col) * 2, 2) !=
                              above_after.substr(static_cast<size_t>(col) * 2, 2))
            << c.f->name << " row above, column " << col;
      }
    }
    frame_cursor_draw();
    EXPECT_EQ(row_before, attrs(c.row, 0, 30));
  }
}

TEST_F(FrameWindowTest, TheBarOfABorderedFrameIsItsBorder) {
  // A single border around 2 rows by 6 columns at row 2, column 5 of the root's content: the
  // border stands on screen rows 4..7, columns 4..11, and the bar inverts exactly those cells.
  // A frame on the root's first row has its top edge cut off by the root, as its border is.
  FrameRecord* low = make("Рамка", VT_STRING, FRAME_OPEN | 1, 2, 5, 2, 6);
  FrameRecord* high = make("Верх", VT_STRING, FRAME_OPEN | 1, 0, 30, 1, 4);
  frame_redraw_all();
  struct Case { FrameRecord* f; int top, left, bottom, right; } cases[] = {
      {low, 3 + 1, 4, 3 + 4, 11},
      {high, 2, 29, 3 + 1, 34},
  };
  for (const Case& c : cases) {
    select(c.f);
    std::vector<std::string> before;
    for (int r = 3; r < 10; r++) before.push_back(attrs(r, 0, 40));
    frame_cursor_draw();
    for (int r = 3; r < 10; r++) {
      std::string after = attrs(r, 0, 40);
      for (int col = 0; col < 40; col++) {
        bool ring = r >= c.top && r <= c.bottom && col >= c.left && col <= c.right &&
                    (r == c.top || r == c.bottom || col == c.left || col == c.right);
        EXPECT_EQ(ring, before[r - 3].substr(static_cast<size_t>(col) * 2, 2) !=
                            after.substr(static_cast<size_t>(col) * 2, 2))
            << c.f->name << " row " << r << " column " << col;
      }
    }
    frame_cursor_draw();
    EXPECT_EQ(before[c.bottom - 3], attrs(c.bottom, 0, 40));
  }
}

TEST_F(FrameWindowTest, DeletingTheSelectedFrameScrollsToTheNewSelection) {
  FrameRecord* far = make("Далеко", VT_STRING, FRAME_OPEN, 40, 0, 1, 10);
  FrameRecord* near = make("Близко", VT_STRING, FRAME_OPEN, 2, 0, 1, 10);
  select(near);
  EXPECT_EQ(0, err_catch([&] { frame_delete(near); }));
  EXPECT_EQ(far, frame_state.selected_frame);
  EXPECT_EQ(40 - 21, root->scroll_v);  // rows 40..40 into 0..21
  EXPECT_TRUE(root->flags & FRAME_REDRAW);
}
