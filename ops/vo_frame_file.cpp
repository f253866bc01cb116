// VO_FRAME_FILE: the frame file, an application stored as one frame with everything below it.
// Written by Записать and read by Считать (ops/vo_disk.cpp), by start-up through Считать (the
// shell and the frame files of the command line) and by the sample builder.
//
// FrameFile: little-endian 16-bit words and blocks (a length word L, then L bytes; L even,
// 0 = none). Every word read or written as a word enters the running checksum c (16 bits, 0 at
// the start): c = (w + (w XOR c)) mod 65536; the bytes inside blocks do not.
//
//   offset  size  meaning
//   0       2     "?V", as one word
//   2       2     version character '3'..'6' and 0Ah; written "5\n"
//   4       2     reserved count N (version '5' and later); written 0
//   6       2N    reserved words, skipped
//   ...           the root object
//   ...     2     checksum: c after the last word of the root object
//   ...     2     end mark 07A2h (1954); written, never read
//
// Object (one frame):
//   word   time of day at writing in hundredths, low 16 bits (ignored)
//   word   reserved (written 0)
//   block  name with its NUL
//   block  header, at most 14 bytes: 0 type, 1 flags (bit 7 set when written), 2 display
//          format, 3 colour, 4 height, 5 width, 6 row, 8 column, 10 vertical scroll,
//          12 horizontal scroll (16-bit signed each)
//   pairs  action number word (< 30: events, 21..23, negative key codes), value
//   word   0, the end of the actions
//   content by type: 2 nothing; 3 block of 8 (a double; none = no value, reads as type 2);
//          4 block (string with NUL; none = no string); 5 picture, 6 text: text layout (a
//          picture also in the old form: words 5 each followed by a discarded block, ended by
//          the first other word, which is consumed); 9, 12: word N children, word K children
//          after the current one, then the N objects; 10 value; 11 table layout
//
// Value: word 2 none | word 6, text layout (a formula kept as source) | word 10, block with
//   the compiled formula (byte 0Ah, items, end byte 00, pad), then one block per D7h item in
//   code order: its string with NUL. The four handle bytes of each D7h item are written 0.
//
// Text layout: block of 34 bytes, the text header:
//   0 kind (6), 1 flags (bit 7 clear: the old form, converted on reading), 2 page length,
//   3 text width (16), 5 block mode, 6 column (16), 8 window row (16), 10 and 14 line pointers
//   (written 0), 18 cursor line (16), 20 line count (16), 22 block extent (16), 24 typing
//   attribute, 25 block end column, 26 horizontal offset, 27 left margin, 28 right margin,
//   29 spare, 30 indent (signed), 31 line spacing, 32 first page (16);
//   then one block per line: 0 and 4 links (written 0), 8 indent, 9 the text with its
//   escapes and NUL, padded to even.
//
// Table layout:
//   block   header, written 46 bytes: 0 kind (11), 1 marking, 2 flags, 3 changed, 4 owner
//           (written 0), 8 title rows, 10 title columns, 12 first row, 14 first column,
//           16 rows, 18 columns, 20 cursor row, 22 cursor column, 24 anchor row, 26 anchor
//           column (16-bit signed each), 28 widths, 32 heights, 36 rows table (pointers,
//           written 0), 40 redraw mask (32; written 0, cleared on reading), 44 reserved word.
//           Read: longer than 44 the current form; exactly 44 the older form; shorter the
//           oldest form (zero-extended to 44, no row-heights block). The older two keep cell
//           kinds in 4 bits, the current form in 3
//   block   column widths, one byte per column (none: one byte)
//   block   row heights, one byte per row (none: one byte); absent in the oldest form
//   word    reserved (version '5' and later)
//   cells   row by row: word (low byte kind and border, high byte format), the formula as
//           a value, then by kind: 3 block of 8 (double), 4 block (string), 5 picture, 6 text
#include "ops/vo_frame_file.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/er.h"
#include "kernel/fs.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "kernel/vs_run.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_disk.h"
#include "platform/pf_file.h"
#include "platform/pf_stream.h"

namespace {

inline constexpr ErrorCode FF_ERR_CANNOT_CREATE = 11120;   // "Невозможно создать файл"
inline constexpr ErrorCode FF_ERR_FULL_WORD = 14624;       // "Диск переполнен"
inline constexpr ErrorCode FF_ERR_FULL_BLOCK = 14724;
inline constexpr ErrorCode FF_ERR_FULL_END = 14824;
inline constexpr ErrorCode FF_ERR_VERSION = 11723;         // "Неправильная структура рамкового файла"
inline constexpr ErrorCode FF_ERR_CHECKSUM = 11823;
inline constexpr ErrorCode FF_ERR_SHORT_WORD = 14923;
inline constexpr ErrorCode FF_ERR_SHORT_BLOCK = 15023;
inline constexpr ErrorCode FF_ERR_FIXED_TOO_LONG = 15123;
inline constexpr ErrorCode FF_ERR_VALUE_WORD = 15223;
inline constexpr ErrorCode FF_ERR_TEXT_KIND = 15423;
inline constexpr ErrorCode FF_ERR_ACTION_NUMBER = 15923;
inline constexpr ErrorCode FF_ERR_CHILDREN = 16023;
inline constexpr ErrorCode FF_ERR_FRAME_TYPE = 16123;
// A file is outside input: what the reader would otherwise take on trust is refused as a
// structure error of its own.
inline constexpr ErrorCode FF_ERR_TEXT_HEADER = 16223;     // a text header not of 34 bytes
inline constexpr ErrorCode FF_ERR_LINE_BLOCK = 16323;      // a line block that holds no line
inline constexpr ErrorCode FF_ERR_FORMULA_BLOCK = 16423;   // items past the block, no end byte
inline constexpr ErrorCode FF_ERR_STRING_BLOCK = 16523;    // a name or string without its NUL
inline constexpr ErrorCode FF_ERR_TABLE_SIZE = 16623;      // counts, widths or heights
inline constexpr ErrorCode FF_ERR_TABLE_HEADER = 16723;    // no table header block
inline constexpr ErrorCode FF_ERR_NESTING = 16823;         // containers nested past any screen
inline constexpr ErrorCode FF_ERR_NUMBER_BLOCK = 16923;    // a number not of 8 bytes, or no number

inline constexpr size_t FF_BUFFER = 1024;
inline constexpr uint16_t FF_SIGNATURE = '?' | ('V' << 8);
inline constexpr uint8_t FF_WRITE_VERSION = '5';
inline constexpr uint16_t FF_END_MARK = 1954;
inline constexpr size_t FF_FRAME_HEADER = 14;
inline constexpr size_t FF_TEXT_HEADER = 34;
inline constexpr size_t FF_TABLE_HEADER = 44;            // the DOS record
inline constexpr size_t FF_TABLE_HEADER_WRITTEN = 46;    // with the reserved word
inline constexpr size_t FF_LINE_LINKS = 8;
inline constexpr uint16_t VALUE_NONE = 2, VALUE_TEXT = 6, VALUE_FORMULA = 10;
inline constexpr uint16_t OLD_PICTURE = 5;
inline constexpr uint8_t FORMULA_TEXT_FLAGS = 0x80;
// Deeper than any screen can show, shallow enough that reading, drawing and deleting the
// tree recurse safely.
inline constexpr int FF_DEPTH_MAX = 500;
inline constexpr uint8_t PLAIN_TEXT_FLAGS = 0x0D;  // single border, name as title, open

// The one file being written or read.
struct FrameFileCtx {
  int handle;
  uint8_t buffer[FF_BUFFER];
  size_t pos;     // next byte of the buffer; even while words are written
  size_t valid;   // bytes of the buffer read from the file
  uint16_t checksum;
  uint8_t version;  // of the file being read
};
FrameFileCtx ff;

void ff_reset(int handle) {
  ff.handle = handle;
  ff.pos = 0;
  ff.valid = 0;
  ff.checksum = 0;
}

uint16_t checksum_step(uint16_t c, uint16_t w) {
  return static_cast<uint16_t>(w + (w ^ c));
}

void put_le16(uint8_t* p, int v) { bc_put_u16(p, static_cast<uint16_t>(v)); }

// --- writing ---

void ff_flush(ErrorCode on_short) {
  if (ff.pos == 0) return;
  long n = pf_write(ff.handle, ff.buffer, static_cast<long>(ff.pos));
  if (n != static_cast<long>(ff.pos)) err_raise(on_short);
  ff.pos = 0;
}

void frame_put_word(uint16_t w) {
  err_assert(ff.pos % 2 == 0, "VO_DISK", 20);
  ff.checksum = checksum_step(ff.checksum, w);
  if (ff.pos == FF_BUFFER) ff_flush(FF_ERR_FULL_WORD);
  ff.buffer[ff.pos] = static_cast<uint8_t>(w);
  ff.buffer[ff.pos + 1] = static_cast<uint8_t>(w >> 8);
  ff.pos += 2;
}

// Block bytes after the length word, in runs through the buffer; p null writes zeros.
void ff_put_bytes(const uint8_t* p, size_t n) {
  while (n > 0) {
    if (ff.pos == FF_BUFFER) ff_flush(FF_ERR_FULL_BLOCK);
    size_t run = FF_BUFFER - ff.pos < n ? FF_BUFFER - ff.pos : n;
    if (p) {
      std::memcpy(ff.buffer + ff.pos, p, run);
      p += run;
    } else {
      std::memset(ff.buffer + ff.pos, 0, run);
    }
    ff.pos += run;
    n -= run;
  }
}

void frame_put_block(const uint8_t* p, size_t length) {
  err_assert(length % 2 == 0 && length <= 0xFFFE, "VO_DISK", 30);
  frame_put_word(static_cast<uint16_t>(length));
  ff_put_bytes(p, length);
}

// A heap string as a block of its heap size; the bytes after its NUL go out as zeros, so the
// file does not depend on what the heap left there. Null is the word 0.
void frame_put_heap_string(const uint8_t* s) {
  if (!s) {
    frame_put_word(0);
    return;
  }
  size_t size = mem_block_size(s);
  size_t used = std::strlen(reinterpret_cast<const char*>(s)) + 1;
  err_assert(used <= size && size % 2 == 0, "VO_DISK", 30);
  frame_put_word(static_cast<uint16_t>(size));
  ff_put_bytes(s, used);
  ff_put_bytes(nullptr, size - used);
}

void encode_frame_header(const FrameRecord* f, uint8_t* h) {
  h[0] = f->type;
  h[1] = f->flags;
  h[2] = f->display_format;
  h[3] = f->colour;
  h[4] = f->height;
  h[5] = f->width;
  put_le16(h + 6, f->row);
  put_le16(h + 8, f->column);
  put_le16(h + 10, f->scroll_v);
  put_le16(h + 12, f->scroll_h);
}

void encode_text_header(const TextObject* t, uint8_t* h) {
  std::memset(h, 0, FF_TEXT_HEADER);
  h[0] = t->kind;
  h[1] = t->flags;
  h[2] = t->page_length;
  put_le16(h + 3, t->text_width);
  h[5] = t->block_mode;
  put_le16(h + 6, t->column);
  put_le16(h + 8, t->window_row);
  put_le16(h + 18, t->cursor_line);
  put_le16(h + 20, t->line_count);
  put_le16(h + 22, t->block_extent);
  h[24] = t->typing_attr;
  h[25] = t->block_end_column;
  h[26] = t->horizontal_offset;
  h[27] = t->left_margin;
  h[28] = t->right_margin;
  h[29] = t->spare;
  h[30] = static_cast<uint8_t>(t->indent);
  h[31] = t->line_spacing;
  put_le16(h + 32, t->first_page);
}

// A line as DOS kept it: two 4-byte links, the indent, the text and its NUL, padded to even.
void frame_put_line(const TextLine* line) {
  const uint8_t* s = txt_line_text(line);
  size_t n = std::strlen(reinterpret_cast<const char*>(s)) + 1;
  size_t length = (FF_LINE_LINKS + 1 + n + 1) & ~static_cast<size_t>(1);
  frame_put_word(static_cast<uint16_t>(length));
  ff_put_bytes(nullptr, FF_LINE_LINKS);
  ff_put_bytes(&line->indent, 1);
  ff_put_bytes(s, n);
  ff_put_bytes(nullptr, length - FF_LINE_LINKS - 1 - n);
}

// The header is stored with the cursor on the first line, which is put back afterwards.
void frame_put_text(TextObject* t) {
  int16_t home = t->cursor_line;
  txt_move(t, -32767);
  struct Home {
    TextObject* t;
    int16_t line;
    ~Home() { txt_goto_line(t, line); }
  } back{t, home};
  uint8_t h[FF_TEXT_HEADER];
  encode_text_header(t, h);
  frame_put_block(h, FF_TEXT_HEADER);
  TextLine* line = t->line_at;
  for (int16_t i = 0; i < t->line_count; i++) {
    if (!line) {
      frame_put_word(0);
      continue;
    }
    frame_put_line(line);
    line = line->next;
  }
}

// The compiled formula's block, its handles and the bytes after the end item written as zeros,
// then the string of each D7h item.
void frame_put_formula(const uint8_t* f) {
  size_t size = mem_block_size(f);
  const uint8_t* end = f + size;
  std::vector<uint8_t> copy(size, 0);
  copy[0] = f[0];
  const uint8_t* p = f + 1;
  while (p && p < end && *p != BC_END) p = formula_next_item(p, end);
  err_assert(p && p < end, "VO_DISK", 40);
  size_t code_end = static_cast<size_t>(p - f) + 1;
  std::memcpy(copy.data(), f, code_end);
  for (p = f + 1; *p != BC_END; p = formula_next_item(p, end))
    if (*p == BC_HEAP_STRING) std::memset(copy.data() + (p - f) + 1, 0, 4);
  frame_put_block(copy.data(), size);
  for (p = f + 1; *p != BC_END; p = formula_next_item(p, end))
    if (*p == BC_HEAP_STRING) frame_put_heap_string(bc_item_heap_string(p));
}

void frame_put_value(void* v) {
  if (!v) {
    frame_put_word(VALUE_NONE);
    return;
  }
  auto* b = static_cast<uint8_t*>(v);
  if (b[0] == TXT_KIND) {
    frame_put_word(VALUE_TEXT);
    frame_put_text(static_cast<TextObject*>(v));
    return;
  }
  err_assert(b[0] == VT_FORMULA, "VO_DISK", 40);
  frame_put_word(VALUE_FORMULA);
  frame_put_formula(b);
}

void encode_table_header(const TableHeader* t, uint8_t* h) {
  std::memset(h, 0, FF_TABLE_HEADER_WRITTEN);
  h[0] = TBL_KIND_TABLE;
  h[1] = t->marking;
  h[2] = t->flags;
  h[3] = t->changed;
  put_le16(h + 8, t->title_rows);
  put_le16(h + 10, t->title_cols);
  put_le16(h + 12, t->first_row);
  put_le16(h + 14, t->first_col);
  put_le16(h + 16, t->rows);
  put_le16(h + 18, t->cols);
  put_le16(h + 20, t->cursor_row);
  put_le16(h + 22, t->cursor_col);
  put_le16(h + 24, t->anchor_row);
  put_le16(h + 26, t->anchor_col);
}

// Widths or heights: the heap block, the bytes past the count as zeros.
void frame_put_sizes(const uint8_t* sizes, int16_t count) {
  if (!sizes) {
    frame_put_word(0);
    return;
  }
  size_t size = mem_block_size(sizes);
  size_t used = count > 0 ? static_cast<size_t>(count) : 0;
  if (used > size) used = size;
  frame_put_word(static_cast<uint16_t>(size));
  ff_put_bytes(sizes, used);
  ff_put_bytes(nullptr, size - used);
}

void frame_put_table(const TableHeader* t) {
  uint8_t h[FF_TABLE_HEADER_WRITTEN];
  encode_table_header(t, h);
  frame_put_block(h, FF_TABLE_HEADER_WRITTEN);
  frame_put_sizes(t->widths, t->cols);
  frame_put_sizes(t->heights, t->rows);
  frame_put_word(0);
  for (int16_t r = 0; r < t->rows; r++) {
    for (int16_t c = 0; c < t->cols; c++) {
      const TableCell& cell = t->row_table[r][c];
      uint8_t kind = tbl_cell_kind(cell);
      uint8_t byte = cell.kind_border;
      // A picture or text cell without its object holds nothing to store.
      if ((kind == VT_PICTURE || kind == VT_TEXT) && !cell.value.text) {
        kind = VT_EMPTY;
        byte = static_cast<uint8_t>((byte & 0xF8) | VT_EMPTY);
      }
      frame_put_word(static_cast<uint16_t>(byte | (cell.format << 8)));
      frame_put_value(cell.formula);
      switch (kind) {
        case VT_NUMBER: {
          uint8_t d[8];
          bc_put_f64(d, cell.value.number);
          frame_put_block(d, 8);
          break;
        }
        case VT_STRING:
          frame_put_heap_string(cell.value.string);
          break;
        case VT_PICTURE:
        case VT_TEXT:
          frame_put_text(cell.value.text);
          break;
        default:
          break;
      }
    }
  }
}

void frame_put_object(FrameRecord* f);

// A number or string frame the user is editing holds its edit text: what is stored is the
// value the frame has, as a formula would read it.
void frame_put_edited_value(FrameRecord* f) {
  StackSlot v{};
  v.type = VT_FRAME;
  v.value.pointer = f;
  value_of_frame(&v);
  struct Release {
    StackSlot* v;
    ~Release() { value_release(v); }
  } release{&v};
  if (v.type == VT_NUMBER) {
    uint8_t d[8];
    bc_put_f64(d, v.value.number);
    frame_put_block(d, 8);
  } else if (v.type == VT_STRING) {
    frame_put_heap_string(slot_string(v));
  } else {
    frame_put_word(0);
  }
}

// N children, K of them after the current one, then each from the first to the last.
void frame_put_children(FrameRecord* f) {
  FrameRecord* current = f->content.child;
  int after = 0, count = 0;
  for (FrameRecord* c = current ? current->next : nullptr; c; c = c->next) after++;
  for (FrameRecord* c = frame_first_child(f); c; c = c->next) count++;
  frame_put_word(static_cast<uint16_t>(count));
  frame_put_word(static_cast<uint16_t>(after));
  for (FrameRecord* c = frame_first_child(f); c; c = c->next) frame_put_object(c);
}

void frame_put_object(FrameRecord* f) {
  f->flags |= FRAME_MODIFIED;
  frame_put_word(static_cast<uint16_t>(time_of_day_hundredths()));
  frame_put_word(0);
  frame_put_heap_string(f->name);
  uint8_t h[FF_FRAME_HEADER];
  encode_frame_header(f, h);
  frame_put_block(h, FF_FRAME_HEADER);
  for (FrameActionNode* a = f->actions; a; a = a->next) {
    if (a->number >= 30) continue;
    frame_put_word(static_cast<uint16_t>(a->number));
    frame_put_value(a->value);
  }
  frame_put_word(0);
  switch (f->type) {
    case VT_EMPTY:
      break;
    case VT_NUMBER:
      if (f == frame_state.current_container) {
        frame_put_edited_value(f);
      } else if (f->content.number) {
        uint8_t d[8];
        bc_put_f64(d, *f->content.number);
        frame_put_block(d, 8);
      } else {
        frame_put_word(0);
      }
      break;
    case VT_STRING:
      if (f == frame_state.current_container)
        frame_put_edited_value(f);
      else
        frame_put_heap_string(f->content.string);
      break;
    case VT_PICTURE:
    case VT_TEXT:
      frame_put_text(f->content.text);
      break;
    case VT_SET:
    case VT_FRAME:
      frame_put_children(f);
      break;
    case VT_FORMULA:
      frame_put_value(f->content.any);
      break;
    case VT_RANGE:
      frame_put_table(f->content.table);
      break;
    default:
      err_assert(false, "VO_DISK", 50);
      err_raise(ERR_SILENT);
  }
  f->flags &= static_cast<uint8_t>(~FRAME_MODIFIED);
}

void frame_put_end() {
  uint16_t c = ff.checksum;
  frame_put_word(c);
  frame_put_word(FF_END_MARK);
  ff_flush(FF_ERR_FULL_END);
}

void frame_put_file(int handle, FrameRecord* frame) {
  ff_reset(handle);
  frame_put_word(FF_SIGNATURE);
  frame_put_word(FF_WRITE_VERSION | ('\n' << 8));
  frame_put_word(0);  // no reserved words
  frame_put_object(frame);
  frame_put_end();
}

struct HandleCloser {
  int h;
  ~HandleCloser() {
    if (h >= 0) pf_close(h);
  }
};

// --- reading ---

void ff_read_exact(uint8_t* dst, size_t n, ErrorCode on_short) {
  while (n > 0) {
    if (ff.pos >= ff.valid) {
      long got = pf_read(ff.handle, ff.buffer, static_cast<long>(FF_BUFFER));
      if (got <= 0) err_raise(on_short);
      ff.valid = static_cast<size_t>(got);
      ff.pos = 0;
    }
    size_t run = ff.valid - ff.pos < n ? ff.valid - ff.pos : n;
    if (dst) {
      std::memcpy(dst, ff.buffer + ff.pos, run);
      dst += run;
    }
    ff.pos += run;
    n -= run;
  }
}

uint16_t frame_get_word() {
  uint8_t b[2];
  ff_read_exact(b, 2, FF_ERR_SHORT_WORD);
  uint16_t w = bc_get_u16(b);
  ff.checksum = checksum_step(ff.checksum, w);
  return w;
}

void frame_get_bytes(uint8_t* dst, size_t n) { ff_read_exact(dst, n, FF_ERR_SHORT_BLOCK); }

// A block into a place of max bytes; its length.
size_t frame_get_fixed(uint8_t* dst, size_t max) {
  uint16_t length = frame_get_word();
  if (length > max) err_raise(FF_ERR_FIXED_TOO_LONG);
  frame_get_bytes(dst, length);
  return length;
}

// A block into a new heap item of exactly its length; null for none.
uint8_t* frame_get_heap_block(uint16_t* length_out = nullptr) {
  uint16_t length = frame_get_word();
  if (length_out) *length_out = length;
  if (length == 0) return nullptr;
  auto* p = static_cast<uint8_t*>(mem_alloc(length));
  std::memset(p, 0, mem_block_size(p));  // an odd length leaves a pad byte in the heap block
  try {
    frame_get_bytes(p, length);
  } catch (const VorError&) {
    mem_free(p);
    throw;
  }
  return p;
}

// A string block: it must end inside itself.
uint8_t* frame_get_string() {
  uint16_t length;
  uint8_t* s = frame_get_heap_block(&length);
  if (s && !std::memchr(s, 0, length)) {
    mem_free(s);
    err_raise(FF_ERR_STRING_BLOCK);
  }
  return s;
}

// The block of a number: exactly one finite double, or none.
bool frame_get_number(double* out) {
  uint8_t d[8];
  uint16_t length = frame_get_word();
  if (length == 0) return false;
  if (length != 8) err_raise(FF_ERR_NUMBER_BLOCK);
  frame_get_bytes(d, 8);
  *out = bc_get_f64(d);
  // Infinities and NaNs are errors before they are ever stored; a file cannot bring one in.
  if (!std::isfinite(*out)) err_raise(FF_ERR_NUMBER_BLOCK);
  return true;
}

// Frees a text whose lines are being linked; its header is consistent at every step.
struct TextUnderConstruction {
  TextObject* t = nullptr;
  ~TextUnderConstruction() {
    if (t) txt_free(t);
  }
  TextObject* release() {
    TextObject* r = t;
    t = nullptr;
    return r;
  }
};

TextLine* frame_get_line() {
  uint16_t length = frame_get_word();
  if (length < FF_LINE_LINKS + 2) err_raise(FF_ERR_LINE_BLOCK);
  std::vector<uint8_t> raw(length);
  frame_get_bytes(raw.data(), length);
  const uint8_t* s = raw.data() + FF_LINE_LINKS + 1;
  const void* nul = std::memchr(s, 0, length - FF_LINE_LINKS - 1);
  if (!nul) err_raise(FF_ERR_LINE_BLOCK);
  size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - s);
  // Every line a text makes keeps its indent and characters within one screen line of 255.
  if (n > TXT_PACK_MAX || raw[FF_LINE_LINKS] + txt_visible_length(s) > TXT_LINE_MAX) err_raise(FF_ERR_LINE_BLOCK);
  auto* line = static_cast<TextLine*>(mem_alloc(static_cast<uint32_t>(sizeof(TextLine) + n + 1)));
  line->prev = nullptr;
  line->next = nullptr;
  line->indent = raw[FF_LINE_LINKS];
  std::memcpy(txt_line_text(line), s, n + 1);
  return line;
}

int16_t get_le16(const uint8_t* p) { return bc_get_i16(p); }

// The 34 header bytes of a text layout, then its lines, linked in order with the cursor on
// the first.
TextObject* frame_text_relink(uint8_t* h) {
  if (h[0] != TXT_KIND) err_raise(FF_ERR_TEXT_KIND);
  if (!(h[1] & 0x80)) {
    // The old header: its flags byte and width word carried the modes differently.
    uint16_t w = bc_get_u16(h + 3);
    uint8_t flags = 0x80;
    if (h[1] != 0) flags |= TXT_FLAG_DOCUMENT;
    if (w & 0x0001) flags |= TXT_FLAG_HYPHENATE;
    if (w & 0x0100) flags |= TXT_FLAG_JUSTIFY;
    h[1] = flags;
    put_le16(h + 3, h[29]);
  }
  int16_t count = get_le16(h + 20);
  if (count < 0) err_raise(FF_ERR_TEXT_HEADER);
  TextUnderConstruction u;
  u.t = static_cast<TextObject*>(mem_alloc(sizeof(TextObject)));
  TextObject* t = u.t;
  txt_init(t);
  t->flags = h[1];
  t->page_length = h[2];
  t->text_width = bc_get_u16(h + 3);
  // A block mode the editor does not know would select a block of no shape.
  t->block_mode = h[5] <= TXT_BLOCK_COLUMNS ? h[5] : TXT_BLOCK_NONE;
  t->column = get_le16(h + 6) < 0 ? 0 : get_le16(h + 6);
  t->window_row = get_le16(h + 8) < 0 ? 0 : get_le16(h + 8);
  t->block_extent = get_le16(h + 22);
  t->typing_attr = h[24];
  t->block_end_column = h[25];
  t->horizontal_offset = h[26];
  // The margins keep the bounds every text has, so layout never works outside its lines.
  t->right_margin = h[28] < 5 ? 5 : h[28] > 250 ? 250 : h[28];
  t->left_margin = h[27] < t->right_margin ? h[27] : 0;
  t->spare = h[29];
  t->indent = static_cast<int8_t>(h[30]);
  t->line_spacing = h[31];
  t->first_page = get_le16(h + 32);
  TextLine* last = nullptr;
  for (int16_t i = 0; i < count; i++) {
    TextLine* line = frame_get_line();
    line->prev = last;
    if (last)
      last->next = line;
    else
      t->line_at = line;
    last = line;
    t->line_count = static_cast<int16_t>(i + 1);
  }
  // The cursor stands on the first line, so a marked block's anchor lies on it or below.
  if (t->block_mode != TXT_BLOCK_NONE && (t->block_extent > 0 || -t->block_extent >= count))
    t->block_mode = TXT_BLOCK_NONE;
  return u.release();
}

TextObject* frame_get_text() {
  uint8_t h[FF_TEXT_HEADER];
  uint16_t length = frame_get_word();
  if (length != FF_TEXT_HEADER) err_raise(FF_ERR_TEXT_HEADER);
  frame_get_bytes(h, FF_TEXT_HEADER);
  return frame_text_relink(h);
}

TextObject* frame_get_picture() {
  uint16_t w = frame_get_word();
  if (w == OLD_PICTURE) {
    // The old form's blocks are passed over; the picture comes back empty.
    do {
      uint16_t length = frame_get_word();
      frame_get_bytes(nullptr, length);
      w = frame_get_word();
    } while (w == OLD_PICTURE);
    return txt_new(nullptr);
  }
  if (w != FF_TEXT_HEADER) err_raise(FF_ERR_TEXT_HEADER);
  uint8_t h[FF_TEXT_HEADER];
  frame_get_bytes(h, FF_TEXT_HEADER);
  return frame_text_relink(h);
}

// The compiled formula of a value. Its items are walked within the block before anything else
// touches it: the handles the file brings are cleared (they name strings of this run), and a
// formula whose items run past the block or that has no end byte is refused.
uint8_t* frame_get_formula(bool rewrite) {
  uint16_t length = frame_get_word();
  if (length < 2) err_raise(FF_ERR_FORMULA_BLOCK);
  auto* f = static_cast<uint8_t*>(mem_alloc(length));
  std::memset(f, 0, mem_block_size(f));
  const uint8_t* end = f + length;
  bool sound = false;
  try {
    frame_get_bytes(f, length);
    if (f[0] == VT_FORMULA) {
      uint8_t* p = f + 1;
      while (p < end && *p != BC_END) {
        size_t n = bc_item_length(p, end);
        if (n == 0) break;
        if (*p == BC_HEAP_STRING) bc_put_u32(p + 1, 0);
        // Old files kept cell references of actions and formula frames relative.
        if (rewrite && ff.version == '3' && *p == BC_CELL_REL) *p = BC_CELL_ABS;
        p += n;
      }
      sound = p < end && *p == BC_END;
    }
  } catch (const VorError&) {
    mem_free(f);
    throw;
  }
  if (!sound) {
    mem_free(f);
    err_raise(FF_ERR_FORMULA_BLOCK);
  }
  try {
    for (uint8_t* p = f + 1; *p != BC_END; p += bc_item_length(p, end)) {
      if (*p != BC_HEAP_STRING) continue;
      uint8_t* s = frame_get_string();
      if (!s) err_raise(FF_ERR_FORMULA_BLOCK);
      try {
        bc_item_set_heap_string(p, s);
      } catch (const VorError&) {
        mem_free(s);
        throw;
      }
    }
  } catch (const VorError&) {
    formula_free(f);
    throw;
  }
  return f;
}

void* frame_get_value(bool rewrite) {
  uint16_t w = frame_get_word();
  switch (w) {
    case VALUE_NONE:
      return nullptr;
    case VALUE_TEXT:
      return frame_get_text();
    case VALUE_FORMULA:
      return frame_get_formula(rewrite);
    default:
      err_raise(FF_ERR_VALUE_WORD);
  }
}

bool is_text_value(const void* v) { return v && static_cast<const uint8_t*>(v)[0] == TXT_KIND; }

// --- tables ---

// Everything a table read so far holds, the header block too; cells not yet read are empty.
void free_table_parts(TableHeader* t) {
  tbl_release(t);
  mem_free(t);
}

struct TableUnderConstruction {
  TableHeader* t = nullptr;
  ~TableUnderConstruction() {
    if (t) free_table_parts(t);
  }
};

// Widths or heights: at least count bytes (none is one byte, enough for no rows or columns).
uint8_t* frame_get_sizes(int16_t count) {
  uint16_t length;
  uint8_t* p = frame_get_heap_block(&length);
  if (!p) {
    p = static_cast<uint8_t*>(mem_alloc(1));
    p[0] = 0;
    length = 1;
  }
  if (length < count) {
    mem_free(p);
    err_raise(FF_ERR_TABLE_SIZE);
  }
  return p;
}

void frame_get_cell(TableCell* cell, bool four_bit_kinds) {
  uint16_t w = frame_get_word();
  cell->kind_border = static_cast<uint8_t>(w);
  cell->format = static_cast<uint8_t>(w >> 8);
  void* formula = frame_get_value(false);
  if (is_text_value(formula)) {
    txt_free(static_cast<TextObject*>(formula));
    formula = nullptr;
  }
  cell->formula = static_cast<uint8_t*>(formula);
  std::memset(cell->value.bytes, 0, sizeof cell->value.bytes);
  uint8_t kind = cell->kind_border & (four_bit_kinds ? 0x0F : 0x07);
  // The border bits stay whatever the kind becomes.
  auto set_kind = [cell](uint8_t k) {
    cell->kind_border = static_cast<uint8_t>((cell->kind_border & 0xF8) | k);
  };
  switch (kind) {
    case VT_ERROR:
      set_kind(cell->formula ? VT_ERROR : VT_EMPTY);
      break;
    case VT_EMPTY:
      set_kind(VT_EMPTY);
      break;
    case VT_NUMBER: {
      set_kind(VT_EMPTY);
      uint8_t d[8] = {};
      frame_get_fixed(d, 8);
      double x = bc_get_f64(d);
      if (!std::isfinite(x)) err_raise(FF_ERR_NUMBER_BLOCK);
      cell->value.number = x;
      set_kind(VT_NUMBER);
      break;
    }
    case VT_STRING: {
      set_kind(VT_EMPTY);
      uint8_t* s = frame_get_string();
      // A string cell with no string is an empty cell: nothing may read a string from it.
      if (s) {
        cell->value.string = s;
        set_kind(VT_STRING);
      }
      break;
    }
    case VT_PICTURE:
      set_kind(VT_EMPTY);
      cell->value.text = frame_get_picture();
      set_kind(VT_PICTURE);
      break;
    case VT_TEXT:
      set_kind(VT_EMPTY);
      cell->value.text = frame_get_text();
      set_kind(VT_TEXT);
      break;
    default:
      set_kind(VT_EMPTY);
      break;
  }
}

TableHeader* frame_get_table(FrameRecord* owner) {
  uint16_t length = frame_get_word();
  if (length == 0) err_raise(FF_ERR_TABLE_HEADER);
  std::vector<uint8_t> h(length < FF_TABLE_HEADER ? FF_TABLE_HEADER : length, 0);
  frame_get_bytes(h.data(), length);
  bool current_form = length > FF_TABLE_HEADER;
  bool oldest_form = length < FF_TABLE_HEADER;
  int16_t rows = get_le16(&h[16]), cols = get_le16(&h[18]);
  if (rows < 0 || rows > TBL_MAX_ROWS || cols < 0 || cols > TBL_MAX_COLS) err_raise(FF_ERR_TABLE_SIZE);

  TableUnderConstruction u;
  u.t = static_cast<TableHeader*>(mem_alloc(sizeof(TableHeader)));
  TableHeader* t = u.t;
  *t = TableHeader{};
  t->kind = TBL_KIND_TABLE;
  t->marking = h[1];
  t->flags = h[2];
  t->changed = h[3];
  t->owner = owner;
  // Titles, scroll position and cursor are kept as stored: the view holds them to the table.
  t->title_rows = get_le16(&h[8]);
  t->title_cols = get_le16(&h[10]);
  t->first_row = get_le16(&h[12]);
  t->first_col = get_le16(&h[14]);
  t->cursor_row = get_le16(&h[20]);
  t->cursor_col = get_le16(&h[22]);
  t->anchor_row = get_le16(&h[24]);
  t->anchor_col = get_le16(&h[26]);
  t->redraw_mask = 0;

  t->widths = frame_get_sizes(cols);
  if (oldest_form) {
    size_t n = rows > 0 ? static_cast<size_t>(rows) : 1;
    t->heights = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(n)));
    std::memset(t->heights, 1, n);
  } else {
    t->heights = frame_get_sizes(rows);
  }
  if (ff.version >= '5') frame_get_word();

  size_t row_slots = rows > 0 ? static_cast<size_t>(rows) : 1;
  size_t row_cells = cols > 0 ? static_cast<size_t>(cols) : 1;
  t->row_table = static_cast<TableCell**>(mem_alloc(static_cast<uint32_t>(row_slots * sizeof(TableCell*))));
  for (size_t r = 0; r < row_slots; r++) t->row_table[r] = nullptr;
  t->cols = cols;
  for (int16_t r = 0; r < rows; r++) {
    auto* row = static_cast<TableCell*>(mem_alloc(static_cast<uint32_t>(row_cells * sizeof(TableCell))));
    for (size_t c = 0; c < row_cells; c++) row[c] = TableCell{VT_EMPTY, 0, nullptr, {}};
    t->row_table[r] = row;
    t->rows = static_cast<int16_t>(r + 1);
  }
  // Only the current form keeps the kind in 3 bits; the older forms used bit 3 as well.
  for (int16_t r = 0; r < rows; r++)
    for (int16_t c = 0; c < cols; c++) frame_get_cell(&t->row_table[r][c], !current_form);
  TableHeader* done = u.t;
  u.t = nullptr;
  return done;
}

// --- objects ---

void frame_get_object(FrameRecord* f, int depth);

void frame_get_children(FrameRecord* f, int depth) {
  f->type = VT_FRAME;
  f->content.child = nullptr;
  int16_t n = static_cast<int16_t>(frame_get_word());
  int16_t k = static_cast<int16_t>(frame_get_word());
  if (n < 0 || k < 0 || (n > 0 && k >= n) || (n == 0 && k != 0)) err_raise(FF_ERR_CHILDREN);
  if (n > 0 && depth >= FF_DEPTH_MAX) err_raise(FF_ERR_NESTING);
  for (int16_t i = 0; i < n; i++) {
    FrameRecord* child = frame_create(f, VT_NUMBER, reinterpret_cast<const uint8_t*>(""), 0, 0, 0, 0, 0, 0);
    f->content.child = child;
    frame_get_object(child, depth + 1);
  }
  for (int16_t i = 0; i < k; i++) {
    FrameRecord* current = f->content.child;
    err_assert(current != nullptr, "VO_DISK", 70);
    err_assert(current && current->prev != nullptr, "VO_DISK", 80);
    if (!current || !current->prev) err_raise(ERR_SILENT);
    f->content.child = current->prev;
  }
}

void frame_get_object(FrameRecord* f, int depth) {
  frame_get_word();  // the time of writing
  frame_get_word();  // reserved
  // A frame always has a name here: one the file leaves out is the empty name.
  uint8_t* name = frame_get_string();
  if (!name) name = util_str_dup(reinterpret_cast<const uint8_t*>(""));
  mem_free(f->name);
  f->name = name;

  uint8_t h[FF_FRAME_HEADER];
  encode_frame_header(f, h);
  frame_get_fixed(h, FF_FRAME_HEADER);
  uint8_t type = h[0];
  f->flags = h[1];
  f->display_format = h[2];
  f->colour = h[3];
  f->height = h[4];
  f->width = h[5];
  f->row = get_le16(h + 6);
  f->column = get_le16(h + 8);
  f->scroll_v = get_le16(h + 10);
  f->scroll_h = get_le16(h + 12);
  // Empty until the content is read, so a failure leaves a valid frame.
  f->type = VT_EMPTY;
  f->content.any = nullptr;

  for (;;) {
    int16_t number = static_cast<int16_t>(frame_get_word());
    if (number == 0) break;
    if (number >= 30) err_raise(FF_ERR_ACTION_NUMBER);
    void* v = frame_get_value(true);
    if (is_text_value(v)) {
      txt_free(static_cast<TextObject*>(v));
    } else if (v) {
      try {
        frame_set_action(f, number, v);
      } catch (const VorError&) {
        formula_free(v);
        throw;
      }
    }
  }

  switch (type) {
    case VT_EMPTY:
      break;
    case VT_NUMBER: {
      double x;
      if (frame_get_number(&x)) {
        auto* d = static_cast<double*>(mem_alloc(sizeof(double)));
        *d = x;
        f->content.number = d;
      } else {
        type = VT_EMPTY;
      }
      break;
    }
    case VT_STRING:
      f->content.string = frame_get_string();
      break;
    case VT_PICTURE:
      f->content.text = frame_get_picture();
      break;
    case VT_TEXT:
      f->content.text = frame_get_text();
      break;
    case VT_SET:
      type = VT_FRAME;
      [[fallthrough]];
    case VT_FRAME:
      frame_get_children(f, depth);
      break;
    case VT_FORMULA: {
      void* v = frame_get_value(true);
      if (!v) {
        // A formula frame holds a formula or its text, never nothing.
        TextObject* t = txt_new(nullptr);
        t->flags = FORMULA_TEXT_FLAGS;
        v = t;
      }
      f->content.any = v;
      break;
    }
    case VT_RANGE:
      f->content.table = frame_get_table(f);
      break;
    default:
      err_raise(FF_ERR_FRAME_TYPE);
  }
  f->type = type;
  f->flags &= static_cast<uint8_t>(~FRAME_MODIFIED);
}

// A half-read tree goes without running a single action of its frames: they are dropped
// first.
void drop_half_read(FrameRecord* f) {
  while (f->actions) frame_delete_action(f, f->actions->number);
  // Clearing a table or formula frame makes new empty contents, which a read that ran out of
  // memory could not have: their contents go here, with nothing made in their place.
  if (f->type == VT_RANGE) {
    if (f->content.table) free_table_parts(f->content.table);
    f->content.any = nullptr;
    f->type = VT_EMPTY;
  } else if (f->type == VT_FORMULA) {
    formula_free(f->content.any);
    f->content.any = nullptr;
    f->type = VT_EMPTY;
  }
  if (frame_is_container(f->type))
    for (FrameRecord* c = frame_first_child(f); c; c = c->next) drop_half_read(c);
}

void discard_new_frame(FrameRecord* f, FrameRecord* parent, uint8_t parent_flags) {
  if (!frame_is_live(f)) return;
  drop_half_read(f);
  frame_delete(f);
  // The parent is as it was: nothing of it changed.
  parent->flags = static_cast<uint8_t>((parent->flags & ~FRAME_MODIFIED) | (parent_flags & FRAME_MODIFIED));
}

void send_read_events(FrameRecord* f) {
  frame_run_action(ACT_READ, f);
  if (!frame_is_live(f) || !frame_is_container(f->type)) return;
  for (FrameRecord* c = frame_first_child(f); c;) {
    send_read_events(c);
    // An action that took its own frame out of the tree leaves no way on to its siblings.
    if (!frame_is_live(c) || !frame_is_live(f) || c->parent != f) return;
    c = c->next;
  }
}

bool memory_error(ErrorCode e) { return err_message_number(e) == 7; }

// The file is no frame file: a text frame of 20 rows and 70 columns two rows below the
// parent's current child, holding the file's lines.
FrameRecord* read_plain_text(const uint8_t* path, FrameRecord* parent, bool memory_result,
                             const uint8_t* display_name) {
  PfStream* s = path_fopen_text(path);
  err_assert(s != nullptr, "VO_DISK", 10);
  if (!s) err_raise(ERR_SILENT);
  FrameRecord* nf = nullptr;
  uint8_t parent_flags = parent->flags;
  ErrorCode e = err_catch([&] {
    FrameRecord* current = parent->content.child;
    auto row = static_cast<int16_t>(current ? current->row + 2 : 0);
    int16_t col = current ? current->column : 0;
    nf = frame_create(parent, VT_TEXT, display_name, PLAIN_TEXT_FLAGS, row, col, 20, 70, 7);
    nf->flags &= static_cast<uint8_t>(~FRAME_MODIFIED);
    text_read_file(nf->content.text, s);
  });
  pf_fclose(s);
  if (e != 0) {
    if (nf) discard_new_frame(nf, parent, parent_flags);
    if (memory_result && memory_error(e)) return FRAME_READ_NO_MEMORY;
    err_raise(e);
  }
  return nf;
}

}  // namespace

void frame_file_write(const uint8_t* path, FrameRecord* frame) {
  frame_check(frame);
  PfReplaceResult r = pf_replace_file(reinterpret_cast<const char*>(path), [frame](int h) {
    frame_put_file(h, frame);  // a short write raises
    return true;
  });
  if (r == PF_REPLACE_REFUSED || r == PF_REPLACE_RENAME) err_raise(FF_ERR_CANNOT_CREATE);
  if (r != PF_REPLACED) err_raise(FF_ERR_FULL_END);
}

FrameRecord* frame_file_read(const uint8_t* path, FrameRecord* parent, bool memory_result,
                             const uint8_t* display_name) {
  frame_check(parent);
  err_require(frame_is_container(parent->type), FF_ERR_NOT_CONTAINER);
  if (!display_name) display_name = path;
  HandleCloser file{path_open(path, PF_O_READ)};
  if (file.h < 0) return nullptr;
  uint8_t head[3] = {};
  long got = pf_read(file.h, head, 3);
  if (got < 2 || head[0] != '?' || head[1] != 'V') {
    pf_close(file.h);
    file.h = -1;
    return read_plain_text(path, parent, memory_result, display_name);
  }
  if (got < 3 || head[2] < '3' || head[2] > '6') err_raise(FF_ERR_VERSION);
  if (pf_seek(file.h, 0, SEEK_SET) != 0) err_raise(FF_ERR_SHORT_WORD);
  ff_reset(file.h);
  ff.version = head[2];
  frame_get_word();
  frame_get_word();
  if (ff.version >= '5') {
    uint16_t reserved = frame_get_word();
    for (uint32_t i = 0; i < reserved; i++) frame_get_word();
  }

  FrameRecord* nf = nullptr;
  uint8_t parent_flags = parent->flags;
  ErrorCode e = err_catch([&] {
    nf = frame_create(parent, VT_NUMBER, reinterpret_cast<const uint8_t*>(""), 0, 0, 0, 0, 0, 0);
    frame_get_object(nf, 0);
    uint16_t computed = ff.checksum;
    if (frame_get_word() != computed) err_raise(FF_ERR_CHECKSUM);
  });
  if (e != 0) {
    if (nf) discard_new_frame(nf, parent, parent_flags);
    if (memory_result && memory_error(e)) return FRAME_READ_NO_MEMORY;
    err_raise(e);
  }
  if (parent == frame_state.current_container) frame_state.selected_frame = parent->content.child;
  return nf;
}

void frame_send_read_event(FrameRecord* frame) {
  // The Ctrl-Break question waits until the loaded frames have had their say.
  struct BreakPrompt {
    bool saved = vs_state.break_prompt_on;
    ~BreakPrompt() { vs_state.break_prompt_on = saved; }
  } hold;
  vs_state.break_prompt_on = false;
  send_read_events(frame);
}

