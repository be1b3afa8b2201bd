#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program icon, a framed landscape with a red arrow taking the picture out, into the
folder given, by default this script's own:
- kvxconv-32.png and kvxconv-16.png, 16-colour pixel art drawn for their size;
- kvxconv.svg, the same picture as a drawing, for the desktop's scalable icon;
- kvxconv-48.png ... kvxconv-256.png, that drawing rendered with smoothed edges.
Standard library only; run it again after changing a drawing."""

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


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(size):
    px = draw(size)
    raw = b"".join(
        b"\x00" + bytes((row[x] << 4) | row[x + 1] for x in range(0, size, 2)) for row in px)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
            + chunk(b"tRNS", b"\x00")
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


# The drawing of the large sizes, in the 32-pixel icon's coordinates, painted in this order: the
# frame, the sky, the sun, two hills, and the arrow over a dark copy of itself moved down and
# right, which gives it the small icons' dark lower-right edge.
ARROW = SHAPES[32]["arrow"]
SHADOW = 0.75
DRAWING = [
    (("rect", 1, 2, 27, 25), PALETTE[BLACK]),
    (("rect", 2, 3, 26, 24), PALETTE[SILVER]),
    (("rect", 3, 4, 25, 23), PALETTE[AQUA]),
    (("circle", 18.5, 9.5, 3.2), PALETTE[YELLOW]),
    (("poly", [(3, 15.4), (10.5, 13), (25, 17.4), (25, 23), (3, 23)]), PALETTE[GREEN]),
    (("poly", [(3, 19.5), (13, 17.5), (25, 21), (25, 23), (3, 23)]), (0, 160, 0)),
] + [(("poly", [(x + SHADOW, y + SHADOW) for x, y in p]), PALETTE[MAROON]) for p in ARROW] \
  + [(("poly", p), PALETTE[RED]) for p in ARROW]
LARGE_SIZES = (48, 64, 128, 256)


def covers(shape, x, y):
    kind = shape[0]
    if kind == "rect":
        return shape[1] <= x < shape[3] and shape[2] <= y < shape[4]
    if kind == "circle":
        return (x - shape[1]) ** 2 + (y - shape[2]) ** 2 <= shape[3] ** 2
    return inside(shape[1], x, y)


def render(size, samples=4):
    """RGBA rows of the drawing at size pixels, each pixel the mean of samples x samples points."""
    scale = 32.0 / size
    step = 1.0 / samples
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) * step) * scale
                    y = (py + (sy + 0.5) * step) * scale
                    colour = None
                    for shape, fill in DRAWING:
                        if covers(shape, x, y):
                            colour = fill
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 255
            n = samples * samples
            if a:
                # Colour weighted by coverage (the uncovered points add nothing), then alpha.
                cover = a // 255
                row += bytes((r // cover, g // cover, b // cover, a // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def rgba_png(size):
    raw = b"".join(b"\x00" + row for row in render(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def svg():
    def colour(c):
        return "#%02x%02x%02x" % c

    def number(v):
        return ("%.2f" % v).rstrip("0").rstrip(".")

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">',
             "  <title>kvxconv</title>"]
    for shape, fill in DRAWING:
        if shape[0] == "rect":
            lines.append('  <rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>' % (
                number(shape[1]), number(shape[2]), number(shape[3] - shape[1]),
                number(shape[4] - shape[2]), colour(fill)))
        elif shape[0] == "circle":
            lines.append('  <circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (
                number(shape[1]), number(shape[2]), number(shape[3]), colour(fill)))
        else:
            points = " ".join("%s,%s" % (number(x), number(y)) for x, y in shape[1])
            lines.append('  <polygon points="%s" fill="%s"/>' % (points, colour(fill)))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for size in SHAPES:
        with open(os.path.join(out, "kvxconv-%d.png" % size), "wb") as f:
            f.write(png(size))
    with open(os.path.join(out, "kvxconv.svg"), "w") as f:
        f.write(svg())
    for size in LARGE_SIZES:
        with open(os.path.join(out, "kvxconv-%d.png" % size), "wb") as f:
            f.write(rgba_png(size))


if __name__ == "__main__":
    main()
