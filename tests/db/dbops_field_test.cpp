// Conversions between record fields and values: the ranges and null markers of numbers,
// strings and names, texts as line chains and damaged chains, fields beyond their body, table
// cells and value slots, and stores that leave no record behind when they fail.
#include <cmath>

#include "dbops_fixture.h"

namespace dbops_test {
namespace {

using DbField = DbOps;

DbValue number(double x) { return DbValue{VT_NUMBER, x, nullptr}; }
DbValue none() { return DbValue{VT_EMPTY, 0, nullptr}; }
DbValue string_value(const std::string& cp866) {
  return DbValue{VT_STRING, 0, const_cast<char*>(cp866.c_str())};
}

std::string hex(const uint8_t* p, int n) {
  std::string out;
  char b[4];
  for (int i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    out += b;
  }
  return out;
}

// Stored into a field of the type at offset 0 of a 16-byte body: the field's bytes.
std::string stored(int16_t type, const DbValue& v) {
  uint8_t body[16];
  std::memset(body, 0xEE, sizeof body);
  ErrorCode code = err_catch([&] { db_value_to_field(v, db_binding_make(0, type, 0), body, 16, nullptr); });
  if (code) return "error " + std::to_string(code);
  return hex(body, db_field_size(type));
}

// Read back from the field's bytes: "none", a number, or the string.
std::string read_back(int16_t type, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> body = bytes;
  body.resize(16, 0);
  DbValue v{};
  ErrorCode code = err_catch([&] { db_field_to_value(db_binding_make(0, type, 0), body.data(), 16, &v); });
  if (code) return "error " + std::to_string(code);
  if (v.kind == VT_EMPTY) return "none";
  if (v.kind == VT_NUMBER) {
    char buf[NUM_TEXT_MAX];
    num_format15(v.number, buf);
    return buf;
  }
  std::string s = utf(static_cast<uint8_t*>(v.pointer));
  mem_free(v.pointer);
  return s;
}

TEST_F(DbField, NumbersKeepTheirRangesAndNullMarkers) {
  struct Case {
    int16_t type;
    DbValue v;
    const char* bytes;
  } cases[] = {
      {DB_FT_SMALL, number(200), "80"},
      {DB_FT_SMALL, number(-128), "80"},
      {DB_FT_SMALL, number(127.5), "80"},
      {DB_FT_SMALL, number(127), "7F"},
      {DB_FT_SMALL, number(-127.5), "81"},
      {DB_FT_SMALL, number(NAN), "80"},
      {DB_FT_SMALL, none(), "80"},
      {DB_FT_SMALL, string_value("5"), "80"},
      {DB_FT_INT, number(-32768), "0080"},
      {DB_FT_INT, number(-32767.5), "0180"},
      {DB_FT_INT, number(32767), "FF7F"},
      {DB_FT_INT, number(32768), "0080"},
      {DB_FT_INT, number(NAN), "0080"},
      {DB_FT_LONG, number(2147483647), "FFFFFF7F"},
      {DB_FT_LONG, number(2147483647.5), "00000080"},
      {DB_FT_LONG, number(-2147483648.0), "00000080"},
      {DB_FT_LONG, number(-2147483647.9), "01000080"},
      {DB_FT_REAL, number(1.5), "000000000000F83F"},
      {DB_FT_REAL, none(), "0080000000000000"},
      {DB_FT_REAL, string_value("1"), "0080000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.bytes, stored(c.type, c.v)) << c.type << " " << c.v.number;
  EXPECT_EQ("none", read_back(DB_FT_SMALL, {0x80}));
  EXPECT_EQ("-127", read_back(DB_FT_SMALL, {0x81}));
  EXPECT_EQ("127", read_back(DB_FT_SMALL, {0x7F}));
  EXPECT_EQ("none", read_back(DB_FT_INT, {0x00, 0x80}));
  EXPECT_EQ("-32767", read_back(DB_FT_INT, {0x01, 0x80}));
  EXPECT_EQ("none", read_back(DB_FT_LONG, {0, 0, 0, 0x80}));
  EXPECT_EQ("-2147483647", read_back(DB_FT_LONG, {1, 0, 0, 0x80}));
  EXPECT_EQ("1.5", read_back(DB_FT_REAL, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ("none", read_back(DB_FT_REAL, {0x00, 0x80, 0, 0, 0, 0, 0, 0}));
  // Bytes no formula makes (a damaged file): a NaN or an infinity reads as no number.
  EXPECT_EQ("none", read_back(DB_FT_REAL, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}));
  EXPECT_EQ("none", read_back(DB_FT_REAL, {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}));
}

TEST_F(DbField, NamesAndStrings) {
  open_base();
  new_area(0, "s.dat");
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(cp("АБВГД").c_str()), 5),
            stored(-5, string_value(cp("АБВГДЕЖ"))));
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(cp("АБВ").c_str()), 3) + "0000",
            stored(-5, string_value(cp("АБВ"))));
  EXPECT_EQ("0000000000", stored(-5, number(3)));
  std::string full = cp("АБВГД");
  EXPECT_EQ("АБВГД", read_back(-5, std::vector<uint8_t>(full.begin(), full.end())));
  EXPECT_EQ("", read_back(-5, {0, 'x'}));
  // Strings: empty, or no string at all, store the reference 0, which reads as "".
  EXPECT_EQ("00000000", stored(DB_FT_STRING, string_value("")));
  EXPECT_EQ("00000000", stored(DB_FT_STRING, number(7)));
  EXPECT_EQ("", read_back(DB_FT_STRING, {0, 0, 0, 0}));
  uint8_t body[4];
  ASSERT_EQ(0, err_catch([&] {
    db_value_to_field(string_value(cp("строка")), db_binding_make(0, DB_FT_STRING, 0), body, 4, nullptr);
  }));
  RecordRef ref = db_get32(body);
  EXPECT_EQ(0, db_ref_area(ref));
  EXPECT_EQ("строка", read_back(DB_FT_STRING, {body[0], body[1], body[2], body[3]}));
  // A string record without its NUL (a damaged file) is read within the record.
  RecordRef bare = 0, line = 0;
  ASSERT_EQ(0, err_catch([&] {
    uint8_t* p = nullptr;
    int rounded = 0;
    bare = db_rec_alloc(0, 4, false, &p, &rounded);
    std::memcpy(p, "\x0A" "abc", 4);
    line = line_chain(0, {"строка"});
  }));
  uint8_t b[4];
  db_put32(b, bare);
  EXPECT_EQ("abc", read_back(DB_FT_STRING, {b[0], b[1], b[2], b[3]}));
  db_put32(b, line);
  EXPECT_EQ("error 43912", read_back(DB_FT_STRING, {b[0], b[1], b[2], b[3]}));
}

TEST_F(DbField, FieldsStayInsideTheirBody) {
  uint8_t body[32] = {};
  DbValue v{};
  EXPECT_EQ(DB_ERR_FIELD_OUTSIDE,
            err_catch([&] { db_field_to_value(db_binding_make(0, DB_FT_LONG, 30), body, 32, &v); }));
  EXPECT_EQ(DB_ERR_FIELD_OUTSIDE,
            err_catch([&] { db_value_to_field(number(1), db_binding_make(0, DB_FT_REAL, 25), body, 32, nullptr); }));
  EXPECT_EQ(DB_ERR_FIELD_OUTSIDE,
            err_catch([&] { db_field_to_value(db_binding_make(0, -40, 0), body, 32, &v); }));
  EXPECT_EQ(0, err_catch([&] { db_field_to_value(db_binding_make(0, DB_FT_LONG, 28), body, 32, &v); }));
  EXPECT_EQ(DB_ERR_NO_CONVERSION,
            err_catch([&] { db_field_to_value(db_binding_make(0, 3, 0), body, 32, &v); }));
  EXPECT_EQ(990010, err_catch([&] { db_value_to_field(number(1), db_binding_make(0, 5, 0), body, 32, nullptr); }));
}

// A text of three lines is three line records chained from the third to the first, and reads
// back in its order with its indents.
TEST_F(DbField, TextsAreLineChains) {
  open_base();
  new_area(0, "t.dat");
  TextObject* t = make_text({"один", "    два", "три"});
  txt_goto_line(t, 1);
  RecordRef last = 0;
  ASSERT_EQ(0, err_catch([&] { last = db_text_store_lines(t, 0); }));
  EXPECT_EQ(1, txt_cursor_line(t));  // the cursor goes back where it stood
  std::vector<std::string> texts;
  std::vector<int> indents;
  for (RecordRef r = last; r;) {
    int length = 0;
    const uint8_t* p = nullptr;
    ASSERT_EQ(0, err_catch([&] { p = db_rec_locate(r, false, false, &length); }));
    EXPECT_EQ(DB_KIND_LINE, p[0]);
    indents.push_back(p[1]);
    std::string line(reinterpret_cast<const char*>(p + 6));
    EXPECT_GE(length, static_cast<int>(line.size()) + 7);
    texts.push_back(utf(p + 6));
    r = db_get32(p + 2);
  }
  EXPECT_EQ((std::vector<std::string>{"три", "два", "один"}), texts);
  EXPECT_EQ((std::vector<int>{0, 4, 0}), indents);
  TextObject* back = txt_new(nullptr);
  ASSERT_EQ(0, err_catch([&] { db_text_load_lines(back, last); }));
  EXPECT_EQ((Lines{"один", "    два", "три"}), lines(back));
  EXPECT_EQ(0, txt_cursor_line(back));
  // An empty text is no chain.
  TextObject* empty = txt_new(nullptr);
  EXPECT_EQ(0u, db_text_store_lines(empty, 0));
  ASSERT_EQ(0, err_catch([&] { db_text_load_lines(back, 0); }));
  EXPECT_EQ(0, txt_line_count(back));
  txt_free(t);
  txt_free(back);
  txt_free(empty);
}

// Damaged chains end in the database error: a link to a record that is no line, a chain that
// comes back on itself; a line longer than a text line may be keeps its first 255 characters.
TEST_F(DbField, DamagedChainsEndInTheDatabaseError) {
  open_base();
  new_area(0, "d.dat");
  RecordRef a = 0, b = 0, self = 0, to_string = 0, long_line = 0;
  ASSERT_EQ(0, err_catch([&] {
    a = line_chain(0, {"a"});
    b = line_chain(0, {"b"});
    self = line_chain(0, {"self"});
    uint8_t* p = db_rec_locate(a, false, true, nullptr);
    db_put32(p + 2, b);
    p = db_rec_locate(b, false, true, nullptr);
    db_put32(p + 2, a);
    p = db_rec_locate(self, false, true, nullptr);
    db_put32(p + 2, self);
    RecordRef s = string_record(0, "not a line");
    to_string = line_chain(0, {"x"});
    p = db_rec_locate(to_string, false, true, nullptr);
    db_put32(p + 2, s);
    long_line = line_chain(0, {std::string(600, 'w')});
  }));
  TextObject* t = txt_new(nullptr);
  EXPECT_EQ(DB_ERR_BAD_LINE, err_catch([&] { db_text_load_lines(t, a); }));
  EXPECT_EQ(DB_ERR_BAD_LINE, err_catch([&] { db_text_load_lines(t, self); }));
  EXPECT_EQ(DB_ERR_BAD_LINE, err_catch([&] { db_text_load_lines(t, to_string); }));
  ASSERT_EQ(0, err_catch([&] { db_text_load_lines(t, long_line); }));
  EXPECT_EQ((Lines{std::string(255, 'w')}), lines(t));
  txt_free(t);
}

TEST_F(DbField, TableCellsAndSlots) {
  open_base();
  new_area(0, "c.dat");
  uint8_t body[PEOPLE_BODY] = {};
  uint32_t weight = db_binding_make(0, DB_FT_REAL, 10), name = db_binding_make(0, DB_FT_STRING, 2);
  TableCell c{};
  c.kind_border = 0xA0 | VT_STRING;
  c.value.number = 2.25;
  tbl_cell_set_kind(c, VT_NUMBER);
  ASSERT_EQ(0, err_catch([&] { db_cell_to_field(c, weight, body, PEOPLE_BODY, nullptr); }));
  TableCell back{};
  back.kind_border = 0xA0;
  EXPECT_EQ(1, db_field_to_cell(weight, body, PEOPLE_BODY, &back));
  EXPECT_EQ(0xA0 | VT_NUMBER, back.kind_border);  // only the kind bits change
  EXPECT_EQ(2.25, back.value.number);
  TableCell none{};
  none.kind_border = 0x50 | VT_EMPTY;
  ASSERT_EQ(0, err_catch([&] { db_cell_to_field(none, weight, body, PEOPLE_BODY, nullptr); }));
  EXPECT_EQ(0, db_field_to_cell(weight, body, PEOPLE_BODY, &back));
  EXPECT_EQ(0xA0 | VT_EMPTY, back.kind_border);
  StackSlot s{};
  EXPECT_EQ(1, db_field_to_slot(name, body, PEOPLE_BODY, &s));
  EXPECT_EQ(VT_STRING, s.type);
  EXPECT_EQ(1, s.owns);
  EXPECT_EQ("", utf(slot_string(s)));
  value_release(&s);
  uint32_t notes = db_binding_make(0, DB_FT_TEXT, 6);
  EXPECT_EQ(1, db_field_to_slot(notes, body, PEOPLE_BODY, &s));
  EXPECT_EQ(VT_TEXT, s.type);
  EXPECT_EQ(0, txt_line_count(slot_text(s)));
  value_release(&s);
}

// Field frames written into a body: a store that fails half-way deletes the string and line
// records it made; a field written twice keeps only its last record.
TEST_F(DbField, StoresLeaveNoRecordsBehind) {
  RecordRef main = people_area();
  SetCursor* c = nullptr;
  ASSERT_EQ(0, err_catch([&] { c = db_setcur_new(main); }));
  // The children in this order: each new one becomes the current child.
  FrameRecord* notes = card->content.child = make_frame(card, VT_TEXT, "ЗАМЕТКИ");
  txt_insert_line(notes->content.text, 0, cu(cp("строка")));
  FrameRecord* scheme = card->content.child = make_frame(card, VT_PICTURE, "СХЕМА");
  txt_insert_line(scheme->content.text, 0, u("L 1 1 2 2"));
  FrameRecord* surname = card->content.child = make_string_frame(card, "ФАМИЛИЯ", std::string(2000, 'x'));
  card->content.child = make_frame(card, VT_EMPTY, "Прочее");
  int before = live_records(0);
  uint8_t body[PEOPLE_BODY] = {};
  DbNewRecords made{};
  EXPECT_EQ(33381, err_catch([&] { db_frame_to_body(false, c, card, true, body, &made); }));
  EXPECT_EQ(0, made.count);
  EXPECT_EQ(before, live_records(0));
  // Stored whole: the records are there and the list names them until the caller drops them.
  mem_free(surname->content.string);
  surname->content.string = util_str_dup(cu(cp("Сидоров")));
  FrameRecord* twice = card->content.child = make_string_frame(card, "ФАМИЛИЯ", "Второй");
  ASSERT_EQ(0, err_catch([&] { db_frame_to_body(false, c, card, true, body, &made); }));
  EXPECT_EQ(3, made.count);
  EXPECT_EQ(before + 3, live_records(0));
  EXPECT_EQ("Второй", read_back(DB_FT_STRING, {body[2], body[3], body[4], body[5]}));
  db_new_records_drop(&made);
  EXPECT_EQ(before, live_records(0));
  // Only the modified frames, through their bindings.
  uint32_t b = db_binding_make(0, DB_FT_STRING, 2);
  frame_set_action(twice, ACT_FIELD_BINDING, reinterpret_cast<void*>(uintptr_t{b}));
  std::memset(body, 0, sizeof body);
  for (FrameRecord* f = frame_first_child(card); f; f = f->next) f->flags &= ~FRAME_MODIFIED;
  ASSERT_EQ(0, err_catch([&] { db_frame_to_body(true, c, card, false, body, &made); }));
  EXPECT_EQ(0, made.count);
  twice->flags |= FRAME_MODIFIED;
  ASSERT_EQ(0, err_catch([&] { db_frame_to_body(true, c, card, false, body, &made); }));
  EXPECT_EQ(1, made.count);
  db_new_records_drop(&made);
  // A frame without children is no record.
  FrameRecord* lonely = make_frame(root, VT_FRAME, "Один");
  EXPECT_EQ(DB_ERR_NO_CHILD, err_catch([&] { db_frame_to_body(true, c, lonely, true, body, &made); }));
  db_setcur_free(c);
}

}  // namespace
}  // namespace dbops_test
