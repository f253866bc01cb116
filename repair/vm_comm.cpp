// VM_COMM: upper case, memory and file search for the repair utility. The engine's heap calls
// are bound to dbcom_alloc and dbcom_free by the program's start; the passes use the rest.
#include "repair/vm_comm.h"

#include <cstring>
#include <string>

#include "db/vm_set.h"
#include "kernel/fs.h"
#include "kernel/hp.h"
#include "platform/pf_file.h"
#include "repair/vm_er.h"

DbComState dbcom_state;

// The engine's collation table: keys that vorrun stored must sort the same here.
uint8_t dbcom_upcase_char(uint8_t ch) { return db_collate_upper(ch); }

void dbcom_upcase_string(uint8_t* s) {
  for (; *s; s++) *s = dbcom_upcase_char(*s);
}

void* dbcom_alloc(uint32_t n) {
  void* p = mem_raw_alloc(n);
  dberr_require(p != nullptr, 7);
  return p;
}

void dbcom_free(void* p) {
  dberr_assert(p != nullptr, "VM_COMM", 10);
  mem_raw_free(p);
}

const uint8_t* dbcom_find_on_path(const uint8_t* name, bool make_absolute) {
  const uint8_t* found = path_search(name, false);
  if (!found) return nullptr;
  std::string text(reinterpret_cast<const char*>(found));
  if (make_absolute) text = pf_dos_absolute(text.c_str());
  dberr_require(text.size() < DBCOM_PATH_MAX, 11006);
  std::memcpy(dbcom_state.path, text.c_str(), text.size() + 1);
  dbcom_upcase_string(dbcom_state.path);
  return dbcom_state.path;
}

int dbcom_open_on_path(const uint8_t* name, int mode) {
  const uint8_t* found = dbcom_find_on_path(name, false);
  return found ? pf_open(reinterpret_cast<const char*>(found), mode) : -1;
}
