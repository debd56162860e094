#!/usr/bin/env python3
"""Writes the demo programs of examples/programs/ in the G0/G1 dialect.

Every program starts with a "%" line, stays inside the reference machine's travel with the
work zero at 0 (X 0..300, Y 0..200, Z -80..0 mm) and runs in tens of seconds:
  contour.nc  a rounded rectangle and a round pocket outline, two depth passes
  relief.nc   a raster over a wavy surface, rows back and forth
  drill.nc    a 4 x 3 pattern of drilled holes
Usage: tools/make_demo_programs.py [FOLDER]   (default examples/programs)
"""
import math
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SAFE_Z = -2.0


def f(x):
    out = "%.3f" % x
    out = out.rstrip("0").rstrip(".")
    return "0" if out in ("-0", "") else out


def rounded_rectangle(x0, y0, w, h, r, per_corner=8):
    corners = [(x0 + w - r, y0 + r, -90), (x0 + w - r, y0 + h - r, 0), (x0 + r, y0 + h - r, 90), (x0 + r, y0 + r, 180)]
    points = []
    for cx, cy, start in corners:
        for i in range(per_corner + 1):
            a = math.radians(start + 90.0 * i / per_corner)
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    points.append(points[0])
    return points


def circle(cx, cy, r, n=48):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n + 1)]


def cut_path(lines, points, depth, feed):
    lines.append(f"G0 X{f(points[0][0])} Y{f(points[0][1])}")
    lines.append(f"G1 Z{f(depth)} F300")
    lines.append(f"G1 F{feed}")
    lines += [f"X{f(x)} Y{f(y)}" for x, y in points[1:]]
    lines.append(f"G0 Z{f(SAFE_Z)}")


def contour():
    lines = ["%", "(Zelvo demo: contour, two passes)", "G54", f"G0 Z{f(SAFE_Z)}"]
    for depth in (-6.0, -8.0):
        cut_path(lines, rounded_rectangle(60, 45, 180, 110, 15), depth, 1800)
        cut_path(lines, circle(150, 100, 25), depth, 1200)
    lines += ["G0 Z0", "G0 X0 Y0"]
    return lines


def relief():
    lines = ["%", "(Zelvo demo: relief raster)", "G54", f"G0 Z{f(SAFE_Z)}", "G0 X100 Y70", "G1 Z-6 F300", "G1 F2400"]
    for row in range(13):
        y = 70 + 5 * row
        xs = [100 + 5 * i for i in range(21)]
        if row % 2:
            xs.reverse()
        for x in xs:
            z = -6 - 2 * math.sin((x - 100) / 100 * 2 * math.pi) * math.cos((y - 70) / 60 * math.pi)
            lines.append(f"X{f(x)} Y{f(y)} Z{f(z)}")
    lines += [f"G0 Z{f(SAFE_Z)}", "G0 Z0", "G0 X0 Y0"]
    return lines


def drill():
    lines = ["%", "(Zelvo demo: drilling pattern)", "G54", f"G0 Z{f(SAFE_Z)}"]
    for row, y in enumerate(range(50, 151, 50)):
        xs = list(range(60, 241, 60))
        if row % 2:
            xs.reverse()
        for x in xs:
            lines += [f"G0 X{x} Y{y}", "G1 Z-9 F300", f"G0 Z{f(SAFE_Z)}"]
    lines += ["G0 Z0", "G0 X0 Y0"]
    return lines


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "examples" / "programs"
    folder.mkdir(parents=True, exist_ok=True)
    for name, make in (("contour.nc", contour), ("relief.nc", relief), ("drill.nc", drill)):
        lines = make()
        (folder / name).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1251"))
        print(f"{folder / name}: {len(lines)} lines")


if __name__ == "__main__":
    main()
