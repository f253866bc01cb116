// Rendering table cells and the table view on the screen: overflow of strings over empty
// cells and where ruling stops it, hidden formats, "?" for cells without value, the ruling
// characters of every junction, rows wider than the layout's slots; a table frame drawn by
// the frame layer with its letter line, row numbers, cells and ruling, scrolling by one,
// jumping to a far cursor, redraw of only the changed rows, the cursor, the block and status.
#include <cstring>
#include <string>
#include <vector>

#include "disp_fixture.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_loop.h"
#include "kernel/vs_tbl.h"
#include "kernel/gdrv.h"
#include "kernel/vs_pic.h"
#include "platform/pf_gdrv.h"

namespace {

// The formatting layer's alignment: left (80h alone), right (08h alone), else centred.
int align_field(uint8_t a, const uint8_t* text, uint8_t* dest, int width) {
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  uint8_t field[TXT_UNPACK_SIZE], field_attrs[TXT_UNPACK_SIZE];
  int n = txt_unpack_attrs(text, chars, attrs);
  int lead = 0;
  if (n < width) lead = (a & 0x88) == 0x08 ? width - n : (a & 0x88) == 0x80 ? 0 : (width - n) / 2;
  for (int i = 0; i < width; i++) {
    int k = i - lead;
    bool inside = k >= 0 && k < n;
    field[i] = inside ? chars[k] : ' ';
    field_attrs[i] = inside ? attrs[k] : 0;
  }
  field[width] = field_attrs[width] = 0;
  return txt_pack_attrs(field, field_attrs, dest);
}
int format_plain(uint8_t f, double x, uint8_t* dest, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", x);
  if (width == 0) {
    std::memcpy(dest, text, std::strlen(text) + 1);
    return static_cast<int>(std::strlen(text));
  }
  return align_field(f, reinterpret_cast<const uint8_t*>(text), dest, width);
}

// The visible characters of a packed line (attribute escapes left out), as UTF-8.
std::string utf8(const uint8_t* s) {
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  int n = txt_unpack_attrs(s, chars, attrs);
  return cp866_to_utf8(chars, static_cast<size_t>(n), true);
}

class TableViewTest : public DispTest {
 public:
  FrameRecord* root = nullptr;
  FrameRecord* frame = nullptr;
  TableHeader* t = nullptr;

  void SetUp() override {
    DispTest::SetUp();
    txt_state_reset();
    edit_reset();
    frame_state_reset();
    frame_draw_state_reset();
    frame_draw_hooks = FrameDrawHooks{};
    frame_draw_hooks.format_align_field = align_field;
    frame_draw_hooks.format_number = format_plain;
    tbl_view_reset();
    root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0, 0, 0, 22, 80, 0x07);
    frame_state.root_frame = root;
    disp_state.status_line_requested = 1;
    // A table frame of 8 rows and 40 columns at row 2, column 5 of the root's content (screen
    // row 5), entered by the user.
    frame = frame_create(root, VT_RANGE, "Т"_cp, FRAME_OPEN, 2, 5, 8, 40, 0x07);
    frame_state.current_container = frame;
    t = frame->content.table;
  }
  void TearDown() override {
    frame_draw_hooks = FrameDrawHooks{};
    edit_reset();
    frame_state_reset();
    tbl_view_reset();
    DispTest::TearDown();
  }
  TableCell* cell(int16_t r, int16_t c) {
    tbl_ensure_cell(t, r, c);
    return tbl_cell_at(t, r, c);
  }
  void put_string(int16_t r, int16_t c, const char* s, uint8_t format = 0x87) {
    TableCell* x = cell(r, c);
    tbl_cell_clear_value(x);
    std::string cp;
    utf8_to_cp866(s, std::strlen(s), cp);
    x->value.string = util_str_dup(reinterpret_cast<const uint8_t*>(cp.c_str()));
    x->format = format;
    tbl_cell_set_kind(*x, VT_STRING);
  }
  void put_number(int16_t r, int16_t c, double v, uint8_t format = 0x87) {
    TableCell* x = cell(r, c);
    tbl_cell_clear_value(x);
    x->value.number = v;
    x->format = format;
    tbl_cell_set_kind(*x, VT_NUMBER);
  }
  // The layout window for table text: origin 0, wide, no letters or numbers.
  void text_window(int16_t cols) {
    t->flags = 0;
    tbl_view.win_row = tbl_view.win_col = 0;
    tbl_view.win_rows = 32760;
    tbl_view.win_cols = cols;
    tbl_layout(t, false);
  }
  std::string row_text(int16_t r, int16_t line = 0) {
    tbl_render_row(t, r, line);
    return utf8(tbl_line_buffer);
  }
  std::string cell_text(int16_t r, int16_t c, int16_t line = 0) {
    uint8_t out[1024];
    tbl_render_cell(t, r, c, line, out, sizeof out);
    return utf8(out);
  }
  // A row of the table window on the screen: window line `line`, window columns from..to.
  static std::string screen(int line, int from, int n) { return cells(5 + line, 5 + from, n); }
};

TEST_F(TableViewTest, ALeftAlignedStringSpreadsOverEmptyCellsUntilAVerticalLine) {
  for (int16_t c = 0; c < 3; c++) {
    cell(0, c);
    t->widths[c] = 5;
  }
  put_string(0, 0, "Длинная строка");
  text_window(14);  // columns at 0, 5 and 10
  EXPECT_EQ("Длинная строка ", row_text(0));
  // A line at the right edge of the middle cell stops what runs on past it.
  tbl_cell_set_junction(*cell(0, 1), 1, false);
  EXPECT_EQ("Длинная с│     ", row_text(0));
  // On the string's own cell it stops the run at once.
  tbl_cell_set_junction(*cell(0, 1), 0, false);
  tbl_cell_set_junction(*cell(0, 0), 1, true);
  EXPECT_EQ("Длин║          ", row_text(0));
  tbl_cell_set_junction(*cell(0, 0), 0, false);
  // A number runs on as well, formatted without a width.
  put_number(0, 0, 1234567.125);
  EXPECT_EQ("1234567.125    ", row_text(0));
  // A cell with content but no alignment bit is passed over, and shows nothing itself.
  put_string(0, 0, "Длинная строка", 0x07);
  EXPECT_EQ("               ", row_text(0));
  put_string(0, 0, "Длинная строка");
  put_string(0, 1, "скрыто", 0x37);
  EXPECT_EQ("Длинная строка ", row_text(0));
  // A cell that shows its own content stops the run.
  put_string(0, 1, "Б", 0x87);
  EXPECT_EQ("ДлиннБ         ", row_text(0));
}

TEST_F(TableViewTest, CellsWithoutValueShowQuestionMarksOrBlanks) {
  cell(0, 2);
  TableCell* x = cell(0, 0);
  t->widths[0] = 4;
  tbl_cell_set_kind(*x, VT_ERROR);
  x->format = 0x88;
  text_window(20);
  EXPECT_EQ("????", cell_text(0, 0));
  EXPECT_EQ("         ", cell_text(0, 1));  // no overflow of a missing value
  t->flags |= TBL_FLAG_BLANK_NO_VALUE;
  EXPECT_EQ("    ", cell_text(0, 0));
  // A kind no cell may have (a damaged file) shows as a cell without value.
  t->flags = 0;
  x->kind_border = 7;
  EXPECT_EQ("????", cell_text(0, 0));
}

TEST_F(TableViewTest, RulingCharactersOfEachJunctionInEveryLine) {
  put_string(0, 0, "abcdef");
  t->widths[0] = 4;
  t->heights[0] = 2;
  text_window(10);
  struct Case { uint8_t j; bool dbl; const char* line0; const char* line1; };
  const Case cases[] = {
      {0, false, "abcd", "    "}, {1, false, "abc│", "   │"}, {2, false, "abc│", "   ├"},
      {3, false, "abcd", "   ┌"}, {4, true, "abc║", "   ╚"}, {5, false, "abcd", "────"},
      {6, false, "abc│", "───┼"}, {6, true, "abc║", "═══╬"}, {7, false, "abc│", "───┤"},
      {8, false, "abc│", "───┴"}, {9, true, "abcd", "═══╦"}, {10, false, "abcd", "───┐"},
      {11, false, "abc│", "───┘"}, {13, true, "abcd", "    "},
  };
  for (const Case& c : cases) {
    tbl_cell_set_junction(*cell(0, 0), c.j, c.dbl);
    EXPECT_EQ(c.line0, cell_text(0, 0, 0)) << int(c.j);
    EXPECT_EQ(c.line1, cell_text(0, 0, 1)) << int(c.j);
    EXPECT_EQ("", cell_text(0, 0, 2)) << int(c.j);
  }
  // One line high: the corner takes the last column; a bottom line is all there is.
  t->heights[0] = 1;
  tbl_cell_set_junction(*cell(0, 0), 3, false);
  EXPECT_EQ("abc┌", cell_text(0, 0));
  tbl_cell_set_junction(*cell(0, 0), 9, false);
  EXPECT_EQ("───┬", cell_text(0, 0));
}

TEST_F(TableViewTest, TextLinesEndInFontZeroAndTextCellsGiveTheirLines) {
  TableCell* x = cell(0, 0);
  t->widths[0] = 6;
  t->heights[0] = 2;
  const uint8_t underlined[] = {0xFF, '_', 'a', 'b', 0xFF, '.', 'c', 0};
  x->value.string = util_str_dup(underlined);
  x->format = 0x80;
  tbl_cell_set_kind(*x, VT_STRING);
  text_window(10);
  uint8_t out[64];
  int n = tbl_render_cell(t, 0, 0, 0, out, sizeof out);
  ASSERT_GE(n, 4);
  EXPECT_EQ(0, std::memcmp(out + n - 4, "\xFF" "0\xFF.", 4));
  EXPECT_EQ("abc   ", cell_text(0, 0));
  // A text cell gives one of its lines per line of the row.
  tbl_cell_clear_value(x);
  TextObject* text = txt_new(reinterpret_cast<const uint8_t*>("first line"));
  txt_next(text);
  txt_insert_line(text, 2, reinterpret_cast<const uint8_t*>("two"));
  x->value.text = text;
  tbl_cell_set_kind(*x, VT_TEXT);
  EXPECT_EQ("first ", cell_text(0, 0, 0));
  EXPECT_EQ("  two ", cell_text(0, 0, 1));
  EXPECT_EQ(1, txt_cursor_line(text));  // the text's cursor is back where it was
}

TEST_F(TableViewTest, TableTextRowsReachBeyondTheLayoutsSlots) {
  // 200 columns of one character: more than the 130 column slots of the screen layout.
  for (int16_t c = 0; c < 200; c++) {
    put_string(0, c, c % 2 ? "y" : "x");
    t->widths[c] = 1;
  }
  text_window(199);
  std::string expected;
  for (int c = 0; c < 200; c++) expected += c % 2 ? "y" : "x";
  EXPECT_EQ(expected, row_text(0));
  EXPECT_EQ(-1, tbl_col_screen_pos(t, 150));  // not in a slot
  EXPECT_EQ(129, tbl_col_screen_pos(t, 129));
  // Zero-width columns fill the slots without running past them.
  for (int16_t c = 0; c < 200; c++) t->widths[c] = 0;
  text_window(10);
  EXPECT_EQ(0, tbl_col_screen_pos(t, 129));
  EXPECT_EQ(-1, tbl_col_screen_pos(t, 130));
  // A row whose text would pass the 5120-character line fails the check instead.
  for (int16_t c = 0; c < 200; c++) t->widths[c] = 9;
  const uint8_t busy[] = {0xFF, '_', 'a', 0xFF, '.', 'b', 0xFF, '_', 'c', 0xFF, '.', 'd', 0xFF,
                          '_', 'e', 0xFF, '.', 'f', 0xFF, '_', 'g', 0xFF, '.', 'h', 0xFF, '_', 'i', 0};
  for (int16_t c = 0; c < 200; c++) {
    TableCell* x = cell(0, c);
    tbl_cell_clear_value(x);
    x->value.string = util_str_dup(busy);
    tbl_cell_set_kind(*x, VT_STRING);
  }
  text_window(1800);
  EXPECT_EQ(ERR_SILENT, err_catch([&] { tbl_render_row(t, 0, 0); }));
  EXPECT_LT(std::strlen(reinterpret_cast<char*>(tbl_line_buffer)), size_t{TBL_LINE_SIZE});
  // Zero-height rows alike.
  tbl_delete_cols(t, 1, 199);
  tbl_ensure_cell(t, 199, 0);
  for (int16_t r = 0; r < 200; r++) t->heights[r] = 0;
  text_window(10);
  EXPECT_EQ(0, tbl_row_screen_line(t, 89));
  EXPECT_EQ(-1, tbl_row_screen_line(t, 90));
}

TEST_F(TableViewTest, ATableFrameShowsLettersNumbersCellsAndRuling) {
  put_string(0, 0, "Привет");
  put_number(1, 1, 42);
  tbl_cell_set_junction(*cell(2, 0), 6, false);
  tbl_cell_set_junction(*cell(2, 1), 5, false);
  frame_redraw_all();
  EXPECT_EQ("   А        Б        В        Г        Д", screen(0, 0, 40));
  EXPECT_EQ(repeat("70", 40), attrs(5, 5, 44));
  EXPECT_EQ("  1Привет            ", screen(1, 0, 21));
  EXPECT_EQ("  2         42       ", screen(2, 0, 21));
  EXPECT_EQ("  3────────┼─────────", screen(3, 0, 21));
  EXPECT_EQ("  7", screen(7, 0, 3));
  EXPECT_EQ("707070", attrs(6, 5, 7));  // row numbers inverted
  EXPECT_EQ("07", attrs(6, 8, 8));
  EXPECT_EQ(std::string(40, ' '), cells(13, 5, 40));  // below the frame
  EXPECT_EQ(0u, t->redraw_mask);
}

TEST_F(TableViewTest, ScrollingByOneMovesTheRowsAndColumnsAndDrawsWhatComesIntoView) {
  put_string(0, 0, "Привет");
  put_number(1, 1, 42);
  put_string(7, 0, "восемь");
  put_string(1, 5, "Е2");
  frame_redraw_all();
  EXPECT_EQ("  7", screen(7, 0, 3));
  EXPECT_EQ(1, tbl_scroll_down(t));
  EXPECT_EQ(1, t->first_row);
  EXPECT_EQ("  2         42       ", screen(1, 0, 21));
  EXPECT_EQ("  8восемь   ", screen(7, 0, 12));
  EXPECT_EQ("   А        Б", screen(0, 0, 13));  // the letter line stays
  EXPECT_EQ(1, tbl_scroll_up(t));
  EXPECT_EQ("  1Привет   ", screen(1, 0, 12));
  EXPECT_EQ(0, tbl_scroll_up(t));  // at the title rows

  EXPECT_EQ(1, tbl_scroll_right(t));
  EXPECT_EQ("   Б        В        Г        Д        Е", screen(0, 0, 40));
  EXPECT_EQ("  242" + spaces(34) + "Е", screen(2, 0, 40));  // Е2 shows its first letter
  EXPECT_EQ(1, tbl_scroll_left(t));
  EXPECT_EQ("  1Привет            ", screen(1, 0, 21));
  EXPECT_EQ(0, tbl_scroll_left(t));
}

TEST_F(TableViewTest, AFarCursorMakesTheViewJumpANearOneScrollsRowByRow) {
  frame_redraw_all();
  int avail = 7;  // eight lines less the letter line
  EXPECT_FALSE(tbl_fit_rows(t, 50, t->first_row, avail));
  EXPECT_EQ(44, t->first_row);  // rows 44..50 fill the window, the cursor on the last
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  tbl_redraw_dirty(t);
  EXPECT_EQ(" 45", screen(1, 0, 3));
  EXPECT_EQ(" 51", screen(7, 0, 3));
  // Two rows past the last visible one: one row at a time.
  t->first_row = 0;
  tbl_redraw_all(t);
  t->cursor_row = 8;
  EXPECT_TRUE(tbl_fit_rows(t, t->cursor_row, t->first_row, avail));
  tbl_follow_down(t);
  EXPECT_EQ(2, t->first_row);
  EXPECT_EQ("  9", screen(7, 0, 3));
  // Columns: the cursor five columns on jumps as well (the widths add up to more than a
  // quarter of the 37 columns after the row numbers).
  t->cursor_col = 9;
  EXPECT_FALSE(tbl_fit_cols(t, t->cursor_col, t->first_col, 37));
  EXPECT_EQ(6, t->first_col);  // 6, 7, 8, 9 take 36 columns
}

TEST_F(TableViewTest, OnlyTheRowsMarkedDirtyAreRedrawn) {
  put_string(0, 0, "Привет");
  put_number(1, 1, 42);
  frame_redraw_all();
  put_string(0, 0, "Пока");
  put_number(1, 1, 7);
  tbl_mark_row_dirty(t, 0);
  EXPECT_TRUE(tbl_row_is_dirty(t, 0));
  EXPECT_FALSE(tbl_row_is_dirty(t, 1));
  EXPECT_FALSE(tbl_row_is_dirty(t, 60));  // not laid out
  frame_redraw_changed(true, root, nullptr);
  EXPECT_EQ("  1Пока     ", screen(1, 0, 12));
  EXPECT_EQ("  2         42", screen(2, 0, 14));  // not marked: still the old value
  tbl_mark_row_dirty(t, 1);
  frame_redraw_changed(true, root, nullptr);
  EXPECT_EQ("  2         7 ", screen(2, 0, 14));
  EXPECT_EQ(0u, t->redraw_mask);
  // A row 25 or more rows after the first one cannot be marked.
  tbl_mark_row_dirty(t, 25);
  EXPECT_EQ(0u, t->redraw_mask);
}

TEST_F(TableViewTest, CursorBlockAndStatus) {
  put_string(0, 0, "Привет");
  put_number(1, 1, 42);
  frame_redraw_all();
  tbl_toggle_cursor(t);
  EXPECT_EQ(repeat("70", 9), attrs(6, 8, 16));
  tbl_toggle_cursor(t);
  EXPECT_EQ(repeat("07", 9), attrs(6, 8, 16));
  tbl_show_status(t);
  EXPECT_NE(std::string::npos, dump_row(2).find("(А1 строка)"));
  EXPECT_EQ("\"Привет", dump_row(1).substr(0, 13));
  t->marking = 1;
  t->cursor_row = t->cursor_col = 1;
  tbl_highlight_block(t, 0, 0, 1, 1);
  EXPECT_EQ(repeat("70", 18), attrs(6, 8, 25));
  EXPECT_EQ(repeat("70", 18), attrs(7, 8, 25));
  EXPECT_EQ("07", attrs(8, 8, 8));
  tbl_toggle_cursor(t);  // no cursor of its own while a block is marked
  EXPECT_EQ(repeat("70", 9), attrs(7, 17, 25));
  tbl_show_status(t);
  EXPECT_NE(std::string::npos, dump_row(2).find("(А1:Б2 число)"));
  EXPECT_EQ("42 ", dump_row(1).substr(0, 3));
  // A marked block stays inverted when its rows are drawn again.
  tbl_redraw_all(t);
  EXPECT_EQ(repeat("70", 18), attrs(7, 8, 25));
  tbl_cursor_last_row(t);
  EXPECT_EQ(1, t->cursor_row);
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
}

TEST_F(TableViewTest, WaitingForAKeyBringsTheCursorIntoViewAndLeavesTheKeyPending) {
  put_string(20, 0, "двадцать");
  frame_redraw_all();
  t->cursor_row = 20;
  keys("{DOWN}");
  tbl_wait_key(t);
  EXPECT_EQ(KEY_DOWN, tbl_view.pending_key);
  EXPECT_EQ(14, t->first_row);  // rows 14..20, the cursor on the last line
  EXPECT_EQ(" 21двадцать ", screen(7, 0, 12));
  EXPECT_EQ(repeat("07", 9), attrs(12, 8, 16));  // the cursor is taken off again
  EXPECT_EQ(20, tbl_view.ref_row);
  EXPECT_EQ(20, ctrl.cell_base_row);
  EXPECT_NE(std::string::npos, dump_row(2).find("(А21 строка)"));
  // With a key pending nothing is read.
  tbl_wait_key(t);
  EXPECT_EQ(KEY_DOWN, tbl_view.pending_key);
}

TEST_F(TableViewTest, TextCellsDrawThemselvesAndPicturesInAWindowOverTheCell) {
  TableCell* x = cell(0, 0);
  x->format = 0x80;
  x->value.text = txt_new("Текст длиннее ячейки"_cp);
  tbl_cell_set_kind(*x, VT_TEXT);
  frame_redraw_all();
  // The text runs on into the empty cell beside it through its horizontal offset.
  EXPECT_EQ("  1Текст длиннее ячейки", screen(1, 0, 23));
  EXPECT_EQ(0, x->value.text->horizontal_offset);
  // A picture draws nothing in text mode.
  TableCell* p = cell(1, 0);
  p->format = 0x80;
  p->value.text = txt_new(reinterpret_cast<const uint8_t*>("M0,0,L10000,10000,"));
  tbl_cell_set_kind(*p, VT_PICTURE);
  EXPECT_EQ(0, err_catch([&] { tbl_redraw_all(t); }));
  EXPECT_EQ("  2         ", screen(2, 0, 12));
  // In graphics its 0..10000 span the cell (row 7, columns 8..16 of the screen).
  scr_set_mode(1);
  scr_hooks.picture_rescale = pic_window_scale;
  gdrv_bind(pf_gdrv_recorder, SCR_VGA);
  pf_gdrv_record_clear();
  EXPECT_EQ(0, err_catch([&] { tbl_redraw_all(t); }));
  std::string log = pf_gdrv_record_log();
  EXPECT_NE(std::string::npos, log.find("\n6 0: 1 64 133\n")) << log;
  EXPECT_NE(std::string::npos, log.find("\n6 0: 1 64 133\n7 0: 135 151\n")) << log;
  gdrv_reset();
  pf_gdrv_record_clear();
  scr_hooks = ScrHooks{};
}

TEST_F(TableViewTest, TheErrorReportAndTheTraceNameCells) {
  StackSlot range{};
  range.type = VT_RANGE;
  range.value.range = CellRange{t, 0, 1, 9, 33};
  uint8_t text[64];
  trace_value_text(&range, text, sizeof text);
  EXPECT_EQ("Б1:АБ10", cp866_to_utf8(text));
  InterpState state{};
  uint8_t hint[320];
  err_report_hint(18211, state, hint, sizeof hint);
  EXPECT_EQ("Ошибка 182 в рамке \"Т\" ", cp866_to_utf8(hint));
  tbl_view.calc_row = 2;
  tbl_view.calc_col = 3;
  err_report_hint(18211, state, hint, sizeof hint);
  EXPECT_EQ("Ошибка 182 в рамке \"Т\", ячейка Г3 ", cp866_to_utf8(hint));
}

TEST_F(TableViewTest, FormulasShowTheirSourceWhenTheTableAsksForIt) {
  TableCell* x = cell(0, 1);
  x->format = 0x07;  // a formula shows whatever its format
  TextObject* source = txt_new("Б1+1"_cp);
  x->formula = formula_compile(source, 0, 1);
  txt_free(source);
  ASSERT_NE(nullptr, x->formula);
  tbl_cell_set_kind(*x, VT_NUMBER);
  x->value.number = 3;
  text_window(30);
  EXPECT_EQ("         ", cell_text(0, 1));
  t->flags |= TBL_FLAG_SHOW_FORMULAS;
  EXPECT_EQ("Б1+1     ", cell_text(0, 1));
  // The hint line shows the formula of the cursor cell.
  t->flags |= TBL_FLAG_HINT_CONTENT;
  t->cursor_col = 1;
  tbl_show_status(t);
  EXPECT_EQ("=Б1+1 ", dump_row(1).substr(0, 7));
  // Bytes that are neither a formula nor a formula text are not printed.
  uint8_t* formula = x->formula;
  uint8_t junk[4] = {0x55, 1, 2, 0};
  x->formula = junk;
  EXPECT_EQ("         ", cell_text(0, 1));
  x->formula = formula;
}

// The layout's slots hold 90 rows and 130 columns: rows of no height and columns of no width
// take slots without taking screen space, and the layout stops when the slots are full.
TEST_F(TableViewTest, RowsAndColumnsOfNoSizeFillTheLayoutsSlotsAndNoMore) {
  tbl_ensure_cell(t, 94, 134);
  std::memset(t->heights, 0, static_cast<size_t>(t->rows));
  std::memset(t->widths, 0, static_cast<size_t>(t->cols));
  frame_redraw_all();
  EXPECT_EQ(TBL_ROW_SLOTS, tbl_view.row_limit);
  EXPECT_EQ(TBL_COL_SLOTS, tbl_view.col_limit);
  EXPECT_EQ(1, tbl_view.row_line[TBL_ROW_SLOTS - 1]);  // all on the line under the letters
  EXPECT_EQ(3, tbl_view.col_pos[TBL_COL_SLOTS - 1]);   // all after the row numbers
  // Following a cursor far down and right ends, with the first row and column in the table.
  t->cursor_row = 250;
  t->cursor_col = 280;
  tbl_follow_down(t);
  tbl_follow_right(t);
  EXPECT_LE(t->first_row, 998);
  EXPECT_LE(t->first_col, 998);
  EXPECT_LE(tbl_view.row_limit, 999);
}

// Title rows and columns that fill the window (a title set below the window's height) leave
// nothing to scroll: following the cursor stops at once instead of moving the first row and
// column to the end of the table.
TEST_F(TableViewTest, TitlesThatFillTheWindowLeaveTheFollowLoopsNothingToScroll) {
  tbl_ensure_cell(t, 30, 30);
  t->title_rows = 9;  // the window has 7 lines under the letter line
  t->title_cols = 5;  // 3 + 5 x 9 columns pass its 40
  t->first_row = 9;
  t->first_col = 5;
  frame_redraw_all();
  t->cursor_row = 20;
  t->cursor_col = 20;
  tbl_follow_down(t);
  tbl_follow_right(t);
  EXPECT_EQ(9, t->first_row);
  EXPECT_EQ(5, t->first_col);
  EXPECT_EQ(0, tbl_scroll_down(t));
  EXPECT_EQ(0, tbl_scroll_right(t));
  // Waiting for a key keeps the cursor where it is without spinning.
  keys("{ESC}");
  tbl_wait_key(t);
  EXPECT_EQ(-1, tbl_view.pending_key);
  EXPECT_EQ(9, t->first_row);
  EXPECT_EQ(5, t->first_col);
}

}  // namespace
