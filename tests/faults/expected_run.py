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
    lines = [BANNER, b"", b"", b"We will extract the ORIGINAL.TMP file now."]
    if stop is not None:
        return Run(lines + [extraction_stop(stop)], [bytes(image)], [], 1)
    name = argument.rsplit(b"/", 1)[-1] if len(argument) <= 260 else b""
    f = fields if fields is not None else fields_of(image)
    lines += [b"Performing checks and fixes for " + name, b""]
    lines += [field.line_start + value for field, value in zip(FIELDS, f)] + [b""]
    module = bytearray(image)
    states = [bytes(module)]
    performed = []
    incomplete = False

    def state_of(block_name):
        if block_name in blocks:
            return "ready" if blocks[block_name] else "empty"
        return "unreadable" if block_name in unreadable else "missing"

    def unusable(block_name):
        return block_name.encode() + b" " + STATE_TEXT[state_of(block_name)]

    for r, row in enumerate(ROWS):
        lines.append(row.heading)
        search_name, replacement_name = text(row.search_file), text(row.replacement_file)
        search = blocks.get(search_name, b"")
        match = last_block_quick(bytes(module), search)
        applies = match != 0 and match + row.write_offset >= 1
        if applies and row.guard is not None and match >= 2 and module[match - 2] == row.guard:
            applies = False
        if not module:
            lines.append(b"Not checked: " + MODULE_NAME.encode() + b" is empty.")
            incomplete = True
        elif state_of(search_name) != "ready":
            lines.append(b"Not checked: " + unusable(search_name))
            incomplete = True
        elif not applies:
            lines.append(row.not_found_message)
        else:
            lines += [row.located_prefix + hex_text(match), row.fixing_message]
            replacement = blocks.get(replacement_name, b"")
            write = match + row.write_offset
            if state_of(replacement_name) != "ready":
                lines.append(b"Not fixed: " + unusable(replacement_name))
                incomplete = True
            elif store_fails:
                lines.append(b"Not fixed: " + MODULE_NAME.encode() + b" could not be written.")
                incomplete = True
            else:
                performed.append(r)
                for i, byte in enumerate(replacement):
                    if 1 <= write + i <= len(module):
                        module[write + i - 1] = byte
                states.append(bytes(module))
                lines.append(b"Wrote " + b"".join(b"%02X " % byte for byte in replacement) +
                             b" to " + hex_text(write))
            lines.append(b"")
        if r + 1 < len(ROWS):
            lines.append(b"")
    lines += [b"", b"--", b"SUMMARY:", b""] + [ROWS[r].summary_line for r in performed]
    if not performed:
        lines.append(b"No fixes performed.")
    lines += [b"", DONE]
    return Run(lines, states, performed, 1 if incomplete else 0)
