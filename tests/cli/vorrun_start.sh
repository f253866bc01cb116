#!/usr/bin/env bash
# vorrun as a user starts it without its dialog shell: the missing-shell question and both
# answers, the start-up messages of -N and -K, the logo and -S, error reports of formulas typed
# as ALT-F10 local key actions, and the exit codes.
# Usage: bash vorrun_start.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

# Any key but SHIFT-ENTER at the question leaves with code 1; the last screen shows both lines.
run 1 "{#SNAP}x" -S
[ "$(row 1 0)" = "Не могу найти файл стандартной диалоговой оболочки KORVEL.VRL" ] ||
  fail "missing-shell message: '$(row 1 0)'"
[ "$(row 1 1)" = "ЛЮБАЯ КЛАВИША - выход, Shift-ENTER - работа без оболочки" ] ||
  fail "missing-shell hint: '$(row 1 1)'"
grep -q "=== dump 2: exit ===" dump.txt || fail "no exit dump after the question"

# SHIFT-ENTER goes on with the status line on and no closing pause (even without -S); the
# run ends with the key script (100).
run 100 "{SHIFT-ENTER}{#SNAP}"
row 1 2 | grep -q "^ ВОРЛАН " || fail "status line after SHIFT-ENTER: '$(row 1 2)'"
row 1 24 | grep -q "нажмите любую клавишу" && fail "closing pause after SHIFT-ENTER"

# A forced adapter the machine has (or can stand in for) shows the question; one it lacks
# draws into memory nobody sees, as it did, and the answer still ends the run.
for pair in "-M vga" "-M mda" "-H hercules" "-C cga" "-C vga" "-E ega" "-E vga" "-V vga"; do
  set -- $pair
  VOR_ADAPTER=$2 run 1 "{#SNAP}x" -S "$1"
  [ "$(row 1 0)" = "Не могу найти файл стандартной диалоговой оболочки KORVEL.VRL" ] ||
    fail "$1 on $2: '$(row 1 0)'"
done
VOR_ADAPTER=mda run 1 "{#SNAP}x" -S -V

# The logo stands until the first message; -S leaves it out.
run 100 "{#SNAP}"
grep -q "интегрированная среда прикладных систем" dump.txt || fail "no logo without -S"
run 100 "{#SNAP}" -S
grep -q "интегрированная среда прикладных систем" dump.txt && fail "logo under -S"

# -N outside 1..255 gives the network message (and a key wait); -N255 and no -N none.
for n in -N0 -N-4 -Nabc -N256; do
  run 100 "{#SNAP}" -S "$n"
  [ "$(row 1 0)" = "Неправильный номер сетевого процесса. Несетевой запуск." ] ||
    fail "$n: message '$(row 1 0)'"
done
for n in -N255 -N1; do
  run 100 "{#SNAP}" -S "$n"
  grep -q "сетевого процесса" dump.txt && fail "$n gave the network message"
done
# Options after file names still act first.
run 100 "{#SNAP}" nosuch.vrl -N0 -S
[ "$(row 1 0)" = "Неправильный номер сетевого процесса. Несетевой запуск." ] ||
  fail "-N after a file name: '$(row 1 0)'"

# A keyboard driver that is no file: the built-in driver with its message, then a key.
printf 'not a driver' >bad.drv
for k in -Knosuch.drv -Kbad.drv; do
  run 100 "{#SNAP}" -S "$k"
  row 1 0 | grep -q "^Файл драйвера клавиатуры испорчен или не найден" ||
    fail "$k: message '$(row 1 0)'"
done

# Error reports of local key actions typed through ALT-F10: the message and the exact hint.
report() {
  local formula=$1 message=$2 hint=$3
  run 100 "{SHIFT-ENTER}{ALT-F10}{F5}$formula{ENTER}{F5}{#SNAP}{ENTER}{#SNAP}" -S
  [ "$(row 1 0)" = "$message" ] || fail "$formula: message '$(row 1 0)', want '$message'"
  [ "$(row 1 1)" = "$hint" ] || fail "$formula: hint '$(row 1 1)', want '$hint'"
  # After the key the loop goes on in the same container with the lines cleared.
  [ -z "$(row 2 0)" ] || fail "$formula: message line after the key: '$(row 2 0)'"
  row 2 2 | grep -q "^ ВОРЛАН " || fail "$formula: not back in the root: '$(row 2 2)'"
}
report 'Ошибка(1810)' "Неправильное число аргументов" 'Ошибка 18 в рамке "ВОРЛАН"'
report '"а"+1' "Неподходящее значение" 'Ошибка 174 в рамке "ВОРЛАН" при обращении к "+"'
# Message numbers without a text show an empty message line, whatever the number.
report 'Ошибка(3345)' "" 'Ошибка 33 в рамке "ВОРЛАН"'
report 'Ошибка(-5)' "" 'Ошибка 0 в рамке "ВОРЛАН"'

# ALT-F10 on a key with an action shows it printed back; an emptied text removes the action.
run 100 "{SHIFT-ENTER}{ALT-F10}{F5}Ошибка(1810){ENTER}{ALT-F10}{F5}{#SNAP}{ESC}{ALT-F10}{F5}{END}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{BACKSPACE}{ENTER}{F5}{#SNAP}" -S
[ "$(row 1 0)" = "Вводите формулу локального действия клавиши" ] || fail "ALT-F10 prompt: '$(row 1 0)'"
[ "$(row 1 1)" = " Ошибка(1810)" ] || fail "ALT-F10 shows the action as '$(row 1 1)'"
[ -z "$(row 2 0)" ] || fail "removed action still runs: '$(row 2 0)'"

# A local action whose text does not compile is dropped with a beep; the key does nothing.
run 100 "{SHIFT-ENTER}{ALT-F10}{F5}1+{ENTER}{F5}{#SNAP}" -S
[ -z "$(row 1 0)" ] || fail "broken local action: message '$(row 1 0)'"

# A string frame made and entered by a local action is edited in the main loop; ENTER leaves
# it, and the root shows it selected.
run 100 "{SHIFT-ENTER}{ALT-F10}{F5}Войти(Создать(ОхвРамка(),\"Имя\",4,1,2,2,1,20,7)){ENTER}{F5}{#SNAP}абв{ENTER}{#SNAP}" -S
row 1 2 | grep -q "^ ЗАПРОС .* Имя(1 1,1)" || fail "entered string frame: '$(row 1 2)'"
row 2 2 | grep -q "^ ВОРЛАН  *(Имя)" || fail "after ENTER in the string frame: '$(row 2 2)'"

# Ctrl-Break while a formula runs: the question; SHIFT-DEL leaves with code 1, MINUS goes on
# (other keys beep and are read again), PLUS stops the computation and the question goes away.
loop="{SHIFT-ENTER}{ALT-F10}{F5}Повтор(1){ENTER}{F5}{#BREAK}"
question="Вы хотите прервать вычисления ? (Если да, нажмите PLUS, иначе MINUS)"
run 1 "$loop{#SNAP}{SHIFT-DEL}" -S
[ "$(row 1 0)" = "$question" ] || fail "break question: '$(row 1 0)'"
grep -q "=== dump 2: exit ===" dump.txt || fail "no exit dump after SHIFT-DEL"
run 100 "$loop{#SNAP}x{MINUS}{#BREAK}{PLUS}{#SNAP}" -S
[ "$(row 1 0)" = "$question" ] || fail "break question before MINUS: '$(row 1 0)'"
[ -z "$(row 2 0)" ] || fail "message line after PLUS: '$(row 2 0)'"
[ -z "$(row 2 1)" ] || fail "hint line after PLUS: '$(row 2 1)'"

finish vorrun_start
