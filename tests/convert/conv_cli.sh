# Sourced by the converters' scripts in tests/cli (conv_*.sh BUILD_DIR SOURCE_DIR): the programs'
# folder in $bin, a temporary working directory that is removed on exit, a fixed clock, and
# the small checks the scripts share.
bin=$(cd "$1" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export VOR_CLOCK="2026-12-27 10:00:00"
unset VOR_DRIVE_C VOR_CHARSET

fail() { echo "FAIL: $*" >&2; exit 1; }
# expect_code CODE program args...: stdout to out.txt, stderr to err.txt.
expect_code() {
  local want=$1; shift
  local got=0
  "$@" >out.txt 2>err.txt || got=$?
  [ "$got" = "$want" ] || fail "$* exited $got, want $want"
}
cp866() { iconv -f UTF-8 -t CP866; }
