// VO_DISK: file names taken from formulas, the line output of texts and tables to files and
// printers, plain texts read from files, and the argument dispatch of Записать and Считать
// (the frame file itself is ops/vo_frame_file.cpp). Called by the file, directory,
// program-start, frame, table and database operations, and by start-up (the shell and the
// frame files of the command line are read through Считать).
#include "ops/vo_disk.h"

#include <cstring>
#include <vector>

#include "kernel/er.h"
#include "kernel/fs.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_frm.h"
#include "ops/vo_frame_file.h"
#include "platform/pf_cp866.h"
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

}  // namespace

void disk_reset() {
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
  int pending = pf_getc(stream);
  while (pending >= 0) {
    size_t n = 0;
    bool ended = false;
    while (pending >= 0 && n < TXT_LINE_MAX) {
      if (pending == '\n') {
        ended = true;
        pending = pf_getc(stream);
        break;
      }
      line[n++] = static_cast<uint8_t>(pending);
      pending = pf_getc(stream);
    }
    // A line of exactly the longest length ends at its line feed, not in an empty line after.
    if (!ended && n == TXT_LINE_MAX && pending == '\n') pending = pf_getc(stream);
    line[n] = 0;
    txt_insert_line(text, 0, line);
    txt_next(text);
  }
  txt_move(text, -32767);
}

// --- Записать and Считать ------------------------------------------------------------------------

namespace {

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

void op_write() {
  status_show_indicator("ЗАПИСЬ.ЖДИ"_cp);
  int16_t count = args_count();
  int16_t top = ctrl.stack_top;
  if (count >= 1 && slot_type(top) == VT_RANGE) {
    args_take(1, 2, VT_STRING, VT_RANGE);
    err_not_built("tbl_range_write_text");
  }
  if ((count >= 1 && slot_type(top) == VT_TEXT) || (count >= 2 && slot_type(static_cast<int16_t>(top - 1)) == VT_TEXT)) {
    if (args_take(0, 3, VT_STRING, VT_TEXT, VT_INTEGER) || args_take(0, 2, VT_STRING, VT_TEXT))
      err_not_built("text_write_file");
    args_take(1, 1, VT_TEXT);
    err_not_built("line_output_text");
  }
  if (args_take(0, 2, VT_STRING, VT_FRAME)) {
    FrameRecord* frame = arg_frame(ctrl.argument_area[1]);
    frame_check(frame);
    NormalisedName path = take_name(arg_string(ctrl.argument_area[0]), 1);
    frame_file_write(path.text, frame);
    stack_push_frame(frame);
    return;
  }
  if (args_take(0, 1, VT_STRING)) err_not_built("line_output_open");
  // Closing the line output stream: none is ever open, since opening one raises error 99905
  // (the text exchange is not part of this build).
  args_take(1, 0);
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

void op_read() {
  status_show_indicator("ЧТЕНИЕ.ЖДИ"_cp);
  if (args_take(0, 0)) {
    // Closing the line input stream: none is ever open, since opening one raises error 99905.
    stack_push_empty();
    return;
  }
  if (args_take(0, 1, VT_INTEGER)) err_not_built("line_input_lines");
  if (args_take(0, 1, VT_STRING)) err_not_built("line_input_open");
  if (args_take(0, 3, VT_STRING, VT_RANGE, VT_INTEGER)) err_not_built("tbl_range_read_text");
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
}
