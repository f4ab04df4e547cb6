"""The same fit with Pillow, for comparison: the JPEG scaled with its
aspect ratio kept (area averaging) onto a canvas of the work area's size
in the desktop colour, written as a 24-bit BMP.

    python3 pillow_fit.py IN.jpg OUT.bmp WIDTH HEIGHT
"""
import sys

from PIL import Image


def main():
    src, dst, w1, h1 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    image = Image.open(src)
    w2, h2 = image.size
    s = min(w1 / w2, h1 / h2)
    dw, dh = round(w2 * s), round(h2 * s)
    image = image.convert("RGB").resize((dw, dh), Image.Resampling.BOX)
    canvas = Image.new("RGB", (w1, h1), (58, 110, 165))
    canvas.paste(image, ((w1 - dw) // 2, (h1 - dh) // 2))
    canvas.save(dst, "BMP")


if __name__ == "__main__":
    main()
