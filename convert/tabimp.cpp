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
// 8 loading failed (a wrong cell and a full disk alike); 9 closing the .DBF failed; 10 usage
// (no arguments, -H, -C and -M both). Every failure but the usage also says on stderr what
// failed and where, in English as the usage text is.
//
// A run that fails leaves the .DBF exactly as it was: the bytes that appending overwrites (the
// end mark) and the records that modifying changes are kept, and put back, with the file's
// length, before the table is let go. -C writes its files beside the old ones (dbf_create).
#include "convert/tabimp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert/dbf.h"
#include "convert/tabtext.h"
#include "convert/tdate.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"

namespace {

enum ImpMode { IMP_APPEND, IMP_MODIFY, IMP_CREATE };

constexpr size_t IMP_STRING_MAX = 254;  // the longest string cell
constexpr int IMP_STRUCTURE_COLUMNS = 4;

// What the .DBF held before the run, where the run may change it.
struct ImpUndo {
  long length;                  // of the file
  long records_end;             // where the first appended record goes
  uint8_t header[12];           // the bytes dbf_close rewrites at the start
  std::vector<uint8_t> tail;    // the bytes after the records (the end mark)
  std::vector<long> numbers;    // modify mode: the records written, in order,
  std::vector<uint8_t> fields;  // and the bytes their fields held before
};

struct ImpRun {
  const char* text_name;
  const char* dbf_name;
  ImpMode mode;
  TtfReader reader;
  DbfTable* table;
  uint8_t* record;  // deletion flag and fields, record length bytes
  ImpUndo undo;
  std::string why;  // what failed, for the line on stderr
};

// The line on stderr of a failed run.
void imp_note(const std::string& why) {
  std::string line = "tabimp: " + why + "\n";
  pf_err_write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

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

// A number cell's value; the reason when there is none.
const char* imp_read_number_cell(ImpRun* run, int c, double* x) {
  if (c == TTF_END) return "the file ends here";
  ttf_ungetc(&run->reader, c);
  return imp_read_value(run, x) ? nullptr : "not a number";
}

// One cell into the field's bytes; after it the current character must be ','. Null, or
// what is wrong with the cell.
const char* imp_read_cell(ImpRun* run, const DbfField& f, uint8_t* dest) {
  int c = ttf_skip_blanks(&run->reader);
  bool empty = c == TTF_CELL_END;
  double x = 0;
  const char* wrong = nullptr;
  switch (f.type) {
    case 'C': {
      std::memset(dest, ' ', f.length);
      if (empty) break;
      if (c == TTF_END) return "the file ends here";
      if (c != TTF_QUOTE) return "not a string in double quotes";
      uint8_t text[IMP_STRING_MAX + 1];
      size_t len;
      switch (ttf_read_quoted(&run->reader, text, IMP_STRING_MAX, &len)) {
        case TTF_CLOSED: break;
        case TTF_TOO_LONG: return "a string longer than 254 characters";
        default: return "the string has no closing quote";
      }
      std::memcpy(dest, text, len < f.length ? len : f.length);
      ttf_skip_blanks(&run->reader);
      break;
    }
    case 'D': {
      if (!empty && (wrong = imp_read_number_cell(run, c, &x))) return wrong;
      double t = std::trunc(x);
      int32_t day = t < -2147483648.0 ? INT32_MIN : t > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(t);
      uint8_t text[TDATE_TEXT_SIZE];
      if (!tdate_text_from_day(text, day)) return "a day number beyond the year 9999";
      std::memset(dest, ' ', f.length);
      std::memcpy(dest, text, f.length < 8 ? f.length : 8);
      break;
    }
    case 'L': {
      uint8_t v = 't';
      if (!empty) {
        if ((wrong = imp_read_number_cell(run, c, &x))) return wrong;
        // The integer part narrowed to 16 bits, as the logical values of the system are.
        v = std::fmod(std::trunc(x), 65536.0) != 0 ? 't' : 'f';
      }
      std::memset(dest, ' ', f.length);
      dest[0] = v;
      break;
    }
    case 'N':
      if (!empty && (wrong = imp_read_number_cell(run, c, &x))) return wrong;
      imp_format_numeric(x, f, dest);
      break;
    default:  // M, and types this library does not write: blanks, the cell must be empty
      std::memset(dest, ' ', f.length);
      if (!empty) return "a memo field's cell must be empty";
      break;
  }
  if (run->reader.current == TTF_END) return "the file ends here";
  return run->reader.current == TTF_CELL_END ? nullptr : "no ',' after the cell";
}

std::string imp_field_name(const DbfField& f) { return reinterpret_cast<const char*>(f.name); }

// Keeps what the run may change: the file's length, its header, what follows the records.
bool imp_undo_begin(ImpRun* run) {
  DbfTable* t = run->table;
  ImpUndo& u = run->undo;
  int h = t->dbf_handle;
  u.length = pf_file_length(h);
  u.records_end = static_cast<long>(t->header_length + static_cast<long long>(t->record_count) * t->record_length);
  u.tail.assign(static_cast<size_t>(u.length > u.records_end ? u.length - u.records_end : 0), 0);
  long tail = static_cast<long>(u.tail.size());
  return u.length >= 0 && pf_seek(h, 0, SEEK_SET) == 0 && pf_read(h, u.header, 12) == 12 &&
         pf_seek(h, u.records_end, SEEK_SET) == u.records_end &&
         (tail == 0 || pf_read(h, u.tail.data(), tail) == tail);
}

// Before record n is written in modify mode: its fields as they are.
bool imp_undo_keep(ImpRun* run, long n) {
  DbfTable* t = run->table;
  size_t size = static_cast<size_t>(t->record_length - 1);
  ImpUndo& u = run->undo;
  u.fields.resize(u.fields.size() + size);
  if (dbf_read_fields(t, n, 1, t->field_count, u.fields.data() + u.fields.size() - size)) return false;
  u.numbers.push_back(n);
  return true;
}

// Puts the .DBF back as it was before the run; false (with the reason in `why`) when it fails.
bool imp_undo_all(ImpRun* run) {
  DbfTable* t = run->table;
  ImpUndo& u = run->undo;
  int h = t->dbf_handle;
  size_t size = static_cast<size_t>(t->record_length - 1);
  bool ok = true;
  for (size_t i = u.numbers.size(); i-- > 0;)
    if (dbf_write_fields(t, u.numbers[i], 1, t->field_count, u.fields.data() + i * size)) ok = false;
  long tail = static_cast<long>(u.tail.size());
  if (pf_set_size(h, u.length) != 0 || pf_seek(h, u.records_end, SEEK_SET) != u.records_end ||
      (tail && pf_write(h, u.tail.data(), tail) != tail) || pf_seek(h, 0, SEEK_SET) != 0 ||
      pf_write(h, u.header, 12) != 12)
    ok = false;
  if (!ok) {
    run->why += std::string(" (and ") + run->dbf_name + " could not be put back as it was: " +
                pf_error_text(pf_last_error()) + ")";
  }
  t->modified = false;
  return ok;
}

// Record numbers 1..record count; other numbers (and fractions below 1) name no record.
long imp_record_number(double x, uint32_t count) {
  if (!(x >= 1) || x >= static_cast<double>(count) + 1) return 0;
  return static_cast<long>(x);
}

bool imp_load_fail(ImpRun* run, const std::string& why) {
  run->why = why;
  return false;
}

bool imp_load_records(ImpRun* run) {
  DbfTable* t = run->table;
  std::string text = run->text_name, dbf = run->dbf_name;
  long rows, columns;
  if (!ttf_read_size_line(&run->reader, &rows, &columns))
    return imp_load_fail(run, text + ": the first line is not the counts of rows and columns");
  if (columns != t->field_count)
    return imp_load_fail(run, text + ": " + std::to_string(columns) + " columns, but " + dbf + " has " +
                                  std::to_string(t->field_count) + " fields");
  for (long row = 0; row < rows; row++) {
    std::string where = text + ", row " + std::to_string(row + 1);
    run->record[0] = ' ';
    long number = 0;
    if (run->mode == IMP_MODIFY) {
      double x;
      if (!imp_read_value(run, &x) || run->reader.current != TTF_CELL_END)
        return imp_load_fail(run, where + ": no record number and ',' before the cells");
      number = imp_record_number(x, t->record_count);
    }
    for (int i = 0; i < t->field_count; i++)
      if (const char* wrong = imp_read_cell(run, t->fields[i], run->record + t->fields[i].offset))
        return imp_load_fail(run, where + ", field " + imp_field_name(t->fields[i]) + ": " + wrong);
    if (run->mode == IMP_MODIFY) {
      if (number == 0) continue;
      if (!imp_undo_keep(run, number) || dbf_write_fields(t, number, 1, t->field_count, run->record + 1))
        return imp_load_fail(run, dbf + ", record " + std::to_string(number) + ": " + dbf_status_text());
    } else if (dbf_append_record(t, run->record)) {
      return imp_load_fail(run, dbf + ", record " + std::to_string(t->record_count + 1) + ": " +
                                    dbf_status_text());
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
  std::string text = run->text_name;
  long fields, columns;
  if (!ttf_read_size_line(&run->reader, &fields, &columns) || columns != IMP_STRUCTURE_COLUMNS) {
    run->why = text + ": the first line is not the count of fields and 4";
    return 4;
  }
  DbfTable* t = dbf_new_table(run->dbf_name, static_cast<int>(fields < 0 || fields > DBF_MAX_FIELDS ? 0 : fields));
  if (!t) {
    run->why = text + ": " + std::to_string(fields) + " fields: " + dbf_status_text();
    return 5;
  }
  int code = 0;
  for (int i = 0; i < t->field_count && !code; i++)
    if (!imp_read_structure_line(run, &t->fields[i])) {
      run->why = text + ", field " + std::to_string(i + 1) +
                 ": not \"name\",\"type\",length,decimals, with lengths 0 to 255";
      code = 5;
    }
  if (!code && !imp_expect(run, TTF_END_LINE)) {
    run->why = text + ": no \"#\" after the " + std::to_string(t->field_count) + " fields";
    code = 5;
  }
  if (!code && dbf_create(t)) {
    run->why = std::string(run->dbf_name) + ": " + dbf_status_text();
    code = 6;
  }
  dbf_free_table(t);
  return code;
}

int imp_run_loading(ImpRun* run) {
  run->table = dbf_open(run->dbf_name, DBF_MODE_RDWR);
  if (!run->table) {
    run->why = std::string(run->dbf_name) + ": " + dbf_status_text();
    return 2;
  }
  if (!imp_undo_begin(run)) {
    run->why = std::string("cannot read ") + run->dbf_name + ": " + pf_error_text(pf_last_error());
    dbf_free_table(run->table);
    return 2;
  }
  run->record = new (std::nothrow) uint8_t[run->table->record_length]();
  int code = 0;
  if (!run->record) {
    run->why = "out of memory";
    code = 8;
  } else if (!imp_load_records(run)) {
    code = 8;
  } else if (dbf_close(run->table)) {
    run->why = std::string(run->dbf_name) + ": " + dbf_status_text();
    code = 9;
  } else {
    return 0;  // dbf_close freed the table
  }
  imp_undo_all(run);
  dbf_free_table(run->table);
  return code;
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
    imp_note("-C and -M cannot be given together");
    return 10;
  }
  run.mode = create ? IMP_CREATE : modify ? IMP_MODIFY : IMP_APPEND;
  PfStream* in = pf_fopen(run.text_name, "rt");
  if (!in) {
    imp_note(std::string("cannot open ") + run.text_name + ": " + pf_error_text(pf_last_error()));
    return 1;
  }
  ttf_reader_init(&run.reader, in);
  int code = run.mode == IMP_CREATE ? imp_create_from_structure(&run) : imp_run_loading(&run);
  delete[] run.record;
  pf_fclose(in);
  if (code) imp_note(run.why);
  return code;
}
