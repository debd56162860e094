#!/usr/bin/env python3
"""Writes a firmware image for the simulated board ("B1.abn").

Layout (little-endian): magic "FWB1", board type (1 byte), version major, minor (1 byte each),
one zero byte, body length (4 bytes), CRC-32 of the body (4 bytes), then the body. The body of a
sample image is filler made from a seed, so the same options always give the same file.

    tools/make_firmware_image.py examples/machine/B1.abn --version 1.1 --size 6000
"""
import argparse
import struct
import sys
import zlib


def body_bytes(size: int, seed: int) -> bytes:
    state = seed & 0xFFFFFFFF
    out = bytearray()
    for _ in range(size):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(state >> 24)
    return bytes(out)


def image(board_type: int, major: int, minor: int, body: bytes) -> bytes:
    header = b"FWB1" + struct.pack("<BBBBII", board_type, major, minor, 0, len(body), zlib.crc32(body))
    return header + body


def version(text: str):
    major, _, minor = text.partition(".")
    values = (int(major), int(minor))
    if not all(0 <= v <= 255 for v in values):
        raise argparse.ArgumentTypeError("each part 0..255")
    return values


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the image file to write")
    parser.add_argument("--type", type=int, default=1, help="board type (default 1)")
    parser.add_argument("--version", type=version, default=(1, 1), help="MAJOR.MINOR (default 1.1)")
    parser.add_argument("--size", type=int, default=6000, help="body bytes (default 6000)")
    parser.add_argument("--seed", type=int, default=1, help="filler seed (default 1)")
    args = parser.parse_args()
    data = image(args.type, args.version[0], args.version[1], body_bytes(args.size, args.seed))
    with open(args.out, "wb") as f:
        f.write(data)
    print(f"{args.out}: {len(data)} bytes, type {args.type}, version {args.version[0]}.{args.version[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
