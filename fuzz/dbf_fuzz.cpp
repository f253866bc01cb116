// libFuzzer target for the dBASE III reader: the input is a .DBF file and, split off its end,
// its .DBT; tabexp exports the records and the structure in-process and tabimp appends the
// exported rows back, so every header number the file claims steers real reads and writes.
// Input: bytes 0-1 the .DBT's length n (little-endian, held to what is there), then the .DBF,
// then n bytes of .DBT.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/dbf.h"
#include "convert/tabexp.h"
#include "convert/tabimp.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/pf_clock.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"

namespace {

void fuzz_setup() {
  fuzz_scratch_init("dbf_fuzz", nullptr);
  PfDateTime at{};
  at.year = 2026;
  at.month = 12;
  at.day = 27;
  pf_clock_set_virtual(at);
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
  if (fuzz_scratch.empty()) fuzz_setup();
  if (size < 2) return 0;
  size_t memo = static_cast<size_t>(data[0] | (data[1] << 8));
  if (memo > size - 2) memo = size - 2;
  fuzz_scratch_put("F.DBF", data + 2, size - 2 - memo);
  fuzz_scratch_put("F.DBT", data + size - memo, memo);
  dbf_context_reset();
  fuzz_run(exp_main, {"tabexp", "-C", "-DF.DBF", "-IS.DIF"});
  if (fuzz_run(exp_main, {"tabexp", "-DF.DBF", "-IR.DIF", "-N1000000"}) == 0)
    fuzz_run(imp_main, {"tabimp", "-IR.DIF", "-DF.DBF"});
  fuzz_run(imp_main, {"tabimp", "-C", "-IS.DIF", "-DG.DBF"});
  return 0;
}
