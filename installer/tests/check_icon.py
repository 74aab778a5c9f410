#!/usr/bin/env python3
"""Checks the drawn app.ico: seven 32-bit PNG images of 16 to 256 px (256
written as 0 in the directory), each a navy rounded square holding a ring,
red on the left and blue on the right, around a white centre.

    check_icon.py app.ico
"""
import struct
import sys
import zlib


def pixels(png):
    """Decodes an 8-bit RGBA PNG into rows of (r, g, b, a)."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, head = 8, b"", None
    while pos < len(png):
        n, kind = struct.unpack(">I4s", png[pos:pos + 8])
        data = png[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            idat += data
        pos += 12 + n
    w, h, depth, color = head[0], head[1], head[2], head[3]
    assert (depth, color) == (8, 6), "not 8-bit RGBA"
    raw = zlib.decompress(idat)
    rows, prev, stride = [], bytearray(w * 4), w * 4
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(w)])
        prev = line
    return w, h, rows


def main():
    data = open(sys.argv[1], "rb").read()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    assert (reserved, kind, count) == (0, 1, 7), (reserved, kind, count)
    sizes = []
    for i in range(count):
        w, h, colors, _, planes, bits, size, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        real = w or 256
        assert (w, h, planes, bits) == (real % 256, real % 256, 1, 32), (w, h, planes, bits)
        pw, ph, rows = pixels(data[offset:offset + size])
        assert (pw, ph) == (real, real), (pw, ph, real)
        c = real // 2
        ring = 0.285 * real                # halfway through the ring
        left_x, right_x = round(c - 0.5 - ring), round(c - 0.5 + ring)
        centre, left, right = rows[c][c], rows[c][left_x], rows[c][right_x]
        corner, edge = rows[0][0], rows[c][max(1, real // 16)]
        assert centre[:3] == (255, 255, 255) and centre[3] == 255, ("centre", real, centre)
        assert left[0] > 150 and left[2] < 100 and left[3] == 255, ("left half red", real, left)
        assert right[2] > 150 and right[0] < 100 and right[3] == 255, ("right half blue", real, right)
        assert corner[3] < 64, ("rounded corner", real, corner)
        assert max(edge[:3]) < 80 and edge[2] > edge[0] and edge[3] > 200, ("navy square", real, edge)
        sizes.append(real)
    assert sizes == [16, 24, 32, 48, 64, 128, 256], sizes
    print("app.ico: %d bytes, images %s: ok" % (len(data), sizes))


if __name__ == "__main__":
    main()
