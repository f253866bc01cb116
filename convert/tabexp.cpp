// TABEXP: dBASE III file -> table text file. Writes the live records from a first record
// number on (all fields, or the fields named on the command line), or with -C the structure
// as a StructureFile that TABIMP -C turns back into an empty file. Called by the program entry
// (tabexp_prog.cpp), by tests and by the DBF fuzzer.
//
// Command line: TABEXP [-H] [-C] [-I<file>] [-F#] [-N#] [-D<file>] [field1 ... fieldN].
// Output (the TableTextFile of tabtext.cpp; every line end CR LF):
//   | records   | "<n> <fields>", where <n> is rewritten in place, blank-padded, with the count |
//   |           | of records written; a row of cells per live record; "#" and a line end   |
//   | structure | "<fields> 4"; per field: "name","type",length,decimals, and a line end;   |
//   |           | "#" without a line end                                                    |
// Cells by field type:
//   | C | the field between double quotes, trailing blanks kept, '"' doubled           |
//   | D | the DayNumber of the date; a blank or unreadable date is an empty cell        |
//   | L | 1 for 'T' or 't', else 0                                                     |
//   | M | one blank (memo texts are not exported)                                      |
//   | N | the field's characters as they are                                           |
//   | other types: an empty cell                                                       |
//
// Exit codes: 0 done; 1 the table text file cannot be created or written; 2 the .DBF cannot
// be opened (or a record of it cannot be read); 3 a field name the .DBF does not have; 4 the
// first record number is not 1..record count; 10 usage (no arguments or -H). The output is
// created only once the .DBF, the field names and the first record number are found good, so
// a failing run leaves an existing output file as it was. Every failure but the usage also
// says on stderr what failed, in English as the usage text is.
#include "convert/tabexp.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "convert/dbf.h"
#include "convert/tabtext.h"
#include "convert/tdate.h"
#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"

namespace {

constexpr size_t EXP_CELL_MAX = 2 * 255 + 2;  // a C field of 255 quotes, doubled, in quotes

struct ExpRun {
  const char* text_name;
  const char* dbf_name;
  long first, count;
  bool structure;
  DbfTable* table;
  int* fields;          // indexes into the table's fields, in the order to write
  int field_list_count;
  PfStream* out;
  bool write_failed;
  bool read_failed;
  std::string why;      // what failed, for the line on stderr
};

void exp_print_usage() {
  pf_con_puts("\nGet records from DBASE III to DIF format file"_cp);
  pf_con_puts("\nUsage :"_cp);
  pf_con_puts("\n   TABEXP.EXE [-H] [-C] [-Idif_file_name] [-F#] [-N#] [-Ddbf_file_name]"_cp);
  pf_con_puts("\n               [field1 ... fieldN]"_cp);
  pf_con_puts("\n   -C              - read DBF file structure"_cp);
  pf_con_puts("\n   dif_file_name   - name of output DIF file"_cp);
  pf_con_puts("\n   -F              - # first record number"_cp);
  pf_con_puts("\n   -N              - # amount of records to read"_cp);
  pf_con_puts("\n   dbf_file_name   - name of input DBF file"_cp);
  pf_con_flush();
}

void exp_write(ExpRun* run, const void* p, size_t n) {
  if (n && pf_fwrite(p, n, run->out) != n) run->write_failed = true;
}
void exp_write_text(ExpRun* run, const char* s) { exp_write(run, s, std::strlen(s)); }
void exp_line_end(ExpRun* run) { exp_write(run, "\r\n", 2); }

long exp_option_number(const char* s) {
  return ttf_integer_prefix(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

// Characters from..from+n-1 (from 0) of a field, read as a decimal number; what lies beyond
// the field reads as nothing.
long exp_date_part(const uint8_t* data, int length, int from, int n) {
  if (from >= length) return 0;
  if (from + n > length) n = length - from;
  return ttf_integer_prefix(data + from, static_cast<size_t>(n));
}

// A date field's cell text; 0 for an empty cell. A blank field, or one whose month is not
// 1..12, is no date.
size_t exp_format_date(const DbfField& f, const uint8_t* data, uint8_t* buf) {
  long year = exp_date_part(data, f.length, 0, 4);
  long month = exp_date_part(data, f.length, 4, 2);
  long day = exp_date_part(data, f.length, 6, 2);
  if (month < 1 || month > 12) return 0;
  int32_t n = tdate_to_day(static_cast<int32_t>(year), static_cast<int32_t>(month),
                           static_cast<int32_t>(day));
  return static_cast<size_t>(std::snprintf(reinterpret_cast<char*>(buf), EXP_CELL_MAX, "%ld",
                                           static_cast<long>(n)));
}

// The cell text of one field (without its ','); buf holds EXP_CELL_MAX bytes.
size_t exp_format_cell(const DbfField& f, const uint8_t* data, uint8_t* buf) {
  switch (f.type) {
    case 'C': return ttf_format_string(buf, EXP_CELL_MAX, data, f.length);
    case 'D': return exp_format_date(f, data, buf);
    case 'L': buf[0] = data[0] == 'T' || data[0] == 't' ? '1' : '0'; return 1;
    case 'M': buf[0] = ' '; return 1;
    case 'N': std::memcpy(buf, data, f.length); return f.length;
    default: return 0;
  }
}

void exp_write_records(ExpRun* run) {
  DbfTable* t = run->table;
  char head[48];
  int width = std::snprintf(head, sizeof head, "%ld", run->count);
  exp_write_text(run, head);
  std::snprintf(head, sizeof head, " %d", run->field_list_count);
  exp_write_text(run, head);
  exp_line_end(run);
  uint8_t* record = new (std::nothrow) uint8_t[t->record_length];
  if (!record) {
    run->read_failed = true;
    return;
  }
  long written = 0;
  uint8_t cell[EXP_CELL_MAX];
  for (long n = run->first; n <= static_cast<long>(t->record_count) && written < run->count; n++) {
    if (dbf_read_fields(t, n, 0, t->field_count + 1, record)) {
      run->read_failed = true;
      run->why = std::string(run->dbf_name) + ", record " + std::to_string(n) + ": " + dbf_status_text();
      break;
    }
    if (record[0] != ' ') continue;  // deleted
    for (int i = 0; i < run->field_list_count; i++) {
      const DbfField& f = t->fields[run->fields[i]];
      exp_write(run, cell, exp_format_cell(f, record + f.offset, cell));
      exp_write(run, ",", 1);
    }
    exp_line_end(run);
    written++;
  }
  delete[] record;
  exp_write_text(run, "#");
  exp_line_end(run);
  // The count goes over the first line's number, which is at least as wide.
  char count[48];
  std::snprintf(count, sizeof count, "%-*ld", width, written);
  if (pf_fseek(run->out, 0, SEEK_SET) != 0) run->write_failed = true;
  else exp_write(run, count, static_cast<size_t>(width));
}

void exp_write_structure(ExpRun* run) {
  DbfTable* t = run->table;
  char text[48];
  std::snprintf(text, sizeof text, "%d 4", t->field_count);
  exp_write_text(run, text);
  exp_line_end(run);
  uint8_t cell[EXP_CELL_MAX];
  for (int i = 0; i < t->field_count; i++) {
    const DbfField& f = t->fields[i];
    exp_write(run, cell, ttf_format_string(cell, sizeof cell, f.name, std::strlen(reinterpret_cast<const char*>(f.name))));
    exp_write(run, ",", 1);
    exp_write(run, cell, ttf_format_string(cell, sizeof cell, &f.type, 1));
    std::snprintf(text, sizeof text, ",%d,%d,", f.length, f.decimals);
    exp_write_text(run, text);
    exp_line_end(run);
  }
  exp_write_text(run, "#");
}

// The field list from the names on the command line (all fields when none); 3 for a name
// the table does not have.
int exp_make_field_list(ExpRun* run, int argc, char** argv) {
  DbfTable* t = run->table;
  run->fields = new (std::nothrow) int[argc + DBF_MAX_FIELDS];
  if (!run->fields) return 2;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '-') continue;
    int found = -1;
    for (int j = 0; j < t->field_count && found < 0; j++)
      if (std::strcmp(reinterpret_cast<const char*>(t->fields[j].name), argv[i]) == 0) found = j;
    if (found < 0) {
      run->why = std::string(run->dbf_name) + " has no field " + argv[i];
      return 3;
    }
    run->fields[run->field_list_count++] = found;
  }
  if (run->field_list_count == 0)
    for (int j = 0; j < t->field_count; j++) run->fields[run->field_list_count++] = j;
  return 0;
}

int exp_run(ExpRun* run, int argc, char** argv) {
  run->table = dbf_open(run->dbf_name, DBF_MODE_READ);
  if (!run->table) {
    run->why = std::string(run->dbf_name) + ": " + dbf_status_text();
    return 2;
  }
  int code = exp_make_field_list(run, argc, argv);
  if (code) return code;
  long count = static_cast<long>(run->table->record_count);
  if (!run->structure && (run->first < 1 || run->first > count)) {
    run->why = "first record " + std::to_string(run->first) + ": " + run->dbf_name + " has records 1 to " +
               std::to_string(count);
    return 4;
  }
  run->out = pf_fopen(run->text_name, "wb");
  if (!run->out) {
    run->why = std::string("cannot create ") + run->text_name + ": " + pf_error_text(pf_last_error());
    return 1;
  }
  if (run->structure) exp_write_structure(run);
  else exp_write_records(run);
  int error = pf_last_error();
  if (pf_fclose(run->out) != 0) {
    run->write_failed = true;
    error = pf_last_error();
  }
  run->out = nullptr;
  if (run->read_failed) return 2;
  if (run->write_failed) {
    run->why = std::string("cannot write ") + run->text_name + ": " + pf_error_text(error);
    return 1;
  }
  return 0;
}

}  // namespace

int exp_main(int argc, char** argv) {
  if (argc < 2) {
    exp_print_usage();
    return 10;
  }
  ExpRun run{};
  run.text_name = "VRL.DIF";
  run.dbf_name = "VRL.DBF";
  run.first = 1;
  run.count = 1;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-') continue;
    switch (a[1]) {
      case 'C': case 'c': run.structure = true; break;
      case 'D': case 'd': run.dbf_name = a + 2; break;
      case 'I': case 'i': run.text_name = a + 2; break;
      case 'F': case 'f': run.first = exp_option_number(a + 2); break;
      case 'N': case 'n': run.count = exp_option_number(a + 2); break;
      case 'H': case 'h': exp_print_usage(); return 10;
      default: break;
    }
  }
  int code = exp_run(&run, argc, argv);
  if (code) {
    std::string line = "tabexp: " + run.why + "\n";
    pf_err_write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  }
  if (run.out) pf_fclose(run.out);
  // Opened for reading: closing writes nothing back.
  if (run.table && dbf_close(run.table)) dbf_free_table(run.table);
  delete[] run.fields;
  return code;
}
