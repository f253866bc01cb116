#!/usr/bin/env bash
# Values typed into value frames as a user types them. A number beyond the doubles (1e400,
# -1e400) or a word (inf, nan) reads as no number, both while the frame is edited (its own key
# action reads it) and when ENTER leaves it; the frame then holds 0, computes and is written
# and read back by Записать and Считать; the input dialogue of ЗапросЧис and Число read them
# alike. A string typed with leading blanks reads the same while it is edited and after it is
# left: without them.
# Usage: bash vorrun_typed_values.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

cat >n.vrs <<'VRS'
frame container Окно
  size 8 60
  open
  on ВЫБОР Войти(Окно)
  frame number Ч
    at 1 2
    size 1 20
    border single
    title
    open
    format ОБЩИЙ+ВЛЕВО+7
    value 5
    on {F6} Присв(Итог, Ч+2)
  end
  frame number Итог
    at 1 30
    size 1 20
    border single
    title
    open
    format ОБЩИЙ+ВЛЕВО+7
  end
  frame string Фамилия
    at 4 2
    size 1 20
    border single
    title
    open
    format ВЛЕВО
    value "x"
    on {F6} Присв(Копия, "[" && Фамилия && "]")
  end
  frame string Копия
    at 4 30
    size 1 20
    border single
    title
    open
    format ВЛЕВО
  end
end
VRS
expect_code 0 "$build/bin/vrlmake" n.vrs N.VRL

for typed in 1e400 -1e400 inf nan; do
  # Typed and left with ENTER: the frame holds 0 and Ч+1 computes; the file it is written to
  # reads back.
  save='Присв(Итог, Ч+1); Записать("n2", Ч); Считать("n2", ОхвРамка())'
  run 100 "{SHIFT-ENTER}{ENTER}$typed{ENTER}{#SNAP}{ALT-F10}{F5}$save{ENTER}{F5}{#SNAP}" -S N
  row 1 4 | grep -q '^ │0  *│' || fail "$typed left in Ч: '$(row 1 4)'"
  [ -z "$(row 2 0)" ] || fail "$typed: '$(row 2 0)' '$(row 2 1)'"
  row 2 4 | grep -q '│1  *│$' || fail "$typed: Итог after Ч+1: '$(row 2 4)'"
  [ -f n2.VRL ] || fail "$typed: Записать wrote no n2.VRL"
  rm -f n2.VRL
  # Read while it is edited, by its own key action (the other frame shows it once Ч is left).
  run 100 "{SHIFT-ENTER}{ENTER}$typed{F6}{#SNAP}{ENTER}{#SNAP}" -S N
  [ -z "$(row 1 0)" ] || fail "$typed read while edited: '$(row 1 0)' '$(row 1 1)'"
  row 2 4 | grep -q '│2  *│$' || fail "$typed read while edited: Итог '$(row 2 4)'"
done

# The input dialogue of ЗапросЧис and Число read such numbers as none as well.
for typed in 1e400 -1e400 inf nan; do
  ask="Присв(Итог, ЗапросЧис(\"Число?\") + Число(\"$typed\") + 1)"
  run 100 "{SHIFT-ENTER}{ENTER}{ALT-F10}{F5}$ask{ENTER}{F5}$typed{ENTER}{#SNAP}" -S N
  [ -z "$(row 1 0)" ] || fail "$typed asked: '$(row 1 0)' '$(row 1 1)'"
  row 1 4 | grep -q '│1  *│$' || fail "$typed asked: Итог '$(row 1 4)'"
done

# A number the doubles hold is read as typed.
run 100 "{SHIFT-ENTER}{ENTER}1e300{ENTER}{#SNAP}" -S N
row 1 4 | grep -q '^ │1e+300  *│' || fail "1e300: '$(row 1 4)'"

# Three blanks, then "ab": read while edited and once left, the value is "ab".
run 100 "{SHIFT-ENTER}{ENTER}{DOWN}   ab{F6}{ENTER}{#SNAP}{ALT-F10}{F5}Присв(Копия, Копия && \"[\" && Фамилия && \"]\"){ENTER}{F5}{#SNAP}" -S N
row 1 7 | grep -q '│\[ab\]  *│$' || fail "string read while edited: '$(row 1 7)'"
row 2 7 | grep -q '│\[ab\]\[ab\]  *│$' || fail "string read after leaving: '$(row 2 7)'"

finish vorrun_typed_values
