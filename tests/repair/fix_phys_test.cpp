// The physical check of area files: lengths, space maps and directories mended in the file,
// the pool's blocks of the area written back and dropped first, read and write failures
// reported, the copy of the file kept before the first write.
#include <cerrno>

#include "repair/fix_phys.h"
#include "tests/repair/repair_test.h"

class PhysTest : public RepairTest {
 protected:
  // A raw area file: block 0 a map, the blocks given as data blocks; the header is not needed
  // by the check, which reads every block itself.
  static std::vector<uint8_t> map_block() {
    std::vector<uint8_t> b(DB_BLOCK_SIZE, 0xFF);
    b[0] = 0;
    return b;
  }
  // A data block with records of the given slot ids, each `words` words long.
  static std::vector<uint8_t> data_block(const std::vector<int>& ids, int words = 4) {
    std::vector<uint8_t> b(DB_BLOCK_SIZE, 0);
    b[0] = static_cast<uint8_t>(ids.size());
    int start = 512;
    for (size_t i = 0; i < ids.size(); i++) {
      start -= words;
      db_dir_set(b.data(), static_cast<int>(i) + 1, start, ids[i]);
      b[2 * start] = DB_KIND_DATA;
      b[2 * start + 1] = static_cast<uint8_t>(ids[i]);  // tells the records apart
    }
    return b;
  }
  // The sample database's file with block k replaced, opened by the utility.
  int open_with(const char* name, int k, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> f = file_bytes(name);
    std::copy(block.begin(), block.end(), f.begin() + k * DB_BLOCK_SIZE);
    write_file(name, f);
    return open_area(name);
  }
  std::vector<uint8_t> block_of(const char* name, int k) {
    std::vector<uint8_t> f = file_bytes(name);
    return std::vector<uint8_t>(f.begin() + k * DB_BLOCK_SIZE, f.begin() + (k + 1) * DB_BLOCK_SIZE);
  }
  bool check(int a) {
    bool ok = false;
    EXPECT_EQ(err_catch([&] { ok = fix_check_area_blocks(a); }), 0);
    return ok;
  }
};

TEST_F(PhysTest, LengthNotAMultipleOfTheBlockIsCut) {
  make_people_file("P.DAT", 3);
  std::vector<uint8_t> f = file_bytes("P.DAT");
  ASSERT_EQ(f.size(), 2048u + 1024u * (f.size() / 1024 - 2));
  f.resize(f.size() + 452, 0x5A);
  write_file("P.DAT", f);
  int a = open_area("P.DAT");
  EXPECT_TRUE(check(a));
  EXPECT_TRUE(said("??? Некорректный размер области 0 ... размер области скорректирован")) << history();
  EXPECT_EQ(file_bytes("P.DAT").size() % DB_BLOCK_SIZE, 0u);
  EXPECT_EQ(file_bytes("P.DAT").size(), f.size() - 452);
  EXPECT_EQ(listing(a), listing_of("W.DAT", 3));
}

TEST_F(PhysTest, OneBlockFileIsCheckedAsAMap) {
  std::vector<uint8_t> f = map_block();
  f[0] = 7;
  f[5] = 3;
  f.resize(1024 + 476, 0);  // 1500 bytes
  write_file("S.DAT", f);
  db_engine.before_write = fix_before_write;
  ASSERT_EQ(err_catch([&] {
    int h = pf_open("S.DAT", PF_O_RDWR | PF_SHARE_DENY_ALL);
    ASSERT_GE(h, 0);
    db_engine.areas[3].handle = h;  // the check needs only the handle
    db_engine.areas[3].name = const_cast<uint8_t*>(u("S.DAT"));
  }), 0);
  EXPECT_TRUE(check(3));
  EXPECT_TRUE(said("??? Некорректный размер области 3 ... размер области скорректирован")) << history();
  EXPECT_TRUE(said("??? Слишком маленькая область 3")) << history();
  EXPECT_TRUE(said("??? Плохой заголовок блока карты памяти 0")) << history();
  pf_close(db_engine.areas[3].handle);
  db_engine.areas[3].handle = -1;
  db_engine.areas[3].name = nullptr;
  EXPECT_EQ(file_bytes("S.DAT"), map_block());
  EXPECT_EQ(file_bytes("S.DAT.BAK"), f);
}

// Directories: the first bad entry no longer takes the sound entries after it along.
TEST_F(PhysTest, BadDirectoryEntryRemovesThatEntryOnly) {
  struct Case {
    std::vector<int> ids;
    int bad;               // entry made bad by its start (0: by the ids alone)
    std::vector<int> live; // slot ids that must still be found
    int count, deleted;
  };
  const Case cases[] = {
      {{1, 3, 2, 4}, 0, {1, 3, 4}, 4, 1},       // 2 does not rise after 3: that entry only
      {{1, 2, 3, 4, 5}, 3, {1, 2, 4, 5}, 5, 1}, // entry 3 starts above entry 2
      {{1, 2, 3}, -3, {1, 2}, 2, 0},            // entry 3 starts inside the directory: the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    fix_reset();
    fix_copy_reset();
    mwin_setup_messages();
    make_people_file("P.DAT", 2);
    std::vector<uint8_t> b = data_block(c.ids);
    if (c.bad > 0) db_dir_set(b.data(), c.bad, 511, c.ids[c.bad - 1]);
    if (c.bad < 0) db_dir_set(b.data(), -c.bad, 2, c.ids[-c.bad - 1]);
    std::vector<uint8_t> f = file_bytes("P.DAT");
    f.insert(f.end(), b.begin(), b.end());  // a block of our own at the end
    write_file("P.DAT", f);
    int k = static_cast<int>(f.size() / DB_BLOCK_SIZE) - 1;
    int a = open_area("P.DAT");
    EXPECT_TRUE(check(a));
    EXPECT_TRUE(said("??? Плохая структура информационного блока " + std::to_string(k))) << history();
    std::vector<uint8_t> got = block_of("P.DAT", k);
    EXPECT_EQ(got[0], c.count);
    EXPECT_EQ(got[1], c.deleted);
    for (int id : c.live) {
      std::vector<uint8_t> r = read(db_ref_make(static_cast<uint16_t>(k), static_cast<uint8_t>(a), static_cast<uint8_t>(id)));
      // Its bytes stayed where they were (a record after an entry whose start was bad takes
      // that entry's bytes as well).
      ASSERT_GE(r.size(), 8u) << id;
      EXPECT_EQ(r[1], id);
    }
    EXPECT_EQ(listing(a), listing_of("W.DAT", 2));
    ASSERT_EQ(err_catch([&] { db_area_close(a); }), 0);
  }
}

TEST_F(PhysTest, CountsAndClassesAreMended) {
  make_people_file("P.DAT", 2);
  std::vector<uint8_t> b = data_block({1, 2, 0, 4});
  b[1] = 3;  // says three deleted entries, one is
  std::vector<uint8_t> f = file_bytes("P.DAT");
  int k = static_cast<int>(f.size() / DB_BLOCK_SIZE);
  f.insert(f.end(), b.begin(), b.end());
  f[k] = 255;  // the map promises the whole block
  f[k + 5] = 17;  // a map byte past the end of the file
  write_file("P.DAT", f);
  int a = open_area("P.DAT");
  EXPECT_TRUE(check(a));
  EXPECT_TRUE(said("??? Неверно указано число удаленных звеньев в информационном блоке " + std::to_string(k)))
      << history();
  std::vector<uint8_t> map = block_of("P.DAT", 0), got = block_of("P.DAT", k);
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(map[k], db_blk_free_bytes(got.data()) / 4);  // lowered without a message
  EXPECT_EQ(map[k + 5], 0xFF);
  EXPECT_FALSE(said("карты памяти")) << history();
}

TEST_F(PhysTest, CountAbove127IsTaken127) {
  make_people_file("P.DAT", 2);
  std::vector<uint8_t> b = data_block({1, 2});
  b[0] = 200;
  int k = static_cast<int>(file_bytes("P.DAT").size() / DB_BLOCK_SIZE);
  std::vector<uint8_t> f = file_bytes("P.DAT");
  f.insert(f.end(), b.begin(), b.end());
  write_file("P.DAT", f);
  int a = open_area("P.DAT");
  EXPECT_TRUE(check(a));
  EXPECT_TRUE(said("??? Не верно указано число записей")) << history();
  std::vector<uint8_t> got = block_of("P.DAT", k);
  EXPECT_EQ(got[0], 2);  // the entries past the real ones went
  EXPECT_EQ(read(db_ref_make(static_cast<uint16_t>(k), static_cast<uint8_t>(a), 2)).size(), 8u);
}

// A changed block the pool holds is written first, so that it cannot be written over the
// check's mends later.
TEST_F(PhysTest, PoolBlocksOfTheAreaAreWrittenBackAndDroppedFirst) {
  make_people_file("P.DAT", 3);
  int a = open_area("P.DAT");
  ASSERT_EQ(err_catch([&] {
    BlockBuffer* map = db_blk_get(a, 0, false);
    map->data[2] = 0x3F;  // a class that overstates the block's room, only in the pool
    map->changed = 1;
  }), 0);
  EXPECT_TRUE(check(a));
  ASSERT_EQ(err_catch([&] { db_area_close(a); }), 0);
  std::vector<uint8_t> map = block_of("P.DAT", 0), b2 = block_of("P.DAT", 2);
  EXPECT_EQ(map[2], db_blk_free_bytes(b2.data()) / 4);
}

TEST_F(PhysTest, ReadAndWriteFailuresAreReported) {
  make_people_file("P.DAT", 3);
  std::vector<uint8_t> f = file_bytes("P.DAT");
  f.resize(f.size() + 10, 0);
  write_file("P.DAT", f);
  int a = open_area("P.DAT");
  pf_host_fault_install('r', 1, EIO, true);
  EXPECT_FALSE(check(a));
  pf_host_fault_clear();
  EXPECT_TRUE(said("??? Не удалось сохранить копию области 0 в файле P.DAT.BAK: область не изменяется")) << history();
  EXPECT_EQ(file_bytes("P.DAT"), f);  // without its copy the file is not touched
  fix_copy_reset();
  // The copy made, the map's read fails: reported, and the pass stops.
  ASSERT_TRUE(fix_backup_area(a));
  pf_host_fault_install('r', 1, EIO, true);
  EXPECT_FALSE(check(a));
  pf_host_fault_clear();
  EXPECT_TRUE(said("??? Не удалось прочитать блок 0 области 0")) << history();
  // A block write that fails.
  std::vector<uint8_t> g = file_bytes("P.DAT");
  g[0] = 9;
  ASSERT_EQ(err_catch([&] { db_area_close(a); }), 0);
  write_file("P.DAT", g);
  a = open_area("P.DAT");
  pf_host_fault_install('w', 1, EIO, true);
  EXPECT_FALSE(check(a));
  pf_host_fault_clear();
  EXPECT_TRUE(said("??? Не удалось записать блок 0 области 0")) << history();
}

TEST_F(PhysTest, PasswordAreaBlocksAreReadAndWrittenScrambled) {
  make_people_file("Q.DAT", 12, 0, "sekret");
  std::vector<uint8_t> f = file_bytes("Q.DAT");
  int a = open_area("Q.DAT", "sekret");
  std::string want = listing(a);
  ASSERT_EQ(err_catch([&] { db_area_close(a); }), 0);
  // Block 2's deleted count is wrong in its plain form.
  uint8_t plain[DB_BLOCK_SIZE];
  std::memcpy(plain, f.data() + 2 * DB_BLOCK_SIZE, DB_BLOCK_SIZE);
  uint16_t v = db_scramble_value(2);
  for (int i = 0; i < DB_BLOCK_SIZE; i += 2) {
    plain[i] ^= static_cast<uint8_t>(v);
    plain[i + 1] ^= static_cast<uint8_t>(v >> 8);
  }
  plain[1] = static_cast<uint8_t>(plain[1] + 1);
  for (int i = 0; i < DB_BLOCK_SIZE; i += 2) {
    plain[i] ^= static_cast<uint8_t>(v);
    plain[i + 1] ^= static_cast<uint8_t>(v >> 8);
  }
  std::memcpy(f.data() + 2 * DB_BLOCK_SIZE, plain, DB_BLOCK_SIZE);
  write_file("Q.DAT", f);
  a = open_area("Q.DAT", "sekret");
  EXPECT_TRUE(check(a));
  EXPECT_TRUE(said("??? Неверно указано число удаленных звеньев в информационном блоке 2")) << history();
  EXPECT_EQ(listing(a), want);
}
