// FIX_CHECK: catalogue, set and record checks of the repair utility over the engine's index
// and set layers. Called by the menu (structural check, the area open) and the correction
// run (fix_gc), which marks what the checks reach.
//
// What a check takes as sound (formats in db/vm_ndx.h and db/vm_set.cpp):
//   BTreeNode     root: flags root (with or without leaf), no neighbours, the capacity rule of
//                 its node size; other nodes: flags 0 or leaf (the mark aside), the parent's
//                 reference, the root's length; every node holds its entries, its
//                 neighbours point back at it, and each level's chain runs through the
//                 nodes the parents hold, in their order, from no neighbour to no neighbour
//   SetDescriptor kind 8 and a length that holds its order fields, the main set's area open,
//                 a sound field catalogue whose fields fit the record length, fields > 0,
//                 record length <= 1017, full 0 or 1
//   DataRecord    kind 9 of the set's record length; string fields name kind-10 records, text
//                 and picture fields chains of kind-11 records (walked with a cycle bound)
#include "repair/fix_check.h"

#include <cstring>

#include "kernel/hp.h"
#include "platform/pf_cp866.h"
#include "repair/dbvar.h"
#include "repair/fix_main.h"
#include "repair/mwin.h"
#include "repair/vm_comm.h"
#include "repair/vm_er.h"

FixCheckState fix_check;

namespace {

FixCheckState& C = fix_check;
const char* cs(const uint8_t* s) { return reinterpret_cast<const char*>(s); }

constexpr uint8_t MARK = 0x80;
// No sound tree is this deep; deeper is a cycle of child references.
constexpr int DEPTH_MAX = 64;
constexpr int KEY_ROOM = DB_BLOCK_SIZE;
constexpr int LINE_HEAD = 6;  // kind, indent, previous line

// A record copied out with its length; false (nothing raised) when it cannot be located.
bool copy_record(RecordRef ref, uint8_t* out, int* length) {
  if (!ref) return false;
  ErrorCode code = dberr_catch([&] {
    const uint8_t* p = db_rec_locate(ref, false, false, length);
    if (*length > DB_REC_MAX + 1) *length = DB_REC_MAX + 1;
    std::memcpy(out, p, static_cast<size_t>(*length));
  });
  return code == 0;
}

void set_mark(RecordRef ref) {
  int length = 0;
  uint8_t* p = db_rec_locate(ref, false, true, &length);
  p[0] |= MARK;
}

void put_ref(RecordRef holder, int offset, RecordRef value) {
  int length = 0;
  uint8_t* p = db_rec_locate(holder, false, true, &length);
  if (offset + 4 <= length) db_put32(p + offset, value);
}

// ---- B-trees ---------------------------------------------------------------------------------
struct TreeShape {
  int node_size;
  int key_type;
  int data_len;
  // From the root only: per level, the last node met and its next neighbour. A node split by a
  // run killed after writing both halves and before writing their parent is on its level's
  // chain but in no parent: a walk from the first entry misses it when it comes first.
  bool levels;
  RecordRef last[DEPTH_MAX + 1], last_next[DEPTH_MAX + 1];
};

void check_node(RecordRef node, RecordRef parent, bool mark, TreeShape& t, long* leaf_entries,
                int depth) {
  if (depth > DEPTH_MAX) dberr_raise(FIX_ERR_NODE_HEADER);
  uint8_t rec[DB_REC_MAX + 1];
  int len = 0;
  if (!copy_record(node, rec, &len)) dberr_raise(FIX_ERR_NO_NODE);
  uint8_t flags = rec[NDX_OFF_FLAGS] & static_cast<uint8_t>(~MARK);
  int count = rec[NDX_OFF_COUNT];
  if (parent) {
    // A child is an inner node or a leaf, nothing else: the engine refuses other flags.
    if (flags != 0 && flags != NDX_FLAG_LEAF) dberr_raise(FIX_ERR_NODE_HEADER);
    if (db_get32(rec + NDX_OFF_PARENT) != parent) dberr_raise(FIX_ERR_PARENT);
    if (len != t.node_size) dberr_raise(FIX_ERR_NODE_HEADER);
  } else {
    if (!(flags & NDX_FLAG_ROOT) || (flags & ~NDX_FLAGS_NEW) || len < NDX_HEADER_SIZE)
      dberr_raise(FIX_ERR_NODE_HEADER);
    t.node_size = len;
    t.key_type = static_cast<int8_t>(rec[NDX_OFF_KEY_TYPE]);
    t.data_len = rec[NDX_OFF_DATA_LEN];
    int key_room = t.key_type < 0 ? 1 : t.key_type;
    if (db_ndx_entry_limit(len) < t.data_len + key_room) dberr_raise(FIX_ERR_NODE_HEADER);
    if (db_get32(rec + NDX_OFF_PREV) || db_get32(rec + NDX_OFF_NEXT)) dberr_raise(FIX_ERR_NODE_HEADER);
  }
  bool leaf = (flags & NDX_FLAG_LEAF) != 0;
  int dp = leaf ? t.data_len : NDX_CHILD_SIZE;
  int kl = t.key_type < 0 ? 1 : t.key_type;
  if (len < (dp + kl) * count + NDX_HEADER_SIZE) dberr_raise(FIX_ERR_NODE_HEADER);
  if (db_ndx_entry_offset(rec, len, t.key_type, dp, count) < 0) dberr_raise(FIX_ERR_NODE_HEADER);
  RecordRef prev = db_get32(rec + NDX_OFF_PREV), next = db_get32(rec + NDX_OFF_NEXT);
  uint8_t other[DB_REC_MAX + 1];
  int olen = 0;
  if (prev && (!copy_record(prev, other, &olen) || olen < NDX_HEADER_SIZE ||
               db_get32(other + NDX_OFF_NEXT) != node))
    dberr_raise(FIX_ERR_NEIGHBOUR);
  if (next && (!copy_record(next, other, &olen) || olen < NDX_HEADER_SIZE ||
               db_get32(other + NDX_OFF_PREV) != node))
    dberr_raise(FIX_ERR_NEIGHBOUR);
  if (t.levels) {
    if (prev != t.last[depth]) dberr_raise(FIX_ERR_NEIGHBOUR);
    t.last[depth] = node;
    t.last_next[depth] = next;
  }
  if (mark) set_mark(node);
  if (leaf) {
    if (leaf_entries) *leaf_entries += count;
    return;
  }
  for (int i = 0; i < count; i++) {
    int at = db_ndx_entry_offset(rec, len, t.key_type, dp, i);
    check_node(db_get32(rec + at), node, mark, t, leaf_entries, depth + 1);
  }
}

// Checks a whole tree from its root; raises when it is broken (a missing root too).
void check_tree(RecordRef root, bool mark, long* leaf_entries) {
  if (!root) dberr_raise(FIX_ERR_NO_NODE);
  fix_check_btree_node(root, 0, mark, leaf_entries);
}

// ---- Catalogues ------------------------------------------------------------------------------
// A new set catalogue filled from every set descriptor stored in the area.
void rebuild_set_catalogue(int area) {
  RecordRef root = db_ndx_create(area, DB_SET_CATALOGUE_KEY, 4, DB_CATALOGUE_NODE);
  int found = 0;
  uint8_t rec[DB_REC_MAX + 1];
  for (RecordRef r = area_next_link(area, 0); r; r = area_next_link(area, r)) {
    fix_poll_break();
    int len = 0;
    if (!copy_record(r, rec, &len) || len < 1 || (rec[0] & 0x0F) != DB_KIND_DESCRIPTOR) continue;
    SetDescriptor d;
    if (dberr_catch([&] { db_set_read(r, &d); })) continue;
    uint16_t first_field = 0xFFFF;
    if (d.order_count != 0)
      dberr_catch([&] {
        FieldEntry e;
        db_set_order_entry(d, 0, &e);
        first_field = e.number;
      });
    uint8_t key[DB_SET_CATALOGUE_KEY], data[4];
    db_put32(key, d.main);
    db_put16(key + 4, first_field);
    db_put32(data, r);
    IndexCursor at{};
    db_ndx_insert(true, root, key, data, &at, static_cast<int>(sizeof data));
    found++;
  }
  db_area_set_root(area, 0, root);
  fix_printf("\n    Каталог множеств области %d построен заново по найденным дескрипторам: %d"_cp, area, found);
}

void replace_name_catalogue(int area) {
  db_area_set_name_root(area, db_ndx_create(area, DB_NAME_KEY_TYPE, 4, DB_CATALOGUE_NODE));
  fix_printf("\n    Каталог имен области %d заменен пустым: имена множеств утрачены"_cp, area);
}

// Visits the entries of an index from the first until the visitor returns false; the cursor
// is the visitor's to move (it may delete the entry it stands on and say so).
// The visitor gets the key, the entry's data (a reference in its first four bytes).
template <class F>
void each_entry(RecordRef root, F&& visit) {
  uint8_t key[KEY_ROOM], data[256];
  IndexCursor c{};
  int ok = db_ndx_search(NDX_SEEK_FIRST, root, key, sizeof key, data, &c, sizeof data);
  while (ok) {
    bool deleted = false;
    if (!visit(key, static_cast<const uint8_t*>(data), c, deleted)) return;
    ok = deleted ? db_ndx_read(&c, key, sizeof key, data, sizeof data)
                 : db_ndx_next(&c, key, sizeof key, data, sizeof data);
  }
}

// The name of a set in the name catalogue of its own area, found by walking it.
bool name_of(RecordRef set, uint8_t* name, int room) {
  RecordRef root = db_area_get_name_root(db_ref_area(set));
  if (!root) return false;
  bool found = false;
  each_entry(root, [&](const uint8_t* key, const uint8_t* data, IndexCursor&, bool&) {
    if (db_get32(data) != set) return true;
    int n = static_cast<int>(std::strlen(cs(key)));
    if (n > room - 1) n = room - 1;
    std::memcpy(name, key, static_cast<size_t>(n));
    name[n] = 0;
    found = true;
    return false;
  });
  return found;
}

// ---- Field table -------------------------------------------------------------------------------
const uint8_t* type_name(int16_t type) {
  switch (type) {
    case DB_FT_SMALL: return "МАЛОЕ ЦЕЛОЕ"_cp;
    case DB_FT_INT: return "ЦЕЛОЕ"_cp;
    case DB_FT_LONG: return "БОЛЬШОЕ ЦЕЛОЕ"_cp;
    case DB_FT_REAL: return "ВЕЩЕСТВЕННОЕ"_cp;
    case DB_FT_STRING: return "СТРОКОВОЕ"_cp;
    case DB_FT_PICTURE: return "РИСУНОК"_cp;
    case DB_FT_TEXT: return "ТЕКСТ"_cp;
    default: return "ИМЯ"_cp;
  }
}

int type_size(int16_t type) {
  if (type < 0) return -type;
  return type >= DB_FT_STRING ? 4 : type;
}

// ---- Values of a record ------------------------------------------------------------------------
// The link of a sound line record: its previous line (0 at the first line), or -1.
int64_t line_link(RecordRef ref) {
  uint8_t rec[DB_REC_MAX + 1];
  int len = 0;
  if (!copy_record(ref, rec, &len) || len < LINE_HEAD || (rec[0] & 0x0F) != DB_KIND_LINE) return -1;
  return db_get32(rec + 2);
}

int64_t next_line(int64_t ref) { return ref > 0 ? line_link(static_cast<RecordRef>(ref)) : -1; }

// Brent's search for a cycle in the chain from start: the line whose link closes it, or 0.
RecordRef closing_line(RecordRef start) {
  long power = 1, lam = 1;
  int64_t tortoise = start, hare = next_line(start);
  while (hare > 0 && tortoise != hare) {
    if (power == lam) {
      tortoise = hare;
      power *= 2;
      lam = 0;
    }
    hare = next_line(hare);
    lam++;
  }
  if (hare <= 0) return 0;
  // The first line of the cycle: mu links from the start.
  tortoise = hare = start;
  for (long i = 0; i < lam; i++) hare = next_line(hare);
  long mu = 0;
  while (tortoise != hare) {
    tortoise = next_line(tortoise);
    hare = next_line(hare);
    mu++;
  }
  int64_t last = start;
  for (long i = 0; i < mu + lam - 1; i++) last = next_line(last);
  return static_cast<RecordRef>(last);
}

// Checks (and with fix marks and mends) the line chain of a picture or text field at offset
// `at` of the record. Whether the value is sound now.
bool check_text(RecordRef record, int at, RecordRef first, bool fix) {
  RecordRef holder = record;
  int holder_offset = at;
  if (RecordRef closing = closing_line(first)) {
    fix_state.value = closing;
    if (!fix) return false;
    fix_print_check_error(FIX_ERR_TEXT);
    put_ref(closing, 2, 0);
  }
  for (RecordRef r = first; r;) {
    fix_state.value = r;
    int64_t link = line_link(r);
    if (link < 0) {
      if (!fix) return false;
      fix_print_check_error(FIX_ERR_TEXT);
      put_ref(holder, holder_offset, 0);
      return true;
    }
    if (fix) set_mark(r);
    holder = r;
    holder_offset = 2;
    r = static_cast<RecordRef>(link);
  }
  return true;
}

bool check_string(RecordRef record, int at, RecordRef value, bool fix) {
  fix_state.value = value;
  uint8_t rec[DB_REC_MAX + 1];
  int len = 0;
  if (copy_record(value, rec, &len) && len >= 1 && (rec[0] & 0x0F) == DB_KIND_STRING) {
    if (fix) set_mark(value);
    return true;
  }
  if (!fix) return false;
  fix_print_check_error(FIX_ERR_STRING);
  put_ref(record, at, 0);
  return true;
}

void print_verdict_counts() {
  if (C.bad_index.count)
    fix_printf("\n    Обнаружено %d испорченных индексов множеств"_cp, C.bad_index.count);
  if (C.bad_descriptor.count)
    fix_printf("\n    Обнаружено %d множеств с испорченным дескриптором"_cp, C.bad_descriptor.count);
}

}  // namespace

// ---- Lists -------------------------------------------------------------------------------------
void fix_list_add(FixSetList* l, RecordRef set) {
  if (l->count == l->room) {
    int room = l->room ? 2 * l->room : 64;
    auto* items = static_cast<RecordRef*>(dbcom_alloc(static_cast<uint32_t>(sizeof(RecordRef) * room)));
    if (l->count) std::memcpy(items, l->items, sizeof(RecordRef) * static_cast<size_t>(l->count));
    if (l->items) dbcom_free(l->items);
    l->items = items;
    l->room = room;
  }
  l->items[l->count++] = set;
}

void fix_list_remove_at(FixSetList* l, int i) {
  std::memmove(l->items + i, l->items + i + 1, sizeof(RecordRef) * static_cast<size_t>(l->count - i - 1));
  l->count--;
}

bool fix_list_has(const FixSetList* l, RecordRef set) {
  for (int i = 0; i < l->count; i++)
    if (l->items[i] == set) return true;
  return false;
}

void fix_list_clear(FixSetList* l) {
  if (l->items) dbcom_free(l->items);
  *l = FixSetList{};
}

void fix_check_reset() {
  fix_list_clear(&C.sound);
  fix_list_clear(&C.bad_index);
  fix_list_clear(&C.bad_descriptor);
  C.unresolved = 0;
}

// ---- Trees and catalogues ----------------------------------------------------------------------
void fix_check_btree_node(RecordRef node, RecordRef parent, bool mark, long* leaf_entries) {
  TreeShape t{};
  if (parent) {
    // A subtree is checked against its tree's root.
    uint8_t rec[DB_REC_MAX + 1];
    int len = 0;
    RecordRef root = parent;
    for (int depth = 0;; depth++) {
      if (depth > DEPTH_MAX || !copy_record(root, rec, &len)) dberr_raise(FIX_ERR_NO_NODE);
      if (rec[NDX_OFF_FLAGS] & NDX_FLAG_ROOT) break;
      root = db_get32(rec + NDX_OFF_PARENT);
    }
    t.node_size = len;
    t.key_type = static_cast<int8_t>(rec[NDX_OFF_KEY_TYPE]);
    t.data_len = rec[NDX_OFF_DATA_LEN];
  }
  t.levels = parent == 0;
  check_node(node, parent, mark, t, leaf_entries, 0);
  // The last node of every level ends its chain.
  for (int depth = 0; t.levels && depth <= DEPTH_MAX && t.last[depth]; depth++)
    if (t.last_next[depth]) dberr_raise(FIX_ERR_NEIGHBOUR);
}

int fix_check_catalogues(int area, bool mark, bool correct) {
  fix_state.area = area;
  int result = 0;
  if (dberr_catch([&] { check_tree(db_area_get_root(area, 0), mark, nullptr); })) {
    result |= FIX_CAT_SETS;
    if (correct) rebuild_set_catalogue(area);
  }
  if (dberr_catch([&] { check_tree(db_area_get_name_root(area), mark, nullptr); })) {
    result |= FIX_CAT_NAMES;
    if (correct) replace_name_catalogue(area);
  }
  return result;
}

bool fix_find_set_name(RecordRef set, uint8_t* name, int room) { return name_of(set, name, room); }

bool fix_find_main_set_name(RecordRef set, uint8_t* name, int room) {
  return name_of(db_set_parent(set), name, room);
}

bool fix_check_names_against_sets(int area, bool remove) {
  RecordRef names = db_area_get_name_root(area), sets = db_area_get_root(area, 0);
  if (!names || !sets) return true;
  bool none = true;
  each_entry(names, [&](const uint8_t* name, const uint8_t* named, IndexCursor& at, bool& deleted) {
    RecordRef set = db_get32(named);
    bool registered = false;
    each_entry(sets, [&](const uint8_t*, const uint8_t* d, IndexCursor&, bool&) {
      registered = db_get32(d) == set;
      return !registered;
    });
    if (registered) return true;
    none = false;
    if (remove) {
      fix_printf("\n    Исключено из каталога имен незарегистрированное множество %s"_cp, cs(name));
      db_ndx_delete_at(&at);
      deleted = true;
    } else {
      fix_printf("\n??? В каталоге имен есть незарегистрированное множество %s"_cp, cs(name));
    }
    return true;
  });
  return none;
}

// ---- Sets --------------------------------------------------------------------------------------
bool fix_load_set_fields(RecordRef set) {
  SetDescriptor d;
  db_set_read(set, &d);
  for (FixField& f : C.fields) f = FixField{};
  bool fit = true;
  each_entry(d.fields, [&](const uint8_t*, const uint8_t* data, IndexCursor&, bool&) {
    FieldEntry e;
    db_field_entry_read(data, &e);
    int size = db_field_size(e.type);
    if (size <= 0 || e.offset + size > d.record_length - 2) fit = false;
    C.fields[e.number] = FixField{e.type, e.offset, true};
    return true;
  });
  return fit;
}

void fix_print_set_kind(RecordRef set, const SetDescriptor& d) {
  const uint8_t* kind = d.main == set ? "Главное множество"_cp : d.full ? "Порядок"_cp : "Подмножество"_cp;
  fix_printf("\n -> %s с %d полями"_cp, cs(kind), d.field_count);
  fix_print_record_address(",  ключ "_cp, set);
}

void fix_print_set_fields(RecordRef fields) {
  fix_printf("\n    ПОЛЕ%16c НАЗВАНИЕ %10c ТИП      ДЛИНА"_cp, ' ', ' ');
  // By field number: the catalogue is in name order.
  for (int number = 0; number < 256; number++) {
    FieldEntry e;
    uint8_t name[KEY_ROOM];
    if (!db_field_by_number(fields, number, &e, name, sizeof name)) continue;
    fix_printf("\n    %3d  %26s  %14s  %3d байт"_cp, number + 1, cs(name), cs(type_name(e.type)),
               type_size(e.type));
  }
}

void fix_print_set_description(RecordRef set) {
  SetDescriptor d;
  db_set_read(set, &d);
  fix_print_set_kind(set, d);
  int n = d.order_count, an = n < 0 ? -n : n;
  const uint8_t* fields_word = an == 1 ? "поля"_cp : "полей"_cp;
  if (n == 0) fix_printf("\n    Неупорядоченное"_cp);
  else if (n > 0) fix_printf("\n    Упорядочено по слиянию %d %s,"_cp, an, cs(fields_word));
  else fix_printf("\n    Упорядочено по смешению %d %s"_cp, an, cs(fields_word));
  fix_load_set_fields(set);
  uint8_t name[FIX_NAME_MAX];
  if (fix_find_set_name(set, name, sizeof name))
    fix_printf("\n    Зарегистрировано с именем \"%s\""_cp, cs(name));
  else
    fix_printf("\n    Без имени"_cp);
  if (fix_find_main_set_name(set, name, sizeof name)) {
    if (d.main == set) fix_print_set_fields(d.fields);
    else fix_printf("\n    Главное множество имеет имя \"%s\""_cp, cs(name));
  } else {
    fix_printf("\n    Главное можество не зарегистрировано в каталоге имен"_cp);
    RecordRef root = db_area_get_name_root(db_ref_area(d.main));
    for (;;) {
      fix_print_set_fields(d.fields);
      uint8_t answer[MWIN_ANSWER_MAX + 1];
      mwin_prompt_line("Задайте имя главного множества"_cp, answer, sizeof answer);
      uint8_t data[4];
      db_put32(data, d.main);
      IndexCursor at{};
      if (!db_ndx_insert(false, root, answer, data, &at, sizeof data)) break;
      fix_printf("\n??? Имя \"%s\" в каталоге уже есть"_cp, cs(answer));
    }
  }
  if (n != 0) {
    fix_printf("\n    Сортирующие поля :"_cp);
    for (int k = 0; k < an; k++) {
      uint8_t field[KEY_ROOM] = {0};
      IndexCursor c = d.order[k].field;
      db_ndx_read(&c, field, sizeof field, nullptr, 0);
      fix_printf("\n       \"%s\" по %s"_cp, cs(field),
                 d.order[k].ascending ? cs("возрастанию"_cp) : cs("убыванию"_cp));
    }
  }
}

int fix_check_record_body(RecordRef record, int record_length, bool fix) {
  fix_state.record = record;
  uint8_t rec[DB_REC_MAX + 1];
  int len = 0;
  ErrorCode code = dberr_catch([&] {
    const uint8_t* p = db_rec_locate(record, false, fix, &len);
    std::memcpy(rec, p, static_cast<size_t>(len));
  });
  if (code) {
    fix_print_check_error(FIX_ERR_NO_BODY);
    return 0;
  }
  if ((rec[0] & 0x0F) != DB_KIND_DATA || len != record_length) {
    fix_print_check_error(FIX_ERR_BODY);
    return 0;
  }
  if (fix) set_mark(record);
  for (const FixField& f : C.fields) {
    if (!f.present || f.offset + 4 > len - 2) continue;
    int at = 2 + f.offset;
    RecordRef value = db_get32(rec + at);
    if (!value) continue;
    bool sound = true;
    if (f.type == DB_FT_STRING) sound = check_string(record, at, value, fix);
    else if (f.type == DB_FT_PICTURE || f.type == DB_FT_TEXT) sound = check_text(record, at, value, fix);
    // Without fixing, the first bad field ends the walk.
    if (!sound) return 0;
  }
  return 1;
}

int fix_check_set(RecordRef set, bool mark, bool skip_index) {
  fix_state.set = set;
  fix_state.node = 0;
  fix_state.record = 0;
  SetDescriptor d;
  if (dberr_catch([&] { db_set_read(set, &d); })) return FIX_SET_BAD_DESCRIPTOR;
  int main_area = db_ref_area(d.main);
  if (main_area >= DB_AREA_MAX) return FIX_SET_BAD_DESCRIPTOR;
  if (main_area >= db_engine.area_slot_count || db_engine.areas[main_area].handle < 0)
    return FIX_SET_AREA_CLOSED;
  bool is_main = d.main == set;
  int bad = is_main ? FIX_SET_MAIN_FIELDS : FIX_SET_BAD_DESCRIPTOR;
  if (dberr_catch([&] { check_tree(d.fields, mark, nullptr); })) return bad;
  if (d.field_count == 0 || d.record_length > DB_REC_MAX || d.full > 1) return FIX_SET_BAD_DESCRIPTOR;
  bool fit = false;
  if (dberr_catch([&] { fit = fix_load_set_fields(set); }) || !fit) return bad;
  if (mark) set_mark(set);
  else fix_print_set_description(set);
  if (skip_index) return FIX_SET_BAD_INDEX;
  if (!d.members) {
    fix_state.node = 0;
    if (!mark) fix_print_check_error(FIX_ERR_INDEX);
    return FIX_SET_BAD_INDEX;
  }
  ErrorCode code = dberr_catch([&] {
    long entries = 0, walked = 0;
    check_tree(d.members, mark, &entries);
    each_entry(d.members, [&](const uint8_t*, const uint8_t* data, IndexCursor& at, bool& deleted) {
      RecordRef record = db_get32(data);
      // More entries than the leaves hold: the leaf chain runs in a circle.
      if (++walked > entries) dberr_raise(FIX_ERR_NODE_HEADER);
      fix_poll_break();
      fix_state.node = at.node;
      if (fix_check_record_body(record, d.record_length, mark) || !mark) return true;
      db_ndx_delete_at(&at);
      deleted = true;
      return true;
    });
  });
  if (code) {
    fix_print_check_error(FIX_ERR_INDEX);
    return FIX_SET_BAD_INDEX;
  }
  return FIX_SET_SOUND;
}

int fix_check_all_sets() {
  fix_check_reset();
  for (uint8_t a = db_area_next_open(0xFF); a != 0xFF; a = db_area_next_open(a)) {
    fix_state.area = a;
    fix_printf("\n    Проверяются множества из области с кодом %d..."_cp, a);
    RecordRef root = db_area_get_root(a, 0);
    uint8_t key[KEY_ROOM] = {0}, data[4];
    IndexCursor c{};
    db_ndx_search(NDX_SEEK_END, root, key, sizeof key, data, &c, sizeof data);
    while (db_ndx_prev(&c, key, sizeof key, data, sizeof data)) {
      fix_poll_break();
      RecordRef set = db_get32(data);
      // A set named twice in a catalogue is judged once.
      if (fix_list_has(&C.sound, set) || fix_list_has(&C.bad_index, set) ||
          fix_list_has(&C.bad_descriptor, set))
        continue;
      switch (fix_check_set(set, false, false)) {
        case FIX_SET_SOUND:
          fix_printf("\n    Множество имеет корректную структуру"_cp);
          fix_list_add(&C.sound, set);
          break;
        case FIX_SET_BAD_INDEX:
          fix_printf("\n??? Плохой индекс множества"_cp);
          fix_list_add(&C.bad_index, set);
          break;
        case FIX_SET_BAD_DESCRIPTOR:
          fix_printf("\n??? Плохой дескриптор множества"_cp);
          fix_list_add(&C.bad_descriptor, set);
          break;
        case FIX_SET_MAIN_FIELDS:
          fix_printf("\n??? Плохой дескриптор множества"_cp);
          fix_print_record_address("\n??? Испорчен каталог полей главного множества"_cp, set);
          fix_printf(": его запись в каталоге множеств сохраняется"_cp);
          C.unresolved++;
          break;
        default:
          fix_printf("\n??? Не открыта область с главным множеством"_cp);
          fix_printf("\n    процесс тестирования остановлен"_cp);
          return 0;
      }
    }
  }
  print_verdict_counts();
  return 1;
}

void fix_menu_structural_check() {
  // The first letter is a Latin C, as the program always printed it.
  fix_printf("\n*** Cтруктурная проверка базы"_cp);
  ErrorCode code = dberr_catch([] {
    fix_check_all_sets();
    db_flush_all();  // names given to main sets reach the disk now
  });
  if (code) fix_printf("\n??? ОШИБКА: попробуйте вначале скорректировать структу области"_cp);
}
