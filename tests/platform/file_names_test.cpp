// DOS names on Linux paths: drives, current directories, case folding, "..", spelling kept.
#include <unistd.h>

#include "file_fixture.h"
#include "platform/pf_cp866.h"

namespace {

class DosNames : public TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    put("Report.TXT", "r");
    put("data/inner.txt", "i");
    put("Отчет.txt", "o");
    put("ab", "lower");
    put("AB", "upper");
    put("zz/Ab", "only");
  }
  std::string rel(const std::string& h) const {
    return h.size() > root.size() ? h.substr(root.size() + 1) : std::string("");
  }
};

struct NameCase {
  const char* dos;
  PfLookup how;
  bool ok;
  const char* host;  // relative to C:'s root
};

TEST_F(DosNames, MapsNamesOverTheTable) {
  const NameCase cases[] = {
      {"report.txt", PF_EXISTING, true, "Report.TXT"},
      {"C:\\DATA\\..\\REPORT.TXT", PF_EXISTING, true, "Report.TXT"},
      {"c:/data/INNER.TXT", PF_EXISTING, true, "data/inner.txt"},
      {"..\\..\\report.txt", PF_EXISTING, true, "Report.TXT"},  // ".." stops at the root
      {"\\data\\.\\\\inner.txt", PF_EXISTING, true, "data/inner.txt"},
      {"ab", PF_EXISTING, true, "ab"},    // exact spelling first
      {"Ab", PF_EXISTING, true, "AB"},    // else the first in byte order
      {"zz\\AB", PF_EXISTING, true, "zz/Ab"},
      {cpc("ОТЧЕТ.TXT"_cp), PF_EXISTING, true, "Отчет.txt"},
      {"missing.txt", PF_EXISTING, false, "missing.txt"},
      {"NewFile.Txt", PF_CREATE, true, "NewFile.Txt"},  // a new file keeps the given spelling
      {"REPORT.txt", PF_CREATE, true, "Report.TXT"},    // an existing one keeps its own
      {cpc("Новый.txt"_cp), PF_CREATE, true, "Новый.txt"},
      {"nodir\\x.txt", PF_CREATE, false, ""},
      {"report.txt\\x", PF_CREATE, false, ""},  // a file is no directory
  };
  for (const auto& c : cases) {
    std::string h;
    int drive = -1;
    EXPECT_EQ(c.ok, pf_dos_to_host(c.dos, c.how, h, &drive)) << c.dos;
    if (c.ok || c.how == PF_EXISTING) {
      EXPECT_EQ(c.host, rel(h)) << c.dos;
    }
    EXPECT_EQ(2, drive) << c.dos;
  }
  std::string h;
  EXPECT_FALSE(pf_dos_to_host("Q:\\x", PF_CREATE, h));
}

// A long Linux name is found by the 8.3 alias a listing gives it (its first 8 characters
// before the last dot, the first 3 after), when no other long name has that alias; a name
// that matches by itself or with case folded comes first.
TEST_F(DosNames, LongNamesAnswerToTheirAlias) {
  put("blockbyte.vrl", "b");
  put("longname1.txt", "1");
  put("longname2.txt", "2");
  put("manual.text", "m");
  put("manual.txt", "t");
  put("longdirectory/x.txt", "x");
  const NameCase cases[] = {
      {"BLOCKBYT.VRL", PF_EXISTING, true, "blockbyte.vrl"},
      {"blockbyt.vrl", PF_EXISTING, true, "blockbyte.vrl"},
      {"MANUAL.TEX", PF_EXISTING, true, "manual.text"},
      {"MANUAL.TXT", PF_EXISTING, true, "manual.txt"},  // its own name, not the alias
      {"LONGDIRE\\X.TXT", PF_EXISTING, true, "longdirectory/x.txt"},
      {"LONGNAME.TXT", PF_EXISTING, false, "LONGNAME.TXT"},  // two names, one alias
      {"REPORT.TX", PF_EXISTING, false, "REPORT.TX"},        // Report.TXT is 8.3: no alias
      {"BLOCKBY.VRL", PF_EXISTING, false, "BLOCKBY.VRL"},
      {"BLOCKBYT.VRL", PF_CREATE, true, "blockbyte.vrl"},  // written over, keeping its name
      {"LONGNAME.TXT", PF_CREATE, true, "LONGNAME.TXT"},
  };
  for (const auto& c : cases) {
    std::string h;
    EXPECT_EQ(c.ok, pf_dos_to_host(c.dos, c.how, h)) << c.dos;
    EXPECT_EQ(c.host, rel(h)) << c.dos;
  }
}

TEST_F(DosNames, CurrentDirectoryPerDrive) {
  char tmpl[] = "/tmp/vor_drive_d_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string d = tmpl;
  std::filesystem::create_directories(d + "/Sub");
  pf_setting_override("VOR_DRIVE_D", d.c_str());
  pf_drives_init();
  EXPECT_EQ(2, pf_current_drive());
  EXPECT_EQ("", pf_current_dir(2));
  EXPECT_TRUE(pf_change_dir("Data"));
  EXPECT_EQ("DATA", pf_current_dir(2));
  std::string h;
  EXPECT_TRUE(pf_dos_to_host("inner.txt", PF_EXISTING, h));
  EXPECT_EQ(host("data/inner.txt"), h);
  EXPECT_EQ("C:\\X", pf_dos_absolute("..\\x"));
  EXPECT_EQ("C:\\DATA\\Y", pf_dos_absolute("y"));
  EXPECT_FALSE(pf_change_dir("nowhere"));
  EXPECT_FALSE(pf_change_dir("inner.txt"));
  // Another drive's directory changes without changing the drive.
  EXPECT_TRUE(pf_change_dir("D:sub"));
  EXPECT_EQ(2, pf_current_drive());
  EXPECT_EQ("SUB", pf_current_dir(3));
  EXPECT_TRUE(pf_set_current_drive(3));
  EXPECT_TRUE(pf_dos_to_host("new.txt", PF_CREATE, h));
  EXPECT_EQ(d + "/Sub/new.txt", h);
  EXPECT_TRUE(pf_dos_to_host("C:inner.txt", PF_EXISTING, h));  // C: keeps its own directory
  EXPECT_FALSE(pf_set_current_drive(16));
  EXPECT_EQ(5, pf_drive_count());
  std::filesystem::remove_all(d);
}

TEST_F(DosNames, DriveZFromItsSettingAndSymlinksFollowed) {
  char tmpl[] = "/tmp/vor_drive_z_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string z = tmpl;
  pf_setting_override("VOR_DRIVE_Z", z.c_str());
  pf_drives_init();
  EXPECT_TRUE(pf_drive_exists(25));
  EXPECT_EQ(26, pf_drive_count());
  ASSERT_EQ(0, symlink((root + "/data").c_str(), (root + "/link").c_str()));
  std::string h;
  EXPECT_TRUE(pf_dos_to_host("LINK\\INNER.TXT", PF_EXISTING, h));
  EXPECT_EQ(root + "/link/inner.txt", h);
  // ".." goes back the way the name came, not to the link target's parent.
  EXPECT_TRUE(pf_change_dir("link"));
  EXPECT_TRUE(pf_dos_to_host("..\\report.txt", PF_EXISTING, h));
  EXPECT_EQ(root + "/Report.TXT", h);
  std::filesystem::remove_all(z);
}

TEST_F(DosNames, CreateWritesOverTheExistingSpelling) {
  int h = pf_create("REPORT.TXT");
  ASSERT_GE(h, 0);
  EXPECT_EQ(3, pf_write(h, "new", 3));
  EXPECT_EQ(0, pf_close(h));
  EXPECT_EQ("new", get("Report.TXT"));
  h = pf_create("Fresh.Dat");
  ASSERT_GE(h, 0);
  pf_close(h);
  EXPECT_TRUE(exists("Fresh.Dat"));
  int count = 0;
  for (auto& e : std::filesystem::directory_iterator(root))
    if (e.path().filename() == "Report.TXT" || e.path().filename() == "REPORT.TXT") count++;
  EXPECT_EQ(1, count);
}

}  // namespace
