#!/usr/bin/env python3
"""Writes the application icon: seven sizes of a rounded teal square with a
white ring, as 32-bit BMP images in one .ico file.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

SIZES = (16, 20, 24, 32, 48, 64, 256)


def pixel(x, y, size):
    c = (size - 1) / 2.0
    dx, dy = (x - c) / size, (y - c) / size
    # Rounded square body.
    corner = 0.18
    qx, qy = max(abs(dx) - (0.5 - corner), 0), max(abs(dy) - (0.5 - corner), 0)
    if (qx * qx + qy * qy) ** 0.5 > corner:
        return (0, 0, 0, 0)
    r = (dx * dx + dy * dy) ** 0.5
    if 0.20 <= r <= 0.32:
        return (255, 255, 255, 255)  # ring
    return (0x2A, 0x9D, 0x8F, 255)  # teal, as RGBA


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # alpha decides; the AND mask is all opaque
    return header + b"".join(rows) + mask


def main():
    images = [image(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
