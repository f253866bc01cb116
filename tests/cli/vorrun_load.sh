#!/usr/bin/env bash
# vorrun as a user loads frame files: files written by vorrun itself (a local key action that
# creates frames and writes them with Записать), then read at start-up in command-line order,
# the last one selected; the missing-shell question still comes first; a missing file is passed
# over; a plain text file becomes a text frame; an error in a file is reported and the files
# after it are not read; a long Linux name is read by its 8.3 alias; Считать of a written file
# in a running session.
# Usage: bash vorrun_load.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

# Three containers side by side, each written to its own file.
make='Записать("a1", Создать(ОхвРамка(),"Первый",12,13,3,2,4,20,7)); '
make+='Записать("a2", Создать(ОхвРамка(),"Второй",12,13,3,24,4,20,7)); '
make+='Записать("a3", Создать(ОхвРамка(),"Третий",12,13,3,46,4,20,7))'
run 100 "{SHIFT-ENTER}{ALT-F10}{F5}$make{ENTER}{F5}" -S
for f in a1 a2 a3; do
  [ -f $f.VRL ] || fail "Записать made no $f.VRL: $(ls)"
done
[ "$(head -c 4 a1.VRL | od -An -tx1 | tr -d ' \n')" = "3f56350a" ] || fail "a1.VRL does not start ?V5: $(hex a1.VRL)"

# Start-up: the question, then the three files as three root children in order, the third
# selected.
run 100 "{#SNAP}{SHIFT-ENTER}{#SNAP}" -S a1 a2 a3
[ "$(row 1 0)" = "Не могу найти файл стандартной диалоговой оболочки KORVEL.VRL" ] ||
  fail "missing-shell question: '$(row 1 0)'"
row 2 2 | grep -q "^ ВОРЛАН  *(Третий)" || fail "third file not selected: '$(row 2 2)'"
row 2 5 | grep -q "^ ┌───────Первый───────┐┌───────Второй───────┐┌───────Третий───────┐" ||
  fail "the three frames: '$(row 2 5)'"
[ -s err.txt ] && fail "start-up wrote to stderr: $(cat err.txt)"

# A missing file is passed over without a message; a plain text becomes a text frame of its
# lines, named as given, two rows below the current child.
printf 'plain notes\r\nsecond line\r\n' >notes.txt
run 100 "{SHIFT-ENTER}{#SNAP}" -S a1 nosuch notes.txt
[ -z "$(row 1 0)" ] || fail "message after a missing file: '$(row 1 0)'"
row 1 2 | grep -q "^ ВОРЛАН  *(notes.txt)" || fail "text frame not selected: '$(row 1 2)'"
# (The frame area scrolls to show the selected frame whole.)
rows=$(for r in $(seq 3 24); do row 1 $r; done)
echo "$rows" | grep -q "─notes.txt─" || fail "text frame's title: $rows"
echo "$rows" | grep -A1 "│plain notes  " | grep -q "│second line  " || fail "text frame's lines: $rows"

# An error in the second of three files is reported; the third is not read.
printf '?V9\n' >bad.vrl
run 100 "{SHIFT-ENTER}{#SNAP}{ESC}{#SNAP}" -S a1 bad a3
[ "$(row 1 0)" = "Неправильная структура рамкового файла" ] || fail "bad file message: '$(row 1 0)'"
[ "$(row 1 1)" = 'Ошибка 117 в рамке "ВОРЛАН"' ] || fail "bad file hint: '$(row 1 1)'"
row 2 2 | grep -q "^ ВОРЛАН  *(Первый)" || fail "after the bad file: '$(row 2 2)'"
row 2 5 | grep -q "Третий" && fail "the file after the bad one was read: '$(row 2 5)'"

# A long Linux name is read by the 8.3 name the command line's name is cut to (BLOCKBYT.VRL);
# once a second long name has that alias, neither is read.
cp a2.VRL blockbyte.vrl
run 100 "{SHIFT-ENTER}{#SNAP}" -S blockbyte.vrl
row 1 2 | grep -q "^ ВОРЛАН  *(Второй)" || fail "blockbyte.vrl not read: '$(row 1 2)'"
cp a3.VRL blockbytes.vrl
run 100 "{SHIFT-ENTER}{#SNAP}" -S blockbyte.vrl
row 1 2 | grep -q "^ ВОРЛАН  *()" || fail "an alias of two names was read: '$(row 1 2)'"

# Read in a session: Считать of a written file gives the frame back.
run 100 "{SHIFT-ENTER}{ALT-F10}{F5}Считать(\"a2\", ОхвРамка()){ENTER}{F5}{#SNAP}" -S
row 1 5 | grep -q "Второй" || fail "Считать in a session: '$(row 1 5)'"

finish vorrun_load
