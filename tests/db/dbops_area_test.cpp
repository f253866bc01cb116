// The base and area operations from formula text: the pool, areas with and without passwords,
// their names, probes and sizes, the closing of areas and of the base, locks let go before an
// area closes, the trace's key wait, and passwords kept out of the trace.
#include "dbops_fixture.h"

#include "platform/pf_file.h"
#include "platform/pf_host.h"

namespace dbops_test {
namespace {

using DbArea = DbOps;

TEST_F(DbArea, BaseOpensWithItsPoolAndCloses) {
  check_all({
      {"БазаОткрыта()", in(0)},
      {"ОткрытьБазу(4)", fails(43512)},
      {"ОткрытьБазу(1, 8)", in(8)},
      {"БазаОткрыта()", in(8)},
      // The pool exists: nothing is allocated, its size is the answer.
      {"ОткрытьБазу(20)", in(8)},
      {"ОбластьОткрыта(0)", in(0)},
      {"ЗакрытьБазу()", ok("E")},
      {"БазаОткрыта()", in(0)},
      {"ОткрытьБазу(6)", in(6)},
      {"СохранитьБазу()", ok("E")},
      {"ОткрытьБазу(1, 2, 3)", fails(18310)},
      {"ОткрытьБазу(\"a\")", fails(18211)},
  });
}

// The heap holds room for `buffers` pool buffers and no more while the formula runs.
Outcome run_with_room_for(int buffers, const std::string& formula, FrameRecord* scope) {
  uint8_t* f = compile_lines({formula});
  std::vector<void*> held;
  while (void* p = mem_raw_alloc(sizeof(BlockBuffer))) held.push_back(p);
  for (int i = 0; i < buffers && !held.empty(); i++) {
    mem_raw_free(held.back());
    held.pop_back();
  }
  Outcome r = run_formula(f, scope);
  for (void* p : held) mem_raw_free(p);
  return r;
}

TEST_F(DbArea, TooLittleMemoryLeavesTheBaseClosed) {
  // Four buffers are had: ОткрытьБазу gives 0 and no pool stays.
  EXPECT_EQ(in(0), run_with_room_for(4, "ОткрытьБазу(10)", root));
  EXPECT_EQ(0, db_blk_pool_count());
  EXPECT_EQ(in(0), go("БазаОткрыта()"));
  // Fewer than three: the pool's own error, and no pool either.
  EXPECT_EQ(fails(30267), run_with_room_for(2, "ОткрытьБазу(10)", root));
  EXPECT_EQ(0, db_blk_pool_count());
  EXPECT_EQ(in(5), run_with_room_for(5, "ОткрытьБазу(10)", root));
}

TEST_F(DbArea, AreasCreatedOpenedAndClosed) {
  open_base();
  new_area(3, "a.dat");
  check_all({
      {"ОбластьОткрыта(3)", in(1)},
      {"Область(3)", ok(s("C:\\A.DAT"))},
      // Open here without -N, the file is denied to every other open, the probe's too.
      {"Область(\"a.dat\")", in(-1)},
      {"ЗакрытьОбласть(3)", in(3)},
      {"Область(\"a.dat\")", in(3)},
      {"ОбластьОткрыта(3)", in(0)},
      {"Область(3)", ok("E")},
      {"Область(25)", ok("E")},
      {"Область(-1)", ok("E")},
      {"ОткрытьОбласть(\"a.dat\")", in(3)},
      {"ОткрытьОбласть(\"A.DAT\")", in(-3)},
      {"ОткрытьОбласть(\"нет.dat\")", in(-1)},
      {"Область(\"нет.dat\")", in(-1)},
      {"ЗакрытьОбласть(3)", in(3)},
      // Closing a closed area does nothing.
      {"ЗакрытьОбласть(3)", in(3)},
      {"ЗакрытьОбласть(20)", fails(32774)},
      {"ЗакрытьОбласть(-1)", fails(32774)},
      {"СоздатьОбласть(3)", fails(18310)},
  });
  // An area slot in use refuses a new area.
  new_area(3, "b.dat");
  EXPECT_EQ(fails(32172), go("СоздатьОбласть(3, \"c.dat\")"));
}

TEST_F(DbArea, NameOfAnAreaIsTheCallersOwnCopy) {
  open_base();
  new_area(2, "name.dat");
  // The value outlives the area: Область gives a copy, not the engine's name.
  EXPECT_EQ(ok(s("C:\\NAME.DAT!")), go("Блок(1, Присв(1, Область(2)); ЗакрытьОбласть(2); Пер(1) && \"!\")"));
}

TEST_F(DbArea, PasswordsGuardTheirAreas) {
  open_base();
  new_area(4, "secret.dat", "пароль12345");
  check_all({
      {"ЗакрытьОбласть(4)", in(4)},
      {"ОткрытьОбласть(\"secret.dat\")", in(-4)},
      {"ОткрытьОбласть(\"secret.dat\", \"неверно\")", in(-4)},
      {"ОткрытьОбласть(\"secret.dat\", 1)", in(-4)},
      // Eight characters count.
      {"ОткрытьОбласть(\"secret.dat\", \"пароль12\", 0)", in(4)},
      {"ЗакрытьОбласть(4)", in(4)},
      {"ОткрытьОбласть(\"secret.dat\", \"пароль12999\")", in(4)},
      {"ОткрытьОбласть(\"secret.dat\", \"пароль12\")", in(-3)},
  });
  new_area(5, "plain.dat");
  EXPECT_EQ(in(-3), go("ОткрытьОбласть(\"plain.dat\", \"что угодно\")"));
  EXPECT_EQ(in(5), go("ЗакрытьОбласть(5)"));
  // An area without a password opens whatever password is given.
  EXPECT_EQ(in(5), go("ОткрытьОбласть(\"plain.dat\", \"что угодно\")"));
}

// The bytes the file format fixes: the space map, the header with the area's code, the masked
// password, the magic, the area kind and the two catalogues.
TEST_F(DbArea, AreaFileBytes) {
  open_base();
  new_area(7, "pw.dat", "ab");
  ASSERT_EQ(in(7), go("ЗакрытьОбласть(7)"));
  std::vector<uint8_t> f = file_bytes("pw.dat");
  ASSERT_GE(f.size(), 2u * DB_BLOCK_SIZE);
  EXPECT_EQ(0, f[0]);                            // the map's own entry
  for (int i = 3; i < DB_BLOCK_SIZE; i++) EXPECT_EQ(0xFF, f[i]) << i;  // blocks not in use
  const uint8_t* h = &f[DB_HEADER_OFFSET];
  EXPECT_EQ(7, h[2]);                            // the name root's area byte: the code
  EXPECT_EQ('a' ^ 0xFF, h[4]);
  EXPECT_EQ('b' ^ 0xFF, h[5]);
  for (int i = 6; i < 12; i++) EXPECT_EQ(0, h[i]);
  EXPECT_EQ(1992, db_get16(h + 12));             // magic of a password area
  EXPECT_EQ(1, db_get16(h + 14));                // set up for sets
  EXPECT_EQ(7, db_ref_area(db_get32(h + 16)));   // the set catalogue lies in the area
  EXPECT_NE(0, db_ref_slot(db_get32(h)));        // and so does the name catalogue
  new_area(8, "plain.dat");
  ASSERT_EQ(in(8), go("ЗакрытьОбласть(8)"));
  f = file_bytes("plain.dat");
  EXPECT_EQ(1954, db_get16(&f[DB_HEADER_OFFSET + 12]));
  for (int i = 4; i < 12; i++) EXPECT_EQ(0, f[DB_HEADER_OFFSET + i]);
}

TEST_F(DbArea, ProbeTellsAreasFromOtherFiles) {
  open_base();
  new_area(1, "x.dat");
  ASSERT_EQ(in(1), go("ЗакрытьОбласть(1)"));
  write_file("note.txt", std::vector<uint8_t>(3000, 'x'));
  write_file("short.dat", {0, 0, 0});
  check_all({
      {"Область(\"note.txt\")", in(-2)},
      {"Область(\"short.dat\")", in(-2)},
      {"Область(\"x.dat\")", in(1)},
      {"Область(\"C:\\\\X.DAT\")", in(1)},
  });
}

TEST_F(DbArea, ResizeGrowsMeasuresAndShrinks) {
  open_base();
  new_area(2, "r.dat");
  long before = static_cast<long>(file_bytes("r.dat").size()) / DB_BLOCK_SIZE;
  check_all({
      {"Область(2, 3)", in(3)},
      {"Область(2, -1)", in(3)},
      {"Область(9, 1)", fails(34875)},
  });
  // A block read after the growth is cached; the shrink that cuts it off drops it, so it is
  // past the end afterwards instead of coming back from the pool.
  uint16_t cut = static_cast<uint16_t>(before + 1);
  ASSERT_EQ(0, err_catch([&] { db_blk_get(2, cut, false); }));
  EXPECT_EQ(in(3), go("Область(2, 0)"));
  EXPECT_EQ(static_cast<size_t>(before) * DB_BLOCK_SIZE, file_bytes("r.dat").size());
  EXPECT_EQ(31478, err_catch([&] { db_blk_get(2, cut, false); }));
  EXPECT_EQ(in(0), go("Область(2, 0)"));
  // A read-only area cannot change its size.
  ASSERT_EQ(in(2), go("ЗакрытьОбласть(2)"));
  ASSERT_EQ(in(2), go("ОткрытьОбласть(\"r.dat\", 0)"));
  EXPECT_EQ(fails(34875), go("Область(2, 1)"));
}

TEST_F(DbArea, CreateNeverCutsAFileInUse) {
  open_base();
  new_area(1, "held.dat");
  ASSERT_EQ(0, err_catch([&] { people_type(1); }));
  ASSERT_EQ(ok("E"), go("СохранитьБазу()"));
  std::vector<uint8_t> before = file_bytes("held.dat");
  // Open here under code 1: another code may not create over it.
  EXPECT_EQ(fails(32363), go("СоздатьОбласть(2, \"held.dat\")"));
  EXPECT_EQ(in(0), go("ОбластьОткрыта(2)"));
  EXPECT_EQ(before, file_bytes("held.dat"));
  // Held by another process (a handle of its own, as under -N).
  ASSERT_EQ(in(1), go("ЗакрытьОбласть(1)"));
  int other = pf_open("held.dat", PF_O_READ | PF_SHARE_DENY_NONE);
  ASSERT_GE(other, 0);
  EXPECT_EQ(fails(32363), go("СоздатьОбласть(2, \"held.dat\")"));
  pf_close(other);
  EXPECT_EQ(before, file_bytes("held.dat"));
}

// Whichever open fails on the way, СоздатьОбласть either fails or leaves the area open: it
// never answers with the code of an area that is not open.
TEST_F(DbArea, CreateAnswersOnlyWithAnOpenArea) {
  open_base();
  int refused_reopen = 0;
  for (int nth = 1; nth <= 8; nth++) {
    std::remove(host("new.dat").c_str());
    pf_host_fault_install('o', nth, EACCES);
    Outcome r = go("СоздатьОбласть(6, \"new.dat\")");
    pf_host_fault_clear();
    if (r.error == 0) {
      EXPECT_EQ(in(6).value, r.value);
      EXPECT_EQ(in(1), go("ОбластьОткрыта(6)")) << nth;
    } else {
      EXPECT_EQ(in(0), go("ОбластьОткрыта(6)")) << nth;
      if (r.error == DB_ERR_REOPEN) refused_reopen++;
    }
    go("ЗакрытьОбласть(6)");
  }
  EXPECT_GE(refused_reopen, 1);
}

// An area closes with this process's locks let go first: the writer's blocks are in the file
// and another process can lock the area at once.
TEST_F(DbArea, ClosingLetsTheLocksGoFirst) {
  db_engine.network_process = 1;
  open_base();
  new_area(0, "net.dat");
  ASSERT_EQ(in(1), go("Закрыть(2, 0, 1)"));
  ASSERT_EQ(in(1), go("Закрыть(1, 0, 1)"));
  RecordRef r = 0;
  ASSERT_EQ(0, err_catch([&] { r = string_record(0, "written"); }));
  int other = pf_open("net.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
  ASSERT_GE(other, 0);
  EXPECT_NE(0, pf_lock(other, DB_LOCK_READERS, DB_LOCK_WRITER_LEN, PF_LOCK_WRITE));
  EXPECT_EQ(in(0), go("ЗакрытьОбласть(0)"));
  EXPECT_EQ(0, pf_lock(other, DB_LOCK_GATE, 1, PF_LOCK_WRITE));
  EXPECT_EQ(0, pf_lock(other, DB_LOCK_READERS, DB_LOCK_WRITER_LEN, PF_LOCK_WRITE));
  pf_close(other);
  std::vector<uint8_t> f = file_bytes("net.dat");
  std::string written(f.begin(), f.end());
  EXPECT_NE(std::string::npos, written.find("written"));
  // The base closes the same way.
  ASSERT_EQ(in(0), go("ОткрытьОбласть(\"net.dat\")"));
  ASSERT_EQ(in(1), go("Закрыть(2, 0, 1)"));
  other = pf_open("net.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
  EXPECT_NE(0, pf_lock(other, DB_LOCK_GATE, 1, PF_LOCK_WRITE));
  EXPECT_EQ(ok("E"), go("ЗакрытьБазу()"));
  EXPECT_EQ(0, pf_lock(other, DB_LOCK_GATE, 1, PF_LOCK_WRITE));
  pf_close(other);
}

// Under -T a write lock that cannot be had says so and waits for a key.
TEST_F(DbArea, TraceWaitsForAKeyAfterAFailedWriteLock) {
  db_engine.network_process = 2;
  db_engine.trace = true;
  open_base();
  new_area(0, "t.dat");
  int other = pf_open("t.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
  ASSERT_EQ(0, pf_lock(other, DB_LOCK_GATE, 1, PF_LOCK_WRITE));
  keys("x{ESC}");
  EXPECT_EQ(in(0), go("Закрыть(2, 0, 2)"));
  // The wait took the x; the escape is still there.
  EXPECT_EQ(KEY_ESC, kbd_get_key());
  pf_close(other);
}

// The trace shows the password arguments as "***" and the area file keeps them masked.
TEST_F(DbArea, PasswordsStayOutOfTheTrace) {
  open_base();
  FrameRecord* log = root->content.child = make_frame(root, VT_TEXT, "Журнал");
  Outcome r = go("Трассировка(2, Журнал); СоздатьОбласть(2, \"p.dat\", \"тайна\"); "
                 "ЗакрытьОбласть(2); ОткрытьОбласть(\"p.dat\", \"тайна\", 1); Трассировка(0)");
  EXPECT_EQ(0, r.error);
  std::string all;
  for (const std::string& l : lines(log->content.text)) all += l + "\n";
  EXPECT_EQ(std::string::npos, all.find("тайна")) << all;
  EXPECT_NE(std::string::npos, all.find("***")) << all;
  std::vector<uint8_t> f = file_bytes("p.dat");
  std::string raw(f.begin(), f.end());
  EXPECT_EQ(std::string::npos, raw.find(cp("тайна")));
}

}  // namespace
}  // namespace dbops_test
