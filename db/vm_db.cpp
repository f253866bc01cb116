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

#include <cmath>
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
#include "ops/vo_disk.h"
#include "ops/vo_frm.h"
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

// A field frame being edited holds its edit text, not its value: the transfer would write over
// the editor's text, so it is refused as clearing a frame in use is.
void refuse_edited_field(FrameRecord* frame) {
  for (FrameRecord* f = frame_state.current_container; frame_is_live(f); f = f->parent) {
    uint32_t b;
    if (f->parent == frame && db_frame_binding(f, &b)) err_raise(FRAME_ERR_CLEAR_IN_USE);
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
};

}  // namespace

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
  refuse_edited_field(frame);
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
  for (const OpRegistration& r : db_operations) exec_register(r.code, r.handler);
  frm_hooks.bind_set = bind_hook;
  db_engine.wait_key = trace_key_wait;
}
