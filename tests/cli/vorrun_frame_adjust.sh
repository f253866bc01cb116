#!/usr/bin/env bash
# УстРамку as a user meets it: a local key action (ALT-F10) makes a bordered frame with
# Создать, selects it and lets the keys adjust it. The dumps show the prompt, the hint line, the
# "УСТАНОВКА РАМКИ" indicator and the inverted outline following the keys; after ENTER the
# frame stands at its new place and size, and in colour mode it takes the colours chosen.
# Usage: bash vorrun_frame_adjust.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
export VOR_DUMP_ATTR=1

# adjust KEYS: vorrun on the key script, without its logo; the run ends with the script (100).
adjust() { run 100 "$1" -S; }
# cell D R C: the character of cell (R, C) of dump D.
cell() { row "$1" "$2" | python3 -c '
import sys
line = sys.stdin.buffer.read().decode("utf-8").rstrip("\n").ljust(80)
sys.stdout.buffer.write((line[int(sys.argv[1])] + "\n").encode("utf-8"))' "$3"; }

# The frame: row 2, column 5, 3 by 20 inside the root, single border, open. The root's content
# starts on screen row 3 under the status line, so the border stands on rows 4..8, columns
# 4..25.
make='УстТек(Создать(ОхвРамка(),"Р",4,9,2,5,3,20,7))'
start="{SHIFT-ENTER}{ALT-F10}{F5}$make; УстРамку(\"Двигайте рамку\"){ENTER}{F5}"

# Size first (the mode it starts in), then place: 4 by 22 at row 3, column 8.
adjust "$start{#SNAP}{DOWN}{RIGHT}{RIGHT}{DEL}{DOWN}{RIGHT}{RIGHT}{RIGHT}{#SNAP}{ENTER}{#SNAP}"
[ "$(row 1 0)" = "Двигайте рамку" ] || fail "prompt: '$(row 1 0)'"
[ "$(row 1 1)" = "{INS}-установка размера, {DEL}-положения, {PLUS}-цвета рамки, {ENTER}-фиксация" ] ||
  fail "hint line: '$(row 1 1)'"
row 1 2 | grep -q "^ УСТАНОВКА РАМКИ " || fail "indicator: '$(row 1 2)'"
# The outline lies on the border of the frame as it stands, then follows the keys.
[ "$(attr 1 4 4)$(attr 1 8 25)" = "7070" ] || fail "first outline: $(attr 1 4 4) $(attr 1 8 25)"
[ "$(attr 2 5 7)$(attr 2 10 30)" = "7070" ] || fail "moved outline: $(attr 2 5 7) $(attr 2 10 30)"
[ "$(attr 2 4 4)" = "07" ] || fail "old outline left on the screen: $(attr 2 4 4)"
[ "$(cell 2 4 4)" = "┌" ] || fail "the frame moved before ENTER: '$(cell 2 4 4)'"
# ENTER keeps the values: the frame is drawn at its new place, the lines are cleared.
[ "$(cell 3 5 7)$(cell 3 10 30)" = "┌┘" ] || fail "frame after ENTER: '$(row 3 5)' '$(row 3 10)'"
[ "$(cell 3 4 4)" = " " ] || fail "old frame still drawn: '$(row 3 4)'"
[ -z "$(row 3 0)" ] || fail "message line after ENTER: '$(row 3 0)'"
[ -z "$(row 3 1)" ] || fail "hint line after ENTER: '$(row 3 1)'"
row 3 2 | grep -q "^ ВОРЛАН " || fail "status line after ENTER: '$(row 3 2)'"

# Sizes never drop below 1, whatever the keys: 1 by 1 at the same place.
adjust "$start{UP}{UP}{UP}{UP}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{ENTER}{#SNAP}"
[ "$(cell 1 4 4)$(cell 1 6 6)" = "┌┘" ] || fail "smallest frame: '$(row 1 4)' '$(row 1 6)'"

# Colours: the background wraps from 0 back to 7, the foreground from 7 down to 6.
adjust "{SHIFT-ENTER}{ALT-F10}{F5}$make; УстРамку(\"Цвет\", 3){ENTER}{F5}{DOWN}{RIGHT}{UP}{UP}{LEFT}{LEFT}{ENTER}{#SNAP}"
[ "$(attr 1 5 10)" = "76" ] || fail "colour after mode 3: $(attr 1 5 10)"

# A mode outside 1..3 is reported as an error of the action.
adjust "{SHIFT-ENTER}{ALT-F10}{F5}$make; УстРамку(\"x\", 4){ENTER}{F5}{#SNAP}"
[ "$(row 1 0)" = "Неподходящее значение" ] || fail "mode 4: '$(row 1 0)'"
row 1 1 | grep -q '^Ошибка 43 в рамке' || fail "mode 4 hint: '$(row 1 1)'"

finish vorrun_frame_adjust
