#!/usr/bin/env bash
# The sample application as a user meets it: vrlmake builds it and reads it back as the same
# tree, refuses broken sources with the line and the compiler's message, and vorrun runs the
# built DEMO.VRL past the missing shell: its frames on the screen, the key actions, the key
# frames, the menu, the way out through Конец and the exit code.
# Usage: bash sample_demo.sh BUILD_DIR SOURCE_DIR
set -u
src=$(cd "$2" && pwd)
source "$2/tests/cli/lib/cli_common.sh"
source "$src/tests/cli/lib/vorrun_common.sh"
source "$src/tests/cli/lib/png_common.sh"
vrlmake=$build/bin/vrlmake
# The clock of the build's own run of vrlmake, so that the files come out the same.
export VOR_CLOCK="2024-12-02 09:00:00"
unset VOR_CHARSET VOR_MEMORY

# --- the builder -------------------------------------------------------------------------------

# The build made DEMO.VRL; built again here it is the same file, and it reads back as the tree
# the source builds.
[ -f "$build/samples/DEMO.VRL" ] || fail "the build made no samples/DEMO.VRL"
expect_code 0 "$vrlmake" "$src/samples/demo.vrs" "$tmp/DEMO.VRL"
cmp -s "$build/samples/DEMO.VRL" DEMO.VRL || fail "DEMO.VRL differs from the one the build made"
expect_code 0 "$vrlmake" -l "$src/samples/demo.vrs"
mv out.txt built.txt
expect_code 0 "$vrlmake" -r DEMO.VRL
mv out.txt read.txt
diff built.txt read.txt >diff.txt || fail "DEMO.VRL reads back as another tree: $(head -5 diff.txt)"
grep -q '^frame "Демо" type=12' built.txt || fail "listing: no container Демо"
grep -q '^  frame "Прайс" type=11' built.txt || fail "listing: no table Прайс"
grep -q '^      cell Г6 border=03 format=1A number 4062$' built.txt || fail "listing: the total cell"
grep -q '^        | Г2+Г3+Г4+Г5$' built.txt || fail "listing: the total's formula"
grep -q '^  frame "{F10}" type=10' built.txt || fail "listing: no key frame {F10}"
# The file starts with the signature and the version the writer writes.
[ "$(hex -N 4 DEMO.VRL)" = "3f 56 35 0a" ] || fail "DEMO.VRL header: $(hex -N 4 DEMO.VRL)"

# Every directive once, read back as the same tree: nesting, the marked current child, every
# frame type, events, groups and Russian key names, # as the operator, ruling by characters
# and numbers, a formula cell without a value, formats written with blanks.
cat >all.vrs <<'EOF'
# a comment line
frame container "Два слова"   # a comment after the words
  at -1 2
  size 5 60
  border block
  window
  on ОТКРЫТИЕ 1 # 2
  on ФУНКЦИОНАЛЬНЫЕ Арг(2)
  on ЗНАКОВЫЕ 0
  on ВСЕ
  | Если(Арг(2) = -1,
  |      Выйти())
  on {Ф5} Ничего()
  frame empty Пусто
  end
  frame number БезЧисла
    format ДЕСЯТИЧНЫЙ + ВПРАВО + 3
  end
  frame container Внутри
    current
    open
    frame string Надпись
      value "с \"кавычками\" и \\"
    end
    frame formula Ф
      formula Вып(Надпись)
    end
  end
  frame picture Рис
    text
    |   отступ и текст
    |
  end
  frame table Т
    table
      flags ЛОЖЬ+16+4
      titles 1 1
      widths 3 4 0
      heights 1 2
      cells А1 "а" - 1e3
      cells Б2 -2.5
      cell В2 = А1+Б!2
      rule А1 ═
      rule Б1:В1 6
      rule А2 ╬
    end
  end
end
EOF
expect_code 0 "$vrlmake" -l all.vrs
mv out.txt all_built.txt
expect_code 0 "$vrlmake" all.vrs ALL.VRL
expect_code 0 "$vrlmake" -r ALL.VRL
diff all_built.txt out.txt >diff.txt || fail "ALL.VRL reads back as another tree: $(head -5 diff.txt)"
grep -q '^frame "Два слова" type=12 flags=73 ' all_built.txt || fail "flags: $(head -1 all_built.txt)"
grep -q '^  current "Внутри"$' all_built.txt || fail "the marked current child"
grep -q '^  action -63$' all_built.txt || fail "{Ф5} as a local key action"
grep -q '^    code D50100 CF D50200 D0 C2$' all_built.txt || fail "# as the operator"
grep -q '^  frame "БезЧисла" type=2 .*format=1B ' all_built.txt || fail "a number frame without a number"
grep -q '^      string "с "кавычками" и \\"$' all_built.txt || fail "escapes in a quoted value"
grep -q '^    | 2 "отступ и текст"$' all_built.txt || fail "indented picture line"
grep -q '^      cell В2 border=01 format=BF$' all_built.txt || fail "formula cell without value (kind 1)"
grep -q '^      cell А1 border=5C format=BF string "а"$' all_built.txt || fail "double ruling by character"
grep -q '^      cell Б1 border=62 ' all_built.txt || fail "ruling by number over an empty cell"

# A file name with a directory: the file lands there, named as given.
mkdir -p sub
expect_code 0 "$vrlmake" "$src/samples/demo.vrs" sub/TWO.VRL
[ -f sub/TWO.VRL ] || fail "no sub/TWO.VRL"
# Drive settings of the environment do not move the files vrlmake writes and reads, and a
# missing file is not looked for along the search path.
mkdir -p elsewhere
VOR_DRIVE_C=$tmp/elsewhere expect_code 0 "$vrlmake" "$src/samples/demo.vrs" sub/THREE.VRL
[ -f sub/THREE.VRL ] && [ ! -e elsewhere/THREE.VRL ] || fail "VOR_DRIVE_C moved the output"
cp sub/TWO.VRL elsewhere/FOUR.VRL
VOR_PATH=C:\\elsewhere expect_code 1 "$vrlmake" -r FOUR.VRL

# Broken sources: exit 1, FILE:LINE[:COLUMN]: message, and no file written.
# bad NAME EXPECTED-MESSAGE: the source is read from stdin of the function.
bad() {
  local name=$1 want=$2
  cat >"$name.vrs"
  rm -f "$name.VRL"
  expect_code 1 "$vrlmake" "$name.vrs" "$name.VRL"
  [ "$(cat err.txt)" = "$want" ] || fail "$name: '$(cat err.txt)', want '$want'"
  [ -e "$name.VRL" ] && fail "$name: a file was written"
}
bad formula "formula.vrs:3:10: formula does not compile: Неправильный аргумент" <<'EOF'
frame container А
  on ВЫБОР Если(1,
  |   2 +)
end
EOF
bad inline "inline.vrs:2:15: formula does not compile: Неправильный аргумент" <<'EOF'
frame container А
  on ВЫБОР 1 +
end
EOF
bad cellformula "cellformula.vrs:6:18: formula does not compile: Неправильный аргумент" <<'EOF'
frame table Т
  table
    widths 5 5
    rows 2
    cells А1 1 2
    cell Б2 = А1*
  end
end
EOF
bad key "key.vrs:2: {F99} is no key name" <<'EOF'
frame container А
  on {F99} 1
end
EOF
bad charset 'charset.vrs:3: "☃" holds a character that CP866 does not have' <<'EOF'
frame text Т
  text
  | ☃
end
EOF
bad outside "outside.vrs:5: cell В1 lies outside the table's 2 rows and 2 columns (widths and heights or rows come first)" <<'EOF'
frame table Т
  table
    widths 5 5
    rows 2
    cells В1 1
  end
end
EOF
bad unclosed "unclosed.vrs:1: this frame is not closed" <<'EOF'
frame container А
  frame number Б
  end
EOF
bad second "second.vrs:3: a frame file holds one top frame; this one stands beside it" <<'EOF'
frame container А
end
frame container Б
end
EOF
bad notcontainer "notcontainer.vrs:2: only a container holds frames" <<'EOF'
frame text А
  frame number Б
  end
end
EOF
bad wrongvalue "wrongvalue.vrs:2: a quoted string goes into a string frame" <<'EOF'
frame number А
  value "пять"
end
EOF
bad format 'format.vrs:2: the format: "ВБОК" is no named constant of the language' <<'EOF'
frame number А
  format ДЕСЯТИЧНЫЙ+ВБОК
end
EOF
bad rule 'rule.vrs:5: "x" is no ruling corner (│ ├ ┌ └ ─ ┼ ┤ ┴ ┬ ┐ ┘, ║ ╠ ╔ ╚ ═ ╬ ╣ ╩ ╦ ╗ ╝) nor 0..11' <<'EOF'
frame table Т
  table
    widths 5
    rows 1
    rule А1 x
  end
end
EOF
bad quote "quote.vrs:2: a quoted text is not closed" <<'EOF'
frame string А
  value "без конца
end
EOF
expect_code 2 "$vrlmake"
expect_code 1 "$vrlmake" -r nosuch.vrl
printf 'not a frame file at all' >PLAIN.VRL
expect_code 0 "$vrlmake" -r PLAIN.VRL
grep -q '^frame "PLAIN.VRL" type=6' out.txt || fail "a plain file reads as a text frame: $(head -1 out.txt)"
printf '?V9\n' >BADVER.VRL
expect_code 1 "$vrlmake" -r BADVER.VRL
grep -q "error 11723" err.txt || fail "bad version: $(cat err.txt)"

# --- vorrun on the sample ---------------------------------------------------------------------

# vorrun in a directory of its own that holds DEMO.VRL; a run that works writes nothing to
# stderr (no "not built" call is met).
mkdir -p run && cp "$build/samples/DEMO.VRL" run/ && cd run

# Without its shell vorrun asks first; any other key than SHIFT-ENTER ends the run (code 1).
run_clean 1 "{#SNAP}x" -S DEMO
want_row 1 0 "Не могу найти файл стандартной диалоговой оболочки KORVEL.VRL" "the missing shell"

# SHIFT-ENTER goes on: DEMO (the DOS name gets its .VRL) is read and shown in the root, selected.
run_clean 100 "{SHIFT-ENTER}{#SNAP}" -S DEMO
row 1 2 | grep -q "^ ВОРЛАН  *(Демо) " || fail "status line: '$(row 1 2)'"
want_row 1 3 "╔═════════════════════════════════════Демо═════════════════════════════════════╗" "Демо"
want_row 1 4 "║ ┌────────────Фирма─────────────┐    ┌──Скидка──┐    ┌────Дата────┐           ║" "titles"
want_row 1 5 '║ │ООО "Ромашка"                 │    │       5 %│    │ 02.12.2024 │           ║' "values"
want_row 1 8 "║ ┌────────────────────Прайс────────────────────┐ ┌─────────Справка──────────┐ ║" "table and text"
want_row 1 9 "║ │      Товар      │  Цена   │Кол. │   Сумма   │ │Стрелки  выбор рамки      │ ║" "table titles"
want_row 1 10 "║ │─────────────────┼─────────┼─────┼───────────│ │ENTER    войти в рамку    │ ║" "ruling"
want_row 1 11 "║ │Бумага А4        │   250.00│   10│    2500.00│ │ESC      выйти из рамки   │ ║" "first item"
want_row 1 15 "║ │─────────────────┼─────────┼─────┼───────────│ │                          │ ║" "ruling"
want_row 1 16 "║ │Итого            │         │     │    4062.00│ │                          │ ║" "total"
want_row 1 18 "║               ┌─────────────────────────Диаграмма──────────────────────────┐ ║" "the chart"
want_row 1 20 "║  {F1}  {F10}  │                                                            │ ║" "key frames"
want_row 1 23 "║     F1 справка   F2 следующая рамка   F10 меню   ENTER войти   ESC выйти     ║" "footer"

# ENTER enters Демо (its ВЫБОР action); F2 (a local key action) walks the frames and wraps
# around from the last (the database, Склад) to the first.
run_clean 100 "{SHIFT-ENTER}{ENTER}{#SNAP}{F2}{#SNAP}{F2}{F2}{F2}{F2}{F2}{F2}{F2}{#SNAP}{F2}{#SNAP}{F2}{#SNAP}" -S DEMO
row 1 2 | grep -q "^ ВОРЛАН  *Демо(Фирма) " || fail "entered Демо: '$(row 1 2)'"
row 2 2 | grep -q "^ ВОРЛАН  *Демо(Скидка) " || fail "F2: '$(row 2 2)'"
row 3 2 | grep -q "^ ВОРЛАН  *Демо(Диаграмма) " || fail "F2 to the chart: '$(row 3 2)'"
row 4 2 | grep -q "^ ВОРЛАН  *Демо(Склад) " || fail "F2 to the last: '$(row 4 2)'"
row 5 2 | grep -q "^ ВОРЛАН  *Демо(Фирма) " || fail "F2 wraps around: '$(row 5 2)'"

# F1 is offered to the key frame {F1}: the help text is entered; ESC (its local action) leaves
# it, ESC again leaves Демо.
run_clean 100 "{SHIFT-ENTER}{ENTER}{F1}{#SNAP}{ESC}{#SNAP}{ESC}{#SNAP}" -S DEMO
row 1 2 | grep -q "Демо\.Справка(" || fail "F1: '$(row 1 2)'"
row 2 2 | grep -q "^ ВОРЛАН  *Демо(Справка) " || fail "ESC in the help: '$(row 2 2)'"
row 3 2 | grep -q "^ ВОРЛАН  *(Демо) " || fail "ESC in Демо: '$(row 3 2)'"

# F10 runs the menu of the key frame {F10}: its items and the hint of the selected one; the
# arrow moves on, ENTER chooses (Справка), ESC ends the menu without a choice.
run_clean 100 "{SHIFT-ENTER}{ENTER}{F10}{#SNAP}{RIGHT}{#SNAP}{ENTER}{#SNAP}{ESC}{F10}{ESC}{#SNAP}" -S DEMO
row 1 1 | grep -q "^Прайс  *Справка  *Назад  *Конец$" || fail "menu items: '$(row 1 1)'"
[ "$(row 1 0)" = "прайс-лист" ] || fail "menu hint: '$(row 1 0)'"
[ "$(row 2 0)" = "клавиши" ] || fail "menu hint after RIGHT: '$(row 2 0)'"
row 3 2 | grep -q "Демо\.Справка(" || fail "menu choice: '$(row 3 2)'"
# The key frame's call ends with the message lines redrawn: the menu and its hint are gone.
[ -z "$(row 3 0)$(row 3 1)" ] || fail "message lines after the menu's choice: '$(row 3 0)' '$(row 3 1)'"
row 4 2 | grep -q "^ ВОРЛАН  *Демо(Справка) " || fail "ESC in the menu: '$(row 4 2)'"
[ -z "$(row 4 0)" ] || fail "message line after ESC in the menu: '$(row 4 0)'"

# Назад in the menu leaves Демо; Конец ends vorrun (code 0, the last dump an "exit"), chosen
# with the arrows or by its first letter.
run_clean 100 "{SHIFT-ENTER}{ENTER}{F10}{LEFT}{LEFT}{#SNAP}{ENTER}{#SNAP}" -S DEMO
[ "$(row 1 0)" = "выйти из текущей рамки" ] || fail "the hint of Назад: '$(row 1 0)'"
row 2 2 | grep -q "^ ВОРЛАН  *(Демо) " || fail "Назад: '$(row 2 2)'"
run_clean 0 "{SHIFT-ENTER}{ENTER}{F10}{LEFT}{#SNAP}{ENTER}" -S DEMO
[ "$(row 1 0)" = "завершить работу" ] || fail "the hint of Конец: '$(row 1 0)'"
[ "$(grep -c '^=== dump' dump.txt)" = 2 ] && grep -q '^=== dump 2: exit ===$' dump.txt ||
  fail "Конец: $(grep '^=== dump' dump.txt)"
run_clean 0 "{SHIFT-ENTER}{ENTER}{F10}К" -S DEMO

# The {F1} and {F10} buttons enter the help through their ВЫБОР action, whose result is the
# help frame: the help keeps its six lines, Z goes in before the first, and going on leaves
# and enters frames without a crash.
help_row="║ │      Товар      │  Цена   │Кол. │   Сумма   │ │ZСтрелки  выбор рамки     │ ║"
run_clean 100 "{SHIFT-ENTER}{ENTER}{F2}{F2}{F2}{F2}{F2}{ENTER}Z{#SNAP}{ESC}{ENTER}{DOWN}{DOWN}{#SNAP}" -S DEMO
row 1 2 | grep -q "Демо\.Справка(6 1,2 " || fail "the {F1} button: '$(row 1 2)'"
want_row 1 9 "$help_row" "Z typed into the help"
want_row 2 9 "$help_row" "the help after ESC, ENTER and the arrows"
run_clean 100 "{SHIFT-ENTER}{ENTER}{F2}{F2}{F2}{F2}{F2}{F2}{ENTER}{RIGHT}{ENTER}Z{#SNAP}" -S DEMO
row 1 2 | grep -q "Демо\.Справка(6 1,2 " || fail "the {F10} button: '$(row 1 2)'"
want_row 1 9 "$help_row" "Z typed into the help from the menu"

# Typing into the string frame edits it; ENTER keeps the new name. The number frame takes a new
# discount through ENTER (its ВЫБОР) and shows it in its format.
run_clean 100 "{SHIFT-ENTER}{ENTER}Рога и копыта{ENTER}{#SNAP}{F2}{ENTER}{HOME}{DEL}7{ENTER}{#SNAP}" -S DEMO
row 1 5 | grep -q '^║ │Рога и копыта  *│    │       5 %│' || fail "typed name: '$(row 1 5)'"
row 2 5 | grep -q '│       7 %│' || fail "new discount: '$(row 2 5)'"

# The chart of the price list is a picture: its bars show in the PNG dump (yellow, inside the
# chart's window of 3 rows and 60 columns from screen row 19, column 16). Entered, it shows the
# cross-hair that the arrows move in steps of 1024 and says so on the status line; ESC leaves.
run_clean 100 "{SHIFT-ENTER}{ENTER}{DOWN}{DOWN}{ENTER}{RIGHT}{DOWN}{#SNAP}{PGDN}{LEFT}{#SNAP}{ESC}{#SNAP}" -S DEMO
row 1 2 | grep -q "^ РИСУНОК  *Демо\.Диаграмма(1024, 1024) " || fail "chart entered: '$(row 1 2)'"
row 2 2 | grep -q "^ РИСУНОК  *Демо\.Диаграмма(512, 1024) " || fail "half a step: '$(row 2 2)'"
row 3 2 | grep -q "^ ВОРЛАН  *Демо(Диаграмма) " || fail "ESC leaves the chart: '$(row 3 2)'"
if [ "$have_netpbm" = 1 ]; then
  VOR_DUMP_PNG=chart.png run_clean 100 "{SHIFT-ENTER}{ENTER}{F2}{#SNAP}" -S DEMO
  bars=$(png_count chart.png 128 361 480 57 255 255 85)
  # The four bars, 25 pixels wide and as high as the sums: about 2200 pixels.
  [ "$bars" -gt 2000 ] && [ "$bars" -lt 2600 ] || fail "the chart's bars cover $bars pixels"
else
  echo "netpbm missing: the chart's pixels not looked at"
fi

# The price list: ENTER on it (F2 three times selects it) enters it at its first item; a price
# typed over the old one replaces it and the sums are computed again; F2 on a sum shows its
# formula; ESC ends that edit, and ESC again leaves the table. Прайс in the menu enters it too.
run_clean 100 "{SHIFT-ENTER}{ENTER}{F2}{F2}{F2}{ENTER}{#SNAP}{RIGHT}300{ENTER}{#SNAP}{RIGHT}{RIGHT}{F2}{#SNAP}{ESC}{ESC}{#SNAP}{F10}{ENTER}{#SNAP}" -S DEMO
row 1 2 | grep -q "^ ТАБЛИЦА  *Демо\.Прайс(А2 строка) " || fail "entered the price list: '$(row 1 2)'"
want_row 1 1 '"Бумага А4' "the first item on the hint line"
want_row 2 11 "║ │Бумага А4        │   300.00│   10│    3000.00│ │ESC      выйти из рамки   │ ║" "new price"
want_row 2 16 "║ │Итого            │         │     │    4562.00│ │                          │ ║" "new total"
row 2 2 | grep -q "Демо\.Прайс(Б2 число) " || fail "after the new price: '$(row 2 2)'"
want_row 3 0 "Редактируйте ячейку" "F2 on a sum"
want_row 3 1 "=Б2*В2" "the sum's formula"
row 4 2 | grep -q "^ ВОРЛАН  *Демо(Прайс) " || fail "ESC in the price list: '$(row 4 2)'"
row 5 2 | grep -q "^ ТАБЛИЦА  *Демо\.Прайс(Г2 формула) " || fail "Прайс in the menu: '$(row 5 2)'"

# The database: F3 in the price list writes its items as the records of the set Склад in
# DEMO.DAT (made on first use); ENTER on Склад (the last frame) opens it on the whole screen
# with the records in a table in the set's order and the first one in the field frames; a name
# typed into Искать, ENTER, and ENTER again finds the record by its key; ESC closes it again.
to_store="{F2}{F2}{F2}{F2}{F2}{F2}"
run_clean 100 "{SHIFT-ENTER}{ENTER}{F2}{F2}{F2}{ENTER}{RIGHT}300{ENTER}{F3}{ESC}$to_store{ENTER}{#SNAP}Ручка{ENTER}{ENTER}{#SNAP}{ESC}{#SNAP}" -S DEMO
[ -f DEMO.DAT ] || [ -f demo.dat ] || fail "no DEMO.DAT"
row 1 2 | grep -q "^ ВОРЛАН  *Демо\.Склад(Искать) " || fail "Склад entered: '$(row 1 2)'"
want_row 1 3 "╔════════════════════════════════════Склад═════════════════════════════════════╗" "Склад"
want_row 1 8 "║         Товар          Цена    Кол.                                          ║" "the header"
want_row 1 10 "║ │Бумага А4             300.00    10   │                                      ║" "the first record"
want_row 1 13 "║ │Скрепки                 8.40    30   │                                      ║" "the last record"
want_row 1 14 "║ │                                     │                                      ║" "no fifth record"
row 1 18 | grep -q '│Бумага А4  *│  │    300.00│  │    10│    │  *│' || fail "the first record's fields: '$(row 1 18)'"
row 2 18 | grep -q '│Ручка  *│  │     12.00│  │    50│    │Ручка  *│' || fail "found by key: '$(row 2 18)'"
row 3 2 | grep -q "^ ВОРЛАН  *Демо(Склад) " || fail "ESC in Склад: '$(row 3 2)'"
want_row 3 19 "║  Склад        │                                                            │ ║" "Склад closed"
# The area file keeps the records: the next run shows them without F3.
run_clean 100 "{SHIFT-ENTER}{ENTER}$to_store{F2}{F2}{F2}{ENTER}{#SNAP}" -S DEMO
want_row 1 10 "║ │Бумага А4             300.00    10   │                                      ║" "the record kept"

finish sample_demo
