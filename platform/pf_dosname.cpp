// DOS names on Linux paths: drives, the current drive and a current directory per drive, and
// the case-folding lookup. pf_file (handles, search, names in directories) and pf_lpt (the
// default printer files) resolve every name here.
#include "platform/pf_dosname.h"

#include <cstring>
#include <unistd.h>

#include "platform/pf_cp866.h"
#include "platform/pf_host.h"
#include "platform/pf_proc.h"
#include "platform/pf_settings.h"

// Turns DOS names into Linux paths and gives directories and names back in DOS form.
// pf_drives_init fills the shared pf_drive_ctx, which the other functions read;
// pf_set_current_drive and pf_change_dir then move the current drive and directories. pf_resolve
// splits a name at its separators and walks it component by component, asking pf_lookup_in_dir for
// each spelling on disk, and pf_host_join makes the path. Spellings from the disk stay UTF-8,
// while comparisons use folded CP866.
PfDriveCtx pf_drive_ctx;

namespace {

bool is_sep(uint8_t c) { return c == '\\' || c == '/'; }

std::string strip_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// A root given as a Linux path: relative roots are taken from the process's directory, which
// the system never changes.
std::string absolute_root(const char* path) {
  std::string p = path;
  if (p.empty()) return "";
  if (p[0] != '/') {
    char buf[4096];
    // An empty result leaves the drive absent, as pf_drive_exists tests for an empty root.
    if (!::getcwd(buf, sizeof buf)) return "";
    p = std::string(buf) + "/" + p;
  }
  return strip_trailing_slashes(p);
}

bool dir_exists(const std::string& p) {
  struct stat st;
  return pf_host->stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string fold(const std::string& cp866) {
  std::string out = cp866;
  for (auto& c : out) c = static_cast<char>(cp866_to_upper[static_cast<uint8_t>(c)]);
  return out;
}

}  // namespace

std::string pf_cp866_fold(const std::string& cp866) { return fold(cp866); }

std::string pf_name_to_cp866(const std::string& utf8, bool* exact) {
  std::string out;
  size_t bad = utf8_to_cp866(utf8.data(), utf8.size(), out);
  if (exact) *exact = bad == 0;
  return out;
}

void pf_drives_init() {
  PfDriveCtx& c = pf_drive_ctx;
  for (int d = 0; d < PF_DRIVES; d++) {
    c.root[d].clear();
    c.cwd[d].clear();
  }
  const char* dc = pf_setting("VOR_DRIVE_C");
  if (dc && *dc) {
    // The root of C: is taken without checking that the directory exists; only Z: is checked,
    // further down.
    c.root[2] = absolute_root(dc);
  } else {
    char buf[4096];
    c.root[2] = ::getcwd(buf, sizeof buf) ? strip_trailing_slashes(buf) : "/";
  }
  for (int d = 3; d < 25; d++) {
    char name[] = "VOR_DRIVE_?";
    // Index 10 is the '?', so d = 3 asks for VOR_DRIVE_D.
    name[10] = static_cast<char>('A' + d);
    const char* v = pf_setting(name);
    if (v && *v) c.root[d] = absolute_root(v);
  }
  const char* dz = pf_setting("VOR_DRIVE_Z");
  std::string z = dz && *dz ? absolute_root(dz) : pf_program_dir() + "/Z";
  if (dir_exists(z)) c.root[25] = z;
  c.current = 2;
}

bool pf_drive_exists(int drive) {
  return drive >= 0 && drive < PF_DRIVES && !pf_drive_ctx.root[drive].empty();
}

std::string pf_drive_root(int drive) { return pf_drive_exists(drive) ? pf_drive_ctx.root[drive] : ""; }

int pf_drive_count() {
  // The count is the highest drive's number plus one, but at least 5: with C: alone it is 5, with
  // Z: present 26.
  int n = 5;
  for (int d = 0; d < PF_DRIVES; d++)
    if (pf_drive_exists(d) && d + 1 > n) n = d + 1;
  return n;
}

int pf_current_drive() { return pf_drive_ctx.current; }

bool pf_set_current_drive(int drive) {
  if (!pf_drive_exists(drive)) return false;
  pf_drive_ctx.current = drive;
  return true;
}

std::string pf_host_join(int drive, const std::vector<std::string>& comps) {
  std::string p = pf_drive_ctx.root[drive];
  // A root of "/" is dropped so that the first component does not get two slashes; with no
  // components the last line puts it back. The drive index is not checked here, so callers check
  // it first.
  if (p == "/") p.clear();
  for (auto& s : comps) p += "/" + s;
  return p.empty() ? "/" : p;
}

// The 11-byte form DOS matched: name padded to 8, extension to 3, upper case. A pattern's
// '*' fills the rest of its field with '?'. A name longer than 8.3 (Linux allows it) is
// matched by its first 8 characters before its last dot and the first 3 after it.
std::string pf_fcb_form(const std::string& cp866, bool pattern) {
  std::string base = cp866, ext;
  // A name splits at its last dot, a pattern at its first: the name "a.tar.gz" becomes "A.TAR   GZ
  // ".
  size_t dot = pattern ? cp866.find('.') : cp866.rfind('.');
  // The dots of these two entries are the name itself, not the start of an extension.
  if (cp866 == "." || cp866 == "..") dot = std::string::npos;
  if (dot != std::string::npos) {
    base = cp866.substr(0, dot);
    ext = cp866.substr(dot + 1);
  }
  auto field = [&](const std::string& s, size_t width) {
    std::string f;
    for (size_t i = 0; i < s.size() && f.size() < width; i++) {
      if (pattern && s[i] == '*') {
        while (f.size() < width) f += '?';
        break;
      }
      f += static_cast<char>(cp866_to_upper[static_cast<uint8_t>(s[i])]);
    }
    while (f.size() < width) f += ' ';
    return f;
  };
  return field(base, 8) + field(ext, 3);
}

bool pf_is_83_name(const std::string& cp866) {
  size_t dot = cp866.find('.');
  size_t base = dot == std::string::npos ? cp866.size() : dot;
  // A leading dot leaves an empty base, so names such as ".profile" are no 8.3 names.
  if (base == 0 || base > 8) return false;
  if (dot != std::string::npos && (cp866.size() - dot - 1 > 3 || cp866.find('.', dot + 1) != std::string::npos))
    return false;
  for (char ch : cp866) {
    auto c = static_cast<uint8_t>(ch);
    // The test for codes below 21h comes first, so strchr never gets a zero byte, which would
    // match the string's terminator. Bytes from 80h up are accepted.
    if (c < 0x21 || c == 0x7F || (c < 0x80 && std::strchr("\"*+,/:;<=>?[\\]|", c))) return false;
  }
  return true;
}

bool pf_lookup_in_dir(const std::string& dir, const std::string& name_cp866, std::string& found) {
  std::string utf8 = cp866_to_utf8(reinterpret_cast<const uint8_t*>(name_cp866.c_str()));
  std::string base = dir == "/" ? "" : dir;
  struct stat st;
  // An exact spelling is settled by one stat, without reading the directory.
  if (pf_host->stat((base + "/" + utf8).c_str(), &st) == 0) {
    found = utf8;
    return true;
  }
  DIR* d = pf_host->opendir(dir.c_str());
  if (!d) return false;
  std::string want = fold(name_cp866);
  // A long name answers to the 8.3 alias that listings show it by, when it is the only one.
  std::string alias = pf_is_83_name(name_cp866) ? pf_fcb_form(name_cp866, false) : std::string();
  std::string by_alias;
  int alias_count = 0;
  bool any = false;
  while (struct dirent* e = pf_host->readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    bool exact;
    std::string cp = pf_name_to_cp866(n, &exact);
    if (!exact) continue;
    if (fold(cp) != want) {
      // "longname1.txt" has the form "LONGNAMETXT", so LONGNAME.TXT can reach it. The entry is
      // only noted here, because a later one may still match by its full name.
      if (!alias.empty() && !pf_is_83_name(cp) && pf_fcb_form(cp, false) == alias) {
        by_alias = n;
        alias_count++;
      }
      continue;
    }
    // The first in byte order, so that the choice does not depend on the directory's order.
    if (!any || n < found) found = n;
    any = true;
  }
  pf_host->closedir(d);
  // A full-name match wins over an alias, and two long names sharing the alias count as no match.
  if (!any && alias_count == 1) {
    found = by_alias;
    return true;
  }
  return any;
}

bool pf_resolve(const char* dos_name, PfLookup how, PfResolved& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(dos_name);
  r = PfResolved{};
  r.drive = pf_drive_ctx.current;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
    // Clearing bit 20h folds the letter's case: 'c' (63h) becomes 43h, drive 2.
    r.drive = (p[0] & 0xDF) - 'A';
    p += 2;
  }
  if (!pf_drive_exists(r.drive)) {
    r.error = PF_E_PATH_NOT_FOUND;
    return false;
  }
  if (is_sep(*p)) {
    while (is_sep(*p)) p++;
  } else {
    // Without a leading separator the name starts from that drive's own current directory, so
    // "D:X" depends on the directory of D:, whichever drive is current.
    r.comps = pf_drive_ctx.cwd[r.drive];
  }
  // Runs of separators count as one and a trailing one adds nothing: "A\\B/" gives "A" and "B".
  std::vector<std::string> parts;
  while (*p) {
    const uint8_t* q = p;
    while (*q && !is_sep(*q)) q++;
    parts.emplace_back(reinterpret_cast<const char*>(p), q - p);
    while (is_sep(*q)) q++;
    p = q;
  }
  // Holds for names that add no component, such as a bare root or "..".
  r.found = true;
  for (size_t i = 0; i < parts.size(); i++) {
    const std::string& s = parts[i];
    bool last = i + 1 == parts.size();
    if (s == ".") continue;
    if (s == "..") {  // stops at the drive root, as DOS did
      if (!r.comps.empty()) r.comps.pop_back();
      continue;
    }
    std::string dir = pf_host_join(r.drive, r.comps);
    std::string found;
    if (pf_lookup_in_dir(dir, s, found)) {
      // A file may stand only at the end of a name; on the way down each entry must be a
      // directory.
      if (!last && !dir_exists((dir == "/" ? "" : dir) + "/" + found)) {
        r.error = PF_E_PATH_NOT_FOUND;
        return false;
      }
      r.comps.push_back(found);
      continue;
    }
    if (!last) {
      r.error = PF_E_PATH_NOT_FOUND;
      return false;
    }
    // A missing last component is kept as typed, converted to UTF-8, so that the caller has a path
    // to create. Unless how is PF_EXISTING this still counts as success, with found false.
    r.comps.push_back(cp866_to_utf8(reinterpret_cast<const uint8_t*>(s.c_str())));
    r.found = false;
    if (how == PF_EXISTING) {
      r.error = PF_E_NOT_FOUND;
      return false;
    }
  }
  return true;
}

bool pf_dos_to_host(const char* dos_name, PfLookup how, std::string& host, int* drive_out) {
  PfResolved r;
  bool ok = pf_resolve(dos_name, how, r);
  // The path is set even when resolution failed, as long as the drive exists; it then holds the
  // components gathered so far, so callers go by the return value.
  if (pf_drive_exists(r.drive)) host = pf_host_join(r.drive, r.comps);
  if (drive_out) *drive_out = r.drive;
  return ok;
}

// The result has no drive letter and no leading backslash, and is empty at the root as well as for
// an absent drive.
std::string pf_current_dir(int drive) {
  if (!pf_drive_exists(drive)) return "";
  std::string out;
  for (auto& s : pf_drive_ctx.cwd[drive]) {
    if (!out.empty()) out += '\\';
    out += fold(pf_name_to_cp866(s, nullptr));
  }
  return out;
}

bool pf_change_dir(const char* dos_path) {
  PfResolved r;
  // An empty path is refused here, because pf_resolve would take it as the current directory and
  // succeed.
  if (!*dos_path || !pf_resolve(dos_path, PF_EXISTING, r)) return false;
  if (!dir_exists(pf_host_join(r.drive, r.comps))) return false;
  // Only the named drive's directory changes; the current drive stays as it was.
  pf_drive_ctx.cwd[r.drive] = r.comps;
  return true;
}

// Works on the text alone and never looks at the disk, so names that do not exist are accepted
// too. With C:\DOCS current, "..\a.txt" gives "C:\A.TXT".
std::string pf_dos_absolute(const char* dos_name) {
  const auto* p = reinterpret_cast<const uint8_t*>(dos_name);
  int drive = pf_drive_ctx.current;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
    drive = (p[0] & 0xDF) - 'A';
    p += 2;
  }
  std::vector<std::string> comps;
  if (is_sep(*p)) {
    while (is_sep(*p)) p++;
  } else if (drive >= 0 && drive < PF_DRIVES) {
    for (auto& s : pf_drive_ctx.cwd[drive]) comps.push_back(pf_name_to_cp866(s, nullptr));
  }
  while (*p) {
    const uint8_t* q = p;
    while (*q && !is_sep(*q)) q++;
    std::string s(reinterpret_cast<const char*>(p), q - p);
    if (s == "..") {
      if (!comps.empty()) comps.pop_back();
    } else if (s != ".") {
      comps.push_back(s);
    }
    while (is_sep(*q)) q++;
    p = q;
  }
  std::string out;
  out += static_cast<char>('A' + drive);
  out += ":\\";
  for (size_t i = 0; i < comps.size(); i++) {
    if (i) out += '\\';
    out += fold(comps[i]);
  }
  return out;
}
