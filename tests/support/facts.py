"""The facts of korvane's code that the Python tests need, as the build's
korvane_facts program prints them: the fix table, the identification
fields, the file names of a run, the pieces of the extraction command, the
lines a run opens and closes with (run_texts) and the "Wrote" line's shape.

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


def text(name):
    """A file name as str, for paths."""
    return name.decode("latin-1")
