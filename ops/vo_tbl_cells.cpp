// VO_TBL cell structure: Копировать of ranges (one cell, a column, a row or a block spread over
// the destination, formulas moved to their new cells) and of files, ВставитьГор, ВставитьВер,
// УничтожитьГор and УничтожитьВер (the table's own formulas rewritten so that their cell
// references keep naming the same cells) and the range form of Очистить, which the frame
// operations reach through tbl_clear_cells. Registered by vo_tbl_init.
#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_args.h"
#include "ops/vo_disk.h"
#include "ops/vo_tbl.h"
#include "ops/vo_tbl_ops.h"
#include "platform/pf_file.h"

namespace {

int16_t clamp_index(int32_t v) { return static_cast<int16_t>(v < 0 ? 0 : (v > 32767 ? 32767 : v)); }

// The cell a reference item names from the cell (base_row, base_col).
void ref_target_from(const uint8_t* item, int32_t base_row, int32_t base_col, int32_t* row, int32_t* col) {
  uint8_t op = item[0];
  *row = bc_get_i16(item + 1);
  *col = bc_get_i16(item + 3);
  if (op == BC_CELL_ROW_REL || op == BC_CELL_REL) *row += base_row;
  if (op == BC_CELL_COL_REL || op == BC_CELL_REL) *col += base_col;
}

// Calls f(item) for every item of a compiled formula up to its end item; f returns false to
// stop. Broken code ends the walk where its items can no longer be told apart.
template <class F>
void formula_walk(uint8_t* formula, F&& f) {
  const uint8_t* end = formula + mem_block_size(formula);
  for (uint8_t* item = formula + 1; item < end && *item != BC_END;) {
    size_t n = bc_item_length(item, end);
    if (n == 0 || !f(item)) return;
    item += n;
  }
}

// --- copying -----------------------------------------------------------------------------------

// A copy of a cell's formula for the cell (row, col), or null: *refused is set when one of its
// references would name a cell before the first row or column from there.
void* tbl_copy_formula(int16_t row, int16_t col, void* formula, bool* refused) {
  *refused = false;
  if (!formula) return nullptr;
  auto* f = static_cast<uint8_t*>(formula);
  if (f[0] == TXT_KIND) return txt_clone(static_cast<TextObject*>(formula));
  if (f[0] != VT_FORMULA) {
    err_assert(false, "VO_TBL", 30);
    return nullptr;
  }
  bool outside = false;
  formula_walk(f, [&](uint8_t* item) {
    if (!tbl_is_cell_ref(*item)) return true;
    int32_t r, c;
    ref_target_from(item, row, col, &r, &c);
    outside = r < 0 || c < 0;
    return !outside;
  });
  if (outside) {
    *refused = true;
    return nullptr;
  }
  uint16_t size = mem_block_size(f);
  auto* copy = static_cast<uint8_t*>(mem_alloc(size));
  std::memcpy(copy, f, size);
  // Each string item gets a string of its own. Until it has one its handle is 0, where
  // freeing the strings stops, so a shortage half-way frees only what the copy owns.
  try {
    formula_walk(copy, [&](uint8_t* item) {
      if (*item != BC_HEAP_STRING) return true;
      const uint8_t* s = bc_item_heap_string(item);
      bc_put_u32(item + 1, 0);
      if (!s) return false;  // the compilation stopped here: so does the code
      uint8_t* own = util_str_dup(s);
      try {
        bc_item_set_heap_string(item, own);
      } catch (const VorError&) {
        mem_free(own);
        throw;
      }
      return true;
    });
  } catch (const VorError&) {
    formula_free(copy);
    throw;
  }
  return copy;
}

// Copies the cell (sr, sc) of source into the cell (dr, dc) of dest, which exists.
void tbl_copy_cell(TableHeader* dest, int16_t dr, int16_t dc, TableHeader* source, int16_t sr, int16_t sc) {
  TableCell* d = tbl_cell_at(dest, dr, dc);
  const TableCell* s = tbl_cell_at(source, sr, sc);
  // A cell copied onto itself would be emptied before it is read: it stays as it is.
  if (!d || d == s) return;
  tbl_cell_free(d);
  if (!s) return;
  decltype(d->value) value{};
  uint8_t kind = tbl_cell_kind(*s);
  switch (kind) {
    case VT_ERROR: case VT_NUMBER: value = s->value; break;
    case VT_STRING: value.string = util_str_dup(s->value.string); break;
    case VT_PICTURE: case VT_TEXT: value.text = s->value.text ? txt_clone(s->value.text) : nullptr; break;
    default: break;
  }
  d->value = value;
  d->format = s->format;
  d->kind_border = s->kind_border;
  if (!s->formula) return;
  bool refused = false;
  void* f = tbl_copy_formula(dr, dc, s->formula, &refused);
  if (refused) tbl_cell_free(d);
  else d->formula = static_cast<uint8_t*>(f);
}

void tbl_copy_range(CellRange src, CellRange dst) {
  int32_t rows = src.row2 - src.row1 + 1, cols = src.col2 - src.col1 + 1;
  if (rows <= 0 || cols <= 0 || !src.table || !dst.table) return;  // an empty table copies nothing
  if (dst.row2 < 0) dst.row2 = 0;
  if (dst.col2 < 0) dst.col2 = 0;
  bool one_row = rows == 1, one_col = cols == 1;
  if (one_col && !one_row) dst.row2 = clamp_index(dst.row1 + rows - 1);
  if (one_row && !one_col) dst.col2 = clamp_index(dst.col1 + cols - 1);
  if (!one_row && !one_col) {
    dst.row2 = clamp_index(dst.row1 + rows - 1);
    dst.col2 = clamp_index(dst.col1 + cols - 1);
  }
  TableHeader* t = dst.table;
  tbl_ensure_cell(t, dst.row2, dst.col2);
  // Column by column, top to bottom: where source and destination overlap, a source cell
  // already written is read with its new content.
  for (int32_t j = 0; dst.col1 + j <= dst.col2; j++)
    for (int32_t i = 0; dst.row1 + i <= dst.row2; i++) {
      int32_t sr = src.row1 + (one_row ? 0 : i), sc = src.col1 + (one_col ? 0 : j);
      tbl_copy_cell(t, static_cast<int16_t>(dst.row1 + i), static_cast<int16_t>(dst.col1 + j),
                    src.table, clamp_index(sr), clamp_index(sc));
    }
  tbl_owner_modified(t);
  t->changed = 1;
  t->redraw_mask = TBL_REDRAW_ALL;
}

// Копировать of files: 1 when every byte arrived. A file copied onto itself is refused before
// anything is truncated: it would be emptied (or, appended to, grow without end).
int copy_file(const uint8_t* from, const uint8_t* to, bool append) {
  int in = pf_open(reinterpret_cast<const char*>(from), PF_O_READ);
  if (in < 0) return 0;
  // An existing destination is opened as it is and emptied only once it is known to be
  // another file; only a missing one is created.
  int out = pf_open(reinterpret_cast<const char*>(to), PF_O_RDWR);
  if (out < 0 && pf_last_error() == PF_E_NOT_FOUND) out = pf_create_new(reinterpret_cast<const char*>(to));
  if (out < 0) {
    pf_close(in);
    return 0;
  }
  bool ok = !pf_same_file(in, out);
  if (ok) ok = append ? pf_seek(out, 0, SEEK_END) >= 0 : pf_set_size(out, 0) == 0;
  while (ok) {
    long n = pf_read(in, disk_ctx.scratch, DISK_SCRATCH_SIZE);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = pf_write(out, disk_ctx.scratch, n) == n;
  }
  bool closed = pf_close(out) == 0;
  pf_close(in);
  return ok && closed;
}

void op_copy() {
  if (args_take(0, 2, VT_RANGE, VT_RANGE)) {
    tbl_copy_range(ctrl.argument_area[0].range, ctrl.argument_area[1].range);
    stack_push_empty();
    return;
  }
  args_take(1, 3, VT_STRING, VT_STRING, VT_INTEGER);
  TakenArgs args(3);
  uint8_t from[DISK_NAME_MAX + 8];
  std::snprintf(reinterpret_cast<char*>(from), sizeof from, "%s",
                reinterpret_cast<const char*>(file_normalize_name(arg_string(ctrl.argument_area[0]), false, 0)));
  uint8_t to[DISK_NAME_MAX + 8];
  std::snprintf(reinterpret_cast<char*>(to), sizeof to, "%s",
                reinterpret_cast<const char*>(file_normalize_name(arg_string(ctrl.argument_area[1]), false, 0)));
  bool append = ctrl.argument_area[2].integer != 0;
  args.done();
  stack_push_integer(static_cast<int16_t>(copy_file(from, to, append)));
}

// --- inserting and deleting rows and columns -----------------------------------------------

// Moves the references of every formula of the table's own cells after n rows (or columns)
// were inserted at pos (n > 0) or -n deleted from there (n < 0); the table has been resized
// already, so each cell's place before the change is worked out from its place now. A
// formula that names a deleted row empties its cell.
void tbl_shift_refs(TableHeader* t, int32_t pos, int32_t n, bool rows) {
  int32_t gone = n < 0 ? -n : 0;
  for (int16_t r = 0; r < t->rows; r++)
    for (int16_t c = 0; c < t->cols; c++) {
      TableCell* cell = tbl_cell_at(t, r, c);
      if (!cell->formula || cell->formula[0] != VT_FORMULA) continue;  // a text held as formula names no cell
      int32_t now = rows ? r : c;
      if (n > 0 && now >= pos && now < pos + n) continue;  // a new cell
      int32_t was = now < pos ? now : now - n;
      int32_t base_row = rows ? was : r, base_col = rows ? c : was;
      bool emptied = false;
      formula_walk(cell->formula, [&](uint8_t* item) {
        if (!tbl_is_cell_ref(*item)) return true;
        int32_t tr, tc;
        ref_target_from(item, base_row, base_col, &tr, &tc);
        int32_t target = rows ? tr : tc;
        if (target >= pos && target < pos + gone) {
          emptied = true;
          return false;
        }
        uint8_t op = *item;
        bool relative = rows ? (op == BC_CELL_ROW_REL || op == BC_CELL_REL)
                             : (op == BC_CELL_COL_REL || op == BC_CELL_REL);
        int32_t delta = 0;
        if (!relative) delta = target >= pos ? n : 0;
        else if (was < pos && target >= pos) delta = n;
        else if (was >= pos && target < pos) delta = -n;
        if (delta) {
          uint8_t* word = item + (rows ? 1 : 3);
          int32_t v = bc_get_i16(word) + delta;
          bc_put_u16(word, static_cast<uint16_t>(tbl_saturate16(v)));
        }
        return true;
      });
      if (emptied) {
        tbl_cell_free(cell);
        tbl_mark_row_dirty(t, r);
      }
    }
}

// n > 0 inserts n rows (columns) before pos, n < 0 deletes -n from pos. The table changes
// first: only when that succeeded are references rewritten, so a table that cannot grow
// keeps every formula as it was. Deleting where no row is stored leaves the table's size
// alone but still moves the references beyond.
void tbl_shift(TableHeader* t, int16_t pos, int32_t n, bool rows) {
  if (n == 0 || pos < 0) return;
  if (n > 0) {
    tbl_ensure_cell(t, rows ? pos : 0, rows ? 0 : pos);
    int16_t count = tbl_saturate16(n);
    if (rows) tbl_insert_rows(t, pos, count);
    else tbl_insert_cols(t, pos, count);
  } else {
    int16_t count = tbl_saturate16(-n);
    if (rows) tbl_delete_rows(t, pos, count);
    else tbl_delete_cols(t, pos, count);
  }
  tbl_shift_refs(t, pos, n, rows);
  tbl_owner_modified(t);
  t->changed = 1;
  t->redraw_mask = TBL_REDRAW_ALL;
}

template <bool Rows, bool Insert>
void op_shift() {
  args_take(1, 1, VT_RANGE);
  const CellRange& r = ctrl.argument_area[0].range;
  if (r.table) {
    int32_t count = Rows ? r.row2 - r.row1 + 1 : r.col2 - r.col1 + 1;
    if (count > 0) tbl_shift(r.table, Rows ? r.row1 : r.col1, Insert ? count : -count, Rows);
  }
  ctrl.stack_top++;  // the range is the result
}

}  // namespace

void tbl_clear_cells(const CellRange& r) {
  TableHeader* t = r.table;
  if (!t) return;
  int32_t last_row = r.row2 < t->rows - 1 ? r.row2 : t->rows - 1;
  int32_t last_col = r.col2 < t->cols - 1 ? r.col2 : t->cols - 1;
  for (int32_t col = r.col1 < 0 ? 0 : r.col1; col <= last_col; col++)
    for (int32_t row = r.row1 < 0 ? 0 : r.row1; row <= last_row; row++) {
      tbl_cell_free(tbl_cell_at(t, static_cast<int16_t>(row), static_cast<int16_t>(col)));
      tbl_mark_row_dirty(t, static_cast<int16_t>(row));
    }
  tbl_owner_modified(t);
  t->changed = 1;
}

void vo_tbl_cells_init() {
  exec_register(OP_KOPIROVAT, op_copy);                         // Копировать: cells or files
  exec_register(OP_VSTAVIT_GOR, op_shift<true, true>);          // ВставитьГор: rows before the range
  exec_register(OP_VSTAVIT_VER, op_shift<false, true>);         // ВставитьВер: columns
  exec_register(OP_UNICHTOZHIT_GOR, op_shift<true, false>);     // УничтожитьГор: the range's rows
  exec_register(OP_UNICHTOZHIT_VER, op_shift<false, false>);    // УничтожитьВер: its columns
}
