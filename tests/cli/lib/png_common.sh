# Sourced by the scripts that look at pictures (PNG dumps of the screen, spool2png pages):
# netpbm reads the files; have_netpbm says whether it is there.
have_netpbm=1
command -v pngtopnm >/dev/null && command -v pnmtoplainpnm >/dev/null && command -v pamcut >/dev/null ||
  have_netpbm=0

# png_plain FILE [LEFT TOP WIDTH HEIGHT]: the picture (or the rectangle of it) as plain PNM.
png_plain() {
  local f=$1; shift
  if [ $# = 4 ]; then
    pngtopnm "$f" | pamcut -left "$1" -top "$2" -width "$3" -height "$4" | pnmtoplainpnm
  else
    pngtopnm "$f" | pnmtoplainpnm
  fi
}

# png_count FILE LEFT TOP WIDTH HEIGHT R G B: the pixels of that colour in the rectangle of a
# colour picture.
png_count() {
  png_plain "$1" "$2" "$3" "$4" "$5" | tail -n +4 | tr -s ' \n' '\n\n' | awk 'NF' | paste - - - |
    awk -v r="$6" -v g="$7" -v b="$8" '$1 == r && $2 == g && $3 == b { n++ } END { print n + 0 }'
}

# png_grid FILE [LEFT TOP WIDTH HEIGHT]: where the picture has ink, on a 20 x 20 grid over the
# bounding box of the ink, one line of 0 and 1 per grid row. Ink is every pixel of another
# colour than the most frequent one, so a page (black on white) and a screen (any colours, or
# inverted under the cursor bar) compare alike.
png_grid() {
  png_plain "$@" | awk '
    NR == 1 { kind = $1; next }
    NR == 2 { w = $1; h = $2; next }
    NR == 3 && kind == "P3" { next }
    kind == "P1" { for (i = 1; i <= length($0); i++) { ch = substr($0, i, 1); if (ch == "0" || ch == "1") v[n++] = ch }; next }
    { for (i = 1; i <= NF; i++) v[n++] = $i }
    END {
      step = kind == "P3" ? 3 : 1
      for (p = 0; p < w * h; p++) {
        c = v[p * step]
        for (k = 1; k < step; k++) c = c "," v[p * step + k]
        col[p] = c
        count[c]++
      }
      for (c in count) if (count[c] > best) { best = count[c]; bg = c }
      x0 = w; y0 = h; x1 = -1; y1 = -1
      for (p = 0; p < w * h; p++) if (col[p] != bg) {
        x = p % w; y = int(p / w)
        if (x < x0) x0 = x
        if (x > x1) x1 = x
        if (y < y0) y0 = y
        if (y > y1) y1 = y
      }
      for (p = 0; p < w * h; p++) if (col[p] != bg) {
        x = p % w; y = int(p / w)
        cell[int((y - y0) * 20 / (y1 - y0 + 1)) * 20 + int((x - x0) * 20 / (x1 - x0 + 1))] = 1
      }
      for (gy = 0; gy < 20; gy++) {
        line = ""
        for (gx = 0; gx < 20; gx++) line = line (cell[gy * 20 + gx] ? 1 : 0)
        print line
      }
    }'
}
