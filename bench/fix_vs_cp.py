#!/usr/bin/env python3
"""korvane-fix IMAGE OUTPUT against cp IMAGE OUTPUT, whole processes, paired.

    bench/fix_vs_cp.py BUILD_FOLDER [IMAGES_FOLDER] [--runs N] [--quick]

Each image is fixed and copied in turn, N times, each run into a fresh
folder; the figure per image is the median wall time of its korvane-fix
runs over the median of its cp runs. Images korvane-fix refuses (nothing to
fix) are left out and counted. Without IMAGES_FOLDER (or with --quick) the
build's sample.rom is the one image; --quick runs once, so that CI sees the
script work (its figures mean nothing then). Prints Markdown.
"""
import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))
from real_images import real_images  # noqa: E402


def timed(command, cwd):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, done.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("images", nargs="?")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--quick", action="store_true")
    options = parser.parse_args()
    build = Path(options.build).resolve()
    fix = build / "korvane-fix"
    runs = 1 if options.quick else options.runs
    if options.images and not options.quick:
        images = [Path(image.path) for image in real_images(options.images)]
    else:
        images = [build / "sample.rom"]
    rows, refused = [], 0
    with tempfile.TemporaryDirectory(prefix="korvane-fix-vs-cp-") as work:
        for image in images:
            fix_times, cp_times = [], []
            for run in range(runs):
                folder = Path(work) / f"{image.name}-{run}"
                folder.mkdir()
                shutil.copy2(image, folder / image.name)
                # Paired: the copy and the fix of one image, one after the other.
                cp_time, _ = timed(["cp", image.name, "copy.bin"], folder)
                fix_time, code = timed([str(fix), image.name, "fixed.bin"], folder)
                if code != 0:
                    break
                cp_times.append(cp_time)
                fix_times.append(fix_time)
                shutil.rmtree(folder)
            if not fix_times:
                refused += 1
                continue
            rows.append((image.name, statistics.median(fix_times), statistics.median(cp_times)))
    if not rows:
        print("fix_vs_cp.py: korvane-fix fixed none of the images", file=sys.stderr)
        return 1
    print(f"`korvane-fix IMAGE fixed.bin` against `cp IMAGE copy.bin`, {runs} paired run(s) per image, medians; "
          f"{len(rows)} image(s) fixed, {refused} refused (nothing to fix) and left out.")
    print()
    ratios = [fixed / copied for _, fixed, copied in rows]
    print("| | korvane-fix | cp | ratio |")
    print("|---|---:|---:|---:|")
    for name, fixed, copied in rows:
        print(f"| {name} | {fixed * 1000:.1f} ms | {copied * 1000:.2f} ms | {fixed / copied:.1f} |")
    print(f"| **median over the images** | | | **{statistics.median(ratios):.1f}** |")
    print(f"| **largest** | | | **{max(ratios):.1f}** |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
