// Replacing a file: a fault at every step, or a writer that throws, leaves the old file as it
// was and no temporary beside it; the old file's mode and spelling pass to the new one; a link
// stays a link; what DOS could not create over is refused.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "file_fixture.h"
#include "platform/pf_lpt.h"

namespace {

struct Thrown {};

class Replace : public TempDrive {
 protected:
  void TearDown() override {
    pf_lpt_close_all();
    TempDrive::TearDown();
  }
  // Writes the pieces one pf_write each, as a writer of a file format does.
  static bool write_pieces(int h) {
    for (const char* piece : {"one ", "two ", "three"})
      if (pf_write(h, piece, 4) != 4) return false;
    return true;
  }
  std::vector<std::string> entries(const std::string& rel = "") const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(host(rel))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t mode_of(const std::string& rel) const {
    struct stat st;
    return ::stat(host(rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(Replace, FaultAtEachStepKeepsTheOldFileAndLeavesNoTemporary) {
  put("DATA.VRL", "old contents");
  struct {
    char kind;  // of host call: 'o' open, 'w' write, 's' fsync, 'c' close, 'n' rename
    int nth;
    int err;
    PfReplaceResult want;
  } faults[] = {
      {'o', 1, EACCES, PF_REPLACE_REFUSED}, {'o', 1, ENOSPC, PF_REPLACE_REFUSED},
      {'w', 1, ENOSPC, PF_REPLACE_WRITE},   {'w', 2, ENOSPC, PF_REPLACE_WRITE},
      {'w', 3, EIO, PF_REPLACE_WRITE},      {'s', 1, EIO, PF_REPLACE_COMMIT},
      {'c', 1, EIO, PF_REPLACE_COMMIT},     {'n', 1, EXDEV, PF_REPLACE_RENAME},
  };
  int fds = open_fds();
  for (auto& f : faults) {
    pf_host_fault_install(f.kind, f.nth, f.err);
    PfReplaceResult r = pf_replace_file("data.vrl", write_pieces);
    pf_host_fault_clear();
    EXPECT_EQ(f.want, r) << f.kind << f.nth;
    EXPECT_NE(PF_E_NONE, pf_last_error()) << f.kind << f.nth;
    EXPECT_EQ("old contents", get("DATA.VRL")) << f.kind << f.nth;
    EXPECT_EQ((std::vector<std::string>{"DATA.VRL"}), entries()) << f.kind << f.nth;
    EXPECT_EQ(fds, open_fds()) << f.kind << f.nth;
  }
  // Without a fault the new contents take the old file's name as it is spelled on disk.
  EXPECT_EQ(PF_REPLACED, pf_replace_file("data.vrl", write_pieces));
  EXPECT_EQ("one two thre", get("DATA.VRL"));
  EXPECT_EQ((std::vector<std::string>{"DATA.VRL"}), entries());
  EXPECT_EQ(fds, open_fds());
}

// An error raised inside the writer, or by the critical-error hook under a write, passes on;
// the temporary goes on the way.
TEST_F(Replace, ExceptionThroughTheWriterLeavesTheOldFile) {
  put("app.vrl", "old");
  int fds = open_fds();
  auto throwing_writer = [](int h) -> bool {
    pf_write(h, "part", 4);
    throw Thrown{};
  };
  EXPECT_THROW(pf_replace_file("APP.VRL", throwing_writer), Thrown);
  pf_set_critical_hook([](const PfCritical&) -> PfCritAnswer { throw Thrown{}; });
  pf_host_fault_install('w', 2, EIO);
  EXPECT_THROW(pf_replace_file("APP.VRL", write_pieces), Thrown);
  pf_host_fault_clear();
  pf_set_critical_hook(nullptr);
  EXPECT_EQ("old", get("app.vrl"));
  EXPECT_EQ((std::vector<std::string>{"app.vrl"}), entries());
  EXPECT_EQ(fds, open_fds());
}

// The old mode passes whole, whatever the umask takes from new files.
TEST_F(Replace, OldModeKeptWholeNewFileUnderTheUmask) {
  mode_t saved = ::umask(022);
  for (mode_t m : {0666u, 0640u, 0600u}) {
    put("m.dat", "x");
    ::chmod(host("m.dat").c_str(), m);
    EXPECT_EQ(PF_REPLACED, pf_replace_file("M.DAT", write_pieces));
    EXPECT_EQ(m, mode_of("m.dat"));
  }
  EXPECT_EQ(PF_REPLACED, pf_replace_file("NEW.DAT", write_pieces));
  EXPECT_EQ(0644u, mode_of("NEW.DAT"));
  ::umask(saved);
}

// A file reached through a symbolic link is written through it; a close that fails there is
// reported, not taken for success.
TEST_F(Replace, LinkStaysALink) {
  put("real/app.vrl", "old");
  std::filesystem::create_symlink("real/app.vrl", host("app.vrl"));
  EXPECT_EQ(PF_REPLACED, pf_replace_file("APP.VRL", write_pieces));
  EXPECT_TRUE(std::filesystem::is_symlink(host("app.vrl")));
  EXPECT_EQ("one two thre", get("real/app.vrl"));
  EXPECT_EQ((std::vector<std::string>{"app.vrl"}), entries("real"));
  pf_host_fault_install('c', 1, EIO);
  EXPECT_EQ(PF_REPLACE_COMMIT, pf_replace_file("APP.VRL", write_pieces));
  pf_host_fault_clear();
  EXPECT_TRUE(std::filesystem::is_symlink(host("app.vrl")));
}

TEST_F(Replace, WhatDosCouldNotCreateOverIsRefused) {
  put("ro.dat", "kept");
  ::chmod(host("ro.dat").c_str(), 0444);
  std::filesystem::create_directory(host("sub.dat"));
  struct {
    const char* name;
    int dos_error;
  } cases[] = {
      {"RO.DAT", PF_E_ACCESS}, {"SUB.DAT", PF_E_ACCESS}, {"C:\\", PF_E_ACCESS},
      {"NODIR\\X.DAT", PF_E_PATH_NOT_FOUND}, {"Q:\\X.DAT", PF_E_PATH_NOT_FOUND},
  };
  for (auto& c : cases) {
    bool called = false;
    EXPECT_EQ(PF_REPLACE_REFUSED, pf_replace_file(c.name, [&](int) { return called = true; })) << c.name;
    EXPECT_EQ(c.dos_error, pf_last_error()) << c.name;
    EXPECT_FALSE(called) << c.name;
  }
  EXPECT_EQ("kept", get("ro.dat"));
  EXPECT_EQ((std::vector<std::string>{"ro.dat", "sub.dat"}), entries());
}

// Printers and NUL take the bytes as they come: there is no old file to keep.
TEST_F(Replace, DevicesAreWrittenInPlace) {
  pf_setting_override("VOR_LPT1", host("port1").c_str());
  put("port1", "before ");
  EXPECT_EQ(PF_REPLACED, pf_replace_file("LPT1", write_pieces));
  EXPECT_EQ(PF_REPLACED, pf_replace_file("NUL", write_pieces));
  pf_lpt_close_all();
  EXPECT_EQ("before one two thre", get("port1"));
  EXPECT_EQ((std::vector<std::string>{"port1"}), entries());
}

}  // namespace
