# Sourced by the print server's scripts in tests/cli (NAME.sh BUILD_DIR SOURCE_DIR): the build
# folder in $build, a temporary working directory that is removed on exit (after $cleanup, a
# command a script may set), the settings that would leak in from outside unset, and the checks
# the scripts share.
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
cleanup=:
trap 'eval "$cleanup"; rm -rf "$tmp"' EXIT
cd "$tmp"
unset VOR_KEYS VOR_DRIVE_C VOR_PATH VOR_DRIVE_Z VOR_PRN VOR_LPT1 VOR_LPT2
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# expect_code CODE program args...: no stdin, stdout to out.txt, stderr to err.txt.
expect_code() {
  local want=$1; shift
  "$@" </dev/null >out.txt 2>err.txt
  local got=$?
  [ "$got" = "$want" ] || fail "$* -> exit $got, want $want ($(cat err.txt))"
}
# The bytes of files as one line of hex pairs.
hex() { od -An -v -tx1 "$@" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }
# The script's verdict: exit 1 after any failure.
finish() {
  [ "$fails" = 0 ] || exit 1
  echo "$1: all passed"
}
