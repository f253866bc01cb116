// File search: which names are tried along the search path (through a recording file test),
// the retry on error 21, and, on real files of a temporary drive C:, absolute DOS names and
// the opening calls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/fs.h"
#include "platform/pf_file.h"
#include "platform/pf_settings.h"
#include "platform/pf_stream.h"

namespace {

const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
std::string text_of(const uint8_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : "(null)"; }

struct FakeFiles {
  std::set<std::string> present;
  std::vector<std::string> tried;
  int raise_once = 0;  // an error the next test raises before it looks
  bool running_seen = false;
};
FakeFiles fake;

bool fake_test(const uint8_t* name) {
  fake.running_seen = path_test_running;
  if (fake.raise_once) {
    ErrorCode e = fake.raise_once;
    fake.raise_once = 0;
    err_raise(e);
  }
  fake.tried.push_back(text_of(name));
  return fake.present.count(text_of(name)) != 0;
}

class PathSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    err_reset();
    fake = FakeFiles{};
    path_bind_file_test(fake_test);
  }
  void TearDown() override {
    path_bind_file_test(nullptr);
    pf_setting_clear_overrides();
    err_reset();
  }
};

TEST_F(PathSearch, NamesTriedAlongThePath) {
  struct Case {
    const char* path;  // null: unset
    const char* name;
    std::vector<std::string> tried;
  } cases[] = {
      // Rooted names are tried only as given.
      {"C:\\LIB", "C:\\X\\Y.VRL", {"C:\\X\\Y.VRL"}},
      {"C:\\LIB", "\\X\\Y.VRL", {"\\X\\Y.VRL"}},
      // A drive without a backslash, and no drive, go along the path too.
      {"C:\\LIB", "C:Y.VRL", {"C:Y.VRL", "C:\\LIB\\C:Y.VRL"}},
      // "C:" and "D:\DIR\" get no second backslash; an empty entry adds none.
      {"C:\\LIB;C:;D:\\DIR\\;;E:\\E", "Y.VRL",
       {"Y.VRL", "C:\\LIB\\Y.VRL", "C:Y.VRL", "D:\\DIR\\Y.VRL", "Y.VRL", "E:\\E\\Y.VRL"}},
      {nullptr, "Y.VRL", {"Y.VRL", "Z:\\Y.VRL"}},
      {"", "Y.VRL", {"Y.VRL", "Y.VRL"}},
  };
  for (const Case& c : cases) {
    pf_setting_override("VOR_PATH", c.path);
    fake.tried.clear();
    EXPECT_EQ(nullptr, path_search(u(c.name), false)) << c.name;
    EXPECT_EQ(c.tried, fake.tried) << c.name;
  }
}

TEST_F(PathSearch, FoundNamesComeBackUpperCased) {
  pf_setting_override("VOR_PATH", "c:\\lib;c:");
  fake.present = {"c:y.vrl"};
  EXPECT_EQ("C:Y.VRL", text_of(path_search(u("y.vrl"), false)));
  fake.present = {"y.vrl"};
  EXPECT_EQ("Y.VRL", text_of(path_search(u("y.vrl"), false)));
}

TEST_F(PathSearch, LongNamesAndEntriesNeverPassTheBuffer) {
  std::string long_dir = "C:\\" + std::string(92, 'D');  // + '\' + "Y.VRL" = 101
  std::string fits_dir = "C:\\" + std::string(91, 'D');  // + '\' + "Y.VRL" = 100
  pf_setting_override("VOR_PATH", (long_dir + ";" + fits_dir).c_str());
  path_search(u("Y.VRL"), false);
  ASSERT_EQ(2u, fake.tried.size());  // the long entry is passed over
  EXPECT_EQ(fits_dir + "\\Y.VRL", fake.tried[1]);
  EXPECT_EQ(100u, fake.tried[1].size());

  fake.tried.clear();
  std::string name100(100, 'N');
  std::string name101(101, 'N');
  fake.present = {name100};
  EXPECT_EQ(name100, text_of(path_search(u(name100.c_str()), false)));
  fake.tried.clear();
  EXPECT_EQ(nullptr, path_search(u(name101.c_str()), false));
  EXPECT_TRUE(fake.tried.empty());  // never tried cut short
}

TEST_F(PathSearch, ErrorTwentyOneRepeatsTheTestOthersGoThrough) {
  fake.present = {"Y.VRL"};
  fake.raise_once = 21;
  EXPECT_TRUE(path_file_exists(u("Y.VRL")));
  EXPECT_EQ(1u, fake.tried.size());
  EXPECT_TRUE(fake.running_seen);
  EXPECT_FALSE(path_test_running);
  fake.raise_once = 6021;  // the message number counts, not the place
  EXPECT_TRUE(path_file_exists(u("Y.VRL")));

  fake.raise_once = 1;  // ESC at the critical-error question
  EXPECT_EQ(1, err_catch([] { path_search(u("Y.VRL"), false); }));
  EXPECT_FALSE(path_test_running);
  EXPECT_EQ(-1, err_state.trap_depth);
}

// A temporary drive C: with \B\C\ and \B\A.VRL.
class PathFiles : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    err_reset();
    char tmpl[] = "/tmp/vor_fs_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root = tmpl;
    ASSERT_EQ(0, mkdir((root + "/B").c_str(), 0755));
    ASSERT_EQ(0, mkdir((root + "/B/C").c_str(), 0755));
    FILE* f = std::fopen((root + "/B/A.VRL").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("first\r\nsecond\r\n", f);
    std::fclose(f);
    pf_setting_override("VOR_DRIVE_C", root.c_str());
    pf_setting_override("VOR_PATH", "C:\\B");
    pf_drives_init();
    ASSERT_TRUE(pf_set_current_drive(2));
    ASSERT_TRUE(pf_change_dir("\\B\\C"));
  }
  void TearDown() override {
    pf_setting_clear_overrides();
    pf_drives_init();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    EXPECT_FALSE(ec);
    err_reset();
  }
};

TEST_F(PathFiles, AbsoluteNamesInDosForm) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"..\\A.VRL", "C:\\B\\A.VRL"},
      {"..\\a.vrl", "C:\\B\\A.VRL"},
      {"c:..\\.\\A.VRL", "C:\\B\\A.VRL"},
      {"\\B\\\\C\\..\\A.VRL", "C:\\B\\A.VRL"},
      {"..\\..\\..\\..\\B\\A.VRL", "C:\\B\\A.VRL"},  // ".." stops at the root
      {"A.VRL", "C:\\B\\A.VRL"},                     // found along the path
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, text_of(path_search(u(c.name), true))) << c.name;
  EXPECT_EQ("..\\A.VRL", text_of(path_search(u("..\\a.vrl"), false)));
  EXPECT_EQ(nullptr, path_search(u("\\B\\C"), false));  // a directory is no file
}

TEST_F(PathFiles, AbsoluteNameOver99CharactersRaises17012) {
  std::string deep = "\\B\\C";
  for (int i = 0; i < 9; i++) deep += "\\DDDDDDDDD";  // 94 characters below the root
  std::string host = root + "/B/C";
  for (int i = 0; i < 9; i++) {
    host += "/DDDDDDDDD";
    ASSERT_EQ(0, mkdir(host.c_str(), 0755));
  }
  FILE* f = std::fopen((host + "/X.VRL").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  ASSERT_TRUE(pf_change_dir(deep.c_str()));
  // C:\ + 94 + \X.VRL is 102 characters.
  EXPECT_EQ(17012, err_catch([] { path_search(u("X.VRL"), true); }));
  EXPECT_EQ("X.VRL", text_of(path_search(u("X.VRL"), false)));
}

TEST_F(PathFiles, OpenCallsGoThroughTheSearch) {
  PfStream* s = path_fopen_text(u("A.VRL"));  // from \B\C: found along the path
  ASSERT_NE(nullptr, s);
  uint8_t line[32];
  ASSERT_NE(nullptr, pf_gets(line, sizeof line, s));
  EXPECT_EQ("first\n", text_of(line));
  pf_fclose(s);
  int h = path_open(u("..\\A.VRL"), PF_O_READ);
  ASSERT_GE(h, 0);
  EXPECT_EQ(15, pf_file_length(h));
  pf_close(h);
  EXPECT_EQ(nullptr, path_fopen_text(u("NONE.VRL")));
  EXPECT_EQ(-1, path_open(u("NONE.VRL"), PF_O_READ));
  EXPECT_TRUE(path_file_exists(u("..\\A.VRL")));
  EXPECT_FALSE(path_file_exists(u("..")));
}

}  // namespace
