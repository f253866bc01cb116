#!/usr/bin/env bash
# vordev beside vorrun, as a user meets the two: each looks for its own shell (the missing-shell
# screens), the start screens, a 300-byte formula typed through ALT-F10, ОтмФунк, Статус (0, 0),
# a frame file with long formulas written by vordev and read by both, the sample application
# in both.
# Usage: bash vordev_build.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
demo=$build/samples/DEMO.VRL
# use PROGRAM: the program that run starts from here on.
use() { vorrun=$build/bin/$1; }
# in_dir DIR: a fresh working directory for one program's files.
in_dir() { rm -rf "$tmp/$1" && mkdir "$tmp/$1" && cd "$tmp/$1"; }
missing="Не могу найти файл стандартной диалоговой оболочки"

# --- the shell ---------------------------------------------------------------------------------

# Each program names its own shell, also where only the other's is found; with its own shell
# the title screen names the environment (the runtime with its notice below the box) and the
# closing pause waits under it.
runtime_line="│░░░░и░с░п░о░л░н░и░т░е░л░ь░н░а░я░░░░с░р░е░д░а░░░░│"
tool_line="│░░и░н░с░т░р░у░м░е░н░т░а░л░ь░н░а░я░░░с░р░е░д░а░░░│"
for case in "vorrun KORVEL KOR" "vordev KOR KORVEL"; do
  set -- $case
  use "$1"
  in_dir "$1"
  run 1 "{#SNAP}x" -S
  want_row 1 0 "$missing $2.VRL" "$1 without a shell"
  want_row 1 1 "ЛЮБАЯ КЛАВИША - выход, Shift-ENTER - работа без оболочки" "$1's question"
  cp "$demo" "$3.VRL"
  run 1 "{#SNAP}x" -S
  want_row 1 0 "$missing $2.VRL" "$1 beside $3.VRL only"
  cp "$demo" "$2.VRL"
  run 100 "{#SNAP}"
  grep -q "$missing" dump.txt && fail "$1 did not find $2.VRL"
  want_row 1 5 "               ┌────────────────────────────────────────────────┐" "$1's title box"
  want_row 1 24 "                         ░▓░ нажмите любую клавишу ░▓░" "$1's closing pause"
  [ -s err.txt ] && fail "$1's start wrote to stderr: $(cat err.txt)"
  cp dump.txt "$tmp/start_$1.txt"
done
want_row 1 9 "               $runtime_line" "vorrun's environment line" "$tmp/start_vorrun.txt"
want_row 1 17 "                    │ Исполнительная среда системы ВОРЛАН │" "vorrun's notice" \
  "$tmp/start_vorrun.txt"
want_row 1 20 "                    │ в инструментальной  среде  ВОРЛАНа. │" "vorrun's notice" \
  "$tmp/start_vorrun.txt"
want_row 1 9 "               $tool_line" "vordev's environment line" "$tmp/start_vordev.txt"
for r in 16 17 18 19 20 21; do
  want_row 1 $r "" "vordev's notice area" "$tmp/start_vordev.txt"
done

# --- what the tool build does differently -------------------------------------------------------

# Статус (0, 0) tells the environment; the version text is the same.
status='Сообщить(Строка(Статус(0, 0)) && " " && Статус(0, 1))'
for case in "vorrun 0" "vordev 1"; do
  set -- $case
  use "$1"
  in_dir "$1"
  run 100 "{SHIFT-ENTER}{ALT-F10}{F5}$status{ENTER}{F5}{#SNAP}" -S
  row 1 0 | grep -q "^$2 версия" || fail "$1: Статус(0, 0) shows '$(row 1 0)'"
done

# Code of 300 bytes (29 numbers, 28 pluses, 5 blanks, the calls around): vordev takes the local
# action and runs it; vorrun refuses it with a beep and keeps no action.
sum="1.5 + 1.5 +  1.5"
for i in $(seq 26); do sum+="+1.5"; done
keys="{SHIFT-ENTER}{ALT-F10}{F5}Сообщить(Строка($sum)){ENTER}{F5}{#SNAP}x{ALT-F10}{F5}{#SNAP}"
for p in vorrun vordev; do
  use $p
  in_dir $p
  VOR_SOUND_LOG=sound.log run 100 "$keys" -S
  grep -c '^beep$' sound.log >beeps.txt
  cp dump.txt "$tmp/long_$p.txt"
done
cd "$tmp"
[ "$(cat vordev/beeps.txt)" = 1 ] || fail "vordev beeped $(cat vordev/beeps.txt) times, want 1 (the shell)"
[ "$(cat vorrun/beeps.txt)" = 2 ] || fail "vorrun beeped $(cat vorrun/beeps.txt) times, want 2"
want_row 1 0 "43.5" "vordev runs the long action" long_vordev.txt
want_row 1 0 "" "vorrun ran a refused action" long_vorrun.txt
row 2 1 long_vordev.txt | grep -q "+1.5))$" || fail "vordev keeps the action: '$(row 2 1 long_vordev.txt)'"
want_row 2 1 "" "vorrun keeps no action" long_vorrun.txt

# ОтмФунк: vordev turns the function frame back into a text frame holding its source, marked
# modified; vorrun refuses with 5512.
make="Текст(Создать(ОхвРамка(),\"Ф\",6,13,3,2,2,40,7),\"Длина('абв') * 2\")"
define='ОпрФунк(Ф); Модифицирована(Ф, 0); Сообщить(Строка(Тип(Ф)) && " " && Строка(Ф()))'
cancel='ОтмФунк(Ф); Сообщить(Строка(Тип(Ф)) && " " && Строка(Модифицирована(Ф)))'
keys="{SHIFT-ENTER}{ALT-F10}{F2}$make{ENTER}{F2}{ALT-F10}{F3}$define{ENTER}{F3}{#SNAP}x"
keys+="{ALT-F10}{F4}$cancel{ENTER}{F4}{#SNAP}x{#SNAP}"
use vordev
in_dir vordev
run 100 "$keys" -S
want_row 1 0 "10 6" "the function frame before ОтмФунк"
want_row 2 0 "6 1" "ОтмФунк's frame: type and modified mark"
want_row 3 5 ' ┌───────────────────Ф────────────────────┐' "the text frame"
want_row 3 6 " │Длина('абв') * 2                        │" "the text frame's source"
use vorrun
in_dir vorrun
run 100 "$keys" -S
want_row 1 0 "10 6" "vorrun's function frame"
want_row 2 0 "Неподходящее значение" "vorrun's ОтмФунк"
want_row 2 1 'Ошибка 55 в рамке "ВОРЛАН" при обращении к "ОтмФунк"' "vorrun's ОтмФунк"

# --- a frame file with long formulas -----------------------------------------------------------

# vordev compiles two text frames into function frames of about 290 and 880 bytes and writes
# them in a container; vorrun compiles neither. Both read vordev's file and run both.
make="{ALT-F10}{F2}Текст(Создать(Создать(ОхвРамка(),\"Д\",12,13,3,2,8,76,7),\"Раз\",6,13,0,0,2,74,7),\"$sum\"){ENTER}{F2}"
make+="{ALT-F10}{F3}Текст(Создать(Д,\"Два\",6,13,3,0,3,74,7),\"$sum\"){ENTER}{F3}"
make+="{ALT-F10}{F4}Текст(Д.Два,\"+$sum\"){ENTER}{F4}{F4}"
make+="{ALT-F10}{F5}Сообщить(Строка(ОпрФунк(Д.Раз)) && Строка(ОпрФунк(Д.Два))){ENTER}{F5}{#SNAP}x"
make+="{ALT-F10}{F6}Записать(\"long\", Д){ENTER}{F6}"
for case in "vorrun 00" "vordev 11"; do
  set -- $case
  use "$1"
  in_dir "$1"
  run 100 "{SHIFT-ENTER}$make" -S
  want_row 1 0 "$2" "$1: ОпрФунк of the long texts"
done
cd "$tmp"
cp vordev/long.VRL long.VRL
runs='Сообщить(Строка(Д.Раз()) && " " && Строка(Д.Два()))'
for p in vorrun vordev; do
  use $p
  run 100 "{SHIFT-ENTER}{ALT-F10}{F5}$runs{ENTER}{F5}{#SNAP}" -S long
  want_row 1 0 "43.5 130.5" "$p runs vordev's long formulas"
done
# vordev gives the longer one back as its three lines.
use vordev
run 100 "{SHIFT-ENTER}{ALT-F10}{F5}ОтмФунк(Д.Два){ENTER}{F5}{#SNAP}" -S long
want_row 1 9 " │$(echo "$sum" | cut -c1-74)│ │" "the first line given back"
want_row 1 10 " │$(echo "+$sum" | cut -c1-74)│ │" "the second line given back"

# --- the sample application --------------------------------------------------------------------

cp "$demo" DEMO.VRL
for p in vorrun vordev; do
  use $p
  run 100 "{SHIFT-ENTER}{#SNAP}{ENTER}{#SNAP}" -S DEMO
  row 1 2 | grep -q "^ ВОРЛАН  *(Демо) " || fail "$p: DEMO not selected: '$(row 1 2)'"
  want_row 1 3 "╔═════════════════════════════════════Демо═════════════════════════════════════╗" "$p: Демо"
  want_row 1 5 '║ │ООО "Ромашка"                 │    │       5 %│    │ 02.12.2024 │           ║' "$p: values"
  row 2 2 | grep -q "^ ВОРЛАН  *Демо(Фирма) " || fail "$p: ENTER does not enter Демо: '$(row 2 2)'"
  [ -s err.txt ] && fail "$p on DEMO wrote to stderr: $(head -3 err.txt)"
done

finish vordev_build
