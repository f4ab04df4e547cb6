"""How many more clients the X server takes: connects until it refuses,
then lets every connection go. A server that leaks retained clients takes
fewer each time.

  free_slots.py
"""
import ctypes
import ctypes.util
import os
import sys


def main():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    # Xlib says "Maximum number of clients reached" on stderr when refused.
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = os.dup(2)
    os.dup2(devnull, 2)
    held = []
    try:
        while len(held) < 4096:
            d = xlib.XOpenDisplay(None)
            if not d:
                break
            held.append(d)
    finally:
        for d in held:
            xlib.XCloseDisplay(d)
        os.dup2(saved, 2)
    print(len(held))


if __name__ == "__main__":
    sys.exit(main())
