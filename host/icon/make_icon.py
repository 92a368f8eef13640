#!/usr/bin/env python3
"""Draws the program's icon, the tray icon's white V on a blue disc. Drawn at
build time, so every size and system stays one design.
- Windows: an .ico file with one 32-bit image for each size Windows asks of a
  program: 16, 32, 48 and 256 pixels. The 256-pixel image is stored as PNG, as
  Windows expects of that size (a bitmap would add 256 KB).
- Linux: one PNG of a given size, for the desktop's icon theme.
Usage: make_icon.py OUTPUT.ico
       make_icon.py --png SIZE OUTPUT.png"""
import struct
import sys
import zlib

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


def pixels(size):
    """Top-down rows of straight-alpha RGBA pixels."""
    rows = []
    for y in range(size):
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
                row += bytes((r // covered, g // covered, b // covered, alpha))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def dib(size):
    """Bottom-up BGRA rows and the AND mask, as a bitmap icon entry."""
    rows = [b''.join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3])) for i in range(0, len(row), 4))
            for row in reversed(pixels(size))]
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, size * size * 4 + mask_stride * size,
                         0, 0, 0, 0)
    return header + b''.join(rows) + bytes(mask_stride * size)


def png(size):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\0' + row for row in pixels(size))
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) +
            chunk(b'IEND', b''))


def write_ico(path):
    images = [png(size) if size == 256 else dib(size) for size in SIZES]
    offset = 6 + 16 * len(SIZES)
    directory = struct.pack('<HHH', 0, 1, len(SIZES))
    for size, data in zip(SIZES, images):
        side = size if size < 256 else 0
        directory += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as out:
        out.write(directory + b''.join(images))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--png':
        with open(sys.argv[3], 'wb') as out:
            out.write(png(int(sys.argv[2])))
    elif len(sys.argv) == 2:
        write_ico(sys.argv[1])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
