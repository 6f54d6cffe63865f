#!/usr/bin/env python3
# make_fixtures.py -- builds the damaged-after-the-image files of this folder, each named after its damage
# Run from this folder; the files are checked in, so the tests need no Python.
# Every file is a 16 x 16 gray image whose rows are all whole and sound.
import struct
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(*idats):
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 0, 0, 0, 0))
    for data in idats:
        out += chunk(b"IDAT", data)
    return out + chunk(b"IEND", b"")


rows = b"".join(bytes([0]) + bytes((x * 16 + y) & 255 for x in range(16)) for y in range(16))
z = zlib.compress(rows, 9)
bad_check = z[:-1] + bytes([z[-1] ^ 1])
files = {
    "sound.png": png(z),
    "junk-after-stream.png": png(z + b"\x01\x02"),
    "wrong-check.png": png(bad_check),
    "missing-check.png": png(z[:-4]),
    "idat-twice.png": png(z, z),
    "empty-idat-after-stream.png": png(z, b""),
}
for name, data in files.items():
    with open(name, "wb") as f:
        f.write(data)
