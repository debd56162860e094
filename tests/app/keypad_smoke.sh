#!/usr/bin/env bash
# The keypad pendant as a machinist uses it, in a real X window under Xvfb: a simulated board
# (`zelvo sim`), the window on its port with the 1,000,000-line relief loaded through "Ф1",
# a click in the program list, then keypad 6 tapped and held with real key events. The board
# must have moved X by about a second of fast jog, and the window must have kept answering:
# the X coordinate it shows changes while the key is held and stands still after the release.
#   keypad_smoke.sh ZELVO MACHINE_DIR WORK_DIR SOURCE_DIR
set -euo pipefail
[ -n "${SMOKE_TRACE:-}" ] && set -x
# shellcheck source=../../tools/zelvo_window.sh
source "$(dirname "$0")/../../tools/zelvo_window.sh"

if [ "${1:-}" != "--inside" ]; then
  work=$3
  rm -rf "$work"
  mkdir -p "$work/machine"
  cp "$2"/* "$work/machine/"
  python3 "$4/tools/make_program.py" relief "$work/relief.nc" >/dev/null
  favourite_program "$work/machine/code.cfg" "$work/relief.nc"  # the relief is "Ф1"
  unset QT_QPA_PLATFORM
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inside "$@"
fi
shift
zelvo=$1
work=$3
shot=$work/screen.png

"$zelvo" sim --time-scale 1 >"$work/sim.out" 2>"$work/sim.log" &
sim=$!
for _ in $(seq 1 100); do
  [ -s "$work/sim.out" ] && break
  sleep 0.1
done
port=$(head -n 1 "$work/sim.out")
"$zelvo" --port "$port" --dir "$work/machine" >"$work/zelvo.log" 2>&1 &
pid=$!
fail() {
  echo "keypad smoke: $*" >&2
  kill "$pid" "$sim" 2>/dev/null || true
  cat "$work/zelvo.log" >&2
  exit 1
}

await_window "$pid"
top=$((y + h - 800))  # the client area is 1100 x 800 below the menu bar
# There is no window manager: the window is given the keyboard as one would give it, and the
# keypad's NumLock is on, as on the machine's desk.
xdotool windowfocus --sync "$(xdotool search --name '^Zelvo$' | head -n 1)" || true
xdotool key Num_Lock

# Client coordinates to the screen; the pointer's window takes the keys (there is no window
# manager), so the pointer stays over the window.
click() {
  xdotool mousemove $((x + $1)) $((top + $2)) click 1
  sleep 0.3
}
# The mean of a w x h area at client coordinates, red green blue.
mean() {
  convert "$shot" -crop "$3x$4+$((x + $1))+$((top + $2))" +repage -scale 1x1\! \
    -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
# A digest of the X coordinate field (page "Управление" at 41, 67; 130 x 25).
field() {
  import -window root "$shot"
  convert "$shot" -crop "130x25+$((x + 41))+$((top + 67))" +repage rgb:- | md5sum | cut -c1-32
}

for _ in $(seq 1 100); do  # connected: the stop button is released
  import -window root "$shot"
  read -r r g _ <<<"$(mean 20 $((800 - 100)) 40 40)"
  [ "$r" -gt 150 ] && [ "$r" -lt 215 ] && [ "$r" -gt $((g + 50)) ] && break
  sleep 0.3
done

click 31 142  # "Ф1": the relief
start=$(date +%s)
loaded=""
for _ in $(seq 1 240); do  # the plot shows the raster: a bright block inside the field
  import -window root "$shot"
  read -r r g b <<<"$(mean 230 60 200 200)"
  if [ $((r + g + b)) -gt 300 ]; then loaded=yes; break; fi
  kill -0 "$pid" 2>/dev/null || fail "zelvo ended while loading"
  sleep 0.5
done
[ -n "$loaded" ] || fail "the relief was not drawn after $(($(date +%s) - start)) s"
# Planning and the run time follow the drawing; input is held back meanwhile. The load is
# over when the status bar has shown the same for two seconds.
status_bar() {
  import -window root "$shot"
  convert "$shot" -crop "1100x25+$x+$((top + 775))" +repage rgb:- | md5sum | cut -c1-32
}
same=0
last=$(status_bar)
for _ in $(seq 1 240); do
  sleep 0.5
  now=$(status_bar)
  if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
  last=$now
  [ "$same" -ge 4 ] && break
done
[ "$same" -ge 4 ] || fail "the load did not end"

click 100 16    # the tab "Управление": the coordinates are in sight
click 800 150   # a row of the program list takes the keyboard
sleep 0.5

# Where the board stands, steps of X: the simulated board prints it on SIGUSR1.
board_x() {
  local n
  n=$(grep -c '^positions:' "$work/sim.out" || true)
  kill -USR1 "$sim"
  for _ in $(seq 1 50); do
    [ "$(grep -c '^positions:' "$work/sim.out" || true)" -gt "$n" ] && break
    sleep 0.05
  done
  grep '^positions:' "$work/sim.out" | tail -n 1 | awk '{print $2}'
}

x0=$(board_x)
xdotool keydown KP_6
sleep 0.05
xdotool keyup KP_6
sleep 1
tapped=$(board_x)
before=$(field)
held_from=$(date +%s%N)
xdotool keydown KP_6
changes=0
looks=6
last=$before
for _ in $(seq 1 $looks); do
  sleep 0.2
  now=$(field)
  [ "$now" != "$last" ] && changes=$((changes + 1))
  last=$now
done
xdotool keyup KP_6
held_ms=$((($(date +%s%N) - held_from) / 1000000))
sleep 1.5
still=$(field)
sleep 0.5
settled=$(field)

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
kill -TERM "$sim"
wait "$sim" || true
px=$(grep '^positions:' "$work/sim.out" | tail -n 1 | awk '{print $2}')
tap=$((tapped - x0))
hold=$((px - tapped))
echo "keypad smoke: the tap moved X $tap steps, the $held_ms ms hold $hold; the X field changed $changes of $looks times"
[ "$status" -eq 0 ] || fail "zelvo exited with $status after SIGTERM"
[ "$settled" = "$still" ] || fail "X still changes after keypad 6 was let go"
# The board moves from the first look on; the window shows it at most a look late.
[ "$changes" -ge $((looks - 2)) ] || fail "the window showed X change only $changes of $looks times while keypad 6 was held"
# The fast jog is 1500 mm/min at 200 steps/mm: 5000 steps a second. A 0.05 s tap moves a
# little, never nothing; the hold as long as it lasted, give or take the ramps and the stop.
expected=$((held_ms * 5))
[ "$tap" -gt 0 ] && [ "$tap" -lt 2500 ] || fail "the tap moved X $tap steps"
[ "$hold" -gt $((expected / 2)) ] && [ "$hold" -lt $((expected * 3 / 2 + 2500)) ] ||
  fail "the hold moved X $hold steps; expected about $expected"
