// The key script reader: every form a script may hold, and the errors that end a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/pf_keys.h"

namespace {
// Items as text: "hhhh:s" for a key (word and shift flags in hex), "SNAP", "WAIT n", "BREAK".
std::string describe(const std::vector<PfScriptItem>& items) {
  std::string out;
  for (const PfScriptItem& it : items) {
    char buf[32];
    switch (it.kind) {
      case PF_SCRIPT_KEY:
        std::snprintf(buf, sizeof buf, "%02X%02X:%X", it.key.scan, it.key.ch, it.key.shift);
        break;
      case PF_SCRIPT_SNAP: std::snprintf(buf, sizeof buf, "SNAP"); break;
      case PF_SCRIPT_WAIT: std::snprintf(buf, sizeof buf, "WAIT %u", it.wait_hundredths); break;
      case PF_SCRIPT_BREAK: std::snprintf(buf, sizeof buf, "BREAK"); break;
    }
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

std::string parse(const std::string& script, std::string* error = nullptr) {
  std::vector<PfScriptItem> items;
  std::string err;
  bool ok = pf_key_script_parse(script.data(), script.size(), items, err);
  if (error) *error = ok ? "" : err;
  return ok ? describe(items) : "ERROR";
}
}  // namespace

TEST(KeyScript, EveryForm) {
  struct Case {
    const char* script;
    const char* items;
  } cases[] = {
      {"ab", "0061:0 0062:0"},
      {"Да", "0084:0 00A0:0"},                        // CP866 characters, scan code 0
      {"a\nb\r\n", "0061:0 0062:0"},                   // line ends are not keys
      {"{ENTER}{ВВОД}", "1C0D:0 1C0D:0"},
      {"{SHIFT-ENTER}{ЗАГ-ВВОД}", "1C0D:2 1C0D:2"},
      {"{ESC}{TAB}{BACKTAB}", "011B:0 0F09:0 0F00:2"},
      {"{BACKSPACE}{SHIFT-BACKSPACE}", "0E08:0 0E08:2"},
      {"{F1}{Ф10}{SHIFT-F1}{CTRL-F10}{ALT-F10}", "3B00:0 4400:0 5400:2 6700:4 7100:8"},
      {"{MINUS}{PLUS}{PRTSC}", "4A2D:0 4E2B:0 372A:0"},
      {"{SHIFT-HOME}{REPEAT}{ЗАГ-УДЛ}", "4737:2 4C35:2 532E:2"},
      {"{ALT-1}{CTRL-PGUP}", "7800:8 8400:4"},
      {"{{}x}", "007B:0 0078:0 007D:0"},               // "{{}" types "{"; a lone "}" is itself
      {"{ }", "0020:0"},
      {"{-59}{65}", "3B00:0 0041:0"},                  // key codes in braces, as macros write them
      {"{#ALT-X}{#ALT-q}{#ALT-ф}{#ALT-1}", "2D00:8 1000:8 1E00:8 7800:8"},
      {"{#CTRL-A}{#CTRL-m}{#CTRL-я}", "1E01:4 320D:4 2C1A:4"},
      {"{#RAW 1C0D}{#RAW 4737 S}{#RAW 3b00}{#RAW 41}", "1C0D:0 4737:2 3B00:0 0041:0"},
      {"{#SNAP}{#BREAK}", "SNAP BREAK"},
      {"{#WAIT 2}{#WAIT 1.5}{#WAIT 0.004}{#WAIT .25}", "WAIT 200 WAIT 150 WAIT 0 WAIT 25"},
      {"\xEF\xBB\xBFok", "006F:0 006B:0"},             // a byte order mark is skipped
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.script), c.items) << c.script;
}

TEST(KeyScript, ErrorsNameWhatIsWrong) {
  struct Case {
    const char* script;
    const char* message;  // a part of the error text
  } cases[] = {
      {"ab\n{XYZ}", "line 2: unknown key name {XYZ}"},
      {"{enter}", "unknown key name {enter}"},            // names are case-sensitive
      {"{}", "unknown key name {}"},                      // the unnamed entries match nothing
      {"{ТАЙМЕР}", "can be typed"},                       // the time-out is no key
      {"{-211}", "no key types"},
      {"{0}", "no key types"},
      {"{ENTER", "without its"},
      {"{EN\nTER}", "without its"},
      {"{#FOO}", "unknown key name {#FOO}"},
      {"{#RAW 0000}", "0000h"},                            // the empty key word is never queued
      {"{#RAW 12345}", "1 to 4 hex"},
      {"{#RAW 1C0D X}", "\" S\""},
      {"{#WAIT}", "unknown key name {#WAIT}"},
      {"{#WAIT -1}", "seconds"},
      {"{#WAIT 1x}", "seconds"},
      {"{#WAIT 90000}", "seconds"},
      {"{#ALT-}", "one letter"},
      {"{#ALT-!}", "a letter, a digit"},
      {"{#CTRL-1}", "needs a letter"},
      {"{#CTRL-ж}", "needs a letter"},                     // its key carries ';', not a letter
      {"a\xFF", "malformed UTF-8"},
      {"\xE2\x82", "malformed UTF-8"},
      {"€", "U+20AC has no CP866"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(parse(c.script, &err), "ERROR") << c.script;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.script << " -> " << err;
  }
  std::string err;
  EXPECT_EQ(parse(std::string("a\0b", 3), &err), "ERROR");
  EXPECT_NE(err.find("0000h"), std::string::npos) << err;
}

TEST(KeyScript, LoadReportsAMissingFile) {
  std::vector<PfScriptItem> items;
  std::string err;
  EXPECT_FALSE(pf_key_script_load("/nonexistent/dir/keys.txt", items, err));
  EXPECT_NE(err.find("/nonexistent/dir/keys.txt"), std::string::npos);
}
