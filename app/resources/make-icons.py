#!/usr/bin/env python3
"""Draws the program icon, a framed landscape with a red arrow taking the picture out, as two
16-colour PNG files (kvxconv-32.png, kvxconv-16.png) in the folder given, by default this
script's own. Standard library only; run it again after changing the drawing."""

import os
import struct
import sys
import zlib

# The classic 16-colour palette, with index 0 the transparent background instead of black
# (black lives in olive's slot, which the drawing does not use).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (0, 0, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
CLEAR, MAROON, GREEN, BLACK, SILVER, GRAY = 0, 1, 2, 3, 7, 8
RED, LIME, YELLOW, AQUA, WHITE = 9, 10, 11, 14, 15

# Per size: the frame (left, top, right, bottom, inclusive), the sun (centre x, y, radius), the
# hill line's height at the left and right edges and its peak, and the arrow as two polygons.
SHAPES = {
    32: dict(frame=(1, 2, 26, 24), sun=(18.5, 9.5, 3.2), hills=(16, 18, (10, 13)),
             arrow=[[(31.5, 31.5), (31.5, 20.5), (20.5, 31.5)],
                    [(15.5, 18.5), (18.5, 15.5), (27.5, 24.5), (24.5, 27.5)]]),
    16: dict(frame=(0, 1, 13, 12), sun=(9.5, 5, 1.7), hills=(9, 10, (5, 7)),
             arrow=[[(16, 16), (16, 10), (10, 16)],
                    [(7.5, 9.5), (9.5, 7.5), (13.5, 11.5), (11.5, 13.5)]]),
}


def inside(polygon, x, y):
    hit = False
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def draw(size):
    shape = SHAPES[size]
    px = [[CLEAR] * size for _ in range(size)]
    left, top, right, bottom = shape["frame"]
    sun_x, sun_y, sun_r = shape["sun"]
    hill_left, hill_right, (peak_x, peak_y) = shape["hills"]
    for y in range(size):
        for x in range(size):
            if not (left <= x <= right and top <= y <= bottom):
                continue
            if x in (left, right) or y in (top, bottom):
                px[y][x] = BLACK
            elif x in (left + 1, right - 1) or y in (top + 1, bottom - 1):
                px[y][x] = SILVER if size == 32 else WHITE
            else:
                # A hill rising from both edges to its peak, in two greens.
                if x <= peak_x:
                    line = hill_left + (peak_y - hill_left) * (x - left) / max(1, peak_x - left)
                else:
                    line = peak_y + (hill_right - peak_y) * (x - peak_x) / max(1, right - peak_x)
                if y >= line:
                    px[y][x] = LIME if (x + 2 * y) % 7 == 0 else GREEN
                elif (x + 0.5 - sun_x) ** 2 + (y + 0.5 - sun_y) ** 2 <= sun_r ** 2:
                    px[y][x] = YELLOW
                else:
                    px[y][x] = AQUA
    for y in range(size):
        for x in range(size):
            if any(inside(p, x + 0.5, y + 0.5) for p in shape["arrow"]):
                px[y][x] = RED
    # A dark edge on the arrow's lower right, so it stands out from any background.
    for y in range(size):
        for x in range(size):
            if px[y][x] == RED and (x + 1 >= size or y + 1 >= size or
                                    px[y][x + 1] != RED or px[y + 1][x] != RED):
                px[y][x] = MAROON
    return px


def png(size):
    px = draw(size)
    raw = b"".join(
        b"\x00" + bytes((row[x] << 4) | row[x + 1] for x in range(0, size, 2)) for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
            + chunk(b"tRNS", b"\x00")
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for size in SHAPES:
        with open(os.path.join(out, "kvxconv-%d.png" % size), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
