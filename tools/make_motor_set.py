#!/usr/bin/env python3
"""Writes the reference machine's Motor.set from a stepper torque-speed model.

The model (speeds v in steps per second of the axis, tables sampled every 100 steps/s from
0 to 10000):

  pull-out torque   T(v) = T0 * vc / (vc + v)               (falls as the windings lag)
  accelerating      margin_up(v)   = max(0, (T(v)/T0 - L) / (1 - L))   (load works against it)
  braking           margin_down(v) = (T(v)/T0 + L) / (1 + L)           (load helps to stop)

with the corner speed vc, the load share L of the holding torque T0, and J0, the largest
speed jump the unloaded motor follows from standstill without losing steps. Then:

  table 1  T(v)/T0 in per cent (not read by the program; kept for people)
  table 2  v + J0 * margin_up(v)     the speed reachable from v when accelerating
  table 3  v - J0 * margin_down(v)   the speed reachable from v when braking (below 0 means
                                     the motor can reverse within the jump)
  table 4  J0 * margin_up(v)         the jump the motor absorbs over planningFactor steps
  table 5  margin_up in per cent at 0, 500, ..., 10000 (not read by the program)
  value 1  J0, value 2 vc, value 4 L, value 5 the top of the tables (not read by the program)
  value 3  the reversal speed: the entry speed a segment falls to when an axis reverses
  value 6  1, the scale of table 4

The window between tables 3 and 2 is wide at low speeds, so ordinary contours keep their
speed through gentle corners, and narrows towards 10000 steps/s, where the tables end.

Usage: tools/make_motor_set.py [OUTPUT]   (default examples/machine/Motor.set)
"""
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
NAME = "Шаговый двигатель 86 мм, 3 Н·м (модель)"
J0 = 1600.0          # steps/s: jump from standstill
VC = 3000.0          # steps/s: corner speed of the torque curve
LOAD = 0.15          # share of the holding torque taken by friction and cutting
REVERSAL = 600.0     # steps/s: at most the lowest start speed of the machine's axes
TOP = 10000.0        # steps/s: the tables end here


def torque(v):
    return VC / (VC + v)


def margin_up(v):
    return max(0.0, (torque(v) - LOAD) / (1.0 - LOAD))


def margin_down(v):
    return (torque(v) + LOAD) / (1.0 + LOAD)


def number(x):
    out = "%.3f" % x
    out = out.rstrip("0").rstrip(".")
    return "0" if out in ("-0", "") else out


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "examples" / "machine" / "Motor.set"
    speeds = [100.0 * i for i in range(101)]
    lines = [NAME]
    lines += [number(x) for x in (J0, VC, REVERSAL, LOAD, TOP, 1.0)]
    lines += [number(100.0 * torque(v)) for v in speeds]
    lines += [number(min(TOP, v + J0 * margin_up(v))) for v in speeds]
    lines += [number(v - J0 * margin_down(v)) for v in speeds]
    lines += [number(J0 * margin_up(v)) for v in speeds]
    lines += [number(100.0 * margin_up(500.0 * i)) for i in range(21)]
    assert len(lines) == 432
    out.write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1251"))
    print(f"{out}: {len(lines)} lines")


if __name__ == "__main__":
    main()
