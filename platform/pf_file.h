// Files as DOS offered them: handles, sharing modes, region locks, directory search, DOS names
// on Linux paths (drives A: to Z:, case-insensitive lookup, ".." stopping at a drive root) and
// the critical-error hook that I/O errors DOS reported as critical reach.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// ---- DOS names and drives ------------------------------------------------------------------
// Drive C: is the current directory at start-up unless VOR_DRIVE_C names another;
// VOR_DRIVE_D .. VOR_DRIVE_Y add drives; Z: is the system's data folder beside the programs
// (VOR_DRIVE_Z overrides it, for tests). Drive numbers: 0 = A: .. 25 = Z:.
void pf_drives_init();                         // reads the settings; called by pf_init
bool pf_drive_exists(int drive);
int pf_current_drive();                        // 2 = C: at start
bool pf_set_current_drive(int drive);
// The drive's current directory in DOS form without drive and leading '\' ("" at the root).
std::string pf_current_dir(int drive);
bool pf_change_dir(const char* dos_path);      // CHDIR; false when the directory is missing
// The number of logical drives DOS reported: the highest drive present plus one, at least 5.
int pf_drive_count();
// Host path of a drive's root, "" when absent.
std::string pf_drive_root(int drive);

enum PfLookup {
  PF_EXISTING,  // every component must exist (case folded)
  PF_CREATE,    // the last component may be new; it keeps the spelling given, unless a file of
                // that name in another case exists, whose spelling is kept
};
// Maps a DOS name (drive, '\' or '/', any case, "." and "..") to a Linux path. False when the
// drive is absent or a directory on the way is missing. *drive_out gets the drive used.
bool pf_dos_to_host(const char* dos_name, PfLookup how, std::string& host, int* drive_out = nullptr);
// Absolute DOS form "C:\DIR\NAME" of a DOS name relative to the current drive and directory.
std::string pf_dos_absolute(const char* dos_name);

// ---- Handles -------------------------------------------------------------------------------
// DOS open modes: access in bits 0-2, sharing in bits 4-6.
enum : int {
  PF_O_READ = 0, PF_O_WRITE = 1, PF_O_RDWR = 2,
  PF_SHARE_COMPAT = 0x00, PF_SHARE_DENY_ALL = 0x10, PF_SHARE_DENY_WRITE = 0x20,
  PF_SHARE_DENY_READ = 0x30, PF_SHARE_DENY_NONE = 0x40,
};
// DOS error codes left in pf_last_error() by a failed call.
enum : int {
  PF_E_NONE = 0, PF_E_BAD_FUNCTION = 1, PF_E_NOT_FOUND = 2, PF_E_PATH_NOT_FOUND = 3,
  PF_E_TOO_MANY = 4, PF_E_ACCESS = 5, PF_E_BAD_HANDLE = 6, PF_E_NO_MEMORY = 8,
  PF_E_BAD_ACCESS_CODE = 12, PF_E_BAD_DRIVE = 15, PF_E_CURRENT_DIR = 16,
  PF_E_NOT_SAME_DEVICE = 17, PF_E_NO_MORE_FILES = 18, PF_E_WRITE_PROTECT = 19, PF_E_NOT_READY = 21,
  PF_E_READ_FAULT = 30, PF_E_WRITE_FAULT = 29, PF_E_SHARING = 32, PF_E_LOCK = 33,
  PF_E_FILE_EXISTS = 80, PF_E_DISK_FULL = 112,
};
int pf_last_error();
// What a DOS error code means, in English ("access denied", "disk full", "DOS error 99").
const char* pf_error_text(int dos_error);

int pf_open(const char* dos_name, int mode);        // handle >= 0, or -1
int pf_create(const char* dos_name);                // create or truncate, read-write; -1 on error
int pf_create_new(const char* dos_name);            // fails with PF_E_FILE_EXISTS when it exists
long pf_read(int h, void* buf, long n);             // bytes read (0 at end), -1 on error
long pf_write(int h, const void* buf, long n);      // bytes written (short on a full disk), -1
long pf_seek(int h, long offset, int whence);       // SEEK_SET/CUR/END; new position or -1
long pf_file_length(int h);
int pf_set_size(int h, long size);                  // 0 or -1
int pf_commit(int h);                               // fsync; 0 or -1
int pf_close(int h);
int pf_dup(int h);                                  // a second handle on the same open file
// True when both handles are open on one file (the same device and inode, or the same DOS
// device): copying a file onto itself is refused before anything is truncated.
bool pf_same_file(int a, int b);

// Region locks on OFD locks: they conflict between handles and processes as DOS locks did; a
// region that overlaps one the same handle holds merges with it. Never waits.
enum : int { PF_LOCK_READ = 1, PF_LOCK_WRITE = 2, PF_UNLOCK = 3 };
int pf_lock(int h, long offset, long length, int kind);  // 0, or -1 with PF_E_LOCK
// The sharing modes take locks on bytes just below 40000000h, clear of the database's regions
// (gate 3FFFFFFFh and up): deny-all holds 3FFFFFFEh exclusively, every other mode shares it;
// 3FFFFFFAh..3FFFFFFDh mark who reads, writes, denies reading and denies writing, tested under
// a short-lived gate at 3FFFFFF9h. Region locks there are refused.
inline constexpr long PF_SHARE_LOCK_BASE = 0x3FFFFFF9L;

// ---- Names in directories ------------------------------------------------------------------
struct PfStat {
  bool exists, is_dir, is_regular;
  long size;
  int year, month, day, hour, minute, second;  // modification time, local
};
bool pf_stat(const char* dos_name, PfStat* st);
int pf_delete(const char* dos_name);                 // 0 or -1
int pf_rename(const char* from, const char* to);     // refuses an existing target, as DOS did
int pf_make_dir(const char* dos_name);
int pf_remove_dir(const char* dos_name);
long long pf_disk_free(int drive);                   // bytes free on the drive, -1 when absent
long long pf_disk_total(int drive);                  // bytes in all, -1 when absent
// A new temporary file in the current directory of the current drive, made with mkstemp and
// opened read-write: its handle, and its DOS name in dos_name_out; -1 on failure.
int pf_temp_create(std::string& dos_name_out);

// ---- Replacing a file ------------------------------------------------------------------------
// What pf_replace_file reports: PF_REPLACED, or the step that failed (pf_last_error has the
// DOS error of a failed call).
enum PfReplaceResult : int {
  PF_REPLACED = 0,
  PF_REPLACE_REFUSED,  // nothing written: the drive or a directory on the way is missing, a
                       // directory or a read-only file has the name, no temporary file could
                       // be made (or, written in place, the file could not be opened)
  PF_REPLACE_WRITE,    // the writer returned false
  PF_REPLACE_COMMIT,   // the new contents may not be on the disk: fsync or close failed
  PF_REPLACE_RENAME,   // the complete new file could not take the old one's name
};
// Replaces the file dos_name with what write_contents writes to the handle it is given (open
// for writing, at offset 0; the writer returns false when a write fell short, and leaves the
// handle open). A plain file: the contents go to a new file "VOxxxxxx" beside it, made with
// the old file's mode (a new name gets 0666 less the umask), which is committed with fsync,
// closed and renamed over the old file; the new file takes the old one's spelling on disk. On
// any failure, and when the writer or the critical-error hook throws, the temporary file is
// removed and the old file stays as it was. Printers, NUL and a file reached through a
// symbolic link (so that the link stays a link) are written in place: there is no old file
// to keep. Every step goes through pf_host, so injected faults reach each of them.
PfReplaceResult pf_replace_file(const char* dos_name,
                                const std::function<bool(int handle)>& write_contents);

// Directory search with DOS wildcards (* and ? over 8.3 names, case folded).
enum : uint8_t { PF_ATTR_READONLY = 1, PF_ATTR_HIDDEN = 2, PF_ATTR_SYSTEM = 4, PF_ATTR_DIR = 0x10,
                 PF_ATTR_ARCHIVE = 0x20 };
struct PfFindEntry {
  std::string name;   // as stored on disk, converted to CP866
  uint8_t attrs;
  long size;
  uint16_t dos_date, dos_time;  // day bits 0-4, month 5-8, year-1980 9-15; h 11-15, m 5-10, s/2 0-4
};
struct PfFind;  // opaque search state
PfFind* pf_find_first(const char* dos_pattern, uint8_t attrs, PfFindEntry* out);  // null: none
bool pf_find_next(PfFind* f, PfFindEntry* out);
void pf_find_close(PfFind* f);

// ---- Critical errors -----------------------------------------------------------------------
// I/O failures that DOS reported as critical (EIO, EROFS, ENXIO, a device not ready) reach the
// hook before the call returns its failure. The hook answers retry or fail; it may also raise
// (the kernel's handler raises error 1 on ESC or 21 during a file test).
enum PfCritAnswer { PF_CRIT_FAIL = 0, PF_CRIT_RETRY = 1 };
struct PfCritical {
  bool is_device;       // a character device (printer) rather than a disk
  int drive;            // 0 = A: .. for disks
  char device[9];       // 8-character device name for devices, blank padded
  int dos_error;        // PF_E_WRITE_PROTECT, PF_E_NOT_READY, PF_E_READ_FAULT, ...
};
using PfCriticalHook = PfCritAnswer (*)(const PfCritical& what);
void pf_set_critical_hook(PfCriticalHook hook);  // null: fail at once
