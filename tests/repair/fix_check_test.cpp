// The structural checks: what opening an area reports (and leaves alone), the check-only run
// with its set descriptions and the naming of unnamed main sets, and the tree checks.
#include "repair/fix_check.h"
#include "tests/repair/repair_test.h"

using namespace area_fixture;

class CheckTest : public RepairTest {
 protected:
  void open_by_menu(const char* name) {
    std::string script = std::string(name) + "{ENTER}";
    keys(script.c_str());
    fix_menu_open_area();
  }
  void damage(const char* name, void (*how)(int area)) {
    uint8_t a = db_area_open(u(name), u(""), PF_O_RDWR);
    ASSERT_LT(a, 20);
    ASSERT_EQ(err_catch([&] {
      how(a);
      db_area_close(a);
    }), 0);
  }
};

TEST_F(CheckTest, OpeningASoundAreaReportsItsCatalogues) {
  make_people_file("P.DAT", 5);
  open_by_menu("P.DAT");
  EXPECT_EQ(history(),
            "*** Открытие области\n"
            "    Область \"P.DAT\" открыта. Ее код = 0\n"
            "    Проверяются каталоги области ... все нормально\n"
            "    Проверяется соответствие каталогов имен и множеств ... все нормально\n");
}

// Opening checks and reports; it replaces no catalogue and removes no name.
TEST_F(CheckTest, OpeningReportsBrokenCataloguesAndStaleNamesWithoutChangingTheFile) {
  make_people_file("P.DAT", 5);
  damage("P.DAT", [](int a) {
    int length = 0;
    db_rec_locate(db_area_get_root(a, 0), false, true, &length)[0] = NDX_FLAG_LEAF;
  });
  std::vector<uint8_t> before = file_bytes("P.DAT");
  open_by_menu("P.DAT");
  EXPECT_TRUE(said("    Проверяются каталоги области ... испорчен каталог множеств")) << history();
  ASSERT_EQ(err_catch([] { db_close_all(); db_area_set_max(20); }), 0);
  EXPECT_EQ(file_bytes("P.DAT"), before);

  make_people_file("N.DAT", 5);
  damage("N.DAT", [](int a) { name_set(a, "ПРИЗРАК"_cp, db_ref_make(7, static_cast<uint8_t>(a), 9)); });
  before = file_bytes("N.DAT");
  open_by_menu("N.DAT");
  EXPECT_TRUE(said("??? В каталоге имен есть незарегистрированное множество ПРИЗРАК")) << history();
  ASSERT_EQ(err_catch([] { db_close_all(); }), 0);
  EXPECT_EQ(file_bytes("N.DAT"), before);
}

TEST_F(CheckTest, OpenFailures) {
  make_people_file("P.DAT", 2);
  open_by_menu("NOSUCH.DAT");
  EXPECT_TRUE(said("??? Невозможно открыть область NOSUCH.DAT")) << history();
  // An area another process holds (deny-all) cannot be opened.
  int other = pf_open("P.DAT", PF_O_RDWR | PF_SHARE_DENY_ALL);
  ASSERT_GE(other, 0);
  open_by_menu("P.DAT");
  pf_close(other);
  EXPECT_TRUE(said("??? Невозможно открыть область P.DAT")) << history();
  // A file of the area kind 0.
  db_engine.before_write = nullptr;
  ASSERT_EQ(err_catch([] {
    db_area_create_file(5, u("K.DAT"), u(""));
    db_area_close(5);
  }), 0);
  open_by_menu("K.DAT");
  EXPECT_TRUE(said("??? Невозможно открыть область K.DAT")) << history();
  EXPECT_LT(db_engine.areas[5].handle, 0);
}

TEST_F(CheckTest, PasswordIsAskedHiddenAndCutToEightCharacters) {
  make_people_file("Q.DAT", 2, 0, "abcdefgh");
  keys("Q.DAT{ENTER}abcdefghXYZ{#SNAP}{ENTER}");
  fix_menu_open_area();
  EXPECT_TRUE(said("    Область \"Q.DAT\" открыта. Ее код = 0")) << history();
  ASSERT_EQ(err_catch([] { db_close_all(); db_area_set_max(20); }), 0);
  keys("Q.DAT{ENTER}wrong{ENTER}");
  fix_menu_open_area();
  EXPECT_TRUE(said("??? Задан неверный пароль области Q.DAT")) << history();
}

TEST_F(CheckTest, PasswordIsNotShownOnTheScreen) {
  make_people_file("Q.DAT", 2, 0, "abcdefgh");
  keys("Q.DAT{ENTER}abc{ENTER}");
  fix_menu_open_area();
  // The prompt window's answer row as the password left it.
  std::string row = dump_row(8);
  EXPECT_EQ(row.find("abc"), std::string::npos) << row;
  EXPECT_NE(row.find("***"), std::string::npos) << row;
}

TEST_F(CheckTest, StructuralCheckDescribesEverySet) {
  make_people_file("P.DAT", 5);
  int a = open_area("P.DAT");
  (void)a;
  fix_menu_structural_check();
  std::string h = history();
  // The set catalogue is walked from its last entry: the ordering, the subset, the main set.
  EXPECT_EQ(h.find("*** Cтруктурная проверка базы\n"
                   "    Проверяются множества из области с кодом 0...\n"
                   " -> Порядок с 3 полями,  ключ  <0 1 6>\n"), 0u) << h;
  EXPECT_NE(h.find(" -> Подмножество с 3 полями,  ключ  <0 1 7>\n"
                   "    Упорядочено по слиянию 1 поля,\n"
                   "    Зарегистрировано с именем \"ВЫБОРКА\"\n"
                   "    Главное множество имеет имя \"ЛЮДИ\"\n"
                   "    Сортирующие поля :\n"
                   "       \"НОМЕР\" по возрастанию\n"
                   "    Множество имеет корректную структуру\n"),
            std::string::npos)
      << h;
  EXPECT_NE(h.find(" -> Главное множество с 3 полями,  ключ  <0 1 5>\n"
                   "    Упорядочено по слиянию 1 поля,\n"
                   "    Зарегистрировано с именем \"ЛЮДИ\"\n"
                   "    ПОЛЕ                 НАЗВАНИЕ            ТИП      ДЛИНА\n"
                   "      1                       НОМЕР           ЦЕЛОЕ    2 байт\n"
                   "      2                         ИМЯ       СТРОКОВОЕ    4 байт\n"
                   "      3                       ТЕКСТ           ТЕКСТ    4 байт\n"),
            std::string::npos)
      << h;
  EXPECT_FALSE(said("???")) << h;
}

// Trees that deletions have merged, across parents too, are sound: their levels' chains still
// run through the nodes the parents hold.
TEST_F(CheckTest, TreesMergedByDeletionsAreSound) {
  const int n = 3000;
  make_people_file("P.DAT", n);
  int a = open_area("P.DAT");
  People p = open_people(a);
  std::vector<RecordRef> refs = member_refs(p.main);
  ASSERT_EQ(refs.size(), static_cast<size_t>(n));
  std::vector<int> gone;
  for (int i = 1; i <= n; i++)
    if (i % 5 != 0 || (i > 600 && i < 1800)) gone.push_back(i);
  ASSERT_EQ(err_catch([&] {
    SetCursor c{};
    db_setcur_init(p.main, &c);
    for (int i : gone) db_rec_delete_member(&c, refs[static_cast<size_t>(i - 1)]);
  }), 0);
  fix_menu_structural_check();
  EXPECT_FALSE(said("???")) << history();
  EXPECT_EQ(listing(a), listing_of("E.DAT", n, gone));
}

TEST_F(CheckTest, UnnamedMainSetIsNamedAndADuplicateRefused) {
  make_people_file("P.DAT", 3);
  int a = open_area("P.DAT");
  People p = open_people(a);
  ASSERT_EQ(err_catch([&] { db_set_remove_name(p.main); }), 0);
  // Each of the three sets asks for its main set's name until one is given: the first answer
  // is a name that is taken.
  keys("ВЫБОРКА{ENTER}ГЛАВНОЕ{ENTER}");
  fix_menu_structural_check();
  EXPECT_TRUE(said("    Главное можество не зарегистрировано в каталоге имен")) << history();
  EXPECT_TRUE(said("??? Имя \"ВЫБОРКА\" в каталоге уже есть")) << history();
  EXPECT_EQ(find_set(a, "ГЛАВНОЕ"_cp), p.main);
  EXPECT_TRUE(said("    Главное множество имеет имя \"ГЛАВНОЕ\"")) << history();
}

TEST_F(CheckTest, SetWithoutMemberIndexIsABadIndex) {
  make_people_file("P.DAT", 3);
  int a = open_area("P.DAT");
  People p = open_people(a);
  ASSERT_EQ(err_catch([&] {
    int length = 0;
    db_put32(db_rec_locate(p.subset, false, true, &length) + 2, 0);
  }), 0);
  fix_menu_structural_check();
  EXPECT_TRUE(said("??? Испорчен индекс множества :  множество  <0 1 7> индекс  <0 0 0>")) << history();
  EXPECT_TRUE(said("??? Плохой индекс множества")) << history();
  EXPECT_TRUE(said("    Обнаружено 1 испорченных индексов множеств")) << history();
  EXPECT_EQ(fix_check.bad_index.count, 1);
  EXPECT_EQ(fix_check.sound.count, 2);
}

// Tree checks: each fault its code, a node marked only once it passed.
TEST_F(CheckTest, BTreeNodeFaults) {
  make_people_file("P.DAT", 3);
  int a = open_area("P.DAT");
  RecordRef root = 0;
  ASSERT_EQ(err_catch([&] { root = db_area_get_root(a, 0); }), 0);
  struct Case {
    int offset;
    uint8_t value;
    ErrorCode code;
  };
  const Case cases[] = {
      {0, NDX_FLAG_LEAF, FIX_ERR_NODE_HEADER},  // a root without its flag
      {6, 0x01, FIX_ERR_NODE_HEADER},           // a root with a neighbour
      {1, 200, FIX_ERR_NODE_HEADER},            // more entries than the node holds
  };
  for (const Case& c : cases) {
    uint8_t saved = 0;
    ASSERT_EQ(err_catch([&] {
      int length = 0;
      uint8_t* p = db_rec_locate(root, false, true, &length);
      saved = p[c.offset];
      p[c.offset] = c.value;
    }), 0);
    long n = 0;
    EXPECT_EQ(err_catch([&] { fix_check_btree_node(root, 0, true, &n); }), c.code) << c.offset;
    int length = 0;
    uint8_t* p = nullptr;
    ASSERT_EQ(err_catch([&] { p = db_rec_locate(root, false, true, &length); }), 0);
    EXPECT_EQ(p[0] & 0x80, 0) << "marked though it failed";
    p[c.offset] = saved;
  }
  EXPECT_EQ(err_catch([&] { fix_check_btree_node(db_ref_make(3, static_cast<uint8_t>(a), 99), 0, false, nullptr); }),
            FIX_ERR_NO_NODE);
}

TEST_F(CheckTest, UtilityUpperCaseIsTheEngineCollation) {
  for (int c = 0; c < 256; c++) {
    int want = c;
    if (c >= 'a' && c <= 'z') want = c - 32;
    if (c >= 0xA0 && c <= 0xAF) want = c - 0x20;
    if (c >= 0xE0 && c <= 0xEF) want = c - 0x50;
    if (c == 0xF1) want = 0xF0;
    EXPECT_EQ(dbcom_upcase_char(static_cast<uint8_t>(c)), want) << c;
  }
  // "ё" in a name sorts as "Ё".
  EXPECT_EQ(db_collate_compare("ёж"_cp, "ЁЖ"_cp, 2), 0);
}

// The file to repair is the one named, relative to the current directory, and keeps its
// spelling; one that only the search path would find is not opened.
TEST_F(CheckTest, AreaIsTheFileNamedNeverOneAlongThePath) {
  ASSERT_EQ(pf_make_dir("LIB"), 0);
  make_people_file("LIB\\Far.dat", 2);
  pf_setting_override("VOR_PATH", "C:\\LIB");
  open_by_menu("Far.dat");
  EXPECT_TRUE(said("??? Невозможно открыть область Far.dat")) << history();
  make_people_file("Near.Dat", 2);
  open_by_menu("Near.Dat");
  EXPECT_TRUE(said("    Область \"Near.Dat\" открыта. Ее код = 0")) << history();
  ASSERT_TRUE(fix_backup_area(0));
  EXPECT_FALSE(file_bytes("Near.Dat.BAK").empty());
}
