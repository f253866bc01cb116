// Fixture of the repair tests: the engine with the repair utility's variants on a temporary
// drive C:, the utility's state anew, a screen in memory with the message window set up, and
// helpers that build, damage and list the sample database of area_fixture.h.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kernel/scr_video.h"
#include "kernel/vs_run.h"
#include "platform/pf_clock.h"
#include "platform/pf_dump.h"
#include "platform/pf_keys.h"
#include "platform/pf_vbios.h"
#include "repair/dbvar.h"
#include "repair/fix_check.h"
#include "repair/fix_copy.h"
#include "repair/fix_main.h"
#include "repair/mwin.h"
#include "repair/ukbd.h"
#include "repair/vm_comm.h"
#include "repair/vm_er.h"
#include "tests/db/db_test.h"
#include "tests/repair/area_fixture.h"

class RepairTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    db_set_reset();
    dbvar_init();
    db_engine.check = db_test_check;
    dberr_reset();
    fix_reset();
    fix_check_reset();
    pf_keys_reset();
    PfDateTime t = {2024, 1, 2, 10, 0, 0, 0, 0};
    pf_clock_set_virtual(t);
    pf_setting_override("VOR_ADAPTER", "vga");
    pf_vbios_reset();
    vs_options_defaults(&vs_options, u("KORVEL"));
    scr_reset();
    mwin_init(&mwin_state.prompt, nullptr, MWIN_FRAMED, 7, 22, 2, 37, 0x17);
    mwin_setup_messages();
    open_db(30);
  }
  void TearDown() override {
    fix_check_reset();
    fix_reset();
    pf_keys_reset();
    pf_clock_set_real();
    DbTest::TearDown();
  }

  // Keys the user will type. The script must not run out: that ends the test program.
  static void keys(const char* script) {
    std::vector<PfScriptItem> items;
    std::string error;
    ASSERT_TRUE(pf_key_script_parse(script, std::strlen(script), items, error)) << error;
    pf_keys_use_script(items);
  }

  // The message history, one line per line (UTF-8).
  static std::string history() {
    std::string out;
    for (int i = 0; i < mwin_state.count; i++) out += cp866_to_utf8(mwin_state.lines[i]) + "\n";
    return out;
  }
  static bool said(const std::string& text) { return history().find(text) != std::string::npos; }

  static std::string dump_row(int r) {
    std::istringstream in(pf_dump_text("snap", 1, false));
    std::string line;
    std::getline(in, line);
    for (int i = 0; i <= r; i++) std::getline(in, line);
    return line;
  }

  // The sample database with n records in a new area file, closed again.
  void make_people_file(const char* name, int n, int area = 0, const char* password = "") {
    db_engine.before_write = nullptr;
    ASSERT_EQ(err_catch([&] {
      db_area_create(area, u(name), u(password));
      area_fixture::People p = area_fixture::make_people(area);
      for (int i = 1; i <= n; i++) area_fixture::add_person(p, i);
      db_area_close(area);
    }), 0);
  }
  // Opens an area as the utility does (copies kept before its first write); its code.
  int open_area(const char* name, const char* password = "") {
    db_engine.before_write = fix_before_write;
    uint8_t code = dbvar_area_open(u(name), u(password));
    EXPECT_LT(code, 20) << name;
    fix_copy_area_opened(code);
    return code;
  }
  // What the engine finds in the three sets of the open area (see area_fixture::list_people).
  std::string listing(int area) {
    std::string out;
    ErrorCode code = err_catch([&] { out = area_fixture::list_people(area); });
    return code ? "error " + std::to_string(code) : out;
  }
  // ---- Damage done by the tests, through the engine's own access to the records ----------
  // The member index root of a set gets a flags byte the engine refuses.
  void break_member_index(RecordRef set) {
    ASSERT_EQ(err_catch([&] {
      SetDescriptor d;
      db_set_read(set, &d);
      int length = 0;
      db_rec_locate(d.members, false, true, &length)[0] = 0x12;
    }), 0);
  }
  // The references of a set's members in its order.
  std::vector<RecordRef> member_refs(RecordRef set) {
    std::vector<RecordRef> out;
    EXPECT_EQ(err_catch([&] {
      SetCursor c{};
      db_setcur_init(set, &c);
      for (RecordRef r = db_setcur_current(&c); r;) {
        out.push_back(r);
        if (!db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr)) break;
        r = db_setcur_current(&c);
      }
    }), 0);
    return out;
  }
  // The field of record number n (НОМЕР) in the main set: its reference.
  RecordRef record_number(int area, int n) {
    RecordRef found = 0;
    EXPECT_EQ(err_catch([&] {
      area_fixture::People p = area_fixture::open_people(area);
      for (RecordRef r : member_refs(p.main)) {
        int length = 0;
        if (static_cast<int16_t>(db_get16(db_rec_locate(r, false, false, &length) + 2)) == n) found = r;
      }
    }), 0);
    return found;
  }
  // Records of no set: data records of the type's length that nothing reaches.
  void add_orphans(int area, int n) {
    ASSERT_EQ(err_catch([&] {
      for (int i = 0; i < n; i++) {
        uint8_t* p = nullptr;
        int rounded = 0;
        db_rec_alloc(area, area_fixture::RECORD_LENGTH, false, &p, &rounded);
        std::memset(p, 0, static_cast<size_t>(rounded));
        p[0] = DB_KIND_DATA;
      }
    }), 0);
  }

  // The expected listing of records 1..n (minus the numbers in `gone`).
  std::string listing_of(const char* name, int n, std::vector<int> gone = {}) {
    std::string out;
    auto hook = db_engine.before_write;
    db_engine.before_write = nullptr;
    EXPECT_EQ(err_catch([&] {
      db_area_create(19, u(name), u(""));
      area_fixture::People p = area_fixture::make_people(19);
      for (int i = 1; i <= n; i++)
        if (std::find(gone.begin(), gone.end(), i) == gone.end()) area_fixture::add_person(p, i);
      out = area_fixture::list_people(19);
      db_area_close(19);
    }), 0);
    db_engine.before_write = hook;
    return out;
  }
};
