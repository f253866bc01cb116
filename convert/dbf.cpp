// The dBASE III library: one DbfTable per open .DBF, the file read and written field by field.
// Called by TABIMP and TABEXP (and the DBF fuzzer); it never shows anything and never ends the
// process: a failure sets dbf_context.status and returns its failure result.
//
// .DBF file (little-endian):
//   | offset          | size | meaning                                                     |
//   | 0               | 1    | version: 03h, or 83h when a .DBT memo file belongs to it     |
//   | 1               | 3    | date of the last change: year - 1900 (mod 256), month, day  |
//   | 4               | 4    | record count                                                |
//   | 8               | 2    | header length: records start here                           |
//   | 10              | 2    | record length: deletion flag + the field lengths            |
//   | 12              | 20   | zero when written here; not read                            |
//   | 32 + 32 i       | 32   | field descriptor i (i from 0), see below                    |
//   | 32 + 32 n       | 2    | 0Dh 00h when written here (header length 32 n + 34)         |
//   | header length   | ...  | records, record length bytes each; then 1Ah                 |
// Field count on reading: (header length - 33) / 32.
//
// Field descriptor (32 bytes):
//   | offset | size | meaning                                                   |
//   | 0      | 11   | name: upper case letters, digits, '_', zero-filled         |
//   | 11     | 1    | type letter: C character, D date, L logical, M memo, N number |
//   | 12     | 2    | offset in the record; 0 in files written here, not trusted on reading |
//   | 14     | 2    | zero                                                      |
//   | 16     | 1    | length (D 8, L 1, M 10)                                   |
//   | 17     | 1    | decimals (N only)                                         |
//   | 18     | 14   | zero when written here; not read                          |
//
// Record: byte 0 is the deletion flag (blank, or '*' for a deleted record), then the fields
// in descriptor order as text: C blank-padded, D "YYYYMMDD", L one of TtFfYyNn?, M the memo's
// first block number as text (ten blanks when none), N right-aligned decimal text.
//
// .DBT memo file (blocks of 512 bytes):
//   | offset | size | meaning                                   |
//   | 0      | 4    | next free block (1 in a new file)         |
//   | 4      | 508  | zero when written here                    |
//   | 512 k  | 512  | block k (k >= 1): memo text ended by 1Ah 1Ah |
//
// dbf_context.status codes:
//   101 create: name not ending in "dbf"       102 field count 0 or above 128
//   103 bad field name character / not starting with a letter   104 the same name twice
//   105 type not C D L M N    106 length 0 or 255    107 record length above 4000
//   108 N field with fewer digits than decimals   109 .DBF, 110 .DBT cannot be created
//   111 header (12 bytes), 112 its 20 zero bytes, 113 a descriptor (18 bytes), 114 its 14
//   zero bytes, 115 the end bytes, 116 the first memo block: the write failed
//   201 open: name not ending in "dbf"   202 mode not 1 or 2   203 cannot be opened
//   204 fewer than 12 header bytes   205 seek to 32 failed   206 version not 03h or 83h
//   207 a field descriptor cannot be read   208 .DBT cannot be opened   209 its first 4 bytes
//   210 header length, field count and record length do not fit together
//   211 the records the header counts run past the end of the file
//   212 the .DBT's next free block lies beyond its end
//   301 close: not open   302 memo flush   303 seek to 0   304 header write   305 seek to the
//   end of the records   306 end mark write   307 closing the .DBT   308 closing the .DBF
//   401 new table: no name   402 field count not 1..128   403, 404 out of memory
//   501 read: record not 1..record count   502 fields beyond the last   503 seek   504 read
//   601 .. 604 write: the same      801 append: flag not blank   802 seek   803 write
#include "convert/dbf.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/pf_clock.h"
#include "platform/pf_file.h"

DbfContext dbf_context;

namespace {

constexpr int HEADER_FIXED = 12;      // bytes of the header the table keeps
constexpr int HEADER_SIZE = 32;
constexpr int DESCRIPTOR_SIZE = 32;
constexpr int DESCRIPTOR_KEPT = 18;   // bytes of a descriptor the table keeps
constexpr uint8_t HEADER_END = 0x0D;
constexpr uint8_t FILE_END = 0x1A;

int dbf_fail(int code) {
  dbf_context.status = code;
  dbf_context.dos_error = pf_last_error();
  dbf_context.field = 0;
  return 1;
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool write_all(int h, const void* p, long n) { return pf_write(h, p, n) == n; }
bool read_all(int h, void* p, long n) { return pf_read(h, p, n) == n; }

uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }
uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }
bool ascii_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// At least 5 characters ending in "dbf", in any case.
bool dbf_name_ok(const char* name) {
  size_t n = name ? std::strlen(name) : 0;
  if (n < 5) return false;
  const char* e = name + n - 3;
  return ascii_lower(e[0]) == 'd' && ascii_lower(e[1]) == 'b' && ascii_lower(e[2]) == 'f';
}

// The memo file's name: "dbt" in place of "dbf", each letter in the case the name had, so that
// TAB.DBF gets TAB.DBT on a file system that keeps case.
std::string dbf_memo_name(const char* name) {
  std::string memo(name);
  memo.back() = memo.back() == 'F' ? 'T' : 't';
  return memo;
}

// Today's date from the clock into header bytes 1..3.
void dbf_stamp_today(DbfTable* t) {
  PfDateTime now;
  pf_clock_now(&now);
  t->year = static_cast<uint8_t>((now.year - 1900) & 0xFF);
  t->month = static_cast<uint8_t>(now.month);
  t->day = static_cast<uint8_t>(now.day);
}

void dbf_encode_header(const DbfTable* t, uint8_t* p) {
  p[0] = t->version;
  p[1] = t->year;
  p[2] = t->month;
  p[3] = t->day;
  put32(p + 4, t->record_count);
  put16(p + 8, t->header_length);
  put16(p + 10, t->record_length);
}

void dbf_encode_field(const DbfField& f, uint8_t* p) {
  std::memcpy(p, f.name, DBF_NAME_SIZE);
  p[11] = f.type;
  put16(p + 12, f.offset);
  p[14] = 0;
  p[15] = 0;
  p[16] = f.length;
  p[17] = f.decimals;
}

void dbf_decode_field(const uint8_t* p, DbfField* f) {
  std::memcpy(f->name, p, DBF_NAME_SIZE);
  f->name[DBF_NAME_SIZE - 1] = 0;  // a damaged name never runs past its 11 bytes
  f->type = p[11];
  f->offset = get16(p + 12);
  f->length = p[16];
  f->decimals = p[17];
}

void dbf_close_handles(DbfTable* t) {
  if (t->dbt_handle >= 0) pf_close(t->dbt_handle);
  if (t->dbf_handle >= 0) pf_close(t->dbf_handle);
  t->dbt_handle = -1;
  t->dbf_handle = -1;
}

// Checks one field of a table being created, in place: name, type, length, decimals.
int dbf_check_field(DbfTable* t, int i, bool* has_memo) {
  DbfField& f = t->fields[i];
  f.name[DBF_NAME_SIZE - 1] = 0;
  bool ended = false;
  for (int j = 0; j < DBF_NAME_SIZE; j++) {
    if (ended) {
      f.name[j] = 0;
      continue;
    }
    uint8_t c = f.name[j];
    if (c == 0) {
      ended = true;
      continue;
    }
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return dbf_fail(103);
    f.name[j] = ascii_upper(c);
  }
  if (!ascii_letter(f.name[0])) return dbf_fail(103);
  for (int j = 0; j < i; j++)
    if (std::memcmp(t->fields[j].name, f.name, DBF_NAME_SIZE) == 0) return dbf_fail(104);
  f.type = ascii_upper(f.type);
  switch (f.type) {
    case 'D': f.length = 8; break;
    case 'L': f.length = 1; break;
    case 'M': f.length = 10; *has_memo = true; break;
    case 'C': case 'N': break;
    default: return dbf_fail(105);
  }
  if (f.length == 0 || f.length == 255) return dbf_fail(106);
  if (t->record_length + f.length > DBF_MAX_RECORD) return dbf_fail(107);
  if (f.type != 'N') f.decimals = 0;
  else if (f.length < f.decimals) return dbf_fail(108);
  // The offset in memory serves the record reads; the descriptor on disk gets 0.
  f.offset = t->record_length;
  t->record_length = static_cast<uint16_t>(t->record_length + f.length);
  return 0;
}

// The header, the descriptors and the end bytes of a new, empty .DBF.
int dbf_write_new_dbf(const DbfTable* t, int h) {
  uint8_t buf[HEADER_SIZE] = {};
  dbf_encode_header(t, buf);
  if (!write_all(h, buf, HEADER_FIXED)) return dbf_fail(111);
  if (dbf_write_repeated(h, HEADER_SIZE - HEADER_FIXED, 0)) return dbf_fail(112);
  for (int i = 0; i < t->field_count; i++) {
    DbfField on_disk = t->fields[i];
    on_disk.offset = 0;
    dbf_encode_field(on_disk, buf);
    if (!write_all(h, buf, DESCRIPTOR_KEPT)) return dbf_fail(113);
    if (dbf_write_repeated(h, DESCRIPTOR_SIZE - DESCRIPTOR_KEPT, 0)) return dbf_fail(114);
  }
  const uint8_t end[3] = {HEADER_END, 0, FILE_END};
  if (!write_all(h, end, 3)) return dbf_fail(115);
  return 0;
}

// The .DBF through a file beside it that takes its name once it is whole; 109 when nothing
// could be made, 115 when the whole file could not be put on the disk in its place.
int dbf_replace_dbf(const DbfTable* t) {
  bool written = false;
  PfReplaceResult r = pf_replace_file(t->name, [&](int h) { return written = dbf_write_new_dbf(t, h) == 0; });
  if (r == PF_REPLACED) return 0;
  if (r == PF_REPLACE_REFUSED) return dbf_fail(109);
  return written ? dbf_fail(115) : 1;  // a failed write has set its own code
}

// With memo fields the .DBT is written first and the .DBF replaced at its end, so that a
// failure leaves both old files, or (when the .DBT cannot take its name after the new .DBF
// did) a new empty .DBF beside the old .DBT, which no record refers to.
int dbf_write_new_files(const DbfTable* t, bool has_memo) {
  if (!has_memo) return dbf_replace_dbf(t);
  int inner = -1;
  PfReplaceResult r = pf_replace_file(dbf_memo_name(t->name).c_str(), [&](int h) {
    uint8_t first[4];
    put32(first, 1);
    if (!write_all(h, first, 4) || dbf_write_repeated(h, DBF_MEMO_BLOCK - 4, 0)) {
      dbf_fail(116);
      return false;
    }
    inner = dbf_replace_dbf(t);
    return inner == 0;
  });
  if (r == PF_REPLACED) return 0;
  if (r == PF_REPLACE_REFUSED) return dbf_fail(110);
  if (r == PF_REPLACE_WRITE) return 1;  // the memo block or the .DBF has set its code
  return dbf_fail(116);
}

// The checks an outside file must pass before any of its numbers steer a read or a write.
int dbf_check_layout(DbfTable* t) {
  long needed = 1;
  for (int i = 0; i < t->field_count; i++) {
    t->fields[i].offset = static_cast<uint16_t>(needed < 0xFFFF ? needed : 0xFFFF);
    needed += t->fields[i].length;
  }
  if (needed > t->record_length) return dbf_fail(210);
  long length = pf_file_length(t->dbf_handle);
  long long records_end = static_cast<long long>(t->header_length) +
                          static_cast<long long>(t->record_count) * t->record_length;
  if (length < 0 || records_end > length) return dbf_fail(211);
  return 0;
}

int dbf_open_memo(DbfTable* t, int mode) {
  int access = mode == DBF_MODE_READ ? PF_O_READ : PF_O_RDWR;
  t->dbt_handle = pf_open(dbf_memo_name(t->name).c_str(), access | PF_SHARE_DENY_ALL);
  if (t->dbt_handle < 0) return dbf_fail(208);
  uint8_t first[4];
  if (!read_all(t->dbt_handle, first, 4)) return dbf_fail(209);
  t->next_memo_block = get32(first);
  // Block 0 is the header; the block before the next free one must lie in the file.
  long length = pf_file_length(t->dbt_handle);
  if (t->next_memo_block == 0 ||
      (static_cast<long long>(t->next_memo_block) - 1) * DBF_MEMO_BLOCK >= length)
    return dbf_fail(212);
  return 0;
}

// Byte position and count of fields f .. f+k-1 of record n, after the checks that both read
// and write make; base is 500 or 600.
bool dbf_locate(DbfTable* t, long n, int f, int k, int base, long* count) {
  if (t->dbf_handle < 0 || n < 1 || static_cast<unsigned long>(n) > t->record_count) {
    dbf_fail(base + 1);
    return false;
  }
  if (f < 0 || k < 1 || f + k > t->field_count + 1) {
    dbf_fail(base + 2);
    return false;
  }
  long first = f == 0 ? 0 : t->fields[f - 1].offset;
  int last = f + k - 1;
  long end = last == 0 ? 1 : t->fields[last - 1].offset + t->fields[last - 1].length;
  *count = end - first;
  long long pos = t->header_length + static_cast<long long>(n - 1) * t->record_length + first;
  if (pf_seek(t->dbf_handle, static_cast<long>(pos), SEEK_SET) < 0) {
    dbf_fail(base + 3);
    return false;
  }
  return true;
}

}  // namespace

DbfTable* dbf_new_table(const char* name, int field_count) {
  if (!name) {
    dbf_fail(401);
    return nullptr;
  }
  if (field_count < 1 || field_count > DBF_MAX_FIELDS) {
    dbf_fail(402);
    return nullptr;
  }
  DbfTable* t = new (std::nothrow) DbfTable{};
  DbfField* fields = t ? new (std::nothrow) DbfField[field_count]{} : nullptr;
  if (!fields) {
    delete t;
    dbf_fail(403);
    return nullptr;
  }
  size_t n = std::strlen(name);
  char* copy = new (std::nothrow) char[n + 1];
  if (!copy) {
    delete[] fields;
    delete t;
    dbf_fail(404);
    return nullptr;
  }
  std::memcpy(copy, name, n + 1);
  t->name = copy;
  t->fields = fields;
  t->field_count = static_cast<uint8_t>(field_count);
  t->dbf_handle = -1;
  t->dbt_handle = -1;
  return t;
}

void dbf_free_table(DbfTable* t) {
  if (!t) return;
  dbf_close_handles(t);
  delete[] t->name;
  delete[] t->fields;
  delete t;
}

int dbf_create(DbfTable* t) {
  if (!dbf_name_ok(t->name)) return dbf_fail(101);
  if (t->field_count < 1 || t->field_count > DBF_MAX_FIELDS) return dbf_fail(102);
  dbf_stamp_today(t);
  t->record_count = 0;
  t->header_length = static_cast<uint16_t>(DESCRIPTOR_SIZE * t->field_count + HEADER_SIZE + 2);
  t->record_length = 1;
  bool has_memo = false;
  for (int i = 0; i < t->field_count; i++)
    if (dbf_check_field(t, i, &has_memo)) {
      dbf_context.field = i + 1;
      return 1;
    }
  t->version = has_memo ? DBF_VERSION_MEMO : DBF_VERSION;
  return dbf_write_new_files(t, has_memo);
}

DbfTable* dbf_open(const char* name, int mode) {
  if (!dbf_name_ok(name)) {
    dbf_fail(201);
    return nullptr;
  }
  if (mode != DBF_MODE_READ && mode != DBF_MODE_RDWR) {
    dbf_fail(202);
    return nullptr;
  }
  int access = mode == DBF_MODE_READ ? PF_O_READ : PF_O_RDWR;
  int h = pf_open(name, access | PF_SHARE_DENY_ALL);
  if (h < 0) {
    dbf_fail(203);
    return nullptr;
  }
  uint8_t head[HEADER_FIXED];
  int code = 0;
  if (!read_all(h, head, HEADER_FIXED)) code = 204;
  else if (pf_seek(h, HEADER_SIZE, SEEK_SET) != HEADER_SIZE) code = 205;
  else if (head[0] != DBF_VERSION && head[0] != DBF_VERSION_MEMO) code = 206;
  uint16_t header_length = get16(head + 8);
  // The field count comes from the header length: it must name 1..128 descriptors.
  if (!code && (header_length < HEADER_SIZE + DESCRIPTOR_SIZE + 1 ||
                (header_length - 33) / DESCRIPTOR_SIZE > DBF_MAX_FIELDS))
    code = 210;
  if (code) {
    pf_close(h);
    dbf_fail(code);
    return nullptr;
  }
  DbfTable* t = dbf_new_table(name, (header_length - 33) / DESCRIPTOR_SIZE);
  if (!t) {
    pf_close(h);
    return nullptr;
  }
  t->dbf_handle = h;
  t->open_mode = static_cast<uint8_t>(mode);
  t->version = head[0];
  t->year = head[1];
  t->month = head[2];
  t->day = head[3];
  t->record_count = get32(head + 4);
  t->header_length = header_length;
  t->record_length = get16(head + 10);
  for (int i = 0; i < t->field_count && !code; i++) {
    uint8_t d[DESCRIPTOR_SIZE];
    if (!read_all(h, d, DESCRIPTOR_SIZE)) code = 207;
    else dbf_decode_field(d, &t->fields[i]);
  }
  if (code) dbf_fail(code);
  if (code || dbf_check_layout(t) ||
      (t->version == DBF_VERSION_MEMO && dbf_open_memo(t, mode))) {
    dbf_free_table(t);
    return nullptr;
  }
  return t;
}

int dbf_read_fields(DbfTable* t, long n, int f, int k, uint8_t* buf) {
  long count;
  if (!dbf_locate(t, n, f, k, 500, &count)) return 1;
  if (!read_all(t->dbf_handle, buf, count)) return dbf_fail(504);
  return 0;
}

int dbf_write_fields(DbfTable* t, long n, int f, int k, const uint8_t* buf) {
  long count;
  if (!dbf_locate(t, n, f, k, 600, &count)) return 1;
  if (!write_all(t->dbf_handle, buf, count)) return dbf_fail(604);
  t->modified = true;
  return 0;
}

int dbf_append_record(DbfTable* t, const uint8_t* record) {
  if (record[0] != ' ') return dbf_fail(801);
  long long pos = t->header_length + static_cast<long long>(t->record_count) * t->record_length;
  if (t->dbf_handle < 0 || t->record_count == UINT32_MAX ||
      pf_seek(t->dbf_handle, static_cast<long>(pos), SEEK_SET) < 0)
    return dbf_fail(802);
  if (!write_all(t->dbf_handle, record, t->record_length)) return dbf_fail(803);
  t->record_count++;
  t->modified = true;
  return 0;
}

int dbf_flush_memo(DbfTable*) { return 0; }

int dbf_close(DbfTable* t) {
  if (!t || t->dbf_handle < 0) return dbf_fail(301);
  if (dbf_flush_memo(t)) return dbf_fail(302);
  if (t->modified) {
    dbf_stamp_today(t);
    uint8_t head[HEADER_FIXED];
    dbf_encode_header(t, head);
    if (pf_seek(t->dbf_handle, 0, SEEK_SET) != 0) return dbf_fail(303);
    if (!write_all(t->dbf_handle, head, HEADER_FIXED)) return dbf_fail(304);
    long long end = t->header_length + static_cast<long long>(t->record_count) * t->record_length;
    if (pf_seek(t->dbf_handle, static_cast<long>(end), SEEK_SET) < 0) return dbf_fail(305);
    const uint8_t mark = FILE_END;
    if (!write_all(t->dbf_handle, &mark, 1)) return dbf_fail(306);
    t->modified = false;
  }
  if (t->dbt_handle >= 0) {
    int r = pf_close(t->dbt_handle);
    t->dbt_handle = -1;
    if (r != 0) return dbf_fail(307);
  }
  int r = pf_close(t->dbf_handle);
  t->dbf_handle = -1;
  if (r != 0) return dbf_fail(308);
  dbf_free_table(t);
  return 0;
}

int dbf_write_repeated(int handle, long count, uint8_t byte) {
  uint8_t chunk[512];
  std::memset(chunk, byte, sizeof chunk);
  while (count > 0) {
    long n = count < static_cast<long>(sizeof chunk) ? count : static_cast<long>(sizeof chunk);
    if (!write_all(handle, chunk, n)) return 1;
    count -= n;
  }
  return 0;
}

const char* dbf_status_text() {
  // The causes by code; a "%s" takes the platform's reason.
  static const struct {
    int code;
    const char* text;
  } texts[] = {
      {101, "the name does not end in .dbf"},
      {102, "a table has 1 to 128 fields"},
      {103, "a field name starts with a letter and holds letters, digits and _ only"},
      {104, "two fields have the same name"},
      {105, "a field type is C, D, L, M or N"},
      {106, "a field length is 1 to 254"},
      {107, "the record would be longer than 4000 bytes"},
      {108, "a numeric field has more decimals than digits"},
      {109, "cannot create the .DBF: %s"},
      {110, "cannot create the .DBT: %s"},
      {111, "cannot write the .DBF: %s"}, {112, "cannot write the .DBF: %s"},
      {113, "cannot write the .DBF: %s"}, {114, "cannot write the .DBF: %s"},
      {115, "cannot write the .DBF: %s"},
      {116, "cannot write the .DBT: %s"},
      {201, "the name does not end in .dbf"},
      {203, "cannot open it: %s"},
      {204, "shorter than a .DBF header"},
      {205, "shorter than a .DBF header"},
      {206, "not a dBASE III file"},
      {207, "its field descriptors are cut short"},
      {208, "cannot open its .DBT: %s"},
      {209, "its .DBT is shorter than a header"},
      {210, "its header lengths do not fit its fields"},
      {211, "its records run past the end of the file"},
      {212, "its .DBT is shorter than its header says"},
      {303, "cannot write its header: %s"}, {304, "cannot write its header: %s"},
      {305, "cannot write its end mark: %s"}, {306, "cannot write its end mark: %s"},
      {307, "cannot close its .DBT: %s"}, {308, "cannot close it: %s"},
      {401, "no table without a name"},
      {402, "a table has 1 to 128 fields"},
      {403, "out of memory"}, {404, "out of memory"},
      {501, "no such record"}, {502, "no such field"},
      {503, "cannot read a record: %s"}, {504, "cannot read a record: %s"},
      {601, "no such record"}, {602, "no such field"},
      {603, "cannot write a record: %s"}, {604, "cannot write a record: %s"},
      {802, "cannot append a record: %s"}, {803, "cannot append a record: %s"},
  };
  static char text[160];
  const char* form = nullptr;
  for (const auto& t : texts)
    if (t.code == dbf_context.status) form = t.text;
  if (!form) {
    std::snprintf(text, sizeof text, "failure %d", dbf_context.status);
    return text;
  }
  const char* reason = pf_error_text(dbf_context.dos_error);
  const char* mark = std::strstr(form, "%s");
  std::string s = mark ? std::string(form, mark) + reason + (mark + 2) : form;
  if (dbf_context.field) s = "field " + std::to_string(dbf_context.field) + ": " + s;
  std::snprintf(text, sizeof text, "%s", s.c_str());
  return text;
}
