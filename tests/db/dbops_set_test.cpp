// The set operations from formula text: record types defined from frames (and the definitions
// refused whole before anything is made), field types, layouts stored back, orderings and
// subsets found and made, membership, names, the clearing of an area, deletion, restrictions.
#include "dbops_fixture.h"

namespace dbops_test {
namespace {

class DbSets : public DbOps {
 protected:
  // A container under the root with the children: a string child holds its mark and letter;
  // "<text>" and "<picture>" make empty text and picture frames.
  FrameRecord* define(const std::string& name,
                      std::initializer_list<std::pair<const char*, const char*>> children) {
    FrameRecord* f = root->content.child = make_frame(root, VT_FRAME, name);
    f->height = 9;
    f->width = 50;
    f->colour = 0x1E;
    int row = 0;
    for (auto& [child, value] : children) {
      std::string v = value;
      FrameRecord* c = nullptr;
      if (v == "<text>" || v == "<picture>") {
        c = make_frame(f, v == "<text>" ? VT_TEXT : VT_PICTURE, child);
        c->content.text = txt_new(nullptr);
      } else {
        c = make_string_frame(f, child, v);
      }
      c->row = static_cast<int16_t>(row++);
      c->column = 3;
      c->width = 12;
      f->content.child = c;
    }
    return f;
  }
  // The people type of the set tests made through СоздатьМнож: Люди with НОМЕР (ordered), a
  // surname, a small code and notes.
  FrameRecord* people() {
    open_base();
    new_area(0, "sets.dat");
    FrameRecord* f = define("Люди", {{"НОМЕР", "<Ц"}, {"ФАМИЛИЯ", " С"}, {"КОД", " М"},
                                     {"ЗАМЕТКИ", "<text>"}});
    EXPECT_EQ(ok("type 9"), go("СоздатьМнож(0, Люди)"));
    people_frame = f;
    return f;
  }
  void add(int number, const char* surname, int code) {
    std::string f = "Присв(НОМЕР, " + std::to_string(number) + "); Присв(ФАМИЛИЯ, \"" + surname +
                    "\"); Присв(КОД, " + std::to_string(code) + "); СоздатьЗапись(Люди)";
    ASSERT_EQ(in(1), go_in(people_frame, f));
  }
  // The surnames of a set walked from its first member, as the formulas see them.
  std::string walk(const std::string& set) {
    std::string out;
    std::string f = "Блок(2, Присв(1, " + set + "); НайтиНачало(Пер(1)); Присв(2, \"\");" +
                    " Повтор(ВзятьЗапись(Пер(1)), Присв(2, Пер(2) && Поле(Пер(1), \"ФАМИЛИЯ\")" +
                    " && \" \"); НайтиСлед(Пер(1))); Пер(2))";
    Outcome o = go(f);
    return o.error ? "error " + std::to_string(o.error) : o.value.substr(2);
  }
  int live() { return live_records(0); }
  Outcome go_in(FrameRecord* scope, const std::string& text) {
    frame_set_scope(scope);
    Outcome o = call_test::eval_line(text, scope);
    frame_set_scope(root);
    return o;
  }
  void check_in(FrameRecord* scope, std::initializer_list<Row> rows) {
    for (const Row& r : rows) EXPECT_EQ(r.want, go_in(scope, r.text)) << r.text;
  }
  FrameRecord* people_frame = nullptr;
};

// The container of the definition's example: НОМЕР an ascending integer order field at 0,
// ФАМИЛИЯ a string at 2, ЗАМЕТКИ a text at 6; the frame becomes a set frame on the new,
// empty main set, with its field frames bound and cleared.
TEST_F(DbSets, ContainerDefinesARecordType) {
  open_base();
  new_area(0, "sets.dat");
  FrameRecord* f = define("Карта", {{"НОМЕР", "<Ц"}, {"ФАМИЛИЯ", " С"}, {"ЗАМЕТКИ", "<text>"},
                                    {"Надпись", "x"}, {"ДЕНЬ", " Д"}});
  frame_create(f, VT_NUMBER, cu(cp("Число")), 0, 0, 0, 1, 5, 7);
  EXPECT_EQ(ok("type 9"), go("СоздатьМнож(0, Карта)"));
  EXPECT_EQ(VT_SET, f->type);
  SetCursor* c = cursor_of(f);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(c->set, db_set_find_name(0, cu(cp("Карта"))));
  SetDescriptor d;
  ASSERT_EQ(0, err_catch([&] { db_set_read(c->set, &d); }));
  EXPECT_EQ(1, d.full);
  EXPECT_EQ(c->set, d.main);
  EXPECT_EQ(1, d.order_count);
  EXPECT_EQ(4, d.field_count);
  EXPECT_EQ(2 + 12, d.record_length);
  EXPECT_EQ((std::vector<uint8_t>{9, 50, 0x1E}), std::vector<uint8_t>(d.layout + 2, d.layout + 5));
  struct Want {
    const char* name;
    int16_t type;
    uint16_t offset;
    uint8_t number;
  };
  for (const Want& w : {Want{"НОМЕР", DB_FT_INT, 0, 0}, Want{"ФАМИЛИЯ", DB_FT_STRING, 2, 1},
                        Want{"ЗАМЕТКИ", DB_FT_TEXT, 6, 2}, Want{"ДЕНЬ", DB_FT_INT, 10, 3}}) {
    FieldEntry e{};
    ASSERT_EQ(1, db_field_find(d.fields, cu(cp(w.name)), &e, nullptr)) << w.name;
    EXPECT_EQ(w.type, e.type) << w.name;
    EXPECT_EQ(w.offset, e.offset) << w.name;
    EXPECT_EQ(w.number, e.number) << w.name;
    EXPECT_EQ(3, e.attrs[1]) << w.name;
    uint32_t b = 0;
    EXPECT_TRUE(db_frame_binding(child(f, w.name), &b)) << w.name;
    EXPECT_EQ(db_binding_make(0, w.type, w.offset), b) << w.name;
  }
  FieldEntry first{};
  db_set_order_entry(d, 0, &first);
  EXPECT_EQ(0, first.number);
  uint32_t b = 0;
  EXPECT_FALSE(db_frame_binding(child(f, "Надпись"), &b));
  // No member: the fields show their empty forms; a date field takes the date format.
  EXPECT_EQ(VT_EMPTY, child(f, "НОМЕР")->type);
  EXPECT_EQ(VT_TEXT, child(f, "ЗАМЕТКИ")->type);
  EXPECT_EQ(0x50, child(f, "ДЕНЬ")->display_format & 0x70);
  EXPECT_EQ(4, [&] { FieldEntry e{}; db_field_find(d.fields, cu(cp("ДЕНЬ")), &e, nullptr); return e.attrs[0]; }());
  check_in(f, {
      {"ТипПоля(НОМЕР)", ok(s("Ц"))},
      {"ТипПоля(ДЕНЬ)", ok(s("Д"))},
      {"ТипПоля(Карта, \"ЗАМЕТКИ\")", ok(s("Т"))},
      {"ТипПоля(Карта, \"ФАМИЛИЯ\", 0)", ok(s("С"))},
      {"ТипПоля(Карта, \"ДЕНЬ\", 1)", in(child(f, "ДЕНЬ")->display_format)},
      {"ТипПоля(Карта, \"НОМЕР\", 2)", in(1)},
      {"ТипПоля(Карта, \"ФАМИЛИЯ\", 2)", in(0)},
      {"ТипПоля(Карта, \"НЕТ\")", ok(s(""))},
      {"ТипПоля(Карта, \"НЕТ\", 2)", in(0)},
      {"ТипПоля(Надпись)", ok(s(""))},
      {"ТипПоля(Итог)", fails(46012)},
      {"ТипПоля(ВОРЛАН)", fails(46012)},
      {"ПолеПорядка(Карта)", ok(s("НОМЕР"))},
      {"ПолеПорядка(Карта, 2)", ok(s(""))},
      {"Полное(Карта)", in(1)},
      // The name is the set's now: a second definition under it is refused.
      {"СоздатьМнож(0, Карта)", fails(45712)},
  });
}

// Every type letter, Latin and Cyrillic, with its size; descending and separate orders.
TEST_F(DbSets, TypeLettersAndOrders) {
  open_base();
  new_area(0, "sets.dat");
  define("Все", {{"A1", " C"}, {"A2", " М"}, {"B1", ">I"}, {"B2", ">Ц"}, {"C1", " L"}, {"C2", " Б"},
                 {"D1", " F"}, {"D2", " В"}, {"E1", " S"}, {"E2", " С"}, {"F1", " N7"}, {"F2", " И 3"},
                 {"G1", " P"}, {"G2", " Р"}, {"H1", " X"}, {"H2", " Т"}, {"I1", " T"}, {"I2", " Ч"},
                 {"J1", " D"}, {"K1", "<?"}, {"K2", "z"}});
  EXPECT_EQ(ok("type 9"), go("СоздатьМнож(0, Все)"));
  const char* letters[][2] = {{"A1", "М"}, {"A2", "М"}, {"B1", "Ц"}, {"B2", "Ц"}, {"C1", "Б"},
                              {"C2", "Б"}, {"D1", "В"}, {"D2", "В"}, {"E1", "С"}, {"E2", "С"},
                              {"F1", "И7"}, {"F2", "И3"}, {"G1", "Р"}, {"G2", "Р"}, {"H1", "Т"},
                              {"H2", "Т"}, {"I1", "Ч"}, {"I2", "Ч"}, {"J1", "Д"}, {"K1", ""}};
  for (auto& l : letters)
    EXPECT_EQ(ok(s(l[1])), go(std::string("ТипПоля(Все, \"") + l[0] + "\")")) << l[0];
  EXPECT_EQ(in(-1), go("ТипПоля(Все, \"B1\", 2)"));
  EXPECT_EQ(in(-2), go("ТипПоля(Все, \"B2\", 2)"));
  EXPECT_EQ(ok(s("B2")), go("ПолеПорядка(Все, 2)"));
  // Marks '#' make each order field an index of its own.
  define("Отдельно", {{"A", "#Ц"}, {"B", " С"}, {"C", "#С"}});
  EXPECT_EQ(ok("type 9"), go("СоздатьМнож(0, Отдельно)"));
  EXPECT_EQ(in(1000), go("ТипПоля(Отдельно, \"C\", 2)"));
  EXPECT_EQ(in(0), go("ТипПоля(Отдельно, \"B\", 2)"));
  EXPECT_EQ(ok(s("C")), go("ПолеПорядка(Отдельно, 2)"));
}

// A definition is checked whole before anything is made: each refusal leaves no record in
// the area (no catalogue, no set, no name) and the frame as it was.
TEST_F(DbSets, DefinitionsRefusedWhole) {
  open_base();
  new_area(0, "sets.dat");
  define("Занято", {{"A", " Ц"}});
  ASSERT_EQ(ok("type 9"), go("СоздатьМнож(0, Занято)"));
  int before = live();
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> children;
    ErrorCode want;
  };
  const Case cases[] = {
      {{{"A", "x"}, {"B", ""}}, 45812},
      {{{"A", " Ц"}, {"A", " С"}}, 45912},
      {{{"A", " И"}}, 45512},
      {{{"A", " Иx"}}, 45512},
      {{{"A", " И0"}}, 45512},
      {{{"A", " И128"}}, 45512},
      {{{"A", " И-3"}}, 45512},
      {{{"A", "<Ц"}, {"B", "#С"}}, 44312},
      {{{"A", "#Ц"}, {"B", "<С"}}, 44412},
      {{{"A", "#Ц"}, {"B", ">С"}}, 44512},
      {{{"A", "<Р"}}, DB_ERR_ORDER_LINES},
      {{{"A", "<И100"}, {"B", "<И30"}}, 36086},
      {{{"A", " И127"}, {"B", " И127"}, {"C", " И127"}, {"D", " И127"}, {"E", " И127"},
        {"F", " И127"}, {"G", " И127"}, {"H", " И127"}}, DB_ERR_BODY_LONG},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "Опр" + std::to_string(n++);
    FrameRecord* f = define(name, c.children);
    EXPECT_EQ(fails(c.want), go("СоздатьМнож(0, " + name + ")")) << name;
    EXPECT_EQ(VT_FRAME, f->type) << name;
    EXPECT_EQ(0u, db_set_find_name(0, cu(cp(name)))) << name;
    EXPECT_EQ(before, live()) << name;
    uint32_t b = 0;
    EXPECT_FALSE(db_frame_binding(frame_first_child(f), &b)) << name;
  }
  // 256 fields: the field numbers and the count are bytes.
  FrameRecord* many = define("Много", {});
  for (int i = 0; i < 256; i++) make_string_frame(many, "П" + std::to_string(i), " М");
  EXPECT_EQ(fails(DB_ERR_FIELD_COUNT), go("СоздатьМнож(0, Много)"));
  EXPECT_EQ(before, live());
  check_all({
      {"СоздатьМнож(0, Итог)", fails(45618)},
      {"СоздатьМнож(0, Занято)", fails(45712)},
      {"СоздатьМнож(256, Много)", fails(DB_ERR_AREA_CODE)},
      {"СоздатьМнож(-1, Много)", fails(DB_ERR_AREA_CODE)},
      {"СоздатьМнож(5, Много)", fails(DB_ERR_AREA_CLOSED)},
  });
  EXPECT_EQ(before, live());
}

// ИзменитьРамку stores the set frame's layout and its field frames' places: a container bound
// afresh is laid out as they were.
TEST_F(DbSets, ChangedFrameLayoutIsStored) {
  FrameRecord* f = people();
  f->height = 12;
  f->width = 66;
  FrameRecord* surname = child(f, "ФАМИЛИЯ");
  surname->row = 7;
  surname->column = 20;
  surname->width = 30;
  surname->display_format = 0x88;
  EXPECT_EQ(ok("F:Люди"), go("ИзменитьРамку(Люди)"));
  EXPECT_EQ(ok("F:Карточка"), go("Присв(Карточка, ВзятьМнож(0, \"Люди\")); Карточка"));
  EXPECT_EQ(12, card->height);
  EXPECT_EQ(66, card->width);
  FrameRecord* copy = child(card, "ФАМИЛИЯ");
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(7, copy->row);
  EXPECT_EQ(20, copy->column);
  EXPECT_EQ(30, copy->width);
  EXPECT_EQ(0x88, copy->display_format);
  EXPECT_EQ(fails(46011), go("ИзменитьРамку(Итог)"));
}

TEST_F(DbSets, OrderingsFoundAndMade) {
  people();
  add(3, "Борисов", 1);
  add(1, "Яковлев", 2);
  add(2, "Андреев", 3);
  EXPECT_EQ("Яковлев Андреев Борисов ", walk("Люди"));
  int before = live();
  check_all({
      // No full ordering by ФАМИЛИЯ yet: looked for only.
      {"ВзятьПорядок(Люди, \"ФАМИЛИЯ\")", ok("E")},
      {"ВзятьПорядок(-1, Люди, 0, \"ФАМИЛИЯ\", 1)", ok("E")},
      {"ВзятьПорядок(Люди, \"НОМЕР\")", ok("type 9")},
  });
  EXPECT_EQ(before, live());
  EXPECT_EQ("Андреев Борисов Яковлев ", walk("ВзятьПорядок(0, Люди, 0, \"ФАМИЛИЯ\", 1)"));
  EXPECT_EQ("Андреев Борисов Яковлев ", walk("ВзятьПорядок(Люди, \"ФАМИЛИЯ\")"));
  // The same ordering is found again, not made twice.
  int made = live();
  EXPECT_EQ("Андреев Борисов Яковлев ", walk("ВзятьПорядок(0, Люди, 0, \"ФАМИЛИЯ\", 1)"));
  EXPECT_EQ(made, live());
  EXPECT_EQ("Яковлев Борисов Андреев ", walk("ВзятьПорядок(0, Люди, 0, \"ФАМИЛИЯ\", -1)"));
  EXPECT_EQ("Андреев Яковлев Борисов ", walk("ВзятьПорядок(0, Люди, 0, \"КОД\", -1, \"НОМЕР\", 1)"));
  // A separately indexed ordering is found by one of its fields.
  EXPECT_EQ("Борисов Яковлев Андреев ", walk("ВзятьПорядок(0, Люди, 2, \"КОД\", 1)"));
  EXPECT_EQ(ok("type 9"), go("ВзятьПорядок(Люди, \"КОД\")"));
  // A restricted source gives a subset with the members within the restriction.
  EXPECT_EQ(in(1), go("Ограничить(Люди, 1, 2, 3)"));
  EXPECT_EQ("Андреев Борисов ", walk("ВзятьПорядок(0, Люди, -1)"));
  EXPECT_EQ(ok("E"), go("СнятьОграничение(Люди)"));
  // ПустоеМнож: an empty subset, ordered like its source with mode -1.
  EXPECT_EQ("", walk("ПустоеМнож(0, Люди, -1)"));
  EXPECT_EQ(ok(s("НОМЕР")), go("ПолеПорядка(ПустоеМнож(0, Люди, -1))"));
  EXPECT_EQ(in(0), go("Полное(ПустоеМнож(0, Люди, 0))"));
  check_all({
      {"ВзятьПорядок(Люди)", fails(46110)},
      {"ВзятьПорядок(Итог, \"НОМЕР\")", fails(46412)},
      {"ВзятьПорядок(Люди, \"НЕТ\")", fails(46312)},
      {"ВзятьПорядок(0, Люди)", fails(44610)},
      {"ВзятьПорядок(0, Люди, 0, \"НОМЕР\")", fails(44610)},
      {"ВзятьПорядок(\"а\", Люди, 0)", fails(44711)},
      {"ВзятьПорядок(0, Люди, \"а\")", fails(44811)},
      {"ВзятьПорядок(0, Люди, 0, \"НЕТ\", 1)", fails(45012)},
      {"ВзятьПорядок(0, Люди, 0, \"ЗАМЕТКИ\", 1)", fails(44911)},
      {"ВзятьПорядок(0, Люди, 0, \"НОМЕР\", \"а\")", fails(44911)},
      {"ВзятьПорядок(0, Люди, 0)", fails(45112)},
      // An area is a number: 256 is no area 0.
      {"ВзятьПорядок(256, Люди, 0, \"КОД\", 1)", fails(DB_ERR_AREA_CODE)},
      {"ПустоеМнож(256, Люди, 0)", fails(DB_ERR_AREA_CODE)},
      {"ПустоеМнож(0, Итог, 0)", fails(46511)},
      {"ПустоеМнож(0)", fails(46511)},
  });
}

TEST_F(DbSets, MembershipOfSubsets) {
  people();
  add(1, "Первый", 1);
  add(2, "Второй", 2);
  add(3, "Третий", 3);
  // Блок locals: 1 the main set, 2 and 3 subsets, 4 another record type's main set.
  define("Иное", {{"Х", " Ц"}});
  ASSERT_EQ(ok("type 9"), go("СоздатьМнож(0, Иное)"));
  auto in_block = [&](const std::string& body) {
    return go("Блок(4, Присв(1, ВзятьМнож(0, \"Люди\")); Присв(2, ВзятьМнож(0, \"Два\"));"
              " Присв(3, ВзятьМнож(0, \"Три\")); Присв(4, ВзятьМнож(0, \"Иное\")); " + body + ")");
  };
  ASSERT_EQ(ok("type 9"), go("ИмяМнож(ПустоеМнож(0, Люди, -1), \"Два\")"));
  ASSERT_EQ(ok("type 9"), go("ИмяМнож(ПустоеМнож(0, Люди, -1), \"Три\")"));
  // Second and third members into Два, first and second into Три.
  EXPECT_EQ(in(1), in_block("НайтиСлед(Пер(1)); ВключитьЗапись(Пер(1), Пер(2))"));
  // A member entered again is not entered twice.
  EXPECT_EQ(in(1), in_block("НайтиСлед(Пер(1)); ВключитьЗапись(Пер(1), Пер(2))"));
  EXPECT_EQ(in(1), in_block("НайтиСлед(Пер(1), 2); ВключитьЗапись(Пер(1), Пер(2))"));
  EXPECT_EQ(in(1), in_block("ВключитьЗапись(Пер(1), Пер(3)); НайтиСлед(Пер(1)); ВключитьЗапись(Пер(1), Пер(3))"));
  EXPECT_EQ("Второй Третий ", walk("ВзятьМнож(0, \"Два\")"));
  EXPECT_EQ("Первый Второй ", walk("ВзятьМнож(0, \"Три\")"));
  check_all({
      {"ВключитьЗапись(Карточка, Люди)", fails(18211)},
      // A full set takes no member by hand, nor gives one up.
      {"ВключитьЗапись(ВзятьМнож(0, \"Два\"), Люди)", in(0)},
      {"ИсключитьЗапись(Люди)", in(0)},
  });
  EXPECT_EQ(in(1), in_block("Принадлежит(Пер(1), Пер(3))"));
  EXPECT_EQ(in(0), in_block("НайтиСлед(Пер(1), 2); Принадлежит(Пер(1), Пер(3))"));
  EXPECT_EQ(in(0), in_block("НайтиКонец(Пер(1)); Принадлежит(Пер(1), Пер(3))"));
  // Sets of two record types are refused, whatever the cursors stand on.
  EXPECT_EQ(fails(DB_ERR_OTHER_TYPE), in_block("ВключитьЗапись(Пер(1), Пер(4))"));
  EXPECT_EQ(fails(DB_ERR_OTHER_TYPE), in_block("Принадлежит(Пер(4), Пер(1))"));
  EXPECT_EQ(fails(DB_ERR_OTHER_TYPE), in_block("ПрисоединитьПересечение(Пер(2), Пер(1), Пер(4))"));
  // Три takes what Два and the main set have in common (Второй is there already).
  EXPECT_EQ(ok("type 9"), in_block("ПрисоединитьПересечение(Пер(3), 5, Пер(2), \"x\", Пер(1))"));
  EXPECT_EQ("Первый Второй Третий ", walk("ВзятьМнож(0, \"Три\")"));
  // The first subset gives up its first member: the record itself stays.
  EXPECT_EQ(in(1), in_block("ИсключитьЗапись(Пер(3))"));
  EXPECT_EQ("Второй Третий ", walk("ВзятьМнож(0, \"Три\")"));
  EXPECT_EQ("Первый Второй Третий ", walk("Люди"));
  // Into a full set an intersection raises the engine's refusal.
  EXPECT_EQ(fails(41590), in_block("ПрисоединитьПересечение(Пер(1), Пер(2))"));
  // More sets than the list holds are refused, not dropped.
  std::string many = "ПрисоединитьПересечение(Люди";
  for (int i = 0; i < 20; i++) many += ", Люди";
  EXPECT_EQ(fails(46810), go(many + ")"));
  EXPECT_EQ(fails(46810), in_block("ПрисоединитьПересечение(Пер(3), 1, 2)"));
}

TEST_F(DbSets, NamesListsAndTheClearingOfAnArea) {
  people();
  add(1, "Один", 1);
  ASSERT_EQ(ok("type 9"), go("ВзятьПорядок(0, Люди, 0, \"ФАМИЛИЯ\", 1)"));
  ASSERT_EQ(ok("type 9"), go("ИмяМнож(ВзятьПорядок(Люди, \"ФАМИЛИЯ\"), \"ПоФамилии\")"));
  ASSERT_EQ(ok("type 9"), go("ИмяМнож(ПустоеМнож(0, Люди, 0), \"Ручное\")"));
  ASSERT_EQ(ok("type 9"), go("ПустоеМнож(0, Люди, 0)"));
  ASSERT_EQ(ok("type 9"), go("ПустоеМнож(0, Люди, -1)"));
  // A frame bound to an unnamed subset moves to the main set when the subset goes.
  ASSERT_EQ(ok("F:Карточка"), go("Присв(Карточка, ПустоеМнож(0, Люди, 0)); Карточка"));
  auto listed = [&](int mode) {
    TextObject* t = nullptr;
    EXPECT_EQ(0, err_catch([&] {
      uint8_t* f = compile_lines({"Множества(0, " + std::to_string(mode) + ")"});
      exec_set_formula(f);
      exec_formula();
      formula_free(f);
    }));
    StackSlot& top = stack_top_slot();
    EXPECT_EQ(VT_TEXT, top.type);
    t = slot_text(top);
    Lines l = lines(t);
    EXPECT_EQ(0, txt_cursor_line(t));
    stack_drop(1);
    return l;
  };
  EXPECT_EQ((Lines{"Люди", "ПоФамилии", "Ручное"}), listed(0));
  EXPECT_EQ((Lines{"Люди", "ПоФамилии"}), listed(1));
  EXPECT_EQ((Lines{"Ручное"}), listed(2));
  EXPECT_EQ((Lines{"Люди"}), listed(3));
  EXPECT_EQ(Lines{}, listed(7));
  check_all({
      {"ИмяМнож(Люди)", ok(s("Люди"))},
      {"ИмяМнож(ПустоеМнож(0, Люди, 0))", ok(s(""))},
      // A name another set has: refused, and the set keeps its own.
      {"ИмяМнож(ВзятьМнож(0, \"Ручное\"), \"Люди\")", fails(43212)},
      {"ИмяМнож(ВзятьМнож(0, \"Ручное\"))", ok(s("Ручное"))},
      {"ИмяМнож(ВзятьМнож(0, \"Ручное\"), \"Ручное\")", ok("type 9")},
      {"ИмяМнож(ВзятьМнож(0, \"Ручное\"), \"Своё\")", ok("type 9")},
      {"ВзятьМнож(0, \"Ручное\")", ok("E")},
      {"ИмяМнож(ВзятьМнож(0, \"Своё\"))", ok(s("Своё"))},
      {"ВзятьМнож(0, \"Нет\")", ok("E")},
      {"ВзятьМнож(20, \"Люди\")", fails(DB_ERR_AREA_CODE)},
      {"Множества(256)", fails(DB_ERR_AREA_CODE)},
      // The four unnamed subsets go (the frame's among them); full sets and named subsets
      // stay.
      {"ОчиститьОбласть(0)", in(4)},
      {"ОчиститьОбласть(0)", in(0)},
  });
  EXPECT_EQ((Lines{"Люди", "ПоФамилии", "Своё"}), listed(0));
  EXPECT_EQ(VT_SET, card->type);
  EXPECT_EQ(cursor_of(card)->set, db_set_find_name(0, cu(cp("Люди"))));
  // An area made by the engine alone has no catalogues.
  ASSERT_EQ(0, err_catch([&] { db_area_create_file(1, u("bare.dat"), u("")); }));
  check_all({
      {"ОчиститьОбласть(1)", fails(47012)},
      {"Множества(1)", fails(47212)},
      {"ОчиститьОбласть(2)", fails(DB_ERR_AREA_CLOSED)},
  });
}

TEST_F(DbSets, DestroyedSetsUnbindTheirFrames) {
  people();
  add(1, "Один", 1);
  add(2, "Два", 2);
  int with_records = live();
  ASSERT_EQ(ok("type 9"), go("ИмяМнож(ПустоеМнож(0, Люди, 0), \"Под\")"));
  ASSERT_EQ(ok("F:Карточка"), go("Присв(Карточка, ВзятьМнож(0, \"Под\")); Карточка"));
  EXPECT_EQ(ok("E"), go("УничтожитьМнож(Карточка)"));
  EXPECT_EQ(VT_SET, card->type);  // moved to the main set
  EXPECT_EQ(cursor_of(card)->set, db_set_find_name(0, cu(cp("Люди"))));
  EXPECT_EQ(with_records, live());
  EXPECT_EQ(ok("type 9"), go("ГлавноеМнож(Карточка)"));
  // The main set goes with its records and strings, and every frame bound to it.
  EXPECT_EQ(ok("E"), go("УничтожитьМнож(ГлавноеМнож(Карточка))"));
  EXPECT_EQ(VT_FRAME, card->type);
  FrameRecord* people_frame = frame_find_child(root, cu(cp("Люди")));
  EXPECT_EQ(VT_FRAME, people_frame->type);
  EXPECT_EQ(0u, db_set_find_name(0, cu(cp("Люди"))));
  new_area(1, "fresh.dat");
  EXPECT_EQ(live_records(1), live());
}

// Restrictions by order field and by field: keys built by the field's type, the empty range
// of a low value above the type's range, the open end of a high one.
TEST_F(DbSets, Restrictions) {
  people();
  for (int i = 1; i <= 5; i++) add(i, ("Ф" + std::to_string(i)).c_str(), 10 * i);
  EXPECT_EQ(ok("type 9"), go("ВзятьПорядок(0, Люди, 0, \"КОД\", -1)"));
  struct Case {
    const char* restriction;
    const char* walked;
  };
  const Case cases[] = {
      {"Ограничить(Пер(1), 1, 2, 4)", "Ф2 Ф3 Ф4 "},
      {"Ограничить(Пер(1), 1, Ничего(), 2)", "Ф1 Ф2 "},
      {"Ограничить(Пер(1), 1, 4, Ничего())", "Ф4 Ф5 "},
      {"Ограничить(Пер(1), 1, 40000, Ничего())", ""},
      {"Ограничить(Пер(1), 1, 3, 40000)", "Ф3 Ф4 Ф5 "},
      {"Ограничить(Пер(1), 1, -40000, 1)", "Ф1 "},
      // By field: through the ordering by КОД (descending), found without keeping the set.
      {"Ограничить(Пер(1), \"КОД\", 20, 40, 0)", "Ф4 Ф3 Ф2 "},
      {"Ограничить(Пер(1), \"КОД\", 200, Ничего(), 0)", ""},
      {"Ограничить(Пер(1), \"КОД\", Ничего(), 200, 0)", "Ф5 Ф4 Ф3 Ф2 Ф1 "},
  };
  for (const Case& c : cases) {
    std::string f = std::string("Блок(1, Присв(1, ВзятьМнож(0, \"Люди\")); ") + c.restriction;
    std::string walked = walk(f + "; Пер(1))");
    EXPECT_EQ(c.walked, walked) << c.restriction;
  }
  check_all({
      {"Ограничить(Люди, \"ФАМИЛИЯ\", \"а\", \"я\", 1)", in(0)},  // no ordering by it: 0
      {"Ограничено(Люди)", in(0)},
      {"Ограничить(Люди, 1, 2, 3)", in(1)},
      {"Ограничено(Люди)", in(1)},
      {"СнятьОграничение(Люди)", ok("E")},
      {"Ограничено(Люди)", in(0)},
      {"Ограничить(Люди, 2, 1, 2)", fails(47590)},
      {"Ограничить(Люди, 0, 1, 2)", fails(47590)},
      {"Ограничить(Люди, \"НЕТ\", 1, 2, 0)", fails(47612)},
      {"Ограничить(Люди, \"ЗАМЕТКИ\", 1, 2, 0)", fails(47712)},
      {"Ограничить(Люди, 1, \"а\", 2)", fails(49112)},
      {"Ограничить(Люди, 1, 2)", fails(18310)},
  });
}

}  // namespace
}  // namespace dbops_test
