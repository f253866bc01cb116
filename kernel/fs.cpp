// File search: a file read by name is tried as given, then in each directory of the DOS search
// path; names come back upper-cased, in full DOS form when asked. Frame files, area files,
// fonts and drivers are found through here.
#include "kernel/fs.h"

#include <cstring>
#include <string>

#include "kernel/er.h"
#include "kernel/tx.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"
#include "platform/pf_stream.h"

bool path_test_running = false;

namespace {
struct FsState {
  uint8_t result[PATH_RESULT_MAX + 1];  // shared by all searches
  PathFileTest file_test;
};

bool stat_file_test(const uint8_t* name) {
  PfStat st{};
  return pf_stat(reinterpret_cast<const char*>(name), &st) && st.exists && st.is_regular;
}

FsState fs = {{0}, stat_file_test};

bool is_ascii_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_separator(uint8_t c) { return c == '\\' || c == '/'; }

// Names that the search path is not tried for: rooted at the current drive, or at a drive.
bool path_is_rooted(const uint8_t* name) {
  return name[0] == '\\' || (is_ascii_letter(name[0]) && name[1] == ':' && name[2] == '\\');
}

// The found name in full DOS form "X:\DIR\NAME": drive and current directory put in front of
// a relative name, repeated separators collapsed, "." dropped, ".." taking the component
// before it (stopping at the root). More than 99 characters raise 17012.
void path_make_absolute(uint8_t* buf) {
  int drive;
  const uint8_t* rest = buf;
  if (is_ascii_letter(buf[0]) && buf[1] == ':') {
    drive = util_str_char_upper(buf[0]) - 'A';
    rest = buf + 2;
  } else {
    drive = pf_current_drive();
  }
  std::string full;
  if (!is_separator(rest[0])) {
    std::string cur = pf_current_dir(drive);
    full += '\\';
    if (!cur.empty()) {
      full += cur;
      full += '\\';
    }
  }
  full += reinterpret_cast<const char*>(rest);

  std::string out;
  out += static_cast<char>('A' + drive);
  out += ':';
  size_t root_len = out.size();
  size_t i = 0;
  while (i < full.size()) {
    while (i < full.size() && is_separator(static_cast<uint8_t>(full[i]))) i++;
    size_t j = i;
    while (j < full.size() && !is_separator(static_cast<uint8_t>(full[j]))) j++;
    std::string comp = full.substr(i, j - i);
    i = j;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      size_t cut = out.rfind('\\');
      if (cut != std::string::npos && cut >= root_len) out.resize(cut);
      continue;
    }
    out += '\\';
    out += comp;
  }
  if (out.size() == root_len) out += '\\';
  err_require(out.size() <= 99, 17012);
  std::memcpy(buf, out.c_str(), out.size() + 1);
}
}  // namespace

void path_bind_file_test(PathFileTest test) { fs.file_test = test ? test : stat_file_test; }

bool path_file_exists(const uint8_t* name) {
  if (!name) return false;
  bool outer = path_test_running;
  path_test_running = true;
  for (;;) {
    bool found = false;
    ErrorCode e = err_catch([&] { found = fs.file_test(name); });
    if (e == 0) {
      path_test_running = outer;
      return found;
    }
    // 21: the user answered ENTER to a critical error; the test is simply made again.
    if (err_message_number(e) == 21) continue;
    path_test_running = outer;
    err_raise(e);
  }
}

uint8_t* path_search(const uint8_t* name, bool make_absolute) {
  if (!name) return nullptr;
  uint8_t* buf = fs.result;
  size_t len = std::strlen(reinterpret_cast<const char*>(name));
  // A longer name cannot be held whole; a cut-off name could find some other file.
  if (len > PATH_RESULT_MAX) return nullptr;
  std::memcpy(buf, name, len + 1);
  bool found = path_file_exists(buf);
  if (!found && !path_is_rooted(name)) {
    // The setting comes from the Linux environment in UTF-8; the names here are CP866.
    const char* setting = pf_setting("VOR_PATH");
    if (!setting) setting = "Z:\\";
    std::string path_cp;
    utf8_to_cp866(setting, std::strlen(setting), path_cp);
    const char* path = path_cp.c_str();
    for (const char* entry = path; !found;) {
      const char* end = std::strchr(entry, ';');
      size_t elen = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
      bool needs_sep = elen > 0 && entry[elen - 1] != ':' && entry[elen - 1] != '\\';
      size_t total = elen + (needs_sep ? 1 : 0) + len;
      // An entry that would carry the name past the buffer is passed over.
      if (total <= PATH_RESULT_MAX) {
        std::memcpy(buf, entry, elen);
        size_t k = elen;
        if (needs_sep) buf[k++] = '\\';
        std::memcpy(buf + k, name, len + 1);
        found = path_file_exists(buf);
      }
      if (!end) break;
      entry = end + 1;
    }
  }
  if (!found) return nullptr;
  if (make_absolute) path_make_absolute(buf);
  util_str_upper(buf);
  return buf;
}

PfStream* path_fopen_text(const uint8_t* name) {
  uint8_t* found = path_search(name, false);
  return found ? pf_fopen(reinterpret_cast<const char*>(found), "rt") : nullptr;
}

int path_open(const uint8_t* name, int mode) {
  uint8_t* found = path_search(name, false);
  return found ? pf_open(reinterpret_cast<const char*>(found), mode) : -1;
}
