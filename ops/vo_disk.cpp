// VO_DISK: file names taken from formulas, the line output of texts and tables to files and
// printers, plain texts read from and written to files, the line output and line input
// streams, and the argument dispatch of Записать and Считать (the frame file itself is
// ops/vo_frame_file.cpp, the table text file ops/vo_tabtext.cpp). Called by the file, directory,
// program-start, frame, table and database operations, and by start-up (the shell and the
// frame files of the command line are read through Считать).
#include "ops/vo_disk.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/er.h"
#include "kernel/fs.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "ops/vo_args.h"
#include "ops/vo_frame_file.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "platform/pf_file.h"
#include "platform/pf_stream.h"

DiskCtx disk_ctx;

namespace {

inline constexpr ErrorCode DISK_ERR_FULL = 10324;  // "Диск переполнен"
inline constexpr uint8_t ATTR_ESC = 0xFF;

// Latin letters for the Cyrillic capitals А..Я (80h..9Fh).
constexpr char translit[] = "ABWGDEVZIJKLMNOPRSTUFHCCSS_Y_EUA";
static_assert(sizeof translit == 33);

bool is_attr_code(uint8_t c) { return (c >= '0' && c <= '7') || c == '_' || c == '.'; }

void write_or_raise(const uint8_t* p, size_t n) {
  if (n == 0) return;
  if (pf_fwrite(p, n, disk_ctx.out) != n || pf_ferror(disk_ctx.out)) err_raise(DISK_ERR_FULL);
}

// Writes a text without its attribute escapes (FFh with a font digit, '_' or '.'), FFh FFh as
// one FFh: a printer would print them as characters. Written in runs, so a piece of any
// length passes whole.
void write_without_escapes(const uint8_t* text) {
  const uint8_t* run = text;
  const uint8_t* p = text;
  while (*p) {
    if (*p == ATTR_ESC && (is_attr_code(p[1]) || p[1] == ATTR_ESC)) {
      bool doubled = p[1] == ATTR_ESC;
      write_or_raise(run, static_cast<size_t>(p - run) + (doubled ? 1 : 0));
      p += 2;
      run = p;
      continue;
    }
    p++;
  }
  write_or_raise(run, static_cast<size_t>(p - run));
}

// The page prompt of page mode: ENTER prints on, SPACE skips until the next prompt, ESC (or
// the key time-out, which counts as ESC) ends the computation silently.
void page_prompt() {
  if (pf_fflush(disk_ctx.out) != 0) err_raise(DISK_ERR_FULL);
  msg_show_message("Вставьте новую страницу. ENTER- печать, ПРОБЕЛ- пропуск, ESC- конец"_cp);
  for (;;) {
    KeyCode key = msg_wait_key(KEY_ESC);
    if (key == KEY_ENTER) {
      disk_ctx.print_on = true;
      break;
    }
    if (key == ' ') {
      disk_ctx.print_on = false;
      break;
    }
    if (key == KEY_ESC) {
      disk_ctx.print_on = true;
      msg_clear();
      err_raise(ERR_SILENT);
    }
  }
  msg_clear();
}

void line_output_close_quietly() {
  if (!disk_ctx.line_output) return;
  PfStream* s = disk_ctx.line_output;
  disk_ctx.line_output = nullptr;
  pf_fclose(s);
}

void line_input_close() {
  if (!disk_ctx.line_input) return;
  PfStream* s = disk_ctx.line_input;
  disk_ctx.line_input = nullptr;
  pf_fclose(s);
}

}  // namespace

void disk_reset() {
  line_output_close_quietly();
  line_input_close();
  disk_ctx.lines_read = 0;
  disk_ctx.line_input_ahead = DISK_NOTHING_AHEAD;
  disk_ctx.scratch[0] = 0;
  disk_ctx.page_mode = false;
  disk_ctx.plain_file = true;
  disk_ctx.print_on = true;
  disk_ctx.out = nullptr;
}

uint8_t* file_normalize_name(const uint8_t* name, bool add_ext, int16_t k) {
  uint8_t* buf = disk_ctx.scratch;
  size_t n = 0;
  while (n < DISK_NAME_MAX && name[n]) {
    buf[n] = name[n];
    n++;
  }
  buf[n] = 0;
  if (k != 0) stack_release_slot(static_cast<int16_t>(ctrl.stack_top + k));

  size_t name_start = 0;  // first character of the last component
  size_t dot = 0;         // the dot that starts the extension, when has_ext
  bool has_ext = false;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = buf[i];
    uint8_t up = util_str_char_upper(c);
    if (up >= 0x80 && up <= 0x9F) {
      buf[i] = static_cast<uint8_t>(translit[up - 0x80]);
    } else if (c == '.' && (i == 0 || buf[i - 1] != '.') && buf[i + 1] != '.') {
      has_ext = true;
      dot = i;
    } else if (c == '\\' || c == ':' || c == '/') {
      name_start = i + 1;
      has_ext = false;
    } else if (c < 0x21 || c > 0x7F) {
      buf[i] = '_';
    }
  }
  disk_ctx.page_mode = std::strcmp(reinterpret_cast<char*>(buf), "PRN") == 0;
  util_str_lower(buf);
  const char* s = reinterpret_cast<const char*>(buf);
  disk_ctx.plain_file = std::strcmp(s, "prn") != 0 && std::strcmp(s, "lpt1") != 0 && std::strcmp(s, "lpt2") != 0;
  if (!disk_ctx.plain_file) return buf;

  if (!has_ext) {
    if (n - name_start > 8) n = name_start + 8;
    buf[n] = 0;
    if (add_ext) std::memcpy(buf + n, ".VRL", 5);
    return buf;
  }
  size_t ext_len = n - dot - 1;
  if (ext_len > 3) ext_len = 3;
  if (dot - name_start > 8) {
    std::memmove(buf + name_start + 8, buf + dot, ext_len + 1);
    dot = name_start + 8;
  }
  buf[dot + 1 + ext_len] = 0;
  return buf;
}

void line_out(const uint8_t* text) {
  err_assert(disk_ctx.out != nullptr, "VO_DISK", 1);
  if (!disk_ctx.out) return;
  if (disk_ctx.page_mode && txt_line_is_page_break(text)) {
    page_prompt();
    return;
  }
  if (disk_ctx.page_mode && !disk_ctx.print_on) return;
  if (!disk_ctx.plain_file) {
    write_without_escapes(text);
    return;
  }
  write_or_raise(text, std::strlen(reinterpret_cast<const char*>(text)));
}

void line_out_buffer() { line_out(disk_ctx.scratch); }

void text_read_file(TextObject* text, PfStream* stream) {
  txt_clear(text);
  uint8_t line[TXT_LINE_MAX + 1];
  int ahead = DISK_NOTHING_AHEAD;
  while (disk_read_line(stream, &ahead, line, TXT_LINE_MAX)) {
    txt_insert_line(text, 0, line);
    txt_next(text);
  }
  txt_move(text, -32767);
}

bool disk_read_line(PfStream* stream, int* ahead, uint8_t* buf, size_t max) {
  int c = *ahead;
  *ahead = DISK_NOTHING_AHEAD;
  if (c == DISK_NOTHING_AHEAD) c = pf_getc(stream);
  if (c < 0) return false;
  size_t n = 0;
  while (c >= 0 && c != '\n') {
    // A line of exactly the longest length ends at its line feed, not in an empty line after.
    if (n == max) {
      *ahead = c;
      break;
    }
    buf[n++] = static_cast<uint8_t>(c);
    c = pf_getc(stream);
  }
  buf[n] = 0;
  return true;
}

namespace {

// The first line of a text, whatever line its cursor is on.
const TextLine* first_line(const TextObject* t) {
  const TextLine* l = t->line_before ? t->line_before : t->line_at;
  while (l && l->prev) l = l->prev;
  return l;
}

// A line's indent as blanks into disk_ctx.scratch.
void indent_blanks(uint8_t indent) {
  std::memset(disk_ctx.scratch, ' ', indent);
  disk_ctx.scratch[indent] = 0;
}

}  // namespace

void line_out_start(PfStream* out) {
  disk_ctx.out = out;
  disk_ctx.print_on = true;
}

void text_write_file(TextObject* text, PfStream* stream) {
  line_out_start(stream);
  for (const TextLine* l = first_line(text); l; l = l->next) {
    indent_blanks(l->indent);
    line_out_buffer();
    line_out(txt_line_text(l));
    line_out("\n"_cp);
  }
}

// --- the line streams ----------------------------------------------------------------------------

namespace {

inline constexpr ErrorCode DISK_ERR_OUTPUT_CLOSED = 10612;   // "Неподходящее значение"
inline constexpr ErrorCode DISK_ERR_OUTPUT_OPEN = 10812;
inline constexpr ErrorCode DISK_ERR_OUTPUT_CREATE = 10920;   // "Невозможно создать файл"
inline constexpr ErrorCode DISK_ERR_INPUT_CLOSED = 11312;    // "Неподходящее значение"
inline constexpr ErrorCode DISK_ERR_INPUT_OPEN = 11412;
inline constexpr ErrorCode DISK_ERR_FIND_CLOSED = 26512;
// Lines of the line input stream: at most 249 characters, a longer one gives several.
inline constexpr size_t LINE_INPUT_MAX = 249;

// On the way out the line output stream is flushed as the run-time library's exit flushed it;
// a failure is told once, since nothing may raise there.
void line_streams_close_at_exit() {
  if (disk_ctx.line_output && pf_fclose(disk_ctx.line_output) != 0)
    pf_err_printf("the line output stream could not be written whole\n");
  disk_ctx.line_output = nullptr;
  line_input_close();
}

void push_count(int32_t n) {
  if (n >= INT16_MIN && n <= INT16_MAX) stack_push_integer(static_cast<int16_t>(n));
  else stack_push_number(n);
}

void line_output_open(const uint8_t* path) {
  err_require(!disk_ctx.line_output, DISK_ERR_OUTPUT_OPEN);
  PfStream* s = pf_fopen(reinterpret_cast<const char*>(path), "wt");
  err_require(s != nullptr, DISK_ERR_OUTPUT_CREATE);
  disk_ctx.line_output = s;
  pf_exit_on_close(line_streams_close_at_exit);  // once, however often asked
}

void line_output_write(PfStream* s, const uint8_t* p, size_t n) {
  if (pf_fwrite(p, n, s) != n || pf_ferror(s)) err_raise(DISK_ERR_FULL);
}

// Written as they stand: no page prompts, no escapes removed.
void line_output_text(TextObject* text) {
  PfStream* s = disk_ctx.line_output;
  err_require(s != nullptr, DISK_ERR_OUTPUT_CLOSED);
  for (const TextLine* l = first_line(text); l; l = l->next) {
    indent_blanks(l->indent);
    line_output_write(s, disk_ctx.scratch, l->indent);
    const uint8_t* t = txt_line_text(l);
    line_output_write(s, t, std::strlen(reinterpret_cast<const char*>(t)));
    line_output_write(s, "\n"_cp, 1);
  }
}

// A stream whose last writes failed is closed all the same, and the failure is told.
void line_output_close() {
  if (!disk_ctx.line_output) return;
  PfStream* s = disk_ctx.line_output;
  disk_ctx.line_output = nullptr;
  if (pf_fclose(s) != 0) err_raise(DISK_ERR_FULL);
}

bool line_input_open(const uint8_t* path) {
  err_require(!disk_ctx.line_input, DISK_ERR_INPUT_OPEN);
  PfStream* s = path_fopen_text(path);
  if (!s) return false;
  disk_ctx.line_input = s;
  disk_ctx.lines_read = 0;
  disk_ctx.line_input_ahead = DISK_NOTHING_AHEAD;
  pf_exit_on_close(line_streams_close_at_exit);  // once, however often asked
  return true;
}

bool line_input_next(uint8_t* buf) {
  if (!disk_read_line(disk_ctx.line_input, &disk_ctx.line_input_ahead, buf, LINE_INPUT_MAX))
    return false;
  disk_ctx.lines_read++;
  return true;
}

// Back to the start, then forward over count lines (fewer when the file has fewer).
void line_input_rewind_to(int32_t count) {
  pf_fseek(disk_ctx.line_input, 0, SEEK_SET);
  disk_ctx.line_input_ahead = DISK_NOTHING_AHEAD;
  disk_ctx.lines_read = 0;
  uint8_t line[LINE_INPUT_MAX + 1];
  while (disk_ctx.lines_read < count && line_input_next(line)) {
  }
}

// Up to n lines into a new text, its cursor on the first line.
TextObject* line_input_lines(int32_t n) {
  err_require(disk_ctx.line_input != nullptr, DISK_ERR_INPUT_CLOSED);
  TextObject* text = txt_new(nullptr);
  try {
    uint8_t line[LINE_INPUT_MAX + 1];
    for (; n > 0 && line_input_next(line); n--) {
      txt_insert_line(text, 0, line);
      txt_next(text);
    }
  } catch (const VorError&) {
    txt_free(text);
    throw;
  }
  txt_move(text, -32767);
  return text;
}

// Back by up to n lines, never before the start; counted in 32 bits, so that -32768 moves
// back as far as it says.
int32_t line_input_back(int32_t n) {
  err_require(disk_ctx.line_input != nullptr, DISK_ERR_INPUT_CLOSED);
  int32_t k = disk_ctx.lines_read < n ? disk_ctx.lines_read : n;
  line_input_rewind_to(disk_ctx.lines_read - k);
  return k;
}

}  // namespace

void line_input_find(const uint8_t* s) {
  err_require(disk_ctx.line_input != nullptr, DISK_ERR_FIND_CLOSED);
  int32_t before = disk_ctx.lines_read;
  TextObject* scratch = txt_new(nullptr);
  try {
    uint8_t line[LINE_INPUT_MAX + 1];
    while (line_input_next(line)) {
      txt_clear(scratch);
      txt_insert_line(scratch, 0, line);
      if (txt_search(scratch, s) == 0) continue;
      const TextLine* l = scratch->line_at;
      const uint8_t* t = txt_line_text(l);
      size_t n = std::strlen(reinterpret_cast<const char*>(t));
      auto* found = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(l->indent + n + 1)));
      std::memset(found, ' ', l->indent);
      std::memcpy(found + l->indent, t, n + 1);
      txt_free(scratch);
      stack_push_string(found, 1);
      return;
    }
    line_input_rewind_to(before);
  } catch (const VorError&) {
    txt_free(scratch);
    throw;
  }
  txt_free(scratch);
  stack_push_empty();
}

// --- Записать and Считать ------------------------------------------------------------------------

namespace {

inline constexpr ErrorCode DISK_ERR_RANGE_CREATE = 10520;  // "Невозможно создать файл"
inline constexpr ErrorCode DISK_ERR_TEXT_CREATE = 10720;

// The name argument as normalised, kept apart from the scratch buffer that callers reuse.
struct NormalisedName {
  uint8_t text[DISK_NAME_MAX + 8];
};
NormalisedName take_name(const uint8_t* name, int16_t slot_offset) {
  NormalisedName n{};
  const uint8_t* p = file_normalize_name(name, true, slot_offset);
  size_t len = std::strlen(reinterpret_cast<const char*>(p));
  if (len >= sizeof n.text) len = sizeof n.text - 1;
  std::memcpy(n.text, p, len);
  n.text[len] = 0;
  return n;
}

uint8_t slot_type(int16_t k) { return ctrl.value_stack[k].type; }

// Writes a file through a text stream: appended to, or replaced as a whole, so that a write
// that fails half-way leaves the old file as it was.
template <class F>
void write_text_file(const uint8_t* path, bool append, ErrorCode cannot_create, F&& body) {
  struct JobEnd {
    ~JobEnd() { disk_ctx.out = nullptr; }  // the stream is closed: line_out has none
  } job_end;
  const char* name = reinterpret_cast<const char*>(path);
  if (append) {
    PfStream* s = pf_fopen(name, "at");
    err_require(s != nullptr, cannot_create);
    try {
      body(s);
    } catch (const VorError&) {
      pf_fclose(s);
      throw;
    }
    if (pf_fclose(s) != 0) err_raise(DISK_ERR_FULL);
    return;
  }
  PfReplaceResult r = pf_replace_file(name, [&](int h) {
    // The stream writes through a handle of its own, so that closing it leaves h open.
    int own = pf_dup(h);
    PfStream* s = own >= 0 ? pf_fdopen(own, "wt") : nullptr;
    if (!s) {
      if (own >= 0) pf_close(own);
      return false;
    }
    try {
      body(s);
    } catch (const VorError&) {
      pf_fclose(s);
      throw;
    }
    return pf_fclose(s) == 0;
  });
  if (r == PF_REPLACE_REFUSED || r == PF_REPLACE_RENAME) err_raise(cannot_create);
  if (r != PF_REPLACED) err_raise(DISK_ERR_FULL);
}

}  // namespace

void disk_write_text_file(const uint8_t* path, bool append, int32_t cannot_create,
                          const std::function<void(PfStream*)>& body) {
  write_text_file(path, append, cannot_create, body);
}

namespace {

void write_range() {
  args_take(1, 2, VT_STRING, VT_RANGE);
  TakenArgs args(2);
  CellRange range = ctrl.argument_area[1].range;
  NormalisedName path = take_name(arg_string(ctrl.argument_area[0]), 1);
  write_text_file(path.text, false, DISK_ERR_RANGE_CREATE,
                  [&](PfStream* s) { tbl_range_write_text(range, s); });
  args.done();
  stack_push_empty();
}

void write_text() {
  bool append = false;
  int16_t count = 2;
  if (args_take(0, 3, VT_STRING, VT_TEXT, VT_INTEGER)) {
    append = ctrl.argument_area[2].integer != 0;
    count = 3;
  } else if (!args_take(0, 2, VT_STRING, VT_TEXT)) {
    args_take(1, 1, VT_TEXT);
    TakenArgs args(1);
    line_output_text(arg_text(ctrl.argument_area[0]));
    args.done();
    stack_push_empty();
    return;
  }
  TakenArgs args(count);
  TextObject* text = arg_text(ctrl.argument_area[1]);
  NormalisedName path = take_name(arg_string(ctrl.argument_area[0]), 1);
  write_text_file(path.text, append, DISK_ERR_TEXT_CREATE,
                  [&](PfStream* s) { text_write_file(text, s); });
  args.done();
  stack_push_empty();
}

void op_write() {
  status_show_indicator("ЗАПИСЬ.ЖДИ"_cp);
  int16_t count = args_count();
  int16_t top = ctrl.stack_top;
  if (count >= 1 && slot_type(top) == VT_RANGE) {
    write_range();
    return;
  }
  bool text_last = count >= 1 && slot_type(top) == VT_TEXT;
  if (text_last || (count >= 2 && slot_type(static_cast<int16_t>(top - 1)) == VT_TEXT)) {
    write_text();
    return;
  }
  if (args_take(0, 2, VT_STRING, VT_FRAME)) {
    FrameRecord* frame = arg_frame(ctrl.argument_area[1]);
    frame_check(frame);
    NormalisedName path = take_name(arg_string(ctrl.argument_area[0]), 1);
    frame_file_write(path.text, frame);
    stack_push_frame(frame);
    return;
  }
  if (args_take(0, 1, VT_STRING)) {
    NormalisedName path = take_name(arg_string(ctrl.argument_area[0]), 1);
    line_output_open(path.text);
    stack_push_empty();
    return;
  }
  args_take(1, 0);
  line_output_close();
  stack_push_empty();
}

void read_frame_form(bool memory_result) {
  FrameRecord* parent = arg_frame(ctrl.argument_area[1]);
  frame_check(parent);
  err_require(frame_is_container(parent->type), FF_ERR_NOT_CONTAINER);
  const uint8_t* given = arg_string(ctrl.argument_area[0]);
  std::vector<uint8_t> as_given(given, given + std::strlen(reinterpret_cast<const char*>(given)) + 1);
  NormalisedName path = take_name(given, 1);
  FrameRecord* f = frame_file_read(path.text, parent, memory_result, as_given.data());
  if (!f) {
    stack_push_empty();
    return;
  }
  if (f == FRAME_READ_NO_MEMORY) {
    stack_push_integer(-1);
    return;
  }
  stack_push_frame(f);
  frame_send_read_event(f);
}

void read_range() {
  TakenArgs args(3);
  CellRange range = ctrl.argument_area[1].range;
  int16_t operation = ctrl.argument_area[2].integer;
  NormalisedName path = take_name(arg_string(ctrl.argument_area[0]), 1);
  args.done();
  PfStream* s = path_fopen_text(path.text);
  if (!s) {
    stack_push_integer(0);
    return;
  }
  try {
    tbl_range_read_text(range, s, operation);
  } catch (const VorError&) {
    pf_fclose(s);
    throw;
  }
  pf_fclose(s);
  stack_push_integer(1);
}

void read_lines(int16_t n) {
  if (n > 0) {
    stack_push_pointer(VT_TEXT, line_input_lines(n), 1);
  } else if (n < 0) {
    push_count(line_input_back(-static_cast<int32_t>(n)));
  } else {
    push_count(disk_ctx.line_input ? disk_ctx.lines_read : -1);
  }
}

void op_read() {
  status_show_indicator("ЧТЕНИЕ.ЖДИ"_cp);
  if (args_take(0, 0)) {
    line_input_close();
    stack_push_empty();
    return;
  }
  if (args_take(0, 1, VT_INTEGER)) {
    read_lines(ctrl.argument_area[0].integer);
    return;
  }
  if (args_take(0, 1, VT_STRING)) {
    NormalisedName path = take_name(arg_string(ctrl.argument_area[0]), 1);
    stack_push_integer(line_input_open(path.text) ? 1 : 0);
    return;
  }
  if (args_take(0, 3, VT_STRING, VT_RANGE, VT_INTEGER)) {
    read_range();
    return;
  }
  if (args_take(0, 2, VT_STRING, VT_FRAME)) {
    read_frame_form(false);
    return;
  }
  if (args_take(0, 4, VT_STRING, VT_FRAME, VT_INTEGER, VT_INTEGER)) {
    read_frame_form(true);
    return;
  }
  args_take(1, 2, VT_STRING, VT_INTEGER);
  NormalisedName name = take_name(arg_string(ctrl.argument_area[0]), 1);
  uint8_t* found = path_search(name.text, true);
  if (!found) {
    stack_push_empty();
    return;
  }
  stack_push_string(util_str_dup(found), 1);
}

}  // namespace

void vo_disk_init() {
  exec_register(OP_ZAPISAT, op_write);  // Записать
  exec_register(OP_SCHITAT, op_read);   // Считать
  vo_system_init();
}
