// vekspool in-process: what reaches the printer port, the printer prompt and its answers, the
// ports chosen, Esc and Ctrl-Break while sending, the refused files and the exit codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_host.h"
#include "platform/pf_lpt.h"
#include "platform/pf_settings.h"
#include "printsrv/common/vmsg.h"
#include "printsrv/vekband/pdrv.h"
#include "printsrv/vekspool/vekspool.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::string captured, noted;
void capture_write(const uint8_t* s, size_t n) { captured.append(reinterpret_cast<const char*>(s), n); }
void capture_note(const uint8_t* s, size_t n) { noted.append(reinterpret_cast<const char*>(s), n); }

// BIOS key words: scan * 256 + character.
constexpr uint16_t WORD_ENTER = 0x1C0D, WORD_ESC = 0x011B;
// The keys the user types at prompts, in order; Enter when they run out.
std::vector<uint16_t> prompt_keys;
size_t prompt_key_at;
void (*on_prompt_key)();
uint16_t next_prompt_key() {
  if (on_prompt_key) on_prompt_key();
  return prompt_key_at < prompt_keys.size() ? prompt_keys[prompt_key_at++] : WORD_ENTER;
}

// A printer of the test's own: its status answers in turn, then ready; a write can be refused.
struct FakePrinter {
  std::vector<uint8_t> statuses;
  size_t status_at;
  long refuse_write;   // the index of a write to refuse once, -1 none
  long writes;
  int inits;
  Bytes received;
  int port_written;
} fake;
uint8_t fake_status(int) {
  return fake.status_at < fake.statuses.size() ? fake.statuses[fake.status_at++] : LPT_STATUS_READY;
}
uint8_t fake_write(int port, uint8_t b) {
  if (fake.writes++ == fake.refuse_write) return 0x09;
  fake.received.push_back(b);
  fake.port_written = port;
  return LPT_STATUS_READY;
}
// The port takes the bytes of a block one at a time, as the printer would, up to a refusal.
uint8_t fake_write_block(int port, const uint8_t* bytes, size_t n, size_t* taken) {
  for (*taken = 0; *taken < n; ++*taken) {
    uint8_t status = fake_write(port, bytes[*taken]);
    if (status != LPT_STATUS_READY) return status;
  }
  return LPT_STATUS_READY;
}
uint8_t fake_init(int) {
  fake.inits++;
  return LPT_STATUS_READY;
}

// Keys waiting while bytes are sent: the key arrives after `after` tests.
long peeks, key_after;
uint16_t waiting_key;
uint16_t peek_key() { return ++peeks > key_after ? waiting_key : 0; }
uint16_t read_key() { return waiting_key; }

long break_after, break_polls;
bool poll_break() { return ++break_polls > break_after; }

class Spooler : public ::testing::Test {
 protected:
  std::string dir, old_cwd;
  SpoolerContext sp;

  void SetUp() override {
    char tmpl[] = "/tmp/vekspool_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    old_cwd = fs::current_path().string();
    fs::current_path(dir);
    pf_setting_override("VOR_DRIVE_C", dir.c_str());
    pf_setting_override("VOR_LPT1", (dir + "/lpt1.out").c_str());
    pf_setting_override("VOR_LPT2", (dir + "/lpt2.out").c_str());
    pf_drives_init();
    pf_lpt_close_all();
    pf_clock_set_virtual(PfDateTime{2026, 1, 2, 10, 0, 0, 0, 5});
    srvmsg_reset();
    srvmsg.write = capture_write;
    srvmsg.read_key = next_prompt_key;
    srvmsg.note_write = capture_note;
    captured.clear();
    noted.clear();
    prompt_keys.clear();
    prompt_key_at = 0;
    on_prompt_key = nullptr;
    fake = FakePrinter{{}, 0, -1, 0, 0, {}, -1};
    spooler_context_init(sp);
  }
  void TearDown() override {
    pf_lpt_close_all();
    pf_clock_set_real();
    fs::current_path(old_cwd);
    fs::remove_all(dir);
    pf_setting_clear_overrides();
    srvmsg_reset();
  }

  void use_fake_printer() {
    sp.lpt.bios_status = fake_status;
    sp.lpt.bios_write_block = fake_write_block;
    sp.lpt.bios_init = fake_init;
  }
  void write_file(const std::string& name, const Bytes& b) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  Bytes read_file(const std::string& name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  bool exists(const std::string& name) { return fs::exists(dir + "/" + name); }
  // A spool file of the dialog mode and the printer bytes.
  void write_spool(const std::string& name, int16_t dialog, const Bytes& body, uint32_t chunk_end = 0) {
    Bytes b = {static_cast<uint8_t>(dialog & 0xFF), static_cast<uint8_t>((dialog >> 8) & 0xFF),
               static_cast<uint8_t>(chunk_end), static_cast<uint8_t>(chunk_end >> 8),
               static_cast<uint8_t>(chunk_end >> 16), static_cast<uint8_t>(chunk_end >> 24)};
    b.insert(b.end(), body.begin(), body.end());
    write_file(name, b);
  }
  int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string prog = "vekspool";
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    return spooler_main(sp, static_cast<int>(argv.size()), argv.data());
  }
};

Bytes every_byte_value(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return b;
}

const std::string PROMPT_EN = " Error printer: ESC cancel  ENTER retry =>\r\n";

TEST_F(Spooler, SendsEveryByteAfterTheHeaderOnceAndDeletesTheSpoolFile) {
  Bytes body = every_byte_value(10000);  // more than one read-ahead buffer, 1Ah and 00 inside
  write_spool("VEK3PRN.RU~", 0, body);
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(read_file("lpt1.out"), body);
  EXPECT_FALSE(exists("VEK3PRN.RU~"));
  EXPECT_FALSE(exists("lpt2.out"));
  EXPECT_EQ(sp.sent, body.size());
}

TEST_F(Spooler, AnotherFileIsSentButTheFixedNameIsDeleted) {
  write_spool("other.fil", 0, {'a', 'b'});
  write_spool("VEK3PRN.RU~", 0, {'x'});
  EXPECT_EQ(run({"L", "other.fil"}), 0);
  EXPECT_EQ(read_file("lpt1.out"), (Bytes{'a', 'b'}));
  EXPECT_TRUE(exists("other.fil"));
  EXPECT_FALSE(exists("VEK3PRN.RU~"));
}

TEST_F(Spooler, NoLpt1PortPrintsOnLpt2) {
  pf_setting_override("VOR_LPT1", "");
  write_spool("VEK3PRN.RU~", 0, {'z'});
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(read_file("lpt2.out"), Bytes{'z'});
  EXPECT_FALSE(exists("lpt1.out"));
}

TEST_F(Spooler, EmptyPageSendsNothingAndStillEnds) {
  write_spool("VEK3PRN.RU~", 2, {});
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_FALSE(exists("VEK3PRN.RU~"));
  EXPECT_EQ(captured, "");
}

// Only 90h counts as ready; the poll waits a millisecond each, so 10000 polls take 10 s.
TEST_F(Spooler, AcknowledgeStatusIsNotReadyAndSilentModeEndsWith10KeepingTheFile) {
  use_fake_printer();
  fake.statuses.assign(20000, 0xD0);
  write_spool("VEK3PRN.RU~", 0, {'a'});
  uint32_t t0 = pf_clock_hundredths();
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 10);
  EXPECT_EQ(pf_clock_hundredths() - t0, 1000u);
  EXPECT_TRUE(fake.received.empty());
  EXPECT_TRUE(exists("VEK3PRN.RU~"));
  EXPECT_EQ(captured, "");
}

TEST_F(Spooler, StartPromptEscDeletesTheSpoolFileAndEndsWith10) {
  use_fake_printer();
  fake.statuses.assign(10000, 0x08);
  write_spool("VEK3PRN.RU~", 2, {'a'});
  prompt_keys = {0x3920, WORD_ESC};  // a blank is ignored, then Esc
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 10);
  EXPECT_EQ(captured, PROMPT_EN);
  EXPECT_FALSE(exists("VEK3PRN.RU~"));
  EXPECT_TRUE(fake.received.empty());
}

TEST_F(Spooler, StartPromptEnterRetriesInRussian) {
  use_fake_printer();
  fake.statuses.assign(10000, 0x08);  // not ready for the first wait only
  write_spool("VEK3PRN.RU~", 1, {'a', 'b'});
  prompt_keys = {WORD_ENTER};
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(captured, std::string(reinterpret_cast<const char*>(
                          " Ошибка принтера: ESC прервать  ENTER продолжить =>\r\n"_cp)));
  EXPECT_EQ(fake.received, (Bytes{'a', 'b'}));
  EXPECT_GE(fake.inits, 1);
}

TEST_F(Spooler, PrinterLostBeforeAByteAsksAndEitherAnswerGoesOn) {
  use_fake_printer();
  // Ready at the start (one poll), then 5000 polls not ready before the second byte.
  fake.statuses.assign(1 + 1 + 5000, 0x08);
  fake.statuses[0] = fake.statuses[1] = LPT_STATUS_READY;
  write_spool("VEK3PRN.RU~", 2, {'a', 'b', 'c'});
  prompt_keys = {WORD_ESC};
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(captured, PROMPT_EN);
  EXPECT_EQ(fake.received, (Bytes{'a', 'b', 'c'}));
}

TEST_F(Spooler, PrinterLostBeforeAByteInSilentModeEndsWith10) {
  use_fake_printer();
  fake.statuses.assign(1 + 1 + 5000, 0x08);
  fake.statuses[0] = fake.statuses[1] = LPT_STATUS_READY;
  write_spool("VEK3PRN.RU~", 0, {'a', 'b', 'c'});
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 10);
  EXPECT_EQ(fake.received, Bytes{'a'});
  EXPECT_TRUE(exists("VEK3PRN.RU~"));
}

TEST_F(Spooler, AByteThePortRefusedIsSentAgainNotLost) {
  use_fake_printer();
  fake.refuse_write = 2;
  write_spool("VEK3PRN.RU~", 0, {'a', 'b', 'c', 'd'});
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(fake.received, (Bytes{'a', 'b', 'c', 'd'}));
}

// The platform's port stays not ready after a failed write until it is initialised: the
// answer to the prompt initialises it, so printing goes on once the printer is back.
TEST_F(Spooler, FailedWriteOnTheRealPortRecoversAfterTheAnswer) {
  pf_setting_override("VOR_LPT1", "/dev/full");
  write_spool("VEK3PRN.RU~", 2, {'a', 'b'});
  on_prompt_key = [] { pf_setting_override("VOR_LPT1", "lpt1.out"); };
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(captured, PROMPT_EN);
  EXPECT_EQ(read_file("lpt1.out"), (Bytes{'a', 'b'}));
  EXPECT_FALSE(exists("VEK3PRN.RU~"));
}

TEST_F(Spooler, EscOrCtrlCWhileSendingStopsWith0AndDeletes) {
  for (uint16_t key : {uint16_t{0x011B}, uint16_t{0x2E03}}) {
    SCOPED_TRACE(key);
    spooler_context_init(sp);
    use_fake_printer();
    fake.received.clear();
    peeks = 0;
    key_after = 3;
    waiting_key = key;
    sp.key_peek = peek_key;
    sp.key_read = read_key;
    write_spool("VEK3PRN.RU~", 0, every_byte_value(100));
    EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
    EXPECT_EQ(fake.received.size(), 4u);
    EXPECT_FALSE(exists("VEK3PRN.RU~"));
  }
}

TEST_F(Spooler, OtherKeysWhileSendingAreTakenAndIgnored) {
  use_fake_printer();
  peeks = 0;
  key_after = 0;
  waiting_key = 0x1E61;
  sp.key_peek = peek_key;
  sp.key_read = read_key;
  write_spool("VEK3PRN.RU~", 0, every_byte_value(50));
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(fake.received.size(), 50u);
}

TEST_F(Spooler, CtrlBreakWhileSendingDeletesTheSpoolFile) {
  use_fake_printer();
  break_polls = 0;
  break_after = 9;
  sp.break_poll = poll_break;
  write_spool("VEK3PRN.RU~", 0, every_byte_value(100));
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), SRV_EXIT_BREAK);
  EXPECT_EQ(fake.received.size(), 10u);
  EXPECT_FALSE(exists("VEK3PRN.RU~"));
}

TEST_F(Spooler, ChunkAreaIsRefusedWith10AndTheFileKept) {
  use_fake_printer();
  for (uint32_t chunk_end : {26u, 0x80000000u}) {
    write_spool("VEK3PRN.RU~", 2, every_byte_value(40), chunk_end);
    captured.clear();
    spooler_context_init(sp);
    use_fake_printer();
    EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 10);
    EXPECT_TRUE(exists("VEK3PRN.RU~"));
    EXPECT_TRUE(fake.received.empty());
    EXPECT_EQ(captured, "  Spool file with data chunks is not printed \r\n");
  }
}

TEST_F(Spooler, BadArgumentsAreReportedWithExitCode3) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, "\n\n  Exit!"},
      {{"X", "VEK3PRN.RU~"}, "\nX\n  Exit!"},
      {{"l", "VEK3PRN.RU~"}, "\nl\n  Exit!"},
      {{"L"}, "\nL\n  Exit!"},
  };
  write_spool("VEK3PRN.RU~", 0, {'a'});
  for (auto& c : cases) {
    captured.clear();
    EXPECT_EQ(run(c.args), 3);
    EXPECT_EQ(captured, c.out);
  }
  EXPECT_TRUE(exists("VEK3PRN.RU~"));
  EXPECT_FALSE(exists("lpt1.out"));
}

TEST_F(Spooler, MissingOrTruncatedSpoolFileEndsWith13) {
  EXPECT_EQ(run({"L", "NONE.FIL"}), 13);
  write_file("VEK3PRN.RU~", {2, 0, 0, 0, 0});
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 13);
  EXPECT_TRUE(exists("VEK3PRN.RU~"));
  EXPECT_FALSE(exists("lpt1.out"));
}

// vekband's spool file, as the drivers write it, goes to the port byte for byte.
TEST_F(Spooler, SendsWhatTheDriversWrote) {
  srvmsg_set_dialog(0);
  pdrv_reset();
  pdrv_set_printer(PDRV_EPS24, 0);
  ASSERT_EQ(pdrv_page_begin(30), 1);
  pdrv_feed_blank_bands(3);
  pdrv_page_end();
  spool_close();
  pdrv_reset();
  Bytes spool = read_file("VEK3PRN.RU~");
  ASSERT_GT(spool.size(), 6000u);
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 0);
  EXPECT_EQ(read_file("lpt1.out"), Bytes(spool.begin() + 6, spool.end()));
}


long host_writes;
ssize_t counting_write(int fd, const void* b, size_t n) {
  host_writes++;
  return pf_host_linux.write(fd, b, n);
}

// The port's file is written a block at a time: a write per byte made printing crawl.
TEST_F(Spooler, APageGoesToThePortInBlocksNotByteByByte) {
  Bytes body = every_byte_value(20000);
  write_spool("VEK3PRN.RU~", 0, body);
  PfHostOps counting = pf_host_linux;
  counting.write = counting_write;
  host_writes = 0;
  pf_host = &counting;
  int code = run({"L", "VEK3PRN.RU~"});
  pf_host = &pf_host_linux;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file("lpt1.out"), body);
  EXPECT_LE(host_writes, static_cast<long>(body.size()) / LPT_BLOCK + 1);
}

// Every way out but a good end says on stderr why, in the language of the spool file's mode.
TEST_F(Spooler, FailuresAreNamedOnStandardError) {
  write_spool("VEK3PRN.RU~", 0, {'a'});
  pf_setting_override("VOR_LPT1", "");
  pf_setting_override("VOR_LPT2", "");
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 10);
  EXPECT_EQ(noted, "vekspool: printer LPT2 (VOR_LPT2=) not ready\n");
  noted.clear();
  spooler_context_init(sp);
  write_spool("VEK3PRN.RU~", 1, {'a'});
  prompt_keys = {WORD_ESC};
  EXPECT_EQ(run({"L", "VEK3PRN.RU~"}), 10);
  EXPECT_EQ(cp866_to_utf8(reinterpret_cast<const uint8_t*>(noted.c_str())),
            "vekspool: печать отменена на запросе принтера\n");
  noted.clear();
  spooler_context_init(sp);
  srvmsg_set_dialog(0);  // as in a new process, before a spool header is read
  EXPECT_EQ(run({"L", "NOSUCH.FIL"}), 13);
  EXPECT_EQ(noted, "vekspool: cannot open NOSUCH.FIL: file not found\n");
  noted.clear();
  spooler_context_init(sp);
  write_file("short.fil", {0, 0});
  EXPECT_EQ(run({"L", "short.fil"}), 13);
  EXPECT_EQ(noted, "vekspool: short.fil: 2 bytes, too short for a spool file\n");
  noted.clear();
  spooler_context_init(sp);
  EXPECT_EQ(run({"X"}), 3);
  EXPECT_EQ(noted, "vekspool: run as: vekspool L <spool file>\n");
}

}  // namespace
