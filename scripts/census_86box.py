#!/usr/bin/env python3
"""Boots every image of the ROM folder on its own board in 86Box, unpatched,
at 2, 34, 66 and 130 GB, and prints the census table of data/sets/README.md.

    scripts/census_86box.py [--roms DIR] [--build-dir BUILD] [--jobs N] [--json FILE]

F1 is pressed half a CPU second after the CMOS prompt (POST 4E, or 7F on the 6.0
generation); a boot ends at POST FF or after --stall seconds without a new
code (in the emulator's CPU seconds). A documentation run: the tests boot
only what proves each claim.
"""
import argparse
import json
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "boot", "harness"))
import box86_board  # noqa: E402
from box86_boot import Unavailable, boot_many, boot_spec, build_emulator, summary  # noqa: E402

SIZES = (2, 34, 66, 130)  # GB
F1 = (("post:4e+0.5", "F1"), ("post:7f+0.5", "F1"))
# Read off its screen: "Press F2 to continue, F1 or DEL to enter SETUP".
KEYS = {"ms6318__med2000v2.bin": (("post:7f+0.5", "F2"),)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--roms", default=os.environ.get(
        "KORVANE_ROMS", os.path.join(ROOT, "..", "shared", "roms")))
    parser.add_argument("--build-dir", default=os.environ.get(
        "KORVANE_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--stall", type=float, default=40.0,
                        help="CPU seconds without a new code that make a hang "
                             "(p5vxb spends 16 at 42)")
    parser.add_argument("--json", help="write every outcome here too")
    parser.add_argument("--sizes", default=",".join(str(s) for s in SIZES),
                        help="disk sizes in GB, comma-separated")
    args = parser.parse_args()
    try:
        emulator = build_emulator(args.build_dir)
    except Unavailable as why:
        print(why, file=sys.stderr)
        return 77
    images = sorted(n for n in os.listdir(args.roms) if "__" in n)
    sizes = [int(s) for s in args.sizes.split(",")]
    specs = [boot_spec(os.path.join(args.roms, image), box86_board.disk_of(size),
                       KEYS.get(image, F1),
                       until_post=0xFF, label="%s %d GB" % (image, size), stall=args.stall,
                       screen=True)
             for image in images for size in sizes]
    started = time.monotonic()
    results = boot_many(specs, emulator, args.jobs)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    print("| image | board | %s |" % " | ".join("%d GB (%d cyl)" % (s, box86_board.disk_of(s)[0])
                                               for s in sizes))
    print("|---|---|%s" % ("---|" * len(sizes)))
    for i, image in enumerate(images):
        row = results[i * len(sizes):(i + 1) * len(sizes)]
        print("| %s | %s | %s |" % (image, box86_board.board_of(image)[1],
                                    " | ".join(summary(r) for r in row)))
    print("%d boots in %.0f s" % (len(specs), time.monotonic() - started), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
