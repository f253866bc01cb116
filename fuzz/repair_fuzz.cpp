// libFuzzer target for the repair utility's passes over damaged area files: the input is
// written as an area in a scratch drive C:, opened as vorfix opens it, and put through the
// physical check, the catalogue check of the open, the structural check and two correction
// runs, each under a trap. A raised error is a refusal; a crash, a sanitizer report or a pass
// that does not end is a fault. Names asked for unnamed main sets come from a key script of
// names that are all different. The engine, the heap, the traps and the utility's state start
// fresh every run; the copies of the area are not made (the file is scratch).
//
// Input: the area file. Areas with a password open with "PW".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "fuzz/fuzz_scratch.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/scr_video.h"
#include "platform/pf_keys.h"
#include "platform/pf_mem.h"
#include "repair/dbvar.h"
#include "repair/fix_check.h"
#include "repair/fix_gc.h"
#include "repair/fix_main.h"
#include "repair/fix_phys.h"
#include "repair/mwin.h"
#include "repair/vm_er.h"

namespace {

std::vector<PfScriptItem> names;

// Internal checks raise quietly instead of ending the program as vorfix's do.
int quiet_check(bool condition, const char*, int number) {
  if (!condition) err_raise(990000 + number);
  return 0;
}

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_scratch_init("repair_fuzz", "C:\\NONE");
  fuzz_scratch_remove();
  std::string script;
  for (int i = 0; i < 4000; i++) script += "N" + std::to_string(i) + "{ENTER}";
  std::string error;
  if (!pf_key_script_parse(script.data(), script.size(), names, error)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32 * DB_BLOCK_SIZE) return 0;
  fuzz_scratch_make();
  fuzz_scratch_put("F.DAT", data, size);
  pf_mem_init(640 * 1024);
  mem_reset();
  err_reset();
  db_engine_reset();
  db_engine_init();
  db_set_reset();
  dbvar_init();
  db_engine.check = quiet_check;
  dberr_reset();
  fix_reset();
  fix_check_reset();
  pf_keys_use_script(names);
  scr_reset();
  mwin_init(&mwin_state.prompt, nullptr, MWIN_FRAMED, 7, 22, 2, 37, 0x17);
  mwin_setup_messages();
  int area = -1;
  err_catch([&] {
    db_blk_pool_create(DBVAR_POOL_MIN, 12);
    db_area_set_max(DB_AREA_MAX);
    uint8_t code = dbvar_area_open(u("F.DAT"), u(""));
    if (code == DB_OPEN_BAD_PASSWORD) code = dbvar_area_open(u("F.DAT"), u("PW"));
    if (code < DB_AREA_MAX) area = code;
  });
  if (area >= 0) {
    err_catch([&] { fix_check_area_blocks(area); });
    err_catch([&] { fix_check_catalogues(area, false, false); });
    err_catch([&] { fix_check_names_against_sets(area, false); });
    err_catch([] { fix_menu_structural_check(); });
    err_catch([] { fix_menu_check_and_correct(); });
    err_catch([] { fix_menu_check_and_correct(); });
    err_catch([] { db_blk_unpin_all(); });
  }
  fix_check_reset();
  mwin_reset();
  db_engine_reset();  // closes the file unwritten
  fuzz_scratch_remove();
  return 0;
}
