// DOS file handles on Linux descriptors: open modes and sharing modes, region locks, names in
// directories, directory search and the critical-error hook. Every layer that reads or writes
// a file by name comes here (directly or through pf_stream).
#include "platform/pf_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
#include "platform/pf_dosname.h"
#include "platform/pf_exit.h"
#include "platform/pf_host.h"
#include "platform/pf_lpt.h"

namespace {

inline constexpr int HANDLE_FIRST = 5;  // 0..4 were the standard devices of every DOS process
inline constexpr int HANDLE_MAX = 255;

enum : int { DEV_NONE = 0, DEV_PRN = 1, DEV_LPT1 = 2, DEV_LPT2 = 3, DEV_NUL = 4 };

struct PfHandle {
  bool used;
  int fd;            // -1: a printer whose file could not be opened yet
  int access;        // PF_O_READ, PF_O_WRITE, PF_O_RDWR: what DOS allows on the handle
  int device;        // DEV_*
  int drive;         // for critical errors
  std::string path;  // printers: the file appended to
};

struct PfFileCtx {
  PfHandle handles[HANDLE_MAX];
  int last_error;
  PfCriticalHook hook;
};
PfFileCtx ctx;

// Sharing bytes, below the database's gate at 3FFFFFFFh.
inline constexpr off_t SHARE_GATE = 0x3FFFFFF9;
inline constexpr off_t SHARE_DENY_WRITE = 0x3FFFFFFA;
inline constexpr off_t SHARE_DENY_READ = 0x3FFFFFFB;
inline constexpr off_t SHARE_WRITES = 0x3FFFFFFC;
inline constexpr off_t SHARE_READS = 0x3FFFFFFD;
inline constexpr off_t SHARE_BYTE = 0x3FFFFFFE;
inline constexpr off_t DB_REGION = 0x3FFFFFFF;

int set_error(int e) {
  ctx.last_error = e;
  return -1;
}

bool is_critical_errno(int e) { return e == EIO || e == EROFS || e == ENXIO || e == ENODEV || e == ENOMEDIUM; }

int dos_error_of(int e, bool writing) {
  switch (e) {
    case 0: return PF_E_NONE;
    case ENOENT: return PF_E_NOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return PF_E_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return PF_E_TOO_MANY;
    case EBADF: return PF_E_BAD_HANDLE;
    case ENOMEM: return PF_E_NO_MEMORY;
    case EXDEV: return PF_E_NOT_SAME_DEVICE;
    case EROFS: return PF_E_WRITE_PROTECT;
    case ENXIO: case ENODEV: case ENOMEDIUM: return PF_E_NOT_READY;
    case EIO: return writing ? PF_E_WRITE_FAULT : PF_E_READ_FAULT;
    case EEXIST: case ENOTEMPTY: return e == EEXIST ? PF_E_FILE_EXISTS : PF_E_ACCESS;
    case ENOSPC: case EDQUOT: case EFBIG: return PF_E_DISK_FULL;
    case EAGAIN: return PF_E_LOCK;
    default: return PF_E_ACCESS;
  }
}

// Asks the hook about a critical error; true means try again. The hook may raise: callers
// hold no resource of their own when they ask.
bool critical_retry(int err, bool writing, int drive, int device) {
  if (!ctx.hook || !is_critical_errno(err)) return false;
  PfCritical what{};
  what.is_device = device != DEV_NONE;
  what.drive = drive;
  std::memset(what.device, ' ', 8);
  what.device[8] = 0;
  if (device != DEV_NONE) {
    static const char* const names[] = {"", "PRN", "LPT1", "LPT2", "NUL"};
    std::memcpy(what.device, names[device], std::strlen(names[device]));
  }
  what.dos_error = dos_error_of(err, writing);
  return ctx.hook(what) == PF_CRIT_RETRY;
}

PfHandle* handle_of(int h) {
  if (h < HANDLE_FIRST || h >= HANDLE_FIRST + HANDLE_MAX || !ctx.handles[h - HANDLE_FIRST].used) {
    ctx.last_error = PF_E_BAD_HANDLE;
    return nullptr;
  }
  return &ctx.handles[h - HANDLE_FIRST];
}

int free_slot() {
  for (int i = 0; i < HANDLE_MAX; i++)
    if (!ctx.handles[i].used) return i;
  return -1;
}

int install(int slot, int fd, int access, int device, int drive, const std::string& path) {
  PfHandle& h = ctx.handles[slot];
  h.used = true;
  h.fd = fd;
  h.access = access;
  h.device = device;
  h.drive = drive;
  h.path = path;
  ctx.last_error = PF_E_NONE;
  return slot + HANDLE_FIRST;
}

int lock_cmd(int fd, int cmd, short type, off_t start, off_t len) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  int r = pf_host->fcntl_lock(fd, cmd, &fl);
  if (r == 0 && cmd == F_OFD_GETLK) return fl.l_type == F_UNLCK ? 0 : 1;
  return r;
}

bool lock_conflict_errno() { return errno == EAGAIN || errno == EACCES; }

// Takes the sharing locks of a new open; false on a sharing violation. A file system without
// OFD locks (ENOLCK, EINVAL) shares as DOS without SHARE did: not at all.
bool share_take(int fd, bool fd_readable, bool fd_writable, int access, int share) {
  if (!fd_readable) return true;  // read locks need a readable descriptor; nothing to mark with
  bool reads = access != PF_O_WRITE, writes = access != PF_O_READ;
  bool deny_read = share == PF_SHARE_DENY_ALL || share == PF_SHARE_DENY_READ;
  bool deny_write = share == PF_SHARE_DENY_ALL || share == PF_SHARE_DENY_WRITE;
  short byte_type = share == PF_SHARE_DENY_ALL && fd_writable ? F_WRLCK : F_RDLCK;
  if (lock_cmd(fd, F_OFD_SETLK, byte_type, SHARE_BYTE, 1) != 0) return !lock_conflict_errno();
  // The tests and the marks below must not interleave with another opener's: a gate held for
  // the moment of the open (waiting is bounded by that moment).
  bool gate = fd_writable && lock_cmd(fd, F_OFD_SETLKW, F_WRLCK, SHARE_GATE, 1) == 0;
  bool ok = true;
  struct Probe { bool wanted; off_t byte; };
  const Probe probes[] = {{reads, SHARE_DENY_READ}, {writes, SHARE_DENY_WRITE},
                          {deny_read, SHARE_READS}, {deny_write, SHARE_WRITES}};
  for (auto& pr : probes)
    if (pr.wanted && lock_cmd(fd, F_OFD_GETLK, F_WRLCK, pr.byte, 1) == 1) ok = false;
  if (ok) {
    const Probe marks[] = {{reads, SHARE_READS}, {writes, SHARE_WRITES},
                           {deny_read, SHARE_DENY_READ}, {deny_write, SHARE_DENY_WRITE}};
    for (auto& m : marks)
      if (m.wanted) lock_cmd(fd, F_OFD_SETLK, F_RDLCK, m.byte, 1);
  }
  if (gate) lock_cmd(fd, F_OFD_SETLK, F_UNLCK, SHARE_GATE, 1);
  return ok;
}

struct OpenResult {
  int fd;
  int err;
  bool readable, writable;
};

// One attempt at the Linux open. The descriptor is read-write whenever the file allows it,
// whatever DOS access was asked: Linux grants exclusive locks only on writable descriptors,
// DOS on any handle. The handle keeps the DOS access and refuses what it does not allow.
OpenResult open_attempt(const std::string& path, int access, int extra) {
  int fd = pf_host->open(path.c_str(), O_RDWR | O_CLOEXEC | extra, 0666);
  if (fd >= 0) return {fd, 0, true, true};
  int e = errno;
  if (access != PF_O_RDWR && (e == EACCES || e == EPERM || e == EROFS || e == ETXTBSY)) {
    fd = pf_host->open(path.c_str(), (access == PF_O_READ ? O_RDONLY : O_WRONLY) | O_CLOEXEC | extra, 0666);
    if (fd >= 0) return {fd, 0, access == PF_O_READ, access == PF_O_WRITE};
    e = errno;
  }
  return {-1, e, false, false};
}

bool valid_mode(int mode) {
  int access = mode & 7, share = mode & 0x70;
  return access <= PF_O_RDWR && share <= PF_SHARE_DENY_NONE && (mode & ~0xF7) == 0;
}

int open_device(int device, int access) {
  int slot = free_slot();
  if (slot < 0) return set_error(PF_E_TOO_MANY);
  if (device == DEV_NUL) {
    int fd = pf_host->open("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return set_error(dos_error_of(errno, false));
    return install(slot, fd, access, device, -1, "/dev/null");
  }
  // A printer handle opens as DOS's did, always; a port that is not ready shows at the write.
  std::string path = pf_printer_path(device);
  int fd = path.empty() ? -1 : pf_host->open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  return install(slot, fd, access, device, -1, path);
}

// Opens (or creates) a file by DOS name. create: 0 open, 1 create or truncate, 2 create new.
int open_file(const char* dos_name, int mode, int create) {
  if (!valid_mode(mode)) return set_error(PF_E_BAD_ACCESS_CODE);
  int access = mode & 7, share = mode & 0x70;
  if (int dev = pf_device_of_name(dos_name)) return open_device(dev, access);
  for (;;) {
    PfResolved r;
    if (!pf_resolve(dos_name, create ? PF_CREATE : PF_EXISTING, r)) return set_error(r.error);
    std::string path = pf_host_join(r.drive, r.comps);
    if (r.found) {
      if (create == 2) return set_error(PF_E_FILE_EXISTS);
      struct stat st;
      if (pf_host->stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return set_error(PF_E_ACCESS);
    }
    int slot = free_slot();
    if (slot < 0) return set_error(PF_E_TOO_MANY);
    int extra = create == 1 ? O_CREAT : create == 2 ? O_CREAT | O_EXCL : 0;
    OpenResult o = open_attempt(path, access, extra);
    if (o.fd < 0) {
      if (critical_retry(o.err, create != 0, r.drive, DEV_NONE)) continue;
      return set_error(dos_error_of(o.err, create != 0));
    }
    if (!share_take(o.fd, o.readable, o.writable, access, share)) {
      pf_host->close(o.fd);
      return set_error(PF_E_SHARING);
    }
    // Truncation waits for the sharing test: a file another holds deny-all keeps its data.
    if (create == 1 && pf_host->ftruncate(o.fd, 0) != 0) {
      int e = errno;
      pf_host->close(o.fd);
      if (critical_retry(e, true, r.drive, DEV_NONE)) continue;
      return set_error(dos_error_of(e, true));
    }
    return install(slot, o.fd, access, DEV_NONE, r.drive, "");
  }
}

// A printer's file for the next write; the port is not ready while it cannot be opened.
bool printer_fd(PfHandle* h) {
  if (h->fd >= 0) return true;
  if (h->path.empty()) {
    errno = ENXIO;
    return false;
  }
  h->fd = pf_host->open(h->path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (h->fd < 0) errno = ENXIO;
  return h->fd >= 0;
}

std::string last_component_utf8(const char* dos_name) {
  std::string n = dos_name;
  size_t cut = n.find_last_of("\\/:");
  if (cut != std::string::npos) n = n.substr(cut + 1);
  return cp866_to_utf8(reinterpret_cast<const uint8_t*>(n.c_str()));
}

void fill_time(time_t t, int* y, int* mo, int* d, int* h, int* mi, int* s) {
  struct tm tm{};
  localtime_r(&t, &tm);
  *y = tm.tm_year + 1900;
  *mo = tm.tm_mon + 1;
  *d = tm.tm_mday;
  *h = tm.tm_hour;
  *mi = tm.tm_min;
  *s = tm.tm_sec;
}

}  // namespace

int pf_last_error() { return ctx.last_error; }

const char* pf_error_text(int dos_error) {
  switch (dos_error) {
    case PF_E_NOT_FOUND: return "file not found";
    case PF_E_PATH_NOT_FOUND: return "directory not found";
    case PF_E_TOO_MANY: return "too many open files";
    case PF_E_ACCESS: return "access denied";
    case PF_E_BAD_DRIVE: return "no such drive";
    case PF_E_WRITE_PROTECT: return "disk write-protected";
    case PF_E_NOT_READY: return "device not ready";
    case PF_E_WRITE_FAULT: return "write error";
    case PF_E_READ_FAULT: return "read error";
    case PF_E_SHARING: case PF_E_LOCK: return "file in use by another program";
    case PF_E_FILE_EXISTS: return "file exists";
    case PF_E_DISK_FULL: return "disk full";
    default: break;
  }
  static char other[32];
  std::snprintf(other, sizeof other, "DOS error %d", dos_error);
  return other;
}
void pf_set_critical_hook(PfCriticalHook hook) { ctx.hook = hook; }

int pf_open(const char* dos_name, int mode) { return open_file(dos_name, mode, 0); }
int pf_create(const char* dos_name) { return open_file(dos_name, PF_O_RDWR, 1); }
int pf_create_new(const char* dos_name) { return open_file(dos_name, PF_O_RDWR, 2); }

long pf_read(int hn, void* buf, long n) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  if (h->access == PF_O_WRITE) return set_error(PF_E_ACCESS);
  ctx.last_error = PF_E_NONE;
  if (n <= 0 || h->device == DEV_PRN || h->device == DEV_LPT1 || h->device == DEV_LPT2) return 0;
  long total = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (total < n) {
    ssize_t r = pf_host->read(h->fd, p + total, static_cast<size_t>(n - total));
    if (r > 0) {
      total += r;
      continue;
    }
    if (r == 0) break;
    int e = errno;
    if (e == EINTR) continue;
    if (critical_retry(e, false, h->drive, h->device)) continue;
    return set_error(dos_error_of(e, false));
  }
  return total;
}

long pf_write(int hn, const void* buf, long n) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  if (h->access == PF_O_READ) return set_error(PF_E_ACCESS);
  ctx.last_error = PF_E_NONE;
  long total = 0;
  const auto* p = static_cast<const uint8_t*>(buf);
  bool printer = h->device >= DEV_PRN && h->device <= DEV_LPT2;
  while (total < n) {
    ssize_t r;
    if (printer && !printer_fd(h)) {
      r = -1;
    } else {
      r = pf_host->write(h->fd, p + total, static_cast<size_t>(n - total));
    }
    if (r > 0) {
      total += r;
      continue;
    }
    int e = r == 0 ? ENOSPC : errno;
    if (e == EINTR) continue;
    if (!printer && (e == ENOSPC || e == EDQUOT || e == EFBIG)) {
      // DOS reported a full disk by a short count, not as an error.
      ctx.last_error = PF_E_DISK_FULL;
      return total;
    }
    // Every failure of a printer was a critical error of the device.
    if (printer && !is_critical_errno(e)) e = EIO;
    if (printer && h->fd >= 0) {
      pf_host->close(h->fd);
      h->fd = -1;
    }
    if (critical_retry(e, true, h->drive, h->device)) continue;
    return set_error(dos_error_of(e, true));
  }
  return total;
}

long pf_seek(int hn, long offset, int whence) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  if (h->device != DEV_NONE) return 0;
  off_t r = pf_host->lseek(h->fd, offset, whence);
  if (r < 0) return set_error(errno == EINVAL ? PF_E_BAD_FUNCTION : dos_error_of(errno, false));
  ctx.last_error = PF_E_NONE;
  return static_cast<long>(r);
}

long pf_file_length(int hn) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  if (h->device != DEV_NONE) return 0;
  struct stat st;
  if (pf_host->fstat(h->fd, &st) != 0) return set_error(dos_error_of(errno, false));
  return static_cast<long>(st.st_size);
}

bool pf_same_file(int an, int bn) {
  PfHandle* a = handle_of(an);
  PfHandle* b = handle_of(bn);
  if (!a || !b) return false;
  if (a->device != DEV_NONE || b->device != DEV_NONE) return a->device == b->device;
  struct stat sa, sb;
  if (pf_host->fstat(a->fd, &sa) != 0 || pf_host->fstat(b->fd, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int pf_set_size(int hn, long size) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  if (h->access == PF_O_READ) return set_error(PF_E_ACCESS);
  if (h->device != DEV_NONE) return 0;
  for (;;) {
    if (pf_host->ftruncate(h->fd, size) == 0) return 0;
    int e = errno;
    if (critical_retry(e, true, h->drive, DEV_NONE)) continue;
    return set_error(dos_error_of(e, true));
  }
}

int pf_commit(int hn) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  if (h->fd < 0) return 0;
  for (;;) {
    if (pf_host->fsync(h->fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    int e = errno;
    if (critical_retry(e, true, h->drive, h->device)) continue;
    return set_error(dos_error_of(e, true));
  }
}

int pf_close(int hn) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  int fd = h->fd;
  h->used = false;
  h->fd = -1;
  h->path.clear();
  if (fd >= 0 && pf_host->close(fd) != 0 && errno != EINTR) return set_error(dos_error_of(errno, true));
  return 0;
}

int pf_dup(int hn) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  int slot = free_slot();
  if (slot < 0) return set_error(PF_E_TOO_MANY);
  int fd = -1;
  if (h->fd >= 0) {
    fd = pf_host->dup(h->fd);
    if (fd < 0) return set_error(dos_error_of(errno, false));
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  PfHandle copy = *h;
  return install(slot, fd, copy.access, copy.device, copy.drive, copy.path);
}

int pf_lock(int hn, long offset, long length, int kind) {
  PfHandle* h = handle_of(hn);
  if (!h) return -1;
  if (h->device != DEV_NONE) return 0;
  // fcntl reads length 0 as "to the end of the file"; DOS had no such region.
  if (offset < 0 || length <= 0 || kind < PF_LOCK_READ || kind > PF_UNLOCK) return set_error(PF_E_BAD_FUNCTION);
  if (offset < DB_REGION && offset + length > SHARE_GATE) return set_error(PF_E_LOCK);
  short type = kind == PF_UNLOCK ? F_UNLCK : kind == PF_LOCK_READ ? F_RDLCK : F_WRLCK;
  int r = lock_cmd(h->fd, F_OFD_SETLK, type, offset, length);
  if (r != 0 && errno == EBADF && type == F_WRLCK) {
    // A descriptor Linux opened read-only (the file allows no writing) holds a shared lock
    // instead: it conflicts with every writer, which is what such a holder can need.
    r = lock_cmd(h->fd, F_OFD_SETLK, F_RDLCK, offset, length);
  }
  if (r != 0) return set_error(PF_E_LOCK);
  ctx.last_error = PF_E_NONE;
  return 0;
}

bool pf_stat(const char* dos_name, PfStat* st) {
  *st = PfStat{};
  if (pf_device_of_name(dos_name)) {
    st->exists = true;
    return true;
  }
  std::string path;
  if (!pf_dos_to_host(dos_name, PF_EXISTING, path)) {
    PfResolved r;
    pf_resolve(dos_name, PF_EXISTING, r);
    set_error(r.error);
    return false;
  }
  struct stat s;
  if (pf_host->stat(path.c_str(), &s) != 0) {
    set_error(dos_error_of(errno, false));
    return false;
  }
  st->exists = true;
  st->is_dir = S_ISDIR(s.st_mode);
  st->is_regular = S_ISREG(s.st_mode);
  st->size = static_cast<long>(s.st_size);
  fill_time(s.st_mtime, &st->year, &st->month, &st->day, &st->hour, &st->minute, &st->second);
  ctx.last_error = PF_E_NONE;
  return true;
}

int pf_delete(const char* dos_name) {
  if (pf_device_of_name(dos_name)) return set_error(PF_E_ACCESS);
  PfResolved r;
  if (!pf_resolve(dos_name, PF_EXISTING, r)) return set_error(r.error);
  std::string path = pf_host_join(r.drive, r.comps);
  struct stat st;
  if (pf_host->stat(path.c_str(), &st) != 0) return set_error(dos_error_of(errno, false));
  // DOS refused to delete a directory or a read-only file.
  if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return set_error(PF_E_ACCESS);
  for (;;) {
    if (pf_host->unlink(path.c_str()) == 0) return 0;
    int e = errno;
    if (critical_retry(e, true, r.drive, DEV_NONE)) continue;
    return set_error(dos_error_of(e, true));
  }
}

int pf_rename(const char* from, const char* to) {
  PfResolved a, b;
  if (!pf_resolve(from, PF_EXISTING, a)) return set_error(a.error);
  if (!pf_resolve(to, PF_CREATE, b)) return set_error(b.error);
  if (a.drive != b.drive) return set_error(PF_E_NOT_SAME_DEVICE);
  std::string pa = pf_host_join(a.drive, a.comps), pb = pf_host_join(b.drive, b.comps);
  if (b.found) {
    // A target that is the source itself in another case is a change of spelling; any other
    // existing target is refused, as DOS did.
    struct stat sa, sb;
    bool same = pf_host->stat(pa.c_str(), &sa) == 0 && pf_host->stat(pb.c_str(), &sb) == 0 &&
                sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (!same) return set_error(PF_E_ACCESS);
    std::string spelled = last_component_utf8(to);
    pb = pf_host_join(b.drive, std::vector<std::string>(b.comps.begin(), b.comps.end() - 1)) + "/" + spelled;
    if (pa == pb) return 0;
    if (pf_host->rename(pa.c_str(), pb.c_str()) != 0) return set_error(dos_error_of(errno, true));
    return 0;
  }
  for (;;) {
    if (pf_host->rename_noreplace(pa.c_str(), pb.c_str()) == 0) return 0;
    int e = errno;
    if (e == EEXIST) return set_error(PF_E_ACCESS);
    if (critical_retry(e, true, a.drive, DEV_NONE)) continue;
    return set_error(dos_error_of(e, true));
  }
}

int pf_make_dir(const char* dos_name) {
  PfResolved r;
  if (!pf_resolve(dos_name, PF_CREATE, r)) return set_error(r.error);
  if (r.found || r.comps.empty()) return set_error(PF_E_ACCESS);
  for (;;) {
    if (pf_host->mkdir(pf_host_join(r.drive, r.comps).c_str(), 0777) == 0) return 0;
    int e = errno;
    if (critical_retry(e, true, r.drive, DEV_NONE)) continue;
    return set_error(e == EEXIST ? PF_E_ACCESS : dos_error_of(e, true));
  }
}

int pf_remove_dir(const char* dos_name) {
  PfResolved r;
  if (!pf_resolve(dos_name, PF_EXISTING, r)) return set_error(r.error == PF_E_NOT_FOUND ? PF_E_PATH_NOT_FOUND : r.error);
  if (r.comps.empty()) return set_error(PF_E_ACCESS);  // a drive root
  const auto& cwd = pf_drive_ctx.cwd[r.drive];
  if (cwd.size() >= r.comps.size() && std::equal(r.comps.begin(), r.comps.end(), cwd.begin()))
    return set_error(PF_E_CURRENT_DIR);
  std::string path = pf_host_join(r.drive, r.comps);
  struct stat st;
  if (pf_host->stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return set_error(PF_E_PATH_NOT_FOUND);
  for (;;) {
    if (pf_host->rmdir(path.c_str()) == 0) return 0;
    int e = errno;
    if (critical_retry(e, true, r.drive, DEV_NONE)) continue;
    return set_error(dos_error_of(e, true));
  }
}

namespace {
long long disk_space(int drive, bool total) {
  if (!pf_drive_exists(drive)) return set_error(PF_E_BAD_DRIVE);
  struct statvfs sv;
  if (pf_host->statvfs(pf_drive_ctx.root[drive].c_str(), &sv) != 0) return set_error(dos_error_of(errno, false));
  return static_cast<long long>(total ? sv.f_blocks : sv.f_bavail) * static_cast<long long>(sv.f_frsize);
}
}  // namespace

long long pf_disk_free(int drive) { return disk_space(drive, false); }
long long pf_disk_total(int drive) { return disk_space(drive, true); }

int pf_temp_create(std::string& dos_name_out) {
  int drive = pf_drive_ctx.current;
  if (!pf_drive_exists(drive)) return set_error(PF_E_PATH_NOT_FOUND);
  int slot = free_slot();
  if (slot < 0) return set_error(PF_E_TOO_MANY);
  const auto& cwd = pf_drive_ctx.cwd[drive];
  for (;;) {
    // Eight characters, no extension: a valid DOS name that the caller may show or pass on.
    std::string dir = pf_host_join(drive, cwd);
    std::string tmpl = (dir == "/" ? "" : dir) + "/VOXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    int fd = pf_host->mkstemps(buf.data(), 0);
    if (fd < 0) {
      int e = errno;
      if (critical_retry(e, true, drive, DEV_NONE)) continue;
      return set_error(dos_error_of(e, true));
    }
    std::string name(buf.data() + buf.size() - 9);
    dos_name_out.clear();
    dos_name_out += static_cast<char>('A' + drive);
    dos_name_out += ":\\";
    std::string cur = pf_current_dir(drive);
    if (!cur.empty()) dos_name_out += cur + "\\";
    dos_name_out += name;
    return install(slot, fd, PF_O_RDWR, DEV_NONE, drive, "");
  }
}

// ---- replacing a file ------------------------------------------------------------------------

namespace {

// A new file "VOxxxxxx" in dir, made with mode: its descriptor, or -1 with errno.
int create_beside(const std::string& dir, mode_t mode, std::string& path_out) {
  static uint32_t serial;
  for (int attempt = 0; attempt < 64; attempt++) {
    serial = serial * 1103515245u + 12345u + pf_clock_hundredths();
    char base[16];
    std::snprintf(base, sizeof base, "VO%06X", static_cast<unsigned>((serial >> 8) & 0xFFFFFF));
    path_out = (dir == "/" ? "" : dir) + "/" + base;
    int fd = pf_host->open(path_out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The temporary files of replacements under way. A program can end inside the writer (a key
// script used up at a prompt) through pf_exit, which unwinds nothing: its closer removes them.
std::vector<std::string> replacing;

void replacing_remove_all() {
  for (const std::string& t : replacing) pf_host->unlink(t.c_str());
  replacing.clear();
}

// A handle that is closed, and a temporary file that is removed, unless the work got through.
struct ReplaceGuard {
  int handle = -1;
  std::string temp;
  ~ReplaceGuard() {
    if (handle >= 0) pf_close(handle);
    if (!temp.empty()) pf_host->unlink(temp.c_str());
    forget();
  }
  void remember() {
    static bool closer_set;
    if (!closer_set) pf_exit_on_close(replacing_remove_all);
    closer_set = true;
    replacing.push_back(temp);
  }
  void forget() {
    for (size_t i = replacing.size(); i-- > 0;)
      if (replacing[i] == temp) {
        replacing.erase(replacing.begin() + static_cast<long>(i));
        break;
      }
  }
  int close() {
    int r = pf_close(handle);
    handle = -1;
    return r;
  }
};

PfReplaceResult write_in_place(const char* dos_name, const std::function<bool(int)>& write_contents,
                               bool is_file) {
  ReplaceGuard g;
  g.handle = pf_create(dos_name);
  if (g.handle < 0) return PF_REPLACE_REFUSED;
  if (!write_contents(g.handle)) return PF_REPLACE_WRITE;
  if (is_file && pf_commit(g.handle) != 0) return PF_REPLACE_COMMIT;
  return g.close() == 0 ? PF_REPLACED : PF_REPLACE_COMMIT;
}

}  // namespace

PfReplaceResult pf_replace_file(const char* dos_name,
                                const std::function<bool(int)>& write_contents) {
  if (pf_device_of_name(dos_name)) return write_in_place(dos_name, write_contents, false);
  PfResolved r;
  if (!pf_resolve(dos_name, PF_CREATE, r)) {
    set_error(r.error);
    return PF_REPLACE_REFUSED;
  }
  if (r.comps.empty()) {  // a drive root
    set_error(PF_E_ACCESS);
    return PF_REPLACE_REFUSED;
  }
  std::string target = pf_host_join(r.drive, r.comps);
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat st;
  if (pf_host->stat(target.c_str(), &st) == 0) {
    // DOS could not create over a directory or a read-only file.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) {
      set_error(PF_E_ACCESS);
      return PF_REPLACE_REFUSED;
    }
    struct stat link;
    if (pf_host->lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return write_in_place(dos_name, write_contents, true);
    mode = st.st_mode & 07777;
    keep_mode = true;
  }
  int slot = free_slot();
  if (slot < 0) {
    set_error(PF_E_TOO_MANY);
    return PF_REPLACE_REFUSED;
  }
  ReplaceGuard g;
  int fd = create_beside(pf_host_join(r.drive, {r.comps.begin(), r.comps.end() - 1}), mode, g.temp);
  if (fd < 0) {
    set_error(dos_error_of(errno, true));
    g.temp.clear();
    return PF_REPLACE_REFUSED;
  }
  g.remember();
  // The umask may have taken bits of the old file's mode. A file system without modes refuses
  // the change, and the file is as good without it.
  if (keep_mode) pf_host->fchmod(fd, mode);
  g.handle = install(slot, fd, PF_O_WRITE, DEV_NONE, r.drive, "");
  if (!write_contents(g.handle)) return PF_REPLACE_WRITE;
  if (pf_commit(g.handle) != 0) return PF_REPLACE_COMMIT;
  if (g.close() != 0) return PF_REPLACE_COMMIT;
  if (pf_host->rename(g.temp.c_str(), target.c_str()) != 0) {
    set_error(dos_error_of(errno, true));
    return PF_REPLACE_RENAME;
  }
  g.forget();
  g.temp.clear();
  ctx.last_error = PF_E_NONE;
  return PF_REPLACED;
}

// ---- directory search ------------------------------------------------------------------------

struct PfFind {
  std::vector<PfFindEntry> entries;
  size_t next;
};

namespace {

bool fcb_match(const std::string& pat, const std::string& name) {
  for (size_t i = 0; i < 11; i++)
    if (pat[i] != '?' && pat[i] != name[i]) return false;
  return true;
}

uint16_t dos_date_of(time_t t, uint16_t* dos_time) {
  int y, mo, d, h, mi, s;
  fill_time(t, &y, &mo, &d, &h, &mi, &s);
  if (y < 1980) { y = 1980; mo = 1; d = 1; h = mi = s = 0; }
  if (y > 2107) { y = 2107; mo = 12; d = 31; h = 23; mi = 59; s = 58; }
  *dos_time = static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2));
  return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d);
}

PfFindEntry entry_of(const std::string& cp866, const struct stat& st) {
  PfFindEntry e;
  e.name = cp866;
  e.attrs = S_ISDIR(st.st_mode) ? PF_ATTR_DIR : PF_ATTR_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) e.attrs |= PF_ATTR_READONLY;
  if (cp866.size() > 1 && cp866[0] == '.' && cp866 != "..") e.attrs |= PF_ATTR_HIDDEN;
  e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<long>(st.st_size);
  e.dos_date = dos_date_of(st.st_mtime, &e.dos_time);
  return e;
}

}  // namespace

PfFind* pf_find_first(const char* dos_pattern, uint8_t attrs, PfFindEntry* out) {
  std::string pat = dos_pattern;
  size_t cut = pat.find_last_of("\\/:");
  std::string dir_part = cut == std::string::npos ? "" : pat.substr(0, cut + 1);
  std::string name_part = cut == std::string::npos ? pat : pat.substr(cut + 1);
  PfResolved r;
  if (!pf_resolve(dir_part.empty() ? "." : dir_part.c_str(), PF_EXISTING, r)) {
    set_error(PF_E_PATH_NOT_FOUND);
    return nullptr;
  }
  std::string dir = pf_host_join(r.drive, r.comps);
  if (name_part.empty()) {
    set_error(PF_E_NO_MORE_FILES);
    return nullptr;
  }
  std::string fcb = pf_fcb_form(name_part, true);
  uint8_t hidden_kinds = PF_ATTR_HIDDEN | PF_ATTR_SYSTEM | PF_ATTR_DIR;
  auto wanted = [&](const PfFindEntry& e) { return (e.attrs & hidden_kinds & ~attrs) == 0; };
  auto* f = new PfFind{{}, 0};
  struct stat st;
  // A subdirectory lists "." and ".." first, as on a DOS disk; a drive root has neither.
  if (!r.comps.empty() && pf_host->stat(dir.c_str(), &st) == 0) {
    for (const char* dots : {".", ".."}) {
      PfFindEntry e = entry_of(dots, st);
      if (wanted(e) && fcb_match(fcb, pf_fcb_form(dots, false))) f->entries.push_back(e);
    }
  }
  std::vector<std::pair<std::string, PfFindEntry>> found;
  if (DIR* d = pf_host->opendir(dir.c_str())) {
    std::string base = dir == "/" ? "" : dir;
    while (struct dirent* de = pf_host->readdir(d)) {
      std::string n = de->d_name;
      if (n == "." || n == "..") continue;
      bool exact;
      std::string cp = pf_name_to_cp866(n, &exact);
      // A name with characters CP866 lacks could not be opened again by the name listed.
      if (!exact) continue;
      if (pf_host->stat((base + "/" + n).c_str(), &st) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      PfFindEntry e = entry_of(cp, st);
      if (wanted(e) && fcb_match(fcb, pf_fcb_form(cp, false))) found.emplace_back(n, e);
    }
    pf_host->closedir(d);
  }
  // Sorted by the names on disk: Linux directories have no order of their own to keep.
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (auto& p : found) f->entries.push_back(p.second);
  if (!pf_find_next(f, out)) {
    delete f;
    return nullptr;
  }
  return f;
}

bool pf_find_next(PfFind* f, PfFindEntry* out) {
  if (!f || f->next >= f->entries.size()) {
    set_error(PF_E_NO_MORE_FILES);
    return false;
  }
  *out = f->entries[f->next++];
  ctx.last_error = PF_E_NONE;
  return true;
}

void pf_find_close(PfFind* f) { delete f; }
