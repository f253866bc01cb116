// Starting programs: the parameter split, the search order and exit codes.
#include <sys/stat.h>

#include "file_fixture.h"
#include "platform/pf_cp866.h"
#include "platform/pf_proc.h"

namespace {

using V = std::vector<std::string>;

TEST(ProcParams, SplitOnBlanksAndTabsWithQuotesGrouping) {
  // Quotes group and are dropped, even in mid-word, and an empty pair still makes an argument. A
  // backslash is an ordinary character, so the quote after "MY DIR\" closes the group. An unclosed
  // quote runs to the end.
  struct { const char* text; V args; } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" e", {"", "e"}},
      {"C:\\DIR\\ \"C:\\MY DIR\\\"", {"C:\\DIR\\", "C:\\MY DIR\\"}},
      {"\"open", {"open"}},
  };
  for (auto& c : cases)
    EXPECT_EQ(c.args, pf_split_params(reinterpret_cast<const uint8_t*>(c.text))) << c.text;
  EXPECT_EQ((V{cpc("Отчет"_cp), "1"}), pf_split_params("Отчет 1"_cp));
}

class Programs : public TempDrive {
 protected:
  void script(const std::string& rel, const std::string& body) {
    put(rel, "#!/bin/sh\n" + body + "\n");
    // Without the execute bit pf_find_program would not take the file, as the "plain" case below
    // shows.
    chmod(host(rel).c_str(), 0755);
  }
};

// At namespace scope because the hook lambdas capture nothing.
int suspended, resumed;

TEST_F(Programs, FoundAlongTheDosPathAndRun) {
  script("tools/mytool", "exit 3");
  // Prints a bar after each argument, so that the boundaries show; out.txt is relative and lands
  // in the child's current directory.
  script("tools/args", "printf '%s|' \"$@\" > out.txt; exit 0");
  std::filesystem::create_directory(host("work"));
  // The first entry does not exist, so the search has to go on past it.
  pf_setting_override("VOR_PATH", "C:\\NOPE;C:\\TOOLS");
  EXPECT_EQ(host("tools/mytool"), pf_find_program("MYTOOL.EXE"));
  EXPECT_EQ(host("tools/mytool"), pf_find_program("c:\\tools\\MyTool"));
  EXPECT_EQ("", pf_find_program("C:\\WORK\\MYTOOL"));  // a directory given is the only one
  suspended = resumed = 0;
  pf_set_terminal_hooks([] { suspended++; }, [] { resumed++; });
  EXPECT_EQ(3, pf_run_program("mytool", nullptr));
  EXPECT_EQ(1, suspended);
  EXPECT_EQ(1, resumed);
  // The child starts in the current directory; its arguments come split, in UTF-8.
  ASSERT_TRUE(pf_change_dir("work"));
  EXPECT_EQ(0, pf_run_program("ARGS.COM", "a \"b c\" Отчет"_cp));
  EXPECT_EQ("a|b c|Отчет|", get("work/out.txt"));
  pf_set_terminal_hooks(nullptr, nullptr);
}

TEST_F(Programs, LinuxPathLastAndMissingProgramsGiveMinusOne) {
  pf_setting_override("VOR_PATH", "C:\\");
  // VOR_PATH names only the drive's root, which has no such program, so true and false come from
  // the Linux path.
  EXPECT_EQ(0, pf_run_program("TRUE.EXE", nullptr));
  EXPECT_EQ(1, pf_run_program("false", nullptr));
  // -1 cannot be mistaken for an exit status, which lies between 0 and 255.
  EXPECT_EQ(-1, pf_run_program("no-such-program-here", nullptr));
  put("plain", "not a program");  // not executable: not found
  EXPECT_EQ("", pf_find_program("plain"));
}

}  // namespace
