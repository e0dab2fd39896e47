#!/usr/bin/env python3
"""Lists where each search block of a block set occurs in images' system
modules, what korvane writes with the set and whether a second run on the
module it patched writes again.

usage: set_matches.py [--build BUILD] SET_FOLDER IMAGE...
(BUILD: the build whose korvane and rk.com run; default KORVANE_BUILD_DIR)
"""
import argparse
import os
import sys

if not __package__:  # run as a file: its package is harness, beside the tests
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness.korvane_patches import (extracted_module, korvane_facts, module_base,  # noqa: E402
                                     run_korvane, text)


def address(linear):
    """SEGMENT:OFFSET of a linear address in the 64 KiB segment it lies in (E000, F000)."""
    return "%04X:%04X" % ((linear & 0xF0000) >> 4, linear & 0xFFFF)


def occurrences(module, block):
    """0-based start of every occurrence of a block anywhere in the module."""
    starts, at = [], module.find(block) if block else -1
    while at >= 0:
        starts.append(at)
        at = module.find(block, at + 1)
    return starts


def report(build, set_folder, image_paths):
    facts = korvane_facts(build)
    lines = []
    for path in image_paths:
        module = extracted_module(build, path)
        base = module_base(facts, module)
        found = []
        for row, fix in enumerate(facts.fix_table, 1):
            block_path = os.path.join(set_folder, text(fix.search_file))
            block = open(block_path, "rb").read() if os.path.exists(block_path) else b""
            for at in occurrences(module, block):
                found.append("row%d@%s(before=%02X)" % (row, address(base + at),
                                                       module[at - 1] if at else 0))
        run = run_korvane(build, path, set_folder, again=True)
        lines.append("%-40s %s | writes %s%s" % (
            os.path.basename(path), " ".join(found) or "-",
            " ".join("%s+%d" % (address(base + at), len(d)) for at, d in run.writes)
            or "none", " | SECOND RUN WRITES AGAIN" if run.again else ""))
    return lines


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("KORVANE_BUILD_DIR"))
    parser.add_argument("set_folder")
    parser.add_argument("images", nargs="+")
    args = parser.parse_args()
    if not args.build:
        parser.error("name the build with --build or KORVANE_BUILD_DIR")
    print("\n".join(report(args.build, args.set_folder, args.images)))
