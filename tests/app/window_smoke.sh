#!/usr/bin/env bash
# `zelvo --simulate` in a real X window under Xvfb: waits for the window, takes screenshots
# until its controls are painted where they belong and the simulated board is connected,
# checks the window's title and size, then ends it with SIGTERM and expects a clean exit.
#   window_smoke.sh ZELVO MACHINE_DIR WORK_DIR
set -euo pipefail
[ -n "${SMOKE_TRACE:-}" ] && set -x
# shellcheck source=../../tools/zelvo_window.sh
source "$(dirname "$0")/../../tools/zelvo_window.sh"

if [ "${1:-}" != "--inside" ]; then
  work=$3
  rm -rf "$work"
  mkdir -p "$work/machine"
  cp "$2"/* "$work/machine/"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inside "$@"
fi
shift
zelvo=$1
work=$3
shot=$work/screen.png

"$zelvo" --simulate --dir "$work/machine" >"$work/zelvo.log" 2>&1 &
pid=$!
fail() {
  echo "window smoke: $*" >&2
  kill "$pid" 2>/dev/null || true
  cat "$work/zelvo.log" >&2
  exit 1
}

await_window "$pid"
[ "$w" -ge 1100 ] && [ "$h" -ge 800 ] || fail "window is ${w}x${h}, expected 1100x800 and a menu bar"
xprop -name Zelvo WM_NAME | grep -q '"Zelvo"' || fail "title is not Zelvo"

# Mean red, green and blue (0..255) of a w x h area at client coordinates; the client area
# ends at the window's bottom edge, so rows are counted from there.
mean() {
  convert "$shot" -crop "$3x$4+$((x + $1))+$((y + h - $2))" +repage -scale 1x1\! \
    -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
problem=""
check() {  # name, area, test on r g b
  local rgb
  rgb=$(mean "$2" "$3" "$4" "$5")
  read -r r g b <<<"$rgb"
  eval "$6" || problem="$1 looks wrong (mean colour $r $g $b)"
}
# A loaded machine may take a while to paint: look again until everything is there.
for _ in $(seq 1 180); do
  import -window root "$shot"
  problem=""
  # stop.png averages about red 198 there, the pressed stop_on.png about 229: the button is
  # released once the monitor has connected to the simulated board.
  check "stop button (released once the board is connected)" 20 100 40 40 \
    '[ "$r" -gt 150 ] && [ "$r" -lt 215 ] && [ "$r" -gt $((g + 50)) ]'
  check "message log" 220 100 360 40 '[ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ]'
  check "start button" 85 110 20 20 '[ $((r + g + b)) -lt 600 ]'
  check "program list" $((w - 300)) $((h - 200)) 200 200 '[ "$r" -gt 200 ] && [ "$g" -gt 200 ]'
  [ -z "$problem" ] && break
  sleep 0.5
done
[ -z "$problem" ] || fail "$problem"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "zelvo exited with $status after SIGTERM"
echo "window smoke: ${w}x${h} at ${x},${y}; screenshot $shot"
