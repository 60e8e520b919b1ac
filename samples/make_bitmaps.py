#!/usr/bin/env python3
"""Writes the sample bitmaps (samples/*.bmp) and the BMP fuzz seeds
(tests/fuzz/corpus/bmp_fuzz/). Pure Python; the pictures are computed, so the script is the
source of every byte. Usage: samples/make_bitmaps.py [REPO]"""
import math
import os
import struct
import sys


def info_header(size, width, height, bits, compression=0, used=0, important=0, masks=(), image=0):
    h = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image, 2835, 2835,
                    used, important)
    extra = size - 40
    if extra > 0:
        m = list(masks) + [0] * (extra // 4 - len(masks))
        h += struct.pack("<%dI" % (extra // 4), *m)
    return h


def bmp(header, table=b"", extra=b"", pixels=b""):
    offset = 14 + len(header) + len(extra) + len(table)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + header + extra + table + pixels


def picture(x, y, w, h):
    """A soft landscape: sky gradient, a sun, rolling hills, some texture."""
    fx, fy = x / w, y / h
    r = 70 + 110 * fy + 25 * math.sin(fx * 6)
    g = 120 + 70 * math.sin(fx * 3 + fy * 2)
    b = 230 - 170 * fy
    d = math.hypot(fx - 0.7, fy - 0.25)
    if d < 0.12:
        r, g, b = 255, 220 - 300 * d, 90
    hill = 0.65 + 0.08 * math.sin(fx * 9) + 0.05 * math.cos(fx * 17)
    if fy > hill:
        r, g, b = 40 + 60 * fy, 110 + 40 * math.sin(fx * 40) * (fy - hill), 40
    t = 6 * math.sin(x * 0.9) * math.cos(y * 0.7)
    return tuple(max(0, min(255, int(v + t))) for v in (r, g, b))


def rows24(w, h, top_down=False):
    stride = (w * 3 + 3) & ~3
    out = bytearray()
    order = range(h) if top_down else range(h - 1, -1, -1)
    for y in order:
        row = bytearray()
        for x in range(w):
            r, g, b = picture(x, y, w, h)
            row += bytes((b, g, r))
        out += row + bytes(stride - len(row))
    return bytes(out)


def cube_index(r, g, b):
    return (r * 6 // 256) * 36 + (g * 6 // 256) * 6 + b * 6 // 256


def cube_table():
    return b"".join(bytes((b * 51, g * 51, r * 51, 0)) for r in range(6) for g in range(6) for b in range(6))


def rows8(w, h):
    stride = (w + 3) & ~3
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytes(cube_index(*picture(x, y, w, h)) for x in range(w))
        out += row + bytes(stride - w)
    return bytes(out)


def rle8(w, h):
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = [cube_index(*picture(x, y, w, h)) for x in range(w)]
        x = 0
        while x < w:
            n = 1
            while x + n < w and n < 255 and row[x + n] == row[x]:
                n += 1
            out += bytes((n, row[x]))
            x += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def rows4(w, h):
    stride = ((w + 1) // 2 + 3) & ~3
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(0, w, 2):
            a = sum(picture(x, y, w, h)) * 16 // 766
            c = sum(picture(x + 1, y, w, h)) * 16 // 766 if x + 1 < w else 0
            row.append(a << 4 | c)
        out += row + bytes(stride - len(row))
    return bytes(out)


def grey16():
    return b"".join(bytes((v, v, v, 0)) for v in range(0, 256, 17))


def rows_masked(w, h, bits, shifts, widths):
    stride = (w * bits // 8 + 3) & ~3
    out = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            v = 0
            for c, s, n in zip(picture(x, y, w, h), shifts, widths):
                v |= (c >> (8 - n)) << s
            row += v.to_bytes(bits // 8, "little")
        out += row + bytes(stride - len(row))
    return bytes(out)


def samples():
    w, h = 160, 120
    yield "landscape-24bit.bmp", bmp(info_header(40, w, h, 24), pixels=rows24(w, h))
    yield "landscape-topdown.bmp", bmp(info_header(40, 96, -64, 24), pixels=rows24(96, 64, True))
    yield "landscape-8bit.bmp", bmp(info_header(40, w, h, 8, used=216), cube_table(), pixels=rows8(w, h))
    yield "landscape-rle8.bmp", bmp(info_header(40, w, h, 8, 1, used=216), cube_table(), pixels=rle8(w, h))
    yield "landscape-4bit-grey.bmp", bmp(info_header(40, w, h, 4, used=16), grey16(), pixels=rows4(w, h))
    yield "landscape-565.bmp", bmp(info_header(40, w, h, 16, 3), extra=struct.pack("<3I", 0xF800, 0x07E0, 0x1F),
                                   pixels=rows_masked(w, h, 16, (11, 5, 0), (5, 6, 5)))
    yield "landscape-v5-32bit.bmp", bmp(info_header(124, w, h, 32, 3, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
                                        pixels=rows_masked(w, h, 32, (16, 8, 0), (8, 8, 8)))


def seeds():
    """Small files of every variant, for the fuzzer to start from."""
    yield "core-1bit.bmp", struct.pack("<2sIHHI", b"BM", 14 + 12 + 6 + 8, 0, 0, 32) + \
        struct.pack("<IHHHH", 12, 3, 2, 1, 1) + bytes((0, 0, 0, 255, 255, 255)) + bytes((0x60, 0, 0, 0, 0xA0, 0, 0, 0))
    yield "info-24bit.bmp", bmp(info_header(40, 5, 3, 24), pixels=rows24(5, 3))
    yield "info-8bit.bmp", bmp(info_header(40, 7, 3, 8, used=216), cube_table(), pixels=rows8(7, 3))
    yield "rle8.bmp", bmp(info_header(40, 9, 4, 8, 1, used=216), cube_table(), pixels=rle8(9, 4))
    yield "rle4.bmp", bmp(info_header(40, 5, 2, 4, 2, used=16), grey16(),
                          pixels=bytes((5, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 2, 1, 0, 2, 0x34, 0, 1)))
    yield "bitfields-565.bmp", bmp(info_header(40, 3, 2, 16, 3), extra=struct.pack("<3I", 0xF800, 0x07E0, 0x1F),
                                   pixels=rows_masked(3, 2, 16, (11, 5, 0), (5, 6, 5)))
    yield "v4-32bit.bmp", bmp(info_header(108, 2, 2, 32, 3, masks=(0xFF0000, 0xFF00, 0xFF)),
                              pixels=rows_masked(2, 2, 32, (16, 8, 0), (8, 8, 8)))
    yield "topdown-4bit.bmp", bmp(info_header(40, 4, -2, 4, used=16), grey16(), pixels=rows4(4, 2))


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    for folder, files in (("samples", samples()), ("tests/fuzz/corpus/bmp_fuzz", seeds())):
        os.makedirs(os.path.join(repo, folder), exist_ok=True)
        for name, data in files:
            with open(os.path.join(repo, folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
