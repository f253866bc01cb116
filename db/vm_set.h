// Record types, sets and their members: the two catalogues of an area, set descriptors, data
// records kept in step with every set of their type, order keys, set cursors with their
// restrictions and filters, and the membership operations. Called by the database formula
// operations, the value stack (freeing and copying set values) and the repair utility.
#pragma once
#include <cstdint>

#include "db/vm_ndx.h"
#include "db/vm_rec.h"

// ---- Field types -------------------------------------------------------------------------
// Codes in the field catalogue; -n is a name of n characters kept inline.
enum : int16_t {
  DB_FT_SMALL = 1,    // 1 byte signed, empty 0x80
  DB_FT_INT = 2,      // 2 bytes (also dates and times), empty 0x8000
  DB_FT_LONG = 4,     // 4 bytes, empty 0x80000000
  DB_FT_REAL = 8,     // 8 bytes, empty 00 80 00 00 00 00 00 00
  DB_FT_STRING = 9,   // RecordRef of a StringValueRecord, 0 = empty
  DB_FT_PICTURE = 10, // RecordRef of the last TextLineRecord of a chain
  DB_FT_TEXT = 11,
};
inline constexpr uint8_t DB_KIND_DESCRIPTOR = 8;
inline constexpr uint8_t DB_KIND_DATA = 9;
inline constexpr uint8_t DB_KIND_STRING = 10;
inline constexpr uint8_t DB_KIND_LINE = 11;

inline constexpr int DB_CATALOGUE_NODE = 202;      // name, set and field catalogues
inline constexpr int DB_MEMBER_NODE = 1016;        // member indexes of sets
inline constexpr int8_t DB_NAME_KEY_TYPE = -15;    // string keys of the catalogues
inline constexpr int DB_SET_CATALOGUE_KEY = 6;     // main set RecordRef, first order field
inline constexpr int DB_FIELD_ENTRY_SIZE = 16;
inline constexpr int DB_DESCRIPTOR_HEAD = 28;
inline constexpr int DB_ORDER_ENTRY_SIZE = 12;
inline constexpr int DB_ORDER_MAX = (DB_REC_MAX + 1 - DB_DESCRIPTOR_HEAD) / DB_ORDER_ENTRY_SIZE;
inline constexpr int DB_KEY_BUFFER = 256;          // the longest key built
inline constexpr int DB_COMPOUND_STRING = 20;      // characters of a string in a compound key
inline constexpr int DB_FILTER_MAX = 10;

// Size of a field in the body; 0 for a code that names no field type.
int db_field_size(int16_t type);
// Length of a field's part in a compound key (string 20, name n, numbers their size,
// picture and text 4); 0 for an invalid code.
int db_field_key_length(int16_t type);
// Whether the field bytes hold the empty value of their type (a string, picture or text
// field is empty when its reference is 0, a name when its first byte is 0).
bool db_field_is_empty(int16_t type, const uint8_t* field);

// FieldCatalogueEntry: the data of a field catalogue entry (16 bytes).
struct FieldEntry {
  int16_t type;
  uint16_t offset;     // in the body
  uint8_t number;      // 0, 1, ... in creation order
  uint8_t attrs[7];    // row, column, height, width, colour, flags, display format
};
void db_field_entry_read(const uint8_t* p, FieldEntry* e);
void db_field_entry_write(uint8_t* p, const FieldEntry& e);
// Looks a field up by name in a field catalogue: 1 and the entry (and the cursor placed on
// it, when given), or 0.
int db_field_find(RecordRef catalogue, const uint8_t* name, FieldEntry* e, IndexCursor* at);
// The entry with a field number: 1 and the entry and name (room bytes), or 0.
int db_field_by_number(RecordRef catalogue, int number, FieldEntry* e, uint8_t* name, int room);

// One order field of a descriptor: a cursor on the field's catalogue entry and the direction.
struct OrderField {
  IndexCursor field;
  uint16_t ascending;  // 0 descending
};
void db_order_field_read(const uint8_t* p, OrderField* f);
void db_order_field_write(uint8_t* p, const OrderField& f);

// SetDescriptor as read from its record (kind 8).
struct SetDescriptor {
  uint8_t full;               // holds every record of the type
  RecordRef members;          // root of the member index
  RecordRef main;             // the main set (itself for a main set)
  RecordRef fields;           // root of the field catalogue
  uint8_t layout[10];         // frame layout attributes
  uint16_t record_length;     // 2 + body size
  uint8_t field_count;
  int8_t order_count;         // > 0 compound key, 0 unordered, < 0 each field on its own
  OrderField order[DB_ORDER_MAX];
};
// Reads and checks a descriptor: kind 8 and a length that holds its order fields, else
// place x 100 + 87.
void db_set_read(RecordRef set, SetDescriptor* d, int place = 419);
// The member index key type of a set with these order fields (the catalogue's entries are
// read through the fields' cursors).
int db_set_member_key_type(int order_count, const OrderField* order);
// The catalogue entry of order field k.
void db_set_order_entry(const SetDescriptor& d, int k, FieldEntry* e);

// ---- Areas and catalogues ----------------------------------------------------------------
void db_area_create(int area, const uint8_t* name, const uint8_t* password);
int db_area_probe(const uint8_t* name);  // area code, -1 cannot open, -2 no set area

struct SetCursor;

// ---- Sets ----------------------------------------------------------------------------------
RecordRef db_set_parent(RecordRef set);
// Every set of a main set, in ascending area order and catalogue order within an area; the
// main set is among them. 0 after the last.
RecordRef db_set_first_of_main(RecordRef main, IndexCursor* at);
RecordRef db_set_next_of_main(RecordRef main, IndexCursor* at);
RecordRef db_set_create_descriptor(bool full, int area, RecordRef main, RecordRef fields,
                                   int order_count, const OrderField* order);
RecordRef db_set_create_main(int area, RecordRef fields, int order_count, const OrderField* order);
RecordRef db_set_find_or_create_order(bool create, RecordRef set, int area, int order_count,
                                      const OrderField* order);
RecordRef db_set_create_subset(RecordRef set, int area, int order_count, const OrderField* order);
// Enters every member of the source within its restriction into the new set; the source
// cursor keeps its position.
void db_set_copy_members(RecordRef target, SetCursor* source);
void db_set_delete(RecordRef set);
void db_set_remove_name(RecordRef set);
// Record length (2 + body, even) and field count of a field catalogue.
int db_set_record_length(RecordRef fields, int* field_count);

// ---- Set cursors -----------------------------------------------------------------------------
// The value of a set held by formulas and frames; always on the heap. It owns its keys.
struct SetCursor {
  RecordRef set;
  IndexCursor position;
  uint8_t* lower;  // heap copy of the lower restriction key, or null
  uint8_t* upper;
};
// The heap block of a set value has the record's logical size (4 + 10 + 4 + 4 bytes), so the
// heap figures are those of the 16-bit system.
inline constexpr uint32_t DB_SETCUR_SIZE = 22;

void db_setcur_init(RecordRef set, SetCursor* c);
void db_setcur_first(SetCursor* c);
void db_setcur_last(SetCursor* c);
void db_setcur_free_bounds(SetCursor* c);
int db_setcur_revalidate(SetCursor* c);
RecordRef db_setcur_current(SetCursor* c);
int db_setcur_read_body(SetCursor* c, uint8_t* body);
// A heap cursor on a set, its release with its keys, and its copy with copies of its keys.
SetCursor* db_setcur_new(RecordRef set);
void db_setcur_free(SetCursor* c);
SetCursor* db_setcur_clone(const SetCursor* c);
// Whether a key lies within the cursor's restriction.
bool db_setcur_key_within(const SetCursor* c, const uint8_t* key);

// Filters: names of fields of the set, each with a lower and an upper key value (either may
// be null: that end is open). A key value is the field's binary form for numbers (1, 2 or 4
// bytes signed little-endian, or the 8-byte double) and a NUL-terminated string otherwise.
void db_setcur_set_filter(SetCursor* c, int count, const uint8_t* const* names);
int db_rec_passes_filter(RecordRef record, const uint8_t* const* lower,
                         const uint8_t* const* upper);
int db_setcur_test_current(SetCursor* c, int count, const uint8_t* const* names,
                           const uint8_t* const* lower, const uint8_t* const* upper);
int db_setcur_next_match(SetCursor* c, int count, const uint8_t* const* names,
                         const uint8_t* const* lower, const uint8_t* const* upper);
int db_setcur_prev_match(SetCursor* c, int count, const uint8_t* const* names,
                         const uint8_t* const* lower, const uint8_t* const* upper);

// ---- Records of a set type ---------------------------------------------------------------
// Bodies are record length - 2 bytes: every field at its catalogue offset.
RecordRef db_rec_create(SetCursor* c, const uint8_t* body);
int db_rec_delete_member(SetCursor* c, RecordRef record);
void db_rec_change(SetCursor* c, const uint8_t* body, RecordRef record);
void db_rec_free_dependents(RecordRef fields, RecordRef record, const uint8_t* body);
void db_text_chain_delete(RecordRef last);

// ---- Membership, restrictions, seeks -------------------------------------------------------
int db_set_add_member(const uint8_t* body, bool refuse_duplicates, SetCursor* c, RecordRef record,
                      bool force);
int db_set_is_member(SetCursor* c, RecordRef record);
int db_set_add_current(SetCursor* source, SetCursor* target, bool refuse_duplicates);
int db_set_remove_current(SetCursor* c);
int db_set_contains_current(SetCursor* source, SetCursor* other);
void db_set_intersect_into(SetCursor* target, SetCursor* source, int count, SetCursor* const* list);
RecordRef db_set_order_bounds(SetCursor* c, int k, const uint8_t* low, const uint8_t* high,
                              bool store);
int db_set_ordered_by(SetCursor* c, int field_number, bool keep);
int db_set_restrict(SetCursor* c, int k, const uint8_t* low, const uint8_t* high);
int db_set_restrict_by_field(SetCursor* c, int field_number, const uint8_t* low,
                             const uint8_t* high, bool keep);
int db_set_find(SetCursor* c, const uint8_t* field_name, int field_number, const uint8_t* value,
                bool keep);
int db_set_seek_key(SetCursor* c, int k, const uint8_t* value);
// For a set whose order fields are indexed each on its own: the current entry's key decoded,
// 1 with a number, 2 with a string (at most room - 1 characters); 0 for other sets or no entry.
int db_set_current_key_value(SetCursor* c, double* number, uint8_t* text, int room);

// ---- Order keys ----------------------------------------------------------------------------
// One field's part of a key from a key value (as for filters: numbers in their binary form,
// strings and names as text). Compound parts have the field's key length; a single string key
// is the whole string and its NUL (41986 when it does not fit room); descending parts are
// inverted, a single string's terminator kept. Returns the bytes written.
int db_order_key_encode(int16_t type, const uint8_t* value, bool ascending, bool single,
                        uint8_t* out, int room);
// The compound key of a body for a set (its key type in bytes; 0 for an unordered set), and
// the key of order field k for a set with separately indexed fields (-1: the field is empty
// and gives no key). Built in the key buffer; string fields are read from their records.
int db_order_key_compound(const SetDescriptor& d, const uint8_t* body, uint8_t* key);
int db_order_key_field(const SetDescriptor& d, int k, const uint8_t* body, uint8_t* key);
int db_collate_compare(const uint8_t* a, const uint8_t* b, int n);
// CP866 upper case of the collation: the built-in ToUp table, the same in every program, so
// that stored keys do not depend on a loaded keyboard driver.
uint8_t db_collate_upper(uint8_t ch);

// ---- Context -------------------------------------------------------------------------------
struct FilterCondition {
  int16_t type;
  uint16_t offset;
};
struct DbSetContext {
  uint8_t key[DB_KEY_BUFFER];      // the key being built
  uint8_t saved[DB_KEY_BUFFER];    // a key kept while another is built
  int filter_count;
  FilterCondition filter[DB_FILTER_MAX];
};
extern DbSetContext db_set_ctx;
void db_set_reset();  // tests: fresh context
// Lets the value stack free and copy set values.
void db_set_init();
