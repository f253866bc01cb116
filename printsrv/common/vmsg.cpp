// The message and help module of the print server: message texts in both languages, the
// usage text of vek, and srvmsg_show, through which vek, vekband and vekspool report every
// failure and end with an exit code.
#include "printsrv/common/vmsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_file.h"
#include "platform/pf_keys.h"

// Keeps the one message context of the running pass and turns message, note and DOS error numbers
// into text in the chosen language. Output takes two routes: messages and the usage text go
// through write to the console, notes go through note_write to stderr. srvmsg_begin comes first in
// a run because it clears noted, which srvmsg_note and srvmsg_usage set and srvmsg_note_exit tests
// at the end. dialog_mode picks the language on both routes, but silences only srvmsg_show, which
// then goes straight to throwing SrvExit.
SrvMsgContext srvmsg = {0, pf_con_write, pf_bios_key_read, pf_err_write, "", false};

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

// Indexed by the same SRVMSG_ number as the English table, so a message must be added to both at
// the same position.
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

// Sizes both usage tables and bounds the loop in srvmsg_usage. If it grows without a new line in
// each table, the last entry is null and srvmsg_put would run strlen on it.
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

// The notes of srvmsg_note, by SrvNote; both languages take the same arguments in the same order.
const uint8_t* const notes_en[SRVNOTE_COUNT] = {
    "cannot create %s: %s"_cp,
    "cannot open %s: %s"_cp,
    "cannot read %s: %s"_cp,
    "cannot write %s: %s"_cp,
    "cannot put the new %s in place: %s"_cp,
    "unknown option %s"_cp,
    "%s: two numbers a:b expected, each of at most three characters"_cp,
    "no picture file named"_cp,
    "%s: no G code in the first line"_cp,
    "%s, line %d: unknown command %s"_cp,
    "%s, line %d: %s makes a window without width or height"_cp,
    "no stroke font %s0..3.FNG found here or along the search path"_cp,
    "stroke font %d (%s%d.FNG) not found"_cp,
    "stroke font %s is damaged"_cp,
    "stroke font %s: character %d has a stroke of the wrong kind"_cp,
    "stopped by Ctrl-Break"_cp,
    "run as: %s L <file>"_cp,
    "%s: %ld bytes, too short for a display list"_cp,
    "%s, byte %ld: record type %d is not 0..22"_cp,
    "%s, byte %ld: the record is cut short by the end of the file"_cp,
    "%s: printer type %d is not 0..2"_cp,
    "printing cancelled at the printer prompt"_cp,
    "printer %s (%s) not ready"_cp,
    "%s: %ld bytes, too short for a spool file"_cp,
    "%s: a spool file with data chunks is not printed"_cp,
    "run as: %s L <spool file>"_cp,
    "ended with exit code %d"_cp,
};

// The position in the table is the SrvNote value. The conversions must match the English entry in
// type and order, since srvmsg_note passes the same argument list to either; a %s where the caller
// gave an int would read a bad pointer.
const uint8_t* const notes_ru[SRVNOTE_COUNT] = {
    "не удаётся создать %s: %s"_cp,
    "не удаётся открыть %s: %s"_cp,
    "не удаётся прочитать %s: %s"_cp,
    "не удаётся записать %s: %s"_cp,
    "новый %s не удаётся поставить на место старого: %s"_cp,
    "неизвестный параметр %s"_cp,
    "%s: нужны два числа a:b, каждое не длиннее трёх знаков"_cp,
    "не указан файл рисунка"_cp,
    "%s: в первой строке нет G-кода"_cp,
    "%s, строка %d: неизвестная команда %s"_cp,
    "%s, строка %d: %s задаёт окно без ширины или высоты"_cp,
    "ни одного шрифта %s0..3.FNG нет ни здесь, ни на пути поиска"_cp,
    "шрифт %d (%s%d.FNG) не найден"_cp,
    "файл шрифта %s повреждён"_cp,
    "шрифт %s: у символа %d штрих недопустимого вида"_cp,
    "прервано по Ctrl-Break"_cp,
    "вызов: %s L <файл>"_cp,
    "%s: %ld байт, слишком короток для списка изображения"_cp,
    "%s, байт %ld: тип записи %d вне 0..22"_cp,
    "%s, байт %ld: запись обрезана концом файла"_cp,
    "%s: тип принтера %d вне 0..2"_cp,
    "печать отменена на запросе принтера"_cp,
    "принтер %s (%s) не готов"_cp,
    "%s: %ld байт, слишком короток для файла печати"_cp,
    "%s: файл печати с блоками данных не печатается"_cp,
    "вызов: %s L <файл печати>"_cp,
    "завершено с кодом %d"_cp,
};

struct Reason {
  int dos_error;
  const uint8_t* ru;
};
// Searched from the top by code, so the order is free as long as no code appears twice. A code not
// listed here still gets a text with its number from srvmsg_reason.
const Reason reasons_ru[] = {
    {PF_E_NOT_FOUND, "файл не найден"_cp},
    {PF_E_PATH_NOT_FOUND, "каталог не найден"_cp},
    {PF_E_TOO_MANY, "открыто слишком много файлов"_cp},
    {PF_E_ACCESS, "доступ запрещён"_cp},
    {PF_E_BAD_DRIVE, "нет такого диска"_cp},
    {PF_E_WRITE_PROTECT, "диск защищён от записи"_cp},
    {PF_E_NOT_READY, "устройство не готово"_cp},
    {PF_E_WRITE_FAULT, "ошибка записи"_cp},
    {PF_E_READ_FAULT, "ошибка чтения"_cp},
    {PF_E_SHARING, "файл занят другой программой"_cp},
    {PF_E_LOCK, "файл занят другой программой"_cp},
    {PF_E_FILE_EXISTS, "файл уже есть"_cp},
    {PF_E_DISK_FULL, "диск заполнен"_cp},
};

// Sends the bytes before the terminating zero in one write call; s must not be null.
void srvmsg_put(const uint8_t* s) { srvmsg.write(s, std::strlen(reinterpret_cast<const char*>(s))); }

constexpr uint8_t CHAR_CR = 13, CHAR_ESC = 27;

}  // namespace

// Repeats the initial values of the definition above, so a change of defaults has to be made in
// both places.
void srvmsg_reset() { srvmsg = {0, pf_con_write, pf_bios_key_read, pf_err_write, "", false}; }

void srvmsg_begin(const char* program) {
  // Only the pointer is kept, so the name must stay valid for as long as notes may be written.
  srvmsg.program = program;
  srvmsg.noted = false;
}

void srvmsg_set_dialog(int16_t mode) { srvmsg.dialog_mode = mode; }

const uint8_t* srvmsg_text(int number) {
  // Numbers such as -1 or 14 give an empty text, so srvmsg_show can print the result without a
  // check of its own.
  if (number < 0 || number >= SRVMSG_COUNT) return reinterpret_cast<const uint8_t*>("");
  return srvmsg.dialog_mode == 1 ? messages_ru[number] : messages_en[number];
}

int srvmsg_show(int number, int exit_code, const char* detail_format, ...) {
  // Tested before the message number is looked at, so in mode 0 the printer prompt also throws
  // instead of returning 0 or 1.
  if (srvmsg.dialog_mode == 0) throw SrvExit{exit_code};
  srvmsg_put(srvmsg_text(number));
  if (detail_format) {
    // The detail's arguments (names, lines of the picture) go in through %s, never as a
    // format, so a percent sign in them is shown as it is.
    char detail[1024];
    va_list ap;
    va_start(ap, detail_format);
    // vsnprintf returns the length the whole text would need, not what fitted. For a detail of
    // 1500 bytes n is 1500 while the buffer holds 1023 and the zero, so the write below is limited
    // to 1023. A negative n, a formatting failure, writes no detail.
    int n = std::vsnprintf(detail, sizeof detail, detail_format, ap);
    va_end(ap);
    if (n > 0) srvmsg.write(reinterpret_cast<const uint8_t*>(detail),
                            static_cast<size_t>(n) < sizeof detail ? static_cast<size_t>(n)
                                                                    : sizeof detail - 1);
  }
  static const uint8_t crlf[] = {'\r', '\n'};
  if (number == SRVMSG_PRINTER_ERROR) {
    for (;;) {
      // The low byte is the character and the high byte the scan code: Enter arrives as 1C0Dh and
      // leaves 0Dh. Keys other than Enter and Esc are dropped and the loop waits on.
      uint8_t ch = static_cast<uint8_t>(srvmsg.read_key() & 0xFF);
      if (ch == CHAR_CR || ch == CHAR_ESC) {
        srvmsg.write(crlf, 2);
        return ch == CHAR_CR ? 1 : 0;
      }
    }
  }
  // Any key will do here, but the pass stands still until one comes; only mode 0 runs unattended.
  srvmsg.read_key();
  srvmsg.write(crlf, 2);
  throw SrvExit{exit_code};
}

void srvmsg_usage() {
  srvmsg.noted = true;  // the usage text says what the command line lacks
  const uint8_t* const* lines = srvmsg.dialog_mode == 1 ? usage_ru : usage_en;
  // The usage lines carry no line end of their own, so each is preceded by a move to a fresh line
  // and the last is closed by the CR LF after the loop.
  static const uint8_t lead[] = {' ', '\n', '\r'};
  for (int i = 0; i < USAGE_LINES; i++) {
    srvmsg.write(lead, 3);
    srvmsg_put(lines[i]);
  }
  static const uint8_t crlf[] = {'\r', '\n'};
  srvmsg.write(crlf, 2);
}

// Takes the language as an argument instead of reading dialog_mode, so both tables can be read
// without changing the context.
const uint8_t* srvmsg_note_format(int note, int language) {
  // Keeps the index inside the tables; an unknown number gets the exit code format, which expects
  // one int.
  if (note < 0 || note >= SRVNOTE_COUNT) note = SRVNOTE_EXIT;
  return language == 1 ? notes_ru[note] : notes_en[note];
}

const char* srvmsg_reason(int dos_error) {
  if (srvmsg.dialog_mode == 1) {
    for (const Reason& r : reasons_ru)
      if (r.dos_error == dos_error) return reinterpret_cast<const char*>(r.ru);
    // Shared by all calls: the text lasts until the next unlisted code is asked for in Russian.
    // The longest result, 10 characters, a blank and an 11-character number, fits with its zero.
    static char other[32];
    std::snprintf(other, sizeof other, "%s %d", reinterpret_cast<const char*>("ошибка DOS"_cp),
                  dos_error);
    return other;
  }
  return pf_error_text(dos_error);
}

void srvmsg_note(int note, ...) {
  char line[1024];
  // n is the length of the prefix, where the note itself starts: "vek: " gives 5. The formatting
  // below then gets 1024 - 5 - 1 = 1018 bytes, the one held back being for the line feed, so a
  // note too long is cut but still ends its line.
  int n = std::snprintf(line, sizeof line, "%s: ", srvmsg.program ? srvmsg.program : "");
  // Leaving here, or after a failed format below, keeps noted false, so srvmsg_note_exit can still
  // report the exit code.
  if (n < 0) return;
  va_list ap;
  va_start(ap, note);
  // The formats are the tables' own, in both languages taking the arguments of the note.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int m = std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1,
                         reinterpret_cast<const char*>(srvmsg_note_format(note, srvmsg.dialog_mode)), ap);
#pragma GCC diagnostic pop
  va_end(ap);
  if (m < 0) return;
  // Measured on the buffer, because after a cut the count from vsnprintf is larger than what is
  // there. The line feed replaces the terminating zero, so the line goes out by length.
  size_t len = std::strlen(line);
  line[len++] = '\n';
  srvmsg.note_write(reinterpret_cast<const uint8_t*>(line), len);
  srvmsg.noted = true;
}

void srvmsg_note_exit(int exit_code) {
  // Exit code 0 stays silent, and so does a failure that already has its note or the usage text;
  // this adds a line only when stderr would otherwise say nothing.
  if (exit_code != 0 && !srvmsg.noted) srvmsg_note(SRVNOTE_EXIT, exit_code);
}
