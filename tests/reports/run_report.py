#!/usr/bin/env python3
"""Runs rk.com, readd or korvane-fix on one case and compares its whole report.

A case is a folder:
  run.json   {"program": "readd" | "rk.com" | "korvane-fix", "args": [...],
              "in": {"NAME": "INPUT", ...}, "subfolders": ["sub", ...]}
             in: files put into the working folder, each NAME a copy of
             INPUT from the inputs folder (make_report_inputs writes them),
             or of the build's own file for an INPUT "build:FILE" (the
             example's sample.rom); subfolders: empty folders made first.
             korvane-fix gets its sets beside it, as in the build tree.
  expected/  stdout, stderr, exit_code, and listing: every file the working
             folder holds afterwards with its SHA-256, one per line.

  run_report.py --bin BUILD_DIR --inputs INPUTS_DIR [--record] CASE...

--record writes what a run shows and leaves into expected/ instead of
comparing: for a new case, whose files are then read and checked by hand.
"""
import argparse
import hashlib
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def listing(work):
    lines = []
    for path in sorted(p for p in work.rglob("*") if p.is_file()):
        name = path.relative_to(work).as_posix()
        if name in PROGRAMS or name.startswith("sets/"):
            continue
        lines.append(f"{name} {hashlib.sha256(path.read_bytes()).hexdigest()}\n")
    return "".join(lines)


PROGRAMS = ("rk.com", "readd", "korvane-fix")


def run_case(case, options):
    config = json.loads((case / "run.json").read_text())
    program = config["program"]
    with tempfile.TemporaryDirectory(prefix="report-") as scratch:
        work = Path(scratch)
        shutil.copy2(options.bin / program, work / program)
        if program == "korvane-fix":
            shutil.copytree(options.bin / "sets", work / "sets")
        for sub in config.get("subfolders", []):
            (work / sub).mkdir(parents=True)
        for name, source in config.get("in", {}).items():
            origin = options.bin / source[len("build:"):] if source.startswith("build:") else options.inputs / source
            shutil.copy2(origin, work / name)
        run = subprocess.run([str(work / program)] + config.get("args", []), cwd=work, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
        return {"stdout": run.stdout, "stderr": run.stderr, "exit_code": f"{run.returncode}\n".encode(),
                "listing": listing(work).encode()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", type=Path, required=True)
    parser.add_argument("--inputs", type=Path, required=True)
    parser.add_argument("--record", action="store_true")
    parser.add_argument("cases", type=Path, nargs="+")
    options = parser.parse_args()
    failed = False
    for case in options.cases:
        got = run_case(case, options)
        expected = case / "expected"
        if options.record:
            expected.mkdir(exist_ok=True)
            for name, content in got.items():
                (expected / name).write_bytes(content)
            continue
        for name, content in got.items():
            saved = (expected / name).read_bytes()
            if saved != content:
                failed = True
                print(f"{case.name}: {name} differs\n--- expected\n{saved.decode(errors='replace')}"
                      f"--- got\n{content.decode(errors='replace')}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
