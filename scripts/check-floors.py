#!/usr/bin/env python3
"""Keeps the floors of src/: a file includes only from its own room or from a
lower floor, never from a higher floor or from another room of its own.

Each floor is a list of rooms; a room is a list of paths under src/ (a
folder ends with "/"), and a file belongs to the room of the longest path
that starts it. Every C++ file under src/ must belong to a room, so a new
folder is given its floor here (and in docs/layout.md) when it is made.

    scripts/check-floors.py          # exits 1 and names each include that breaks a floor
"""
import pathlib
import re
import sys

# Lowest first. The picture type and the INI text sit below the host
# interfaces, which speak them; the codecs, the stretch and our INI files
# read and write through those interfaces, so they sit above them, in the
# same folders.
FLOORS = [
    ("base", {"base": ["base/"]}),
    ("INI text", {"ini text": ["ini/IniDocument."]}),
    ("picture type", {"picture type": ["image/Picture.h", "image/PixelBuffer.",
                                       "image/RowsInPlace.h"]}),
    ("window model", {"ui": ["ui/"]}),
    ("host interfaces", {"host": ["platform/Host.h"]}),
    ("over the host", {"image": ["image/"], "ini": ["ini/"]}),
    # The features call one another; they share the run's state and routines.
    ("features", {"features": ["wallpaper/", "sources/", "settings/", "individual_entries/",
                               "app/App.h", "app/Settings.", "app/PathRoutines."]}),
    ("app", {"app": ["app/"]}),
    ("hosts", {"linux": ["platform/linux/"], "win32": ["platform/win32/"]}),
    ("host parts", {"qt": ["platform/linux/qt/"], "memory": ["platform/memory/"]}),
]

# Where the program is put together: these may include any floor.
ENTRY_POINTS = {"platform/linux/main.cpp", "platform/win32/Main.cpp"}

# Includes that break a floor and are known to be on their way out, as
# (file, include) pairs under src/: each is allowed until the file drops it.
PENDING: set = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = ("*.cpp", "*.h")


def room_of(path):
    best = None
    for level, (floor, rooms) in enumerate(FLOORS):
        for room, prefixes in rooms.items():
            for prefix in prefixes:
                if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
                    best = (prefix, level, floor, room)
    return None if best is None else best[1:]


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    if len(sys.argv) > 1:
        src = pathlib.Path(sys.argv[1])
    problems = []
    pending_seen = set()
    files = sorted(p for pattern in SOURCES for p in src.rglob(pattern))
    for file in files:
        path = file.relative_to(src).as_posix()
        mine = room_of(path)
        if mine is None:
            problems.append(f"src/{path}: on no floor (give its folder one in scripts/check-floors.py)")
            continue
        if path in ENTRY_POINTS:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if not (src / target).is_file():
                problems.append(f"src/{path}:{number}: includes \"{target}\", "
                                "which is no file under src/ (includes are named from src/)")
                continue
            theirs = room_of(target)
            if theirs is None:
                continue  # reported as a file on no floor
            if (path, target) in PENDING:
                pending_seen.add((path, target))
                continue
            level, floor, room = mine
            their_level, their_floor, their_room = theirs
            if their_level > level:
                problems.append(f"src/{path}:{number}: includes \"{target}\": up from floor "
                                f"\"{floor}\" to \"{their_floor}\"")
            elif their_level == level and their_room != room:
                problems.append(f"src/{path}:{number}: includes \"{target}\": across floor "
                                f"\"{floor}\", from room \"{room}\" into \"{their_room}\"")
    for path, target in sorted(PENDING - pending_seen):
        problems.append(f"src/{path} no longer includes \"{target}\": take it off PENDING "
                        f"in scripts/check-floors.py (and remove src/{target} once nothing includes it)")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the floors", file=sys.stderr)
        return 1
    print(f"floors kept: {len(files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
