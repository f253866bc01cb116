// Writes the seeds of the area and bytecode fuzz targets, made by the engine and the compiler
// themselves: small areas (a bare area file, a record type with an ordered main set, a set
// indexed field by field and a named subset, the same behind a password, a record type with a
// field of every kind for the set frames) and compiled formulas. Not part of the build; run once from the source tree after building the fuzz
// targets in BUILD:
//   B=BUILD; clang++ -std=c++20 -funsigned-char -fsanitize=address,undefined -I. \
//     fuzz/seedgen/seedgen.cpp $B/ops/libvor_ops.a $B/db/libvor_db.a \
//     $B/kernel/libvor_kernel.a $B/platform/libvor_platform.a -lpng -o /tmp/seedgen && \
//     /tmp/seedgen fuzz/seeds
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/vm_ndx.h"
#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx_text.h"
#include "kernel/vs_comp.h"
#include "kernel/vs_ctrl.h"
#include "kernel/vs_frm.h"
#include "kernel/vs_keyword.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"

namespace {

std::string scratch;
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

void fail(const char* what, ErrorCode code) {
  std::fprintf(stderr, "seedgen: %s failed (%d)\n", what, static_cast<int>(code));
  std::exit(1);
}

void copy_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) fail(to.c_str(), 0);
}

void fresh() {
  pf_mem_init(640 * 1024);
  mem_reset();
  err_reset();
  db_engine_reset();
  db_engine_init();
  db_set_reset();
  db_set_init();
  ctrl_reset();
  bc_handles_reset();
  frame_state_reset();
  txt_state_reset();
}

RecordRef string_record(int area, const char* s) {
  uint8_t* p = nullptr;
  int rounded = 0;
  size_t n = std::strlen(s);
  RecordRef r = db_rec_alloc(area, static_cast<int>(n) + 2, false, &p, &rounded);
  p[0] = DB_KIND_STRING;
  std::memcpy(p + 1, s, n + 1);
  return r;
}

OrderField order_by(RecordRef fields, const char* name, bool ascending) {
  OrderField f{};
  if (db_field_find(fields, u(name), nullptr, &f.field) != 1) fail(name, 0);
  f.ascending = ascending ? 1 : 0;
  return f;
}

void name_set(int area, const uint8_t* name, RecordRef set) {
  uint8_t data[4];
  db_put32(data, set);
  IndexCursor at{};
  db_ndx_insert(false, db_area_get_name_root(area), name, data, &at);
}

// A record type N (integer), S (string): an ordered main set, the type indexed field by
// field, and a subset holding every other record; the main set and the subset named.
void fill_area(int area, int records) {
  RecordRef fields = db_ndx_create(area, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, DB_CATALOGUE_NODE);
  const char* names[] = {"N", "S"};
  int16_t types[] = {DB_FT_INT, DB_FT_STRING};
  for (int i = 0; i < 2; i++) {
    FieldEntry e{};
    e.type = types[i];
    e.offset = static_cast<uint16_t>(2 * i);
    e.number = static_cast<uint8_t>(i);
    uint8_t data[DB_FIELD_ENTRY_SIZE];
    db_field_entry_write(data, e);
    IndexCursor at{};
    db_ndx_insert(false, fields, u(names[i]), data, &at);
  }
  OrderField by_n = order_by(fields, "N", true), by_s = order_by(fields, "S", false);
  RecordRef main_set = db_set_create_main(area, fields, 1, &by_n);
  OrderField both[2] = {by_n, by_s};
  db_set_find_or_create_order(true, main_set, area, -2, both);
  RecordRef sub = db_set_create_subset(main_set, area, 1, &by_s);
  name_set(area, "ЛЮДИ"_cp, main_set);
  name_set(area, "ВЫБОРКА"_cp, sub);
  SetCursor* all = db_setcur_new(main_set);
  SetCursor* some = db_setcur_new(sub);
  const char* words[] = {"Иванов", "Петров", "Сидоров", "Козлов", "Волков", "Зайцев"};
  for (int i = 0; i < records; i++) {
    uint8_t body[6];
    db_put16(body, static_cast<uint16_t>((i * 37) % 100));
    std::string w;
    utf8_to_cp866(words[i % 6], std::strlen(words[i % 6]), w);
    db_put32(body + 2, string_record(area, w.c_str()));
    RecordRef rec = db_rec_create(all, body);
    if (i % 2 == 0) db_set_add_member(body, false, some, rec, false);
  }
  db_setcur_free(all);
  db_setcur_free(some);
}

RecordRef line_chain(int area, const std::vector<std::string>& lines) {
  RecordRef last = 0;
  for (const std::string& l : lines) {
    uint8_t* p = nullptr;
    int rounded = 0;
    RecordRef r = db_rec_alloc(area, static_cast<int>(l.size()) + 7, false, &p, &rounded);
    p[0] = DB_KIND_LINE;
    p[1] = static_cast<uint8_t>(last ? 2 : 0);
    db_put32(p + 2, last);
    std::memcpy(p + 6, l.c_str(), l.size() + 1);
    last = r;
  }
  return last;
}

// A record type of every kind of field a set frame shows: integer N, text T, real R, name M
// of 6 characters, picture P, small integer C, large integer L; a main set ordered by N and
// named ПОЛЯ; texts with font and underline escapes.
void fill_fields(int area, int records) {
  RecordRef fields = db_ndx_create(area, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, DB_CATALOGUE_NODE);
  struct Spec {
    const char* name;
    int16_t type;
    uint16_t offset;
  } specs[] = {{"N", DB_FT_INT, 0},  {"T", DB_FT_TEXT, 2},     {"R", DB_FT_REAL, 6},
               {"M", -6, 14},        {"P", DB_FT_PICTURE, 20}, {"C", DB_FT_SMALL, 24},
               {"L", DB_FT_LONG, 25}};
  uint8_t number = 0;
  for (const Spec& f : specs) {
    FieldEntry e{};
    e.type = f.type;
    e.offset = f.offset;
    e.number = number;
    const uint8_t attrs[7] = {number, 0, 1, 12, 0x17, 0x09, 0xBF};
    std::memcpy(e.attrs, attrs, 7);
    number++;
    uint8_t data[DB_FIELD_ENTRY_SIZE];
    db_field_entry_write(data, e);
    IndexCursor at{};
    db_ndx_insert(false, fields, u(f.name), data, &at);
  }
  OrderField by_n = order_by(fields, "N", true);
  RecordRef main_set = db_set_create_main(area, fields, 1, &by_n);
  name_set(area, "ПОЛЯ"_cp, main_set);
  SetCursor* all = db_setcur_new(main_set);
  for (int i = 0; i < records; i++) {
    uint8_t body[30] = {};
    db_put16(body, static_cast<uint16_t>(i));
    std::string escaped = "\xFF" "0bold\xFF" "_under\xFF.";
    db_put32(body + 2, line_chain(area, {"first", escaped, std::string(40 + i, 'w')}));
    double r = 1.5 * i - 2;
    std::memcpy(body + 6, &r, 8);
    std::memcpy(body + 14, i % 2 ? "ABCDEF" : "ab\0\0\0\0", 6);
    db_put32(body + 20, line_chain(area, {"L 0 0 10 10", "C 5 5 3"}));
    body[24] = static_cast<uint8_t>(i % 2 ? 0x80 : i);
    db_put32(body + 25, static_cast<uint32_t>(i * 100000));
    db_rec_create(all, body);
  }
  db_setcur_free(all);
}

void make_area(const std::string& seeds, const char* seed, const char* password, int records) {
  fresh();
  ErrorCode code = err_catch([&] {
    db_blk_pool_create(3, 12);
    db_area_set_max(DB_AREA_MAX);
    db_area_create(0, u("A.DAT"), u(password));
    if (records >= 0 && std::strcmp(seed, "fields") == 0) fill_fields(0, records);
    else if (records >= 0) fill_area(0, records);
    db_close_all();
  });
  if (code) fail(seed, code);
  copy_file(scratch + "/A.DAT", seeds + "/area_fuzz/" + seed);
  std::filesystem::remove(scratch + "/A.DAT");
}

TextObject* text_of(const char* utf8) {
  std::string s;
  utf8_to_cp866(utf8, std::strlen(utf8), s);
  TextObject* t = txt_new(nullptr);
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find('\n', at);
    if (end == std::string::npos) end = s.size();
    txt_insert_line(t, 0, u(s.substr(at, end - at).c_str()));
    txt_next(t);
    at = end + 1;
  }
  txt_move(t, -32767);
  return t;
}

void make_formula(const std::string& seeds, const char* seed, const char* source) {
  fresh();
  void* v = nullptr;
  ErrorCode code = err_catch([&] {
    FrameRecord* root = frame_create(nullptr, VT_FRAME, "ВОРЛАН"_cp, 0x50, 0, 0, 23, 80, 7);
    frame_state.root_frame = root;
    frame_state.current_container = root;
    frame_set_scope(root);
    v = formula_from_text(text_of(source), -1, -1);
  });
  if (code || !v || *static_cast<uint8_t*>(v) != VT_FORMULA) fail(seed, code);
  auto* f = static_cast<uint8_t*>(v);
  // The code up to its end item: a seed holds no pad byte of the heap block.
  const uint8_t* end = f + mem_block_size(f);
  const uint8_t* p = f + 1;
  while (p && p < end && *p != BC_END) p = formula_next_item(p, end);
  if (!p || p >= end) fail(seed, 0);
  std::FILE* out = std::fopen((seeds + "/bytecode_fuzz/" + seed).c_str(), "wb");
  if (!out) fail(seed, 0);
  std::fwrite(f, 1, static_cast<size_t>(p + 1 - f), out);
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seedgen SEEDS_DIR\n");
    return 2;
  }
  std::string seeds = argv[1];
  std::filesystem::create_directories(seeds + "/area_fuzz");
  std::filesystem::create_directories(seeds + "/bytecode_fuzz");
  char tmpl[] = "/tmp/seedgen_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  scratch = tmpl;
  pf_setting_override("VOR_DRIVE_C", tmpl);
  pf_drives_init();

  make_area(seeds, "plain_file", "", -1);
  make_area(seeds, "people", "", 6);
  make_area(seeds, "people_password", "PW", 3);
  make_area(seeds, "fields", "", 4);

  make_formula(seeds, "arith", "1 + 2 * 3 - 4 / 5 ^ 2");
  make_formula(seeds, "strings", "\"ab\" && 'cd' = \"abcd\"");
  make_formula(seeds, "if", "Если(1 < 2, Sin(0.5), Ничего())");
  make_formula(seeds, "block", "Блок(Пер(x, 3), Пер(y, 4); x * y + Окр(2.5))");
  make_formula(seeds, "trap", "Ловушка(Ошибка(17), Тип(ПУСТО))");
  make_formula(seeds, "choice", "Выбор(2, Абс(-1), Цел(2.7), Ост(7, 3))");
  make_formula(seeds, "names", "A + C.B");

  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
