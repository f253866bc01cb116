// VO_DISK's system operations, which connect an application with DOS: Конец ends the program,
// Среда reads and sets the environment, Каталог works with drives and directories, Файлы lists
// a directory into a text, Вызвать starts another program and waits for it, and СвобПамять
// reports heap counters, value-stack room and disk space. vo_disk_init installs them.
//
// A line of Файлы with three arguments (a directory listing line):
//   | field     | form                                                                   |
//   |-----------|------------------------------------------------------------------------|
//   | name      | in double quotes, padded to 8 (a longer Linux name stands whole)       |
//   | extension | a point and the extension in double quotes, padded to 3                |
//   | size      | "%9ld", or "<DIR>    " for a directory                                 |
//   | date      | day, month, year of the entry: "%02d.%02d.%04d"                       |
//   | time      | hours and minutes: "%02d-%02d"                                         |
//   one blank between the fields; a line longer than a text line may be is cut.
#include <cstdio>
#include <cstring>
#include <string>

#include "db/vm_rec.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_run.h"
#include "ops/vo_args.h"
#include "ops/vo_disk.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_mem.h"
#include "platform/pf_proc.h"
#include "platform/pf_vbios.h"
#include "platform/pf_video.h"

namespace {

inline constexpr ErrorCode SYS_ERR_COUNTER = 16212;  // "Неподходящее значение"
inline constexpr ErrorCode SYS_ERR_DRIVE = 16312;
// DOS asked the user about a disk that was not ready, who answered ENTER: the call is made again.
inline constexpr int SYS_MESSAGE_RETRY = 21;
inline constexpr uint8_t FIND_ALL = PF_ATTR_READONLY | PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | 0x08 |
                                    PF_ATTR_DIR | PF_ATTR_ARCHIVE;
inline constexpr uint8_t FIND_SKIPPED = PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | 0x08;  // and volume labels
inline constexpr int ARGFRAME_SLOT_MAX = 255;

const char* cs(const uint8_t* s) { return reinterpret_cast<const char*>(s); }

// A disk call made again while the error it meets is a critical error the user retried.
template <class F>
void disk_retry(F&& call) {
  for (;;) {
    ErrorCode e = err_catch(call);
    if (e == 0) return;
    if (err_message_number(e) != SYS_MESSAGE_RETRY) err_raise(e);
  }
}

uint8_t* heap_copy(const std::string& s) {
  auto* out = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(s.size() + 1)));
  std::memcpy(out, s.data(), s.size() + 1);
  return out;
}

// A name normalised as a path, without the default extension, kept apart from the scratch
// buffer.
std::string path_name(const uint8_t* given) { return cs(file_normalize_name(given, false, 0)); }

// --- Конец ---------------------------------------------------------------------------------

void op_end() {
  int16_t code = 0;
  if (!args_take(0, 0)) {
    args_take(1, 1, VT_INTEGER);
    code = ctrl.argument_area[0].integer;
  }
  db_close_all();
  exit_to_dos(code);
}

// --- Среда ---------------------------------------------------------------------------------

void op_environment() {
  if (args_take(0, 2, VT_STRING, VT_STRING)) {
    TakenArgs args(2);
    // The environment keeps a copy of its own: the argument goes with the call.
    pf_env_put(arg_string(ctrl.argument_area[0]));
    args.done();
    stack_push(VT_ERROR);
    return;
  }
  args_take(1, 1, VT_STRING);
  TakenArgs args(1);
  std::string value;
  pf_env_get(arg_string(ctrl.argument_area[0]), value);
  args.done();
  stack_push_string(heap_copy(value), 1);
}

// --- Каталог -------------------------------------------------------------------------------

std::string current_directory() {
  int drive = pf_current_drive();
  std::string out(1, static_cast<char>('A' + drive));
  return out + ":\\" + pf_current_dir(drive);
}

bool directory_exists(const std::string& path) {
  PfStat st;
  if (pf_stat(path.c_str(), &st)) return st.is_dir;
  if (path.empty()) return false;
  // A drive root has no entry of its own: it exists when a search inside it finds anything.
  std::string pattern = path;
  if (pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  PfFindEntry e;
  PfFind* f = pf_find_first(pattern.c_str(), FIND_ALL, &e);
  pf_find_close(f);
  return f != nullptr;
}

// The drive forms: "?:" counts the logical drives, a letter and ':' selects that drive.
bool drive_form(const uint8_t* s, int16_t* result) {
  if (!s[0] || s[1] != ':' || s[2]) return false;
  if (s[0] == '?') {
    *result = static_cast<int16_t>(pf_drive_count());
    return true;
  }
  int drive = util_str_char_upper(s[0]) - 'A';
  if (drive >= 0 && drive < 26) pf_set_current_drive(drive);
  *result = pf_current_drive() == drive ? 1 : 0;
  return true;
}

void op_directory() {
  if (args_take(0, 2, VT_STRING, VT_INTEGER)) {
    TakenArgs args(2);
    std::string path = path_name(arg_string(ctrl.argument_area[0]));
    int16_t n = ctrl.argument_area[1].integer;
    bool ok = false;
    disk_retry([&] {
      if (n > 0) ok = pf_make_dir(path.c_str()) == 0;
      else if (n < 0) ok = pf_remove_dir(path.c_str()) == 0;
      else ok = directory_exists(path);
    });
    args.done();
    stack_push_integer(ok ? 1 : 0);
    return;
  }
  if (args_take(0, 1, VT_STRING)) {
    TakenArgs args(1);
    const uint8_t* given = arg_string(ctrl.argument_area[0]);
    int16_t result = 0;
    disk_retry([&] {
      if (!drive_form(given, &result)) result = pf_change_dir(path_name(given).c_str()) ? 1 : 0;
    });
    args.done();
    stack_push_integer(result);
    return;
  }
  args_take(1, 0);
  stack_push_string(heap_copy(current_directory()), 1);
}

// --- Файлы ---------------------------------------------------------------------------------

enum FilesMode { FILES_ONLY = 0, DIRECTORIES_ONLY = 1 };

bool listed(const PfFindEntry& e, int16_t mode) {
  if (e.name == "." || (e.attrs & FIND_SKIPPED)) return false;
  bool dir = (e.attrs & PF_ATTR_DIR) != 0;
  if (mode == FILES_ONLY) return !dir;
  if (mode == DIRECTORIES_ONLY) return dir;
  return true;
}

// Text of a name as a text line holds it: a literal FFh is written twice, so that it reads
// as no font or underline escape.
std::string as_line_text(const std::string& s, bool lower) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<uint8_t>(ch);
    if (lower) c = util_str_char_lower(c);
    out += static_cast<char>(c);
    if (c == TXT_ESC) out += static_cast<char>(c);
  }
  return out;
}

std::string padded(const std::string& s, size_t width) {
  size_t shown = static_cast<size_t>(txt_visible_length(reinterpret_cast<const uint8_t*>(s.c_str())));
  return shown < width ? s + std::string(width - shown, ' ') : s;
}

std::string detailed_line(const PfFindEntry& e) {
  bool dir = (e.attrs & PF_ATTR_DIR) != 0;
  std::string name = e.name, ext;
  size_t dot = e.name.find('.');
  if (!dir && dot != std::string::npos) {
    name = e.name.substr(0, dot);
    ext = e.name.substr(dot + 1);
  }
  char size[24];
  if (dir) std::snprintf(size, sizeof size, "<DIR>    ");
  else std::snprintf(size, sizeof size, "%9ld", e.size);
  char when[64];
  std::snprintf(when, sizeof when, " %s %02d.%02d.%04d %02d-%02d", size, e.dos_date & 0x1F,
                (e.dos_date >> 5) & 0x0F, (e.dos_date >> 9) + 1980, e.dos_time >> 11,
                (e.dos_time >> 5) & 0x3F);
  return "\"" + padded(as_line_text(name, !dir), 8) + "\" \"." + padded(as_line_text(ext, !dir), 3) +
         "\"" + when;
}

// The longest head of a line that a text line takes, an escape pair never split.
std::string cut_to_line(const std::string& s) {
  size_t i = 0;
  int shown = 0;
  while (i < s.size() && shown < TXT_LINE_MAX) {
    i += static_cast<uint8_t>(s[i]) == TXT_ESC && i + 1 < s.size() ? 2 : 1;
    shown++;
  }
  return s.substr(0, i);
}

void list_directory(TextObject* text, const std::string& pattern, int16_t mode, bool detailed) {
  // Lines of the short form are names to open again: the pattern's directory, then the name.
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos) cut = pattern.find_last_of(':');
  std::string dir = cut == std::string::npos ? "" : as_line_text(pattern.substr(0, cut + 1), false);
  PfFindEntry e;
  PfFind* f = pf_find_first(pattern.c_str(), FIND_ALL, &e);
  struct Closer {
    PfFind* f;
    ~Closer() { pf_find_close(f); }
  } closer{f};
  for (bool more = f != nullptr; more; more = pf_find_next(f, &e)) {
    if (!listed(e, mode)) continue;
    std::string line = cut_to_line(detailed ? detailed_line(e) : dir + as_line_text(e.name, false));
    txt_insert_line(text, 0, reinterpret_cast<const uint8_t*>(line.c_str()));
    txt_next(text);
  }
}

void op_files() {
  int16_t count = 1;
  int16_t mode = FILES_ONLY;
  if (args_take(0, 3, VT_STRING, VT_INTEGER, VT_INTEGER)) count = 3;
  else if (args_take(0, 2, VT_STRING, VT_INTEGER)) count = 2;
  else args_take(1, 1, VT_STRING);
  TakenArgs args(count);
  if (count >= 2) mode = ctrl.argument_area[1].integer;
  std::string pattern = cs(arg_string(ctrl.argument_area[0]));
  TextObject* text = txt_new(nullptr);
  try {
    disk_retry([&] {
      txt_clear(text);
      list_directory(text, pattern, mode, count == 3);
    });
  } catch (const VorError&) {
    txt_free(text);
    throw;
  }
  txt_move(text, -32767);
  args.done();
  stack_push_pointer(VT_TEXT, text, 1);
}

// --- Вызвать -------------------------------------------------------------------------------

// ARGFRAME's number as atoi reads it: leading blanks, a sign, digits; anything else is 0.
long argframe_slot() {
  std::string v;
  if (!pf_env_get("ARGFRAME"_cp, v)) return 0;
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) i++;
  bool negative = i < v.size() && v[i] == '-';
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) i++;
  long n = 0;
  // Past 255 the digits no longer matter: any such number writes no slot.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n <= ARGFRAME_SLOT_MAX; i++)
    n = n * 10 + (v[i] - '0');
  return negative ? -n : n;
}

void bios_cursor(int row) {
  PfRegs r = {0x0200, 0, 0, pf_hilo(static_cast<uint8_t>(row), 0)};
  pf_int10(r);
}

void op_call() {
  int16_t count = 1;
  if (args_take(0, 3, VT_STRING, VT_STRING, VT_FRAME)) count = 3;
  else if (args_take(0, 2, VT_STRING, VT_STRING)) count = 2;
  else args_take(1, 1, VT_STRING);
  TakenArgs args(count);
  // The program learns of a frame only through the vector slot ARGFRAME names, and nothing
  // else of the memory is written.
  long slot = argframe_slot();
  if (slot >= 1 && slot <= ARGFRAME_SLOT_MAX) {
    FrameRecord* frame = count == 3 ? arg_frame(ctrl.argument_area[2]) : frame_state.current_container;
    if (frame) frame_check(frame);
    uint16_t segment = 0, offset = 0;
    if (frame && mem_far_address(frame, &segment, &offset))
      pf_ivt_set(static_cast<uint8_t>(slot), segment, offset);
  }
  std::string params = count >= 2 ? cs(arg_string(ctrl.argument_area[1])) : "";
  while (mem_release_empty() != 0) {
  }
  std::string program = path_name(arg_string(ctrl.argument_area[0]));
  bios_cursor(vs_state.status_line_on ? 3 : 2);
  int code = pf_run_program(program.c_str(), reinterpret_cast<const uint8_t*>(params.c_str()));
  bios_cursor(PF_ROWS);  // below the screen: the next redraw puts it back
  args.done();
  stack_push_integer(static_cast<int16_t>(code));
}

// --- СвобПамять ----------------------------------------------------------------------------

double heap_counter(int16_t n) {
  MemStats m;
  uint32_t available = mem_stats(&m);
  switch (n) {
    case 0: return mem_release_empty();
    case 1: return m.used_blocks;
    case 2: return m.free_blocks;
    case 3: return m.used_bytes;
    case 4: return available;
    case 5: return m.used_largest;
    case 6: return m.free_largest;
    case 7: return m.segment_bytes;
    case 8: return m.segments;
    // The value stack's room as DOS counted it: 160 less the values it holds.
    case -2: return 160 - ctrl.stack_top;
    default: err_raise(SYS_ERR_COUNTER);
  }
}

// Bytes free (or in all) of the drive a text such as "C:" names; "@:" is the current drive,
// as drive number 0 was for DOS. -1 for a drive that is not there.
double disk_space(const uint8_t* drive_text, bool total) {
  err_require(drive_text[0] != 0 && drive_text[1] == ':', SYS_ERR_DRIVE);
  int number = util_str_char_upper(drive_text[0]) - 'A' + 1;
  int drive = number == 0 ? pf_current_drive() : number - 1;
  long long bytes = -1;
  disk_retry([&] { bytes = total ? pf_disk_total(drive) : pf_disk_free(drive); });
  return static_cast<double>(bytes);
}

void op_free_memory() {
  if (args_take(0, 1, VT_INTEGER)) {
    stack_push_number(heap_counter(ctrl.argument_area[0].integer));
    return;
  }
  int16_t total_asked = 0;
  TakenArgs args(args_take_optional_integer(VT_STRING, &total_asked));
  bool total = total_asked != 0;
  double bytes = disk_space(arg_string(ctrl.argument_area[0]), total);
  args.done();
  stack_push_number(bytes);
}

}  // namespace

void vo_system_init() {
  exec_register(OP_KONETS, op_end);                // Конец: closes the areas, ends the program
  exec_register(OP_SREDA, op_environment);         // Среда: reads or sets the environment
  exec_register(OP_KATALOG, op_directory);         // Каталог: drives and directories
  exec_register(OP_FAYLY, op_files);               // Файлы: a directory listed into a text
  exec_register(OP_VYZVAT, op_call);               // Вызвать: starts a program, waits for it
  exec_register(OP_SVOB_PAMYAT, op_free_memory);   // СвобПамять: heap, stack and disk figures
}
