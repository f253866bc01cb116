#!/usr/bin/env bash
# spool2png as a person uses it: small spool files of each printer decoded into the page they
# print; bitmaps that netpbm's pbmtoepson and pbmtolj encode come back dot for dot; damaged
# files and bad arguments give their exit codes; the usage says what the tool is. With vek
# and vekband built, a picture goes through all three passes and is looked at.
# Usage: bash spool2png_basic.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
s2p=$build/bin/spool2png
have_netpbm=1
command -v pngtopnm >/dev/null && command -v pnmtoplainpnm >/dev/null || have_netpbm=0
# The decoded page as plain PBM rows, one line each.
page() { pngtopnm "$1" | pnmtoplainpnm | tail -n +3 | tr -d ' '; }
dims() { pngtopnm "$1" | pnmtoplainpnm | sed -n 2p; }
hdr='\000\000\000\000\000\000'

if [ "$have_netpbm" = 1 ]; then
  # Epson 9-pin: one blank band fed, a band of a diagonal over 4 columns, the page end.
  { printf "$hdr"'\033\063\030\012\033\113\004\000\200\100\040\021\015\012'
    printf '\033\113\320\007'; head -c 2000 /dev/zero; printf '\015\012\033\063\033'; } >eps9.spl
  "$s2p" eps9.spl eps9.png || fail "eps9 decode failed"
  want=$(printf '0000\n%.0s' 1 2 3 4 5 6 7 8; printf '1000\n0100\n0010\n0001\n0000\n0000\n0000\n0001\n';
         printf '0000\n%.0s' 1 2 3 4 5 6 7 8)
  [ "$(page eps9.png)" = "$want" ] || fail "eps9 page: $(page eps9.png | tr '\n' ' ')"

  # Epson 24-pin: the band fills the top 8 of the 24 dots; a line feed is one band.
  { printf "$hdr"'\033\063\010\033\052\041\002\000\377\000\000\001\000\000\015\012'
    printf '\033\052\041\320\007'; head -c 6000 /dev/zero; printf '\015\012\033\063\033'; } >eps24.spl
  "$s2p" eps24.spl eps24.png || fail "eps24 decode failed"
  [ "$(dims eps24.png)" = "2 16" ] || fail "eps24 size $(dims eps24.png)"
  [ "$(page eps24.png | head -8 | tr '\n' ' ')" = "10 10 10 10 10 10 10 11 " ] ||
    fail "eps24 band: $(page eps24.png | tr '\n' ' ')"

  # LaserJet: eight raster rows of a filled rectangle, then CR LF (a sixth of an inch at the
  # 75 dpi the printer starts with: 12 more rows).
  { printf "$hdr"; for r in 1 2 3 4 5 6 7 8; do printf '\033*rB\033*r0A\033*b2W\074\000'; done
    printf '\033*rB\015\012'; } >lj.spl
  "$s2p" lj.spl lj.png || fail "lj decode failed"
  [ "$(dims lj.png)" = "16 20" ] || fail "lj size $(dims lj.png)"
  [ "$(page lj.png | head -8 | sort -u)" = "0011110000000000" ] || fail "lj rows: $(page lj.png | head -8)"
  [ "$(page lj.png | tail -12 | sort -u)" = "0000000000000000" ] || fail "lj feed rows not blank"

  # Bitmaps encoded by netpbm come back dot for dot.
  head -c 96 /dev/urandom | { printf 'P4\n32 24\n'; cat; } >pic.pbm
  { printf "$hdr"; pbmtoepson pic.pbm; } >np_eps.spl
  "$s2p" -P0 np_eps.spl np_eps.png || fail "pbmtoepson stream not decoded"
  pngtopnm np_eps.png | cmp -s - pic.pbm || fail "pbmtoepson page differs"
  { printf "$hdr"; pbmtolj pic.pbm; } >np_lj.spl
  "$s2p" np_lj.spl np_lj.png || fail "pbmtolj stream not decoded"
  pngtopnm np_lj.png | cmp -s - pic.pbm || fail "pbmtolj page differs"
else
  echo "netpbm missing: decoded pages not compared"
fi

# Damaged files and bad arguments.
expect_code 1 "$s2p"
grep -q "not one of its eight programs" err.txt || fail "usage does not say what the tool is"
expect_code 1 "$s2p" -X a b
expect_code 2 "$s2p" nosuch.spl out.png
printf '\000\000\000' >short.spl
expect_code 2 "$s2p" short.spl out.png
printf '\000\000\001\000\000\000\033\063\030' >chunk.spl
expect_code 2 "$s2p" chunk.spl out.png
printf '\000\000\000\000\000\000\033\113\377\377\001' >cut.spl
expect_code 2 "$s2p" cut.spl out.png
grep -q "offset 6: graphics cut short" err.txt || fail "cut graphics: $(cat err.txt)"
printf '\000\000\000\000\000\000\033\063\030hello' >text.spl
expect_code 2 "$s2p" text.spl out.png
printf '\000\000\000\000\000\000\012\012' >feeds.spl
expect_code 2 "$s2p" feeds.spl out.png
grep -q -- "-P#" err.txt || fail "unknown printer not explained: $(cat err.txt)"
expect_code 0 "$s2p" -P2 feeds.spl out.png
expect_code 3 "$s2p" -P2 feeds.spl nosuchdir/out.png
# A stream of line feeds only cannot make a page without bound.
{ printf "$hdr"'\033\063\377'; head -c 3000000 /dev/zero | tr '\0' '\n'; } >long.spl
expect_code 2 "$s2p" long.spl out.png
grep -q "page too long" err.txt || fail "long page: $(cat err.txt)"

# The three passes (the PNG read back with netpbm): a rectangle on a LaserJet page goes to the
# spool file, is looked at, then sent to the printer file byte for byte.
if [ -x "$build/bin/vek" ] && [ -x "$build/bin/vekband" ] && [ "$have_netpbm" = 1 ]; then
  printf 'M1000,1000,R5000,3000,1,\r\n' >pic.g
  "$build/bin/vek" -P2 -D0 pic.g </dev/null >/dev/null 2>&1 || fail "vek failed"
  "$build/bin/vekband" L prg.run </dev/null >/dev/null 2>&1 || fail "vekband failed"
  if [ -e VEK3PRN.RU~ ]; then
    "$s2p" VEK3PRN.RU~ three.png || fail "vekband's spool file not decoded"
    ink=$(page three.png | tr -cd 1 | wc -c)
    [ "$ink" -gt 100 ] || fail "the rectangle printed $ink dots"
    cp VEK3PRN.RU~ sent.spl
    VOR_CLOCK="2026-03-01 09:00:00" "$build/bin/vekspool" L VEK3PRN.RU~ </dev/null || fail "vekspool failed"
    tail -c +7 sent.spl | cmp -s - lpt1.out || fail "printer bytes differ from the spool file"
  else
    fail "vekband wrote no spool file"
  fi
fi

finish spool2png
