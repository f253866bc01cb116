#!/usr/bin/env bash
# The table editor as a user meets it: vorrun on a frame file with a table frame, driven by key
# scripts and checked on the dumps. Numbers, strings and formulas typed into cells, a formula
# beside А1 showing its product, F2 on a number and on a formula, a marked block with its status
# text and Показать ending it, the entry direction, text in a cell, scrolling to row 999 and
# column 998 and the error of a cell past the last column, Указать on the table, cells without
# value, a table that stops at the first failing formula with the cell named in the report, and
# Ctrl-Break stopping a recalculation.
# Usage: bash vorrun_table.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
export VOR_DUMP_ATTR=1
vrlmake=$build/bin/vrlmake

# A container Окно filling the frame area, holding the table Т (12 by 60, bordered): its border
# is screen row 3, the letter line row 4, table rows 1, 2, 3 are screen rows 5, 6, 7; the row
# numbers take columns 1..3, then А 4..12, Б 13..21, В 22..30, Г 31..39.
# in_window FILE: the table frame Т read from stdin, with the lines that follow its "frame
# table Т", put into the container Окно and built into TAB.VRL.
in_window() {
  { printf '%s\n' "frame container Окно" "  at 0 0" "  size 21 78" "  open" \
      "  on ВЫБОР Войти(Окно)" "  frame table Т" "    at 0 0" "    border single" "    title" \
      "    open" "    on ВЫБОР Войти(Т)"
    cat
    printf '%s\n' "  end" "end"; } >"$1"
  expect_code 0 "$vrlmake" "$1" TAB.VRL
}
in_window tab.vrs <<'EOF'
    size 12 60
    on {ESC} Выйти()
    on {F5} Присв(Г1, ПослГор(Указать("Укажите блок", 11)))
    on {F6} Показать(0, 0, 1, 80)
    table
      widths 9 9 9 9
      rows 3
      cells А1 2
      cells А2 1.23456
      format А2 ДЕСЯТИЧНЫЙ+ВПРАВО+2
    end
EOF
enter="{SHIFT-ENTER}{ENTER}{ENTER}"
table() { run 100 "$enter$1" -S TAB; [ -s err.txt ] && fail "stderr after '$1': $(head -3 err.txt)"; }
status() { row "$1" 2 | grep -q "^ $2  *Окно\.Т($3) " || fail "$4: status '$(row "$1" 2)'"; }

# Typed input: a formula beside А1, a number, a string, a quoted number; each cell shows its
# value, the status its address and kind, the hint line the cursor cell's content.
table "{#SNAP}{RIGHT}=А1*2{ENTER}{#SNAP}{DOWN}12{ENTER}{DOWN}12а{ENTER}{RIGHT}\"12{ENTER}{#SNAP}"
status 1 ТАБЛИЦА "А1 число" "entered"
want_row 1 5 "│  1    2                                                    │" "А1"
want_row 2 5 "│  1    2        4                                           │" "the product beside А1"
status 2 ТАБЛИЦА "Б1 формула" "a formula cell"
want_row 2 1 "=А1*2" "the formula on the hint line"
want_row 3 6 "│  2     1.23   12                                           │" "a number"
want_row 3 7 "│  3            12а      12                                  │" "strings"
status 3 ТАБЛИЦА "В3 строка" "a quoted number is a string"
want_row 3 1 "\"12" "a string on the hint line"

# F2 on a number shows it on the hint line; ENTER without a change keeps every digit the
# format hides. F2 on a formula shows "=" and its text; the edit makes a new formula.
table "{DOWN}{F2}{#SNAP}{ENTER}{#SNAP}{UP}{RIGHT}=А1*2{ENTER}{F2}{#SNAP}{END}+1{ENTER}{#SNAP}"
want_row 1 0 "Редактируйте ячейку" "F2 prompt"
want_row 1 1 "1.23" "F2 on a number"
want_row 2 1 "1.23456" "ENTER without a change"
want_row 3 1 "=А1*2" "F2 on a formula"
want_row 4 5 "│  1    2        5                                           │" "the edited formula"
want_row 4 1 "=А1*2+1" "the edited formula's text"

# A block: F3 marks from the cursor, the arrows stretch it, the status shows both corners, the
# cells are inverted; F4 ends it.
table "{F3}{RIGHT}{DOWN}{#SNAP}{F4}{#SNAP}"
status 1 ТАБЛИЦА "А1:Б2 пусто" "a marked block"
[ "$(attr 1 5 4)$(attr 1 6 21)" = "7070" ] || fail "block not inverted: $(attr 1 5 4) $(attr 1 6 21)"
[ "$(attr 1 7 4)" = "07" ] || fail "block too large: $(attr 1 7 4)"
status 2 ТАБЛИЦА "Б2 пусто" "F4"
[ "$(attr 2 5 4)" = "07" ] || fail "block left inverted: $(attr 2 5 4)"
# Показать from a key action of the table ends the block as well: the cursor cell alone is
# left, and the arrows move it rather than stretch a block.
table "{F3}{RIGHT}{DOWN}{F6}{#SNAP}{RIGHT}{#SNAP}"
status 1 ТАБЛИЦА "Б2 пусто" "Показать over a marked block"
[ "$(attr 1 5 4)$(attr 1 6 4)" = "0707" ] || fail "block left inverted: $(attr 1 5 4) $(attr 1 6 4)"
status 2 ТАБЛИЦА "В2 пусто" "an arrow after Показать"
[ "$(attr 2 6 13)" = "07" ] || fail "a block after Показать: $(attr 2 6 13)"

# The entry direction (SHIFT-PLUS, then an arrow) moves the cursor after each entry; text in a
# cell (PLUS) is typed into the cell until MINUS; ESC leaves the table.
table "{SHIFT-PLUS}{DOWN}{RIGHT}{RIGHT}7{ENTER}8{ENTER}{#SNAP}{PLUS}текст{MINUS}{#SNAP}{ESC}{#SNAP}"
want_row 1 5 "│  1    2                 7                                  │" "direction down"
want_row 1 6 "│  2     1.23             8                                  │" "direction down"
status 1 ТАБЛИЦА "В3 пусто" "the cursor after two entries"
want_row 2 7 "│  3                  текст                                  │" "text in a cell"
status 2 ТАБЛИЦА "В3 текст" "a text cell"
row 3 2 | grep -q "^ ВОРЛАН  *Окно(Т) " || fail "ESC: status '$(row 3 2)'"

# Scrolling to row 999 and column 998; a value there fails, since a table holds 998 columns.
keys=""
for i in $(seq 110); do keys="$keys{PGDN}"; done
keys="$keys{#SNAP}"
for i in $(seq 200); do keys="$keys{CTRL-RIGHT}"; done
table "$keys{#SNAP}1{#SNAP}{ENTER}{SHIFT-UP}{SHIFT-LEFT}{#SNAP}"
status 1 ТАБЛИЦА "А999" "PGDN to the last row"
want_row 1 5 "│999                                                         │" "row 999"
status 2 ТАБЛИЦА "ЮЖ999" "CTRL-RIGHT to the last column"
want_row 2 4 "│   ЮЖ                                                       │" "the last column's letters"
want_row 3 0 "Исчерпана оперативная память" "a value past the last column"
row 3 1 | grep -q '^Ошибка 76 в рамке "Т"' || fail "its report: '$(row 3 1)'"
status 4 ТАБЛИЦА "А1 число" "SHIFT-UP and SHIFT-LEFT"
want_row 4 5 "│  1    2                                                    │" "back at the start"
# At the end PGUP and CTRL-LEFT still move back (the window shows one row and one column there).
table "$keys{PGUP}{CTRL-LEFT}{#SNAP}"
status 2 ТАБЛИЦА "ЮЕ998" "PGUP and CTRL-LEFT at the end"
want_row 2 5 "│998                                                         │" "row 998 on top"

# Указать on the table (a key action of it): the pointing marks a block from the cursor, the
# answer is its range, and the cursor comes back to where it was.
table "{RIGHT}{F5}{DOWN}{DOWN}{#SNAP}{ENTER}{#SNAP}"
want_row 1 0 "Укажите блок" "pointing prompt"
status 1 УКАЗАНИЕ "Б1:Б3 пусто" "pointing at a block"
want_row 2 5 "│  1    2                          3                         │" "the pointed range's last row"
status 2 ТАБЛИЦА "Б1 пусто" "back after pointing"

# Formulas computed row by row after every change, cells without value shown as "?"; a table
# with bit 5 of its flags stops at the first failing formula, and the report names the cell.
in_window stop.vrs <<'EOF'
    size 6 60
    table
      flags 15+32
      widths 9 9 9 9
      rows 2
      cells А1 2
      cell Б1 = А1*10
      cell В1 = 1/А2
      cell Г1 = Б1+1
      cell А2 = Г1+1
    end
EOF
table "{#SNAP}3{ENTER}{#SNAP}{ENTER}{#SNAP}"
want_row 1 5 "│  1    2    ???????????????????????????                     │" "no values before a change"
want_row 2 0 "Неподходящее значение" "the failing formula's error"
want_row 2 1 "Ошибка 174 в рамке \"Т\", ячейка В1 при обращении к \"/\"" "the cell named"
want_row 3 5 "│  1    3       30    ??????????????????                     │" "stopped at В1"
want_row 3 6 "│  2?????????                                                │" "not reached"
# Without bit 5 the failing cell shows "?" and the others are computed.
sed -i 's/flags 15+32/flags 15/' stop.vrs
expect_code 0 "$vrlmake" stop.vrs TAB.VRL
table "3{ENTER}{#SNAP}"
want_row 1 5 "│  1    3       30    ?????????   31                         │" "one cell fails"
want_row 1 6 "│  2   32                                                    │" "the rest computed"

# Ctrl-Break in a formula that never ends asks the question; PLUS stops the recalculation at
# once: the formulas after it keep no value.
in_window brk.vrs <<'EOF'
    size 6 60
    table
      widths 9 9 9 9
      rows 2
      cells А2 1
      cell А1 = Повтор(1, 0)
      cell Б1 = А2+1
    end
EOF
table "{DOWN}{RIGHT}5{ENTER}{#BREAK}{#SNAP}{PLUS}{#SNAP}"
want_row 1 0 "Вы хотите прервать вычисления ? (Если да, нажмите PLUS, иначе MINUS)" "the question"
status 2 ТАБЛИЦА "Б2 число" "back in the table"
want_row 2 5 "│  1??????????????????                                       │" "stopped in А1"
want_row 2 6 "│  2    1        5                                           │" "the entry kept"

finish vorrun_table
