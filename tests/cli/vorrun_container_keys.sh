#!/usr/bin/env bash
# A container as a user works in it: the selection bar inverts the selected frame's border;
# ENTER on a frame whose choice action stays in the container goes on to the key frame
# {ENTER}; a key action that traced leaves clean message lines; the full trace writes the
# header of a key frame's call as it does for a local key action; "{}" in a macro plays the
# key with the empty name (-69), which the key frame "{}" gets; a key action that replaces
# itself runs on to its end, and the key runs the new action afterwards; clearing a container
# the user is inside is refused with nothing of it lost.
# Usage: bash vorrun_container_keys.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

# --- the selection bar on the sample ---------------------------------------------------------
cp "$build/samples/DEMO.VRL" .
VOR_DUMP_ATTR=1 run 100 "{SHIFT-ENTER}{#SNAP}{ENTER}{#SNAP}" -S DEMO
# Демо (colour 1F) selected in the root: its double border is the screen's rows 3..24,
# columns 0..79, and the bar inverts just those cells (1F xor 77).
for rc in "3 0" "3 40" "3 79" "12 0" "12 79" "24 0" "24 79"; do
  [ "$(attr 1 $rc)" = "68" ] || fail "Демо's border cell $rc: $(attr 1 $rc)"
done
[ "$(attr 1 12 1)" = "1F" ] || fail "inside Демо's border: $(attr 1 12 1)"
# Inside Демо, Фирма (colour 1E) is selected: its border is rows 4..6, columns 2..33.
for rc in "4 2" "4 20" "4 33" "5 2" "5 33" "6 2" "6 20" "6 33"; do
  [ "$(attr 2 $rc)" = "69" ] || fail "Фирма's border cell $rc: $(attr 2 $rc)"
done
for rc in "4 1" "5 1" "4 34" "5 34" "7 2" "7 20" "5 3"; do
  [ "$(attr 2 $rc)" != "69" ] && [ "$(attr 2 $rc)" != "68" ] || fail "cell $rc beside Фирма's border is inverted: $(attr 2 $rc)"
done

# --- ENTER, key actions and key frames -------------------------------------------------------
cat >k.vrs <<'VRS'
frame container Окно
  size 20 70
  open
  on ВЫБОР Войти(Окно)
  on {F6} Трассировка(2, Журнал)
  on {F7} Трассировка(2); Sin(0); Трассировка(0)
  on {F8} Исполнить("{}")
  on {F2} УстФормулу(Окно, -60, "Присв(Нажато, Нажато + 10)"); Присв(Нажато, 1)
  frame number Счет
    at 0 0
    size 1 8
    open
    format ОБЩИЙ+ВЛЕВО+7
    value 0
    on ВЫБОР Присв(Счет, Счет + 1)
  end
  frame number Нажато
    at 0 20
    size 1 8
    open
    format ОБЩИЙ+ВЛЕВО+7
    value 0
  end
  frame text Журнал
    at 2 0
    size 16 60
    open
  end
  frame formula {ENTER}
    at 19 0
    formula Присв(Нажато, Нажато + Арг(1))
  end
  frame formula {F1}
    at 19 10
    formula Cos(0)
  end
  frame formula "{}"
    at 19 20
    formula Присв(Нажато, Арг(1))
  end
end
VRS
expect_code 0 "$build/bin/vrlmake" k.vrs K.VRL

# ENTER on Счет runs its choice action, which stays in Окно: the key frame {ENTER} gets the key
# (-28) as well.
run 100 "{SHIFT-ENTER}{ENTER}{ENTER}{#SNAP}" -S K
row 1 3 | grep -q '^0 *$' && fail "the choice action did not run: '$(row 1 3)'"
row 1 3 | grep -q '^1  *-28$' || fail "ENTER after the choice: '$(row 1 3)'"

# A local key action that traced on the message lines leaves them clean.
run 100 "{SHIFT-ENTER}{ENTER}{F7}   {#SNAP}" -S K
[ -z "$(row 1 0)$(row 1 1)" ] || fail "trace text left: '$(row 1 0)' '$(row 1 1)'"

# Into the journal: the header of the key frame {F1} with its key, its operation, its result.
run 100 "{SHIFT-ENTER}{ENTER}{F6}{F1}{#SNAP}" -S K
journal=$(for r in $(seq 5 20); do row 1 $r; done)
echo "$journal" | grep -qx '{F1}(-59)' || fail "no header of the key frame: $journal"
echo "$journal" | grep -A2 -x '{F1}(-59)' | tail -2 | tr '\n' '|' | grep -qx 'Cos(0)| = 1|' ||
  fail "after the key frame's header: $journal"
echo "$journal" | grep -qx '{F1}() = 1' || fail "no result of the key frame: $journal"

# The macro "{}" plays -69, named "{}".
run 100 "{SHIFT-ENTER}{ENTER}{F8}{#SNAP}" -S K
row 1 3 | grep -q '^0  *-69$' || fail "the macro {}: '$(row 1 3)'"

# F2's action replaces itself, then stores 1; the second F2 runs the new action.
run 100 "{SHIFT-ENTER}{ENTER}{F2}{#SNAP}{F2}{#SNAP}" -S K
row 1 3 | grep -q '^0  *1$' || fail "the action that replaced itself: '$(row 1 3)'"
row 2 3 | grep -q '^0  *11$' || fail "the new action: '$(row 2 3)'"

# --- clearing the container the user is inside -------------------------------------------
# ENTER takes the user into Ветвь, the middle child of Дерево; F3 there clears Дерево. The
# clear is refused (error 14, 1418) before anything goes: До before the branch, После after
# it and Внутри stay shown, and Дерево's clearing action, which would run first, does not.
cat >t.vrs <<'VRS'
frame container Дерево
  size 20 70
  open
  on ВЫБОР Войти(Дерево); Войти(Ветвь)
  on ОЧИСТКА Присв(После, 9)
  frame number До
    at 0 0
    size 1 8
    open
    format ОБЩИЙ+ВЛЕВО+7
    value 1
  end
  frame container Ветвь
    at 2 0
    size 3 30
    open
    on {F3} Очистить(Дерево)
    frame number Внутри
      at 0 0
      size 1 8
      open
      format ОБЩИЙ+ВЛЕВО+7
      value 2
    end
  end
  frame number После
    at 6 0
    size 1 8
    open
    format ОБЩИЙ+ВЛЕВО+7
    value 3
  end
end
VRS
expect_code 0 "$build/bin/vrlmake" t.vrs T.VRL
# The key the error report waits for redraws the screen from the tree as it stands.
run 100 "{SHIFT-ENTER}{ENTER}{F3}{#SNAP}{ESC}{#SNAP}" -S T
[ "$(row 1 0)" = "Рамка отсутствует или не подходит по структуре" ] || fail "F3: '$(row 1 0)'"
row 1 1 | grep -q '^Ошибка 14 в рамке "Ветвь"' || fail "F3 hint: '$(row 1 1)'"
[ "$(row 2 3)$(row 2 5)$(row 2 9)" = "123" ] ||
  fail "До, Внутри, После after the refused clear: '$(row 2 3)' '$(row 2 5)' '$(row 2 9)'"
row 2 2 | grep -q 'Дерево\.Ветвь(Внутри)' || fail "no longer in Ветвь: '$(row 2 2)'"

finish vorrun_container_keys
