#!/usr/bin/env python3
"""Two readd runs started together onto one OUTPUT never mix.

Each run works in a folder of its own with its own original.tmp, so the
two would write different images; both name the same OUTPUT beside those
folders. Every round exactly one run must succeed, OUTPUT must then be
exactly the image that run writes alone, the other must refuse in one
line, and no temporary file may be left anywhere.

  concurrent_output_test.py --readd READD --inputs INPUTS_DIR [--rounds N]
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REFUSALS = (b"exists already: readd never replaces a file\n",
            b"appeared while readd was writing: left as it is\n")


def folder_with(base, name, image, module, readd):
    folder = base / name
    folder.mkdir()
    shutil.copy2(image, folder / "6BX.F2a")
    shutil.copy2(module, folder / "original.tmp")
    shutil.copy2(readd, folder / "readd")
    return folder


def files_in(base):
    return sorted(p.relative_to(base).as_posix() for p in base.rglob("*") if p.is_file())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readd", type=Path, required=True)
    parser.add_argument("--inputs", type=Path, required=True)
    parser.add_argument("--rounds", type=int, default=200)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="readd-race-") as scratch:
        base = Path(scratch)
        modules = {"a": "fixture-m2.mod", "b": "fixture-code.mod"}
        folders = {k: folder_with(base, k, options.inputs / "fixture.rom", options.inputs / m, options.readd)
                   for k, m in modules.items()}
        output = base / "out.bin"

        # What each run writes when it is alone.
        alone = {}
        for k, folder in folders.items():
            run = subprocess.run(["./readd", "6BX.F2a", str(output)], cwd=folder, capture_output=True)
            if run.returncode != 0:
                print(f"run {k} alone failed: {run.stderr!r}", file=sys.stderr)
                return 1
            alone[k] = (output.read_bytes(), run.stdout)
            output.unlink()
        if alone["a"][0] == alone["b"][0]:
            print("the two runs would write the same image: the test could not see a mix", file=sys.stderr)
            return 1
        expected_files = files_in(base)

        faults = []
        races = 0
        for round_number in range(options.rounds):
            runs = {k: subprocess.Popen(["./readd", "6BX.F2a", str(output)], cwd=folder, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE) for k, folder in folders.items()}
            done = {k: (run.wait(), *run.communicate()) for k, run in runs.items()}
            winners = [k for k, (code, _, _) in done.items() if code == 0]
            what = f"round {round_number}: "
            if len(winners) != 1:
                faults.append(what + f"{len(winners)} runs succeeded: {done!r}")
            else:
                winner = winners[0]
                loser = "b" if winner == "a" else "a"
                code, out, err = done[loser]
                if output.read_bytes() != alone[winner][0]:
                    faults.append(what + f"OUTPUT is not the image run {winner} writes alone")
                if done[winner][1] != alone[winner][1]:
                    faults.append(what + f"run {winner} reports otherwise than alone")
                if code != 1 or out != b"" or not err.startswith(b"readd: OUTPUT ") or not err.endswith(REFUSALS) \
                        or err.count(b"\n") != 1:
                    faults.append(what + f"run {loser} does not refuse in one line: {code} {out!r} {err!r}")
                races += err.endswith(REFUSALS[1])
            left = files_in(base)
            if left != sorted(expected_files + ["out.bin"]):
                faults.append(what + f"files left: {sorted(set(left) - set(expected_files))}")
            if output.exists():
                output.unlink()
            for leftover in set(files_in(base)) - set(expected_files):
                (base / leftover).unlink()
            if len(faults) > 10:
                break
        for fault in faults:
            print(fault, file=sys.stderr)
        print(f"{options.rounds} rounds, {races} in which both runs were writing at once")
        return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
