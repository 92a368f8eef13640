#!/usr/bin/env python3
"""Draws the program's icon, the tray icon's white V on a blue disc, into an
.ico file with one 32-bit image for each size Windows asks of a program:
16, 32, 48 and 256 pixels. Drawn at build time, so the sizes stay one design.
Usage: make_icon.py OUTPUT.ico"""
import struct
import sys

SIZES = (16, 32, 48, 256)
BLUE = (0x0D, 0x47, 0xA1)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def shade(u, v):
    """Colour and coverage at a point of the unit square (v grows downward)."""
    if (u - 0.5) ** 2 + (v - 0.5) ** 2 > 0.25:
        return None
    stroke = 0.055
    left = distance_to_segment(u, v, 0.27, 0.28, 0.5, 0.72)
    right = distance_to_segment(u, v, 0.73, 0.28, 0.5, 0.72)
    return WHITE if min(left, right) <= stroke else BLUE


def image(size):
    """Bottom-up BGRA rows and the AND mask, as a DIB for an icon entry."""
    rows = []
    for y in range(size - 1, -1, -1):
        row = bytearray()
        for x in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shade((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size)
                    if colour:
                        covered += 1
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
            alpha = covered * 255 // (SAMPLES * SAMPLES)
            if covered:
                # Premultiplied by nothing: icons store straight alpha.
                row += bytes((b // covered, g // covered, r // covered, alpha))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, size * size * 4 + mask_stride * size,
                         0, 0, 0, 0)
    return header + b''.join(rows) + bytes(mask_stride * size)


def main():
    images = [image(size) for size in SIZES]
    offset = 6 + 16 * len(SIZES)
    directory = struct.pack('<HHH', 0, 1, len(SIZES))
    for size, data in zip(SIZES, images):
        side = size if size < 256 else 0
        directory += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], 'wb') as out:
        out.write(directory + b''.join(images))


if __name__ == '__main__':
    main()
