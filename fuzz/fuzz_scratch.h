// The scratch folder of a fuzz target: made once in the temporary directory, mapped as drive
// C: (and, when asked, the search path), removed at exit. Targets that want a fresh folder for
// each input remove it after the input and make it again before the next.
#pragma once
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/pf_file.h"
#include "platform/pf_settings.h"

inline std::string fuzz_scratch;

inline void fuzz_scratch_remove() {
  std::error_code ec;
  std::filesystem::remove_all(fuzz_scratch, ec);
}

inline void fuzz_scratch_make() {
  if (mkdir(fuzz_scratch.c_str(), 0700) != 0 && errno != EEXIST) abort();
}

// prefix_XXXXXX in the temporary directory as drive C:; search_path (e.g. "C:\\NONE") or null.
inline void fuzz_scratch_init(const char* prefix, const char* search_path) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) abort();
  fuzz_scratch = tmpl;
  atexit(fuzz_scratch_remove);
  pf_setting_override("VOR_DRIVE_C", fuzz_scratch.c_str());
  if (search_path) pf_setting_override("VOR_PATH", search_path);
  pf_drives_init();
}

inline std::string fuzz_scratch_path(const std::string& name) { return fuzz_scratch + "/" + name; }

inline void fuzz_scratch_put(const std::string& name, const uint8_t* p, size_t n) {
  std::ofstream out(fuzz_scratch_path(name), std::ios::binary | std::ios::trunc);
  if (!out) abort();
  out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
}

inline std::string fuzz_scratch_get(const std::string& name) {
  std::ifstream in(fuzz_scratch_path(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
