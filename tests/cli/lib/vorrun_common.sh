# Sourced by the scripts that run vorrun as a user (after cli_common.sh): a fixed clock, no
# adapter or picture settings from outside, and the two helpers every such script needs.
vorrun=$build/bin/vorrun
export VOR_CLOCK="2024-01-02 10:00:00"
unset VOR_DUMP_ATTR VOR_DUMP_PNG VOR_ADAPTER

# run_keys PROGRAM CODE KEYS args...: runs the program on the key script, the dumps into
# dump.txt; a failure unless it ends with CODE.
run_keys() {
  local program=$1 want=$2 keys=$3; shift 3
  printf '%s' "$keys" >keys.txt
  rm -f dump.txt
  VOR_KEYS=keys.txt VOR_DUMP=dump.txt "$program" "$@" </dev/null >out.txt 2>err.txt
  local got=$?
  [ "$got" = "$want" ] || fail "${program##*/} $* with '$keys' -> exit $got, want $want ($(cat err.txt))"
}
# run CODE KEYS args...: run_keys on vorrun (or the program $vorrun names).
run() { run_keys "$vorrun" "$@"; }
# row D R [FILE]: row R (from 0) of dump D (from 1) of FILE (dump.txt), trailing blanks cut.
row() {
  awk -v d="$1" -v r="$2" '/^=== dump /{n++; i=-1; next} n==d{i++; if (i==r) {sub(/ +$/,""); print}}' \
    "${3:-dump.txt}"
}
