// The dBASE III library: the bytes of new files, appends and changes, the header at close,
// and outside files that must be refused rather than followed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/pf_host.h"
#include "tests/convert/conv_fixture.h"

namespace {

// Fills one slot of an unfinished table. The name is copied without a terminator over a zeroed
// array, so it must be no longer than that array. Length and decimals are narrowed to 8 bits, so
// test values have to stay within 0 to 255.
void set_field(DbfField* f, const char* name, char type, int length, int decimals = 0) {
  std::memset(f->name, 0, sizeof f->name);
  std::memcpy(f->name, name, std::strlen(name));
  f->type = static_cast<uint8_t>(type);
  f->length = static_cast<uint8_t>(length);
  f->decimals = static_cast<uint8_t>(decimals);
}

// The five-field structure: NAME C 20, DATE D, OK L, NOTE M, SUM N 8.2.
DbfTable* five_fields(const char* name) {
  DbfTable* t = dbf_new_table(name, 5);
  set_field(&t->fields[0], "name", 'c', 20);
  set_field(&t->fields[1], "DATE", 'D', 0);
  set_field(&t->fields[2], "OK", 'L', 7);
  set_field(&t->fields[3], "NOTE", 'M', 1);
  set_field(&t->fields[4], "SUM", 'N', 8, 2);
  return t;
}

// Builds the 32 bytes expected for one field: 11 of name padded with zeros, 1 of type, 4 zeros,
// length, decimals and 14 zeros.
std::string descriptor(const char* name, char type, int length, int decimals) {
  std::string d(name);
  d.resize(11, '\0');
  d += type;
  d += std::string(4, '\0');
  d += static_cast<char>(length);
  d += static_cast<char>(decimals);
  return d + std::string(14, '\0');
}

}  // namespace

using DbfTest = ConvTest;

TEST_F(DbfTest, CreateWritesHeaderDescriptorsAndMemoBlock) {
  DbfTable* t = five_fields("TAB.DBF");
  ASSERT_EQ(0, dbf_create(t));
  // One byte of deletion flag plus 20 + 8 + 1 + 10 + 8 gives 48, which shows that the corrected
  // lengths are summed and not the ones passed in.
  EXPECT_EQ(48, t->record_length);
  EXPECT_EQ(DBF_VERSION_MEMO, t->version);
  dbf_free_table(t);
  // Year byte 7E is 126, counted from 1900, so the date is the fixture's fixed one. The header
  // length is 32 * 5 + 34 = 194. The explicit string lengths keep the embedded zero bytes, which a
  // plain literal would lose.
  std::string want = std::string("\x83\x7E\x0C\x1B", 4) + le32(0) + le16(194) + le16(48) + std::string(20, '\0') +
                     descriptor("NAME", 'C', 20, 0) + descriptor("DATE", 'D', 8, 0) +
                     descriptor("OK", 'L', 1, 0) + descriptor("NOTE", 'M', 10, 0) +
                     descriptor("SUM", 'N', 8, 2) + std::string("\x0D\x00\x1A", 3);
  EXPECT_EQ(want, take("TAB.DBF"));
  // A new memo file is one 512-byte block whose first four bytes give the next free block, here 1,
  // because block 0 is this header.
  EXPECT_EQ(std::string("\x01\0\0\0", 4) + std::string(508, '\0'), take("TAB.DBT"));
}

TEST_F(DbfTest, CreateWithoutMemoIsVersion3AndWritesNoMemoFile) {
  DbfTable* t = dbf_new_table("a.dbf", 1);
  set_field(&t->fields[0], "X", 'N', 5, 1);
  ASSERT_EQ(0, dbf_create(t));
  dbf_free_table(t);
  std::string bytes = take("a.dbf");
  // The header and one descriptor take 32 bytes each; the last 3 are 0D 00, which ends the
  // descriptors, and the 1A end mark.
  ASSERT_EQ(32u + 32 + 3, bytes.size());
  EXPECT_EQ('\x03', bytes[0]);
  EXPECT_FALSE(exists("a.dbt"));
}

TEST_F(DbfTest, CreateRefusesBadNamesAndFields) {
  struct Case {
    const char* file;
    const char* field;
    char type;
    int length, decimals;
    int status;
  } cases[] = {
      {"tab.dbx", "A", 'C', 5, 0, 101}, {".dbf", "A", 'C', 5, 0, 101},
      {"T.DBF", "1ST", 'C', 5, 0, 103}, {"T.DBF", "A-B", 'C', 5, 0, 103},
      {"T.DBF", "_A", 'C', 5, 0, 103},  {"T.DBF", "A", 'X', 5, 0, 105},
      {"T.DBF", "A", 'C', 0, 0, 106},   {"T.DBF", "A", 'N', 255, 0, 106},
      {"T.DBF", "A", 'N', 2, 3, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.field);
    DbfTable* t = dbf_new_table(c.file, 1);
    set_field(&t->fields[0], c.field, c.type, c.length, c.decimals);
    EXPECT_EQ(1, dbf_create(t));
    EXPECT_EQ(c.status, dbf_status());
    dbf_free_table(t);
    EXPECT_FALSE(exists(c.file));
  }
  // The two names differ just in case. Names are stored in upper case, so they collide and give
  // 104.
  DbfTable* t = dbf_new_table("T.DBF", 2);
  set_field(&t->fields[0], "NAME", 'C', 5);
  set_field(&t->fields[1], "name", 'C', 5);
  EXPECT_EQ(1, dbf_create(t));
  EXPECT_EQ(104, dbf_status());
  dbf_free_table(t);
  t = dbf_new_table("T.DBF", 17);
  // 17 fields of 250 bytes plus the flag make a 4251-byte record, refused for its total with 107
  // and not for a single length with 106. The temporary name lives until set_field has copied it.
  for (int i = 0; i < 17; i++) set_field(&t->fields[i], std::string(1, static_cast<char>('A' + i)).c_str(), 'C', 250);
  EXPECT_EQ(1, dbf_create(t));
  EXPECT_EQ(107, dbf_status());
  dbf_free_table(t);
  EXPECT_EQ(nullptr, dbf_new_table("T.DBF", 0));
  EXPECT_EQ(402, dbf_status());
  EXPECT_EQ(nullptr, dbf_new_table("T.DBF", 129));
}

TEST_F(DbfTest, AppendReadWriteAndClose) {
  put("T.DBF", dbf_bytes({{"A", 'C', 3, 0}, {"B", 'N', 2, 0}}, {}));
  // The clock moves to another day before the table is opened, so the header date checked after
  // the close must come from this session and not from the file put on disk.
  PfDateTime later{};
  later.year = 2027;
  later.month = 2;
  later.day = 3;
  pf_clock_set_virtual(later);
  DbfTable* t = dbf_open("t.dbf", DBF_MODE_RDWR);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(2, t->field_count);
  // Offset 0 is the deletion flag and A fills 1 to 3, so B starts at 4.
  EXPECT_EQ(4, t->fields[1].offset);
  const uint8_t r1[] = " abc 1", r2[] = " xyz22", deleted[] = "*qqq99";
  EXPECT_EQ(0, dbf_append_record(t, r1));
  EXPECT_EQ(0, dbf_append_record(t, r2));
  // A record that arrives already flagged as deleted is refused, and the count of 2 and the bytes
  // checked after the close show that nothing of it was stored.
  EXPECT_EQ(1, dbf_append_record(t, deleted));
  EXPECT_EQ(801, dbf_status());
  uint8_t buf[8] = {};
  // The arguments are record, first field and number of fields, with records and fields counted
  // from 1. Field 0 is the deletion flag, as the next read shows.
  ASSERT_EQ(0, dbf_read_fields(t, 2, 2, 1, buf));
  EXPECT_EQ(0, std::memcmp(buf, "22", 2));
  ASSERT_EQ(0, dbf_read_fields(t, 1, 0, 1, buf));
  EXPECT_EQ(' ', buf[0]);
  EXPECT_EQ(0, dbf_write_fields(t, 1, 1, 2, reinterpret_cast<const uint8_t*>("ABC 7")));
  // Record 0 is below the first one; the reads after it try record 3 of 2, then two fields
  // starting at the last field. Each must fail without disturbing the data compared at the end.
  EXPECT_EQ(1, dbf_write_fields(t, 0, 1, 2, buf));
  EXPECT_EQ(601, dbf_status());
  EXPECT_EQ(1, dbf_read_fields(t, 3, 1, 1, buf));
  EXPECT_EQ(501, dbf_status());
  EXPECT_EQ(1, dbf_read_fields(t, 1, 2, 2, buf));
  EXPECT_EQ(502, dbf_status());
  ASSERT_EQ(0, dbf_close(t));
  std::string bytes = take("T.DBF");
  EXPECT_EQ(std::string("\x03\x7F\x02\x03", 4) + le32(2), bytes.substr(0, 8));
  // The header is 32 * 2 + 34 = 98 bytes, so the records start there. Both are 6 bytes long, and
  // the end mark follows the last one directly.
  EXPECT_EQ(std::string(" ABC 7 xyz22\x1A"), bytes.substr(98));
}

TEST_F(DbfTest, UnchangedTableKeepsItsHeader) {
  std::string original = dbf_bytes({{"A", 'C', 3, 0}}, {" abc"});
  put("T.DBF", original);
  // The clock moves on between writing the file and closing the table, so a header stamped again
  // without need could show up as a difference.
  pf_clock_advance(100 * 3600 * 24);
  DbfTable* t = dbf_open("T.DBF", DBF_MODE_RDWR);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, dbf_close(t));
  EXPECT_EQ(original, take("T.DBF"));
}

TEST_F(DbfTest, OpenDeniesOthers) {
  put("T.DBF", dbf_bytes({{"A", 'C', 3, 0}}, {}));
  DbfTable* t = dbf_open("T.DBF", DBF_MODE_READ);
  ASSERT_NE(nullptr, t);
  // Even a second reader is turned away while the table is open, with the same status as a file
  // that is missing. Closing the first table lets the name be opened again.
  EXPECT_EQ(nullptr, dbf_open("T.DBF", DBF_MODE_READ));
  EXPECT_EQ(203, dbf_status());
  ASSERT_EQ(0, dbf_close(t));
  t = dbf_open("T.DBF", DBF_MODE_RDWR);
  EXPECT_NE(nullptr, t);
  dbf_free_table(t);
}

// Outside files: each damage is refused at open with its own status, never read past.
TEST_F(DbfTest, OpenRefusesDamagedFiles) {
  // The header is 98 bytes, the record 8 and the end mark 1, 107 in all. A count of 2 needs 98 +
  // 16 = 114 bytes and must fail. With a count of FFFFFFFFh, 32-bit arithmetic would wrap to 90
  // and seem to fit, so the size check has to be done in a wider type.
  std::string good = dbf_bytes({{"A", 'C', 3, 0}, {"B", 'N', 4, 1}}, {" abc12.5"});
  std::string memo = dbf_bytes({{"M", 'M', 10, 0}}, {" 0000000001"}, 0x83);
  // 518 bytes: block 0 and a partly filled block 1, so the next free block is 2. That is accepted
  // although block 1 is not padded to 512 bytes, while a next block of 4 lies too far beyond the
  // end.
  std::string dbt = le32(2) + std::string(508, '\0') + "memo\x1A\x1A";
  // Overwrites bytes in place in its own copy, so the file size stays the same and just the chosen
  // header number is wrong.
  auto with = [](std::string s, size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); };
  struct Case {
    const char* what;
    std::string dbf;
    const char* dbt;  // null: no .DBT
    int status;
  } cases[] = {
      {"short header", good.substr(0, 11), nullptr, 204},
      {"no descriptors", good.substr(0, 20), nullptr, 207},
      {"version 30h", with(good, 0, "\x30"), nullptr, 206},
      {"header length 64", with(good, 8, le16(64)), nullptr, 210},
      {"header length 0", with(good, 8, le16(0)), nullptr, 210},
      {"descriptor missing", with(good, 8, le16(130)), nullptr, 207},
      {"129 fields", with(good, 8, le16(32 * 129 + 34)), nullptr, 210},
      {"130 fields", with(good, 8, le16(32 * 130 + 33)), nullptr, 210},
      {"record length too short", with(good, 10, le16(7)), nullptr, 210},
      {"records past the end", with(good, 4, le32(2)), nullptr, 211},
      {"record count huge", with(good, 4, le32(0xFFFFFFFFul)), nullptr, 211},
      {"memo file missing", memo, nullptr, 208},
      {"memo file short", memo, "\x01\x00", 209},
      {"memo next block 0", memo, "\0\0\0\0", 212},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dbf_context_reset();
    // A memo file left by the previous case would hide the "memo file missing" failure. Removing a
    // file that is not there is no error.
    std::filesystem::remove(path("T.DBT"));
    put("T.DBF", c.dbf);
    // The memo bytes contain zeros, so their length cannot be measured from the pointer: the short
    // file gets 2 bytes, the other 4.
    if (c.dbt) put("T.DBT", std::string(c.dbt, c.status == 209 ? 2 : 4));
    EXPECT_EQ(nullptr, dbf_open("T.DBF", DBF_MODE_READ));
    EXPECT_EQ(c.status, dbf_status());
  }
  put("T.DBF", memo);
  put("T.DBT", with(dbt, 0, le32(4)));
  EXPECT_EQ(nullptr, dbf_open("T.DBF", DBF_MODE_READ));
  EXPECT_EQ(212, dbf_status());
  put("T.DBT", dbt);
  DbfTable* t = dbf_open("T.DBF", DBF_MODE_READ);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(2u, t->next_memo_block);
  EXPECT_EQ(0, dbf_close(t));
  EXPECT_EQ(nullptr, dbf_open("T.DBX", DBF_MODE_READ));
  EXPECT_EQ(201, dbf_status());
  EXPECT_EQ(nullptr, dbf_open("T.DBF", 3));
  EXPECT_EQ(202, dbf_status());
  EXPECT_EQ(nullptr, dbf_open("NONE.DBF", DBF_MODE_READ));
  EXPECT_EQ(203, dbf_status());
}

// A disk that fills up at each write in turn: every write of a new file is checked.
// The memo file is written first, so that a full disk meets it before the new .DBF has taken
// the old one's place; a failed create leaves no file behind.
TEST_F(DbfTest, CreateReportsTheWriteThatFailed) {
  // The status for each write in order: two for the memo file, two at the start of the .DBF, a 113
  // and 114 pair for each of the five fields, and the last write. Changing five_fields or the way
  // dbf_create splits its writes changes this list.
  const int want[] = {116, 116, 111, 112, 113, 114, 113, 114, 113, 114, 113, 114, 113, 114, 115};
  for (int nth = 1; nth <= 15; nth++) {
    SCOPED_TRACE(nth);
    DbfTable* t = five_fields("TAB.DBF");
    pf_host_fault_install('w', nth, ENOSPC);
    EXPECT_EQ(1, dbf_create(t));
    pf_host_fault_clear();
    EXPECT_EQ(want[nth - 1], dbf_status());
    EXPECT_STREQ(want[nth - 1] == 116 ? "cannot write the .DBT: disk full" : "cannot write the .DBF: disk full",
                 dbf_status_text());
    EXPECT_FALSE(exists("TAB.DBF"));
    EXPECT_FALSE(exists("TAB.DBT"));
    dbf_free_table(t);
  }
}

// A create that fails, before its files or on the way to the disk, leaves the files of those
// names as they were; one that succeeds replaces both.
TEST_F(DbfTest, FailedCreateLeavesExistingFilesAsTheyWere) {
  // Written once for all three faults, so damage done by one failed create would also show in the
  // rounds after it.
  put("TAB.DBF", "old table");
  put("TAB.DBT", "old memo");
  for (char kind : {'w', 's', 'n'}) {
    SCOPED_TRACE(kind);
    DbfTable* t = five_fields("TAB.DBF");
    pf_host_fault_install(kind, 1, kind == 'w' ? ENOSPC : EIO);
    EXPECT_EQ(1, dbf_create(t));
    pf_host_fault_clear();
    EXPECT_EQ("old table", take("TAB.DBF"));
    EXPECT_EQ("old memo", take("TAB.DBT"));
    dbf_free_table(t);
  }
  DbfTable* t = five_fields("TAB.DBF");
  EXPECT_EQ(0, dbf_create(t));
  dbf_free_table(t);
  EXPECT_EQ(512u, take("TAB.DBT").size());
  // The cast matters: where char is signed, byte 83h would compare as a negative number.
  EXPECT_EQ(0x83, static_cast<uint8_t>(take("TAB.DBF")[0]));
}
