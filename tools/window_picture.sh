#!/usr/bin/env bash
# Takes the README's picture of a job in progress: `zelvo --simulate` in a real X window under
# Xvfb on a copy of the demo machine, the demo relief opened through "Ф1" and started with the
# start button; a few seconds in, the window is photographed and made small.
#   tools/window_picture.sh [ZELVO] [OUT.png]     (default build/release/app/zelvo, docs/window-job.png)
# Needs xvfb-run, xdotool and ImageMagick (tools/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/zelvo_window.sh"
zelvo=$(realpath "${1:-$root/build/release/app/zelvo}")
out=$(realpath -m "${2:-$root/docs/window-job.png}")

if [ "${3:-}" != "--inside" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/machine"
  cp "$root"/examples/machine/* "$work/machine/"
  favourite_program "$work/machine/code.cfg" "$root/examples/programs/relief.nc"  # the relief is "Ф1"
  env -u QT_QPA_PLATFORM WORK="$work" xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$zelvo" "$out" --inside
  echo "window picture: $out ($(stat -c %s "$out") bytes)"
  exit 0
fi
work=$WORK
shot=$work/screen.png
"$zelvo" --simulate --dir "$work/machine" >"$work/zelvo.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
fail() {
  echo "window picture: $*" >&2
  exit 1
}
await_window "$pid"
top=$((y + h - 800))
xdotool windowfocus --sync "$(xdotool search --name '^Zelvo$' | head -n 1)" || true
click() {
  xdotool mousemove $((x + $1)) $((top + $2)) click 1
  sleep 0.3
}
mean() {
  convert "$shot" -crop "$3x$4+$((x + $1))+$((top + $2))" +repage -scale 1x1\! \
    -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
for _ in $(seq 1 100); do  # connected: the stop button is released
  import -window root "$shot"
  read -r r g _ <<<"$(mean 20 700 40 40)"
  [ "$r" -gt 150 ] && [ "$r" -lt 215 ] && [ "$r" -gt $((g + 50)) ] && break
  sleep 0.3
done
click 31 142  # "Ф1"
sleep 3
click 100 16  # the tab "Управление": coordinates and the jog pad
click 95 703  # the start button
sleep 6
import -window root "$shot"
convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage -resize 80% -colors 96 -strip "PNG8:$out"
kill -TERM "$pid"
wait "$pid" || true
