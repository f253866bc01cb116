// Drive C: of a test of its own: a temporary directory as the drive, the search path C:\, both
// put back and the directory removed when the test is done.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"

inline std::string scratch_drive_make(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "no temporary directory";
  pf_setting_override("VOR_DRIVE_C", tmpl.c_str());
  pf_setting_override("VOR_PATH", "C:\\");
  pf_drives_init();
  return tmpl;
}

inline void scratch_drive_remove(const std::string& dir) {
  pf_host_fault_clear();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  pf_setting_clear_overrides();
  pf_drives_init();
}
