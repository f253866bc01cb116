#!/usr/bin/env bash
# vorrun's system operations and table text files as a user meets them: Конец ends the run with
# its code; Вызвать starts the system's own programs by their DOS names and other programs with
# their parameters passed literally, and gives back their exit codes; a range of the sample's
# price list written as a table text file goes through tabimp into a dBASE III file, comes back
# through tabexp and is read into the table again as the same cells.
# Usage: bash vorrun_system.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
tabimp=$build/bin/tabimp
tabexp=$build/bin/tabexp

# formula KEYS: types the formula as the local key action of F5 (ALT-F10) and runs it.
formula() { printf '{SHIFT-ENTER}{ALT-F10}{F5}%s{ENTER}{F5}' "$1"; }
last_dump() { grep '^=== dump' dump.txt | tail -1; }

# Конец ends the run through the exit routine with the code given, 0 without one.
run 3 "$(formula 'Конец(3)')" -S
[ "$(last_dump)" = "=== dump 1: exit ===" ] || fail "Конец(3): $(last_dump)"
[ -s err.txt ] && fail "Конец(3) wrote to stderr: $(cat err.txt)"
run 0 "$(formula 'Конец()')" -S

# The system's own programs by their DOS names: tabexp without arguments shows its usage and
# ends with 10, which Конец hands on.
run 10 "$(formula "Конец(Вызвать('TABEXP'))")" -S
grep -q "Get records from DBASE III to DIF format file" out.txt || fail "tabexp's usage: $(cat out.txt)"
# A program along VOR_PATH, in the current directory, its parameters split at blanks with
# double quotes grouping and nothing else taken as special; a missing program gives -1.
mkdir -p bin
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >args.out\nexit 7\n' >bin/helper
chmod +x bin/helper
VOR_PATH='C:\bin' run 7 "$(formula "Конец(Вызвать('helper', 'a \"b c\" d;e \$HOME *'))")" -S
[ "$(cat args.out 2>/dev/null)" = "$(printf 'a\nb c\nd;e\n$HOME\n*')" ] || fail "helper's arguments: $(cat args.out)"
run 9 "$(formula "Конец(Вызвать('nosuch') + 10)")" -S

# The price list of the sample: F2 three times selects it, ENTER enters it.
cp "$build/samples/DEMO.VRL" .
price='{SHIFT-ENTER}{ENTER}{F2}{F2}{F2}{ENTER}'
in_price() { printf '%s{ALT-F10}{F5}%s{ENTER}{F5}' "$price" "$1"; }
run 0 "$(in_price "Записать('price.dif', А2:В5); Конец()")" -S DEMO
want=$(printf '4 3\r\n"Бумага А4",250,10,\r\n"Папка",35.5,20,\r\n"Ручка",12,50,\r\n"Скрепки",8.4,30,\r\n#\r\n')
[ "$(iconv -f CP866 -t UTF-8 price.dif 2>/dev/null)" = "$want" ] || fail "price.dif: $(hex price.dif)"

# Through a dBASE III file of three fields and back: tabexp writes the strings padded to their
# field and the numbers in their field's form; read into the table, they are the same cells.
printf '3 4\r\n"NAME","C",20,0,\r\n"PRICE","N",10,2,\r\n"QTY","N",5,0,\r\n#\r\n' >struct.dif
expect_code 0 "$tabimp" -C -Istruct.dif -Dprice.dbf
expect_code 0 "$tabimp" -Iprice.dif -Dprice.dbf
expect_code 0 "$tabexp" -Iback.dif -Dprice.dbf -N9
head -1 back.dif | grep -q '^4 3' || fail "back.dif: $(head -2 back.dif)"
run 0 "$(in_price "Считать('back.dif', А8, 0); Записать('again.dif', А8:В11); Конец()")" -S DEMO
cmp -s price.dif again.dif || fail "read back through the converters: $(hex again.dif)"
[ -s err.txt ] && fail "the exchange wrote to stderr: $(cat err.txt)"

finish vorrun_system
