// The message and help module of the print server: message texts in both languages, the
// usage text of vek, and srvmsg_show, through which vek, vekband and vekspool report every
// failure and end with an exit code.
#include "printsrv/common/vmsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_keys.h"

SrvMsgContext srvmsg = {0, pf_con_write, pf_bios_key_read};

namespace {

// The texts are shown exactly as they are, blanks and spelling included: users and their
// scripts know them by sight.
const uint8_t* const messages_en[SRVMSG_COUNT] = {
    " "_cp,
    " Unknown parametr "_cp,
    " Wrong format parameters"_cp,
    " No search file "_cp,
    " Unknown command in line "_cp,
    " Wrong value parameters "_cp,
    " Unknown type printer "_cp,
    " Error printer: ESC cancel  ENTER retry =>"_cp,
    " Error registers fonts "_cp,
    " Current font havn't symbol "_cp,
    " Error calculate coordinats "_cp,
    " No enough memory.."_cp,
    " Disk Full"_cp,
    " G code not search"_cp,
};

const uint8_t* const messages_ru[SRVMSG_COUNT] = {
    " "_cp,
    " Неизвестный  параметр "_cp,
    " Неправильный формат параметра "_cp,
    " Не найден файл "_cp,
    " Неизвестная команда в строке "_cp,
    " Недопустимое значение параметра "_cp,
    " Указанный принтер не поддерживается "_cp,
    " Ошибка принтера: ESC прервать  ENTER продолжить =>"_cp,
    " Ошибка регистрации файла шрифтов "_cp,
    " Установленный шрифт не имеет символ "_cp,
    " Ошибка при вычислении координат "_cp,
    " Не хватает памяти.."_cp,
    " Не хватает места на диске"_cp,
    " G код не найден"_cp,
};

constexpr int USAGE_LINES = 13;

// Line 3 carries the first option on a line of its own after a further LF CR.
const uint8_t* const usage_en[USAGE_LINES] = {
    "  G-CODE PRINT SERVER"_cp,
    "  usage : VEK [options] <G-code_file_name>"_cp,
    "  options : \n\r    -F<file_name> -color reassign file"_cp,
    "    -P#           -printer type ( 0-Eps9, 1-Eps24, 2-LJ2 ) [0]"_cp,
    "    -Q#           -qvaliti ( 0-1 ) [0]"_cp,
    "    -G#:#         -left upper corner of picture (mm) [0:0]"_cp,
    "    -S#:#         -size of picture (mm) [100:100]"_cp,
    "    -OP or -OL    -portrait or landscape orientation [P]"_cp,
    "    -A#:#         -char size scales (0.1-10) [1:1]"_cp,
    "    -C#           -default foreground (0-15) [0]"_cp,
    "    -B#           -default background (0-15) [15]"_cp,
    "    -D#           -dialog (0-none, 1-russian, 2 -english) [2]"_cp,
    "    -? or -H      -this help"_cp,
};

const uint8_t* const usage_ru[USAGE_LINES] = {
    "  ПРОГРАММА ПЕЧАТИ G-КОДА"_cp,
    "  вызов : VEK [опции] <имя_файла_с_G-кодом>"_cp,
    "  опциии : \n\r    -F<file_name> -файл переназначения цветов закраски"_cp,
    "    -P#           -тип принтера ( 0-Eps9, 1-Eps24, 2-LJ2 ) [0]"_cp,
    "    -Q#           -качество ( 0-1 ) [0]"_cp,
    "    -G#:#         -левый верхний угол рисунка (мм) [0:0]"_cp,
    "    -S#:#         -размер рисука (mm) [100:100]"_cp,
    "    -OP or -OL    -ориентация 'портрет' или 'ландшафт' [P]"_cp,
    "    -A#:#         -масштабы размеров символов (0.1-10) [1:1]"_cp,
    "    -C#           -основной цвет по умолчаннию ( 0-15) [0]"_cp,
    "    -B#           -фоновый цвет по умолчанию (0-15) [15]"_cp,
    "    -D#           -вид диалога (0-нет, 1-русский, 2 -английский) [2]"_cp,
    "    -? or -H      -эта подсказка"_cp,
};

void srvmsg_put(const uint8_t* s) { srvmsg.write(s, std::strlen(reinterpret_cast<const char*>(s))); }

constexpr uint8_t CHAR_CR = 13, CHAR_ESC = 27;

}  // namespace

void srvmsg_reset() { srvmsg = {0, pf_con_write, pf_bios_key_read}; }

void srvmsg_set_dialog(int16_t mode) { srvmsg.dialog_mode = mode; }

const uint8_t* srvmsg_text(int number) {
  if (number < 0 || number >= SRVMSG_COUNT) return reinterpret_cast<const uint8_t*>("");
  return srvmsg.dialog_mode == 1 ? messages_ru[number] : messages_en[number];
}

int srvmsg_show(int number, int exit_code, const char* detail_format, ...) {
  if (srvmsg.dialog_mode == 0) throw SrvExit{exit_code};
  srvmsg_put(srvmsg_text(number));
  if (detail_format) {
    // The detail's arguments (names, lines of the picture) go in through %s, never as a
    // format, so a percent sign in them is shown as it is.
    char detail[1024];
    va_list ap;
    va_start(ap, detail_format);
    int n = std::vsnprintf(detail, sizeof detail, detail_format, ap);
    va_end(ap);
    if (n > 0) srvmsg.write(reinterpret_cast<const uint8_t*>(detail),
                            static_cast<size_t>(n) < sizeof detail ? static_cast<size_t>(n)
                                                                    : sizeof detail - 1);
  }
  static const uint8_t crlf[] = {'\r', '\n'};
  if (number == SRVMSG_PRINTER_ERROR) {
    for (;;) {
      uint8_t ch = static_cast<uint8_t>(srvmsg.read_key() & 0xFF);
      if (ch == CHAR_CR || ch == CHAR_ESC) {
        srvmsg.write(crlf, 2);
        return ch == CHAR_CR ? 1 : 0;
      }
    }
  }
  srvmsg.read_key();
  srvmsg.write(crlf, 2);
  throw SrvExit{exit_code};
}

void srvmsg_usage() {
  const uint8_t* const* lines = srvmsg.dialog_mode == 1 ? usage_ru : usage_en;
  static const uint8_t lead[] = {' ', '\n', '\r'};
  for (int i = 0; i < USAGE_LINES; i++) {
    srvmsg.write(lead, 3);
    srvmsg_put(lines[i]);
  }
  static const uint8_t crlf[] = {'\r', '\n'};
  srvmsg.write(crlf, 2);
}
