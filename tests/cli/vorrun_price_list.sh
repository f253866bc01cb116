#!/usr/bin/env bash
# The sample's price list through the table operations, as a user drives them: inside the
# table, local key actions (ALT-F10) write it as table text (ТабТекст) to a file, put its
# statistics and a looked-up price into the firm's name, insert a row copied from the one
# above (the total's references move) and delete it again (they move back), with the file
# written again after each change. The file is checked byte for byte, the screen on the dumps.
# Usage: bash vorrun_price_list.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
cp "$build/samples/DEMO.VRL" .

# define KEY FORMULA: a local key action of the price list.
define() { printf '{ALT-F10}{%s}%s{ENTER}' "$1" "$2"; }
firm() { row "$1" 5 | sed 's/^║ │\([^│]*\)│.*/\1/;s/ *$//'; }

# F2 three times selects the price list, ENTER enters it at А2.
keys="{SHIFT-ENTER}{ENTER}{F2}{F2}{F2}{ENTER}"
keys+=$(define F5 'ТабТекст(Прайс, "ПРАЙС.TXT", 1)')
keys+=$(define F6 'Присв(Фирма, Колич(Г2:Г5) && " " && Сумма(Г2:Г5) && " " && Средн(Б2:Б5) && " " && Мин(Б2:Б5))')
keys+=$(define F7 'ВставитьГор(А5); Копировать(А4:Г4, А5)')
keys+=$(define F8 'УничтожитьГор(А5)')
keys+=$(define SHIFT-F5 'Присв(Фирма, "Ручка по " && ТабПоиск(А2:А9, "Ручка") && ", " && Разграфка(А5))')
keys+="{F5}{F6}{#SNAP}"                                   # 1: the statistics
keys+="{F7}{F5}{DOWN}{DOWN}{DOWN}{#SNAP}"                 # 2: a row inserted at 5
keys+="{DOWN}{DOWN}{RIGHT}{RIGHT}{RIGHT}{F2}{#SNAP}{ESC}" # 3: the total's formula
keys+="{F8}{F5}{UP}{F2}{#SNAP}{ESC}{SHIFT-F5}{#SNAP}"     # 4, 5: deleted again; a search
run 100 "$keys" -S DEMO
[ -s err.txt ] && fail "stderr: $(head -3 err.txt)"

want_row 1 2 " ТАБЛИЦА              Демо.Прайс(А2 строка)                  РУС    2 янв 10:00" "in the table"
[ "$(firm 1)" = "4 4062 76.475 8.4" ] || fail "statistics: '$(firm 1)'"
# The inserted row is a copy of Ручка, its sum computed from its own row.
want_row 2 14 "║ │Ручка            │    12.00│   50│     600.00│ │F10      меню             │ ║" "the copied row"
want_row 2 15 "║ │Скрепки          │     8.40│   30│     252.00│ │                          │ ║" "Скрепки moved down"
want_row 2 2 " ТАБЛИЦА              Демо.Прайс(А5 строка)                  РУС    2 янв 10:00" "the new row"
# The total named Г5 (Скрепки), now Г6; the new row Г5 is not in it.
want_row 3 1 "=Г2+Г3+Г4+Г6" "the total after the insert"
want_row 3 2 " ТАБЛИЦА              Демо.Прайс(Г7 формула)                 РУС    2 янв 10:00" "the total's cell"
want_row 4 1 "=Г2+Г3+Г4+Г5" "the total after the delete"
want_row 4 2 " ТАБЛИЦА              Демо.Прайс(Г6 формула)                 РУС    2 янв 10:00" "the total back in row 6"
[ "$(firm 5)" = "Ручка по 12, 96" ] || fail "search and ruling: '$(firm 5)'"

# The table as it looked, each time: the titles' two lines (the second the ruling under them),
# no row numbers, the formats and ruling of the cells; CR LF line ends, CP866.
printf '%s\r\n' \
  '      Товар      │  Цена   │Кол. │   Сумма   ' \
  '─────────────────┼─────────┼─────┼───────────' \
  'Бумага А4        │   250.00│   10│    2500.00' \
  'Папка            │    35.50│   20│     710.00' \
  'Ручка            │    12.00│   50│     600.00' \
  'Скрепки          │     8.40│   30│     252.00' \
  '─────────────────┼─────────┼─────┼───────────' \
  'Итого            │         │     │    4062.00' >table.txt
sed '5p' table.txt >inserted.txt
cat table.txt inserted.txt table.txt | iconv -f UTF-8 -t CP866 >want.txt
cmp -s want.txt prajs.txt || fail "ПРАЙС.TXT: $(iconv -f CP866 -t UTF-8 prajs.txt | diff - <(iconv -f CP866 -t UTF-8 want.txt) | head -5)"

finish vorrun_price_list
