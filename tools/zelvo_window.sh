# Shell functions shared by the scripts that drive the real window under Xvfb
# (tests/app/window_smoke.sh, tests/app/keypad_smoke.sh, tools/window_picture.sh). Sourced.

# Makes PROGRAM favourite 1 ("Ф1") of the machine's code.cfg: entry 28 is a text entry whose
# text is the entry's fourth line.
#   favourite_program CODE_CFG PROGRAM
favourite_program() {
  python3 - "$1" "$2" <<'PY'
import sys
path, program = sys.argv[1], sys.argv[2]
lines = open(path, encoding="cp1251", newline="").read().split("\r\n")
for first in range(2, len(lines) - 14, 15):
    if lines[first + 12] == "28":
        lines[first + 3] = program
open(path, "w", encoding="cp1251", newline="").write("\r\n".join(lines))
PY
}

# Waits (up to 30 s) for the window named Zelvo of process PID and sets x, y, w and h to its
# place and size; calls `fail` (the caller's) when the process ends first or no window came.
#   await_window PID
await_window() {
  for _ in $(seq 1 150); do
    xwininfo -name Zelvo >/dev/null 2>&1 && break
    kill -0 "$1" 2>/dev/null || fail "zelvo ended before its window appeared"
    sleep 0.2
  done
  local info
  info=$(xwininfo -name Zelvo 2>/dev/null) || fail "no window named Zelvo"
  value() { echo "$info" | sed -n "s/^ *$1: *\(-\?[0-9]*\).*/\1/p"; }
  x=$(value "Absolute upper-left X")
  y=$(value "Absolute upper-left Y")
  w=$(value "Width")
  h=$(value "Height")
}
