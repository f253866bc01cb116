// areatool: a test program on the database engine for the repair utility's scripts. It makes
// the sample database of tests/repair/area_fixture.h in an area file, damages it in named
// ways, lists what its sets hold, writes records while it may be killed, or holds the file
// open.
//   areatool make FILE N [PASSWORD]     records 1..N in a new area (code 0)
//   areatool expect N [GONE...]         the listing records 1..N less GONE would give
//   areatool list FILE [PASSWORD]       the three sets' members, one record per line
//   areatool damage FILE KIND           pad, truncate, dir, index, index2, catroot, orphans, cycle
//   areatool append FILE MAX [POOL [EVERY]]  adds up to MAX records (numbered up to 32767), a
//                                       flush after every EVERY (4) and then "flushed FIRST
//                                       LAST", with a pool of POOL buffers (30)
//   areatool hold FILE                  opens the area denying others, says "held", keeps it
//                                       until its standard input ends
// Exit codes: 0 done, 2 an engine error (its code on stderr), 3 bad arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/vm_rec.h"
#include "db/vm_set.h"
#include "kernel/er.h"
#include "platform/pf_file.h"
#include "platform/pf_init.h"
#include "tests/repair/area_fixture.h"

using namespace area_fixture;

namespace {

const char* arg(int argc, char** argv, int i, const char* otherwise = "") {
  return i < argc ? argv[i] : otherwise;
}

uint8_t open_area(const char* name, const char* password) {
  uint8_t a = db_area_open(u(name), u(password), PF_O_RDWR);
  if (a >= DB_OPEN_BAD_PASSWORD) {
    std::fprintf(stderr, "cannot open %s (%d)\n", name, a);
    std::exit(2);
  }
  return a;
}

// The file's bytes changed from outside the engine.
void file_resize(const char* name, long delta) {
  int h = pf_open(name, PF_O_RDWR);
  long length = pf_file_length(h);
  if (delta < 0) {
    pf_set_size(h, length + delta);
  } else {
    std::string pad(static_cast<size_t>(delta), '\x5A');
    pf_seek(h, 0, SEEK_END);
    pf_write(h, pad.data(), delta);
  }
  pf_close(h);
}

RecordRef record_number(const People& p, int n) {
  SetCursor c{};
  db_setcur_init(p.main, &c);
  for (RecordRef r = db_setcur_current(&c); r;) {
    int length = 0;
    if (static_cast<int16_t>(db_get16(db_rec_locate(r, false, false, &length) + 2)) == n) return r;
    if (!db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr)) break;
    r = db_setcur_current(&c);
  }
  std::fprintf(stderr, "no record %d\n", n);
  std::exit(2);
}

void break_index(RecordRef set) {
  SetDescriptor d;
  db_set_read(set, &d);
  int length = 0;
  db_rec_locate(d.members, false, true, &length)[0] = 0x12;
}

// The directory entry of a record gets the slot id of the live entry before it.
void duplicate_id(RecordRef r) {
  BlockBuffer* b = db_blk_get(db_ref_area(r), db_ref_block(r), false);
  int n = db_dir_count(b->data), prev = 0;
  for (int i = 1; i <= n; i++) {
    int id = db_dir_id(b->data, i);
    if (id == db_ref_slot(r)) {
      if (!prev) break;
      db_dir_set(b->data, i, db_dir_start(b->data, i), prev);
      b->changed = 1;
      return;
    }
    if (id) prev = id;
  }
  std::fprintf(stderr, "record is first in its block\n");
  std::exit(2);
}

void damage(const char* name, const char* kind) {
  if (!std::strcmp(kind, "pad")) return file_resize(name, 700);
  uint8_t a = open_area(name, "");
  People p = open_people(a);
  int length = 0;
  if (!std::strcmp(kind, "truncate")) {
    // A record too long for any block in use goes into a new block at the end, which is then
    // cut in the middle: only that record is lost.
    uint8_t* data = nullptr;
    int rounded = 0;
    db_rec_alloc(a, 1000, false, &data, &rounded);
    std::memset(data, 0, static_cast<size_t>(rounded));
    data[0] = DB_KIND_DATA;
    db_area_close(a);
    return file_resize(name, -300);
  } else if (!std::strcmp(kind, "dir")) {
    duplicate_id(record_number(p, 5));
  } else if (!std::strcmp(kind, "index")) {
    break_index(p.main);
  } else if (!std::strcmp(kind, "index2")) {
    break_index(p.main);
    break_index(p.by_name);
  } else if (!std::strcmp(kind, "catroot")) {
    db_rec_locate(db_area_get_root(a, 0), false, true, &length)[0] = NDX_FLAG_LEAF;
  } else if (!std::strcmp(kind, "orphans")) {
    for (int i = 0; i < 25; i++) {
      uint8_t* data = nullptr;
      int rounded = 0;
      db_rec_alloc(a, RECORD_LENGTH, false, &data, &rounded);
      std::memset(data, 0, static_cast<size_t>(rounded));
      data[0] = DB_KIND_DATA;
    }
  } else if (!std::strcmp(kind, "cycle")) {
    RecordRef last = db_get32(db_rec_locate(record_number(p, 5), false, false, &length) + 8);
    RecordRef first = db_get32(db_rec_locate(last, false, false, &length) + 2);
    db_put32(db_rec_locate(first, false, true, &length) + 2, last);
  } else {
    std::fprintf(stderr, "unknown damage %s\n", kind);
    std::exit(3);
  }
  db_area_close(a);
}

// Adds records after the last one, flushing after every `every`; killed at any moment, every
// record reported flushed must survive the repair.
void append(const char* name, int most, int every) {
  uint8_t a = open_area(name, "");
  People p = open_people(a);
  int next = 1;
  SetCursor c{};
  db_setcur_init(p.main, &c);
  db_setcur_last(&c);
  if (db_setcur_prev_match(&c, 0, nullptr, nullptr, nullptr)) {
    int length = 0;
    next = static_cast<int16_t>(db_get16(db_rec_locate(db_setcur_current(&c), false, false, &length) + 2)) + 1;
  }
  // НОМЕР is 16 bits: the writer stops before the numbers would wrap.
  if (most > INT16_MAX + 1 - next) most = INT16_MAX + 1 - next;
  for (int i = 0, first = next; i < most; i++) {
    add_person(p, next + i);
    if (i % every == every - 1) {
      db_flush_all();
      std::printf("flushed %d %d\n", first, next + i);
      std::fflush(stdout);
      first = next + i + 1;
    }
  }
  db_area_close(a);
}

void hold(const char* name) {
  open_area(name, "");
  std::printf("held\n");
  std::fflush(stdout);
  // No time limit that a loaded machine could outrun: the script releases the area by closing
  // the pipe, and its end closes it too.
  while (std::getchar() != EOF) {
  }
}

void expect(int n, int argc, char** argv) {
  const char* name = "EXPECT.TMP";
  db_area_create(19, u(name), u(""));
  People p = make_people(19);
  for (int i = 1; i <= n; i++) {
    bool gone = false;
    for (int k = 3; k < argc; k++) gone = gone || std::atoi(argv[k]) == i;
    if (!gone) add_person(p, i);
  }
  std::fputs(list_people(19).c_str(), stdout);
  db_area_close(19);
  pf_delete(name);
}

}  // namespace

int main(int argc, char** argv) {
  pf_init(argc, argv);
  db_engine_init();
  if (argc < 3) {
    std::fprintf(stderr, "usage: areatool make|expect|list|damage|append|hold ...\n");
    return 3;
  }
  std::string cmd = argv[1];
  const char* file = argv[2];
  ErrorCode code = err_catch([&] {
    // A small pool writes blocks back between flushes, as a busy program does.
    int pool = cmd == "append" ? std::atoi(arg(argc, argv, 4, "30")) : 30;
    db_blk_pool_create(3, pool < 3 ? 3 : pool);
    db_area_set_max(20);
    if (cmd == "make") {
      db_area_create(0, u(file), u(arg(argc, argv, 4)));
      People p = make_people(0);
      for (int i = 1, n = std::atoi(arg(argc, argv, 3, "0")); i <= n; i++) add_person(p, i);
      db_area_close(0);
    } else if (cmd == "expect") {
      expect(std::atoi(file), argc, argv);
    } else if (cmd == "list") {
      uint8_t a = open_area(file, arg(argc, argv, 3));
      std::fputs(list_people(a).c_str(), stdout);
      db_area_close(a);
    } else if (cmd == "damage") {
      damage(file, arg(argc, argv, 3));
    } else if (cmd == "append") {
      int every = std::atoi(arg(argc, argv, 5, "4"));
      append(file, std::atoi(arg(argc, argv, 3, "0")), every < 1 ? 1 : every);
    } else if (cmd == "hold") {
      hold(file);
    } else {
      std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
      std::exit(3);
    }
  });
  if (code) {
    std::fprintf(stderr, "error %d\n", static_cast<int>(code));
    return 2;
  }
  return 0;
}
