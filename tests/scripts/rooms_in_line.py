#!/usr/bin/python3
# The rooms of the CUPS back end form a line: each room (a header and its
# source) includes, or forward-declares a class of, only rooms listed before
# it in the back end's CMakeLists.txt, which lists them from the ground up.
# Fails naming each use of a later room, each room the list lacks, and a
# circle when there is one; passes saying nothing.
#   rooms_in_line.py DIR   (DIR: platform/print/cups)
import os
import re
import sys

directory = sys.argv[1]

# The order: the files of the add_library list, each room at its first file.
with open(os.path.join(directory, "CMakeLists.txt"), encoding="utf-8") as cmake:
    listed = re.search(r"add_library\(\s*\S+\s+STATIC\s+([^)]*)\)", cmake.read()).group(1).split()
order = []
for file in listed:
    room = os.path.splitext(file)[0]
    if room not in order:
        order.append(room)
place = {room: i for i, room in enumerate(order)}

files = sorted(f for f in os.listdir(directory) if f.endswith((".h", ".cpp")))
rooms = {os.path.splitext(f)[0] for f in files}
problems = [f"{room}: a room the list in CMakeLists.txt lacks" for room in sorted(rooms - set(place))]

# Classes and structs by the room whose header defines them at the top level.
definer = {}
for file in files:
    if file.endswith(".h"):
        with open(os.path.join(directory, file), encoding="utf-8") as text:
            for name in re.findall(r"^(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?:\{|:(?!:)|$)", text.read(), re.M):
                definer[name] = os.path.splitext(file)[0]

# What each room uses of the others: the headers it includes, the classes it declares.
uses = {room: {} for room in rooms}
for file in files:
    room = os.path.splitext(file)[0]
    with open(os.path.join(directory, file), encoding="utf-8") as text:
        source = text.read()
    for used in re.findall(r'^\s*#\s*include\s+"(\w+)\.h"', source, re.M):
        if used in rooms and used != room:
            uses[room].setdefault(used, f'{file} includes "{used}.h"')
    for name in re.findall(r"^(?:class|struct)\s+(\w+)\s*;", source, re.M):
        used = definer.get(name)
        if used and used != room:
            uses[room].setdefault(used, f"{file} declares {name}, of {used}")

for room in sorted(rooms & set(place), key=place.get):
    for used, how in sorted(uses[room].items()):
        if used in place and place[used] > place[room]:
            problems.append(f"{how}, listed after {room}")


def circle():
    """A circle of rooms using each other, as a list ending where it starts; None when there is none."""
    state = {}
    path = []

    def visit(room):
        state[room] = "open"
        path.append(room)
        for used in sorted(uses[room]):
            if state.get(used) == "open":
                return path[path.index(used):] + [used]
            if used not in state:
                found = visit(used)
                if found:
                    return found
        path.pop()
        state[room] = "done"
        return None

    for room in sorted(rooms):
        if room not in state:
            found = visit(room)
            if found:
                return found
    return None


found = circle()
if found:
    problems.append("circle: " + " -> ".join(found))
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
