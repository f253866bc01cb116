// Random work on a record type with an ordering, separately indexed fields and a subset filled
// by hand, checked against a model: every set holds exactly the records it should, under the
// keys their bodies give now, across node splits and merges.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "db/vm_set.h"
#include "db_test.h"
#include "platform/pf_cp866.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a main set ordered by N, an order over it by S, a set indexing N and S separately and a
// subset that gains records only on request, then drives them with a fixed random sequence.
// Creation goes through the main cursor, changes through the separate set's cursor and deletion
// through either, and each step is mirrored in a map. At intervals the member indexes are read
// back and compared with that map, so a set missed by one path shows up. The field catalogue must
// be filled before any order is built, since orders refer to its entries.
class SetModelTest : public DbTest {
 protected:
  RecordRef fields = 0, main_set = 0, names = 0, separate = 0, hand = 0;

  void SetUp() override {
    DbTest::SetUp();
    open_db(12);  // few buffers: blocks come and go while sets are changed
    db_set_reset();
    ASSERT_EQ(err_catch([&] {
      db_area_create(0, u("M.DAT"), u(""));
      db_area_create(1, u("N.DAT"), u(""));  // sub-sets may lie in another area
      fields = db_ndx_create(0, DB_NAME_KEY_TYPE, DB_FIELD_ENTRY_SIZE, DB_CATALOGUE_NODE);
      const char* n[] = {"N", "S"};
      int16_t t[] = {DB_FT_INT, DB_FT_STRING};
      for (int i = 0; i < 2; i++) {
        FieldEntry e{};
        e.type = t[i];
        // N takes bytes 0-1 of the body and S, a 4-byte reference to a string record, bytes 2-5,
        // which gives the 6-byte bodies used below.
        e.offset = static_cast<uint16_t>(2 * i);
        e.number = static_cast<uint8_t>(i);
        uint8_t data[DB_FIELD_ENTRY_SIZE];
        db_field_entry_write(data, e);
        IndexCursor at{};
        db_ndx_insert(false, fields, u(n[i]), data, &at);
      }
      OrderField by_n = field("N", true), by_s = field("S", false);
      main_set = db_set_create_main(0, fields, 1, &by_n);
      names = db_set_find_or_create_order(true, main_set, 1, 1, &by_s);
      OrderField both[2] = {by_n, by_s};
      // The negative count asks for one index entry per field instead of one compound key;
      // members() tells the two layouts apart by this sign.
      separate = db_set_find_or_create_order(true, main_set, 1, -2, both);
      hand = db_set_create_subset(main_set, 0, 1, &by_n);
    }), 0);
  }

  OrderField field(const char* name, bool ascending) {
    OrderField f{};
    EXPECT_EQ(db_field_find(fields, u(name), nullptr, &f.field), 1);
    f.ascending = ascending;
    return f;
  }

  RecordRef string_record(const std::string& s) {
    if (s.empty()) return 0;
    uint8_t* p = nullptr;
    int rounded = 0;
    // The two extra bytes hold the kind and the closing zero: "beta" takes 6 bytes.
    RecordRef r = db_rec_alloc(0, static_cast<int>(s.size()) + 2, false, &p, &rounded);
    p[0] = DB_KIND_STRING;
    std::memcpy(p + 1, s.c_str(), s.size() + 1);
    return r;
  }

  // Every (record, key) pair of a set's member index, checked against the record's body.
  std::multiset<RecordRef> members(RecordRef set) {
    // A multiset, so that a record entered once too often is noticed.
    std::multiset<RecordRef> out;
    EXPECT_EQ(err_catch([&] {
      SetDescriptor d;
      db_set_read(set, &d);
      uint8_t key[NDX_KEY_MAX + 1], data[4], prev[NDX_KEY_MAX + 1];
      IndexCursor c{};
      bool first = true;
      int kt = 0;
      for (int ok = db_ndx_search(NDX_SEEK_FIRST, d.members, key, sizeof key, data, &c); ok;
           ok = db_ndx_next(&c, key, sizeof key, data)) {
        kt = c.key_type;
        if (!first) {
          EXPECT_LE(db_ndx_key_compare(kt, prev, key), 0);
        }
        first = false;
        std::memcpy(prev, key, sizeof key);
        RecordRef r = db_get32(data);
        out.insert(r);
        int length = 0;
        const uint8_t* p = db_rec_locate(r, false, false, &length);
        // A failed ASSERT leaves only this lambda; members() then returns what it had gathered so
        // far.
        ASSERT_EQ(p[0], DB_KIND_DATA);
        uint8_t body[8];
        // The body starts two bytes into the record.
        std::memcpy(body, p + 2, 6);
        uint8_t want[DB_KEY_BUFFER];
        if (d.order_count > 0) {
          int n = db_order_key_compound(d, body, want);
          EXPECT_EQ(std::memcmp(want, key, n), 0);
        } else {
          // An entry does not say which field it came from, so matching any one is enough; a
          // negative length means the field gives no key. The caller's comparison checks how often
          // each record is listed.
          bool any = false;
          for (int k = 0; k < -d.order_count && !any; k++) {
            int n = db_order_key_field(d, k, body, want);
            if (n >= 0) any = db_ndx_key_compare(kt, want, key) == 0;
          }
          EXPECT_TRUE(any);
        }
      }
    }), 0);
    return out;
  }
};

TEST_F(SetModelTest, RandomWorkKeepsEverySetInStep) {
  struct Rec {
    int16_t n;
    std::string s;
  };
  std::map<RecordRef, Rec> model;
  std::set<RecordRef> in_hand;
  SetCursor c{}, h{}, sep{};
  ASSERT_EQ(err_catch([&] {
    db_setcur_init(main_set, &c);
    db_setcur_init(hand, &h);
    db_setcur_init(separate, &sep);
  }), 0);
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so they are shifted out. The fixed seed
    // makes every run the same.
    return (seed >> 8) % n;
  };
  const char* words[] = {"", "alpha", "beta", "Gamma", "delta", "alphabet", "BETA", "zeta-long-word-over-twenty"};
  auto pick = [&]() -> RecordRef {
    auto it = model.begin();
    std::advance(it, rnd(static_cast<uint32_t>(model.size())));
    return it->first;
  };
  for (int step = 0; step < 1200; step++) {
    // Below 20 records only creation is done, so pick() never divides by zero. Otherwise half the
    // steps create, three in ten change and two in ten delete.
    uint32_t op = model.size() < 20 ? 0 : rnd(10);
    ErrorCode code = err_catch([&] {
      if (op < 5) {
        // The subtraction wraps in unsigned arithmetic and the cast brings it back: a draw of 30
        // becomes -70. The range is -100 to 99, so equal keys are common. Braces fix the order of
        // the two draws.
        Rec r{static_cast<int16_t>(rnd(200) - 100), words[rnd(8)]};
        uint8_t body[6];
        db_put16(body, static_cast<uint16_t>(r.n));
        db_put32(body + 2, string_record(r.s));
        RecordRef ref = db_rec_create(&c, body);
        model[ref] = r;
        if (rnd(3) == 0) {
          // Places the cursor on the new record, because the next call adds whatever record is
          // current.
          ASSERT_EQ(db_set_is_member(&c, ref), 1);
          ASSERT_EQ(db_set_add_current(&c, &h, true), 1);
          in_hand.insert(ref);
        }
      } else if (op < 8) {
        RecordRef ref = pick();
        Rec r{static_cast<int16_t>(rnd(200) - 100), words[rnd(8)]};
        uint8_t body[6];
        db_put16(body, static_cast<uint16_t>(r.n));
        // Now and then the string is kept as it is.
        int length = 0;
        // S lies at offset 2 of the body, hence 4 from the start of the record.
        RecordRef old = db_get32(db_rec_locate(ref, false, false, &length) + 4);
        bool keep = rnd(4) == 0;
        db_put32(body + 2, keep ? old : string_record(r.s));
        // The word drawn above was not stored, so the model must go back to the old text.
        if (keep) r.s = model[ref].s;
        db_rec_change(&sep, body, ref);
        model[ref] = r;
      } else {
        RecordRef ref = pick();
        // Through the main set's cursor or the separately indexed set's, placed on the record.
        SetCursor* through = rnd(2) ? &c : &sep;
        ASSERT_EQ(db_set_is_member(through, ref), 1);
        ASSERT_EQ(db_rec_delete_member(through, 0), 1);
        model.erase(ref);
        in_hand.erase(ref);
      }
    });
    ASSERT_EQ(code, 0) << "step " << step;
    if (step % 50 != 49) continue;
    std::multiset<RecordRef> all, once, listed;
    for (auto& [ref, r] : model) {
      all.insert(ref);
      listed.insert(ref);  // under N always
      // An empty S gives no entry in the separate index: a record with "alpha" is listed twice,
      // one with "" once.
      if (!r.s.empty()) listed.insert(ref);
    }
    EXPECT_EQ(members(main_set), all) << step;
    EXPECT_EQ(members(names), all) << step;
    EXPECT_EQ(members(separate), listed) << step;
    EXPECT_EQ(members(hand), std::multiset<RecordRef>(in_hand.begin(), in_hand.end())) << step;
  }
  // Creation outruns deletion by about three records in ten steps, some 360 over the run, so these
  // floors only guard against a test that hardly did anything.
  EXPECT_GT(model.size(), 150u);
  EXPECT_GT(in_hand.size(), 30u);
  // The main set walked both ways holds the numbers in order.
  std::vector<int> forward, backward, want;
  for (auto& [ref, r] : model) want.push_back(r.n);
  std::sort(want.begin(), want.end());
  ASSERT_EQ(err_catch([&] {
    db_setcur_first(&c);
    uint8_t b[8];
    while (db_setcur_read_body(&c, b)) {
      forward.push_back(static_cast<int16_t>(db_get16(b)));
      if (!db_setcur_next_match(&c, 0, nullptr, nullptr, nullptr)) break;
    }
    // Unlike the walk forward, this one steps before its first read, as the cursor starts beyond
    // the last record.
    db_setcur_last(&c);
    while (db_setcur_prev_match(&c, 0, nullptr, nullptr, nullptr)) {
      db_setcur_read_body(&c, b);
      backward.push_back(static_cast<int16_t>(db_get16(b)));
    }
  }), 0);
  EXPECT_EQ(forward, want);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, want);
  // Every set goes with the main set, in both areas.
  ASSERT_EQ(err_catch([&] { db_set_delete(main_set); }), 0);
  ASSERT_EQ(err_catch([&] {
    IndexCursor at{};
    EXPECT_EQ(db_set_first_of_main(main_set, &at), 0u);
  }), 0);
}

}  // namespace
