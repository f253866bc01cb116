#!/usr/bin/env bash
# keyprobe under key scripts, as the test contract runs every program: keys typed, dumps
# written, and the exit codes of a used-up script (100) and an unknown key name (101).
set -u
build=$1
probe="$build/tests/tools/keyprobe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "--- expected"; printf '%s\n' "$2"; echo "--- got"; printf '%s\n' "$3"
    fails=$((fails + 1))
  fi
}
blank=$(printf '%*s' 80 '')
rows() {  # the first row's text, then the 24 blank rows
  printf '%s%s\n' "$1" "$(printf '%*s' "$2" '')"
  for _ in $(seq 24); do printf '%s\n' "$blank"; done
}
export VOR_CLOCK="2024-05-01 10:00:00"
unset VOR_DUMP_ATTR VOR_DUMP_PNG VOR_CHARSET

# Keys of every kind, a snapshot, and the end of the script.
printf 'ab{ENTER}{ЗАГ-ВВОД}\n{#ALT-X}{#SNAP}' > "$work/k1"
out=$(cd "$work" && VOR_KEYS=k1 VOR_DUMP=d1 "$probe" 2>"$work/err1"); code=$?
check "script keys" "$(printf '0061 00\n0062 00\n1C0D 00\n1C0D 02\n2D00 08')" "$out"
check "script end code" 100 "$code"
check "script end stderr" "" "$(cat "$work/err1")"
expect=$( { echo "=== dump 1: snap ==="; rows "ab♪♪" 76; echo "cursor 0 5";
            echo "=== dump 2: end ==="; rows "ab♪♪" 76; echo "cursor 0 5"; } )
check "script dumps" "$expect" "$(cat "$work/d1")"

# ESC ends the probe itself: an "exit" dump with attributes, code 0.
printf 'Ж{ESC}' > "$work/k2"
out=$(cd "$work" && VOR_KEYS=k2 VOR_DUMP=d2 VOR_DUMP_ATTR=1 "$probe"); code=$?
check "esc keys" "$(printf '0086 00\n011B 00')" "$out"
check "esc code" 0 "$code"
attrs=$(for _ in $(seq 25); do printf '07%.0s' $(seq 80); echo; done)
expect=$( { echo "=== dump 1: exit ==="; rows "Ж←" 78; echo "cursor 0 2"; echo "$attrs"; } )
check "esc dump" "$expect" "$(cat "$work/d2")"

# An unknown name ends the run before any key, with code 101 and the name on stderr.
printf 'a{NOPE}' > "$work/k3"
out=$(cd "$work" && VOR_KEYS=k3 "$probe" 2>"$work/err3"); code=$?
check "unknown code" 101 "$code"
check "unknown stdout" "" "$out"
grep -q '{NOPE}' "$work/err3" || { echo "FAIL unknown stderr: $(cat "$work/err3")"; fails=$((fails + 1)); }
out=$(cd "$work" && VOR_KEYS=missing-file "$probe" 2>/dev/null); code=$?
check "missing script code" 101 "$code"

# A program that tests for keys: each key after 100 tests, a break between, and the end after
# 1,000 tests past the script's end.
printf 'a{#BREAK}b' > "$work/k4"
out=$(cd "$work" && VOR_KEYS=k4 "$probe" -p); code=$?
check "polling keys" "$(printf '0061 00 after 101 tests\nbreak\n0062 00 after 101 tests')" "$out"
check "polling end code" 100 "$code"

# Without a script: bytes from stdin, and a closed stdin ends as a script does.
out=$(printf 'hi' | VOR_DUMP="$work/d5" "$probe"); code=$?
check "stdin keys" "$(printf '0068 00\n0069 00')" "$out"
check "stdin end code" 100 "$code"
check "stdin end dump" "=== dump 1: end ===" "$(head -1 "$work/d5")"
out=$("$probe" < /dev/null); code=$?
check "closed stdin code" 100 "$code"

# A standard output that cannot be written is reported once, and the run still ends as it
# would.
if [ -w /dev/full ]; then
  (cd "$work" && VOR_KEYS=k1 "$probe" > /dev/full 2>"$work/err7"); code=$?
  check "full stdout code" 100 "$code"
  check "full stdout report" 1 "$(grep -c 'write error on standard output' "$work/err7")"
fi

# A stop signal leaves through the exit routine with code 1 and an "exit" dump. The probe
# prints (and flushes) its first key before the signal is sent, so its handlers are in place.
mkfifo "$work/fifo"
VOR_DUMP="$work/d6" "$probe" < "$work/fifo" > "$work/out6" &
pid=$!
exec 3> "$work/fifo"
printf 'a' >&3
for _ in $(seq 300); do [ -s "$work/out6" ] && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid"; code=$?
exec 3>&-
check "sigterm code" 1 "$code"
check "sigterm key" "0061 00" "$(cat "$work/out6")"
check "sigterm dump" "=== dump 1: exit ===" "$(head -1 "$work/d6")"

[ "$fails" -eq 0 ] && echo "all keyprobe checks passed"
exit "$fails"
