#!/usr/bin/env bash
# vek as a user runs it: usage, a small picture into prg.run, text with our own stroke fonts
# from drive Z:, messages answered from a key script, exit codes, nothing left behind.
# Usage: bash vek_basic.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
vek=$build/bin/vek

# Usage text, English by default, Russian with -D1.
expect_code 16 "$vek"
grep -q "G-CODE PRINT SERVER" out.txt || fail "usage text missing"
grep -q -- "-? or -H      -this help" out.txt || fail "usage last line missing"
expect_code 16 "$vek" -D1 -H
grep -q "ПРОГРАММА ПЕЧАТИ G-КОДА" out.txt || fail "Russian usage text missing"
rm -f prg.run

# A line on an Epson 9-pin page: the header and one L record, byte for byte.
printf 'M0,0,L1000,2000,\r\n' >pic.g
expect_code 0 "$vek" pic.g
want="56 52 44 4e 24 4f 4b 54 41 00 00 00 00 00 00 00 ff ff 00 00 00 00 00 00 00 00 63 01 aa 01 05 00 00 00 00 00 03 00 23 00 55 00 ff ff"
[ "$(hex prg.run)" = "$want" ] || fail "prg.run bytes: $(hex prg.run)"

# Text in our own stroke font, found on drive Z: along the default search path.
printf 'T5000,5000,0,0,5,Hello,T5000,6000,0,1,6,Привет,\r\n' | iconv -f UTF-8 -t CP866 >text.g
expect_code 0 "$vek" -P2 text.g
[ "$(od -An -j30 -N2 -tx1 prg.run | tr -d ' ')" = "1400" ] || fail "no T record first"
size=$(stat -c %s prg.run)
[ "$size" -gt 200 ] || fail "text record too small ($size bytes)"

# The slanted and bold variants are there too.
printf 'U1,T100,100,0,1,3,abc,U2,T100,200,0,1,3,abc,U3,T100,300,1,1,3,abc,\r\n' >fonts.g
expect_code 0 "$vek" fonts.g

# Without a font, T is a font error; with VOR_PATH elsewhere the fonts are not found.
VOR_PATH='C:\NONE' expect_code 11 "$vek" text.g

# Failures and their exit codes.
expect_code 14 "$vek" -X pic.g
expect_code 14 "$vek" "$tmp/pic.g"          # a name starting with '/' is an option
expect_code 12 "$vek" -S100 pic.g
expect_code 12 "$vek" -P1
expect_code 13 "$vek" nothere.g
printf 'L1,1,l2,2,\r\n' >bad.g
expect_code 2 "$vek" bad.g

# A failed pass leaves the display list of the last good one as it was, and says why on stderr.
expect_code 0 "$vek" pic.g
cp prg.run good.run
expect_code 13 "$vek" nosuch.g
cmp -s prg.run good.run || fail "a missing picture changed prg.run"
[ "$(cat err.txt)" = "vek: cannot open nosuch.g: file not found" ] || fail "stderr: $(cat err.txt)"
expect_code 14 "$vek" -W pic.g
cmp -s prg.run good.run || fail "an unknown option changed prg.run"
grep -q "^vek: unknown option -W$" err.txt || fail "stderr: $(cat err.txt)"
expect_code 2 "$vek" bad.g
cmp -s prg.run good.run || fail "a bad command changed prg.run"
mkdir ro && cd ro && mkdir prg.run && { "$vek" ../pic.g >/dev/null 2>../err.txt </dev/null; code=$?; cd ..; }
[ "$code" = 13 ] || fail "prg.run a directory: exit $code"
[ "$(cat err.txt)" = "vek: cannot create prg.run: access denied" ] || fail "stderr: $(cat err.txt)"
rm -rf ro good.run

# With dialog mode 2 the message is shown and answered from the key script.
printf '{ENTER}' >keys.txt
VOR_KEYS=keys.txt "$vek" -D2 bad.g >out.txt 2>&1 </dev/null
code=$?
[ "$code" = 2 ] || fail "message with a key script: exit $code"
grep -q "Unknown command in line 1 > l2" out.txt || fail "message text: $(cat out.txt)"
# Nobody to answer: the run ends as at the end of input instead of waiting.
timeout 20 "$vek" -D2 bad.g </dev/null >/dev/null 2>&1
code=$?
[ "$code" = 100 ] || fail "message with closed stdin: exit $code"

# Esc during the translation keeps what was written; Ctrl-Break removes the display list.
for i in $(seq 1 400); do printf 'L%d,%d,' "$i" "$i"; done >long.g
printf '\r\n' >>long.g
printf '{ESC}' >keys.txt
VOR_KEYS=keys.txt "$vek" long.g >/dev/null 2>&1 </dev/null
code=$?
[ "$code" = 0 ] || fail "Esc: exit $code"
size=$(stat -c %s prg.run 2>/dev/null || echo 0)
{ [ "$size" -gt 30 ] && [ "$size" -lt $((30 + 400 * 8)) ]; } || fail "Esc: prg.run of $size bytes"
printf '{#BREAK}' >keys.txt
VOR_KEYS=keys.txt "$vek" long.g >/dev/null 2>&1 </dev/null
code=$?
[ "$code" = 130 ] || fail "Ctrl-Break: exit $code"
[ -e prg.run ] && fail "Ctrl-Break left prg.run"

# An empty picture prints nothing and leaves nothing.
rm -f prg.run
: >empty.g
expect_code 0 "$vek" empty.g
[ -e prg.run ] && fail "prg.run left for an empty picture"

# No temporary stack files stay behind.
left=$(ls | grep -v -E '^(pic|bad|text|empty|fonts|long)\.g$|^(keys|out|err)\.txt$|^prg\.run$')
[ -z "$left" ] || fail "files left behind: $left"

finish vek_basic
