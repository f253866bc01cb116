// Handles: open modes, sharing modes and region locks between handles and between processes,
// rename, delete, temporary files and directory search.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "file_fixture.h"

namespace {

using Handles = TempDrive;

TEST_F(Handles, OpenModesAndErrors) {
  put("f.dat", "0123456789");
  int r = pf_open("F.DAT", PF_O_READ);
  ASSERT_GE(r, 0);
  char buf[16] = {};
  EXPECT_EQ(4, pf_read(r, buf, 4));
  EXPECT_EQ(std::string("0123"), std::string(buf, 4));
  EXPECT_EQ(-1, pf_write(r, "x", 1));
  EXPECT_EQ(PF_E_ACCESS, pf_last_error());
  EXPECT_EQ(10, pf_file_length(r));
  // Two back from the end of 10 bytes is 8, so the next read gets 2 bytes of the 16 asked for, and
  // the one after gets 0: the end of the file is no error.
  EXPECT_EQ(8, pf_seek(r, -2, SEEK_END));
  EXPECT_EQ(2, pf_read(r, buf, 16));
  EXPECT_EQ(0, pf_read(r, buf, 16));
  EXPECT_EQ(0, pf_close(r));
  EXPECT_EQ(-1, pf_close(r));
  EXPECT_EQ(PF_E_BAD_HANDLE, pf_last_error());

  int w = pf_open("f.dat", PF_O_WRITE);
  ASSERT_GE(w, 0);
  EXPECT_EQ(-1, pf_read(w, buf, 1));
  EXPECT_EQ(PF_E_ACCESS, pf_last_error());
  EXPECT_EQ(2, pf_write(w, "ab", 2));
  // Writing "ab" over the start gives "ab23456789"; the cut to 5 bytes leaves "ab234".
  EXPECT_EQ(0, pf_set_size(w, 5));
  EXPECT_EQ(0, pf_commit(w));
  pf_close(w);
  EXPECT_EQ("ab234", get("f.dat"));

  EXPECT_EQ(-1, pf_open("none.dat", PF_O_READ));
  EXPECT_EQ(PF_E_NOT_FOUND, pf_last_error());
  EXPECT_EQ(-1, pf_open("nodir\\none.dat", PF_O_READ));
  EXPECT_EQ(PF_E_PATH_NOT_FOUND, pf_last_error());
  EXPECT_EQ(-1, pf_open("f.dat", 7));
  EXPECT_EQ(PF_E_BAD_ACCESS_CODE, pf_last_error());
  // The name is matched without regard to case, so F.dat collides with f.dat.
  EXPECT_EQ(-1, pf_create_new("F.dat"));
  EXPECT_EQ(PF_E_FILE_EXISTS, pf_last_error());
  std::filesystem::create_directory(host("dir"));
  EXPECT_EQ(-1, pf_open("dir", PF_O_READ));
  EXPECT_EQ(PF_E_ACCESS, pf_last_error());
}

// One row of the table: first is opened and held while second is tried. Both values join an access
// mode with a sharing mode.
struct ShareCase {
  int first, second;
  bool second_opens;
};

// The check works both ways: each handle's access must be allowed by the other's sharing mode. A
// reader that denies writing keeps out a later writer, and is itself refused when a writer already
// has the file open. Denying reads does not stop a second handle that only writes.
TEST_F(Handles, SharingModesBetweenTwoHandles) {
  put("s.dat", "x");
  const ShareCase cases[] = {
      {PF_O_RDWR | PF_SHARE_DENY_ALL, PF_O_READ | PF_SHARE_DENY_NONE, false},
      {PF_O_READ | PF_SHARE_DENY_NONE, PF_O_RDWR | PF_SHARE_DENY_ALL, false},
      {PF_O_RDWR | PF_SHARE_DENY_NONE, PF_O_RDWR | PF_SHARE_DENY_NONE, true},
      {PF_O_READ | PF_SHARE_DENY_WRITE, PF_O_READ | PF_SHARE_DENY_NONE, true},
      {PF_O_READ | PF_SHARE_DENY_WRITE, PF_O_READ | PF_SHARE_DENY_WRITE, true},
      {PF_O_READ | PF_SHARE_DENY_WRITE, PF_O_WRITE | PF_SHARE_DENY_NONE, false},
      {PF_O_WRITE | PF_SHARE_DENY_NONE, PF_O_READ | PF_SHARE_DENY_WRITE, false},
      {PF_O_WRITE | PF_SHARE_DENY_READ, PF_O_READ | PF_SHARE_DENY_NONE, false},
      {PF_O_WRITE | PF_SHARE_DENY_READ, PF_O_WRITE | PF_SHARE_DENY_NONE, true},
      {PF_O_READ | PF_SHARE_COMPAT, PF_O_RDWR | PF_SHARE_COMPAT, true},
      {PF_O_RDWR | PF_SHARE_DENY_ALL, PF_O_READ | PF_SHARE_COMPAT, false},
  };
  for (const auto& c : cases) {
    int a = pf_open("s.dat", c.first);
    ASSERT_GE(a, 0);
    int b = pf_open("s.dat", c.second);
    EXPECT_EQ(c.second_opens, b >= 0) << std::hex << c.first << " " << c.second;
    if (b >= 0) pf_close(b);
    else EXPECT_EQ(PF_E_SHARING, pf_last_error());
    // Both handles are closed before the next row, or a leftover sharing mode would decide its
    // result.
    pf_close(a);
  }
  // Once the first handle is closed the file is free again.
  int a = pf_open("s.dat", PF_O_RDWR | PF_SHARE_DENY_ALL);
  ASSERT_GE(a, 0);
  pf_close(a);
  a = pf_open("s.dat", PF_O_RDWR | PF_SHARE_DENY_ALL);
  EXPECT_GE(a, 0);
  pf_close(a);
}

TEST_F(Handles, CreateOverAFileHeldDenyAllKeepsItsData) {
  put("held.dat", "keep");
  int a = pf_open("held.dat", PF_O_RDWR | PF_SHARE_DENY_ALL);
  ASSERT_GE(a, 0);
  // The sharing check has to come before the file is emptied; in the other order the call would
  // fail and the data would be lost all the same.
  EXPECT_EQ(-1, pf_create("held.dat"));
  EXPECT_EQ(PF_E_SHARING, pf_last_error());
  EXPECT_EQ("keep", get("held.dat"));
  pf_close(a);
}

// Runs body in a child process; its exit code comes back (body returns it).
template <class F>
int in_child(F body) {
  pid_t pid = fork();
  // _exit skips the exit handlers and does not flush the stdio buffers copied from the parent,
  // which would otherwise print their contents twice.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status carries 8 bits, so body must return 0 to 255. 99 stands for a child that did
  // not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(Handles, SharingAndLocksConflictBetweenProcesses) {
  put("area.dat", std::string(2048, 'a'));
  int a = pf_open("area.dat", PF_O_RDWR | PF_SHARE_DENY_ALL);
  ASSERT_GE(a, 0);
  // The child's error is set in its own copy of memory, so it can reach the parent only as the
  // exit code; 0 means that the open went through.
  EXPECT_EQ(PF_E_SHARING, in_child([] {
              int h = pf_open("area.dat", PF_O_READ | PF_SHARE_DENY_NONE);
              return h >= 0 ? 0 : pf_last_error();
            }));
  pf_close(a);
  // Opened again with nothing denied, so the child's open succeeds and only the region lock can
  // stand in its way.
  a = pf_open("area.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
  ASSERT_GE(a, 0);
  // The file has 2048 bytes; a lock may lie far past its end.
  ASSERT_EQ(0, pf_lock(a, 0x3FFFFFFF, 1, PF_LOCK_WRITE));
  EXPECT_EQ(PF_E_LOCK, in_child([] {
              int h = pf_open("area.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
              if (h < 0) return 50;
              if (pf_lock(h, 0x3FFFFFFF, 1, PF_LOCK_WRITE) == 0) return 0;
              // Saved before the second lock call, which may change the last error. The codes 50
              // and 51 tell a failed open and a refused neighbouring byte from the expected lock
              // error.
              int e = pf_last_error();
              // A byte beside it is free.
              return pf_lock(h, 0x40000000, 1, PF_LOCK_WRITE) == 0 ? e : 51;
            }));
  ASSERT_EQ(0, pf_lock(a, 0x3FFFFFFF, 1, PF_UNLOCK));
  EXPECT_EQ(0, in_child([] {
              int h = pf_open("area.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
              return h >= 0 && pf_lock(h, 0x3FFFFFFF, 1, PF_LOCK_WRITE) == 0 ? 0 : 1;
            }));
  pf_close(a);
}

TEST_F(Handles, RegionLocksBetweenHandlesMergeOnOne) {
  put("area.dat", "");
  int a = pf_open("area.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
  int b = pf_open("area.dat", PF_O_RDWR | PF_SHARE_DENY_NONE);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // A reader byte, then the writer range over it on the same handle: the regions merge.
  EXPECT_EQ(0, pf_lock(a, 0x40000004, 1, PF_LOCK_WRITE));
  // Covers 0x40000000 to 0x400000FE, including the byte this handle has already locked: a handle
  // does not conflict with itself.
  EXPECT_EQ(0, pf_lock(a, 0x40000000, 255, PF_LOCK_WRITE));
  EXPECT_EQ(-1, pf_lock(b, 0x40000004, 1, PF_LOCK_WRITE));
  EXPECT_EQ(PF_E_LOCK, pf_last_error());
  // 0x40000000 + 255 - 1 is the last byte of the range; even a read lock is refused under a write
  // lock.
  EXPECT_EQ(-1, pf_lock(b, 0x400000FE, 1, PF_LOCK_READ));
  // One unlock of the whole range also frees the byte that was locked separately before it.
  EXPECT_EQ(0, pf_lock(a, 0x40000000, 255, PF_UNLOCK));
  EXPECT_EQ(0, pf_lock(b, 0x40000004, 1, PF_LOCK_WRITE));
  EXPECT_EQ(0, pf_lock(b, 0x40000004, 1, PF_UNLOCK));
  // Read locks share; a write lock conflicts with them.
  EXPECT_EQ(0, pf_lock(a, 10, 5, PF_LOCK_READ));
  // Bytes 12 to 16 overlap the other handle's 10 to 14, and both are granted.
  EXPECT_EQ(0, pf_lock(b, 12, 5, PF_LOCK_READ));
  EXPECT_EQ(-1, pf_lock(b, 10, 1, PF_LOCK_WRITE));
  // A duplicate shares the locks; they stay while either handle is open.
  int a2 = pf_dup(a);
  ASSERT_GE(a2, 0);
  EXPECT_EQ(0, pf_close(a));
  EXPECT_EQ(-1, pf_lock(b, 10, 1, PF_LOCK_WRITE));
  EXPECT_EQ(0, pf_close(a2));
  // The read lock b holds starts at 12, so byte 10 was blocked only by the lock that a and its
  // duplicate shared.
  EXPECT_EQ(0, pf_lock(b, 10, 1, PF_LOCK_WRITE));
  // Length 0 would mean "to the end of the file" to Linux; the sharing bytes are not for use.
  EXPECT_EQ(-1, pf_lock(b, 10, 0, PF_LOCK_WRITE));
  EXPECT_EQ(-1, pf_lock(b, 0x3FFFFFFE, 1, PF_UNLOCK));
  pf_close(b);
}

TEST_F(Handles, RenameRefusesAnExistingTarget) {
  put("a.txt", "A");
  put("B.TXT", "B");
  EXPECT_EQ(-1, pf_rename("a.txt", "b.txt"));
  EXPECT_EQ(PF_E_ACCESS, pf_last_error());
  EXPECT_EQ("B", get("B.TXT"));
  EXPECT_EQ(0, pf_rename("A.TXT", "c.txt"));
  EXPECT_EQ("A", get("c.txt"));
  EXPECT_FALSE(exists("a.txt"));
  // The existing name found here is the file itself, which must not count as an occupied target.
  EXPECT_EQ(0, pf_rename("c.txt", "C.TXT"));  // a change of case only
  EXPECT_EQ("A", get("C.TXT"));
  EXPECT_FALSE(exists("c.txt"));
  EXPECT_EQ(-1, pf_rename("none.txt", "d.txt"));
  EXPECT_EQ(PF_E_NOT_FOUND, pf_last_error());
}

TEST_F(Handles, DeleteAndDirectories) {
  put("ro.txt", "r");
  std::filesystem::permissions(host("ro.txt"), std::filesystem::perms::owner_read);
  EXPECT_EQ(-1, pf_delete("RO.TXT"));  // DOS kept read-only files
  EXPECT_EQ(PF_E_ACCESS, pf_last_error());
  EXPECT_EQ(0, pf_make_dir("Work"));
  EXPECT_EQ(-1, pf_make_dir("WORK"));
  EXPECT_TRUE(std::filesystem::is_directory(host("Work")));
  ASSERT_TRUE(pf_change_dir("work"));
  EXPECT_EQ(-1, pf_remove_dir("\\work"));
  EXPECT_EQ(PF_E_CURRENT_DIR, pf_last_error());
  // A directory cannot be removed while it is the current one, so the test steps back to the root
  // first.
  ASSERT_TRUE(pf_change_dir("\\"));
  EXPECT_EQ(0, pf_remove_dir("WORK"));
  EXPECT_FALSE(exists("Work"));
  PfStat st;
  EXPECT_TRUE(pf_stat("ro.txt", &st));
  EXPECT_TRUE(st.is_regular);
  EXPECT_EQ(1, st.size);
  EXPECT_FALSE(pf_stat("gone.txt", &st));
  // Drives count from 0 for A:, so 2 is C:. Drive 16 has no directory set and gives -1.
  EXPECT_GT(pf_disk_free(2), 0);
  EXPECT_GE(pf_disk_total(2), pf_disk_free(2));
  EXPECT_EQ(-1, pf_disk_free(16));
}

TEST_F(Handles, TemporaryFileInTheCurrentDirectory) {
  std::filesystem::create_directory(host("tmp"));
  ASSERT_TRUE(pf_change_dir("TMP"));
  std::string name;
  int h = pf_temp_create(name);
  ASSERT_GE(h, 0);
  EXPECT_EQ(0, name.rfind("C:\\TMP\\VO", 0)) << name;
  // "C:\TMP\" takes 7 characters, which leaves 8 for the file name that starts with VO.
  EXPECT_EQ(15u, name.size());
  EXPECT_EQ(3, pf_write(h, "tmp", 3));
  pf_close(h);
  // The temporary outlives its handle: it can be opened again by the returned name and stays until
  // it is deleted.
  int again = pf_open(name.c_str(), PF_O_READ);
  ASSERT_GE(again, 0);
  char buf[4] = {};
  EXPECT_EQ(3, pf_read(again, buf, 4));
  pf_close(again);
  EXPECT_EQ(0, pf_delete(name.c_str()));
}

// Collects the names in the order the search gives them, with "/" after a directory. When nothing
// is found the list is empty and pf_last_error still tells why, which the callers check.
std::vector<std::string> find_all(const char* pattern, uint8_t attrs) {
  std::vector<std::string> names;
  PfFindEntry e;
  PfFind* f = pf_find_first(pattern, attrs, &e);
  if (!f) return names;
  // pf_find_first has already filled e with the first match, so it is stored before the search
  // moves on.
  do names.push_back(e.name + ((e.attrs & PF_ATTR_DIR) ? "/" : ""));
  while (pf_find_next(f, &e));
  pf_find_close(f);
  return names;
}

using V = std::vector<std::string>;

TEST_F(Handles, DirectorySearchWithWildcards) {
  put("b.txt", "12345");
  put("A.TXT", "");
  put("readme", "");
  put("averylongname.text", "");
  put(".hidden", "");
  put("sub/x.vrl", "");
  EXPECT_EQ((V{"A.TXT", "b.txt"}), find_all("*.txt", 0));
  EXPECT_EQ((V{"A.TXT", "averylongname.text", "b.txt"}), find_all("*.t??", 0));
  EXPECT_EQ((V{"averylongname.text"}), find_all("*.t?x", 0));
  EXPECT_EQ((V{"averylongname.text"}), find_all("AVERYLON.TEX", 0));
  // "*.*" also takes a name without a dot, while "*." takes only such names. The hidden file and
  // the directory stay out because attrs is 0.
  EXPECT_EQ((V{"A.TXT", "averylongname.text", "b.txt", "readme"}), find_all("*.*", 0));
  EXPECT_EQ((V{"readme"}), find_all("*.", 0));
  // The attributes add to the result: ordinary files are listed along with the hidden file and the
  // directory.
  EXPECT_EQ((V{".hidden", "A.TXT", "averylongname.text", "b.txt", "readme", "sub/"}),
            find_all("*.*", PF_ATTR_DIR | PF_ATTR_HIDDEN));
  // A subdirectory lists "." and ".." as directories; the root in the search above does not.
  EXPECT_EQ((V{"./", "../", "x.vrl"}), find_all("SUB\\*.*", PF_ATTR_DIR));
  EXPECT_EQ((V{"x.vrl"}), find_all("C:\\sub\\?.VRL", PF_ATTR_DIR));
  EXPECT_EQ((V{"sub/"}), find_all("sub", PF_ATTR_DIR));
  // An empty result has two causes: no name matched, or the directory itself is missing. Only the
  // error tells them apart.
  EXPECT_TRUE(find_all("*.zzz", 0).empty());
  EXPECT_EQ(PF_E_NO_MORE_FILES, pf_last_error());
  EXPECT_TRUE(find_all("nodir\\*.*", 0).empty());
  EXPECT_EQ(PF_E_PATH_NOT_FOUND, pf_last_error());
  PfFindEntry e;
  PfFind* f = pf_find_first("B.TXT", 0, &e);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(5, e.size);
  EXPECT_EQ(PF_ATTR_ARCHIVE, e.attrs);
  pf_find_close(f);
}

}  // namespace
