#!/usr/bin/env bash
# Pictures as a user meets them in vorrun: one picture file drawn on the screen and printed
# through vek and vekband gives the same shapes; the viewer of a picture frame under a key
# script (the cursor field, its steps, rubber bands and the cross-hair on the PNG dumps, the
# frame's own keys); Нарисовать's codes and error text; the bell where pictures cannot show.
# Usage: bash vorrun_picture.sh BUILD_DIR SOURCE_DIR
set -u
src=$(cd "$2" && pwd)
source "$2/tests/cli/lib/cli_common.sh"
source "$src/tests/cli/lib/vorrun_common.sh"
source "$src/tests/cli/lib/png_common.sh"
vrlmake=$build/bin/vrlmake
unset VOR_CHARSET VOR_MEMORY

# build NAME: the frame source NAME.vrs (from stdin) built into NAME.VRL.
build() {
  cat >"$1.vrs"
  VOR_CLOCK="2024-12-02 09:00:00" "$vrlmake" "$1.vrs" "$1.VRL" >/dev/null 2>err.txt ||
    fail "$1.vrs does not build: $(cat err.txt)"
}

# --- the screen and the printer draw the same shapes ----------------------------------------

# Shapes of the language both readers share, each away from the lines of a 20 x 20 grid: the
# picture's frame, a filled bar, a circle, a line, a polygon, a sub-window with a box in it, a
# pixel and a filled sector.
cat >pic.g <<'EOF'
C0,B0,R0,0,10000,10000,0,
R2250,2250,4750,4750,1,
A7250,2750,1500,1500,0,360,
M1250,6250,L4750,9250,
M6250,6250,O3,+2500,+0,+0,+2500,-2500,+0,0,
V5250,5250,+4500,+4500,R1000,1000,9000,9000,0,W
P8750,1250,
I2750,7750,1000,1000,0,90,1,
EOF
sed -i 's/$/\r/' pic.g
# The same lines as a picture frame of 20 rows and 40 columns at the top left of the frame area
# (screen rows 3..22: pixels 0..319 across, 57..436 down).
{ printf 'frame picture Рис\n  size 20 40\n  open\n  colour 0xF0\n  text\n'
  tr -d '\r' <pic.g | sed 's/^/  | /'
  printf 'end\n'; } | build SAME
if [ "$have_netpbm" = 1 ]; then
  VOR_DUMP_PNG=screen.png run_clean 100 "{SHIFT-ENTER}{#SNAP}" -S SAME
  "$build/bin/vek" -P2 -D0 pic.g </dev/null >/dev/null 2>&1 || fail "vek failed"
  "$build/bin/vekband" L prg.run </dev/null >/dev/null 2>&1 || fail "vekband failed"
  "$build/bin/spool2png" VEK3PRN.RU~ page.png || fail "the spool file does not decode"
  png_grid screen.png 0 57 320 380 >screen.txt
  png_grid page.png >page.txt
  differ=$(diff <(fold -w1 screen.txt) <(fold -w1 page.txt) | grep -c '^<')
  [ "$differ" -le 2 ] || fail "screen and page differ in $differ of 400 cells: $(paste -d' ' screen.txt page.txt)"
  [ "$(tr -cd 1 <screen.txt | wc -c)" -gt 150 ] || fail "the screen shows too little: $(cat screen.txt)"
else
  echo "netpbm missing: the screen and the page not compared"
fi

# --- the viewer ---------------------------------------------------------------------------

# A container entered by ENTER holding the picture (its current child) and a number frame for
# the codes of Нарисовать. The picture's keys: F5 a line from the cursor to where it stands
# now, F6 a box from the cursor to the corner, F7 no band; F8, F2 and F3 give Код the codes of
# a blank in G-code (2), a point outside the picture (1) and a good picture (0); F4 draws a
# picture that fails, with its error text.
build VIEW <<'EOF'
frame container Окно
  size 22 80
  open
  colour 0x07
  on ВЫБОР Войти(Окно)
  frame picture Рис
    size 20 40
    open
    current
    colour 0x1F
    on ВЫБОР Войти(Рис)
    on {ESC} Выйти()
    on {F5} Мышь(1, Мышь(100), Мышь(200))
    on {F6} Мышь(3, 0, 0)
    on {F7} Мышь(0)
    on {F8} Присв(Код, Нарисовать('M1,1, L2,2,', 0))
    on {F2} Присв(Код, Нарисовать('M10001,1,', 0))
    on {F3} Присв(Код, Нарисовать('M1,1,L2,2,', 0))
    on {F4} Нарисовать('M1,1,K'); 0
    text
    | B4,R5000,9000,+1000,+1000,1,
  end
  frame number Код
    at 0 50
    size 1 5
    open
    format ДЕСЯТИЧНЫЙ+ВПРАВО
    value 9
  end
end
EOF

# The cursor field of the status line, the steps, and the frame left by its own ESC.
run_clean 100 "{SHIFT-ENTER}{ENTER}{ENTER}{#SNAP}{RIGHT}{RIGHT}{DOWN}{#SNAP}{PGDN}{PGDN}{LEFT}{UP}{#SNAP}{PGUP}{PGUP}{PGUP}{RIGHT}{#SNAP}{ESC}{#SNAP}" -S VIEW
row 1 2 | grep -q "^ РИСУНОК  *Окно\\.Рис(0, 0) " || fail "viewer entered: '$(row 1 2)'"
row 2 2 | grep -q "^ РИСУНОК  *Окно\\.Рис(2048, 1024) " || fail "arrows: '$(row 2 2)'"
row 3 2 | grep -q "^ РИСУНОК  *Окно\\.Рис(1792, 768) " || fail "quarter steps: '$(row 3 2)'"
row 4 2 | grep -q "^ РИСУНОК  *Окно\\.Рис(2816, 768) " || fail "back to 1024: '$(row 4 2)'"
row 5 2 | grep -q "^ ВОРЛАН  *Окно(Рис) " || fail "ESC leaves: '$(row 5 2)'"

# Нарисовать's codes reach Код, which shows them once the picture is left.
run_clean 100 "{SHIFT-ENTER}{ENTER}{ENTER}{F8}{ESC}{#SNAP}{ENTER}{F2}{ESC}{#SNAP}{ENTER}{F3}{ESC}{#SNAP}" -S VIEW
for d in 1:2 2:1 3:0; do
  row "${d%:*}" 3 | grep -q "^ *${d#*:}$" || fail "Нарисовать code ${d#*:}: '$(row "${d%:*}" 3)'"
done

if [ "$have_netpbm" = 1 ]; then
  # The picture's window: pixels 0..319 across, 57..436 down; the cross-hair and the bands are
  # drawn in exclusive-or, colour 15 over the blue background, so they show yellow.
  yellow() { png_count "$1" 0 57 320 380 255 255 85; }
  # F5 anchors a line at the cursor's first place, (0, 0); the cursor goes to (4096, 4096),
  # 130 pixels across and 155 down from there.
  VOR_DUMP_PNG=view%d.png run_clean 100 \
    "{SHIFT-ENTER}{ENTER}{#SNAP}{ENTER}{F5}{RIGHT}{RIGHT}{RIGHT}{RIGHT}{DOWN}{DOWN}{DOWN}{DOWN}{#SNAP}{F6}{#SNAP}{F7}{#SNAP}{ESC}{#SNAP}{ENTER}{F4}{#SNAP}" -S VIEW
  cross=$(yellow view4.png)
  [ "$cross" -ge 30 ] && [ "$cross" -le 40 ] || fail "the cross-hair covers $cross pixels"
  line=$(yellow view2.png)
  [ "$line" -gt $((cross + 140)) ] && [ "$line" -lt $((cross + 200)) ] ||
    fail "the line band adds $((line - cross)) pixels"
  box=$(yellow view3.png)
  [ "$box" -gt $((cross + 500)) ] && [ "$box" -lt $((cross + 600)) ] ||
    fail "the box band adds $((box - cross)) pixels"
  # Left again, the picture is as it was before it was entered (under the selection bar).
  png_plain view1.png 0 57 320 380 >before.pnm
  png_plain view5.png 0 57 320 380 >after.pnm
  cmp -s before.pnm after.pnm || fail "the viewer left marks on the picture"
  # "<ERROR>" in white at the top left of the picture.
  [ "$(png_count view6.png 0 57 56 19 255 255 255)" -gt 20 ] || fail "no error text"
fi

# Where pictures cannot show (the MDA has no graphics) the viewer rings the bell; the frame's
# own ESC still leaves it.
VOR_ADAPTER=mda VOR_SOUND_LOG=start.log run_clean 100 "{SHIFT-ENTER}{ENTER}{#SNAP}" -S VIEW
VOR_ADAPTER=mda VOR_SOUND_LOG=sound.log run_clean 100 "{SHIFT-ENTER}{ENTER}{ENTER}{RIGHT}{ESC}{#SNAP}" -S VIEW
row 1 2 | grep -q "^ ВОРЛАН  *Окно(Рис) " || fail "ESC on the MDA: '$(row 1 2)'"
bells=$(( $(grep -c beep sound.log) - $(grep -c beep start.log) ))
[ "$bells" = 2 ] || fail "bells in the viewer on the MDA: $bells"

finish vorrun_picture
