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
    PfTermKeys d{};
    std::vector<PfTermKey> keys;
    pf_termkeys_feed(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
    pf_termkeys_idle(d, keys);
    std::vector<KeyCode> out;
    for (const PfTermKey& k : keys) {
      if (k.is_break) continue;
      pf_keys_push(k.key);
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
      {"\r", -28},          {"\x1b\r", -140},      {"\n", -140},         {"\x1b[13;2u", -140},
      {"\x7f", -14},        {"\x1b\x7f", -139},    {"\t", -9},           {"\x1b[Z", -15},
      {"\x1b", -1},         {"\x1bOP", -59},       {"\x1b[21~", -68},    {"\x1b[1;2P", -84},
      {"\x1b[1;5P", -94},   {"\x1b[1;3P", -104},   {"\x1b[21;3~", -113}, {"\x1b[A", -72},
      {"\x1b[1;2A", -142},  {"\x1b[1;3A", -142},   {"\x1b[1;5D", -115},  {"\x1b[3;2~", -153},
      {"\x1b[1;2E", -146},  {"\x1b[5;5~", -132},   {"\x1bOm", -74},      {"\x1bOk", -78},
      {"\x1b[23~", -74},    {"\x1b[24~", -78},     {"\x1b[23;2~", -144}, {"\x1b[24;2~", -148},
      {"\x1b[24;3~", -55},  {"\x1b[23;3~", -114},  {"\x1bOj", -55},      {"\x1b" "1", -120},
      {"\x1b-", -130},      {"\x1b=", -131},       {"\x1b" "f", 0},      {"\x1b[1;5B", 0},
      {"\x1bOM", -28},
  };
  for (auto& c : cases) {
    std::vector<KeyCode> got = codes(c.bytes);
    ASSERT_EQ(1u, got.size()) << c.bytes + 1;
    EXPECT_EQ(c.code, got[0]) << c.bytes + 1;
  }
}

TEST_F(KbdTerminal, LatinKeysFollowTheLayoutAndTextComesAsTyped) {
  const uint8_t* ru = "йЙ;ж"_cp;
  EXPECT_EQ((std::vector<KeyCode>{ru[0], ru[1], ru[2], ru[3]}), codes("qQ$\xd0\xb6"));
  kbd_drv.klat = 1;
  EXPECT_EQ((std::vector<KeyCode>{'q', 'Q', '$', ru[3]}), codes("qQ$\xd0\xb6"));
  EXPECT_EQ(0x10, (codes("\x1bq"), kbd_drv.last_scan));  // Alt+Q: the macro key
}
}  // namespace
