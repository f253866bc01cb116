// The system operations from formula text: Конец in a child process, Среда, Каталог and Файлы
// on a fixed tree of a drive of their own, Вызвать of a small helper program, СвобПамять.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "db/vm_rec.h"
#include "disk_exchange_fixture.h"
#include "kernel/hp.h"
#include "platform/pf_mem.h"

namespace {
using namespace disk_test;

// Puts an environment variable back as it was when the test began.
struct SavedEnv {
  std::string name;
  // Tells an unset variable from one set to an empty string, so that the destructor can unset the
  // first and restore the second.
  bool had;
  std::string value;
  // The members are initialised in the order they are declared, so had is already known when value
  // is read. The value is copied, because the pointer from getenv may not outlive later changes of
  // the environment.
  explicit SavedEnv(const char* n)
      : name(n), had(std::getenv(n) != nullptr), value(had ? std::getenv(n) : "") {}
  ~SavedEnv() {
    if (had) ::setenv(name.c_str(), value.c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// Fixture for the operations that touch the environment and the current directory. The saved
// variables are members, so they are read before SetUp unsets two of them and put back after
// TearDown has run.
class System : public DiskTest {
 protected:
  SavedEnv path_env{"VOR_PATH"}, argframe_env{"ARGFRAME"}, probe_env{"VOR_PROBE"};
  void SetUp() override {
    DiskTest::SetUp();
    ::unsetenv("ARGFRAME");
    ::unsetenv("VOR_PROBE");
  }
  void TearDown() override {
    // A test may leave another drive current. The number counts from 0 for A:, so 2 is C:.
    pf_set_current_drive(2);
    DiskTest::TearDown();
  }
  void mkdir(const std::string& rel) { std::filesystem::create_directories(path(rel)); }
  // A fixed time for listings: 2 January 2024, 10:30 local time.
  void stamp(const std::string& rel) {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give January 2024. With tm_isdst at
    // -1, mktime works out daylight saving itself, and the listing shows 10-30 in whatever time
    // zone the test runs.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 10;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    utimbuf t{std::mktime(&tm), std::mktime(&tm)};
    ASSERT_EQ(0, ::utime(path(rel).c_str(), &t)) << rel;
  }
  // Writes a shell script and sets its execute bits. A file written by put alone does not start,
  // as the "plain" case below shows.
  void script(const std::string& rel, const std::string& body) {
    put(rel, "#!/bin/sh\n" + body);
    ::chmod(path(rel).c_str(), 0755);
  }
};

// --- Среда ---------------------------------------------------------------------------------

TEST_F(System, EnvironmentReadAndSet) {
  // SetUp has unset the variable, and an unset variable reads as an empty string, not as an error.
  EXPECT_EQ(ok("S:"), go("Среда('VOR_PROBE')"));
  EXPECT_EQ(ok("R"), go("Среда('VOR_PROBE=привет мир', '')"));
  EXPECT_STREQ("привет мир", std::getenv("VOR_PROBE"));
  EXPECT_EQ(ok("S:привет мир"), go("Среда('VOR_PROBE')"));
  // The entry is a string made for the call and gone after it: the environment has a copy.
  EXPECT_EQ(ok("R"), go("Среда('VOR_PROBE=' && 'собранное', '')"));
  EXPECT_EQ(ok("S:собранное"), go("Среда('VOR_PROBE')"));
  // Nothing after the equals sign removes the variable instead of leaving it empty, hence the null
  // pointer from getenv below.
  EXPECT_EQ(ok("R"), go("Среда('VOR_PROBE=', '')"));
  EXPECT_EQ(nullptr, std::getenv("VOR_PROBE"));
  EXPECT_EQ(ok("R"), go("Среда('без знака равенства', '')"));
  // PATH is the search path the files are found along.
  EXPECT_EQ(ok("S:C:\\"), go("Среда('PATH')"));
  mkdir("lib");
  put("lib/x.txt", "x");
  EXPECT_EQ(ok("E"), go("Считать('x.txt', 0)"));
  EXPECT_EQ(ok("R"), go("Среда('PATH=C:\\LIB;Z:\\', '')"));
  EXPECT_EQ(ok("S:C:\\LIB;Z:\\"), go("Среда('PATH')"));
  EXPECT_EQ(ok("S:C:\\LIB\\X.TXT"), go("Считать('x.txt', 0)"));
  EXPECT_EQ(fails(18310), go("Среда()"));
}

// --- Каталог -------------------------------------------------------------------------------

TEST_F(System, DirectoriesStayInsideTheDrives) {
  mkdir("sub/deep");
  put("sub/f.txt", "f");
  EXPECT_EQ(ok("S:C:\\"), go("Каталог()"));
  EXPECT_EQ(ok("I:1"), go("Каталог('sub')"));
  EXPECT_EQ(ok("S:C:\\SUB"), go("Каталог()"));
  EXPECT_EQ(ok("I:1"), go("Каталог('deep')"));
  EXPECT_EQ(ok("S:C:\\SUB\\DEEP"), go("Каталог()"));
  EXPECT_EQ(ok("I:0"), go("Каталог('nosuch')"));
  EXPECT_EQ(ok("S:C:\\SUB\\DEEP"), go("Каталог()"));
  // ".." stops at the drive root; a Linux path names a directory of the drive.
  EXPECT_EQ(ok("I:1"), go("Каталог('..\\..\\..\\..')"));
  EXPECT_EQ(ok("S:C:\\"), go("Каталог()"));
  EXPECT_EQ(ok("I:0"), go("Каталог('/etc')"));
  // The surplus ".." stop at the root, so this asks for C:\tmp. The scratch drive has no such
  // directory, although the host does.
  EXPECT_EQ(ok("I:0"), go("Каталог('..\\..\\tmp')"));
  EXPECT_EQ(ok("I:0"), go("Каталог('/etc', 0)"));
  // With 1 as second argument the directory is made, and the surplus ".." are dropped here too:
  // "made" lands in the root of the drive.
  EXPECT_EQ(ok("I:1"), go("Каталог('..\\..\\made', 1)"));
  EXPECT_TRUE(std::filesystem::is_directory(path("made")));
  // A symbolic link the user made is followed; ".." goes back by the name.
  char other_tmpl[] = "/tmp/vor_out_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(other_tmpl));
  std::filesystem::create_directory_symlink(other_tmpl, path("out"));
  EXPECT_EQ(ok("I:1"), go("Каталог('out')"));
  EXPECT_EQ(ok("S:C:\\OUT"), go("Каталог()"));
  // Going back by name turns C:\OUT into C:\. Following the link's target instead would lead to
  // the host's /tmp.
  EXPECT_EQ(ok("I:1"), go("Каталог('..')"));
  EXPECT_EQ(ok("S:C:\\"), go("Каталог()"));
  // The target lies outside the drive's directory and needs its own removal: remove_all on a tree
  // deletes a link in it, not what the link points to.
  std::filesystem::remove_all(other_tmpl);
}

TEST_F(System, DirectoriesTestedMadeAndRemoved) {
  mkdir("sub");
  put("sub/f.txt", "f");
  // The rows run in order and build on each other: "new" is made by 1, found by 0, removed by the
  // first -1, and the second -1 then has nothing to remove.
  struct Case {
    const char* formula;
    const char* want;
  } cases[] = {
      {"Каталог('sub', 0)", "I:1"},     {"Каталог('sub\\f.txt', 0)", "I:0"},
      {"Каталог('C:\\', 0)", "I:1"},    {"Каталог('nosuch', 0)", "I:0"},
      {"Каталог('new', 1)", "I:1"},     {"Каталог('new', 0)", "I:1"},
      {"Каталог('new', 5)", "I:0"},     {"Каталог('new', -1)", "I:1"},
      {"Каталог('new', -1)", "I:0"},    {"Каталог('new', 0)", "I:0"},
      {"Каталог('sub', -1)", "I:0"},    // not empty
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.want), go(c.formula)) << c.formula;
}

TEST_F(System, DrivesCountedAndSelected) {
  char tmpl[] = "/tmp/vor_g_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  pf_setting_override("VOR_DRIVE_G", tmpl);
  pf_setting_override("VOR_DRIVE_Z", "/nonexistent/z");
  // Must follow the overrides, since this call sets the drives up from the settings.
  pf_drives_init();
  // The answer is the place of the last drive's letter, not the number of drives: G is the seventh
  // letter, though D:, E: and F: are not set here. Z:, whose directory does not exist, does not
  // raise it.
  EXPECT_EQ(ok("I:7"), go("Каталог('?:')"));
  EXPECT_EQ(ok("S:C:\\"), go("Каталог()"));
  EXPECT_EQ(ok("I:1"), go("Каталог('g:')"));
  EXPECT_EQ(ok("S:G:\\"), go("Каталог()"));
  // A drive that cannot be selected gives 0 and leaves the current one as it was, which the next
  // line checks.
  EXPECT_EQ(ok("I:0"), go("Каталог('q:')"));
  EXPECT_EQ(ok("S:G:\\"), go("Каталог()"));
  EXPECT_EQ(ok("I:0"), go("Каталог('С:')"));  // a Cyrillic letter names no drive
  EXPECT_EQ(ok("I:1"), go("Каталог('C:')"));
  EXPECT_EQ(ok("S:C:\\"), go("Каталог()"));
  std::filesystem::remove_all(tmpl);
}

// --- Файлы ---------------------------------------------------------------------------------

class Listing : public System {
 protected:
  void SetUp() override {
    System::SetUp();
    put("B.TXT", "12345");
    put("a.dat", "");
    put("averylongname.text", "xy");
    // Left out of the expected listings below, so a name with a leading dot must not show up. For
    // that reason it gets no time stamp either.
    put(".hidden", "h");
    mkdir("sub/inner");
    put("sub/x.y", "abc");
    // The stamping comes last because creating an entry in a directory renews that directory's
    // modification time.
    for (const char* f : {"B.TXT", "a.dat", "averylongname.text", "sub/x.y", "sub/inner", "sub"}) stamp(f);
  }
};

TEST_F(Listing, NamesOfFilesAndDirectories) {
  struct Case {
    const char* formula;
    Lines want;
  } cases[] = {
      {"Файлы('*.*')", {"B.TXT", "a.dat", "averylongname.text"}},
      {"Файлы('*.*', 0)", {"B.TXT", "a.dat", "averylongname.text"}},
      {"Файлы('*.*', 1)", {"sub"}},  // a drive root has no "." or ".."
      {"Файлы('sub\\*.*', 1)", {"sub\\..", "sub\\inner"}},
      {"Файлы('sub\\*.*', 2)", {"sub\\..", "sub\\inner", "sub\\x.y"}},
      {"Файлы('sub/*.*')", {"sub/x.y"}},
      {"Файлы('C:*.TXT')", {"C:B.TXT"}},
      {"Файлы('C:\\SUB\\X.*')", {"C:\\SUB\\x.y"}},
      {"Файлы('*.zzz')", {}},
      {"Файлы('nodir\\*.*')", {}},
  };
  // The part of the pattern before the last separator or drive colon comes back as typed, slash or
  // backslash, while the name itself keeps its case on the host: 'C:\SUB\X.*' gives C:\SUB\x.y.
  for (const auto& c : cases) EXPECT_EQ(c.want, text_of(c.formula)) << c.formula;
}

TEST_F(Listing, DetailedLinesHaveTheFixedLayout) {
  // Names are in lower case here, padded to eight characters and extensions to four with the dot.
  // A longer name is not cut to its field but pushes the rest of the line to the right.
  EXPECT_EQ((Lines{"\"b       \" \".txt\"         5 02.01.2024 10-30",
                   "\"a       \" \".dat\"         0 02.01.2024 10-30",
                   "\"averylongname\" \".text\"         2 02.01.2024 10-30"}),
            text_of("Файлы('*.*', 0, 0)"));
  // The ".." line shows the time of sub itself, which SetUp stamps; the drive root gets no stamp
  // there.
  EXPECT_EQ((Lines{"\"..      \" \".   \" <DIR>     02.01.2024 10-30",
                   "\"inner   \" \".   \" <DIR>     02.01.2024 10-30",
                   "\"x       \" \".y  \"         3 02.01.2024 10-30"}),
            text_of("Файлы('sub\\*.*', 2, 0)"));
}

TEST_F(Listing, LongNamesAreCutToTheLineLimit) {
  mkdir("d");
  std::string name(255, 'n');  // the longest a Linux name may be
  put("d/" + name, "");
  Lines short_form = text_of("Файлы('d\\*.*')");
  ASSERT_EQ(1u, short_form.size());
  EXPECT_EQ("d\\" + std::string(253, 'n'), short_form[0]);
  Lines detailed = text_of("Файлы('d\\*.*', 0, 0)");
  ASSERT_EQ(1u, detailed.size());
  // The opening quote and 254 letters fill the same 255 characters; the closing quote, extension,
  // size and date are lost.
  EXPECT_EQ("\"" + std::string(254, 'n'), detailed[0]);
  // A name with FFh (U+00A0) keeps it as a character, not an escape.
  put("d/a\u00A01.c", "");
  Lines both = text_of("Файлы('d\\a*.*')");
  ASSERT_EQ(1u, both.size());
  // The character is doubled in the line. A single FFh followed by "1" would read as a font
  // escape.
  EXPECT_EQ("d\\a\u00A0\u00A01.c", both[0]);
}

// --- Вызвать -------------------------------------------------------------------------------

class Calls : public System {
 protected:
  void SetUp() override {
    System::SetUp();
    mkdir("bin");
    // The helper writes each parameter on a line of args.out in its own current directory and
    // leaves with 7, so a test can check the parameters, the directory and the exit code.
    script("bin/helper", "printf '%s\\n' \"$@\" > args.out\nexit 7\n");
    pf_setting_override("VOR_PATH", "C:\\BIN");
  }
};

TEST_F(Calls, ParametersPassLiterallyAndTheExitCodeComesBack) {
  // Blanks separate parameters and double quotes hold one together. The apostrophe, semicolon,
  // dollar sign, star and backquotes must arrive untouched, which they would not if a shell read
  // the line.
  EXPECT_EQ(ok("I:7"), go("Вызвать('HELPER', 'one \"two three\" ' && \"it's a;b $HOME * `x`\")"));
  EXPECT_EQ("one\ntwo three\nit's\na;b\n$HOME\n*\n`x`\n", file("args.out"));
  EXPECT_EQ(ok("I:7"), go("Вызвать('helper.exe')"));
  // Without parameters printf still applies its format once, which leaves a single empty line.
  EXPECT_EQ("\n", file("args.out"));
  EXPECT_EQ(ok("I:7"), go("Вызвать('C:\\BIN\\HELPER', 'на месте')"));
  EXPECT_EQ("на\nместе\n", file("args.out"));
  // The program runs in the current directory.
  mkdir("work");
  EXPECT_EQ(ok("I:1"), go("Каталог('work')"));
  EXPECT_EQ(ok("I:7"), go("Вызвать('helper', 'здесь')"));
  EXPECT_EQ("здесь\n", file("work/args.out"));
}

TEST_F(Calls, AProgramThatCannotStartOrIsKilledGivesMinusOne) {
  EXPECT_EQ(ok("I:-1"), go("Вызвать('nosuch')"));
  put("bin/plain", "not a program");  // no execute bit
  EXPECT_EQ(ok("I:-1"), go("Вызвать('plain')"));
  script("bin/killed", "kill -9 $$\n");
  // The script kills its own shell, so there is no exit code to hand back.
  EXPECT_EQ(ok("I:-1"), go("Вызвать('killed')"));
  EXPECT_EQ(fails(18310), go("Вызвать()"));
}

TEST_F(Calls, ArgFrameWritesOnlyItsVectorSlot) {
  // Takes a copy of the whole vector table, so that a write to a wrong slot shows up as well as a
  // missing one.
  auto vectors = [] {
    std::vector<uint32_t> v;
    for (int i = 0; i < PF_IVT_SLOTS; i++) v.push_back(pf_ivt_get(static_cast<uint8_t>(i)));
    return v;
  };
  auto far = [](FrameRecord* f) {
    uint16_t seg = 0, off = 0;
    EXPECT_TRUE(mem_far_address(f, &seg, &off));
    return static_cast<uint32_t>(seg) << 16 | off;
  };
  std::vector<uint32_t> before = vectors();
  // Unset, 0, 300, a text that is no number: no slot is written.
  for (const char* setting : {"", "ARGFRAME=0", "ARGFRAME=300", "ARGFRAME=abc", "ARGFRAME=-5"}) {
    // putenv keeps the pointer it is given instead of copying. That works here because the
    // settings are string literals, which last as long as the program. The empty entry stands for
    // the variable left unset by SetUp.
    if (*setting) ::putenv(const_cast<char*>(setting));
    EXPECT_EQ(ok("I:7"), go("Вызвать('helper')")) << setting;
    EXPECT_EQ(before, vectors()) << setting;
  }
  EXPECT_EQ(ok("R"), go("Среда('ARGFRAME=5', '')"));
  EXPECT_EQ(ok("I:7"), go("Вызвать('helper')"));
  std::vector<uint32_t> want = before;
  want[5] = far(root);  // the current container
  EXPECT_EQ(want, vectors());
  // Leading blanks are skipped and the digits are read up to the first other character, so " 9x"
  // means slot 9.
  EXPECT_EQ(ok("R"), go("Среда('ARGFRAME= 9x', '')"));
  EXPECT_EQ(ok("I:7"), go("Вызвать('helper', '', 'box')"));
  // The third argument names the frame whose address is written. Slot 5 still holds root from the
  // call before, so want builds on the earlier change.
  want[9] = far(box);
  EXPECT_EQ(want, vectors());
}

// --- СвобПамять ----------------------------------------------------------------------------

TEST_F(System, FreeMemoryCountersAndDiskSpace) {
  MemStats m;
  mem_stats(&m);
  EXPECT_EQ(ok("N:" + std::to_string(m.segments)), go("СвобПамять(8)"));
  EXPECT_EQ(ok("N:160"), go("СвобПамять(-2)"));  // an empty stack counts 160
  // The pending 1 occupies one stack entry, so the function gives 159 and the sum is 160 again.
  EXPECT_EQ(ok("N:160"), go("1 + СвобПамять(-2)"));
  for (const char* bad : {"СвобПамять(-1)", "СвобПамять(9)", "СвобПамять(-3)"})
    EXPECT_EQ(fails(16212), go(bad)) << bad;
  for (const char* bad : {"СвобПамять('C')", "СвобПамять('')", "СвобПамять('CC')"})
    EXPECT_EQ(fails(16312), go(bad)) << bad;
  // A well-formed name of a drive that is not set gives -1 as a value, where a malformed text
  // raises an error.
  EXPECT_EQ(ok("N:-1"), go("СвобПамять('Q:')"));
  auto number = [&](const char* formula) {
    Outcome o = go(formula);
    EXPECT_EQ(0, o.error) << formula;
    // Drops the two-character kind prefix, such as "N:". A shorter value becomes -1, which fails
    // the comparisons below.
    return o.value.size() > 2 ? std::stod(o.value.substr(2)) : -1.0;
  };
  double free_c = number("СвобПамять('c:')");
  double total_c = number("СвобПамять('C:', 1)");
  EXPECT_GT(free_c, 0);
  EXPECT_GE(total_c, free_c);
  EXPECT_GT(number("СвобПамять('@:', 1)"), 0);  // the current drive
  for (int n = 0; n <= 8; n++) EXPECT_GE(number(("СвобПамять(" + std::to_string(n) + ")").c_str()), 0) << n;
}

// --- Конец -----------------------------------------------------------------------------------

using SystemDeathTest = System;

const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// A file that cannot be opened reads as empty, so the answer is false for a missing file too.
bool file_holds(const std::string& host, const std::string& what) {
  std::ifstream in(host, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find(what) != std::string::npos;
}

// EXPECT_EXIT runs its statement in a child process, so the files on the drive are what the parent
// can examine afterwards. In the first child, code 99 means that the preparation failed or the
// record reached the disk too early, and 98 that Конец returned.
TEST_F(SystemDeathTest, EndClosesTheAreasAndLeavesWithItsCode) {
  const std::string marker = "MARKER-OF-KONETS";
  EXPECT_EXIT(
      {
        db_engine_reset();
        db_engine_init();
        ErrorCode e = err_catch([&] {
          db_blk_pool_create(3, 10);
          db_area_set_max(20);
          db_area_create_file(1, u8("T.DAT"), u8(""));
          uint8_t* data = nullptr;
          int rounded = 0;
          RecordRef r = db_rec_alloc(1, static_cast<int>(marker.size()), false, &data, &rounded);
          std::memcpy(data, marker.data(), marker.size());
          // Marks the block as changed; the data was written straight into the pool's memory
          // through the pointer from db_rec_alloc.
          db_blk_mark_dirty(r);
        });
        // The record waits in the block pool until the areas are closed.
        if (e != 0 || file_holds(path("T.DAT"), marker)) std::_Exit(99);
        go("Конец(3)");
        std::_Exit(98);
      },
      ::testing::ExitedWithCode(3), "");
  // The child saw the file without the marker just before Конец, so the record can have been
  // written only on the way out.
  EXPECT_TRUE(file_holds(path("T.DAT"), marker));
  // The line output stream left open is flushed on the way out.
  EXPECT_EXIT(
      {
        go("Записать('lines')");
        go("Записать(Текст('строка в потоке'))");
        go("Конец(4)");
      },
      ::testing::ExitedWithCode(4), "");
  EXPECT_EQ(cp("строка в потоке\r\n"), file("lines.VRL"));
  EXPECT_EXIT(go("Конец()"), ::testing::ExitedWithCode(0), "");
  // An exit status keeps the low eight bits, so -1 arrives as 255.
  EXPECT_EXIT(go("Конец(-1)"), ::testing::ExitedWithCode(255), "");
  // A wrong argument type is an ordinary error and the process goes on, so no child is needed.
  EXPECT_EQ(fails(18211), go("Конец('x')"));
}

}  // namespace
