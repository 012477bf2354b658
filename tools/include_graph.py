#!/usr/bin/env python3
"""Prints the include graph between the runtime's folders and checks the ladder.

The folders form a ladder, lowest first:
    support <- machfunc <- tensor <- {named, random} <- host <- driver
A folder may include its own headers and those of folders below it; two
folders on one floor may include one another in one direction only. Fails
(status 1) when
  - the folder graph has a loop, or an include climbs the ladder;
  - a folder includes another folder's *_internal.hpp;
  - a folder includes another folder's other .hpp whose first line does not
    say that the including folder may use it: it must begin "// For " and
    name the folder ("runtime/<folder>" or just "<folder>"), or say "every
    runtime folder" or "any runtime code".
Public headers (*.h) need no such line, but follow the ladder like the rest.

Usage: include_graph.py [SOURCE_ROOT]   (default: the checkout holding this file)
"""
import os
import re
import sys

FLOORS = {"support": 0, "machfunc": 1, "tensor": 2, "named": 3, "random": 3,
          "host": 4, "driver": 5}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The ladder folder of a root-relative path, or None."""
    parts = path.split("/")
    if len(parts) >= 3 and parts[0] == "runtime" and parts[1] in FLOORS:
        return parts[1]
    if len(parts) >= 2 and parts[0] == "driver":
        return "driver"
    return None


def sources(root):
    for top in ("runtime", "driver"):
        for directory, _, names in sorted(os.walk(os.path.join(root, top))):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(directory, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def first_line(root, path):
    try:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            return f.readline().strip()
    except OSError:
        return ""


def allowed_by_first_line(line, folder):
    if not line.startswith("// For "):
        return False
    if "every runtime folder" in line or "any runtime code" in line:
        return True
    return re.search(r"\b(runtime/)?%s\b" % re.escape(folder), line) is not None


def loops(edges):
    """The groups of two or more folders that reach one another (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group, key=lambda f: (FLOORS[f], f)))

    for node in sorted(FLOORS):
        if node not in index:
            visit(node)
    return groups


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    edges = {}     # folder -> {folder: [including files]}
    problems = []
    for path in sources(root):
        here = folder_of(path)
        with open(os.path.join(root, path), encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                m = INCLUDE.match(text)
                if not m:
                    continue
                target = m.group(1)
                there = folder_of(target)
                if there is None or there == here:
                    continue
                edges.setdefault(here, {}).setdefault(there, []).append(path)
                where = "%s:%d includes %s" % (path, number, target)
                name = os.path.basename(target)
                if name.endswith("_internal.hpp"):
                    problems.append("%s: another folder's internal header" % where)
                elif name.endswith(".hpp") and not allowed_by_first_line(
                        first_line(root, target), here):
                    problems.append("%s: its first line does not admit runtime/%s"
                                    % (where, here))
                if FLOORS[there] > FLOORS[here]:
                    problems.append("%s: climbs the ladder (%s is above %s)"
                                    % (where, there, here))

    print("folder include graph (folder -> folders it includes, with file counts):")
    for folder in sorted(FLOORS, key=lambda f: (FLOORS[f], f)):
        targets = edges.get(folder, {})
        listed = ", ".join("%s (%d)" % (t, len(set(targets[t])))
                           for t in sorted(targets, key=lambda t: (FLOORS[t], t)))
        print("  %-8s -> %s" % (folder, listed or "-"))
    for group in loops({f: set(t) for f, t in edges.items()}):
        problems.append("loop between folders: " + ", ".join(group) +
                        " reach one another")
    for p in problems:
        print("FAIL " + p)
    if problems:
        return 1
    print("no loop between folders, no include climbs the ladder, "
          "no foreign internal header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
