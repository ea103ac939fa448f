#!/usr/bin/env python3
"""Fails when the project's #include "..." lines form a cycle.

Usage: check-includes.py [ROOT]   (ROOT: the source tree, by default this script's parent folder)

Every source file under ROOT (.h, .cpp, .in, .rc, .def; build folders and hidden folders left out) is read
for its `#include "name"` lines. A name is found as the compiler finds it: beside the including file first,
else as the one file of that name elsewhere in the tree (a configured header `x.h` is its `x.h.in`). Two
graphs are checked:

- units: a header and the files that implement it (`foo.h`, `foo.cpp`, `foo.h.in` in one folder) are one
  unit, and a unit uses the unit of each header its files include. `run.cpp` including `executor.h` while
  `executor.cpp` includes `run.h` is a cycle, though no file includes itself.
- folders: a folder uses the folder of each header its files include.

A cycle in either graph, a name that is found nowhere, or one that is found in more than one other folder
is printed, one line each, and the exit status is 1; otherwise 0, silently.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp", ".in", ".rc", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIPPED_FOLDERS = {"build"}


def source_files(root):
    """Every source file under `root`, as paths relative to it with forward slashes, sorted."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(".") and d not in SKIPPED_FOLDERS)
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


def included_names(path):
    """The names of the #include "..." lines of the file at `path`, in order."""
    with open(path, encoding="utf-8", errors="replace") as source:
        return [m.group(1) for m in map(INCLUDE.match, source) if m]


def unit_of(path):
    """The unit of a file: its folder and its name up to the first dot ("latmesh/run.cpp" -> "latmesh/run")."""
    folder, name = os.path.split(path)
    stem = name.split(".", 1)[0]
    return folder + "/" + stem if folder else stem


def folder_of(path):
    return os.path.dirname(path) or "."


def resolver(files):
    """A function that finds the file that an include of `name` from `including` means, or reports why not."""
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)
        if path.endswith(".in"):
            # A configured file is included by the name it is generated under.
            by_name.setdefault(os.path.basename(path)[:-3], []).append(path)
    present = set(files)

    def resolve(including, name):
        beside = os.path.normpath(os.path.join(folder_of(including), name)).replace(os.sep, "/")
        for candidate in (beside, beside + ".in"):
            if candidate in present:
                return candidate, None
        candidates = [p for p in by_name.get(os.path.basename(name), [])
                      if ("/" + p).endswith("/" + name) or ("/" + p).endswith("/" + name + ".in")]
        if len(candidates) == 1:
            return candidates[0], None
        if not candidates:
            return None, '%s: #include "%s" names no file of the tree' % (including, name)
        return None, '%s: #include "%s" could be any of %s' % (including, name, ", ".join(candidates))

    return resolve


def cycles(edges):
    """One cycle (a list of nodes, the first repeated at the end) for each strongly connected group of
    `edges` (node -> set of nodes) that holds more than one node, found by Tarjan's algorithm."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def connect(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for used in sorted(edges.get(node, ())):
            if used not in index:
                connect(used)
                low[node] = min(low[node], low[used])
            elif used in on_stack:
                low[node] = min(low[node], index[used])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(set(group))

    sys.setrecursionlimit(max(1000, 4 * len(edges) + 100))
    for node in sorted(edges):
        if node not in index:
            connect(node)

    found = []
    for group in groups:
        # The shortest way from the group's first node back to it, by a breadth-first search within the group.
        start = min(group)
        came_from, frontier = {}, [start]
        while start not in came_from:
            following = []
            for node in frontier:
                for used in sorted(edges[node]):
                    if used in group and used not in came_from:
                        came_from[used] = node
                        following.append(used)
            frontier = following
        path = [start]
        while True:
            path.append(came_from[path[-1]])
            if path[-1] == start:
                break
        found.append(list(reversed(path)))
    return sorted(found)


def check(root):
    """The problems of the tree at `root`, one line each."""
    files = source_files(root)
    resolve = resolver(files)
    problems = []
    unit_edges, folder_edges = {}, {}
    for path in files:
        unit_edges.setdefault(unit_of(path), set())
        folder_edges.setdefault(folder_of(path), set())
        for name in included_names(os.path.join(root, path)):
            target, problem = resolve(path, name)
            if problem:
                problems.append(problem)
                continue
            if unit_of(target) != unit_of(path):
                unit_edges[unit_of(path)].add(unit_of(target))
            if folder_of(target) != folder_of(path):
                folder_edges[folder_of(path)].add(folder_of(target))
    for what, edges in (("files", unit_edges), ("folders", folder_edges)):
        for cycle in cycles(edges):
            problems.append("include cycle between %s: %s" % (what, " -> ".join(cycle)))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
