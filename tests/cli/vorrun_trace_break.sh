#!/usr/bin/env bash
# vorrun as a user: a formula traced into a text frame loops until Ctrl-Break; PLUS or ESC at
# the question stops it and turns the trace off, MINUS goes on with the trace still running.
# Usage: bash vorrun_trace_break.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

# F5 makes the trace frame "Журнал" (an open text frame in a window of its own in the root),
# traces into it and loops; F6 reports the trace mode as the place of an error: 18 while the
# trace is off (0), 20 while it runs (2).
start='{SHIFT-ENTER}'
start+='{ALT-F10}{F5}Блок(1, Трассировка(2, Создать(ОхвРамка(), "Журнал", 6, 77, 3, 40, 10, 30, 7)); Повтор(1)){ENTER}'
start+='{ALT-F10}{F6}Ошибка(1810 + 100 * Трассировка()){ENTER}'
question="Вы хотите прервать вычисления ? (Если да, нажмите PLUS, иначе MINUS)"

for answer in '{PLUS}' '{ESC}'; do
  run 100 "$start{F5}{#BREAK}{#SNAP}$answer{F6}{#SNAP}{ENTER}" -S
  [ "$(row 1 0)" = "$question" ] || fail "$answer: break question: '$(row 1 0)'"
  # The loop was traced: its items stand in the trace frame, shown once the loop stopped.
  for r in $(seq 3 24); do row 2 "$r"; done | grep -q "│Повтор(" ||
    fail "$answer: no trace lines in the frame"
  [ "$(row 2 1)" = 'Ошибка 18 в рамке "ВОРЛАН"' ] ||
    fail "$answer: trace still on after the break: '$(row 2 1)'"
done

# MINUS goes on: the trace keeps running until PLUS stops the loop.
run 100 "$start{F5}{#BREAK}{MINUS}{#BREAK}{PLUS}{F6}{#SNAP}{ENTER}" -S
[ "$(row 1 1)" = 'Ошибка 18 в рамке "ВОРЛАН"' ] || fail "after MINUS, then PLUS: '$(row 1 1)'"

finish vorrun_trace_break
