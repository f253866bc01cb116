// The record operations from formula text: walks with search lists both ways, finds by
// reference, order key and field, fields and keys, and records moved between sets and table
// rows and set frames, checked through the engine; random work against a model.
#include <algorithm>
#include <random>

#include "dbops_fixture.h"
#include "ops/vo_tbl.h"

namespace dbops_test {
namespace {

class DbRecords : public DbOps {
 protected:
  FrameRecord* tab = nullptr;
  TableHeader* t = nullptr;
  RecordRef main = 0;

  void SetUp() override {
    DbOps::SetUp();
    vo_tbl_init();
    tab = root->content.child = make_frame(root, VT_RANGE, "Т");
    t = tab->content.table;
  }
  // ЛЮДИ with n people numbered 1..n, codes 10, -20, 30, -40, ... and surnames Ч1 .. Чn.
  void people(int n) {
    open_base();
    new_area(0, "rec.dat");
    main = people_type(0);
    for (int i = 1; i <= n; i++) {
      std::string surname = "Ч" + std::to_string(i);
      Person p{i, surname.c_str(), {}, 1.5 * i, (i % 2 ? 10 : -10) * i, "И", 100L * i};
      add_person(main, p);
    }
  }
  // A line run with the table in scope, and one with a cursor on ЛЮДИ in Пер(1).
  Outcome in_table(const std::string& text) {
    frame_set_scope(tab);
    Outcome o = call_test::eval_line(text, tab);
    frame_set_scope(root);
    return o;
  }
  Outcome blk(const std::string& body) {
    return in_table("Блок(1, Присв(1, ВзятьМнож(0, \"ЛЮДИ\")); " + body + ")");
  }
  struct Line {
    std::string text;
    Outcome want;
  };
  void check_blk(std::initializer_list<Line> rows) {
    for (const Line& r : rows) EXPECT_EQ(r.want, blk(r.text)) << r.text;
  }
  TableCell* cell(int16_t row, int16_t col) {
    tbl_ensure_cell(t, row, col);
    return tbl_cell_at(t, row, col);
  }
  void put(int16_t row, int16_t col, const std::string& s) {
    TableCell* c = cell(row, col);
    tbl_cell_clear_value(c);
    c->value.string = util_str_dup(cu(cp(s)));
    tbl_cell_set_kind(*c, VT_STRING);
  }
  void put(int16_t row, int16_t col, double x) {
    TableCell* c = cell(row, col);
    tbl_cell_clear_value(c);
    c->value.number = x;
    tbl_cell_set_kind(*c, VT_NUMBER);
  }
  // "N:5", "S:x", "E", "K" (a key cell), "T:first line", "none" (not stored).
  std::string held(int16_t row, int16_t col) {
    const TableCell* c = tbl_cell_at(t, row, col);
    if (!c) return "none";
    char num[NUM_TEXT_MAX];
    switch (tbl_cell_kind(*c)) {
      case VT_ERROR: return c->formula ? "?" : "K";
      case VT_EMPTY: return "E";
      case VT_NUMBER: num_format15(c->value.number, num); return std::string("N:") + num;
      case VT_STRING: return "S:" + utf(c->value.string);
      case VT_TEXT: case VT_PICTURE: {
        Lines l = lines(c->value.text);
        return std::string(tbl_cell_kind(*c) == VT_TEXT ? "T:" : "P:") + (l.empty() ? "" : l[0]);
      }
      default: return "kind " + std::to_string(tbl_cell_kind(*c));
    }
  }
  std::string row_of(int16_t row, int16_t cols) {
    std::string out;
    for (int16_t c = 0; c < cols; c++) out += (c ? " " : "") + held(row, c);
    return out;
  }
  // The engine's view: the main set's members in order, as "number surname code".
  std::vector<std::string> members() {
    std::vector<std::string> out;
    EXPECT_EQ(0, err_catch([&] {
      SetCursor* c = db_setcur_new(main);
      uint8_t body[DB_BLOCK_SIZE];
      for (bool on = db_setcur_read_body(c, body); on;
           on = db_setcur_next_match(c, 0, nullptr, nullptr, nullptr) && db_setcur_read_body(c, body)) {
        uint32_t b = db_binding_make(0, DB_FT_STRING, 2);
        StackSlot s{};
        db_field_to_slot(b, body, PEOPLE_BODY, &s);
        out.push_back(std::to_string(static_cast<int16_t>(db_get16(body))) + " " + utf(slot_string(s)) +
                      " " + std::to_string(static_cast<int8_t>(body[18])));
        value_release(&s);
      }
      db_setcur_free(c);
    }));
    return out;
  }
  // The reference of member k (from 1) of the main set.
  RecordRef ref_of(int k) {
    RecordRef r = 0;
    EXPECT_EQ(0, err_catch([&] {
      SetCursor* c = db_setcur_new(main);
      for (int i = 1; i < k; i++) db_setcur_next_match(c, 0, nullptr, nullptr, nullptr);
      r = db_setcur_current(c);
      db_setcur_free(c);
    }));
    return r;
  }
  void cell_clear(int16_t row) {
    for (int16_t c = 0; c < t->cols; c++)
      if (TableCell* x = tbl_cell_at(t, row, c)) {
        tbl_cell_clear_value(x);
        tbl_cell_set_kind(*x, VT_EMPTY);
      }
  }
  void check_all_in_table(std::initializer_list<Row> rows) {
    for (const Row& r : rows) EXPECT_EQ(r.want, in_table(r.text)) << r.text;
  }
  static std::string num(RecordRef r) { return std::to_string(static_cast<int32_t>(r)); }
  // The header row 0: the key column, НОМЕР, КОД, ФАМИЛИЯ, ЗАМЕТКИ.
  void header() {
    put(0, 0, "*");
    put(0, 1, "НОМЕР");
    put(0, 2, "КОД");
    put(0, 3, "ФАМИЛИЯ");
    put(0, 4, "ЗАМЕТКИ");
  }
};

TEST_F(DbRecords, WalksBothWays) {
  people(5);
  check_blk({
      {"НайтиСлед(Пер(1)); Поле(Пер(1), \"НОМЕР\")", ok("N:2")},
      // Walk count 0: the current member when it matches, else the next that does.
      {"НайтиСлед(Пер(1), 0); Поле(Пер(1), \"НОМЕР\")", ok("N:1")},
      {"НайтиСлед(Пер(1), \"КОД\", 25, 35, 0); Поле(Пер(1), \"НОМЕР\")", ok("N:3")},
      {"НайтиСлед(Пер(1), 5)", in(4)},
      {"НайтиСлед(Пер(1), 5); НайтиСлед(Пер(1))", in(0)},
      {"НайтиСлед(Пер(1), 2); НайтиСлед(Пер(1), 0)", in(1)},
      // Past the last member: no step forward; one back reaches the last.
      {"НайтиКонец(Пер(1)); НайтиСлед(Пер(1))", in(0)},
      {"НайтиКонец(Пер(1)); НайтиПред(Пер(1))", in(1)},
      {"НайтиКонец(Пер(1)); НайтиПред(Пер(1)); Поле(Пер(1), \"НОМЕР\")", ok("N:5")},
      {"НайтиКонец(Пер(1)); НайтиПред(Пер(1), 9)", in(5)},
      {"НайтиПред(Пер(1))", in(0)},
      {"НайтиПред(Пер(1)); Поле(Пер(1), \"НОМЕР\")", ok("N:1")},
      {"НайтиКонец(Пер(1)); НайтиНачало(Пер(1)); Поле(Пер(1), \"НОМЕР\")", ok("N:1")},
      // Search lists: codes 10, -20, 30, -40, 50.
      {"НайтиСлед(Пер(1), \"КОД\", 0, 100, 9)", in(2)},
      {"НайтиСлед(Пер(1), \"КОД\", Ничего(), 0, 9)", in(2)},
      {"НайтиСлед(Пер(1), \"КОД\", 0, Ничего(), \"НОМЕР\", 4, 9, 9)", in(1)},
      {"НайтиСлед(Пер(1), \"\", 0, 0, 9)", in(4)},
      // A low value above the field's range matches nothing; a high one leaves the end open.
      {"НайтиСлед(Пер(1), \"КОД\", 200, Ничего(), 9)", in(0)},
      {"НайтиСлед(Пер(1), \"КОД\", -200, 200, 9)", in(4)},
      {"НайтиСлед(Пер(1), \"ФАМИЛИЯ\", \"ч3\", \"Ч4\", 9)", in(2)},
      {"НайтиКонец(Пер(1)); НайтиПред(Пер(1), \"КОД\", Ничего(), -1, 9)", in(2)},
      {"НайтиКонец(Пер(1)); НайтиПред(Пер(1), \"КОД\", 60, Ничего()); Поле(Пер(1), \"НОМЕР\")", ok("N:0")},
      {"НайтиСлед(Пер(1), \"ВЕС\", 3, 6, 9)", in(3)},
      // Two left-over arguments are passed over.
      {"НайтиСлед(Пер(1), 1, 2)", in(1)},
  });
  std::string eleven;
  for (int i = 0; i < 11; i++) eleven += ", \"КОД\", 0, 1";
  check_blk({
      {"НайтиСлед(5)", fails(49411)},
      {"НайтиСлед(Пер(1)" + eleven + ")", fails(49510)},
      {"НайтиСлед(Пер(1), Пер(1), 0, 1)", fails(49611)},
      {"НайтиСлед(Пер(1), \"НЕТ\", 0, 1)", fails(49712)},
      {"НайтиСлед(Пер(1), \"а\")", fails(49811)},
      {"НайтиСлед(Пер(1), -1)", fails(49912)},
      {"НайтиСлед(Пер(1), \"КОД\", \"а\", 1)", fails(49112)},
      {"НайтиСлед(Пер(1), \"ФАМИЛИЯ\", Пер(1), 1)", fails(49312)},
      {"НайтиНачало(Пер(1), 1)", fails(18310)},
  });
}

TEST_F(DbRecords, FindsByReferenceKeyAndField) {
  people(3);
  RecordRef second = ref_of(2);
  check_blk({
      {"Найти(Пер(1), " + num(second) + "); Поле(Пер(1), \"ФАМИЛИЯ\")", ok(s("Ч2"))},
      {"Найти(Пер(1), " + num(second) + ")", in(1)},
      {"Найти(Пер(1), 0)", in(0)},
      {"Найти(Пер(1), 12345)", in(0)},
      {"Найти(Пер(1), 1, 3); Поле(Пер(1), \"ФАМИЛИЯ\")", ok(s("Ч3"))},
      {"Найти(Пер(1), 1, 7)", in(0)},
      {"Найти(Пер(1), 1, Ничего())", in(0)},
      {"Найти(Пер(1), \"КОД\", -20, 0); Поле(Пер(1), \"НОМЕР\")", ok("N:2")},
      {"Найти(Пер(1), \"ФАМИЛИЯ\", \"ч3\", 1); Поле(Пер(1), \"НОМЕР\")", ok("N:3")},
      {"Найти(Пер(1), \"ФАМИЛИЯ\", \"Ч9\", 1)", in(0)},
      {"Найти(Пер(1), \"а\")", fails(50012)},
      {"Найти(Пер(1), 2, 1)", fails(50190)},
      {"Найти(Пер(1), 0, 1)", fails(50190)},
      {"Найти(Пер(1), \"НЕТ\", 1, 0)", fails(50212)},
      {"Найти(Пер(1), \"ЗАМЕТКИ\", 1, 0)", fails(50312)},
      {"НайтиКонец(Пер(1)); Уключ(Пер(1))", ok("N:0")},
      {"Уключ(Пер(1))", ok("N:" + num(ref_of(1)))},
  });
  // A record of another type is no member; nor is a string record of this one.
  new_area(1, "other.dat");
  RecordRef other = add_person(people_type(1, "ДРУГИЕ"), ivanov());
  EXPECT_EQ(in(0), blk("Найти(Пер(1), " + num(other) + ")"));
  EXPECT_EQ(in(0), blk("Найти(Пер(1), " + num(string_record(0, "x")) + ")"));
}

TEST_F(DbRecords, FieldsAndKeys) {
  people(2);
  check_blk({
      {"Поле(Пер(1), \"НОМЕР\")", ok("N:1")},
      {"Поле(Пер(1), \"ФАМИЛИЯ\")", ok(s("Ч1"))},
      {"Поле(Пер(1), \"ВЕС\")", ok("N:1.5")},
      {"Поле(Пер(1), \"КОД\")", ok("N:10")},
      {"Поле(Пер(1), \"ИНДЕКС\")", ok(s("И"))},
      {"Поле(Пер(1), \"СЧЕТ\")", ok("N:100")},
      {"Поле(Пер(1), \"ЗАМЕТКИ\")", ok("T")},
      {"Поле(Пер(1), \"СХЕМА\")", ok("type 5")},
      {"НайтиСлед(Пер(1)); Поле(Пер(1), \"КОД\")", ok("N:-20")},
      // Without a current member numbers read 0 and strings empty.
      {"НайтиКонец(Пер(1)); Поле(Пер(1), \"НОМЕР\")", ok("N:0")},
      {"НайтиКонец(Пер(1)); Поле(Пер(1), \"ФАМИЛИЯ\")", ok(s(""))},
      {"Поле(Пер(1), \"НЕТ\")", fails(51812)},
      // A compound key gives no key value.
      {"Ключ(Пер(1))", ok(s(""))},
  });
  // Separately indexed keys: a small integer signed, a string upper-cased.
  auto key_walk = [&](const std::string& order) {
    return in_table("Блок(2, Присв(1, " + order + "); Присв(2, \"\"); Повтор(ВзятьЗапись(Пер(1)),"
                    " Присв(2, Пер(2) && Ключ(Пер(1)) && \" \"); НайтиСлед(Пер(1))); Пер(2))");
  };
  // The small integers' keys sort as unsigned bytes, and read back signed.
  EXPECT_EQ(ok(s("10 -20 ")), key_walk("ВзятьПорядок(0, ВзятьМнож(0, \"ЛЮДИ\"), 2, \"КОД\", 1)"));
  EXPECT_EQ(ok(s("Ч1 Ч2 ")), key_walk("ВзятьПорядок(0, ВзятьМнож(0, \"ЛЮДИ\"), 2, \"ФАМИЛИЯ\", 1)"));
}

// ВзятьЗапись into a ten-row range from four matching members: four rows filled with their
// key cells, the other rows of the table emptied, the cursor after the fourth.
TEST_F(DbRecords, RowsFilledFromASet) {
  people(6);
  header();
  for (int16_t r = 2; r <= 8; r++) put(r, 2, "старое");
  put(9, 4, "старое");
  EXPECT_EQ(in(4), blk("ВзятьЗапись(Пер(1), А3:Д12, \"НОМЕР\", 2, 5)"));
  EXPECT_EQ("K N:2 N:-20 S:Ч2 T:", row_of(2, 5));
  EXPECT_EQ("K N:5 N:50 S:Ч5 T:", row_of(5, 5));
  // Rows without a member are emptied; a text field's cell becomes an empty text.
  EXPECT_EQ("E E E E T:", row_of(6, 5));
  EXPECT_EQ("E E E E T:", row_of(9, 5));
  EXPECT_EQ("none", held(10, 0));  // beyond the table: neither read nor grown
  EXPECT_EQ(num(ref_of(3)), [&] { return std::to_string(static_cast<int32_t>(cell(3, 0)->value.number)); }());
  EXPECT_EQ(FRAME_MODIFIED, tab->flags & FRAME_MODIFIED);
  // The cursor stands after the last member taken (past the end when rows were left over);
  // a key cell finds its record again.
  EXPECT_EQ(ok("N:6"), blk("ВзятьЗапись(Пер(1), А3:Д6, \"НОМЕР\", 2, 5); Поле(Пер(1), \"НОМЕР\")"));
  EXPECT_EQ(ok("N:0"), blk("ВзятьЗапись(Пер(1), А3:Д12, \"НОМЕР\", 2, 5); Уключ(Пер(1))"));
  EXPECT_EQ(ok(s("Ч4")), blk("Найти(Пер(1), А5); Поле(Пер(1), \"ФАМИЛИЯ\")"));
  EXPECT_EQ(in(0), blk("Найти(Пер(1), Б5)"));
  // A header of its own, the rows grown to hold what is taken; a walk count is not used.
  put(20, 0, "ФАМИЛИЯ");
  put(20, 1, "*");
  EXPECT_EQ(in(6), blk("ВзятьЗапись(Пер(1), А31:Б40, А21:Б21, 1)"));
  EXPECT_EQ("S:Ч1 K", row_of(30, 2));
  EXPECT_EQ("S:Ч6 K", row_of(35, 2));
  // The header is looked up on every call: a column renamed names its new field.
  put(20, 0, "КОД");
  EXPECT_EQ(in(6), blk("ВзятьЗапись(Пер(1), А31:Б40, А21:Б21)"));
  EXPECT_EQ("N:10 K", row_of(30, 2));
  EXPECT_EQ(in(1), blk("ВзятьЗапись(Пер(1))"));
  EXPECT_EQ(in(0), blk("НайтиКонец(Пер(1)); ВзятьЗапись(Пер(1))"));
  check_blk({
      {"ВзятьЗапись(Пер(1), А1:Д4)", fails(50412)},
      {"ВзятьЗапись(Пер(1), А3:Д4, Яч(998, 1))", fails(44112)},
      // A header inside the rows it names would be overwritten.
      {"ВзятьЗапись(Пер(1), А1:Д4, А2:Д2)", fails(DB_ERR_HEADER_INSIDE)},
      {"ВзятьЗапись(5, А3:Д4)", fails(49411)},
      {"ВзятьЗапись(Пер(1), А3:Д4, А1:Д1, \"НЕТ\", 1, 2)", fails(49712)},
  });
}

TEST_F(DbRecords, RecordsMadeChangedAndDeletedFromRows) {
  people(2);
  header();
  // Row 3 holds a record already; rows 4 and 5 are new, row 5 all empty.
  ASSERT_EQ(in(2), blk("ВзятьЗапись(Пер(1), А3:Д4)"));
  put(4, 1, 7);
  put(4, 2, -5);
  put(4, 3, "Новый");
  cell(5, 1);  // row 5 stored, all its cells empty
  int before = live_records(0);
  EXPECT_EQ(in(2), in_table("СоздатьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А3:Д6)"));
  EXPECT_EQ("K N:7 N:-5 S:Новый E", row_of(4, 5));
  EXPECT_EQ("K E E E E", row_of(5, 5));
  EXPECT_EQ((std::vector<std::string>{"-32768  -128", "1 Ч1 10", "2 Ч2 -20", "7 Новый -5"}), members())
      << "an empty row's integers are null: it sorts first";
  EXPECT_EQ(before + 3, live_records(0));  // two records and the string
  // Rows holding records are passed over before any cell is stored: no string is orphaned.
  EXPECT_EQ(in(0), in_table("СоздатьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А3:Д6)"));
  EXPECT_EQ(before + 3, live_records(0));
  // Changed from the rows: every row with a key cell.
  put(3, 3, "Второй");
  put(4, 2, 99);
  EXPECT_EQ(in(4), in_table("ИзменитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А3:Д6)"));
  EXPECT_EQ((std::vector<std::string>{"-32768  -128", "1 Ч1 10", "2 Второй -20", "7 Новый 99"}), members());
  EXPECT_EQ(before + 3, live_records(0));  // Ч2 freed, Второй made
  // A key cell naming a record of another type: refused before anything is read or written.
  new_area(1, "other.dat");
  RecordRef other = add_person(people_type(1, "ДРУГИЕ"), ivanov());
  cell(6, 0)->value.number = static_cast<int32_t>(other);
  tbl_cell_set_kind(*cell(6, 0), VT_ERROR);
  put(6, 3, "Чужой");
  EXPECT_EQ(fails(DB_ERR_NOT_OF_SET), in_table("ИзменитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А7:Д7, А1:Д1)"));
  EXPECT_EQ(before + 3, live_records(0));
  cell_clear(6);
  // Deleted through the rows: the key cells emptied, the other cells kept.
  EXPECT_EQ(in(2), in_table("УничтожитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А5:Д6, А1:Д1)"));
  EXPECT_EQ("E N:7 N:99 S:Новый E", row_of(4, 5));
  EXPECT_EQ((std::vector<std::string>{"1 Ч1 10", "2 Второй -20"}), members());
  EXPECT_EQ(in(1), blk("УничтожитьЗапись(Пер(1))"));
  EXPECT_EQ((std::vector<std::string>{"2 Второй -20"}), members());
  EXPECT_EQ(in(0), blk("НайтиКонец(Пер(1)); УничтожитьЗапись(Пер(1))"));
  // A row whose key names no member of the set: its key cell goes, nothing is deleted.
  EXPECT_EQ(in(0), in_table("УничтожитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А3:Д3)"));
  EXPECT_EQ("E N:1 N:10 S:Ч1 T:", row_of(2, 5));
  put(1, 0, "НОМЕР");  // a header row without a key column
  check_all_in_table({
      {"СоздатьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А1:Д2)", fails(50812)},
      {"ИзменитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А1:Д2)", fails(51012)},
      {"УничтожитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А1:Д2)", fails(51512)},
      {"ИзменитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А4:Д5, А2:Д2)", fails(51112)},
      {"УничтожитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А4:Д5, А2:Д2)", fails(51612)},
      {"СоздатьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А3:Д6, А3:Д3)", fails(DB_ERR_HEADER_INSIDE)},
      {"УничтожитьЗапись(5)", fails(18211)},
      {"УничтожитьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А3:Д6, А1:Д1, А1)", fails(18310)},
  });
}

// A record that cannot be made (its key does not fit an ordering) leaves none of the string
// and line records made for it.
TEST_F(DbRecords, FailedCreationLeavesNoStrings) {
  people(1);
  ASSERT_EQ(ok("type 9"), in_table("ВзятьПорядок(0, ВзятьМнож(0, \"ЛЮДИ\"), 2, \"ФАМИЛИЯ\", 1)"));
  header();
  put(2, 1, 5);
  put(2, 3, std::string(300, 'a'));
  int before = live_records(0);
  EXPECT_EQ(fails(41986), in_table("СоздатьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), А3:Д3)"));
  EXPECT_EQ(before, live_records(0));
  EXPECT_EQ("E N:5 E S:" + std::string(300, 'a') + " E", row_of(2, 5));
}

TEST_F(DbRecords, SetFramesTakeMakeAndChangeRecords) {
  people(2);
  ASSERT_EQ(ok("F:Карточка"), go("Присв(Карточка, ВзятьМнож(0, \"ЛЮДИ\")); Карточка"));
  auto in_card = [&](const std::string& text) {
    frame_set_scope(card);
    Outcome o = call_test::eval_line(text, card);
    frame_set_scope(root);
    return o;
  };
  EXPECT_EQ(in(1), in_card("ВзятьЗапись(Карточка, " + num(ref_of(2)) + ")"));
  EXPECT_EQ(ok(s("Ч2")), in_card("ФАМИЛИЯ && \"\""));
  EXPECT_EQ(ok("N:-20"), in_card("КОД + 0"));
  EXPECT_EQ(in(1), in_card("ВзятьЗапись(Карточка)"));
  EXPECT_EQ(ok(s("Ч1")), in_card("ФАМИЛИЯ && \"\""));
  // Only the frames changed since the fetch are written.
  EXPECT_EQ(in(1), in_card("Присв(ФАМИЛИЯ, \"Первый\"); ИзменитьЗапись(Карточка)"));
  EXPECT_EQ((std::vector<std::string>{"1 Первый 10", "2 Ч2 -20"}), members());
  EXPECT_EQ(in(1), in_card("Присв(КОД, 33); ИзменитьЗапись(Карточка, " + num(ref_of(2)) + ")"));
  EXPECT_EQ((std::vector<std::string>{"1 Первый 10", "2 Ч2 33"}), members());
  // A new record from the frame: every field frame written, the frame then shows the member
  // the cursor was left on, the new one.
  EXPECT_EQ(in(1), in_card("Присв(НОМЕР, 5); Присв(ФАМИЛИЯ, \"Пятый\"); СоздатьЗапись(Карточка)"));
  EXPECT_EQ((std::vector<std::string>{"1 Первый 10", "2 Ч2 33", "5 Пятый 10"}), members());
  EXPECT_EQ(ok(s("Пятый")), in_card("ФАМИЛИЯ && \"\""));
  // A plain container gives its fields by name to a set it is given.
  FrameRecord* form = root->content.child = make_frame(root, VT_FRAME, "Бланк");
  make_number_frame(form, "НОМЕР", 9);
  make_string_frame(form, "ФАМИЛИЯ", "Девятый");
  EXPECT_EQ(in(1), go("СоздатьЗапись(Бланк, ВзятьМнож(0, \"ЛЮДИ\"))"));
  EXPECT_EQ(VT_FRAME, form->type);
  EXPECT_EQ("9 Девятый 0", members().back()) << "a field no frame gives is zero bytes";
  // A reference to a record of another type is refused before anything changes.
  new_area(1, "other.dat");
  RecordRef other = add_person(people_type(1, "ДРУГИЕ"), ivanov());
  int before = live_records(1);
  EXPECT_EQ(fails(DB_ERR_NOT_OF_SET), in_card("Присв(ФАМИЛИЯ, \"Чужой\"); ИзменитьЗапись(Карточка, " + num(other) + ")"));
  EXPECT_EQ(fails(DB_ERR_NOT_OF_SET), in_card("ВзятьЗапись(Карточка, " + num(other) + ")"));
  EXPECT_EQ(before, live_records(1));
  FrameRecord* bare = root->content.child = make_frame(root, VT_FRAME, "Голый");
  bare->type = VT_SET;  // a set frame without its set
  check_all({
      {"ВзятьЗапись(Карточка, 0)", fails(50512)},
      {"ВзятьЗапись(Итог)", fails(50612)},
      {"ВзятьЗапись(Голый)", fails(50712)},
      {"СоздатьЗапись(Итог)", fails(50912)},
      {"ИзменитьЗапись(Карточка, 0)", fails(51212)},
      {"ИзменитьЗапись(Итог)", fails(51312)},
      {"ИзменитьЗапись(Голый)", fails(51412)},
      {"СоздатьЗапись(Карточка, 5)", fails(18211)},
  });
  bare->type = VT_FRAME;
}

// Random records made through table rows, then walked through formulas with restrictions and
// search lists, forwards and backwards, in the main set and in an ordering by КОД, against a
// model of what each walk must give.
TEST_F(DbRecords, RandomWalksAgainstAModel) {
  people(0);
  header();
  std::mt19937 rng(2024);
  struct Rec {
    int number, code;
    std::string surname;
  };
  std::vector<Rec> model;
  std::vector<int> numbers(200);
  for (int i = 0; i < 200; i++) numbers[i] = i * 3 - 250;
  std::shuffle(numbers.begin(), numbers.end(), rng);
  const int N = 80;
  for (int i = 0; i < N; i++) {
    Rec r{numbers[i], static_cast<int>(rng() % 201) - 100, "Ф" + std::to_string(rng() % 50)};
    model.push_back(r);
    put(static_cast<int16_t>(2 + i), 1, r.number);
    put(static_cast<int16_t>(2 + i), 2, r.code);
    put(static_cast<int16_t>(2 + i), 3, r.surname);
  }
  ASSERT_EQ(in(N), in_table("СоздатьЗапись(ВзятьМнож(0, \"ЛЮДИ\"), Яч(3, 1):Яч(82, 4))"));
  ASSERT_EQ(ok("type 9"), in_table("ВзятьПорядок(0, ВзятьМнож(0, \"ЛЮДИ\"), 0, \"КОД\", -1, \"НОМЕР\", 1)"));
  for (int round = 0; round < 40; round++) {
    int lo = static_cast<int>(rng() % 300) - 250, hi = lo + static_cast<int>(rng() % 300);
    int clo = static_cast<int>(rng() % 201) - 100, chi = clo + static_cast<int>(rng() % 120);
    bool by_code = round % 2;
    // The model: restricted by НОМЕР in the main set (or by КОД in the ordering), filtered by
    // КОД (or НОМЕР), in the set's order. A small integer's key is its byte as it is, so the
    // ordering and its restriction take the codes as unsigned bytes; a filter compares them
    // as numbers.
    auto byte = [](int code) { return code & 0xFF; };
    std::vector<Rec> want;
    for (const Rec& r : model) {
      // A high value above the type's range leaves the end open.
      bool in_restriction = by_code ? byte(r.code) >= byte(clo) && (chi > 127 || byte(r.code) <= byte(chi))
                                    : r.number >= lo && r.number <= hi;
      bool passes = by_code ? r.number >= lo && r.number <= hi : r.code >= clo && r.code <= chi;
      if (in_restriction && passes) want.push_back(r);
    }
    std::sort(want.begin(), want.end(), [&](const Rec& a, const Rec& b) {
      if (by_code) return a.code != b.code ? byte(a.code) > byte(b.code) : a.number < b.number;
      return a.number < b.number;
    });
    std::string set = by_code ? "ВзятьПорядок(ВзятьМнож(0, \"ЛЮДИ\"), \"КОД\")" : "ВзятьМнож(0, \"ЛЮДИ\")";
    std::string restrict_ = by_code ? "Ограничить(Пер(1), 1, " + std::to_string(clo) + ", " + std::to_string(chi) + ")"
                                   : "Ограничить(Пер(1), 1, " + std::to_string(lo) + ", " + std::to_string(hi) + ")";
    std::string filter = by_code ? "\"НОМЕР\", " + std::to_string(lo) + ", " + std::to_string(hi)
                                 : "\"КОД\", " + std::to_string(clo) + ", " + std::to_string(chi);
    // Forwards into rows 100.., with the filter as the search list.
    Outcome filled = in_table("Блок(1, Присв(1, " + set + "); " + restrict_ + "; ВзятьЗапись(Пер(1), Яч(101, 1):Яч(199, 4), А1:Г1, " + filter + "))");
    ASSERT_EQ(in(static_cast<int>(want.size())), filled) << round;
    for (size_t i = 0; i < want.size(); i++) {
      int16_t row = static_cast<int16_t>(100 + i);
      EXPECT_EQ("N:" + std::to_string(want[i].number) + " N:" + std::to_string(want[i].code) + " S:" + want[i].surname,
                held(row, 1) + " " + held(row, 2) + " " + held(row, 3)) << round << " row " << i;
    }
    // Backwards from the end with the same list: the count, and the first member reached.
    Outcome back = in_table("Блок(1, Присв(1, " + set + "); " + restrict_ + "; НайтиКонец(Пер(1)); НайтиПред(Пер(1), " + filter + ", 500))");
    EXPECT_EQ(in(static_cast<int>(want.size())), back) << round;
    if (!want.empty()) {
      Outcome last = in_table("Блок(1, Присв(1, " + set + "); " + restrict_ + "; НайтиКонец(Пер(1)); НайтиПред(Пер(1), " + filter + "); Поле(Пер(1), \"НОМЕР\"))");
      EXPECT_EQ(ok("N:" + std::to_string(want.back().number)), last) << round;
    }
  }
}

}  // namespace
}  // namespace dbops_test
