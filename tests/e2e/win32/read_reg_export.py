#!/usr/bin/python3
# Prints one string value from a file written by `reg export` (UTF-16).
#   read_reg_export.py FILE NAME
import sys


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out)


def main():
    path, name = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    text = data.decode("utf-16")
    prefix = '"%s"="' % name
    for line in text.splitlines():
        if line.startswith(prefix) and line.endswith('"'):
            sys.stdout.buffer.write(unescape(line[len(prefix):-1]).encode("utf-8") + b"\n")
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
