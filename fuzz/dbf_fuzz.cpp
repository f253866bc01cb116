// libFuzzer target for the dBASE III reader: the input is a .DBF file and, split off its end,
// its .DBT; tabexp exports the records and the structure in-process and tabimp appends the
// exported rows back, so every header number the file claims steers real reads and writes.
// Input: bytes 0-1 the .DBT's length n (little-endian, held to what is there), then the .DBF,
// then n bytes of .DBT.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/dbf.h"
#include "convert/tabexp.h"
#include "convert/tabimp.h"
#include "platform/pf_clock.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"

namespace {

std::string fuzz_dir;

void fuzz_remove_dir() {
  std::error_code ec;
  std::filesystem::remove_all(fuzz_dir, ec);
}

void fuzz_setup() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dbf_fuzz_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) abort();
  fuzz_dir = tmpl;
  atexit(fuzz_remove_dir);
  pf_setting_override("VOR_DRIVE_C", fuzz_dir.c_str());
  pf_drives_init();
  PfDateTime at{};
  at.year = 2026;
  at.month = 12;
  at.day = 27;
  pf_clock_set_virtual(at);
}

void fuzz_put(const char* name, const uint8_t* p, size_t n) {
  std::ofstream out(fuzz_dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
}

int fuzz_run(int (*entry)(int, char**), std::initializer_list<const char*> args) {
  std::string store[8];
  char* argv[8];
  int argc = 0;
  for (const char* a : args) {
    store[argc] = a;
    argv[argc] = store[argc].data();
    argc++;
  }
  return entry(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fuzz_dir.empty()) fuzz_setup();
  if (size < 2) return 0;
  size_t memo = static_cast<size_t>(data[0] | (data[1] << 8));
  if (memo > size - 2) memo = size - 2;
  fuzz_put("F.DBF", data + 2, size - 2 - memo);
  fuzz_put("F.DBT", data + size - memo, memo);
  dbf_context_reset();
  fuzz_run(exp_main, {"tabexp", "-C", "-DF.DBF", "-IS.DIF"});
  if (fuzz_run(exp_main, {"tabexp", "-DF.DBF", "-IR.DIF", "-N1000000"}) == 0)
    fuzz_run(imp_main, {"tabimp", "-IR.DIF", "-DF.DBF"});
  fuzz_run(imp_main, {"tabimp", "-C", "-IS.DIF", "-DG.DBF"});
  return 0;
}
