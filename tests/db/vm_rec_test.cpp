// Records in data blocks: directory words and map classes after a table of allocations and
// deletions, pins and compaction, length edges, lookup errors, the choice of block.
#include <cstring>

#include "db_test.h"
#include "platform/pf_cp866.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Dir = std::vector<std::pair<int, int>>;  // (start in words, slot id) per entry

Dir directory(const uint8_t* d) {
  Dir out;
  for (int i = 1; i <= d[0]; i++) {
    uint16_t w = db_get16(d + 2 * i);
    out.push_back({w >> 7, w & 0x7F});
  }
  return out;
}

class DbRecTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    open_db();
    create(0, "R.DAT");
  }
  const uint8_t* block(uint16_t b) {
    const uint8_t* d = nullptr;
    EXPECT_EQ(err_catch([&] { d = db_blk_get(0, b, false)->data; }), 0);
    return d;
  }
  int map_class(uint16_t b) { return block(0)[b]; }
  RecordRef ref(int slot) { return db_ref_make(1, 0, static_cast<uint8_t>(slot)); }
};

TEST_F(DbRecTest, DirectoryAndMapAfterEachStep) {
  enum Op { ALLOC, DELETE, PIN, UNPIN };
  struct Step {
    Op op;
    int arg;          // length, or slot
    Dir dir;          // block 1 afterwards
    int deleted;
    int map_class;
  } steps[] = {
      {ALLOC, 10, {{500, 1}, {495, 2}}, 0, 246},
      {ALLOC, 0, {{500, 1}, {495, 2}, {495, 3}}, 0, 245},
      {ALLOC, 7, {{500, 1}, {495, 2}, {495, 3}, {491, 4}}, 0, 243},
      // An unpinned block is compacted at once; ids stay.
      {DELETE, 2, {{500, 1}, {500, 3}, {496, 4}}, 0, 246},
      // The first position whose id is not its own takes the record.
      {ALLOC, 2, {{500, 1}, {499, 2}, {499, 3}, {495, 4}}, 0, 245},
      {PIN, 4, {{500, 1}, {499, 2}, {499, 3}, {495, 4}}, 0, 245},
      // Pinned: nothing moves; new records go to the end.
      {ALLOC, 4, {{500, 1}, {499, 2}, {499, 3}, {495, 4}, {493, 5}}, 0, 243},
      {DELETE, 2, {{500, 1}, {499, 0}, {499, 3}, {495, 4}, {493, 5}}, 1, 243},
      {ALLOC, 6, {{500, 1}, {499, 0}, {499, 3}, {495, 4}, {493, 5}, {490, 6}}, 1, 241},
      // The last pin goes: compaction, ids unchanged, the map raised.
      {UNPIN, 4, {{500, 1}, {500, 3}, {496, 4}, {494, 5}, {491, 6}}, 0, 242},
      {ALLOC, 1, {{500, 1}, {499, 2}, {499, 3}, {495, 4}, {493, 5}, {490, 6}}, 0, 241},
  };
  uint8_t* pinned = nullptr;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "op " << s.op << " arg " << s.arg);
    ErrorCode code = err_catch([&] {
      switch (s.op) {
        case ALLOC: {
          uint8_t* p = nullptr;
          int rounded = 0;
          RecordRef r = db_rec_alloc(0, s.arg, false, &p, &rounded);
          EXPECT_EQ(rounded, (s.arg + 1) & ~1);
          std::memset(p, db_ref_slot(r), rounded);
          break;
        }
        case DELETE: db_rec_delete(ref(s.arg)); break;
        case PIN: pinned = db_rec_locate(ref(s.arg), true, false, nullptr); break;
        case UNPIN:
          db_blk_unpin(ref(s.arg));
          pinned = nullptr;
          break;
      }
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(directory(block(1)), s.dir);
    EXPECT_EQ(block(1)[1], s.deleted);
    EXPECT_EQ(map_class(1), s.map_class);
    if (pinned) {
      EXPECT_EQ(pinned[0], 4);  // pointer still good while pinned
    }
  }
  // Every record kept its bytes through the moves; the header too.
  struct Want { int slot, length; } want[] = {{2, 2}, {3, 0}, {4, 8}, {5, 4}, {6, 6}};
  for (const Want& w : want) {
    ErrorCode code = 0;
    Bytes got = read(ref(w.slot), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got, Bytes(w.length, static_cast<uint8_t>(w.slot))) << w.slot;
  }
  EXPECT_EQ(err_catch([] { EXPECT_EQ(db_area_get_kind(0), 0); }), 0);
  EXPECT_EQ(read(ref(1)).size(), 24u);
  // What the pool holds is what the file gets.
  ASSERT_EQ(err_catch([] { db_flush_all(); }), 0);
  Bytes f = file_bytes("R.DAT");
  EXPECT_EQ(0, std::memcmp(f.data() + 1024, block(1), 1024));
  EXPECT_EQ(0, std::memcmp(f.data(), block(0), 1024));
}

TEST_F(DbRecTest, LengthEdges) {
  EXPECT_TRUE(db_rec_len_ok(0));
  EXPECT_TRUE(db_rec_len_ok(1018));
  EXPECT_FALSE(db_rec_len_ok(1019));
  EXPECT_FALSE(db_rec_len_ok(-1));
  uint8_t* p = nullptr;
  int n = 0;
  EXPECT_EQ(err_catch([&] { db_rec_alloc(0, 1018, false, &p, &n); }), 33381);
  EXPECT_EQ(err_catch([&] { db_rec_alloc(0, -1, false, &p, &n); }), 33381);
  EXPECT_EQ(err_catch([&] { db_rec_alloc(1, 4, false, &p, &n); }), 33275);  // closed: not writable
  EXPECT_EQ(err_catch([&] { db_rec_alloc(20, 4, false, &p, &n); }), 33474);
  alloc(0, 994, 1);  // fills block 1 exactly
  // The largest record fills an empty block.
  RecordRef big = alloc(0, 1017, 9);
  EXPECT_EQ(db_ref_block(big), 2);
  EXPECT_EQ(read(big).size(), 1018u);
  EXPECT_EQ(map_class(2), 0);
  // 127 entries leave no room, whatever bytes remain.
  RecordRef last = 0;
  for (int i = 0; i < 127; i++) last = alloc(0, 0, 0);
  EXPECT_EQ(last, db_ref_make(3, 0, 127));
  EXPECT_EQ(err_catch([&] { db_blk_get(0, 3, false); EXPECT_EQ(db_blk_free_space(), 0); }), 0);
  EXPECT_EQ(map_class(3), 0);
  EXPECT_EQ(db_ref_block(alloc(0, 0, 0)), 4);
}

TEST_F(DbRecTest, LookupErrors) {
  RecordRef r = alloc(0, 8, 1);
  ErrorCode code = 0;
  read(db_ref_make(1024, 0, 1), &code);
  EXPECT_EQ(code, 33879);  // a space map holds no records
  read(db_ref_make(1, 0, 9), &code);
  EXPECT_EQ(code, 33978);
  read(db_ref_make(1, 0, 0), &code);
  EXPECT_EQ(code, 33978);
  ASSERT_EQ(err_catch([&] { db_rec_delete(r); }), 0);
  read(r, &code);
  EXPECT_EQ(code, 33978);  // stale reference
  EXPECT_EQ(err_catch([&] { db_rec_delete(r); }), 34478);
  EXPECT_EQ(err_catch([] { db_rec_delete(db_ref_make(2048, 0, 1)); }), 34478);
  // Operations on the current block need the record's block to be current.
  RecordRef h = ref(1);
  ASSERT_EQ(err_catch([] { db_blk_get(0, 0, false); }), 0);
  EXPECT_EQ(err_catch([&] { db_blk_mark_dirty(h); }), 34178);
  EXPECT_EQ(err_catch([&] { db_blk_pin(h); }), 34278);
  EXPECT_EQ(err_catch([&] { db_blk_unpin(h); }), 34683);
  EXPECT_EQ(err_catch([] { db_blk_unpin_block(0, 1024); }), 34579);
  ASSERT_EQ(err_catch([&] { db_rec_locate(h, false, false, nullptr); db_blk_pin(h); }), 0);
  EXPECT_EQ(err_catch([&] { db_blk_unpin(h); }), 0);
  EXPECT_EQ(err_catch([&] { db_blk_unpin(h); }), 34683);
}

TEST_F(DbRecTest, UnpinAllCompactsPendingDeletions) {
  RecordRef a = alloc(0, 100, 1);
  RecordRef b = alloc(0, 100, 2);
  ASSERT_EQ(err_catch([&] {
    db_rec_locate(a, true, false, nullptr);
    db_rec_locate(a, true, false, nullptr);
    db_rec_delete(a);
  }), 0);
  EXPECT_EQ(block(1)[0], 3);
  EXPECT_EQ(block(1)[1], 1);
  EXPECT_EQ(db_blk_unpin_all(), 2);
  EXPECT_EQ(block(1)[0], 2);
  EXPECT_EQ(block(1)[1], 0);
  EXPECT_EQ(read(b), Bytes(100, 2));
  EXPECT_EQ(map_class(1), (1022 - 26 - 102) / 4);
}

TEST_F(DbRecTest, DeletedCountThatDoesNotMatchIsRefused) {
  RecordRef a = alloc(0, 10, 1);
  ASSERT_EQ(err_catch([&] {
    db_rec_locate(a, true, false, nullptr);
    db_rec_delete(a);
  }), 0);
  ASSERT_EQ(err_catch([] { db_blk_get(0, 1, false)->data[1] = 2; }), 0);
  Dir before = directory(block(1));
  EXPECT_EQ(err_catch([&] { db_blk_unpin(a); }), 34782);
  EXPECT_EQ(directory(block(1)), before);  // refused before anything moved
}

TEST_F(DbRecTest, OverstatedMapIsCorrected) {
  alloc(0, 990, 1);  // block 1 is full now
  ASSERT_EQ(err_catch([] {
    BlockBuffer* m = db_blk_get(0, 0, false);
    m->data[1] = 250;
    m->changed = 1;
  }), 0);
  RecordRef r = alloc(0, 100, 2);
  EXPECT_EQ(db_ref_block(r), 2);
  EXPECT_EQ(map_class(1), 1);  // (996 - 992) / 4
}

TEST_F(DbRecTest, HintKeepsRecordsTogetherAndFirstFitFillsHoles) {
  RecordRef low = alloc(0, 990, 1);
  alloc(0, 900, 2);
  RecordRef hint = alloc(0, 900, 3);
  ASSERT_EQ(db_ref_block(hint), 3);
  ASSERT_EQ(err_catch([&] { db_rec_delete(low); }), 0);
  EXPECT_EQ(db_ref_block(alloc(0, 50, 4)), 3);
  db_engine.alloc_first_fit = true;
  EXPECT_EQ(db_ref_block(alloc(0, 50, 5)), 1);
}

TEST_F(DbRecTest, PinnedBlockOutOfIdsCountsAsFull) {
  // Ids 1..127, then all but the last deleted and compacted: one entry with id 127.
  std::vector<RecordRef> refs;
  alloc(0, 994, 0);
  for (int i = 0; i < 127; i++) refs.push_back(alloc(0, 0, 0));
  ASSERT_EQ(refs.back(), db_ref_make(2, 0, 127));
  for (int i = 0; i < 126; i++) ASSERT_EQ(err_catch([&] { db_rec_delete(refs[i]); }), 0);
  ASSERT_EQ(directory(block(2)), (Dir{{0, 127}}));  // start 512 (the block end) is stored as 0
  ASSERT_EQ(err_catch([&] { db_rec_locate(refs.back(), true, false, nullptr); }), 0);
  RecordRef r = alloc(0, 4, 7);
  EXPECT_EQ(db_ref_block(r), 3);  // no id above 127 is given out
  EXPECT_EQ(map_class(2), 0);
  EXPECT_EQ(db_blk_unpin_all(), 1);
  EXPECT_EQ(read(refs.back()).size(), 0u);
}

}  // namespace

namespace {

// Every group up to the one at block 0xFC00 is tried before the area counts as full. The file
// is sparse: only the maps (all classes 0) are written.
TEST_F(DbTest, AreaWithoutRoomIsFull) {
  open_db();
  create(0, "FULL.DAT");
  ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  std::vector<uint8_t> f = file_bytes("FULL.DAT");
  std::fill(f.begin() + 1, f.begin() + 1024, 0);
  write_file("FULL.DAT", f);
  FILE* out = std::fopen(host("FULL.DAT").c_str(), "r+b");
  ASSERT_NE(out, nullptr);
  std::vector<uint8_t> map(1024, 0);
  for (long g = 1024; g <= 0xFC00; g += 1024) {
    std::fseek(out, g * 1024, SEEK_SET);
    std::fwrite(map.data(), 1, map.size(), out);
  }
  std::fclose(out);
  ASSERT_EQ(db_area_open(u("FULL.DAT"), u(""), PF_O_RDWR), 0);
  EXPECT_EQ(err_catch([] { uint8_t* p; int n; db_rec_alloc(0, 4, false, &p, &n); }), 33677);
}

}  // namespace

namespace {

// Area files are outside input: whatever bytes a file holds, every operation either works or
// raises an error of its own; nothing reads or writes outside the pool's buffers (the
// sanitizer build sees to that) and nothing loops.
TEST_F(DbTest, DamagedFilesGiveErrorsNotCrashes) {
  open_db(4);
  create(0, "D.DAT");
  std::vector<RecordRef> refs;
  for (int i = 0; i < 60; i++) refs.push_back(alloc(0, 7 + (i * 37) % 90, static_cast<uint8_t>(i)));
  for (int i = 0; i < 60; i += 3) ASSERT_EQ(err_catch([&] { db_rec_delete(refs[i]); }), 0);
  ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  const std::vector<uint8_t> good = file_bytes("D.DAT");
  uint32_t x = 2463534242u;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  int opened = 0;
  for (int round = 0; round < 400; round++) {
    std::vector<uint8_t> bad = good;
    int flips = 1 + next() % 12;
    for (int k = 0; k < flips; k++) {
      // Half the damage goes to the directories and counts, where it matters most.
      size_t block = next() % (bad.size() / 1024);
      size_t at = block * 1024 + (next() % 2 ? next() % 16 : next() % 1024);
      bad[at] = static_cast<uint8_t>(next());
    }
    write_file("D.DAT", bad);
    uint8_t area = db_area_open(u("D.DAT"), u(""), PF_O_RDWR);
    if (area >= 20) continue;
    opened++;
    for (RecordRef r : refs) {
      RecordRef moved = (r & 0xFF00FFFFu) | (static_cast<RecordRef>(area) << 16);
      err_catch([&] {
        int length = 0;
        uint8_t* p = db_rec_locate(moved, false, true, &length);
        if (length > 0) p[length - 1] ^= 1;
      });
      if (next() % 4 == 0) err_catch([&] { db_rec_delete(moved); });
    }
    for (int k = 0; k < 5; k++) alloc_quiet(area, static_cast<int>(next() % 1018));
    err_catch([] { db_blk_unpin_all(); });
    err_catch([&] { db_area_resize(area, -1); });
    err_catch([&] { db_area_get_name_root(area); });
    if (err_catch([&] { db_area_close(area); }) != 0) {
      db_engine_reset();
      db_engine.check = db_test_check;
      open_db(4);
    }
  }
  EXPECT_GT(opened, 100);
}

}  // namespace

namespace {

// Random allocations, deletions and pins in a small pool against a plain model of what every
// record holds; at the end, after closing and opening again, every record is read back and no
// map class promises more room than its block has.
TEST_F(DbTest, RandomWorkKeepsEveryRecord) {
  // A plain area in a small pool (walked), a password area in a larger one (looked up):
  // scrambled blocks go out and come back through evictions.
  struct Config {
    int pool;
    const uint8_t* password;
  } configs[] = {{5, u("")}, {40, "ключ"_cp}};
  for (const Config& c : configs) {
    SCOPED_TRACE(c.pool);
    const uint8_t* password = c.password;
    db_blk_pool_free();
    open_db(c.pool);
    create(0, "M.DAT", reinterpret_cast<const char*>(password));
    struct Held {
      RecordRef ref;
      std::vector<uint8_t> bytes;
    };
    std::vector<Held> live;
    std::vector<RecordRef> pinned;
    uint32_t x = 88172645u;
    auto next = [&] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (int step = 0; step < 3000; step++) {
      uint32_t op = next() % 10;
      if (op < 5 || live.empty()) {
        int length = static_cast<int>(next() % (next() % 8 == 0 ? 1018 : 120));
        std::vector<uint8_t> bytes(static_cast<size_t>((length + 1) & ~1));
        for (auto& b : bytes) b = static_cast<uint8_t>(next());
        RecordRef r = 0;
        ASSERT_EQ(err_catch([&] {
          uint8_t* p = nullptr;
          int rounded = 0;
          bool pin = pinned.size() < 3 && next() % 6 == 0;
          r = db_rec_alloc(0, length, pin, &p, &rounded);
          std::copy(bytes.begin(), bytes.end(), p);
          if (pin) pinned.push_back(r);
        }), 0) << step;
        live.push_back({r, bytes});
      } else if (op < 8) {
        size_t i = next() % live.size();
        ASSERT_EQ(err_catch([&] { db_rec_delete(live[i].ref); }), 0) << step;
        live.erase(live.begin() + static_cast<long>(i));
      } else if (op == 8 && pinned.size() < 3) {
        RecordRef r = live[next() % live.size()].ref;
        ASSERT_EQ(err_catch([&] { db_rec_locate(r, true, false, nullptr); }), 0) << step;
        pinned.push_back(r);
      } else if (op == 9 && !pinned.empty()) {
        ASSERT_EQ(err_catch([&] { db_blk_unpin(pinned.back()); }), 0) << step;
        pinned.pop_back();
      }
      // Now and then every pin goes at once, as after an error.
      if (step % 97 == 0) {
        db_blk_unpin_all();
        pinned.clear();
      }
    }
    db_blk_unpin_all();
    ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
    ASSERT_EQ(db_area_open(u("M.DAT"), password, PF_O_RDWR), 0);
    for (const Held& h : live) {
      ErrorCode code = 0;
      EXPECT_EQ(read(h.ref, &code), h.bytes) << std::hex << h.ref;
      EXPECT_EQ(code, 0);
    }
    long blocks = static_cast<long>(file_bytes("M.DAT").size() / 1024);
    for (long b = 1; b < blocks && b < 1024; b++) {
      int free_bytes = 0, cls = 0;
      ASSERT_EQ(err_catch([&] {
        free_bytes = db_blk_free_bytes(db_blk_get(0, static_cast<uint16_t>(b), false)->data);
        cls = db_blk_get(0, 0, false)->data[b];
      }), 0);
      EXPECT_LE(cls * 4, free_bytes) << "block " << b;
    }
    ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  }
}

}  // namespace
