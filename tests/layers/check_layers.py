#!/usr/bin/env python3
"""Fails when an include points up a floor, across to a sibling, or when a Qt-free floor
includes Qt. The floors from the ground up; a file belongs to the deepest folder that names it."""
import pathlib
import re
import sys

FLOORS = [
    ["platform"],
    ["platform/net"],
    ["textcodec"],
    ["kestro/store"],
    ["kestro/personal", "kestro/nntp"],
    ["kestro/mime"],
    ["kestro/compose"],
    # Qt above this line.
    ["platform/qt"],
    ["kestro/widgets"],
    ["kestro/personal/dialogs", "kestro/compose/dialogs"],
    ["kestro/app", "talux"],
]
QT_FLOOR = 7
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def floor_of(path):
    """(floor, folder) of the deepest folder that holds path, or None."""
    best = None
    for level, folders in enumerate(FLOORS):
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                if best is None or len(folder) > len(best[1]):
                    best = (level, folder)
    return best


def main(root):
    root = pathlib.Path(root)
    faults = []
    for source in sorted(root.glob("**/*")):
        if source.suffix not in (".cpp", ".h") or not source.is_file():
            continue
        rel = source.relative_to(root).as_posix()
        own = floor_of(rel)
        if own is None:
            continue
        level, folder = own
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            where = f"{rel}:{number}: {name}"
            if level < QT_FLOOR and re.match(r"Q[A-Za-z]+(/|$)", name):
                faults.append(f"{where}: Qt in a Qt-free floor")
                continue
            target = floor_of(name)
            if target is None or target[1] == folder:
                continue
            if target[0] >= level:
                faults.append(f"{where}: {folder} may not include {target[1]}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} includes against the floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
