#!/usr/bin/env python3
# make_fixtures.py -- builds the small PNG files of this folder, each named after what it shows
# Run from this folder; the files are checked in, so the tests need no Python.
import struct
import zlib


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc & 0xFFFFFFFF)


def png(ihdr, before=(), rows=b"", after=()):
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    for c in before:
        out += c
    out += chunk(b"IDAT", zlib.compress(rows, 9))
    for c in after:
        out += c
    return out + chunk(b"IEND", b"")


def ihdr(w, h, depth, colour):
    return struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)


def rgb_rows(w, h, filt=0):
    return b"".join(bytes([filt]) + bytes((x * 30 + y * 7 + c * 80) & 255 for x in range(w) for c in range(3))
                    for y in range(h))


def gray_rows(w, h, filters):
    return b"".join(bytes([filters[y]]) + bytes((x * 20 + y * 50) & 255 for x in range(w))
                    for y in range(h))


srgb = chunk(b"sRGB", b"\x00")
gama = chunk(b"gAMA", struct.pack(">I", 45455))
text = chunk(b"tEXt", b"Title\x00small")
plte = chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0]))
pal_rows = b"".join(b"\x00" + bytes((x + y) % 4 for x in range(8)) for y in range(8))

# A smooth image whose 64 palette entries are in a scrambled order,
# the few translucent ones scattered through tRNS and bKGD naming one
# entry: sorting the palette pays, and must carry tRNS and bKGD along.
slot = [(v * 37) % 64 for v in range(64)]  # the palette index of gray level v
shuffled = bytearray(64 * 3)
alphas = bytearray([255] * 64)
for v in range(64):
    shuffled[slot[v] * 3:slot[v] * 3 + 3] = bytes([v * 4, 252 - v * 4, v * 2])
    if v < 4:
        alphas[slot[v]] = 64 * v
shuffled_rows = b"".join(b"\x00" + bytes(slot[((x * x + 2 * y * y) // 40 + x // 3) % 64] for x in range(64))
                         for y in range(64))

files = {
    # Colour-space chunks as the file has them, and nothing the record implies.
    "srgb-only.png": png(ihdr(8, 8, 8, 2), [srgb], rgb_rows(8, 8)),
    "srgb-gama.png": png(ihdr(8, 8, 8, 2), [srgb, gama], rgb_rows(8, 8)),
    # Unknown chunks: safe to copy ones travel, one that is not is a loss.
    "safe-unknown.png": png(ihdr(8, 8, 8, 2), [chunk(b"unKn", b"kept")], rgb_rows(8, 8),
                            [chunk(b"iTXt", b"Note\x00\x00\x00en\x00Note\x00hello")]),
    "unsafe-unknown.png": png(ihdr(8, 8, 8, 2), [chunk(b"unKN", b"depends on the pixels")],
                              rgb_rows(8, 8)),
    # Out of place but kept: a warning that loses nothing.
    "gama-after-plte.png": png(ihdr(8, 8, 8, 3), [plte, gama], pal_rows),
    # Damage that the reader repairs or drops: each a loss.
    "bad-filter.png": png(ihdr(8, 4, 8, 0), [], gray_rows(8, 4, [0, 1, 7, 2])),
    "text-bad-crc.png": png(ihdr(8, 8, 8, 2), [chunk(b"tEXt", b"Title\x00small", crc=1)],
                            rgb_rows(8, 8)),
    "gama-twice.png": png(ihdr(8, 8, 8, 2), [gama, chunk(b"gAMA", struct.pack(">I", 100000))],
                          rgb_rows(8, 8)),
    "ztxt-bad-data.png": png(ihdr(8, 8, 8, 2), [chunk(b"zTXt", b"Note\x00\x00not deflate")],
                             rgb_rows(8, 8)),
    "palette-shuffled.png": png(ihdr(64, 64, 8, 3),
                                [chunk(b"PLTE", bytes(shuffled)), chunk(b"tRNS", bytes(alphas)),
                                 chunk(b"bKGD", bytes([slot[50]])), text],
                                shuffled_rows),
    "srgb-bad-intent.png": png(ihdr(8, 8, 8, 2), [chunk(b"sRGB", b"\x07")], rgb_rows(8, 8)),
}

for name, data in files.items():
    with open(name, "wb") as f:
        f.write(data)
