// The print server's message module: silence in dialog mode 0, the printer prompt's answers
// and the exit codes that every pass ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pf_cp866.h"
#include "printsrv/common/vmsg.h"

namespace {

std::string shown;
std::vector<uint16_t> keys;
// Tests also read this as the count of scripted keys taken; the Esc given after the list runs out
// does not move it.
size_t next_key;
void write_shown(const uint8_t* s, size_t n) { shown.append(reinterpret_cast<const char*>(s), n); }
// With no keys left it answers Esc (011Bh), so a prompt that ignores other keys still ends instead
// of looping forever.
uint16_t read_key() { return next_key < keys.size() ? keys[next_key++] : 0x011B; }

class SrvMsg : public ::testing::Test {
 protected:
  void SetUp() override {
    srvmsg_reset();
    srvmsg.write = write_shown;
    srvmsg.read_key = read_key;
    shown.clear();
    keys.clear();
    next_key = 0;
  }
  void TearDown() override { srvmsg_reset(); }
};

// srvmsg_show ends a run by throwing SrvExit, and its code is returned here; -1 means the call
// came back normally, as an answered printer prompt does.
int exit_code_of(int number, int code) {
  try {
    srvmsg_show(number, code, nullptr);
  } catch (const SrvExit& e) {
    return e.code;
  }
  return -1;
}

TEST_F(SrvMsg, SilentModeEndsAtOnceEvenForThePrinterPrompt) {
  EXPECT_EQ(exit_code_of(SRVMSG_NO_FILE, 13), 13);
  EXPECT_EQ(exit_code_of(SRVMSG_PRINTER_ERROR, 10), 10);
  EXPECT_EQ(shown, "");
  // No key was read either, so a silent run cannot hang waiting for an answer.
  EXPECT_EQ(next_key, 0u);
}

TEST_F(SrvMsg, PrinterPromptIgnoresOtherKeysUntilEnterOrEsc) {
  srvmsg_set_dialog(2);
  // The letter is skipped and Enter gives 1, hence two keys taken; in the second call the blank is
  // skipped and Esc gives 0.
  keys = {0x1E61, 0x1C0D};
  EXPECT_EQ(srvmsg_show(SRVMSG_PRINTER_ERROR, 10, nullptr), 1);
  EXPECT_EQ(next_key, 2u);
  keys = {0x3920, 0x011B};
  next_key = 0;
  EXPECT_EQ(srvmsg_show(SRVMSG_PRINTER_ERROR, 10, nullptr), 0);
  // One copy for each call: an ignored key does not print the prompt again.
  EXPECT_EQ(shown, " Error printer: ESC cancel  ENTER retry =>\r\n Error printer: ESC cancel  ENTER retry =>\r\n");
}

TEST_F(SrvMsg, OtherMessagesWaitForOneKeyThenEnd) {
  srvmsg_set_dialog(1);
  // Neither Enter nor Esc, yet it is enough here.
  keys = {0x1E61};
  EXPECT_EQ(exit_code_of(SRVMSG_DISK_FULL, 17), 17);
  EXPECT_EQ(next_key, 1u);
  EXPECT_EQ(shown, std::string(reinterpret_cast<const char*>(" Не хватает места на диске\r\n"_cp)));
  EXPECT_EQ(srvmsg_text(14)[0], 0);
  srvmsg_set_dialog(7);  // any mode but 0 and 1 is English
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(srvmsg_text(SRVMSG_NO_GCODE))), " G code not search");
}


// The notes on stderr take the same arguments in both languages: their conversions match.
TEST_F(SrvMsg, NotesTakeTheSameArgumentsInBothLanguages) {
  // Collects each conversion's l modifiers and letter, dropping the other text: "%s: %ld" gives
  // "sld". Differing order or size of arguments therefore shows up too.
  auto conversions = [](const uint8_t* f) {
    std::string c;
    for (const uint8_t* p = f; *p; p++)
      if (*p == '%') {
        p++;
        while (*p == 'l') c += static_cast<char>(*p++);
        c += static_cast<char>(*p);
      }
    return c;
  };
  for (int n = 0; n < SRVNOTE_COUNT; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(conversions(srvmsg_note_format(n, 0)), conversions(srvmsg_note_format(n, 1)));
  }
  // Notes have their own output hook, which SetUp leaves alone; here they join the messages in
  // shown.
  srvmsg.note_write = [](const uint8_t* s, size_t n) { shown.append(reinterpret_cast<const char*>(s), n); };
  srvmsg_begin("vek");
  srvmsg_note_exit(0);
  EXPECT_EQ(shown, "");
  srvmsg_note_exit(7);
  EXPECT_EQ(shown, "vek: ended with exit code 7\n");
  srvmsg_note_exit(7);  // one line for a run
  EXPECT_EQ(shown, "vek: ended with exit code 7\n");
}

}  // namespace
