// ER: error codes, the trap stack, internal checks and the end of an uncaught error. Every
// module of the runtime raises through here; the traps are scopes in kernel/er.h.
#include "kernel/er.h"

#include <cstdio>
#include <cstring>

#include "platform/pf_console.h"
#include "platform/pf_cp866.h"
#include "platform/pf_exit.h"

ErrState err_state = {-1, 0};
ErrHooks err_hooks = {};

const uint8_t* const ErrorMessageTable[ERR_KERNEL_MESSAGES] = {
    ""_cp,
    ""_cp,
    "? Несоответствие скобок"_cp,
    "? Неправильная строка"_cp,
    "? Неправильный аргумент"_cp,
    "? Неправильная операция"_cp,
    "? Слишком длинная функция"_cp,
    "Исчерпана оперативная память"_cp,
    "Переполнен стек"_cp,
    "Слишком много ловушек"_cp,
    "Неправильное число аргументов"_cp,
    "Неправильный тип аргумента"_cp,
    "Неподходящее значение"_cp,
    "Неправильное условие"_cp,
    "Неправильное меню"_cp,
    "Обращение к ошибочному выражению"_cp,
    "Неправильный номер аргумента"_cp,
    "Неправильный номер переменной"_cp,
    "Рамка отсутствует или не подходит по структуре"_cp,
    "Попытка обратиться к удаленной рамке"_cp,
    "Невозможно создать файл"_cp,
    "Нет такого файла"_cp,
    "Невозможно вызвать такой файл"_cp,
    "Неправильная структура рамкового файла"_cp,
    "Диск переполнен"_cp,
    "Нет табличной рамки"_cp,
    "Неправильный адрес ячейки"_cp,
    "Неправильное имя клавиши в макро"_cp,
};

static const uint8_t empty_text[1] = {0};

const uint8_t* err_message_text(ErrorCode code) {
  if (code < 0) return empty_text;
  int n = err_message_number(code);
  if (n < ERR_KERNEL_MESSAGES) return ErrorMessageTable[n];
  if (n >= 60 && n <= 90 && err_hooks.db_message) {
    const uint8_t* t = err_hooks.db_message(n);
    if (t) return t;
  }
  return empty_text;
}

void err_reset() {
  err_state.trap_depth = -1;
  err_state.last_error = 0;
}

// No trap is left: the code goes to stderr, the areas are closed, and the process ends with
// code 1 without touching the video mode. A closer that raises again comes back here; the
// second time the areas are left alone so that the way out cannot loop.
[[noreturn]] static void err_uncaught(ErrorCode code) {
  static bool leaving = false;
  if (err_hooks.uncaught_report) {
    err_hooks.uncaught_report(code);
  } else {
    char number[16];
    int n = std::snprintf(number, sizeof number, "%d", static_cast<int>(code));
    const uint8_t* head = "НЕПЕРЕХВАЧЕННАЯ ОШИБКА "_cp;
    pf_err_write(head, std::strlen(reinterpret_cast<const char*>(head)));
    pf_err_write(reinterpret_cast<const uint8_t*>(number), static_cast<size_t>(n));
    pf_err_write(reinterpret_cast<const uint8_t*>(" \n"), 2);
  }
  if (!leaving) {
    leaving = true;
    if (err_hooks.close_all) {
      // A raise inside the closer finds no trap and ends here again, with leaving set.
      err_hooks.close_all();
    }
  }
  pf_exit(1);
}

void err_raise(ErrorCode code) {
  err_state.last_error = code;
  if (err_state.trap_depth < 0) err_uncaught(code);
  err_state.trap_depth = static_cast<int16_t>(err_state.trap_depth - 1);
  throw VorError{code};
}

void err_trap_push() {
  // The check comes before the increment: the 30th trap can be set, the 31st raises 909
  // into the 30th.
  err_require(err_state.trap_depth < ERR_TRAP_MAX - 1, 909);
  err_state.trap_depth = static_cast<int16_t>(err_state.trap_depth + 1);
}

void err_trap_pop() {
  err_assert(err_state.trap_depth >= 0, "ER", 10);
  err_state.trap_depth = static_cast<int16_t>(err_state.trap_depth - 1);
}

static void err_stderr_line(const uint8_t* s) {
  pf_err_write(s, std::strlen(reinterpret_cast<const char*>(s)));
  pf_err_write(reinterpret_cast<const uint8_t*>("\n"), 1);
}

int err_assert_failed(const char* module, int number) {
  if (err_hooks.beep) err_hooks.beep();
  uint8_t line0[80];
  const uint8_t* head = "Внутренняя ошибка "_cp;
  size_t hn = std::strlen(reinterpret_cast<const char*>(head));
  std::memcpy(line0, head, hn);
  std::snprintf(reinterpret_cast<char*>(line0 + hn), sizeof line0 - hn, "%.20s%d.",
                module ? module : "", number);
  const uint8_t* line1 = "Рекомендуется сохранить вашу информацию"_cp;
  const uint8_t* line2 = "и запустить ВОРЛАН заново."_cp;
  // The changed database blocks go to disk before anyone can be asked anything: the user
  // may well switch the machine off at the window.
  if (err_hooks.flush_all) err_hooks.flush_all();
  if (err_hooks.assert_window) {
    err_hooks.assert_window(line0, line1, line2);
  } else {
    err_stderr_line(line0);
    err_stderr_line(line1);
    err_stderr_line(line2);
  }
  if (err_hooks.redraw_all) err_hooks.redraw_all();
  err_raise(ERR_SILENT);
}

void err_not_built(const char* name) {
  pf_err_printf("not built: %s\n", name ? name : "?");
  err_raise(ERR_NOT_BUILT);
}
