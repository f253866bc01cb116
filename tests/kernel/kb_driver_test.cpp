// The keyboard driver: BIOS key words and shift flags to key codes in both layouts, the scan
// codes, case and classes of the built-in entries, the indicator, the driver file checks and
// binding, and the key time-out on the virtual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/kb_drv.h"
#include "kernel/scr_video.h"
#include "kernel/tx.h"
#include "kernel/scr_win.h"
#include "kernel/vs_disp.h"
#include "kernel/vs_run.h"
#include "platform/pf_clock.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_keys.h"
#include "platform/pf_mem.h"
#include "platform/pf_settings.h"
#include "platform/pf_signal.h"
#include "platform/pf_vbios.h"
#include "platform/pf_video.h"

namespace {
// Short names for the shift flags keep the case table in columns. They are bits, so CAPS | L means
// both at once.
constexpr uint8_t L = PF_SHIFT_LEFT, R = PF_SHIFT_RIGHT, CAPS = PF_SHIFT_CAPS, ALT = PF_SHIFT_ALT;

// Both fixtures here start each test from a reset heap, key queue and driver, because the driver
// keeps its state in the global kbd_drv and its image in the kernel heap.
class KbdDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    err_reset();
    pf_mem_init(256 * 1024);
    // The heap takes its segments from the pool, so it is reset after the pool is made anew and
    // holds nothing from the old one.
    mem_reset();
    pf_keys_reset();
    kbd_driver_reset();
    // Starts as true so that the timed read tests can tell that the flag is true again once a read
    // returns.
    vs_state.break_prompt_on = true;
  }
  // The clock goes back to real time and a pending break is dropped here, otherwise a virtual
  // midnight or a break would carry over into the next test.
  void TearDown() override {
    kbd_driver_reset();
    pf_keys_reset();
    pf_clock_set_real();
    pf_break_clear();
    err_reset();
  }
  // Splits a BIOS key word into scan code (high byte) and character (low byte): 0x1C0D becomes
  // scan 1Ch, character 0Dh. The read goes through the entry table, so after kbd_driver_bind the
  // same helper tests whatever was bound.
  KeyCode key(uint16_t word, uint8_t shift) {
    pf_keys_push(PfKeyEvent{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), shift});
    return kbd_drv.entries.inp_key();
  }
};

struct KeyCase {
  uint16_t word;
  uint8_t shift;
  uint16_t klat;  // 0 Russian, 1 Latin
  KeyCode expect;
};

TEST_F(KbdDriver, BiosWordsBecomeKeyCodes) {
  // In CP866 each letter is one byte, so ru[n] is the n-th letter. ru[2] and ru[3] come from the
  // same key: Caps alone gives the capital, Caps with Shift the small letter again.
  const uint8_t* ru = "йЙЙйъЖ"_cp;
  const KeyCase cases[] = {
      {0x1C0D, 0, 0, KEY_ENTER},      {0x1C0D, L, 0, KEY_SHIFT_ENTER},   // Enter, Shift-Enter
      {0x1C0D, R, 0, KEY_SHIFT_ENTER},
      {0x320D, 0, 0, KEY_ENTER},                                         // Ctrl+M is ENTER
      {0xE00D, 0, 0, KEY_ENTER},                                         // grey Enter
      {0x0E08, 0, 0, KEY_BACKSPACE},  {0x0E08, L, 0, KEY_SHIFT_BACKSPACE},  // Backspace
      {0x0F09, 0, 0, KEY_TAB},        {0x0F00, L, 0, KEY_BACKTAB},       // Tab, Shift-Tab
      {0x011B, 0, 0, KEY_ESC},        {0x3B00, 0, 0, KEY_F1},
      {0x7100, ALT, 0, KEY_ALT_F10},
      {0x4C35, L, 0, KEY_REPEAT},     {0x4A2D, L, 0, KEY_SHIFT_MINUS},   // keypad
      {0x4A2D, 0, 0, KEY_MINUS},      {0x4E2B, 0, 0, KEY_PLUS},
      {0x4E2B, L, 0, KEY_SHIFT_PLUS},
      {0x532E, L, 0, KEY_SHIFT_DEL},
      {0x48E0, 0, 0, KEY_UP},         {0x47E0, L, 0, KEY_SHIFT_HOME},    // grey keys
      {0x372A, 0, 0, KEY_PRTSC},
      {0x4C00, 0, 0, 0},      {0x8500, 0, 0, 0},      {0x1C0A, 0, 0, 0},   // dropped
      {0x1071, 0, 0, ru[0]},  {0x1051, L, 0, ru[1]},  {0x1051, CAPS, 0, ru[2]},
      {0x1071, CAPS | L, 0, ru[3]}, {0x1B5D, 0, 0, ru[4]}, {0x273B, CAPS, 0, ru[5]},
      {0x0423, L, 0, '#'},    {0x0433, 0, 0, '3'},    {0x0524, L, 0, ';'},  // Shift+4 is ;
      {0x3920, 0, 0, ' '},    {0x2B7C, L, 0, '|'},    {0x353F, L, 0, '?'},
      {0x1071, 0, 1, 'q'},    {0x1051, L, 1, 'Q'},    {0x273B, CAPS, 1, ';'},  // Latin
      {0x0071, 0, 0, 'q'},    // no scan code: as typed, in either layout
  };
  for (const KeyCase& c : cases) {
    // The layout is set for each case, so no case depends on the one before. The Russian rows also
    // need the f9 switch on, as the driver reset leaves it.
    kbd_drv.klat = c.klat;
    EXPECT_EQ(c.expect, key(c.word, c.shift)) << std::hex << c.word << " shift " << int(c.shift);
  }
}

TEST_F(KbdDriver, AltLetterGivesNoKeyButLeavesItsScanCode) {
  // The word 0x1000 has character 0, so the only trace of the key is its scan code, 10h.
  EXPECT_EQ(0, key(0x1000, ALT));
  EXPECT_EQ(0x10, kbd_drv.last_scan);
  EXPECT_EQ(0, kbd_drv.last_ascii);
  EXPECT_EQ(KEY_REPEAT, key(0x4C35, L));
  // The key came in as 4Ch, and 92h is 46h more: last_scan holds the adjusted code, not the one
  // the BIOS gave.
  EXPECT_EQ(0x92, kbd_drv.last_scan);  // after the keypad's Shift adjustment
  // With scan code 0 the character passes through untranslated, and last_scan falls from 92h to 0:
  // each key overwrites both fields, so nothing of an earlier key remains.
  EXPECT_EQ(0, key(0x0061, 0) - 'a');
  EXPECT_EQ(0, kbd_drv.last_scan);
  EXPECT_EQ('a', kbd_drv.last_ascii);
}

TEST_F(KbdDriver, F9FlipsTheLayoutAndDisabledLayoutTranslatesNothing) {
  EXPECT_EQ(KEY_F9, key(0x4300, 0));
  EXPECT_EQ(1, kbd_drv.klat);
  EXPECT_EQ('q', key(0x1071, 0));
  EXPECT_EQ(KEY_F9, key(0x4300, 0));
  EXPECT_EQ(0, kbd_drv.klat);
  // klat is 0 here, the Russian layout, where this key gave a Cyrillic letter in the table test.
  // With f9 at 0 the typed q comes through instead.
  kbd_drv.f9 = 0;
  EXPECT_EQ('q', key(0x1071, 0));
}

TEST_F(KbdDriver, IndicatorTexts) {
  // klat picks the layout named and rus_m whether the name is in Cyrillic or Latin letters. With
  // f9 at 0 there is no layout to name, so stars are shown.
  struct {
    uint8_t f9;
    uint16_t klat, rus_m;
    const uint8_t* text;
  } cases[] = {{1, 0, 1, " РУС "_cp}, {1, 1, 1, " ЛАТ "_cp}, {1, 0, 0, " RUS "_cp},
               {1, 1, 0, " LAT "_cp}, {0, 0, 1, " *** "_cp}};
  // ShowRL writes through the screen's string output; read back from video memory.
  pf_setting_override("VOR_ADAPTER", "vga");
  pf_vbios_reset();
  scr_reset();
  scr_init(0);
  for (auto& c : cases) {
    kbd_drv.f9 = c.f9;
    kbd_drv.klat = c.klat;
    kbd_drv.rus_m = c.rus_m;
    // The cursor is put back for each case. Every text is five characters with its blanks, so it
    // covers cells 60 to 64 and leaves nothing of the previous one.
    scr_goto(2, 60);
    kbd_drv.entries.show_rl();
    std::string shown;
    for (int k = 0; k < 5; k++) shown += static_cast<char>(pf_screen_char(2, 60 + k));
    // Video memory holds CP866 bytes, so the comparison is made on raw bytes, without conversion
    // to UTF-8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.text)), shown);
  }
  // The base fixture's TearDown does not clear settings, so the adapter override has to be removed
  // here.
  pf_setting_clear_overrides();
}

TEST_F(KbdDriver, ScanCodesOfCharacters) {
  EXPECT_EQ(0x34, kbd_builtin_a2s("ю"_cp[0]));
  EXPECT_EQ(0x35, kbd_builtin_a2s('?'));
  EXPECT_EQ(0x10, kbd_builtin_a2s('1'));
  // A scan code belongs to a key, not a character: Latin f and both cases of the Cyrillic letter
  // on that key all give 21h.
  EXPECT_EQ(0x21, kbd_builtin_a2s('f'));
  EXPECT_EQ(0x21, kbd_builtin_a2s("а"_cp[0]));
  EXPECT_EQ(0x21, kbd_builtin_a2s("А"_cp[0]));
  EXPECT_EQ(0x2C, kbd_builtin_a2s('Z'));
}

TEST_F(KbdDriver, CaseAndClassesOverTheWholeCodePage) {
  EXPECT_EQ("Ё"_cp[0], kbd_builtin_to_up("ё"_cp[0]));
  EXPECT_EQ("ё"_cp[0], kbd_builtin_to_lo("Ё"_cp[0]));
  EXPECT_EQ("п"_cp[0], kbd_builtin_to_lo("П"_cp[0]));
  EXPECT_EQ("я"_cp[0], kbd_builtin_to_lo("Я"_cp[0]));
  EXPECT_EQ("Р"_cp[0], kbd_builtin_to_up("р"_cp[0]));
  // In the letters checked here bit 40h marks a letter and 20h a capital: q is 40h and Q is 60h,
  // while a digit, 80h, has neither.
  EXPECT_EQ(0x80, kbd_builtin_ch_cl0('7'));
  EXPECT_EQ(0x60, kbd_builtin_ch_cl0('Q'));
  EXPECT_EQ(0x40, kbd_builtin_ch_cl0('q'));
  EXPECT_EQ(0x7B, kbd_builtin_ch_cl0("Ё"_cp[0]));
  EXPECT_EQ(0x5B, kbd_builtin_ch_cl0("ю"_cp[0]));
  EXPECT_EQ(0x77, kbd_builtin_ch_cl0("Й"_cp[0]));
  EXPECT_EQ(0x5D, kbd_builtin_ch_cl0("ь"_cp[0]));
  EXPECT_EQ(0x7D, kbd_builtin_ch_cl0("Ъ"_cp[0]));
  EXPECT_EQ(0, kbd_builtin_ch_cl0(0xB0));  // box drawing
  // Round trips: every letter's upper case lowers back to it; the kernel's own tables agree.
  for (int c = 1; c < 256; c++) {
    uint8_t ch = static_cast<uint8_t>(c);
    uint8_t cls = kbd_builtin_ch_cl0(ch);
    // Picks the small letters: 5Bh & 60h is 40h and passes, a capital gives 60h and a digit 0.
    // Capitals must stay out, since lowering them does not give them back.
    if ((cls & 0x60) == 0x40) {
      EXPECT_EQ(ch, kbd_builtin_to_lo(kbd_builtin_to_up(ch))) << c;
    }
    // These three hold for all codes from 1 to 255, not just letters, so the kernel's tables and
    // the driver's built-in entries can only be changed together.
    EXPECT_EQ(cp866_to_upper[ch], kbd_builtin_to_up(ch)) << c;
    EXPECT_EQ(cp866_to_lower[ch], kbd_builtin_to_lo(ch)) << c;
    EXPECT_EQ(cp866_class[ch], cls) << c;
  }
}

// ---- Driver files ------------------------------------------------------------------------
class KbdDriverFile : public KbdDriver {
 protected:
  std::string root;
  // The temporary directory becomes drive C and the search path. The drives are set up after the
  // overrides, so that they take the new root.
  void SetUp() override {
    KbdDriver::SetUp();
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/vor_kbd_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root = tmpl;
    pf_setting_override("VOR_DRIVE_C", root.c_str());
    pf_setting_override("VOR_PATH", "C:\\");
    pf_drives_init();
  }
  void TearDown() override {
    // Overrides go first, so that the drives are set up again without the temporary root before it
    // is deleted.
    pf_setting_clear_overrides();
    pf_drives_init();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    KbdDriver::TearDown();
  }
  // A file of that length with the marks and an export table of the names (each pointing at
  // image offset 200h), then zeros and "KD".
  std::string image(size_t length, const std::vector<std::string>& names) {
    // The marks fill bytes 256 to 259, so the first name starts at 260. For "InpKey" the
    // terminator is at 266 and the offset at 267 and 268, low byte first; the tests that damage a
    // file count on these positions.
    std::string s(256, '\0');
    s += "KDd";
    s += '\x01';
    for (const std::string& n : names) {
      s += n;
      s += '\0';
      s += '\x00';
      s += '\x02';
    }
    s += '\0';
    // An empty table ends at byte 261, and with "KD" the file is 263 bytes, the shortest whole
    // one.
    if (s.size() + 2 < length) s.resize(length - 2, '\0');
    s += "KD";
    // Cuts a file asked for shorter than its contents: at 262 bytes the final D is lost.
    s.resize(length);
    return s;
  }
  void write(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen((root + "/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // mem_stats counts one used block for each segment besides the blocks given out, so a new
  // segment left behind by a refused load would show up too.
  uint32_t used_blocks() {
    MemStats st{};
    mem_stats(&st);
    return st.used_blocks;
  }
};

TEST_F(KbdDriverFile, LengthsAndMarks) {
  struct {
    std::string bytes;
    int expect;
  } cases[] = {
      {image(263, {}), 1},
      {image(262, {}), 0},
      {image(65500, {}), 1},
      {image(65501, {}), 0},
  };
  for (auto& c : cases) {
    write("KBD.DRV", c.bytes);
    uint32_t before = used_blocks();
    EXPECT_EQ(c.expect, kbd_driver_load("KBD.DRV"_cp)) << c.bytes.size();
    if (!c.expect) {
      EXPECT_EQ(before, used_blocks()) << "memory of a rejected file is freed";
    }
    // Drops the loaded image, so that the next case counts its blocks without it.
    kbd_driver_reset();
  }
  std::string bad_tail = image(400, {"InpKey"});
  // In a 400-byte file the closing marks are bytes 398 and 399, so this spoils the last one.
  bad_tail[399] = 'X';
  std::string bad_head = image(400, {"InpKey"});
  // Turns the opening "KDd" into "KDD": the marks are compared with regard to case.
  bad_head[258] = 'D';
  for (const std::string& b : {bad_tail, bad_head}) {
    write("KBD.DRV", b);
    uint32_t before = used_blocks();
    EXPECT_EQ(0, kbd_driver_load("KBD.DRV"_cp));
    EXPECT_EQ(before, used_blocks());
  }
  EXPECT_EQ(0, kbd_driver_load("NONE.DRV"_cp));
}

TEST_F(KbdDriverFile, ExportTableThatRunsOffTheFileIsRejected) {
  // A name without its terminator up to the end: the scan stops at the loaded bytes.
  std::string s(256, '\0');
  s += "KDd";
  s += '\x01';
  // No zero byte follows byte 260, so even the closing "KD" reads as part of the name. At 462
  // bytes with both marks in place, the file gets past those checks and reaches the table scan.
  s += std::string(200, 'A');
  s += "KD";
  write("RUN.DRV", s);
  EXPECT_EQ(0, kbd_driver_load("RUN.DRV"_cp));
  // An entry whose offset points outside the image.
  std::string far = image(600, {"InpKey"});  // the offset's high byte follows "InpKey" and NUL
  // Byte 268 is the offset's high byte, and 7F00h is 32512, far beyond a 600-byte file.
  far[260 + 8] = '\x7F';  // offset 7F00h
  write("FAR.DRV", far);
  EXPECT_EQ(0, kbd_driver_load("FAR.DRV"_cp));
  // An offset below the 100h origin.
  std::string low = image(600, {"InpKey"});
  // With both bytes zero the offset is 0.
  low[260 + 8] = '\x00';
  write("LOW.DRV", low);
  EXPECT_EQ(0, kbd_driver_load("LOW.DRV"_cp));
}

TEST_F(KbdDriverFile, ExportedNamesBindAndLookUpExactly) {
  write("KBD.DRV", image(600, {"InpKey", "ToUp", "aKLAT"}));
  // The file name is found whatever its case, unlike the exported names below, which must match
  // exactly.
  ASSERT_EQ(1, kbd_driver_load("kbd.drv"_cp));
  uint32_t far = 0;
  EXPECT_TRUE(kbd_driver_lookup("InpKey", &far));
  EXPECT_EQ(0x0200u, far & 0xFFFF);
  EXPECT_FALSE(kbd_driver_lookup("inpkey", &far));
  EXPECT_FALSE(kbd_driver_lookup("ShowRL", &far));
  kbd_driver_bind();
  // Slot 4 belongs to InpKey: the start-up test exports that name alone and finds the same slot
  // set. Slot 5 stands for a name this file does not export.
  EXPECT_TRUE(kbd_drv.bound_from_image[4]);
  EXPECT_TRUE(kbd_drv.bound_from_image[6]);
  EXPECT_FALSE(kbd_drv.bound_from_image[5]);
  // Bound by name to our native entries: the keys still decode, case still maps.
  EXPECT_EQ(KEY_SHIFT_ENTER, key(0x1C0D, L));
  EXPECT_EQ("Ж"_cp[0], util_str_char_upper("ж"_cp[0]));
  EXPECT_EQ(scr_hooks.display_recode('x'), 'x');
}

// The message line as the user sees it.
std::string message_row() {
  std::string out;
  for (int c = 0; c < 80; c++) cp866_append_utf8(out, pf_screen_char(0, c), true);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
  // string.
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

TEST_F(KbdDriverFile, StartUpFallsBackWithMessageAndKey) {
  pf_setting_override("VOR_ADAPTER", "vga");
  pf_vbios_reset();
  scr_reset();
  scr_init(0);
  scr_define_window(nullptr, 0, 0, 0, 25, 80, 0x07, 0, 0, 24, 79, 0, 0, 24, 79);
  disp_state_reset();
  std::string sound_log = root + "/sound.log";
  // The log lies inside the temporary root, so TearDown removes it with the rest.
  pf_setting_override("VOR_SOUND_LOG", sound_log.c_str());
  auto beeps = [&] {
    std::ifstream in(sound_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  write("GOOD.DRV", image(600, {"InpKey"}));
  kbd_driver_start("GOOD.DRV"_cp, true);
  EXPECT_EQ("", message_row());
  EXPECT_TRUE(kbd_drv.bound_from_image[4]);
  kbd_driver_reset();
  // The key is queued beforehand because the fallback waits for one after its message.
  pf_keys_push(PfKeyEvent{0x39, ' ', 0});
  kbd_driver_start("MISSING.DRV"_cp, true);
  EXPECT_EQ(cp866_to_utf8(kbd_driver_fallback_text), message_row());
  EXPECT_EQ("beep\n", beeps());
  EXPECT_EQ(0u, pf_bios_key_peek());  // the key was waited for and taken
  EXPECT_EQ(1, kbd_drv.f9);
  kbd_driver_reset();
  // Clears the fallback message, which would otherwise still be in row 0 when the next check
  // expects it empty.
  disp_question_message(nullptr);
  kbd_driver_start(""_cp, false);  // -K with an empty name
  EXPECT_EQ("", message_row());
  EXPECT_EQ(0, kbd_drv.f9);
}

TEST_F(KbdDriverFile, RunningOutOfMemoryEndsTheProgram) {
  // 65000 bytes is within the length limit, so the load gets as far as asking for memory, which a
  // 16 KiB pool cannot give. Unlike a bad file, which returns 0, this ends the program.
  write("BIG.DRV", image(65000, {}));
  // The statement runs in a child process, so neither the exit nor the small pool touches the
  // other tests. The empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        pf_mem_init(16 * 1024);
        mem_reset();
        kbd_driver_load("BIG.DRV"_cp);
      },
      ::testing::ExitedWithCode(1), "");
}

// ---- The key time-out --------------------------------------------------------------------
std::vector<PfScriptItem> script(std::vector<PfScriptItem> items) { return items; }
PfScriptItem wait_item(uint32_t hundredths) {
  PfScriptItem i{};
  i.kind = PF_SCRIPT_WAIT;
  i.wait_hundredths = hundredths;
  return i;
}
PfScriptItem key_item(uint8_t scan, uint8_t ch) {
  PfScriptItem i{};
  i.kind = PF_SCRIPT_KEY;
  i.key = PfKeyEvent{scan, ch, 0};
  return i;
}

TEST_F(KbdDriver, TimeOutArmsAndCapsAtMidnight) {
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 10, 0, 0, 0, 0});
  // One unit is 3 seconds, so 10 units are 3000 hundredths. 10:00:00 is 36000 seconds, or 3600000
  // hundredths of the day.
  EXPECT_EQ(3000, key_timeout_arm(10));
  EXPECT_EQ(10u, kbd_drv.key_timeout);
  EXPECT_EQ(3600000u + 3000u, kbd_drv.key_deadline);
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 23, 59, 58, 0, 0});
  key_timeout_arm(1);
  // 23:59:58 is 8639800, and 300 more would be 8640100, past the end of the day. The deadline
  // stops at the day's last hundredth, 8639999.
  EXPECT_EQ(8639999u, kbd_drv.key_deadline);
}

TEST_F(KbdDriver, TimedReadGivesTimerAfterTheDeadlineAndKeysBefore) {
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 10, 0, 0, 0, 0});
  pf_keys_use_script(script({key_item(0x1E, 'a'), wait_item(400), key_item(0x30, 'b')}));
  key_timeout_arm(1);  // 3 seconds
  EXPECT_EQ("ф"_cp[0], kbd_read_timed());  // released by the 100th test, well before
  EXPECT_TRUE(vs_state.break_prompt_on);
  EXPECT_EQ(KEY_TIMER, kbd_read_timed());  // the 4-second wait passes the deadline
  EXPECT_EQ(0, kbd_drv.last_scan);
  uint32_t now = pf_clock_hundredths();
  // The new deadline counts from the moment the read returned, not from the old deadline, so the
  // late second is not taken off the next wait.
  EXPECT_EQ(now + 300, kbd_drv.key_deadline);  // armed again
  EXPECT_TRUE(vs_state.break_prompt_on);
  // The key behind the wait was not lost to the time-out; the next read gets it.
  EXPECT_EQ("и"_cp[0], kbd_read_timed());
}

TEST_F(KbdDriver, TimedReadSeesTheClockPassMidnight) {
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 23, 59, 58, 0, 0});
  pf_keys_use_script(script({wait_item(500), key_item(0x1E, 'a')}));
  key_timeout_arm(1);
  EXPECT_EQ(KEY_TIMER, kbd_read_timed());
  // Five seconds after 23:59:58 the clock shows 00:00:03, or 300. That is far below the deadline
  // of 8639999, so comparing the two alone would not end the wait.
  EXPECT_LT(pf_clock_hundredths(), 1000u);
}

// A wait across midnight ends when its time is up, not when the time of day starts again.
TEST_F(KbdDriver, TimeOutAcrossMidnightLastsItsFullLength) {
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 23, 59, 50, 0, 0});
  pf_keys_use_script(script({wait_item(1500), key_item(0x1E, 'a'), wait_item(3100), key_item(0x30, 'b')}));
  key_timeout_arm(10);  // 30 seconds: 00:00:20
  // The same value as for a 3-second wait at 23:59:58: the cap hides the 20 seconds due after
  // midnight, so the deadline alone cannot tell when this wait ends.
  EXPECT_EQ(8639999u, kbd_drv.key_deadline);
  EXPECT_EQ("ф"_cp[0], kbd_read_timed());  // at 00:00:05 the time is not up
  EXPECT_EQ(KEY_TIMER, kbd_read_timed());  // the 31-second wait passes 00:00:20
  // From 00:00:05 the 31 seconds lead to 00:00:36, past the 2000 hundredths at which the time was
  // up.
  EXPECT_GE(pf_clock_hundredths(), 2000u);
  EXPECT_EQ("и"_cp[0], kbd_read_timed());
}

TEST_F(KbdDriver, BreakDuringTimedReadIsPassedOver) {
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 10, 0, 0, 0, 0});
  PfScriptItem brk{};
  brk.kind = PF_SCRIPT_BREAK;
  pf_keys_use_script(script({brk, key_item(0x1E, 'a')}));
  // 100 units are 300 seconds, so the time-out cannot be what ends this read.
  key_timeout_arm(100);
  EXPECT_EQ("ф"_cp[0], kbd_read_timed());
  EXPECT_FALSE(pf_break_pending());
  EXPECT_TRUE(vs_state.break_prompt_on);
}

TEST_F(KbdDriver, ClearedDeadlineHasPassed) {
  pf_clock_set_virtual(PfDateTime{2024, 5, 1, 10, 0, 0, 0, 0});
  pf_keys_use_script(script({key_item(0x1E, 'a')}));
  key_timeout_arm(2);
  // Only the deadline is cleared; key_timeout keeps its 2 units, which is how the read can arm the
  // next wait for 600 hundredths.
  kbd_drv.key_deadline = 0;  // as a wait ended by the time-out leaves it
  EXPECT_EQ(KEY_TIMER, kbd_read_timed());
  EXPECT_EQ(pf_clock_hundredths() + 600, kbd_drv.key_deadline);
  // A passed deadline wins over a key that is already waiting, but the key stays for the next
  // read.
  EXPECT_EQ("ф"_cp[0], kbd_read_timed());
}

// key_timeout_arm is not called here, so the read runs with the time-out as the reset left it and
// simply returns the queued key.
TEST_F(KbdDriver, WithoutTimeOutTheReadIsPlain) {
  pf_keys_push(PfKeyEvent{0x1C, 0x0D, 0});
  EXPECT_EQ(KEY_ENTER, kbd_read_timed());
}
}  // namespace
