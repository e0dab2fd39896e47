"""What a working-path run must leave, worked out from the rules alone: the
run log line by line, and the module after each fix in turn. The fix table,
the identification fields and the file names are the code's own, as the
korvane_facts of the build under test prints them (run_faults.py names the
build in KORVANE_BUILD_DIR)."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from facts import korvane_facts, text  # noqa: E402

FACTS = korvane_facts()
BANNER = b"Varnex   by the korvane developers <korvane@users.noreply.invalid>"
DONE = b"DONE. Please readd ORIGINAL.TMP back into the BIOS file ;)"
ROWS = FACTS.fix_table
BLOCK_NAMES = [text(name) for name in FACTS.block_names]
MODULE_NAME = text(FACTS.file_names.module)
LOG_NAME = text(FACTS.file_names.run_log)
LEFTOVER_NAME = text(FACTS.file_names.leftover)
RK_NAME = text(FACTS.extraction.program)
FIELDS = FACTS.identification_fields


def hex_text(value):
    return b"%X" % value


def last_block(image, block):
    """Start positions 1 to N-M, the last match wins; 0 for none."""
    found = 0
    for p in range(1, len(image) - len(block) + 1):
        if image[p - 1:p - 1 + len(block)] == block:
            found = p
    return found


def last_block_quick(image, block):
    # The same answer as last_block, without walking every position.
    if not block or len(image) - len(block) < 1:
        return 0
    return image.rfind(block, 0, len(image) - 1) + 1


def fields_of(module):
    """The three identification fields; None means original.tmp could not be opened."""
    if module is None:
        return [b" " * f.length for f in FIELDS]
    return [module[f.position - 1:f.position - 1 + f.length].ljust(f.length, b"\0") for f in FIELDS]


class Run:
    def __init__(self, lines, states, performed):
        self.lines = lines          # the run log's lines, in order
        self.states = states        # the module before the fixes, then after each fix performed
        self.performed = performed  # the rows whose fix was performed

    @property
    def log(self):
        return b"".join(line + b"\r\n" for line in self.lines)

    @property
    def module(self):
        return self.states[-1]


def expected_run(image, blocks, argument, fields=None):
    """image: original.tmp as the fixes load it (b"" when it cannot be loaded);
    blocks: name -> bytes, a missing or unreadable block file left out;
    argument: the first argument; fields: the identification fields when they
    are not those of image (see fields_of)."""
    name = argument.rsplit(b"/", 1)[-1] if len(argument) <= 260 else b""
    f = fields if fields is not None else fields_of(image)
    lines = [BANNER, b"", b"", b"We will extract the ORIGINAL.TMP file now.",
             b"Performing checks and fixes for " + name, b""]
    lines += [field.line_start + value for field, value in zip(FIELDS, f)] + [b""]
    module = bytearray(image)
    states = [bytes(module)]
    performed = []
    for r, row in enumerate(ROWS):
        lines.append(row.heading)
        search = blocks.get(text(row.search_file), b"")
        match = last_block_quick(bytes(module), search)
        applies = match != 0 and match + row.write_offset >= 1
        if applies and row.guard is not None and match >= 2 and module[match - 2] == row.guard:
            applies = False
        if not applies:
            lines.append(row.not_found_message)
        else:
            performed.append(r)
            replacement = blocks.get(text(row.replacement_file), b"")
            write = match + row.write_offset
            for i, byte in enumerate(replacement):
                if 1 <= write + i <= len(module):
                    module[write + i - 1] = byte
            states.append(bytes(module))
            lines += [row.located_prefix + hex_text(match), row.fixing_message,
                      b"Wrote " + b"".join(b"%02X " % byte for byte in replacement) + b" to " + hex_text(write),
                      b""]
        if r + 1 < len(ROWS):
            lines.append(b"")
    lines += [b"", b"--", b"SUMMARY:", b""] + [ROWS[r].summary_line for r in performed]
    if not performed:
        lines.append(b"No fixes performed.")
    lines += [b"", DONE]
    return Run(lines, states, performed)
