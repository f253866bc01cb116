// The Linux calls under the file layer, and the double that makes the n-th call of a kind fail.
// pf_file, pf_stream and pf_lpt call through pf_host only, so tests reach every error path.
#include "platform/pf_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int host_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int host_fcntl_lock(int fd, int cmd, struct flock* fl) { return ::fcntl(fd, cmd, fl); }
int host_mkstemps(char* tmpl, int suffix_len) { return ::mkostemps(tmpl, suffix_len, O_CLOEXEC); }
int host_rename_noreplace(const char* from, const char* to) {
  int r = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0 || (errno != EINVAL && errno != ENOSYS)) return r;
  // File systems without RENAME_NOREPLACE: a link cannot replace a target, so link, then drop
  // the old name. Directories cannot be linked; they get a test before the plain rename.
  struct stat st;
  if (::lstat(from, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from, to) != 0) return -1;
    return ::unlink(from);
  }
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

}  // namespace

const PfHostOps pf_host_linux = {
    host_open,        ::read,     ::write,  ::lseek,   ::close,    ::ftruncate, ::fsync,
    host_fcntl_lock,  ::dup,      ::stat,   ::fstat,   ::unlink,   ::rename,    ::mkdir,
    ::rmdir,          ::opendir,  ::readdir, ::closedir, ::statvfs, host_mkstemps,
    host_rename_noreplace, ::access, ::lstat, ::fchmod,
};

const PfHostOps* pf_host = &pf_host_linux;

// ---- the fault double ------------------------------------------------------------------------

namespace {

struct FaultState {
  char kind;
  int nth;
  int err;
  bool every_after;
  int count;
};
FaultState fault;
PfHostOps fault_ops;

// True when this call of the kind is the one (or one after it) that must fail.
bool fault_hits(char kind) {
  if (fault.kind != kind) return false;
  fault.count++;
  if (fault.count == fault.nth || (fault.every_after && fault.count > fault.nth)) {
    errno = fault.err;
    return true;
  }
  return false;
}

int fault_open(const char* path, int flags, mode_t mode) {
  return fault_hits('o') ? -1 : pf_host_linux.open(path, flags, mode);
}
ssize_t fault_read(int fd, void* buf, size_t n) {
  return fault_hits('r') ? -1 : pf_host_linux.read(fd, buf, n);
}
ssize_t fault_write(int fd, const void* buf, size_t n) {
  return fault_hits('w') ? -1 : pf_host_linux.write(fd, buf, n);
}
int fault_fsync(int fd) { return fault_hits('s') ? -1 : pf_host_linux.fsync(fd); }
int fault_lock(int fd, int cmd, struct flock* fl) {
  return fault_hits('l') ? -1 : pf_host_linux.fcntl_lock(fd, cmd, fl);
}
int fault_mkstemps(char* tmpl, int suffix_len) {
  return fault_hits('o') ? -1 : pf_host_linux.mkstemps(tmpl, suffix_len);
}
int fault_rename(const char* from, const char* to) {
  return fault_hits('n') ? -1 : pf_host_linux.rename(from, to);
}
int fault_rename_noreplace(const char* from, const char* to) {
  return fault_hits('n') ? -1 : pf_host_linux.rename_noreplace(from, to);
}
int fault_close(int fd) {
  if (!fault_hits('c')) return pf_host_linux.close(fd);
  int err = errno;
  pf_host_linux.close(fd);
  errno = err;
  return -1;
}

}  // namespace

void pf_host_fault_install(char kind, int nth, int err, bool every_after) {
  fault = FaultState{kind, nth, err, every_after, 0};
  fault_ops = pf_host_linux;
  fault_ops.open = fault_open;
  fault_ops.read = fault_read;
  fault_ops.write = fault_write;
  fault_ops.fsync = fault_fsync;
  fault_ops.fcntl_lock = fault_lock;
  fault_ops.mkstemps = fault_mkstemps;
  fault_ops.rename = fault_rename;
  fault_ops.rename_noreplace = fault_rename_noreplace;
  fault_ops.close = fault_close;
  pf_host = &fault_ops;
}

void pf_host_fault_clear() {
  fault = FaultState{0, 0, 0, false, 0};
  pf_host = &pf_host_linux;
}
