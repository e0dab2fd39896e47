#!/usr/bin/env python3
"""Lists where each search block of a block set occurs in decoded modules,
what korvane would write, and whether a second run would write again.

usage: set_matches.py SET_FOLDER MODULE...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from block_set import ROWS, find_all, korvane_writes, load_block_set, patched_module  # noqa


def address(offset, size):
    linear = 0x100000 - size + offset
    return "%04X:%04X" % (0xE000 if linear < 0xF0000 else 0xF000, linear & 0xFFFF)


def report(set_folder, module_paths):
    blocks = load_block_set(set_folder)
    lines = []
    for path in module_paths:
        module = open(path, "rb").read()
        name = os.path.basename(path)
        found = []
        for row, (search, _, _, _) in enumerate(ROWS, 1):
            for at in find_all(module, blocks[search]):
                found.append("row%d@%s(before=%02X)" % (row, address(at, len(module)),
                                                       module[at - 1] if at else 0))
        writes = korvane_writes(module, blocks)
        again = korvane_writes(patched_module(module, blocks), blocks)
        lines.append("%-40s %s | writes %s%s" % (
            name, " ".join(found) or "-",
            " ".join("%s+%d" % (address(at, len(module)), len(d)) for at, d in writes) or "none",
            " | SECOND RUN WRITES AGAIN" if again else ""))
    return lines


if __name__ == "__main__":
    print("\n".join(report(sys.argv[1], sys.argv[2:])))
