#!/usr/bin/env bash
# vekband as a user runs it after vek: the spool file for each printer, prg.run deleted at the
# end, large pages, exit codes, a message answered from a key script, Esc and Ctrl-Break
# between bands.
# Usage: bash vekband_basic.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
vek=$build/bin/vek
vekband=$build/bin/vekband
spool=VEK3PRN.RU~

# Not started as "vekband L file", or no such file.
expect_code 3 "$vekband"
expect_code 3 "$vekband" prg.run
expect_code 3 "$vekband" X prg.run
expect_code 13 "$vekband" L prg.run
[ -e "$spool" ] && fail "spool file made without a display list"

# A small picture on each printer: the spool header, the page begin, the page end; prg.run goes.
printf 'M1000,1000,L9000,9000,R2000,2000,5000,5000,1,A5000,5000,2000,2000,0,360,\r\n' >pic.g
for p in 0 1 2; do
  expect_code 0 "$vek" -P$p pic.g
  expect_code 0 "$vekband" L prg.run
  [ -e prg.run ] && fail "P$p: prg.run left"
  [ -s "$spool" ] || { fail "P$p: no spool file"; continue; }
  size=$(stat -c %s "$spool")
  case $p in
    0) [ "$(hex -N9 "$spool")" = "00 00 00 00 00 00 1b 33 18" ] || fail "P0 begin: $(hex -N9 "$spool")"
       [ "$(hex -j$((size - 3)) "$spool")" = "1b 33 1b" ] || fail "P0 end" ;;
    1) [ "$(hex -N9 "$spool")" = "00 00 00 00 00 00 1b 33 08" ] || fail "P1 begin: $(hex -N9 "$spool")"
       [ "$(hex -j$((size - 3)) "$spool")" = "1b 33 1b" ] || fail "P1 end" ;;
    2) [ "$(hex -N6 "$spool")" = "00 00 00 00 00 00" ] || fail "P2 header"
       [ "$(hex -j$((size - 2)) "$spool")" = "0d 0a" ] || fail "P2 end" ;;
  esac
  # Ink reached the spool file: some printer byte is not zero beyond the escapes.
  [ "$(od -An -v -tx1 -j9 "$spool" | tr -s ' \n' '\n' | grep -v -c -E '^(00|0a|0d|1b|4b|33|18|08|2a|21|72|42|30|41|62|35|57|)$')" -gt 0 ] ||
    fail "P$p: no ink in the spool file"
done

# The dialog mode of vek's -D travels in the spool header.
expect_code 0 "$vek" -D2 pic.g
expect_code 0 "$vekband" L prg.run
[ "$(hex -N2 "$spool")" = "02 00" ] || fail "dialog mode in the spool header: $(hex -N2 "$spool")"

# The largest picture the options allow, far from the corner, is drawn whole.
printf 'M9000,9000,L9990,9990,\r\n' >far.g
expect_code 0 "$vek" -P1 -S999:999 -G999:999 far.g
expect_code 0 "$vekband" L prg.run
[ "$(stat -c %s "$spool")" -gt 100000 ] || fail "large page: spool of $(stat -c %s "$spool") bytes"

# An opcode outside the table: code 2, prg.run kept; with -D2 the message waits for a key.
expect_code 0 "$vek" -D2 pic.g
printf '\x17\x00' >>prg.run
printf '{ENTER}' >keys.txt
VOR_KEYS=keys.txt "$vekband" L prg.run >out.txt 2>&1 </dev/null
code=$?
[ "$code" = 2 ] || fail "bad opcode: exit $code"
grep -q "Unknown command in line" out.txt || fail "bad opcode message: $(cat out.txt)"
[ -e prg.run ] || fail "bad opcode: prg.run removed"
expect_code 0 "$vek" pic.g
printf '\xff\xff' >>prg.run
expect_code 2 "$vekband" L prg.run

# A display list cut inside a record is refused before any band, kept, and named on stderr.
expect_code 0 "$vek" pic.g
size=$(stat -c %s prg.run)
head -c $((size - 3)) prg.run >cut.run && mv cut.run prg.run
cp prg.run cut.copy
expect_code 2 "$vekband" L prg.run
cmp -s prg.run cut.copy || fail "cut list: prg.run changed or removed"
grep -q "^vekband: prg.run, byte [0-9]*: the record is cut short by the end of the file$" err.txt ||
  fail "cut list: stderr $(cat err.txt)"
rm -f cut.copy

# Esc between bands ends the page at once; Ctrl-Break removes both files. A coloured
# background makes every band of a tall page print.
expect_code 0 "$vek" -B0 -S999:999 pic.g
cp prg.run tall.run
printf '{ESC}' >keys.txt
VOR_KEYS=keys.txt "$vekband" L prg.run >/dev/null 2>&1 </dev/null
code=$?
[ "$code" = 0 ] || fail "Esc: exit $code"
[ -e prg.run ] && fail "Esc: prg.run left"
size=$(stat -c %s "$spool")
[ "$(hex -j$((size - 3)) "$spool")" = "1b 33 1b" ] || fail "Esc: no page end"
cp tall.run prg.run
expect_code 0 "$vekband" L prg.run
full=$(stat -c %s "$spool")
[ "$full" -gt $((size * 2)) ] || fail "Esc did not stop the walk ($size of $full bytes)"
cp tall.run prg.run
printf '{#BREAK}' >keys.txt
VOR_KEYS=keys.txt "$vekband" L prg.run >/dev/null 2>&1 </dev/null
code=$?
[ "$code" = 130 ] || fail "Ctrl-Break: exit $code"
[ -e prg.run ] && fail "Ctrl-Break left prg.run"
[ -e "$spool" ] && fail "Ctrl-Break left the spool file"

finish vekband_basic
