#!/usr/bin/python3
# Draws the program's icon (a small landscape picture: sky, sun, hills on a
# frame) and writes quillobe.ico with the sizes Windows asks for. Run it
# again after changing the drawing; the .ico is committed.
import os
from PIL import Image, ImageDraw

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
SCALE = 4  # drawn larger, then reduced, for smooth edges


def draw(side):
    big = side * SCALE
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    u = big / 32.0
    # Frame and sky.
    d.rounded_rectangle([1 * u, 3 * u, 31 * u, 29 * u], radius=3 * u, fill=(52, 64, 84, 255))
    d.rounded_rectangle([3 * u, 5 * u, 29 * u, 27 * u], radius=1.5 * u, fill=(94, 170, 230, 255))
    # Sun.
    d.ellipse([19 * u, 8 * u, 25 * u, 14 * u], fill=(255, 214, 92, 255))
    # Hills, back and front.
    d.polygon([(3 * u, 22 * u), (11 * u, 12 * u), (19 * u, 22 * u), (19 * u, 27 * u), (3 * u, 27 * u)],
              fill=(64, 140, 92, 255))
    d.polygon([(9 * u, 27 * u), (20 * u, 15 * u), (29 * u, 24 * u), (29 * u, 27 * u)],
              fill=(40, 108, 70, 255))
    return img.resize((side, side), Image.LANCZOS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = [draw(s) for s in SIZES]
    images[-1].save(os.path.join(here, "quillobe.ico"), format="ICO",
                    sizes=[(s, s) for s in SIZES], append_images=images[:-1])


if __name__ == "__main__":
    main()
