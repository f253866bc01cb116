// VS_TBL2: the table editor (the key loop of a table frame, cell entry, text in a cell, the
// block) and recalculation. The main loop hands the keys of a table frame to tbl_edit; the
// table operations recalculate ranges with tbl_recalc_range.
#pragma once
#include <cstdint>

#include "kernel/kb_drv.h"

struct TableHeader;
struct TableCell;

// The key loop of a table frame that is the current container: returns the first key it does
// not handle (or the pending key when the current container changed under it).
KeyCode tbl_edit(TableHeader* t);
// Cell entry at the cursor: ch is the character typed, or 0 for F2 (edit on the hint line).
void tbl_edit_cell(TableHeader* t, KeyCode ch);
// Typed input into a cell in format `format`: a time, date or money format reads a number
// through the operations' parser; otherwise a text that is one number and nothing else is a
// number, any other text a string (without a leading double quote).
void tbl_parse_cell_input(TableCell* cell, uint8_t format, const uint8_t* text);

// Computes the formulas of the cells (first_row, first_col)..(last_row, last_col), row by row
// or column by column, storing each result in its cell. Leaves one value on the value stack
// above the level it found: the last result, or ПУСТО when no formula ran.
void tbl_recalc_range(TableHeader* t, int16_t first_row, int16_t first_col, int16_t last_row,
                      int16_t last_col, bool row_wise);
// Frees a cell's formula and clears the slot. A formula that a recalculation is running (at
// any depth) is only taken from its cell: the recalculation frees it when it returns, so that
// no code goes from under the executor. Every cell formula is freed through here.
void tbl_cell_release_formula(TableCell* cell);

// Services of the operations layer, filled by its start-up (vo_tbl_init). Unset, a
// recalculation that computes a formula raises ERR_NOT_BUILT.
struct TblHooks {
  // Stores the value on top of the value stack into the cell, which exists (tbl_cell_store).
  void (*cell_store)(TableHeader* t, int16_t row, int16_t col);
};
extern TblHooks tbl_hooks;
