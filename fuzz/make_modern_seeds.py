#!/usr/bin/env python3
# make_modern_seeds.py -- writes the fuzz seeds that carry iTXt, eXIf, cICP, mDCv and cLLi
#
# Each seed is a small valid image whose ancillary chunks reach one of the
# decoders (and its refusals), so the read and push targets start from
# inside them.  Run from the repository root: python3 fuzz/make_modern_seeds.py
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(path, before, after=(), color_type=2, plte=None, after_plte=()):
    ihdr = struct.pack(">IIBBBBB", 3, 2, 8, color_type, 0, 0, 0)
    width = 3 * (3 if color_type == 2 else 1)
    rows = b"".join(b"\0" + bytes((x * 40 + y) & 0xFF for x in range(width)) for y in range(2))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    out += b"".join(chunk(k, d) for k, d in before)
    if plte is not None:
        out += chunk(b"PLTE", plte) + b"".join(chunk(k, d) for k, d in after_plte)
    out += chunk(b"IDAT", zlib.compress(rows)) + b"".join(chunk(k, d) for k, d in after)
    with open(path, "wb") as f:
        f.write(out + chunk(b"IEND", b""))


def itxt(key, flag, lang, translated, text):
    body = zlib.compress(text) if flag else text
    return key + b"\0" + bytes([flag, 0]) + lang + b"\0" + translated + b"\0" + body


cicp = bytes([9, 16, 0, 1])
mdcv = struct.pack(">8H2I", 35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450, 10000000, 50)
clli = struct.pack(">2I", 10000000, 4000000)
exif = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHII", 0x0112, 3, 1, 1) + b"\0" * 4
d = "fuzz/corpus/"
png(d + "modern-hdr-colour-chunks.png", [(b"cICP", cicp), (b"mDCv", mdcv), (b"cLLi", clli)])
png(d + "modern-text-every-kind.png",
    [(b"tEXt", b"Title\0plain"),
     (b"iTXt", itxt(b"Author", 0, b"de", "Verfasser".encode(), "J\u00fcrgen".encode())),
     (b"zTXt", b"Comment\0\0" + zlib.compress(b"packed")),
     (b"iTXt", itxt(b"XML:com.adobe.xmp", 1, b"", b"", b"<x:xmpmeta/>"))],
    [(b"iTXt", itxt(b"Late", 0, b"ja", "\u9045".encode(), b"\xe3\x81\x82"))])
png(d + "modern-itxt-inflates-1M.png", [(b"iTXt", itxt(b"K", 1, b"", b"", b"\0" * (1 << 20)))])
png(d + "modern-exif.png", [(b"eXIf", exif)])
# Every refusal: bad values, a second copy, after PLTE and after the image.
png(d + "modern-refused.png",
    [(b"cICP", bytes([1, 13, 1, 0])), (b"eXIf", b"Exif\0\0MM"), (b"eXIf", exif),
     (b"iTXt", itxt(b"K", 0, b"", b"\xe2\x82", b"\xc3\x28"))],
    [(b"mDCv", mdcv), (b"iTXt", b"K\0\2\0")], color_type=3, plte=bytes(range(48)))
png(d + "modern-misplaced.png", [], [(b"cICP", cicp), (b"eXIf", exif)], color_type=3,
    plte=bytes(range(48)), after_plte=[(b"cLLi", clli), (b"mDCv", mdcv), (b"eXIf", exif)])
