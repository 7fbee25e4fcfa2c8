#!/usr/bin/env python3
"""Writes the decoder's fixture icons, each one 32x32 bitmap image: make_fixture_icons.py OUT_DIR

alpha.ico  32-bit, red 8x, green 255-8y, blue 0x5a (x, y from the top left); alpha 255 in the
           top half, 128 bottom left, 0 bottom right (mask set there)
mask.ico   32-bit, red 8x, green 8y, blue 0xa5, every alpha 0; mask set where x < 8 or y >= 24
mono.ico   1-bit black and white
"""
import struct
import sys
from pathlib import Path

SIZE = 32


def alpha_pixel(x, y):
    alpha = 255 if y < 16 else 128 if x < 16 else 0
    return (8 * x, 255 - 8 * y, 0x5A, alpha)


def mask_pixel(x, y):
    return (8 * x, 8 * y, 0xA5, 0)


def bit_rows(bit):
    """1-bit rows, bottom up as a bitmap stores them, each padded to 4 bytes."""
    out = bytearray()
    for y in reversed(range(SIZE)):
        row = bytearray((SIZE + 31) // 32 * 4)
        for x in range(SIZE):
            if bit(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def bitmap_image(bits, palette, colours, mask):
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, bits, 0, 0, 0, 0, len(palette), 0)
    return header + b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette) + colours + bit_rows(mask)


def bgra_rows(pixel):
    return b"".join(struct.pack("<BBBB", b, g, r, a) for y in reversed(range(SIZE))
                    for r, g, b, a in [pixel(x, y) for x in range(SIZE)])


def ico(image, bits, colour_count):
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, colour_count, 0, 1, bits, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    images = {
        "alpha.ico": ico(bitmap_image(32, [], bgra_rows(alpha_pixel), lambda x, y: alpha_pixel(x, y)[3] == 0), 32, 0),
        "mask.ico": ico(bitmap_image(32, [], bgra_rows(mask_pixel), lambda x, y: x < 8 or y >= 24), 32, 0),
        "mono.ico": ico(bitmap_image(1, [(0, 0, 0), (255, 255, 255)], bit_rows(lambda x, y: (x + y) % 2 == 0),
                                     lambda x, y: x < 8), 1, 2),
    }
    for name, data in images.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
