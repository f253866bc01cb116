// A print-server pass run in-process by a test: a fresh temporary folder as the current
// directory and drive C:, the message module writing into `captured` (its stderr lines into
// `noted`) and answering ENTER, the printer drivers reset. Shared by the tests of vekband and of its printer drivers.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_settings.h"
#include "printsrv/common/vmsg.h"
#include "printsrv/vekband/pdrv.h"

inline std::string captured;
inline void capture_write(const uint8_t* s, size_t n) {
  captured.append(reinterpret_cast<const char*>(s), n);
}
inline uint16_t enter_key() { return 0x1C0D; }
// The lines a pass writes on stderr.
inline std::string noted;
inline void capture_note(const uint8_t* s, size_t n) { noted.append(reinterpret_cast<const char*>(s), n); }

class SrvDirTest : public ::testing::Test {
 protected:
  std::string dir, old_cwd;

  void SetUp() override {
    char tmpl[] = "/tmp/srv_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    old_cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
    pf_setting_override("VOR_DRIVE_C", dir.c_str());
    pf_drives_init();
    srvmsg_reset();
    srvmsg.write = capture_write;
    srvmsg.read_key = enter_key;
    srvmsg.note_write = capture_note;
    captured.clear();
    noted.clear();
    pdrv_reset();
  }
  void TearDown() override {
    if (pdrv.spool.file >= 0) pf_close(pdrv.spool.file);
    pdrv_reset();
    pf_host_fault_clear();
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
    pf_setting_clear_overrides();
    srvmsg_reset();
  }
};
