// The correction run over sound and damaged databases: what it reports, what the engine finds
// in the sets afterwards, and when it refuses to sweep.
#include <algorithm>

#include "repair/fix_gc.h"
#include "tests/repair/repair_test.h"

using namespace area_fixture;

class GcTest : public RepairTest {
 protected:
  void close(int area) { ASSERT_EQ(err_catch([&] { db_area_close(area); }), 0); }
  // The sample file of n records opened as area a, its sets in p, what the engine lists in them
  // in want.
  int a = -1;
  People p{};
  std::string want;
  void open_people_file(int n) {
    make_people_file("P.DAT", n);
    a = open_area("P.DAT");
    p = open_people(a);
    want = listing(a);
  }
};

TEST_F(GcTest, SoundDatabaseChangesNothingButTheMarksItSetsAndClears) {
  make_people_file("P.DAT", 40);
  std::vector<uint8_t> before = file_bytes("P.DAT");
  int a = open_area("P.DAT");
  std::string want = listing(a);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Размечаются элементарные звенья как свободные ... все нормально")) << history();
  EXPECT_TRUE(said("    Размечаются доступные звенья ... завершили разметку, все нормально")) << history();
  EXPECT_TRUE(said("    Уничтожаются свободные звенья ... свободные звенья отсутствуют")) << history();
  EXPECT_FALSE(said("???")) << history();
  EXPECT_EQ(listing(a), want);
  close(a);
  EXPECT_EQ(file_bytes("P.DAT"), before);
}

TEST_F(GcTest, OrderingWithBrokenIndexIsRefilledFromTheMainSetUnderTheSameReferences) {
  open_people_file(40);
  std::vector<RecordRef> order = member_refs(p.by_name);
  break_member_index(p.by_name);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("??? Плохой индекс множества")) << history();
  EXPECT_TRUE(said("    Обнаружено 1 испорченных индексов множеств")) << history();
  EXPECT_TRUE(said("    Восстанавливается 1-й плохой индекс множества ...")) << history();
  EXPECT_EQ(listing(a), want);
  EXPECT_EQ(member_refs(p.by_name), order);
}

TEST_F(GcTest, MainSetWithBrokenIndexIsRefilledFromASoundOrdering) {
  open_people_file(40);
  std::vector<RecordRef> refs = member_refs(p.main);
  break_member_index(p.main);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Обнаружено 1 испорченных индексов множеств")) << history();
  EXPECT_EQ(listing(a), want);
  EXPECT_EQ(member_refs(p.main), refs);
}

// With no sound full set left, the records the sweep kept go back into every full set of the
// type under their own references; those only the subset still reached go back too.
TEST_F(GcTest, TypeWithoutSoundFullSetIsRefilledUnderTheSameReferences) {
  open_people_file(40);
  std::vector<RecordRef> refs = member_refs(p.main), subset = member_refs(p.subset);
  break_member_index(p.main);
  break_member_index(p.by_name);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Обнаружено 2 испорченных индексов множеств")) << history();
  EXPECT_TRUE(said("    Восстанавливается порядок уже восстановленного множества ...")) << history();
  // Records of equal keys (no name) come back in the order they are found in the file.
  auto sorted_lines = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted_lines(listing(a)), sorted_lines(want)) << history();
  EXPECT_EQ(area_fixture::list_set(p.main, "ЛЮДИ"), want.substr(0, want.find("ПО_ИМЕНИ")));
  EXPECT_EQ(member_refs(p.main), refs);
  EXPECT_EQ(member_refs(p.subset), subset);
  close(a);
  // A second run finds nothing more to do.
  a = open_area("P.DAT");
  fix_reset();
  mwin_setup_messages();
  fix_menu_check_and_correct();
  EXPECT_FALSE(said("???")) << history();
  EXPECT_TRUE(said(" свободные звенья отсутствуют")) << history();
}

TEST_F(GcTest, SubsetWithBrokenIndexEndsUpEmpty) {
  make_people_file("P.DAT", 40);
  int a = open_area("P.DAT");
  People p = open_people(a);
  break_member_index(p.subset);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Восстанавливается 1-е плохое множество ...")) << history();
  std::string got = listing(a);
  std::string want = listing_of("W.DAT", 40);
  want = want.substr(0, want.find("ВЫБОРКА")) + "ВЫБОРКА 0\n";
  EXPECT_EQ(got, want);
}

TEST_F(GcTest, OrphanRecordsAreSweptAndCountedWithTheirEnding) {
  struct Case {
    int orphans;
    const char* said;
  };
  const Case cases[] = {
      {1, "    Уничтожено 1 звено"}, {3, "    Уничтожено 3 звена"}, {5, "    Уничтожено 5 звеньев"},
      {21, "    Уничтожено 21 звеньев"},  // the ending looks only at n > 4, 1 and 2..4
  };
  for (const Case& c : cases) {
    fix_reset();
    mwin_setup_messages();
    make_people_file("P.DAT", 10);
    int a = open_area("P.DAT");
    std::string want = listing(a);
    add_orphans(a, c.orphans);
    fix_menu_check_and_correct();
    EXPECT_TRUE(said(c.said)) << c.orphans << "\n" << history();
    EXPECT_EQ(listing(a), want);
    close(a);
  }
}

TEST_F(GcTest, TextChainWithACycleIsCutWhereTheCycleCloses) {
  make_people_file("P.DAT", 10);
  int a = open_area("P.DAT");
  std::string want = listing(a);
  RecordRef rec = record_number(a, 5);
  ASSERT_EQ(err_catch([&] {
    int length = 0;
    RecordRef last = db_get32(db_rec_locate(rec, false, false, &length) + 8);
    RecordRef first = db_get32(db_rec_locate(last, false, false, &length) + 2);
    db_put32(db_rec_locate(first, false, true, &length) + 2, last);  // the first line links back
  }), 0);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("??? Испорчено текстовое (или рисунковое) значение поля : ")) << history();
  EXPECT_EQ(listing(a), want);
}

TEST_F(GcTest, BadStringValueIsCutOffItsField) {
  make_people_file("P.DAT", 10);
  int a = open_area("P.DAT");
  RecordRef rec = record_number(a, 4);
  ASSERT_EQ(err_catch([&] {
    int length = 0;
    RecordRef name = db_get32(db_rec_locate(rec, false, false, &length) + 4);
    db_rec_locate(name, false, true, &length)[0] = DB_KIND_LINE;
  }), 0);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("??? Испорчено строковое значение поля : ")) << history();
  std::string got = listing(a);
  EXPECT_NE(got.find("\n4 \n"), std::string::npos) << got;
  EXPECT_EQ(got.find("Имя4"), std::string::npos);
}

// A record of the wrong kind in a subset leaves that subset only; the sets it belongs to keep
// it.
TEST_F(GcTest, WrongMemberLeavesThatSetOnly) {
  open_people_file(12);
  ASSERT_EQ(err_catch([&] {
    SetDescriptor d;
    db_set_read(p.subset, &d);
    int length = 0;
    RecordRef name = db_get32(db_rec_locate(record_number(a, 2), false, false, &length) + 4);
    uint8_t key[2] = {0x80, 0x01}, data[4];  // a key of the subset's kind, a string's reference
    db_put32(data, name);
    IndexCursor at{};
    db_ndx_insert(true, d.members, key, data, &at, sizeof data);
  }), 0);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("??? Испорчено тело записи базы данных :")) << history();
  EXPECT_EQ(listing(a), want);
}

TEST_F(GcTest, MainSetWithBrokenFieldCatalogueKeepsItsEntryAndNothingIsSwept) {
  make_people_file("P.DAT", 10);
  int a = open_area("P.DAT");
  People p = open_people(a);
  add_orphans(a, 3);
  ASSERT_EQ(err_catch([&] {
    int length = 0;
    db_rec_locate(p.fields, false, true, &length)[0] = 0;  // the catalogue's root lost its flag
  }), 0);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("??? Испорчен каталог полей главного множества <0 ")) << history();
  EXPECT_TRUE(said("??? При разметке обнаружены ошибки (")) << history();
  EXPECT_FALSE(said("Уничтож")) << history();
  // Every entry is still in the set catalogue; nothing carries a mark.
  int entries = 0, marked = 0;
  ASSERT_EQ(err_catch([&] {
    uint8_t key[DB_BLOCK_SIZE], data[4];
    IndexCursor c{};
    for (int ok = db_ndx_search(NDX_SEEK_FIRST, db_area_get_root(a, 0), key, sizeof key, data, &c, 4); ok;
         ok = db_ndx_next(&c, key, sizeof key, data, 4))
      entries++;
    for (RecordRef r = area_next_link(a, 0); r; r = area_next_link(a, r)) {
      int length = 0;
      marked += (db_rec_locate(r, false, false, &length)[0] & 0x80) != 0;
    }
  }), 0);
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(member_refs(p.main).size(), 10u);
}

// The set catalogue's root without its flag: opening reports it and changes nothing; the
// correction run builds the catalogue anew from the descriptors and stops before the sweep;
// the next run sweeps the old nodes.
TEST_F(GcTest, SetCatalogueRootWithoutFlagIsRebuiltFromTheDescriptors) {
  make_people_file("P.DAT", 20);
  int a = open_area("P.DAT");
  std::string want = listing(a);
  ASSERT_EQ(err_catch([&] {
    int length = 0;
    db_rec_locate(db_area_get_root(a, 0), false, true, &length)[0] = NDX_FLAG_LEAF;
  }), 0);
  close(a);
  std::vector<uint8_t> damaged = file_bytes("P.DAT");
  fix_copy_reset();  // the repair starts a run of its own: its copy holds the damaged file
  keys("P.DAT{ENTER}");
  fix_menu_open_area();
  EXPECT_TRUE(said("    Проверяются каталоги области ... испорчен каталог множеств")) << history();
  a = 0;
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Каталог множеств области 0 построен заново по найденным дескрипторам: 3")) << history();
  EXPECT_TRUE(said("??? Каталоги восстановлены; сборка мусора в этот раз не выполняется.")) << history();
  EXPECT_FALSE(said("Уничтож")) << history();
  EXPECT_EQ(listing(a), want);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Уничтожено 1 звено")) << history();
  EXPECT_EQ(listing(a), want);
  close(a);
  // The copy kept before the first write is the damaged file as it was.
  EXPECT_EQ(file_bytes("P.DAT.BAK"), damaged);
}

TEST_F(GcTest, BrokenNameCatalogueIsReplacedAndTheMainSetNamedAgain) {
  make_people_file("P.DAT", 8);
  int a = open_area("P.DAT");
  People p = open_people(a);
  std::string main = listing(a).substr(0, listing(a).find("ПО_ИМЕНИ"));
  ASSERT_EQ(err_catch([&] {
    int length = 0;
    db_rec_locate(db_area_get_name_root(a), false, true, &length)[0] = 0x40;
  }), 0);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Каталог имен области 0 заменен пустым: имена множеств утрачены")) << history();
  // The next run asks for the main set's name: a name already given is refused once.
  keys("ЛЮДИ{ENTER}ЛЮДИ{ENTER}");
  std::vector<PfScriptItem> none;
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Главное можество не зарегистрировано в каталоге имен")) << history();
  EXPECT_EQ(find_set(a, "ЛЮДИ"_cp), p.main);
  EXPECT_EQ(area_fixture::list_set(p.main, "ЛЮДИ"), main);
}

// More sets of one verdict than the old lists held: every one is handled.
TEST_F(GcTest, ManySetsWithBrokenIndexes) {
  make_people_file("P.DAT", 6);
  int a = open_area("P.DAT");
  People p = open_people(a);
  std::vector<RecordRef> subsets;
  ASSERT_EQ(err_catch([&] {
    OrderField by_number = order_on(p.fields, "НОМЕР"_cp, true);
    for (int i = 0; i < 130; i++) {
      RecordRef s = db_set_create_subset(p.main, a, 1, &by_number);
      int length = 0;
      db_put32(db_rec_locate(s, false, true, &length) + 2, 0);  // no member index
      subsets.push_back(s);
    }
  }), 0);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("    Обнаружено 130 испорченных индексов множеств")) << history();
  EXPECT_TRUE(said("    Восстанавливается 130-й плохой индекс множества ...")) << history();
  for (RecordRef s : subsets) EXPECT_TRUE(member_refs(s).empty());
  EXPECT_EQ(member_refs(p.main).size(), 6u);
}

// Leaves linked in a circle, each pointing back at its neighbour: the walk of the members is
// bounded by the entries its leaves hold, and the index counts as broken.
TEST_F(GcTest, LeafChainInACircleIsABrokenIndex) {
  open_people_file(400);
  ASSERT_EQ(err_catch([&] {
    SetDescriptor d;
    db_set_read(p.main, &d);
    uint8_t key[DB_BLOCK_SIZE], data[4];
    IndexCursor first{}, last{};
    ASSERT_EQ(db_ndx_search(NDX_SEEK_FIRST, d.members, key, sizeof key, data, &first, 4), 1);
    db_ndx_search(NDX_SEEK_END, d.members, key, sizeof key, data, &last, 4);
    ASSERT_NE(first.node, last.node);
    int length = 0;
    db_put32(db_rec_locate(first.node, false, true, &length) + NDX_OFF_PREV, last.node);
    db_put32(db_rec_locate(last.node, false, true, &length) + NDX_OFF_NEXT, first.node);
  }), 0);
  fix_menu_check_and_correct();
  EXPECT_TRUE(said("??? Испорчен индекс множества :  множество  <0 1 5>")) << history();
  EXPECT_TRUE(said("    Восстанавливается 1-й плохой индекс множества ...")) << history();
  EXPECT_EQ(listing(a), want);
}

// A leaf split as the engine splits one (its first entries in a new node before it, the level's
// links mended), with the parent still without the new node: the file of a run killed after
// writing both leaves and before writing their parent. The chain looks sound, but a walk from
// the first entry misses the new node when it comes first; the index counts as broken and is
// refilled, and no member is lost.
TEST_F(GcTest, SplitLeafItsParentDoesNotHoldIsABrokenIndex) {
  struct Case {
    bool ordering;  // the ordering ПО_ИМЕНИ, or the main set
    bool first;     // its first leaf, or its last
    const char* said;
  };
  const Case cases[] = {
      {true, true, "??? Испорчен индекс множества :  множество  <0 1 6>"},
      {false, false, "??? Испорчен индекс множества :  множество  <0 1 5>"},
  };
  for (const Case& c : cases) {
    open_people_file(400);
    ASSERT_EQ(err_catch([&] {
      SetDescriptor d;
      db_set_read(c.ordering ? p.by_name : p.main, &d);
      uint8_t key[DB_BLOCK_SIZE], data[4];
      IndexCursor at{};
      // The cursor of the end stands past the last entry, on the last leaf.
      db_ndx_search(c.first ? NDX_SEEK_FIRST : NDX_SEEK_END, d.members, key, sizeof key, data, &at, 4);
      int length = 0;
      const uint8_t* root = db_rec_locate(d.members, false, false, &length);
      int key_type = static_cast<int8_t>(root[NDX_OFF_KEY_TYPE]), data_len = root[NDX_OFF_DATA_LEN];
      uint8_t old[DB_BLOCK_SIZE];
      std::memcpy(old, db_rec_locate(at.node, false, false, &length), static_cast<size_t>(length));
      BTreeNode n;
      db_ndx_node_decode(old, &n);
      ASSERT_TRUE(n.parent != 0 && n.count >= 2);
      int half = n.count / 2;
      int cut = db_ndx_entry_offset(old, length, key_type, data_len, half);
      int end = db_ndx_entry_offset(old, length, key_type, data_len, n.count);
      uint8_t* l = nullptr;
      int rounded = 0;
      RecordRef lref = db_rec_alloc(a, length, false, &l, &rounded);
      std::memcpy(l, old, static_cast<size_t>(length));
      l[NDX_OFF_COUNT] = static_cast<uint8_t>(half);
      db_put32(l + NDX_OFF_NEXT, at.node);
      if (n.prev) db_put32(db_rec_locate(n.prev, false, true, &rounded) + NDX_OFF_NEXT, lref);
      uint8_t* m = db_rec_locate(at.node, false, true, &rounded);
      std::memmove(m + NDX_HEADER_SIZE, old + cut, static_cast<size_t>(end - cut));
      m[NDX_OFF_COUNT] = static_cast<uint8_t>(n.count - half);
      db_put32(m + NDX_OFF_PREV, lref);
    }), 0);
    if (c.first) {
      EXPECT_NE(listing(a), want) << "the walk reached the new node";
    }
    fix_menu_check_and_correct();
    EXPECT_TRUE(said(c.said)) << history();
    EXPECT_TRUE(said("    Восстанавливается 1-й плохой индекс множества ...")) << history();
    EXPECT_EQ(listing(a), want);
    close(a);
  }
}
