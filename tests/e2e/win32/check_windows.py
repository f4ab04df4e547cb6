"""Checks what the driver's "windows" printed: every shown window whole on
the screen, every control inside its window (or wholly out of sight, where
the program parks one), every measured text within its box.

    check_windows.py WINDOWS.txt WHAT [SYSTEM_TITLE...]   (exit 1, each fault on stderr)

The windows titled SYSTEM_TITLE are the system's own dialogs (the open-file
dialog, the folder picker): only their place is the program's doing.
"""
import sys


def main(path, what, system_titles):
    faults = []
    screen = None
    window = None
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\r\n")
            head, _, text = line.partition("\t")
            fields = head.split(" ")
            if fields[0] == "screen":
                screen = (int(fields[1]), int(fields[2]))
            elif fields[0] == "window":
                left, top, right, bottom = map(int, fields[2:6])
                window = (fields[1], text, left, top, right, bottom)
                if screen and (left < 0 or top < 0 or right > screen[0] or bottom > screen[1]):
                    faults.append(f"window {fields[1]} \"{text}\" at {left},{top}-{right},{bottom} "
                                  f"is not whole on the {screen[0]}x{screen[1]} screen")
            elif fields[0] == "control" and window and window[1] not in system_titles:
                kind = fields[1]
                left, top, right, bottom, need_w, need_h, room_w, room_h = map(int, fields[2:10])
                _, title, w_left, w_top, w_right, w_bottom = window
                inside = left >= w_left and top >= w_top and right <= w_right and bottom <= w_bottom
                apart = right <= w_left or left >= w_right or bottom <= w_top or top >= w_bottom
                if not inside and not apart:
                    faults.append(f"{kind} \"{text}\" at {left},{top}-{right},{bottom} is cut by "
                                  f"its window \"{title}\" ({w_left},{w_top}-{w_right},{w_bottom})")
                if not apart and (need_w > room_w or need_h > room_h):
                    faults.append(f"{kind} \"{text}\" in \"{title}\" needs {need_w}x{need_h} "
                                  f"and has {room_w}x{room_h}")
    if screen is None:
        faults.append("the program described no screen")
    for fault in faults:
        print(f"{what}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], set(sys.argv[3:])))
