#!/usr/bin/env python3
"""Fault scenarios on the real programs: each runs korvane in a fresh working
folder under one hostile input or fault and checks the same invariants
afterwards (working_folder.check). The scenarios of a group run at once.

  run_faults.py --bin BUILD_DIR GROUP...     (groups: see GROUPS below)

Exit code 0 when every scenario held, 1 when one failed, 77 when all were
skipped (the machine cannot set the fault up).
"""
import argparse
import os
import sys
import time
import traceback
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from scenario_registry import SCENARIOS, Skip  # noqa: E402


def run_one(function, bin_dir):
    start = time.monotonic()
    try:
        faults = function(bin_dir)
        verdict = "FAIL" if faults else "ok"
    except Skip as why:
        faults, verdict = [str(why)], "skip"
    except Exception:
        faults, verdict = [traceback.format_exc()], "FAIL"
    return verdict, faults, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", type=Path, required=True)
    parser.add_argument("groups", nargs="+")
    options = parser.parse_args()
    # The scenarios take the code's facts from this build's korvane_facts.
    os.environ["KORVANE_BUILD_DIR"] = str(options.bin.resolve())
    import scenarios  # noqa: F401  (registers every scenario)
    chosen = [(group, f) for group, f in SCENARIOS if group in options.groups]
    if not chosen:
        print(f"no scenarios in {options.groups}")
        return 1
    with ThreadPoolExecutor(max_workers=12) as pool:
        results = list(pool.map(lambda item: (item, run_one(item[1], options.bin)), chosen))
    counts = {"ok": 0, "FAIL": 0, "skip": 0}
    for (group, function), (verdict, faults, seconds) in results:
        counts[verdict] += 1
        name = f"{group}.{function.__name__}"
        print(f"{verdict:4} {name} ({seconds:.1f} s)" + (f": {faults[0]}" if verdict == "skip" else ""))
        if verdict == "FAIL":
            for fault in faults:
                print(f"     {fault}")
    print(f"{counts['ok']} passed, {counts['FAIL']} failed, {counts['skip']} skipped")
    if counts["FAIL"]:
        return 1
    return 77 if counts["skip"] == len(chosen) else 0


if __name__ == "__main__":
    sys.exit(main())
