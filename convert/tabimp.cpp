// TABIMP: table text file -> dBASE III file. Appends its rows as new records, changes records
// by the number that starts each row (-M), or creates an empty .DBF from a structure file
// (-C). Called by the program entry (tabimp_prog.cpp) and by tests.
//
// Command line: TABIMP [-H] [-I<file>] [-C] [-M] [-D<file>]; letters in any case, other
// arguments and letters ignored. Input rows (the TableTextFile of tabtext.cpp):
//   | mode    | size line            | each row                                          |
//   | append  | rows, field count    | one cell per field, in field order                |
//   | modify  | rows, field count    | the record number, ',', then one cell per field    |
//   | create  | fields, 4            | name, type letter, length, decimals (StructureFile)|
// Cells by field type:
//   | C | a string; the first <length> characters, blank-padded; empty: blanks          |
//   | D | a DayNumber, truncated, as YYYYMMDD; empty: day 0 (19930917)                  |
//   | L | a number: 't' when its integer part's low 16 bits are not 0, else 'f'; empty 't' |
//   | M | must be empty: ten blanks (memo texts are not imported)                      |
//   | N | a number as "%*.*f" with the field's length and decimals; empty: 0; a number  |
//   |   | that does not fit is written as asterisks filling the field, as dBASE does    |
//
// Exit codes: 0 done; 1 the table text file cannot be opened; 2 the .DBF cannot be opened;
// 4 the structure file's size line is not two numbers with 4 columns; 5 a structure line is
// wrong, the "#" is missing or no table could be set up; 6 creating the .DBF or .DBT failed;
// 8 loading failed; 9 closing the .DBF failed; 10 usage (no arguments, -H, -C and -M both).
#include "convert/tabimp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "convert/dbf.h"
#include "convert/tabtext.h"
#include "convert/tdate.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"

namespace {

enum ImpMode { IMP_APPEND, IMP_MODIFY, IMP_CREATE };

constexpr size_t IMP_STRING_MAX = 254;  // the longest string cell
constexpr int IMP_STRUCTURE_COLUMNS = 4;

struct ImpRun {
  const char* text_name;
  const char* dbf_name;
  ImpMode mode;
  TtfReader reader;
  DbfTable* table;
  uint8_t* record;  // deletion flag and fields, record length bytes
};

void imp_print_usage() {
  pf_con_puts("\nPut records from DIF format file to DBASE III"_cp);
  pf_con_puts("\nUsage :"_cp);
  pf_con_puts("\n   TABIMP.EXE [-H] [-Idif_file_name] [-C] [-M] [-Ddbf_file_name]"_cp);
  pf_con_puts("\n   -H              - help"_cp);
  pf_con_puts("\n   -C              - create new DBF file"_cp);
  pf_con_puts("\n   -M              - modify existing records"_cp);
  pf_con_puts("\n   dif_file_name   - name of input DIF file"_cp);
  pf_con_puts("\n   dbf_file_name   - name of output DBF file"_cp);
  pf_con_flush();
}

// The next non-blank character must be c.
bool imp_expect(ImpRun* run, int c) { return ttf_skip_blanks(&run->reader) == c; }

// A closed string after its opening quote, at most IMP_STRING_MAX characters.
bool imp_read_string(ImpRun* run, uint8_t* buf, size_t* len) {
  return ttf_read_quoted(&run->reader, buf, IMP_STRING_MAX, len) == TTF_CLOSED;
}

// The number that follows, then the next non-blank character becomes the current one.
bool imp_read_value(ImpRun* run, double* x) {
  if (!ttf_read_number(&run->reader, x)) return false;
  ttf_skip_blanks(&run->reader);
  return true;
}

void imp_format_numeric(double x, const DbfField& f, uint8_t* dest) {
  char text[1024];
  int n = std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(f.length),
                        static_cast<int>(f.decimals), x);
  if (n < 0 || n > f.length) {
    std::memset(dest, '*', f.length);
    return;
  }
  std::memcpy(dest, text, f.length);
}

// One cell into the field's bytes; after it the current character must be ','.
bool imp_read_cell(ImpRun* run, const DbfField& f, uint8_t* dest) {
  int c = ttf_skip_blanks(&run->reader);
  bool empty = c == TTF_CELL_END;
  double x = 0;
  switch (f.type) {
    case 'C': {
      std::memset(dest, ' ', f.length);
      if (empty) break;
      uint8_t text[IMP_STRING_MAX + 1];
      size_t len;
      if (c != TTF_QUOTE || !imp_read_string(run, text, &len)) return false;
      std::memcpy(dest, text, len < f.length ? len : f.length);
      ttf_skip_blanks(&run->reader);
      break;
    }
    case 'D': {
      if (!empty) {
        ttf_ungetc(&run->reader, c);
        if (!imp_read_value(run, &x)) return false;
      }
      double t = std::trunc(x);
      int32_t day = t < -2147483648.0 ? INT32_MIN : t > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(t);
      uint8_t text[TDATE_TEXT_SIZE];
      if (!tdate_text_from_day(text, day)) return false;
      std::memset(dest, ' ', f.length);
      std::memcpy(dest, text, f.length < 8 ? f.length : 8);
      break;
    }
    case 'L': {
      uint8_t v = 't';
      if (!empty) {
        ttf_ungetc(&run->reader, c);
        if (!imp_read_value(run, &x)) return false;
        // The integer part narrowed to 16 bits, as the logical values of the system are.
        v = std::fmod(std::trunc(x), 65536.0) != 0 ? 't' : 'f';
      }
      std::memset(dest, ' ', f.length);
      dest[0] = v;
      break;
    }
    case 'N':
      if (!empty) {
        ttf_ungetc(&run->reader, c);
        if (!imp_read_value(run, &x)) return false;
      }
      imp_format_numeric(x, f, dest);
      break;
    default:  // M, and types this library does not write: blanks, the cell must be empty
      std::memset(dest, ' ', f.length);
      break;
  }
  return run->reader.current == TTF_CELL_END;
}

// Record numbers 1..record count; other numbers (and fractions below 1) name no record.
long imp_record_number(double x, uint32_t count) {
  if (!(x >= 1) || x >= static_cast<double>(count) + 1) return 0;
  return static_cast<long>(x);
}

bool imp_load_records(ImpRun* run) {
  DbfTable* t = run->table;
  long rows, columns;
  if (!ttf_read_size_line(&run->reader, &rows, &columns)) return false;
  if (columns != t->field_count) return false;
  for (long row = 0; row < rows; row++) {
    run->record[0] = ' ';
    long number = 0;
    if (run->mode == IMP_MODIFY) {
      double x;
      if (!imp_read_value(run, &x) || run->reader.current != TTF_CELL_END) return false;
      number = imp_record_number(x, t->record_count);
    }
    for (int i = 0; i < t->field_count; i++)
      if (!imp_read_cell(run, t->fields[i], run->record + t->fields[i].offset)) return false;
    if (run->mode == IMP_MODIFY) {
      if (number != 0 && dbf_write_fields(t, number, 1, t->field_count, run->record + 1)) return false;
    } else if (dbf_append_record(t, run->record)) {
      return false;
    }
  }
  return true;
}

// A length or decimals cell: a number 0..255 and its ','.
bool imp_read_byte_cell(ImpRun* run, uint8_t* out) {
  double x;
  if (!imp_read_value(run, &x) || run->reader.current != TTF_CELL_END) return false;
  if (!(x >= 0 && x < 256)) return false;  // the descriptor holds one byte
  *out = static_cast<uint8_t>(x);
  return true;
}

bool imp_read_structure_line(ImpRun* run, DbfField* f) {
  uint8_t text[IMP_STRING_MAX + 1];
  size_t len;
  if (!imp_expect(run, TTF_QUOTE) || !imp_read_string(run, text, &len) ||
      !imp_expect(run, TTF_CELL_END))
    return false;
  std::memset(f->name, 0, DBF_NAME_SIZE);
  std::memcpy(f->name, text, len < DBF_NAME_SIZE - 1 ? len : DBF_NAME_SIZE - 1);
  if (!imp_expect(run, TTF_QUOTE) || !imp_read_string(run, text, &len) ||
      !imp_expect(run, TTF_CELL_END))
    return false;
  f->type = text[0];
  return imp_read_byte_cell(run, &f->length) && imp_read_byte_cell(run, &f->decimals);
}

int imp_create_from_structure(ImpRun* run) {
  long fields, columns;
  if (!ttf_read_size_line(&run->reader, &fields, &columns) || columns != IMP_STRUCTURE_COLUMNS)
    return 4;
  DbfTable* t = dbf_new_table(run->dbf_name, static_cast<int>(fields < 0 || fields > DBF_MAX_FIELDS ? 0 : fields));
  if (!t) return 5;
  int code = 0;
  for (int i = 0; i < t->field_count && !code; i++)
    if (!imp_read_structure_line(run, &t->fields[i])) code = 5;
  if (!code && !imp_expect(run, TTF_END_LINE)) code = 5;
  if (!code && dbf_create(t)) code = 6;
  dbf_free_table(t);
  return code;
}

int imp_run_loading(ImpRun* run) {
  run->table = dbf_open(run->dbf_name, DBF_MODE_RDWR);
  if (!run->table) return 2;
  run->record = new (std::nothrow) uint8_t[run->table->record_length]();
  if (!run->record || !imp_load_records(run)) {
    // Appended rows stay beyond the record count the header keeps, so the table reads as
    // it was before the run.
    dbf_free_table(run->table);
    return 8;
  }
  if (dbf_close(run->table)) {
    dbf_free_table(run->table);
    return 9;
  }
  return 0;
}

}  // namespace

int imp_main(int argc, char** argv) {
  if (argc < 2) {
    imp_print_usage();
    return 10;
  }
  ImpRun run{};
  run.text_name = "VRL.DIF";
  run.dbf_name = "VRL.DBF";
  run.mode = IMP_APPEND;
  bool create = false, modify = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-') continue;
    switch (a[1]) {
      case 'C': case 'c': create = true; break;
      case 'M': case 'm': modify = true; break;
      case 'D': case 'd': run.dbf_name = a + 2; break;
      case 'I': case 'i': run.text_name = a + 2; break;
      case 'H': case 'h': imp_print_usage(); return 10;
      default: break;
    }
  }
  if (create && modify) {
    imp_print_usage();
    return 10;
  }
  run.mode = create ? IMP_CREATE : modify ? IMP_MODIFY : IMP_APPEND;
  PfStream* in = pf_fopen(run.text_name, "rt");
  if (!in) return 1;
  ttf_reader_init(&run.reader, in);
  int code = run.mode == IMP_CREATE ? imp_create_from_structure(&run) : imp_run_loading(&run);
  delete[] run.record;
  pf_fclose(in);
  return code;
}
