#!/usr/bin/env python3
"""Runs korvane on one working-folder scenario and compares what it leaves.

A scenario is a folder:
  run.json        {"args": [...], "blocks": "demo", "rk": true, "sample": "name",
                   "read_only": ["file", ...]}
                  args: the arguments after the program name (bytes as UTF-8);
                  blocks: which block files to copy in: "demo" (default, the
                  made-up set in demo_blocks/ that the inputs are built
                  around), "shipped" (data/, as the build holds them) or
                  false (none);
                  rk: copy rk.com in (default true);
                  sample: copy the sample module in under this name.
  in/             files put into the working folder before the run
  expected/       VRXLOG.TXT and original.tmp to compare byte for byte (a file
                  that is absent here is not compared), and "listing": the
                  names the folder must hold afterwards, one per line
Exit code 0 is expected unless expected/exit_code says otherwise.

  run_scenario.py --bin BUILD_DIR [--launcher CMD] [--exe-suffix .exe] SCENARIO...

The file and block names are the code's own, from the korvane_facts of
BUILD_DIR (or of options.facts_build when another program folder is run).

--record writes what a run leaves into expected/ instead of comparing: for a
new scenario, whose recorded files are then read and checked by hand.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from facts import korvane_facts, text  # noqa: E402
from search_path import environment_without  # noqa: E402
from program_copies import copy_program  # noqa: E402  the Wine suite prepares scenarios in threads

DEMO_BLOCKS = Path(__file__).resolve().parent / "demo_blocks"


def code_names(options):
    """(block file names, rk.com, the module, the run log) of the code under test."""
    facts = korvane_facts(getattr(options, "facts_build", None) or options.bin)
    return ([text(name) for name in facts.block_names], text(facts.extraction.program),
            text(facts.file_names.module), text(facts.file_names.run_log))


def prepare(scenario, work, options):
    config = json.loads((scenario / "run.json").read_text())
    block_names, rk, _, _ = code_names(options)
    program = "korvane" + options.exe_suffix
    copy_program(options.bin / program, work / program)
    if config.get("rk", True):
        copy_program(options.bin / rk, work / rk)
    blocks = config.get("blocks", "demo")
    if blocks:
        source = options.bin if blocks == "shipped" else DEMO_BLOCKS
        for name in block_names:
            shutil.copy2(source / name, work / name)
    if "sample" in config:
        shutil.copy2(options.bin / "sample.bin", work / config["sample"])
    inputs = scenario / "in"
    if inputs.is_dir():
        for item in sorted(inputs.rglob("*")):
            target = work / item.relative_to(inputs)
            if item.is_dir():
                target.mkdir(parents=True, exist_ok=True)
            else:
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(item, target)
    for name in config.get("read_only", []):
        os.chmod(work / name, 0o444)
    return program, config


def snapshot(work):
    return {p.relative_to(work).as_posix(): p.read_bytes()
            for p in work.rglob("*") if p.is_file()}


def check(scenario, work, before, exit_code, config, options):
    faults = []
    _, _, module, log = code_names(options)
    expected = scenario / "expected"
    wanted_code = int((expected / "exit_code").read_text()) if (expected / "exit_code").exists() else 0
    if exit_code != wanted_code:
        faults.append(f"exit code {exit_code}, expected {wanted_code}")
    for name in (log, module):
        want = expected / name
        if not want.exists():
            continue
        got = work / name
        if not got.is_file():
            faults.append(f"{name} missing")
        elif got.read_bytes() != want.read_bytes():
            faults.append(f"{name} differs from {want}")
    after = snapshot(work)
    listing = expected / "listing"
    if listing.exists():
        names = sorted(p.name for p in work.iterdir())
        want_names = sorted(listing.read_text().splitlines())
        if names != want_names:
            faults.append(f"folder holds {names}, expected {want_names}")
    # Nothing but the module and the log may change; the rest stays byte for byte.
    for name, content in before.items():
        if name in (module, log) or name not in after:
            continue
        if after[name] != content:
            faults.append(f"{name} was changed")
    return faults


def run(scenario, options):
    with tempfile.TemporaryDirectory(prefix="korvane-e2e-") as folder:
        work = Path(folder)
        program, config = prepare(scenario, work, options)
        before = snapshot(work)
        command = options.launcher + ["./" + program if not options.launcher else program]
        command += [arg.encode() for arg in config.get("args", [])]
        # The only rk.com the run may find is the one the scenario puts in.
        result = subprocess.run(command, cwd=work, env=environment_without(code_names(options)[1]),
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if options.record:
            record(scenario, work, options)
            return []
        faults = check(scenario, work, before, result.returncode, config, options)
        log = work / code_names(options)[3]
        log_bytes = log.read_bytes() if log.is_file() else b""
        if options.launcher:
            # Windows writes only to the console, never into a redirected stdout.
            if result.stdout:
                faults.append(f"wrote {len(result.stdout)} bytes to a redirected stdout")
        elif not config.get("args"):
            faults += usage_text_faults(result.stdout)
        else:
            faults += plain_text_faults(result.stdout, log_bytes)
        return faults


def usage_text_faults(stdout):
    """The usage screen goes to a pipe as plain lines, with no escape or other
    control byte."""
    text = stdout.decode("utf-8", errors="replace")
    if not text.endswith("\n") or any(ord(c) < 0x20 and c != "\n" for c in text):
        return ["the usage lines on stdout are not plain text"]
    return []


def plain_text_faults(stdout, log_bytes):
    """A pipe on standard output gets the log's lines in order, LF-ended, each
    byte as the terminal shows it: printable ASCII as itself, every other byte
    as one glyph that is no control character."""
    if not log_bytes:
        return [f"wrote {len(stdout)} bytes to stdout without a log"] if stdout else []
    want = log_bytes.split(b"\r\n")[:-1]
    try:
        got = stdout.decode("utf-8").split("\n")
    except UnicodeDecodeError:
        return ["stdout is not UTF-8"]
    if got[-1] != "":
        return ["stdout does not end with a line feed"]
    got = got[:-1]
    if len(got) != len(want):
        return [f"stdout has {len(got)} lines, the log {len(want)}"]
    for number, (text, line) in enumerate(zip(got, want), 1):
        if len(text) != len(line):
            return [f"stdout line {number} has {len(text)} characters for {len(line)} bytes"]
        for char, byte in zip(text, line):
            printable = 0x20 <= byte < 0x7F
            if (printable and char != chr(byte)) or (not printable and (ord(char) < 0x20 or char == "\x7f")):
                return [f"stdout line {number}: byte {byte:02X} shown as {char!r}"]
    return []


def record(scenario, work, options):
    _, _, module, log = code_names(options)
    expected = scenario / "expected"
    expected.mkdir(exist_ok=True)
    for name in (log, module):
        if (work / name).is_file():
            shutil.copy2(work / name, expected / name)
    (expected / "listing").write_text("".join(f"{p.name}\n" for p in sorted(work.iterdir())))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", type=Path, required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--exe-suffix", default="")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("scenarios", type=Path, nargs="+")
    options = parser.parse_args()
    options.launcher = options.launcher.split() if options.launcher else []
    failed = 0
    for scenario in options.scenarios:
        faults = run(scenario, options)
        for fault in faults:
            print(f"FAIL {scenario.name}: {fault}")
        failed += bool(faults)
        if not faults:
            print(f"ok   {scenario.name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
