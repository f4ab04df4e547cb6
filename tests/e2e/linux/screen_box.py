"""screen_box.py BEFORE.png AFTER.png [LEFT TOP RIGHT BOTTOM]...: finds what
appeared on the screen between two captures, such as a menu, and prints its
box as "X Y W H". What appeared is taken to be one plain-coloured body (a
menu's background): of the pixels that changed, those of the most common new
colour. Each box LEFT TOP RIGHT BOTTOM given leaves out changes inside it
(a menu already open, whose highlighted row changes too). Exits 1 when nothing
of at least 20 x 20 pixels appeared."""
import sys
from collections import Counter

from PIL import Image, ImageChops


def main():
    before = Image.open(sys.argv[1]).convert("RGB")
    after = Image.open(sys.argv[2]).convert("RGB")
    numbers = [int(v) for v in sys.argv[3:]]
    skips = [numbers[i:i + 4] for i in range(0, len(numbers) - 3, 4)]

    def skipped(x, y):
        return any(s[0] <= x < s[2] and s[1] <= y < s[3] for s in skips)

    changed = ImageChops.difference(before, after).convert("L").point(lambda v: 255 if v else 0)
    width, height = after.size
    mask = changed.load()
    pixels = after.load()
    colours = Counter()
    for y in range(height):
        for x in range(width):
            if mask[x, y] and not skipped(x, y):
                colours[pixels[x, y]] += 1
    if not colours:
        sys.exit(1)
    body = colours.most_common(1)[0][0]
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            if mask[x, y] and pixels[x, y] == body and not skipped(x, y):
                xs.append(x)
                ys.append(y)
    left, top, right, bottom = min(xs), min(ys), max(xs) + 1, max(ys) + 1
    if right - left < 20 or bottom - top < 20:
        sys.exit(1)
    print(left, top, right - left, bottom - top)


main()
