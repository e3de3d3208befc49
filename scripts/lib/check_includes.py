#!/usr/bin/env python3
"""Each folder of src/ includes only the headers of the areas its CMake target links.

The targets come from the CMakeLists.txt of each folder under src/: orvane_area_library(NAME)
takes every .cpp of its folder, add_library(NAME STATIC a.cpp ...) the files it names. What a
target may include is its own folder and the folders of every target it links, directly or
through them. A .cpp is held to its own target; a header to the targets of its folder together
(a header-only folder, such as app/'s records, belongs to the folder's library). Prints each
include that crosses to an area the target does not link and exits 1 when there is one.

Usage: check_includes.py ROOT
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
SRC = ROOT / "src"

CALL = re.compile(r"\b(orvane_area_library|add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def words(args):
    text = re.sub(r"#[^\n]*", "", args)
    return [w for w in text.split() if w not in ("PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED")]


folder_of = {}  # target -> folder (relative to src)
sources_of = {}  # target -> set of .cpp names, or None for every .cpp of its folder
links = {}  # target -> targets it names
for cml in sorted(SRC.rglob("CMakeLists.txt")):
    folder = cml.parent.relative_to(SRC).as_posix()
    if folder == ".":
        continue
    for kind, args in CALL.findall(cml.read_text()):
        w = words(args)
        if not w:
            continue
        name = w[0]
        if kind == "orvane_area_library":
            folder_of[name], sources_of[name] = folder, None
        elif kind == "add_library":
            if "IMPORTED" in w:
                continue
            folder_of[name] = folder
            sources_of[name] = {x for x in w[1:] if x.endswith(".cpp") and "$" not in x}
        else:
            links.setdefault(name, []).extend(w[1:])


def reach(target, seen=None):
    seen = set() if seen is None else seen
    if target in seen:
        return seen
    seen.add(target)
    for dep in links.get(target, []):
        if dep in folder_of:
            reach(dep, seen)
    return seen


def allowed_folders(targets):
    out = set()
    for t in targets:
        out |= {folder_of[r] for r in reach(t)}
    return out


targets_in = {}
for t, f in folder_of.items():
    targets_in.setdefault(f, []).append(t)


def owners(path):
    folder = path.parent.relative_to(SRC).as_posix()
    ts = targets_in.get(folder, [])
    if path.suffix != ".cpp":
        return folder, ts
    named = [t for t in ts if sources_of[t] is not None and path.name in sources_of[t]]
    if named:
        return folder, named
    return folder, [t for t in ts if sources_of[t] is None]


def include_folder(inc):
    # The longest folder of src/ that holds the included header.
    parts = inc.split("/")[:-1]
    while parts:
        f = "/".join(parts)
        if f in targets_in:
            return f
        parts.pop()
    return None


faults = []
for path in sorted(list(SRC.rglob("*.cpp")) + list(SRC.rglob("*.hpp"))):
    folder, ts = owners(path)
    if not ts:
        continue  # main.cpp and tools outside any area library
    ok = allowed_folders(ts) | {folder}
    for inc in INCLUDE.findall(path.read_text(errors="replace")):
        f = include_folder(inc)
        if f is None or f in ok:
            continue
        faults.append(f"{path.relative_to(ROOT)}: includes \"{inc}\" but {', '.join(sorted(ts))} does not link {f}/")

for line in faults:
    print(line)
areas = len(targets_in)
if faults:
    print(f"includes: {len(faults)} includes of areas not linked", file=sys.stderr)
    sys.exit(1)
print(f"includes: every include of the {areas} folders of src/ is of an area its target links")
