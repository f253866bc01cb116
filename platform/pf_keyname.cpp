// The system's 95 key names with their key codes and the BIOS key word and shift flags that
// type each key. The key script reader types them; the kernel's key-name conversions, macro
// keys and key frames look names and codes up here.
#include "platform/pf_keyname.h"

#include <cstring>

#include "platform/pf_cp866.h"
#include "platform/pf_keys.h"

namespace {
constexpr uint8_t L = PF_SHIFT_LEFT, C = PF_SHIFT_CTRL, A = PF_SHIFT_ALT;
}

// The order is the system's own (name lookups take the first match). The words are what the
// AT BIOS gives for the key, chosen so that the built-in driver's decoding returns the code:
// function keys give scan * 256; the SHIFT- keypad keys come with Shift held and the keypad's
// character, which the driver turns into -(scan + 70); ENTER and BACKSPACE keep their
// characters and tell the SHIFT- forms by the Shift flag.
const PfKeyName pf_key_names[PF_KEY_NAME_COUNT] = {
    {KEY_F1, "Ф1"_cp, "F1"_cp, 0x3B00, 0},
    {KEY_F2, "Ф2"_cp, "F2"_cp, 0x3C00, 0},
    {KEY_F3, "Ф3"_cp, "F3"_cp, 0x3D00, 0},
    {KEY_F4, "Ф4"_cp, "F4"_cp, 0x3E00, 0},
    {KEY_F5, "Ф5"_cp, "F5"_cp, 0x3F00, 0},
    {KEY_F6, "Ф6"_cp, "F6"_cp, 0x4000, 0},
    {KEY_F7, "Ф7"_cp, "F7"_cp, 0x4100, 0},
    {KEY_F8, "Ф8"_cp, "F8"_cp, 0x4200, 0},
    {KEY_F9, "Ф9"_cp, "F9"_cp, 0x4300, 0},
    {KEY_F10, "Ф10"_cp, "F10"_cp, 0x4400, 0},
    {KEY_NUM_LOCK, ""_cp, ""_cp, 0, 0},  // Num Lock: no key code reaches a program
    {KEY_SCROLL_LOCK, ""_cp, ""_cp, 0, 0},  // Scroll Lock
    {KEY_HOME, "НАЧАЛО"_cp, "HOME"_cp, 0x4700, 0},
    {KEY_UP, "ВВЕРХ"_cp, "UP"_cp, 0x4800, 0},
    {KEY_PGUP, "ПРЕД"_cp, "PGUP"_cp, 0x4900, 0},
    {KEY_MINUS, "МИНУС"_cp, "MINUS"_cp, 0x4A2D, 0},
    {KEY_LEFT, "ВЛЕВО"_cp, "LEFT"_cp, 0x4B00, 0},
    {KEY_RIGHT, "ВПРАВО"_cp, "RIGHT"_cp, 0x4D00, 0},
    {KEY_PLUS, "ПЛЮС"_cp, "PLUS"_cp, 0x4E2B, 0},
    {KEY_END, "КОНЕЦ"_cp, "END"_cp, 0x4F00, 0},
    {KEY_DOWN, "ВНИЗ"_cp, "DOWN"_cp, 0x5000, 0},
    {KEY_PGDN, "СЛЕД"_cp, "PGDN"_cp, 0x5100, 0},
    {KEY_INS, "ВСТ"_cp, "INS"_cp, 0x5200, 0},
    {KEY_DEL, "УДЛ"_cp, "DEL"_cp, 0x5300, 0},
    {KEY_SHIFT_F1, "ЗАГ-Ф1"_cp, "SHIFT-F1"_cp, 0x5400, L},
    {KEY_SHIFT_F2, "ЗАГ-Ф2"_cp, "SHIFT-F2"_cp, 0x5500, L},
    {KEY_SHIFT_F3, "ЗАГ-Ф3"_cp, "SHIFT-F3"_cp, 0x5600, L},
    {KEY_SHIFT_F4, "ЗАГ-Ф4"_cp, "SHIFT-F4"_cp, 0x5700, L},
    {KEY_SHIFT_F5, "ЗАГ-Ф5"_cp, "SHIFT-F5"_cp, 0x5800, L},
    {KEY_SHIFT_F6, "ЗАГ-Ф6"_cp, "SHIFT-F6"_cp, 0x5900, L},
    {KEY_SHIFT_F7, "ЗАГ-Ф7"_cp, "SHIFT-F7"_cp, 0x5A00, L},
    {KEY_SHIFT_F8, "ЗАГ-Ф8"_cp, "SHIFT-F8"_cp, 0x5B00, L},
    {KEY_SHIFT_F9, "ЗАГ-Ф9"_cp, "SHIFT-F9"_cp, 0x5C00, L},
    {KEY_SHIFT_F10, "ЗАГ-Ф10"_cp, "SHIFT-F10"_cp, 0x5D00, L},
    {KEY_CTRL_F1, "УПР-Ф1"_cp, "CTRL-F1"_cp, 0x5E00, C},
    {KEY_CTRL_F2, "УПР-Ф2"_cp, "CTRL-F2"_cp, 0x5F00, C},
    {KEY_CTRL_F3, "УПР-Ф3"_cp, "CTRL-F3"_cp, 0x6000, C},
    {KEY_CTRL_F4, "УПР-Ф4"_cp, "CTRL-F4"_cp, 0x6100, C},
    {KEY_CTRL_F5, "УПР-Ф5"_cp, "CTRL-F5"_cp, 0x6200, C},
    {KEY_CTRL_F6, "УПР-Ф6"_cp, "CTRL-F6"_cp, 0x6300, C},
    {KEY_CTRL_F7, "УПР-Ф7"_cp, "CTRL-F7"_cp, 0x6400, C},
    {KEY_CTRL_F8, "УПР-Ф8"_cp, "CTRL-F8"_cp, 0x6500, C},
    {KEY_CTRL_F9, "УПР-Ф9"_cp, "CTRL-F9"_cp, 0x6600, C},
    {KEY_CTRL_F10, "УПР-Ф10"_cp, "CTRL-F10"_cp, 0x6700, C},
    {KEY_ALT_F1, "ДОП-Ф1"_cp, "ALT-F1"_cp, 0x6800, A},
    {KEY_ALT_F2, "ДОП-Ф2"_cp, "ALT-F2"_cp, 0x6900, A},
    {KEY_ALT_F3, "ДОП-Ф3"_cp, "ALT-F3"_cp, 0x6A00, A},
    {KEY_ALT_F4, "ДОП-Ф4"_cp, "ALT-F4"_cp, 0x6B00, A},
    {KEY_ALT_F5, "ДОП-Ф5"_cp, "ALT-F5"_cp, 0x6C00, A},
    {KEY_ALT_F6, "ДОП-Ф6"_cp, "ALT-F6"_cp, 0x6D00, A},
    {KEY_ALT_F7, "ДОП-Ф7"_cp, "ALT-F7"_cp, 0x6E00, A},
    {KEY_ALT_F8, "ДОП-Ф8"_cp, "ALT-F8"_cp, 0x6F00, A},
    {KEY_ALT_F9, "ДОП-Ф9"_cp, "ALT-F9"_cp, 0x7000, A},
    {KEY_ALT_F10, "ДОП-Ф10"_cp, "ALT-F10"_cp, 0x7100, A},
    {KEY_CTRL_PRTSC, "УПР-ПЕЧЭК"_cp, "CTRL-PRTSC"_cp, 0x7200, C},
    {KEY_CTRL_LEFT, "УПР-ВЛЕВО"_cp, "CTRL-LEFT"_cp, 0x7300, C},
    {KEY_CTRL_RIGHT, "УПР-ВПРАВО"_cp, "CTRL-RIGHT"_cp, 0x7400, C},
    {KEY_CTRL_END, "УПР-КОНЕЦ"_cp, "CTRL-END"_cp, 0x7500, C},
    {KEY_CTRL_PGDN, "УПР-СЛЕД"_cp, "CTRL-PGDN"_cp, 0x7600, C},
    {KEY_CTRL_HOME, "УПР-НАЧАЛО"_cp, "CTRL-HOME"_cp, 0x7700, C},
    {KEY_ALT_1, "ДОП-1"_cp, "ALT-1"_cp, 0x7800, A},
    {KEY_ALT_2, "ДОП-2"_cp, "ALT-2"_cp, 0x7900, A},
    {KEY_ALT_3, "ДОП-3"_cp, "ALT-3"_cp, 0x7A00, A},
    {KEY_ALT_4, "ДОП-4"_cp, "ALT-4"_cp, 0x7B00, A},
    {KEY_ALT_5, "ДОП-5"_cp, "ALT-5"_cp, 0x7C00, A},
    {KEY_ALT_6, "ДОП-6"_cp, "ALT-6"_cp, 0x7D00, A},
    {KEY_ALT_7, "ДОП-7"_cp, "ALT-7"_cp, 0x7E00, A},
    {KEY_ALT_8, "ДОП-8"_cp, "ALT-8"_cp, 0x7F00, A},
    {KEY_ALT_9, "ДОП-9"_cp, "ALT-9"_cp, 0x8000, A},
    {KEY_ALT_0, "ДОП-0"_cp, "ALT-0"_cp, 0x8100, A},
    {KEY_ALT_HYPEN, "ДОП-ДЕФИС"_cp, "ALT-HYPEN"_cp, 0x8200, A},
    {KEY_ALT_EQ, "ДОП-РАВНО"_cp, "ALT-EQ"_cp, 0x8300, A},
    {KEY_CTRL_PGUP, "УПР-ПРЕД"_cp, "CTRL-PGUP"_cp, 0x8400, C},
    {KEY_SHIFT_HOME, "ЗАГ-НАЧАЛО"_cp, "SHIFT-HOME"_cp, 0x4737, L},
    {KEY_SHIFT_UP, "ЗАГ-ВВЕРХ"_cp, "SHIFT-UP"_cp, 0x4838, L},
    {KEY_SHIFT_PGUP, "ЗАГ-ПРЕД"_cp, "SHIFT-PGUP"_cp, 0x4939, L},
    {KEY_SHIFT_MINUS, "ЗАГ-МИНУС"_cp, "SHIFT-MINUS"_cp, 0x4A2D, L},
    {KEY_SHIFT_LEFT, "ЗАГ-ВЛЕВО"_cp, "SHIFT-LEFT"_cp, 0x4B34, L},
    {KEY_REPEAT, "ПОВТОР"_cp, "REPEAT"_cp, 0x4C35, L},  // Shift with keypad 5
    {KEY_SHIFT_RIGHT, "ЗАГ-ВПРАВО"_cp, "SHIFT-RIGHT"_cp, 0x4D36, L},
    {KEY_SHIFT_PLUS, "ЗАГ-ПЛЮС"_cp, "SHIFT-PLUS"_cp, 0x4E2B, L},
    {KEY_SHIFT_END, "ЗАГ-КОНЕЦ"_cp, "SHIFT-END"_cp, 0x4F31, L},
    {KEY_SHIFT_DOWN, "ЗАГ-ВНИЗ"_cp, "SHIFT-DOWN"_cp, 0x5032, L},
    {KEY_SHIFT_PGDN, "ЗАГ-СЛЕД"_cp, "SHIFT-PGDN"_cp, 0x5133, L},
    {KEY_SHIFT_INS, "ЗАГ-ВСТ"_cp, "SHIFT-INS"_cp, 0x5230, L},
    {KEY_SHIFT_DEL, "ЗАГ-УДЛ"_cp, "SHIFT-DEL"_cp, 0x532E, L},
    {KEY_SHIFT_ENTER, "ЗАГ-ВВОД"_cp, "SHIFT-ENTER"_cp, 0x1C0D, L},
    {KEY_SHIFT_BACKSPACE, "ЗАГ-ОТМЕНА"_cp, "SHIFT-BACKSPACE"_cp, 0x0E08, L},
    {KEY_TAB, "ТАБ"_cp, "TAB"_cp, 0x0F09, 0},
    {KEY_BACKTAB, "ТАБНАЗАД"_cp, "BACKTAB"_cp, 0x0F00, L},
    {KEY_ESC, "ОТКАЗ"_cp, "ESC"_cp, 0x011B, 0},
    {KEY_BACKSPACE, "ОТМЕНА"_cp, "BACKSPACE"_cp, 0x0E08, 0},
    {KEY_ENTER, "ВВОД"_cp, "ENTER"_cp, 0x1C0D, 0},
    {KEY_PRTSC, "ПЕЧЭК"_cp, "PRTSC"_cp, 0x372A, 0},
    {KEY_TIMER, "ТАЙМЕР"_cp, "TIMER"_cp, 0, 0},  // the key time-out: no key types it
};

const PfKeyName* pf_key_name_find(const uint8_t* name, int n) {
  if (!name || n <= 0) return nullptr;
  auto same = [&](const uint8_t* entry) {
    size_t len = std::strlen(reinterpret_cast<const char*>(entry));
    return len == static_cast<size_t>(n) && std::memcmp(entry, name, len) == 0;
  };
  for (const PfKeyName& k : pf_key_names)
    if (same(k.ru) || same(k.en)) return &k;
  return nullptr;
}

const PfKeyName* pf_key_name_of_code(KeyCode code) {
  for (const PfKeyName& k : pf_key_names)
    if (k.code == code) return &k;
  return nullptr;
}
