#!/usr/bin/env python3
"""Captures what `zelvo plan` and `zelvo stream` make of a fixed sample of programs and
machine settings, so that speed work on the pipeline can prove its output unchanged.

  make_plan_fixtures.py [--zelvo BINARY] [--out FOLDER]
      default BINARY build/release/app/zelvo, FOLDER tests/fixtures/plans

The sample is drawn from a fixed seed, so running the script again writes the same programs
and machines; only the captured outputs follow the binary. It writes into FOLDER:

  programs/*.nc        the generated programs (straight moves, and CAM output with arcs in
                       the three planes, inches, relative moves, G53 lines and program ends)
  machines/NAME/       code.cfg and Motor.set of each machine variant, derived from
                       examples/machine with other settings and motor profiles
  expected/CASE.KIND   the full output of a case where it is small
  cases.tsv            one row per case: its name, program, machine, --from line, and per
                       output the exit code or the SHA-256 of the bytes

The outputs of a case (KIND): "json", the standard output of `plan --json`; "table", that
of `plan` with the time stamps of its log lines cut off; "stream", the bytes of the stream
file; "dump", the standard output of `stream --dump` on that file with the machine folder.
tests/gcode/PlanFixturesTest runs every case against the built binary and compares byte for
byte. Run the script only at a commit whose output is known to be right, and say in the
commit why the captured output changed.
"""
import argparse
import contextlib
import io
import os
import hashlib
import math
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import make_motor_set  # noqa: E402
import make_program  # noqa: E402

SEED = 20261218
FULL_LIMIT = 6000  # outputs up to this many bytes are kept whole, beside their digest
KINDS = ("json", "table", "stream", "dump")
STAMP = re.compile(rb"^\[\d\d:\d\d:\d\d\] ", re.MULTILINE)


# ---- machines -------------------------------------------------------------------------

def channel_number(channel, field):
    return 34 + 39 * channel + field


CH = {"invertDirection": 2, "stepsPerUnit": 4, "minSpeed": 8, "startSpeed": 9, "maxSpeed": 10,
      "traverseAccel": 11, "workAccel": 12, "maxAccel": 13, "accelLimit": 14,
      "planningFactor": 15, "workZero": 31}
MACHINE = {"traverseFeedMode": 4, "workFeedMode": 5, "feedStepDivisor": 6, "traverseDriveUse": 7,
           "workDriveUse": 8, "minSegmentLength": 10, "feedTimeFactor": 12,
           "controllerSpeedFactor": 20, "traverseFeed": 2, "workFeed": 3}


def edit_code_cfg(text, values):
    """code.cfg with the values of the entries numbered in `values` replaced. The file is "%",
    the entry count, then fifteen lines per entry: the value is the third, the number the
    thirteenth."""
    lines = text.split("\r\n")
    found = set()
    for start in range(2, len(lines) - 14, 15):
        number = int(lines[start + 12])
        if number in values:
            lines[start + 2] = str(values[number])
            found.add(number)
    missing = set(values) - found
    if missing:
        raise SystemExit(f"code.cfg has no entries {sorted(missing)}")
    return "\r\n".join(lines)


def motor_set(j0, vc, load, reversal):
    """Motor.set from make_motor_set's model with other constants."""
    saved = (make_motor_set.J0, make_motor_set.VC, make_motor_set.LOAD, make_motor_set.REVERSAL)
    make_motor_set.J0, make_motor_set.VC, make_motor_set.LOAD, make_motor_set.REVERSAL = (
        j0, vc, load, reversal)
    try:
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "Motor.set"
            argv, sys.argv = sys.argv, ["make_motor_set.py", str(out)]
            try:
                with contextlib.redirect_stdout(io.StringIO()):
                    make_motor_set.main()
            finally:
                sys.argv = argv
            return out.read_bytes()
    finally:
        make_motor_set.J0, make_motor_set.VC, make_motor_set.LOAD, make_motor_set.REVERSAL = saved


def machine_variants(rnd):
    """The reference machine as it is, and variants with other settings and motors."""
    variants = {"reference": ({}, None)}
    fixed = {
        # Finer steps, a coarse lowering step, the drives held back, a slower controller.
        "fine": ({"feedStepDivisor": 7, "traverseDriveUse": 80, "workDriveUse": 60,
                  "controllerSpeedFactor": 4, ("stepsPerUnit", 0): 400, ("stepsPerUnit", 1): 320,
                  ("stepsPerUnit", 2): 800, ("invertDirection", 1): 1},
                 (900.0, 2000.0, 0.3, 300.0)),
        # Feeds replaced and limited, a longer shortest move, short jump absorption.
        "feeds": ({"traverseFeedMode": 1, "workFeedMode": 2, "workFeed": 900,
                   "minSegmentLength": 0.05, ("planningFactor", 0): 100,
                   ("planningFactor", 1): 100, ("minSpeed", 0): 90, ("minSpeed", 1): 90,
                   ("invertDirection", 2): 1},
                  (2400.0, 4000.0, 0.1, 500.0)),
        # A work zero away from the machine zero (G53 lines), brisk axes, a strong motor.
        "offset": ({("workZero", 0): 4000, ("workZero", 1): 3000, ("workZero", 2): -8000,
                    ("traverseAccel", 0): 1500, ("workAccel", 0): 1200, ("maxAccel", 0): 1500,
                    ("accelLimit", 0): 1500, ("traverseAccel", 1): 1500, ("workAccel", 1): 1200,
                    ("maxAccel", 1): 1500, ("accelLimit", 1): 1500, "controllerSpeedFactor": 2},
                   (3000.0, 5000.0, 0.05, 600.0)),
    }
    variants.update(fixed)
    # Two drawn at random within sensible bounds.
    for name in ("drawn1", "drawn2"):
        values = {"feedStepDivisor": rnd.choice([5, 10, 20, 40, 100]),
                  "workDriveUse": rnd.choice([50, 75, 100]),
                  "traverseDriveUse": rnd.choice([70, 100]),
                  "controllerSpeedFactor": rnd.choice([1, 2, 3]),
                  "minSegmentLength": rnd.choice([0.005, 0.01, 0.02])}
        for ch in range(3):
            values[("stepsPerUnit", ch)] = rnd.choice([100, 200, 250, 400])
            accel = rnd.choice([200, 500, 800])
            for field in ("traverseAccel", "workAccel", "maxAccel", "accelLimit"):
                values[(field, ch)] = accel
            values[("planningFactor", ch)] = rnd.choice([50, 200, 400, 1000])
        motor = (rnd.choice([600.0, 1200.0, 1600.0, 2500.0]), rnd.choice([1500.0, 3000.0, 6000.0]),
                 rnd.choice([0.0, 0.15, 0.4]), rnd.choice([0.0, 200.0, 600.0]))
        variants[name] = (values, motor)
    return variants


def write_machine(folder, values, motor):
    folder.mkdir(parents=True, exist_ok=True)
    numbered = {}
    for key, value in values.items():
        if isinstance(key, tuple):
            numbered[channel_number(key[1], CH[key[0]])] = value
        else:
            numbered[MACHINE[key]] = value
    reference = ROOT / "examples" / "machine"
    text = (reference / "code.cfg").read_bytes().decode("cp1251")
    (folder / "code.cfg").write_bytes(edit_code_cfg(text, numbered).encode("cp1251"))
    motors = motor_set(*motor) if motor else (reference / "Motor.set").read_bytes()
    (folder / "Motor.set").write_bytes(motors)


# ---- programs -------------------------------------------------------------------------

def num(x, places=3):
    out = f"{x:.{places}f}".rstrip("0").rstrip(".")
    return "0" if out in ("-0", "") else out


def straight_program(rnd, count):
    """The machine's own dialect: rapid and working moves of every length, sharp and gentle
    corners, reversals, moves below the shortest kept length, feeds, comments, the A axis."""
    out = ["%", "(straight moves)", "G54", "G0 Z5", "G0 X10 Y10"]
    x, y, z, a = 10.0, 10.0, 5.0, 0.0
    out.append(f"G1 Z-1 F{rnd.choice([200, 300, 600])}")
    z = -1.0
    for i in range(count):
        kind = rnd.random()
        if kind < 0.45:  # a chord of a gentle curve
            x += rnd.uniform(-1.5, 1.5)
            y += rnd.uniform(-1.5, 1.5)
            out.append(f"X{num(x)} Y{num(y)}")
        elif kind < 0.6:  # a reversal along one axis
            x -= rnd.uniform(0.2, 6)
            out.append(f"G1 X{num(x)}")
        elif kind < 0.7:  # below the shortest move
            x += rnd.uniform(0.0005, 0.008)
            out.append(f"X{num(x, 4)} Y{num(y, 4)}")
        elif kind < 0.78:
            z = rnd.uniform(-4, 0.5)
            out.append(f"G1 Z{num(z)} F{rnd.randint(100, 2400)}")
        elif kind < 0.84:
            x, y = rnd.uniform(0, 250), rnd.uniform(0, 180)
            out.append(f"G0 X{num(x)} Y{num(y)}")
        elif kind < 0.9:
            a += rnd.uniform(-90, 90)
            out.append(f"G1 X{num(x)} A{num(a)} F{rnd.randint(300, 3000)}")
        elif kind < 0.95:
            x += rnd.uniform(-20, 20)
            y += rnd.uniform(-20, 20)
            z = rnd.uniform(-3, 0)
            out.append(f"G1 X{num(x)} Y{num(y)} Z{num(z)} F{rnd.randint(200, 3000)}")
        else:
            out.append(rnd.choice(["(comment)", "M8", "S12000 M3", "", "G4 P0.2"]))
        x = min(max(x, 0), 290)
        y = min(max(y, 0), 190)
    out += ["G0 Z5", "G0 X0 Y0"]
    return out


def cam_program(rnd, count, inches=False):
    """CAM output: arcs in G17/G18/G19 by centre and by radius, helices, G91 stretches, G20,
    G53 lines, a program end, words passed over."""
    u = 1 / 25.4 if inches else 1.0
    out = ["%", "(CAM output)", "G17 " + ("G20" if inches else "G21") + " G90 G94 G54",
           "G40 G49 G80", "T1 M6", "S12000 M3", f"G0 Z{num(5 * u, 4)}",
           f"G0 X{num(40 * u, 4)} Y{num(40 * u, 4)}"]
    cx, cy = 40.0, 40.0
    lines = 0
    while lines < count:
        kind = rnd.random()
        r = rnd.choice([1.5, 3, 5, 8, 12])
        if kind < 0.3:  # a round hole in quarters by I J, entered on a helix
            cx, cy = rnd.uniform(20, 200), rnd.uniform(20, 150)
            depth = -rnd.uniform(0.5, 3)
            word = rnd.choice(["G2", "G3"])
            out += [f"G0 X{num((cx + r) * u, 4)} Y{num(cy * u, 4)}",
                    f"G1 Z{num(0.5 * u, 4)} F{rnd.randint(200, 600)}",
                    f"{word} X{num((cx - r) * u, 4)} Y{num(cy * u, 4)} Z{num(depth / 2 * u, 4)} "
                    f"I{num(-r * u, 4)} J0 F{rnd.randint(300, 1500)}",
                    f"X{num((cx + r) * u, 4)} Y{num(cy * u, 4)} Z{num(depth * u, 4)} I{num(r * u, 4)} J0"]
            px, py = cx + r, cy
            by_radius = rnd.random() < 0.5
            for qx, qy in ((0, r), (-r, 0), (0, -r), (r, 0)):
                target = f"X{num((cx + qx) * u, 4)} Y{num((cy + qy) * u, 4)}"
                if by_radius:
                    out.append(f"{target} R{num(r * u, 4)}")
                else:
                    out.append(f"{target} I{num((cx - px) * u, 4)} J{num((cy - py) * u, 4)}")
                px, py = cx + qx, cy + qy
            out.append(f"G0 Z{num(5 * u, 4)}")
            cx += r  # where the last quarter ends
            lines += 9
        elif kind < 0.45:  # a quarter in another plane
            plane = rnd.choice(["G18", "G19"])
            out += [plane, f"G1 Z{num(-1 * u, 4)} F400"]
            if plane == "G18":
                out.append(f"G3 X{num((cx + r) * u, 4)} Z{num((-1 + r) * u, 4)} I{num(r * u, 4)} K0")
                cx += r
            else:
                out.append(f"G2 Y{num((cy + r) * u, 4)} Z{num((-1 + r) * u, 4)} J{num(r * u, 4)} K0")
                cy += r
            out += ["G17", f"G0 Z{num(5 * u, 4)}"]
            lines += 5
        elif kind < 0.65:  # a relative stretch of short moves
            out.append("G91")
            for _ in range(rnd.randint(3, 12)):
                out.append(f"G1 X{num(rnd.uniform(-3, 3) * u, 4)} Y{num(rnd.uniform(-3, 3) * u, 4)}")
            out.append("G90")
            out.append(f"G0 X{num(cx * u, 4)} Y{num(cy * u, 4)}")
            lines += 4
        elif kind < 0.75:  # a line in machine coordinates
            out.append(rnd.choice(["G53 G0 Z0", f"G53 G0 X{num(60 * u, 4)} Y{num(50 * u, 4)}"]))
            out.append(f"G0 X{num(cx * u, 4)} Y{num(cy * u, 4)}")  # back where the arcs expect
            lines += 2
        elif kind < 0.9:  # straight profile moves
            for _ in range(rnd.randint(2, 8)):
                cx = min(max(cx + rnd.uniform(-10, 10), 5), 250)
                cy = min(max(cy + rnd.uniform(-10, 10), 5), 170)
                out.append(f"G1 X{num(cx * u, 4)} Y{num(cy * u, 4)} F{rnd.randint(400, 2000)}")
            lines += 4
        else:  # a full circle, and words passed over
            out += ["M9", f"G2 X{num(cx * u, 4)} Y{num(cy * u, 4)} I{num(r * u, 4)} J0 F700", "G4 P0.1"]
            lines += 3
    out += [f"G0 Z{num(5 * u, 4)}", "G53 G0 Z0", "G0 X0 Y0", "M30"]
    if rnd.random() < 0.5:
        out.append("(after the end)")
    return out


def raster_program(rnd, count):
    """A relief raster of short moves over a wavy surface."""
    columns = rnd.choice([20, 40, 60])
    step = rnd.choice([0.1, 0.2, 0.5])
    out = ["%", "(raster)", "G0 Z2", "G0 X0 Y0", f"G1 Z-1 F300", f"G1 F{rnd.choice([1200, 2400, 4000])}"]
    for i in range(count):
        r, c = divmod(i, columns)
        if r % 2:
            c = columns - 1 - c
        x, y = 5 + c * step, 5 + r * step
        z = -2 + math.sin(x / 3.0) * math.cos(y / 4.0)
        out.append(f"X{num(x)} Y{num(y)} Z{num(z)}")
    return out + ["G0 Z2"]


def programs(rnd):
    made = {}
    for i in range(6):
        made[f"straight{i}"] = straight_program(rnd, rnd.randint(60, 500))
    for i in range(5):
        made[f"cam{i}"] = cam_program(rnd, rnd.randint(30, 160), inches=(i % 2 == 1))
    for i in range(3):
        made[f"raster{i}"] = raster_program(rnd, rnd.randint(200, 800))
    # The benchmark programs, short: the relief raster, chords as fine as the contour's (the
    # first 1/25 of its laps), moves below the shortest length, and arcs.
    made["bench-relief"] = make_program.relief(2500)
    made["bench-contour"] = make_program.contour(25 * 3000)[:3000] + make_program.footer()
    made["bench-short"] = make_program.short(2000)
    made["bench-arcs"] = make_program.arcs(160)
    # CAM words the machine must not run: planned for a look, refused by the stream.
    made["refused"] = ["%", "G0 X5 Y5", "G1 X10 F500", "G41 D1", "G2 X20 Y10 R3 P2", "G1 X30", "M30"]
    return made


# ---- cases and capture ----------------------------------------------------------------

def cases(rnd, program_names, machine_names):
    rows = []
    for name in ("contour", "drill", "relief"):
        rows.append((f"demo-{name}", f"examples:{name}.nc", "reference", ""))
    rows.append(("demo-contour-from60", "examples:contour.nc", "reference", "60"))
    for program in program_names:
        chosen = ["reference"] + rnd.sample([m for m in machine_names if m != "reference"], 2)
        for machine in chosen:
            rows.append((f"{program}-{machine}", program + ".nc", machine, ""))
    for program in rnd.sample(program_names, 4):
        rows.append((f"{program}-from", program + ".nc", rnd.choice(machine_names),
                     str(rnd.randint(20, 60))))
    return rows


def run(command, folder):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=folder)
    return done.returncode, done.stdout


def capture(zelvo, folder, row, work):
    """The outputs of one case: {kind: (exit code, bytes)}. Run in FOLDER with paths relative
    to it, since the log names the program file as it was given."""
    name, program, machine, start = row
    demos = os.path.relpath(ROOT / "examples" / "programs", folder)
    path = f"{demos}/{program[9:]}" if program.startswith("examples:") else "programs/" + program
    machine_dir = "machines/" + machine
    zelvo = str(Path(zelvo).resolve())
    out = {}
    out["json"] = run([zelvo, "plan", path, "--dir", machine_dir, "--json"], folder)
    code, table = run([zelvo, "plan", path, "--dir", machine_dir], folder)
    out["table"] = (code, STAMP.sub(b"", table))
    stream = work / "out.stream"
    stream.unlink(missing_ok=True)
    command = [zelvo, "stream", path, "--dir", machine_dir, "-o", str(stream)]
    if start:
        command += ["--from", start]
    code, _ = run(command, folder)
    out["stream"] = (code, stream.read_bytes() if stream.exists() else b"")
    out["dump"] = run([zelvo, "stream", "--dump", str(stream), "--dir", machine_dir], folder) \
        if stream.exists() else (code, b"")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zelvo", default=str(ROOT / "build" / "release" / "app" / "zelvo"))
    parser.add_argument("--out", default=str(ROOT / "tests" / "fixtures" / "plans"))
    parser.add_argument("--seed", type=int, default=SEED,
                        help="another sample (into another --out), to compare two binaries on it")
    args = parser.parse_args()
    folder = Path(args.out).resolve()
    for sub in ("programs", "machines", "expected"):
        shutil.rmtree(folder / sub, ignore_errors=True)
        (folder / sub).mkdir(parents=True)

    rnd = random.Random(args.seed)
    machines = machine_variants(rnd)
    for name, (values, motor) in machines.items():
        write_machine(folder / "machines" / name, values, motor)
    made = programs(rnd)
    for name, lines in made.items():
        (folder / "programs" / (name + ".nc")).write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1251"))

    rows = cases(rnd, sorted(made), sorted(machines))
    table = ["# case\tprogram\tmachine\tfrom\t" + "\t".join(f"{k} code\t{k} sha256" for k in KINDS)]
    with tempfile.TemporaryDirectory() as tmp:
        for row in rows:
            outputs = capture(args.zelvo, folder, row, Path(tmp))
            cells = list(row[:3]) + [row[3] or "-"]
            for kind in KINDS:
                code, data = outputs[kind]
                cells += [str(code), hashlib.sha256(data).hexdigest()]
                if len(data) <= FULL_LIMIT:
                    (folder / "expected" / f"{row[0]}.{kind}").write_bytes(data)
            table.append("\t".join(cells))
    (folder / "cases.tsv").write_text("\n".join(table) + "\n", encoding="utf-8")
    print(f"{folder}: {len(rows)} cases")


if __name__ == "__main__":
    main()
