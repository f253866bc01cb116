// Record types, sets and members over the block and index layers: the name and set catalogues
// of an area, set descriptors, data records kept in step with every set of their type, order
// keys, set cursors with restrictions and filters, membership. Called by the database formula
// operations, the value stack (through ctrl_hooks) and the repair utility.
//
// NameCatalogue: index, key type -15 (set name), data 4 (descriptor), node 202; its root is the
//   AreaHeader's name root.
// SetCatalogue: index, key 6 bytes, data 4, node 202; root slot 0 of the AreaHeader.
//   key  0  4  main set RecordRef (little-endian, as stored)
//        4  2  field number of the set's first order field, 0xFFFF when unordered
//   data 0  4  RecordRef of the descriptor
// Field catalogue: index, key type -15 (field name), data 16, FieldCatalogueEntry:
//   0   2  field type (signed: -n name of n characters)
//   2   2  offset of the field in the body
//   4   1  field number (0, 1, ... in creation order)
//   5   7  display attributes of the defining frame cell
//   12  4  0
// SetDescriptor (kind 8, 28 + 12 x |n| bytes):
//   0   1  kind 8
//   1   1  full: 1 every record of the type, 0 explicit membership
//   2   4  root of the member index
//   6   4  main set (the descriptor itself for a main set)
//   10  4  root of the field catalogue
//   14  10 frame layout attributes
//   24  2  record length: 2 + body size
//   26  1  number of fields
//   27  1  order count n (signed): > 0 compound key, 0 unordered, < 0 each field on its own
//   28  12 per order field: IndexCursor on the field's catalogue entry (node 4, node size 2,
//          key type 1, data length 1, position 2), ascending flag 2 (0 descending)
// Member index: data 4 (the record), node 1016; key type n > 0 the sum of the fields' key
//   lengths, n = 0 a list (0), n < 0 -15 when the first order field is a string or a name,
//   else its size.
// DataRecord (kind 9): 0 kind, 1 unused, 2.. body (every field at its catalogue offset).
// StringValueRecord (kind 10): 0 kind, 1.. NUL-terminated string.
// TextLineRecord (kind 11): 0 kind, 1 indent, 2 RecordRef of the previous line (0 first),
//   6.. NUL-terminated line.
// OrderKey part of a field: 1 the byte; 2, 4 sign bit flipped, most significant byte first;
//   8 the double's bits most significant first, sign set when clear, else all inverted unless
//   the top 16 bits are 0x8000; 9 in a compound key 20 characters upper-cased NUL padded,
//   single the string upper-cased with its NUL; -n n characters upper-cased NUL padded.
//   Descending: every byte of the part inverted (a single string keeps its NUL).
#include "db/vm_set.h"

#include <cstring>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/vs_ctrl.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"

DbSetContext db_set_ctx;

namespace {

const char* const MODULE = "VM_SET";
DbEngine& E = db_engine;
DbSetContext& S = db_set_ctx;

// Keys read out of an index may be as long as an entry allowed by the node capacity, which
// is more than the keys this module builds.
constexpr int KEY_ROOM = DB_BLOCK_SIZE;
constexpr int BODY_ROOM = DB_BLOCK_SIZE;
constexpr int STRING_COMPARE = 255;

int check(bool condition, int number) { return E.check(condition, MODULE, number); }
// A check after which the code must not go on when it fails, whatever the check routine does.
bool checked(bool condition, int number) {
  check(condition, number);
  return condition;
}

// ---- Index access ----------------------------------------------------------------------------
enum { SEARCH_KEY = 0, SEARCH_FIRST = 1, SEARCH_END = 2, SEARCH_AFTER = 4 };

int key_compare(const uint8_t* a, const uint8_t* b, int key_type) {
  return db_ndx_key_compare(key_type, a, b);
}

// Key buffers of this module hold KEY_ROOM bytes; data buffers are arrays whose size the index
// is told, so a damaged data length in a file raises its error before anything is copied.
template <size_t N>
int ndx_search(int mode, RecordRef root, uint8_t* key, uint8_t (&data)[N], IndexCursor* at) {
  return db_ndx_search(mode, root, key, KEY_ROOM, data, at, static_cast<int>(N));
}
template <size_t N>
int ndx_next(IndexCursor* at, uint8_t* key, uint8_t (&data)[N]) {
  return db_ndx_next(at, key, KEY_ROOM, data, static_cast<int>(N));
}
template <size_t N>
int ndx_prev(IndexCursor* at, uint8_t* key, uint8_t (&data)[N]) {
  return db_ndx_prev(at, key, KEY_ROOM, data, static_cast<int>(N));
}
template <size_t N>
int ndx_read(const IndexCursor* at, uint8_t* key, uint8_t (&data)[N]) {
  return db_ndx_read(at, key, KEY_ROOM, data, static_cast<int>(N));
}

// Visits the entries of a field catalogue in name order until the visitor returns true.
template <class F>
void each_field(RecordRef catalogue, F&& visit) {
  uint8_t key[KEY_ROOM], data[DB_FIELD_ENTRY_SIZE];
  IndexCursor c{};
  for (int ok = ndx_search(SEARCH_FIRST, catalogue, key, data, &c); ok;
       ok = ndx_next(&c, key, data)) {
    FieldEntry e;
    db_field_entry_read(data, &e);
    if (visit(key, e)) return;
  }
}

// Bytes of a key of this key type (string keys up to and with their terminator).
int key_bytes(const uint8_t* key, int key_type) {
  if (key_type >= 0) return key_type;
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(key))) + 1;
}

// ---- Small helpers -----------------------------------------------------------------------------
int str_len(const uint8_t* s) { return static_cast<int>(std::strlen(reinterpret_cast<const char*>(s))); }

uint8_t* heap_copy(const uint8_t* p, int n) {
  auto* q = static_cast<uint8_t*>(E.alloc(static_cast<uint32_t>(n > 0 ? n : 1)));
  if (n > 0) std::memcpy(q, p, n);
  return q;
}

void heap_free(uint8_t*& p) {
  if (p) E.free(p);
  p = nullptr;
}

// A record's bytes copied out (the block may be reused by the next fetch); its length.
int record_copy(RecordRef ref, uint8_t* out) {
  int length = 0;
  const uint8_t* p = db_rec_locate(ref, false, false, &length);
  if (length > BODY_ROOM) length = BODY_ROOM;
  std::memcpy(out, p, length);
  return length;
}

// The text of a string value record, NUL-terminated within room; empty for reference 0.
void string_of(RecordRef ref, uint8_t* out, int room) {
  out[0] = 0;
  if (!ref) return;
  int length = 0;
  const uint8_t* p = db_rec_locate(ref, false, false, &length);
  err_require(length >= 1 && (p[0] & 0x0F) == DB_KIND_STRING, 41987);
  int n = 0;
  while (n < length - 1 && n < room - 1 && p[1 + n]) n++;
  std::memcpy(out, p + 1, n);
  out[n] = 0;
}

int64_t signed_of(int16_t type, const uint8_t* p) {
  switch (type) {
    case DB_FT_SMALL: return static_cast<int8_t>(p[0]);
    case DB_FT_INT: return static_cast<int16_t>(db_get16(p));
    default: return static_cast<int32_t>(db_get32(p));
  }
}

double real_of(const uint8_t* p) {
  double x;
  std::memcpy(&x, p, 8);  // stored little-endian, as the machine keeps doubles
  return x;
}

}  // namespace

// ---- Field types -------------------------------------------------------------------------------
int db_field_size(int16_t type) {
  if (type < 0) return -type;
  switch (type) {
    case DB_FT_SMALL: return 1;
    case DB_FT_INT: return 2;
    case DB_FT_LONG: return 4;
    case DB_FT_REAL: return 8;
    case DB_FT_STRING: case DB_FT_PICTURE: case DB_FT_TEXT: return 4;
    default: return 0;
  }
}

int db_field_key_length(int16_t type) {
  if (type == DB_FT_STRING) return DB_COMPOUND_STRING;
  return db_field_size(type);
}

bool db_field_is_empty(int16_t type, const uint8_t* f) {
  if (type < 0) return f[0] == 0;
  switch (type) {
    case DB_FT_SMALL: return f[0] == 0x80;
    case DB_FT_INT: return db_get16(f) == 0x8000;
    case DB_FT_LONG: return db_get32(f) == 0x80000000u;
    case DB_FT_REAL: {
      static const uint8_t empty[8] = {0x00, 0x80, 0, 0, 0, 0, 0, 0};
      return std::memcmp(f, empty, 8) == 0;
    }
    default: return db_get32(f) == 0;
  }
}

void db_field_entry_read(const uint8_t* p, FieldEntry* e) {
  e->type = static_cast<int16_t>(db_get16(p));
  e->offset = db_get16(p + 2);
  e->number = p[4];
  std::memcpy(e->attrs, p + 5, 7);
}

void db_field_entry_write(uint8_t* p, const FieldEntry& e) {
  db_put16(p, static_cast<uint16_t>(e.type));
  db_put16(p + 2, e.offset);
  p[4] = e.number;
  std::memcpy(p + 5, e.attrs, 7);
  std::memset(p + 12, 0, 4);
}

int db_field_find(RecordRef catalogue, const uint8_t* name, FieldEntry* e, IndexCursor* at) {
  uint8_t key[KEY_ROOM];
  int n = str_len(name);
  if (n >= DB_KEY_BUFFER) return 0;  // no field name is that long
  std::memcpy(key, name, n + 1);
  uint8_t data[DB_FIELD_ENTRY_SIZE];
  IndexCursor c{};
  if (!ndx_search(SEARCH_KEY, catalogue, key, data, &c)) return 0;
  if (e) db_field_entry_read(data, e);
  if (at) *at = c;
  return 1;
}

int db_field_by_number(RecordRef catalogue, int number, FieldEntry* e, uint8_t* name, int room) {
  int found = 0;
  each_field(catalogue, [&](const uint8_t* key, const FieldEntry& f) {
    if (f.number != number) return false;
    if (e) *e = f;
    if (name && room > 0) {
      int n = str_len(key);
      if (n > room - 1) n = room - 1;
      std::memcpy(name, key, n);
      name[n] = 0;
    }
    found = 1;
    return true;
  });
  return found;
}

void db_order_field_read(const uint8_t* p, OrderField* f) {
  db_ndx_cursor_get(p, &f->field);
  f->ascending = db_get16(p + 10);
}

void db_order_field_write(uint8_t* p, const OrderField& f) {
  db_ndx_cursor_put(p, f.field);
  db_put16(p + 10, f.ascending);
}

// ---- Descriptors -------------------------------------------------------------------------------
void db_set_read(RecordRef set, SetDescriptor* d, int place) {
  uint8_t r[BODY_ROOM];
  int length = record_copy(set, r);
  ErrorCode bad = place * 100 + 87;
  err_require(length >= DB_DESCRIPTOR_HEAD && (r[0] & 0x0F) == DB_KIND_DESCRIPTOR, bad);
  d->full = r[1];
  d->members = db_get32(r + 2);
  d->main = db_get32(r + 6);
  d->fields = db_get32(r + 10);
  std::memcpy(d->layout, r + 14, 10);
  d->record_length = db_get16(r + 24);
  d->field_count = r[26];
  d->order_count = static_cast<int8_t>(r[27]);
  int n = d->order_count < 0 ? -d->order_count : d->order_count;
  err_require(n <= DB_ORDER_MAX && length >= DB_DESCRIPTOR_HEAD + DB_ORDER_ENTRY_SIZE * n, bad);
  err_require(d->record_length >= 2 && d->record_length <= DB_REC_MAX + 1, bad);
  for (int k = 0; k < n; k++) db_order_field_read(r + DB_DESCRIPTOR_HEAD + DB_ORDER_ENTRY_SIZE * k, &d->order[k]);
}

namespace {

int order_abs(int n) { return n < 0 ? -n : n; }

void order_entry_of(const OrderField& f, FieldEntry* e) {
  uint8_t data[DB_FIELD_ENTRY_SIZE];
  IndexCursor c = f.field;
  err_require(ndx_read(&c, nullptr, data) != 0, 41987);
  db_field_entry_read(data, e);
}

}  // namespace

void db_set_order_entry(const SetDescriptor& d, int k, FieldEntry* e) { order_entry_of(d.order[k], e); }

int db_set_member_key_type(int n, const OrderField* order) {
  if (n == 0) return 0;
  FieldEntry e;
  if (n < 0) {
    order_entry_of(order[0], &e);
    check(e.type < 10, 70);
    if (e.type == DB_FT_STRING || e.type < 0) return DB_NAME_KEY_TYPE;
    return db_field_size(e.type);
  }
  int sum = 0;
  for (int k = 0; k < n; k++) {
    order_entry_of(order[k], &e);
    check(e.type < 10, 60);
    sum += db_field_key_length(e.type);
  }
  return sum;
}

RecordRef db_set_parent(RecordRef set) {
  SetDescriptor d;
  db_set_read(set, &d);
  return d.main;
}

// ---- Areas ----------------------------------------------------------------------------------
void db_area_create(int area, const uint8_t* name, const uint8_t* password) {
  db_area_create_file(area, name, password);
  db_area_set_kind(area, 1);
  db_area_set_root(area, 0, db_ndx_create(area, DB_SET_CATALOGUE_KEY, 4, DB_CATALOGUE_NODE));
  db_area_set_name_root(area, db_ndx_create(area, DB_NAME_KEY_TYPE, 4, DB_CATALOGUE_NODE));
}

int db_area_probe(const uint8_t* name) {
  int h = pf_open(reinterpret_cast<const char*>(name), PF_O_READ | PF_SHARE_DENY_NONE);
  if (h < 0) return -1;
  uint8_t first = 0xFF, head[DB_HEADER_SIZE];
  bool ok = pf_read(h, &first, 1) == 1 && first == 0 &&
            pf_seek(h, DB_HEADER_OFFSET, SEEK_SET) == DB_HEADER_OFFSET &&
            pf_read(h, head, DB_HEADER_SIZE) == DB_HEADER_SIZE;
  pf_close(h);
  if (!ok) return -2;
  AreaHeader a;
  db_header_read(head, &a);
  int code = db_ref_area(a.name_root);
  if (code >= 0x80 || (a.magic != DB_MAGIC_PLAIN && a.magic != DB_MAGIC_PASSWORD) || a.kind != 1)
    return -2;
  return code;
}

// ---- Sets of a main set ----------------------------------------------------------------------
namespace {

void catalogue_key(uint8_t* key, RecordRef main, uint16_t field) {
  db_put32(key, main);
  db_put16(key + 4, field);
}

// The descriptor at the cursor when its entry belongs to the main set, else 0.
RecordRef entry_of_main(IndexCursor* at, RecordRef main) {
  uint8_t key[KEY_ROOM], data[4];
  if (!ndx_read(at, key, data)) return 0;
  return db_get32(key) == main ? db_get32(data) : 0;
}

// From the first entry of the main set in this area or a later one.
RecordRef first_from_area(int from, RecordRef main, IndexCursor* at) {
  for (uint8_t a = db_area_next_open(from == 0 ? 0xFF : static_cast<uint8_t>(from - 1));
       a != 0xFF; a = db_area_next_open(a)) {
    RecordRef root = db_area_get_root(a, 0);
    if (!root) continue;
    uint8_t key[KEY_ROOM], data[4];
    catalogue_key(key, main, 0);
    ndx_search(SEARCH_KEY, root, key, data, at);
    RecordRef d = entry_of_main(at, main);
    if (d) return d;
  }
  return 0;
}

}  // namespace

RecordRef db_set_first_of_main(RecordRef main, IndexCursor* at) { return first_from_area(0, main, at); }

RecordRef db_set_next_of_main(RecordRef main, IndexCursor* at) {
  int area = db_ref_area(at->node);
  uint8_t key[KEY_ROOM], data[4];
  if (ndx_next(at, key, data) && db_get32(key) == main) return db_get32(data);
  return area + 1 < DB_AREA_MAX ? first_from_area(area + 1, main, at) : 0;
}

// ---- Record length ---------------------------------------------------------------------------
int db_set_record_length(RecordRef fields, int* field_count) {
  int sum = 0, count = 0;
  each_field(fields, [&](const uint8_t*, const FieldEntry& e) {
    int size = db_field_size(e.type);
    check(size > 0, 150);
    sum += size;
    count++;
    return false;
  });
  if (field_count) *field_count = count;
  return (2 + sum + 1) & ~1;
}

// ---- Creating sets -----------------------------------------------------------------------------
RecordRef db_set_create_descriptor(bool full, int area, RecordRef main, RecordRef fields,
                                   int n, const OrderField* order) {
  uint8_t layout[10] = {0};
  uint16_t record_length = 0;
  uint8_t field_count = 0;
  if (main) {
    check(fields == 0, 30);
    err_require(!full || n != 0, 40888);
    SetDescriptor m;
    db_set_read(main, &m);
    main = m.main;
    fields = m.fields;
    record_length = m.record_length;
    field_count = m.field_count;
    std::memcpy(layout, m.layout, 10);
  } else {
    check(fields != 0, 40);
    check(full, 50);
    int count = 0;
    record_length = static_cast<uint16_t>(db_set_record_length(fields, &count));
    field_count = static_cast<uint8_t>(count);
  }
  RecordRef catalogue = db_area_get_root(area, 0);
  err_require(catalogue != 0, 40889);
  uint16_t first_field = 0xFFFF;
  if (n != 0) {
    FieldEntry e;
    order_entry_of(order[0], &e);
    first_field = e.number;
  }
  int key_type = db_set_member_key_type(n, order);
  RecordRef members = db_ndx_create(area, key_type, 4, DB_MEMBER_NODE);
  RecordRef desc = 0;
  ErrorCode code = err_catch([&] {
    int length = DB_DESCRIPTOR_HEAD + DB_ORDER_ENTRY_SIZE * order_abs(n);
    err_require(length <= DB_REC_MAX + 1, 40981);
    uint8_t* p = nullptr;
    int rounded = 0;
    desc = db_rec_alloc(area, length, false, &p, &rounded);
    p[0] = DB_KIND_DESCRIPTOR;
    p[1] = full ? 1 : 0;
    db_put32(p + 2, members);
    db_put32(p + 6, main ? main : desc);
    db_put32(p + 10, fields);
    std::memcpy(p + 14, layout, 10);
    db_put16(p + 24, record_length);
    p[26] = field_count;
    p[27] = static_cast<uint8_t>(static_cast<int8_t>(n));
    for (int k = 0; k < order_abs(n); k++)
      db_order_field_write(p + DB_DESCRIPTOR_HEAD + DB_ORDER_ENTRY_SIZE * k, order[k]);
    uint8_t key[KEY_ROOM], data[4];
    catalogue_key(key, main ? main : desc, first_field);
    db_put32(data, desc);
    IndexCursor c{};
    db_ndx_insert(true, catalogue, key, data, &c, static_cast<int>(sizeof data));
  });
  if (code) {
    // The index (and a descriptor without its catalogue entry) must not be left behind.
    err_catch([&] {
      db_ndx_destroy(members);
      if (desc) db_rec_delete(desc);
    });
    err_raise(code);
  }
  return desc;
}

RecordRef db_set_create_main(int area, RecordRef fields, int n, const OrderField* order) {
  check(db_ref_area(fields) == area, 20);
  return db_set_create_descriptor(true, area, 0, fields, n, order);
}

RecordRef db_set_create_subset(RecordRef set, int area, int n, const OrderField* order) {
  return db_set_create_descriptor(false, area, set, 0, n, order);
}

namespace {

bool same_order(const SetDescriptor& d, int n, const OrderField* order) {
  if (d.order_count != n) return false;
  for (int k = 0; k < order_abs(n); k++) {
    uint8_t a[DB_ORDER_ENTRY_SIZE], b[DB_ORDER_ENTRY_SIZE];
    db_order_field_write(a, d.order[k]);
    db_order_field_write(b, order[k]);
    if (std::memcmp(a, b, DB_ORDER_ENTRY_SIZE) != 0) return false;
  }
  return true;
}

}  // namespace

RecordRef db_set_find_or_create_order(bool create, RecordRef set, int area, int n,
                                      const OrderField* order) {
  RecordRef main = db_set_parent(set);
  IndexCursor at{};
  for (RecordRef s = db_set_first_of_main(main, &at); s; s = db_set_next_of_main(main, &at)) {
    SetDescriptor d;
    db_set_read(s, &d);
    if (d.full && same_order(d, n, order)) return s;
  }
  if (!create) return 0;
  RecordRef made = db_set_create_descriptor(false, area, main, 0, n, order);
  SetCursor from{};
  db_setcur_init(main, &from);
  db_set_copy_members(made, &from);
  int length = 0;
  uint8_t* p = db_rec_locate(made, false, true, &length);
  p[1] = 1;
  return made;
}

// ---- Order keys --------------------------------------------------------------------------------
uint8_t db_collate_upper(uint8_t ch) { return cp866_to_upper[ch]; }

int db_collate_compare(const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i++) {
    int ca = db_collate_upper(a[i]), cb = db_collate_upper(b[i]);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

int db_order_key_encode(int16_t type, const uint8_t* value, bool ascending, bool single,
                        uint8_t* out, int room) {
  if (type == DB_FT_STRING && single) {
    int len = str_len(value);
    // Checked before anything is copied: the key must fit the buffer it is built in.
    err_require(len + 1 <= room, 41986);
    for (int i = 0; i < len; i++) {
      uint8_t ch = db_collate_upper(value[i]);
      out[i] = ascending ? ch : static_cast<uint8_t>(~ch);
    }
    out[len] = 0;  // the terminator stays a terminator in either direction
    return len + 1;
  }
  int n = db_field_key_length(type);
  if (!checked(n > 0 && type < DB_FT_PICTURE, 140)) return 0;
  err_require(n <= room, 41986);
  switch (type) {
    case DB_FT_SMALL:
      out[0] = value[0];  // unsigned order of the byte, negative values after positive ones
      break;
    case DB_FT_INT: {
      uint16_t v = static_cast<uint16_t>(db_get16(value) ^ 0x8000u);
      out[0] = static_cast<uint8_t>(v >> 8);
      out[1] = static_cast<uint8_t>(v);
      break;
    }
    case DB_FT_LONG: {
      uint32_t v = db_get32(value) ^ 0x80000000u;
      for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
      break;
    }
    case DB_FT_REAL: {
      uint64_t bits = 0;
      for (int i = 7; i >= 0; i--) bits = bits << 8 | value[i];
      if (!(bits >> 63)) {
        bits |= uint64_t{1} << 63;
      } else if ((bits >> 48) != 0x8000u) {
        bits = ~bits;
      }
      for (int i = 0; i < 8; i++) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
      break;
    }
    default: {  // a string in a compound key, or a name: characters up to n, NUL padded
      int i = 0;
      for (; i < n && value[i]; i++) out[i] = db_collate_upper(value[i]);
      for (; i < n; i++) out[i] = 0;
      break;
    }
  }
  if (!ascending)
    for (int i = 0; i < n; i++) out[i] = static_cast<uint8_t>(~out[i]);
  return n;
}

namespace {

// The field of a body, checked against the record length of its set.
const uint8_t* field_in(const SetDescriptor& d, const FieldEntry& e, const uint8_t* body) {
  int size = db_field_size(e.type);
  err_require(size > 0 && e.offset + size <= d.record_length - 2, 41987);
  return body + e.offset;
}

// The key value of a field: the field bytes, or for a string its text read into room.
const uint8_t* value_of(const SetDescriptor& d, const FieldEntry& e, const uint8_t* body,
                        uint8_t* text, int room) {
  const uint8_t* f = field_in(d, e, body);
  if (e.type != DB_FT_STRING) return f;
  string_of(db_get32(f), text, room);
  return text;
}

}  // namespace

int db_order_key_compound(const SetDescriptor& d, const uint8_t* body, uint8_t* key) {
  std::memset(key, 0, DB_KEY_BUFFER);
  int at = 0;
  for (int k = 0; k < d.order_count; k++) {
    FieldEntry e;
    order_entry_of(d.order[k], &e);
    check(e.type < 10, 160);
    uint8_t text[DB_COMPOUND_STRING + 1];
    const uint8_t* v = value_of(d, e, body, text, sizeof text);
    at += db_order_key_encode(e.type, v, d.order[k].ascending != 0, false, key + at,
                              DB_KEY_BUFFER - at);
  }
  return at;
}

int db_order_key_field(const SetDescriptor& d, int k, const uint8_t* body, uint8_t* key) {
  FieldEntry e;
  order_entry_of(d.order[k], &e);
  check(e.type < 10, 170);
  const uint8_t* f = field_in(d, e, body);
  if (db_field_is_empty(e.type, f)) return -1;
  std::memset(key, 0, DB_KEY_BUFFER);
  bool ascending = d.order[k].ascending != 0;
  if (e.type != DB_FT_STRING) return db_order_key_encode(e.type, f, ascending, false, key, DB_KEY_BUFFER);
  uint8_t text[KEY_ROOM];
  string_of(db_get32(f), text, sizeof text);
  if (!text[0]) return -1;
  // In an index of fixed keys (its first order field is a number) only the key type's bytes
  // of a string are kept, so a long string is cut rather than refused.
  if (db_set_member_key_type(d.order_count, d.order) >= 0) text[DB_KEY_BUFFER - 1] = 0;
  return db_order_key_encode(e.type, text, ascending, true, key, DB_KEY_BUFFER);
}

// ---- Set cursors -----------------------------------------------------------------------------
namespace {

int member_key_type(const SetDescriptor& d) { return db_set_member_key_type(d.order_count, d.order); }

bool cursor_valid(SetCursor* c) { return c->position.node != 0 && db_ndx_cursor_valid(&c->position); }

// Search in the member index with a copy of the key (the search writes the key found).
int search_members(int mode, RecordRef root, const uint8_t* key, int key_type, IndexCursor* at) {
  uint8_t k[KEY_ROOM] = {0}, data[4];
  if (key) std::memcpy(k, key, key_bytes(key, key_type));
  return ndx_search(mode, root, k, data, at);
}

uint8_t* key_copy(const uint8_t* key, int key_type) { return heap_copy(key, key_bytes(key, key_type)); }

}  // namespace

namespace {

// Places the cursor by its bound, or at the index's end without one.
void position_by(SetCursor* c, const uint8_t* bound, int with_bound, int without) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  if (bound)
    search_members(with_bound, d.members, bound, member_key_type(d), &c->position);
  else
    search_members(without, d.members, nullptr, 0, &c->position);
}

}  // namespace

void db_setcur_first(SetCursor* c) { position_by(c, c->lower, SEARCH_KEY, SEARCH_FIRST); }
void db_setcur_last(SetCursor* c) { position_by(c, c->upper, SEARCH_AFTER, SEARCH_END); }

void db_setcur_init(RecordRef set, SetCursor* c) {
  c->set = set;
  c->lower = c->upper = nullptr;
  c->position = IndexCursor{};
  db_setcur_first(c);
}

void db_setcur_free_bounds(SetCursor* c) {
  heap_free(c->lower);
  heap_free(c->upper);
}

int db_setcur_revalidate(SetCursor* c) {
  if (cursor_valid(c)) return 1;
  db_setcur_first(c);
  return 0;
}

bool db_setcur_key_within(const SetCursor* c, const uint8_t* key) {
  int kt = c->position.key_type;
  if (c->lower && key_compare(key, c->lower, kt) < 0) return false;
  if (c->upper && key_compare(key, c->upper, kt) > 0) return false;
  return true;
}

RecordRef db_setcur_current(SetCursor* c) {
  if (!cursor_valid(c)) return 0;
  uint8_t key[KEY_ROOM], data[4];
  IndexCursor at = c->position;
  if (!ndx_read(&at, key, data) || !db_setcur_key_within(c, key)) return 0;
  return db_get32(data);
}

namespace {

// A data record of the set's type copied out; its body starts at 2. Anything else in a
// member index is a damaged structure.
void data_record(const SetDescriptor& d, RecordRef rec, uint8_t* r, ErrorCode bad) {
  int length = record_copy(rec, r);
  err_require((r[0] & 0x0F) == DB_KIND_DATA && length == d.record_length, bad);
}

}  // namespace

int db_setcur_read_body(SetCursor* c, uint8_t* body) {
  db_setcur_revalidate(c);
  RecordRef rec = db_setcur_current(c);
  if (!rec) return 0;
  SetDescriptor d;
  db_set_read(c->set, &d);
  uint8_t r[BODY_ROOM];
  data_record(d, rec, r, 41987);
  if (body) std::memcpy(body, r + 2, d.record_length - 2);
  return 1;
}

SetCursor* db_setcur_new(RecordRef set) {
  static_assert(sizeof(SetCursor) <= MEM_SCALE * DB_SETCUR_SIZE);
  auto* c = static_cast<SetCursor*>(E.alloc(DB_SETCUR_SIZE));
  c->set = set;
  c->lower = c->upper = nullptr;
  c->position = IndexCursor{};
  ErrorCode code = err_catch([&] { db_setcur_first(c); });
  if (code) {
    E.free(c);
    err_raise(code);
  }
  return c;
}

void db_setcur_free(SetCursor* c) {
  if (!c) return;
  db_setcur_free_bounds(c);
  E.free(c);
}

SetCursor* db_setcur_clone(const SetCursor* c) {
  auto* n = static_cast<SetCursor*>(E.alloc(DB_SETCUR_SIZE));
  *n = *c;
  n->lower = n->upper = nullptr;
  // The key lengths are known from the index the bounds belong to.
  int kt = c->position.key_type;
  ErrorCode code = err_catch([&] {
    if (c->lower) n->lower = key_copy(c->lower, kt);
    if (c->upper) n->upper = key_copy(c->upper, kt);
  });
  if (code) {
    db_setcur_free(n);
    err_raise(code);
  }
  return n;
}

// ---- Filters --------------------------------------------------------------------------------
void db_setcur_set_filter(SetCursor* c, int count, const uint8_t* const* names) {
  err_require(count >= 0 && count <= DB_FILTER_MAX, 40390);
  S.filter_count = 0;
  if (count == 0) return;
  SetDescriptor d;
  db_set_read(c->set, &d);
  for (int i = 0; i < count; i++) {
    FieldEntry e;
    err_require(db_field_find(d.fields, names[i], &e, nullptr) != 0, 40490);
    S.filter[i] = FilterCondition{e.type, e.offset};
  }
  S.filter_count = count;
}

namespace {

bool number_between(int16_t type, const uint8_t* f, const uint8_t* lo, const uint8_t* hi) {
  if (type == DB_FT_REAL) {
    double v = real_of(f);
    return (!lo || real_of(lo) <= v) && (!hi || v <= real_of(hi));
  }
  int64_t v = signed_of(type, f);
  return (!lo || signed_of(type, lo) <= v) && (!hi || v <= signed_of(type, hi));
}

bool condition_passes(const FilterCondition& k, const uint8_t* body, int body_length,
                      const uint8_t* lo, const uint8_t* hi) {
  int size = db_field_size(k.type);
  if (size <= 0 || k.offset + size > body_length) return false;
  const uint8_t* f = body + k.offset;
  if (k.type < 0) {
    return (!lo || db_collate_compare(lo, f, -k.type) <= 0) &&
           (!hi || db_collate_compare(f, hi, -k.type) <= 0);
  }
  switch (k.type) {
    case DB_FT_SMALL: case DB_FT_INT: case DB_FT_LONG: case DB_FT_REAL:
      return number_between(k.type, f, lo, hi);
    case DB_FT_STRING: {
      RecordRef ref = db_get32(f);
      if (!ref) return (!lo || !lo[0]) && (!hi || !hi[0]);
      uint8_t text[STRING_COMPARE + 1];
      string_of(ref, text, sizeof text);
      return (!lo || db_collate_compare(lo, text, STRING_COMPARE) <= 0) &&
             (!hi || db_collate_compare(text, hi, STRING_COMPARE) <= 0);
    }
    default:  // pictures and texts have no order: only an open condition holds
      return !lo && !hi;
  }
}

}  // namespace

int db_rec_passes_filter(RecordRef record, const uint8_t* const* lower, const uint8_t* const* upper) {
  if (S.filter_count == 0) return 1;
  uint8_t r[BODY_ROOM];
  int length = record_copy(record, r);
  if (length < 2) return 0;
  for (int i = 0; i < S.filter_count; i++)
    if (!condition_passes(S.filter[i], r + 2, length - 2, lower ? lower[i] : nullptr,
                          upper ? upper[i] : nullptr))
      return 0;
  return 1;
}

int db_setcur_test_current(SetCursor* c, int count, const uint8_t* const* names,
                           const uint8_t* const* lower, const uint8_t* const* upper) {
  err_require(cursor_valid(c), 40585);
  db_setcur_set_filter(c, count, names);
  RecordRef rec = db_setcur_current(c);
  return rec && db_rec_passes_filter(rec, lower, upper);
}

int db_setcur_next_match(SetCursor* c, int count, const uint8_t* const* names,
                         const uint8_t* const* lower, const uint8_t* const* upper) {
  err_require(cursor_valid(c), 40685);
  db_setcur_set_filter(c, count, names);
  uint8_t key[KEY_ROOM], data[4];
  while (ndx_next(&c->position, key, data)) {
    if (c->upper && key_compare(key, c->upper, c->position.key_type) > 0) return 0;
    if (db_rec_passes_filter(db_get32(data), lower, upper)) return 1;
  }
  return 0;
}

int db_setcur_prev_match(SetCursor* c, int count, const uint8_t* const* names,
                         const uint8_t* const* lower, const uint8_t* const* upper) {
  err_require(cursor_valid(c), 40785);
  db_setcur_set_filter(c, count, names);
  IndexCursor was = c->position;
  uint8_t key[KEY_ROOM], data[4];
  while (ndx_prev(&c->position, key, data)) {
    if (c->lower && key_compare(key, c->lower, c->position.key_type) < 0) break;
    if (db_rec_passes_filter(db_get32(data), lower, upper)) return 1;
  }
  c->position = was;
  return 0;
}

// ---- Membership -----------------------------------------------------------------------------
namespace {

// The keys a record has in a set: the compound key (n >= 0: one, possibly empty) or one per
// order field that is not empty (n < 0). Each key is kept with its length.
struct RecordKeys {
  int count;
  int length[DB_ORDER_MAX];
  uint8_t key[DB_ORDER_MAX][DB_KEY_BUFFER];
};

void keys_of(const SetDescriptor& d, const uint8_t* body, RecordKeys* out) {
  out->count = 0;
  if (d.order_count >= 0) {
    out->length[0] = db_order_key_compound(d, body, out->key[0]);
    out->count = 1;
    return;
  }
  for (int k = 0; k < -d.order_count; k++) {
    int n = db_order_key_field(d, k, body, out->key[out->count]);
    if (n >= 0) out->length[out->count++] = n;
  }
}

// The body of a record of the set's type (copied out), checked as a data record.
void body_of(const SetDescriptor& d, RecordRef rec, uint8_t* body, ErrorCode bad) {
  uint8_t r[BODY_ROOM];
  data_record(d, rec, r, bad);
  std::memcpy(body, r + 2, d.record_length - 2);
}

int find_pair(RecordRef root, const uint8_t* key, int length, RecordRef rec, IndexCursor* at) {
  uint8_t k[KEY_ROOM] = {0}, data[4];
  std::memcpy(k, key, length);
  db_put32(data, rec);
  return db_ndx_find_pair(true, root, k, data, at, static_cast<int>(sizeof data));
}

void insert_pair(RecordRef root, const uint8_t* key, int length, RecordRef rec, IndexCursor* at) {
  uint8_t k[KEY_ROOM] = {0}, data[4];
  std::memcpy(k, key, length);
  db_put32(data, rec);
  db_ndx_insert(true, root, k, data, at, static_cast<int>(sizeof data));
}

}  // namespace

int db_set_add_member(const uint8_t* body, bool refuse_duplicates, SetCursor* c, RecordRef rec,
                      bool force) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  if (!force && d.full) return 0;
  uint8_t own[BODY_ROOM];
  if (!body) {
    body_of(d, rec, own, 41987);
    body = own;
  }
  static RecordKeys keys;
  keys_of(d, body, &keys);
  IndexCursor probe{};
  for (int i = 0; i < keys.count; i++) {
    bool check_first = d.order_count < 0 || refuse_duplicates;
    if (check_first && find_pair(d.members, keys.key[i], keys.length[i], rec, &probe)) continue;
    insert_pair(d.members, keys.key[i], keys.length[i], rec, &c->position);
  }
  return 1;
}

namespace {

// Whether the record has a pair in the set; with `at` the cursor is left on it. With
// `within`, only pairs whose key lies in that cursor's restriction count.
int member_pair(const SetDescriptor& d, RecordRef rec, IndexCursor* at, const SetCursor* within) {
  uint8_t body[BODY_ROOM];
  uint8_t r[BODY_ROOM];
  int length = record_copy(rec, r);
  if ((r[0] & 0x0F) != DB_KIND_DATA || length != d.record_length) return 0;
  std::memcpy(body, r + 2, d.record_length - 2);
  static RecordKeys keys;
  keys_of(d, body, &keys);
  for (int i = 0; i < keys.count; i++) {
    if (within && !db_setcur_key_within(within, keys.key[i])) continue;
    IndexCursor probe{};
    if (find_pair(d.members, keys.key[i], keys.length[i], rec, &probe)) {
      if (at) *at = probe;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int db_set_is_member(SetCursor* c, RecordRef rec) {
  int found = 0;
  ErrorCode code = err_catch([&] {
    SetDescriptor d;
    db_set_read(c->set, &d);
    found = member_pair(d, rec, &c->position, nullptr);
  });
  if (code) {
    err_catch([&] { db_setcur_first(c); });
    return 0;
  }
  return found;
}

int db_set_add_current(SetCursor* source, SetCursor* target, bool refuse_duplicates) {
  RecordRef rec = db_setcur_current(source);
  if (!rec) return 0;
  // A record belongs to the sets of its own type only.
  if (db_set_parent(source->set) != db_set_parent(target->set)) return 0;
  return db_set_add_member(nullptr, refuse_duplicates, target, rec, false);
}

int db_set_remove_current(SetCursor* c) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  if (d.full || !db_setcur_current(c)) return 0;
  db_ndx_delete_at(&c->position);
  return 1;
}

int db_set_contains_current(SetCursor* source, SetCursor* other) {
  int found = 0;
  ErrorCode code = err_catch([&] {
    RecordRef rec = db_setcur_current(source);
    if (!rec || db_set_parent(source->set) != db_set_parent(other->set)) return;
    SetDescriptor d;
    db_set_read(other->set, &d);
    found = member_pair(d, rec, nullptr, other);
  });
  return code ? 0 : found;
}

void db_set_intersect_into(SetCursor* target, SetCursor* source, int count, SetCursor* const* list) {
  if (db_set_parent(source->set) != db_set_parent(target->set)) return;
  db_setcur_first(source);
  for (;;) {
    RecordRef rec = db_setcur_current(source);
    if (!rec) break;
    bool all = true;
    for (int i = 0; i < count && all; i++) all = db_set_contains_current(source, list[i]) != 0;
    if (all) err_require(db_set_add_member(nullptr, true, target, rec, false) != 0, 41590);
    uint8_t key[KEY_ROOM], data[4];
    if (!ndx_next(&source->position, key, data)) break;
  }
}

void db_set_copy_members(RecordRef target, SetCursor* source) {
  IndexCursor was = source->position;
  SetDescriptor sd;
  db_set_read(source->set, &sd);
  SetCursor t{};
  t.set = target;
  db_setcur_last(&t);
  db_setcur_first(source);
  uint8_t key[KEY_ROOM], data[4];
  for (;;) {
    RecordRef rec = db_setcur_current(source);
    if (!rec) break;
    db_set_add_member(nullptr, sd.order_count < 0, &t, rec, true);
    ndx_next(&t.position, key, data);
    if (!ndx_next(&source->position, key, data)) break;
  }
  source->position = was;
}

// ---- Records of a set type -------------------------------------------------------------------
void db_text_chain_delete(RecordRef ref) {
  while (ref) {
    uint8_t r[BODY_ROOM];
    int length = 0;
    // A link that names no record any more ends the chain: it was cut before.
    ErrorCode code = err_catch([&] { length = record_copy(ref, r); });
    if (code && err_message_number(code) == 78) return;
    if (code) err_raise(code);
    if (length < 6 || (r[0] & 0x0F) != DB_KIND_LINE) return;  // not a line: not ours to delete
    RecordRef previous = db_get32(r + 2);
    db_rec_delete(ref);
    ref = previous;
  }
}

namespace {

void string_delete(RecordRef ref) {
  uint8_t r[BODY_ROOM];
  ErrorCode code = err_catch([&] { record_copy(ref, r); });
  if (code && err_message_number(code) == 78) return;
  if (code) err_raise(code);
  if ((r[0] & 0x0F) == DB_KIND_STRING) db_rec_delete(ref);
}

}  // namespace

void db_rec_free_dependents(RecordRef fields, RecordRef rec, const uint8_t* body) {
  int length = 0;
  uint8_t* p = db_rec_locate(rec, true, true, &length);
  if ((p[0] & 0x0F) != DB_KIND_DATA) {
    db_blk_unpin(rec);
    err_raise(41087);
  }
  ErrorCode code = err_catch([&] {
    each_field(fields, [&](const uint8_t*, const FieldEntry& e) {
      if (e.type != DB_FT_STRING && e.type != DB_FT_PICTURE && e.type != DB_FT_TEXT) return false;
      if (e.offset + 4 > length - 2) return false;
      RecordRef old = db_get32(p + 2 + e.offset);
      RecordRef kept = body ? db_get32(body + e.offset) : 0;
      if (!old || old == kept) return false;
      if (e.type == DB_FT_STRING) string_delete(old); else db_text_chain_delete(old);
      db_put32(p + 2 + e.offset, 0);
      return false;
    });
    if (body) std::memcpy(p + 2, body, length - 2);
    db_rec_locate(rec, false, true, &length);  // changed again, whatever was written back between
  });
  db_blk_unpin(rec);
  if (code) err_raise(code);
}

namespace {

enum UpdateMode { UPDATE_INSERT, UPDATE_REMOVE, UPDATE_REKEY };

RecordKeys old_keys, new_keys;

bool same_key(const RecordKeys& a, const RecordKeys& b) {
  return a.length[0] == b.length[0] && std::memcmp(a.key[0], b.key[0], a.length[0]) == 0;
}

// The entry the cursor stands on when it is the record's.
bool cursor_on(SetCursor* c, RecordRef rec) {
  if (!cursor_valid(c)) return false;
  uint8_t key[KEY_ROOM], data[4];
  IndexCursor at = c->position;
  return ndx_read(&at, key, data) && db_get32(data) == rec;
}

// Deletes every pair of the record under its keys; whether there was one.
bool remove_pairs(const SetDescriptor& d, const RecordKeys& keys, RecordRef rec) {
  bool any = false;
  for (int i = 0; i < keys.count; i++) {
    IndexCursor at{};
    while (find_pair(d.members, keys.key[i], keys.length[i], rec, &at)) {
      db_ndx_delete_at(&at);
      any = true;
    }
  }
  return any;
}

void insert_keys(const SetDescriptor& d, const RecordKeys& keys, RecordRef rec, IndexCursor* at) {
  for (int i = 0; i < keys.count; i++) {
    IndexCursor probe{};
    if (d.order_count < 0 && find_pair(d.members, keys.key[i], keys.length[i], rec, &probe)) continue;
    insert_pair(d.members, keys.key[i], keys.length[i], rec, at);
  }
}

// Removes the pairs of a separately indexed set under a cursor on it: the cursor moves past
// the record's entries first and is put back on that entry afterwards (or past the end).
bool remove_under_cursor(const SetDescriptor& d, const RecordKeys& keys, RecordRef rec, SetCursor* c) {
  uint8_t key[KEY_ROOM] = {0}, data[4] = {0};
  bool on_entry = false;
  if (cursor_valid(c)) {
    IndexCursor at = c->position;
    on_entry = ndx_read(&at, key, data) != 0;
    while (on_entry && db_get32(data) == rec) on_entry = ndx_next(&c->position, key, data) != 0;
  }
  bool any = remove_pairs(d, keys, rec);
  if (on_entry) {
    uint8_t k[KEY_ROOM];
    std::memcpy(k, key, sizeof k);
    if (db_ndx_find_pair(true, d.members, k, data, &c->position, static_cast<int>(sizeof data)))
      return any;
  }
  search_members(SEARCH_END, d.members, nullptr, 0, &c->position);
  return any;
}

void update_one(UpdateMode mode, RecordRef main, RecordRef s, RecordRef rec, const uint8_t* old_body,
                const uint8_t* new_body, SetCursor* c) {
  SetDescriptor d;
  db_set_read(s, &d);
  if (!checked(d.main == main, 100)) return;
  bool on_cursor = c && c->set == s;
  IndexCursor temp{};
  if (mode == UPDATE_INSERT) {
    if (!d.full && !on_cursor) return;
    keys_of(d, new_body, &new_keys);
    if (on_cursor) {
      insert_keys(d, new_keys, rec, &c->position);
    } else {
      if (d.order_count == 0) search_members(SEARCH_END, d.members, nullptr, 0, &temp);
      insert_keys(d, new_keys, rec, &temp);
    }
    return;
  }
  keys_of(d, old_body, &old_keys);
  if (mode == UPDATE_REMOVE) {
    if (d.order_count >= 0 && on_cursor && cursor_on(c, rec)) {
      db_ndx_delete_at(&c->position);
      // A set filled by hand may hold the record more than once (entered without refusing
      // duplicates): no entry may outlive the record.
      if (!d.full) remove_pairs(d, old_keys, rec);
    } else if (d.order_count < 0 && on_cursor) {
      remove_under_cursor(d, old_keys, rec, c);
    } else {
      remove_pairs(d, old_keys, rec);
    }
    return;
  }
  if (d.order_count == 0) return;
  keys_of(d, new_body, &new_keys);
  if (d.order_count > 0 && same_key(old_keys, new_keys)) return;
  bool was_member = on_cursor && d.order_count < 0 ? remove_under_cursor(d, old_keys, rec, c)
                                                   : remove_pairs(d, old_keys, rec);
  // A set filled by hand keeps exactly the records put into it: a changed record goes back
  // where it was a member, and into no other such set.
  if (!d.full && !was_member) return;
  insert_keys(d, new_keys, rec, on_cursor ? &c->position : &temp);
}

template <class F>
void each_set_of(RecordRef main, F&& body) {
  IndexCursor at{};
  for (RecordRef s = db_set_first_of_main(main, &at); s; s = db_set_next_of_main(main, &at)) body(s);
}

// Every key the body would take in every set of its type, built before anything changes so
// that a key too long for its index refuses the whole operation.
void keys_buildable(RecordRef main, const uint8_t* body) {
  each_set_of(main, [&](RecordRef s) {
    SetDescriptor d;
    db_set_read(s, &d);
    keys_of(d, body, &new_keys);
  });
}

// A record named by a reference must be a data record of the main set's type before it is
// changed or deleted: in the main set's area, of its length and (when asked) its member.
void record_of_type(const SetDescriptor& m, RecordRef main, RecordRef rec, bool membership,
                    ErrorCode bad, uint8_t* body) {
  err_require(db_ref_area(rec) == db_ref_area(main), bad);
  body_of(m, rec, body, bad);
  if (!membership) return;
  keys_of(m, body, &old_keys);
  if (old_keys.count == 0) return;  // every order field empty: listed nowhere, nothing to test
  err_require(member_pair(m, rec, nullptr, nullptr) != 0, bad);
}

}  // namespace

RecordRef db_rec_create(SetCursor* c, const uint8_t* body) {
  int valid = db_setcur_revalidate(c);
  SetDescriptor d;
  db_set_read(c->set, &d);
  err_require(valid || d.order_count != 0, 41185);
  SetDescriptor m;
  db_set_read(d.main, &m);
  keys_buildable(d.main, body);
  uint8_t* p = nullptr;
  int rounded = 0;
  RecordRef rec = db_rec_alloc(db_ref_area(d.main), m.record_length, false, &p, &rounded);
  p[0] = DB_KIND_DATA;
  p[1] = 0;
  std::memcpy(p + 2, body, m.record_length - 2);
  each_set_of(d.main, [&](RecordRef s) { update_one(UPDATE_INSERT, d.main, s, rec, nullptr, body, c); });
  return rec;
}

int db_rec_delete_member(SetCursor* c, RecordRef rec) {
  bool given = rec != 0;
  if (!given) {
    err_require(db_setcur_revalidate(c) != 0, 41285);
    rec = db_setcur_current(c);
    if (!rec) return 0;
  }
  SetDescriptor d, m;
  db_set_read(c->set, &d);
  db_set_read(d.main, &m);
  uint8_t body[BODY_ROOM];
  record_of_type(m, d.main, rec, given, 41287, body);
  each_set_of(d.main, [&](RecordRef s) { update_one(UPDATE_REMOVE, d.main, s, rec, body, nullptr, c); });
  db_rec_free_dependents(m.fields, rec, nullptr);
  db_rec_delete(rec);
  return 1;
}

void db_rec_change(SetCursor* c, const uint8_t* body, RecordRef rec) {
  bool given = rec != 0;
  if (!given) {
    err_require(db_setcur_revalidate(c) != 0, 41385);
    rec = db_setcur_current(c);
    err_require(rec != 0, 41485);
  }
  SetDescriptor d, m;
  db_set_read(c->set, &d);
  db_set_read(d.main, &m);
  uint8_t old[BODY_ROOM];
  record_of_type(m, d.main, rec, given, 41387, old);
  keys_buildable(d.main, body);
  each_set_of(d.main, [&](RecordRef s) { update_one(UPDATE_REKEY, d.main, s, rec, old, body, c); });
  db_rec_free_dependents(m.fields, rec, body);
}

// ---- Deleting sets ---------------------------------------------------------------------------
void db_set_remove_name(RecordRef set) {
  RecordRef root = db_area_get_name_root(db_ref_area(set));
  if (!root) return;
  uint8_t key[KEY_ROOM] = {0}, data[4];
  IndexCursor at{};
  ndx_search(SEARCH_END, root, key, data, &at);
  while (ndx_prev(&at, key, data)) {
    if (db_get32(data) == set) {
      db_ndx_delete_at(&at);
      return;
    }
  }
}

namespace {

void delete_records_of(const SetDescriptor& d) {
  uint8_t key[KEY_ROOM], data[4];
  IndexCursor c{};
  for (int ok = ndx_search(SEARCH_FIRST, d.members, key, data, &c); ok;
       ok = ndx_next(&c, key, data)) {
    RecordRef rec = db_get32(data);
    // A record listed twice, or damaged, must not stop the deletion of its type.
    err_catch([&] {
      db_rec_free_dependents(d.fields, rec, nullptr);
      db_rec_delete(rec);
    });
  }
}

}  // namespace

void db_set_delete(RecordRef set) {
  SetDescriptor d;
  db_set_read(set, &d, 409);
  if (d.main == set) {
    IndexCursor at{};
    for (RecordRef s; (s = db_set_first_of_main(set, &at)) != 0;) {
      SetDescriptor sd;
      db_set_read(s, &sd);
      if (!checked(sd.fields == d.fields, 90)) return;
      db_ndx_delete_at(&at);
      db_set_remove_name(s);
      if (s == set) {
        delete_records_of(sd);
        db_ndx_destroy(sd.fields);
      }
      db_ndx_destroy(sd.members);
      db_rec_delete(s);
    }
    return;
  }
  RecordRef root = db_area_get_root(db_ref_area(set), 0);
  IndexCursor at{};
  uint8_t key[KEY_ROOM], data[4];
  catalogue_key(key, d.main, 0);
  bool found = false;
  if (root) {
    ndx_search(SEARCH_KEY, root, key, data, &at);
    for (int ok = ndx_read(&at, key, data); ok && db_get32(key) == d.main;
         ok = ndx_next(&at, key, data))
      if (db_get32(data) == set) {
        found = true;
        break;
      }
  }
  if (!checked(found, 80)) return;
  db_ndx_delete_at(&at);
  db_set_remove_name(set);
  db_ndx_destroy(d.members);
  db_rec_delete(set);
}

// ---- Restrictions and seeks ------------------------------------------------------------------
namespace {

struct BoundsPlan {
  SetDescriptor d;
  int key_type;    // of the member index; the bounds are kept in its form
  int offset;      // of field k's part in the key
  int length;      // of field k's part (0 for a whole string key)
  FieldEntry field;
  bool ascending;
  bool whole_string;
};

void bounds_plan(SetCursor* c, int k, BoundsPlan* b) {
  db_set_read(c->set, &b->d);
  int n = b->d.order_count;
  // An unordered set has no order field to bound, not even its first.
  err_require(checked(k >= 0, 110) && k < (n > 1 ? n : 1) && n != 0, 41690);
  b->key_type = member_key_type(b->d);
  b->offset = 0;
  for (int i = 0; i < k; i++) {
    FieldEntry e;
    order_entry_of(b->d.order[i], &e);
    b->offset += db_field_key_length(e.type);
  }
  order_entry_of(b->d.order[k], &b->field);
  check(b->field.type < 10, 130);
  b->ascending = b->d.order[k].ascending != 0;
  b->whole_string = b->key_type < 0;
  b->length = b->whole_string ? 0 : (n > 0 ? db_field_key_length(b->field.type) : b->key_type);
}

// One bound in S.key: the earlier fields as they are there, field k from the value (or the
// fill, which leaves that end open), the later fields filled.
void bound_build(const BoundsPlan& b, const uint8_t* value, uint8_t fill) {
  int end = b.whole_string ? DB_KEY_BUFFER : b.key_type;
  std::memset(S.key + b.offset, fill, end - b.offset);
  // A missing value leaves the fill: the lowest or highest key there, an open end.
  if (!value) return;
  if (b.whole_string) {
    if (b.field.type == DB_FT_STRING) {
      db_order_key_encode(b.field.type, value, b.ascending, true, S.key, DB_KEY_BUFFER);
    } else {
      int n = db_order_key_encode(b.field.type, value, b.ascending, false, S.key, DB_KEY_BUFFER);
      S.key[n] = 0;
    }
    return;
  }
  uint8_t part[DB_KEY_BUFFER];
  // A separately indexed set with fixed keys: a number takes the key type's bytes.
  int n = db_order_key_encode(b.field.type, value, b.ascending, false, part, sizeof part);
  std::memcpy(S.key + b.offset, part, n < b.length ? n : b.length);
}

}  // namespace

RecordRef db_set_order_bounds(SetCursor* c, int k, const uint8_t* low, const uint8_t* high,
                              bool store) {
  BoundsPlan b;
  bounds_plan(c, k, &b);
  if (!b.ascending) {
    const uint8_t* t = low;
    low = high;
    high = t;
  }
  std::memset(S.key, 0, DB_KEY_BUFFER);
  if (k > 0) {
    uint8_t key[KEY_ROOM], data[4];
    bool current = cursor_valid(c) && ndx_read(&c->position, key, data) != 0;
    if (!current) {
      if (!store) return 0;
      // Without a member to take the earlier fields from, the bounds enclose only keys that
      // begin with a zero byte: all their bytes are set.
      db_setcur_free_bounds(c);
      uint8_t lo[DB_KEY_BUFFER] = {0}, hi[DB_KEY_BUFFER] = {0};
      hi[0] = 1;
      c->lower = heap_copy(lo, b.key_type);
      c->upper = heap_copy(hi, b.key_type);
      return 0;
    }
    std::memcpy(S.key, key, b.key_type);
  }
  bound_build(b, low, 0x00);
  if (!store) return b.d.members;
  db_setcur_free_bounds(c);
  if (k > 0 || low) c->lower = key_copy(S.key, b.key_type);
  bound_build(b, high, 0xFF);
  if (k > 0 || high) c->upper = key_copy(S.key, b.key_type);
  return b.d.members;
}

int db_set_restrict(SetCursor* c, int k, const uint8_t* low, const uint8_t* high) {
  if (k == 0 || db_setcur_current(c)) {
    db_set_order_bounds(c, k, low, high, true);
    db_setcur_first(c);
  }
  return 1;
}

int db_set_ordered_by(SetCursor* c, int f, bool keep) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  RecordRef found = 0;
  if (!keep) {
    for (uint8_t a = db_area_next_open(0xFF); a != 0xFF && !found; a = db_area_next_open(a)) {
      RecordRef root = db_area_get_root(a, 0);
      if (!root) continue;
      uint8_t key[KEY_ROOM] = {0}, data[4];
      catalogue_key(key, d.main, static_cast<uint16_t>(f));
      IndexCursor at{};
      if (!ndx_search(SEARCH_KEY, root, key, data, &at)) continue;
      for (int ok = 1; ok && db_get32(key) == d.main && db_get16(key + 4) == f;
           ok = ndx_next(&at, key, data)) {
        SetDescriptor o;
        db_set_read(db_get32(data), &o);
        if (o.full) {
          found = db_get32(data);
          break;
        }
      }
    }
  }
  int ordered = found != 0;
  if (!found) {
    SetDescriptor look;
    if (keep) look = d; else db_set_read(d.main, &look);
    if (look.order_count != 0) {
      FieldEntry e;
      order_entry_of(look.order[0], &e);
      ordered = e.number == f;
    }
  }
  if (!keep) {
    db_setcur_free_bounds(c);
    db_setcur_init(found ? found : d.main, c);
  }
  return ordered;
}

int db_set_restrict_by_field(SetCursor* c, int f, const uint8_t* low, const uint8_t* high, bool keep) {
  if (!db_set_ordered_by(c, f, keep)) return 0;
  db_set_restrict(c, 0, low, high);
  return 1;
}

int db_set_seek_key(SetCursor* c, int k, const uint8_t* value) {
  RecordRef root = db_set_order_bounds(c, k, value, value, false);
  if (!root) return 0;
  BoundsPlan b;
  bounds_plan(c, k, &b);
  std::memcpy(S.saved, S.key, DB_KEY_BUFFER);
  if (!db_setcur_key_within(c, S.saved)) return 0;
  uint8_t key[KEY_ROOM] = {0}, data[4];
  std::memcpy(key, S.saved, key_bytes(S.saved, b.key_type));
  if (ndx_search(SEARCH_KEY, root, key, data, &c->position)) return 1;
  if (!ndx_read(&c->position, key, data)) return 0;
  if (b.whole_string) return key_compare(key, S.saved, b.key_type) == 0;
  return std::memcmp(key, S.saved, b.offset + b.length) == 0;
}

int db_set_find(SetCursor* c, const uint8_t* name, int f, const uint8_t* value, bool keep) {
  int ordered = db_set_ordered_by(c, f, keep);
  if (!value) return 0;
  if (ordered) return db_set_seek_key(c, 0, value);
  db_setcur_first(c);
  const uint8_t* names[1] = {name};
  const uint8_t* values[1] = {value};
  if (db_setcur_test_current(c, 1, names, values, values)) return 1;
  return db_setcur_next_match(c, 1, names, values, values);
}

int db_set_current_key_value(SetCursor* c, double* number, uint8_t* text, int room) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  if (d.order_count >= 0 || !db_setcur_current(c)) return 0;
  uint8_t key[KEY_ROOM], data[4];
  if (!ndx_read(&c->position, key, data)) return 0;
  bool descending = d.order[0].ascending == 0;
  int kt = c->position.key_type;
  if (kt < 0) {
    int n = 0;
    for (; key[n] && n < room - 1; n++) key[n] = descending ? static_cast<uint8_t>(~key[n]) : key[n];
    std::memcpy(text, key, n);
    text[n] = 0;
    return 2;
  }
  if (descending)
    for (int i = 0; i < kt; i++) key[i] = static_cast<uint8_t>(~key[i]);
  switch (kt) {
    case 1: *number = key[0]; return 1;
    case 2: *number = static_cast<int16_t>(((key[0] << 8) | key[1]) ^ 0x8000); return 1;
    case 4: {
      uint32_t v = 0;
      for (int i = 0; i < 4; i++) v = v << 8 | key[i];
      *number = static_cast<int32_t>(v ^ 0x80000000u);
      return 1;
    }
    case 8: {
      // Reals undo their encoding: keys with the sign bit set were positive (or the negative
      // values kept as they were), the others were inverted.
      uint64_t bits = 0;
      for (int i = 0; i < 8; i++) bits = bits << 8 | key[i];
      bits = (bits >> 63) ? bits & ~(uint64_t{1} << 63) : ~bits;
      std::memcpy(number, &bits, 8);
      return 1;
    }
    default: return 0;
  }
}

// ---- Context ---------------------------------------------------------------------------------
void db_set_reset() {
  std::memset(&S, 0, sizeof S);
}

void db_set_init() {
  ctrl_hooks.set_free = db_setcur_free;
  ctrl_hooks.set_copy = db_setcur_clone;
}
