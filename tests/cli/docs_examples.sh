#!/usr/bin/env bash
# The examples of docs/KEYS.md and docs/PRINTING.md, run as a user copies them: vorrun on the
# sample from a key script with text, attribute and PNG dumps; the sample picture through vek,
# vekband, spool2png and vekspool on each printer.
# Usage: bash docs_examples.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
unset VOR_DUMP VOR_DUMP_ATTR VOR_DUMP_PNG VOR_ADAPTER VOR_CLOCK
B=$build/bin

# docs/KEYS.md, in a copy of build/samples.
mkdir keys && cp "$build/samples/DEMO.VRL" keys/ && cd keys
printf '{SHIFT-ENTER}{#SNAP}{ENTER}{F1}{#SNAP}' >keys.txt
VOR_CLOCK="2024-12-02 09:00:00" VOR_KEYS=keys.txt VOR_DUMP=screen.txt VOR_DUMP_ATTR=1 \
  VOR_DUMP_PNG=screen%d.png "$B/vorrun" DEMO </dev/null >out.txt 2>err.txt
code=$?
[ "$code" = 100 ] || fail "key script example: exit $code, want 100 ($(cat err.txt))"
[ "$(grep '^=== dump' screen.txt | tr '\n' ' ')" = "=== dump 1: snap === === dump 2: snap === === dump 3: end === " ] ||
  fail "dumps: $(grep '^=== dump' screen.txt)"
# Each dump: its line, 25 rows, the cursor, 25 lines of attributes.
[ "$(wc -l <screen.txt)" = $((3 * (1 + 25 + 1 + 25))) ] || fail "screen.txt has $(wc -l <screen.txt) lines"
[ "$(grep -c -E '^[0-9A-F]{160}$' screen.txt)" = 75 ] || fail "attribute lines missing"
grep -q "Демо.Справка" screen.txt || fail "F1 did not enter the help text"
grep -q " 2 дек  9:0[0-9]" screen.txt || fail "the virtual clock is not on the status line"
for n in 1 2 3; do [ -s screen$n.png ] || fail "screen$n.png missing"; done
cd "$tmp"

# docs/PRINTING.md, with the picture the build copied beside the demo.
cmp -s "$build/samples/chart.g" "$2/samples/chart.g" || fail "build/samples/chart.g is not the sample"
mkdir print && cp "$2/samples/chart.g" print/ && cd print
"$B/vek" -P2 chart.g && "$B/vekband" L prg.run && "$B/spool2png" VEK3PRN.RU~ chart.png &&
  cp VEK3PRN.RU~ sent.spl && "$B/vekspool" L VEK3PRN.RU~ </dev/null >out.txt 2>err.txt ||
  fail "the printing example failed ($(cat err.txt))"
[ -e prg.run ] && fail "prg.run left after printing"
[ -e VEK3PRN.RU~ ] && fail "the spool file left after printing"
tail -c +7 sent.spl | cmp -s - lpt1.out || fail "lpt1.out is not the spool file's printer bytes"
# The chart on every printer, portrait and landscape: the page has ink, nothing is said on stderr.
if command -v pngtopnm >/dev/null; then
  for p in 0 1 2; do
    for o in P L; do
      "$B/vek" -P$p -O$o chart.g 2>err.txt && "$B/vekband" L prg.run 2>>err.txt &&
        "$B/spool2png" VEK3PRN.RU~ page.png || fail "P$p O$o: a pass failed ($(cat err.txt))"
      [ -s err.txt ] && fail "P$p O$o: stderr $(cat err.txt)"
      ink=$(pngtopnm page.png | pnmtoplainpnm | tail -n +3 | tr -cd 1 | wc -c)
      [ "$ink" -gt 5000 ] || fail "P$p O$o: the chart printed $ink dots"
    done
  done
fi
cd "$tmp"

finish docs_examples
