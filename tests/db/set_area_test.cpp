// Sets on a fresh area: catalogues and descriptors byte by byte, records created, changed and
// deleted through every set of their type, orderings, subsets, separately indexed fields,
// restrictions, filters and seeks walked both ways, and the deletion of a record type.
#include <algorithm>
#include <cstring>
#include <string>

#include "db/vm_set.h"
#include "db_test.h"
#include "kernel/hp.h"
#include "kernel/vs_ctrl.h"
#include "platform/pf_cp866.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One field for make_fields to lay out. The type is a DB_FT_ constant or, for a name, a negative
// length: -4 takes four bytes of the body.
struct FieldDef {
  const char* name;  // UTF-8
  int16_t type;
};

// Each test starts with area 0 newly created as S.DAT. The helpers report a failing call through
// EXPECT rather than ASSERT, so the test goes on with whatever zero or empty result they return.
class SetTest : public DbTest {
 protected:
  RecordRef fields = 0;
  RecordRef main_set = 0;
  int record_length = 0;

  void SetUp() override {
    DbTest::SetUp();
    open_db(40);
    db_set_reset();
    ASSERT_EQ(err_catch([&] { db_area_create(0, u("S.DAT"), u("")); }), 0);
  }

  // Gives the CP866 bytes, one for each character, with the terminating zero counted in. Loops
  // that want the text without its terminator therefore have to stop at size() - 1.
  static Bytes cp(const char* utf8) {
    std::string out;
    utf8_to_cp866(utf8, std::strlen(utf8), out);
    Bytes b(out.begin(), out.end());
    b.push_back(0);
    return b;
  }

  // A field catalogue in the area, laid out in the given order.
  RecordRef make_fields(int area, const std::vector<FieldDef>& defs) {
    RecordRef root = 0;
    // Offsets are the running sum of the field sizes, so the order of defs is the layout of the
    // body. For make_people that puts НОМЕР at 0, ФАМИЛИЯ at 2 and КОД at 6, the offsets body()
    // writes to.
    EXPECT_EQ(err_catch([&] {
      root = db_ndx_create(area, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, DB_CATALOGUE_NODE);
      uint16_t offset = 0;
      for (size_t i = 0; i < defs.size(); i++) {
        FieldEntry e{};
        e.type = defs[i].type;
        e.offset = offset;
        // The number is the place in defs, not the place in the catalogue, whose index is ordered
        // by name. Set catalogue keys and db_set_ordered_by refer to a field by this number.
        e.number = static_cast<uint8_t>(i);
        uint8_t data[DB_FIELD_ENTRY_SIZE];
        db_field_entry_write(data, e);
        Bytes key = cp(defs[i].name);
        IndexCursor at{};
        // With false an existing key is not entered a second time, and the answer is not looked at
        // here. A repeated name would be left out while offset still moved on, so the names in
        // defs have to differ.
        db_ndx_insert(false, root, key.data(), data, &at);
        offset = static_cast<uint16_t>(offset + db_field_size(e.type));
      }
    }), 0);
    return root;
  }

  // The result holds an index position in the catalogue, not a field number, so it is taken once
  // make_fields has entered all the names. A name that is not found fails the test under that
  // name.
  OrderField order(RecordRef catalogue, const char* name, bool ascending = true) {
    OrderField f{};
    Bytes key = cp(name);
    EXPECT_EQ(db_field_find(catalogue, key.data(), nullptr, &f.field), 1) << name;
    f.ascending = ascending ? 1 : 0;
    return f;
  }

  // The usual record type: НОМЕР integer, ФАМИЛИЯ string, КОД name of 4; body 10 bytes.
  void make_people(int n = 1, bool ascending = true) {
    fields = make_fields(0, {{"НОМЕР", DB_FT_INT}, {"ФАМИЛИЯ", DB_FT_STRING}, {"КОД", -4}});
    // One OrderField is all there is to pass on, so n must not be greater than 1; a larger count
    // would have db_set_create_main read beyond it.
    OrderField o = order(fields, "НОМЕР", ascending);
    ASSERT_EQ(err_catch([&] { main_set = db_set_create_main(0, fields, n, &o); }), 0);
    record_length = 12;
  }

  // Lays out a string record as kind byte, text and terminating zero: "Аб" needs 1 + 2 + 1 = 4
  // bytes. Errors are not caught here, so a caller that wants them reported calls this inside
  // err_catch, as add does.
  RecordRef string_record(int area, const char* utf8) {
    Bytes s = cp(utf8);
    uint8_t* p = nullptr;
    int rounded = 0;
    RecordRef r = db_rec_alloc(area, static_cast<int>(s.size()) + 1, false, &p, &rounded);
    p[0] = DB_KIND_STRING;
    std::memcpy(p + 1, s.data(), s.size());
    return r;
  }

  // Builds a body that matches the layout of make_people. A null surname leaves the reference
  // zero; otherwise each call allocates a new string record, so two bodies with the same surname
  // never share one. The code is cut to four bytes and padded with zeros, "ab" becoming a, b, 0,
  // 0, and four characters leave no room for a terminator.
  Bytes body(int16_t number, const char* surname, const char* code) {
    Bytes b(10, 0);
    db_put16(b.data(), static_cast<uint16_t>(number));
    if (surname) db_put32(b.data() + 2, string_record(0, surname));
    Bytes c = cp(code);
    std::memcpy(b.data() + 6, c.data(), std::min<size_t>(4, c.size()));
    return b;
  }

  // The body is built inside err_catch, so a failing string allocation is reported like a failing
  // create. The cursor matters beyond naming the set: in an unordered set the new member goes in
  // where it stands, and afterwards it stands on the new record.
  RecordRef add(SetCursor* c, int16_t number, const char* surname, const char* code = "") {
    RecordRef r = 0;
    EXPECT_EQ(err_catch([&] { r = db_rec_create(c, body(number, surname, code).data()); }), 0);
    return r;
  }

  static int16_t number_of(const uint8_t* body) { return static_cast<int16_t>(db_get16(body)); }

  // The НОМЕР of every member within the restriction, from the first on.
  std::vector<int> walk(SetCursor* c) {
    std::vector<int> out;
    EXPECT_EQ(err_catch([&] {
      db_setcur_first(c);
      // db_setcur_read_body is told no buffer size, so the buffer has to hold the longest body of
      // the sets walked; those have 10 bytes at most.
      uint8_t b[1024];
      // Reading comes before stepping, as db_setcur_first already stands on a member. In an empty
      // set the first read gives zero and the result stays empty.
      while (db_setcur_read_body(c, b)) {
        out.push_back(number_of(b));
        if (!db_setcur_next_match(c, 0, nullptr, nullptr, nullptr)) break;
        if (!db_setcur_current(c)) break;
      }
    }), 0);
    return out;
  }

  // The same from the last member backwards.
  std::vector<int> walk_back(SetCursor* c) {
    std::vector<int> out;
    EXPECT_EQ(err_catch([&] {
      db_setcur_last(c);
      uint8_t b[1024];
      // db_setcur_last stands behind the last member, so the step back has to come before the
      // read, the reverse of walk. That same position makes an insert into an unordered set
      // append.
      while (db_setcur_prev_match(c, 0, nullptr, nullptr, nullptr)) {
        db_setcur_read_body(c, b);
        out.push_back(number_of(b));
      }
    }), 0);
    return out;
  }

  Bytes record(RecordRef r, ErrorCode* code = nullptr) { return read(r, code); }

  // Counts index entries from end to end, whatever restriction a cursor carries, and a record
  // listed twice counts twice. The search is given no size for data; 16 bytes are enough for the
  // indexes counted here, whose entries carry four.
  int entries(RecordRef root) {
    int n = 0;
    EXPECT_EQ(err_catch([&] {
      uint8_t key[NDX_KEY_MAX + 1], data[16];
      IndexCursor c{};
      for (int ok = db_ndx_search(NDX_SEEK_FIRST, root, key, sizeof key, data, &c); ok;
           ok = db_ndx_next(&c, key, sizeof key, data))
        n++;
    }), 0);
    return n;
  }

  // A copy as of this call: it does not follow later changes, so the tests call it again when they
  // need the present state.
  SetDescriptor desc(RecordRef s) {
    SetDescriptor d{};
    EXPECT_EQ(err_catch([&] { db_set_read(s, &d); }), 0);
    return d;
  }

  // Low byte first, as integers lie in a record body: 1991, which is 07C7h, gives C7 07. Index
  // keys hold the high byte first instead.
  static Bytes le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
};

TEST_F(SetTest, FreshAreaHasBothCataloguesAndProbesAsASetArea) {
  RecordRef set_cat = 0, name_cat = 0;
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_area_get_kind(0), 1);
    set_cat = db_area_get_root(0, 0);
    name_cat = db_area_get_name_root(0);
  }), 0);
  Bytes s = record(set_cat), n = record(name_cat);
  ASSERT_EQ(s.size(), 202u);
  ASSERT_EQ(n.size(), 202u);
  // The 14 bytes are the node header: flags 6 for a root that is also a leaf, no entries, key type
  // 6, data length 4, then zeros, among them the references to the previous and the next node.
  EXPECT_EQ(Bytes(s.begin(), s.begin() + 14), (Bytes{6, 0, 6, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // F1h read as a signed byte is -15, and a negative key type means zero-terminated strings. This
  // is the catalogue of names, while the one above has fixed keys of six bytes.
  EXPECT_EQ(Bytes(n.begin(), n.begin() + 14), (Bytes{6, 0, 0xF1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(err_catch([] { db_area_close(0); }), 0);
  // The probe goes by file name and tells three cases apart: 0 for a set area, -1 for a file that
  // does not exist, -2 for one that exists but is no set area.
  EXPECT_EQ(db_area_probe(u("S.DAT")), 0);
  EXPECT_EQ(db_area_probe(u("NONE.DAT")), -1);
  create(3, "PLAIN.DAT");  // an area without sets
  ASSERT_EQ(err_catch([] { db_area_close(3); }), 0);
  EXPECT_EQ(db_area_probe(u("PLAIN.DAT")), -2);
  Bytes f = file_bytes("S.DAT");
  // Changing the first byte is enough: the same file that gave 0 above now gives -2.
  f[0] = 1;
  write_file("S.DAT", f);
  EXPECT_EQ(db_area_probe(u("S.DAT")), -2);
}

TEST_F(SetTest, MainSetDescriptorCatalogueEntryAndMemberIndexBytes) {
  make_people();
  Bytes d = record(main_set);
  ASSERT_EQ(d.size(), 40u);
  SetDescriptor sd = desc(main_set);
  Bytes expect = {8, 1};
  for (RecordRef r : {sd.members, main_set, fields})
    for (int i = 0; i < 4; i++) expect.push_back(static_cast<uint8_t>(r >> (8 * i)));
  // Two bytes and three references make 14, and the resize fills up to 24 with zeros. Four more
  // bytes, the ten of the field cursor and the last two add up to the 40 asserted above.
  expect.resize(24, 0);                                       // layout attributes
  expect.insert(expect.end(), {12, 0, 3, 1});                 // length, fields, order count
  IndexCursor at{};
  Bytes name = cp("НОМЕР");
  ASSERT_EQ(db_field_find(fields, name.data(), nullptr, &at), 1);
  uint8_t cur[10];
  db_ndx_cursor_put(cur, at);
  expect.insert(expect.end(), cur, cur + 10);
  expect.insert(expect.end(), {1, 0});
  EXPECT_EQ(d, expect);
  // The member index: key type 2 (the integer's part), data 4, node 1016.
  Bytes m = record(sd.members);
  ASSERT_EQ(m.size(), 1016u);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{6, 0, 2, 4}));
  // The set catalogue entry: main set, first order field's number, descriptor.
  RecordRef cat = 0;
  ASSERT_EQ(err_catch([&] { cat = db_area_get_root(0, 0); }), 0);
  Bytes c = record(cat);
  ASSERT_EQ(c[1], 1);
  // A leaf entry holds its data before its key. The first four bytes are thus the descriptor, and
  // the six after them the key, made of the main set and the field number. For a main set both
  // references are the same, so the two loops below push equal bytes.
  Bytes entry(c.begin() + 14, c.begin() + 24);
  Bytes want;
  for (int i = 0; i < 4; i++) want.push_back(static_cast<uint8_t>(main_set >> (8 * i)));
  for (int i = 0; i < 4; i++) want.push_back(static_cast<uint8_t>(main_set >> (8 * i)));
  want.insert(want.end(), {0, 0});
  EXPECT_EQ(entry, want);
}

TEST_F(SetTest, RecordsEnterEverySetOfTheirTypeInTheirOrder) {
  make_people();
  SetCursor c{};
  ASSERT_EQ(err_catch([&] { db_setcur_init(main_set, &c); }), 0);
  RecordRef r30 = add(&c, 30, "Петров", "ab");
  add(&c, 10, "Иванов", "cd");
  add(&c, 20, "Сидоров", "ef");
  // The data record: kind 9, a spare byte, then the body.
  Bytes r = record(r30);
  // The ten bytes of the body follow a header of two, which is why offsets into a whole record are
  // two higher than offsets into a body: КОД is at 6 there and at 8 here.
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], 9);
  EXPECT_EQ(Bytes(r.begin() + 2, r.begin() + 4), le16(30));
  EXPECT_EQ(Bytes(r.begin() + 8, r.end()), (Bytes{'a', 'b', 0, 0}));
  // An ordering made later takes every record; asked for again it is the same set.
  OrderField by_name = order(fields, "ФАМИЛИЯ", false);
  RecordRef names = 0, again = 0;
  ASSERT_EQ(err_catch([&] {
    names = db_set_find_or_create_order(true, main_set, 0, 1, &by_name);
    again = db_set_find_or_create_order(true, main_set, 0, 1, &by_name);
  }), 0);
  EXPECT_EQ(names, again);
  // A full set takes the records of its type by itself, whichever set's cursor creates them. A
  // subset made with db_set_create_subset does not, as the next test shows.
  EXPECT_EQ(desc(names).full, 1);
  // Records created later enter it too.
  add(&c, 50, "Абрамов", "gh");
  add(&c, 40, "Яковлев", "ij");
  EXPECT_EQ(walk(&c), (std::vector<int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(walk_back(&c), (std::vector<int>{50, 40, 30, 20, 10}));
  SetCursor n{};
  ASSERT_EQ(err_catch([&] { db_setcur_init(names, &n); }), 0);
  EXPECT_EQ(walk(&n), (std::vector<int>{40, 20, 30, 10, 50}));  // surnames descending
  // The main set's member keys are the integers with their sign bit flipped.
  Bytes m = record(desc(main_set).members);
  ASSERT_EQ(m[1], 5);
  // The key starts after the 14 header bytes and four bytes of data. With the high byte first and
  // the sign bit flipped, comparing bytes gives numeric order: 10 becomes 80 0A, and -1 would
  // become 7F FF, below zero at 80 00.
  EXPECT_EQ(Bytes(m.begin() + 14 + 4, m.begin() + 14 + 6), (Bytes{0x80, 10}));
  // Enumerating the sets of the main set gives both.
  std::vector<RecordRef> sets;
  IndexCursor at{};
  ASSERT_EQ(err_catch([&] {
    for (RecordRef s = db_set_first_of_main(main_set, &at); s; s = db_set_next_of_main(main_set, &at))
      sets.push_back(s);
  }), 0);
  // The order in which the sets are listed is not part of the check, so both lists are sorted
  // before they are compared.
  std::sort(sets.begin(), sets.end());
  std::vector<RecordRef> want{main_set, names};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sets, want);
}

TEST_F(SetTest, UnorderedSubsetTakesRecordsAtItsCursorAndKeepsItsMembers) {
  make_people();
  SetCursor c{}, sub{};
  RecordRef subset = 0;
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(main_set, &c);
    subset = db_set_create_subset(main_set, 0, 0, nullptr);
    db_setcur_init(subset, &sub);
  }), 0);
  add(&c, 1, "А");
  add(&c, 2, "Б");
  add(&c, 3, "В");
  EXPECT_TRUE(walk(&sub).empty());  // a subset filled by hand takes only what is put in
  // Through the subset's cursor: inserted where the cursor stands.
  add(&sub, 7, "Г");
  ASSERT_EQ(err_catch([&] { db_setcur_first(&sub); }), 0);
  // The cursor stands on 7 and the new member goes in before it, which gives 8, 7. The ordered
  // main set places the same record by its number, at the end.
  add(&sub, 8, "Д");
  EXPECT_EQ(walk(&sub), (std::vector<int>{8, 7}));
  EXPECT_EQ(walk(&c), (std::vector<int>{1, 2, 3, 7, 8}));
  // Entering the main set's current member; refusing it twice.
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&c);
    db_setcur_last(&sub);
    EXPECT_EQ(db_set_add_current(&c, &sub, true), 1);
    // The second call adds nothing, as the walk below shows, and still answers 1. The answer
    // therefore does not tell whether an entry was made.
    EXPECT_EQ(db_set_add_current(&c, &sub, true), 1);
    EXPECT_EQ(db_set_add_current(&sub, &c, true), 0);  // the main set is full
  }), 0);
  EXPECT_EQ(walk(&sub), (std::vector<int>{8, 7, 1}));
  // Entered twice without refusing: deleting the record takes both entries.
  ASSERT_EQ(err_catch([&] {
    db_setcur_last(&c);
    db_setcur_prev_match(&c, 0, nullptr, nullptr, nullptr);  // on 8
    db_setcur_last(&sub);
    EXPECT_EQ(db_set_add_current(&c, &sub, false), 1);
    EXPECT_EQ(db_set_add_current(&c, &sub, false), 1);
  }), 0);
  EXPECT_EQ(walk(&sub), (std::vector<int>{8, 7, 1, 8, 8}));
  ASSERT_EQ(err_catch([&] {
    db_setcur_last(&sub);
    db_setcur_prev_match(&sub, 0, nullptr, nullptr, nullptr);
    // Zero stands for the cursor's current member. By now the subset lists 8 three times, once in
    // front and twice at the end. The delete concerns the record and not the one entry under the
    // cursor, so all three go.
    EXPECT_EQ(db_rec_delete_member(&sub, 0), 1);
  }), 0);
  EXPECT_EQ(walk(&sub), (std::vector<int>{7, 1}));
  // A new 8 at the subset's front again.
  add(&c, 8, "Д");
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&sub);
    // Creating the record left c on it, so the current member of c is the new 8. The subset's
    // cursor is on 7, its first member, and the entry lands in front of it.
    db_set_add_member(nullptr, true, &sub, db_setcur_current(&c), false);
  }), 0);
  EXPECT_EQ(walk(&sub), (std::vector<int>{8, 7, 1}));
  // A change of a record that is not in the subset leaves the subset as it was.
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&c);
    db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr);  // on 2
    // The new number moves the record in the main set from second place to last, because 22 is
    // above 8. The subset has no entry to re-key and must not gain one.
    db_rec_change(&c, body(22, "Б", "").data(), 0);
  }), 0);
  EXPECT_EQ(walk(&sub), (std::vector<int>{8, 7, 1}));
  EXPECT_EQ(walk(&c), (std::vector<int>{1, 3, 7, 8, 22}));
  // Removing from the subset keeps the record; from the main set nothing is removed.
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&sub);
    EXPECT_EQ(db_set_remove_current(&sub), 1);
    db_setcur_first(&c);
    EXPECT_EQ(db_set_remove_current(&c), 0);
  }), 0);
  EXPECT_EQ(walk(&sub), (std::vector<int>{7, 1}));
  EXPECT_EQ(walk(&c).size(), 5u);
  // Membership and intersection: members of the main set that are in the subset.
  SetCursor other{};
  RecordRef target = 0;
  ASSERT_EQ(err_catch([&] {
    OrderField o = order(fields, "НОМЕР");
    target = db_set_create_subset(main_set, 0, 1, &o);
    db_setcur_init(target, &other);
    // The list names the sets a member of c must also be in. The subset holds 7, 1 in the order
    // they were put in, but the target is ordered by НОМЕР and so lists 1, 7.
    SetCursor* list[1] = {&sub};
    db_set_intersect_into(&other, &c, 1, list);
  }), 0);
  EXPECT_EQ(walk(&other), (std::vector<int>{1, 7}));
  // An ordered subset filled by hand: a changed record that is no member stays out of it, a
  // member is re-keyed in it.
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&c);
    db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr);  // on 3
    db_rec_change(&c, body(4, "В", "").data(), 0);
    // After the change the cursor stands on the re-keyed member, now 4, so one step leads to 7.
    // The changes rely on this, as both work on the current member.
    db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr);  // on 7
    db_rec_change(&c, body(70, "Г", "").data(), 0);
  }), 0);
  EXPECT_EQ(walk(&other), (std::vector<int>{1, 70}));
  EXPECT_EQ(walk(&c), (std::vector<int>{1, 4, 8, 22, 70}));
}

TEST_F(SetTest, RestrictionsFiltersAndSeeks) {
  make_people();
  SetCursor c{};
  ASSERT_EQ(err_catch([&] { db_setcur_init(main_set, &c); }), 0);
  const char* codes[] = {"ab", "bb", "cb", "db", "eb"};
  for (int i = 0; i < 5; i++) add(&c, static_cast<int16_t>(10 * (i + 1)), "Х", codes[i]);
  Bytes lo = le16(20), hi = le16(40);
  ASSERT_EQ(err_catch([&] { EXPECT_EQ(db_set_restrict(&c, 0, lo.data(), hi.data()), 1); }), 0);
  // Both bounds belong to the range, so 20 and 40 themselves are listed.
  EXPECT_EQ(walk(&c), (std::vector<int>{20, 30, 40}));
  EXPECT_EQ(walk_back(&c), (std::vector<int>{40, 30, 20}));
  // Only a high value: the walk starts at the first member.
  ASSERT_EQ(err_catch([&] { db_set_restrict(&c, 0, nullptr, hi.data()); }), 0);
  EXPECT_EQ(c.lower, nullptr);
  EXPECT_EQ(walk(&c), (std::vector<int>{10, 20, 30, 40}));
  // A filter on the name field, within the restriction.
  Bytes flo = cp("B"), fhi = cp("CZ");
  Bytes code_name = cp("КОД");
  const uint8_t* names[1] = {code_name.data()};
  // Letter case does not count in the comparison: bb and cb lie between B and CZ, ab is below and
  // db above. Of the five records 20 and 30 pass.
  const uint8_t* lows[1] = {flo.data()};
  const uint8_t* highs[1] = {fhi.data()};
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&c);
    EXPECT_EQ(db_setcur_test_current(&c, 1, names, lows, highs), 0);
    EXPECT_EQ(db_setcur_next_match(&c, 1, names, lows, highs), 1);
    uint8_t b[16];
    db_setcur_read_body(&c, b);
    EXPECT_EQ(number_of(b), 20);
    EXPECT_EQ(db_setcur_next_match(&c, 1, names, lows, highs), 1);
    db_setcur_read_body(&c, b);
    EXPECT_EQ(number_of(b), 30);
    // Nothing is left after 30: 40 is within the restriction but has the code db, and 50 is above
    // the high value.
    EXPECT_EQ(db_setcur_next_match(&c, 1, names, lows, highs), 0);
  }), 0);
  // Seeks in the ordered set, without restriction.
  ASSERT_EQ(err_catch([&] {
    db_setcur_free_bounds(&c);
    Bytes v30 = le16(30), v31 = le16(31);
    EXPECT_EQ(db_set_seek_key(&c, 0, v30.data()), 1);
    uint8_t b[16];
    db_setcur_read_body(&c, b);
    EXPECT_EQ(number_of(b), 30);
    EXPECT_EQ(db_set_seek_key(&c, 0, v31.data()), 0);
    // КОД is not a field this set is ordered by, and the value is in capitals while the record
    // holds "db"; the member is found all the same.
    EXPECT_EQ(db_set_find(&c, code_name.data(), 2, cp("DB").data(), true), 1);
    db_setcur_read_body(&c, b);
    EXPECT_EQ(number_of(b), 40);
  }), 0);
  // Unknown filter fields and too many of them.
  Bytes bad = cp("НЕТ");
  const uint8_t* bad_names[1] = {bad.data()};
  EXPECT_EQ(err_catch([&] { db_setcur_set_filter(&c, 1, bad_names); }), 40490);
  // The array holds one pointer, so this count has to be refused before the names are read. It
  // also gets a code of its own, unlike a name that is not in the catalogue.
  EXPECT_EQ(err_catch([&] { db_setcur_set_filter(&c, 11, bad_names); }), 40390);
}

TEST_F(SetTest, DescendingRestrictionAndCompoundBoundsOfALaterField) {
  fields = make_fields(0, {{"ГОД", DB_FT_INT}, {"МЕСЯЦ", DB_FT_SMALL}});
  OrderField o[2] = {order(fields, "ГОД"), order(fields, "МЕСЯЦ", false)};
  ASSERT_EQ(err_catch([&] { main_set = db_set_create_main(0, fields, 2, o); }), 0);
  SetCursor c{};
  ASSERT_EQ(err_catch([&] { db_setcur_init(main_set, &c); }), 0);
  std::vector<std::pair<int, int>> rows{{1990, 5}, {1991, 12}, {1991, 1}, {1991, 7}, {1992, 3}};
  for (auto [y, m] : rows) {
    uint8_t b[4];
    db_put16(b, static_cast<uint16_t>(y));
    b[2] = static_cast<uint8_t>(m);
    b[3] = 0;
    ASSERT_EQ(err_catch([&] { db_rec_create(&c, b); }), 0);
  }
  // Lists year * 100 + month for each member, so that one number shows both order fields: 1991 and
  // 12 give 199112.
  auto months = [&] {
    std::vector<int> out;
    EXPECT_EQ(err_catch([&] {
      db_setcur_first(&c);
      uint8_t b[8];
      while (db_setcur_read_body(&c, b)) {
        out.push_back(db_get16(b) * 100 + b[2]);
        if (!db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr)) break;
      }
    }), 0);
    return out;
  };
  EXPECT_EQ(months(), (std::vector<int>{199005, 199112, 199107, 199101, 199203}));
  // Field 1 keeps field 0 of the current member; descending 2..10 gives 7 only here.
  ASSERT_EQ(err_catch([&] {
    Bytes y = le16(1991);
    EXPECT_EQ(db_set_seek_key(&c, 0, y.data()), 1);
    // Low and high are given in the order of the values, although МЕСЯЦ is kept descending. The
    // seek has put the cursor in 1991, whose months are 12, 7 and 1; 12 is above 10 and 1 below 2,
    // which leaves 7.
    uint8_t lo = 2, hi = 10;
    EXPECT_EQ(db_set_restrict(&c, 1, &lo, &hi), 1);
  }), 0);
  EXPECT_EQ(months(), (std::vector<int>{199107}));
  // A missing value on the later field leaves that end open.
  ASSERT_EQ(err_catch([&] {
    db_setcur_free_bounds(&c);
    Bytes y = le16(1991);
    db_set_seek_key(&c, 0, y.data());
    uint8_t hi = 7;
    // The open end is open within the year only. Of 1991 the months 7 and 1 are listed and 12 is
    // too high, while 1990 and 1992 stay outside although their months 5 and 3 would fit.
    db_set_restrict(&c, 1, nullptr, &hi);
  }), 0);
  EXPECT_EQ(months(), (std::vector<int>{199107, 199101}));
}

TEST_F(SetTest, SeparatelyIndexedFieldsListARecordOncePerValue) {
  fields = make_fields(0, {{"Ч", DB_FT_INT}, {"ИМЯ", DB_FT_STRING}});
  OrderField o[2] = {order(fields, "Ч"), order(fields, "ИМЯ")};
  RecordRef numbers = 0;
  ASSERT_EQ(err_catch([&] { main_set = db_set_create_main(0, fields, 1, o); }), 0);
  // A count of -1 asks for a set indexed by the one field on its own, as against a count of 1,
  // which gives the compound kind of key the main set has.
  ASSERT_EQ(err_catch([&] { numbers = db_set_find_or_create_order(true, main_set, 0, -1, o); }), 0);
  SetCursor c{}, n{};
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(main_set, &c);
    db_setcur_init(numbers, &n);
  }), 0);
  // The values come out of order, all with a zero low byte, and 1024 lies above the bounds used
  // below. The name reference stays zero, which keeps these records out of the set by ИМЯ made
  // later.
  for (int v : {1024, 256, 768, 512}) {
    Bytes b(6, 0);
    db_put16(b.data(), static_cast<uint16_t>(v));
    ASSERT_EQ(err_catch([&] { db_rec_create(&c, b.data()); }), 0);
  }
  // Numeric bounds of such a set are compared at the key's own length: 256 and 768 end in a
  // zero byte.
  Bytes lo = le16(256), hi = le16(768);
  ASSERT_EQ(err_catch([&] { db_set_restrict(&n, 0, lo.data(), hi.data()); }), 0);
  EXPECT_EQ(walk(&n), (std::vector<int>{256, 512, 768}));
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&n);
    double v = 0;
    uint8_t t[8];
    // The answer says where the value went: 1 for a number in v, 2 for text in t, as further down
    // with the names. The cursor is restricted, so its first member is 256.
    EXPECT_EQ(db_set_current_key_value(&n, &v, t, sizeof t), 1);
    EXPECT_EQ(v, 256);
  }), 0);
  // Adding the same record again adds nothing.
  int before = entries(desc(numbers).members);
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&c);
    db_set_add_member(nullptr, false, &n, db_setcur_current(&c), true);
  }), 0);
  // The count covers the whole index and not just the restriction n still carries, so a second
  // entry would show wherever it went.
  EXPECT_EQ(entries(desc(numbers).members), before);
  // A string field indexed on its own, descending: the key keeps its terminator and decodes.
  OrderField desc_name = order(fields, "ИМЯ", false);
  RecordRef by_name = 0;
  ASSERT_EQ(err_catch([&] { by_name = db_set_find_or_create_order(true, main_set, 0, -1, &desc_name); }), 0);
  SetCursor s{};
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(by_name, &s);
    Bytes b(6, 0);
    db_put16(b.data(), 5);
    db_put32(b.data() + 2, string_record(0, "бета"));
    db_rec_create(&c, b.data());
    db_put16(b.data(), 6);
    db_put32(b.data() + 2, string_record(0, "альфа"));
    db_rec_create(&c, b.data());
  }), 0);
  EXPECT_EQ(walk(&s), (std::vector<int>{5, 6}));  // records with no name are not listed
  Bytes key = record(desc(by_name).members);
  Bytes beta = cp("БЕТА");
  Bytes expect;
  // Descending order comes from inverting the bytes: Б, 81h, is kept as 7Eh and А, 80h, as 7Fh, so
  // бета comes before альфа. The loop stops short of the terminator, which has to stay zero
  // because it marks the end of a string key.
  for (size_t i = 0; i + 1 < beta.size(); i++) expect.push_back(static_cast<uint8_t>(~beta[i]));
  expect.push_back(0);
  EXPECT_EQ(Bytes(key.begin() + 18, key.begin() + 18 + expect.size()), expect);
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&s);
    double v = 0;
    uint8_t t[16];
    EXPECT_EQ(db_set_current_key_value(&s, &v, t, sizeof t), 2);
    // Decoding undoes the inversion but not the change to capitals: the record holds "бета" and
    // the key gives back "БЕТА".
    EXPECT_EQ(Bytes(t, t + beta.size()), beta);
  }), 0);
  // A name too long for the key buffer refuses the record before anything changes.
  int members = entries(desc(main_set).members);
  std::string longname(300, 'x');
  ErrorCode code = err_catch([&] {
    Bytes b(6, 0);
    db_put16(b.data(), 9);
    db_put32(b.data() + 2, string_record(0, longname.c_str()));
    db_rec_create(&c, b.data());
  });
  EXPECT_EQ(code, 41986);
  // The main set is ordered by Ч alone and has no trouble with a long name; it is the set by ИМЯ
  // that cannot take it. An unchanged count here shows that the record was not left in some sets
  // and missing in others.
  EXPECT_EQ(entries(desc(main_set).members), members);
}

TEST_F(SetTest, ChangeRekeysAndFreesOnlyReplacedStrings) {
  make_people();
  OrderField by_name = order(fields, "ФАМИЛИЯ");
  RecordRef names = 0;
  SetCursor c{}, n{};
  ASSERT_EQ(err_catch([&] {
    names = db_set_find_or_create_order(true, main_set, 0, 1, &by_name);
    db_setcur_init(main_set, &c);
    db_setcur_init(names, &n);
  }), 0);
  add(&c, 1, "Бобров");
  RecordRef r2 = add(&c, 2, "Волков");
  add(&c, 3, "Гусев");
  Bytes old = record(r2);
  // Two header bytes and the two of НОМЕР come before the ФАМИЛИЯ reference, hence offset 4 in the
  // whole record. It has to be read before the change overwrites it.
  RecordRef old_string = db_get32(old.data() + 4);
  // Through a cursor elsewhere: НОМЕР 2 becomes 9, ФАМИЛИЯ becomes "Аксёнов".
  Bytes nb = body(9, "Аксёнов", "zz");
  ASSERT_EQ(err_catch([&] { db_rec_change(&c, nb.data(), r2); }), 0);
  EXPECT_EQ(walk(&c), (std::vector<int>{1, 3, 9}));
  EXPECT_EQ(walk(&n), (std::vector<int>{9, 1, 3}));
  ErrorCode gone = 0;
  record(old_string, &gone);
  // Message 78 is what reading a deleted record gives. The full code also carries a number for the
  // place where it was raised, such as 33900 + 78 at the end of the deletion test, so the message
  // is compared alone.
  EXPECT_EQ(err_message_number(gone), 78);
  // Keeping the string keeps its record.
  RecordRef kept = db_get32(nb.data() + 2);
  Bytes same = nb;
  // Only the number differs from the body stored before; the string reference is the same one. The
  // change must see that and leave the string alone, or the record would refer to a string that is
  // gone.
  db_put16(same.data(), 8);
  ASSERT_EQ(err_catch([&] { db_rec_change(&c, same.data(), r2); }), 0);
  ErrorCode still = 0;
  record(kept, &still);
  EXPECT_EQ(still, 0);
  EXPECT_EQ(walk(&c), (std::vector<int>{1, 3, 8}));
}

TEST_F(SetTest, ChangeAndDeleteCheckTheRecordBeforeAnythingChanges) {
  make_people();
  SetCursor c{};
  ASSERT_EQ(err_catch([&] { db_setcur_init(main_set, &c); }), 0);
  add(&c, 1, "Аб");
  add(&c, 2, "Вг");
  // A record of another type of the same length in the same area.
  RecordRef other_fields = make_fields(0, {{"X", DB_FT_LONG}, {"Y", DB_FT_LONG}, {"Z", DB_FT_INT}});
  RecordRef other = 0, foreign = 0;
  ASSERT_EQ(err_catch([&] {
    other = db_set_create_main(0, other_fields, 0, nullptr);
    SetCursor oc{};
    db_setcur_init(other, &oc);
    // Two long integers and one short make 4 + 4 + 2 = 10 bytes, as many as a body of make_people.
    // The length cannot give the foreign record away; the type has to be checked.
    uint8_t b[10] = {0};
    foreign = db_rec_create(&oc, b);
  }), 0);
  Bytes file_before = record(desc(main_set).members);
  Bytes nb = body(5, nullptr, "");
  // Change and delete refuse with the same message, 87, and differ in the part before it: 41300
  // for change, 41200 for delete.
  EXPECT_EQ(err_catch([&] { db_rec_change(&c, nb.data(), main_set); }), 41387);     // a descriptor
  EXPECT_EQ(err_catch([&] { db_rec_change(&c, nb.data(), foreign); }), 41387);      // another type
  EXPECT_EQ(err_catch([&] { db_rec_delete_member(&c, main_set); }), 41287);
  EXPECT_EQ(err_catch([&] { db_rec_delete_member(&c, foreign); }), 41287);
  EXPECT_EQ(err_catch([&] { db_rec_delete_member(&c, db_ref_make(1, 1, 1)); }), 41287);  // other area
  // The bytes of the whole node are compared, so a re-keyed or moved entry would show as well as a
  // missing one.
  EXPECT_EQ(record(desc(main_set).members), file_before);
  EXPECT_EQ(record(foreign).size(), 12u);
  EXPECT_EQ(walk(&c), (std::vector<int>{1, 2}));
  // Deleting through the cursor: the current member goes from every set.
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&c);
    EXPECT_EQ(db_rec_delete_member(&c, 0), 1);
  }), 0);
  EXPECT_EQ(walk(&c), (std::vector<int>{2}));
}

TEST_F(SetTest, DeletingTheMainSetTakesItsTypeSetsNamesAndRecords) {
  make_people();
  OrderField by_name = order(fields, "ФАМИЛИЯ");
  RecordRef names = 0, subset = 0;
  SetCursor c{};
  std::vector<RecordRef> recs, strings;
  ASSERT_EQ(err_catch([&] {
    names = db_set_find_or_create_order(true, main_set, 0, 1, &by_name);
    subset = db_set_create_subset(main_set, 0, 0, nullptr);
    RecordRef root = db_area_get_name_root(0);
    // A name entry has the name as its key and the set's reference as its data. Deleting the main
    // set has to clear the name of the ordering too, not just its own.
    for (auto [name, set] : {std::pair{"ЛЮДИ", main_set}, std::pair{"ПО_ИМЕНИ", names}}) {
      Bytes k = cp(name);
      uint8_t d[4];
      db_put32(d, set);
      IndexCursor at{};
      db_ndx_insert(false, root, k.data(), d, &at);
    }
    db_setcur_init(main_set, &c);
  }), 0);
  for (int i = 0; i < 30; i++) {
    recs.push_back(add(&c, static_cast<int16_t>(i), "Фамилия"));
    // Each record gets a string of its own although the surnames are equal. The references are
    // collected now because they can no longer be read once the records are deleted.
    strings.push_back(db_get32(record(recs.back()).data() + 4));
  }
  // A sub-set alone goes with its catalogue entry.
  ASSERT_EQ(err_catch([&] { db_set_delete(subset); }), 0);
  RecordRef cat = 0, name_root = 0;
  ASSERT_EQ(err_catch([&] {
    cat = db_area_get_root(0, 0);
    name_root = db_area_get_name_root(0);
  }), 0);
  EXPECT_EQ(entries(cat), 2);
  ASSERT_EQ(err_catch([&] { db_set_delete(main_set); }), 0);
  // The roots were fetched before the deletion and are still readable: the catalogues stay in the
  // area, empty.
  EXPECT_EQ(entries(cat), 0);
  EXPECT_EQ(entries(name_root), 0);
  for (RecordRef r : {main_set, names, subset, fields}) {
    ErrorCode code = 0;
    record(r, &code);
    EXPECT_EQ(err_message_number(code), 78);
  }
  for (size_t i = 0; i < recs.size(); i++) {
    ErrorCode a = 0, b = 0;
    record(recs[i], &a);
    record(strings[i], &b);
    EXPECT_EQ(err_message_number(a), 78);
    EXPECT_EQ(err_message_number(b), 78);
  }
  EXPECT_EQ(err_catch([&] { db_set_delete(recs[0]); }), 78 + 33900);  // stale reference
}

TEST_F(SetTest, OrderedByFindsAnOrderingAndSwitchesTheCursor) {
  make_people();
  OrderField by_name = order(fields, "ФАМИЛИЯ");
  RecordRef names = 0;
  SetCursor c{};
  ASSERT_EQ(err_catch([&] {
    names = db_set_find_or_create_order(true, main_set, 0, 1, &by_name);
    db_setcur_init(main_set, &c);
  }), 0);
  add(&c, 2, "Бе");
  add(&c, 1, "Ав");
  ASSERT_EQ(err_catch([&] {
    EXPECT_EQ(db_set_ordered_by(&c, 1, true), 0);  // the main set itself is ordered by НОМЕР
    EXPECT_EQ(db_set_ordered_by(&c, 0, true), 1);
    // With true the question is about the cursor's own set, which is ordered by field 0. With
    // false another ordering of the same type will do, and the cursor is moved to it, as c.set
    // shows below.
    EXPECT_EQ(db_set_ordered_by(&c, 1, false), 1);
  }), 0);
  EXPECT_EQ(c.set, names);
  EXPECT_EQ(walk(&c), (std::vector<int>{1, 2}));
  Bytes v = cp("бе");
  Bytes fname = cp("ФАМИЛИЯ");
  // The cursor is on the ordering by ФАМИЛИЯ now. The value in small letters finds "Бе", whose
  // record has number 2.
  ASSERT_EQ(err_catch([&] { EXPECT_EQ(db_set_find(&c, fname.data(), 1, v.data(), false), 1); }), 0);
  uint8_t b[16];
  ASSERT_EQ(err_catch([&] { db_setcur_read_body(&c, b); }), 0);
  EXPECT_EQ(number_of(b), 2);
}

TEST_F(SetTest, LineChainsAndStringsGoWithTheirRecord) {
  fields = make_fields(0, {{"Н", DB_FT_INT}, {"ТЕКСТ", DB_FT_TEXT}, {"С", DB_FT_STRING}});
  ASSERT_EQ(err_catch([&] { main_set = db_set_create_main(0, fields, 0, nullptr); }), 0);
  // Builds line records of 1 + 1 + 4 + 4 bytes: kind, a zero, the reference to the line before,
  // and "abc" with its terminator. It returns the last line, the one reference the record keeps;
  // the others are reached by following the links back to zero.
  auto chain = [&](int lines, std::vector<RecordRef>* refs) {
    RecordRef previous = 0;
    for (int i = 0; i < lines; i++) {
      uint8_t* p = nullptr;
      int rounded = 0;
      RecordRef r = db_rec_alloc(0, 10, false, &p, &rounded);
      p[0] = DB_KIND_LINE;
      p[1] = 0;
      db_put32(p + 2, previous);
      std::memcpy(p + 6, "abc", 4);
      refs->push_back(r);
      previous = r;
    }
    return previous;
  };
  std::vector<RecordRef> first, second;
  SetCursor c{};
  RecordRef rec = 0, str = 0;
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(main_set, &c);
    uint8_t b[10] = {0};
    db_put32(b + 2, chain(3, &first));
    str = string_record(0, "строка");
    db_put32(b + 6, str);
    rec = db_rec_create(&c, b);
    // The text is replaced, the string kept.
    db_put32(b + 2, chain(2, &second));
    db_rec_change(&c, b, rec);
  }), 0);
  // All three lines must be gone, although the record referred only to the last of them, so the
  // change has to follow the links.
  for (RecordRef r : first) {
    ErrorCode code = 0;
    record(r, &code);
    EXPECT_EQ(err_message_number(code), 78);
  }
  EXPECT_EQ(record(str)[0], DB_KIND_STRING);
  ASSERT_EQ(err_catch([&] { EXPECT_EQ(db_rec_delete_member(&c, rec), 1); }), 0);
  for (RecordRef r : {second[0], second[1], str, rec}) {
    ErrorCode code = 0;
    record(r, &code);
    EXPECT_EQ(err_message_number(code), 78);
  }
  EXPECT_TRUE(walk(&c).empty());
}

TEST_F(SetTest, CursorsThatCannotBeUsedAndBoundsWithoutAMember) {
  make_people();
  SetCursor c{}, sub{};
  RecordRef subset = 0;
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(main_set, &c);
    subset = db_set_create_subset(main_set, 0, 0, nullptr);
    db_setcur_init(subset, &sub);
  }), 0);
  RecordRef r1 = add(&c, 1, "А");
  // A cursor whose node is gone: an unordered set cannot place a new record.
  SetCursor stale = sub;
  // The record is deleted on the next line, after which the copied cursor refers to a node that
  // cannot be read.
  stale.position.node = r1;  // a record that is no node of the index
  ASSERT_EQ(err_catch([&] { db_rec_delete_member(&c, r1); }), 0);
  EXPECT_EQ(err_catch([&] { db_rec_create(&stale, body(2, nullptr, "").data()); }), 41185);
  SetCursor stale_main = c;
  stale_main.position.node = r1;
  // The main set is ordered, so the place of the new member follows from its key and the spoilt
  // position does no harm, unlike in the unordered subset above.
  EXPECT_EQ(err_catch([&] { db_rec_create(&stale_main, body(2, nullptr, "").data()); }), 0);
  EXPECT_EQ(walk(&c), (std::vector<int>{2}));
  // Creating the record has put the cursor on a valid position again, so it is spoilt once more
  // for the calls below.
  stale_main.position.node = r1;
  // The calls below all fail with message 85, and the part before it tells them apart: 40500 for
  // test, 40600 for next, 40700 for previous, 41200 for delete and 41300 for change.
  EXPECT_EQ(err_catch([&] { db_setcur_test_current(&stale_main, 0, nullptr, nullptr, nullptr); }), 40585);
  EXPECT_EQ(err_catch([&] { db_setcur_next_match(&stale_main, 0, nullptr, nullptr, nullptr); }), 40685);
  EXPECT_EQ(err_catch([&] { db_setcur_prev_match(&stale_main, 0, nullptr, nullptr, nullptr); }), 40785);
  EXPECT_EQ(err_catch([&] { db_rec_delete_member(&stale_main, 0); }), 41285);
  stale_main.position.node = r1;
  EXPECT_EQ(err_catch([&] { db_rec_change(&stale_main, body(3, nullptr, "").data(), 0); }), 41385);
  // An unordered set has no order field to bound; a full set refuses an intersection.
  EXPECT_EQ(err_catch([&] { db_set_order_bounds(&sub, 0, nullptr, nullptr, true); }), 41690);
  // Order fields count from 0 and this set has one, so field 1 is as much out of range as field 0
  // is in the unordered subset.
  EXPECT_EQ(err_catch([&] { db_set_order_bounds(&c, 1, nullptr, nullptr, true); }), 41690);
  SetCursor other{};
  ASSERT_EQ(err_catch([&] { db_setcur_init(main_set, &other); }), 0);
  EXPECT_EQ(err_catch([&] { db_set_intersect_into(&other, &c, 0, nullptr); }), 41590);
}

TEST_F(SetTest, LaterFieldBoundsWithoutACurrentMemberAreSetInFull) {
  fields = make_fields(0, {{"А", DB_FT_INT}, {"Б", DB_FT_INT}});
  OrderField o[2] = {order(fields, "А"), order(fields, "Б")};
  ASSERT_EQ(err_catch([&] { main_set = db_set_create_main(0, fields, 2, o); }), 0);
  SetCursor c{};
  // Starts at 1 so that the zero checked below has to come from the call.
  RecordRef root = 1;
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(main_set, &c);  // empty: no current member
    Bytes v = le16(5);
    EXPECT_EQ(db_set_order_bounds(&c, 1, v.data(), v.data(), false), 0u);
    root = db_set_order_bounds(&c, 1, v.data(), v.data(), true);
  }), 0);
  EXPECT_EQ(root, 0u);
  ASSERT_NE(c.lower, nullptr);
  ASSERT_NE(c.upper, nullptr);
  // The bounds are four bytes long, two for each order field. With no current member there is no А
  // to take over, and the value asked for does not enter either bound: 5 as a key would be 80 05.
  EXPECT_EQ(Bytes(c.lower, c.lower + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(c.upper, c.upper + 4), (Bytes{1, 0, 0, 0}));
  db_setcur_free_bounds(&c);
}

TEST_F(SetTest, MembershipWithinAnotherCursorsRestriction) {
  make_people();
  SetCursor c{}, other{};
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(main_set, &c);
    db_setcur_init(main_set, &other);
  }), 0);
  for (int16_t n : {1, 2, 3}) add(&c, n, "Ж");
  Bytes lo = le16(2), hi = le16(2);
  ASSERT_EQ(err_catch([&] {
    db_set_restrict(&other, 0, lo.data(), hi.data());
    db_setcur_first(&c);
    // Both cursors are on the same main set, so 1 is a member of it; the restriction of the other
    // cursor to 2..2 is what makes the answer 0.
    EXPECT_EQ(db_set_contains_current(&c, &other), 0);
    db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(db_set_contains_current(&c, &other), 1);
    // A reference to a record that is gone is no member.
    EXPECT_EQ(db_set_is_member(&c, db_ref_make(1, 0, 120)), 0);
  }), 0);
  // A name no longer names the set once removed; other names stay.
  RecordRef root = 0;
  ASSERT_EQ(err_catch([&] {
    root = db_area_get_name_root(0);
    for (const char* name : {"А1", "Б2"}) {
      Bytes k = cp(name);
      uint8_t d[4];
      db_put32(d, main_set);
      IndexCursor at{};
      db_ndx_insert(false, root, k.data(), d, &at);
    }
    // One call takes away one name, although both entries refer to this set, so one entry is left.
    db_set_remove_name(main_set);
  }), 0);
  EXPECT_EQ(entries(root), 1);
}

TEST_F(SetTest, KeysOfSeparatelyIndexedNumbersDecodeToTheirValues) {
  fields = make_fields(0, {{"В", DB_FT_REAL}, {"М", DB_FT_SMALL}});
  OrderField by_real = order(fields, "В", false), by_small = order(fields, "М");
  RecordRef reals = 0, smalls = 0;
  ASSERT_EQ(err_catch([&] {
    main_set = db_set_create_main(0, fields, 1, &by_real);
    reals = db_set_find_or_create_order(true, main_set, 0, -1, &by_real);
    smalls = db_set_find_or_create_order(true, main_set, 0, -1, &by_small);
  }), 0);
  SetCursor c{};
  ASSERT_EQ(err_catch([&] { db_setcur_init(main_set, &c); }), 0);
  for (double x : {-2.5, 0.0, 3.25}) {
    uint8_t b[10];
    std::memcpy(b, &x, 8);
    // The three values give -5, 0 and 6, as the cast cuts 6.5 down to 6.
    b[8] = static_cast<uint8_t>(static_cast<int8_t>(x * 2));
    b[9] = 0;
    ASSERT_EQ(err_catch([&] { db_rec_create(&c, b); }), 0);
  }
  auto keys = [&](RecordRef set) {
    std::vector<double> out;
    EXPECT_EQ(err_catch([&] {
      SetCursor s{};
      db_setcur_init(set, &s);
      double v = 0;
      uint8_t t[4];
      // db_setcur_init leaves the cursor on the first member, so the value is taken before the
      // first step; stepping first would lose it.
      do {
        if (db_set_current_key_value(&s, &v, t, sizeof t) == 1) out.push_back(v);
      } while (db_setcur_next_match(&s, 0, nullptr, nullptr, nullptr));
    }), 0);
    return out;
  };
  EXPECT_EQ(keys(reals), (std::vector<double>{3.25, 0.0, -2.5}));  // descending
  // A small integer's key is its byte: -5 is listed after the positive values, as 251.
  EXPECT_EQ(keys(smalls), (std::vector<double>{0, 6, 251}));
  ASSERT_EQ(err_catch([&] {
    double v = 0;
    uint8_t t[4];
    db_setcur_first(&c);
    // The main set was also made with В as its one order field, but with a count of 1 and not -1.
    // Its keys count as compound and give no single value.
    EXPECT_EQ(db_set_current_key_value(&c, &v, t, sizeof t), 0);  // a compound key
  }), 0);
}

TEST_F(SetTest, SetValuesAreFreedAndCopiedThroughTheValueStackHooks) {
  make_people();
  // Sets up the hooks called below. They are global, so the test clears them at its end and later
  // tests do not find them set.
  db_set_init();
  SetCursor* c = nullptr;
  SetCursor* copy = nullptr;
  ASSERT_EQ(err_catch([&] {
    c = db_setcur_new(main_set);
    Bytes lo = le16(3);
    db_set_restrict(c, 0, lo.data(), nullptr);
    copy = ctrl_hooks.set_copy(c);
  }), 0);
  ASSERT_NE(copy->lower, nullptr);
  // Both take the heap's figures of the set value's 22 bytes.
  EXPECT_EQ(mem_block_size(c), 22);
  EXPECT_EQ(mem_block_size(copy), 22);
  // The copy has a buffer of its own with the same key in it. Both values are freed below, and a
  // shared buffer would be released twice. The bound that was never set stays null in the copy.
  EXPECT_NE(copy->lower, c->lower);
  EXPECT_EQ(std::memcmp(copy->lower, c->lower, 2), 0);
  EXPECT_EQ(copy->upper, nullptr);
  ctrl_hooks.set_free(c);
  ctrl_hooks.set_free(copy);
  ctrl_hooks.set_free = nullptr;
  ctrl_hooks.set_copy = nullptr;
}

}  // namespace
