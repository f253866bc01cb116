// Area files and the block pool: fresh files byte by byte, open results, eviction with pins,
// resizing, password scrambling, corrupt and short blocks, failed write-backs.
#include <cerrno>
#include <cstring>

#include "db_test.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"

namespace {

using Bytes = std::vector<uint8_t>;

void expect_fresh_map(const uint8_t* b, uint8_t class1) {
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], class1);
  for (int i = 2; i < 1024; i++) ASSERT_EQ(b[i], 0xFF) << "map byte " << i;
}

TEST_F(DbTest, FreshAreaFileIsByteExact) {
  open_db();
  create(3, "NEW.DAT");
  ASSERT_EQ(err_catch([] { db_area_close(3); }), 0);
  Bytes f = file_bytes("NEW.DAT");
  ASSERT_EQ(f.size(), 2048u);
  // The header took 24 bytes + its entry: 1022 - 26 = 996 free, class 249.
  expect_fresh_map(f.data(), 249);
  const uint8_t* b1 = f.data() + 1024;
  EXPECT_EQ(b1[0], 1);   // one entry
  EXPECT_EQ(b1[1], 0);   // none deleted
  EXPECT_EQ(db_get16(b1 + 2), (500 << 7) | 1);  // start 500 words, slot 1
  for (int i = 4; i < 1000; i++) ASSERT_EQ(b1[i], 0) << i;
  const uint8_t header[24] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0xA2, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(b1 + 1000, header, 24));
}

TEST_F(DbTest, PasswordAreaStoresMaskedPasswordAndScramblesLaterBlocks) {
  open_db();
  const uint8_t* pw = "секрет"_cp;
  ASSERT_EQ(err_catch([&] { db_area_create_file(4, u("PW.DAT"), pw); }), 0);
  alloc(4, 990, 0x11);            // fills block 1
  RecordRef r = alloc(4, 100, 0x22);  // goes to block 2
  EXPECT_EQ(r, db_ref_make(2, 4, 1));
  ASSERT_EQ(err_catch([] { db_area_close(4); }), 0);
  Bytes f = file_bytes("PW.DAT");
  ASSERT_EQ(f.size(), 3 * 1024u);
  const uint8_t* h = f.data() + 2024;
  EXPECT_EQ(db_get16(h + 12), 1992);
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(h[4 + i], i < 6 ? (pw[i] ^ DB_PASSWORD_MASK) : 0) << i;
  // Blocks 0 and 1 are plain; block 2 is XORed word by word.
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[1024], 2);
  // Part of the file format: every program that reads areas must agree on these.
  EXPECT_EQ(DB_PASSWORD_MASK, 0xFF);
  EXPECT_EQ(db_scramble_value(2), 0x6652);
  EXPECT_EQ(db_scramble_value(1024), 0x863C);
  uint16_t v = db_scramble_value(2);
  Bytes plain(f.begin() + 2048, f.end());
  for (int i = 0; i < 1024; i += 2) {
    plain[i] ^= static_cast<uint8_t>(v);
    plain[i + 1] ^= static_cast<uint8_t>(v >> 8);
  }
  EXPECT_NE(0, std::memcmp(plain.data(), f.data() + 2048, 1024));
  EXPECT_EQ(plain[0], 1);
  EXPECT_EQ(db_get16(plain.data() + 2), ((512 - 50) << 7) | 1);
  for (int i = 924; i < 1024; i++) ASSERT_EQ(plain[i], 0x22);
  // Read back through the pool: unscrambled again.
  EXPECT_EQ(db_area_open(u("PW.DAT"), pw, PF_O_RDWR), 4);
  EXPECT_EQ(read(r), Bytes(100, 0x22));
}

TEST_F(DbTest, OpenGivesEveryResult) {
  open_db();
  create(0, "A.DAT");
  create(1, "P.DAT", reinterpret_cast<const char*>("пароль12345"_cp));
  ASSERT_EQ(err_catch([] { db_area_close(0); db_area_close(1); }), 0);
  Bytes a = file_bytes("A.DAT");
  write_file("SHORT.DAT", Bytes(a.begin(), a.begin() + 1500));
  Bytes code25 = a;
  code25[2026] = 25;
  write_file("C25.DAT", code25);
  Bytes magic = a;
  magic[2036] = 0x12;
  magic[2026] = 5;  // a free code: the magic decides
  write_file("MAGIC.DAT", magic);
  write_file("COPY.DAT", a);

  struct Case {
    const char* name;
    const uint8_t* password;
    uint8_t result;
    bool close_after;
  } cases[] = {
      {"A.DAT", u(""), 0, false},
      {"A.DAT", u(""), DB_OPEN_IN_USE, false},     // the same file again
      {"a.dat", u(""), DB_OPEN_IN_USE, false},     // under another spelling
      {"COPY.DAT", u(""), DB_OPEN_IN_USE, false},  // another file with the same code
      {"NONE.DAT", u(""), DB_OPEN_FAILED, false},
      {"SHORT.DAT", u(""), DB_OPEN_NO_HEADER, false},
      {"C25.DAT", u(""), DB_OPEN_FAILED, false},
      {"MAGIC.DAT", u(""), DB_OPEN_FAILED, false},
      {"P.DAT", "пароль"_cp, DB_OPEN_BAD_PASSWORD, false},
      {"P.DAT", u(""), DB_OPEN_BAD_PASSWORD, false},
      {"P.DAT", "пароль1"_cp, DB_OPEN_BAD_PASSWORD, false},
      {"P.DAT", "ПАРОЛЬ12"_cp, DB_OPEN_BAD_PASSWORD, false},
      {"P.DAT", "пароль12"_cp, 1, true},
      {"P.DAT", "пароль12xyz"_cp, 1, true},  // only the first 8 count
  };
  for (const Case& c : cases) {
    uint8_t got = 0;
    ASSERT_EQ(err_catch([&] { got = db_area_open(u(c.name), c.password, PF_O_RDWR); }), 0);
    EXPECT_EQ(got, c.result) << c.name << " " << c.password;
    if (c.close_after) {
      ASSERT_EQ(err_catch([&] { db_area_close(got); }), 0);
    }
  }
  // A plain area opens whatever password is given; a refused password left its slot free.
  ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  EXPECT_EQ(db_area_open(u("A.DAT"), u("xyz"), PF_O_RDWR), 0);
  EXPECT_LT(db_engine.areas[1].handle, 0);
  // Opening needs the database.
  ASSERT_EQ(err_catch([] { db_close_all(); }), 0);
  EXPECT_EQ(err_catch([&] { db_area_open(u("A.DAT"), u(""), PF_O_RDWR); }), 31868);
}

// A closed area (and a code outside the table) is no writable area: the changes give the codes
// of a read-only one; plain reading meets the block fetch first.
TEST_F(DbTest, ClosedAreaRefusesChangesWithTheirOwnCodes) {
  open_db();
  create(2, "C.DAT");
  ASSERT_EQ(err_catch([] { db_area_close(2); }), 0);
  struct Case { const char* what; void (*body)(); ErrorCode want; } cases[] = {
      {"alloc", [] { uint8_t* p; int n; db_rec_alloc(2, 4, false, &p, &n); }, 33275},
      {"alloc, too long as well", [] { uint8_t* p; int n; db_rec_alloc(2, 2000, false, &p, &n); }, 33275},
      {"alloc, bad code", [] { uint8_t* p; int n; db_rec_alloc(20, 4, false, &p, &n); }, 33474},
      {"locate for writing", [] { db_rec_locate(db_ref_make(1, 2, 1), false, true, nullptr); }, 33775},
      {"locate for writing, bad code", [] { db_rec_locate(db_ref_make(1, 30, 1), false, true, nullptr); }, 33775},
      {"locate", [] { db_rec_locate(db_ref_make(1, 2, 1), false, false, nullptr); }, 30771},
      {"locate, bad code", [] { db_rec_locate(db_ref_make(1, 30, 1), false, false, nullptr); }, 30674},
      {"delete", [] { db_rec_delete(db_ref_make(1, 2, 1)); }, 34375},
      {"delete, bad code", [] { db_rec_delete(db_ref_make(1, 200, 1)); }, 34375},
      {"mark changed", [] { db_blk_mark_dirty(db_ref_make(1, 2, 1)); }, 34075},
  };
  for (const Case& c : cases) EXPECT_EQ(err_catch(c.body), c.want) << c.what;
}

TEST_F(DbTest, ReadOnlyAreaRefusesChanges) {
  open_db();
  create(2, "R.DAT");
  ASSERT_EQ(err_catch([] { db_area_close(2); }), 0);
  ASSERT_EQ(db_area_open(u("R.DAT"), u(""), PF_O_READ), 2);
  EXPECT_EQ(err_catch([] { uint8_t* p; int n; db_rec_alloc(2, 4, false, &p, &n); }), 33275);
  EXPECT_EQ(err_catch([] { db_rec_locate(db_ref_make(1, 2, 1), false, true, nullptr); }), 33775);
  EXPECT_EQ(err_catch([] { db_rec_delete(db_ref_make(1, 2, 1)); }), 34375);
  EXPECT_EQ(err_catch([] { db_area_resize(2, 1); }), 34875);
  EXPECT_EQ(err_catch([] { db_area_set_kind(2, 1); }), 33775);
  // The repair utility's variant opens for writing whatever it is asked.
  ASSERT_EQ(err_catch([] { db_area_close(2); }), 0);
  db_engine.open_always_writable = true;
  ASSERT_EQ(db_area_open(u("R.DAT"), u(""), PF_O_READ), 2);
  EXPECT_EQ(db_engine.areas[2].writable, 1);
}

TEST_F(DbTest, CreateRefusals) {
  EXPECT_EQ(err_catch([] { db_area_create_file(0, u("X.DAT"), u("")); }), 31868);
  open_db();
  EXPECT_EQ(err_catch([] { db_area_create_file(20, u("X.DAT"), u("")); }), 31974);
  EXPECT_EQ(err_catch([] { db_area_create_file(-1, u("X.DAT"), u("")); }), 31974);
  create(5, "X.DAT");
  alloc(5, 40, 0x5A);
  ASSERT_EQ(err_catch([] { db_flush_all(); }), 0);
  EXPECT_EQ(err_catch([] { db_area_create_file(5, u("Y.DAT"), u("")); }), 32172);
  // Creating over a file that an area holds open is refused and leaves it as it was.
  Bytes before = file_bytes("X.DAT");
  EXPECT_EQ(err_catch([] { db_area_create_file(6, u("x.dat"), u("")); }), 32363);
  EXPECT_EQ(file_bytes("X.DAT"), before);
  EXPECT_LT(db_engine.areas[6].handle, 0);
  EXPECT_EQ(err_catch([] { db_area_create_file(6, u("NODIR\\Z.DAT"), u("")); }), 32363);
  // A closed file is truncated and made anew.
  ASSERT_EQ(err_catch([] { db_area_close(5); }), 0);
  create(6, "X.DAT");
  ASSERT_EQ(err_catch([] { db_area_close(6); }), 0);
  EXPECT_EQ(file_bytes("X.DAT").size(), 2048u);
  EXPECT_EQ(file_bytes("X.DAT")[1024 + 1002], 6);
}

TEST_F(DbTest, AreaTableAndRoots) {
  EXPECT_EQ(err_catch([] { db_area_set_max(5); }), 31760);
  open_db();
  EXPECT_EQ(err_catch([] { db_area_set_max(0); }), 31673);
  EXPECT_EQ(err_catch([] { db_area_set_max(21); }), 31673);
  EXPECT_EQ(db_engine.area_slot_count, 20);
  create(2, "A.DAT");
  create(7, "B.DAT");
  EXPECT_EQ(db_area_next_open(0xFF), 2);
  EXPECT_EQ(db_area_next_open(2), 7);
  EXPECT_EQ(db_area_next_open(7), 0xFF);
  EXPECT_EQ(db_area_next_open(0x85), 2);
  RecordRef name = db_ref_make(1, 7, 9);
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_area_get_name_root(7), 0u);
    db_area_set_name_root(7, name);
    db_area_set_root(7, 0, db_ref_make(3, 7, 2));
    db_area_set_kind(7, 1);
    EXPECT_EQ(db_area_get_name_root(7), name);
    EXPECT_EQ(db_area_get_root(7, 0), db_ref_make(3, 7, 2));
    EXPECT_EQ(db_area_get_kind(7), 1);
  }), 0);
  // Storing flushed at once: the file holds the new header.
  Bytes f = file_bytes("B.DAT");
  EXPECT_EQ(db_get32(f.data() + 2024), name);
  EXPECT_EQ(db_get32(f.data() + 2040), db_ref_make(3, 7, 2));
  EXPECT_EQ(db_get16(f.data() + 2038), 1);
  // A root from another area is an internal check, for the name root and the root slots alike;
  // the header keeps what it held.
  EXPECT_EQ(err_catch([] { db_area_set_name_root(7, db_ref_make(1, 2, 1)); }), 990040);
  EXPECT_EQ(err_catch([] { db_area_set_root(7, 0, db_ref_make(3, 2, 2)); }), 990040);
  EXPECT_EQ(err_catch([] { db_area_set_root(7, 1, db_ref_make(3, 2, 2)); }), 990040);
  EXPECT_EQ(err_catch([] { EXPECT_EQ(db_area_get_root(7, 0), db_ref_make(3, 7, 2)); }), 0);
  // Closing an area that is not open does nothing; a bad code is refused.
  EXPECT_EQ(err_catch([] { EXPECT_EQ(db_area_close(9), 9); }), 0);
  EXPECT_EQ(err_catch([] { db_area_close(20); }), 32774);
  ASSERT_EQ(err_catch([] { db_close_all(); }), 0);
  EXPECT_EQ(db_engine.area_slot_count, 0);
  EXPECT_EQ(err_catch([] { db_blk_get(2, 1, false); }), 30674);
}

// ---- Pool ----------------------------------------------------------------------------------
int allowed_buffers;
void* limited_alloc(uint32_t n) { return allowed_buffers-- > 0 ? mem_raw_alloc(n) : nullptr; }

TEST_F(DbTest, PoolCreateStopsAtFirstRefusal) {
  db_engine.raw_alloc = limited_alloc;
  allowed_buffers = 2;
  EXPECT_EQ(err_catch([] { db_blk_pool_create(3, 8); }), 30267);
  EXPECT_EQ(db_engine.head, nullptr);
  allowed_buffers = 5;
  int got = 0;
  ASSERT_EQ(err_catch([&] { got = db_blk_pool_create(3, 8); }), 0);
  EXPECT_EQ(got, 5);
  // An existing pool is kept as it is.
  allowed_buffers = 100;
  EXPECT_EQ(db_blk_pool_create(3, 50), 5);
  db_blk_pool_free();
  EXPECT_EQ(db_engine.head, nullptr);
  EXPECT_EQ(err_catch([] { db_blk_get(0, 1, false); }), 30560);
}

std::vector<int> pool_blocks() {
  std::vector<int> out;
  for (BlockBuffer* b = db_engine.head; b; b = b->next)
    out.push_back(b->area == DB_AREA_FREE ? -1 : b->block);
  return out;
}

// The same recency rule with the list walk (small pools) and the lookup table (large ones).
TEST_F(DbTest, PoolEvictsLeastRecentUnpinned) {
  for (int size : {4, 40}) {
    SCOPED_TRACE(size);
    db_engine_reset();
    db_engine.check = db_test_check;
    open_db(size);
    create(0, "E.DAT");
    ASSERT_EQ(resize(0, 60), 60);
    ASSERT_EQ(err_catch([&] {
      for (int b = 2; b < 2 + size; b++) db_blk_get(0, static_cast<uint16_t>(b), false);
      db_blk_get(0, 2, false);  // a hit moves it to the head
      db_blk_pin(db_ref_make(2, 0, 1));
      db_blk_get(0, 3, false);
      db_blk_pin(db_ref_make(3, 0, 1));
      db_blk_get(0, 50, false);  // evicts block 4, the least recent unpinned
    }), 0);
    std::vector<int> order = pool_blocks();
    EXPECT_EQ(order.front(), 50);
    EXPECT_EQ(std::count(order.begin(), order.end(), 4), 0);
    EXPECT_EQ(order[1], 3);
    EXPECT_EQ(order[2], 2);
    // Pin everything: a block not in the pool cannot be had.
    ASSERT_EQ(err_catch([] {
      for (BlockBuffer* b = db_engine.head; b; b = b->next) b->pins++;
    }), 0);
    EXPECT_EQ(err_catch([] { db_blk_get(0, 51, false); }), 30980);
    EXPECT_EQ(err_catch([] { db_blk_get(0, 50, false); }), 0);  // cached blocks still come
    EXPECT_GT(db_blk_unpin_all(), size);
    EXPECT_EQ(err_catch([] { db_blk_get(0, 51, false); }), 0);
    // Past the end of the file without appending.
    EXPECT_EQ(err_catch([] { db_blk_get(0, 62, false); }), 31478);
    EXPECT_EQ(err_catch([] { db_blk_get(1, 1, false); }), 30771);
    EXPECT_EQ(err_catch([] { db_blk_get(20, 1, false); }), 30674);
    db_blk_pool_free();
  }
}

TEST_F(DbTest, EvictionWritesChangedBlockBack) {
  open_db(3);
  create(0, "W.DAT");
  ASSERT_EQ(resize(0, 10), 10);
  ASSERT_EQ(err_catch([] {
    BlockBuffer* b = db_blk_get(0, 5, false);
    b->data[700] = 0x77;
    b->changed = 1;
    for (uint16_t k = 6; k < 10; k++) db_blk_get(0, k, false);
  }), 0);
  EXPECT_EQ(file_bytes("W.DAT")[5 * 1024 + 700], 0x77);
}

TEST_F(DbTest, ResizeGrowsMeasuresAndShrinks) {
  open_db();
  create(0, "G.DAT");
  long r = 0;
  ASSERT_EQ(err_catch([&] { r = db_area_resize(0, 1100); }), 0);
  EXPECT_EQ(r, 1100);
  Bytes f = file_bytes("G.DAT");
  ASSERT_EQ(f.size(), 1102u * 1024);
  expect_fresh_map(f.data() + 1024 * 1024, 0xFF);  // a new map in the second group
  for (int i = 0; i < 1024; i++) ASSERT_EQ(f[2 * 1024 + i], 0);  // empty data blocks
  // Appended blocks are used as they are, without appending again.
  RecordRef big = alloc(0, 1000, 1);
  EXPECT_EQ(db_ref_block(big), 2);
  ASSERT_EQ(err_catch([&] { r = db_area_resize(0, -1); }), 0);
  EXPECT_EQ(r, 1102 - 3);
  EXPECT_EQ(file_bytes("G.DAT").size(), 1102u * 1024);
  // The last group holds only its map: the map goes too.
  ASSERT_EQ(err_catch([&] { r = db_area_resize(0, 0); }), 0);
  EXPECT_EQ(r, 1102 - 3);
  EXPECT_EQ(file_bytes("G.DAT").size(), 3u * 1024);
  EXPECT_EQ(read(big), Bytes(1000, 1));
  // The cut map block is not served from the pool any more.
  EXPECT_EQ(err_catch([] { db_blk_get(0, 1024, false); }), 31478);
  EXPECT_EQ(err_catch([] { db_area_resize(3, 1); }), 34875);
  EXPECT_EQ(err_catch([] { db_area_resize(25, 1); }), 34974);
}

// ---- Corrupt and failing files -------------------------------------------------------------
TEST_F(DbTest, CorruptDirectoryIsRefusedOnRead) {
  open_db();
  create(0, "C.DAT");
  alloc(0, 990, 3);
  RecordRef r2 = alloc(0, 20, 4);
  ASSERT_EQ(db_ref_block(r2), 2);
  ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  Bytes good = file_bytes("C.DAT");
  struct Case {
    const char* what;
    int offset;
    uint8_t value;
  } cases[] = {
      {"count above 127", 2048 + 0, 200},
      {"deleted above count", 2048 + 1, 2},
      {"start inside the directory", 2048 + 3, 0x00},  // entry 0x0081: start 1 word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad[c.offset] = c.value;
    if (c.offset == 2048 + 3) bad[2048 + 2] = 0x81;
    write_file("C.DAT", bad);
    ASSERT_EQ(db_area_open(u("C.DAT"), u(""), PF_O_RDWR), 0);
    ErrorCode code = 0;
    read(r2, &code);
    EXPECT_EQ(code, 31578);
    ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  }
  // Starts that rise would give a record of negative length: refused.
  Bytes bad = good;
  db_put16(bad.data() + 2048 + 2, static_cast<uint16_t>((10 << 7) | 1));
  bad[2048] = 2;
  db_put16(bad.data() + 2048 + 4, static_cast<uint16_t>((400 << 7) | 2));
  write_file("C.DAT", bad);
  ASSERT_EQ(db_area_open(u("C.DAT"), u(""), PF_O_RDWR), 0);
  ErrorCode code = 0;
  read(r2, &code);
  EXPECT_EQ(code, 31578);
}

TEST_F(DbTest, BlockCutShortIsAnErrorAfterBoundedTries) {
  open_db();
  create(0, "S.DAT");
  ASSERT_EQ(resize(0, 2), 2);
  ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  Bytes f = file_bytes("S.DAT");
  f.resize(3 * 1024 + 100);
  write_file("S.DAT", f);
  ASSERT_EQ(db_area_open(u("S.DAT"), u(""), PF_O_RDWR), 0);
  db_engine.trace = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(err_catch([] { db_blk_get(0, 3, true); }), 31365);
  pf_con_flush();
  std::string out = testing::internal::GetCapturedStdout();
  std::string line = "READerror <a=0,b=3,r=0,s=100>";
  ASSERT_EQ(out.size() % line.size(), 0u) << out;
  EXPECT_GT(out.size() / line.size(), 1u);
  EXPECT_EQ(out.substr(0, line.size()), line);
  EXPECT_EQ(file_bytes("S.DAT").size(), 3u * 1024 + 100);  // nothing appended over it
}

TEST_F(DbTest, FailedFlushKeepsBlocksChangedForRetry) {
  open_db();
  create(0, "F.DAT");
  RecordRef r = alloc(0, 30, 0x3C);
  pf_host_fault_install('w', 1, ENOSPC);
  EXPECT_EQ(err_catch([] { db_flush_all(); }), 33166);
  pf_host_fault_clear();
  EXPECT_EQ(err_catch([] { db_flush_all(); }), 0);
  Bytes f = file_bytes("F.DAT");
  int length = 0;
  uint8_t* p = nullptr;
  ASSERT_EQ(err_catch([&] { p = db_rec_locate(r, false, false, &length); }), 0);
  EXPECT_EQ(0, std::memcmp(f.data() + 1024 + (p - db_engine.head->data), p, 30));
  EXPECT_EQ(p[0], 0x3C);
  // A commit that fails is reported as well.
  pf_host_fault_install('s', 1, EIO);
  EXPECT_EQ(err_catch([] { db_flush_all(); }), 33166);
}

TEST_F(DbTest, FailedEvictionAndCloseKeepTheBlock) {
  open_db(3);
  create(0, "V.DAT");
  ASSERT_EQ(resize(0, 10), 10);
  ASSERT_EQ(err_catch([] { db_flush_all(); }), 0);
  ASSERT_EQ(err_catch([] {
    BlockBuffer* b = db_blk_get(0, 5, false);
    b->data[10] = 0x99;
    b->changed = 1;
    db_blk_get(0, 6, false);
    db_blk_get(0, 7, false);
  }), 0);
  pf_host_fault_install('w', 1, EIO);
  EXPECT_EQ(err_catch([] { db_blk_get(0, 8, false); }), 31166);
  pf_host_fault_install('w', 1, EIO);
  EXPECT_EQ(err_catch([] { db_area_close(0); }), 32966);
  EXPECT_GE(db_engine.areas[0].handle, 0);  // still open, block still changed
  pf_host_fault_install('s', 1, EIO);  // the commit at the close fails as well
  EXPECT_EQ(err_catch([] { db_area_close(0); }), 32966);
  pf_host_fault_clear();
  EXPECT_EQ(err_catch([] { db_area_close(0); }), 0);
  EXPECT_EQ(file_bytes("V.DAT")[5 * 1024 + 10], 0x99);
}

TEST_F(DbTest, ExitGivesUpAFailingWriteAfterOneReport) {
  open_db();
  create(0, "X.DAT");
  create(1, "Y.DAT");
  alloc(0, 10, 1);
  alloc(1, 10, 1);
  pf_host_fault_install('w', 1, EIO, true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(err_catch([] { db_close_all_at_exit(); }), 0);
  EXPECT_EQ(err_catch([] { db_close_all_at_exit(); }), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(db_engine.area_slot_count, 0);
  EXPECT_LT(db_engine.areas[0].handle, 0);
  size_t first = err.find("Запись в файл");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("Запись в файл", first + 1), std::string::npos) << err;
}

TEST_F(DbTest, MessagesReachTheKernel) {
  EXPECT_EQ(0, std::strcmp(reinterpret_cast<const char*>(err_message_text(30267)),
                           reinterpret_cast<const char*>("?  67 Нет места для буфера"_cp)));
  EXPECT_EQ(0, std::strcmp(reinterpret_cast<const char*>(err_message_text(41690)),
                           reinterpret_cast<const char*>("?  90 Множество не упорядочено по этому полю"_cp)));
  EXPECT_EQ(err_hooks.close_all, &db_close_all_at_exit);
  EXPECT_NE(err_hooks.flush_all, nullptr);
  EXPECT_EQ(db_message_text(59)[0], 0);
  EXPECT_EQ(db_message_text(91)[0], 0);
}

}  // namespace

namespace {

// A check that fails inside the kernel's flush reaches the flush again through the internal
// check's own write-back; that inner call must do nothing, and the next flush must work.
TEST_F(DbTest, FailedCheckInsideTheKernelFlushDoesNotRecurse) {
  open_db();
  create(0, "K.DAT");
  alloc(0, 10, 1);
  db_engine.check = err_assert;
  db_engine.areas[0].writable = 0;  // a changed block of a read-only area: check 20
  testing::internal::CaptureStderr();
  EXPECT_EQ(err_catch([] { err_hooks.flush_all(); }), ERR_SILENT);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VM_REC20"), std::string::npos) << err;
  db_engine.areas[0].writable = 1;
  EXPECT_EQ(err_catch([] { err_hooks.flush_all(); }), 0);
  EXPECT_EQ(file_bytes("K.DAT").size(), 2048u);
  for (BlockBuffer* b = db_engine.head; b; b = b->next) EXPECT_EQ(b->changed, 0);
}

}  // namespace
