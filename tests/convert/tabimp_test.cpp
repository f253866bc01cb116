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

class TabImpTest : public ConvTest {
 protected:
  int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    static char name[] = "tabimp";
    argv.push_back(name);
    for (auto& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    int code = imp_main(static_cast<int>(argv.size()), argv.data());
    out_ = ::testing::internal::GetCapturedStdout();
    return code;
  }
  // The records of a .DBF laid out by dbf_bytes: everything after its header.
  std::string records(const std::string& file, size_t fields) {
    std::string b = take(file);
    size_t header = 32 * fields + 34;
    return b.size() < header ? "" : b.substr(header);
  }
  std::string out_;
};

const std::vector<DbfTestField> kFields = {{"NAME", 'C', 5, 0}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0},
                                           {"SUM", 'N', 5, 1}};

}  // namespace

TEST_F(TabImpTest, CreatesTheFileAStructureDescribes) {
  put("STRU.DIF", "5 4\r\n\"name\",\"C\",20,0,\r\n\"DATE\",\"D\",8,0,\r\n\"OK\",\"L\",1,0,\r\n"
                  "\"NOTE\",\"M\",10,0,\r\n\"SUM\",\"N\",8,2,\r\n#");
  EXPECT_EQ(0, run({"-c", "-ISTRU.DIF", "-DNEW.DBF"}));
  std::vector<std::string> names = {"NAME", "DATE", "OK", "NOTE", "SUM"};
  std::string types = "CDLMN";
  int lengths[] = {20, 8, 1, 10, 8};
  std::string want = std::string("\x83\x7E\x0C\x1B", 4) + le32(0) + le16(194) + le16(48) + std::string(20, '\0');
  for (int i = 0; i < 5; i++) {
    std::string d = names[i];
    d.resize(11, '\0');
    want += d + types[i] + std::string(4, '\0') + static_cast<char>(lengths[i]) + (i == 4 ? '\x02' : '\0') +
            std::string(14, '\0');
  }
  want += std::string("\x0D\x00\x1A", 3);
  EXPECT_EQ(want, take("NEW.DBF"));
  EXPECT_EQ(512u, take("NEW.DBT").size());
}

TEST_F(TabImpTest, StructureFaults) {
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
  EXPECT_EQ(le32(6), take("T.DBF").substr(4, 4));
}

TEST_F(TabImpTest, ModifiesRecordsByNumber) {
  put("T.DBF", dbf_bytes(kFields, {" a    19930917t  1.0", " b    19930917t  2.0", " c    19930917t  3.0"}));
  put("VRL.DIF", "4 4\r\n2,\"B\",1,0,20,\r\n0,\"Z\",,,,\r\n4,\"Z\",,,,\r\n3 , \"C\",,1,30,\r\n#\r\n");
  EXPECT_EQ(0, run({"-M", "-DT.DBF"}));
  EXPECT_EQ(std::string(" a    19930917t  1.0 B    19930918f 20.0 C    19930917t 30.0\x1A"), records("T.DBF", 4));
  EXPECT_EQ(le32(3), take("T.DBF").substr(4, 4));
}

TEST_F(TabImpTest, FailedLoadingLeavesTheTableAsItWas) {
  std::string original = dbf_bytes(kFields, {" a    19930917t  1.0"});
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"more columns than fields", "1 5\r\n\"A\",1,1,1,1,\r\n"},
      {"a cell without its comma", "2 4\r\n\"A\",1,1,1,\r\n\"B\",1,1 1,\r\n"},
      {"a string for a number", "1 4\r\n\"A\",1,1,\"1\",\r\n"},
      {"a string of 255 characters", "1 4\r\n\"" + std::string(255, 'x') + "\",1,1,1,\r\n"},
      {"a date beyond year 9999", "1 4\r\n\"A\",3e9,1,1,\r\n"},
      {"rows missing", "3 4\r\n\"A\",1,1,1,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("T.DBF", original);
    put("VRL.DIF", c.text);
    EXPECT_EQ(8, run({"-DT.DBF"}));
    std::string after = take("T.DBF");
    EXPECT_EQ(original.substr(0, 32), after.substr(0, 32));  // same header: one record
  }
}

TEST_F(TabImpTest, ExitCodes) {
  EXPECT_EQ(10, run({}));
  EXPECT_NE(std::string::npos, out_.find("\nPut records from DIF format file to DBASE III\nUsage :\n"));
  EXPECT_EQ("\n   dbf_file_name   - name of output DBF file", out_.substr(out_.size() - 45));
  EXPECT_EQ(10, run({"-h"}));
  EXPECT_EQ(10, run({"-C", "-M"}));
  EXPECT_EQ(1, run({"-INONE.DIF"}));
  put("VRL.DIF", "0 1\r\n#\r\n");
  EXPECT_EQ(2, run({"-DNONE.DBF"}));
  put("BAD.DBF", dbf_bytes(kFields, {}).substr(0, 40));
  EXPECT_EQ(2, run({"-DBAD.DBF"}));
  put("VRL.DBF", dbf_bytes({{"A", 'C', 1, 0}}, {}));
  put("VRL.DIF", "1 1\r\n\"q\",");  // the end line is never read
  EXPECT_EQ(0, run({"-X", "stray"}));  // defaults VRL.DIF and VRL.DBF; the rest ignored
  EXPECT_EQ(" q\x1A", records("VRL.DBF", 1));
}

// A write that fails while loading ends with 8, one that fails while closing with 9.
TEST_F(TabImpTest, WriteFailuresAreNotReportedAsSuccess) {
  put("VRL.DIF", "1 4\r\n\"A\",1,1,1,\r\n");
  for (int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    put("T.DBF", dbf_bytes(kFields, {}));
    pf_host_fault_install('w', nth, ENOSPC);
    int code = run({"-DT.DBF"});
    pf_host_fault_clear();
    EXPECT_EQ(nth == 1 ? 8 : 9, code);
  }
}
