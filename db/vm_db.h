// The database as formulas reach it: the operations on the database and its areas, the names
// of sets, the sweep that unbinds set frames when their sets go away, and frames bound to sets
// with the conversions between record fields and values, table cells and frames. A layer
// above the built-in operations (it takes file names and table ranges as they do); Присв
// reaches the binding through frm_hooks.bind_set, which vm_db_init fills.
#pragma once
#include <cstdint>

#include "db/vm_set.h"
#include "kernel/er.h"

struct FrameRecord;
struct StackSlot;
struct TableCell;
struct TextObject;

// ---- Errors of the database operations ---------------------------------------------------
inline constexpr ErrorCode DB_ERR_NO_NAMES_ADD = 43112;     // a name added where no NameCatalogue is
inline constexpr ErrorCode DB_ERR_NAME_TAKEN = 43212;       // the set name is already there
inline constexpr ErrorCode DB_ERR_NO_NAMES_FIND = 43312;    // a name looked up where none is
inline constexpr ErrorCode DB_ERR_REOPEN = 43464;           // a new area could not be opened again
inline constexpr ErrorCode DB_ERR_POOL_ASKED = 43512;       // ОткрытьБазу with fewer than 5 buffers
inline constexpr ErrorCode DB_ERR_BIND_CLOSED = 43671;      // a set of an area that is not open
inline constexpr ErrorCode DB_ERR_NOT_OF_SET = 43778;       // a reference to no record of the set
inline constexpr ErrorCode DB_ERR_FIELD_OUTSIDE = 43887;    // a field beyond its record's body
inline constexpr ErrorCode DB_ERR_NOT_STRING = 43912;       // a string field names no string record
inline constexpr ErrorCode DB_ERR_NO_CONVERSION = 44012;    // a field of a type without conversion
inline constexpr ErrorCode DB_ERR_BAD_LINE = 41790;         // a line chain that is no chain
inline constexpr ErrorCode DB_ERR_NO_CHILD = 44218;         // a frame without children as a record
inline constexpr ErrorCode DB_ERR_BIND_EMPTY = 45212;       // an empty frame that is no container
inline constexpr ErrorCode DB_ERR_BIND_NO_FIELDS = 45312;   // a set without fields
inline constexpr ErrorCode DB_ERR_BIND_CHILDREN = 45412;    // children, but no container or set frame

// ---- Field bindings ------------------------------------------------------------------------
// Action 32 of a field frame, and the resolved field of a table header cell: the area of the
// field catalogue (where the field's strings and lines are stored), the low byte of the field
// type (a name of n characters is -n) and the field's offset in the record body.
inline constexpr uint32_t db_binding_make(uint8_t area, int16_t type, uint16_t offset) {
  return static_cast<uint32_t>(area) | (static_cast<uint32_t>(static_cast<uint8_t>(type)) << 8) |
         (static_cast<uint32_t>(offset) << 16);
}
inline constexpr uint8_t db_binding_area(uint32_t b) { return static_cast<uint8_t>(b); }
inline constexpr int16_t db_binding_type(uint32_t b) { return static_cast<int8_t>(b >> 8); }
inline constexpr uint16_t db_binding_offset(uint32_t b) { return static_cast<uint16_t>(b >> 16); }
// The binding of a field frame: true and the binding, or false for a child that is no field.
bool db_frame_binding(const FrameRecord* child, uint32_t* binding);

// ---- Conversions between fields and values --------------------------------------------------
// A value on its way into or out of a field: its kind (a ValueType: 2 none, 3 number, 4 string,
// 5 picture, 6 text; anything else counts as no value) and its number or object.
struct DbValue {
  uint8_t kind;
  double number;
  void* pointer;  // a string, or the TextObject of a picture or text
};

// The string and line records one store has made, so that a store that fails half-way, or a
// record that cannot be made from the body, leaves none behind.
inline constexpr int DB_NEW_RECORDS_MAX = DB_BLOCK_SIZE / 4;  // one per field of a body
struct DbNewRecords {
  int count;
  struct Made {
    RecordRef ref;
    uint16_t offset;  // of the field that holds it
    bool chain;       // a line chain (its last line), else a string record
  } made[DB_NEW_RECORDS_MAX];
};
// Deletes every record of the list (errors are passed over: each record is tried).
void db_new_records_drop(DbNewRecords* made);

// Reads the field at the binding's offset of a body of body_length bytes into v: 1, or 0 for a
// null number (v->kind 2). A picture or text field fills the text v->pointer holds; strings and
// names give a new heap string. 44012 for a type without conversion, 43887 for a field beyond
// the body, 43912 for a string reference to another kind of record.
int db_field_to_value(uint32_t binding, const uint8_t* body, int body_length, DbValue* v);
// Writes v into the field: numbers within the field's range truncated, anything else its null
// marker; strings, pictures and texts as new records in the binding's area, noted in made.
void db_value_to_field(const DbValue& v, uint32_t binding, uint8_t* body, int body_length,
                       DbNewRecords* made);
// The same into a value-stack slot (its whole type set, the slot owning what it gets) and a
// table cell (only the kind bits change; a picture or text field needs a text in the cell).
int db_field_to_slot(uint32_t binding, const uint8_t* body, int body_length, StackSlot* s);
int db_field_to_cell(uint32_t binding, const uint8_t* body, int body_length, TableCell* c);
void db_cell_to_field(const TableCell& c, uint32_t binding, uint8_t* body, int body_length,
                      DbNewRecords* made);
// A text's lines as a new line chain in the area (the reference of its last line, 0 for none),
// and a text filled from the chain that ends at last (41790 for a record that is no line and
// for a chain that comes back on itself).
RecordRef db_text_store_lines(TextObject* text, int area);
void db_text_load_lines(TextObject* text, RecordRef last);

// ---- Frames bound to sets ------------------------------------------------------------------
// Makes a field frame a number frame (an 8-byte number, its old content freed) unless it is one.
void db_frame_make_number(FrameRecord* frame);
// Fills the field frames of a set frame from the record (checked to be a record of the
// cursor's set: 43778), or the cursor's current member for 0; without a member each field
// frame is cleared to the empty form of its field. 1 when there was a record. A field frame
// being edited is refused (1418) before anything changes.
int db_frame_fetch(RecordRef record, SetCursor* c, FrameRecord* frame);
// Writes the field frames of a frame into a body (record length - 2 bytes of the cursor's
// set): through their bindings, or by their names in the set's field catalogue; all of them,
// or only the modified ones. The string and line records it makes are noted in made; when it
// fails, they are deleted again.
void db_frame_to_body(bool bindings, SetCursor* c, FrameRecord* frame, bool all, uint8_t* body,
                      DbNewRecords* made);
// Binds a frame to a set: an empty container gets a field frame per field, a container or set
// frame with children binds those named after fields; the frame becomes a set frame holding
// the cursor, filled from its current member. The frame takes the cursor over, also when the
// binding fails (then the cursor is freed).
void db_frame_bind_set(FrameRecord* frame, SetCursor* c);

// ---- Set names -------------------------------------------------------------------------------
void db_set_name_add(RecordRef set, const uint8_t* name);
RecordRef db_set_find_name(int area, const uint8_t* name);  // 0 when the name is not there

// ---- Unbinding set frames ------------------------------------------------------------------
// Sweeps the tree from frame (from the root, the shell's tree too). Mode >= 0: every frame
// bound to a set of that area, or of a record type whose main set lies there, is unbound.
// Mode < 0 with b = 0: every set frame is unbound. Mode < 0 with b, the set being deleted, and
// a its main set: frames bound to b move to a when b is a sub-set; when b is a main set (a =
// b) the frames bound to it or to any of its sub-sets are unbound. A frame bound to a set of
// an area that is not open, or whose descriptor cannot be read, is unbound in every mode.
// a and b are values: a caller that has them from a set frame's cursor copies them first, for
// the sweep may free that very cursor. Unbound frames become containers and keep their
// children.
void db_unbind_set_frames(int mode, RecordRef a, RecordRef b, FrameRecord* frame);
// Deletes a set (a main set with its sub-sets and records) after the sweep has moved or
// unbound the frames bound to it, while its descriptors can still be read.
void db_set_delete_unbinding(RecordRef set);

// ---- Errors of the set and record operations ------------------------------------------------
// Codes of their own beside the ones the operations name: a record type that does not fit its
// records, a record type's sets mixed in one membership operation, an area code outside the
// table or of an area that is not open, a header row inside the rows it names.
inline constexpr ErrorCode DB_ERR_ORDER_LINES = 46612;      // an order mark on a picture or text
inline constexpr ErrorCode DB_ERR_FIELD_COUNT = 46712;      // more fields than a byte counts
inline constexpr ErrorCode DB_ERR_BODY_LONG = 46781;        // fields longer than a record
inline constexpr ErrorCode DB_ERR_OTHER_TYPE = 46912;       // sets of two record types
inline constexpr ErrorCode DB_ERR_AREA_CODE = 47874;        // an area code outside 0..19
inline constexpr ErrorCode DB_ERR_AREA_CLOSED = 47871;      // an area that is not open
inline constexpr ErrorCode DB_ERR_HEADER_INSIDE = 48012;    // header and data ranges overlap

// ---- Shared by the set and record operations -------------------------------------------------
struct CellRange;
// The set a slot stands for: a set value, or a set frame's cursor; null for anything else.
// The slot is not changed (a range or a frame would be resolved by the argument check).
SetCursor* db_slot_set(const StackSlot& s);
// The range a slot stands for: a range, or a table frame's whole table.
bool db_slot_range(const StackSlot& s, CellRange* r);
// An area code taken as the number it is (256 is no area 0): 0..19 and open.
int db_area_arg(int area);
// A count as an integer when it fits 16 bits, else as a number.
void db_push_count(long n);
// The arguments of a call of any length, left on the value stack while the operation reads
// them, so that an error releases them with the stack; slot i counts from 1.
struct DbStackArgs {
  int16_t base;   // the slot below the first argument
  int16_t count;
  DbStackArgs();  // 18310 for a call whose arguments are not on the stack
  StackSlot& operator[](int i) const;
  void done();             // every argument released: the result is pushed next
  void first_is_result();  // every argument but the first released; the first is the result
};
// The key value of a field type made from argument slot s (converted in place): an open end
// (ПУСТО), a value above the type's range, or a key (*key: a number's binary form written into
// bytes, 8 of them, or the slot's string). 49112 for a numeric field given what is no number,
// 49312 for another field given what is no string.
enum DbKeyKind { DB_KEY_OPEN, DB_KEY_ABOVE, DB_KEY_VALUE };
DbKeyKind db_arg_key(StackSlot* s, int16_t type, uint8_t* bytes, const uint8_t** key);
// The field a search names: order field k of the set (1 .. its stored order count, else
// no_order) when name is null, else the field of that name (else no_name); it must be one a
// key can be made of, no picture or text (else lines).
void db_key_field(SetCursor* c, int k, const uint8_t* name, ErrorCode no_order, ErrorCode no_name,
                  ErrorCode lines, FieldEntry* e);
// The empty range of a field type as a lower and an upper key (1 and 0, little-endian): no
// value lies between them.
void db_empty_range(int16_t type, uint8_t* low, uint8_t* high);

// ---- Context and start-up --------------------------------------------------------------------
struct DbOpsContext {
  uint8_t open;  // the database-open flag: ОткрытьБазу got a pool of 5 buffers or more
};
extern DbOpsContext db_ops;
void db_ops_reset();  // tests: the database counts as closed
// Installs the database operations, the binding of Присв and the key wait of the engine's
// lock trace (-T); vorrun calls it once, after vo_frm_init.
void vm_db_init();
// The record operations (vm_db2); vm_db_init installs them.
void vm_db2_init();
