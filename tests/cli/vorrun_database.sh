#!/usr/bin/env bash
# The database as an application drives it from formulas: the base opened, saved and closed;
# areas created, opened and closed with and without a password (a wrong one -4, an area open
# already -3, no file -1); the bytes of the area files the format fixes; a password kept out of
# the error report; two vorrun processes with -N sharing one area under a write lock, the
# second with -T, whose failed lock waits for a key.
# Usage: bash vorrun_database.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

{
  vrs_total_window 8
  cat <<'VRS'
  frame string Путь
    at 4 2
    size 1 50
    border single
    title
    open
    format ВЛЕВО
  end
end
VRS
} >d.vrs
expect_code 0 "$build/bin/vrlmake" d.vrs D.VRL

# act N FORMULA [KEYS]: the formula as the local action of the N-th key of the list, run at
# once, the KEYS typed, then a dump (a key's action is defined once: the dialogue would show
# the old formula to be edited).
action_keys=(CTRL-F1 CTRL-F2 CTRL-F3 CTRL-F4 CTRL-F5 CTRL-F6 CTRL-F7 CTRL-F8
             SHIFT-F1 SHIFT-F2 SHIFT-F3 SHIFT-F4 SHIFT-F5 SHIFT-F6 SHIFT-F7 SHIFT-F8)
act() { printf '%s' "{ALT-F10}{${action_keys[$1]}}$2{ENTER}{${action_keys[$1]}}${3:-}{#SNAP}"; }

keys="{SHIFT-ENTER}{ENTER}"
keys+=$(act 0 'Присв(Итог, ОткрытьБазу(10))')
keys+=$(act 1 'Присв(Итог, СоздатьОбласть(3, "plain.dat"))')
keys+=$(act 2 'Присв(Итог, СоздатьОбласть(4, "secret.dat", "тайна"))')
keys+=$(act 3 'Присв(Путь, Область(4))')
keys+=$(act 4 'Присв(Итог, ЗакрытьОбласть(4) * 10 + ОткрытьОбласть("secret.dat", "не та"))')
keys+=$(act 5 'Присв(Итог, ОткрытьОбласть("secret.dat", "тайна") * 10 + ОбластьОткрыта(4))')
keys+=$(act 6 'Присв(Итог, ОткрытьОбласть("secret.dat", "тайна"))')
keys+=$(act 7 'Присв(Итог, ОткрытьОбласть("none.dat"))')
keys+=$(act 8 'СохранитьБазу(); Присв(Итог, БазаОткрыта())')
keys+=$(act 9 'ЗакрытьБазу(); Присв(Итог, БазаОткрыта() * 10 + ОбластьОткрыта(3))')
keys+=$(act 10 'ОткрытьБазу(10); Блок(140, ОткрытьОбласть("secret.dat", "тайна"))')
keys+="{ESC}"
run 100 "$keys" -S D
want=(10 3 4 "" 36 41 -3 -1 10 0)
for i in "${!want[@]}"; do
  d=$((i + 1))
  [ -z "${want[$i]}" ] && continue
  [ "$(total $d)" = "${want[$i]}" ] || fail "dump $d: Итог '$(total $d)', want ${want[$i]}"
done
row 4 7 | grep -q '│C:\\SECRET.DAT *│' || fail "Область(4): '$(row 4 7)'"
# The stack runs over at the password: the report names it "***", and no dump shows it.
row 11 0 | grep -q 'Переполнен стек' || fail "no stack error: '$(row 11 0)'"
row 11 1 | grep -q 'при обращении к "\*\*\*"' || fail "error report: '$(row 11 1)'"
grep -q 'тайна' dump.txt && fail "the password shows on a dump"

# The bytes of the files: the first space map, and the header record at 2024 with the area's
# code, the password XOR FFh, the magic (1954 plain, 1992 with a password) and the kind 1.
[ "$(stat -c %s secret.dat)" = 2048 ] || fail "secret.dat is $(stat -c %s secret.dat) bytes"
[ "$(hex -N 1 secret.dat)" = "00" ] || fail "map byte 0: $(hex -N 1 secret.dat)"
[ "$(hex -j 2026 -N 1 secret.dat)" = "04" ] || fail "area byte: $(hex -j 2026 -N 1 secret.dat)"
[ "$(hex -j 2028 -N 8 secret.dat)" = "1d 5f 56 52 5f 00 00 00" ] ||
  fail "password bytes: $(hex -j 2028 -N 8 secret.dat)"
[ "$(hex -j 2036 -N 4 secret.dat)" = "c8 07 01 00" ] || fail "magic, kind: $(hex -j 2036 -N 4 secret.dat)"
[ "$(hex -j 2026 -N 1 plain.dat)" = "03" ] || fail "plain area byte: $(hex -j 2026 -N 1 plain.dat)"
[ "$(hex -j 2028 -N 12 plain.dat)" = "00 00 00 00 00 00 00 00 a2 07 01 00" ] ||
  fail "plain header: $(hex -j 2028 -N 12 plain.dat)"

# Two processes on one area. A (-N1) creates it, takes the write lock and tells B by making
# a0.dat; B (-N2 -T) opens it and fails to lock it (its trace waits for a key, F4), tells A by
# b1.dat; A closes the area, which lets its locks go, and says so by a1.dat; B then locks it.
wait_for() { printf 'Повтор(Область("%s") < 0)' "$1"; }
ka="{SHIFT-ENTER}{ENTER}"
ka+=$(act 0 'ОткрытьБазу(10); Присв(Итог, СоздатьОбласть(3, "share.dat"))')
ka+=$(act 1 'Присв(Итог, Закрыть(2, 3, 0)); СоздатьОбласть(5, "a0.dat")')
ka+=$(act 2 "$(wait_for b1.dat); Присв(Итог, ЗакрытьОбласть(3)); СоздатьОбласть(6, \"a1.dat\")")
ka+=$(act 3 "$(wait_for b2.dat); Присв(Итог, ОбластьОткрыта(3))")
kb="{SHIFT-ENTER}{ENTER}"
kb+=$(act 0 "ОткрытьБазу(10); $(wait_for a0.dat)")
kb+=$(act 1 'Присв(Итог, ОткрытьОбласть("share.dat") * 10 + Закрыть(2, 3, 2))' '{F4}')
kb+=$(act 2 'СоздатьОбласть(5, "b1.dat")')
kb+=$(act 3 "$(wait_for a1.dat); Присв(Итог, Закрыть(2, 3, 2)); Открыть(2, 3, 0)")
kb+=$(act 4 'СоздатьОбласть(6, "b2.dat")')
printf '%s' "$ka" >ka.txt
printf '%s' "$kb" >kb.txt
VOR_KEYS=ka.txt VOR_DUMP=da.txt timeout 60 "$vorrun" -S -N1 D </dev/null >oa.txt 2>ea.txt &
pa=$!
VOR_KEYS=kb.txt VOR_DUMP=dbb.txt timeout 60 "$vorrun" -S -N2 -T D </dev/null >ob.txt 2>eb.txt
rb=$?
wait "$pa"
ra=$?
[ "$ra" = 100 ] || fail "process A -> exit $ra ($(cat ea.txt))"
[ "$rb" = 100 ] || fail "process B -> exit $rb ($(cat eb.txt))"
[ "$(total 1 da.txt)" = 3 ] || fail "A: share.dat created: '$(total 1 da.txt)'"
[ "$(total 2 da.txt)" = 1 ] || fail "A: write lock: '$(total 2 da.txt)'"
[ "$(total 3 da.txt)" = 3 ] || fail "A: ЗакрытьОбласть: '$(total 3 da.txt)'"
[ "$(total 4 da.txt)" = 0 ] || fail "A: area still open: '$(total 4 da.txt)'"
[ "$(total 2 dbb.txt)" = 30 ] || fail "B: lock while A held it: '$(total 2 dbb.txt)'"
[ "$(total 4 dbb.txt)" = 1 ] || fail "B: lock after A closed: '$(total 4 dbb.txt)'"
grep -q 'START WRITE FAILURE' ob.txt || fail "B's trace: '$(cat ob.txt)'"
grep -q 'not built' eb.txt && fail "B: $(cat eb.txt)"

finish vorrun_database
