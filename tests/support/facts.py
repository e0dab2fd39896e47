"""The facts of korvane's code that the Python tests need, as the build's
korvane_facts program prints them: the fix table, the identification
fields, the file names of a run, the pieces of the extraction command, the
lines a run opens and closes with (run_texts), the "Wrote" line's shape,
where a board runs the module (module_run_end) and the summary's row.

Run once per build folder and kept. Text comes back as bytes (korvane's
strings are byte strings; the program writes each byte as one character).

    facts = korvane_facts(build_folder)   # or KORVANE_BUILD_DIR
    facts.fix_table[0].search_file        # b"block1.bin"
"""
import json
import os
import subprocess
from types import SimpleNamespace

_loaded = {}


def _as_bytes(value):
    if isinstance(value, str):
        return value.encode("latin-1")
    if isinstance(value, list):
        return [_as_bytes(item) for item in value]
    if isinstance(value, dict):
        return SimpleNamespace(**{key: _as_bytes(item) for key, item in value.items()})
    return value


def korvane_facts(build=None):
    """The facts of the korvane built in `build` (default: KORVANE_BUILD_DIR)."""
    build = os.path.abspath(build or os.environ.get("KORVANE_BUILD_DIR") or ".")
    if build not in _loaded:
        program = os.path.join(build, "korvane_facts")
        if not os.path.exists(program):
            raise FileNotFoundError(f"{program} is not built (cmake --build {build})")
        done = subprocess.run([program], stdout=subprocess.PIPE, check=True)
        facts = _as_bytes(json.loads(done.stdout.decode("ascii")))
        facts.block_names = [name for row in facts.fix_table
                             for name in (row.search_file, row.replacement_file)]
        _loaded[build] = facts
    return _loaded[build]


def extraction_command(facts, image_path):
    """The command line korvane runs for an image path, as a byte string."""
    e = facts.extraction
    return b" ".join((e.program, e.tool, image_path, e.keys))[:e.command_buffer_size]


def wrote_report(facts, line):
    """The bytes and the 1-based position a "Wrote" line tells of, or None
    for another line."""
    shape = facts.wrote_line
    if not line.startswith(shape.start) or shape.separator not in line:
        return None
    listed, position = line[len(shape.start):].rsplit(shape.separator, 1)
    return bytes.fromhex(listed.decode("latin-1")), int(position, 16)


# mov cx, imm16 / div cx: how the summary routine divides its size.
MOV_CX, DIV_CX = 0xB9, b"\xf7\xf1"


def summary_divisor(facts, set_folder):
    """The divisor of the summary screen's size in MB (heads x sectors x 4 x
    cylinders / it), as the summary row's search block in set_folder holds
    it: the code korvane looks for divides by it."""
    row = facts.fix_table[facts.summary_row]
    with open(os.path.join(set_folder, text(row.search_file)), "rb") as f:
        block = f.read()
    at = block.find(DIV_CX)
    if at < 3 or block[at - 3] != MOV_CX:
        raise ValueError(f"{text(row.search_file)} in {set_folder}: no mov cx,imm16 / div cx")
    return int.from_bytes(block[at - 2:at], "little")


def text(name):
    """A file name as str, for paths."""
    return name.decode("latin-1")
