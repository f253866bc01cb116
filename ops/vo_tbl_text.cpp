// VO_TBL table text: ТабТекст renders a range as it looks on the screen into a new text or,
// line by line, into a file or onto a printer; ТекстТаб spreads the lines of a text over the
// cells of a table, split into fields or whole. Registered by vo_tbl_init.
//
// What ТабТекст writes: for every row of the range and every screen line of that row (its
// height; a row of height 0 gives none), the cells of the range's columns from the first to
// the last as the screen shows them (ruling included, no row numbers), then a line end:
//
// | part      | bytes                                                                       |
// |-----------|-----------------------------------------------------------------------------|
// | cell      | exactly the column's width in characters; attribute escapes (FFh and a font |
// |           | digit, '_' or '.') as the cell has them, closed by FFh '0' FFh '.'; none    |
// |           | when keep_text_attributes (Параметр -7) is 0                                |
// | line end  | CR LF (a text stream); printers get the line without its escapes            |
//
// A text takes each line as one text line: a line longer than a text line may be (255
// characters) is cut there. A file takes it whole.
//
// What ТекстТаб reads, with n not 0: the line without its escapes, split into fields. Blanks
// are skipped; a field in double quotes runs to the next double quote (or the line's end) and
// stays a string; any other runs to a blank, ',' or '│' (B3h). After a field, blanks and then
// at most one ',' or '│' are passed over: ",," holds an empty field, a ',' first an empty
// first field, a ',' last none. Each field is read as typed into its cell, in the cell's format.
#include <cstdio>
#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_tbl.h"
#include "kernel/vs_tbl2.h"
#include "ops/vo_args.h"
#include "ops/vo_disk.h"
#include "ops/vo_format.h"
#include "ops/vo_tbl_ops.h"
#include "platform/pf_cp866.h"

namespace {

inline constexpr ErrorCode TBL_ERR_TEXT_FILE = 9620;  // "Невозможно создать файл"
inline constexpr uint8_t TBL_TEXT_CELL_FORMAT = 0xB7;  // ТекстТаб with n = 0: left, general
inline constexpr uint8_t BOX_VERTICAL = 0xB3;          // │
// One cell's line as the table renders it: a packed line and a few ruling and escape bytes.
inline constexpr int CELL_TEXT_ROOM = static_cast<int>(TXT_PACK_SIZE) + 32;

bool is_attr_code(uint8_t c) { return (c >= '0' && c <= '7') || c == '_' || c == '.'; }

// Takes the attribute escapes out of s in place (FFh FFh stays one FFh); its new length.
int strip_escapes(uint8_t* s) {
  int w = 0;
  for (int i = 0; s[i];) {
    if (s[i] == TXT_ESC && (is_attr_code(s[i + 1]) || s[i + 1] == TXT_ESC)) {
      if (s[i + 1] == TXT_ESC) s[w++] = TXT_ESC;
      i += 2;
      continue;
    }
    s[w++] = s[i++];
  }
  s[w] = 0;
  return w;
}

// --- ТабТекст ---------------------------------------------------------------------------------

struct TableTextOut {
  PfStream* file;    // the file, or null for the text
  TextObject* text;
  bool keep_attributes;
};

// A piece of a file line that does not begin it: written under the same printer and page
// rules, but never taken for a page break, which only a line's start can be.
void line_out_continued(const uint8_t* piece) {
  if (disk_ctx.page_mode && !disk_ctx.print_on) return;
  struct PageModeBack {
    bool saved = disk_ctx.page_mode;
    ~PageModeBack() { disk_ctx.page_mode = saved; }
  } back;
  disk_ctx.page_mode = false;
  line_out(piece);
}

// Line `line` of the table row `row`, the range's columns one after the other. Into a file
// the line goes whole, in pieces when it outgrows the line buffer; into the text at most a
// text line's 255 characters of it.
void table_text_line(TableHeader* t, const CellRange& r, int16_t row, int16_t line, TableTextOut& o) {
  uint8_t* buf = tbl_line_buffer;
  int n = 0, shown = 0;
  bool started = false;  // part of the line has gone to the file
  bool dropped = false;  // ... and it was a page break, which line_out asks for and drops
  buf[0] = 0;
  uint8_t piece[CELL_TEXT_ROOM];
  for (int32_t col = r.col1; col <= r.col2; col++) {
    if (!o.file && shown >= TXT_LINE_MAX) break;
    int k = tbl_render_cell(t, row, static_cast<int16_t>(col), line, piece, CELL_TEXT_ROOM);
    if (!o.keep_attributes) k = strip_escapes(piece);
    if (n + k >= TBL_LINE_SIZE) {
      if (!o.file) break;
      if (!started) {
        dropped = disk_ctx.page_mode && txt_line_is_page_break(buf);
        line_out(buf);
      } else if (!dropped) {
        line_out_continued(buf);
      }
      started = true;
      n = 0;
    }
    std::memcpy(buf + n, piece, static_cast<size_t>(k) + 1);
    n += k;
    if (!o.file) shown += txt_visible_length(piece);
  }
  if (o.file) {
    if (!started) line_out(buf);
    else if (!dropped) line_out_continued(buf);
    line_out(reinterpret_cast<const uint8_t*>("\n"));
    return;
  }
  const uint8_t* keep = buf;
  uint8_t packed[TXT_PACK_SIZE];
  if (shown > TXT_LINE_MAX || n > TXT_PACK_MAX) {
    // The first 255 characters, their attributes packed again.
    uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
    txt_unpack_attrs(buf, chars, attrs);
    txt_pack_attrs(chars, attrs, packed);
    keep = packed;
  }
  txt_insert_line(o.text, 0, keep);
  txt_next(o.text);
}

void table_text_rows(TableHeader* t, const CellRange& r, TableTextOut& o) {
  for (int32_t row = r.row1; row <= r.row2; row++) {
    int h = tbl_row_height(t, static_cast<int16_t>(row));
    for (int line = 0; line < h; line++)
      table_text_line(t, r, static_cast<int16_t>(row), static_cast<int16_t>(line), o);
  }
}

// The disk settings a job sets, put back afterwards: a line output stream of Записать may be
// open, with its own printer and page settings.
struct DiskBack {
  PfStream* out = disk_ctx.out;
  bool page_mode = disk_ctx.page_mode, plain_file = disk_ctx.plain_file, print_on = disk_ctx.print_on;
  ~DiskBack() {
    disk_ctx.out = out;
    disk_ctx.page_mode = page_mode;
    disk_ctx.plain_file = plain_file;
    disk_ctx.print_on = print_on;
  }
};

void table_text_to_file(const CellRange& r, const uint8_t* name, bool append) {
  DiskBack back;
  uint8_t path[DISK_NAME_MAX + 8];
  std::snprintf(reinterpret_cast<char*>(path), sizeof path, "%s",
                reinterpret_cast<const char*>(file_normalize_name(name, true, 0)));
  status_show_indicator("ЗАПИСЬ.ЖДИ"_cp);
  disk_write_text_file(path, append, TBL_ERR_TEXT_FILE, [&](PfStream* f) {
    line_out_start(f);
    TableTextOut o{f, nullptr, format_ops.keep_text_attributes};
    table_text_rows(r.table, r, o);
  });
}

TextObject* table_text_to_text(const CellRange& r) {
  TextObject* text = txt_new(nullptr);
  TableTextOut o{nullptr, text, format_ops.keep_text_attributes};
  try {
    table_text_rows(r.table, r, o);
  } catch (const VorError&) {
    txt_free(text);
    throw;
  }
  txt_move(text, -32767);
  return text;
}

void op_table_text() {
  if (args_take(0, 3, VT_RANGE, VT_STRING, VT_INTEGER)) {
    TakenArgs args(3);
    table_text_to_file(ctrl.argument_area[0].range, arg_string(ctrl.argument_area[1]),
                       ctrl.argument_area[2].integer != 0);
    args.done();
    stack_push_empty();
    return;
  }
  args_take(1, 1, VT_RANGE);
  stack_push_pointer(VT_TEXT, table_text_to_text(ctrl.argument_area[0].range), 1);
}

// --- ТекстТаб -----------------------------------------------------------------------------

// The next field of a line (characters, no escapes) from *pos into out (at least the line's
// length + 2 bytes): a field in double quotes keeps its opening quote, so that it stays a
// string. False at the end of the line.
bool txt_field_next(const uint8_t* line, int* pos, uint8_t* out) {
  int i = *pos, n = 0;
  while (line[i] == ' ') i++;
  if (!line[i]) return false;
  if (line[i] == '"') {
    out[n++] = line[i++];
    while (line[i] && line[i] != '"') out[n++] = line[i++];
    if (line[i] == '"') i++;
  } else {
    while (line[i] && line[i] != ' ' && line[i] != ',' && line[i] != BOX_VERTICAL) out[n++] = line[i++];
  }
  out[n] = 0;
  while (line[i] == ' ') i++;
  if (line[i] == ',' || line[i] == BOX_VERTICAL) i++;
  *pos = i;
  return true;
}

// The fields of the cursor line into the cells (row, col), (row, col + 1), ...
void text_fields_to_row(TableHeader* t, TextObject* text, int16_t row, int16_t col) {
  uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
  txt_get_line(text, chars, attrs);
  uint8_t field[TXT_UNPACK_SIZE + 1];
  int pos = 0;
  for (int32_t c = col; txt_field_next(chars, &pos, field); c++) {
    int16_t cc = tbl_saturate16(c);
    tbl_ensure_cell(t, row, cc);
    TableCell* cell = tbl_cell_at(t, row, cc);
    tbl_cell_free(cell);
    // A quoted field stays a string in a cell of any format: a date, time or money format
    // would read it as one of those.
    uint8_t format = field[0] == '"' ? static_cast<uint8_t>(cell->format & ~FMT_KIND) : cell->format;
    tbl_parse_cell_input(cell, format, field);
  }
}

// The cursor line whole, its indent as blanks and its escapes kept, as a string cell.
void text_line_to_cell(TableHeader* t, TextObject* text, int16_t row, int16_t col) {
  tbl_ensure_cell(t, row, col);
  const uint8_t* s = txt_line_text(text->line_at);
  size_t indent = text->line_at->indent, n = std::strlen(reinterpret_cast<const char*>(s));
  auto* copy = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(indent + n + 1)));
  std::memset(copy, ' ', indent);
  std::memcpy(copy + indent, s, n + 1);
  TableCell* cell = tbl_cell_at(t, row, col);
  tbl_cell_free(cell);
  cell->format = TBL_TEXT_CELL_FORMAT;
  cell->value.string = copy;
  tbl_cell_set_kind(*cell, VT_STRING);
}

// Every line of the text from row r.row1 down; the text's cursor comes back to its line.
void text_to_table(TextObject* text, const CellRange& r, bool fields) {
  TableHeader* t = r.table;
  struct CursorBack {
    TextObject* text;
    int16_t home;
    ~CursorBack() { txt_goto_line(text, home); }
  } back{text, txt_cursor_line(text)};
  int32_t lines = txt_line_count(text);
  if (lines > 0) tbl_ensure_cell(t, tbl_saturate16(r.row1 + lines - 1), r.col1);
  txt_move(text, -32767);
  for (int32_t row = r.row1; txt_has_current(text); row++, txt_next(text)) {
    int16_t rr = tbl_saturate16(row);
    t->changed = 1;
    tbl_owner_modified(t);
    if (fields) text_fields_to_row(t, text, rr, r.col1);
    else text_line_to_cell(t, text, rr, r.col1);
    tbl_mark_row_dirty(t, rr);
  }
}

void op_text_table() {
  args_take(1, 3, VT_TEXT, VT_RANGE, VT_INTEGER);
  TakenArgs args(3);  // the text is released at the end, whichever way it ends
  text_to_table(arg_text(ctrl.argument_area[0]), ctrl.argument_area[1].range,
                ctrl.argument_area[2].integer != 0);
  args.done();
  stack_push_empty();
}

}  // namespace

void vo_tbl_text_init() {
  exec_register(OP_TAB_TEKST, op_table_text);  // ТабТекст: a range as text, into a file or a text
  exec_register(OP_TEKST_TAB, op_text_table);  // ТекстТаб: the lines of a text into cells
}
