#!/usr/bin/env bash
# vorfix repairs damaged areas that areatool made from sound ones through the engine: a padded
# and a truncated file, a bad directory entry, broken member indexes, a set catalogue root
# without its flag, orphan records, a cycle in a text chain. Each is checked, repaired and
# garbage-collected under a key script; the report is compared, and the repaired area, opened
# by the engine, still holds every record that the damage did not destroy.
# Usage: bash vorfix_repair.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
source "$2/tests/cli/lib/vorfix_common.sh"

n=30
# Open, the physical check of area 0, the correction run (twice when asked), the report, the end.
repair_keys() {
  local k
  k="$(menu 1)P.DAT{ENTER}$(menu 5)0{ENTER}$(menu 4)"
  [ "${1:-}" = twice ] && k="$k$(menu 4)"
  printf '%s' "$k$(menu 8)$(menu 10)"
}

# kind, records the damage destroys, what the report must say, how the sets are compared
while read -r kind gone twice said; do
  rm -f P.DAT P.DAT.BAK rep_clr.mes
  "$areatool" make P.DAT $n || fail "$kind: make"
  "$areatool" damage P.DAT "$kind" || fail "$kind: damage"
  cp P.DAT damaged.dat
  [ "$gone" = - ] && gone=""
  fix 0 "$(repair_keys "$twice")"
  expect_in_report "${said//_/ }"
  if [ "$kind" = index2 ]; then
    # Records that share a key (no name) come back in the order found in the file.
    diff <("$areatool" list P.DAT | sort) <("$areatool" expect $n $gone | sort) >/dev/null ||
      fail "$kind: sets after the repair"
  else
    diff <("$areatool" list P.DAT) <("$areatool" expect $n $gone) >/dev/null ||
      fail "$kind: sets after the repair: $(diff <("$areatool" list P.DAT) <("$areatool" expect $n $gone) | head -5)"
  fi
  # The copy kept before the first write is the damaged file.
  cmp -s P.DAT.BAK damaged.dat || fail "$kind: the copy is not the damaged file"
  report | grep -qF "Перед первой записью сохранена копия области 0: P.DAT.BAK" || fail "$kind: no line about the copy"
  # A second run finds the area sound: nothing more to destroy, no error.
  fix 0 "$(menu 1)P.DAT{ENTER}$(menu 4)$(menu 8)$(menu 10)"
  report | grep -qF "???" && fail "$kind: the second run still finds faults: $(report | grep -F '???' | head -3)"
  expect_in_report "    Уничтожаются свободные звенья ... свободные звенья отсутствуют"
done <<'CASES'
pad - once ???_Некорректный_размер_области_0_..._размер_области_скорректирован
truncate - once ???_Некорректный_размер_области_0_..._размер_области_скорректирован
dir 5 once ???_Плохая_структура_информационного_блока_1
index - once Восстанавливается_1-й_плохой_индекс_множества_...
index2 - once Восстанавливается_порядок_уже_восстановленного_множества_...
catroot - twice Каталог_множеств_области_0_построен_заново_по_найденным_дескрипторам:_3
orphans - once Уничтожено_25_звеньев
cycle - once ???_Испорчено_текстовое_(или_рисунковое)_значение_поля_:
CASES

# The whole report of one repair: orphan records swept.
rm -f P.DAT P.DAT.BAK
"$areatool" make P.DAT 3
"$areatool" damage P.DAT orphans
fix 0 "$(menu 1)P.DAT{ENTER}$(menu 4)$(menu 8)$(menu 10)"
{
  cat <<'REPORT'

 Протокол работы программы "Трувель"
 ----------------------------------------------
*** Открытие области
    Область "P.DAT" открыта. Ее код = 0
    Проверяются каталоги области ... все нормально
    Проверяется соответствие каталогов имен и множеств ... все нормально
*** Структурная проверка и коррекция базы
    Перед первой записью сохранена копия области 0: P.DAT.BAK
    Размечаются элементарные звенья как свободные ... все нормально
REPORT
  report_sets
  cat <<'REPORT'
    Размечаются доступные звенья ... завершили разметку, все нормально
    Уничтожаются свободные звенья ...
    Уничтожено 25 звеньев
REPORT
} >want.txt
diff <(report; echo) want.txt || fail "report of a repair"

finish vorfix_repair
