// FIX_COPY: copies of area files before the repair utility's first write to each in a run.
// Called by the engine before every write and by the physical check.
#include "repair/fix_copy.h"

#include <cstring>
#include <string>

#include "db/vm_rec.h"
#include "kernel/hp.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "repair/fix_main.h"

namespace {

// The files copied in this run, by their absolute DOS names: an area closed and opened again
// keeps the copy of the file as it was before the first change.
struct Copied {
  Copied* next;
  char name[1];  // NUL-terminated, allocated to its length
};
Copied* copied = nullptr;
// The same for the files open now, kept without the heap: a copy made when memory has run out
// (the way out after "NO MEMORY FOR MESSAGES" writes the areas back) is not made twice.
bool slot_copied[DB_AREA_MAX];

bool was_copied(const std::string& name) {
  for (Copied* c = copied; c; c = c->next)
    if (name == c->name) return true;
  return false;
}

bool remember(const std::string& name) {
  auto* c = static_cast<Copied*>(mem_raw_alloc(static_cast<uint32_t>(sizeof(Copied) + name.size())));
  if (!c) return false;
  std::memcpy(c->name, name.c_str(), name.size() + 1);
  c->next = copied;
  copied = c;
  return true;
}

// Copies every byte of the open file to the new one; false on any failure. The engine asks
// for the copy between placing the file at a block and writing it there: the position is
// put back whatever happens.
bool copy_bytes(int from, int to) {
  long position = pf_seek(from, 0, SEEK_CUR);
  long length = pf_file_length(from);
  bool ok = position >= 0 && length >= 0;
  uint8_t chunk[DB_BLOCK_SIZE];
  for (long at = 0; ok && at < length; at += DB_BLOCK_SIZE) {
    long n = length - at < DB_BLOCK_SIZE ? length - at : DB_BLOCK_SIZE;
    ok = pf_seek(from, at, SEEK_SET) == at && pf_read(from, chunk, n) == n && pf_write(to, chunk, n) == n;
  }
  if (position < 0 || pf_seek(from, position, SEEK_SET) != position) return false;
  return ok && pf_commit(to) == 0;
}

}  // namespace

bool fix_backup_area(int area) {
  if (area < 0 || area >= db_engine.area_slot_count) return true;
  const AreaSlot& s = db_engine.areas[area];
  if (s.handle < 0 || !s.name) return true;
  const char* name = reinterpret_cast<const char*>(s.name);
  std::string absolute = pf_dos_absolute(name);
  if (slot_copied[area] || was_copied(absolute)) return true;
  std::string copy = std::string(name) + ".BAK";
  int h = pf_create(copy.c_str());
  bool ok = h >= 0 && copy_bytes(s.handle, h);
  if (h >= 0 && pf_close(h) != 0) ok = false;
  if (ok) {
    slot_copied[area] = true;
    remember(absolute);
  }
  if (!ok) {
    if (h >= 0) pf_delete(copy.c_str());
    fix_printf("\n??? Не удалось сохранить копию области %d в файле %s: область не изменяется"_cp,
               area, copy.c_str());
    return false;
  }
  fix_printf("\n    Перед первой записью сохранена копия области %d: %s"_cp, area, copy.c_str());
  return true;
}

bool fix_area_copied(int area) {
  if (area < 0 || area >= db_engine.area_slot_count) return false;
  const AreaSlot& s = db_engine.areas[area];
  return s.handle >= 0 && s.name &&
         (slot_copied[area] || was_copied(pf_dos_absolute(reinterpret_cast<const char*>(s.name))));
}

void fix_copy_area_opened(int area) {
  if (area < 0 || area >= DB_AREA_MAX) return;
  slot_copied[area] = false;
  slot_copied[area] = fix_area_copied(area);
}

bool fix_before_write(int area) { return fix_backup_area(area); }

void fix_copy_reset() {
  for (bool& c : slot_copied) c = false;
  while (copied) {
    Copied* next = copied->next;
    mem_raw_free(copied);
    copied = next;
  }
}
