// The Linux calls under the file layer, as one table of function pointers, so that tests can
// swap in a layer that fails on the n-th call (I/O errors, full disks) without touching the
// code under test. Everything in platform/ that touches files calls through pf_host.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <dirent.h>
#include <sys/statvfs.h>

struct PfHostOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t off, int whence);
  int (*close)(int fd);
  int (*ftruncate)(int fd, off_t size);
  int (*fsync)(int fd);
  int (*fcntl_lock)(int fd, int cmd, struct flock* fl);  // F_OFD_SETLK / F_OFD_GETLK
  int (*dup)(int fd);
  int (*stat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  // Directory listing, space, temporary names and the rename that refuses an existing target.
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* d);
  int (*closedir)(DIR* d);
  int (*statvfs)(const char* path, struct statvfs* st);
  int (*mkstemps)(char* tmpl, int suffix_len);  // opens O_RDWR, mode 0600
  int (*rename_noreplace)(const char* from, const char* to);  // EEXIST when the target exists
  int (*access)(const char* path, int mode);
  // The file replacement: a symbolic link is written through, a temporary keeps the old mode.
  int (*lstat)(const char* path, struct stat* st);
  int (*fchmod)(int fd, mode_t mode);
};

// The real Linux calls.
extern const PfHostOps pf_host_linux;
// The table in use; tests point it at a double and back.
extern const PfHostOps* pf_host;

// A test double: the real calls, except that the n-th call of the chosen kind (counted from
// its installation, 1-based) fails with the given errno. Kinds: 'r' read, 'w' write, 'o' open
// (mkstemps counts as an open), 's' fsync, 'l' lock, 'n' rename (either kind), 'c' close (the
// descriptor is closed all the same, as Linux does when close reports an error); with
// every_after, every later call of that kind fails too. Installing it again resets the count;
// pf_host_fault_clear puts the real table back.
void pf_host_fault_install(char kind, int nth, int err, bool every_after = false);
void pf_host_fault_clear();
