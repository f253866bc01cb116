// From the terminal to the key codes: what a terminal sends, through the decoder and the
// BIOS buffer, read by the built-in driver, including the fallbacks and the Russian layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/kb_drv.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keys.h"
#include "platform/pf_signal.h"
#include "platform/pf_termkeys.h"

namespace {
// Both the key buffer and the driver are global, so they are cleared before and after each test;
// otherwise a layout switch or an unread key would leak into the next one.
class KbdTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    err_reset();
    pf_keys_reset();
    kbd_driver_reset();
    pf_break_clear();
  }
  void TearDown() override {
    pf_keys_reset();
    kbd_driver_reset();
    pf_break_clear();
  }
  // The key codes the driver reads for the bytes.
  std::vector<KeyCode> codes(const std::string& bytes) {
    // A new decoder per call keeps an unfinished sequence from joining the next bytes, while the
    // driver's layout and last scan code carry over between calls.
    PfTermKeys d{};
    std::vector<PfTermKey> keys;
    pf_termkeys_feed(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
    // A lone ESC may begin a longer sequence, so feeding alone cannot settle it; the idle call
    // says that no more bytes follow, and "\x1b" becomes KEY_ESC.
    pf_termkeys_idle(d, keys);
    std::vector<KeyCode> out;
    for (const PfTermKey& k : keys) {
      if (k.is_break) continue;
      pf_keys_push(k.key);
      // Read right after its push, each key gives one entry, and a key without a code shows up as
      // 0 instead of vanishing.
      out.push_back(kbd_drv.entries.inp_key());
    }
    return out;
  }
};

TEST_F(KbdTerminal, TerminalKeysReachTheirKeyCodes) {
  struct {
    const char* bytes;
    KeyCode code;
  } cases[] = {
      {"\r", KEY_ENTER},              {"\x1b\r", KEY_SHIFT_ENTER},    {"\n", KEY_SHIFT_ENTER},
      {"\x1b[13;2u", KEY_SHIFT_ENTER}, {"\x7f", KEY_BACKSPACE},
      {"\x1b\x7f", KEY_SHIFT_BACKSPACE}, {"\t", KEY_TAB},                {"\x1b[Z", KEY_BACKTAB},
      {"\x1b", KEY_ESC},              {"\x1bOP", KEY_F1},             {"\x1b[21~", KEY_F10},
      {"\x1b[1;2P", KEY_SHIFT_F1},    {"\x1b[1;5P", KEY_CTRL_F1},     {"\x1b[1;3P", KEY_ALT_F1},
      {"\x1b[21;3~", KEY_ALT_F10},    {"\x1b[A", KEY_UP},             {"\x1b[1;2A", KEY_SHIFT_UP},
      {"\x1b[1;3A", KEY_SHIFT_UP},    {"\x1b[1;5D", KEY_CTRL_LEFT},   {"\x1b[3;2~", KEY_SHIFT_DEL},
      {"\x1b[1;2E", KEY_REPEAT},      {"\x1b[5;5~", KEY_CTRL_PGUP},   {"\x1bOm", KEY_MINUS},
      {"\x1bOk", KEY_PLUS},           {"\x1b[23~", KEY_MINUS},        {"\x1b[24~", KEY_PLUS},
      {"\x1b[23;2~", KEY_SHIFT_MINUS}, {"\x1b[24;2~", KEY_SHIFT_PLUS}, {"\x1b[24;3~", KEY_PRTSC},
      {"\x1b[23;3~", KEY_CTRL_PRTSC}, {"\x1bOj", KEY_PRTSC},          {"\x1b" "1", KEY_ALT_1},
      {"\x1b-", KEY_ALT_HYPEN},       {"\x1b=", KEY_ALT_EQ},          {"\x1b" "f", 0},
      {"\x1b[1;5B", 0},
      {"\x1bOM", KEY_ENTER},
  };
  for (auto& c : cases) {
    std::vector<KeyCode> got = codes(c.bytes);
    // Stops before got[0] could be read from an empty result; the message skips the first byte,
    // mostly an ESC that would garble the output.
    ASSERT_EQ(1u, got.size()) << c.bytes + 1;
    EXPECT_EQ(c.code, got[0]) << c.bytes + 1;
  }
}

TEST_F(KbdTerminal, LatinKeysFollowTheLayoutAndTextComesAsTyped) {
  const uint8_t* ru = "йЙ;ж"_cp;
  // After the reset the Russian layout is on: q, Q and $ give й, Й and ;, while the UTF-8 pair D0
  // B6 is already ж.
  EXPECT_EQ((std::vector<KeyCode>{ru[0], ru[1], ru[2], ru[3]}), codes("qQ$\xd0\xb6"));
  kbd_drv.klat = 1;
  EXPECT_EQ((std::vector<KeyCode>{'q', 'Q', '$', ru[3]}), codes("qQ$\xd0\xb6"));
  // The comma operator runs the decoding first, then reads the scan code it left behind.
  EXPECT_EQ(0x10, (codes("\x1bq"), kbd_drv.last_scan));  // Alt+Q: the macro key
}
}  // namespace
