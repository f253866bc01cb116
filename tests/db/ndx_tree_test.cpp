// The index against a model: random inserts and deletes for several key types and node sizes,
// the tree checked whole after each batch (flags, parents, leaf chains, inner keys, capacity,
// the root's reference) and its entries compared with a std::multimap in order.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "db/vm_ndx.h"
#include "db_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Key = std::string;  // key bytes (strings without their terminator)
using Entry = std::pair<Key, Key>;  // key, data

struct Shape {
  const char* name;
  int key_type;
  int data_len;
  int node_size;
  int key_values;  // distinct fixed keys, or the alphabet of string keys
};
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

// Walks the tree from its root and checks every rule a sound index keeps.
class TreeWalk {
 public:
  TreeWalk(RecordRef root, int key_type, int data_len, int node_size)
      : root_(root), kt_(key_type), dl_(data_len), ns_(node_size) {}

  std::vector<Entry> entries;

  void run() {
    Bytes r = node(root_);
    ASSERT_EQ(r[0], NDX_FLAG_ROOT | (r[0] & NDX_FLAG_LEAF)) << "root flags";
    ASSERT_EQ(static_cast<int8_t>(r[2]), kt_);
    ASSERT_EQ(r[3], dl_);
    ASSERT_EQ(db_get32(&r[6]), 0u);
    ASSERT_EQ(db_get32(&r[10]), 0u);
    Key last;
    walk(root_, 0, 0, &last);
    if (HasFatalFailure()) return;
    // Each level is one chain, left to right, linked both ways.
    for (const auto& level : levels_) {
      for (size_t i = 0; i < level.size(); i++) {
        Bytes n = node(level[i]);
        ASSERT_EQ(db_get32(&n[6]), i ? level[i - 1] : 0u) << "prev";
        ASSERT_EQ(db_get32(&n[10]), i + 1 < level.size() ? level[i + 1] : 0u) << "next";
      }
    }
  }

 private:
  RecordRef root_;
  int kt_, dl_, ns_;
  int leaf_depth_ = -1;
  std::vector<std::vector<RecordRef>> levels_;

  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }

  Bytes node(RecordRef ref) {
    Bytes out;
    EXPECT_EQ(err_catch([&] {
      int len = 0;
      uint8_t* p = db_rec_locate(ref, false, false, &len);
      out.assign(p, p + len);
    }), 0);
    return out;
  }

  void walk(RecordRef ref, RecordRef parent, int depth, Key* last) {
    Bytes n = node(ref);
    ASSERT_EQ(static_cast<int>(n.size()), ns_);
    uint8_t flags = n[0];
    ASSERT_EQ(flags & ~(NDX_FLAG_ROOT | NDX_FLAG_LEAF), 0);
    bool leaf = flags & NDX_FLAG_LEAF;
    if (parent) {
      ASSERT_FALSE(flags & NDX_FLAG_ROOT);
      ASSERT_EQ(db_get32(&n[2]), parent) << "parent of " << ref;
      ASSERT_GE(n[1], 1) << "empty non-root node";
    }
    if (static_cast<int>(levels_.size()) <= depth) levels_.resize(depth + 1);
    levels_[depth].push_back(ref);
    int dp = leaf ? dl_ : 4;
    size_t o = NDX_HEADER_SIZE;
    for (int i = 0; i < n[1]; i++) {
      ASSERT_LE(o + dp, n.size());
      Key data(n.begin() + o, n.begin() + o + dp);
      o += dp;
      size_t kl = kt_ > 0 ? kt_ : 0;
      if (kt_ < 0) {
        auto nul = std::find(n.begin() + o, n.end(), 0);
        ASSERT_NE(nul, n.end());
        kl = nul - (n.begin() + o) + 1;
      }
      ASSERT_LE(o + kl, n.size());
      Key key(n.begin() + o, n.begin() + o + (kt_ < 0 ? kl - 1 : kl));
      o += kl;
      // Every entry fits a third of the node.
      ASSERT_LE(static_cast<int>(kl) + std::max(dl_, 4), db_ndx_entry_limit(ns_));
      if (leaf) {
        entries.push_back({key, data});
      } else {
        Key child_last;
        walk(db_get32(reinterpret_cast<const uint8_t*>(data.data())), ref, depth + 1,
             &child_last);
        if (HasFatalFailure()) return;
        ASSERT_EQ(key, child_last) << "inner key of node " << ref << " entry " << i;
      }
      *last = key;
    }
    ASSERT_LE(static_cast<int>(o), ns_) << "capacity";
    if (leaf) {
      if (leaf_depth_ < 0) leaf_depth_ = depth;
      ASSERT_EQ(depth, leaf_depth_) << "leaves on one level";
    } else {
      ASSERT_GE(n[1], 1);
    }
  }
};

class NdxTreeTest : public DbTest, public ::testing::WithParamInterface<Shape> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    open_db(64);
    create(0, "T.DAT");
  }

  Shape s() const { return GetParam(); }

  // Key bytes as the index takes them: strings NUL-terminated.
  Bytes raw(const Key& k) const {
    Bytes b(k.begin(), k.end());
    if (s().key_type < 0) b.push_back(0);
    return b;
  }

  Key random_key(std::mt19937& rng) const {
    if (s().key_type > 0) {
      // A few distinct values, with high bytes, so that runs of duplicates span leaves.
      uint32_t v = rng() % s().key_values;
      Key k(s().key_type, '\0');
      for (int i = 0; i < s().key_type; i++)
        k[s().key_type - 1 - i] = static_cast<char>((v * 0x9Du >> (i * 3)) & 0xFF);
      k[0] = static_cast<char>(0x70 + v % 0x20);  // both sides of 80h
      return k;
    }
    int limit = db_ndx_entry_limit(s().node_size) - std::max(s().data_len, 4) - 1;
    int len = static_cast<int>(rng() % std::min(limit + 1, 24));
    if (rng() % 8 == 0) len = limit;  // the longest key that fits
    Key k;
    for (int i = 0; i < len; i++) {
      int c = static_cast<int>(rng() % s().key_values);
      k.push_back(static_cast<char>(c < s().key_values / 2 ? 'a' + c : 0xE0 + c));
    }
    return k;
  }
};

TEST_P(NdxTreeTest, MatchesMultimapThroughInsertsAndDeletes) {
  RecordRef root = 0;
  ASSERT_EQ(err_catch([&] {
    root = db_ndx_create(0, s().key_type, s().data_len, s().node_size);
  }), 0);
  std::multimap<Key, Key> model;
  std::mt19937 rng(1234 + s().node_size + s().key_type);
  uint32_t serial = 0;
  auto data_of = [&](uint32_t v) {
    Key d(s().data_len, '\0');
    for (int i = 0; i < s().data_len; i++) d[i] = static_cast<char>(v >> (8 * (i % 4)));
    return d;
  };
  auto check_all = [&](const char* when) {
    SCOPED_TRACE(when);
    TreeWalk w(root, s().key_type, s().data_len, s().node_size);
    w.run();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Entry> want(model.begin(), model.end());
    ASSERT_EQ(w.entries.size(), want.size());
    ASSERT_TRUE(w.entries == want);
    // The ordered walk along the leaf chain gives the same entries, both ways.
    IndexCursor c{};
    Bytes key(NDX_KEY_MAX), data(256);
    std::vector<Entry> fwd;
    ASSERT_EQ(err_catch([&] {
      int more = db_ndx_search(NDX_SEEK_FIRST, root, key.data(), NDX_KEY_MAX, data.data(), &c);
      while (more) {
        size_t kl = s().key_type > 0 ? s().key_type
                                     : std::strlen(reinterpret_cast<char*>(key.data()));
        fwd.push_back({Key(key.begin(), key.begin() + kl),
                       Key(data.begin(), data.begin() + s().data_len)});
        more = db_ndx_next(&c, key.data(), NDX_KEY_MAX, data.data());
      }
    }), 0);
    ASSERT_TRUE(fwd == want);
    size_t back = 0;
    ASSERT_EQ(err_catch([&] {
      db_ndx_search(NDX_SEEK_END, root, nullptr, 0, nullptr, &c);
      while (db_ndx_prev(&c, nullptr, 0, nullptr)) back++;
    }), 0);
    ASSERT_EQ(back, want.size());
  };

  const int rounds = 6;
  for (int round = 0; round < rounds; round++) {
    // Grow, then shrink below where we started, so merges and level losses are exercised.
    int inserts = round % 2 == 0 ? 1500 : 300;
    for (int i = 0; i < inserts; i++) {
      Key k = random_key(rng);
      Key d = data_of(++serial);
      bool dup = rng() % 4 != 0;
      bool had = model.count(k) > 0;
      IndexCursor c{};
      int existed = -1;
      ErrorCode code = err_catch([&] {
        Bytes rk = raw(k);
        const uint8_t* dp = reinterpret_cast<const uint8_t*>(d.data());
        existed = db_ndx_insert(dup, root, rk.data(), dp, &c);
      });
      ASSERT_EQ(code, 0) << "insert " << i;
      ASSERT_EQ(existed, had ? 1 : 0);
      if (dup || !had) {
        model.insert({k, d});
        // The cursor stands on the new entry.
        Bytes got(256);
        ASSERT_EQ(err_catch([&] { ASSERT_EQ(db_ndx_read(&c, nullptr, 0, got.data()), 1); }), 0);
        ASSERT_EQ(Key(got.begin(), got.begin() + s().data_len), d);
      }
    }
    check_all("after inserts");
    if (HasFatalFailure()) return;
    int deletes = round % 2 == 0 ? 400 : static_cast<int>(model.size()) - 50;
    if (round == rounds - 1) deletes = static_cast<int>(model.size());
    for (int i = 0; i < deletes && !model.empty(); i++) {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      auto follow = std::next(it);
      IndexCursor c{};
      ErrorCode code = err_catch([&] {
        Bytes rk = raw(it->first);
        ASSERT_EQ(db_ndx_find_pair(true, root, rk.data(),
                                   reinterpret_cast<const uint8_t*>(it->second.data()), &c), 1);
        db_ndx_delete_at(&c);
      });
      ASSERT_EQ(code, 0) << "delete " << i;
      model.erase(it);
      // The cursor is on the entry that followed, or past the end.
      Bytes got(256);
      int on = -1;
      ASSERT_EQ(err_catch([&] { on = db_ndx_read(&c, nullptr, 0, got.data()); }), 0);
      if (follow == model.end()) {
        ASSERT_EQ(on, 0);
      } else {
        ASSERT_EQ(on, 1);
        ASSERT_EQ(Key(got.begin(), got.begin() + s().data_len), follow->second);
      }
      if (i % 97 == 0) {
        check_all("during deletes");
        if (HasFatalFailure()) return;
      }
    }
    check_all("after deletes");
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(model.empty());
  // Back to one empty leaf root at the same reference.
  Bytes r = read(root);
  EXPECT_EQ(r[0], NDX_FLAGS_NEW);
  EXPECT_EQ(r[1], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NdxTreeTest,
    ::testing::Values(Shape{"byte_keys", 1, 4, 202, 40}, Shape{"long_keys", 4, 4, 202, 5000},
                      Shape{"member_node", 6, 4, 1016, 3000},
                      Shape{"strings", -15, 4, 202, 12}, Shape{"strings_big", -15, 4, 1016, 6},
                      Shape{"wide_data", 2, 16, 202, 300}, Shape{"small_node", 3, 2, 50, 200}),
    [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

}  // namespace
