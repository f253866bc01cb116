// The dBASE III library of the table converters: creates, opens, reads, writes, appends to and
// closes .DBF files (with their .DBT memo file). Called by TABIMP, TABEXP and the DBF fuzzer.
// Nothing here shows anything or ends the process: every failure sets dbf_context.status.
#pragma once
#include <cstdint>

inline constexpr int DBF_MAX_FIELDS = 128;
inline constexpr int DBF_MAX_RECORD = 4000;   // the longest record dbf_create accepts
inline constexpr uint8_t DBF_VERSION = 0x03;
inline constexpr uint8_t DBF_VERSION_MEMO = 0x83;
inline constexpr int DBF_MEMO_BLOCK = 512;
inline constexpr int DBF_NAME_SIZE = 11;      // 10 characters and a zero byte

enum : uint8_t { DBF_MODE_READ = 1, DBF_MODE_RDWR = 2 };

// The first 18 bytes of a field descriptor.
struct DbfField {
  uint8_t name[DBF_NAME_SIZE];  // upper case, zero-filled
  uint8_t type;                 // C D L M N
  uint16_t offset;              // of the field in the record; the deletion flag is at 0
  uint8_t length;
  uint8_t decimals;
};

struct DbfTable {
  // The first 12 bytes of the file's header, in their order.
  uint8_t version;          // DBF_VERSION, or DBF_VERSION_MEMO with memo fields
  uint8_t year, month, day; // date of the last change; year - 1900 modulo 256
  uint32_t record_count;
  uint16_t header_length;   // 32 x field count + 34 when created here
  uint16_t record_length;   // 1 (deletion flag) + the field lengths
  char* name;               // the .DBF file name (DOS name), a copy
  int dbf_handle;           // -1 when not open
  int dbt_handle;           // -1 when not open
  uint32_t next_memo_block; // from the .DBT header
  bool modified;            // the header must be rewritten at close
  uint8_t open_mode;        // DBF_MODE_READ or DBF_MODE_RDWR
  uint8_t field_count;      // 1..128
  DbfField* fields;
};

// The cause of the last failure as a three-digit code (the table at the top of dbf.cpp);
// 0 when nothing failed since the context was fresh.
struct DbfContext {
  int status;
  int dos_error;  // the platform's error at the failure, for the causes a file call gave
  int field;      // the field (from 1) a failed dbf_create found wrong, 0 for the others
};
extern DbfContext dbf_context;
inline int dbf_status() { return dbf_context.status; }
inline void dbf_context_reset() { dbf_context = DbfContext{}; }

// A table of that many empty fields, its name copied; null on failure (401..404).
DbfTable* dbf_new_table(const char* name, int field_count);
// Validates the fields filled in by the caller and writes a new, empty .DBF (and .DBT).
// 0 or 1. The table stays closed. The new files take the place of files of those names only
// once they are whole: a failure leaves what was there as it was.
int dbf_create(DbfTable* t);
// Opens an existing file, mode DBF_MODE_READ or DBF_MODE_RDWR, denying other programs all
// access. Null on failure (201..212).
DbfTable* dbf_open(const char* name, int mode);
// Fields f .. f+k-1 of record n (from 1) as one run of bytes; field 0 is the deletion flag.
int dbf_read_fields(DbfTable* t, long n, int f, int k, uint8_t* buf);
int dbf_write_fields(DbfTable* t, long n, int f, int k, const uint8_t* buf);
// Appends one record of record_length bytes whose deletion flag must be a blank.
int dbf_append_record(DbfTable* t, const uint8_t* record);
// Rewrites the header of a modified table, closes the files and frees the table on success.
int dbf_close(DbfTable* t);
// Closes whatever is still open without writing and frees the table (null is fine).
void dbf_free_table(DbfTable* t);
int dbf_flush_memo(DbfTable* t);
// Writes count copies of one byte to the handle; 0 or 1.
int dbf_write_repeated(int handle, long count, uint8_t byte);
// The cause of the last failure in words, for the converters' message on stderr (English, as
// their usage texts): "a field name must ...", "cannot create the .DBT: disk full".
const char* dbf_status_text();
