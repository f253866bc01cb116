// Starting other programs as DOS EXEC did, with posix_spawn and an argv list (never a shell),
// the DOS environment they inherit, and the directory of the running program. The system
// operations that start programs and read the environment, and the drive table (drive Z:
// beside the programs) call here.
#include "platform/pf_proc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/pf_cp866.h"
#include "platform/pf_dosname.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"

extern char** environ;

namespace {

// The DOS name of the search path and the setting that holds it.
constexpr char DOS_PATH_NAME[] = "PATH";
constexpr char PATH_SETTING[] = "VOR_PATH";
constexpr char PATH_DEFAULT[] = "Z:\\";

struct ProcCtx {
  void (*suspend)() = nullptr;
  void (*resume)() = nullptr;
};
ProcCtx proc;

bool is_executable(const std::string& path) {
  struct stat st;
  return pf_host->stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         pf_host->access(path.c_str(), X_OK) == 0;
}

std::string in_dir(const std::string& dir, const std::string& name) {
  if (dir.empty()) return "";
  std::string p = dir == "/" ? "/" + name : dir + "/" + name;
  return is_executable(p) ? p : "";
}

std::vector<std::string> split_list(const std::string& list, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(sep, start);
    out.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> pf_split_params(const uint8_t* params) {
  std::vector<std::string> out;
  if (!params) return out;
  const uint8_t* p = params;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); p++) {
      if (*p == '"') quoted = !quoted;
      else arg += static_cast<char>(*p);
    }
    out.push_back(arg);
  }
  return out;
}

std::string pf_find_program(const char* dos_name) {
  // The name without directory and extension, lower-cased: Linux programs carry no ".EXE".
  std::string n = dos_name;
  size_t cut = n.find_last_of("\\/:");
  std::string dir_part = cut == std::string::npos ? "" : n.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? n : n.substr(cut + 1);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  if (base.empty()) return "";
  for (auto& c : base) c = static_cast<char>(cp866_to_lower[static_cast<uint8_t>(c)]);
  std::string name = cp866_to_utf8(reinterpret_cast<const uint8_t*>(base.c_str()));
  auto in_dos_dir = [&](const std::string& dos_dir) {
    std::string host;
    if (!pf_dos_to_host(dos_dir.empty() ? "." : dos_dir.c_str(), PF_EXISTING, host)) return std::string();
    return in_dir(host, name);
  };
  // A name with a directory is looked for there only.
  if (!dir_part.empty()) return in_dos_dir(dir_part);
  const char* vp = pf_setting(PATH_SETTING);
  for (auto& entry : split_list(vp ? vp : PATH_DEFAULT, ';')) {
    std::string found = entry.empty() ? "" : in_dos_dir(entry);
    if (!found.empty()) return found;
  }
  std::string found = in_dir(pf_program_dir(), name);
  if (!found.empty()) return found;
  const char* lp = std::getenv("PATH");
  for (auto& entry : split_list(lp ? lp : "/usr/bin:/bin", ':')) {
    // Only absolute entries: an empty or relative one would mean the process's directory.
    found = !entry.empty() && entry[0] == '/' ? in_dir(entry, name) : "";
    if (!found.empty()) return found;
  }
  return "";
}

int pf_run_program(const char* dos_name, const uint8_t* params) {
  std::string path = pf_find_program(dos_name);
  if (path.empty()) return -1;
  // Arguments reach Linux programs in UTF-8, as their names and texts are spelled there.
  std::vector<std::string> args;
  args.push_back(path);
  for (auto& a : pf_split_params(params))
    args.push_back(cp866_to_utf8(reinterpret_cast<const uint8_t*>(a.c_str())));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child starts in the current directory of the current drive, as under DOS.
  std::string cwd;
  pf_dos_to_host(".", PF_EXISTING, cwd);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  if (proc.suspend) proc.suspend();
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  int code = -1;
  if (rc == 0) {
    int status = 0;
    pid_t w;
    do {
      w = waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    // A program killed by a signal has no exit code to give back.
    if (w == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
  }
  // A Ctrl-C typed while the child ran was the child's, as DOS gave it the break vector then.
  pf_break_clear();
  if (proc.resume) proc.resume();
  return code;
}

std::string pf_program_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  size_t cut = p.rfind('/');
  return cut == 0 ? "/" : cut == std::string::npos ? "." : p.substr(0, cut);
}

void pf_set_terminal_hooks(void (*suspend)(), void (*resume)()) {
  proc.suspend = suspend;
  proc.resume = resume;
}

namespace {
std::string env_host_name(const uint8_t* name, size_t n) {
  std::string utf8 = cp866_to_utf8(name, n);
  return utf8 == DOS_PATH_NAME ? PATH_SETTING : utf8;
}
}  // namespace

bool pf_env_get(const uint8_t* name, std::string& value) {
  value.clear();
  std::string host = env_host_name(name, std::strlen(reinterpret_cast<const char*>(name)));
  if (host.empty()) return false;
  const char* v = host == PATH_SETTING ? pf_setting(PATH_SETTING) : std::getenv(host.c_str());
  if (!v && host == PATH_SETTING) v = PATH_DEFAULT;
  if (!v) return false;
  utf8_to_cp866(v, std::strlen(v), value);
  return true;
}

bool pf_env_put(const uint8_t* entry) {
  const char* e = reinterpret_cast<const char*>(entry);
  const char* eq = std::strchr(e, '=');
  if (!eq || eq == e) return false;
  std::string host = env_host_name(entry, static_cast<size_t>(eq - e));
  if (host.find('=') != std::string::npos) return false;
  std::string value = cp866_to_utf8(reinterpret_cast<const uint8_t*>(eq + 1));
  // The search path emptied stays empty rather than falling back to its default.
  if (host == PATH_SETTING) return pf_setting_store(PATH_SETTING, value.c_str());
  return (value.empty() ? ::unsetenv(host.c_str()) : ::setenv(host.c_str(), value.c_str(), 1)) == 0;
}
