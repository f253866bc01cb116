// The key reader: key names both ways, macro playback line by line, the Alt trigger, the
// playback stack and its bounds, the idle test and the F9 decision.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disp_fixture.h"
#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/kb_mac.h"
#include "kernel/tx_text.h"
#include "kernel/vs_ctrl.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keyname.h"
#include "platform/pf_keys.h"
#include "platform/pf_mem.h"

namespace {
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
std::string s(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p)); }
KeyCode parse(const uint8_t* p) {
  return mac_parse_key(p, static_cast<int>(std::strlen(reinterpret_cast<const char*>(p))));
}

class KbdMacro : public ::testing::Test {
 protected:
  void SetUp() override {
    err_reset();
    pf_mem_init(256 * 1024);
    mem_reset();
    pf_keys_reset();
    kbd_driver_reset();
    mac_reset();
    ctrl_reset();
  }
  void TearDown() override {
    mac_reset();
    kbd_driver_reset();
    pf_keys_reset();
    err_reset();
  }
  TextObject* text(std::vector<const uint8_t*> lines) {
    TextObject* t = txt_new(nullptr);
    for (const uint8_t* l : lines) {
      txt_insert_line(t, 0, l);
      txt_next(t);
    }
    return t;
  }
  void press(uint16_t word, uint8_t shift = 0) {
    pf_keys_push(PfKeyEvent{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), shift});
  }
};

TEST(KbdKeyNames, ParseBothLanguagesNumbersAndBraces) {
  struct {
    const uint8_t* text;
    KeyCode code;
  } cases[] = {
      {"{Ф1}"_cp, KEY_F1},      {u("{F1}"), KEY_F1},      {u("{f1}"), 0},           {u("{{}"), '{'},
      {u("{ }"), ' '},          {u("{-211}"), KEY_TIMER}, {u("{-59}"), KEY_F1},     {u("{65}"), 65},
      {"{ЗАГ-ВВОД}"_cp, KEY_SHIFT_ENTER}, {u("{SHIFT-ENTER}"), KEY_SHIFT_ENTER},
      {"{ТАЙМЕР}"_cp, KEY_TIMER}, {u("{REPEAT}"), KEY_REPEAT}, {u("{ENTER"), 0},
      {u("{WAIT}"), 0},         {u("{}"), KEY_NUM_LOCK},             {u("x"), 'x'},
      {"ж"_cp, "ж"_cp[0]},      {u("{-}"), 0},
      {u("{70000}"), static_cast<KeyCode>(70000 - 65536)},  // wraps as the 16-bit %d did
  };
  for (auto& c : cases) EXPECT_EQ(c.code, parse(c.text)) << s(c.text);
}

TEST(KbdKeyNames, EveryNamedCodeRoundTrips) {
  for (const PfKeyName& k : pf_key_names) {
    if (!k.ru[0]) continue;
    std::string ru = s(mac_key_text(k.code));
    std::string en = s(mac_state.name_en);
    EXPECT_EQ("{" + s(k.ru) + "}", ru);
    EXPECT_EQ("{" + s(k.en) + "}", en);
    EXPECT_EQ(k.code, parse(u(ru.c_str())));
    EXPECT_EQ(k.code, parse(u(en.c_str())));
  }
}

TEST(KbdKeyNames, TextsOfUnnamedAndPlainCodes) {
  EXPECT_EQ("{-76}", s(mac_key_text(-76)));
  EXPECT_EQ("{-76}", s(mac_state.name_en));
  EXPECT_EQ("{0}", s(mac_key_text(0)));
  EXPECT_EQ("{ }", s(mac_key_text(' ')));
  EXPECT_EQ("{{}", s(mac_key_text('{')));
  EXPECT_EQ("{{}", s(mac_state.name_en));
  EXPECT_EQ("q", s(mac_key_text('q')));
  EXPECT_EQ(s("Я"_cp), s(mac_key_text("Я"_cp[0])));
  EXPECT_EQ(-76, parse(mac_key_text(-76)));
}

TEST_F(KbdMacro, TwoLinesPlayKeysLineEndAndEnd) {
  mac_push(text({u("ab"), u("{ENTER}")}));
  std::vector<KeyCode> got;
  for (int k = 0; k < 5; k++) got.push_back(kbd_get_key());
  EXPECT_EQ((std::vector<KeyCode>{97, 98, KEY_NONE, KEY_ENTER, KEY_LINE_END}), got);
  EXPECT_EQ(0, mac_depth());
}

TEST_F(KbdMacro, PlaybackUsesAPrivateCopy) {
  TextObject* t = text({u("xy")});
  mac_push(t);
  txt_free(t);
  EXPECT_EQ('x', kbd_get_key());
  EXPECT_EQ('y', kbd_get_key());
}

TEST_F(KbdMacro, UnclosedAndLongNamesPlayAsNoKeyThenTheRest) {
  // 19 characters with the brace are taken as the name; the rest plays as keys.
  mac_push(text({u("{ABCDEFGHIJKLMNOPQRSTUV"), u("{ENT")}));
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ('S', kbd_get_key());
  EXPECT_EQ('T', kbd_get_key());
  EXPECT_EQ('U', kbd_get_key());
  EXPECT_EQ('V', kbd_get_key());
  EXPECT_EQ(0, kbd_get_key());  // line end
  EXPECT_EQ(0, kbd_get_key());  // "{ENT" to the line end
  EXPECT_EQ(KEY_LINE_END, kbd_get_key());
}

TEST_F(KbdMacro, WaitTokenMakesInputIdle) {
  mac_state.echo_on = 0;
  mac_push(text({u("{WAIT}x")}));
  EXPECT_EQ(1, kbd_input_idle());
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ(0, kbd_input_idle());
  EXPECT_EQ('x', kbd_get_key());
  EXPECT_EQ(0, kbd_input_idle());  // its last line used up
  EXPECT_EQ(KEY_LINE_END, kbd_get_key());
  EXPECT_EQ(1, kbd_input_idle());  // nothing plays, the buffer is empty
  press(0x1E61);
  EXPECT_EQ(0, kbd_input_idle());
}

TEST_F(KbdMacro, IdleLooksPastUsedUpLinesAndEchoCountsAsIdle) {
  mac_state.echo_on = 0;
  mac_push(text({u("a"), "{КЛАВИША}"_cp}));
  EXPECT_EQ('a', kbd_get_key());
  EXPECT_EQ(1, kbd_input_idle());
  mac_state.echo_on = 1;
  mac_push(text({u("b")}));
  EXPECT_EQ(1, kbd_input_idle());
}

TEST_F(KbdMacro, AltLetterStartsItsSlotsMacro) {
  mac_define('f', text({u("hi")}));
  press(0x2100, PF_SHIFT_ALT);  // Alt+F
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ(1, mac_depth());
  EXPECT_EQ('h', kbd_get_key());
  EXPECT_EQ('i', kbd_get_key());
  EXPECT_EQ(KEY_LINE_END, kbd_get_key());
  // "а" is on the same key: it names the same slot.
  TextObject* copy = mac_get_text("а"_cp[0]);
  EXPECT_EQ(1, txt_line_count(copy));
  txt_free(copy);
  press(0x1000, PF_SHIFT_ALT);  // Alt+Q, no macro
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ(0, mac_depth());
  mac_define('f', nullptr);
  copy = mac_get_text('f');
  EXPECT_EQ(0, txt_line_count(copy));
  txt_free(copy);
}

TEST_F(KbdMacro, TwentiethPushRaisesStackFull) {
  TextObject* t = text({u("z")});
  for (int k = 0; k < 19; k++) EXPECT_EQ(k % 2 ? 0 : 1, mac_push(k % 2 ? nullptr : t));
  EXPECT_EQ(808, err_catch([&] { mac_push(t); }));
  EXPECT_EQ(19, mac_depth());
}

TEST_F(KbdMacro, PushChecksTheText) {
  TextObject* empty = txt_new(nullptr);
  EXPECT_EQ(ERR_SILENT, err_catch([&] { mac_push(empty); }));
  EXPECT_EQ(0, mac_depth());
}

TEST_F(KbdMacro, DropLevelAndFlush) {
  TextObject* t = text({u("abc")});
  mac_push(t);         // 1
  mac_push(nullptr);   // 2: boundary
  mac_push(t);         // 3
  mac_push(t);         // 4
  EXPECT_EQ(2, mac_boundary_level());
  // Below a boundary the macro still plays: the newest entry with a text.
  EXPECT_EQ('a', kbd_get_key());
  mac_drop_level();
  EXPECT_EQ(1, mac_depth());
  EXPECT_EQ(0, mac_boundary_level());
  EXPECT_EQ('a', kbd_get_key());

  mac_push(nullptr);  // 2
  mac_push(t);        // 3
  press(0x1E61);
  press(0x3062);
  mac_flush();
  EXPECT_EQ(2, mac_depth());          // the boundary stays
  EXPECT_EQ(nullptr, mac_state.stack[1].text);  // the text below it is used up
  EXPECT_EQ(1, kbd_buffer_empty());
  mac_drop_level();
  EXPECT_EQ(0, mac_depth());
}

TEST_F(KbdMacro, F9FromTheKeyboardSwitchesAndIsSwallowed) {
  press(0x4300);
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ(1, kbd_drv.klat);
  // Outside text input with the switch left to the application: F9 comes through and the
  // state stays as it was.
  mac_state.f9_switches_always = 0;
  press(0x4300);
  EXPECT_EQ(KEY_F9, kbd_get_key());
  EXPECT_EQ(1, kbd_drv.klat);
  // In one-line input it switches.
  mac_state.key_input_mode = 0;
  press(0x4300);
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ(0, kbd_drv.klat);
  // With the layout disabled F9 reaches the caller.
  kbd_drv.f9 = 0;
  press(0x4300);
  EXPECT_EQ(KEY_F9, kbd_get_key());
}

TEST_F(KbdMacro, F9InAMacroSwitchesTheLayout) {
  mac_push(text({u("{F9}q")}));
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ(1, kbd_drv.klat);
  EXPECT_EQ('q', kbd_get_key());  // macro characters are typed as written
}

// The switch shows at once in the status line's indicator.
TEST_F(DispTest, F9FromTheKeyboardRedrawsTheIndicator) {
  status_show_clock();
  EXPECT_EQ(" РУС ", cells(2, 60, 5));
  pf_keys_push(PfKeyEvent{0x43, 0, 0});
  EXPECT_EQ(0, kbd_get_key());
  EXPECT_EQ(" ЛАТ ", cells(2, 60, 5));
}
}  // namespace
