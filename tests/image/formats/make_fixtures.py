#!/usr/bin/env python3
"""Makes the small pictures the field decoders' tests read, with the tools
people make such files with (ImageMagick, cwebp, gif2webp, heif-enc), and
the hostile ones by hand: python3 make_fixtures.py OUTPUT_FOLDER."""
import base64
import os
import struct
import subprocess
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
W, H = 16, 12
# Four flat quarters: red, green / blue, grey (RGB).
QUARTERS = [(220, 30, 20), (30, 200, 40), (20, 40, 210), (128, 128, 128)]


def quarter(x, y):
    return (0 if y < H // 2 else 2) + (0 if x < W // 2 else 1)


def path(name):
    return os.path.join(out, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


write("quarters.ppm", b"P6 %d %d 255\n" % (W, H) +
      bytes(c for y in range(H) for x in range(W) for c in QUARTERS[quarter(x, y)]))
# Alpha by quarter: opaque, half, clear, opaque.
ALPHA = [255, 128, 0, 255]
write("alpha.pam", b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
      % (W, H) + bytes(c for y in range(H) for x in range(W)
                       for c in QUARTERS[quarter(x, y)] + (ALPHA[quarter(x, y)],)))
# 16-bit grey whose values round differently from their high bytes.
GREY16 = [255, 65280, 32896, 65535]
write("grey16.pgm", b"P5 %d %d 65535\n" % (W, H) +
      b"".join(struct.pack(">H", GREY16[quarter(x, y)]) for y in range(H) for x in range(W)))

run("convert", path("quarters.ppm"), "PNG24:" + path("rgb8.png"))
run("convert", path("quarters.ppm"), "-depth", "16", "PNG48:" + path("rgb16.png"))
run("convert", path("quarters.ppm"), "PNG8:" + path("palette.png"))
run("convert", path("alpha.pam"), "PNG32:" + path("alpha.png"))
run("convert", path("alpha.pam"), "-depth", "16", "PNG64:" + path("alpha16.png"))
run("convert", path("grey16.pgm"), "-depth", "16", "-define", "png:color-type=0",
    path("grey16.png"))
run("convert", path("quarters.ppm"), "-interlace", "PNG", "PNG24:" + path("interlaced.png"))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def with_chunk(png, kind, body):
    """The PNG with a chunk put right behind its header."""
    at = 8 + 8 + 13 + 4
    return png[:at] + chunk(kind, body) + png[at:]


def exif(orientation):
    return b"MM\0\x2a\0\0\0\x08\0\x01" + struct.pack(">HHIHH", 274, 3, 1, orientation, 0) + b"\0\0\0\0"


# Turned a quarter clockwise to be seen (orientation 6).
write("exif6.png", with_chunk(read("rgb8.png"), b"eXIf", exif(6)))
# A header that claims 65535 x 65535 and then nothing.
write("huge.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 2,
                                                                  0, 0, 0)) + chunk(b"IEND", b""))
# An interlaced picture of 10000 x 8000, too large to be held for its passes.
write("huge-interlaced.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(
    ">IIBBBBB", 10000, 8000, 8, 2, 0, 0, 1)) + chunk(b"IDAT", zlib.compress(bytes(64))))
# A bomb: a small file that would inflate to 8000 x 4000 black pixels, cut
# short.
raw = zlib.compress(b"\0" * (1 + 8000 * 3) * 4000, 9)
write("bomb.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8000, 4000, 8, 2,
                                                                  0, 0, 0)) +
      chunk(b"IDAT", raw[:len(raw) // 2]))

run("cwebp", "-quiet", "-q", "100", path("rgb8.png"), "-o", path("lossy.webp"))
run("cwebp", "-quiet", "-lossless", path("rgb8.png"), "-o", path("lossless.webp"))
run("cwebp", "-quiet", "-lossless", "-exact", path("alpha.png"), "-o", path("alpha.webp"))
with open(path("exif6.bin"), "wb") as f:
    f.write(exif(6))
run("webpmux", "-set", "exif", path("exif6.bin"), path("lossless.webp"), "-o", path("exif6.webp"))
# A lossless header claiming 16383 x 16383 over a few bytes.
vp8l = bytes([0x2f]) + struct.pack("<I", (16382) | (16382 << 14))
body = b"VP8L" + struct.pack("<I", len(vp8l) + 8) + vp8l + b"\0" * 8
write("huge.webp", b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body)

run("convert", path("quarters.ppm"), path("still.gif"))
# A logical screen of 65535 x 65535 and one tiny frame.
write("huge.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes(6) +
      b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00;")
run("convert", path("alpha.pam"), "-channel", "A", "-threshold", "50%", path("clear.gif"))
run("convert", "-delay", "10", path("quarters.ppm"), "(", path("quarters.ppm"), "-negate", ")",
    path("animated.gif"))
run("gif2webp", "-quiet", "-lossy", "-q", "100", path("animated.gif"), "-o", path("animated.webp"))

run("heif-enc", "-q", "100", path("rgb8.png"), "-o", path("still.heic"))
run("heif-enc", "-A", "-q", "100", path("rgb8.png"), "-o", path("still.avif"))
run("heif-enc", "-q", "100", path("alpha.png"), "-o", path("alpha.heic"))

# A 16 x 12 HEIC whose alpha picture claims to be far larger (found by
# fuzzing): libheif would decode that alpha at its own size.
write("alpha-bomb.heic", base64.b64decode(
    "AAAAHGZ0eXBoZWljAAAAAG1pZjFoZWljbWlhZgAAAvxtZXRhAAAAAAAAACFoZGxyAAAAAAAAAABwaWN0AAAAAAAAAAAAAAAAAAAA"
    "AA5waXRtAAAAAAACAAAAGGlkYXQAAAAAABAADAAAAAAAEAAMAAAAYGlsb2MBAAAAREAABAABAAAAAAAAAyAAAQAAAAAAAAEsAAIA"
    "AQAAAAAAAAABAAAAAAAAAAgAAwAAAAAAAARMAAEAAAAAAAABQgAEAAEAAAAAAAcAAQAAAAgAAAAIAAAAYmlpbmYAAAAAAAQAAAAV"
    "aW5mZQIAAAEAAQAAaHZjMQAAAAAVaW5mZQIAAAAAAgAAZ3JpZAAAAAAVaW5mZQIAAAEAAwAAaHZjMQAAAAAVaW5mZQIAAAAABAAA"
    "Z3JpZAAAAAGxaXBycAAAAYRpcGNvAAAAdmh2Y0MBA3AAAAAAAAAAAAAe8AD8/fj4AAAPAyAAAQAYQAEMAf//A3AAAAMAkAAAAwAA"
    "AwAeugJAIQABACpCAQEDcAAAAwCQAAADAAADAB6gIIEFluqumubgQEDAgAAAAwCAAAADAIQiAAEABkQBwXPBiQAAABRpc3BlAAAA"
    "AAAAAEAAAABAAAAAFGlzcGUAAAAAAAAAEAAAAAwAAAAQcGl4aQAAQAADCAgIAAAAcWh2Y0MBBAgAAAAAAAAAAAAe8AD8/Pj4AAAP"
    "AyAAAQAXQAEMAf//BAgAAAMAn/gAAAMAAB66AkAhAAEAJkIBAQQIAAADAJ/4AAADAAAewIIEFluqumubAgAAAwACAAADAAIQIgAB"
    "AAZEAcFzwYkAAAAUaXNwZQAAAAAAAABAAAAAQAAAABRpc3BlAAAAAAAAABAAAAAMAAAADnBpeGkAAAAAAQgAAAAnYXV4QwAAAAB1"
    "cm46bXBlZzpoZXZjOjIwMTU6YXV4aWQ6MQAAAAAlaXBtYQAAAAAAAAAEAAECgQIAAgIDhAADAoUGAAQDB4iJAAAANmlyZWYAAAAA"
    "AAAADmRpbWcAAgABAAEAAAAOZGltZwAEAAEAAwAAAA5hdXhsAAQAAQACAAACdm1kYXQAAAEoKAGvBrIIhDUxgGbVc74ufyuPLd57"
    "vq113A52PWME0lG9jPTp3+A03YKXU9j5kW5v8YpM7wH3GOQpf2+Km+0ZJI46DgAak4X3Lo+Hhpah/yPFW2L94essHx/7l9YCqtIB"
    "SanG07Ev5ATb8eBDrcRHB1r6ap2VvCWjZrAOqaUDznZ/EqjwTiEVPLryTK4sKPSoatxBnH/UWBoyrXWDfpOjYMQAm10xQMHvWyqr"
    "2frRvB44P6z32FteXWZX4qDL8MMfb1OEPIDPPD5YehnZnZGgESG38/AAiu5plPwxHdTiSG+G+a+oWkZdbMran/4IRMxDt7jc5cM0"
    "/cj5WVgKO+Ah7HTXVaI8ABLcPHDIxfrCZyhXIAQ9Ka0lPpESIhcwBMz3gt3fEiThzYAAAAE+KAGuDWQRVnwbfWzh3F0GyEaD96Z8"
    "931fT2/Vbm9r+GH6z4s0yuQ0E0NGlHmL6cc2z0BZc4OSZxQ6dywAJcHQcyzYmKxH81CNAjmwwzR4BVzjSXEE1LPDX5/vpV/Du0JW"
    "fovZt0Fbxg1f8r/zf/ev5z+aWnmZmKH9RIngK1zbZheZpc7F+uv8n3XxrqjHguGibgBFvWzZbe7z/DwlNQEBAQEBAQEBn87/C/qC"
    "A7izuR17a+JePacbJGdXXNV+W182vzvy78PSRgygSyUgdolpz9ODCXQup6w3dsLuOnp5ViiGQAGNCLiEb4/IVQ3pkaTlf9e5tIOR"
    "zktuoHX/6144YPioui5gy65hKK2zY5bYA28zMdzzhQXneiX3cJkI0w1LSSjBn59uPf5RB/j1AAS0fEEHtD5C/Eb4WuuDDhAc"))

write("still.svg", b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="16" '
      b'height="12"><rect width="8" height="6" fill="#dc1e14"/><rect x="8" width="8" height="6" '
      b'fill="#1ec828"/><rect y="6" width="8" height="6" fill="#1428d2"/><rect x="8" y="6" '
      b'width="8" height="6" fill="#808080" fill-opacity="0.5"/></svg>\n')
write("huge.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"/>')

# Every picture cut in half, and a PNG named as a JPEG.
for name in ["rgb8.png", "interlaced.png", "lossy.webp", "lossless.webp", "still.gif",
             "still.heic", "still.avif", "still.svg"]:
    data = read(name)
    stem, ext = os.path.splitext(name)
    write(stem + "-cut" + ext, data[:len(data) // 2])
write("png-named.jpg", read("rgb8.png"))
