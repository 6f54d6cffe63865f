#!/usr/bin/env python3
# make_seeds.py -- the seeds of fuzz_inflate: PNG files' IDAT streams, whole and damaged
#
# Usage: fuzz/corpus-inflate/make_seeds.py   (writes the .z files beside it)
# Each seed is one image's IDAT data joined up; the damaged copies flip a
# byte in the data, cut the stream short, break the check value or the
# header, and add bytes after the end.
import pathlib
import struct
import zlib

here = pathlib.Path(__file__).resolve().parent
suite = here.parent.parent / "tests" / "data" / "pngsuite"
names = ["basn0g01", "basn2c08", "basn3p04", "basn6a16", "basi6a08", "f04n2c08", "z00n2c08",
         "z09n2c08", "s01n3p01", "tbbn3p08", "cs8n2c08", "g25n2c08"]


def idat(path):
    data = path.read_bytes()
    pos, out = 8, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            out += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return out


for name in names:
    stream = idat(suite / f"{name}.png")
    if not stream:
        continue
    mid = len(stream) // 2
    seeds = {
        "": stream,
        "-flipped": stream[:mid] + bytes([stream[mid] ^ 0x5a]) + stream[mid + 1:],
        "-cut": stream[:mid],
        "-bad-check": stream[:-1] + bytes([stream[-1] ^ 1]),
        "-extra": stream + b"\x00\x80",
    }
    for suffix, data in seeds.items():
        (here / f"{name}{suffix}.z").write_bytes(data)

# Header cases: every fault zlib tells apart, and a preset dictionary.
body = zlib.compress(bytes(range(256)) * 8)[2:]
for name, head in {"header-check": b"\x78\x9d", "header-method": b"\x77\x85",
                   "header-window": b"\x88\x98", "header-dict": b"\x78\xbb\x00\x00\x00\x01",
                   "block-type": b"\x78\x9c\x07"}.items():
    (here / f"{name}.z").write_bytes(head + body)
