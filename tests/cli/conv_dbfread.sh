#!/usr/bin/env bash
# tabimp as a user runs it: a structure file becomes a new .DBF, rows are appended and changed,
# and another dBASE reader (python3-dbfread) reads every field back; tabexp gives the rows
# back as a table text file. Usage: conv_dbfread.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$2/tests/convert/conv_cli.sh"

printf '5 4\r\n"name","C",10,0,\r\n"BORN","D",8,0,\r\n"OK","L",1,0,\r\n"NOTE","M",10,0,\r\n"SUM","N",8,2,\r\n#' >stru.dif
expect_code 0 "$bin/tabimp" -C -Istru.dif -DPEOPLE.DBF
[ -f PEOPLE.DBT ] || fail "no memo file beside PEOPLE.DBF"

printf '3 5\r\n"Ivanov",0,1,,12.5,\r\n"Петров", 2356 ,0,,-3,\r\n,,,,,\r\n#\r\n' | cp866 >rows.dif
expect_code 0 "$bin/tabimp" -Irows.dif -Dpeople.dbf
printf '2 5\r\n3,"Сидоров",106,0,,1234567,\r\n9,"none",,,,,\r\n#\r\n' | cp866 >change.dif
expect_code 0 "$bin/tabimp" -m -ICHANGE.DIF -DPEOPLE.DBF

/usr/bin/python3 - <<'PY' || fail "dbfread disagrees"
import datetime
from dbfread import DBF
t = DBF('PEOPLE.DBF', encoding='cp866', char_decode_errors='strict')
assert t.header.year == 126 and t.header.month == 12 and t.header.day == 27, t.header
assert [(f.name, f.type, f.length, f.decimal_count) for f in t.fields] == [
    ('NAME', 'C', 10, 0), ('BORN', 'D', 8, 0), ('OK', 'L', 1, 0), ('NOTE', 'M', 10, 0),
    ('SUM', 'N', 8, 2)], t.fields
rows = [dict(r) for r in t]
want = [
    {'NAME': 'Ivanov', 'BORN': datetime.date(1993, 9, 17), 'OK': True, 'NOTE': None, 'SUM': 12.5},
    {'NAME': 'Петров', 'BORN': datetime.date(2000, 2, 29), 'OK': False, 'NOTE': None, 'SUM': -3.0},
    # 1234567 does not fit N 8.2: dBASE's overflow mark, which readers take as no number.
    {'NAME': 'Сидоров', 'BORN': datetime.date(1994, 1, 1), 'OK': False, 'NOTE': None, 'SUM': None},
]
assert rows == want, rows
PY

expect_code 0 "$bin/tabexp" -DPEOPLE.DBF -Iout.dif -N5 NAME BORN
printf '3 2\r\n"Ivanov    ",0,\r\n"Петров    ",2356,\r\n"Сидоров   ",106,\r\n#\r\n' | cp866 >want.dif
cmp out.dif want.dif || fail "tabexp output differs: $(od -c out.dif | head)"

# Names on the command line come in UTF-8 and name the same files as the system spells them.
cp stru.dif 'стру.dif'
expect_code 0 "$bin/tabimp" -C '-IСТРУ.DIF' '-Dтаб.dbf'
[ -f 'таб.dbf' ] && [ -f 'таб.dbt' ] || fail "Cyrillic names: $(ls)"

# The usage texts and the exit codes of the faults a user meets first.
expect_code 10 "$bin/tabimp"
grep -q '^Put records from DIF format file to DBASE III$' out.txt || fail "tabimp usage text"
expect_code 10 "$bin/tabimp" -C -M
expect_code 1 "$bin/tabimp" -Inone.dif
expect_code 2 "$bin/tabimp" -Irows.dif -Dnone.dbf
expect_code 8 "$bin/tabimp" -Istru.dif -DPEOPLE.DBF
[ "$(cat err.txt)" = "tabimp: stru.dif: 4 columns, but PEOPLE.DBF has 5 fields" ] || fail "stderr: $(cat err.txt)"
# A row file cut in the middle of a row fails, says where, and leaves the table as it was.
cp PEOPLE.DBF before.dbf
printf '2 5\r\n"Кузнецов",0,1,,1,\r\n"Орлов",0,' | cp866 >cut.dif
expect_code 8 "$bin/tabimp" -Icut.dif -DPEOPLE.DBF
cmp -s PEOPLE.DBF before.dbf || fail "a failed import changed PEOPLE.DBF"
[ "$(cat err.txt)" = "tabimp: cut.dif, row 2, field OK: the file ends here" ] || fail "stderr: $(cat err.txt)"
expect_code 10 "$bin/tabexp" -H
grep -q '^   -N              - # amount of records to read$' out.txt || fail "tabexp usage text"
echo "conv_dbfread: ok"
