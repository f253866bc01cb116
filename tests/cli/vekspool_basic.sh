#!/usr/bin/env bash
# vekspool as a user runs it: a spool file copied to the printer port (a file, a FIFO), the
# port chosen, the printer prompt answered from a key script, Esc and Ctrl-Break while
# sending, refused files and arguments, exit codes, and what is left behind.
# Usage: bash vekspool_basic.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
reader=
cleanup='[ -n "$reader" ] && kill "$reader" 2>/dev/null'
spool=$build/bin/vekspool
# A virtual clock: the waits for a printer that is not ready pass at once.
export VOR_CLOCK="2026-03-01 09:00:00"
# A spool file: dialog mode (two bytes as octal escapes), then the printer bytes of file $2.
make_spool() {  # name dialog-escapes body-file [chunk-escapes]
  { printf "$2"; printf "${4:-\\000\\000\\000\\000}"; cat "$3"; } >"$1"
}
head -c 20000 /dev/urandom >body.bin

# Every byte after the header reaches lpt1.out (the default LPT1), the spool file goes.
make_spool VEK3PRN.RU~ '\000\000' body.bin
expect_code 0 "$spool" L VEK3PRN.RU~
cmp -s lpt1.out body.bin || fail "lpt1.out differs from the printer bytes"
[ -e VEK3PRN.RU~ ] && fail "spool file left after printing"

# The port is appended to; another file is sent but the fixed name is what goes.
printf 'tail' >tail.bin
make_spool other.fil '\000\000' tail.bin
make_spool VEK3PRN.RU~ '\000\000' tail.bin
expect_code 0 "$spool" L other.fil
[ "$(tail -c 4 lpt1.out)" = "tail" ] || fail "second page not appended"
[ "$(stat -c %s lpt1.out)" = 20004 ] || fail "lpt1.out size $(stat -c %s lpt1.out)"
[ -e other.fil ] || fail "other.fil deleted"
[ -e VEK3PRN.RU~ ] && fail "VEK3PRN.RU~ not deleted"
rm -f lpt1.out other.fil

# A spool file named in Russian on the command line.
make_spool 'ПЕЧАТЬ.СПЛ' '\000\000' tail.bin
expect_code 0 "$spool" L 'печать.спл'
[ "$(tail -c 4 lpt1.out)" = "tail" ] || fail "Russian-named spool file not sent"
rm -f lpt1.out ПЕЧАТЬ.СПЛ

# No LPT1 port: LPT2, here a FIFO read by another process that holds it open.
mkfifo printer.fifo
make_spool VEK3PRN.RU~ '\000\000' body.bin
head -c 20000 0<>printer.fifo >got.bin &
reader=$!
VOR_LPT1= VOR_LPT2=printer.fifo expect_code 0 "$spool" L VEK3PRN.RU~
wait "$reader"
cmp -s got.bin body.bin || fail "FIFO reader got $(stat -c %s got.bin) bytes, not the page"

# Printer not ready (no port at all): silent mode ends with 10 and keeps the spool file.
make_spool VEK3PRN.RU~ '\000\000' tail.bin
VOR_LPT1= VOR_LPT2= expect_code 10 "$spool" L VEK3PRN.RU~
[ -e VEK3PRN.RU~ ] || fail "silent not-ready run deleted the spool file"
[ -s out.txt ] && fail "silent mode wrote: $(cat out.txt)"

# With messages on, the prompt asks; Esc gives up with 10 and deletes the spool file.
make_spool VEK3PRN.RU~ '\002\000' tail.bin
printf 'x{ESC}' >esc.keys
VOR_KEYS=esc.keys VOR_LPT1= VOR_LPT2= expect_code 10 "$spool" L VEK3PRN.RU~
grep -q "Error printer: ESC cancel  ENTER retry =>" out.txt || fail "no printer prompt: $(cat out.txt)"
[ -e VEK3PRN.RU~ ] && fail "Esc at the prompt kept the spool file"

# The Russian prompt, Enter retries: still no printer, so the script runs out (100).
make_spool VEK3PRN.RU~ '\001\000' tail.bin
printf '{ENTER}' >enter.keys
VOR_KEYS=enter.keys VOR_LPT1= VOR_LPT2= expect_code 100 "$spool" L VEK3PRN.RU~
[ "$(grep -c "Ошибка принтера: ESC прервать  ENTER продолжить =>" out.txt)" = 2 ] ||
  fail "Russian prompt not shown twice: $(cat out.txt)"
[ -e VEK3PRN.RU~ ] || fail "spool file lost when the script ran out"

# Esc while sending stops after the bytes already sent, with 0; the spool file goes.
make_spool VEK3PRN.RU~ '\000\000' body.bin
VOR_KEYS=esc.keys expect_code 0 "$spool" L VEK3PRN.RU~
size=$(stat -c %s lpt1.out)
[ "$size" -gt 0 ] && [ "$size" -lt 20000 ] || fail "Esc while sending: $size bytes sent"
[ -e VEK3PRN.RU~ ] && fail "Esc while sending kept the spool file"
rm -f lpt1.out

# Ctrl-Break while sending: the spool file goes, exit code 130.
make_spool VEK3PRN.RU~ '\000\000' body.bin
printf '{#BREAK}' >break.keys
VOR_KEYS=break.keys expect_code 130 "$spool" L VEK3PRN.RU~
[ -e VEK3PRN.RU~ ] && fail "Ctrl-Break kept the spool file"
[ "$(stat -c %s lpt1.out)" -lt 20000 ] || fail "Ctrl-Break did not stop the page"
rm -f lpt1.out

# A chunk area is refused with 10 and the file kept, nothing sent.
make_spool VEK3PRN.RU~ '\000\000' tail.bin '\020\000\000\000'
expect_code 10 "$spool" L VEK3PRN.RU~
[ -e VEK3PRN.RU~ ] || fail "chunk-area file deleted"
[ -e lpt1.out ] && fail "chunk-area file sent"

# Bad arguments: reported, exit code 3, nothing touched.
expect_code 3 "$spool"
printf '\n\n  Exit!' | cmp -s - out.txt || fail "no-argument report: $(od -c out.txt)"
expect_code 3 "$spool" X VEK3PRN.RU~
printf '\nX\n  Exit!' | cmp -s - out.txt || fail "bad-argument report: $(od -c out.txt)"
expect_code 3 "$spool" L
[ -e VEK3PRN.RU~ ] || fail "bad argument deleted the spool file"

# A spool file that is missing or too short: 13.
expect_code 13 "$spool" L NOSUCH.FIL
printf '\000\000' >short.fil
expect_code 13 "$spool" L short.fil
[ -e short.fil ] || fail "short file deleted"
[ -e lpt1.out ] && fail "something was sent"

finish vekspool
