#!/usr/bin/env bash
# vorfix as a user starts it: the title and description windows, the menu, opening and closing
# areas, wrong area codes, the report file, the end, the graphics mode, an area another
# process holds, Ctrl-Break.
# Usage: bash vorfix_menu.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
source "$2/tests/cli/lib/vorfix_common.sh"

# The windows of the start; a used-up script ends the run with code 100.
run_keys "$vorfix" 100 '{#SNAP}x{#SNAP}'
[ "$(row 1 0)" = "                    ╔════════════════ТРУВЕЛЬ════════════════╗" ] || fail "title: '$(row 1 0)'"
row 1 12 | grep -qF "║Программа выполняет проверку корректности структур бaзы данных." ||
  fail "description: '$(row 1 12)'"
[ "$(row 2 0)" = "╔═══════════════════╔═══════════════ ТРУВЕЛЬ ═══════════════╗══════════════════╗" ] ||
  fail "menu title: '$(row 2 0)'"
row 2 10 | grep -qF "║ Конец работы" || fail "menu: '$(row 2 10)'"

# A session: a missing file, a sound area opened, an area code no area has, one that is no
# number, the structural check, the close, the report, the end (code 0).
"$areatool" make P.DAT 4 || fail "areatool make"
fix 0 "$(menu 1)NOSUCH.DAT{ENTER}$(menu 1)P.DAT{ENTER}$(menu 2)25{ENTER}$(menu 5)x1{ENTER}$(menu 3)$(menu 2)0{ENTER}$(menu 8)$(menu 10)"
{
  cat <<'REPORT'

 Протокол работы программы "Трувель"
 ----------------------------------------------
*** Открытие области
??? Невозможно открыть область NOSUCH.DAT
*** Открытие области
    Область "P.DAT" открыта. Ее код = 0
    Проверяются каталоги области ... все нормально
    Проверяется соответствие каталогов имен и множеств ... все нормально
*** Закрытие области
??? Область с кодом 25 не открыта
*** Проверка физических звеньев области
??? Код области должен быть задан числом
*** Cтруктурная проверка базы
REPORT
  report_sets
  cat <<'REPORT'
*** Закрытие области
    Закрыта область с кодом 0
REPORT
} >want.txt
diff <(report; echo) want.txt || fail "report of a session"
[ -e P.DAT.BAK ] && fail "a copy without any write"
# The last screen shows the menu and the end of the messages.
row 1 23 | grep -qF "Закрыта область с кодом 0" || fail "message window: '$(row 1 23)'"

# The message viewer: the whole history, ESC leaves.
fix 0 "$(menu 1)P.DAT{ENTER}$(menu 9){ВВЕРХ}{#SNAP}{ОТКАЗ}$(menu 10)"
[ "$(row 1 0)" = "╔═══════════════════════════════════ТРУВЕЛЬ════════════════════════════════════╗" ] ||
  fail "viewer title: '$(row 1 0)'"
row 1 24 | grep -qF "═ ESC - выход ═" || fail "viewer footer: '$(row 1 24)'"
row 1 1 | grep -qF "*** Открытие области" || fail "viewer first line: '$(row 1 1)'"

# The graphics mode (first argument g): the same windows, drawn as characters.
fix 0 "$(menu 1)P.DAT{ENTER}{#SNAP}$(menu 10)" g
row 1 14 | grep -qF "Область \"P.DAT\" открыта. Ее код = 0" || fail "graphics: '$(row 1 14)'"

# An area that another process holds (as a running vorrun does) cannot be opened. The holder
# keeps it until the script closes the holder's input (fd 3), so no time bound can run out.
mkfifo holder.in holder.out
"$areatool" hold P.DAT <holder.in >holder.out &
holder=$!
exec 3>holder.in
cleanup='exec 3>&-; kill -KILL $holder 2>/dev/null'
read -r -t 120 said <holder.out
[ "$said" = held ] || fail "holder: '$said'"
fix 0 "$(menu 1)P.DAT{ENTER}$(menu 8)$(menu 10)"
expect_in_report "??? Невозможно открыть область P.DAT"
exec 3>&-
wait $holder || fail "holder: exit $?"
# Nor one that another vorfix has open: the first shows its screen once the area is open and
# then waits (in real time) until it is stopped. Only its screen is watched: a program that
# opened the file to see whether it is held would make the first one's open fail.
printf 'x%s{#SNAP}{#WAIT 600}' "$(menu 1)P.DAT{ENTER}" >first.txt
VOR_KEYS=first.txt VOR_DUMP=first.dump env -u VOR_CLOCK "$vorfix" </dev/null >/dev/null 2>&1 &
first=$!
cleanup='kill $first 2>/dev/null'
# Two minutes at most for a loaded machine; "cursor" is the last line of a dump.
for ((i = 0; i < 2400; i++)); do
  grep -q '^cursor ' first.dump 2>/dev/null && break
  kill -0 $first 2>/dev/null || break
  sleep 0.05
done
if grep -qF 'Область "P.DAT" открыта. Ее код = 0' first.dump 2>/dev/null; then
  fix 0 "$(menu 1)P.DAT{ENTER}$(menu 8)$(menu 10)"
  expect_in_report "??? Невозможно открыть область P.DAT"
else
  fail "the first vorfix has not opened the area: $(grep -F "открыть" first.dump 2>/dev/null | tail -1)"
fi
kill -TERM $first
wait $first

# Ctrl-Break writes back and closes the areas, then ends the program with code 1.
fix 1 "$(menu 1)P.DAT{ENTER}{#BREAK}"
grep -qF "??? Работа прервана (Ctrl-Break): области записываются и закрываются" dump.txt ||
  fail "break message: $(tail -3 dump.txt)"
"$areatool" list P.DAT >/dev/null || fail "the area after the break"

# Too little memory for the smallest pool: the utility's own line for an uncaught error, code 1.
VOR_MEMORY=8K fix 1 ""
grep -qF "UNHANDLED EXCEPTION 30267" err.txt || fail "uncaught error: '$(cat err.txt)'"

finish vorfix_menu
