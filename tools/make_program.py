#!/usr/bin/env python3
"""Writes large programs in the machine's dialect for the planner benchmarks.

  make_program.py relief  OUT [--lines N]   3D relief raster (default 1,000,000 lines)
  make_program.py contour OUT [--lines N]   closed contour of short chords (default 300,000)
  make_program.py short   OUT [--lines N]   moves mostly shorter than the minimum length
  make_program.py arcs    OUT [--lines N]   CAM output of round holes and rounded profiles:
                                            N arc lines (default 1,000,000) among others

The files start with "%", use "." decimals and CR LF line ends, as the machine's files do.
"""
import argparse
import math
import sys


def header(title):
    return ["%", f"({title})", "G54", "G0 Z5", "G0 X0 Y0"]


def footer():
    return ["G0 Z5", "G0 X0 Y0", "M30"]


def relief(count):
    """Zig-zag rows over a wavy surface: X changes every line, Z follows the surface."""
    body = count - len(header("")) - len(footer()) - 2
    columns = 1000
    step = 0.2  # mm between points
    out = header("relief raster") + ["G1 Z-1 F600", "G1 F2400"]
    for i in range(body):
        r, c = divmod(i, columns)
        if r % 2:
            c = columns - 1 - c
        x, y = c * step, r * step
        z = -3 + 1.5 * math.sin(x / 7.0) * math.cos(y / 11.0) + 0.4 * math.sin((x + y) / 2.3)
        out.append(f"X{x:.3f} Y{y:.3f} Z{z:.3f}")
    return out + footer()


def contour(count):
    """A rounded star traced with chords of about 0.05 mm."""
    body = count - len(header("")) - len(footer()) - 2
    out = header("contour of short chords") + ["G1 Z-2 F600", "G1 F1800"]
    for i in range(body):
        t = 2 * math.pi * i / body * 25  # 25 laps
        r = 40 + 8 * math.sin(5 * t)
        out.append(f"X{60 + r * math.cos(t):.4f} Y{60 + r * math.sin(t):.4f}")
    return out + footer()


def short(count):
    """Steps of 0.001..0.009 mm, below the 0.01 mm minimum, with a longer move now and then."""
    body = count - len(header("")) - len(footer()) - 2
    out = header("segments shorter than the minimum") + ["G1 Z-1 F600", "G1 F1200"]
    x = y = 0.0
    for i in range(body):
        if i % 50 == 49:
            x += 1.0
        else:
            x += 0.001 * (1 + i % 9)
            y += 0.0005 * ((i % 7) - 3)
        out.append(f"X{x:.4f} Y{y:.4f}")
    return out + footer()


def arcs(count):
    """What CAM packages write for 2.5D work, arcs split at the quadrants: round holes cut by
    quarter arcs with I and J, entered on a helix, and rounded rectangles whose corners are
    quarter arcs by R, several passes deep. The radii (1.5 to 15 mm of tool path) give about
    20 chords per arc line; COUNT is the number of arc lines."""
    out = ["%", "(arc-heavy CAM output)", "G17 G21 G90 G94 G54", "G40 G49 G80", "T1 M6",
           "S12000 M3", "G0 Z5"]
    radii = [1.5, 2, 3, 4, 5, 6, 8, 10, 12, 15]
    feature = 0
    arc_lines = 0
    while arc_lines < count:
        r = radii[feature % len(radii)]
        cx = 20 + (feature * 37) % 240
        cy = 20 + (feature * 23) % 140
        if feature % 2 == 0:
            out += [f"G0 X{cx + r:.3f} Y{cy:.3f}", "G1 Z0.5 F300"]
            z = 0.5
            for turn in range(4):  # down a helix, a quarter of a millimetre per quarter
                for k, (x, y, i, j) in enumerate([(cx, cy + r, -r, 0), (cx - r, cy, 0, -r),
                                                  (cx, cy - r, r, 0), (cx + r, cy, 0, r)]):
                    z -= 0.25
                    word = ("G3 " if k == 0 else "") + ("F800 " if turn == 0 and k == 0 else "")
                    out.append(f"{word}X{x:.3f} Y{y:.3f} Z{z:.3f} I{i:.3f} J{j:.3f}")
            arc_lines += 16
        else:
            w, h = 12 + 2 * r, 8 + 2 * r
            out += [f"G0 X{cx:.3f} Y{cy - r:.3f}", "G1 Z-1 F300"]
            for depth in range(1, 4):
                out += [f"G1 Z{-depth:.3f} F300", f"G1 X{cx + w:.3f} F900",
                        f"G3 X{cx + w + r:.3f} Y{cy:.3f} R{r:.3f}", f"G1 Y{cy + h:.3f}",
                        f"G3 X{cx + w:.3f} Y{cy + h + r:.3f} R{r:.3f}", f"G1 X{cx:.3f}",
                        f"G3 X{cx - r:.3f} Y{cy + h:.3f} R{r:.3f}", f"G1 Y{cy:.3f}",
                        f"G3 X{cx:.3f} Y{cy - r:.3f} R{r:.3f}"]
            arc_lines += 12
        out.append("G0 Z5")
        feature += 1
    return out + ["M5", "G0 X0 Y0", "M30"]


def main():
    kinds = {"relief": (relief, 1_000_000), "contour": (contour, 300_000), "short": (short, 300_000),
             "arcs": (arcs, 1_000_000)}
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=sorted(kinds))
    parser.add_argument("out")
    parser.add_argument("--lines", type=int)
    args = parser.parse_args()
    make, default = kinds[args.kind]
    lines = make(args.lines or default)
    with open(args.out, "w", encoding="cp1251", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    print(f"{args.out}: {len(lines)} lines", file=sys.stderr)


if __name__ == "__main__":
    main()
