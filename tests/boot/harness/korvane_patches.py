"""What korvane writes into an image's system module with a block set.

The built korvane runs as a user runs it: in a working folder of its own,
beside rk.com and the set's block files, on the image. The writes are the
ones its run log reports, and the bytes they left are read back from the
patched original.tmp; every byte that differs from the module rk.com alone
extracts must lie inside a reported write. A second run in the same folder
without rk.com works on the patched module as it was left.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from facts import korvane_facts, text, wrote_report
# Runs go side by side in threads: programs are copied so that none is
# ever open for writing in this process when one starts (ETXTBSY).
from program_copies import copy_program, write_program

RUN_SECONDS = 120


def programs_built(build):
    facts_program = os.path.join(build or "", "korvane_facts")
    return bool(build) and os.path.exists(facts_program) and all(
        os.path.exists(os.path.join(build, name))
        for name in ("korvane", text(korvane_facts(build).extraction.program)))


class KorvaneRun:
    """module: original.tmp as rk.com extracts it; patched: as korvane left
    it; writes: [(0-based position, bytes)] as the log reports them, in
    order; log: the run log's lines; again: the writes of a second run on
    the patched module (None when not asked for); base: the linear address
    of module offset 0 on the board (module_base)."""

    def __init__(self, module, patched, writes, log, again, base):
        self.module, self.patched, self.writes, self.log, self.again, self.base = \
            module, patched, writes, log, again, base

    def patches(self):
        """[(module offset, bytes)]: each write's extent inside the module,
        with the bytes korvane left there."""
        found = []
        for at, data in self.writes:
            start, end = max(at, 0), min(at + len(data), len(self.patched))
            if start < end:
                found.append((start, self.patched[start:end]))
        return found

    def ram_patches(self):
        """[(linear address, bytes)] of the patches in a shadowed module."""
        return [(self.base + at, data) for at, data in self.patches()]


def module_base(facts, module):
    """Linear address of module offset 0 once the board has shadowed it
    (korvane_facts' module_run_end: a 128 KiB module fills E000-F000)."""
    return facts.module_run_end - len(module)


def log_writes(facts, log):
    """[(0-based position, bytes)] from a run log's lines."""
    writes = []
    for line in log:
        told = wrote_report(facts, line)
        if told:
            writes.append((told[1] - 1, told[0]))
    return writes


def _run(program, arguments, folder):
    done = subprocess.run([program] + arguments, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=RUN_SECONDS)
    if done.returncode != 0:
        # What it said is all there is to tell why, once the folder is gone.
        said = done.stdout.decode("latin-1").strip().splitlines()[-12:]
        print("%s %s ended with %d:\n  %s" % (program, " ".join(arguments), done.returncode,
                                             "\n  ".join(said)), file=sys.stderr, flush=True)
        raise subprocess.CalledProcessError(done.returncode, [program] + arguments)


def _read(folder, name):
    with open(os.path.join(folder, text(name)), "rb") as f:
        return f.read()


_extracted = {}
_extracted_lock = threading.Lock()


def extracted_module(build, image):
    """original.tmp as rk.com alone leaves it for the image (kept per image)."""
    build = os.path.abspath(build)
    key = (build, os.path.abspath(image))
    with _extracted_lock:
        if key in _extracted:
            return _extracted[key]
    facts = korvane_facts(build)
    e = facts.extraction
    with tempfile.TemporaryDirectory(prefix="korvane-extract-") as work:
        _run(os.path.join(build, text(e.program)),
             [text(e.tool), os.path.abspath(image), text(e.keys)], work)
        module = _read(work, facts.file_names.module)
    with _extracted_lock:
        _extracted[key] = module
    return module


def run_korvane(build, image, set_folder, again=False):
    """korvane with the set's block files on the image; a KorvaneRun."""
    build = os.path.abspath(build)
    facts = korvane_facts(build)
    rk = text(facts.extraction.program)
    module = extracted_module(build, image)
    with tempfile.TemporaryDirectory(prefix="korvane-patch-") as work:
        for name in ("korvane", rk):
            copy_program(os.path.join(build, name), work)
        for name in map(text, facts.block_names):
            if os.path.exists(os.path.join(set_folder, name)):
                shutil.copy2(os.path.join(set_folder, name), work)
        korvane = os.path.join(work, "korvane")
        _run(korvane, [os.path.abspath(image)], work)
        log = _read(work, facts.file_names.run_log).split(b"\r\n")
        patched = _read(work, facts.file_names.module)
        second = None
        if again:
            # An extraction that ends well and leaves the module as this run left it.
            stand_in = os.path.join(work, rk)
            os.remove(stand_in)
            write_program(stand_in, "#!/bin/sh\nexit 0\n")
            _run(korvane, [os.path.abspath(image)], work)
            second = log_writes(facts, _read(work, facts.file_names.run_log).split(b"\r\n"))
    run = KorvaneRun(module, patched, log_writes(facts, log), log, second,
                     module_base(facts, patched))
    check_changes_reported(run)
    return run


def check_changes_reported(run):
    if len(run.patched) != len(run.module):
        raise AssertionError(f"korvane changed the module's size: {len(run.module)} "
                             f"to {len(run.patched)}")
    covered = set()
    for at, data in run.patches():
        covered.update(range(at, at + len(data)))
    changed = [i for i, (a, b) in enumerate(zip(run.module, run.patched)) if a != b]
    unreported = [i for i in changed if i not in covered]
    if unreported:
        raise AssertionError("korvane changed bytes its log does not report, from offset "
                             f"{unreported[0]:#x}")
