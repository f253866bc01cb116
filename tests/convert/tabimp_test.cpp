// TABIMP run in-process: a new .DBF from a structure file, appends, changes by record
// number, the cell rules of each field type, and the exit codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert/tabimp.h"
#include "platform/pf_host.h"
#include "tests/convert/conv_fixture.h"

namespace {

// Calls imp_main with small input files written by put and compares the exit code, the bytes of
// the resulting .DBF and the texts on both output streams. run() builds the argument vector and
// leaves the captured texts in out_ and err_, which the next run() overwrites, so a test has to
// check them before it runs the program again. Tests of failed writes install a fault after
// preparing their files and clear it right after run(), so that it covers the program's writes and
// not the checks. Where a load must fail, the whole file is compared with a copy kept from before.
class TabImpTest : public ConvTest {
 protected:
  int run(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which is taken by value and so outlives the
    // call. There is no closing null pointer: the count alone bounds the list.
    std::vector<char*> argv;
    static char name[] = "tabimp";
    argv.push_back(name);
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int code = imp_main(static_cast<int>(argv.size()), argv.data());
    err_ = ::testing::internal::GetCapturedStderr();
    out_ = ::testing::internal::GetCapturedStdout();
    return code;
  }
  // The records of a .DBF laid out by dbf_bytes: everything after its header.
  std::string records(const std::string& file, size_t fields) {
    std::string b = take(file);
    // 32 bytes of file header, 32 for each field, then the two bytes 0D 00; for four fields that
    // is 162. What is returned still has the 1A end mark at its end, and a file shorter than its
    // header gives an empty string.
    size_t header = 32 * fields + 34;
    return b.size() < header ? "" : b.substr(header);
  }
  std::string out_, err_;
};

// A record of this table is 20 bytes: the deletion flag, then 5 + 8 + 1 + 5. The expected strings
// below therefore start each record with a blank before the name.
const std::vector<DbfTestField> kFields = {{"NAME", 'C', 5, 0}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0},
                                           {"SUM", 'N', 5, 1}};

}  // namespace

TEST_F(TabImpTest, CreatesTheFileAStructureDescribes) {
  // The lower-case "name" has to come out as NAME, and the M field is what makes a .DBT file
  // appear beside the table.
  put("STRU.DIF", "5 4\r\n\"name\",\"C\",20,0,\r\n\"DATE\",\"D\",8,0,\r\n\"OK\",\"L\",1,0,\r\n"
                  "\"NOTE\",\"M\",10,0,\r\n\"SUM\",\"N\",8,2,\r\n#");
  EXPECT_EQ(0, run({"-c", "-ISTRU.DIF", "-DNEW.DBF"}));
  std::vector<std::string> names = {"NAME", "DATE", "OK", "NOTE", "SUM"};
  std::string types = "CDLMN";
  int lengths[] = {20, 8, 1, 10, 8};
  // 83 marks a table with a memo field. 194 is the header length, 32 * 5 + 34, and 48 the record
  // length: the deletion flag plus 20 + 8 + 1 + 10 + 8.
  std::string want = std::string("\x83\x7E\x0C\x1B", 4) + le32(0) + le16(194) + le16(48) + std::string(20, '\0');
  for (int i = 0; i < 5; i++) {
    std::string d = names[i];
    // The name fills 11 bytes with zeros; type, 4 zeros, length, decimals and 14 zeros bring the
    // descriptor to 32. Only SUM, the last field, has decimals.
    d.resize(11, '\0');
    want += d + types[i] + std::string(4, '\0') + static_cast<char>(lengths[i]) + (i == 4 ? '\x02' : '\0') +
            std::string(14, '\0');
  }
  // With no records the end mark 1A follows the header directly.
  want += std::string("\x0D\x00\x1A", 3);
  EXPECT_EQ(want, take("NEW.DBF"));
  EXPECT_EQ(512u, take("NEW.DBT").size());
}

TEST_F(TabImpTest, StructureFaults) {
  // The codes tell the stages apart: 4 for a wrong size line, 5 for a wrong count or layout of the
  // field lines, 6 for lines that read well but describe a field that is not allowed. A length of
  // 300 gives 5, as it is refused while the line is read.
  struct Case {
    const char* what;
    std::string text;
    int code;
  } cases[] = {
      {"three columns", "1 3\r\n\"A\",\"C\",5,\r\n#", 4},
      {"no size line", "x", 4},
      {"no fields", "0 4\r\n#", 5},
      {"comma missing", "1 4\r\n\"A\" \"C\",5,0,\r\n#", 5},
      {"unquoted name", "1 4\r\nA,\"C\",5,0,\r\n#", 5},
      {"no end line", "1 4\r\n\"A\",\"C\",5,0,\r\n", 5},
      {"length beyond a byte", "1 4\r\n\"A\",\"C\",300,0,\r\n#", 5},
      {"bad field name", "1 4\r\n\"1ST\",\"C\",5,0,\r\n#", 6},
      {"bad type", "1 4\r\n\"A\",\"Q\",5,0,\r\n#", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("STRU.DIF", c.text);
    EXPECT_EQ(c.code, run({"-C", "-ISTRU.DIF", "-DNEW.DBF"}));
    EXPECT_FALSE(exists("NEW.DBF"));
  }
}

TEST_F(TabImpTest, AppendsRowsByFieldType) {
  put("T.DBF", dbf_bytes(kFields, {}));
  // Day 106 is 19940101 and -5 is 19930912. An empty cell gives a blank string, day 0, t or 0.0.
  // In the logical field 2.7 and -3 give t, while 0 and 65536, whose low 16 bits are zero, give f.
  // SUM has five characters with one decimal: 99.96 rounds to 100.0 and just fits, but 12345.6 and
  // -999.9 need more and become asterisks.
  put("VRL.DIF",
      "6 4\r\n"
      "\"ab\"\"c\",106,0,123.456,\r\n"
      ",,,,\r\n"
      "\"longer than five\", 0 , 2.7 , -1.25 ,\r\n"
      "\"x\",-5,65536,12345.6,\r\n"
      "\"y\",1,-3,99.96,\r\n"
      "\"z\",2,1,-999.9,\r\n"
      "#\r\n");
  EXPECT_EQ(0, run({"-DT.DBF"}));
  EXPECT_EQ(std::string(" ab\"c 19940101f123.5") + "      19930917t  0.0" + " longe19930917t -1.2" +
                " x    19930912f*****" + " y    19930918t100.0" + " z    19930919t*****" + "\x1A",
            records("T.DBF", 4));
  // Bytes 4 to 7 of the header hold the record count, low byte first.
  EXPECT_EQ(le32(6), take("T.DBF").substr(4, 4));
}

TEST_F(TabImpTest, ModifiesRecordsByNumber) {
  put("T.DBF", dbf_bytes(kFields, {" a    19930917t  1.0", " b    19930917t  2.0", " c    19930917t  3.0"}));
  // In this mode a record number precedes the cells and is not counted in the 4 columns. The table
  // has records 1 to 3, so the rows for 0 and 4 are passed over without an error. The empty day in
  // the row for record 3 writes day 0; it does not keep the old value.
  put("VRL.DIF", "4 4\r\n2,\"B\",1,0,20,\r\n0,\"Z\",,,,\r\n4,\"Z\",,,,\r\n3 , \"C\",,1,30,\r\n#\r\n");
  EXPECT_EQ(0, run({"-M", "-DT.DBF"}));
  EXPECT_EQ(std::string(" a    19930917t  1.0 B    19930918f 20.0 C    19930917t 30.0\x1A"), records("T.DBF", 4));
  EXPECT_EQ(le32(3), take("T.DBF").substr(4, 4));
}

// Loading that fails anywhere leaves the .DBF byte for byte as it was (rows read before the
// failure appended or written included), and stderr says what was wrong and where.
TEST_F(TabImpTest, FailedLoadingLeavesTheTableAsItWas) {
  // In several cases a good row comes before the bad one, so the loader has already changed the
  // file when it fails and must undo that: an added record in append mode, an overwritten record 1
  // in modify mode.
  std::string original = dbf_bytes(kFields, {" a    19930917t  1.0", " b    19930917t  2.0"});
  struct Case {
    const char* what;
    std::string text;
    bool modify;
    const char* note;
  } cases[] = {
      {"more columns than fields", "1 5\r\n\"A\",1,1,1,1,\r\n", false, "VRL.DIF: 5 columns, but T.DBF has 4 fields"},
      {"a cell without its comma", "2 4\r\n\"A\",1,1,1,\r\n\"B\",1,1 1,\r\n", false,
       "VRL.DIF, row 2, field OK: no ',' after the cell"},
      {"a string for a number", "1 4\r\n\"A\",1,1,\"1\",\r\n", false, "VRL.DIF, row 1, field SUM: not a number"},
      {"a number for a string", "1 4\r\n7,1,1,1,\r\n", false, "VRL.DIF, row 1, field NAME: not a string in double quotes"},
      {"a string of 255 characters", "1 4\r\n\"" + std::string(255, 'x') + "\",1,1,1,\r\n", false,
       "VRL.DIF, row 1, field NAME: a string longer than 254 characters"},
      {"a date beyond year 9999", "1 4\r\n\"A\",3e9,1,1,\r\n", false,
       "VRL.DIF, row 1, field DAY: a day number beyond the year 9999"},
      {"rows missing", "3 4\r\n\"A\",1,1,1,\r\n", false, "VRL.DIF, row 2, field NAME: the file ends here"},
      {"a file cut inside a row", "2 4\r\n\"A\",1,1,1,\r\n\"B\",1,", false,
       "VRL.DIF, row 2, field OK: the file ends here"},
      {"a string cut before its quote", "1 4\r\n\"AB", false, "VRL.DIF, row 1, field NAME: the string has no closing quote"},
      {"no size line", "x", false, "VRL.DIF: the first line is not the counts of rows and columns"},
      {"modify: a row after one written", "2 4\r\n1,\"Z\",1,1,1,\r\n2,\"Y\",x,1,1,\r\n", true,
       "VRL.DIF, row 2, field DAY: not a number"},
      {"modify: no record number", "1 4\r\n\"Z\",1,1,1,\r\n", true,
       "VRL.DIF, row 1: no record number and ',' before the cells"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that a table damaged by one case cannot make the next ones
    // fail.
    put("T.DBF", original);
    put("VRL.DIF", c.text);
    std::vector<std::string> args = {"-DT.DBF"};
    if (c.modify) args.push_back("-M");
    EXPECT_EQ(8, run(args));
    EXPECT_EQ(original, take("T.DBF"));
    EXPECT_EQ(std::string("tabimp: ") + c.note + "\n", err_);
  }
}

TEST_F(TabImpTest, ExitCodes) {
  EXPECT_EQ(10, run({}));
  EXPECT_NE(std::string::npos, out_.find("\nPut records from DIF format file to DBASE III\nUsage :\n"));
  // 45 is the length of this text, so it must be the very end of the output, with no line end
  // after it.
  EXPECT_EQ("\n   dbf_file_name   - name of output DBF file", out_.substr(out_.size() - 45));
  EXPECT_EQ(10, run({"-h"}));
  EXPECT_EQ(10, run({"-C", "-M"}));
  EXPECT_EQ(1, run({"-INONE.DIF"}));
  // From here on the text file opens, so a code of 2 can only come from the .DBF.
  put("VRL.DIF", "0 1\r\n#\r\n");
  EXPECT_EQ(2, run({"-DNONE.DBF"}));
  // 40 bytes end inside the first field descriptor; the full header takes 162.
  put("BAD.DBF", dbf_bytes(kFields, {}).substr(0, 40));
  EXPECT_EQ(2, run({"-DBAD.DBF"}));
  put("VRL.DBF", dbf_bytes({{"A", 'C', 1, 0}}, {}));
  put("VRL.DIF", "1 1\r\n\"q\",");  // the end line is never read
  EXPECT_EQ(0, run({"-X", "stray"}));  // defaults VRL.DIF and VRL.DBF; the rest ignored
  EXPECT_EQ(" q\x1A", records("VRL.DBF", 1));
}

// A write that fails while loading ends with 8, one that fails while closing with 9; either
// way the .DBF is as it was, and stderr tells a full disk from a wrong cell.
TEST_F(TabImpTest, WriteFailuresAreNotReportedAsSuccess) {
  put("VRL.DIF", "1 4\r\n\"A\",1,1,1,\r\n");
  std::string original = dbf_bytes(kFields, {" a    19930917t  1.0"});
  // With a single row the writes come in this order: the record, the header, the end mark. The nth
  // write to fail thus picks the message, and only the first belongs to loading.
  const char* notes[] = {"T.DBF, record 2: cannot append a record: disk full",
                         "T.DBF: cannot write its header: disk full",
                         "T.DBF: cannot write its end mark: disk full"};
  for (int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    put("T.DBF", original);
    pf_host_fault_install('w', nth, ENOSPC);
    int code = run({"-DT.DBF"});
    pf_host_fault_clear();
    EXPECT_EQ(nth == 1 ? 8 : 9, code);
    EXPECT_EQ(original, take("T.DBF"));
    EXPECT_EQ(std::string("tabimp: ") + notes[nth - 1] + "\n", err_);
  }
  // A full disk after some rows went in: they go again, in append and in modify mode (the
  // bytes put back lie within the file's old length, which the disk still holds).
  put("VRL.DIF", "3 4\r\n\"A\",1,1,1,\r\n\"B\",1,1,1,\r\n\"C\",1,1,1,\r\n");
  put("T.DBF", original);
  // Only the third write fails. Two records are in by then, and the writes that undo them succeed.
  pf_host_fault_install('w', 3, ENOSPC);
  EXPECT_EQ(8, run({"-DT.DBF"}));
  pf_host_fault_clear();
  EXPECT_EQ(original, take("T.DBF"));
  // A disk that takes no write at all: the file cannot be put back, and stderr says so.
  pf_host_fault_install('w', 3, EIO, true);
  EXPECT_EQ(8, run({"-DT.DBF"}));
  pf_host_fault_clear();
  EXPECT_EQ("tabimp: T.DBF, record 4: cannot append a record: write error (and T.DBF could not be put "
            "back as it was: write error)\n", err_);
  put("T.DBF", original);
  // Both rows change record 1 and the second write fails. The record must return to its state
  // before the first row, not to the "A" which that row wrote.
  put("VRL.DIF", "2 4\r\n1,\"A\",1,1,1,\r\n1,\"B\",1,1,1,\r\n");
  pf_host_fault_install('w', 2, EIO);
  EXPECT_EQ(8, run({"-M", "-DT.DBF"}));
  pf_host_fault_clear();
  EXPECT_EQ(original, take("T.DBF"));
  EXPECT_EQ("tabimp: T.DBF, record 1: cannot write a record: write error\n", err_);
}

// -C onto a full disk leaves no file, or the files that were there as they were.
TEST_F(TabImpTest, CreateOntoAFullDiskLeavesNoFile) {
  put("STRU.DIF", "2 4\r\n\"NAME\",\"C\",20,0,\r\n\"NOTE\",\"M\",10,0,\r\n#");
  // Each of the first seven writes is made to fail in turn, along with those after it. The memo
  // field brings in the second file, so neither NEW.DBF nor NEW.DBT may remain, whichever write
  // was hit.
  for (int nth = 1; nth <= 7; nth++) {
    SCOPED_TRACE(nth);
    pf_host_fault_install('w', nth, ENOSPC, true);
    EXPECT_EQ(6, run({"-C", "-ISTRU.DIF", "-DNEW.DBF"}));
    pf_host_fault_clear();
    EXPECT_FALSE(exists("NEW.DBF"));
    EXPECT_FALSE(exists("NEW.DBT"));
    EXPECT_NE(std::string::npos, err_.find(": disk full\n")) << err_;
  }
  put("NEW.DBF", "old table");
  put("NEW.DBT", "old memo");
  pf_host_fault_install('w', 3, ENOSPC, true);
  EXPECT_EQ(6, run({"-C", "-ISTRU.DIF", "-DNEW.DBF"}));
  pf_host_fault_clear();
  EXPECT_EQ("tabimp: NEW.DBF: cannot write the .DBF: disk full\n", err_);
  EXPECT_EQ("old table", take("NEW.DBF"));
  EXPECT_EQ("old memo", take("NEW.DBT"));
  // The same command with the fault gone replaces both old files, so what protected them does not
  // block a later run.
  EXPECT_EQ(0, run({"-C", "-ISTRU.DIF", "-DNEW.DBF"}));
  EXPECT_EQ(512u, take("NEW.DBT").size());
  EXPECT_EQ("", err_);
}

// The other failures, each with its line on stderr.
TEST_F(TabImpTest, FailuresAreNamedOnStandardError) {
  // The "200 4" text holds no field lines, yet the message is about the count: it is checked
  // before the fields are read. T.DBX does not exist either, but its name is refused first.
  struct Case {
    std::vector<std::string> args;
    const char* text;  // VRL.DIF, or null: none
    int code;
    const char* note;
  } cases[] = {
      {{"-INONE.DIF"}, nullptr, 1, "cannot open NONE.DIF: file not found"},
      {{"-DNONE.DBF"}, "0 4\r\n", 2, "NONE.DBF: cannot open it: file not found"},
      {{"-DT.DBX"}, "0 4\r\n", 2, "T.DBX: the name does not end in .dbf"},
      {{"-C", "-DN.DBF"}, "1 3\r\n", 4, "VRL.DIF: the first line is not the count of fields and 4"},
      {{"-C", "-DN.DBF"}, "200 4\r\n", 5, "VRL.DIF: 200 fields: a table has 1 to 128 fields"},
      {{"-C", "-DN.DBF"}, "1 4\r\n\"A\" \"C\",5,0,\r\n#", 5,
       "VRL.DIF, field 1: not \"name\",\"type\",length,decimals, with lengths 0 to 255"},
      {{"-C", "-DN.DBF"}, "1 4\r\n\"A\",\"C\",5,0,\r\n", 5, "VRL.DIF: no \"#\" after the 1 fields"},
      {{"-C", "-DN.DBF"}, "2 4\r\n\"A\",\"C\",5,0,\r\n\"1ST\",\"C\",5,0,\r\n#", 6,
       "N.DBF: field 2: a field name starts with a letter and holds letters, digits and _ only"},
      {{"-C", "-DN.DBF"}, "1 4\r\n\"A\",\"Q\",5,0,\r\n#", 6, "N.DBF: field 1: a field type is C, D, L, M or N"},
      {{"-C", "-M"}, "", 10, "-C and -M cannot be given together"},
  };
  put("T.DBF", dbf_bytes(kFields, {}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // An empty text still writes an empty VRL.DIF; only null leaves the file out.
    if (c.text) put("VRL.DIF", c.text);
    EXPECT_EQ(c.code, run(c.args));
    EXPECT_EQ(std::string("tabimp: ") + c.note + "\n", err_);
  }
  EXPECT_EQ(10, run({"-H"}));  // the usage text says it all
  EXPECT_EQ("", err_);
}
