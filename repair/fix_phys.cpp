// FIX_PHYS: the physical check of area files, below the block pool: it writes back and drops
// the pool's blocks of the area first, then reads every block from the file, mends counts,
// directories and space-map bytes and writes changed blocks back in place. Called by the menu.
//
// What it looks at (formats in db/vm_rec.cpp):
//   file length    a multiple of 1024 (cut down to whole blocks)
//   SpaceMapBlock  byte 0 = 0; byte i = class of block base + i (free space / 4), 0xFF at and
//                  past the end of the file
//   DataBlock      0: entry count <= 127; 1: deleted entries; 2i: entry i, start (words, bits
//                  7..15) falling from 512 and above the directory, slot id (bits 0..6)
//                  rising among live entries
#include "repair/fix_phys.h"

#include <cstring>

#include "db/vm_rec.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "repair/fix_copy.h"
#include "repair/fix_main.h"
#include "repair/vm_er.h"

namespace {

int handle_of(int area) { return db_engine.areas[area].handle; }

bool read_block(int area, long block, uint8_t* data) {
  long at = block * DB_BLOCK_SIZE;
  int h = handle_of(area);
  if (pf_seek(h, at, SEEK_SET) != at || pf_read(h, data, DB_BLOCK_SIZE) != DB_BLOCK_SIZE) {
    fix_printf("\n??? Не удалось прочитать блок %ld области %d"_cp, block, area);
    return false;
  }
  db_blk_scramble(area, data, static_cast<uint16_t>(block));
  return true;
}

// Writes a mended block back at its place, scrambled again for a password area.
bool write_block(int area, long block, const uint8_t* data) {
  bool first = !fix_area_copied(area);
  if (!fix_backup_area(area)) return false;
  if (first) fix_printf("\n    "_cp);  // the progress goes on below the copy's line
  uint8_t out[DB_BLOCK_SIZE];
  std::memcpy(out, data, sizeof out);
  db_blk_scramble(area, out, static_cast<uint16_t>(block));
  long at = block * DB_BLOCK_SIZE;
  int h = handle_of(area);
  if (pf_seek(h, at, SEEK_SET) != at || pf_write(h, out, DB_BLOCK_SIZE) != DB_BLOCK_SIZE) {
    fix_printf("\n??? Не удалось записать блок %ld области %d"_cp, block, area);
    return false;
  }
  return true;
}

// The directory of a data block. A bad entry becomes a deleted entry and the sound entries
// after it stay: one whose slot id does not rise keeps its start and bytes; one whose start
// lies above the previous start or over the directory takes the previous start (no bytes), so
// that the records after it keep theirs. Bad entries left at the end of the directory go, so
// that the directory ends above the records (a count that grew past the real entries).
// Whether anything changed.
bool mend_directory(uint8_t* d, long block) {
  bool changed = false;
  int n = d[0];
  if (n > DB_SLOT_MAX) {
    fix_printf("\n??? Не верно указано число записей"_cp);
    n = DB_SLOT_MAX;
    d[0] = static_cast<uint8_t>(n);
    changed = true;
  }
  bool made[DB_SLOT_MAX + 1] = {};
  int prev_start = 512, prev_id = 0, bad = 0;
  for (int j = 1; j <= n; j++) {
    int start = db_dir_start(d, j), id = db_dir_id(d, j);
    if (start > prev_start || start < j + 1) {
      db_dir_set(d, j, prev_start, 0);
      made[j] = true;
    } else if (id != 0 && id <= prev_id) {
      db_dir_set(d, j, start, 0);
      made[j] = true;
    }
    if (made[j]) {
      bad++;
      continue;
    }
    if (id != 0) prev_id = id;
    prev_start = start;
  }
  int kept = n;
  while (kept > 0 && (made[kept] || db_dir_start(d, kept) < kept + 1)) kept--;
  int deleted = 0;
  for (int j = 1; j <= kept; j++) deleted += db_dir_id(d, j) == 0;
  if (bad || kept != n) {
    fix_printf("\n??? Плохая структура информационного блока %ld"_cp, block);
    fix_printf("\n    "_cp);
    d[0] = static_cast<uint8_t>(kept);
    d[1] = static_cast<uint8_t>(deleted);
    return true;
  }
  if (d[1] != deleted) {
    fix_printf("\n??? Неверно указано число удаленных звеньев в информационном блоке %ld"_cp, block);
    fix_printf("\n    "_cp);
    d[1] = static_cast<uint8_t>(deleted);
    changed = true;
  }
  return changed;
}

}  // namespace

bool fix_check_area_blocks(int area) {
  // Nothing the pool holds of the file may be written over the mends later, nor read instead
  // of them: its changed blocks go to the file first, then all its blocks leave the pool.
  ErrorCode code = dberr_catch([&] { db_area_flush_drop(area); });
  if (code) {
    fix_printf("\n??? Не удалось записать блоки области %d из буферов (ошибка %d)"_cp, area,
               static_cast<int>(code % 100));
    return false;
  }
  int h = handle_of(area);
  long length = pf_file_length(h);
  if (length < 0) {
    fix_printf("\n??? Не удалось узнать размер области %d"_cp, area);
    return false;
  }
  long n = length / DB_BLOCK_SIZE;
  if (length % DB_BLOCK_SIZE != 0) {
    // The copy comes first, so that its line does not split the one about the length.
    if (!fix_backup_area(area)) return false;
    fix_printf("\n??? Некорректный размер области %d ..."_cp, area);
    if (pf_set_size(h, n * DB_BLOCK_SIZE) != 0) {
      fix_printf("\n??? Не удалось изменить размер области %d"_cp, area);
      return false;
    }
    fix_printf(" размер области скорректирован"_cp);
  }
  if (n < 2) fix_printf("\n??? Слишком маленькая область %d"_cp, area);
  if (n > DB_BLOCK_LIMIT) {
    // References reach no further: blocks past the limit are left as they are.
    fix_printf("\n??? Область %d длиннее %u блоков: дальние блоки не проверяются"_cp, area,
               static_cast<unsigned>(DB_BLOCK_LIMIT));
    n = DB_BLOCK_LIMIT;
  }
  uint8_t map[DB_BLOCK_SIZE], block[DB_BLOCK_SIZE];
  for (long g = 0; g < n; g += DB_MAP_SPAN) {
    fix_poll_break();
    fix_printf("\n    *"_cp);
    if (!read_block(area, g, map)) return false;
    bool map_changed = false;
    if (map[0] != 0) {
      fix_printf("\n??? Плохой заголовок блока карты памяти %ld"_cp, g);
      map[0] = 0;
      map_changed = true;
    }
    for (long i = g + 1; i < g + DB_MAP_SPAN && i < n; i++) {
      fix_poll_break();
      if (!read_block(area, i, block)) return false;
      fix_printf(i % 64 == 0 ? "\n    ."_cp : "."_cp);
      bool changed = mend_directory(block, i);
      int free_bytes = db_blk_free_bytes(block);
      uint8_t cls = static_cast<uint8_t>(free_bytes / 4);
      if (map[i - g] != cls) {
        map[i - g] = cls;
        map_changed = true;
      }
      if (changed && !write_block(area, i, block)) return false;
    }
    if (g + DB_MAP_SPAN >= n) {
      for (long i = n - g; i < DB_MAP_SPAN; i++)
        if (map[i] != 0xFF) {
          map[i] = 0xFF;
          map_changed = true;
        }
    }
    if (map_changed && !write_block(area, g, map)) return false;
  }
  return true;
}

void fix_menu_check_area_blocks() {
  fix_printf("\n*** Проверка физических звеньев области"_cp);
  int area = fix_ask_area_code();
  if (fix_check_area_blocks(area)) {
    // The mends reach the disk now, not at some later close.
    if (pf_commit(handle_of(area)) != 0)
      fix_printf("\n??? Не удалось записать область %d на диск"_cp, area);
  }
}

void fix_menu_check_all_blocks() {
  fix_printf("\n*** Проверка физических звеньев всех областей"_cp);
  for (uint8_t a = db_area_next_open(0xFF); a != 0xFF; a = db_area_next_open(a)) {
    fix_state.area = a;
    fix_printf("\n    Проверяются звенья области с кодом %d ..."_cp, a);
    if (fix_check_area_blocks(a) && pf_commit(handle_of(a)) != 0)
      fix_printf("\n??? Не удалось записать область %d на диск"_cp, a);
    fix_printf("\n    проверка завершена"_cp);
  }
}
