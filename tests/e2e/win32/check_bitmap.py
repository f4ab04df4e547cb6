#!/usr/bin/python3
# Checks the working bitmap the program wrote against a reference decoded
# here with PIL (libjpeg), so the Windows decoder is held to another one.
#   check_bitmap.py same BMP SOURCE MAXDIFF
#       the same size as SOURCE and no channel further than MAXDIFF from it
#   check_bitmap.py fit BMP SOURCE W H NOMARGIN R G B
#       W x H; the source fitted with its aspect kept, centred; margins (if
#       any) exactly the desktop colour R G B; the picture close to SOURCE
#       resized bilinearly into the same rectangle
import sys

from PIL import Image, ImageChops, ImageStat


def load(path):
    img = Image.open(path)
    img.load()
    return img.convert("RGB")


def diff(a, b):
    d = ImageChops.difference(a, b)
    worst = max(high for _, high in d.getextrema())
    mean = sum(ImageStat.Stat(d).mean) / 3
    return worst, mean


def same(bmp, source, maxdiff):
    actual, expected = load(bmp), load(source)
    if actual.size != expected.size:
        return "size %s, expected %s" % (actual.size, expected.size)
    worst, mean = diff(actual, expected)
    if worst > maxdiff:
        return "largest difference %d over %d (mean %.2f)" % (worst, maxdiff, mean)
    print("same size %s, largest difference %d, mean %.3f" % (actual.size, worst, mean))
    return None


def fit(bmp, source, w, h, nomargin, colour):
    actual, src = load(bmp), load(source)
    if actual.size != (w, h):
        return "size %s, expected %s" % (actual.size, (w, h))
    sw, sh = src.size
    scale = max(w / sw, h / sh) if nomargin else min(w / sw, h / sh)
    dw, dh = round(sw * scale), round(sh * scale)
    x, y = round((w - dw) / 2), round((h - dh) / 2)
    # Margins: exactly the desktop colour.
    for box in [(0, 0, max(x, 0), h), (x + dw, 0, w, h), (0, 0, w, max(y, 0)), (0, y + dh, w, h)]:
        if box[2] > box[0] and box[3] > box[1]:
            region = actual.crop(box)
            if region.getcolors(1) is None or region.getcolors(1)[0][1] != colour:
                return "margin %s is not the desktop colour %s" % (box, colour)
    # The picture: the part of the rectangle on the canvas, against a bilinear
    # resize of the reference (edges differ most; the mean says it all).
    expected = src.resize((dw, dh), Image.BILINEAR)
    left, top = max(x, 0), max(y, 0)
    inner = actual.crop((left, top, min(x + dw, w), min(y + dh, h)))
    ref = expected.crop((left - x, top - y, left - x + inner.size[0], top - y + inner.size[1]))
    worst, mean = diff(inner, ref)
    if mean > 3.0:
        return "picture differs: mean %.2f, largest %d" % (mean, worst)
    print("fit %dx%d at (%d, %d, %d, %d): picture mean difference %.3f, largest %d"
          % (w, h, x, y, dw, dh, mean, worst))
    return None


def main():
    mode = sys.argv[1]
    if mode == "same":
        error = same(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif mode == "fit":
        a = sys.argv
        error = fit(a[2], a[3], int(a[4]), int(a[5]), a[6] == "true",
                    (int(a[7]), int(a[8]), int(a[9])))
    else:
        error = "unknown mode " + mode
    if error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
