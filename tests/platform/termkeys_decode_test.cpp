// The terminal key decoder over a table of what terminals send: function keys, grey keys and
// the keypad with modifiers, Alt by ESC prefix, Ctrl keys, UTF-8 text, the fallbacks, Ctrl-C,
// sequences split across reads and the lone ESC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pf_cp866.h"
#include "platform/pf_termkeys.h"

namespace {
constexpr uint8_t SH = PF_SHIFT_LEFT, CT = PF_SHIFT_CTRL, AL = PF_SHIFT_ALT;

std::string show(const std::vector<PfTermKey>& keys) {
  std::string out;
  char buf[32];
  for (const PfTermKey& k : keys) {
    if (k.is_break) {
      out += "BREAK ";
      continue;
    }
    std::snprintf(buf, sizeof buf, "%02X%02X/%d ", k.key.scan, k.key.ch, k.key.shift);
    out += buf;
  }
  return out;
}

std::string ev(uint16_t word, uint8_t shift) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04X/%d ", word, shift);
  return buf;
}

std::string decode(const std::string& bytes, bool idle = true) {
  PfTermKeys d{};
  std::vector<PfTermKey> out;
  pf_termkeys_feed(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  if (idle) pf_termkeys_idle(d, out);
  return show(out);
}

std::string hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

struct Case {
  const char* bytes;
  std::string expect;
};

TEST(TermKeys, SequencesBecomeBiosEvents) {
  const Case cases[] = {
      // Function keys: xterm SS3 and CSI forms, VT220, Linux console, modifiers.
      {"\x1bOP", ev(0x3B00, 0)},       {"\x1b[11~", ev(0x3B00, 0)},  {"\x1b[[A", ev(0x3B00, 0)},
      {"\x1b[[E", ev(0x3F00, 0)},      {"\x1bOS", ev(0x3E00, 0)},    {"\x1b[15~", ev(0x3F00, 0)},
      {"\x1b[20~", ev(0x4300, 0)},     {"\x1b[21~", ev(0x4400, 0)},
      {"\x1b[1;2P", ev(0x5400, SH)},   {"\x1b[1;5P", ev(0x5E00, CT)}, {"\x1b[1;3P", ev(0x6800, AL)},
      {"\x1b[21;2~", ev(0x5D00, SH)},  {"\x1b[21;5~", ev(0x6700, CT)}, {"\x1b[21;3~", ev(0x7100, AL)},
      {"\x1bO2P", ev(0x5400, SH)},     {"\x1b\x1bOP", ev(0x6800, AL)},
      // Grey keys with and without modifiers.
      {"\x1b[A", ev(0x4800, 0)},       {"\x1bOA", ev(0x4800, 0)},    {"\x1b[D", ev(0x4B00, 0)},
      {"\x1b[H", ev(0x4700, 0)},       {"\x1b[F", ev(0x4F00, 0)},    {"\x1b[1~", ev(0x4700, 0)},
      {"\x1b[4~", ev(0x4F00, 0)},      {"\x1b[5~", ev(0x4900, 0)},   {"\x1b[6~", ev(0x5100, 0)},
      {"\x1b[2~", ev(0x5200, 0)},      {"\x1b[3~", ev(0x5300, 0)},
      {"\x1b[1;2A", ev(0x4838, SH)},   {"\x1b[1;2H", ev(0x4737, SH)}, {"\x1b[3;2~", ev(0x532E, SH)},
      {"\x1b[2;2~", ev(0x5230, SH)},   {"\x1b[1;2E", ev(0x4C35, SH)}, {"\x1b[a", ev(0x4838, SH)},
      {"\x1b[1;5D", ev(0x7300, CT)},   {"\x1b[1;5C", ev(0x7400, CT)}, {"\x1b[1;5F", ev(0x7500, CT)},
      {"\x1b[6;5~", ev(0x7600, CT)},   {"\x1b[1;5H", ev(0x7700, CT)}, {"\x1b[5;5~", ev(0x8400, CT)},
      {"\x1bOd", ev(0x7300, CT)},      {"\x1b[5^", ev(0x8400, CT)},  {"\x1b[6$", ev(0x5133, SH)},
      {"\x1b[1;3B", ev(0x5032, SH)},   {"\x1b[5;3~", ev(0x4939, SH)},  // Alt: the Shift forms
      {"\x1b\x1b[A", ev(0x4838, SH)},
      {"\x1b[1;6D", ev(0x7300, CT)},   // Ctrl wins over Shift
      // Keypad in application mode, and kitty's keypad codes.
      {"\x1bOm", ev(0x4A2D, 0)},       {"\x1bOk", ev(0x4E2B, 0)},    {"\x1bOM", ev(0xE00D, 0)},
      {"\x1bOj", ev(0x372A, 0)},       {"\x1bOo", ev(0xE02F, 0)},    {"\x1bOu", ev(0x4C35, 0)},
      {"\x1bOp", ev(0x5230, 0)},       {"\x1bOn", ev(0x532E, 0)},
      {"\x1b[57412u", ev(0x4A2D, 0)},  {"\x1b[57413;2u", ev(0x4E2B, SH)},
      // Enter, Tab, Backspace, Esc.
      {"\r", ev(0x1C0D, 0)},           {"\t", ev(0x0F09, 0)},        {"\x1b[Z", ev(0x0F00, SH)},
      {"\x7f", ev(0x0E08, 0)},         {"\x08", ev(0x0E08, 0)},      {"\x1b", ev(0x011B, 0)},
      {"\x1b[13;2u", ev(0x1C0D, SH)},  {"\x1b[27;2;13~", ev(0x1C0D, SH)},
      {"\x1b[127;2u", ev(0x0E08, SH)}, {"\x1b[27u", ev(0x011B, 0)},
      // Fallbacks.
      {"\x1b\r", ev(0x1C0D, SH)},      {"\n", ev(0x1C0D, SH)},       {"\x1b[13;5u", ev(0x1C0D, SH)},
      {"\x1b\x7f", ev(0x0E08, SH)},
      {"\x1b[23~", ev(0x4A2D, 0)},     {"\x1b[24~", ev(0x4E2B, 0)},
      {"\x1b[23;2~", ev(0x4A2D, SH)},  {"\x1b[24;2~", ev(0x4E2B, SH)},
      {"\x1b[24;3~", ev(0x372A, 0)},   {"\x1b[23;3~", ev(0x7200, CT)},
      // Characters: US keys with their scan codes, Shift where shifted; text as typed.
      {"a", ev(0x1E61, 0)},            {"A", ev(0x1E41, SH)},        {"#", ev(0x0423, SH)},
      {" ", ev(0x3920, 0)},            {"/", ev(0x352F, 0)},         {"`", ev(0x2960, 0)},
      {"\xd0\xb6", ev(0x00A6, 0)},     // ж
      {"\xe2\x94\x80", ev(0x00C4, 0)},  // ─
      {"\xe2\x82\xac", ""},             // € has no CP866 code
      // Alt by ESC prefix; Ctrl keys.
      {"\x1b" "f", ev(0x2100, AL)},    {"\x1b" "F", ev(0x2100, AL)}, {"\x1b" "1", ev(0x7800, AL)},
      {"\x1b=", ev(0x8300, AL)},       {"\x1b" ",", ev(0x3300, AL)},
      {"\x1b\xd0\xb0", ev(0x2100, AL)},  // Alt with Cyrillic а: the F key
      {"\x01", ev(0x1E01, CT)},        {"\x1a", ev(0x2C1A, CT)},     {"\x1b[97;5u", ev(0x1E01, CT)},
      {"\x03", "BREAK "},              {"\x1b[99;5u", "BREAK "},
      // Reports and unknown sequences give nothing.
      {"\x1b[?1;2c", ""},              {"\x1b[I", ""},               {"\x1b[99~", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expect, decode(c.bytes)) << "input: " << hex(c.bytes);
}

TEST(TermKeys, SequencesSplitAcrossReadsWait) {
  PfTermKeys d{};
  std::vector<PfTermKey> out;
  const std::string all = "x\x1b[1;5Dy\xd0\xb6";
  for (char c : all) pf_termkeys_feed(d, reinterpret_cast<const uint8_t*>(&c), 1, out);
  EXPECT_EQ(ev(0x2D78, 0) + ev(0x7300, CT) + ev(0x1579, 0) + ev(0x00A6, 0), show(out));
  EXPECT_EQ(0, d.count);
}

TEST(TermKeys, LoneEscWaitsForIdle) {
  PfTermKeys d{};
  std::vector<PfTermKey> out;
  pf_termkeys_feed(d, reinterpret_cast<const uint8_t*>("\x1b"), 1, out);
  EXPECT_TRUE(out.empty());
  pf_termkeys_idle(d, out);
  EXPECT_EQ(ev(0x011B, 0), show(out));
  // ESC ESC: the first is Esc at once when more follows; both when idle.
  out.clear();
  EXPECT_EQ(ev(0x011B, 0) + ev(0x011B, 0), decode("\x1b\x1b"));
  EXPECT_EQ(ev(0x011B, 0) + ev(0x1E00, AL), decode("\x1b\x1b" "a", false));
  // A CSI cut short by the idle time: Alt-[ typed alone.
  EXPECT_EQ(ev(0x1A00, AL), decode("\x1b["));
}

TEST(TermKeys, OverlongAndMalformedInputIsDroppedNotHeld) {
  std::string junk = "\x1b[" + std::string(200, '1');
  PfTermKeys d{};
  std::vector<PfTermKey> out;
  pf_termkeys_feed(d, reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), out);
  EXPECT_LE(d.count, PF_TERMKEYS_PENDING);
  out.clear();
  pf_termkeys_reset(d);
  pf_termkeys_feed(d, reinterpret_cast<const uint8_t*>("\x80\xff" "a"), 3, out);
  EXPECT_EQ(ev(0x1E61, 0), show(out));
  // A UTF-8 character whose continuation never comes is dropped at idle.
  EXPECT_EQ("", decode("\xd0"));
}
}  // namespace

namespace {
TEST(TermKeys, ArbitraryBytesNeverHoldMoreThanASequence) {
  PfTermKeys d{};
  std::vector<PfTermKey> out;
  uint32_t seed = 12345;
  for (int k = 0; k < 200000; k++) {
    seed = seed * 1103515245u + 12345u;
    // Mostly escape-sequence material, so that long and broken sequences come up often.
    static const uint8_t pool[] = {0x1B, '[', 'O', ';', '1', '2', '5', '~', 'A', 'u', 0xD0, 0xB6, 0x80, 0x03, 'q'};
    uint8_t b = (seed >> 16) % 4 == 0 ? static_cast<uint8_t>(seed >> 8) : pool[(seed >> 8) % sizeof pool];
    pf_termkeys_feed(d, &b, 1, out);
    ASSERT_LE(d.count, PF_TERMKEYS_PENDING);
    if (out.size() > 1000) out.clear();
  }
  pf_termkeys_idle(d, out);
  EXPECT_EQ(0, d.count);
  for (const PfTermKey& k : out) EXPECT_FALSE(!k.is_break && k.key.scan == 0 && k.key.ch == 0);
}
}  // namespace
