// Inside the platform: the drive table and the resolution of DOS names, shared by pf_file
// (handles, directory search) and pf_lpt (printer files in the current directory of C:).
#pragma once
#include <string>
#include <vector>

#include "platform/pf_file.h"

inline constexpr int PF_DRIVES = 26;

// The drives: each root a Linux path ("" when absent) and its current directory as the
// components' spellings on disk (UTF-8), so that a directory renamed in case stays reachable.
struct PfDriveCtx {
  std::string root[PF_DRIVES];
  std::vector<std::string> cwd[PF_DRIVES];
  int current;
};
extern PfDriveCtx pf_drive_ctx;

struct PfResolved {
  int drive;
  std::vector<std::string> comps;  // components below the root, spelled as on disk (UTF-8)
  bool found;                      // the last component exists
  int error;                       // DOS error when resolution failed
};
// Resolves a DOS name; false (with r.error) when the drive is absent, a directory on the way
// is missing, or with PF_EXISTING the last component is.
bool pf_resolve(const char* dos_name, PfLookup how, PfResolved& r);
std::string pf_host_join(int drive, const std::vector<std::string>& comps);
// The entry of dir that a CP866 name means: the exact spelling, else the first in byte order
// whose CP866 form matches with case folded, else, for a valid 8.3 name, the one name that is
// no valid 8.3 name and has it as its alias (two such names: none). found gets its spelling on
// disk.
bool pf_lookup_in_dir(const std::string& dir, const std::string& name_cp866, std::string& found);
// The 11-byte form DOS names are matched in (see pf_dosname.cpp); for a long name its alias.
std::string pf_fcb_form(const std::string& cp866, bool pattern);
// 1 to 8 characters, at most one dot and 0 to 3 after it, none of the characters DOS refuses.
bool pf_is_83_name(const std::string& cp866);
// A Linux name in CP866; *exact is false when some character has no CP866 form ('?').
std::string pf_name_to_cp866(const std::string& utf8, bool* exact);
std::string pf_cp866_fold(const std::string& cp866);
