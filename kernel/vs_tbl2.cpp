// VS_TBL2: the table editor and recalculation. tbl_edit is the key loop of a table frame
// (cursor moves, scrolling, the block, the entry direction, cell entry through the input
// dialogue, text in a cell through the text editor); tbl_recalc_range computes the formulas of
// a range in one pass and stores each result with the operations' cell store. The main loop
// calls tbl_edit; the table operations call the recalculation.
#include "kernel/vs_tbl2.h"

#include <algorithm>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_layout.h"
#include "kernel/tx_text.h"
#include "kernel/ve_edit.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_tbl.h"
#include "platform/pf_cp866.h"
#include "platform/pf_num.h"

TblHooks tbl_hooks{};

namespace {

constexpr int16_t LAST_INDEX = 998;  // the cursor and the first scrolled row or column stop here
constexpr uint8_t FORMAT_UNSET_DEFAULT = 0xBF;
constexpr uint8_t FORMAT_KIND = 0x70;
constexpr uint8_t FORMAT_TIME = 0x40, FORMAT_DATE = 0x50, FORMAT_MONEY = 0x70;

int16_t clamp_index(int32_t v, int32_t lo, int32_t hi) {
  return static_cast<int16_t>(v < lo ? lo : (v > hi ? hi : v));
}

// The table still stands where it was found: a formula may have deleted its frame, or given
// the frame other content.
bool table_alive(const TableHeader* t, const FrameRecord* owner) {
  if (!owner) return true;  // a table of no frame lives as long as its caller keeps it
  return frame_is_live(owner) && owner->type == TBL_KIND_TABLE && owner->content.table == t;
}

// The same, asked after every cell of a recalculation: the frame is looked up only when some
// frame has been deleted since the last time.
struct TableWatch {
  const TableHeader* t;
  const FrameRecord* owner;
  uint32_t gone;
  bool alive() {
    if (!owner) return true;
    if (frame_gone_count() != gone) {
      if (!frame_is_live(owner)) return false;
      gone = frame_gone_count();
    }
    return owner->type == TBL_KIND_TABLE && owner->content.table == t;
  }
};

// The walk of a recalculation: the cell on hand and the last row and column that the walk
// reaches, cut to the table's size as it is after each formula (one may delete rows or
// columns).
struct RecalcWalk {
  int16_t first_row, first_col, last_row, last_col;
  bool row_wise;
  int16_t row, col;          // the cell on hand
  int32_t rows_end, cols_end;  // the last row and column the walk reaches now
  void cut(const TableHeader* t) {
    rows_end = std::min<int32_t>(last_row, t->rows - 1);
    cols_end = std::min<int32_t>(last_col, t->cols - 1);
  }
  bool inside() const { return row <= rows_end && col <= cols_end; }
  // Moves to the next cell in the order; false when the walk is over.
  bool next() {
    if (row_wise) {
      if (++col > cols_end) {
        col = first_col;
        ++row;
      }
    } else if (++row > rows_end) {
      row = first_row;
      ++col;
    }
    return inside();
  }
};

// The result on top takes the place of the value below it (the last result, or the first
// ПУСТО).
void keep_top_result() {
  StackSlot& below = ctrl.value_stack[ctrl.stack_top - 1];
  StackSlot& top = ctrl.value_stack[ctrl.stack_top];
  value_release(&below);
  below = top;
  top.type = VT_ERROR;
  top.owns = 0;
  ctrl.stack_top--;
}

// Errors that end a recalculation whatever the table asks: a stop, memory, the stack, traps.
bool stops_recalc(ErrorCode e) {
  int m = err_message_number(e);
  return m == 1 || m == 7 || m == 8 || m == 9 || m == 99;
}

}  // namespace

void tbl_cell_release_formula(TableCell* cell) {
  uint8_t* f = cell->formula;
  cell->formula = nullptr;
  // The executor may be reading this code: then it goes when its run ends.
  exec_release_formula(f);
}

void tbl_recalc_range(TableHeader* t, int16_t first_row, int16_t first_col, int16_t last_row,
                      int16_t last_col, bool row_wise) {
  TableView& v = tbl_view;
  FrameRecord* owner = t->owner;
  int16_t saved_ref_row = v.ref_row, saved_ref_col = v.ref_col;
  FrameRecord* saved_scope = frame_state.scope_frame;
  const uint8_t* saved_formula = ctrl.current_formula;
  uint32_t saved_formula_size = ctrl.current_formula_size;
  // Stack, levels, instruction pointer, the cell being computed and the cell base.
  InterpState saved = interp_save();
  auto restore_own = [&] {
    v.ref_row = saved_ref_row;
    v.ref_col = saved_ref_col;
    frame_set_scope(saved_scope);
    ctrl.current_formula = saved_formula;
    ctrl.current_formula_size = saved_formula_size;
  };
  stack_push_empty();
  status_show_wait();
  FormulaRun run;
  TableWatch watch{t, owner, frame_gone_count()};

  RecalcWalk walk{std::max<int16_t>(first_row, 0), std::max<int16_t>(first_col, 0),
                  clamp_index(last_row, -1, t->rows - 1), clamp_index(last_col, -1, t->cols - 1),
                  row_wise, 0, 0, 0, 0};
  walk.row = walk.first_row;
  walk.col = walk.first_col;
  walk.cut(t);
  bool more = walk.inside();
  int16_t base_top = static_cast<int16_t>(saved.stack_top + 1);

  // One cell: its formula computed and the result stored; false when the table is gone.
  auto compute = [&]() -> bool {
    TableCell* cell = &t->row_table[walk.row][walk.col];
    uint8_t* f = cell->formula;
    if (!f) return true;
    err_assert(ctrl.stack_top == base_top, "VS_TBL2", 50);
    v.recalculated = true;
    // The formula cannot read its own old value.
    tbl_cell_clear_value(cell);
    v.calc_row = v.ref_row = ctrl.cell_base_row = walk.row;
    v.calc_col = v.ref_col = ctrl.cell_base_col = walk.col;
    err_assert(frame_state.scope_frame == owner, "VS_TBL2", 60);
    tbl_mark_row_dirty(t, walk.row);
    run.start(f);
    exec_set_formula(f);
    exec_formula();
    run.finish();
    // Code that does not hold together may leave no value, or more than one.
    err_require(ctrl.stack_top == base_top + 1, 18415);
    bool alive = watch.alive();
    if (alive) {
      walk.cut(t);
      if (walk.inside()) {
        if (!tbl_hooks.cell_store) err_not_built("tbl_cell_store");
        tbl_hooks.cell_store(t, walk.row, walk.col);
      }
    }
    keep_top_result();
    return alive;
  };

  while (more) {
    ErrorCode e = err_catch([&] {
      frame_set_scope(owner);
      while (more) {
        if (!compute()) {
          more = false;
          break;
        }
        more = walk.next();
      }
    });
    if (!e) break;
    bool freed = run.finish();
    bool alive = watch.alive();
    if (stops_recalc(e) || (alive && (t->flags & TBL_FLAG_STOP_ON_ERROR))) {
      if (alive) t->changed = 0;
      restore_own();
      // The report names the failing cell and item, then puts the cell being computed, the
      // cell base and the instruction pointer back; a formula freed meanwhile names no item.
      if (freed) ctrl.pos = saved.pos;
      err_raise(e);
    }
    err_state.last_error = ERR_SILENT;
    err_report(ERR_SILENT, saved);
    stack_push_empty();
    // The failed cell keeps kind 1 and shows as "?"; the walk goes on after it.
    if (alive) walk.cut(t);
    more = alive && walk.next();
  }
  restore_own();
  v.calc_row = saved.calc_row;
  v.calc_col = saved.calc_col;
  ctrl.cell_base_row = saved.cell_base_row;
  ctrl.cell_base_col = saved.cell_base_col;
  ctrl.pos = saved.pos;
  if (watch.alive()) t->changed = 0;
}

// --- typed input --------------------------------------------------------------------------

void tbl_parse_cell_input(TableCell* cell, uint8_t format, const uint8_t* text) {
  uint8_t kind = format & FORMAT_KIND;
  tbl_cell_clear_value(cell);
  if (kind == FORMAT_TIME || kind == FORMAT_DATE || kind == FORMAT_MONEY) {
    if (!ctrl_hooks.parse_number) err_not_built("format_parse_number");
    cell->value.number = ctrl_hooks.parse_number(format, text);
    tbl_cell_set_kind(*cell, VT_NUMBER);
    return;
  }
  // A number and nothing after it, read by the one number syntax of the system (no "inf",
  // "nan", hexadecimal or commas); a number beyond the doubles stays text.
  size_t n = std::strlen(reinterpret_cast<const char*>(text));
  NumScan s = num_scan(text, n);
  if (s.used > 0 && s.used == n && !s.out_of_range) {
    cell->value.number = s.value;
    tbl_cell_set_kind(*cell, VT_NUMBER);
    return;
  }
  cell->value.string = util_str_dup(text[0] == '"' ? text + 1 : text);
  tbl_cell_set_kind(*cell, VT_STRING);
}

namespace {

// --- cell entry ---------------------------------------------------------------------------

// Line 0 of a text with its indent given back as blanks, into out (TXT_PACK_SIZE); false when
// the text has no line.
bool first_line(TextObject* text, uint8_t* out) {
  tbl_text_line(text, 0, out);
  return text && txt_line_count(text) > 0;
}

// The text a cell's entry starts from: "=" and the first line of its formula, or for F2 the
// number in the cell's format (without a width) or the string.
void entry_start_text(const TableCell* cell, int16_t row, int16_t col, KeyCode ch, uint8_t* out) {
  out[0] = 0;
  if (cell->formula) {
    uint8_t fresh = 0;
    TextObject* source = nullptr;
    if (cell->formula[0] == VT_FORMULA || cell->formula[0] == TXT_KIND)
      source = formula_to_text(cell->formula, row, col, &fresh);
    out[0] = '=';
    first_line(source, out + 1);
    if (fresh) txt_free(source);
    return;
  }
  if (ch) return;
  if (tbl_cell_kind(*cell) == VT_NUMBER) {
    if (!frame_draw_hooks.format_number) err_not_built("format_number");
    uint8_t buf[1024];
    frame_draw_hooks.format_number(cell->format, cell->value.number, buf, 0);
    buf[sizeof buf - 1] = 0;
    size_t n = std::min<size_t>(std::strlen(reinterpret_cast<char*>(buf)), TXT_PACK_SIZE - 1);
    std::memcpy(out, buf, n);
    out[n] = 0;
  } else if (tbl_cell_kind(*cell) == VT_STRING && cell->value.string) {
    size_t n = std::min<size_t>(std::strlen(reinterpret_cast<char*>(cell->value.string)),
                                TXT_PACK_SIZE - 1);
    std::memcpy(out, cell->value.string, n);
    out[n] = 0;
  }
}

// The width of the in-place dialogue over a cell: its content width, or for text also the
// widths of the empty cells after it up to a ruling line or the last laid-out column; cut to
// the frame's width from the cell's column on.
int entry_width(const TableHeader* t, int16_t row, int16_t col, KeyCode ch, int16_t x) {
  const TableCell* cell = tbl_cell_at(t, row, col);
  int w = tbl_cell_content_width(t, row, col);
  bool number_wide = tbl_cell_kind(*cell) == VT_NUMBER ||
                     (tbl_cell_kind(*cell) == VT_EMPTY && ch >= '0' && ch <= '9');
  if (!number_wide) {
    for (int32_t k = col; k + 1 < tbl_view.col_limit - 1; k++) {
      const TableCell* here = tbl_cell_at(t, row, static_cast<int16_t>(k));
      if (here && tbl_cell_junction(*here) != 0) break;
      const TableCell* next = tbl_cell_at(t, row, static_cast<int16_t>(k + 1));
      if (next && (tbl_cell_kind(*next) != VT_EMPTY || next->formula)) break;
      w += tbl_cell_content_width(t, row, static_cast<int16_t>(k + 1));
    }
  }
  int frame_width = 80;
  if (t->owner && !(t->owner->flags & FRAME_OWN_WINDOW)) frame_width = t->owner->width;
  w = std::min(w, frame_width - x);
  return std::max(w, 1);
}

// The text of a cell's entry, freed whichever way the entry ends unless it is handed on.
struct EntryText {
  TextObject* text;
  ~EntryText() { txt_free(text); }
};

// A compiled formula for the cell from a text beginning with "=": replaces the old formula,
// the value goes (kind 1) and the table is marked changed. Without a formula the cell keeps
// what it had.
void enter_formula(TableHeader* t, TableCell* cell, int16_t row, int16_t col, EntryText& entry,
                   const uint8_t* line) {
  txt_goto_line(entry.text, 0);
  txt_replace_line(entry.text, 0, line + 1);
  // The compiler frees the text once it has a formula, and gives it back otherwise.
  void* v = formula_from_text(entry.text, row, col);
  auto* f = static_cast<uint8_t*>(v);
  if (!f || f[0] != VT_FORMULA) return;
  entry.text = nullptr;
  tbl_cell_release_formula(cell);
  cell->formula = f;
  tbl_cell_clear_value(cell);
  if (t->owner) t->owner->flags |= FRAME_MODIFIED;
  tbl_view.modified = true;
  t->changed = 1;
}

}  // namespace

void tbl_edit_cell(TableHeader* t, KeyCode ch) {
  int16_t row = t->cursor_row, col = t->cursor_col;
  tbl_mark_row_dirty(t, row);
  tbl_ensure_cell(t, row, col);
  TableCell* cell = tbl_cell_at(t, row, col);
  if (!cell) return;
  uint8_t kind = tbl_cell_kind(*cell);
  bool editable = kind == VT_EMPTY || kind == VT_NUMBER || kind == VT_STRING;
  if (ch) {
    bool bottom_taken = tbl_cell_junction(*cell) >= 5 && tbl_row_height(t, row) == 1;
    if (cell->formula || bottom_taken || tbl_cell_content_width(t, row, col) <= 0 ||
        tbl_row_height(t, row) == 0 || !editable)
      return;
  } else if (!cell->formula && !editable) {
    return;
  }
  if (cell->format == 0) cell->format = FORMAT_UNSET_DEFAULT;

  uint8_t start[TXT_PACK_SIZE + 1];
  entry_start_text(cell, row, col, ch, start);
  EntryText entry{txt_new(start[0] ? start : nullptr)};
  // What the dialogue shows first, as the text holds it.
  uint8_t shown[TXT_PACK_SIZE + 1];
  first_line(entry.text, shown);
  uint8_t line[TXT_PACK_SIZE + 1];
  bool has_line = false;
  bool saved_frame_edit = edit_state.frame_edit;
  ErrorCode e = err_catch([&] {
    // The answer is one value, typed in query mode.
    edit_state.frame_edit = false;
    int16_t y = tbl_row_screen_line(t, row), x = tbl_col_screen_pos(t, col);
    if (ch == 0 || y < 0 || x < 0) {
      disp_input_dialogue("Редактируйте ячейку"_cp, entry.text, ch, 1, 0, 1, 80);
    } else {
      int16_t w = static_cast<int16_t>(entry_width(t, row, col, ch, x));
      disp_input_dialogue("Вводите ячейку"_cp, entry.text, ch,
                          static_cast<int16_t>(tbl_view.win_row + y),
                          static_cast<int16_t>(tbl_view.win_col + x), 1, w);
    }
    has_line = first_line(entry.text, line);
  });
  edit_state.frame_edit = saved_frame_edit;
  if (e) err_raise(e);
  // ENTER on what was shown changes nothing: read back, the shown text could lose digits
  // the format hides, or the lines of a formula after its first.
  bool unchanged = std::strcmp(reinterpret_cast<char*>(line), reinterpret_cast<char*>(shown)) == 0;
  if (ch == 0 && has_line && unchanged) return;
  // The dialogue ran keys: the cell is looked up again.
  cell = tbl_cell_at(t, row, col);
  if (!cell) return;
  if (cell->formula) {
    if (has_line && line[0] == '=') enter_formula(t, cell, row, col, entry, line);
    return;
  }
  if (t->owner) t->owner->flags |= FRAME_MODIFIED;
  tbl_view.modified = true;
  t->changed = 1;
  switch (tbl_cell_kind(*cell)) {
    case VT_EMPTY:
      if (has_line && line[0] == '=' && line[1] != '=') enter_formula(t, cell, row, col, entry, line);
      else if (has_line && line[0]) tbl_parse_cell_input(cell, cell->format, line);
      break;
    case VT_NUMBER:
      if (has_line) {
        if (!ctrl_hooks.parse_number) err_not_built("format_parse_number");
        cell->value.number = ctrl_hooks.parse_number(cell->format, line);
      } else {
        tbl_cell_clear_value(cell);
        tbl_cell_set_kind(*cell, VT_EMPTY);
      }
      break;
    case VT_STRING: {
      // The new string is made before the old one goes.
      const uint8_t* typed = has_line ? (line[0] == '"' ? line + 1 : line) : line;
      uint8_t* s = util_str_dup(typed);
      tbl_cell_free(cell);
      cell->value.string = s;
      tbl_cell_set_kind(*cell, VT_STRING);
      break;
    }
    default:
      err_assert(false, "VS_TBL2", 30);
  }
}

namespace {

// --- the key loop -------------------------------------------------------------------------

// PLUS: the cursor cell's text edited in place by the text editor, until MINUS.
void edit_text_in_cell(TableHeader* t) {
  int16_t row = t->cursor_row, col = t->cursor_col;
  tbl_ensure_cell(t, row, col);
  TableCell* cell = tbl_cell_at(t, row, col);
  if (!cell || cell->formula) return;
  int h = tbl_cell_content_height(t, row, col), w = tbl_cell_content_width(t, row, col);
  if (h <= 0 || w <= 1) return;
  if (cell->format == 0) cell->format = FORMAT_UNSET_DEFAULT;
  if (tbl_cell_kind(*cell) == VT_EMPTY) {
    TextObject* text = txt_new(nullptr);
    text->indent = 0;
    text->right_margin = static_cast<uint8_t>(std::abs(w - 2));
    txt_fix_margins(text);
    cell->value.text = text;
    tbl_cell_set_kind(*cell, VT_TEXT);
  } else if (tbl_cell_kind(*cell) != VT_TEXT) {
    return;
  }
  int16_t y = tbl_row_screen_line(t, row), x = tbl_col_screen_pos(t, col);
  tbl_mark_row_dirty(t, row);
  t->changed = 1;
  if (y < 0 || x < 0) return;
  tbl_cell_window(y, x, static_cast<int16_t>(h), static_cast<int16_t>(w));
  ErrorCode e = err_catch([&] {
    while (edit_loop(cell->value.text, 0, 0) != KEY_MINUS) {
    }
  });
  disp_restore_window(&tbl_view.window);
  if (e) err_raise(e);
}

// The block's cells inverted (or back): the cursor's corner and the anchor.
void invert_block(TableHeader* t) {
  tbl_highlight_block(t, t->anchor_row, t->anchor_col, t->cursor_row, t->cursor_col);
}

// An arrow move: the block's inversion follows the cursor unless the view scrolls, and then
// the redraw shows the block.
void move_cursor(TableHeader* t, KeyCode key) {
  bool marking = t->marking != 0;
  if (marking) invert_block(t);
  tbl_view.scrolled = false;
  switch (key) {
    case KEY_UP:
      if (t->cursor_row - 1 >= t->title_rows) t->cursor_row--;
      tbl_follow_up(t);
      break;
    case KEY_DOWN:
      if (t->cursor_row < LAST_INDEX) t->cursor_row++;
      tbl_follow_down(t);
      break;
    case KEY_LEFT:
      if (t->cursor_col - 1 >= t->title_cols) t->cursor_col--;
      tbl_follow_left(t);
      break;
    default:
      if (t->cursor_col < LAST_INDEX) t->cursor_col++;
      tbl_follow_right(t);
      break;
  }
  if (!marking) return;
  if (tbl_view.scrolled) t->redraw_mask = TBL_REDRAW_ALL;
  else invert_block(t);
}

// PGUP, PGDN, CTRL-LEFT and CTRL-RIGHT move by what the window shows, less one. At the end of
// the table the layout holds one row or column, which would make the page back 0 and leave
// PGUP and CTRL-LEFT stuck there: they move by one at least.
void move_page(TableHeader* t, KeyCode key) {
  TableView& v = tbl_view;
  switch (key) {
    case KEY_PGUP: {
      int32_t n = std::max<int32_t>(v.row_limit - t->first_row - 1, 1);
      t->first_row = clamp_index(t->first_row - n, t->title_rows, LAST_INDEX);
      t->cursor_row = clamp_index(t->cursor_row - n, t->title_rows, LAST_INDEX);
      break;
    }
    case KEY_PGDN: {
      int32_t n = v.row_limit - t->first_row - 1;
      t->cursor_row = clamp_index(t->cursor_row + n, 0, LAST_INDEX);
      t->first_row = clamp_index(v.row_limit - 1, t->title_rows, LAST_INDEX);
      break;
    }
    case KEY_CTRL_LEFT:
      if (t->first_col == t->title_cols) {
        t->cursor_col = t->first_col;
      } else {
        int32_t n = std::max<int32_t>(v.col_limit - t->first_col - 1, 1);
        t->first_col = clamp_index(t->first_col - n, t->title_cols, LAST_INDEX);
        t->cursor_col = clamp_index(t->cursor_col - n, t->first_col, LAST_INDEX);
      }
      break;
    default: {
      int32_t n = v.col_limit - t->first_col - 1;
      t->cursor_col = clamp_index(t->cursor_col + n, 0, LAST_INDEX);
      t->first_col = clamp_index(v.col_limit - 1, t->title_cols, LAST_INDEX);
      break;
    }
  }
  t->redraw_mask = TBL_REDRAW_ALL;
  tbl_layout(t, false);
}

bool is_arrow(KeyCode key) {
  return key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT;
}

}  // namespace

KeyCode tbl_edit(TableHeader* t) {
  TableView& v = tbl_view;
  FrameRecord* frame = t->owner;
  tbl_display_init(t);
  v.modified = false;
  v.pending_key = 0;
  // What leaves the loop: the key, after the frame is marked modified when a cell was entered.
  auto leave = [&](KeyCode key) {
    if (v.modified && frame && frame_is_live(frame)) frame->flags |= FRAME_MODIFIED;
    return key;
  };
  for (;;) {
    if (t->changed && (t->flags & TBL_FLAG_AUTO_RECALC)) {
      tbl_recalc_range(t, 0, 0, static_cast<int16_t>(t->rows - 1),
                       static_cast<int16_t>(t->cols - 1), true);
      stack_drop(1);
      msg_restore();
    }
    if (frame_state.current_container != frame || !table_alive(t, frame)) return leave(v.pending_key);
    status_show_indicator("ТАБЛИЦА"_cp);
    tbl_redraw_dirty(t);
    if (v.pending_key == 0) {
      tbl_layout(t, false);
      tbl_wait_key(t);
    }
    if (v.recalculated || ctrl.action_ran || (frame->flags & FRAME_REDRAW)) {
      v.recalculated = false;
      if (frame_state.current_container != frame || !table_alive(t, frame)) return leave(v.pending_key);
      frame_refresh_screen(false);
      tbl_layout(t, true);
      tbl_show_status(t);
    }
    KeyCode key = v.pending_key;
    v.pending_key = 0;
    switch (key) {
      case 0:
        continue;
      case KEY_UP: case KEY_DOWN: case KEY_LEFT: case KEY_RIGHT:
        move_cursor(t, key);
        continue;
      case KEY_PGUP: case KEY_PGDN: case KEY_CTRL_LEFT: case KEY_CTRL_RIGHT:
        move_page(t, key);
        continue;
      case KEY_SHIFT_LEFT: tbl_cursor_first_col(t); continue;
      case KEY_SHIFT_RIGHT: tbl_cursor_last_col(t); continue;
      case KEY_SHIFT_UP: tbl_cursor_first_row(t); continue;
      case KEY_SHIFT_DOWN: tbl_cursor_last_row(t); continue;
      case KEY_F3:
        if (!t->marking) {
          t->anchor_row = t->cursor_row;
          t->anchor_col = t->cursor_col;
          t->marking = 1;
          invert_block(t);
        }
        continue;
      case KEY_F4:
        if (t->marking) {
          invert_block(t);
          t->marking = 0;
        }
        continue;
      default:
        break;
    }
    if (ctrl.silent_mode || t->marking) return leave(key);
    switch (key) {
      case KEY_SHIFT_PLUS: {
        KeyCode d = msg_wait_key(KEY_ESC);
        if (d == KEY_SHIFT_PLUS) v.entry_direction = 0;
        else if (is_arrow(d)) v.entry_direction = d;
        continue;
      }
      case KEY_PLUS:
        edit_text_in_cell(t);
        continue;
      case KEY_F2:
        tbl_edit_cell(t, 0);
        continue;
      case KEY_ENTER:
        if (v.entry_direction == 0 || v.entry_direction == KEY_RIGHT || v.entry_direction == KEY_LEFT) {
          t->cursor_col = t->title_cols;
          v.pending_key = KEY_DOWN;
        } else {
          err_assert(v.entry_direction == KEY_DOWN || v.entry_direction == KEY_UP, "VS_TBL2", 10);
          t->cursor_row = t->title_rows;
          v.pending_key = KEY_RIGHT;
        }
        continue;
      default:
        break;
    }
    if (key > 0) {
      tbl_edit_cell(t, key);
      v.pending_key = v.entry_direction;
      continue;
    }
    return leave(key);
  }
}
