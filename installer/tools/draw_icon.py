#!/usr/bin/env python3
"""Draws app.ico: seven 32-bit PNG images (16 to 256 px) of the program icon.

A dark navy rounded square holds a ring, red on the left half and blue on the
right, around a white centre. Edges are anti-aliased from signed distances, so
each size is drawn directly (no scaling of a larger picture).

    draw_icon.py OUT.ico [--png-dir DIR]   (--png-dir also keeps each PNG)
"""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
NAVY = (19, 33, 63)
RED = (220, 38, 38)
BLUE = (37, 99, 235)
WHITE = (255, 255, 255)


def coverage(d):
    """Part of a pixel inside a shape whose signed distance is d pixels."""
    return min(1.0, max(0.0, 0.5 - d))


def draw(size):
    s = float(size)
    c = s / 2.0
    half = s / 2.0 - max(0.5, s / 32.0)   # a small margin around the square
    radius = s * 0.2                      # corner radius
    r_out = s * 0.36                      # ring
    r_in = s * 0.21                       # white centre
    rows = []
    for y in range(size):
        row = bytearray([0])               # PNG filter type 0 for the row
        py = y + 0.5 - c
        for x in range(size):
            px = x + 0.5 - c
            # rounded square
            qx = abs(px) - half + radius
            qy = abs(py) - half + radius
            d_sq = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius
            dist = math.hypot(px, py)
            layers = [
                (NAVY, coverage(d_sq)),
            ]
            left = coverage(px)            # 1 on the left of the split, 0 on the right
            ring = tuple(RED[i] * left + BLUE[i] * (1 - left) for i in range(3))
            layers.append((ring, coverage(dist - r_out)))
            layers.append((WHITE, coverage(dist - r_in)))
            # "over" compositing, premultiplied
            pr = pg = pb = pa = 0.0
            for (cr, cg, cb), a in layers:
                pr = cr * a + pr * (1 - a)
                pg = cg * a + pg * (1 - a)
                pb = cb * a + pb * (1 - a)
                pa = a + pa * (1 - a)
            if pa > 0:
                row += bytes([round(pr / pa), round(pg / pa), round(pb / pa), round(pa * 255)])
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, img in images:
        dim = 0 if size >= 256 else size     # 256 is written as 0
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
        data += img
    return head + entries + data


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    png_dir = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--png-dir" else None
    images = [(s, draw(s)) for s in SIZES]
    if png_dir:
        os.makedirs(png_dir, exist_ok=True)
        for s, img in images:
            with open(os.path.join(png_dir, "icon-%d.png" % s), "wb") as f:
                f.write(img)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(ico(images))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
