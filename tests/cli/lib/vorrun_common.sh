# Sourced by the scripts that run vorrun as a user (after cli_common.sh): a fixed clock, no
# adapter or picture settings from outside, and the helpers such scripts share.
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
# want_row D R TEXT WHAT [FILE]: row R of dump D is TEXT.
want_row() {
  local d=$1 r=$2 want=$3 what=$4 file=${5:-dump.txt}
  [ "$(row "$d" "$r" "$file")" = "$want" ] ||
    fail "$what: dump $d row $r is '$(row "$d" "$r" "$file")', want '$want'"
}
# run_clean CODE KEYS args...: run, and a failure when the program wrote to stderr.
run_clean() {
  run "$@"
  [ -s err.txt ] && fail "vorrun ${*:3} with '$2' wrote to stderr: $(head -3 err.txt)"
}
# attr D R C: the attribute of cell (R, C) of dump D, two hex digits.
attr() {
  awk -v d="$1" -v r="$2" -v c="$3" '/^=== dump /{n++; i=-1; next}
    n==d{i++; if (i==26+r) print substr($0, 2*c+1, 2)}' dump.txt
}
# vrs_total_window ROWS: the head of a frame source, the container Окно (ROWS by 60, entered
# on ВЫБОР) with the number frame Итог at its top left that total reads.
vrs_total_window() {
  printf 'frame container Окно\n  size %s 60\n' "$1"
  cat <<'VRS'
  open
  on ВЫБОР Войти(Окно)
  frame number Итог
    at 1 2
    size 1 30
    border single
    title
    open
    format ОБЩИЙ+ВЛЕВО+7
  end
VRS
}
# total D [FILE]: what the frame Итог of vrs_total_window shows on dump D.
total() { row "$1" 4 "${2:-dump.txt}" | awk -F'│' '{ gsub(/ +$/, "", $2); print $2 }'; }
