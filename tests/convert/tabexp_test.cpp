// TABEXP run in-process: records and structures into table text files, the field list, the
// rewritten record count, and the exit codes, which never touch an existing output file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert/tabexp.h"
#include "convert/tabimp.h"
#include "platform/pf_host.h"
#include "tests/convert/conv_fixture.h"

namespace {

class TabExpTest : public ConvTest {
 protected:
  // Runs a tool's main function with its output captured. The argv pointers refer to name and to
  // this function's own copy of args, so the tool may write into them and they stay valid until it
  // returns. Both captures are ended before returning, so that the next run can start new ones.
  int run(int (*entry)(int, char**), const char* program, std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int code = entry(static_cast<int>(argv.size()), argv.data());
    err_ = ::testing::internal::GetCapturedStderr();
    out_ = ::testing::internal::GetCapturedStdout();
    return code;
  }
  int exp(std::vector<std::string> args) { return run(exp_main, "tabexp", std::move(args)); }
  // The output of the latest run; the next one overwrites it.
  std::string out_, err_;
};

// The record is 1 + 5 + 8 + 1 + 10 + 5 = 30 bytes and the header 32 * 5 + 34 = 194.
const std::vector<DbfTestField> kFields = {
    {"NAME", 'C', 5, 0}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}, {"SUM", 'N', 5, 1}};

// Nothing is padded here: name, day and sum must come in at their full widths of 5, 8 and 5, or
// the later fields shift. The memo field is left blank.
std::string record(const std::string& name, const std::string& day, char ok, const std::string& sum,
                   char flag = ' ') {
  return std::string(1, flag) + name + day + ok + "          " + sum;
}

}  // namespace

TEST_F(TabExpTest, WritesLiveRecordsFromTheFirstNumberOn) {
  put("T.DBF", dbf_bytes(kFields,
                         {record("a\"b  ", "19930917", 'T', "  1.5"), record("gone ", "19940101", 'F', "  2.0", '*'),
                          record("     ", "        ", 't', "     "), record("x    ", "19940101", 'Y', "-12.5")},
                         0x83));
  put("T.DBT", le32(1) + std::string(508, '\0'));
  EXPECT_EQ(0, exp({"-DT.DBF", "-IOUT.DIF", "-N100"}));
  // The deleted record is skipped, leaving 3. Quotes are doubled, T and t become 1 and Y becomes
  // 0, and a blank date stays empty. Dates are days from 17 September 1993, so 1 January 1994 is
  // 13 + 31 + 30 + 31 + 1 = 106.
  EXPECT_EQ("3   5\r\n"
            "\"a\"\"b  \",0,1, ,  1.5,\r\n"
            "\"     \",,1, ,     ,\r\n"
            "\"x    \",106,0, ,-12.5,\r\n"
            "#\r\n",
            take("OUT.DIF"));
  // Record 2 is deleted and does not use up the requested number, so records 3 and 4 are written.
  // Options work in lower case too, and a field may be listed twice, in any order.
  EXPECT_EQ(0, exp({"-dT.DBF", "-iOUT.DIF", "-f2", "-n2", "SUM", "NAME", "SUM"}));
  EXPECT_EQ("2 3\r\n     ,\"     \",     ,\r\n-12.5,\"x    \",-12.5,\r\n#\r\n", take("OUT.DIF"));
  EXPECT_EQ(0, exp({"-DT.DBF", "-IOUT.DIF"}));  // one record by default
  EXPECT_EQ("1 5\r\n\"a\"\"b  \",0,1, ,  1.5,\r\n#\r\n", take("OUT.DIF"));
}

TEST_F(TabExpTest, CountIsRewrittenOverTheRequestedNumber) {
  std::vector<std::string> recs;
  for (int i = 0; i < 40; i++) recs.push_back(record("n    ", "19930917", 'T', "  1.0", i < 3 ? '*' : ' '));
  put("T.DBF", dbf_bytes(kFields, recs, 0x83));
  put("T.DBT", le32(1) + std::string(508, '\0'));
  EXPECT_EQ(0, exp({"-DT.DBF", "-IOUT.DIF", "-N100", "OK"}));
  std::string text = take("OUT.DIF");
  // The first line is written with the requested number and corrected afterwards, so the real
  // count is padded to the same width: 37 takes the three places of 100. The three deleted records
  // account for the difference from 40.
  EXPECT_EQ("37  1\r\n1,\r\n", text.substr(0, 11));
  EXPECT_EQ(0, exp({"-DT.DBF", "-IOUT.DIF", "-N-5", "OK"}));
  // A negative number exports no records, and the 0 is padded to the two places of -5.
  EXPECT_EQ("0  1\r\n#\r\n", take("OUT.DIF"));
}

TEST_F(TabExpTest, StructureRoundTripsThroughTabimp) {
  put("T.DBF", dbf_bytes(kFields, {record("a    ", "19930917", 't', "  1.5")}, 0x83));
  put("T.DBT", le32(1) + std::string(508, '\0'));
  EXPECT_EQ(0, exp({"-C", "-DT.DBF", "-ISTRU.DIF", "OK"}));  // the field list is ignored
  EXPECT_EQ("5 4\r\n\"NAME\",\"C\",5,0,\r\n\"DAY\",\"D\",8,0,\r\n\"OK\",\"L\",1,0,\r\n\"NOTE\",\"M\",10,0,\r\n"
            "\"SUM\",\"N\",5,1,\r\n#",
            take("STRU.DIF"));
  EXPECT_EQ(0, run(imp_main, "tabimp", {"-C", "-ISTRU.DIF", "-DCOPY.DBF"}));
  // The comparison starts at byte 8 because the source holds one record and the new copy none, so
  // their counts differ. It runs to byte 194, covering the header and record lengths, the
  // descriptors and their end.
  EXPECT_EQ(take("T.DBF").substr(8, 32 * 6 + 2 - 8), take("COPY.DBF").substr(8, 32 * 6 + 2 - 8));
  // Records exported and imported again come back byte for byte.
  EXPECT_EQ(0, exp({"-DT.DBF", "-IREC.DIF"}));
  // Without -C the records go into the COPY.DBF made above. The source record has a small t
  // because T and t are both exported as 1, so just one of them can come back unchanged.
  EXPECT_EQ(0, run(imp_main, "tabimp", {"-IREC.DIF", "-DCOPY.DBF"}));
  EXPECT_EQ(take("T.DBF").substr(32 * 6 + 2), take("COPY.DBF").substr(32 * 6 + 2));
}

TEST_F(TabExpTest, FailuresLeaveTheOutputFileAlone) {
  put("T.DBF", dbf_bytes({{"A", 'C', 2, 0}}, {" ab", " cd"}));
  // This text must survive each failing run below, so the tool has to check the table, the fields
  // and the first record before it touches the output.
  put("OUT.DIF", "precious");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* note;  // the line on stderr, without "tabexp: "
  } cases[] = {
      {{"-DNONE.DBF", "-IOUT.DIF"}, 2, "NONE.DBF: cannot open it: file not found"},
      {{"-DT.DBF", "-IOUT.DIF", "a"}, 3, "T.DBF has no field a"},  // matched exactly, in upper case
      {{"-DT.DBF", "-IOUT.DIF", "-C", "B"}, 3, "T.DBF has no field B"},
      {{"-DT.DBF", "-IOUT.DIF", "-F0"}, 4, "first record 0: T.DBF has records 1 to 2"},
      {{"-DT.DBF", "-IOUT.DIF", "-F3"}, 4, "first record 3: T.DBF has records 1 to 2"},
      {{"-DT.DBF", "-IOUT.DIF", "-H"}, 10, nullptr},  // the usage text says it all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    EXPECT_EQ(c.code, exp(c.args));
    EXPECT_EQ("precious", take("OUT.DIF"));
    // A null note means that stderr must stay empty.
    EXPECT_EQ(c.note ? std::string("tabexp: ") + c.note + "\n" : "", err_);
  }
  EXPECT_EQ(1, exp({"-DT.DBF", "-INODIR\\OUT.DIF"}));
  EXPECT_EQ("tabexp: cannot create NODIR\\OUT.DIF: directory not found\n", err_);
  // 60 bytes hold the whole header but end inside the first descriptor, which runs from 32 to 64.
  // A damaged table gives exit code 2, like a missing one.
  put("D.DBF", dbf_bytes({{"A", 'C', 2, 0}}, {" ab"}).substr(0, 60));
  EXPECT_EQ(2, exp({"-DD.DBF", "-IOUT.DIF"}));
  EXPECT_EQ("tabexp: D.DBF: its field descriptors are cut short\n", err_);
  EXPECT_EQ(10, exp({}));
  EXPECT_NE(std::string::npos, out_.find("\nGet records from DBASE III to DIF format file\nUsage :\n"));
  EXPECT_NE(std::string::npos, out_.find("\n               [field1 ... fieldN]\n"));
}

TEST_F(TabExpTest, AFullDiskIsNotReportedAsSuccess) {
  put("T.DBF", dbf_bytes({{"A", 'C', 2, 0}}, {" ab", " cd"}));
  pf_host_fault_install('w', 1, ENOSPC);
  int code = exp({"-DT.DBF", "-IOUT.DIF", "-N2"});
  // Cleared before the checks, so that the fault cannot reach anything beyond this run.
  pf_host_fault_clear();
  EXPECT_EQ(1, code);
  EXPECT_EQ("tabexp: cannot write OUT.DIF: disk full\n", err_);
}
