// FIX_GC: the correction run: marks cleared, catalogues checked (and rebuilt), sets checked,
// everything reachable marked, the fixes applied, unreachable links deleted, broken member
// indexes made anew and the full sets among them refilled. Called by the menu.
//
// The sweep runs only after a marking pass that met no error and replaced no catalogue, so
// that nothing still needed can be taken for garbage; otherwise the run stops before it,
// clears the marks it set and says why.
#include "repair/fix_gc.h"

#include <cstring>

#include "platform/pf_cp866.h"
#include "repair/dbvar.h"
#include "repair/fix_check.h"
#include "repair/fix_copy.h"
#include "repair/fix_main.h"
#include "repair/vm_er.h"

namespace {

FixCheckState& C = fix_check;
constexpr uint8_t MARK = 0x80;
constexpr int KEY_ROOM = DB_BLOCK_SIZE;

template <class F>
void each_open_area(F&& body) {
  for (uint8_t a = db_area_next_open(0xFF); a != 0xFF; a = db_area_next_open(a)) body(static_cast<int>(a));
}

// First byte and length of a link.
uint8_t link_kind(RecordRef ref, int* length) { return db_rec_locate(ref, false, false, length)[0]; }

void set_link_kind(RecordRef ref, uint8_t kind) {
  int length = 0;
  db_rec_locate(ref, false, true, &length)[0] = kind;
}

// Deletes every set catalogue entry of the area that names a set of the list.
void delete_catalogue_entries(int area, const FixSetList& bad) {
  RecordRef root = db_area_get_root(area, 0);
  if (!root) return;
  uint8_t key[KEY_ROOM], data[4];
  IndexCursor c{};
  int ok = db_ndx_search(NDX_SEEK_FIRST, root, key, sizeof key, data, &c, sizeof data);
  while (ok) {
    if (fix_list_has(&bad, db_get32(data))) {
      db_ndx_delete_at(&c);
      ok = db_ndx_read(&c, key, sizeof key, data, sizeof data);
    } else {
      ok = db_ndx_next(&c, key, sizeof key, data, sizeof data);
    }
  }
}

// Record lengths whose unmarked data records the sweep keeps for a rebuild: those of the full
// sets with a bad index whose main set lies in the area and that no sound full set can refill.
bool rebuild_lengths(int area, bool* lengths) {
  bool any = false;
  for (int i = 0; i < C.bad_index.count; i++) {
    RecordRef s = C.bad_index.items[i];
    SetDescriptor d;
    db_set_read(s, &d);
    if (!d.full || db_ref_area(d.main) != area || fix_find_rebuilt_set(s)) continue;
    lengths[d.record_length] = true;
    any = true;
  }
  return any;
}

long sweep(int area, const bool* lengths, bool keep) {
  long deleted = 0;
  for (RecordRef r = area_next_link(area, 0); r; r = area_next_link(area, r)) {
    fix_poll_break();
    int length = 0;
    uint8_t kind = link_kind(r, &length);
    if (kind & MARK) {
      set_link_kind(r, static_cast<uint8_t>(kind & ~MARK));
      continue;
    }
    if (keep) {
      int k = kind & 0x0F;
      if (k == DB_KIND_DATA && length <= DB_REC_MAX + 1 && lengths[length]) {
        set_link_kind(r, static_cast<uint8_t>(kind | MARK));
        continue;
      }
      if (k == DB_KIND_STRING || k == DB_KIND_LINE) continue;
    }
    db_rec_delete(r);
    deleted++;
  }
  return deleted;
}

const uint8_t* links_ending(long n) {
  if (n > 4) return "ьев"_cp;
  if (n == 1) return "о"_cp;
  return "а"_cp;
}

}  // namespace

void fix_clear_marks() {
  each_open_area([](int area) {
    for (RecordRef r = area_next_link(area, 0); r; r = area_next_link(area, r)) {
      fix_poll_break();
      int length = 0;
      uint8_t kind = link_kind(r, &length);
      // Only blocks that held a mark are changed.
      if (kind & MARK) set_link_kind(r, static_cast<uint8_t>(kind & ~MARK));
    }
  });
}

int fix_mark_reachable() {
  int errors = 0;
  each_open_area([&](int area) {
    if (fix_check_catalogues(area, true, false)) {
      fix_printf("\n??? Каталоги области %d испорчены"_cp, area);
      errors++;
      return;
    }
    uint8_t key[KEY_ROOM], data[4];
    IndexCursor c{};
    RecordRef root = db_area_get_root(area, 0);
    for (int ok = db_ndx_search(NDX_SEEK_FIRST, root, key, sizeof key, data, &c, sizeof data); ok;
         ok = db_ndx_next(&c, key, sizeof key, data, sizeof data)) {
      RecordRef set = db_get32(data);
      // Sets whose entries the fixes remove, and main sets kept unresolved, reach nothing.
      if (fix_list_has(&C.bad_descriptor, set)) continue;
      bool bad_index = fix_list_has(&C.bad_index, set);
      bool sound = fix_list_has(&C.sound, set);
      if (!bad_index && !sound) continue;
      int verdict = fix_check_set(set, true, bad_index);
      if (verdict != (bad_index ? FIX_SET_BAD_INDEX : FIX_SET_SOUND)) {
        fix_print_record_address("\n??? При разметке изменилось множество"_cp, set);
        errors++;
      }
    }
  });
  return errors;
}

void fix_apply_set_fixes() {
  for (int i = 0; i < C.bad_index.count; i++) {
    int length = 0;
    uint8_t* p = db_rec_locate(C.bad_index.items[i], false, true, &length);
    db_put32(p + 2, 0);
  }
  each_open_area([](int area) {
    if (C.bad_descriptor.count) delete_catalogue_entries(area, C.bad_descriptor);
    fix_check_names_against_sets(area, true);
  });
}

long fix_collect_area_garbage(int area) {
  bool lengths[DB_REC_MAX + 2] = {};
  bool keep = rebuild_lengths(area, lengths);
  return keep ? sweep(area, lengths, true) : fix_sweep_area(area);
}

long fix_sweep_area(int area) {
  bool none[DB_REC_MAX + 2] = {};
  return sweep(area, none, false);
}

long fix_collect_garbage() {
  fix_printf("\n    Уничтожаются свободные звенья ..."_cp);
  long total = 0;
  each_open_area([&](int area) { total += fix_collect_area_garbage(area); });
  return total;
}

RecordRef fix_create_set_index(int area, int order_count, const OrderField* order, int node_size) {
  return db_ndx_create(area, db_set_member_key_type(order_count, order), 4, node_size);
}

void fix_rebuild_bad_indexes() {
  for (int i = 0; i < C.bad_index.count; i++) {
    RecordRef s = C.bad_index.items[i];
    fix_printf("\n    Восстанавливается %d-й плохой индекс множества ..."_cp, i + 1);
    SetDescriptor d;
    db_set_read(s, &d);
    RecordRef root = fix_create_set_index(db_ref_area(s), d.order_count, d.order, DB_MEMBER_NODE);
    int length = 0;
    uint8_t* p = db_rec_locate(s, false, true, &length);
    db_put32(p + 2, root);
  }
}

RecordRef fix_find_rebuilt_set(RecordRef set) {
  RecordRef main = db_set_parent(set);
  for (int i = 0; i < C.sound.count; i++) {
    SetDescriptor d;
    db_set_read(C.sound.items[i], &d);
    if (d.main == main && d.full == 1) return C.sound.items[i];
  }
  return 0;
}

namespace {

// Enters a data record of the type, under its own reference, into every full set of its main
// set (each of which is being refilled); pairs already there are not entered twice.
void enter_into_full_sets(RecordRef main, RecordRef record) {
  IndexCursor at{};
  for (RecordRef s = db_set_first_of_main(main, &at); s; s = db_set_next_of_main(main, &at)) {
    SetDescriptor x;
    db_set_read(s, &x);
    if (!x.full) continue;
    SetCursor c{};
    db_setcur_init(s, &c);
    if (x.order_count == 0) db_setcur_last(&c);  // an unordered set keeps the order of entry
    db_set_add_member(nullptr, true, &c, record, true);
  }
}

// Refills the full sets of a type that no sound full set can refill: every record the sweep
// kept for it (those that carry the mark), and every member of a sound subset of the type,
// goes into them under its own reference. So the references that subsets hold stay good,
// and the records only a subset still reached are in the main set again.
void refill_by_reference(RecordRef set, const SetDescriptor& d) {
  fix_load_set_fields(set);
  int area = db_ref_area(d.main);
  // No Ctrl-Break is taken here: a set with its new empty index must not be left unfilled.
  for (RecordRef r = area_next_link(area, 0); r; r = area_next_link(area, r)) {
    int length = 0;
    uint8_t kind = link_kind(r, &length);
    if (!(kind & MARK)) continue;
    fix_state.set = set;
    if (!fix_check_record_body(r, d.record_length, false)) continue;
    set_link_kind(r, static_cast<uint8_t>(kind & ~MARK));
    enter_into_full_sets(d.main, r);
  }
  for (int i = 0; i < C.sound.count; i++) {
    RecordRef u = C.sound.items[i];
    SetDescriptor x;
    db_set_read(u, &x);
    if (x.full || x.main != d.main) continue;
    SetCursor c{};
    db_setcur_init(u, &c);
    for (RecordRef r = db_setcur_current(&c); r;) {
      enter_into_full_sets(d.main, r);
      if (!db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr)) break;
      r = db_setcur_current(&c);
    }
  }
}

}  // namespace

void fix_rebuild_bad_sets() {
  // The list shrinks while it is walked: sets refilled with another leave it.
  for (int k = 0; k < C.bad_index.count; k++) {
    RecordRef s = C.bad_index.items[k];
    fix_printf("\n    Восстанавливается %d-е плохое множество ..."_cp, k + 1);
    SetDescriptor d;
    db_set_read(s, &d);
    if (!d.full) continue;  // a subset stays empty
    if (RecordRef t = fix_find_rebuilt_set(s)) {
      SetCursor from{};
      db_setcur_init(t, &from);
      db_set_copy_members(s, &from);
      db_setcur_free_bounds(&from);
    } else {
      refill_by_reference(s, d);
      for (int j = k + 1; j < C.bad_index.count;) {
        SetDescriptor o;
        db_set_read(C.bad_index.items[j], &o);
        if (o.main != d.main || !o.full) {
          j++;
          continue;
        }
        fix_printf("\n    Восстанавливается порядок уже восстановленного множества ..."_cp);
        fix_list_add(&C.sound, C.bad_index.items[j]);
        fix_list_remove_at(&C.bad_index, j);
      }
    }
    fix_list_add(&C.sound, s);
  }
}

void fix_menu_check_and_correct() {
  fix_printf("\n*** Структурная проверка и коррекция базы"_cp);
  bool& marks_set = fix_state.marks_set;
  marks_set = false;
  ErrorCode code = dberr_catch([&] {
    // The run writes to every open area: their copies are made before anything else, so that
    // none is missing when the run is under way.
    bool copied = true;
    each_open_area([&](int area) { copied = fix_backup_area(area) && copied; });
    if (!copied) return;
    fix_printf("\n    Размечаются элементарные звенья как свободные ..."_cp);
    fix_clear_marks();
    fix_printf(" все нормально"_cp);
    int replaced = 0;
    each_open_area([&](int area) { replaced |= fix_check_catalogues(area, false, true); });
    if (replaced) {
      db_flush_all();
      fix_printf("\n??? Каталоги восстановлены; сборка мусора в этот раз не выполняется."_cp);
      fix_printf("\n    Повторите проверку и коррекцию базы"_cp);
      return;
    }
    if (!fix_check_all_sets()) return;
    fix_printf("\n    Размечаются доступные звенья ..."_cp);
    marks_set = true;
    int errors = fix_mark_reachable() + C.unresolved;
    if (errors) {
      fix_clear_marks();
      marks_set = false;
      db_flush_all();
      fix_printf("\n??? При разметке обнаружены ошибки (%d): сборка мусора не выполняется,"_cp, errors);
      fix_printf("\n    испорченные множества не исправляются"_cp);
      return;
    }
    fix_printf(" завершили разметку, все нормально"_cp);
    fix_apply_set_fixes();
    long n = fix_collect_garbage();
    marks_set = false;
    if (n > 0) fix_printf("\n    Уничтожено %ld звен%s"_cp, n, reinterpret_cast<const char*>(links_ending(n)));
    else fix_printf(" свободные звенья отсутствуют"_cp);
    fix_rebuild_bad_indexes();
    fix_rebuild_bad_sets();
    db_flush_all();
  });
  if (!code) return;
  fix_printf("\n??? ОШИБКА: попробуйте вначале скорректировать структу области"_cp);
  // Marks left behind would make the next run's clearing the first thing it does; they go now
  // when they can.
  if (marks_set) dberr_catch([] { fix_clear_marks(); });
}
