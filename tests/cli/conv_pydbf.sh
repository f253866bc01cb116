#!/usr/bin/env bash
# tabexp reads .DBF files that another program wrote (python3-dbf): records with deleted
# ones and blank dates, the structure, and tabimp turning that structure back into a file.
# Usage: conv_pydbf.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$2/tests/convert/conv_cli.sh"

/usr/bin/python3 - <<'PY'
import datetime
import dbf
t = dbf.Table('shop.dbf', 'ITEM C(8); PRICE N(7,2); WHEN D; PAID L; NOTE M', dbf_type='db3',
              codepage='cp866')
t.open(dbf.READ_WRITE)
t.append(('bread', 1.25, datetime.date(1993, 9, 17), True, 'long text'))
t.append(('milk "A"', -3.5, datetime.date(2000, 2, 29), False, ''))
t.append(('gone', 0, datetime.date(1994, 1, 1), None, ''))
dbf.delete(t[2])
t.append(('хлеб', 7, None, True, ''))
t.close()
PY

expect_code 0 "$bin/tabexp" -Dshop.dbf -Ishop.dif -N10
printf '3  5\r\n"bread   ",   1.25,0,1, ,\r\n"milk ""A""",  -3.50,2356,0, ,\r\n"хлеб    ",   7.00,,1, ,\r\n#\r\n' \
  | cp866 >want.dif
cmp shop.dif want.dif || fail "records differ: $(od -c shop.dif | head -20)"

expect_code 0 "$bin/tabexp" -C -DSHOP.DBF -Istru.dif
printf '5 4\r\n"ITEM","C",8,0,\r\n"PRICE","N",7,2,\r\n"WHEN","D",8,0,\r\n"PAID","L",1,0,\r\n"NOTE","M",10,0,\r\n#' >want.dif
cmp stru.dif want.dif || fail "structure differs: $(od -c stru.dif | head -20)"

# The structure makes an empty file of the same layout, which takes the exported rows.
expect_code 0 "$bin/tabimp" -C -Istru.dif -Dcopy.dbf
expect_code 0 "$bin/tabimp" -Ishop.dif -Dcopy.dbf
/usr/bin/python3 - <<'PY' || fail "the copy differs"
import datetime
import dbf
t = dbf.Table('copy.dbf', codepage='cp866')
t.open(dbf.READ_ONLY)
rows = [(r.item.rstrip(), r.price, r.when, r.paid) for r in t]
# tabimp writes an empty date cell as day 0, 17 September 1993.
assert rows == [('bread', 1.25, datetime.date(1993, 9, 17), True),
                ('milk "A"', -3.5, datetime.date(2000, 2, 29), False),
                ('хлеб', 7.0, datetime.date(1993, 9, 17), True)], rows
t.close()
PY

# A first record beyond the last ends with code 4.
expect_code 4 "$bin/tabexp" -Dshop.dbf -Ishop.dif -F9
echo "conv_pydbf: ok"
