// VM_DB: the database's entry layer for formulas. The operations on the database and its
// areas (ОткрытьБазу .. Область), the set names of an area's NameCatalogue, the sweep that
// unbinds set frames, and set frames: the field bindings of their children, the conversions
// between fields and values, texts stored as line chains, and the transfers between records
// and frames. Called by the interpreter through the operation table, by Присв through
// frm_hooks.bind_set, and by the set and record operations.
//
// Field binding (action 32 of a field frame; in memory only):
//   bits 0..7    area of the field catalogue: the field's strings and lines are stored there
//   bits 8..15   low byte of the FieldType (a name of n characters: -n)
//   bits 16..31  offset of the field in the record body
// Null markers of stored fields: small integer 80h; integer 8000h; large integer 80000000h;
//   real 00 80 00 00 00 00 00 00; string, picture, text the reference 0; name a first byte 0.
// Ranges kept on storing a number (truncated towards zero; outside, the null marker):
//   small -128 < x <= 127, integer -32768 < x <= 32767, large -2147483648 < x <= 2147483647.
// StringValueRecord (kind 10, string length + 2 bytes):
//   0  1  kind 10
//   1     the string, NUL
// TextLineRecord (kind 11, line length + 7 bytes), one per line of a picture or text field:
//   0  1  kind 11
//   1  1  indent (leading blanks)
//   2  4  RecordRef of the record of the line before it, 0 for the first line
//   6     the line with its font and underline escapes, NUL
//   The field holds the reference of the last line's record.
// SetDescriptor layout bytes (offset 14) a set frame takes: 2 height, 3 width, 4 colour,
//   5 flags. FieldCatalogueEntry display attributes a field frame takes: row, column,
//   height, width, colour, flags, display format.
#include "db/vm_db.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/fs.h"
#include "kernel/hp.h"
#include "kernel/kb_drv.h"
#include "kernel/tx.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_opcode.h"
#include "kernel/vs_tbl.h"
#include "ops/vo_args.h"
#include "ops/vo_disk.h"
#include "ops/vo_frm.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"

DbOpsContext db_ops;

namespace {

const char* const MODULE = "VM_DB";
DbEngine& E = db_engine;

constexpr int KEY_ROOM = DB_BLOCK_SIZE;
constexpr int PASSWORD_MAX = 8;  // characters an area's password keeps
constexpr int FIELD_NAME_ROOM = NDX_KEY_MAX + 1;

int check(bool condition, int number) { return E.check(condition, MODULE, number); }

int str_len(const uint8_t* s) { return static_cast<int>(std::strlen(reinterpret_cast<const char*>(s))); }

bool area_open(int area) {
  return area >= 0 && area < E.area_slot_count && E.areas[area].handle >= 0;
}

bool is_numeric(int16_t type) {
  return type == DB_FT_SMALL || type == DB_FT_INT || type == DB_FT_LONG || type == DB_FT_REAL;
}
bool is_lines(int16_t type) { return type == DB_FT_PICTURE || type == DB_FT_TEXT; }

// The frame type a field's frame has: numbers, pictures, texts, and strings for the rest.
uint8_t frame_type_of_field(int16_t type) {
  if (is_numeric(type)) return VT_NUMBER;
  if (type == DB_FT_PICTURE) return VT_PICTURE;
  if (type == DB_FT_TEXT) return VT_TEXT;
  return VT_STRING;
}

// The field's bytes in the body; a binding of a damaged catalogue or another set's type must
// not reach past the body.
uint8_t* field_bytes(uint32_t binding, uint8_t* body, int body_length, ErrorCode no_type) {
  int16_t type = db_binding_type(binding);
  int size = db_field_size(type);
  if (size == 0) err_raise(no_type);
  err_require(db_binding_offset(binding) + size <= body_length, DB_ERR_FIELD_OUTSIDE);
  return body + db_binding_offset(binding);
}

uint8_t* new_string(const uint8_t* s, int n) {
  auto* p = static_cast<uint8_t*>(mem_alloc(static_cast<uint32_t>(n + 1)));
  if (n > 0) std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

int bounded_length(const uint8_t* s, int room) {
  int n = 0;
  while (n < room && s[n]) n++;
  return n;
}

// The string of a StringValueRecord, bounded by the record.
uint8_t* string_of_record(RecordRef ref) {
  int length = 0;
  const uint8_t* p = db_rec_locate(ref, false, false, &length);
  err_require(length >= 1 && (p[0] & 0x0F) == DB_KIND_STRING, DB_ERR_NOT_STRING);
  return new_string(p + 1, bounded_length(p + 1, length - 1));
}

// ---- Records one store makes -------------------------------------------------------------------
DbNewRecords::Made* made_at(DbNewRecords* made, uint16_t offset) {
  for (int i = 0; i < made->count; i++)
    if (made->made[i].offset == offset) return &made->made[i];
  return nullptr;
}

void made_delete(const DbNewRecords::Made& m) {
  if (m.chain) db_text_chain_delete(m.ref); else db_rec_delete(m.ref);
}

// A field stored twice in one store would orphan the first record: it goes at once.
void made_forget_field(DbNewRecords* made, uint16_t offset) {
  DbNewRecords::Made* m = made ? made_at(made, offset) : nullptr;
  if (!m) return;
  DbNewRecords::Made old = *m;
  *m = made->made[--made->count];
  made_delete(old);
}

void made_note(DbNewRecords* made, RecordRef ref, uint16_t offset, bool chain) {
  if (!made || !ref) return;
  // Each field holds at most one entry (made_forget_field), and no body has more fields.
  if (made->count >= DB_NEW_RECORDS_MAX) {
    check(false, 20);
    return;
  }
  made->made[made->count++] = {ref, offset, chain};
}

void put_integer(int16_t type, uint8_t* f, int64_t v) {
  switch (type) {
    case DB_FT_SMALL: f[0] = static_cast<uint8_t>(v); break;
    case DB_FT_INT: db_put16(f, static_cast<uint16_t>(v)); break;
    default: db_put32(f, static_cast<uint32_t>(v)); break;
  }
}

void put_null(int16_t type, uint8_t* f) {
  switch (type) {
    case DB_FT_SMALL: f[0] = 0x80; break;
    case DB_FT_INT: db_put16(f, 0x8000); break;
    case DB_FT_LONG: db_put32(f, 0x80000000u); break;
    case DB_FT_REAL: {
      static const uint8_t null_real[8] = {0x00, 0x80, 0, 0, 0, 0, 0, 0};
      std::memcpy(f, null_real, 8);
      break;
    }
    default:
      if (type < 0) std::memset(f, 0, static_cast<size_t>(-type)); else db_put32(f, 0);
      break;
  }
}

// The range a number must lie in to be stored in an integer field (a NaN lies in none).
bool in_range(int16_t type, double x) {
  switch (type) {
    case DB_FT_SMALL: return x > -128.0 && x <= 127.0;
    case DB_FT_INT: return x > -32768.0 && x <= 32767.0;
    default: return x > -2147483648.0 && x <= 2147483647.0;
  }
}

int64_t signed_field(int16_t type, const uint8_t* f) {
  switch (type) {
    case DB_FT_SMALL: return static_cast<int8_t>(f[0]);
    case DB_FT_INT: return static_cast<int16_t>(db_get16(f));
    default: return static_cast<int32_t>(db_get32(f));
  }
}

// ---- Field frames ------------------------------------------------------------------------------
// Frees what a field frame holds without running its actions; other kinds of frames (a
// container or table named like a field) are cleared as frames are.
void free_field_content(FrameRecord* f) {
  switch (f->type) {
    case VT_EMPTY:
    case VT_NUMBER:
    case VT_STRING:
      if (f->content.any) mem_free(f->content.any);
      break;
    case VT_PICTURE:
    case VT_TEXT:
      txt_free(f->content.text);
      break;
    default:
      frame_destroy_content(f);
      break;
  }
  f->content.any = nullptr;
  f->type = VT_EMPTY;
}

// Puts content made beforehand in place of the frame's own; what was made goes again when the
// old content cannot be freed.
template <class Undo>
void replace_field_content(FrameRecord* f, void* made, uint8_t type, Undo undo) {
  try {
    free_field_content(f);
  } catch (const VorError&) {
    undo();
    throw;
  }
  f->content.any = made;
  f->type = type;
}

// A fetch empties or replaces every field frame. One that may not be cleared refuses the whole
// fetch before any field changes, as clearing it is refused: a field frame being edited (it
// holds its edit text, which the transfer would write over) or with the current container
// inside, a running function frame.
void refuse_fields_in_use(FrameRecord* frame) {
  for (FrameRecord* f = frame_first_child(frame); f; f = f->next) {
    uint32_t b;
    if (db_frame_binding(f, &b)) frame_clear_check(f);
  }
}

// The i-th child (from 0), found afresh: an action run for one child may change the list.
FrameRecord* nth_child(FrameRecord* frame, int i) {
  FrameRecord* c = frame_first_child(frame);
  while (c && i-- > 0) c = c->next;
  return c;
}

void fill_field_frame(FrameRecord* child, uint32_t b, const uint8_t* body, int body_length) {
  int16_t type = db_binding_type(b);
  DbValue v{};
  if (is_numeric(type)) {
    if (db_field_to_value(b, body, body_length, &v)) {
      db_frame_make_number(child);
      *child->content.number = v.number;
    } else {
      free_field_content(child);
    }
    return;
  }
  if (is_lines(type)) {
    if (!((child->type == VT_PICTURE || child->type == VT_TEXT) && child->content.text)) {
      TextObject* t = txt_new(nullptr);
      replace_field_content(child, t, VT_TEXT, [&] { txt_free(t); });
    }
    child->type = frame_type_of_field(type);
    v.kind = child->type;
    v.pointer = child->content.text;
    db_field_to_value(b, body, body_length, &v);
    return;
  }
  db_field_to_value(b, body, body_length, &v);
  replace_field_content(child, v.pointer, VT_STRING, [&] { mem_free(v.pointer); });
}

// A field frame without a record: cleared (its ОЧИСТКА action runs once, in frame_clear) and
// given the empty form of its field.
void clear_field_frame(FrameRecord* child, uint32_t b) {
  int16_t type = db_binding_type(b);
  uint8_t want = frame_type_of_field(type);
  if (is_lines(type) && child->type == want && child->content.text) {
    frame_clear(child);
    return;
  }
  TextObject* t = is_lines(type) ? txt_new(nullptr) : nullptr;
  try {
    frame_destroy_content(child);
  } catch (const VorError&) {
    txt_free(t);
    throw;
  }
  child->content.text = t;
  child->type = is_numeric(type) ? uint8_t{VT_EMPTY} : want;
}

// The value a field frame gives to a record: a frame being edited gives what its edit text
// stands for, as its value does everywhere.
struct FrameValue {
  StackSlot slot;
  explicit FrameValue(FrameRecord* f) {
    slot.type = VT_FRAME;
    slot.owns = 0;
    slot.value.pointer = f;
    value_of_frame(&slot);
  }
  ~FrameValue() { value_release(&slot); }
  DbValue value() const {
    DbValue v{};
    v.kind = slot.type;
    switch (slot.type) {
      case VT_NUMBER: v.number = slot.value.number; break;
      case VT_INTEGER: v.kind = VT_NUMBER; v.number = slot.value.integer; break;
      case VT_STRING: case VT_PICTURE: case VT_TEXT: v.pointer = slot.value.pointer; break;
      default: break;
    }
    return v;
  }
};

// ---- Binding --------------------------------------------------------------------------------
void bind_empty_container(FrameRecord* frame, const SetDescriptor& d) {
  err_require(frame->type == VT_FRAME, DB_ERR_BIND_EMPTY);
  uint8_t key[KEY_ROOM], data[DB_FIELD_ENTRY_SIZE];
  IndexCursor at{};
  err_require(db_ndx_search(NDX_SEEK_FIRST, d.fields, key, KEY_ROOM, data, &at, sizeof data) != 0,
              DB_ERR_BIND_NO_FIELDS);
  frame->height = d.layout[2];
  frame->width = d.layout[3];
  frame->colour = d.layout[4];
  frame->flags = d.layout[5] | FRAME_REDRAW;
  uint8_t name[FIELD_NAME_ROOM];
  FieldEntry e;
  for (int n = 0; n < 256 && db_field_by_number(d.fields, n, &e, name, sizeof name); n++) {
    FrameRecord* child = frame_create(frame, frame_type_of_field(e.type), name, e.attrs[5],
                                      e.attrs[0], e.attrs[1], e.attrs[2], e.attrs[3], e.attrs[4]);
    child->display_format = e.attrs[6];
    frame_set_action(child, ACT_FIELD_BINDING,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(
                         db_binding_make(db_ref_area(d.fields), e.type, e.offset))));
    frame->content.child = child;
    if (frame == frame_state.current_container) frame_state.selected_frame = child;
  }
}

void bind_children(FrameRecord* frame, const SetDescriptor& d) {
  err_require(frame->type == VT_FRAME || frame->type == VT_SET, DB_ERR_BIND_CHILDREN);
  for (FrameRecord* child = frame_first_child(frame); child; child = child->next) {
    frame_delete_action(child, ACT_FIELD_BINDING);
    FieldEntry e;
    if (db_field_find(d.fields, child->name, &e, nullptr))
      frame_set_action(child, ACT_FIELD_BINDING,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(
                           db_binding_make(db_ref_area(d.fields), e.type, e.offset))));
  }
}

// ---- Sweep --------------------------------------------------------------------------------------
RecordRef main_of(RecordRef set, bool* readable) {
  RecordRef main = 0;
  *readable = err_catch([&] { main = db_set_parent(set); }) == 0;
  return main;
}

bool must_unbind(int mode, RecordRef a, RecordRef b, const SetCursor* c) {
  if (mode < 0 && b == 0) return true;
  if (!c) return false;
  int area = db_ref_area(c->set);
  // A set of an area that is no longer open has no descriptor to read: the binding is stale.
  if (!area_open(area)) return true;
  bool readable = true;
  if (mode >= 0) {
    if (area == mode) return true;
    RecordRef main = main_of(c->set, &readable);
    return !readable || db_ref_area(main) == mode;
  }
  if (c->set == b) return a == b;
  if (a != b) return false;
  // A main set goes with its orderings and subsets: the frames bound to them go too.
  RecordRef main = main_of(c->set, &readable);
  return !readable || main == b;
}

void unbind(FrameRecord* f) {
  frame_delete_action(f, ACT_SET_CURSOR);
  f->type = VT_FRAME;
}

void sweep_one(int mode, RecordRef a, RecordRef b, FrameRecord* f) {
  auto* c = static_cast<SetCursor*>(frame_get_action(f, ACT_SET_CURSOR));
  if (must_unbind(mode, a, b, c)) {
    unbind(f);
    return;
  }
  if (!c || b == 0 || c->set != b) return;
  // Bound to a sub-set that goes: the frame moves to the main set.
  ErrorCode code = err_catch([&] {
    db_setcur_free_bounds(c);
    db_setcur_init(a, c);
  });
  if (code) unbind(f);
}

// ---- Operation helpers ------------------------------------------------------------------------
// The password argument copied and its slot released: only its first 8 characters count, and
// the copy is wiped when the operation is done with it.
struct Password {
  uint8_t text[PASSWORD_MAX + 1] = {};
  void take(const uint8_t* s, int16_t k) {
    int n = bounded_length(s, PASSWORD_MAX);
    std::memcpy(text, s, n);
    text[n] = 0;
    stack_release_slot(static_cast<int16_t>(ctrl.stack_top + k));
  }
  ~Password() {
    volatile uint8_t* p = text;
    for (int i = 0; i <= PASSWORD_MAX; i++) p[i] = 0;
  }
};

// The normalised file name of argument k (its slot released), kept apart from the shared buffer.
struct FileName {
  uint8_t text[DISK_NAME_MAX + 8];
  explicit FileName(int16_t k) {
    const uint8_t* n = file_normalize_name(arg_string(ctrl.argument_area[k - 1]), false, k);
    int len = bounded_length(n, static_cast<int>(sizeof text) - 1);
    std::memcpy(text, n, len);
    text[len] = 0;
  }
};

void push_count(long n) {
  if (n >= -32768 && n <= 32767) stack_push_integer(static_cast<int16_t>(n));
  else stack_push_number(static_cast<double>(n));
}

// This process's locks on the area go before it closes: a writer's blocks are written back
// first, and no other process waits on a lock whose holder has let the file go.
void release_area_locks(int area) {
  AreaSlot& s = E.areas[area];
  for (int n = s.write_locks; n > 0 && s.write_locks > 0; n--) db_unlock_write(area);
  for (int n = s.read_locks; n > 0 && s.read_locks > 0; n--) db_unlock_read(area);
}

// ---- Operations -------------------------------------------------------------------------------
void op_open_base() {  // ОткрытьБазу (n) or (any, n)
  int16_t n = 0;
  if (args_take(0, 2, VT_INTEGER, VT_INTEGER)) {
    n = ctrl.argument_area[1].integer;
  } else {
    args_take(1, 1, VT_INTEGER);
    n = ctrl.argument_area[0].integer;
  }
  err_require(n >= 5, DB_ERR_POOL_ASKED);
  int count = db_blk_pool_create(3, n);
  if (count < 5) {
    db_blk_pool_free();
    db_ops.open = 0;
    stack_push_integer(0);
    return;
  }
  db_area_set_max(DB_AREA_MAX);
  db_ops.open = 1;
  push_count(count);
}

void op_base_open() {  // БазаОткрыта
  args_take(1, 0);
  push_count(db_ops.open ? db_blk_pool_count() : 0);
}

void op_close_base() {  // ЗакрытьБазу
  args_take(1, 0);
  db_lock_release_all();
  db_close_all();
  db_blk_pool_free();
  db_ops.open = 0;
  db_unbind_set_frames(-1, 0, 0, frame_state.root_frame);
  stack_push_empty();
}

void op_save_base() {  // СохранитьБазу
  args_take(1, 0);
  db_flush_all();
  stack_push_empty();
}

void op_create_area() {  // СоздатьОбласть (area, file[, password])
  Password password;
  if (!args_take(0, 2, VT_INTEGER, VT_STRING)) {
    args_take(1, 3, VT_INTEGER, VT_STRING, VT_STRING);
    password.take(arg_string(ctrl.argument_area[2]), 3);
  }
  int16_t area = ctrl.argument_area[0].integer;
  FileName name(2);
  db_area_create(area, name.text, password.text);
  db_area_close(area);
  // The area stays open for reading and writing under its full name; an open that fails is
  // reported, not answered with the area's code.
  const uint8_t* found = path_search(name.text, true);
  err_require(found != nullptr, DB_ERR_REOPEN);
  err_require(db_area_open(found, password.text, PF_O_RDWR) == area, DB_ERR_REOPEN);
  stack_push_integer(area);
}

void op_open_area() {  // ОткрытьОбласть (file[, password][, writable])
  Password password;
  int access = PF_O_RDWR;
  if (args_take(0, 1, VT_STRING)) {
  } else if (args_take(0, 2, VT_STRING, VT_INTEGER)) {
    access = ctrl.argument_area[1].integer ? PF_O_RDWR : PF_O_READ;
  } else if (args_take(0, 2, VT_STRING, VT_STRING)) {
    password.take(arg_string(ctrl.argument_area[1]), 2);
  } else {
    args_take(1, 3, VT_STRING, VT_STRING, VT_INTEGER);
    access = ctrl.argument_area[2].integer ? PF_O_RDWR : PF_O_READ;
    password.take(arg_string(ctrl.argument_area[1]), 2);
  }
  FileName name(1);
  const uint8_t* found = path_search(name.text, true);
  int8_t code = -1;
  if (found) code = static_cast<int8_t>(db_area_open(found, password.text, access));
  stack_push_integer(code);
}

void op_close_area() {  // ЗакрытьОбласть (area)
  args_take(1, 1, VT_INTEGER);
  int16_t area = ctrl.argument_area[0].integer;
  // A code the engine refuses must not sweep: as a mode a negative code unbinds every frame.
  if (db_blk_pool_count() == 0 || area < 0 || area >= E.area_slot_count) {
    db_area_close(area);
    stack_push_integer(area);
    return;
  }
  db_unbind_set_frames(area, 0, 0, frame_state.root_frame);
  if (E.areas[area].handle >= 0) release_area_locks(area);
  db_area_close(area);
  stack_push_integer(area);
}

void op_area_is_open() {  // ОбластьОткрыта (area)
  args_take(1, 1, VT_INTEGER);
  int16_t area = ctrl.argument_area[0].integer;
  stack_push_integer(db_ops.open && area_open(area) ? 1 : 0);
}

void op_area() {  // Область (area), (file), (set) or (area, n)
  if (args_take(0, 1, VT_INTEGER)) {
    int16_t area = ctrl.argument_area[0].integer;
    // A copy: the engine's name goes when the area closes, and a value may outlive that.
    if (area >= 0 && area < DB_AREA_MAX && E.areas[area].handle >= 0 && E.areas[area].name)
      stack_push_string(util_str_dup(E.areas[area].name), 1);
    else
      stack_push_empty();
    return;
  }
  if (args_take(0, 1, VT_STRING)) {
    FileName name(1);
    const uint8_t* found = path_search(name.text, true);
    stack_push_integer(static_cast<int16_t>(found ? db_area_probe(found) : -1));
    return;
  }
  if (args_take(0, 1, VT_SET)) {
    auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
    int8_t area = static_cast<int8_t>(db_ref_area(c->set));
    stack_release_slot(static_cast<int16_t>(ctrl.stack_top + 1));
    stack_push_integer(area);
    return;
  }
  args_take(1, 2, VT_INTEGER, VT_INTEGER);
  push_count(db_area_resize(ctrl.argument_area[0].integer, ctrl.argument_area[1].integer));
}

// ---- Set operations ---------------------------------------------------------------------------
constexpr int FIELDS_MAX = 255;         // field numbers and the descriptor's count are bytes
constexpr int NAME_FIELD_MAX = 127;     // -n fits the binding's type byte and a key part
constexpr int MEMBER_KEY_LIMIT = 128;   // a member index's key type stays below it

// A child of a container that defines a field of a new record type.
struct FieldDef {
  FrameRecord* child;
  int16_t type;
  uint8_t format;  // the display format the field keeps: dates and times get theirs
  uint8_t mark;    // '<', '>', '#', or 0 for no order
};

// The length after a name field's letter, read as "%d" reads it: blanks, a sign, digits; -1
// when there are no digits.
int name_length_of(const uint8_t* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
  bool minus = *s == '-';
  if (*s == '-' || *s == '+') s++;
  if (*s < '0' || *s > '9') return -1;
  long n = 0;
  for (; *s >= '0' && *s <= '9'; s++)
    if (n <= 100000) n = n * 10 + (*s - '0');
  return static_cast<int>(minus ? -n : n);
}

uint8_t with_kind(uint8_t format, uint8_t kind) {
  if ((format & 0x70) == kind) return format;
  return static_cast<uint8_t>((format & 0x88) | kind);
}

// What a child defines: true and the field, or false for a child that is no field. A name
// field's length must be a number of 1..127 (45512), and an order mark fits no picture or
// text (46612): the whole definition is checked before anything is made.
bool field_of_child(FrameRecord* child, FieldDef* f) {
  *f = FieldDef{child, 0, child->display_format, 0};
  if (child->type == VT_PICTURE || child->type == VT_TEXT) {
    if (child->content.text && txt_line_count(child->content.text) > 0) return false;
    f->type = child->type == VT_PICTURE ? DB_FT_PICTURE : DB_FT_TEXT;
    return true;
  }
  if (child->type != VT_STRING) return false;
  FrameValue value(child);
  const uint8_t* s = value.slot.type == VT_STRING ? slot_string(value.slot) : nullptr;
  if (!s || !s[0] || !s[1]) return false;
  uint8_t letter = s[1];
  auto is = [&](char latin, const uint8_t* cyrillic) {
    return letter == static_cast<uint8_t>(latin) || letter == cyrillic[0];
  };
  if (is('C', "М"_cp)) f->type = DB_FT_SMALL;
  else if (is('I', "Ц"_cp)) f->type = DB_FT_INT;
  else if (is('D', "Д"_cp)) {
    f->type = DB_FT_INT;
    f->format = with_kind(f->format, 0x50);
  } else if (is('T', "Ч"_cp)) {
    f->type = DB_FT_INT;
    f->format = with_kind(f->format, 0x40);
  } else if (is('L', "Б"_cp)) f->type = DB_FT_LONG;
  else if (is('F', "В"_cp)) f->type = DB_FT_REAL;
  else if (is('S', "С"_cp)) f->type = DB_FT_STRING;
  else if (is('P', "Р"_cp)) f->type = DB_FT_PICTURE;
  else if (is('X', "Т"_cp)) f->type = DB_FT_TEXT;
  else if (is('N', "И"_cp)) {
    int n = name_length_of(s + 2);
    err_require(n >= 1 && n <= NAME_FIELD_MAX, 45512);
    f->type = static_cast<int16_t>(-n);
  } else {
    return false;
  }
  if (s[0] == '<' || s[0] == '>' || s[0] == '#') {
    err_require(!is_lines(f->type), DB_ERR_ORDER_LINES);
    f->mark = s[0];
  }
  return true;
}

const uint8_t* name_of(const FrameRecord* f) { return f->name ? f->name : reinterpret_cast<const uint8_t*>(""); }

// Checks a record type's definition whole: the fields, their names once each, the marks of
// the order (no '#' beside '<' or '>'), the order's key and descriptor, the body, the
// catalogue's entries. Returns the field count and the catalogue's node size.
int check_definition(FrameRecord* frame, FieldDef* defs, int* node_size) {
  int count = 0;
  for (FrameRecord* child = frame_first_child(frame); child; child = child->next) {
    FieldDef f;
    if (!field_of_child(child, &f)) continue;
    err_require(count < FIELDS_MAX, DB_ERR_FIELD_COUNT);
    defs[count++] = f;
  }
  err_require(count > 0, 45812);
  int sum = 0, widest = 0, body = 0, key = 0, orders = 0;
  bool hash = false, ranked = false;
  for (int i = 0; i < count; i++) {
    const uint8_t* name = name_of(defs[i].child);
    for (int j = 0; j < i; j++)
      err_require(std::strcmp(reinterpret_cast<const char*>(name),
                              reinterpret_cast<const char*>(name_of(defs[j].child))) != 0, 45912);
    int entry = str_len(name) + 1 + DB_FIELD_ENTRY_SIZE;
    sum += entry;
    if (entry > widest) widest = entry;
    body += db_field_size(defs[i].type);
    switch (defs[i].mark) {
      case '#':
        err_require(!ranked, 44312);
        hash = true;
        break;
      case '<':
        err_require(!hash, 44412);
        ranked = true;
        break;
      case '>':
        err_require(!hash, 44512);
        ranked = true;
        break;
      default:
        continue;
    }
    orders++;
    key += db_field_key_length(defs[i].type);
  }
  err_require(orders <= DB_ORDER_MAX, 40981);
  err_require(!ranked || key < MEMBER_KEY_LIMIT, 36086);
  err_require(((2 + body + 1) & ~1) <= DB_REC_MAX, DB_ERR_BODY_LONG);
  int node = std::max(14 + sum, 3 * widest) + 14;
  if (node > DB_REC_MAX + 1) node = DB_CATALOGUE_NODE;
  err_require(widest <= db_ndx_entry_limit(node), 37886);
  *node_size = node;
  return count;
}

// The record type's field catalogue, its main set and its name, made from checked fields;
// a failure on the way leaves none of them.
RecordRef make_record_type(int area, FrameRecord* frame, const FieldDef* defs, int count,
                           int node_size, uint16_t* offsets) {
  RecordRef fields = db_ndx_create(area, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, node_size);
  RecordRef main = 0;
  ErrorCode code = err_catch([&] {
    uint16_t offset = 0;
    for (int i = 0; i < count; i++) {
      const FrameRecord* c = defs[i].child;
      FieldEntry e{defs[i].type, offset, static_cast<uint8_t>(i),
                   {static_cast<uint8_t>(c->row), static_cast<uint8_t>(c->column), c->height,
                    c->width, c->colour, c->flags, defs[i].format}};
      uint8_t data[DB_FIELD_ENTRY_SIZE];
      db_field_entry_write(data, e);
      IndexCursor at{};
      err_require(db_ndx_insert(false, fields, name_of(c), data, &at, sizeof data) == 0, 45912);
      offsets[i] = offset;
      offset = static_cast<uint16_t>(offset + db_field_size(defs[i].type));
    }
    OrderField order[DB_ORDER_MAX];
    int n = 0;
    bool separate = false;
    for (int i = 0; i < count; i++) {
      if (!defs[i].mark) continue;
      err_require(db_field_find(fields, name_of(defs[i].child), nullptr, &order[n].field) != 0, 45912);
      order[n].ascending = defs[i].mark == '>' ? 0 : 1;
      separate = defs[i].mark == '#';
      n++;
    }
    main = db_set_create_main(area, fields, separate ? -n : n, order);
    int length = 0;
    uint8_t* p = db_rec_locate(main, false, true, &length);
    p[14 + 2] = frame->height;
    p[14 + 3] = frame->width;
    p[14 + 4] = frame->colour;
    p[14 + 5] = frame->flags;
    db_set_name_add(main, name_of(frame));
  });
  if (code) {
    err_catch([&] {
      if (main) db_set_delete(main); else db_ndx_destroy(fields);
    });
    err_raise(code);
  }
  return main;
}

void op_create_set() {  // СоздатьМнож (area, container)
  args_take(1, 2, VT_INTEGER, VT_FRAME);
  int area = ctrl.argument_area[0].integer;
  FrameRecord* frame = arg_frame(ctrl.argument_area[1]);
  frame_check(frame);
  err_require(frame->type == VT_FRAME || frame->type == VT_SET, 45618);
  db_area_arg(area);
  err_require(db_set_find_name(area, name_of(frame)) == 0, 45712);
  // The new set's fields are filled at the end, which a field frame being edited refuses:
  // refused before anything is made.
  refuse_fields_in_use(frame);
  FieldDef defs[FIELDS_MAX];
  uint16_t offsets[FIELDS_MAX];
  int node = 0;
  int count = check_definition(frame, defs, &node);
  RecordRef main = make_record_type(area, frame, defs, count, node, offsets);
  // Every child loses what it was bound to; the fields take their bindings and formats.
  for (FrameRecord* child = frame_first_child(frame); child; child = child->next)
    frame_delete_action(child, ACT_FIELD_BINDING);
  for (int i = 0; i < count; i++) {
    FrameRecord* child = defs[i].child;
    child->display_format = defs[i].format;
    frame_set_action(child, ACT_FIELD_BINDING,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(
                         db_binding_make(static_cast<uint8_t>(area), defs[i].type, offsets[i]))));
  }
  SetCursor* c = db_setcur_new(main);
  frame_set_action(frame, ACT_SET_CURSOR, c);
  frame->type = VT_SET;
  db_frame_fetch(0, c, frame);
  // The clearing actions of the fields may have unbound the frame.
  c = frame_is_live(frame) ? static_cast<SetCursor*>(frame_get_action(frame, ACT_SET_CURSOR)) : nullptr;
  stack_push_pointer(VT_SET, c, 0);
}

// The place of a field in a set's order: k or -k for the k-th field of a compound order
// (descending negative), 1000 for a field indexed on its own, 0 for none.
int order_place(const SetDescriptor& d, int number) {
  int n = d.order_count < 0 ? -d.order_count : d.order_count;
  for (int k = 0; k < n; k++) {
    FieldEntry e;
    db_set_order_entry(d, k, &e);
    if (e.number != number) continue;
    if (d.order_count < 0) return 1000;
    return d.order[k].ascending ? k + 1 : -(k + 1);
  }
  return 0;
}

uint8_t* type_letter(const FieldEntry& e) {
  const uint8_t* letter = reinterpret_cast<const uint8_t*>("");
  switch (e.type) {
    case DB_FT_SMALL: letter = "М"_cp; break;
    case DB_FT_INT: {
      uint8_t kind = e.attrs[6] & 0x70;
      letter = kind == 0x40 ? "Ч"_cp : kind == 0x50 ? "Д"_cp : "Ц"_cp;
      break;
    }
    case DB_FT_LONG: letter = "Б"_cp; break;
    case DB_FT_REAL: letter = "В"_cp; break;
    case DB_FT_STRING: letter = "С"_cp; break;
    case DB_FT_PICTURE: letter = "Р"_cp; break;
    case DB_FT_TEXT: letter = "Т"_cp; break;
    default:
      if (e.type < 0) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%d", static_cast<char>("И"_cp[0]), -e.type);
        return util_str_dup(reinterpret_cast<const uint8_t*>(name));
      }
      break;
  }
  return util_str_dup(letter);
}

void op_field_type() {  // ТипПоля (field frame), (set, name, mode) or (set, name)
  int16_t mode = 0;
  SetCursor* c = nullptr;
  const uint8_t* name = nullptr;
  int taken = 0;
  if (args_take(0, 1, VT_FRAME)) {
    taken = 1;
    FrameRecord* f = arg_frame(ctrl.argument_area[0]);
    frame_check(f);
    FrameRecord* parent = f->parent;
    if (parent && parent->type == VT_SET)
      c = static_cast<SetCursor*>(frame_get_action(parent, ACT_SET_CURSOR));
    err_require(c != nullptr, 46012);
    name = name_of(f);
  } else {
    if (args_take(0, 3, VT_SET, VT_STRING, VT_INTEGER)) {
      taken = 3;
      mode = ctrl.argument_area[2].integer;
    } else {
      args_take(1, 2, VT_SET, VT_STRING);
      taken = 2;
    }
    c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
    name = arg_string(ctrl.argument_area[1]);
  }
  TakenArgs args(taken);
  SetDescriptor d;
  db_set_read(c->set, &d);
  FieldEntry e;
  bool found = db_field_find(d.fields, name, &e, nullptr) != 0;
  int value = 0;
  uint8_t* letter = nullptr;
  if (found && mode == 0) letter = type_letter(e);
  else if (found && mode == 1) value = e.attrs[6];
  else if (found && mode == 2) value = order_place(d, e.number);
  args.done();
  if (mode != 0) stack_push_integer(static_cast<int16_t>(value));
  else if (letter) stack_push_string(letter, 1);
  else stack_push_string(util_str_dup(reinterpret_cast<const uint8_t*>("")), 1);
}

SetCursor* frame_set_cursor(FrameRecord* f) {
  return f->type == VT_SET ? static_cast<SetCursor*>(frame_get_action(f, ACT_SET_CURSOR)) : nullptr;
}

void op_change_frame() {  // ИзменитьРамку (set frame)
  args_take(1, 1, VT_FRAME);
  FrameRecord* f = arg_frame(ctrl.argument_area[0]);
  frame_check(f);
  SetCursor* c = frame_set_cursor(f);
  err_require(c != nullptr, 46011);
  SetDescriptor d;
  db_set_read(c->set, &d);
  int length = 0;
  uint8_t* p = db_rec_locate(c->set, false, true, &length);
  p[14 + 2] = f->height;
  p[14 + 3] = f->width;
  p[14 + 4] = f->colour;
  p[14 + 5] = f->flags;
  for (FrameRecord* child = frame_first_child(f); child; child = child->next) {
    FieldEntry e;
    IndexCursor at{};
    if (!db_field_find(d.fields, name_of(child), &e, &at)) continue;
    const uint8_t attrs[7] = {static_cast<uint8_t>(child->row), static_cast<uint8_t>(child->column),
                              child->height, child->width, child->colour, child->flags,
                              child->display_format};
    std::memcpy(e.attrs, attrs, sizeof attrs);
    uint8_t data[DB_FIELD_ENTRY_SIZE];
    db_field_entry_write(data, e);
    db_ndx_update_data(&at, data, sizeof data);
  }
  stack_push_frame(f);
}

int16_t integer_arg(StackSlot& s, ErrorCode bad) {
  err_require(value_coerce(&s, VT_INTEGER) != 0, bad);
  return s.value.integer;
}

const uint8_t* string_arg(StackSlot& s, ErrorCode bad) {
  err_require(value_coerce(&s, VT_STRING) != 0, bad);
  return slot_string(s);
}

// An ordering or a subset of the source's record type, made or found from the arguments
// (area, source, mode[, field name, direction]...): copy 1 for ВзятьПорядок, 0 for
// ПустоеМнож. 0 when a full ordering is only looked for and not there. A negative area only
// looks for orderings; any other area must be one of the table's.
RecordRef make_ordered_set(bool copy, const DbStackArgs& a, SetCursor* source) {
  err_require(a.count >= 3 && (a.count - 3) % 2 == 0, 44610);
  int area = integer_arg(a[1], 44711);
  int16_t mode = integer_arg(a[3], 44811);
  SetDescriptor sd;
  db_set_read(source->set, &sd);
  bool full = copy && (area < 0 || (!source->lower && !source->upper && sd.full));
  OrderField order[DB_ORDER_MAX];
  int n = 0;
  if (mode == -1) {
    n = sd.order_count;
    for (int k = 0; k < (n < 0 ? -n : n); k++) order[k] = sd.order[k];
  } else {
    int pairs = (a.count - 3) / 2;
    err_require(pairs <= DB_ORDER_MAX, 40981);
    for (int k = 0; k < pairs; k++) {
      const uint8_t* name = string_arg(a[4 + 2 * k], 44911);
      int16_t direction = integer_arg(a[5 + 2 * k], 44911);
      FieldEntry e;
      err_require(db_field_find(sd.fields, name, &e, &order[k].field) != 0, 45012);
      err_require(e.type <= 9, 44911);
      order[k].ascending = direction > 0 ? 1 : 0;
    }
    n = mode == 2 ? -pairs : pairs;
  }
  if (full) {
    err_require(n != 0, 45112);
    if (area >= 0) db_area_arg(area);
    return db_set_find_or_create_order(area >= 0, source->set, area, n, order);
  }
  db_area_arg(area);
  RecordRef made = db_set_create_subset(source->set, area, n, order);
  if (!copy) return made;
  ErrorCode code = err_catch([&] { db_set_copy_members(made, source); });
  if (code) {
    err_catch([&] { db_set_delete(made); });
    err_raise(code);
  }
  return made;
}

void push_new_set(RecordRef set) {
  if (set) stack_push_pointer(VT_SET, db_setcur_new(set), 1); else stack_push_empty();
}

// A full set of the record type ordered first by these fields (field numbers, in order), or
// for one field a set that indexes it on its own.
RecordRef find_ordering(const SetDescriptor& d, const int* numbers, int m) {
  IndexCursor at{};
  for (RecordRef s = db_set_first_of_main(d.main, &at); s; s = db_set_next_of_main(d.main, &at)) {
    SetDescriptor o;
    db_set_read(s, &o);
    if (!o.full) continue;
    if (o.order_count > 0 && o.order_count >= m) {
      bool same = true;
      for (int k = 0; k < m && same; k++) {
        FieldEntry e;
        db_set_order_entry(o, k, &e);
        same = e.number == numbers[k];
      }
      if (same) return s;
    } else if (o.order_count < 0 && m == 1) {
      for (int k = 0; k < -o.order_count; k++) {
        FieldEntry e;
        db_set_order_entry(o, k, &e);
        if (e.number == numbers[0]) return s;
      }
    }
  }
  return 0;
}

void op_take_order() {  // ВзятьПорядок (set, field...) or (area, set, mode[, field, direction]...)
  DbStackArgs a;
  err_require(a.count >= 2, 46110);
  RecordRef found = 0;
  if (SetCursor* source = db_slot_set(a[2])) {
    found = make_ordered_set(true, a, source);
  } else {
    SetCursor* c = db_slot_set(a[1]);
    err_require(c != nullptr, 46412);
    SetDescriptor d;
    db_set_read(c->set, &d);
    int numbers[STACK_VALUES_MAX];
    int m = a.count - 1;
    for (int i = 0; i < m; i++) {
      const uint8_t* name = string_arg(a[2 + i], 46211);
      FieldEntry e;
      err_require(db_field_find(d.fields, name, &e, nullptr) != 0, 46312);
      numbers[i] = e.number;
    }
    found = m <= DB_ORDER_MAX ? find_ordering(d, numbers, m) : 0;
  }
  a.done();
  push_new_set(found);
}

void op_empty_set() {  // ПустоеМнож (area, set, mode[, field, direction]...)
  DbStackArgs a;
  SetCursor* source = a.count >= 2 ? db_slot_set(a[2]) : nullptr;
  err_require(source != nullptr, 46511);
  RecordRef made = make_ordered_set(false, a, source);
  a.done();
  push_new_set(made);
}

// The set of a one-argument call (taken, its slot released by the caller's TakenArgs).
SetCursor* take_set_arg() {
  args_take(1, 1, VT_SET);
  return static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
}

void op_order_field() {  // ПолеПорядка (set[, k])
  int16_t k = 1;
  TakenArgs args(args_take_optional_integer(VT_SET, &k));
  auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
  SetDescriptor d;
  db_set_read(c->set, &d);
  int n = d.order_count < 0 ? -d.order_count : d.order_count;
  uint8_t name[KEY_ROOM] = {0};
  if (k >= 1 && k <= n) {
    IndexCursor at = d.order[k - 1].field;
    err_require(db_ndx_read(&at, name, sizeof name, nullptr) != 0, 41987);
  }
  args.done();
  stack_push_string(util_str_dup(name), 1);
}

// Two sets of one record type, or 46912: a record belongs only to the sets of its type.
void require_one_type(SetCursor* a, SetCursor* b) {
  err_require(db_set_parent(a->set) == db_set_parent(b->set), DB_ERR_OTHER_TYPE);
}

template <int (*Test)(SetCursor*, SetCursor*)>
void op_membership() {  // ВключитьЗапись, Принадлежит (source, other)
  args_take(1, 2, VT_SET, VT_SET);
  TakenArgs args(2);
  auto* source = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
  auto* other = static_cast<SetCursor*>(ctrl.argument_area[1].pointer);
  require_one_type(source, other);
  int r = Test(source, other);
  args.done();
  stack_push_integer(static_cast<int16_t>(r));
}
int enter_current(SetCursor* source, SetCursor* target) { return db_set_add_current(source, target, true); }

void op_exclude_record() {  // ИсключитьЗапись (set)
  SetCursor* c = take_set_arg();
  TakenArgs args(1);
  int r = db_set_remove_current(c);
  args.done();
  stack_push_integer(static_cast<int16_t>(r));
}

constexpr int INTERSECT_MAX = 20;

void op_join_intersection() {  // ПрисоединитьПересечение (set, set, further sets...)
  DbStackArgs a;
  SetCursor* sets[INTERSECT_MAX];
  int n = 0;
  for (int i = 1; i <= a.count; i++) {
    SetCursor* c = db_slot_set(a[i]);
    if (!c) continue;
    // More sets than the list holds are refused rather than dropped.
    err_require(n < INTERSECT_MAX, 46810);
    sets[n++] = c;
  }
  err_require(n >= 2, 46810);
  for (int i = 1; i < n; i++) require_one_type(sets[0], sets[i]);
  db_set_intersect_into(sets[0], sets[1], n - 2, sets + 2);
  a.first_is_result();
}

// Whether a NameCatalogue entry holds the set; with at, the cursor on the last such entry.
bool set_is_named(RecordRef root, RecordRef set, IndexCursor* at) {
  uint8_t key[KEY_ROOM] = {0}, data[4];
  IndexCursor c{};
  db_ndx_search(NDX_SEEK_END, root, key, KEY_ROOM, data, &c, sizeof data);
  while (db_ndx_prev(&c, key, KEY_ROOM, data, sizeof data))
    if (db_get32(data) == set) {
      if (at) *at = c;
      return true;
    }
  return false;
}

// The next subset filled by hand and named nowhere, from the SetCatalogue's last entry back.
RecordRef unnamed_subset(int area) {
  RecordRef sets = db_area_get_root(area, 0);
  RecordRef names = db_area_get_name_root(area);
  uint8_t key[KEY_ROOM] = {0}, data[4];
  IndexCursor c{};
  db_ndx_search(NDX_SEEK_END, sets, key, KEY_ROOM, data, &c, sizeof data);
  while (db_ndx_prev(&c, key, KEY_ROOM, data, sizeof data)) {
    RecordRef set = db_get32(data);
    SetDescriptor d;
    db_set_read(set, &d);
    if (!d.full && !(names && set_is_named(names, set, nullptr))) return set;
  }
  return 0;
}

void op_clear_area() {  // ОчиститьОбласть (area)
  args_take(1, 1, VT_INTEGER);
  int area = db_area_arg(ctrl.argument_area[0].integer);
  err_require(db_area_get_root(area, 0) != 0, 47012);
  long count = 0;
  for (RecordRef set; (set = unnamed_subset(area)) != 0; count++) db_set_delete_unbinding(set);
  db_push_count(count);
}

void op_sets() {  // Множества (area[, mode])
  int16_t mode = 1;
  args_take_optional_integer(VT_INTEGER, &mode);
  int area = db_area_arg(ctrl.argument_area[0].integer);
  RecordRef root = db_area_get_name_root(area);
  err_require(root != 0, 47212);
  TextObject* text = txt_new(nullptr);
  ErrorCode code = err_catch([&] {
    uint8_t key[KEY_ROOM], data[4];
    IndexCursor c{};
    for (int ok = db_ndx_search(NDX_SEEK_FIRST, root, key, KEY_ROOM, data, &c, sizeof data); ok;
         ok = db_ndx_next(&c, key, KEY_ROOM, data, sizeof data)) {
      RecordRef set = db_get32(data);
      bool listed = mode == 0;
      if (mode >= 1 && mode <= 3) {
        SetDescriptor d;
        db_set_read(set, &d);
        listed = mode == 1 ? d.full != 0 : mode == 2 ? d.full == 0 : d.main == set;
      }
      if (!listed) continue;
      txt_insert_line(text, 0, key);
      txt_next(text);
    }
    txt_goto_line(text, 0);
  });
  if (code) {
    txt_free(text);
    err_raise(code);
  }
  stack_push_pointer(VT_TEXT, text, 1);
}

void op_set_name() {  // ИмяМнож (set[, new name])
  bool rename = args_take(0, 2, VT_SET, VT_STRING);
  if (!rename) args_take(1, 1, VT_SET);
  TakenArgs args(rename ? 2 : 1);
  auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
  RecordRef set = c->set;
  RecordRef root = db_area_get_name_root(db_ref_area(set));
  err_require(root != 0, 47312);
  IndexCursor at{};
  bool named = set_is_named(root, set, &at);
  uint8_t old[KEY_ROOM] = {0};
  if (named) db_ndx_read(&at, old, KEY_ROOM, nullptr);
  if (!rename) {
    args.done();
    stack_push_string(util_str_dup(old), 1);
    return;
  }
  const uint8_t* name = arg_string(ctrl.argument_area[1]);
  // The new name comes first: a name another set has leaves this one as it was.
  if (!named || std::strcmp(reinterpret_cast<const char*>(old), reinterpret_cast<const char*>(name)) != 0) {
    db_set_name_add(set, name);
    if (named) {
      // Found again: the new entry may have moved it within the catalogue.
      uint8_t key[KEY_ROOM], data[4];
      std::memcpy(key, old, KEY_ROOM);
      IndexCursor o{};
      for (int ok = db_ndx_search(NDX_SEEK_KEY, root, key, KEY_ROOM, data, &o, sizeof data);
           ok && std::strcmp(reinterpret_cast<const char*>(key), reinterpret_cast<const char*>(old)) == 0;
           ok = db_ndx_next(&o, key, KEY_ROOM, data, sizeof data))
        if (db_get32(data) == set) {
          db_ndx_delete_at(&o);
          break;
        }
    }
  }
  args.first_is_result();
}

void op_take_set() {  // ВзятьМнож (area, name)
  args_take(1, 2, VT_INTEGER, VT_STRING);
  TakenArgs args(2);
  int area = db_area_arg(ctrl.argument_area[0].integer);
  RecordRef set = db_set_find_name(area, arg_string(ctrl.argument_area[1]));
  if (set && !area_open(db_ref_area(db_set_parent(set)))) set = 0;
  args.done();
  push_new_set(set);
}

void op_destroy_set() {  // УничтожитьМнож (set)
  SetCursor* c = take_set_arg();
  TakenArgs args(1);
  // A value: the sweep may free the cursor it came from (a set frame's).
  RecordRef set = c->set;
  db_set_delete_unbinding(set);
  args.done();
  stack_push_empty();
}

void op_main_set() {  // ГлавноеМнож (set)
  SetCursor* c = take_set_arg();
  TakenArgs args(1);
  RecordRef main = db_set_parent(c->set);
  args.done();
  push_new_set(main);
}

void op_full() {  // Полное (set)
  SetCursor* c = take_set_arg();
  TakenArgs args(1);
  SetDescriptor d;
  db_set_read(c->set, &d);
  args.done();
  stack_push_integer(d.full ? 1 : 0);
}

// A restriction's end from argument slot s for a field type: null for an open end; a value
// above the type's range opens the high end and empties the range at the low end.
const uint8_t* bound_arg(StackSlot* s, int16_t type, uint8_t* bytes, bool low, bool* empty) {
  const uint8_t* key = nullptr;
  DbKeyKind kind = db_arg_key(s, type, bytes, &key);
  if (kind == DB_KEY_ABOVE && low) *empty = true;
  return kind == DB_KEY_VALUE ? key : nullptr;
}

void op_restrict() {  // Ограничить (set, k, low, high) or (set, field name, low, high, mode)
  bool by_number = args_take(0, 4, VT_SET, VT_INTEGER, VT_ANY, VT_ANY);
  if (!by_number) args_take(1, 5, VT_SET, VT_STRING, VT_ANY, VT_ANY, VT_INTEGER);
  TakenArgs args(by_number ? 4 : 5);
  auto* c = static_cast<SetCursor*>(ctrl.argument_area[0].pointer);
  int16_t k = by_number ? ctrl.argument_area[1].integer : 0;
  FieldEntry e;
  db_key_field(c, k, by_number ? nullptr : arg_string(ctrl.argument_area[1]), 47590, 47612, 47712, &e);
  uint8_t low_bytes[8], high_bytes[8];
  bool empty = false;
  const uint8_t* low = bound_arg(&args[2], e.type, low_bytes, true, &empty);
  const uint8_t* high = bound_arg(&args[3], e.type, high_bytes, false, &empty);
  if (empty) {
    db_empty_range(e.type, low_bytes, high_bytes);
    low = low_bytes;
    high = high_bytes;
  }
  int r = by_number ? db_set_restrict(c, k - 1, low, high)
                    : db_set_restrict_by_field(c, e.number, low, high, ctrl.argument_area[4].integer != 0);
  args.done();
  stack_push_integer(static_cast<int16_t>(r));
}

void op_restricted() {  // Ограничено (set)
  SetCursor* c = take_set_arg();
  TakenArgs args(1);
  bool bounded = c->lower || c->upper;
  args.done();
  stack_push_integer(bounded ? 1 : 0);
}

void op_unrestrict() {  // СнятьОграничение (set)
  SetCursor* c = take_set_arg();
  TakenArgs args(1);
  db_setcur_free_bounds(c);
  args.done();
  stack_push_empty();
}

// The trace's wait for a key after a failed write lock: DOS character input without echo.
void trace_key_wait() { kbd_bios_key(0); }

void bind_hook(FrameRecord* frame, SetCursor* c) { db_frame_bind_set(frame, c); }

const OpRegistration db_operations[] = {
    {OP_OTKRYT_BAZU, op_open_base},       // ОткрытьБазу: the block pool and 20 area slots
    {OP_BAZA_OTKRYTA, op_base_open},      // БазаОткрыта: the pool's buffers, or 0
    {OP_ZAKRYT_BAZU, op_close_base},      // ЗакрытьБазу: every area closed, frames unbound
    {OP_SOKHRANIT_BAZU, op_save_base},    // СохранитьБазу: every area written back
    {OP_SOZDAT_OBLAST, op_create_area},   // СоздатьОбласть: a new area file, left open
    {OP_OTKRYT_OBLAST, op_open_area},     // ОткрытьОбласть: the area code of a file, or -1..-4
    {OP_ZAKRYT_OBLAST, op_close_area},    // ЗакрытьОбласть: frames unbound, locks and file let go
    {OP_OBLAST_OTKRYTA, op_area_is_open}, // ОбластьОткрыта: 1 when the area is open
    {OP_OBLAST, op_area},                 // Область: name, code of a file or a set, resize
    {OP_SOZDAT_MNOZH, op_create_set},     // СоздатьМнож: a record type and its main set from a frame
    {OP_TIP_POLYA, op_field_type},        // ТипПоля: a field's letter, format or order place
    {OP_IZMENIT_RAMKU, op_change_frame},  // ИзменитьРамку: a set frame's layout into the set
    {OP_VZYAT_PORYADOK, op_take_order},   // ВзятьПорядок: an ordering found or made
    {OP_PUSTOE_MNOZH, op_empty_set},      // ПустоеМнож: a new empty subset
    {OP_POLE_PORYADKA, op_order_field},   // ПолеПорядка: the name of the k-th order field
    {OP_VKLYUCHIT_ZAPIS, op_membership<enter_current>},        // ВключитьЗапись: the current member entered
    {OP_ISKLYUCHIT_ZAPIS, op_exclude_record},                  // ИсключитьЗапись: the current member removed
    {OP_PRISOEDINIT_PERESECHENIE, op_join_intersection},       // ПрисоединитьПересечение: an intersection added
    {OP_PRINADLEZHIT, op_membership<db_set_contains_current>}, // Принадлежит: membership of the current member
    {OP_OCHISTIT_OBLAST, op_clear_area},  // ОчиститьОбласть: unnamed subsets deleted
    {OP_MNOZHESTVA, op_sets},             // Множества: a text of the area's set names
    {OP_IMYA_MNOZH, op_set_name},         // ИмяМнож: a set's name, or a new one
    {OP_VZYAT_MNOZH, op_take_set},        // ВзятьМнож: the set of a name
    {OP_UNICHTOZHIT_MNOZH, op_destroy_set},  // УничтожитьМнож: a set deleted, frames unbound
    {OP_GLAVNOE_MNOZH, op_main_set},      // ГлавноеМнож: the main set of a set's type
    {OP_POLNOE, op_full},                 // Полное: whether a set holds every record of its type
    {OP_OGRANICHIT, op_restrict},         // Ограничить: a restriction by order field or field
    {OP_OGRANICHENO, op_restricted},      // Ограничено: whether a set is restricted
    {OP_SNYAT_OGRANICHENIE, op_unrestrict},  // СнятьОграничение: the restriction taken off
};

}  // namespace

// ---- Shared by the set and record operations -----------------------------------------------------
SetCursor* db_slot_set(const StackSlot& s) {
  if (s.type == VT_SET) return slot_set(s);
  if (s.type != VT_FRAME) return nullptr;
  FrameRecord* f = slot_frame(s);
  frame_check(f);
  return f->type == VT_SET ? static_cast<SetCursor*>(frame_get_action(f, ACT_SET_CURSOR)) : nullptr;
}

bool db_slot_range(const StackSlot& s, CellRange* r) {
  if (s.type == VT_RANGE) {
    *r = s.value.range;
    return true;
  }
  if (s.type != VT_FRAME) return false;
  FrameRecord* f = slot_frame(s);
  frame_check(f);
  if (f->type != VT_RANGE || !f->content.table) return false;
  TableHeader* t = f->content.table;
  *r = CellRange{t, 0, 0, static_cast<int16_t>(t->rows - 1), static_cast<int16_t>(t->cols - 1)};
  return true;
}

int db_area_arg(int area) {
  err_require(area >= 0 && area < DB_AREA_MAX, DB_ERR_AREA_CODE);
  err_require(area_open(area), DB_ERR_AREA_CLOSED);
  return area;
}

void db_push_count(long n) { push_count(n); }

DbStackArgs::DbStackArgs() {
  count = args_count();
  err_require(count >= 0 && ctrl.stack_top >= count, 18310);
  base = static_cast<int16_t>(ctrl.stack_top - count);
}

StackSlot& DbStackArgs::operator[](int i) const { return ctrl.value_stack[base + i]; }

void DbStackArgs::done() {
  stack_drop(count);
  count = 0;
}

void DbStackArgs::first_is_result() {
  if (count == 0) {
    stack_push_empty();
    return;
  }
  stack_drop(static_cast<int16_t>(count - 1));
  count = 0;
}

// ---- Bindings and conversions -------------------------------------------------------------------
bool db_frame_binding(const FrameRecord* child, uint32_t* binding) {
  for (FrameActionNode* a = child->actions; a; a = a->next)
    if (a->number == ACT_FIELD_BINDING) {
      *binding = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a->value));
      return true;
    }
  return false;
}

void db_new_records_drop(DbNewRecords* made) {
  if (!made) return;
  while (made->count > 0) {
    DbNewRecords::Made m = made->made[--made->count];
    err_catch([&] { made_delete(m); });
  }
}

int db_field_to_value(uint32_t binding, const uint8_t* body, int body_length, DbValue* v) {
  int16_t type = db_binding_type(binding);
  const uint8_t* f = field_bytes(binding, const_cast<uint8_t*>(body), body_length, DB_ERR_NO_CONVERSION);
  switch (type) {
    case DB_FT_SMALL:
    case DB_FT_INT:
    case DB_FT_LONG:
      if (db_field_is_empty(type, f)) break;
      v->kind = VT_NUMBER;
      v->number = static_cast<double>(signed_field(type, f));
      return 1;
    case DB_FT_REAL: {
      double x;
      std::memcpy(&x, f, 8);  // little-endian, as the machine keeps doubles
      // No formula makes a number beyond the doubles: such bytes come from a damaged file.
      if (db_field_is_empty(type, f) || !std::isfinite(x)) break;
      v->kind = VT_NUMBER;
      v->number = x;
      return 1;
    }
    case DB_FT_STRING: {
      RecordRef ref = db_get32(f);
      v->pointer = ref ? string_of_record(ref) : new_string(nullptr, 0);
      v->kind = VT_STRING;
      return 1;
    }
    case DB_FT_PICTURE:
    case DB_FT_TEXT:
      if (check(v->pointer != nullptr, 30)) break;
      db_text_load_lines(static_cast<TextObject*>(v->pointer), db_get32(f));
      v->kind = type == DB_FT_PICTURE ? VT_PICTURE : VT_TEXT;
      return 1;
    default:
      if (type > 0) err_raise(DB_ERR_NO_CONVERSION);
      v->pointer = new_string(f, bounded_length(f, -type));
      v->kind = VT_STRING;
      return 1;
  }
  v->kind = VT_EMPTY;
  return 0;
}

void db_value_to_field(const DbValue& v, uint32_t binding, uint8_t* body, int body_length,
                       DbNewRecords* made) {
  int16_t type = db_binding_type(binding);
  if (db_field_size(type) == 0) {
    check(false, 10);
    return;
  }
  uint8_t* f = field_bytes(binding, body, body_length, DB_ERR_NO_CONVERSION);
  uint16_t offset = db_binding_offset(binding);
  int area = db_binding_area(binding);
  switch (type) {
    case DB_FT_SMALL:
    case DB_FT_INT:
    case DB_FT_LONG:
      if (v.kind == VT_NUMBER && in_range(type, v.number))
        put_integer(type, f, static_cast<int64_t>(std::trunc(v.number)));
      else
        put_null(type, f);
      return;
    case DB_FT_REAL:
      if (v.kind == VT_NUMBER) std::memcpy(f, &v.number, 8); else put_null(type, f);
      return;
    case DB_FT_STRING: {
      made_forget_field(made, offset);
      const auto* s = static_cast<const uint8_t*>(v.pointer);
      RecordRef ref = 0;
      if (v.kind == VT_STRING && s && s[0]) {
        int n = str_len(s);
        uint8_t* p = nullptr;
        int rounded = 0;
        ref = db_rec_alloc(area, n + 2, false, &p, &rounded);
        p[0] = DB_KIND_STRING;
        std::memcpy(p + 1, s, n + 1);
        made_note(made, ref, offset, false);
      }
      db_put32(f, ref);
      return;
    }
    case DB_FT_PICTURE:
    case DB_FT_TEXT: {
      made_forget_field(made, offset);
      uint8_t want = type == DB_FT_PICTURE ? VT_PICTURE : VT_TEXT;
      RecordRef ref = 0;
      if (v.kind == want && v.pointer) {
        ref = db_text_store_lines(static_cast<TextObject*>(v.pointer), area);
        made_note(made, ref, offset, true);
      }
      db_put32(f, ref);
      return;
    }
    default: {
      int n = -type;
      std::memset(f, 0, static_cast<size_t>(n));
      const auto* s = static_cast<const uint8_t*>(v.pointer);
      if (v.kind == VT_STRING && s) std::memcpy(f, s, bounded_length(s, n));
      return;
    }
  }
}

int db_field_to_slot(uint32_t binding, const uint8_t* body, int body_length, StackSlot* s) {
  DbValue v{};
  TextObject* text = nullptr;
  if (is_lines(db_binding_type(binding))) v.pointer = text = txt_new(nullptr);
  int r = 0;
  try {
    r = db_field_to_value(binding, body, body_length, &v);
  } catch (const VorError&) {
    txt_free(text);
    throw;
  }
  s->type = v.kind;
  s->owns = 1;
  if (v.kind == VT_NUMBER) s->value.number = v.number; else s->value.pointer = v.pointer;
  return r;
}

int db_field_to_cell(uint32_t binding, const uint8_t* body, int body_length, TableCell* c) {
  DbValue v{};
  if (is_lines(db_binding_type(binding))) v.pointer = c->value.text;
  int r = db_field_to_value(binding, body, body_length, &v);
  tbl_cell_set_kind(*c, v.kind);
  if (v.kind == VT_NUMBER) c->value.number = v.number;
  else if (v.kind == VT_STRING) c->value.string = static_cast<uint8_t*>(v.pointer);
  return r;
}

void db_cell_to_field(const TableCell& c, uint32_t binding, uint8_t* body, int body_length,
                      DbNewRecords* made) {
  DbValue v{};
  v.kind = tbl_cell_kind(c);
  if (v.kind == VT_NUMBER) v.number = c.value.number; else v.pointer = c.value.pointer;
  db_value_to_field(v, binding, body, body_length, made);
}

RecordRef db_text_store_lines(TextObject* text, int area) {
  int home = txt_cursor_line(text);
  txt_move(text, -32767);
  RecordRef last = 0;
  try {
    for (TextLine* l = text->line_at; l; l = l->next) {
      const uint8_t* s = txt_line_text(l);
      int n = str_len(s);
      uint8_t* p = nullptr;
      int rounded = 0;
      RecordRef r = db_rec_alloc(area, n + 7, false, &p, &rounded);
      p[0] = DB_KIND_LINE;
      p[1] = l->indent;
      db_put32(p + 2, last);
      std::memcpy(p + 6, s, n + 1);
      last = r;
    }
  } catch (const VorError&) {
    // The lines stored so far would belong to no field.
    err_catch([&] { db_text_chain_delete(last); });
    txt_goto_line(text, home);
    throw;
  }
  txt_goto_line(text, home);
  return last;
}

void db_text_load_lines(TextObject* text, RecordRef ref) {
  txt_clear(text);
  // A damaged chain may come back on itself: the reference seen at the last power of two is
  // kept, and meeting it again ends the walk (Brent's cycle test).
  RecordRef kept = 0;
  long power = 1, steps = 0;
  while (ref) {
    err_require(ref != kept, DB_ERR_BAD_LINE);
    if (++steps == power) {
      kept = ref;
      power *= 2;
      steps = 0;
    }
    int length = 0;
    const uint8_t* p = db_rec_locate(ref, false, false, &length);
    err_require(length >= 7 && (p[0] & 0x0F) == DB_KIND_LINE, DB_ERR_BAD_LINE);
    uint8_t line[DB_BLOCK_SIZE];
    int n = bounded_length(p + 6, length - 6);
    std::memcpy(line, p + 6, n);
    line[n] = 0;
    uint8_t indent = p[1];
    RecordRef previous = db_get32(p + 2);
    if (txt_visible_length(line) <= TXT_LINE_MAX && n <= TXT_PACK_MAX) {
      txt_insert_line(text, indent, line);
    } else {
      // A line longer than a text line may be keeps its first 255 characters.
      uint8_t chars[TXT_UNPACK_SIZE], attrs[TXT_UNPACK_SIZE];
      txt_unpack_attrs(line, chars, attrs);
      txt_insert_line_attrs(text, indent, chars, attrs);
    }
    ref = previous;
  }
}

// ---- Frames bound to sets -----------------------------------------------------------------------
void db_frame_make_number(FrameRecord* frame) {
  if (frame->type == VT_NUMBER && frame->content.number) return;
  auto* d = static_cast<double*>(mem_alloc(sizeof(double)));
  *d = 0;
  replace_field_content(frame, d, VT_NUMBER, [&] { mem_free(d); });
}

int db_frame_fetch(RecordRef record, SetCursor* c, FrameRecord* frame) {
  frame_check(frame);
  refuse_fields_in_use(frame);
  SetDescriptor d;
  db_set_read(c->set, &d);
  int body_length = d.record_length - 2;
  // The body is the fetch's own: a clearing action may run formulas that fetch again.
  uint8_t body[DB_BLOCK_SIZE];
  bool have = false;
  if (record) {
    // A reference from a formula is checked before anything of it is read: a data record of
    // this record type, in the main set's area.
    err_require(db_ref_area(record) == db_ref_area(d.main), DB_ERR_NOT_OF_SET);
    int length = 0;
    const uint8_t* p = db_rec_locate(record, false, false, &length);
    err_require(length == d.record_length && (p[0] & 0x0F) == DB_KIND_DATA, DB_ERR_NOT_OF_SET);
    std::memcpy(body, p + 2, body_length);
    have = true;
  } else {
    have = db_setcur_read_body(c, body) != 0;
  }
  for (int i = 0;; i++) {
    FrameRecord* child = nth_child(frame, i);
    if (!child) break;
    uint32_t b;
    if (!db_frame_binding(child, &b)) continue;
    if (have) fill_field_frame(child, b, body, body_length);
    else clear_field_frame(child, b);
    frame_check(child);
    child->flags = static_cast<uint8_t>((child->flags & ~FRAME_MODIFIED) | FRAME_REDRAW);
    if (!frame_is_live(frame)) break;
  }
  return have ? 1 : 0;
}

void db_frame_to_body(bool bindings, SetCursor* c, FrameRecord* frame, bool all, uint8_t* body,
                      DbNewRecords* made) {
  frame_check(frame);
  FrameRecord* first = frame_first_child(frame);
  err_require(first != nullptr, DB_ERR_NO_CHILD);
  SetDescriptor d;
  db_set_read(c->set, &d);
  int body_length = d.record_length - 2;
  DbNewRecords own;
  own.count = 0;
  if (!made) made = &own;
  try {
    for (FrameRecord* child = first; child; child = child->next) {
      uint32_t b = 0;
      if (bindings) {
        if (!db_frame_binding(child, &b)) continue;
      } else {
        FieldEntry e;
        if (!db_field_find(d.fields, child->name, &e, nullptr)) continue;
        b = db_binding_make(db_ref_area(d.fields), e.type, e.offset);
      }
      if (!all && !(child->flags & FRAME_MODIFIED)) continue;
      FrameValue value(child);
      db_value_to_field(value.value(), b, body, body_length, made);
    }
  } catch (const VorError&) {
    db_new_records_drop(made);
    throw;
  }
}

void db_frame_bind_set(FrameRecord* frame, SetCursor* c) {
  bool adopted = false;
  try {
    frame_check(frame);
    err_require(area_open(db_ref_area(c->set)), DB_ERR_BIND_CLOSED);
    SetDescriptor d;
    db_set_read(c->set, &d);
    if (!frame->content.any) bind_empty_container(frame, d);
    else bind_children(frame, d);
    frame_set_action(frame, ACT_SET_CURSOR, c);
    adopted = true;
    frame->type = VT_SET;
    db_frame_fetch(0, c, frame);
  } catch (const VorError&) {
    if (!adopted) db_setcur_free(c);
    throw;
  }
}

// ---- Set names ------------------------------------------------------------------------------------
void db_set_name_add(RecordRef set, const uint8_t* name) {
  RecordRef root = db_area_get_name_root(db_ref_area(set));
  err_require(root != 0, DB_ERR_NO_NAMES_ADD);
  uint8_t data[4];
  db_put32(data, set);
  IndexCursor at{};
  err_require(db_ndx_insert(false, root, name, data, &at, sizeof data) == 0, DB_ERR_NAME_TAKEN);
}

RecordRef db_set_find_name(int area, const uint8_t* name) {
  RecordRef root = db_area_get_name_root(area);
  err_require(root != 0, DB_ERR_NO_NAMES_FIND);
  uint8_t key[KEY_ROOM];
  int n = str_len(name);
  if (n >= KEY_ROOM) return 0;  // no stored name is that long
  std::memcpy(key, name, n + 1);
  uint8_t data[4];
  IndexCursor at{};
  if (!db_ndx_search(NDX_SEEK_KEY, root, key, KEY_ROOM, data, &at, sizeof data)) return 0;
  return db_get32(data);
}

// ---- Sweep ------------------------------------------------------------------------------------------
void db_unbind_set_frames(int mode, RecordRef a, RecordRef b, FrameRecord* frame) {
  if (!frame_is_live(frame)) return;
  if (frame->type == VT_SET) sweep_one(mode, a, b, frame);
  if (frame->type == VT_FRAME || frame->type == VT_SET)
    for (FrameRecord* child = frame_first_child(frame); child; child = child->next)
      db_unbind_set_frames(mode, a, b, child);
  if (frame == frame_state.root_frame && frame_state.shell_frame != frame)
    db_unbind_set_frames(mode, a, b, frame_state.shell_frame);
}

void db_set_delete_unbinding(RecordRef set) {
  RecordRef main = db_set_parent(set);
  db_unbind_set_frames(-1, main, set, frame_state.root_frame);
  db_set_delete(set);
}

// ---- Context --------------------------------------------------------------------------------------
void db_ops_reset() { db_ops = DbOpsContext{}; }

void vm_db_init() {
  vm_db2_init();
  for (const OpRegistration& r : db_operations) exec_register(r.code, r.handler);
  frm_hooks.bind_set = bind_hook;
  db_engine.wait_key = trace_key_wait;
}
