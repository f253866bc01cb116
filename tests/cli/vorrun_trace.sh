#!/usr/bin/env bash
# The full trace as a user meets it on the message lines: a stored formula holding an opcode
# that no operation has (3, 6, 7) is traced up to it and then reported as error 619, with the
# run going on.
# Usage: bash vorrun_trace.sh BUILD_DIR SOURCE_DIR
set -u
source "$2/tests/cli/lib/cli_common.sh"
source "$2/tests/cli/lib/vorrun_common.sh"

cat >f.vrs <<'VRS'
frame formula Ф
  formula Sin(7)
end
VRS
expect_code 0 "$build/bin/vrlmake" f.vrs F.VRL
for op in 03 06 07; do
  # Sin's opcode (0Eh) after its argument list becomes the opcode without a name.
  python3 - "$op" <<'PY'
import sys
data = open('F.VRL', 'rb').read()
at = data.index(bytes.fromhex('d50700ba0e')) + 4
open('P.VRL', 'wb').write(data[:at] + bytes.fromhex(sys.argv[1]) + data[at + 1:])
PY
  # A blank goes on at the call's trace line; the report waits for a key of its own.
  run 100 "{SHIFT-ENTER}{ALT-F10}{F5}Трассировка(2); Ф(){ENTER}{F5} {#SNAP}{F6}{#SNAP}" -S P
  [ "$(row 1 0)" = "Попытка обратиться к удаленной рамке" ] || fail "opcode $op: '$(row 1 0)'"
  row 1 1 | grep -q '^Ошибка 6 в рамке "Ф"' || fail "opcode $op: hint '$(row 1 1)'"
  [ -z "$(row 2 0)" ] || fail "opcode $op: after the report: '$(row 2 0)'"
done

finish vorrun_trace
