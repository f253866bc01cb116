// Index nodes byte by byte after small sequences (root copied down, split, merge, the root
// taking over its child), the search modes at their edges, lists, cursors, destruction, and
// every refusal of a malformed node or an oversized key.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "db/vm_ndx.h"
#include "db_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes root_header(uint8_t flags, int count, int key_type, int data_len) {
  Bytes head{flags, uint8_t(count), uint8_t(key_type), uint8_t(data_len), 0, 0};
  return head + le32(0) + le32(0);
}
Bytes header(uint8_t flags, int count, RecordRef parent, RecordRef prev, RecordRef next) {
  return Bytes{flags, uint8_t(count)} + le32(parent) + le32(prev) + le32(next);
}
Bytes k2(int v) { return {uint8_t(v >> 8), uint8_t(v)}; }  // 2-byte key, most significant first
Bytes leaf_entry(int key) { return Bytes{uint8_t(0xA0 + key / 10), 0x5A} + k2(key); }
Bytes inner_entry(RecordRef child, int key) { return le32(child) + k2(key); }

class NdxNodeTest : public DbTest {
 protected:
  // Node of 38 bytes: 24 bytes of entries, 6 leaf entries of 2 data bytes and a 2-byte key;
  // half the area is 3 entries.
  static constexpr int NODE = 38;
  RecordRef root = 0;

  void SetUp() override {
    DbTest::SetUp();
    open_db(16);
    create(0, "N.DAT");
  }

  void make(int key_type = 2, int data_len = 2, int node = NODE) {
    ASSERT_EQ(err_catch([&] { root = db_ndx_create(0, key_type, data_len, node); }), 0);
  }

  int put(int key, bool dup = true, IndexCursor* c = nullptr) {
    IndexCursor local{};
    Bytes e = leaf_entry(key);
    int r = -1;
    EXPECT_EQ(err_catch([&] { r = db_ndx_insert(dup, root, &e[2], &e[0], c ? c : &local); }), 0);
    return r;
  }

  // The node's header and entries (bytes past the entries are not used).
  Bytes used(RecordRef ref, int key_bytes, int data_part) {
    Bytes n = read(ref);
    size_t end = NDX_HEADER_SIZE + static_cast<size_t>(n.at(1)) * (key_bytes + data_part);
    return Bytes(n.begin(), n.begin() + std::min(end, n.size()));
  }

  ErrorCode seek(int mode, int key, IndexCursor* c, Bytes* data = nullptr, int* result = nullptr) {
    Bytes k = k2(key);
    Bytes d(2);
    return err_catch([&] {
      int r = db_ndx_search(mode, root, k.data(), 2, d.data(), c, 2);
      if (result) *result = r;
      if (data) *data = d;
    });
  }

  RecordRef ref(int slot) { return db_ref_make(1, 0, static_cast<uint8_t>(slot)); }

  void poke(RecordRef r, int offset, const Bytes& bytes) {
    ASSERT_EQ(err_catch([&] {
      uint8_t* p = db_rec_locate(r, false, true, nullptr);
      std::memcpy(p + offset, bytes.data(), bytes.size());
    }), 0);
  }

  // Live records of the area's data blocks (those in the file).
  int live_records() {
    int live = 0;
    for (uint16_t b = 1; b < 1024; b++) {
      const uint8_t* d = nullptr;
      if (err_catch([&] { d = db_blk_get(0, b, false)->data; })) break;
      for (int i = 1; i <= db_dir_count(d); i++) live += db_dir_id(d, i) != 0;
    }
    return live;
  }
};

TEST_F(NdxNodeTest, NewIndexIsOneEmptyLeafRoot) {
  make(-15, 4, NDX_CATALOGUE_NODE);
  EXPECT_EQ(root, ref(2));  // after the area header
  Bytes n = read(root);
  ASSERT_EQ(n.size(), 202u);
  EXPECT_EQ(n, root_header(6, 0, 0xF1, 4) + Bytes(188, 0));
}

TEST_F(NdxNodeTest, RootCopiedDownThenSplitKeepsTheRootReference) {
  make();
  for (int k = 10; k <= 60; k += 10) put(k);
  Bytes leaf6 = root_header(6, 6, 2, 2);
  for (int k = 10; k <= 60; k += 10) leaf6 = leaf6 + leaf_entry(k);
  EXPECT_EQ(used(root, 2, 2), leaf6);

  // The seventh entry: the root's contents move to a new node (slot 3), which splits its
  // first half into another (slot 4) standing before it; the root keeps both.
  IndexCursor c{};
  EXPECT_EQ(put(70, true, &c), 0);
  RecordRef m = ref(3), l = ref(4);
  EXPECT_EQ(used(root, 2, 4), root_header(2, 2, 2, 2) + inner_entry(l, 30) + inner_entry(m, 70));
  Bytes first = header(4, 3, root, 0, m), second = header(4, 4, root, l, 0);
  for (int k = 10; k <= 30; k += 10) first = first + leaf_entry(k);
  for (int k = 40; k <= 70; k += 10) second = second + leaf_entry(k);
  EXPECT_EQ(used(l, 2, 2), first);
  EXPECT_EQ(used(m, 2, 2), second);
  EXPECT_EQ(c.node, m);
  EXPECT_EQ(c.pos, 3);

  // Deleting 10 lets the first leaf merge into the second; the root, left with one entry,
  // takes the leaf over and is a leaf root again, at the same reference.
  int found = -1;
  ASSERT_EQ(seek(NDX_SEEK_KEY, 10, &c, nullptr, &found), 0);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(c.node, l);
  ASSERT_EQ(err_catch([&] { EXPECT_EQ(db_ndx_delete_at(&c), 0); }), 0);
  Bytes want = root_header(6, 6, 2, 2);
  for (int k = 20; k <= 70; k += 10) want = want + leaf_entry(k);
  EXPECT_EQ(used(root, 2, 2), want);
  EXPECT_EQ(c.node, root);
  EXPECT_EQ(c.pos, 0);
  ErrorCode gone = 0;
  read(l, &gone);
  EXPECT_EQ(gone % 100, 78);
  read(m, &gone);
  EXPECT_EQ(gone % 100, 78);
}

TEST_F(NdxNodeTest, DeletingTheLastEntryOfALeafMovesTheCursorToTheNextLeaf) {
  make();
  for (int k = 10; k <= 70; k += 10) put(k);
  put(15);
  put(25);
  RecordRef m = ref(3), l = ref(4);
  IndexCursor c{};
  ASSERT_EQ(seek(NDX_SEEK_KEY, 30, &c), 0);
  ASSERT_EQ(c.node, l);
  ASSERT_EQ(c.pos, 4);
  ASSERT_EQ(err_catch([&] { db_ndx_delete_at(&c); }), 0);
  // Too full to merge: the leaf keeps four entries, its parent key follows its new last.
  EXPECT_EQ(used(root, 2, 4), root_header(2, 2, 2, 2) + inner_entry(l, 25) + inner_entry(m, 70));
  EXPECT_EQ(c.node, m);
  EXPECT_EQ(c.pos, 0);
  Bytes d;
  ASSERT_EQ(err_catch([&] {
    d.resize(2);
    EXPECT_EQ(db_ndx_read(&c, nullptr, 0, d.data()), 1);
  }), 0);
  EXPECT_EQ(d, (Bytes{0xA4, 0x5A}));
}

TEST_F(NdxNodeTest, DuplicatesKeepInsertionOrderOrAreRefused) {
  make(2, 4, 202);
  Bytes key = k2(500);
  for (uint32_t i = 1; i <= 3; i++) {
    IndexCursor c{};
    Bytes d = le32(i);
    int existed = -1;
    ASSERT_EQ(err_catch([&] { existed = db_ndx_insert(true, root, key.data(), d.data(), &c); }), 0);
    EXPECT_EQ(existed, i > 1 ? 1 : 0);
    EXPECT_EQ(c.pos, i - 1);
  }
  Bytes before = read(root);
  IndexCursor c{};
  Bytes d = le32(9);
  int existed = -1;
  ASSERT_EQ(err_catch([&] { existed = db_ndx_insert(false, root, key.data(), d.data(), &c); }), 0);
  EXPECT_EQ(existed, 1);
  EXPECT_EQ(read(root), before);
  Bytes got(4);
  std::vector<uint32_t> order;
  ASSERT_EQ(err_catch([&] {
    Bytes k = key;
    for (int r = db_ndx_search(NDX_SEEK_KEY, root, k.data(), 2, got.data(), &c); r;
         r = db_ndx_next(&c, k.data(), 2, got.data()))
      order.push_back(db_get32(got.data()));
  }), 0);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
  // Pairs are found by key and data.
  ASSERT_EQ(err_catch([&] {
    Bytes two = le32(2), nine = le32(9);
    EXPECT_EQ(db_ndx_find_pair(true, root, key.data(), two.data(), &c), 1);
    EXPECT_EQ(c.pos, 1);
    EXPECT_EQ(db_ndx_find_pair(true, root, key.data(), nine.data(), &c), 0);
    Bytes other = k2(501);
    EXPECT_EQ(db_ndx_find_pair(true, root, other.data(), two.data(), &c), 0);
  }), 0);
}

TEST_F(NdxNodeTest, SearchModesOnEmptyAndFilledIndexes) {
  make();
  IndexCursor c{};
  int r = -1;
  ASSERT_EQ(seek(NDX_SEEK_FIRST, 0, &c, nullptr, &r), 0);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(seek(NDX_SEEK_KEY, 40, &c, nullptr, &r), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c.node, root);
  EXPECT_EQ(c.pos, 0);  // past the end of the empty root

  for (int k = 10; k <= 90; k += 10) put(k);
  for (int k = 40; k <= 60; k += 10) put(k);  // duplicates after their first
  struct Case {
    int mode, key, result;
    int key_at;  // key of the entry the cursor stands on, 0 = past the end
  } cases[] = {
      {NDX_SEEK_KEY, 40, 1, 40},    {NDX_SEEK_KEY, 45, 0, 50},   {NDX_SEEK_KEY, 5, 0, 10},
      {NDX_SEEK_KEY, 95, 0, 0},     {NDX_SEEK_FIRST, 0, 1, 10},  {NDX_SEEK_END, 0, 0, 0},
      {NDX_SEEK_INSERT, 50, 1, 60}, {NDX_SEEK_INSERT, 55, 0, 60}, {NDX_SEEK_INSERT, 90, 1, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << t.mode << " key " << t.key);
    ASSERT_EQ(seek(t.mode, t.key, &c, nullptr, &r), 0);
    EXPECT_EQ(r, t.result);
    Bytes k(2);
    int on = -1;
    ASSERT_EQ(err_catch([&] { on = db_ndx_read(&c, k.data(), 2, nullptr); }), 0);
    if (t.key_at) {
      EXPECT_EQ(on, 1);
      EXPECT_EQ(k, k2(t.key_at));
    } else {
      EXPECT_EQ(on, 0);
    }
  }
  // Mode 4 lands after the last duplicate, so an insert goes there.
  ASSERT_EQ(seek(NDX_SEEK_INSERT, 50, &c, nullptr, &r), 0);
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_ndx_prev(&c, nullptr, 0, nullptr), 1);
    Bytes k(2);
    db_ndx_read(&c, k.data(), 2, nullptr);
    EXPECT_EQ(k, k2(50));
    EXPECT_EQ(db_ndx_prev(&c, k.data(), 2, nullptr), 1);
    EXPECT_EQ(k, k2(50));
    EXPECT_EQ(db_ndx_prev(&c, k.data(), 2, nullptr), 1);
    EXPECT_EQ(k, k2(40));
  }), 0);
}

TEST_F(NdxNodeTest, StepsStopAtBothEnds) {
  make();
  for (int k = 10; k <= 120; k += 10) put(k);
  IndexCursor c{};
  ASSERT_EQ(seek(NDX_SEEK_FIRST, 0, &c), 0);
  IndexCursor first = c;
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_ndx_prev(&c, nullptr, 0, nullptr), 0);
    EXPECT_EQ(c.node, first.node);
    EXPECT_EQ(c.pos, 0);
    int n = 1;
    while (db_ndx_next(&c, nullptr, 0, nullptr)) n++;
    EXPECT_EQ(n, 12);
    EXPECT_EQ(db_ndx_read(&c, nullptr, 0, nullptr), 0);
    EXPECT_EQ(db_ndx_next(&c, nullptr, 0, nullptr), 0);
    EXPECT_EQ(db_ndx_cursor_valid(&c), 1);  // past the end of the last leaf
    Bytes k(2);
    EXPECT_EQ(db_ndx_prev(&c, k.data(), 2, nullptr), 1);
    EXPECT_EQ(k, k2(120));
  }), 0);
}

TEST_F(NdxNodeTest, ListsTakeEntriesWhereTheCursorStands) {
  make(0, 4, 50);  // 9 entries of 4 bytes per node
  std::vector<uint32_t> model;
  uint32_t seed = 7;
  for (uint32_t i = 1; i <= 300; i++) {
    seed = seed * 1103515245u + 12345u;
    size_t at = (seed >> 8) % (model.size() + 1);
    IndexCursor c{};
    Bytes d = le32(i);
    ASSERT_EQ(err_catch([&] {
      if (at == model.size()) {
        db_ndx_search(NDX_SEEK_END, root, nullptr, 0, nullptr, &c);
      } else {
        db_ndx_search(NDX_SEEK_FIRST, root, nullptr, 0, nullptr, &c);
        for (size_t s = 0; s < at; s++) db_ndx_next(&c, nullptr, 0, nullptr);
      }
      EXPECT_EQ(db_ndx_insert(true, root, nullptr, d.data(), &c), 1);
    }), 0) << i;
    model.insert(model.begin() + static_cast<long>(at), i);
  }
  std::vector<uint32_t> got;
  ASSERT_EQ(err_catch([&] {
    IndexCursor c{};
    Bytes d(4);
    for (int r = db_ndx_search(NDX_SEEK_FIRST, root, nullptr, 0, d.data(), &c); r;
         r = db_ndx_next(&c, nullptr, 0, d.data()))
      got.push_back(db_get32(d.data()));
    // A list refuses an insert without duplicates: every position "has" the key.
    Bytes x = le32(999);
    EXPECT_EQ(db_ndx_insert(false, root, nullptr, x.data(), &c), 1);
  }), 0);
  EXPECT_EQ(got, model);
}

TEST_F(NdxNodeTest, DestroyDeletesEveryNode) {
  make(2, 2, 50);
  int before = live_records();
  for (int i = 0; i < 400; i++) put((i * 37) % 1000 + 10);
  EXPECT_GT(live_records(), before + 20);
  ASSERT_EQ(err_catch([&] { db_ndx_destroy(root); }), 0);
  EXPECT_EQ(live_records(), before - 1);
}

TEST_F(NdxNodeTest, CursorValidity) {
  make();
  for (int k = 10; k <= 70; k += 10) put(k);
  RecordRef l = ref(4);
  IndexCursor c{l, NODE, 2, 2, 2};
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_ndx_cursor_valid(&c), 1);
    c.pos = 3;  // past the end of a leaf that has a next
    EXPECT_EQ(db_ndx_cursor_valid(&c), 0);
    c.pos = 0;
    c.node_size = 40;
    EXPECT_EQ(db_ndx_cursor_valid(&c), 0);
    c.node_size = NODE;
    c.node = root;  // an inner node
    EXPECT_EQ(db_ndx_cursor_valid(&c), 0);
    c.node = ref(40);  // no such record
    EXPECT_EQ(db_ndx_cursor_valid(&c), 0);
  }), 0);
  c.node = db_ref_make(0, 0, 1);  // a space map: not a stale reference, passes through
  EXPECT_EQ(err_catch([&] { db_ndx_cursor_valid(&c); }), 33879);
}

TEST_F(NdxNodeTest, OversizedKeysAreRefusedBeforeAnythingIsCopied) {
  make(-15, 4, NDX_CATALOGUE_NODE);  // entries up to 62 bytes: strings of 57 characters
  Bytes d = le32(1);
  IndexCursor c{};
  std::string fits(57, 'x'), too_long(58, 'x');
  ASSERT_EQ(err_catch([&] {
    db_ndx_insert(true, root, u(fits.c_str()), d.data(), &c);
  }), 0);
  Bytes before = read(root);
  const uint8_t* too_long_key = u(too_long.c_str());
  EXPECT_EQ(err_catch([&] { db_ndx_insert(true, root, too_long_key, d.data(), &c); }), 37886);
  Bytes unended(80, 'y');  // no terminator within a node's third
  EXPECT_EQ(err_catch([&] { db_ndx_insert(true, root, unended.data(), d.data(), &c); }), 37886);
  EXPECT_EQ(read(root), before);

  // A key read back that the caller's buffer cannot hold.
  Bytes small(20, 0xEE);
  EXPECT_EQ(err_catch([&] { db_ndx_search(NDX_SEEK_FIRST, root, small.data(), 20, nullptr, &c); }),
            37086);
  EXPECT_EQ(small, Bytes(20, 0xEE));
  Bytes big(NDX_KEY_MAX, 0);
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_ndx_search(NDX_SEEK_FIRST, root, big.data(), NDX_KEY_MAX, nullptr, &c), 1);
  }), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(big.data())), fits);
  // A search key that does not end within its buffer.
  Bytes open_key(10, 'x');
  EXPECT_EQ(err_catch([&] { db_ndx_search(NDX_SEEK_KEY, root, open_key.data(), 10, nullptr, &c); }),
            37186);
}

TEST_F(NdxNodeTest, CreateChecksKeyTypeAndCapacity) {
  RecordRef r = 0;
  EXPECT_EQ(err_catch([&] { r = db_ndx_create(0, 128, 4, 1016); }), 36086);
  EXPECT_EQ(err_catch([&] { r = db_ndx_create(0, 60, 4, 202); }), 36186);  // 64 > 62
  EXPECT_EQ(err_catch([&] { r = db_ndx_create(0, 58, 4, 202); }), 0);
  EXPECT_EQ(err_catch([&] { r = db_ndx_create(0, 1, 300, 1016); }), 990010);
}

TEST_F(NdxNodeTest, CursorOperationsCheckPositionsAndNodes) {
  make();
  for (int k = 10; k <= 70; k += 10) put(k);
  IndexCursor c{};
  ASSERT_EQ(seek(NDX_SEEK_END, 0, &c), 0);
  Bytes d{1, 2};
  EXPECT_EQ(err_catch([&] { db_ndx_update_data(&c, d.data()); }), 37385);
  EXPECT_EQ(err_catch([&] { db_ndx_delete_at(&c); }), 39085);
  ASSERT_EQ(seek(NDX_SEEK_FIRST, 0, &c), 0);
  ASSERT_EQ(err_catch([&] { db_ndx_update_data(&c, d.data()); }), 0);
  Bytes got(2);
  ASSERT_EQ(err_catch([&] { db_ndx_read(&c, nullptr, 0, got.data()); }), 0);
  EXPECT_EQ(got, d);
  IndexCursor wrong = c;
  wrong.node_size = 40;
  EXPECT_EQ(err_catch([&] { db_ndx_read(&wrong, nullptr, 0, nullptr); }), 36684);
  wrong = c;
  wrong.node = root;
  EXPECT_EQ(err_catch([&] { db_ndx_read(&wrong, nullptr, 0, nullptr); }), 36784);
  IndexCursor tmp{};
  EXPECT_EQ(err_catch([&] { db_ndx_search(NDX_SEEK_FIRST, ref(4), nullptr, 0, nullptr, &tmp); }),
            36384);
  // A root whose data length grew past the caller's buffers: refused before anything moves.
  poke(root, NDX_OFF_DATA_LEN, {4});
  Bytes four(4, 0xEE);
  EXPECT_EQ(seek(NDX_SEEK_FIRST, 0, &c), 37184);
  EXPECT_EQ(err_catch([&] { db_ndx_insert(true, root, four.data(), four.data(), &c, 2); }), 37184);
  EXPECT_EQ(err_catch([&] { db_ndx_find_pair(true, root, four.data(), four.data(), &c, 2); }),
            37184);
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_ndx_search(NDX_SEEK_FIRST, root, nullptr, 0, four.data(), &c, 4), 1);
    EXPECT_EQ(db_ndx_next(&c, nullptr, 0, four.data(), 4), 1);
  }), 0);
  EXPECT_EQ(err_catch([&] { db_ndx_next(&c, nullptr, 0, four.data(), 2); }), 37184);
  EXPECT_EQ(err_catch([&] { db_ndx_update_data(&c, four.data(), 2); }), 37184);
  // A root that breaks the rule it was created under.
  poke(root, NDX_OFF_DATA_LEN, {7});
  EXPECT_EQ(seek(NDX_SEEK_FIRST, 0, &c), 36284);
}

// Nodes from a file are outside input: each kind of damage gives its error, nothing worse.
TEST_F(NdxNodeTest, MalformedNodesRaise84) {
  struct Damage {
    const char* what;
    int node;  // 0 root, 3 second leaf, 4 first leaf (slots)
    int offset;
    Bytes bytes;
    ErrorCode code;
  } damages[] = {
      {"unknown flag bit", 0, 0, {0x0A}, 84},
      {"child that is no record", 0, 14, le32(db_ref_make(1, 0, 99)), 36484},
      {"child in another area", 0, 14, le32(db_ref_make(1, 5, 4)), 36484},
      {"child that is the root", 0, 14, le32(db_ref_make(1, 0, 2)), 36584},
      {"entries past the node", 4, 1, {200}, 36884},
      {"a child referring to itself", 4, 0, Bytes{0x00, 3} + le32(db_ref_make(1, 0, 2)) + le32(0) +
           le32(db_ref_make(1, 0, 3)) + le32(db_ref_make(1, 0, 4)) + Bytes{0xFF, 0xFF}, 36984},
  };
  for (const Damage& dmg : damages) {
    SCOPED_TRACE(dmg.what);
    TearDown();
    SetUp();
    make();
    for (int k = 10; k <= 70; k += 10) put(k);
    poke(dmg.node ? ref(dmg.node) : root, dmg.offset, dmg.bytes);
    IndexCursor c{};
    EXPECT_EQ(seek(NDX_SEEK_KEY, 5, &c), dmg.code);
    EXPECT_EQ(db_blk_unpin_all(), 0);  // nothing was left pinned by a search
  }
}

TEST_F(NdxNodeTest, BrokenParentLinksAreFoundWhenKeysMove) {
  make();
  for (int k = 10; k <= 70; k += 10) put(k);
  RecordRef first_root = root, m = ref(3), l = ref(4);
  // A second index whose root is inner but holds no entry for m.
  make();
  for (int k = 10; k <= 70; k += 10) put(k);
  RecordRef other = root;
  root = first_root;
  poke(m, NDX_OFF_PARENT, le32(l));  // a leaf as parent
  IndexCursor c{};
  Bytes e = leaf_entry(80);
  EXPECT_EQ(err_catch([&] { db_ndx_insert(true, root, &e[2], &e[0], &c); }), 38484);
  db_blk_unpin_all();
  poke(m, NDX_OFF_PARENT, le32(other));
  EXPECT_EQ(err_catch([&] { db_ndx_insert(true, root, &e[2], &e[0], &c); }), 38584);
}

// Random damage to the nodes of a three-level tree: every operation ends, with an error or
// without, and nothing reads or writes outside a node.
TEST_F(NdxNodeTest, DamagedTreesNeverCrash) {
  uint32_t seed = 99;
  auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int trial = 0; trial < 150; trial++) {
    TearDown();
    SetUp();
    make(2, 2, 50);
    for (int i = 0; i < 200; i++) put(static_cast<int>((i * 7919) % 997));
    std::vector<RecordRef> nodes;
    for (int slot = 2; slot < 128; slot++)
      for (uint16_t b = 1; b < 4; b++) {
        ErrorCode code = 0;
        if (read(db_ref_make(b, 0, static_cast<uint8_t>(slot)), &code).size() == 50 && !code)
          nodes.push_back(db_ref_make(b, 0, static_cast<uint8_t>(slot)));
      }
    ASSERT_GT(nodes.size(), 20u);
    for (int hit = 0; hit < 1 + trial % 6; hit++) {
      RecordRef victim = nodes[rnd() % nodes.size()];
      int offset = static_cast<int>(rnd() % 50);
      uint8_t byte = static_cast<uint8_t>(rnd());
      if (rnd() % 3 == 0) byte = static_cast<uint8_t>(db_ref_slot(nodes[rnd() % nodes.size()]));
      poke(victim, offset, {byte});
    }
    for (int op = 0; op < 60; op++) {
      IndexCursor c{};
      int key = static_cast<int>(rnd() % 1000);
      err_catch([&] {
        switch (rnd() % 4) {
          case 0: {
            Bytes e = leaf_entry(key);
            db_ndx_insert(true, root, &e[2], &e[0], &c);
            break;
          }
          case 1:
            if (seek(NDX_SEEK_KEY, key, &c) == 0 && db_ndx_read(&c, nullptr, 0, nullptr))
              db_ndx_delete_at(&c);
            break;
          case 2:
            if (seek(NDX_SEEK_FIRST, 0, &c) == 0)
              for (int n = 0; n < 300 && db_ndx_next(&c, nullptr, 0, nullptr); n++) {
              }
            break;
          default:
            if (seek(NDX_SEEK_END, 0, &c) == 0)
              for (int n = 0; n < 300 && db_ndx_prev(&c, nullptr, 0, nullptr); n++) {
              }
        }
      });
      db_blk_unpin_all();
    }
    err_catch([&] { db_ndx_destroy(root); });
    db_blk_unpin_all();
  }
}

// The formula layer opens a database with as few as 5 buffers: splits and merges running up a
// four-level tree must not pin more than that.
TEST_F(DbTest, IndexWorksInTheSmallestPool) {
  open_db(5);
  create(0, "S.DAT");
  RecordRef root = 0;
  ASSERT_EQ(err_catch([&] {
    root = db_ndx_create(0, 4, 4, NDX_CATALOGUE_NODE);
    IndexCursor c{};
    for (uint32_t i = 0; i < 6000; i++) {
      Bytes k = le32(i * 2654435761u), d = le32(i);
      db_ndx_insert(true, root, k.data(), d.data(), &c);
    }
    for (int n = 0; db_ndx_search(NDX_SEEK_FIRST, root, nullptr, 0, nullptr, &c); n++) {
      for (int s = 0; s < n % 40 && db_ndx_next(&c, nullptr, 0, nullptr); s++) {
      }
      if (!db_ndx_read(&c, nullptr, 0, nullptr))
        db_ndx_search(NDX_SEEK_FIRST, root, nullptr, 0, nullptr, &c);
      db_ndx_delete_at(&c);
    }
  }), 0);
  EXPECT_EQ(read(root)[0], NDX_FLAGS_NEW);
}

TEST_F(NdxNodeTest, LayoutsRoundTrip) {
  IndexCursor c{db_ref_make(0x1234, 3, 7), 1016, -15, 4, 300};
  uint8_t b[NDX_CURSOR_SIZE];
  db_ndx_cursor_put(b, c);
  EXPECT_EQ(Bytes(b, b + NDX_CURSOR_SIZE),
            (Bytes{0x34, 0x12, 3, 7, 0xF8, 0x03, 0xF1, 4, 0x2C, 0x01}));
  IndexCursor back{};
  db_ndx_cursor_get(b, &back);
  EXPECT_EQ(back.node, c.node);
  EXPECT_EQ(back.node_size, c.node_size);
  EXPECT_EQ(back.key_type, c.key_type);
  EXPECT_EQ(back.data_len, c.data_len);
  EXPECT_EQ(back.pos, c.pos);

  struct Cmp {
    int key_type;
    const char *a, *b;
    int sign;
  } cmps[] = {{-15, "ab", "abc", -1}, {-15, "", "a", -1}, {-15, "b", "ab", 1},
              {-15, "\xE0", "z", 1},  {-15, "same", "same", 0}, {2, "\x00\xFF", "\x01\x00", -1},
              {2, "\x80\x00", "\x7F\xFF", 1}, {0, "a", "b", 0}};
  for (const Cmp& t : cmps) {
    int r = db_ndx_key_compare(t.key_type, u(t.a), u(t.b));
    EXPECT_EQ((r > 0) - (r < 0), t.sign) << t.a << " " << t.b;
  }
}

}  // namespace

// A root record longer than any node the index makes (a block holds records of up to 1022
// bytes) is a malformed root, never copied into the node buffer.
TEST_F(DbTest, ARootLongerThanAnyNodeIsRefused) {
  open_db();
  Bytes file(3072, 0);
  auto put = [&](size_t at, Bytes b) { std::copy(b.begin(), b.end(), file.begin() + static_cast<long>(at)); };
  put(0x400, {0x01, 0x00, 0x01, 0xFA});  // block 1: one entry, the header at 1000
  put(0x7E8, {0x02, 0x00, 0x00, 0x01});  // name root: block 2, slot 1
  put(0x7F4, {0xA2, 0x07});              // the area's magic number
  put(0x800, {0x01, 0x00, 0x01, 0x01});  // block 2: one record from byte 4 to the block's end
  {
    std::ofstream f(dir + "/ROOT.DAT", std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  uint8_t area = 0xFF;
  ASSERT_EQ(err_catch([&] { area = db_area_open(u("ROOT.DAT"), u(""), PF_O_READ); }), 0);
  ASSERT_LT(area, 0xF0);
  uint8_t key[NDX_KEY_MAX + 1] = {0}, data[8] = {0};
  IndexCursor c{};
  ErrorCode code = err_catch([&] {
    db_ndx_search(NDX_SEEK_FIRST, db_ref_make(2, area, 1), key, sizeof key, data, &c, sizeof data);
  });
  EXPECT_EQ(84, code % 100);
  EXPECT_EQ(db_blk_unpin_all(), 0);
}
