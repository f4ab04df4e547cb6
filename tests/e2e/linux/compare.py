"""Compares pictures for the end-to-end scripts.

  compare.py size PICTURE WIDTH HEIGHT
  compare.py same ACTUAL EXPECTED [--tolerance N] [--at X,Y]
      ACTUAL (or its region at X,Y of EXPECTED's size) against EXPECTED; with
      a tolerance, no channel may differ by more than N and the mean
      difference must stay under 1.
  compare.py colour PICTURE X,Y R,G,B
"""
import sys

from PIL import Image, ImageChops, ImageStat


def load(path):
    return Image.open(path).convert("RGB")


def main(args):
    command = args[0]
    if command == "size":
        picture = load(args[1])
        if picture.size != (int(args[2]), int(args[3])):
            return f"{args[1]} is {picture.size[0]}x{picture.size[1]}, expected {args[2]}x{args[3]}"
        return None
    if command == "colour":
        x, y = (int(v) for v in args[2].split(","))
        want = tuple(int(v) for v in args[3].split(","))
        got = load(args[1]).getpixel((x, y))
        return None if got == want else f"({x},{y}) of {args[1]} is {got}, expected {want}"
    if command == "same":
        actual, expected = load(args[1]), load(args[2])
        tolerance, at = 0, None
        rest = args[3:]
        while rest:
            if rest[0] == "--tolerance":
                tolerance = int(rest[1])
            elif rest[0] == "--at":
                at = tuple(int(v) for v in rest[1].split(","))
            rest = rest[2:]
        if at is not None:
            actual = actual.crop((at[0], at[1], at[0] + expected.width, at[1] + expected.height))
        if actual.size != expected.size:
            return f"size {actual.size}, expected {expected.size}"
        difference = ImageChops.difference(actual, expected)
        largest = max(high for _, high in difference.getextrema())
        mean = sum(ImageStat.Stat(difference).mean) / 3
        if largest > tolerance or (tolerance > 0 and mean >= 1):
            return f"{args[1]} differs from {args[2]}: largest {largest}, mean {mean:.3f}"
        return None
    return f"unknown command {command}"


if __name__ == "__main__":
    problem = main(sys.argv[1:])
    if problem:
        print(problem, file=sys.stderr)
        sys.exit(1)
