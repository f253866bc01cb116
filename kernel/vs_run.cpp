// The options of the command line, the run-time flags, start-up's free-memory count and the
// normal way out. Start-up reads the options and counts the memory; everything below it reads
// the records.
#include "kernel/vs_run.h"

#include "kernel/hp.h"
#include "kernel/tx.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "platform/pf_mem.h"

const uint8_t* shell_base_name = "KORVEL"_cp;
uint8_t environment_kind = 0;

VsOptions vs_options = {
    "KORVEL"_cp, -1, {true, true, true, true, false, false, false, false}, true, nullptr, true,
    -1, false, true, false, false};
VsRunState vs_state = {true, false, false};

void vs_options_defaults(VsOptions* o, const uint8_t* shell_base) {
  o->shell_file_name = shell_base ? shell_base : shell_base_name;
  o->forced_adapter = -1;
  for (int i = 0; i < VS_FONT_SLOTS; i++) o->font_slot_enabled[i] = i < 4;
  o->run_start_frame = true;
  o->keyboard_driver_file = nullptr;
  o->russian_layout_switching = true;
  o->network_process = -1;
  o->no_graphics_driver = false;
  o->splash_on = true;
  o->db_trace = false;
  o->mono_attributes = false;
}

namespace {
constexpr int16_t NETWORK_BAD = 256;  // start-up turns it into 0 with a message

bool is_c_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// -N reads its number as C's "%d" did: blanks, a sign, digits. Anything outside 1..255 (no
// number, 0, negative, too large) becomes 256; in 16 bits a large number wrapped and could
// come out as a valid process number, so it is not allowed to.
int16_t network_number(const uint8_t* s) {
  size_t i = 0;
  while (is_c_space(s[i])) i++;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  if (s[i] < '0' || s[i] > '9') return NETWORK_BAD;
  int32_t v = 0;
  for (; s[i] >= '0' && s[i] <= '9'; i++) {
    v = v * 10 + (s[i] - '0');
    if (v > 255) return NETWORK_BAD;
  }
  if (negative || v < 1) return NETWORK_BAD;
  return static_cast<int16_t>(v);
}

void read_option(const uint8_t* arg, VsOptions* o) {
  uint8_t letter = util_str_char_upper(arg[1]);
  const uint8_t* rest = arg[1] ? arg + 2 : arg + 1;
  switch (letter) {
    case 'B': o->shell_file_name = rest; break;
    case 'C': o->forced_adapter = 3; break;
    case 'E': o->forced_adapter = 4; break;
    case 'H': o->forced_adapter = 1; break;
    case 'M': o->forced_adapter = 0; break;
    case 'V': o->forced_adapter = 5; break;
    case 'F':
      // Slot 0 holds the screen's own font and cannot be switched.
      if (rest[0] >= '1' && rest[0] <= '7') o->font_slot_enabled[rest[0] - '0'] = rest[1] == '+';
      break;
    case 'I': o->run_start_frame = false; break;
    case 'K':
      if (rest[0]) {
        o->keyboard_driver_file = rest;
      } else {
        o->keyboard_driver_file = nullptr;
        o->russian_layout_switching = false;
      }
      break;
    case 'N': o->network_process = network_number(rest); break;
    case 'R': o->no_graphics_driver = true; break;
    case 'S': o->splash_on = false; break;
    case 'T': o->db_trace = true; break;
    case 'W': o->mono_attributes = true; break;
    default: break;
  }
}
}  // namespace

void vs_read_options(int argc, char** argv, VsOptions* o) {
  for (int i = 1; i < argc; i++) {
    auto* arg = reinterpret_cast<const uint8_t*>(argv[i]);
    if (arg && arg[0] == '-') read_option(arg, o);
  }
}

int vs_next_file_arg(int argc, char** argv, int after) {
  for (int i = after + 1; i < argc; i++)
    if (argv[i] && argv[i][0] != '-') return i;
  return argc;
}

uint32_t vs_measure_free_memory() {
  uint16_t taken[10];
  int count = 0;
  uint32_t total = 0;
  for (int i = 0; i < 10; i++) {
    uint16_t seg = 0, largest = 0;
    uint16_t size = 0xFFFF;
    // A whole 1 MiB pool can hold a block of 0xFFFF paragraphs, so the ask may succeed.
    if (pf_dos_alloc(0xFFFF, &seg, &largest) != 0) {
      if (largest == 0) break;
      size = largest;
      if (pf_dos_alloc(size, &seg, &largest) != 0) break;
    }
    taken[count++] = seg;
    total += static_cast<uint32_t>(size) * 16 + 16;
  }
  for (int i = 0; i < count; i++) pf_dos_free(taken[i]);
  free_memory_total = total;
  return total;
}

void exit_to_dos(int code) { pf_exit(code); }
