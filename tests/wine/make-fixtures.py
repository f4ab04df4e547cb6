#!/usr/bin/python3
# Writes the pictures the Wine tiers decode and apply, made here with PIL
# (libjpeg) so the Windows decoder is checked against another decoder:
#   blocks.jpg / blocks.bmp   64x48, four flat quadrants (red, green, blue, white)
#   blocks.tif                the blocks as TIFF (read by WIC alone)
#   rotated.jpg               blocks stored a quarter turn left, EXIF orientation 6
#   photo.jpg / photo.bmp     400x300 smooth gradient (what the end-to-end tier applies)
#   square.jpg                300x300 smooth gradient (margins left and right on a wide screen)
#   photo-decoded.bmp, large.jpg / large-decoded.bmp   photo.jpg and a 2048x1536 4:2:0
#                             JPEG (decoded in bands), each decoded here by libjpeg-turbo
#   wide-side.jpg, many-pixels.jpg   headers declaring sizes over the caps, no scan
#   truncated.jpg, text.jpg   damaged and not a picture
#   cut-scan.jpg, header-over-scan.jpg   damaged, with an EOI after the scan
#   usage: make-fixtures.py FOLDER
import io
import os
import struct
import sys

from PIL import Image

QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]


def blocks():
    img = Image.new("RGB", (64, 48))
    for i, colour in enumerate(QUADRANTS):
        x, y = (i % 2) * 32, (i // 2) * 24
        img.paste(colour, (x, y, x + 32, y + 24))
    return img


def gradient(w, h):
    img = Image.new("RGB", (w, h))
    img.putdata([(x * 255 // (w - 1), y * 255 // (h - 1), 128 + (x + y) * 127 // (w + h))
                 for y in range(h) for x in range(w)])
    return img


def exif_orientation(value):
    # A minimal little-endian TIFF block: IFD0 with the one orientation tag.
    ifd = struct.pack("<H", 1) + struct.pack("<HHIHH", 274, 3, 1, value, 0) + struct.pack("<I", 0)
    return b"Exif\0\0" + b"II*\0" + struct.pack("<I", 8) + ifd


def headers_with_size(jpeg, width, height):
    # The headers up to the frame header, which declares the new size, and
    # no scan: a decoder that decodes before it checks the size fails on it.
    data = bytearray(jpeg)
    i = 2
    while i + 4 <= len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            data[i + 5:i + 9] = struct.pack(">HH", height, width)
            return bytes(data[:i + 2 + length])
        i += 2 + length
    raise ValueError("no frame header")


def jpeg_bytes(img, **options):
    out = io.BytesIO()
    img.save(out, "JPEG", **options)
    return out.getvalue()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    put = lambda name, data: open(os.path.join(folder, name), "wb").write(data)

    b = blocks()
    put("blocks.jpg", jpeg_bytes(b, quality=95, subsampling=0))
    b.save(os.path.join(folder, "blocks.bmp"))
    b.save(os.path.join(folder, "blocks.tif"))  # a format only WIC reads
    stored = b.transpose(Image.Transpose.ROTATE_90)  # a quarter turn left
    put("rotated.jpg", jpeg_bytes(stored, quality=95, subsampling=0, exif=exif_orientation(6)))

    photo = gradient(400, 300)
    put("photo.jpg", jpeg_bytes(photo, quality=92))
    # What the Linux build's decoder makes of them: the same library, the
    # same settings (accurate DCT, smooth upsampling).
    decoded = lambda data: Image.open(io.BytesIO(data)).convert("RGB")
    decoded(jpeg_bytes(photo, quality=92)).save(os.path.join(folder, "photo-decoded.bmp"))
    size = (2048, 1536)
    large = Image.merge("RGB", [Image.linear_gradient("L").resize(size),
                                Image.radial_gradient("L").resize(size),
                                Image.linear_gradient("L").rotate(90).resize(size)])
    large_jpeg = jpeg_bytes(large, quality=90, subsampling=2)
    put("large.jpg", large_jpeg)
    decoded(large_jpeg).save(os.path.join(folder, "large-decoded.bmp"))
    photo.save(os.path.join(folder, "photo.bmp"))
    put("square.jpg", jpeg_bytes(gradient(300, 300), quality=92))

    small = jpeg_bytes(b, quality=95)
    put("wide-side.jpg", headers_with_size(small, 40000, 8))
    put("many-pixels.jpg", headers_with_size(small, 20000, 20000))
    whole = jpeg_bytes(photo, quality=92)
    put("truncated.jpg", whole[: len(whole) // 3])
    # Damage that WIC paints over in grey: a scan cut short but closed with
    # EOI, and a header claiming 32768x4096 over a 640x480 scan.
    put("cut-scan.jpg", whole[: len(whole) // 3] + b"\xff\xd9")
    vga = bytearray(jpeg_bytes(gradient(640, 480), quality=90))
    sof = vga.index(b"\xff\xc0")
    vga[sof + 5 : sof + 9] = struct.pack(">HH", 4096, 32768)
    put("header-over-scan.jpg", bytes(vga))
    put("text.jpg", b"this is not a picture\r\n")


if __name__ == "__main__":
    main()
