// B-tree indexes (module VM_NDX): search, insert with the root copied down and half splits,
// delete with merges, cursors along the leaf chain. Called by the set layer, the database
// formula operations and the repair utility.
//
// BTreeNode (a record of exactly the node size; node sizes are even):
//   0   1  flags: 2 root, 4 leaf, 80h the repair utility's mark; bits 0, 3..6 must be 0
//   1   1  entry count (0..255)
//   2   4  non-root: RecordRef of the parent
//          root: key type (signed 8), data length (0..255), 2 bytes 0
//   6   4  previous node on the same level, 0 = none
//   10  4  next node on the same level, 0 = none
//   14     entries: data part (leaf: data length; inner: child RecordRef, 4 bytes), then the
//          key (key type > 0: that many bytes; 0: none; < 0: NUL-terminated string). The key
//          of an inner entry is the largest key of its child's subtree. Bytes past the last
//          entry are not used.
//
// IndexCursor where it is stored (10 bytes):
//   0   4  RecordRef of the leaf
//   4   2  node size
//   6   1  key type (signed)
//   7   1  data length
//   8   2  position in the leaf; the entry count means past its last entry
//
// Nodes are read from area files, which are outside input: every node read has its length,
// flags and entries checked against the node before any entry is used, keys read back are
// checked against the caller's buffer, and descents and leaf walks are bounded so that a
// cycle of references ends in an error. Work is done on copies of the nodes, written back
// whole; blocks are pinned while their nodes are changed, as the record layer's allocation
// expects of a holder.
#include "db/vm_ndx.h"

#include <cstring>

#include "kernel/er.h"

namespace {

const char* const MODULE = "VM_NDX";
constexpr uint8_t FLAGS_KNOWN = NDX_FLAG_ROOT | NDX_FLAG_LEAF | NDX_FLAG_MARK;
constexpr int ENTRY_MAX = 255;  // the count is one byte
// No real tree is this deep (even half-empty nodes of three entries would hold more records
// than an area can); deeper means a cycle of child references.
constexpr int DEPTH_MAX = 64;
// More nodes than an area can hold records: a longer walk along a level is a cycle.
constexpr long WALK_MAX = static_cast<long>(DB_BLOCK_LIMIT) * DB_SLOT_MAX;

// Changes recurse up the tree (posting a split, a parent key, removing a merged node's
// entry); a cycle of parent references in a damaged file would recurse without end.
constexpr int RECURSION_MAX = 4 * DEPTH_MAX;
int change_depth = 0;

int check(bool condition, int number) { return db_engine.check(condition, MODULE, number); }
// A check after which the code cannot go on, whatever the check routine does when it fails
// (the repair utility's may return).
void require(bool condition, int number) {
  if (condition) return;
  check(false, number);
  err_raise(ERR_SILENT);
}

// A malformed node: message 84 at a place (0: the plain message).
[[noreturn]] void bad(int place) { err_raise(place * 100 + 84); }

// The parameters of one index, from its root or from a cursor.
struct Ix {
  int area;
  int key_type;
  int data_len;
  int node_size;
};

int entry_area(const Ix& ix) { return ix.node_size - NDX_HEADER_SIZE; }
int entry_limit(const Ix& ix) { return db_ndx_entry_limit(ix.node_size); }
int data_part_max(const Ix& ix) {
  return ix.data_len > NDX_CHILD_SIZE ? ix.data_len : NDX_CHILD_SIZE;
}

// A node with the offsets of its entries: a working copy (p is b), which the changes edit and
// write back whole, or a node looked at where it lies in its block buffer (p is there), which
// the searches and walks read without copying. A node looked at in place is good only until
// the next block is fetched, which may reuse its buffer.
struct Node {
  RecordRef ref;
  const uint8_t* p;  // its bytes
  int dp;            // data part of its entries
  int es;            // size of every entry when keys have a fixed length, else -1
  uint8_t b[DB_REC_MAX + 1];
  int off[ENTRY_MAX + 2];  // keys of varying length: off[count] = end of the entries

  int count() const { return p[NDX_OFF_COUNT]; }
  bool leaf() const { return (p[NDX_OFF_FLAGS] & NDX_FLAG_LEAF) != 0; }
  bool root() const { return (p[NDX_OFF_FLAGS] & NDX_FLAG_ROOT) != 0; }
  RecordRef parent() const { return db_get32(p + NDX_OFF_PARENT); }
  RecordRef prev() const { return db_get32(p + NDX_OFF_PREV); }
  RecordRef next() const { return db_get32(p + NDX_OFF_NEXT); }
  int at(int i) const { return es >= 0 ? NDX_HEADER_SIZE + i * es : off[i]; }
  int used() const { return at(count()) - NDX_HEADER_SIZE; }
  int size_of(int i) const { return at(i + 1) - at(i); }
  const uint8_t* key(int i) const { return p + at(i) + dp; }
  int key_len(int i) const { return size_of(i) - dp; }
  RecordRef child(int i) const { return db_get32(p + at(i)); }
};

// Offsets of the entries; false when one does not lie inside the node. Fixed-length entries
// all lie inside when the last one does.
bool node_index(Node& n, const Ix& ix) {
  n.dp = n.leaf() ? ix.data_len : NDX_CHILD_SIZE;
  if (ix.key_type >= 0) {
    n.es = n.dp + ix.key_type;
    return NDX_HEADER_SIZE + n.count() * n.es <= ix.node_size || n.count() == 0;
  }
  n.es = -1;
  const uint8_t* end = n.p + ix.node_size;
  int o = NDX_HEADER_SIZE;
  for (int i = 0; i < n.count(); i++) {
    n.off[i] = o;
    if (n.dp > ix.node_size - o) return false;
    o += n.dp;
    int kl = db_ndx_key_length(ix.key_type, n.p + o, end);
    if (kl < 0) return false;
    o += kl;
  }
  n.off[n.count()] = o;
  return true;
}

// A node made the same as another: a working copy gets its own bytes, a node in place goes on
// reading the same buffer.
void node_assign(Node& to, const Node& from) {
  to.ref = from.ref;
  to.dp = from.dp;
  to.es = from.es;
  if (from.p == from.b) {
    std::memcpy(to.b, from.b, sizeof to.b);
    to.p = to.b;
  } else {
    to.p = from.p;
  }
  if (from.es < 0)
    std::memcpy(to.off, from.off, static_cast<size_t>(from.count() + 1) * sizeof to.off[0]);
}

// Fixed keys compare as unsigned bytes, most significant first; the common lengths as words.
int fixed_key_compare(const uint8_t* a, const uint8_t* b, int n) {
  if (n == 4) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    x = __builtin_bswap32(x);
    y = __builtin_bswap32(y);
    return x < y ? -1 : x > y;
  }
  return std::memcmp(a, b, static_cast<size_t>(n));
}

int key_compare(const Ix& ix, const uint8_t* a, const uint8_t* b) {
  if (ix.key_type > 0) return fixed_key_compare(a, b, ix.key_type);
  return db_ndx_key_compare(ix.key_type, a, b);
}

uint8_t* locate(RecordRef ref, bool for_writing, int* len) {
  return db_rec_locate(ref, false, for_writing, len);
}

// A reference found in a node: a record that is not there (or a space map, or another area)
// is a malformed index at the place given.
const uint8_t* locate_linked(RecordRef ref, const Ix& ix, int place, int* len) {
  if (db_ref_area(ref) != ix.area) bad(place);
  const uint8_t* p = nullptr;
  ErrorCode code = err_catch([&] { p = locate(ref, false, len); });
  if (code) {
    int m = err_message_number(code);
    if (m == 78 || m == 79) bad(place);
    err_raise(code);
  }
  return p;
}

// Reads a node, as a working copy or (in_place) where it lies. place_link: 0 when a missing
// record passes its own error through (a cursor's node), else the place of a broken reference;
// place_size: the place of a wrong length.
void node_read(RecordRef ref, const Ix& ix, Node& n, int place_link, int place_size,
               bool in_place) {
  int len = 0;
  const uint8_t* p =
      place_link ? locate_linked(ref, ix, place_link, &len) : locate(ref, false, &len);
  if (len != ix.node_size || len > static_cast<int>(sizeof n.b)) bad(place_size);
  if (p[NDX_OFF_FLAGS] & ~FLAGS_KNOWN) bad(0);
  if (in_place) {
    n.p = p;
  } else {
    std::memcpy(n.b, p, static_cast<size_t>(len));
    n.p = n.b;
  }
  n.ref = ref;
  if (!node_index(n, ix)) bad(368);
}

void node_load(RecordRef ref, const Ix& ix, Node& n, int place_link, int place_size) {
  node_read(ref, ix, n, place_link, place_size, false);
}

void node_look(RecordRef ref, const Ix& ix, Node& n, int place_link, int place_size) {
  node_read(ref, ix, n, place_link, place_size, true);
}

void node_store(const Node& n, const Ix& ix) {
  int len = 0;
  uint8_t* p = locate(n.ref, true, &len);
  if (len != ix.node_size) bad(370);
  std::memcpy(p, n.b, static_cast<size_t>(len));
}

void pin(RecordRef ref) { db_rec_locate(ref, true, false, nullptr); }
void unpin(RecordRef ref) { db_blk_unpin(ref); }

bool has_room(const Node& n, const Ix& ix, int es) {
  return n.used() + es <= entry_area(ix) && n.count() < ENTRY_MAX;
}

// Entry i of a node from a data part and a key (the data part is zeros when none is given).
void node_put(Node& n, const Ix& ix, int i, const uint8_t* data, const uint8_t* key, int kl) {
  int es = n.dp + kl;
  int at = n.at(i);
  std::memmove(n.b + at + es, n.b + at, static_cast<size_t>(n.at(n.count()) - at));
  if (data)
    std::memcpy(n.b + at, data, static_cast<size_t>(n.dp));
  else
    std::memset(n.b + at, 0, static_cast<size_t>(n.dp));
  if (kl) std::memcpy(n.b + at + n.dp, key, static_cast<size_t>(kl));
  n.b[NDX_OFF_COUNT]++;
  node_index(n, ix);
}

void node_remove(Node& n, const Ix& ix, int i) {
  int at = n.at(i), after = n.at(i + 1);
  std::memmove(n.b + at, n.b + after, static_cast<size_t>(n.at(n.count()) - after));
  n.b[NDX_OFF_COUNT]--;
  node_index(n, ix);
}

int find_child(const Node& n, RecordRef child) {
  for (int i = 0; i < n.count(); i++)
    if (n.child(i) == child) return i;
  return -1;
}

void set_parent(const Ix& ix, RecordRef child, RecordRef parent) {
  int len = 0;
  const uint8_t* p = locate_linked(child, ix, 364, &len);
  if (len != ix.node_size || (p[NDX_OFF_FLAGS] & NDX_FLAG_ROOT)) bad(365);
  if (db_get32(p + NDX_OFF_PARENT) == parent) return;
  db_put32(locate(child, true, &len) + NDX_OFF_PARENT, parent);
}

void set_children_parent(const Ix& ix, const Node& n, int from, int to, RecordRef parent) {
  if (n.leaf()) return;
  for (int i = from; i < to; i++) set_parent(ix, n.child(i), parent);
}

void set_link(const Ix& ix, RecordRef ref, int offset, RecordRef value) {
  int len = 0;
  locate_linked(ref, ix, 387, &len);
  uint8_t* p = locate(ref, true, &len);
  if (len != ix.node_size) bad(387);
  db_put32(p + offset, value);
}

// The root of an index, looked at in place: its record length is the node size, its header the
// key type and data length.
Ix root_load(RecordRef root, Node& n) {
  int len = 0;
  const uint8_t* p = locate(root, false, &len);
  // A record may be longer than any node this index makes (a damaged or foreign root): the
  // node buffer holds no more.
  if (len < NDX_HEADER_SIZE || len > static_cast<int>(sizeof n.b)) bad(362);
  Ix ix{db_ref_area(root), static_cast<int8_t>(p[NDX_OFF_KEY_TYPE]), p[NDX_OFF_DATA_LEN], len};
  node_look(root, ix, n, 0, 362);
  if (!n.root()) bad(363);
  // The rule every index is created under; the splits rely on it.
  if (entry_limit(ix) < ix.data_len + (ix.key_type < 0 ? 1 : ix.key_type)) bad(362);
  return ix;
}

Ix cursor_ix(const IndexCursor* c) {
  return Ix{db_ref_area(c->node), c->key_type, c->data_len, c->node_size};
}

// The cursor's leaf, looked at in place unless it is to be changed.
void cursor_load(const IndexCursor* c, const Ix& ix, Node& n, bool in_place = true) {
  node_read(c->node, ix, n, 0, 366, in_place);
  if (!n.leaf()) bad(367);
}

void cursor_set(IndexCursor* c, const Ix& ix, RecordRef node, int pos) {
  c->node = node;
  c->node_size = static_cast<uint16_t>(ix.node_size);
  c->key_type = static_cast<int8_t>(ix.key_type);
  c->data_len = static_cast<uint8_t>(ix.data_len);
  c->pos = static_cast<uint16_t>(pos);
}

// A data buffer of the caller must hold the index's data length.
void data_fits(const Ix& ix, const uint8_t* data, int data_room) {
  if (data && data_room != NDX_DATA_TRUSTED && ix.data_len > data_room) bad(371);
}

// Copies entry i out; a key or data that the caller's buffers cannot take raise first.
void copy_out(const Node& n, const Ix& ix, int i, uint8_t* key, int key_room, uint8_t* data,
              int data_room) {
  int kl = n.key_len(i);
  if (key && kl > key_room) err_raise(37086);
  data_fits(ix, data, data_room);
  if (key && kl) std::memcpy(key, n.key(i), static_cast<size_t>(kl));
  if (data && ix.data_len) std::memcpy(data, n.p + n.at(i), static_cast<size_t>(ix.data_len));
}

// The bytes of a key given by a caller, which must end within room; -1 when it does not.
int given_key_length(const Ix& ix, const uint8_t* key, int room) {
  if (ix.key_type == 0) return 0;
  if (!key || room <= 0) return -1;
  if (ix.key_type > 0) return room >= ix.key_type ? ix.key_type : -1;
  const void* nul = std::memchr(key, 0, static_cast<size_t>(room));
  return nul ? static_cast<int>(static_cast<const uint8_t*>(nul) - key) + 1 : -1;
}

// Reads the next (or previous) node on the level into t; false when there is none. What is
// needed of n is taken first: reading t may reuse the buffer of an n in place.
bool level_step(const Ix& ix, const Node& n, Node& t, bool forward, bool in_place) {
  RecordRef r = forward ? n.next() : n.prev();
  if (!r) return false;
  bool leaf = n.leaf();
  node_read(r, ix, t, 387, 387, in_place);
  if (t.leaf() != leaf || t.root()) bad(393);
  return true;
}

bool level_next(const Ix& ix, const Node& n, Node& t, bool in_place = false) {
  return level_step(ix, n, t, true, in_place);
}

bool level_prev(const Ix& ix, const Node& n, Node& t, bool in_place = false) {
  return level_step(ix, n, t, false, in_place);
}

// Descends from the root to a leaf (left in n, both in place) and gives the position there;
// *equal tells whether the entry at the position has the key (modes 0 and 4).
int descend(int mode, const Ix& ix, Node& n, const uint8_t* key, bool* equal) {
  *equal = false;
  for (int depth = 0;; depth++) {
    if (depth > DEPTH_MAX) bad(369);
    int count = n.count();
    int i = 0;
    if (mode == NDX_SEEK_KEY || mode == NDX_SEEK_INSERT) {
      while (i < count && key_compare(ix, n.key(i), key) < 0) i++;
      if (i == count) {
        check(n.root(), 30);
        mode = NDX_SEEK_END;
      } else if (n.leaf()) {
        *equal = key_compare(ix, n.key(i), key) == 0;
      }
    }
    if (n.leaf()) return mode == NDX_SEEK_END ? count : mode == NDX_SEEK_FIRST ? 0 : i;
    if (count == 0) bad(392);
    if (mode == NDX_SEEK_END) i = count - 1;
    node_look(n.child(i), ix, n, 364, 365);
    if (n.root()) bad(365);
  }
}

// Moves from an entry with the key to just after the last entry with that key, along the
// leaf chain; a position at the end of a leaf that has a next is the next leaf's first.
int skip_equal(const Ix& ix, Node& n, int pos, const uint8_t* key) {
  for (long steps = 0;; steps++) {
    if (steps > WALK_MAX) bad(391);
    while (pos < n.count() && key_compare(ix, n.key(pos), key) == 0) pos++;
    if (pos < n.count()) return pos;
    Node t;
    if (!level_next(ix, n, t, true)) return pos;
    node_assign(n, t);
    pos = 0;
  }
}

// The search without copying anything out, from the root loaded in n: the leaf in n, the
// position, the result.
int search(int mode, const Ix& ix, Node& n, const uint8_t* key, int* pos) {
  require(mode == NDX_SEEK_KEY || mode == NDX_SEEK_FIRST || mode == NDX_SEEK_END ||
              mode == NDX_SEEK_INSERT,
          40);
  bool equal = false;
  int p = descend(mode, ix, n, key, &equal);
  int result = 0;
  if (mode == NDX_SEEK_KEY)
    result = equal;
  else if (mode == NDX_SEEK_FIRST)
    result = n.count() > 0;
  else if (mode == NDX_SEEK_INSERT && equal) {
    p = skip_equal(ix, n, p, key);
    result = 1;
  }
  *pos = p;
  return result;
}

// ---- Changing the tree ---------------------------------------------------------------------
// One level of a change's recursion; left whichever way, the count goes back.
struct ChangeLevel {
  ChangeLevel() {
    if (++change_depth > RECURSION_MAX) {
      change_depth--;
      bad(369);
    }
  }
  ~ChangeLevel() { change_depth--; }
  ChangeLevel(const ChangeLevel&) = delete;
  ChangeLevel& operator=(const ChangeLevel&) = delete;
};

struct Spot {
  RecordRef node;
  int pos;
};

Spot insert_at(const Ix& ix, RecordRef nref, const uint8_t* key, int kl, const uint8_t* data,
               int pos, RecordRef before);

// Gives the node's parent entry the node's last key.
void fix_parent_key(const Ix& ix, RecordRef nref) {
  ChangeLevel level;
  Node n;
  node_load(nref, ix, n, 386, 386);
  if (n.root() || n.count() == 0) return;
  RecordRef parent = n.parent();
  Node p;
  node_load(parent, ix, p, 386, 386);
  if (p.leaf()) bad(384);
  int j = find_child(p, nref);
  if (j < 0) bad(385);
  int kl = n.key_len(n.count() - 1);
  const uint8_t* key = n.key(n.count() - 1);
  // The same key again would leave every node as it is.
  if (p.key_len(j) == kl && std::memcmp(p.key(j), key, static_cast<size_t>(kl)) == 0) return;
  uint8_t ref[NDX_CHILD_SIZE];
  db_put32(ref, nref);
  node_remove(p, ix, j);
  node_store(p, ix);
  insert_at(ix, parent, key, kl, ref, j, 0);
}

// A full root moves its contents into a new node and keeps one entry for it; the new node,
// pinned, is returned in n (the root is unpinned).
void root_split(const Ix& ix, Node& n) {
  RecordRef mref = db_rec_alloc(ix.area, ix.node_size, true, nullptr, nullptr);
  Node& m = n;  // the copy becomes the new node
  RecordRef root = n.ref;
  Node r;
  node_assign(r, n);
  m.ref = mref;
  m.b[NDX_OFF_FLAGS] = static_cast<uint8_t>(m.b[NDX_OFF_FLAGS] & ~NDX_FLAG_ROOT);
  db_put32(m.b + NDX_OFF_PARENT, root);
  node_store(m, ix);
  set_children_parent(ix, m, 0, m.count(), mref);
  uint8_t child[NDX_CHILD_SIZE];
  db_put32(child, mref);
  r.b[NDX_OFF_FLAGS] = NDX_FLAG_ROOT;
  r.b[NDX_OFF_COUNT] = 0;
  node_index(r, ix);
  node_put(r, ix, 0, child, m.key(m.count() - 1), m.key_len(m.count() - 1));
  node_store(r, ix);
  unpin(root);
}

// Inserts an entry into a node at a position, or before the entry of a child (at the end
// when no entry has it); gives where the entry went.
Spot insert_at(const Ix& ix, RecordRef nref, const uint8_t* key, int kl, const uint8_t* data,
               int pos, RecordRef before) {
  if (kl + data_part_max(ix) > entry_limit(ix)) err_raise(37886);
  ChangeLevel level;
  Node n;
  node_load(nref, ix, n, 386, 386);
  pin(nref);
  if (before) {
    pos = find_child(n, before);
    if (pos < 0) pos = n.count();
  }
  if (pos > n.count()) err_raise(37985);
  int es = n.dp + kl;
  if (n.root() && !has_room(n, ix, es)) {
    root_split(ix, n);
    nref = n.ref;
  }
  if (has_room(n, ix, es)) {
    node_put(n, ix, pos, data, key, kl);
    node_store(n, ix);
    // An inner entry may arrive in a node other than its child's recorded parent (after the
    // root was copied down): the child follows its entry.
    if (!n.leaf()) set_parent(ix, n.child(pos), n.ref);
    unpin(n.ref);
    if (pos == n.count() - 1 && !n.root()) fix_parent_key(ix, n.ref);
    return Spot{n.ref, pos};
  }

  // Split: the first entries, up to half the entry area, go to a new node before this one.
  int count = n.count();
  int i = 0;
  if (n.used() + es > entry_area(ix)) {
    for (int sum = 0; i < count && sum + n.size_of(i) <= entry_area(ix) / 2; i++)
      sum += n.size_of(i);
  } else {
    i = count / 2;  // full by count: entries smaller than the count byte allows
  }
  require(i >= 1 && i < count, 80);
  RecordRef lref = db_rec_alloc(ix.area, ix.node_size, true, nullptr, nullptr);
  Node l;
  node_assign(l, n);
  l.ref = lref;
  l.b[NDX_OFF_COUNT] = static_cast<uint8_t>(i);
  node_index(l, ix);
  int cut = n.at(i);
  std::memmove(n.b + NDX_HEADER_SIZE, n.b + cut, static_cast<size_t>(n.at(count) - cut));
  n.b[NDX_OFF_COUNT] = static_cast<uint8_t>(count - i);
  node_index(n, ix);
  RecordRef prev = n.prev();
  db_put32(l.b + NDX_OFF_PREV, prev);
  db_put32(l.b + NDX_OFF_NEXT, nref);
  db_put32(n.b + NDX_OFF_PREV, lref);
  if (prev) set_link(ix, prev, NDX_OFF_NEXT, lref);

  bool into_new = pos <= i;
  // With keys of different lengths the old node may keep too much for the entry; it then
  // goes in after the new node is posted, splitting the old node again if need be.
  bool fits = into_new || has_room(n, ix, es);
  if (into_new)
    node_put(l, ix, pos, data, key, kl);
  else if (fits)
    node_put(n, ix, pos - i, data, key, kl);
  node_store(l, ix);
  node_store(n, ix);
  set_children_parent(ix, l, 0, l.count(), lref);
  if (!into_new && fits && !n.leaf()) set_parent(ix, n.child(pos - i), nref);
  // Both nodes are written: their pins go before the levels above are changed, so that a
  // split running up a deep tree holds two pins at a time, not two per level.
  unpin(lref);
  unpin(nref);

  uint8_t child[NDX_CHILD_SIZE];
  db_put32(child, lref);
  insert_at(ix, n.parent(), l.key(l.count() - 1), l.key_len(l.count() - 1), child, 0, nref);
  Spot spot{into_new ? lref : nref, into_new ? pos : pos - i};
  if (!into_new && fits && pos - i == n.count() - 1) fix_parent_key(ix, nref);
  if (!fits) spot = insert_at(ix, nref, key, kl, data, pos - i, 0);
  return spot;
}

// What a delete must tell the levels above: the leaf cursor to keep in step, and the node
// whose contents the root took over.
struct DelCtx {
  IndexCursor* cur;
  RecordRef absorbed;
};

bool merge_fits(const Node& a, const Node& b, const Ix& ix) {
  return a.used() + b.used() <= entry_area(ix) && a.count() + b.count() <= ENTRY_MAX;
}

// Moves every entry of a node to the front of its next neighbour, which takes over its place
// in the chain and the parenthood of its children.
void merge_into(const Ix& ix, const Node& from, Node& into) {
  int bytes = from.used();
  std::memmove(into.b + NDX_HEADER_SIZE + bytes, into.b + NDX_HEADER_SIZE,
               static_cast<size_t>(into.used()));
  std::memcpy(into.b + NDX_HEADER_SIZE, from.b + NDX_HEADER_SIZE, static_cast<size_t>(bytes));
  into.b[NDX_OFF_COUNT] = static_cast<uint8_t>(into.count() + from.count());
  node_index(into, ix);
  db_put32(into.b + NDX_OFF_PREV, from.prev());
  node_store(into, ix);
  if (from.prev()) set_link(ix, from.prev(), NDX_OFF_NEXT, into.ref);
  set_children_parent(ix, into, 0, from.count(), into.ref);
}

// Removes entry pos (or, with child, the entry of that child) from a node and merges or
// shrinks the tree as needed.
void delete_entry(const Ix& ix, RecordRef nref, int pos, RecordRef child, DelCtx& ctx) {
  ChangeLevel level;
  Node n;
  node_load(nref, ix, n, 388, 388);
  if (n.root() && (n.prev() || n.next())) bad(393);
  pin(nref);
  if (child) {
    if (n.leaf()) bad(384);
    pos = find_child(n, child);
    if (pos < 0) bad(389);
  }
  if (pos >= n.count()) err_raise(39085);
  bool was_last = pos == n.count() - 1;
  bool leaf = n.leaf();
  node_remove(n, ix, pos);
  node_store(n, ix);
  if (leaf && ctx.cur) cursor_set(ctx.cur, ix, nref, pos);

  Node x;
  if (level_next(ix, n, x) && merge_fits(n, x, ix)) {
    // Merge right: this node's entries go to the front of the next one.
    merge_into(ix, n, x);
    db_rec_delete(nref);
    if (leaf && ctx.cur) cursor_set(ctx.cur, ix, x.ref, pos);
    // As in a split, the pin goes before the level above is changed.
    unpin(nref);
    delete_entry(ix, n.parent(), 0, nref, ctx);
    return;
  }
  Node v;
  if (level_prev(ix, n, v) && merge_fits(n, v, ix)) {
    // Merge left: the previous node's entries go to the front of this one.
    merge_into(ix, v, n);
    if (leaf && ctx.cur) cursor_set(ctx.cur, ix, nref, pos + v.count());
    unpin(nref);
    db_rec_delete(v.ref);
    delete_entry(ix, v.parent(), 0, v.ref, ctx);
    // The root may have taken this node over; a root has no parent key.
    if (was_last && ctx.absorbed != nref) fix_parent_key(ix, nref);
    return;
  }
  if (n.root() && !leaf && n.count() == 1) {
    // The root takes over its only child, so the tree loses a level.
    RecordRef c = n.child(0);
    Node m;
    node_load(c, ix, m, 388, 388);
    if (m.root()) bad(388);
    uint8_t kt = n.b[NDX_OFF_KEY_TYPE], dl = n.b[NDX_OFF_DATA_LEN];
    std::memcpy(n.b, m.b, static_cast<size_t>(ix.node_size));
    n.b[NDX_OFF_FLAGS] = static_cast<uint8_t>(m.b[NDX_OFF_FLAGS] | NDX_FLAG_ROOT);
    n.b[NDX_OFF_KEY_TYPE] = kt;
    n.b[NDX_OFF_DATA_LEN] = dl;
    n.b[4] = n.b[5] = 0;
    db_put32(n.b + NDX_OFF_PREV, 0);
    db_put32(n.b + NDX_OFF_NEXT, 0);
    node_index(n, ix);
    node_store(n, ix);
    set_children_parent(ix, n, 0, n.count(), nref);
    db_rec_delete(c);
    ctx.absorbed = c;
    if (ctx.cur && ctx.cur->node == c) ctx.cur->node = nref;
    unpin(nref);
    return;
  }
  unpin(nref);
  if (was_last && !n.root()) fix_parent_key(ix, nref);
}

// One entry forward or backward across leaves. At the end the cursor stays past the last
// entry; at the beginning, on the first.
int step(IndexCursor* cur, bool forward, uint8_t* key, int key_room, uint8_t* data, int data_room) {
  Ix ix = cursor_ix(cur);
  Node n;
  cursor_load(cur, ix, n);
  RecordRef start = n.ref;
  int pos = cur->pos < n.count() ? cur->pos : n.count();
  int want = forward ? cur->pos + 1 : pos - 1;
  if (want >= 0 && want < n.count()) {
    copy_out(n, ix, want, key, key_room, data, data_room);
    cur->pos = static_cast<uint16_t>(want);
    return 1;
  }
  Node t;
  for (long steps = 0; level_step(ix, n, t, forward, true); steps++) {
    if (steps > WALK_MAX) bad(391);
    if (t.count() > 0) {
      int i = forward ? 0 : t.count() - 1;
      copy_out(t, ix, i, key, key_room, data, data_room);
      cursor_set(cur, ix, t.ref, i);
      return 1;
    }
    node_assign(n, t);
  }
  if (forward)
    cursor_set(cur, ix, n.ref, n.count());
  else
    cursor_set(cur, ix, start, 0);
  return 0;
}

}  // namespace

// ---- Layouts -------------------------------------------------------------------------------
void db_ndx_node_decode(const uint8_t* rec, BTreeNode* n) {
  n->flags = rec[NDX_OFF_FLAGS];
  n->count = rec[NDX_OFF_COUNT];
  n->parent = db_get32(rec + NDX_OFF_PARENT);
  n->key_type = static_cast<int8_t>(rec[NDX_OFF_KEY_TYPE]);
  n->data_len = rec[NDX_OFF_DATA_LEN];
  n->prev = db_get32(rec + NDX_OFF_PREV);
  n->next = db_get32(rec + NDX_OFF_NEXT);
}

void db_ndx_node_encode(uint8_t* rec, const BTreeNode& n) {
  rec[NDX_OFF_FLAGS] = n.flags;
  rec[NDX_OFF_COUNT] = n.count;
  if (n.flags & NDX_FLAG_ROOT) {
    rec[NDX_OFF_KEY_TYPE] = static_cast<uint8_t>(n.key_type);
    rec[NDX_OFF_DATA_LEN] = n.data_len;
    rec[4] = rec[5] = 0;
  } else {
    db_put32(rec + NDX_OFF_PARENT, n.parent);
  }
  db_put32(rec + NDX_OFF_PREV, n.prev);
  db_put32(rec + NDX_OFF_NEXT, n.next);
}

int db_ndx_key_length(int key_type, const uint8_t* key, const uint8_t* end) {
  if (key_type == 0) return 0;
  if (key > end) return -1;
  if (key_type > 0) return end - key >= key_type ? key_type : -1;
  const void* nul = std::memchr(key, 0, static_cast<size_t>(end - key));
  return nul ? static_cast<int>(static_cast<const uint8_t*>(nul) - key) + 1 : -1;
}

int db_ndx_entry_offset(const uint8_t* rec, int len, int key_type, int data_part, int i) {
  if (len < NDX_HEADER_SIZE || i < 0 || i > rec[NDX_OFF_COUNT] || data_part < 0) return -1;
  int o = NDX_HEADER_SIZE;
  for (int k = 0; k < i; k++) {
    if (data_part > len - o) return -1;
    o += data_part;
    int kl = db_ndx_key_length(key_type, rec + o, rec + len);
    if (kl < 0) return -1;
    o += kl;
  }
  return o;
}

void db_ndx_cursor_get(const uint8_t* p, IndexCursor* c) {
  c->node = db_get32(p);
  c->node_size = db_get16(p + 4);
  c->key_type = static_cast<int8_t>(p[6]);
  c->data_len = p[7];
  c->pos = db_get16(p + 8);
}

void db_ndx_cursor_put(uint8_t* p, const IndexCursor& c) {
  db_put32(p, c.node);
  db_put16(p + 4, c.node_size);
  p[6] = static_cast<uint8_t>(c.key_type);
  p[7] = c.data_len;
  db_put16(p + 8, c.pos);
}

int db_ndx_key_compare(int key_type, const uint8_t* a, const uint8_t* b) {
  if (key_type == 0) return 0;
  if (key_type > 0) return std::memcmp(a, b, static_cast<size_t>(key_type));
  while (*a && *a == *b) {
    a++;
    b++;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

// ---- Operations ----------------------------------------------------------------------------
RecordRef db_ndx_create(int area, int key_type, int data_len, int node_size) {
  err_require(key_type < 128 && key_type >= -128, 36086);
  int key_room = key_type < 0 ? 1 : key_type;
  err_require(node_size >= NDX_HEADER_SIZE && db_ndx_entry_limit(node_size) >= data_len + key_room,
              36186);
  require(data_len >= 0 && data_len <= 255, 10);
  // Records have even lengths: the node size of an index is its root's record length.
  uint8_t* p = nullptr;
  int rounded = 0;
  RecordRef root = db_rec_alloc(area, node_size, false, &p, &rounded);
  std::memset(p, 0, static_cast<size_t>(rounded));
  BTreeNode n{
      NDX_FLAGS_NEW, 0, 0, static_cast<int8_t>(key_type), static_cast<uint8_t>(data_len), 0, 0};
  db_ndx_node_encode(p, n);
  return root;
}

int db_ndx_search(int mode, RecordRef root, uint8_t* key, int key_room, uint8_t* data,
                  IndexCursor* cur, int data_room) {
  Node n;
  Ix ix = root_load(root, n);
  if ((mode == NDX_SEEK_KEY || mode == NDX_SEEK_INSERT) && given_key_length(ix, key, key_room) < 0)
    err_raise(37186);
  int pos = 0;
  int result = search(mode, ix, n, key, &pos);
  cursor_set(cur, ix, n.ref, pos);
  if (result && (mode == NDX_SEEK_KEY || mode == NDX_SEEK_FIRST))
    copy_out(n, ix, pos, key, key_room, data, data_room);
  return result;
}

int db_ndx_read(const IndexCursor* cur, uint8_t* key, int key_room, uint8_t* data, int data_room) {
  Ix ix = cursor_ix(cur);
  Node n;
  cursor_load(cur, ix, n);
  if (cur->pos >= n.count()) return 0;
  copy_out(n, ix, cur->pos, key, key_room, data, data_room);
  return 1;
}

int db_ndx_next(IndexCursor* cur, uint8_t* key, int key_room, uint8_t* data, int data_room) {
  return step(cur, true, key, key_room, data, data_room);
}

int db_ndx_prev(IndexCursor* cur, uint8_t* key, int key_room, uint8_t* data, int data_room) {
  return step(cur, false, key, key_room, data, data_room);
}

void db_ndx_update_data(const IndexCursor* cur, const uint8_t* data, int data_room) {
  Ix ix = cursor_ix(cur);
  Node n;
  cursor_load(cur, ix, n, false);
  err_require(cur->pos < n.count(), 37385);
  data_fits(ix, data, data_room);
  if (ix.data_len) std::memcpy(n.b + n.at(cur->pos), data, static_cast<size_t>(ix.data_len));
  node_store(n, ix);
}

int db_ndx_insert(bool allow_duplicates, RecordRef root, const uint8_t* key, const uint8_t* data,
                  IndexCursor* cur, int data_room) {
  Node n;
  Ix ix = root_load(root, n);
  data_fits(ix, data, data_room);
  // The entry must fit a third of a node; a string is looked at no further than that.
  int kl = given_key_length(ix, key, entry_limit(ix));
  if (kl < 0 || kl + data_part_max(ix) > entry_limit(ix)) err_raise(37886);
  int existed = 1;
  int pos = 0;
  if (ix.key_type != 0) {
    existed = search(NDX_SEEK_INSERT, ix, n, key, &pos);
  } else {
    cursor_load(cur, ix, n);
    pos = cur->pos;
    err_require(pos <= n.count(), 37485);
  }
  if (existed && !allow_duplicates) {
    cursor_set(cur, ix, n.ref, pos);
    return 1;
  }
  Spot s = insert_at(ix, n.ref, key, kl, data, pos, 0);
  cursor_set(cur, ix, s.node, s.pos);
  return existed;
}

int db_ndx_delete_at(IndexCursor* cur) {
  Ix ix = cursor_ix(cur);
  Node n;
  cursor_load(cur, ix, n);
  err_require(cur->pos < n.count(), 39085);
  DelCtx ctx{cur, 0};
  delete_entry(ix, cur->node, cur->pos, 0, ctx);
  // The entry that followed the deleted one, also when it stands first in the next leaf.
  Node t;
  cursor_load(cur, ix, t);
  Node x;
  if (cur->pos >= t.count() && level_next(ix, t, x, true)) cursor_set(cur, ix, x.ref, 0);
  return cur->pos;
}

int db_ndx_find_pair(bool from_start, RecordRef root, const uint8_t* key, const uint8_t* data,
                     IndexCursor* cur, int data_room) {
  Node n;
  Ix ix = root_load(root, n);
  data_fits(ix, data, data_room);
  int kl = given_key_length(ix, key, entry_limit(ix));
  if (kl < 0) return 0;  // longer than any key the index can hold
  int pos = 0;
  if (from_start) {
    int found = search(NDX_SEEK_KEY, ix, n, key, &pos);
    cursor_set(cur, ix, n.ref, pos);
    if (!found) return 0;
  } else {
    cursor_load(cur, ix, n);
    pos = cur->pos;
  }
  for (long steps = 0;; steps++) {
    if (steps > WALK_MAX) bad(391);
    if (pos >= n.count()) {
      Node t;
      if (!level_next(ix, n, t, true)) {
        cursor_set(cur, ix, n.ref, n.count());
        return 0;
      }
      node_assign(n, t);
      pos = 0;
      continue;
    }
    if (key_compare(ix, n.key(pos), key) != 0) {
      cursor_set(cur, ix, n.ref, pos);
      return 0;
    }
    if (ix.data_len == 0 ||
        std::memcmp(n.p + n.at(pos), data, static_cast<size_t>(ix.data_len)) == 0) {
      cursor_set(cur, ix, n.ref, pos);
      return 1;
    }
    pos++;
  }
}

int db_ndx_cursor_valid(const IndexCursor* cur) {
  int len = 0;
  const uint8_t* p = nullptr;
  ErrorCode code = err_catch([&] { p = locate(cur->node, false, &len); });
  if (code) {
    if (err_message_number(code) == 78) return 0;
    err_raise(code);
  }
  if (len != cur->node_size || (p[NDX_OFF_FLAGS] & ~FLAGS_KNOWN) ||
      !(p[NDX_OFF_FLAGS] & NDX_FLAG_LEAF))
    return 0;
  Node n;
  n.p = p;
  n.ref = cur->node;
  if (!node_index(n, cursor_ix(cur))) return 0;
  return cur->pos < n.count() || (cur->pos == n.count() && n.next() == 0);
}

void db_ndx_destroy(RecordRef root) {
  Node n;
  Ix ix = root_load(root, n);
  for (int depth = 0; !n.leaf(); depth++) {
    if (depth > DEPTH_MAX) bad(369);
    if (n.count() == 0) bad(392);
    node_load(n.child(n.count() - 1), ix, n, 364, 365);
    if (n.root()) bad(365);
  }
  // Each level from its last node leftwards, then the level above.
  RecordRef last = n.ref;
  for (int depth = 0;; depth++) {
    if (depth > DEPTH_MAX) bad(369);
    Node t;
    node_load(last, ix, t, 394, 394);
    RecordRef up = t.root() ? 0 : t.parent();
    RecordRef r = last;
    for (long steps = 0; r; steps++) {
      if (steps > WALK_MAX) bad(391);
      node_load(r, ix, t, 394, 394);
      RecordRef prev = t.prev();
      db_rec_delete(r);
      r = prev;
    }
    if (last == root) return;
    if (!up) bad(395);
    last = up;
  }
}
