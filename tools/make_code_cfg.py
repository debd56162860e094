#!/usr/bin/env python3
"""Writes the reference machine's code.cfg from machine_table.tsv and channel_table.tsv.

The file is Windows-1251 text with CR LF: "%", the entry count, then fifteen lines per
entry (unused first line, label, value, text, help page, three unused reals, unused text,
choices, group, multi-column group, number, unused integer, flags). Reals are written the
way the program writes them (the 32-bit value with ten decimals, trailing zeros and point
removed), so loading and saving the generated file changes no byte.

Usage: tools/make_code_cfg.py [OUTPUT]   (default examples/machine/code.cfg)
"""
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHANNEL_SECTION = "Параметры осей"
CHANNEL_FIRST, CHANNEL_STRIDE, CHANNELS = 34, 39, 8


def rows(path):
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            yield [("" if cell == "-" else cell) for cell in line.split("\t")]


def real(text):
    """A decimal text as the program writes it back after reading it into a float."""
    value = struct.unpack("<f", struct.pack("<f", float(text or 0)))[0]
    out = "%.10f" % value
    out = out.rstrip("0").rstrip(".")
    return "0" if out in ("-0", "") else out


def entry(name, label, flags, value, text, help_page, choices, group, multi_group, number):
    numeric = int(flags) & 1
    return [name, label, real(value) if numeric else real(0), text, help_page,
            "0", "0", "0", "", choices, group, multi_group, str(number), "0", str(int(flags))]


def single_entries():
    for number, name, label, flags, value, text, help_page, choices, group in rows(HERE / "machine_table.tsv"):
        yield entry(name, label, flags, value, text, help_page, choices, group, "", int(number))


def channel_entries():
    table = list(rows(HERE / "channel_table.tsv"))
    for k in range(CHANNELS):
        for field, name, label, flags, help_page, choices, *values in table:
            cell = values[k] if k < 4 else values[4]
            numeric = int(flags) & 1
            number = CHANNEL_FIRST + CHANNEL_STRIDE * k + int(field)
            yield entry(name, label, flags, cell if numeric else "0", "" if numeric else cell,
                        help_page, choices, "", CHANNEL_SECTION, number)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "examples" / "machine" / "code.cfg"
    entries = list(single_entries()) + list(channel_entries())
    numbers = [int(e[12]) for e in entries]
    assert numbers == sorted(numbers), "the settings form needs the entries in ascending number order"
    lines = ["%", str(len(entries))] + [line for e in entries for line in e]
    out.write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1251"))
    print(f"{out}: {len(entries)} entries")


if __name__ == "__main__":
    main()
