#!/usr/bin/env bash
# The crash campaign: areatool writes and flushes records into an area and is killed with
# SIGKILL at a random moment; after each kill vorfix checks and repairs the area under a key
# script (physical check, correction run), and every record flushed before any kill must still
# be there, whole, in the main set and its ordering. VORFIX_CRASH_KILLS sets the number of
# kills (200 for the full campaign; the suite runs 20 to keep its time small), VORFIX_CRASH_SEED
# the random sequence; VORFIX_CRASH_KEEP names a folder that receives the files of a failure.
# Usage: bash vorfix_crash.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"
source "$2/tests/cli/lib/vorfix_common.sh"

kills=${VORFIX_CRASH_KILLS:-20}
RANDOM=${VORFIX_CRASH_SEED:-1954}
"$areatool" make P.DAT 0 || fail "make"
: >flushed.txt
repaired=0 swept=0 areas=1
keys="$(menu 1)P.DAT{ENTER}$(menu 5)0{ENTER}$(menu 4)$(menu 8)$(menu 10)"
# The line a record number's record gives in a listing.
want_line() { awk '{ n = $1; s = n " "; if (n % 7) s = s "Имя" n; if (n % 5 == 0) s = s " [line one of " n "|line two of " n "]"; print s }'; }

for ((k = 1; k <= kills; k++)); do
  cp P.DAT before.dat
  "$areatool" append P.DAT 100000 3 32 >append.txt 2>/dev/null &
  writer=$!
  sleep "0.0$((RANDOM % 50))"
  kill -KILL $writer 2>/dev/null
  wait $writer 2>/dev/null
  sed -n 's/^flushed //p' append.txt >>flushed.txt
  cp P.DAT killed.dat
  fix 0 "$keys"
  report | grep -qF "ОШИБКА" && fail "kill $k: the correction run failed: $(report | grep -F '???' | head -3)"
  report | grep -qF "сборка мусора не выполняется" && fail "kill $k: no sweep"
  report | grep -qF "Восстанавлива" && repaired=$((repaired + 1))
  report | grep -qF "Уничтожено" && swept=$((swept + 1))
  "$areatool" list P.DAT >list.txt 2>list.err || { fail "kill $k: the area cannot be walked: $(cat list.err)"; break; }
  main=$(awk '/^ЛЮДИ /{f=1; next} /^ПО_ИМЕНИ /{f=0} f' list.txt)
  order=$(awk '/^ПО_ИМЕНИ /{f=1; next} /^ВЫБОРКА /{f=0} f' list.txt)
  [ -z "$(sort <<<"$main" | uniq -d)" ] || fail "kill $k: a record twice in the main set"
  # Every record flushed in some run (the ranges the writer reported), whole, in the
  # main set and in its ordering. A record of the batch the kill cut short may have reached one
  # of them and not the other: nothing promised it would survive.
  last=$(tail -1 flushed.txt 2>/dev/null | cut -d' ' -f2)
  awk '{ for (n = $1; n <= $2; n++) print n }' flushed.txt | want_line >want.txt
  for set in main order; do
    missing=$(awk 'FNR == NR { have[$0] = 1; next } !($0 in have)' <(printf '%s\n' "${!set}") want.txt | head -3)
    [ -z "$missing" ] || fail "kill $k: flushed records lost or changed in the $set set: $missing"
  done
  [ "$fails" = 0 ] || break
  # НОМЕР is 16 bits: long before the numbers run out (a long campaign on a fast machine
  # reaches them) the campaign goes on in a new area.
  if [ "$(tail -1 <<<"$main" | cut -d' ' -f1)" -ge 16000 ] 2>/dev/null; then
    "$areatool" make P.DAT 0 || fail "make"
    : >flushed.txt
    areas=$((areas + 1))
  fi
done
if [ "$fails" != 0 ] && [ -n "${VORFIX_CRASH_KEEP:-}" ]; then
  mkdir -p "$VORFIX_CRASH_KEEP" && cp before.dat killed.dat P.DAT rep_clr.mes list.txt append.txt "$VORFIX_CRASH_KEEP/"
fi
echo "vorfix_crash: $kills kills in $areas area(s), last record flushed ${last:-none}; after the kills" \
  "$repaired runs rebuilt an index, $swept swept links"
finish vorfix_crash
