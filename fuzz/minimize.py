#!/usr/bin/env python3
"""Picks a small corpus from a libFuzzer merge control file.

Usage: minimize.py CONTROL_FILE [MAX]

libFuzzer's -merge=1 keeps every input that adds an edge when the inputs are
taken smallest first.  This takes a greedy set cover instead: the regression
and seed inputs (named regress-* and seed-*) always, then, again and again,
the input that covers most edges not covered yet, until every edge is
covered or MAX inputs are chosen (0: no limit).  The manifest parser needs
one input for nearly every error path of the TOML library, hundreds in all;
its committed corpus is capped, and its full corpus stays in build/fuzz/work.
Prints the chosen paths, one a line.
"""
import os
import sys


def main(control_file, limit):
    with open(control_file) as f:
        lines = f.read().splitlines()
    count = int(lines[0])
    paths = lines[2:2 + count]
    edges = {}
    for line in lines[2 + count:]:
        if line.startswith('COV '):
            fields = line.split()
            edges[int(fields[1])] = set(map(int, fields[2:]))
    chosen, names = [], set()
    for i, path in enumerate(paths):
        name = os.path.basename(path)
        if name.startswith(('regress-', 'seed-')) and name not in names:
            chosen.append(i)
            names.add(name)
    covered = set()
    for i in chosen:
        covered |= edges.get(i, set())
    left = {i: e - covered for i, e in edges.items() if i not in chosen and e - covered}
    while left and (limit == 0 or len(chosen) < limit):
        best = max(left, key=lambda i: (len(left[i]), -os.path.getsize(paths[i])))
        chosen.append(best)
        gained = left.pop(best)
        left = {i: e - gained for i, e in left.items() if e - gained}
    for i in chosen:
        print(paths[i])


if __name__ == '__main__':
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
