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
    {-59, "Ф1"_cp, "F1"_cp, 0x3B00, 0},
    {-60, "Ф2"_cp, "F2"_cp, 0x3C00, 0},
    {-61, "Ф3"_cp, "F3"_cp, 0x3D00, 0},
    {-62, "Ф4"_cp, "F4"_cp, 0x3E00, 0},
    {-63, "Ф5"_cp, "F5"_cp, 0x3F00, 0},
    {-64, "Ф6"_cp, "F6"_cp, 0x4000, 0},
    {-65, "Ф7"_cp, "F7"_cp, 0x4100, 0},
    {-66, "Ф8"_cp, "F8"_cp, 0x4200, 0},
    {-67, "Ф9"_cp, "F9"_cp, 0x4300, 0},
    {-68, "Ф10"_cp, "F10"_cp, 0x4400, 0},
    {-69, ""_cp, ""_cp, 0, 0},  // Num Lock: no key code reaches a program
    {-70, ""_cp, ""_cp, 0, 0},  // Scroll Lock
    {-71, "НАЧАЛО"_cp, "HOME"_cp, 0x4700, 0},
    {-72, "ВВЕРХ"_cp, "UP"_cp, 0x4800, 0},
    {-73, "ПРЕД"_cp, "PGUP"_cp, 0x4900, 0},
    {-74, "МИНУС"_cp, "MINUS"_cp, 0x4A2D, 0},
    {-75, "ВЛЕВО"_cp, "LEFT"_cp, 0x4B00, 0},
    {-77, "ВПРАВО"_cp, "RIGHT"_cp, 0x4D00, 0},
    {-78, "ПЛЮС"_cp, "PLUS"_cp, 0x4E2B, 0},
    {-79, "КОНЕЦ"_cp, "END"_cp, 0x4F00, 0},
    {-80, "ВНИЗ"_cp, "DOWN"_cp, 0x5000, 0},
    {-81, "СЛЕД"_cp, "PGDN"_cp, 0x5100, 0},
    {-82, "ВСТ"_cp, "INS"_cp, 0x5200, 0},
    {-83, "УДЛ"_cp, "DEL"_cp, 0x5300, 0},
    {-84, "ЗАГ-Ф1"_cp, "SHIFT-F1"_cp, 0x5400, L},
    {-85, "ЗАГ-Ф2"_cp, "SHIFT-F2"_cp, 0x5500, L},
    {-86, "ЗАГ-Ф3"_cp, "SHIFT-F3"_cp, 0x5600, L},
    {-87, "ЗАГ-Ф4"_cp, "SHIFT-F4"_cp, 0x5700, L},
    {-88, "ЗАГ-Ф5"_cp, "SHIFT-F5"_cp, 0x5800, L},
    {-89, "ЗАГ-Ф6"_cp, "SHIFT-F6"_cp, 0x5900, L},
    {-90, "ЗАГ-Ф7"_cp, "SHIFT-F7"_cp, 0x5A00, L},
    {-91, "ЗАГ-Ф8"_cp, "SHIFT-F8"_cp, 0x5B00, L},
    {-92, "ЗАГ-Ф9"_cp, "SHIFT-F9"_cp, 0x5C00, L},
    {-93, "ЗАГ-Ф10"_cp, "SHIFT-F10"_cp, 0x5D00, L},
    {-94, "УПР-Ф1"_cp, "CTRL-F1"_cp, 0x5E00, C},
    {-95, "УПР-Ф2"_cp, "CTRL-F2"_cp, 0x5F00, C},
    {-96, "УПР-Ф3"_cp, "CTRL-F3"_cp, 0x6000, C},
    {-97, "УПР-Ф4"_cp, "CTRL-F4"_cp, 0x6100, C},
    {-98, "УПР-Ф5"_cp, "CTRL-F5"_cp, 0x6200, C},
    {-99, "УПР-Ф6"_cp, "CTRL-F6"_cp, 0x6300, C},
    {-100, "УПР-Ф7"_cp, "CTRL-F7"_cp, 0x6400, C},
    {-101, "УПР-Ф8"_cp, "CTRL-F8"_cp, 0x6500, C},
    {-102, "УПР-Ф9"_cp, "CTRL-F9"_cp, 0x6600, C},
    {-103, "УПР-Ф10"_cp, "CTRL-F10"_cp, 0x6700, C},
    {-104, "ДОП-Ф1"_cp, "ALT-F1"_cp, 0x6800, A},
    {-105, "ДОП-Ф2"_cp, "ALT-F2"_cp, 0x6900, A},
    {-106, "ДОП-Ф3"_cp, "ALT-F3"_cp, 0x6A00, A},
    {-107, "ДОП-Ф4"_cp, "ALT-F4"_cp, 0x6B00, A},
    {-108, "ДОП-Ф5"_cp, "ALT-F5"_cp, 0x6C00, A},
    {-109, "ДОП-Ф6"_cp, "ALT-F6"_cp, 0x6D00, A},
    {-110, "ДОП-Ф7"_cp, "ALT-F7"_cp, 0x6E00, A},
    {-111, "ДОП-Ф8"_cp, "ALT-F8"_cp, 0x6F00, A},
    {-112, "ДОП-Ф9"_cp, "ALT-F9"_cp, 0x7000, A},
    {-113, "ДОП-Ф10"_cp, "ALT-F10"_cp, 0x7100, A},
    {-114, "УПР-ПЕЧЭК"_cp, "CTRL-PRTSC"_cp, 0x7200, C},
    {-115, "УПР-ВЛЕВО"_cp, "CTRL-LEFT"_cp, 0x7300, C},
    {-116, "УПР-ВПРАВО"_cp, "CTRL-RIGHT"_cp, 0x7400, C},
    {-117, "УПР-КОНЕЦ"_cp, "CTRL-END"_cp, 0x7500, C},
    {-118, "УПР-СЛЕД"_cp, "CTRL-PGDN"_cp, 0x7600, C},
    {-119, "УПР-НАЧАЛО"_cp, "CTRL-HOME"_cp, 0x7700, C},
    {-120, "ДОП-1"_cp, "ALT-1"_cp, 0x7800, A},
    {-121, "ДОП-2"_cp, "ALT-2"_cp, 0x7900, A},
    {-122, "ДОП-3"_cp, "ALT-3"_cp, 0x7A00, A},
    {-123, "ДОП-4"_cp, "ALT-4"_cp, 0x7B00, A},
    {-124, "ДОП-5"_cp, "ALT-5"_cp, 0x7C00, A},
    {-125, "ДОП-6"_cp, "ALT-6"_cp, 0x7D00, A},
    {-126, "ДОП-7"_cp, "ALT-7"_cp, 0x7E00, A},
    {-127, "ДОП-8"_cp, "ALT-8"_cp, 0x7F00, A},
    {-128, "ДОП-9"_cp, "ALT-9"_cp, 0x8000, A},
    {-129, "ДОП-0"_cp, "ALT-0"_cp, 0x8100, A},
    {-130, "ДОП-ДЕФИС"_cp, "ALT-HYPEN"_cp, 0x8200, A},
    {-131, "ДОП-РАВНО"_cp, "ALT-EQ"_cp, 0x8300, A},
    {-132, "УПР-ПРЕД"_cp, "CTRL-PGUP"_cp, 0x8400, C},
    {-141, "ЗАГ-НАЧАЛО"_cp, "SHIFT-HOME"_cp, 0x4737, L},
    {-142, "ЗАГ-ВВЕРХ"_cp, "SHIFT-UP"_cp, 0x4838, L},
    {-143, "ЗАГ-ПРЕД"_cp, "SHIFT-PGUP"_cp, 0x4939, L},
    {-144, "ЗАГ-МИНУС"_cp, "SHIFT-MINUS"_cp, 0x4A2D, L},
    {-145, "ЗАГ-ВЛЕВО"_cp, "SHIFT-LEFT"_cp, 0x4B34, L},
    {-146, "ПОВТОР"_cp, "REPEAT"_cp, 0x4C35, L},  // Shift with keypad 5
    {-147, "ЗАГ-ВПРАВО"_cp, "SHIFT-RIGHT"_cp, 0x4D36, L},
    {-148, "ЗАГ-ПЛЮС"_cp, "SHIFT-PLUS"_cp, 0x4E2B, L},
    {-149, "ЗАГ-КОНЕЦ"_cp, "SHIFT-END"_cp, 0x4F31, L},
    {-150, "ЗАГ-ВНИЗ"_cp, "SHIFT-DOWN"_cp, 0x5032, L},
    {-151, "ЗАГ-СЛЕД"_cp, "SHIFT-PGDN"_cp, 0x5133, L},
    {-152, "ЗАГ-ВСТ"_cp, "SHIFT-INS"_cp, 0x5230, L},
    {-153, "ЗАГ-УДЛ"_cp, "SHIFT-DEL"_cp, 0x532E, L},
    {-140, "ЗАГ-ВВОД"_cp, "SHIFT-ENTER"_cp, 0x1C0D, L},
    {-139, "ЗАГ-ОТМЕНА"_cp, "SHIFT-BACKSPACE"_cp, 0x0E08, L},
    {-9, "ТАБ"_cp, "TAB"_cp, 0x0F09, 0},
    {-15, "ТАБНАЗАД"_cp, "BACKTAB"_cp, 0x0F00, L},
    {-1, "ОТКАЗ"_cp, "ESC"_cp, 0x011B, 0},
    {-14, "ОТМЕНА"_cp, "BACKSPACE"_cp, 0x0E08, 0},
    {-28, "ВВОД"_cp, "ENTER"_cp, 0x1C0D, 0},
    {-55, "ПЕЧЭК"_cp, "PRTSC"_cp, 0x372A, 0},
    {-211, "ТАЙМЕР"_cp, "TIMER"_cp, 0, 0},  // the key time-out: no key types it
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

const PfKeyName* pf_key_name_of_code(int16_t code) {
  for (const PfKeyName& k : pf_key_names)
    if (k.code == code) return &k;
  return nullptr;
}
