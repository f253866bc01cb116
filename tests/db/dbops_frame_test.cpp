// Frames bound to sets: the set names, the binding of empty containers and of containers with
// children, Присв of a set value, the field frames filled from records and cleared without
// one, records given by reference, the screen a set frame shows.
#include "dbops_fixture.h"

namespace dbops_test {
namespace {

using DbFrame = DbOps;

std::string number_of(FrameRecord* f) {
  if (f->type != VT_NUMBER || !f->content.number) return "type " + std::to_string(f->type);
  char buf[NUM_TEXT_MAX];
  num_format15(*f->content.number, buf);
  return buf;
}
std::string string_of(FrameRecord* f) {
  if (f->type != VT_STRING) return "type " + std::to_string(f->type);
  return f->content.string ? utf(f->content.string) : "<none>";
}

TEST_F(DbFrame, SetNamesAreRegisteredOnce) {
  open_base();
  new_area(0, "names.dat");
  RecordRef main = people_type(0, "");
  EXPECT_EQ(0u, db_set_find_name(0, cu(cp("ЛЮДИ"))));
  EXPECT_EQ(0, err_catch([&] { db_set_name_add(main, cu(cp("ЛЮДИ"))); }));
  EXPECT_EQ(main, db_set_find_name(0, cu(cp("ЛЮДИ"))));
  EXPECT_EQ(0u, db_set_find_name(0, cu(cp("ЛЮД"))));
  EXPECT_EQ(DB_ERR_NAME_TAKEN, err_catch([&] { db_set_name_add(main, cu(cp("ЛЮДИ"))); }));
  // An area made by the engine alone has no catalogues.
  ASSERT_EQ(0, err_catch([&] { db_area_create_file(1, u("bare.dat"), u("")); }));
  RecordRef elsewhere = db_ref_make(1, 1, 5);
  EXPECT_EQ(DB_ERR_NO_NAMES_ADD, err_catch([&] { db_set_name_add(elsewhere, u("X")); }));
  EXPECT_EQ(DB_ERR_NO_NAMES_FIND, err_catch([&] { db_set_find_name(1, u("X")); }));
}

// An empty container takes the set's layout and a field frame per field, in field order,
// laid out as the catalogue stores it; the first member fills them.
TEST_F(DbFrame, EmptyContainerGetsAFieldFramePerField) {
  RecordRef main = people_area();
  bind(card, main);
  EXPECT_EQ(VT_SET, card->type);
  EXPECT_EQ(8, card->height);
  EXPECT_EQ(70, card->width);
  EXPECT_EQ(0x1F, card->colour);
  EXPECT_EQ(0x09 | FRAME_REDRAW, card->flags & ~FRAME_MODIFIED);
  std::vector<std::string> names;
  FrameRecord* f = frame_first_child(card);
  for (const FieldSpec& spec : people_fields) {
    ASSERT_NE(nullptr, f);
    names.push_back(utf(f->name));
    EXPECT_EQ(spec.attrs[0], f->row) << spec.name;
    EXPECT_EQ(spec.attrs[1], f->column) << spec.name;
    EXPECT_EQ(spec.attrs[2], f->height) << spec.name;
    EXPECT_EQ(spec.attrs[3], f->width) << spec.name;
    EXPECT_EQ(spec.attrs[4], f->colour) << spec.name;
    EXPECT_EQ(spec.attrs[6], f->display_format) << spec.name;
    uint32_t b = 0;
    ASSERT_TRUE(db_frame_binding(f, &b)) << spec.name;
    EXPECT_EQ(db_binding_make(0, spec.type, spec.offset), b) << spec.name;
    EXPECT_EQ(0, f->flags & FRAME_MODIFIED) << spec.name;
    f = f->next;
  }
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ("СЧЕТ", utf(card->content.child->name));  // the last made is the current child
  EXPECT_EQ("1", number_of(child(card, "НОМЕР")));
  EXPECT_EQ("Иванов", string_of(child(card, "ФАМИЛИЯ")));
  EXPECT_EQ(VT_TEXT, child(card, "ЗАМЕТКИ")->type);
  EXPECT_EQ((Lines{"первая", "  вторая"}), lines(child(card, "ЗАМЕТКИ")->content.text));
  EXPECT_EQ("72.5", number_of(child(card, "ВЕС")));
  EXPECT_EQ("5", number_of(child(card, "КОД")));
  EXPECT_EQ("АБВГД", string_of(child(card, "ИНДЕКС")));
  EXPECT_EQ(VT_PICTURE, child(card, "СХЕМА")->type);
  EXPECT_EQ((Lines{"L 0 0 10 10"}), lines(child(card, "СХЕМА")->content.text));
  EXPECT_EQ("100000", number_of(child(card, "СЧЕТ")));
}

// What the user sees: the set frame shows its current record's fields in their frames.
TEST_F(DbFrame, SetFrameShowsItsRecordOnTheScreen) {
  RecordRef main = people_area();
  bind(card, main);
  card->row = 0;
  card->column = 0;
  frame_state.current_container = card;
  frame_redraw_all();
  // The field frames' top borders lie above the set frame's window, which starts on row 2.
  std::string top = dump_row(2), notes = dump_row(5), more = dump_row(6), account = dump_row(8);
  EXPECT_NE(std::string::npos, top.find("1")) << top;
  EXPECT_NE(std::string::npos, top.find("Иванов")) << top;
  EXPECT_NE(std::string::npos, top.find("72.5")) << top;
  EXPECT_NE(std::string::npos, notes.find("первая")) << notes;
  EXPECT_NE(std::string::npos, notes.find("АБВГД")) << notes;
  EXPECT_NE(std::string::npos, more.find("  вторая")) << more;
  EXPECT_NE(std::string::npos, account.find("100000")) << account;
  // The next member, fetched into the same frames.
  SetCursor* c = cursor_of(card);
  ASSERT_EQ(0, err_catch([&] { db_setcur_next_match(c, 0, nullptr, nullptr, nullptr); }));
  EXPECT_EQ(1, db_frame_fetch(0, c, card));
  frame_redraw_all();
  top = dump_row(2);
  EXPECT_NE(std::string::npos, top.find("Петров")) << top;
  EXPECT_NE(std::string::npos, top.find("-3")) << top;
  EXPECT_EQ("", lines(child(card, "ЗАМЕТКИ")->content.text).empty() ? "" : "lines");
}

TEST_F(DbFrame, ContainerWithChildrenBindsThoseNamedAfterFields) {
  RecordRef main = people_area();
  FrameRecord* surname = make_frame(card, VT_STRING, "ФАМИЛИЯ");
  FrameRecord* other = make_frame(card, VT_NUMBER, "Другое");
  FrameRecord* number = make_frame(card, VT_EMPTY, "НОМЕР");
  frame_set_action(other, ACT_FIELD_BINDING, reinterpret_cast<void*>(uintptr_t{0x12345}));
  bind(card, main);
  EXPECT_EQ(3, [&] { int n = 0; for (FrameRecord* f = frame_first_child(card); f; f = f->next) n++; return n; }());
  uint32_t b = 0;
  EXPECT_FALSE(db_frame_binding(other, &b));  // its old binding goes
  EXPECT_EQ(VT_EMPTY, other->type);
  EXPECT_EQ("Иванов", string_of(surname));
  EXPECT_EQ("1", number_of(number));
  // A set frame is bound again, to another record type: the bindings follow the new fields.
  ASSERT_EQ(0, err_catch([&] { new_area(1, "other.dat"); }));
  RecordRef second = people_type(1, "ДРУГИЕ");
  bind(card, second);
  EXPECT_TRUE(db_frame_binding(surname, &b));
  EXPECT_EQ(1, db_binding_area(b));
  EXPECT_EQ(VT_STRING, surname->type);  // no member: the empty form
  EXPECT_EQ(nullptr, surname->content.string);
  EXPECT_EQ(VT_EMPTY, number->type);
}

TEST_F(DbFrame, BindingRefusals) {
  RecordRef main = people_area();
  auto fails_with = [&](FrameRecord* f, RecordRef set) {
    return err_catch([&] { db_frame_bind_set(f, db_setcur_new(set)); });
  };
  FrameRecord* empty_string = make_frame(root, VT_STRING, "Пусто");
  EXPECT_EQ(DB_ERR_BIND_EMPTY, fails_with(empty_string, main));
  FrameRecord* numbered = make_number_frame(root, "Число", 3);
  EXPECT_EQ(DB_ERR_BIND_CHILDREN, fails_with(numbered, main));
  EXPECT_EQ(VT_NUMBER, numbered->type);
  // A record type without fields.
  RecordRef bare = 0;
  ASSERT_EQ(0, err_catch([&] {
    RecordRef fields = db_ndx_create(0, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, DB_CATALOGUE_NODE);
    bare = db_set_create_main(0, fields, 0, nullptr);
  }));
  EXPECT_EQ(DB_ERR_BIND_NO_FIELDS, fails_with(card, bare));
  EXPECT_EQ(VT_FRAME, card->type);
  // A set of an area that is not open.
  SetCursor* c = db_setcur_new(main);
  ASSERT_EQ(in(0), go("ЗакрытьОбласть(0)"));
  EXPECT_EQ(DB_ERR_BIND_CLOSED, err_catch([&] { db_frame_bind_set(card, c); }));
  EXPECT_EQ(VT_FRAME, card->type);
  EXPECT_EQ(nullptr, frame_first_child(card));
}

// Присв of a set value: an empty container is bound to a copy of the cursor, a value frame
// loses its content first, a set frame is bound again; the result borrows the frame's cursor.
TEST_F(DbFrame, AssignBindsFrames) {
  RecordRef main = people_area();
  bind(card, main);
  FrameRecord* copy = root->content.child = make_frame(root, VT_FRAME, "Копия");
  EXPECT_EQ(ok("type 9"), go("Присв(Копия, Карточка)"));
  EXPECT_EQ(VT_SET, copy->type);
  EXPECT_NE(cursor_of(copy), cursor_of(card));
  EXPECT_EQ(cursor_of(card)->set, cursor_of(copy)->set);
  EXPECT_EQ("Иванов", string_of(child(copy, "ФАМИЛИЯ")));
  EXPECT_EQ(ok("type 9"), go("Присв(Итог, Карточка)"));
  EXPECT_EQ(VT_SET, total->type);
  EXPECT_EQ("1", number_of(child(total, "НОМЕР")));
  // Bound again to its own set value: the frame keeps a cursor of its own.
  EXPECT_EQ(ok("type 9"), go("Присв(Карточка, Карточка)"));
  EXPECT_EQ(VT_SET, card->type);
  EXPECT_EQ(main, cursor_of(card)->set);
  EXPECT_EQ(in(0), go("Область(Карточка)"));
  // An assignment action that unbinds the frame leaves no borrowed cursor as the result.
  FrameRecord* gone = root->content.child = make_frame(root, VT_FRAME, "Уходит");
  uint8_t* action = compile_lines({"ЗакрытьОбласть(0)"});
  frame_set_action(gone, ACT_ASSIGN, action);
  EXPECT_EQ(ok("E"), go("Присв(Уходит, Копия)"));
  EXPECT_EQ(VT_FRAME, gone->type);
}

TEST_F(DbFrame, NoRecordClearsFieldFramesToTheirEmptyForm) {
  open_base();
  new_area(0, "empty.dat");
  RecordRef main = people_type(0);
  bind(card, main);
  FrameRecord* kept_text = child(card, "ЗАМЕТКИ");
  TextObject* text_object = kept_text->content.text;
  EXPECT_EQ(0, db_frame_fetch(0, cursor_of(card), card));
  EXPECT_EQ(VT_EMPTY, child(card, "НОМЕР")->type);
  EXPECT_EQ(VT_EMPTY, child(card, "ВЕС")->type);
  EXPECT_EQ(VT_STRING, child(card, "ФАМИЛИЯ")->type);
  EXPECT_EQ(nullptr, child(card, "ФАМИЛИЯ")->content.string);
  EXPECT_EQ(VT_TEXT, kept_text->type);
  EXPECT_EQ(text_object, kept_text->content.text);  // a text frame keeps its text, emptied
  EXPECT_EQ(VT_PICTURE, child(card, "СХЕМА")->type);
  EXPECT_NE(nullptr, child(card, "СХЕМА")->content.text);
  // No picture or text is lost when a filled set frame is cleared.
  add_person(main, ivanov());
  SetCursor* c = cursor_of(card);
  ASSERT_EQ(0, err_catch([&] { db_setcur_first(c); }));
  EXPECT_EQ(1, db_frame_fetch(0, c, card));
  ASSERT_EQ(0, err_catch([&] { db_setcur_last(c); }));
  uint32_t before = [] { MemStats m; mem_stats(&m); return m.used_bytes; }();
  EXPECT_EQ(0, db_frame_fetch(0, c, card));
  EXPECT_EQ(0, db_frame_fetch(0, c, card));
  uint32_t after = [] { MemStats m; mem_stats(&m); return m.used_bytes; }();
  EXPECT_GE(before, after);
  EXPECT_EQ(0, db_frame_fetch(0, c, card));
  EXPECT_EQ(after, [] { MemStats m; mem_stats(&m); return m.used_bytes; }());
}

// The clearing actions of field frames run while the list of children is walked: one that
// deletes its neighbours, or the whole set frame, cannot pull the list from under the walk.
TEST_F(DbFrame, ClearingActionsMayChangeTheChildren) {
  open_base();
  new_area(0, "c.dat");
  RecordRef main = people_type(0);
  bind(card, main);
  frame_set_action(child(card, "НОМЕР"), ACT_CLEAR,
                   compile_lines({"Уничтожить(ФАМИЛИЯ); Уничтожить(СЧЕТ); 1"}));
  SetCursor* c = cursor_of(card);
  EXPECT_EQ(0, err_catch([&] { EXPECT_EQ(0, db_frame_fetch(0, c, card)); }));
  EXPECT_EQ(nullptr, child(card, "ФАМИЛИЯ"));
  EXPECT_NE(nullptr, child(card, "ВЕС"));
  frame_delete_action(child(card, "НОМЕР"), ACT_CLEAR);
  // Clearing the set frame itself takes every field frame and the cursor with it.
  frame_set_action(child(card, "ВЕС"), ACT_CLEAR,
                   compile_lines({"Если(Итог = 1, 1, Блок(1, Присв(Итог, 1); Очистить(Карточка); 1))"}));
  InterpState saved = interp_save();
  ErrorCode code = err_catch([&] { db_frame_fetch(0, c, card); });
  err_report(ERR_SILENT, saved);
  // The field frame whose action ran is gone: the frame layer's error, and nothing read after.
  EXPECT_EQ(1619, code);
  EXPECT_EQ(VT_FRAME, card->type);
  EXPECT_EQ(nullptr, frame_first_child(card));
}

TEST_F(DbFrame, RecordsByReferenceAreCheckedFirst) {
  RecordRef main = people_area();
  bind(card, main);
  SetCursor* c = cursor_of(card);
  RecordRef second = 0;
  ASSERT_EQ(0, err_catch([&] {
    db_setcur_next_match(c, 0, nullptr, nullptr, nullptr);
    second = db_setcur_current(c);
    db_setcur_first(c);
  }));
  EXPECT_EQ(1, db_frame_fetch(second, c, card));
  EXPECT_EQ("Петров", string_of(child(card, "ФАМИЛИЯ")));
  RecordRef string_ref = 0, other_type = 0;
  ASSERT_EQ(0, err_catch([&] {
    string_ref = string_record(0, "не запись");
    new_area(1, "second.dat");
    RecordRef elsewhere = people_type(1, "");
    other_type = add_person(elsewhere, ivanov());
  }));
  struct Case {
    const char* what;
    RecordRef ref;
    ErrorCode want;
  } cases[] = {
      {"a string record", string_ref, DB_ERR_NOT_OF_SET},
      {"a record of another area", other_type, DB_ERR_NOT_OF_SET},
      {"the area header", db_ref_make(1, 0, 1), DB_ERR_NOT_OF_SET},
      {"a descriptor", main, DB_ERR_NOT_OF_SET},
      {"no record", db_ref_make(1, 0, 99), 33978},
      {"a space map", db_ref_make(1024, 0, 1), 33879},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.want, err_catch([&] { db_frame_fetch(k.ref, c, card); })) << k.what;
    EXPECT_EQ("Петров", string_of(child(card, "ФАМИЛИЯ"))) << k.what;
  }
}

// A field frame being edited holds the editor's text: a fetch into it is refused.
TEST_F(DbFrame, FieldBeingEditedIsRefused) {
  RecordRef main = people_area();
  bind(card, main);
  FrameRecord* number = child(card, "НОМЕР");
  frame_state.current_container = number;
  EXPECT_EQ(FRAME_ERR_CLEAR_IN_USE, err_catch([&] { db_frame_fetch(0, cursor_of(card), card); }));
  frame_state.current_container = card;
  EXPECT_EQ(1, db_frame_fetch(0, cursor_of(card), card));
}

// A field frame that is a running function frame cannot be emptied: the fetch that its formula
// starts (binding the set frame again) is refused before any field frame takes the record.
TEST_F(DbFrame, RunningFunctionFieldRefusesTheWholeFetch) {
  RecordRef main = people_area();
  bind(card, main);
  FrameRecord* weight = child(card, "ВЕС");
  frame_destroy_content(weight);
  weight->type = VT_TEXT;
  weight->content.text = make_text({"Присв(Карточка, Карточка)"});
  ASSERT_EQ(in(1), go("ОпрФунк(Карточка.ВЕС)"));
  ASSERT_EQ(ok("N:99"), go("Присв(Карточка.НОМЕР, 99)"));
  ASSERT_EQ(ok("S:x"), go("Присв(Карточка.ФАМИЛИЯ, \"x\")"));
  EXPECT_EQ(fails(FRAME_ERR_CLEAR_IN_USE), go("Карточка.ВЕС()"));
  EXPECT_EQ("99", number_of(child(card, "НОМЕР")));
  EXPECT_EQ("x", string_of(child(card, "ФАМИЛИЯ")));
  EXPECT_EQ(VT_FORMULA, weight->type);
}

}  // namespace
}  // namespace dbops_test
