#!/usr/bin/env bash
# Records through the real program: a record type defined from a container, records made,
# found by key, walked and changed from formulas, the set frame on the screen; then eight vorrun
# processes with -N 1..8 each add 1 to one shared record 500 times under the area's write lock,
# and the total is exact: nobody's change is lost and nobody waits for ever.
# Usage: bash vorrun_records.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

# Счет is the record type: Номер its ordered key, Значение a large integer. Its key actions,
# run inside it: F5 makes the area with one record, F6 adds 1 to it 500 times (each time under
# the write lock: the record read afresh, changed, written back when the lock goes), F7 shows
# what it holds, F8 makes and finds records of the set.
{
  vrs_total_window 12
  cat <<'VRS'
  frame container Счет
    at 4 2
    size 3 50
    border single
    title
    open
    current
    on ВЫБОР Войти(Счет)
    on {F5} ОткрытьБазу(10); СоздатьОбласть(0, "shared.dat"); СоздатьМнож(0, Счет);
    |        Присв(Номер, 1); Присв(Значение, 0); СоздатьЗапись(Счет); ЗакрытьБазу()
    on {F6} ОткрытьБазу(10); ОткрытьОбласть("shared.dat"); Присв(Счет, ВзятьМнож(0, "Счет"));
    |        Присв(Итог, Блок(1, Присв(1, 0);
    |          Повтор(Пер(1) < 500,
    |            Закрыть(2, 0, 0); ВзятьЗапись(Счет); Присв(Значение, Значение + 1);
    |            ИзменитьЗапись(Счет); Открыть(2, 0, 0); Присв(1, Пер(1) + 1));
    |          Пер(1)))
    on {F7} ОткрытьБазу(10); ОткрытьОбласть("shared.dat");
    |        Присв(Итог, Поле(ВзятьМнож(0, "Счет"), "Значение"))
    on {F8} ОткрытьБазу(10); ОткрытьОбласть("shared.dat"); Присв(Счет, ВзятьМнож(0, "Счет"));
    |        Присв(Номер, 7); Присв(Значение, 70); СоздатьЗапись(Счет);
    |        Присв(Номер, 3); Присв(Значение, 30); СоздатьЗапись(Счет);
    |        Присв(Итог, Найти(Счет, 1, 3) * 1000 + НайтиСлед(Счет) * 100 + Поле(Счет, "Номер"));
    |        ВзятьЗапись(Счет)
    frame string Номер
      at 0 1
      size 1 10
      open
      value "<Ц"
    end
    frame string Значение
      at 0 20
      size 1 20
      open
      value " Б"
    end
  end
end
VRS
} >r.vrs
expect_code 0 "$build/bin/vrlmake" r.vrs R.VRL

run 100 "{SHIFT-ENTER}{ENTER}{ENTER}{F5}{#SNAP}" -S R
[ -s err.txt ] && fail "setup wrote to stderr: $(cat err.txt)"
[ -f shared.dat ] || fail "no shared.dat"

# Eight processes at once, each its own -N; none may wait longer than the test allows.
start=$(date +%s)
pids=()
for n in 1 2 3 4 5 6 7 8; do
  printf '%s' "{SHIFT-ENTER}{ENTER}{ENTER}{F6}{#SNAP}" >k$n.txt
  VOR_KEYS=k$n.txt VOR_DUMP=d$n.txt timeout 60 "$vorrun" -S -N$n R </dev/null >o$n.txt 2>e$n.txt &
  pids+=($!)
done
for n in 1 2 3 4 5 6 7 8; do
  wait "${pids[$((n - 1))]}"
  code=$?
  [ "$code" = 100 ] || fail "process $n -> exit $code ($(head -3 e$n.txt))"
  [ "$(total 1 d$n.txt)" = 500 ] || fail "process $n made $(total 1 d$n.txt) changes"
done
echo "eight processes, 4000 changes under write locks: $(( $(date +%s) - start )) s"

run 100 "{SHIFT-ENTER}{ENTER}{ENTER}{F7}{#SNAP}" -S R
[ "$(total 1)" = 4000 ] || fail "the shared record holds '$(total 1)', want 4000"

# Two more records, one found by its key (1), a step to the next member (1), and
# the cursor on the last member (7); the set frame shows what ВзятьЗапись took, the first.
run 100 "{SHIFT-ENTER}{ENTER}{ENTER}{F8}{#SNAP}" -S R
[ "$(total 1)" = 1107 ] || fail "find and walk: '$(total 1)', want 1107"
row 1 7 | grep -q '│ *7 *70 *│' || fail "the set frame after ВзятьЗапись: '$(row 1 7)'"
[ -s err.txt ] && fail "vorrun wrote to stderr: $(cat err.txt)"

finish vorrun_records
