// VO_DISK: file names taken from formulas and the line output of texts and tables to files and
// printers. Called by the file, directory, program-start, frame, table and database operations.
#include "ops/vo_disk.h"

#include <cstring>

#include "kernel/er.h"
#include "kernel/tx.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_disp.h"
#include "platform/pf_cp866.h"
#include "platform/pf_stream.h"

DiskCtx disk_ctx;

namespace {

inline constexpr ErrorCode ERR_DISK_FULL = 10324;  // "Диск переполнен"
inline constexpr uint8_t ATTR_ESC = 0xFF;
inline constexpr KeyCode KEY_ENTER = -28, KEY_ESC = -1, KEY_SPACE = ' ';

// Latin letters for the Cyrillic capitals А..Я (80h..9Fh).
constexpr char translit[] = "ABWGDEVZIJKLMNOPRSTUFHCCSS_Y_EUA";
static_assert(sizeof translit == 33);

bool is_attr_code(uint8_t c) { return (c >= '0' && c <= '7') || c == '_' || c == '.'; }

void write_or_raise(const uint8_t* p, size_t n) {
  if (n == 0) return;
  if (pf_fwrite(p, n, disk_ctx.out) != n || pf_ferror(disk_ctx.out)) err_raise(ERR_DISK_FULL);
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
  if (pf_fflush(disk_ctx.out) != 0) err_raise(ERR_DISK_FULL);
  msg_show_message("Вставьте новую страницу. ENTER- печать, ПРОБЕЛ- пропуск, ESC- конец"_cp);
  for (;;) {
    KeyCode key = msg_wait_key(KEY_ESC);
    if (key == KEY_ENTER) {
      disk_ctx.print_on = true;
      break;
    }
    if (key == KEY_SPACE) {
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
