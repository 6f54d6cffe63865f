#!/usr/bin/env python3
# make_hdr_png.py -- writes hdr-cicp-mdcv-clli.png, a file from an encoder other than ours
#
# Built from the chunk layouts alone, with Python's struct and zlib: a 2x2
# 16-bit RGB image in BT.2100 PQ, with cICP, mDCv and cLLi before PLTE's
# place, a big-endian eXIf (one IFD0 entry) and a compressed XMP iTXt.
# tests/test_modern_chunks.cpp reads it; run this again only to change it.
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    width = height = 2
    ihdr = struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)
    # Colour primaries 9 (BT.2020/2100), transfer 16 (PQ), matrix 0, full range.
    cicp = bytes([9, 16, 0, 1])
    # BT.2020 primaries and D65 in units of 0.00002; 1000 and 0.005 cd/m2
    # in units of 0.0001.
    mdcv = struct.pack(">8H2I", 35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450,
                       10000000, 50)
    # MaxCLL 1000 cd/m2, MaxFALL 400 cd/m2.
    clli = struct.pack(">2I", 10000000, 4000000)
    # TIFF header, IFD0 at offset 8 with one entry (Orientation = 1), no next IFD.
    exif = b"MM\0*" + struct.pack(">I", 8) + struct.pack(">H", 1) + \
        struct.pack(">HHIHH", 0x0112, 3, 1, 1, 0) + struct.pack(">I", 0)
    xmp = b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF/></x:xmpmeta>'
    itxt = b"XML:com.adobe.xmp\0" + bytes([1, 0]) + b"\0\0" + zlib.compress(xmp)
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(struct.pack(">3H", 4096 * (x + 1), 8192 * (y + 1), 1000)
                                 for x in range(width))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"cICP", cicp) + \
        chunk(b"mDCv", mdcv) + chunk(b"cLLi", clli) + chunk(b"eXIf", exif) + \
        chunk(b"iTXt", itxt) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "hdr-cicp-mdcv-clli.png")
