"""What a working-path run must leave, worked out from the rules alone: the
run log line by line, and the module after each fix in turn. The fixes
stage is the one model of it the C++ tests use too (fix_stage_oracle.py);
the texts, the identification fields and the file names are the code's
own, as the korvane_facts of the build under test prints them
(run_faults.py names the build in KORVANE_BUILD_DIR)."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from facts import korvane_facts, text  # noqa: E402
from fix_stage_oracle import expected_fix_stage  # noqa: E402

FACTS = korvane_facts()
BANNER = FACTS.run_texts.banner
DONE = FACTS.run_texts.done_notice
ROWS = FACTS.fix_table
BLOCK_NAMES = [text(name) for name in FACTS.block_names]
MODULE_NAME = text(FACTS.file_names.module)
LOG_NAME = text(FACTS.file_names.run_log)
LEFTOVER_NAME = text(FACTS.file_names.leftover)
RK_NAME = text(FACTS.extraction.program)
FIELDS = FACTS.identification_fields


def fields_of(module):
    """The three identification fields; None means original.tmp could not be opened."""
    if module is None:
        return [b" " * f.length for f in FIELDS]
    return [module[f.position - 1:f.position - 1 + f.length].ljust(f.length, b"\0") for f in FIELDS]


class Run:
    def __init__(self, lines, states, performed, exit_code):
        self.lines = lines          # the run log's lines, in order
        self.states = states        # the module before the fixes, then after each fix performed
        self.performed = performed  # the rows whose fix was performed
        self.exit_code = exit_code  # 1 when a check or a fix could not be made

    @property
    def log(self):
        return b"".join(line + b"\r\n" for line in self.lines)

    @property
    def module(self):
        return self.states[-1]


def extraction_stop(why):
    """The line that ends a run whose extraction left nothing to check:
    "rk_missing", "rk_not_started", "rk_failed:N", or how the module was
    found ("missing", "empty", "unreadable", "too_large")."""
    rk = RK_NAME.encode()
    if why == "rk_missing":
        return rk + b" was not found: nothing was extracted, checked or fixed."
    if why == "rk_not_started":
        return rk + b" could not be started: nothing was extracted, checked or fixed."
    if why.startswith("rk_failed:"):
        return rk + b" failed (exit code %s): nothing was checked or fixed." % why[10:].encode()
    return MODULE_NAME.encode() + b" " + STATE_TEXT[why] + b" Nothing was checked or fixed."


STATE_TEXT = {"missing": b"is missing.", "empty": b"is empty.", "unreadable": b"cannot be read.",
              "too_large": b"is too large to check (2 GiB or more)."}


def expected_run(image, blocks, argument, fields=None, stop=None, unreadable=(), store_fails=False):
    """image: the module as the fixes load it; blocks: name -> bytes of each
    block file that is a plain readable file; unreadable: the names of block
    files that are there but cannot be read (the rest are missing); argument:
    the first argument; fields: the identification fields when they are not
    those of image (see fields_of); stop: why the extraction leaves nothing
    to check (see extraction_stop), or None; store_fails: the module can be
    read but not written."""
    lines = [BANNER, b"", b"", FACTS.run_texts.extraction_notice]
    if stop is not None:
        return Run(lines + [extraction_stop(stop)], [bytes(image)], [], 1)
    name = argument.rsplit(b"/", 1)[-1] if len(argument) <= 260 else b""
    f = fields if fields is not None else fields_of(image)
    lines += [b"Performing checks and fixes for " + name, b""]
    lines += [field.line_start + value for field, value in zip(FIELDS, f)] + [b""]
    stage = expected_fix_stage(image, blocks, unreadable=unreadable, store_fails=store_fails)
    lines += stage.lines
    lines += [b"", DONE]
    return Run(lines, stage.states, stage.performed, 1 if stage.incomplete else 0)
