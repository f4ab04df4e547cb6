#!/usr/bin/env python3
"""Writes the seed corpus of the BMP reader's fuzz target: one small valid
file for each header, bit depth and compression the reader takes.

Usage: make_bmp_corpus.py OUTPUT_DIR
"""
import os
import struct
import sys


def palette(n, entry_size):
    out = bytearray()
    for i in range(n):
        out += bytes([i & 0xFF, (255 - i) & 0xFF, (i ^ 0x55) & 0xFF])
        if entry_size == 4:
            out.append(0)
    return bytes(out)


def rows(width, height, bits, pixel):
    """Stored rows padded to 4 bytes; pixel(x, y) gives a value of `bits`."""
    out = bytearray()
    for y in range(height):
        row = bytearray()
        if bits < 8:
            acc, n = 0, 0
            for x in range(width):
                acc = (acc << bits) | pixel(x, y)
                n += bits
                if n == 8:
                    row.append(acc)
                    acc, n = 0, 0
            if n:
                row.append(acc << (8 - n))
        else:
            for x in range(width):
                row += pixel(x, y).to_bytes(bits // 8, "little")
        row += bytes(-len(row) % 4)
        out += row
    return bytes(out)


def bmp(header_size, width, height, bits, pixels, compression=0, colors=b"", masks=(),
        colors_used=0):
    if header_size == 12:
        dib = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        dib = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                          len(pixels), 2835, 2835, colors_used, 0)
        mask_bytes = b"".join(struct.pack("<I", m) for m in masks)
        if header_size == 40:
            dib += mask_bytes
        else:
            dib += (mask_bytes + bytes(16))[:16]
            dib = (dib + bytes(header_size))[:header_size]
    offset = 14 + len(dib) + len(colors)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + dib + colors + pixels


def seeds():
    w, h = 5, 3
    grad = lambda bits: (lambda x, y: (x * 7 + y * 3) % (1 << bits))
    yield "bits1.bmp", bmp(40, w, h, 1, rows(w, h, 1, grad(1)), colors=palette(2, 4))
    yield "bits4.bmp", bmp(40, w, h, 4, rows(w, h, 4, grad(4)), colors=palette(16, 4),
                           colors_used=16)
    yield "bits8.bmp", bmp(40, w, h, 8, rows(w, h, 8, grad(8)), colors=palette(256, 4))
    yield "bits8_core.bmp", bmp(12, w, h, 8, rows(w, h, 8, grad(8)), colors=palette(256, 3))
    yield "bits16_555.bmp", bmp(40, w, h, 16, rows(w, h, 16, grad(15)))
    yield "bits16_565.bmp", bmp(40, w, h, 16, rows(w, h, 16, grad(16)), compression=3,
                                masks=(0xF800, 0x07E0, 0x001F))
    yield "bits24.bmp", bmp(40, w, h, 24, rows(w, h, 24, grad(24)))
    yield "bits24_topdown.bmp", bmp(40, w, -h, 24, rows(w, h, 24, grad(24)))
    yield "bits24_v2.bmp", bmp(52, w, h, 24, rows(w, h, 24, grad(24)))
    yield "bits24_v3.bmp", bmp(56, w, h, 24, rows(w, h, 24, grad(24)))
    yield "bits32.bmp", bmp(40, w, h, 32, rows(w, h, 32, grad(32)))
    yield "bits32_101010.bmp", bmp(40, w, h, 32, rows(w, h, 32, grad(30)), compression=3,
                                   masks=(0x3FF00000, 0x000FFC00, 0x000003FF))
    yield "bits32_alpha.bmp", bmp(40, w, h, 32, rows(w, h, 32, grad(32)), compression=6,
                                  masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    yield "bits32_v4.bmp", bmp(108, w, h, 32, rows(w, h, 32, grad(32)), compression=3,
                               masks=(0xFF000000, 0xFF0000, 0xFF00, 0xFF))
    yield "bits32_v5.bmp", bmp(124, w, h, 32, rows(w, h, 32, grad(32)), compression=3,
                               masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    # Runs, an absolute run with its pad byte, a delta in the row and across
    # rows, end of line, end of bitmap.
    rle8 = bytes([3, 5, 0, 0,
                  0, 3, 7, 8, 9, 0, 1, 6, 0, 0,
                  0, 2, 1, 0, 2, 4, 0, 2, 1, 1, 1, 9,
                  0, 0, 0, 1])
    yield "rle8.bmp", bmp(40, w, 5, 8, rle8, compression=1, colors=palette(16, 4),
                          colors_used=16)
    rle4 = bytes([5, 0x12, 0, 0,
                  0, 5, 0x34, 0x56, 0x70, 0, 0, 0,
                  0, 2, 2, 0, 2, 0xAB, 0, 0,
                  0, 1])
    yield "rle4.bmp", bmp(40, w, h, 4, rle4, compression=2, colors=palette(16, 4))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                            "corpus", "bmp")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
