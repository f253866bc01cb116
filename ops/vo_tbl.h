// VO_TBL: the table operations of formulas. vo_tbl.cpp makes and takes apart cell ranges:
// the cell reference items and the range operator ':', Яч, ПервГор, ПервВер, ПослГор,
// ПослВер, the cell store (Присв into ranges, recalculation) and the pointing into a table
// that Указать does. The statistics, copying, inserting and deleting, ruling and formats,
// search, cell formulas and table text are its sibling files (vo_tbl_ops.h), installed by
// vo_tbl_init too.
#pragma once
#include <cstdint>

struct TableHeader;
struct CellRange;
struct FrameRecord;

// Installs the handlers in the operation table and the cell store in the kernel's table hooks;
// the program's start-up calls it once.
void vo_tbl_init();

// The table in scope: the scope frame's table, else the current container's, else none.
TableHeader* tbl_table_in_scope();
// Stores the value on top of the value stack into the cell (row, col), which exists; the
// value stays on the stack (an owned string, text or picture is taken over by the cell, which
// leaves the slot borrowing it).
void tbl_cell_store(TableHeader* t, int16_t row, int16_t col);
// The CellRange of value-stack slot k (internal check VO_TBL 20 when it holds none).
void tbl_range_from_stack(int16_t k, CellRange* dest);
// Swaps the corners of a range so that first <= last in both directions.
void tbl_range_order(CellRange* r);
// Pushes the one-cell range (row, col) of t: 8225 without a table, 8326 for a negative address.
void tbl_push_cell(TableHeader* t, int32_t row, int32_t col);
// Очистить of a range: every stored cell of it emptied (value and formula; border and format
// stay), the owner frame marked modified.
void tbl_clear_cells(const CellRange& r);
// Pushes the cursor cell, or the marked block from the cursor to the anchor, corners ordered.
void tbl_push_cursor_range(TableHeader* t);
// True for the cell reference items 220..223.
bool tbl_is_cell_ref(uint8_t opcode);
// The absolute row and column that a cell reference item (its opcode and two words) names,
// relative parts taken from the cell base.
void tbl_ref_target(const uint8_t* item, int32_t* row, int32_t* col);

// Pointing into a table (Указать): what the pointing changes and puts back.
struct TblPointMark {
  int16_t first_row, first_col, cursor_row, cursor_col;
};
// Remembers the view; with the flag set and type 11, and no block marked, starts a block at
// the cursor and shows it.
void tbl_point_start(TableHeader* t, int16_t type, bool flag, TblPointMark* mark);
// Pushes the cursor cell or the marked block as a range and ends the block marking.
void tbl_point_range(TableHeader* t);
// Puts the first scrolled row and column (redrawing the table when they changed) and the
// cursor back.
void tbl_point_restore(TableHeader* t, const TblPointMark& mark);
