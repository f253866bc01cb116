// The key source under the BIOS keyboard service: key scripts (VOR_KEYS) with the release
// rules of the test contract, the terminal's pump, or plain bytes from stdin. The kernel's
// keyboard driver reads and tests keys here; the console check asks for breaks.
#include "platform/pf_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/pf_clock.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_dump.h"
#include "platform/pf_exit.h"
#include "platform/pf_host.h"
#include "platform/pf_keyname.h"
#include "platform/pf_num.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"

// ---- Key scripts ---------------------------------------------------------------------------
namespace {
// Scan codes of the Latin letters A..Z, and the keys of the Russian layout (no Shift) by scan
// code: what {#ALT-X} and {#CTRL-X} press for a letter of either alphabet.
constexpr uint8_t latin_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
struct LayoutRow {
  uint8_t first_scan;
  const uint8_t* letters;
};
const LayoutRow russian_rows[3] = {
    {0x10, "йцукенгшщзхъ"_cp}, {0x1E, "фывапролджэё"_cp}, {0x2C, "ячсмитьбю"_cp}};

// The scan code of the key that types a letter (Latin or Cyrillic, either case), 0 for none.
uint8_t letter_scan(uint8_t c) {
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
  if (c >= 'A' && c <= 'Z') return latin_scan[c - 'A'];
  uint8_t lower = cp866_to_lower[c];
  for (const LayoutRow& row : russian_rows)
    for (int k = 0; row.letters[k]; k++)
      if (row.letters[k] == lower) return static_cast<uint8_t>(row.first_scan + k);
  return 0;
}

// The Latin letter on the key with that scan code, 0 when the key has none.
uint8_t latin_of_scan(uint8_t scan) {
  for (int k = 0; k < 26; k++)
    if (latin_scan[k] == scan) return static_cast<uint8_t>('A' + k);
  return 0;
}

// One UTF-8 character at s[i..n): its code point and length, or length 0 when malformed.
uint32_t utf8_decode(const char* s, size_t n, size_t i, size_t* len) {
  auto b = static_cast<uint8_t>(s[i]);
  size_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  *len = 0;
  if (need == 0 || i + need > n) return 0;
  uint32_t c = need == 1 ? b : need == 2 ? (b & 0x1Fu) : need == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (size_t k = 1; k < need; k++) {
    auto t = static_cast<uint8_t>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3Fu);
  }
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *len = need;
  return c;
}

struct ScriptReader {
  std::vector<PfScriptItem>* out;
  std::string* error;
  int line;
};

bool fail(ScriptReader& r, const std::string& what) {
  *r.error = "key script line " + std::to_string(r.line) + ": " + what;
  return false;
}

bool add_key(ScriptReader& r, uint8_t scan, uint8_t ch, uint8_t shift, const std::string& what) {
  // The BIOS word 0000h means "no key" to every reader above: it never enters the buffer.
  if (scan == 0 && ch == 0) return fail(r, what + " types the key word 0000h, which no key gives");
  PfScriptItem item{};
  item.kind = PF_SCRIPT_KEY;
  item.key = PfKeyEvent{scan, ch, shift};
  r.out->push_back(item);
  return true;
}

bool add_control(ScriptReader& r, PfScriptKind kind, uint32_t wait = 0) {
  PfScriptItem item{};
  item.kind = kind;
  item.wait_hundredths = wait;
  r.out->push_back(item);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_raw(ScriptReader& r, const std::string& arg, const std::string& whole) {
  size_t k = 0;
  uint32_t word = 0;
  while (k < arg.size() && hex_digit(arg[k]) >= 0 && k < 5) word = word * 16 + static_cast<uint32_t>(hex_digit(arg[k++]));
  if (k == 0 || k > 4) return fail(r, "{" + whole + "} needs a key word of 1 to 4 hex digits");
  uint8_t shift = 0;
  if (k < arg.size()) {
    size_t blanks = k;
    while (k < arg.size() && arg[k] == ' ') k++;
    if (k == blanks || arg.substr(k) != "S") return fail(r, "{" + whole + "}: only \" S\" may follow the key word");
    shift = PF_SHIFT_LEFT;
  }
  return add_key(r, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF), shift, "{" + whole + "}");
}

bool parse_wait(ScriptReader& r, const std::string& arg, const std::string& whole) {
  NumScan ns = num_scan(arg.c_str(), arg.size());
  size_t k = ns.used;
  while (k < arg.size() && arg[k] == ' ') k++;
  // A day at most: longer waits are mistakes in a script, and the count stays in 32 bits.
  if (ns.used == 0 || k != arg.size() || ns.out_of_range || !(ns.value >= 0) || ns.value > 86400)
    return fail(r, "{" + whole + "} needs a number of seconds from 0 to 86400");
  return add_control(r, PF_SCRIPT_WAIT, static_cast<uint32_t>(std::llround(ns.value * 100)));
}

// {#ALT-X} and {#CTRL-X}: X is one letter (either alphabet, either case); Alt also takes the
// digits, '-' and '=' of the top row.
bool parse_modified(ScriptReader& r, bool alt, const std::string& arg, const std::string& whole) {
  std::string cp;
  if (utf8_to_cp866(arg.data(), arg.size(), cp) != 0 || cp.size() != 1)
    return fail(r, "{" + whole + "} needs one letter");
  auto c = static_cast<uint8_t>(cp[0]);
  uint8_t scan = letter_scan(c);
  if (alt) {
    if (scan) return add_key(r, scan, 0, PF_SHIFT_ALT, "{" + whole + "}");
    // The AT BIOS gives Alt with the top row 78h..83h and no character.
    const char* top = "1234567890-=";
    const char* at = std::strchr(top, c);
    if (c && at) return add_key(r, static_cast<uint8_t>(0x78 + (at - top)), 0, PF_SHIFT_ALT, "{" + whole + "}");
    return fail(r, "{" + whole + "} needs a letter, a digit, '-' or '='");
  }
  uint8_t latin = latin_of_scan(scan);
  if (!latin) return fail(r, "{" + whole + "} needs a letter");
  return add_key(r, scan, static_cast<uint8_t>(latin & 0x1F), PF_SHIFT_CTRL, "{" + whole + "}");
}

bool parse_directive(ScriptReader& r, const std::string& name) {
  auto starts = [&](const char* p) { return name.compare(0, std::strlen(p), p) == 0; };
  if (name == "#SNAP") return add_control(r, PF_SCRIPT_SNAP);
  if (name == "#BREAK") return add_control(r, PF_SCRIPT_BREAK);
  if (starts("#WAIT ")) return parse_wait(r, name.substr(6), name);
  if (starts("#RAW ")) return parse_raw(r, name.substr(5), name);
  if (starts("#ALT-")) return parse_modified(r, true, name.substr(5), name);
  if (starts("#CTRL-")) return parse_modified(r, false, name.substr(6), name);
  return fail(r, "unknown key name {" + name + "}");
}

// A decimal key code in braces, as macros write it: {-59} is F1, {65} is A.
bool parse_code(const std::string& cp, int* code) {
  size_t k = cp[0] == '-' ? 1 : 0;
  if (k == cp.size() || cp.size() - k > 5) return false;
  int v = 0;
  for (; k < cp.size(); k++) {
    if (cp[k] < '0' || cp[k] > '9') return false;
    v = v * 10 + (cp[k] - '0');
  }
  *code = cp[0] == '-' ? -v : v;
  return true;
}

bool parse_name(ScriptReader& r, const std::string& name) {
  if (!name.empty() && name[0] == '#') return parse_directive(r, name);
  std::string cp;
  bool convertible = !name.empty() && utf8_to_cp866(name.data(), name.size(), cp) == 0;
  if (convertible && (cp == "{" || cp == " "))  // "{{}" types a brace, "{ }" a blank
    return add_key(r, 0, static_cast<uint8_t>(cp[0]), 0, "{" + name + "}");
  int code = 0;
  if (convertible && parse_code(cp, &code)) {
    if (code > 0 && code <= 255) return add_key(r, 0, static_cast<uint8_t>(code), 0, "{" + name + "}");
    const PfKeyName* k = code < 0 ? pf_key_name_of_code(static_cast<int16_t>(code)) : nullptr;
    if (!k || k->bios_word == 0) return fail(r, "no key types the code {" + name + "}");
    return add_key(r, static_cast<uint8_t>(k->bios_word >> 8), static_cast<uint8_t>(k->bios_word), k->shift, "{" + name + "}");
  }
  const PfKeyName* k = convertible
      ? pf_key_name_find(reinterpret_cast<const uint8_t*>(cp.data()), static_cast<int>(cp.size()))
      : nullptr;
  if (!k) return fail(r, "unknown key name {" + name + "}");
  if (k->bios_word == 0) return fail(r, "{" + name + "} is no key that can be typed");
  return add_key(r, static_cast<uint8_t>(k->bios_word >> 8), static_cast<uint8_t>(k->bios_word), k->shift, "{" + name + "}");
}
}  // namespace

bool pf_key_script_parse(const char* s, size_t n, std::vector<PfScriptItem>& out, std::string& error) {
  out.clear();
  ScriptReader r{&out, &error, 1};
  size_t i = 0;
  if (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) i = 3;  // a byte order mark
  while (i < n) {
    char c = s[i];
    if (c == '\n' || c == '\r') {
      if (c == '\n') r.line++;
      i++;
      continue;
    }
    if (c == '{') {
      // The name runs to the first "}", so "{{}" names the brace itself.
      size_t end = i + 1;
      while (end < n && s[end] != '}' && s[end] != '\n' && end - i <= 80) end++;
      if (end >= n || s[end] != '}') return fail(r, "a \"{\" without its \"}\"");
      if (!parse_name(r, std::string(s + i + 1, end - i - 1))) return false;
      i = end + 1;
      continue;
    }
    size_t len = 0;
    uint32_t u = utf8_decode(s, n, i, &len);
    if (len == 0) return fail(r, "malformed UTF-8 at byte " + std::to_string(i));
    int b = cp866_from_unicode(u);
    if (b < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(u));
      return fail(r, std::string("the character ") + hex + " has no CP866 code");
    }
    if (!add_key(r, 0, static_cast<uint8_t>(b), 0, "a NUL character")) return false;
    i += len;
  }
  return true;
}

bool pf_key_script_load(const char* path, std::vector<PfScriptItem>& out, std::string& error) {
  int fd = pf_host->open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot read the key script ") + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t got = pf_host->read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("cannot read the key script ") + path + ": " + std::strerror(errno);
      pf_host->close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(buf, static_cast<size_t>(got));
  }
  pf_host->close(fd);
  return pf_key_script_parse(text.data(), text.size(), out, error);
}

// ---- Key source ----------------------------------------------------------------------------
namespace {
// Released keys: the BIOS buffer. It is deeper than the BIOS's 15 keys so that a paste into
// the terminal is not cut short; scripts put one key in at a time.
constexpr int BUFFER_KEYS = 64;
constexpr uint32_t RELEASE_TESTS = 100;    // tests without a read before the next script item
constexpr uint32_t END_TESTS = 1000;       // tests after the script is used up before the end
constexpr int PUMP_EVERY = 16;             // console checks per look at the terminal

enum SourceKind { SRC_NONE, SRC_SCRIPT, SRC_STDIN };

struct KeySource {
  SourceKind kind;
  std::vector<PfScriptItem> script;
  size_t next;                   // the next script item not yet released
  bool input_closed;             // stdin reached its end
  PfKeyEvent buffer[BUFFER_KEYS];
  int head, count;
  uint8_t shift;                 // flags of the last key taken or released
  uint32_t tests_since_read;
  uint32_t tests_after_end;
  uint32_t console_checks;
  void (*pump)(bool block);
};
KeySource keys = {};

uint16_t word_of(const PfKeyEvent& e) { return static_cast<uint16_t>(e.scan << 8 | e.ch); }

void buffer_put(PfKeyEvent e) {
  if (word_of(e) == 0 || keys.count == BUFFER_KEYS) return;  // a full buffer drops the key, as the BIOS did
  keys.buffer[(keys.head + keys.count) % BUFFER_KEYS] = e;
  keys.count++;
  keys.shift = e.shift;
}

PfKeyEvent buffer_take() {
  PfKeyEvent e = keys.buffer[keys.head];
  keys.head = (keys.head + 1) % BUFFER_KEYS;
  keys.count--;
  keys.shift = e.shift;
  return e;
}

bool script_used_up() { return keys.kind == SRC_SCRIPT && keys.next >= keys.script.size(); }

// The end of the input: a used-up script, a closed stdin, or no source at all.
bool input_ended() {
  switch (keys.kind) {
    case SRC_SCRIPT: return script_used_up();
    case SRC_STDIN: return keys.input_closed;
    case SRC_NONE: return keys.pump == nullptr;
  }
  return true;
}

[[noreturn]] void end_of_input() { pf_exit(100, PF_EXIT_END); }

// Whether the next console check counts (pf_keys_console_poll): the quick check looks.
void watch_refresh() {
  pf_console_watch.key_counting =
      keys.kind == SRC_SCRIPT
          ? keys.next < keys.script.size() && keys.script[keys.next].kind == PF_SCRIPT_BREAK
          : keys.pump != nullptr;
  pf_console_watch_update();
}

// One release step: snapshots are taken as they are reached; a key, a wait or a break ends
// the step, so that the program gets to see what each did before the next item comes.
void script_release_step() {
  keys.console_checks = 0;
  while (keys.next < keys.script.size()) {
    const PfScriptItem& item = keys.script[keys.next++];
    switch (item.kind) {
      case PF_SCRIPT_KEY:
        buffer_put(item.key);
        return;
      case PF_SCRIPT_SNAP:
        pf_dump("snap");
        break;
      case PF_SCRIPT_WAIT:
        pf_delay(item.wait_hundredths);
        return;
      case PF_SCRIPT_BREAK:
        pf_break_set();
        return;
    }
  }
}

void script_release() {
  script_release_step();
  watch_refresh();
}

// Takes one byte from stdin when one is there (or, blocking, waits for it); a byte is a
// character typed without scan code.
void stdin_fetch(bool block) {
  while (!keys.input_closed && keys.count == 0) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, block ? 200 : 0);
    if (ready < 0 && errno != EINTR) {
      keys.input_closed = true;
      return;
    }
    if (pf_stop_pending()) pf_exit(1);
    if (ready <= 0) {
      if (!block) return;
      continue;
    }
    uint8_t b = 0;
    ssize_t got = read(STDIN_FILENO, &b, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      keys.input_closed = true;
      return;
    }
    if (b != 0) buffer_put(PfKeyEvent{0, b, 0});
    if (!block) return;
  }
}

// Lets the source add keys without waiting (a test for a key).
void source_poll() {
  if (keys.kind == SRC_SCRIPT) return;  // scripts release by the test count
  if (keys.pump) {
    keys.pump(false);
    return;
  }
  if (keys.kind == SRC_STDIN) stdin_fetch(false);
}

// Waits until the source adds a key or ends (a blocking read with an empty buffer).
void source_wait() {
  if (keys.kind == SRC_SCRIPT) {
    if (script_used_up()) end_of_input();
    script_release();
    return;
  }
  if (keys.kind == SRC_STDIN && keys.input_closed) end_of_input();
  if (keys.pump) {
    keys.pump(true);
    if (pf_stop_pending()) pf_exit(1);
    return;
  }
  if (keys.kind == SRC_STDIN) {
    stdin_fetch(true);
    return;
  }
  end_of_input();
}

void start_source(SourceKind kind) {
  auto pump = keys.pump;
  keys.script.clear();
  keys = KeySource{};
  keys.kind = kind;
  keys.pump = pump;
  watch_refresh();
}
}  // namespace

void pf_keys_init() {
  start_source(SRC_STDIN);
  const char* path = pf_setting("VOR_KEYS");
  if (!path) return;
  std::vector<PfScriptItem> items;
  std::string error;
  if (!pf_key_script_load(path, items, error)) {
    std::string line;
    utf8_to_cp866(error.data(), error.size(), line);
    line = "VOR_KEYS: " + line + "\n";
    pf_err_write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    pf_exit(101);
  }
  pf_keys_use_script(items);
}

void pf_keys_use_script(const std::vector<PfScriptItem>& items) {
  start_source(SRC_SCRIPT);
  keys.script = items;
  watch_refresh();
}

void pf_keys_reset() {
  keys.pump = nullptr;
  start_source(SRC_NONE);
}

void pf_keys_push(PfKeyEvent ev) { buffer_put(ev); }

void pf_keys_end_of_input() {
  if (keys.kind == SRC_NONE) keys.kind = SRC_STDIN;
  keys.input_closed = true;
  watch_refresh();
}

uint16_t pf_bios_key_read() {
  bool break_before = pf_break_pending();
  bool waited = false;
  while (keys.count == 0) {
    source_wait();
    waited = true;
  }
  // A Ctrl-Break that comes while the program sits in a plain BIOS read is lost, as it was
  // on DOS (the BIOS break vector pointed at a handler that did nothing during the call).
  if (waited && !break_before) pf_break_clear();
  keys.tests_since_read = 0;
  keys.tests_after_end = 0;
  return word_of(buffer_take());
}

uint16_t pf_bios_key_peek() {
  pf_clock_key_test();
  source_poll();
  keys.tests_since_read++;
  if (input_ended()) {
    if (++keys.tests_after_end >= END_TESTS) end_of_input();
  } else if (keys.kind == SRC_SCRIPT && keys.count == 0 && keys.tests_since_read >= RELEASE_TESTS) {
    keys.tests_since_read = 0;
    script_release();
    return 0;  // released after this test: the next one sees it
  }
  return keys.count ? word_of(keys.buffer[keys.head]) : 0;
}

uint8_t pf_bios_shift_flags() { return keys.shift; }

void pf_bios_key_flush() {
  keys.head = 0;
  keys.count = 0;
}

void pf_set_key_pump(void (*pump)(bool block)) {
  keys.pump = pump;
  watch_refresh();
}

void pf_keys_console_poll() {
  if (keys.kind == SRC_SCRIPT) {
    if (keys.next < keys.script.size() && keys.script[keys.next].kind == PF_SCRIPT_BREAK &&
        ++keys.console_checks >= RELEASE_TESTS) {
      keys.console_checks = 0;
      script_release();
    }
    return;
  }
  if (keys.pump && ++keys.console_checks >= PUMP_EVERY) {
    keys.console_checks = 0;
    keys.pump(false);
  }
}

uint32_t pf_keys_tests_since_read() { return keys.tests_since_read; }
uint32_t pf_keys_tests_after_end() { return keys.tests_after_end; }

bool pf_keys_interactive() { return keys.kind == SRC_SCRIPT || ::isatty(STDIN_FILENO) == 1; }
