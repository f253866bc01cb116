// A sample database built through the engine, for the repair tests and the area tool: one
// record type (НОМЕР integer, ИМЯ string, ТЕКСТ text), its main set ЛЮДИ ordered by НОМЕР, the
// ordering ПО_ИМЕНИ (by ИМЯ, descending) and the subset ВЫБОРКА (every third record, by
// НОМЕР), all named in the name catalogue; and a canonical listing of what the sets hold.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "db/vm_set.h"
#include "kernel/er.h"
#include "platform/pf_cp866.h"

namespace area_fixture {

inline const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Body: НОМЕР at 0 (2 bytes), ИМЯ at 2 (string reference), ТЕКСТ at 6 (last line reference).
inline constexpr int BODY = 10;
inline constexpr int RECORD_LENGTH = BODY + 2;

struct People {
  int area;
  RecordRef fields, main, by_name, subset;
};

inline RecordRef record_with(int area, uint8_t kind, const uint8_t* head, int head_len, const uint8_t* text) {
  int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
  uint8_t* p = nullptr;
  int rounded = 0;
  RecordRef r = db_rec_alloc(area, 1 + head_len + n + 1, false, &p, &rounded);
  p[0] = kind;
  if (head_len) std::memcpy(p + 1, head, static_cast<size_t>(head_len));
  std::memcpy(p + 1 + head_len, text, static_cast<size_t>(n + 1));
  return r;
}

inline RecordRef string_value(int area, const uint8_t* s) { return record_with(area, DB_KIND_STRING, nullptr, 0, s); }

// A chain of text lines; the reference of its last line.
inline RecordRef text_value(int area, const uint8_t* const* lines, int count) {
  RecordRef prev = 0;
  for (int i = 0; i < count; i++) {
    uint8_t head[5] = {0};
    db_put32(head + 1, prev);
    prev = record_with(area, DB_KIND_LINE, head, 5, lines[i]);
  }
  return prev;
}

inline void name_set(int area, const uint8_t* name, RecordRef set) {
  uint8_t data[4];
  db_put32(data, set);
  IndexCursor at{};
  db_ndx_insert(false, db_area_get_name_root(area), name, data, &at, sizeof data);
}

inline RecordRef find_set(int area, const uint8_t* name) {
  uint8_t key[DB_BLOCK_SIZE] = {0}, data[4];
  std::strcpy(reinterpret_cast<char*>(key), reinterpret_cast<const char*>(name));
  IndexCursor at{};
  if (!db_ndx_search(NDX_SEEK_KEY, db_area_get_name_root(area), key, sizeof key, data, &at, sizeof data))
    return 0;
  return db_get32(data);
}

inline OrderField order_on(RecordRef fields, const uint8_t* name, bool ascending) {
  OrderField f{};
  db_field_find(fields, name, nullptr, &f.field);
  f.ascending = ascending ? 1 : 0;
  return f;
}

inline People make_people(int area) {
  People p{area, 0, 0, 0, 0};
  p.fields = db_ndx_create(area, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, DB_CATALOGUE_NODE);
  const uint8_t* names[3] = {"НОМЕР"_cp, "ИМЯ"_cp, "ТЕКСТ"_cp};
  int16_t types[3] = {DB_FT_INT, DB_FT_STRING, DB_FT_TEXT};
  uint16_t offsets[3] = {0, 2, 6};
  for (int i = 0; i < 3; i++) {
    FieldEntry e{};
    e.type = types[i];
    e.offset = offsets[i];
    e.number = static_cast<uint8_t>(i);
    uint8_t data[DB_FIELD_ENTRY_SIZE];
    db_field_entry_write(data, e);
    IndexCursor at{};
    db_ndx_insert(false, p.fields, names[i], data, &at, sizeof data);
  }
  OrderField by_number = order_on(p.fields, "НОМЕР"_cp, true);
  OrderField by_name = order_on(p.fields, "ИМЯ"_cp, false);
  p.main = db_set_create_main(area, p.fields, 1, &by_number);
  p.by_name = db_set_find_or_create_order(true, p.main, area, 1, &by_name);
  p.subset = db_set_create_subset(p.main, area, 1, &by_number);
  name_set(area, "ЛЮДИ"_cp, p.main);
  name_set(area, "ПО_ИМЕНИ"_cp, p.by_name);
  name_set(area, "ВЫБОРКА"_cp, p.subset);
  return p;
}

inline People open_people(int area) {
  People p{area, 0, find_set(area, "ЛЮДИ"_cp), find_set(area, "ПО_ИМЕНИ"_cp), find_set(area, "ВЫБОРКА"_cp)};
  SetDescriptor d;
  db_set_read(p.main, &d);
  p.fields = d.fields;
  return p;
}

// Record n: ИМЯ "Имя<n>" (every seventh record without one), a two-line ТЕКСТ for every fifth.
inline RecordRef add_person(const People& p, int n) {
  uint8_t body[BODY] = {0};
  db_put16(body, static_cast<uint16_t>(n));
  if (n % 7 != 0) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", reinterpret_cast<const char*>("Имя"_cp), n);
    db_put32(body + 2, string_value(p.area, u(name)));
  }
  if (n % 5 == 0) {
    char l1[32], l2[32];
    std::snprintf(l1, sizeof l1, "line one of %d", n);
    std::snprintf(l2, sizeof l2, "line two of %d", n);
    const uint8_t* lines[2] = {u(l1), u(l2)};
    db_put32(body + 6, text_value(p.area, lines, 2));
  }
  SetCursor c{};
  db_setcur_init(p.main, &c);
  RecordRef r = db_rec_create(&c, body);
  if (n % 3 == 0) {
    SetCursor s{};
    db_setcur_init(p.subset, &s);
    db_set_add_member(nullptr, true, &s, r, false);
  }
  return r;
}

// One record as text: "НОМЕР ИМЯ [line|line]".
inline std::string describe(RecordRef r) {
  int length = 0;
  uint8_t rec[DB_BLOCK_SIZE];
  const uint8_t* p = db_rec_locate(r, false, false, &length);
  std::memcpy(rec, p, static_cast<size_t>(length));
  std::string out = std::to_string(static_cast<int16_t>(db_get16(rec + 2)));
  RecordRef name = db_get32(rec + 4), text = db_get32(rec + 8);
  out += ' ';
  if (name) {
    const uint8_t* s = db_rec_locate(name, false, false, &length);
    out += cp866_to_utf8(s + 1);
  }
  std::string lines;
  for (int guard = 0; text && guard < 1000; guard++) {
    const uint8_t* s = db_rec_locate(text, false, false, &length);
    lines = cp866_to_utf8(s + 6) + (lines.empty() ? "" : "|") + lines;
    text = db_get32(s + 2);
  }
  if (!lines.empty()) out += " [" + lines + "]";
  return out;
}

// Every member of a set in its order, one record per line, after a heading "NAME count".
inline std::string list_set(RecordRef set, const char* name) {
  std::string body;
  int count = 0;
  SetCursor c{};
  db_setcur_init(set, &c);
  for (RecordRef r = db_setcur_current(&c); r;) {
    body += describe(r) + "\n";
    count++;
    if (!db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr)) break;
    r = db_setcur_current(&c);
  }
  return std::string(name) + " " + std::to_string(count) + "\n" + body;
}

inline std::string list_people(int area) {
  People p = open_people(area);
  return list_set(p.main, "ЛЮДИ") + list_set(p.by_name, "ПО_ИМЕНИ") + list_set(p.subset, "ВЫБОРКА");
}

}  // namespace area_fixture
