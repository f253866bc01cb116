// VM_DB2: the record operations of formulas. They move a set cursor over its members
// (НайтиНачало .. НайтиПред) and find records (Найти), read fields and keys (Поле, Ключ,
// Уключ), and create, change and delete records (ВзятьЗапись .. УничтожитьЗапись), either
// through a set frame's field frames or through table ranges in which a row stands for a
// record. Installed by vm_db_init; the conversions and frame transfers are vm_db's.
//
// Table-row mapping:
//   header row   the first row of the header range (given, or the data range moved up two
//                rows): a string cell per column names a field; a string beginning with '*'
//                marks the key column (the last one wins); other cells are passed over
//   header width min(last header column + 1, the header table's columns) - first column; the
//                data range takes as many columns from its first
//   key cell     a data row's cell in the key column: kind 1 (no value) without formula, the
//                row's record reference (a RecordRef read as a signed 32-bit integer) as its
//                double; a row holds a record when its key cell is of that form
//   Data cells beyond the data table's stored rows or columns count as empty and are neither
//   read nor cleared; only filling a row with a record grows the table.
// Search list: up to 10 (field, lower key, upper key); a key is a number's binary form (1, 2,
//   4 bytes little-endian signed, or the double) or a string; a missing key is an open end.
#include <cmath>
#include <cstring>

#include "db/vm_db.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_args.h"
#include "ops/vo_tbl.h"

namespace {

constexpr int BODY_ROOM = DB_BLOCK_SIZE;
constexpr int KEY_ROOM = DB_BLOCK_SIZE;
constexpr int WALK_INTEGER_MAX = 32766;  // larger step counts are given as numbers

// ---- Arguments -------------------------------------------------------------------------------
struct SearchList {
  int count;
  const uint8_t* names[DB_FILTER_MAX];
  const uint8_t* lower[DB_FILTER_MAX];
  const uint8_t* upper[DB_FILTER_MAX];
  uint8_t bytes[DB_FILTER_MAX][2][8];  // numeric keys
  int32_t walk;
};

struct WalkArgs {
  DbStackArgs args;
  SetCursor* set = nullptr;
  CellRange data{}, header{};
  SearchList list{};
};

bool range_arg(const DbStackArgs& a, int i, CellRange* r) {
  if (i > a.count || !db_slot_range(a[i], r)) return false;
  tbl_range_order(r);
  return true;
}

int32_t walk_count_of(StackSlot& s) {
  err_require(value_resolve_number(&s) != 0, 49811);
  double x = s.type == VT_NUMBER ? s.value.number : s.value.integer;
  err_require(!(x < 0) && !std::isnan(x), 49912);
  return x >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(std::trunc(x));
}

// The set, the ranges from argument 2 when `first` (the first search argument) is 3 or 4,
// the search triples from `first` on and the walk count after them.
void take_walk_args(int first, WalkArgs& w) {
  DbStackArgs& a = w.args;
  int c = a.count;
  w.set = c >= 1 ? db_slot_set(a[1]) : nullptr;
  err_require(w.set != nullptr, 49411);
  if (first >= 3) err_require(range_arg(a, 2, &w.data), 49411);
  if (first == 4) err_require(range_arg(a, 3, &w.header), 49411);
  SearchList& l = w.list;
  l.count = 0;
  l.walk = 1;
  int i = first;
  if (c > 1) {
    SetDescriptor d;
    db_set_read(w.set->set, &d);
    for (; i < c - 1; i += 3) {
      err_require(l.count < DB_FILTER_MAX, 49510);
      err_require(value_coerce(&a[i], VT_STRING) != 0, 49611);
      const uint8_t* name = slot_string(a[i]);
      if (!name || !name[0]) continue;
      FieldEntry e;
      err_require(db_field_find(d.fields, name, &e, nullptr) != 0, 49712);
      int k = l.count++;
      l.names[k] = name;
      const uint8_t *low = nullptr, *high = nullptr;
      DbKeyKind lk = db_arg_key(&a[i + 1], e.type, l.bytes[k][0], &low);
      DbKeyKind hk = db_arg_key(&a[i + 2], e.type, l.bytes[k][1], &high);
      if (lk == DB_KEY_ABOVE) {
        db_empty_range(e.type, l.bytes[k][0], l.bytes[k][1]);
        low = l.bytes[k][0];
        high = l.bytes[k][1];
      } else {
        if (lk != DB_KEY_VALUE) low = nullptr;
        if (hk != DB_KEY_VALUE) high = nullptr;
      }
      l.lower[k] = low;
      l.upper[k] = high;
    }
  }
  if (c - i + 1 == 1) l.walk = walk_count_of(a[i]);
}

// A record reference given as a number: the RecordRef's 32 bits, as Уключ gives them (a
// number outside them names no record).
RecordRef ref_of_number(double x) {
  if (!(x > -2147483649.0 && x < 4294967296.0)) return 0;
  return static_cast<RecordRef>(static_cast<int64_t>(std::trunc(x)));
}
double number_of_ref(RecordRef r) { return static_cast<int32_t>(r); }

// ---- Key cells and header rows -------------------------------------------------------------
bool holds_record(const TableCell* c) {
  return c && tbl_cell_kind(*c) == VT_ERROR && !c->formula;
}

void cell_empty(TableCell* c) {
  tbl_cell_clear_value(c);
  tbl_cell_set_kind(*c, VT_EMPTY);
}

struct Header {
  int width = 0;
  int key = -1;  // column of the key cells within the range, -1 for none
  bool string[TBL_MAX_COLS];
  uint32_t binding[TBL_MAX_COLS];  // 0 for a column that names no field
};

// The header row's columns, looked up in the set's field catalogue on every call (a cell
// keeps no field of its own: the table may be shown with another set). A header row within
// the rows and columns it names is refused: filling them would overwrite the names.
void header_columns(SetCursor* c, const CellRange& h, CellRange* data, Header* out) {
  TableHeader* ht = h.table;
  err_require(ht && h.row1 >= 0 && h.row1 < ht->rows, 44112);
  int last = h.col2 + 1 < ht->cols ? h.col2 + 1 : ht->cols;
  int n = last - h.col1;
  if (n < 0) n = 0;
  data->col2 = static_cast<int16_t>(data->col1 + n - 1);
  out->width = n;
  out->key = -1;
  err_require(!(n > 0 && ht == data->table && h.row1 >= data->row1 && h.row1 <= data->row2 &&
                h.col1 <= data->col2 && data->col1 <= h.col1 + n - 1),
              DB_ERR_HEADER_INSIDE);
  SetDescriptor d;
  db_set_read(c->set, &d);
  for (int j = 0; j < n; j++) {
    const TableCell* cell = tbl_cell_at(ht, h.row1, static_cast<int16_t>(h.col1 + j));
    const uint8_t* s = cell && tbl_cell_kind(*cell) == VT_STRING ? cell->value.string : nullptr;
    out->string[j] = s != nullptr;
    out->binding[j] = 0;
    if (!s) continue;
    if (s[0] == '*') {
      out->key = j;
      continue;
    }
    FieldEntry e;
    if (db_field_find(d.fields, s, &e, nullptr))
      out->binding[j] = db_binding_make(db_ref_area(d.fields), e.type, e.offset);
  }
}

bool resolved(uint32_t binding) { return db_binding_type(binding) != 0; }

// The header range of a table form: given, or the data range two rows up (`above` when that
// would lie above row 0).
void header_of(WalkArgs& w, bool given, ErrorCode above) {
  if (given) return;
  err_require(w.data.row1 >= 2, above);
  w.header = w.data;
  w.header.row1 = static_cast<int16_t>(w.data.row1 - 2);
  w.header.row2 = static_cast<int16_t>(w.data.row2 - 2);
}

int16_t last_row_in_table(const WalkArgs& w) {
  int16_t last = static_cast<int16_t>(w.data.table->rows - 1);
  return w.data.row2 < last ? w.data.row2 : last;
}

TableCell* data_cell(const WalkArgs& w, int16_t row, int j) {
  return tbl_cell_at(w.data.table, row, static_cast<int16_t>(w.data.col1 + j));
}

// ---- Rows and records ------------------------------------------------------------------------
struct Body {
  uint8_t bytes[BODY_ROOM];
  int length;
};

int body_length_of(SetCursor* c) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  return d.record_length - 2;
}

// The body of a record given by reference, checked before it is read: a data record of the
// set's type in its main set's area.
void record_body(SetCursor* c, RecordRef ref, Body* b) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  err_require(db_ref_area(ref) == db_ref_area(d.main), DB_ERR_NOT_OF_SET);
  int length = 0;
  const uint8_t* p = db_rec_locate(ref, false, false, &length);
  err_require(length == d.record_length && (p[0] & 0x0F) == DB_KIND_DATA, DB_ERR_NOT_OF_SET);
  b->length = d.record_length - 2;
  std::memcpy(b->bytes, p + 2, b->length);
}

// A data cell made ready for a picture or text field: a text of that kind emptied in place,
// anything else freed for a new empty text.
void lines_cell(TableCell* cell, int16_t type) {
  uint8_t want = type == DB_FT_PICTURE ? VT_PICTURE : VT_TEXT;
  if (tbl_cell_kind(*cell) == want && cell->value.text) {
    txt_clear(cell->value.text);
    return;
  }
  tbl_cell_clear_value(cell);
  cell->value.text = txt_new(nullptr);
  tbl_cell_set_kind(*cell, want);
}

// One data row from the next member that passes the search list, or cleared when there is
// none; the cursor then stands after the member taken. Whether a member was taken.
bool fetch_row(WalkArgs& w, const Header& h, int16_t row) {
  SetCursor* c = w.set;
  const SearchList& l = w.list;
  Body b;
  b.length = body_length_of(c);
  bool have = db_setcur_read_body(c, b.bytes) != 0;
  if (have && !db_setcur_test_current(c, l.count, l.names, l.lower, l.upper))
    have = db_setcur_next_match(c, l.count, l.names, l.lower, l.upper) &&
           db_setcur_read_body(c, b.bytes);
  TableHeader* t = w.data.table;
  RecordRef ref = 0;
  if (have) {
    if (t->owner) t->owner->flags |= FRAME_MODIFIED;
    tbl_ensure_cell(t, row, w.data.col2 >= w.data.col1 ? w.data.col2 : w.data.col1);
    tbl_mark_row_dirty(t, row);
    ref = db_setcur_current(c);
  } else if (row >= t->rows) {
    return false;
  }
  for (int j = 0; j < h.width; j++) {
    if (!h.string[j]) continue;
    TableCell* cell = data_cell(w, row, j);
    if (!cell) continue;
    if (j == h.key) {
      cell_empty(cell);
      if (have) {
        tbl_cell_set_kind(*cell, VT_ERROR);
        cell->value.number = number_of_ref(ref);
      }
      continue;
    }
    uint32_t binding = h.binding[j];
    if (!resolved(binding)) continue;
    int16_t type = db_binding_type(binding);
    if (type == DB_FT_PICTURE || type == DB_FT_TEXT) lines_cell(cell, type);
    else cell_empty(cell);
    if (have) db_field_to_cell(binding, b.bytes, b.length, cell);
  }
  if (have) db_setcur_next_match(c, 0, nullptr, nullptr, nullptr);
  return have;
}

// The cells of a data row written into a body through the header's fields; a cell beyond
// the stored ones is an empty value.
void row_to_body(const WalkArgs& w, const Header& h, int16_t row, Body* b, DbNewRecords* made) {
  for (int j = 0; j < h.width; j++) {
    if (j == h.key || !resolved(h.binding[j])) continue;
    const TableCell* cell = data_cell(w, row, j);
    if (cell) {
      db_cell_to_field(*cell, h.binding[j], b->bytes, b->length, made);
    } else {
      DbValue none{VT_EMPTY, 0, nullptr};
      db_value_to_field(none, h.binding[j], b->bytes, b->length, made);
    }
  }
}

// The reference a row's key cell holds, or 0 when the row holds none.
RecordRef row_record(const WalkArgs& w, const Header& h, int16_t row) {
  if (h.key < 0) return 0;
  const TableCell* key = data_cell(w, row, h.key);
  return holds_record(key) ? ref_of_number(key->value.number) : 0;
}

// The table forms of СоздатьЗапись, ИзменитьЗапись and УничтожитьЗапись, whose last argument
// is a range: (set, data range) or (set, data range, header range).
void take_table_form(WalkArgs& w, ErrorCode above, Header* h) {
  int c = w.args.count;
  err_require(c <= 3, 18310);
  take_walk_args(c == 3 ? 4 : 3, w);
  header_of(w, c == 3, above);
  header_columns(w.set, w.header, &w.data, h);
}

// ---- Operations --------------------------------------------------------------------------------
template <void (*Place)(SetCursor*)>
void op_find_end() {  // НайтиНачало, НайтиКонец (set)
  args_take(1, 1, VT_SET);
  TakenArgs args(1);
  Place(static_cast<SetCursor*>(ctrl.argument_area[0].pointer));
  args.done();
  stack_push_empty();
}

void push_steps(long n) {
  if (n <= WALK_INTEGER_MAX) stack_push_integer(static_cast<int16_t>(n));
  else stack_push_number(static_cast<double>(n));
}

template <bool Forward>
void op_find_next() {  // НайтиСлед, НайтиПред (set[, field, low, high]...[, n])
  WalkArgs w;
  take_walk_args(2, w);
  SetCursor* c = w.set;
  const SearchList& l = w.list;
  auto step = [&] {
    return Forward ? db_setcur_next_match(c, l.count, l.names, l.lower, l.upper)
                   : db_setcur_prev_match(c, l.count, l.names, l.lower, l.upper);
  };
  long steps = 0;
  if (Forward && !db_setcur_test_current(c, 0, nullptr, nullptr, nullptr)) {
    steps = 0;
  } else if (l.walk == 0) {
    steps = db_setcur_test_current(c, l.count, l.names, l.lower, l.upper) || step() ? 1 : 0;
  } else {
    while (steps < l.walk && step()) steps++;
  }
  w.args.done();
  push_steps(steps);
}

void op_find() {  // Найти (set, reference), (set, k, value) or (set, field name, value, mode)
  if (args_take(0, 2, VT_SET, VT_ANY)) {
    TakenArgs args(2);
    auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
    StackSlot& x = args[1];
    RecordRef ref = 0;
    CellRange r{};
    if (db_slot_range(x, &r)) {
      const TableCell* cell = tbl_cell_at(r.table, r.row1, r.col1);
      if (holds_record(cell)) ref = ref_of_number(cell->value.number);
    } else {
      err_require(value_resolve_number(&x) != 0, 50012);
      ref = ref_of_number(x.type == VT_NUMBER ? x.value.number : x.value.integer);
    }
    int found = ref ? db_set_is_member(c, ref) : 0;
    args.done();
    stack_push_integer(static_cast<int16_t>(found));
    return;
  }
  bool by_order = args_take(0, 3, VT_SET, VT_INTEGER, VT_ANY);
  if (!by_order) args_take(1, 4, VT_SET, VT_STRING, VT_ANY, VT_INTEGER);
  TakenArgs args(by_order ? 3 : 4);
  auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
  int16_t k = by_order ? ctrl.argument_area[1].integer : 0;
  FieldEntry e;
  db_key_field(c, k, by_order ? nullptr : arg_string(ctrl.argument_area[1]), 50190, 50212, 50312, &e);
  uint8_t bytes[8];
  const uint8_t* key = nullptr;
  if (db_arg_key(&args[2], e.type, bytes, &key) != DB_KEY_VALUE) key = nullptr;
  int found = 0;
  if (by_order) found = key ? db_set_seek_key(c, k - 1, key) : 0;
  else found = db_set_find(c, arg_string(ctrl.argument_area[1]), e.number, key, ctrl.argument_area[3].integer != 0);
  args.done();
  stack_push_integer(static_cast<int16_t>(found));
}

// A set frame's cursor: the frame must be a set frame (not_set) with a bound set (unbound).
SetCursor* set_frame_cursor(FrameRecord* f, ErrorCode not_set, ErrorCode unbound) {
  frame_check(f);
  err_require(f->type == VT_SET, not_set);
  auto* c = static_cast<SetCursor*>(frame_get_action(f, ACT_SET_CURSOR));
  err_require(c != nullptr, unbound);
  return c;
}

// The frame forms (set frame) and (set frame, reference): the frame and the reference (0 when
// none is given; a given one may not be 0), or false for another form.
bool take_frame_form(ErrorCode zero, FrameRecord** frame, RecordRef* ref, int* taken) {
  *ref = 0;
  if (args_take(0, 2, VT_FRAME, VT_NUMBER)) {
    *taken = 2;
    *ref = ref_of_number(ctrl.argument_area[1].number);
    err_require(*ref != 0, zero);
  } else if (args_take(0, 1, VT_FRAME)) {
    *taken = 1;
  } else {
    return false;
  }
  *frame = arg_frame(ctrl.argument_area[0]);
  return true;
}

// Whether argument i (from 1; 0 the last) of the call is a range: the table forms come first.
bool arg_is_range(int i) {
  int16_t c = args_count();
  if (c < 2 || ctrl.stack_top < c) return false;
  CellRange r{};
  return db_slot_range(ctrl.value_stack[i == 0 ? ctrl.stack_top : ctrl.stack_top - c + i], &r);
}

void op_take_record() {  // ВзятьЗапись (set, data[, header][, field, low, high]...), (set frame[, ref]) or (set)
  if (arg_is_range(2)) {
    WalkArgs w;
    bool given = w.args.count >= 3 && db_slot_range(w.args[3], &w.header);
    take_walk_args(given ? 4 : 3, w);
    header_of(w, given, 50412);
    Header h;
    header_columns(w.set, w.header, &w.data, &h);
    long filled = 0;
    for (int32_t row = w.data.row1; row <= w.data.row2; row++) {
      tbl_mark_row_dirty(w.data.table, static_cast<int16_t>(row));
      if (fetch_row(w, h, static_cast<int16_t>(row))) filled++;
    }
    w.args.done();
    db_push_count(filled);
    return;
  }
  FrameRecord* frame = nullptr;
  RecordRef ref = 0;
  int taken = 0;
  if (take_frame_form(50512, &frame, &ref, &taken)) {
    TakenArgs args(taken);
    SetCursor* c = set_frame_cursor(frame, 50612, 50712);
    args.done();
    stack_push_integer(static_cast<int16_t>(db_frame_fetch(ref, c, frame)));
    return;
  }
  args_take(1, 1, VT_SET);
  TakenArgs args(1);
  int have = db_setcur_read_body(static_cast<SetCursor*>(ctrl.argument_area[0].pointer), nullptr);
  args.done();
  stack_push_integer(static_cast<int16_t>(have));
}

// A record made from a body; the string and line records made for it go when it cannot be.
RecordRef create_record(SetCursor* c, const Body& b, DbNewRecords* made) {
  RecordRef ref = 0;
  ErrorCode code = err_catch([&] { ref = db_rec_create(c, b.bytes); });
  if (code) {
    db_new_records_drop(made);
    err_raise(code);
  }
  return ref;
}

void change_record(SetCursor* c, const Body& b, RecordRef ref, DbNewRecords* made) {
  ErrorCode code = err_catch([&] { db_rec_change(c, b.bytes, ref); });
  if (code) {
    db_new_records_drop(made);
    err_raise(code);
  }
}

void op_create_record() {  // СоздатьЗапись (set, data[, header]) or (frame[, set])
  if (arg_is_range(0)) {
    WalkArgs w;
    Header h;
    take_table_form(w, 50812, &h);
    long created = 0;
    DbNewRecords made;
    for (int16_t row = w.data.row1; row <= last_row_in_table(w); row++) {
      // A row that holds a record is passed over before any of its cells is stored.
      if (h.key >= 0 && holds_record(data_cell(w, row, h.key))) continue;
      Body b;
      b.length = body_length_of(w.set);
      std::memset(b.bytes, 0, sizeof b.bytes);
      made.count = 0;
      row_to_body(w, h, row, &b, &made);
      RecordRef ref = create_record(w.set, b, &made);
      created++;
      if (h.key < 0) continue;
      tbl_ensure_cell(w.data.table, row, static_cast<int16_t>(w.data.col1 + h.key));
      TableCell* key = data_cell(w, row, h.key);
      cell_empty(key);
      tbl_cell_set_kind(*key, VT_ERROR);
      key->value.number = number_of_ref(ref);
      tbl_mark_row_dirty(w.data.table, row);
    }
    w.args.done();
    db_push_count(created);
    return;
  }
  bool own_set = args_take(0, 1, VT_FRAME);
  if (!own_set) args_take(1, 2, VT_FRAME, VT_SET);
  TakenArgs args(own_set ? 1 : 2);
  FrameRecord* frame = arg_frame(ctrl.argument_area[0]);
  frame_check(frame);
  SetCursor* c = nullptr;
  if (own_set) {
    if (frame->type == VT_SET) c = static_cast<SetCursor*>(frame_get_action(frame, ACT_SET_CURSOR));
    err_require(c != nullptr, 50912);
  } else {
    c = static_cast<SetCursor*>(ctrl.argument_area[1].pointer);
  }
  Body b;
  b.length = body_length_of(c);
  std::memset(b.bytes, 0, sizeof b.bytes);
  DbNewRecords made;
  made.count = 0;
  db_frame_to_body(own_set, c, frame, true, b.bytes, &made);
  create_record(c, b, &made);
  args.done();
  if (own_set) db_frame_fetch(0, c, frame);
  stack_push_integer(1);
}

void op_change_record() {  // ИзменитьЗапись (set, data[, header]) or (set frame[, reference])
  if (arg_is_range(0)) {
    WalkArgs w;
    Header h;
    take_table_form(w, 51012, &h);
    err_require(h.key >= 0, 51112);
    long changed = 0;
    DbNewRecords made;
    for (int16_t row = w.data.row1; row <= last_row_in_table(w); row++) {
      RecordRef ref = row_record(w, h, row);
      if (!ref) continue;
      Body b;
      record_body(w.set, ref, &b);
      made.count = 0;
      row_to_body(w, h, row, &b, &made);
      change_record(w.set, b, ref, &made);
      changed++;
    }
    w.args.done();
    db_push_count(changed);
    return;
  }
  FrameRecord* frame = nullptr;
  RecordRef ref = 0;
  int taken = 0;
  if (!take_frame_form(51212, &frame, &ref, &taken)) args_take(1, 1, VT_FRAME);
  TakenArgs args(taken);
  SetCursor* c = set_frame_cursor(frame, 51312, 51412);
  args.done();
  if (!db_setcur_revalidate(c)) {
    stack_push_integer(0);
    return;
  }
  Body b;
  if (ref) {
    record_body(c, ref, &b);
  } else {
    b.length = body_length_of(c);
    if (!db_setcur_read_body(c, b.bytes)) {
      stack_push_integer(0);
      return;
    }
  }
  DbNewRecords made;
  made.count = 0;
  db_frame_to_body(true, c, frame, false, b.bytes, &made);
  change_record(c, b, ref, &made);
  db_frame_fetch(0, c, frame);
  stack_push_integer(1);
}

void op_destroy_record() {  // УничтожитьЗапись (set) or (set, data[, header])
  if (args_take(0, 1, VT_SET)) {
    TakenArgs args(1);
    int r = db_rec_delete_member(static_cast<SetCursor*>(ctrl.argument_area[0].pointer), 0);
    args.done();
    stack_push_integer(static_cast<int16_t>(r));
    return;
  }
  if (!arg_is_range(0)) args_take(1, 1, VT_SET);
  WalkArgs w;
  Header h;
  take_table_form(w, 51512, &h);
  err_require(h.key >= 0, 51612);
  long deleted = 0;
  for (int16_t row = w.data.row1; row <= last_row_in_table(w); row++) {
    TableCell* key = data_cell(w, row, h.key);
    if (!holds_record(key)) continue;
    RecordRef ref = ref_of_number(key->value.number);
    if (ref && (db_setcur_current(w.set) == ref || db_set_is_member(w.set, ref)) &&
        db_rec_delete_member(w.set, ref))
      deleted++;
    cell_empty(data_cell(w, row, h.key));
    tbl_mark_row_dirty(w.data.table, row);
  }
  w.args.done();
  db_push_count(deleted);
}

void op_field() {  // Поле (set, field name)
  args_take(1, 2, VT_SET, VT_STRING);
  TakenArgs args(2);
  auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
  SetDescriptor d;
  db_set_read(c->set, &d);
  FieldEntry e;
  err_require(db_field_find(d.fields, arg_string(ctrl.argument_area[1]), &e, nullptr) != 0, 51812);
  // Without a current member the body is zero bytes: numbers 0, strings empty.
  Body b;
  std::memset(b.bytes, 0, sizeof b.bytes);
  b.length = d.record_length - 2;
  db_setcur_read_body(c, b.bytes);
  StackSlot v{};
  db_field_to_slot(db_binding_make(db_ref_area(d.fields), e.type, e.offset), b.bytes, b.length, &v);
  args.done();
  StackSlot* s = stack_push(v.type);
  s->owns = v.owns;
  s->value = v.value;
}

void op_key() {  // Ключ (set)
  args_take(1, 1, VT_SET);
  TakenArgs args(1);
  auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
  double number = 0;
  uint8_t text[KEY_ROOM];
  int r = db_set_current_key_value(c, &number, text, sizeof text);
  // A small integer's key is its byte as it is: the number is the signed byte.
  if (r == 1 && c->position.key_type == 1 && number > 127) number -= 256;
  args.done();
  if (r == 1) stack_push_number(number);
  else stack_push_string(util_str_dup(r == 2 ? text : reinterpret_cast<const uint8_t*>("")), 1);
}

void op_record_ref() {  // Уключ (set)
  args_take(1, 1, VT_SET);
  TakenArgs args(1);
  RecordRef r = db_setcur_current(static_cast<SetCursor*>(ctrl.argument_area[0].pointer));
  args.done();
  stack_push_number(number_of_ref(r));
}

const OpRegistration record_operations[] = {
    {OP_NAYTI_NACHALO, op_find_end<db_setcur_first>},  // НайтиНачало: on the first member
    {OP_NAYTI_KONETS, op_find_end<db_setcur_last>},    // НайтиКонец: after the last member
    {OP_NAYTI_SLED, op_find_next<true>},               // НайтиСлед: steps to following matches
    {OP_NAYTI_PRED, op_find_next<false>},              // НайтиПред: steps to earlier matches
    {OP_NAYTI, op_find},                               // Найти: by reference, order key or field
    {OP_VZYAT_ZAPIS, op_take_record},                  // ВзятьЗапись: records into rows or a frame
    {OP_SOZDAT_ZAPIS, op_create_record},               // СоздатьЗапись: records from rows or a frame
    {OP_IZMENIT_ZAPIS, op_change_record},              // ИзменитьЗапись: records changed from them
    {OP_UNICHTOZHIT_ZAPIS, op_destroy_record},         // УничтожитьЗапись: records deleted
    {OP_POLE, op_field},                               // Поле: a field of the current member
    {OP_KLYUCH, op_key},                               // Ключ: the current member's key
    {OP_UKLYUCH, op_record_ref},                       // Уключ: the current member's reference
};

}  // namespace

DbKeyKind db_arg_key(StackSlot* s, int16_t type, uint8_t* bytes, const uint8_t** key) {
  value_resolve(s);
  if (s->type == VT_EMPTY) return DB_KEY_OPEN;
  if (type >= DB_FT_SMALL && type <= DB_FT_REAL) {
    err_require(value_resolve_number(s) != 0, 49112);
    double x = s->type == VT_NUMBER ? s->value.number : s->value.integer;
    *key = bytes;
    if (type == DB_FT_REAL) {
      std::memcpy(bytes, &x, 8);
      return DB_KEY_VALUE;
    }
    // At or below the lowest value the key is the field's null marker; above the highest
    // there is no key.
    double lowest = type == DB_FT_SMALL ? -128.0 : type == DB_FT_INT ? -32768.0 : -2147483648.0;
    double highest = type == DB_FT_SMALL ? 127.0 : type == DB_FT_INT ? 32767.0 : 2147483647.0;
    if (x > highest) return DB_KEY_ABOVE;
    int64_t v = x > lowest ? static_cast<int64_t>(std::trunc(x)) : static_cast<int64_t>(lowest);
    switch (type) {
      case DB_FT_SMALL: bytes[0] = static_cast<uint8_t>(v); break;
      case DB_FT_INT: db_put16(bytes, static_cast<uint16_t>(v)); break;
      default: db_put32(bytes, static_cast<uint32_t>(v)); break;
    }
    return DB_KEY_VALUE;
  }
  err_require(value_coerce(s, VT_STRING) != 0, 49312);
  *key = slot_string(*s);
  return DB_KEY_VALUE;
}

void db_key_field(SetCursor* c, int k, const uint8_t* name, ErrorCode no_order, ErrorCode no_name,
                  ErrorCode lines, FieldEntry* e) {
  SetDescriptor d;
  db_set_read(c->set, &d);
  if (!name) {
    // The order count as stored: a set whose fields are indexed each on its own has none.
    err_require(k >= 1 && k <= d.order_count, no_order);
    db_set_order_entry(d, k - 1, e);
  } else {
    err_require(db_field_find(d.fields, name, e, nullptr) != 0, no_name);
  }
  err_require(e->type <= 9, lines);
}

void db_empty_range(int16_t type, uint8_t* low, uint8_t* high) {
  int n = type == DB_FT_REAL ? 8 : db_field_size(type);
  if (n <= 0 || n > 8) n = 8;
  std::memset(low, 0, n);
  std::memset(high, 0, n);
  low[0] = 1;
}

void vm_db2_init() {
  for (const OpRegistration& r : record_operations) exec_register(r.code, r.handler);
}
