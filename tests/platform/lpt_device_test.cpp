// Printer devices: names, the files they append to, ports that are absent, the BIOS service.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_fixture.h"
#include "platform/pf_clock.h"
#include "platform/pf_lpt.h"
#include "platform/pf_stream.h"

namespace {

// Ports are closed on both sides of a test so that no open file or not-ready state carries over,
// and before the base class takes its drive down. The poll delay of 0 keeps polls of an absent
// port from costing time; the last test sets its own.
class Printers : public TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    pf_lpt_close_all();
    pf_lpt_set_poll_delay(0);
  }
  void TearDown() override {
    pf_lpt_close_all();
    TempDrive::TearDown();
  }
};

// 1 is PRN, 2 LPT1, 3 LPT2, 4 NUL, and 0 means an ordinary file. Case, directory, drive, extension
// and a closing colon make no difference, but the name itself must match whole: PRNX is a file.
TEST_F(Printers, DeviceNames) {
  struct { const char* name; int device; } cases[] = {
      {"PRN", 1}, {"prn", 1}, {"Lpt1", 2}, {"LPT2:", 3}, {"lpt1.txt", 2}, {"NUL", 4},
      {"nul.dat", 4}, {"C:\\TEMP\\NUL", 4}, {"C:PRN", 1}, {"LPT3", 0}, {"PRNX", 0},
      {"prn.out", 1}, {"report.txt", 0}, {"", 0},
  };
  for (auto& c : cases) EXPECT_EQ(c.device, pf_device_of_name(c.name)) << c.name;
}

// Takes the device numbers of pf_device_of_name, so LPT2 is 3 here but port 1 in the BIOS calls
// below. Without a setting the path follows the current directory; an empty setting gives an empty
// path, which means that the port is absent.
TEST_F(Printers, PathsFromSettingsOrTheCurrentDirectoryOfC) {
  std::filesystem::create_directory(host("work"));
  EXPECT_EQ(host("prn.out"), pf_printer_path(1));
  ASSERT_TRUE(pf_change_dir("WORK"));
  EXPECT_EQ(host("work/lpt1.out"), pf_printer_path(2));
  pf_setting_override("VOR_LPT2", host("port2").c_str());
  EXPECT_EQ(host("port2"), pf_printer_path(3));
  pf_setting_override("VOR_PRN", "");
  EXPECT_EQ("", pf_printer_path(1));
}

TEST_F(Printers, OpeningADeviceNameAppends) {
  int h = pf_open("PRN", PF_O_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(3, pf_write(h, "one", 3));
  char buf[4];
  EXPECT_EQ(-1, pf_read(h, buf, 4));  // opened for writing only
  pf_close(h);
  PfStream* s = pf_fopen("prn.txt", "wt");  // an extension still names the device
  ASSERT_NE(nullptr, s);
  pf_puts(reinterpret_cast<const uint8_t*>("two\n"), s);
  EXPECT_EQ(0, pf_fclose(s));
  // The second opening went on after "one", and text mode wrote the line end as CR LF.
  EXPECT_EQ("onetwo\r\n", get("prn.out"));
  EXPECT_FALSE(exists("prn.txt"));
  h = pf_create("nul");
  ASSERT_GE(h, 0);
  EXPECT_EQ(3, pf_write(h, "abc", 3));
  // NUL answers a read with 0 bytes, the end of the file, where the printer above gave an error.
  EXPECT_EQ(0, pf_read(h, buf, 4));
  pf_close(h);
}

// Records the critical errors raised. The members are static because the hook is a plain function
// with no object, so a test must set calls to 0 before it counts.
struct DeviceHook {
  static int calls;
  static PfCritical last;
  static PfCritAnswer hook(const PfCritical& w) {
    calls++;
    last = w;
    // Makes the interrupted write fail, so that it returns to the test with its error.
    return PF_CRIT_FAIL;
  }
};
int DeviceHook::calls;
PfCritical DeviceHook::last;

TEST_F(Printers, AbsentPortIsNotReady) {
  pf_setting_override("VOR_PRN", "");
  DeviceHook::calls = 0;
  pf_set_critical_hook(DeviceHook::hook);
  int h = pf_open("PRN", PF_O_WRITE);
  // Opening succeeds even without a port; the error appears only at the first write.
  ASSERT_GE(h, 0);
  EXPECT_EQ(-1, pf_write(h, "x", 1));
  EXPECT_EQ(PF_E_NOT_READY, pf_last_error());
  EXPECT_EQ(1, DeviceHook::calls);
  EXPECT_TRUE(DeviceHook::last.is_device);
  // The device name is padded with blanks to eight characters.
  EXPECT_EQ(std::string("PRN     "), DeviceHook::last.device);
  pf_close(h);
}

// Ports count from 0 here: port 0 uses VOR_LPT1 and port 1 VOR_LPT2. 90h is the status of a ready
// port, and every other answer is taken as not ready.
TEST_F(Printers, BiosServiceStatusAndWrites) {
  pf_setting_override("VOR_LPT1", host("lpt1.prn").c_str());
  pf_setting_override("VOR_LPT2", "");
  EXPECT_EQ(0x90, pf_lpt_init(0));
  EXPECT_EQ(0x90, pf_lpt_write(0, 'A'));
  EXPECT_EQ(0x90, pf_lpt_write(0, 0xFF));
  EXPECT_EQ(0x90, pf_lpt_status(0));
  EXPECT_EQ("A\xFF", get("lpt1.prn"));
  EXPECT_NE(0x90, pf_lpt_status(1));
  EXPECT_NE(0x90, pf_lpt_write(1, 'x'));
  // A failed write leaves the port not ready until the printer is initialised again.
  pf_host_fault_install('w', 1, EIO);
  EXPECT_NE(0x90, pf_lpt_write(0, 'B'));
  pf_host_fault_clear();
  // The fault is gone, yet the port remembers the failure; only pf_lpt_init makes it ready.
  EXPECT_NE(0x90, pf_lpt_status(0));
  EXPECT_EQ(0x90, pf_lpt_init(0));
  EXPECT_EQ(0x90, pf_lpt_write(0, 'C'));
  // 'B' was never printed. The literal is split because "\xFFC" would be read as one longer hex
  // number.
  EXPECT_EQ("A\xFF" "C", get("lpt1.prn"));
  // A block goes to the port in one write; a failed one leaves the port not ready, nothing taken.
  const uint8_t block[] = {'D', 'E', 'F'};
  size_t taken = 0;
  EXPECT_EQ(0x90, pf_lpt_write_block(0, block, 3, &taken));
  EXPECT_EQ(3u, taken);
  EXPECT_EQ("A\xFF" "CDEF", get("lpt1.prn"));
  pf_host_fault_install('w', 1, EIO);
  EXPECT_NE(0x90, pf_lpt_write_block(0, block, 3, &taken));
  pf_host_fault_clear();
  // The count is set on failure too: the 3 of the block before is overwritten.
  EXPECT_EQ(0u, taken);
  EXPECT_NE(0x90, pf_lpt_status(0));
  EXPECT_NE(0x90, pf_lpt_write_block(0, block, 3, &taken));
  EXPECT_EQ(0x90, pf_lpt_init(0));
  // A directory that is gone: the file cannot be opened for appending.
  pf_setting_override("VOR_LPT1", host("nodir/lpt1.prn").c_str());
  // Appending can create a missing file but not a missing directory.
  EXPECT_NE(0x90, pf_lpt_init(0));
}

TEST_F(Printers, AFifoWithoutReaderIsNotReadyAndOneWithAReaderPrints) {
  std::string fifo = host("lpt1.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  pf_setting_override("VOR_LPT1", fifo.c_str());
  EXPECT_NE(0x90, pf_lpt_status(0));  // nobody reads: answered at once, never a hang
  // O_NONBLOCK lets the reader open at once without a writer, and lets the read below fail instead
  // of hanging if the byte was not passed on.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Now that a reader exists, initialising opens the port that was not ready a moment ago.
  EXPECT_EQ(0x90, pf_lpt_init(0));
  EXPECT_EQ(0x90, pf_lpt_write(0, 'Q'));
  char c = 0;
  EXPECT_EQ(1, ::read(reader, &c, 1));
  EXPECT_EQ('Q', c);
  pf_lpt_close_all();
  ::close(reader);
}

TEST_F(Printers, PollsOfAPortNotReadyWaitThroughTheClock) {
  PfDateTime at{2026, 1, 2, 10, 0, 0, 0, 5};
  pf_clock_set_virtual(at);
  pf_setting_override("VOR_LPT2", "");
  uint32_t t0 = pf_clock_hundredths();
  pf_lpt_set_poll_delay(7);
  pf_lpt_status(1);
  pf_lpt_status(1);
  // Two polls of the absent port at 7 hundredths each; the clock is virtual, so no real time
  // passes.
  EXPECT_EQ(t0 + 14, pf_clock_hundredths());
  pf_setting_override("VOR_LPT1", host("ok.prn").c_str());
  pf_lpt_status(0);
  EXPECT_EQ(t0 + 14, pf_clock_hundredths());  // a ready port answers at once
  pf_clock_set_real();
}

}  // namespace
