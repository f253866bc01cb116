// The database operations run from formula text in the string operations' setting (a VGA text
// screen, the message lines, the formats, a drive C: of the test's own): the root also holds a
// number frame Итог, a string frame Текст and an empty container Карточка. A record type
// ЛЮДИ is built through the engine where a case needs sets and records (no formula makes
// them in this build).
#pragma once
#include <string>
#include <vector>

#include "../ops/format_ops_fixture.h"
#include "db/vm_db.h"
#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "kernel/vs_tbl.h"

namespace dbops_test {
using namespace comp_test;
using format_test::FormatOps;

// Internal checks raise a code of their own so that a case sees which check failed.
inline int raising_check(bool condition, const char*, int number) {
  if (!condition) err_raise(990000 + number);
  return 0;
}

// The fields of ЛЮДИ in creation order: name, type, offset, display attributes (row, column,
// height, width, colour, flags, format).
struct FieldSpec {
  const char* name;
  int16_t type;
  uint16_t offset;
  uint8_t attrs[7];
};
inline constexpr uint8_t SHOWN = 0x09;  // open, single border
inline const FieldSpec people_fields[] = {
    {"НОМЕР", DB_FT_INT, 0, {0, 0, 1, 6, 0x17, SHOWN, 0xBF}},
    {"ФАМИЛИЯ", DB_FT_STRING, 2, {0, 10, 1, 12, 0x17, SHOWN, 0x88}},
    {"ЗАМЕТКИ", DB_FT_TEXT, 6, {3, 0, 2, 20, 0x17, SHOWN, 0xBF}},
    {"ВЕС", DB_FT_REAL, 10, {0, 26, 1, 8, 0x17, SHOWN, 0xBF}},
    {"КОД", DB_FT_SMALL, 18, {0, 38, 1, 5, 0x17, SHOWN, 0xBF}},
    {"ИНДЕКС", -5, 19, {3, 26, 1, 8, 0x17, SHOWN, 0x88}},
    {"СХЕМА", DB_FT_PICTURE, 24, {3, 40, 2, 10, 0x17, 0, 0xBF}},
    {"СЧЕТ", DB_FT_LONG, 28, {6, 0, 1, 10, 0x17, SHOWN, 0xBF}},
};
inline constexpr int PEOPLE_BODY = 32;

struct Person {
  int number;
  const char* surname;
  std::vector<std::string> notes;
  double weight;
  int code;
  const char* index;
  long account;
};

class DbOps : public FormatOps {
 protected:
  FrameRecord *total = nullptr, *text = nullptr, *card = nullptr;

  void SetUp() override {
    FormatOps::SetUp();
    frm_hooks = FrmHooks{};
    db_engine_reset();
    db_engine_init();
    db_engine.check = raising_check;
    db_set_reset();
    db_set_init();
    db_ops_reset();
    vm_db_init();
    total = root->content.child = make_frame(root, VT_NUMBER, "Итог");
    text = root->content.child = make_frame(root, VT_STRING, "Текст");
    card = root->content.child = make_frame(root, VT_FRAME, "Карточка");
    card->row = 2;
    card->height = 10;
    card->width = 60;
  }
  void TearDown() override {
    db_engine_reset();
    db_ops_reset();
    frm_hooks = FrmHooks{};
    FormatOps::TearDown();
  }

  static Outcome in(int v) { return ok("I:" + std::to_string(v)); }
  static const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
  static const uint8_t* cu(const std::string& cp866) { return u(cp866.c_str()); }

  std::string host(const std::string& name) const { return ScrTest::root + "/" + name; }
  std::vector<uint8_t> file_bytes(const std::string& name) const {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(host(name).c_str(), "rb");
    if (!f) return out;
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
  }

  // The database open with a pool of n buffers, and a new set area under the code.
  void open_base(int n = 12) { ASSERT_EQ(in(n), go("ОткрытьБазу(" + std::to_string(n) + ")")); }
  void new_area(int area, const char* file, const char* password = "") {
    std::string f = "СоздатьОбласть(" + std::to_string(area) + ", \"" + file + "\"";
    if (password[0]) f += std::string(", \"") + password + "\"";
    ASSERT_EQ(in(area), go(f + ")"));
  }

  // ---- records built through the engine ----------------------------------------------------
  static RecordRef string_record(int area, const std::string& s) {
    uint8_t* p = nullptr;
    int rounded = 0;
    RecordRef r = db_rec_alloc(area, static_cast<int>(s.size()) + 2, false, &p, &rounded);
    p[0] = DB_KIND_STRING;
    std::memcpy(p + 1, s.c_str(), s.size() + 1);
    return r;
  }
  // A line chain of the lines (CP866), the last line's reference.
  static RecordRef line_chain(int area, const std::vector<std::string>& lines) {
    RecordRef last = 0;
    for (const std::string& l : lines) {
      size_t blanks = l.find_first_not_of(' ');
      if (blanks == std::string::npos) blanks = l.size();
      std::string rest = l.substr(blanks);
      uint8_t* p = nullptr;
      int rounded = 0;
      RecordRef r = db_rec_alloc(area, static_cast<int>(rest.size()) + 7, false, &p, &rounded);
      p[0] = DB_KIND_LINE;
      p[1] = static_cast<uint8_t>(blanks);
      db_put32(p + 2, last);
      std::memcpy(p + 6, rest.c_str(), rest.size() + 1);
      last = r;
    }
    return last;
  }
  // The record type ЛЮДИ in the area: its field catalogue, a main set ordered by НОМЕР whose
  // descriptor carries a frame layout of 8 x 70, colour 1Fh, flags 09h, and the name ЛЮДИ.
  static RecordRef people_type(int area, const char* name = "ЛЮДИ") {
    RecordRef main = 0;
    EXPECT_EQ(0, err_catch([&] {
      RecordRef fields = db_ndx_create(area, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, DB_CATALOGUE_NODE);
      int n = 0;
      for (const FieldSpec& f : people_fields) {
        FieldEntry e{};
        e.type = f.type;
        e.offset = f.offset;
        e.number = static_cast<uint8_t>(n++);
        std::memcpy(e.attrs, f.attrs, 7);
        uint8_t data[DB_FIELD_ENTRY_SIZE];
        db_field_entry_write(data, e);
        IndexCursor at{};
        db_ndx_insert(false, fields, cu(cp(f.name)), data, &at);
      }
      OrderField by{};
      db_field_find(fields, cu(cp("НОМЕР")), nullptr, &by.field);
      by.ascending = 1;
      main = db_set_create_main(area, fields, 1, &by);
      int length = 0;
      uint8_t* p = db_rec_locate(main, false, true, &length);
      const uint8_t layout[4] = {8, 70, 0x1F, 0x09};
      std::memcpy(p + 14 + 2, layout, 4);
      if (name[0]) db_set_name_add(main, cu(cp(name)));
    }));
    return main;
  }
  static std::vector<uint8_t> person_body(int area, const Person& p) {
    std::vector<uint8_t> b(PEOPLE_BODY, 0);
    db_put16(&b[0], static_cast<uint16_t>(p.number));
    db_put32(&b[2], p.surname[0] ? string_record(area, cp(p.surname)) : 0);
    std::vector<std::string> notes;
    for (auto& l : p.notes) notes.push_back(cp(l));
    db_put32(&b[6], line_chain(area, notes));
    std::memcpy(&b[10], &p.weight, 8);
    b[18] = static_cast<uint8_t>(p.code);
    std::string index = cp(p.index);
    std::memcpy(&b[19], index.c_str(), index.size() < 5 ? index.size() + 1 : 5);
    db_put32(&b[24], line_chain(area, {"L 0 0 10 10"}));
    db_put32(&b[28], static_cast<uint32_t>(p.account));
    return b;
  }
  static RecordRef add_person(RecordRef set, const Person& p) {
    RecordRef r = 0;
    EXPECT_EQ(0, err_catch([&] {
      SetCursor* c = db_setcur_new(set);
      std::vector<uint8_t> b = person_body(db_ref_area(set), p);
      r = db_rec_create(c, b.data());
      db_setcur_free(c);
    }));
    return r;
  }
  static const Person& ivanov() {
    static const Person p{1, "Иванов", {"первая", "  вторая"}, 72.5, 5, "АБВГД", 100000};
    return p;
  }
  static const Person& petrov() {
    static const Person p{2, "Петров", {}, 80, -3, "ЁЖ", -7};
    return p;
  }
  // The people area: ЛЮДИ with Иванов and Петров in area `area` of the file.
  RecordRef people_area(int area = 0, const char* file = "people.dat") {
    open_base();
    new_area(area, file);
    RecordRef main = people_type(area);
    add_person(main, ivanov());
    add_person(main, petrov());
    return main;
  }
  // A set frame: the container bound to a new cursor on the set.
  static void bind(FrameRecord* f, RecordRef set) {
    ASSERT_EQ(0, err_catch([&] { db_frame_bind_set(f, db_setcur_new(set)); }));
  }
  static SetCursor* cursor_of(FrameRecord* f) {
    return static_cast<SetCursor*>(frame_get_action(f, ACT_SET_CURSOR));
  }
  static FrameRecord* child(FrameRecord* f, const std::string& name) {
    return frame_find_child(f, cu(cp(name)));
  }
  static std::vector<std::string> lines(TextObject* t) { return lines_of(t); }
  // Live records of an area, counted over its data blocks.
  static int live_records(int area) {
    int n = 0;
    err_catch([&] {
      long blocks = pf_file_length(db_engine.areas[area].handle) / DB_BLOCK_SIZE;
      for (long b = 1; b < blocks; b++) {
        if (b % DB_MAP_SPAN == 0) continue;
        const uint8_t* d = db_blk_get(area, static_cast<uint16_t>(b), false)->data;
        for (int i = 1; i <= db_dir_count(d); i++)
          if (db_dir_id(d, i)) n++;
      }
    });
    return n;
  }
};

}  // namespace dbops_test
