// FIX_MAIN: start and menu of the repair utility, its simple actions and the printing the
// passes share. programs/vorfix.cpp calls fix_main; the passes (fix_phys, fix_check, fix_gc)
// print and ask through here.
//
// Report file "rep_clr.mes" (text, CR LF line ends), written by "Вывод результатов в файл":
//   "\n Протокол работы программы "Трувель""
//   "\n ----------------------------------------------"
//   "\n%s" for every line of the message history, oldest first
#include "repair/fix_main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "db/vm_set.h"
#include "kernel/scr_video.h"
#include "kernel/scr_win.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"
#include "platform/pf_signal.h"
#include "platform/pf_stream.h"
#include "repair/dbvar.h"
#include "repair/fix_check.h"
#include "repair/fix_copy.h"
#include "repair/fix_gc.h"
#include "repair/fix_phys.h"
#include "repair/mwin.h"
#include "repair/ukbd.h"
#include "repair/uscr.h"
#include "repair/vm_comm.h"
#include "repair/vm_er.h"

// Starts the repair utility, runs its menu and gives the other passes their printing and their
// Ctrl-Break check. Each chosen action runs under dberr_catch, so a raised error comes back to the
// loop in fix_main, which reports it and shows the menu again. fix_state is the shared memory
// between them: actions and checks store the area, set, node, record or file name they are at, and
// the error printing reads those fields later, so they must be filled before an error is reported.
// Quitting and Ctrl-Break both write back and close the areas before pf_exit.
FixState fix_state;

namespace {

const char* cs(const uint8_t* s) { return reinterpret_cast<const char*>(s); }

// Indexed by code minus FIX_ERR_NEIGHBOUR, so the texts must stay in code order without gaps: 35
// takes element 4. The range test in fix_print_check_error relies on the last text belonging to
// FIX_ERR_PASSWORD.
const uint8_t* const CHECK_ERRORS[] = {
    "Испорчен узел-сосед В-дерева индекса"_cp,                                    // 31
    "Испорчен узел-родитель В-дерева индекса"_cp,                                 // 32
    "Отсутствует узел В-дерева"_cp,                                               // 33
    "Неправильный заголовок узла В-дерева"_cp,                                    // 34
    "Испорчено тело записи базы данных"_cp,                                       // 35
    "Испорчено текстовое (или рисунковое) значение поля"_cp,                      // 36
    "Испорчено строковое значение поля"_cp,                                       // 37
    "Отсутствует тело записи"_cp,                                                 // 38
    "Испорчен индекс множества"_cp,                                               // 39
    "Невозможно открыть область"_cp,                                              // 40
    "Область не была открыта"_cp,                                                 // 41
    "Не могу удалить множество. Попробуйте выполнить коррекцию области"_cp,       // 42
    "Задан неверный пароль области"_cp,                                           // 43
};

struct MenuEntry {
  const uint8_t* text;
  void (*action)();
};

void quit_action() { fix_quit(); }

// The position of an entry is the number mwin_run_menu returns, and fix_main takes both the text
// and the action from this table. A new entry also needs a taller menu window, which fix_main
// opens with 10 rows.
const MenuEntry MENU[] = {
    {"Открытие области"_cp, fix_menu_open_area},                            // open an area
    {"Закрытие области"_cp, fix_menu_close_area},                           // close an area
    {"Структурная проверка базы"_cp, fix_menu_structural_check},            // check only
    {"Проверка и коррекция базы"_cp, fix_menu_check_and_correct},           // repair and collect
    {"Коррекция структуры области"_cp, fix_menu_check_area_blocks},         // blocks of one area
    {"Коррекция структуры всех областей"_cp, fix_menu_check_all_blocks},    // blocks of all
    {"Удаление множества по ключу"_cp, fix_delete_set_by_key},              // delete by reference
    {"Вывод результатов в файл rep_clr.mes"_cp, fix_menu_write_report},     // the report file
    {"В окно сообщений"_cp, fix_show_message_window},                       // the viewer
    {"Конец работы"_cp, quit_action},                                       // the end
};
constexpr int MENU_COUNT = sizeof MENU / sizeof MENU[0];

void ask(const uint8_t* prompt, uint8_t* buf, int room, bool hidden = false) {
  mwin_prompt_line(prompt, buf, room, hidden);
}

// Writes back and closes every area; false (with the failure reported) when a block could not
// be written.
bool close_everything() {
  // The raise is turned into a result so that each caller can decide: fix_quit stays in the
  // program, while break_handler falls back to another way of closing.
  ErrorCode code = dberr_catch([] { db_close_all(); });
  if (!code) return true;
  fix_printf("\n??? Не удалось записать изменения областей: ошибка %d"_cp, static_cast<int>(code % 100));
  return false;
}

// Does not return to the interrupted pass, since it ends in pf_exit. The order matters: marks go
// first, then the areas are written and closed.
void break_handler() {
  // Clearing the marks polls for Ctrl-Break at every link, so the flag must be up before that
  // starts; otherwise a second key press would enter the handler again halfway through.
  if (fix_state.breaking) return;
  fix_state.breaking = true;
  fix_printf("\n??? Работа прервана (Ctrl-Break): области записываются и закрываются"_cp);
  // A mark is a bit in the link itself and would be written to the area file with it, so it is
  // taken off before closing. dberr_catch gives 0 on success, and marks_set drops only then.
  if (fix_state.marks_set && !dberr_catch([] { fix_clear_marks(); })) fix_state.marks_set = false;
  if (!close_everything()) db_close_all_at_exit();
  pf_exit(1);
}

void title_window() {
  MwinState& m = mwin_state;
  mwin_init(&m.title, "ТРУВЕЛЬ"_cp, MWIN_FRAMED, 1, 21, 8, 39, 0x71);
  const uint8_t* lines[] = {
      "   служебная программа для проверки"_cp,
      "       восстановления и очистки"_cp,
      "          баз данных ВОРЛАНа"_cp,
      "   ┌───────────────────────────────┐"_cp,
      "   │        ВОРЛАН на Linux        │"_cp,
      "   │  служебная программа Трувель  │"_cp,
      "   │          версия 1.0           │"_cp,
      "   └───────────────────────────────┘"_cp,
  };
  // The bound, the height 8 given to mwin_init and the number of strings must change together.
  for (int i = 0; i < 8; i++) scr_print_at(static_cast<int16_t>(i), 0, lines[i]);
}

void description_window() {
  MwinState& m = mwin_state;
  mwin_init(&m.description, nullptr, MWIN_FRAMED, 12, 6, 11, 68, 0x30);
  // The texts are the program's own, misspellings and a Latin "a" in "бaзы" included.
  const uint8_t* lines[] = {
      "Программа выполняет проверку корректности структур бaзы данных."_cp,
      "Корректирует испорченные индексы порядков."_cp,
      "Обнуляет некорректные ссылки."_cp,
      "Подмножества, имеющие некорректные индексы, очищаются."_cp,
      "Подмножества, имеющие некорректные дескрипторы, удаляются."_cp,
      "Выполняет сборку мусора."_cp,
      " "_cp,
      "Внимание !  Прежде чем приступить к ремонту базы данных,"_cp,
      "            не забудте сделать копии файлов вашей базы !"_cp,
      "            При зависании программы повторите процесс коррекции,"_cp,
      "            выполнив предварительно коррекцию структуры областей."_cp,
  };
  for (int i = 0; i < 11; i++) scr_print_at(static_cast<int16_t>(i), 0, lines[i]);
  // Holds the start until a key is pressed, so that the advice to copy the files can be read
  // before the menu appears.
  ukbd_read_key();
}

// The first word of an answer.
void first_word(const uint8_t* answer, uint8_t* out, int room) {
  // Leading blanks are skipped and a word longer than room - 1 bytes is cut: with room 2, "  Yes"
  // gives "Y". An answer of blanks alone gives an empty string.
  int i = 0, n = 0;
  while (answer[i] == ' ') i++;
  while (answer[i] && answer[i] != ' ' && n < room - 1) out[n++] = answer[i++];
  out[n] = 0;
}

}  // namespace

// ---- Printing ------------------------------------------------------------------------------
void fix_printf(const uint8_t* format, ...) {
  // The text is built in the one shared buffer of mwin_state, so no argument may point into that
  // buffer. vsnprintf cuts a text that is too long instead of running past the end.
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(reinterpret_cast<char*>(mwin_state.buffer), sizeof mwin_state.buffer, cs(format), ap);
  va_end(ap);
  mwin_add_message(mwin_state.buffer);
}

// Prints area, block and slot in the order in which fix_delete_set_by_key reads them, so the
// numbers of a message can be typed in there as they stand.
void fix_print_record_address(const uint8_t* text, RecordRef ref) {
  fix_printf("%s <%d %u %d>"_cp, cs(text), db_ref_area(ref), static_cast<unsigned>(db_ref_block(ref)),
             db_ref_slot(ref));
}

// Takes only the code; the place of the error comes from fix_state, so the caller must have set
// the fields that the case for this code prints.
void fix_print_check_error(int code) {
  fix_printf("\n??? "_cp);
  const FixState& f = fix_state;
  // Keeps the table index below in range; a code from outside shows just its last two digits, 409
  // as 9.
  if (code < FIX_ERR_NEIGHBOUR || code > FIX_ERR_PASSWORD) {
    fix_printf("  Какая-то ошибка (код=%d)"_cp, code % 100);
    return;
  }
  const uint8_t* text = CHECK_ERRORS[code - FIX_ERR_NEIGHBOUR];
  switch (code) {
    case FIX_ERR_NEIGHBOUR: case FIX_ERR_PARENT: case FIX_ERR_NO_NODE: case FIX_ERR_NODE_HEADER:
      fix_printf("%s в области %d"_cp, cs(text), f.area);
      break;
    case FIX_ERR_BODY: case FIX_ERR_NO_BODY:
      fix_printf("%s :"_cp, cs(text));
      fix_print_record_address(" множество "_cp, f.set);
      fix_print_record_address(" индекс "_cp, f.node);
      fix_print_record_address(" запись "_cp, f.record);
      break;
    case FIX_ERR_TEXT: case FIX_ERR_STRING:
      fix_printf("%s : "_cp, cs(text));
      fix_print_record_address(" множество "_cp, f.set);
      fix_print_record_address(" запись "_cp, f.record);
      fix_print_record_address(" у-ключ значения поля "_cp, f.value);
      break;
    case FIX_ERR_INDEX:
      fix_printf("%s : "_cp, cs(text));
      fix_print_record_address(" множество "_cp, f.set);
      fix_print_record_address(" индекс "_cp, f.node);
      break;
    case FIX_ERR_OPEN: case FIX_ERR_PASSWORD:
      fix_printf("%s %s"_cp, cs(text), cs(f.file_name));
      break;
    default:
      fix_printf("%s"_cp, cs(text));
      break;
  }
}

// Reads one number starting at *pos and moves *pos behind it, so repeated calls walk through a
// line: "2 15 3" gives 2, 15 and 3 with *pos at 1, 4 and 6. On failure both *pos and *value keep
// their old contents.
bool fix_scan_int(const uint8_t* text, int* pos, long* value) {
  int i = *pos;
  while (text[i] == ' ') i++;
  // The digits must follow the sign directly: "- 5" is refused because no digit is found after the
  // sign.
  bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') i++;
  long v = 0;
  int digits = 0;
  for (; text[i] >= '0' && text[i] <= '9'; i++) {
    // Nine digits also keep v within a 32-bit long, 999999999 at most. Leading zeros count towards
    // the nine.
    if (++digits > 9) return false;  // no area code, block or slot is that long
    v = v * 10 + (text[i] - '0');
  }
  // Catches an empty answer, blanks alone and text that begins with something other than a number.
  if (digits == 0) return false;
  *value = negative ? -v : v;
  *pos = i;
  return true;
}

namespace {
// The answer holds nothing after the numbers but blanks.
bool only_blanks_from(const uint8_t* text, int pos) {
  while (text[pos] == ' ') pos++;
  // Makes "3x" an error although fix_scan_int accepts its 3, while "3  " passes.
  return text[pos] == 0;
}
}  // namespace

// Returns only the code of an open area and leaves by a raise otherwise, so callers need no check
// of their own but must expect not to get control back.
int fix_ask_area_code() {
  uint8_t answer[MWIN_ANSWER_MAX + 1];
  ask("Введите код области"_cp, answer, sizeof answer);
  int pos = 0;
  long code = 0;
  if (!fix_scan_int(answer, &pos, &code) || !only_blanks_from(answer, pos)) {
    fix_printf("\n??? Код области должен быть задан числом"_cp);
    // The reason has just been printed, and ERR_SILENT tells the loop in fix_main to add nothing.
    dberr_raise(ERR_SILENT);
  }
  // Stored before the test, because the message fix_main prints for FIX_ERR_NOT_OPEN names this
  // code.
  fix_state.area = static_cast<int>(code);
  // The bounds come first so that areas[code] is read only for an existing slot; a negative handle
  // there marks a closed area.
  bool open = code >= 0 && code < DB_AREA_MAX && code < db_engine.area_slot_count &&
              db_engine.areas[code].handle >= 0;
  dberr_require(open, FIX_ERR_NOT_OPEN);
  return static_cast<int>(code);
}

// Handed to pf_exit_on_close by fix_main. After a fatal error the areas are left as they are.
void fix_close_at_exit() {
  if (!dberr_state.fatal) db_close_all_at_exit();
}

// Called inside long loops over links. When a break is pending it ends the program through
// break_handler, so a caller may poll only where its work can be abandoned.
void fix_poll_break() {
  // While the handler is at work this returns at once, which lets fix_clear_marks, itself a
  // polling loop, run to its end.
  if (fix_state.breaking || !pf_console_check()) return;
  pf_break_clear();
  break_handler();
}

// ---- Menu actions --------------------------------------------------------------------------
void fix_menu_open_area() {
  fix_printf("\n*** Открытие области"_cp);
  uint8_t answer[MWIN_ANSWER_MAX + 1];
  ask("Введите имя области"_cp, answer, sizeof answer);
  // Kept in fix_state because the messages for FIX_ERR_OPEN and FIX_ERR_PASSWORD print the name
  // from there.
  first_word(answer, fix_state.file_name, FIX_NAME_MAX);
  const uint8_t* name = fix_state.file_name;
  ErrorCode code = dberr_catch([&] {
    static const uint8_t none[1] = {0};
    uint8_t result = dbvar_area_open(name, none);
    if (result == DB_OPEN_BAD_PASSWORD) {
      uint8_t password[MWIN_ANSWER_MAX + 1];
      // The password is typed where nobody can read it off the screen.
      ask("Введите пароль"_cp, password, sizeof password, true);
      // Cuts the password to 8 characters; the rest of a longer answer is ignored.
      password[8] = 0;
      result = dbvar_area_open(name, password);
      if (result == DB_OPEN_BAD_PASSWORD) {
        fix_print_check_error(FIX_ERR_PASSWORD);
        return;
      }
    }
    // The result is either an area code or a failure value from DB_OPEN_BAD_PASSWORD upwards. A
    // wrong password has returned above, so the other failures are left here.
    if (result >= DB_OPEN_BAD_PASSWORD) {
      fix_print_check_error(FIX_ERR_OPEN);
      return;
    }
    fix_state.area = result;
    // The same code may have stood for another file earlier in the run, so the copy state is set
    // anew before the area is used and the write hook asks about it.
    fix_copy_area_opened(result);
    // An area of another kind is closed again at once and reported like one that could not be
    // opened.
    if (db_area_get_kind(result) != 1) {
      fix_print_check_error(FIX_ERR_OPEN);
      db_area_close(result);
      return;
    }
    fix_printf("\n    Область \"%s\" открыта. Ее код = %d"_cp, cs(name), result);
    fix_printf("\n    Проверяются каталоги области ... "_cp);
    int broken = fix_check_catalogues(result, false, false);
    static const uint8_t* const verdict[] = {"все нормально"_cp, "испорчен каталог множеств"_cp,
                                             "испорчен каталог имен"_cp,
                                             "испорчены каталоги имен и множеств"_cp};
    // Bit 0 stands for the set catalogue and bit 1 for the name catalogue, so 3 picks the text for
    // both. The mask keeps the index within the four texts.
    fix_printf("%s"_cp, cs(verdict[broken & 3]));
    if (broken) {
      // Opening only reports: a catalogue is rebuilt by the correction run, nothing here.
      fix_printf("\n    Каталоги восстанавливаются пунктом \"Проверка и коррекция базы\""_cp);
      return;
    }
    fix_printf("\n    Проверяется соответствие каталогов имен и множеств ... "_cp);
    if (fix_check_names_against_sets(result, false)) fix_printf("все нормально"_cp);
  });
  // Reached with a code only after a raise; the early returns above have printed their own message
  // and give 0.
  if (code) fix_print_check_error(FIX_ERR_OPEN);
}

void fix_menu_close_area() {
  fix_printf("\n*** Закрытие области"_cp);
  // Asked outside the dberr_catch below, so that a wrong code goes to fix_main and is not reported
  // as a failed close.
  int area = fix_ask_area_code();
  ErrorCode code = dberr_catch([&] { db_area_close(area); });
  if (code)
    fix_printf("\n??? Область с кодом %d не закрыта: не удалось записать ее блоки (ошибка %d)"_cp, area,
               static_cast<int>(code % 100));
  else
    fix_printf("\n    Закрыта область с кодом %d"_cp, area);
}

void fix_delete_set_by_key() {
  fix_printf("\n*** Удаление множества по ключу"_cp);
  uint8_t answer[MWIN_ANSWER_MAX + 1];
  ask("Введите ключ удаляемого множества"_cp, answer, sizeof answer);
  long v[3] = {0, 0, 0};
  int pos = 0;
  bool ok = true;
  // After the first number that fails, ok stops further scanning, so "1 x 3" is refused as a
  // whole.
  for (long& x : v) ok = ok && fix_scan_int(answer, &pos, &x);
  // Each number must fit its field of the reference: area 0..19, block, slot 1..127.
  ok = ok && only_blanks_from(answer, pos) && v[0] >= 0 && v[0] < DB_AREA_MAX && v[1] >= 0 &&
       v[1] <= 0xFFFF && v[2] >= 1 && v[2] <= DB_SLOT_MAX;
  if (!ok) {
    fix_printf("\n??? Ключ должен быть задан в формате X X X"_cp);
    return;
  }
  // The range test above makes the casts exact; without it a block of 65537 would turn into block
  // 1. The arguments go block, area, slot, unlike the order typed.
  RecordRef set = db_ref_make(static_cast<uint16_t>(v[1]), static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[2]));
  fix_state.set = set;
  bool confirmed = false;
  ErrorCode code = dberr_catch([&] {
    // What is about to go is shown first and must be confirmed: a main set takes every record
    // of its type and every set of the type with it, in every open area.
    SetDescriptor d;
    db_set_read(set, &d, 409);
    // A main set is recognised by a descriptor that names the set itself as its main set.
    bool main = d.main == set;
    fix_print_set_kind(set, d);
    uint8_t name[FIX_NAME_MAX];
    if (fix_find_set_name(set, name, sizeof name)) fix_printf("\n    Зарегистрировано с именем \"%s\""_cp, cs(name));
    if (main) fix_printf("\n    Удаляются все записи этого типа и все его множества"_cp);
    uint8_t reply[MWIN_ANSWER_MAX + 1];
    ask("Удалить множество? (Д/Н)"_cp, reply, sizeof reply);
    // Room for one character and the terminator, so a whole word such as "Yes" is judged by its
    // first letter.
    uint8_t first[2];
    first_word(reply, first, sizeof first);
    // Latin Y and Russian Д count in either case, the Russian letters compared as single CP866
    // bytes. Any other reply, an empty one included, leaves the set in place.
    confirmed = first[0] == 'Y' || first[0] == 'y' || first[0] == "Д"_cp[0] || first[0] == "д"_cp[0];
    if (!confirmed) {
      fix_printf("\n    Множество не удалено"_cp);
      return;
    }
    db_set_delete(set);
    // The changed blocks are flushed before success is announced, so a failed write ends in the
    // error message below.
    db_flush_all();
    fix_printf("\n    Множество удалено"_cp);
  });
  if (code) fix_print_check_error(FIX_ERR_DELETE);
}

void fix_menu_write_report() {
  PfStream* f = pf_fopen("rep_clr.mes", "wt");
  if (!f) {
    fix_printf("\n??? Не могу открыть файл для вывода результатов"_cp);
    return;
  }
  bool ok = pf_puts("\n Протокол работы программы \"Трувель\""_cp, f) >= 0 &&
            pf_puts("\n ----------------------------------------------"_cp, f) >= 0;
  const MwinState& m = mwin_state;
  // Stops at the first write that fails; ok then carries the failure past the close to the message
  // at the end.
  for (int i = 0; ok && i < m.count; i++)
    ok = pf_putc('\n', f) >= 0 && pf_puts(m.lines[i], f) >= 0;
  // Closing counts as part of the writing, since buffered text may reach the disk only now. The
  // file is closed even when an earlier write failed.
  if (pf_fclose(f) != 0) ok = false;
  // A report that did not reach the disk whole is said to be so, not taken as written.
  if (!ok) fix_printf("\n??? Не удалось записать файл rep_clr.mes"_cp);
}

void fix_show_message_window() { mwin_view(); }

void fix_quit() {
  // When blocks could not be written the program does not exit: the raise leads back to the menu,
  // silently because close_everything has already reported the failure.
  if (!close_everything()) dberr_raise(ERR_SILENT);
  pf_exit(0);
}

// ---- Start ---------------------------------------------------------------------------------
void fix_reset() {
  // Puts every part back to its starting state. With the list of copied files emptied, the next
  // write to an area asks for a copy again.
  fix_state = FixState{};
  fix_copy_reset();
  mwin_reset();
  ukbd_reset();
}

void fix_main(int argc, char** argv) {
  // Only the first letter of the first argument counts, so "g" and "Graph" both select graphics.
  bool graphics = argc > 1 && (argv[1][0] == 'g' || argv[1][0] == 'G');
  fix_reset();
  dberr_init();
  dbvar_init();
  // Must be in place before an area can be opened from the menu, or a block could be written
  // before its file has a copy.
  db_engine.before_write = fix_before_write;
  ukbd_state.break_handler = break_handler;
  uscr_init(graphics);
  pf_exit_on_close(fix_close_at_exit);
  db_blk_pool_create(DBVAR_POOL_MIN, DBVAR_POOL_MAX);
  db_area_set_max(DB_AREA_MAX);
  title_window();
  description_window();
  MwinState& m = mwin_state;
  mwin_init(&m.prompt, nullptr, MWIN_FRAMED, 7, 22, 2, 37, 0x17);
  mwin_open_background();
  mwin_setup_messages();
  mwin_init(&m.menu, " ТРУВЕЛЬ "_cp, MWIN_FRAMED, 1, 21, 10, 39, 0x71);
  scr_hide_cursor();
  const uint8_t* items[MENU_COUNT];
  for (int i = 0; i < MENU_COUNT; i++) items[i] = MENU[i].text;
  // The loop has no exit of its own; the program ends through pf_exit, called from fix_quit and
  // break_handler.
  for (;;) {
    ErrorCode code = dberr_catch([&] {
      int chosen = mwin_run_menu(&m.menu, items, MENU_COUNT);
      MENU[chosen].action();
    });
    // The clean-up below is for failed actions; one that returned normally goes straight back to
    // the menu.
    if (!code) continue;
    // Pins an action left behind go, so that the pool stays usable for the next one.
    dberr_catch([] { db_blk_unpin_all(); });
    if (code == ERR_SILENT) continue;
    // The last two digits identify the error, and fix_state.area still holds the code that
    // fix_ask_area_code refused.
    if (code % 100 == FIX_ERR_NOT_OPEN)
      fix_printf("\n??? Область с кодом %d не открыта"_cp, fix_state.area);
    else
      fix_printf("\n??? ошибка %d\n"_cp, static_cast<int>(code % 100));
  }
}
