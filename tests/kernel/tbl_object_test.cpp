// The table object: inserting rows and columns at and after the end, the 999-row and
// 998-column limits and shortages that leave the table as it was, the lines new cells
// continue, deleting everything, column letters and kind words, the sizes that ruling takes,
// and the table of a table frame from creation to deletion and as a value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_tbl.h"
#include "platform/pf_cp866.h"
#include "platform/pf_mem.h"

namespace {

std::string utf8(const uint8_t* s) { return cp866_to_utf8(s); }

uint32_t used_blocks() {
  MemStats s;
  mem_stats(&s);
  return s.used_blocks;
}

class TableObjectTest : public ::testing::Test {
 protected:
  TableHeader* t = nullptr;

  void SetUp() override {
    pf_mem_init(640 * 1024);
    mem_reset();
    err_reset();
    ctrl_reset();
    txt_state_reset();
    frame_state_reset();
    tbl_view_reset();
    t = static_cast<TableHeader*>(mem_alloc(sizeof(TableHeader)));
    tbl_init(t, nullptr);
  }
  void TearDown() override {
    frame_state_reset();
    tbl_view_reset();
    err_reset();
  }
  TableHeader* sized(int16_t rows, int16_t cols) {
    tbl_ensure_cell(t, static_cast<int16_t>(rows - 1), static_cast<int16_t>(cols - 1));
    return t;
  }
  void set_string(int16_t r, int16_t c, const char* s) {
    TableCell* cell = tbl_cell_at(t, r, c);
    tbl_cell_clear_value(cell);
    cell->value.string = util_str_dup(reinterpret_cast<const uint8_t*>(s));
    tbl_cell_set_kind(*cell, VT_STRING);
  }
  // Everything a table holds, to compare before and after a failed operation.
  std::string snapshot() {
    std::string out = std::to_string(t->rows) + "x" + std::to_string(t->cols) + ":";
    for (int16_t c = 0; c < t->cols; c++) out += std::to_string(t->widths[c]) + ",";
    for (int16_t r = 0; r < t->rows; r++) {
      out += "|" + std::to_string(t->heights[r]);
      for (int16_t c = 0; c < t->cols; c++) {
        const TableCell* cell = tbl_cell_at(t, r, c);
        out += " " + std::to_string(cell->kind_border) + "/" + std::to_string(cell->format);
        if (tbl_cell_kind(*cell) == VT_STRING) out += reinterpret_cast<const char*>(cell->value.string);
      }
    }
    return out;
  }
};

TEST_F(TableObjectTest, NewTableIsEmptyWithDefaultsAndOneByteTables) {
  EXPECT_EQ(11, t->kind);
  EXPECT_EQ(15, t->flags);
  EXPECT_EQ(0, t->rows);
  EXPECT_EQ(0, t->cols);
  EXPECT_EQ(TBL_REDRAW_ALL, t->redraw_mask);
  EXPECT_LE(mem_block_size(t->widths), 2);
  EXPECT_LE(mem_block_size(t->heights), 2);
  EXPECT_LE(mem_block_size(t->row_table), 2);
  // Beyond the stored cells: the default sizes, no cell.
  EXPECT_EQ(9, tbl_col_width(t, 5));
  EXPECT_EQ(1, tbl_row_height(t, 5));
  EXPECT_EQ(nullptr, tbl_cell_at(t, 0, 0));
  EXPECT_EQ(nullptr, tbl_cell_at(t, -1, 0));
}

TEST_F(TableObjectTest, InsertingAtOrBeyondTheEndAppendsEveryRowUpToTheNewOnes) {
  tbl_insert_cols(t, 0, 3);
  EXPECT_EQ(7, tbl_insert_rows(t, 5, 2));  // rows 0..6 all exist
  for (int16_t r = 0; r < 7; r++) {
    EXPECT_EQ(1, t->heights[r]);
    const TableCell* c = tbl_cell_at(t, r, 2);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(VT_EMPTY, tbl_cell_kind(*c));
    EXPECT_EQ(0xBF, c->format);
    EXPECT_EQ(nullptr, c->formula);
  }
  EXPECT_EQ(5, tbl_insert_cols(t, 4, 1));  // columns 3 and 4 appear, width 9
  EXPECT_EQ(9, t->widths[3]);
  EXPECT_EQ(9, t->widths[4]);
  // Inserting in the middle moves the later rows behind the new ones.
  set_string(1, 0, "x");
  tbl_insert_rows(t, 1, 2);
  EXPECT_EQ(9, t->rows);
  EXPECT_EQ(VT_EMPTY, tbl_cell_kind(*tbl_cell_at(t, 1, 0)));
  EXPECT_STREQ("x", reinterpret_cast<const char*>(tbl_cell_at(t, 3, 0)->value.string));
  // And the columns alike.
  tbl_insert_cols(t, 0, 1);
  EXPECT_STREQ("x", reinterpret_cast<const char*>(tbl_cell_at(t, 3, 1)->value.string));
}

TEST_F(TableObjectTest, TheLimitsAre999RowsAnd998ColumnsAndLeaveTheTableUnchanged) {
  sized(998, 1);
  set_string(997, 0, "last");
  EXPECT_EQ(999, tbl_insert_rows(t, 998, 1));
  std::string before = snapshot();
  uint32_t blocks = used_blocks();
  EXPECT_EQ(7207, err_catch([&] { tbl_insert_rows(t, 0, 1); }));
  EXPECT_EQ(7207, err_catch([&] { tbl_ensure_cell(t, 999, 0); }));
  EXPECT_EQ(before, snapshot());
  EXPECT_EQ(blocks, used_blocks());
  EXPECT_EQ(7, err_message_number(7207));
  EXPECT_STREQ("Исчерпана оперативная память",
               utf8(err_message_text(7207)).c_str());

  tbl_delete_rows(t, 1, 998);
  EXPECT_EQ(998, tbl_insert_cols(t, 1, 997));
  before = snapshot();
  blocks = used_blocks();
  EXPECT_EQ(7607, err_catch([&] { tbl_insert_cols(t, 0, 1); }));
  // The cursor may reach column 998, a value cannot be entered there.
  EXPECT_EQ(7607, err_catch([&] { tbl_ensure_cell(t, 0, 998); }));
  EXPECT_EQ(before, snapshot());
  EXPECT_EQ(blocks, used_blocks());
}

// Fills the heap to the last byte with blocks of falling sizes; freeing one of them later
// leaves a hole of about that size.
std::vector<void*> exhaust_heap() {
  std::vector<void*> blocks;
  for (uint32_t size = 32768; size >= 2; size /= 2)
    while (void* p = mem_raw_alloc(size)) blocks.push_back(p);
  return blocks;
}

TEST_F(TableObjectTest, AShortageInsideAnInsertLeavesTheTableAsItWas) {
  sized(4, 200);  // rows of 200 cells take several kilobytes each
  set_string(2, 7, "keep");
  tbl_cell_at(t, 1, 3)->kind_border = 0x63;  // junction 6, a number
  std::string before = snapshot();
  struct Case {
    const char* what;
    ErrorCode code;
    uint32_t hole;  // the only free block while the insert runs
    bool columns;
  };
  const Case cases[] = {
      {"rows table", 7307, 0, false},
      {"row cells", 7507, 256, false},  // the two tables fit, a row of 200 cells does not
      {"widths", 7707, 0, true},
      {"enlarged rows", 7807, 512, true},  // widths and the rows table fit, no enlarged row
  };
  for (const Case& c : cases) {
    void* hole = c.hole ? mem_raw_alloc(c.hole) : nullptr;
    std::vector<void*> filler = exhaust_heap();
    if (hole) mem_free(hole);
    uint32_t now = used_blocks();
    ErrorCode got = err_catch([&] {
      if (c.columns) tbl_insert_cols(t, 3, 2);
      else tbl_insert_rows(t, 1, 1);
    });
    EXPECT_EQ(c.code, got) << c.what;
    EXPECT_EQ(before, snapshot()) << c.what;
    EXPECT_EQ(now, used_blocks()) << c.what;
    for (void* p : filler) mem_free(p);
  }
  EXPECT_EQ(201, tbl_insert_cols(t, 6, 1));  // memory back: the insert goes through
}

TEST_F(TableObjectTest, NewCellsContinueTheLinesOfTheirNeighbours) {
  // tbl_cell_init over a 2x2 rows table: the cell at (1, 1) below `above` and right of `left`.
  struct Case {
    uint8_t above_j;
    bool above_double;
    uint8_t left_j;
    bool left_double;
    uint8_t junction;
    bool double_lines;
  };
  const Case cases[] = {
      {1, true, 5, false, 1, true},    // a vertical line goes on downwards, with its double bit
      {6, false, 5, true, 1, false},   // ┼ strokes down: the cell above wins
      {5, true, 5, false, 5, false},   // ─ has no downward stroke: the line from the left goes on
      {0, false, 9, true, 5, true},    // ┬ strokes right
      {11, false, 11, false, 0, false},  // ┘ strokes neither down nor right
      {0, true, 0, false, 0, false},   // nothing goes on: the left neighbour's double bit
      {0, false, 0, true, 0, true},
      {12, false, 15, false, 0, false},  // unused junctions continue nothing
  };
  for (const Case& c : cases) {
    TableCell row0[2] = {}, row1[2] = {};
    TableCell* rows[2] = {row0, row1};
    tbl_cell_set_junction(row0[1], c.above_j, c.above_double);
    row0[1].format = 0x12;
    tbl_cell_set_junction(row1[0], c.left_j, c.left_double);
    tbl_cell_init(rows, 1, 1);
    EXPECT_EQ(c.junction, tbl_cell_junction(row1[1])) << int(c.above_j) << "/" << int(c.left_j);
    EXPECT_EQ(c.double_lines, tbl_cell_double(row1[1])) << int(c.above_j) << "/" << int(c.left_j);
    EXPECT_EQ(VT_EMPTY, tbl_cell_kind(row1[1]));
    EXPECT_EQ(0x12, row1[1].format);  // the format of the cell above
  }
  // In the first row and column nothing is continued and the format is the default.
  TableCell only[1] = {};
  TableCell* rows[1] = {only};
  only[0].kind_border = 0xFF;
  tbl_cell_init(rows, 0, 0);
  EXPECT_EQ(VT_EMPTY, only[0].kind_border);
  EXPECT_EQ(0xBF, only[0].format);
}

TEST_F(TableObjectTest, InsertedRowsAndColumnsContinueRulingThroughTheTable) {
  sized(1, 2);
  tbl_cell_set_junction(*tbl_cell_at(t, 0, 0), 2, true);   // ╠
  tbl_cell_set_junction(*tbl_cell_at(t, 0, 1), 5, false);  // ─
  tbl_insert_rows(t, 1, 1);
  EXPECT_EQ(1, tbl_cell_junction(*tbl_cell_at(t, 1, 0)));
  EXPECT_TRUE(tbl_cell_double(*tbl_cell_at(t, 1, 0)));
  EXPECT_EQ(0, tbl_cell_junction(*tbl_cell_at(t, 1, 1)));
  EXPECT_TRUE(tbl_cell_double(*tbl_cell_at(t, 1, 1)));  // the left neighbour's bit
  tbl_insert_cols(t, 2, 2);
  EXPECT_EQ(5, tbl_cell_junction(*tbl_cell_at(t, 0, 2)));
  EXPECT_EQ(5, tbl_cell_junction(*tbl_cell_at(t, 0, 3)));
  EXPECT_FALSE(tbl_cell_double(*tbl_cell_at(t, 0, 3)));
}

TEST_F(TableObjectTest, DeletingEverythingLeavesOneByteTablesAndFreesTheValues) {
  uint32_t empty = used_blocks();
  sized(5, 4);
  set_string(0, 0, "a");
  set_string(4, 3, "b");
  EXPECT_EQ(5, tbl_delete_rows(t, 9, 1));  // beyond the end: nothing
  EXPECT_EQ(3, tbl_delete_rows(t, 1, 2));
  EXPECT_STREQ("b", reinterpret_cast<const char*>(tbl_cell_at(t, 2, 3)->value.string));
  EXPECT_EQ(0, tbl_delete_rows(t, 0, 100));  // the count is cut to the rows there are
  EXPECT_EQ(0, t->rows);
  EXPECT_LE(mem_block_size(t->row_table), 2);
  EXPECT_LE(mem_block_size(t->heights), 2);
  EXPECT_EQ(4, t->cols);
  EXPECT_EQ(empty, used_blocks());

  sized(2, 4);
  set_string(1, 2, "c");
  EXPECT_EQ(3, tbl_delete_cols(t, 1, 1));
  EXPECT_STREQ("c", reinterpret_cast<const char*>(tbl_cell_at(t, 1, 1)->value.string));
  EXPECT_EQ(0, tbl_delete_cols(t, 0, 50));
  EXPECT_LE(mem_block_size(t->widths), 2);
  EXPECT_LE(mem_block_size(t->row_table[1]), 2);
  tbl_delete_rows(t, 0, 2);
  EXPECT_EQ(empty, used_blocks());
}

TEST_F(TableObjectTest, ResizeAndEnsureCellGrowAndShrinkBothWays) {
  tbl_resize(t, 0, 0, 3, 2);
  EXPECT_EQ(3, t->rows);
  EXPECT_EQ(2, t->cols);
  tbl_resize(t, 1, 0, -1, -1);
  EXPECT_EQ(2, t->rows);
  EXPECT_EQ(1, t->cols);
  tbl_ensure_cell(t, 4, 0);
  EXPECT_EQ(5, t->rows);
  EXPECT_EQ(1, t->cols);
  tbl_ensure_cell(t, -1, 3);  // no cell has such an address
  EXPECT_EQ(1, t->cols);
}

TEST_F(TableObjectTest, ColumnLettersAndAddressKindWords) {
  struct Letters { int16_t col; const char* text; };
  // Two letters count on from АА: the 998th column (index 997) is ЮЕ; ЯЕ would be 1029.
  const Letters letters[] = {{0, "А"}, {9, "Й"}, {26, "Ъ"}, {31, "Я"}, {32, "АА"},
                             {63, "АЯ"}, {64, "БА"}, {997, "ЮЕ"}, {1029, "ЯЕ"}, {-1, "?"}};
  for (const Letters& l : letters) {
    uint8_t out[4];
    tbl_col_letters(out, l.col);
    EXPECT_EQ(l.text, utf8(out)) << l.col;
  }
  sized(3, 3);
  struct Kind { uint8_t kind; uint8_t format; bool formula; const char* word; };
  const Kind kinds[] = {
      {VT_ERROR, 0xBF, false, " <ош>"}, {VT_EMPTY, 0xBF, false, " пусто"},
      {VT_NUMBER, 0xBF, false, " число"}, {VT_NUMBER, 0x40, false, " время"},
      {VT_NUMBER, 0xD1, false, " дата"}, {VT_NUMBER, 0x70, false, " валюта"},
      {VT_STRING, 0xBF, false, " строка"}, {VT_PICTURE, 0xBF, false, " рисунок"},
      {VT_TEXT, 0xBF, false, " текст"}, {VT_NUMBER, 0xBF, true, " формула"},
  };
  uint8_t formula[3] = {10, 0, 0};
  for (const Kind& k : kinds) {
    TableCell* c = tbl_cell_at(t, 2, 1);
    c->kind_border = k.kind;
    c->format = k.format;
    c->formula = k.formula ? formula : nullptr;
    uint8_t out[TBL_ADDRESS_SIZE];
    tbl_cell_address_text(out, t, 2, 1, true);
    EXPECT_EQ(std::string("Б3") + k.word, utf8(out));
    c->formula = nullptr;
    c->kind_border = VT_EMPTY;
  }
  uint8_t out[TBL_ADDRESS_SIZE];
  tbl_cell_address_text(out, t, 2, 1, false);
  EXPECT_EQ("Б3", utf8(out));
  tbl_cell_address_text(out, t, 998, 40, true);  // beyond the stored cells: no word
  EXPECT_EQ("АИ999", utf8(out));
}

TEST_F(TableObjectTest, RulingTakesTheCornerColumnAndTheBottomLine) {
  sized(1, 1);
  t->widths[0] = 6;
  t->heights[0] = 3;
  // junction: content width, content height, vertical-edge and corner characters (single).
  struct Case { uint8_t j; int w, h; const char* vertical; const char* corner; };
  const Case cases[] = {
      {0, 6, 3, " ", " "}, {1, 5, 3, "│", "│"}, {2, 5, 3, "│", "├"}, {3, 5, 3, " ", "┌"},
      {4, 5, 3, "│", "└"}, {5, 6, 2, " ", "─"}, {6, 5, 2, "│", "┼"}, {7, 5, 2, "│", "┤"},
      {8, 5, 2, "│", "┴"}, {9, 5, 2, " ", "┬"}, {10, 5, 2, " ", "┐"}, {11, 5, 2, "│", "┘"},
      // From a damaged file: no ruling, and nothing read past the character tables.
      {12, 6, 3, " ", " "}, {15, 6, 3, " ", " "},
  };
  for (const Case& c : cases) {
    TableCell* cell = tbl_cell_at(t, 0, 0);
    tbl_cell_set_junction(*cell, c.j, false);
    EXPECT_EQ(c.w, tbl_cell_content_width(t, 0, 0)) << int(c.j);
    EXPECT_EQ(c.h, tbl_cell_content_height(t, 0, 0)) << int(c.j);
    uint8_t code = tbl_cell_border_code(*cell);
    uint8_t v[2] = {tbl_vertical_char(code), 0}, k[2] = {tbl_corner_char(code), 0};
    EXPECT_EQ(c.vertical, utf8(v)) << int(c.j);
    EXPECT_EQ(c.corner, utf8(k)) << int(c.j);
  }
  uint8_t k[2] = {tbl_corner_char(6 * 2 + 1), 0};
  EXPECT_EQ("╬", utf8(k));
}

TEST_F(TableObjectTest, ClearingFreesEverythingAndMarksTheOwner) {
  uint32_t empty = used_blocks();
  FrameRecord owner{};
  t->owner = &owner;
  sized(3, 3);
  set_string(1, 1, "x");
  t->title_rows = 1;
  t->cursor_row = 2;
  tbl_clear(t);
  EXPECT_EQ(0, t->rows);
  EXPECT_EQ(0, t->title_rows);
  EXPECT_EQ(0, t->cursor_row);
  EXPECT_EQ(&owner, t->owner);
  EXPECT_EQ(15, t->flags);
  EXPECT_TRUE(owner.flags & FRAME_MODIFIED);
  EXPECT_EQ(empty, used_blocks());
  owner.flags = 0;
  tbl_ensure_cell(t, 0, 0);
  EXPECT_TRUE(owner.flags & FRAME_MODIFIED);  // growing to reach a cell changes the frame
}

TEST_F(TableObjectTest, ATableFrameOwnsItsTableFromCreationToDeletion) {
  FrameRecord* root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0, 0, 0, 22, 80, 7);
  uint32_t before = used_blocks();
  FrameRecord* f = frame_create(root, VT_RANGE, "Т"_cp, FRAME_OPEN, 0, 0, 5, 30, 7);
  TableHeader* table = f->content.table;
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(11, table->kind);
  EXPECT_EQ(f, table->owner);
  tbl_ensure_cell(table, 2, 2);
  TableCell* c = tbl_cell_at(table, 1, 1);
  c->value.string = util_str_dup(reinterpret_cast<const uint8_t*>("abc"));
  tbl_cell_set_kind(*c, VT_STRING);

  // As a value: the whole table as a range, a cell by its range.
  stack_push_frame(f);
  value_of_frame(&stack_top_slot());
  ASSERT_EQ(VT_RANGE, stack_top_slot().type);
  CellRange r = stack_top_slot().value.range;
  EXPECT_EQ(table, r.table);
  EXPECT_EQ(0, r.row1);
  EXPECT_EQ(2, r.row2);
  EXPECT_EQ(2, r.col2);
  struct Case { int16_t row, col; uint8_t type; };
  const Case cells[] = {{1, 1, VT_STRING}, {0, 0, VT_EMPTY}, {5, 0, VT_EMPTY}, {0, 7, VT_EMPTY}};
  for (const Case& k : cells) {
    stack_push_range(CellRange{table, k.row, k.col, 9, 9});
    value_of_cell(&stack_top_slot());
    EXPECT_EQ(k.type, stack_top_slot().type) << k.row << "," << k.col;
    EXPECT_EQ(0, stack_top_slot().owns);
  }
  EXPECT_EQ(c->value.string, slot_string(ctrl.value_stack[ctrl.stack_top - 3]));
  stack_drop(5);

  frame_clear(f);
  EXPECT_EQ(0, f->content.table->rows);
  frame_delete(f);
  EXPECT_EQ(before, used_blocks());
}

}  // namespace
