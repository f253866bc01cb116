// B-tree indexes whose nodes are records of one area: catalogues, field catalogues and the
// member indexes of sets. Called by the set layer, the database formula operations and the
// repair utility's structural checks.
#pragma once
#include <cstdint>

#include "db/vm_rec.h"

// ---- BTreeNode: a record of exactly the index's node size ----------------------------------
//   0   1  flags: NDX_FLAG_ROOT, NDX_FLAG_LEAF; bit 7 is the repair utility's mark; others 0
//   1   1  number of entries
//   2   4  non-root: RecordRef of the parent
//          root: key type (signed 8 bits), data length (0..255), 2 bytes not used (0)
//   6   4  previous node on the same level (0 = none)
//   10  4  next node on the same level (0 = none)
//   14     entries, packed: data part, then key
// An entry's data part is the index's data length in a leaf and a 4-byte child RecordRef in an
// inner node; its key is key-type bytes (fixed), none (key type 0: a list) or a NUL-terminated
// string (negative key type). An inner entry's key is the largest key of its child's subtree.
inline constexpr int NDX_HEADER_SIZE = 14;
inline constexpr int NDX_OFF_FLAGS = 0;
inline constexpr int NDX_OFF_COUNT = 1;
inline constexpr int NDX_OFF_PARENT = 2;    // non-root
inline constexpr int NDX_OFF_KEY_TYPE = 2;  // root
inline constexpr int NDX_OFF_DATA_LEN = 3;  // root
inline constexpr int NDX_OFF_PREV = 6;
inline constexpr int NDX_OFF_NEXT = 10;
inline constexpr uint8_t NDX_FLAG_ROOT = 2;
inline constexpr uint8_t NDX_FLAG_LEAF = 4;
inline constexpr uint8_t NDX_FLAG_MARK = 0x80;
inline constexpr uint8_t NDX_FLAGS_NEW = NDX_FLAG_ROOT | NDX_FLAG_LEAF;  // a new index
inline constexpr int NDX_CHILD_SIZE = 4;        // data part of an inner entry
inline constexpr int NDX_CATALOGUE_NODE = 202;  // node size of the catalogues
// No key of any index is longer (a third of the entries of the largest record): a key buffer
// of this size takes every key read back.
inline constexpr int NDX_KEY_MAX = (DB_REC_MAX - NDX_HEADER_SIZE) / 3;

// Decoded header of a node (in memory only; nodes are read and written field by field).
struct BTreeNode {
  uint8_t flags;
  uint8_t count;
  RecordRef parent;  // non-root only
  int8_t key_type;   // root only
  uint8_t data_len;  // root only
  RecordRef prev;
  RecordRef next;
};
void db_ndx_node_decode(const uint8_t* rec, BTreeNode* n);
void db_ndx_node_encode(uint8_t* rec, const BTreeNode& n);  // a root's bytes 4..5 become 0

// Bytes of a key of the key type: fixed keys their length, lists 0, strings up to and with the
// terminator, looked for within end (-1 when the string does not end before end).
int db_ndx_key_length(int key_type, const uint8_t* key, const uint8_t* end);
// Offset of entry i (0..count) in a node record of len bytes with the given data part; -1 when
// an entry before it does not lie inside the record. i = count gives the end of the entries.
int db_ndx_entry_offset(const uint8_t* rec, int len, int key_type, int data_part, int i);
// (node size - 14) / 3: what one entry, key and data part, may take at most.
inline constexpr int db_ndx_entry_limit(int node_size) { return (node_size - NDX_HEADER_SIZE) / 3; }

// ---- IndexCursor (10 bytes where stored, in set descriptors' order fields) -----------------
//   0   4  RecordRef of the leaf
//   4   2  node size
//   6   1  key type (signed)
//   7   1  data length
//   8   2  position in the leaf (= entry count: past its last entry)
struct IndexCursor {
  RecordRef node;
  uint16_t node_size;
  int8_t key_type;
  uint8_t data_len;
  uint16_t pos;
};
inline constexpr int NDX_CURSOR_SIZE = 10;
void db_ndx_cursor_get(const uint8_t* p, IndexCursor* c);
void db_ndx_cursor_put(uint8_t* p, const IndexCursor& c);

// Search modes of db_ndx_search.
enum : int {
  NDX_SEEK_KEY = 0,     // first entry whose key is not below the key; 1 when equal
  NDX_SEEK_FIRST = 1,   // first entry; 0 when the index is empty
  NDX_SEEK_END = 2,     // past the last entry; always 0
  NDX_SEEK_INSERT = 4,  // just after the last entry with the key (1), else on the first greater
};

// Compares two keys of the key type: strings as unsigned bytes up to the terminator (a proper
// prefix first), fixed keys as unsigned bytes; lists are always equal. <0, 0, >0.
int db_ndx_key_compare(int key_type, const uint8_t* a, const uint8_t* b);

// Key outputs: key may be null; otherwise it holds key_room bytes, and a key read back that
// would not fit raises 86 before anything is copied (NDX_KEY_MAX bytes always suffice). A
// search key (modes 0 and 4) is read from the same buffer and must end within key_room.
// Data outputs may be null; otherwise they hold data_room bytes. The data length comes from the
// index's root or a cursor, which may come from a file: an index whose data length exceeds the
// room given raises 37184 before anything is copied (data inputs likewise must hold it). A room
// of NDX_DATA_TRUSTED takes the index's own data length as the buffer's size.
inline constexpr int NDX_DATA_TRUSTED = -1;

// New index: the root, flags 6, no entries. Key type below 128 (36086), capacity (36186).
RecordRef db_ndx_create(int area, int key_type, int data_len, int node_size);
int db_ndx_search(int mode, RecordRef root, uint8_t* key, int key_room, uint8_t* data,
                  IndexCursor* cur, int data_room = NDX_DATA_TRUSTED);
// Step across leaves and copy the entry out; 0 at the end (cursor past the last entry) or at
// the beginning (cursor on the first).
int db_ndx_next(IndexCursor* cur, uint8_t* key, int key_room, uint8_t* data,
                int data_room = NDX_DATA_TRUSTED);
int db_ndx_prev(IndexCursor* cur, uint8_t* key, int key_room, uint8_t* data,
                int data_room = NDX_DATA_TRUSTED);
int db_ndx_read(const IndexCursor* cur, uint8_t* key, int key_room, uint8_t* data,
                int data_room = NDX_DATA_TRUSTED);
void db_ndx_update_data(const IndexCursor* cur, const uint8_t* data,  // 37385
                        int data_room = NDX_DATA_TRUSTED);
// Result: whether the key existed (a list: always 1, inserting at the cursor). Refused
// duplicates insert nothing. A string key must end within the node's entry limit: an entry
// that does not fit a third of the node raises 37886 before anything is copied. The cursor is
// left on the new entry.
int db_ndx_insert(bool allow_duplicates, RecordRef root, const uint8_t* key, const uint8_t* data,
                  IndexCursor* cur, int data_room = NDX_DATA_TRUSTED);
// Deletes the entry at the cursor (39085 when past the end); the cursor is left on the entry
// that followed it. Result: the cursor's new position.
int db_ndx_delete_at(IndexCursor* cur);
// The entry whose key and data both equal the given ones (data: the index's data length).
int db_ndx_find_pair(bool from_start, RecordRef root, const uint8_t* key, const uint8_t* data,
                     IndexCursor* cur, int data_room = NDX_DATA_TRUSTED);
int db_ndx_cursor_valid(const IndexCursor* cur);
void db_ndx_destroy(RecordRef root);
