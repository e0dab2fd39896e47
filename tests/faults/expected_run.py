"""What a working-path run must leave, worked out from the rules alone: the
run log line by line, and the module after each fix in turn."""

BANNER = b"Varnex   by the korvane developers <korvane@users.noreply.invalid>"
DONE = b"DONE. Please readd ORIGINAL.TMP back into the BIOS file ;)"
BLOCK_NAMES = [f"block{n}.bin" for n in range(1, 7)]

# heading, not found, located prefix, fixing, summary, guard byte, write offset
ROWS = [
    (b"Scanning for 32GB bug (BIOS hangs after memory test)...", b"32GB Bug not present in this BIOS!",
     b"32GB Bug Block located at ", b"Fixing 32GB Bug.",
     b"Performed 32GB bug fix (hangs after memory test)", 0x90, -16),
    (b"Checking for 64GB bug #1 (BIOS hangs at summary screen)...", b"64GB bug #1 not present in this BIOS",
     b"64GB bug #1 block located at ", b"Fixing 64GB Bug #1.",
     b"Performed ugly 64GB bug fix #1 (hangs at summary)", None, 0),
    (b"Checking for 64GB bug #2 (BIOS hangs during manual setup)...", b"64GB bug #2 not present in this BIOS",
     b"64GB bug #2 block located at ", b"Fixing 64GB Bug #2.",
     b"Performed ugly 64GB bug fix #2 (hangs at manual setup)", None, 0),
]

FIELDS = [(126066, 28), (126177, 8), (123074, 40)]  # 1-based position, length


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
        return [b" " * length for _, length in FIELDS]
    return [module[p - 1:p - 1 + length].ljust(length, b"\0") for p, length in FIELDS]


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
    "rk_missing", "rk_not_started", "rk_failed:N", or how original.tmp was found ("missing",
    "empty", "unreadable", "too_large")."""
    if why == "rk_missing":
        return b"rk.com was not found: nothing was extracted, checked or fixed."
    if why == "rk_not_started":
        return b"rk.com could not be started: nothing was extracted, checked or fixed."
    if why.startswith("rk_failed:"):
        return b"rk.com failed (exit code %s): nothing was checked or fixed." % why[10:].encode()
    return b"original.tmp " + STATE_TEXT[why] + b" Nothing was checked or fixed."


STATE_TEXT = {"missing": b"is missing.", "empty": b"is empty.", "unreadable": b"cannot be read.",
              "too_large": b"is too large to check (2 GiB or more)."}


def expected_run(image, blocks, argument, fields=None, stop=None, unreadable=(), store_fails=False):
    """image: original.tmp as the fixes load it; blocks: name -> bytes of
    each block file that is a plain readable file; unreadable: the names of
    block files that are there but cannot be read (the rest are missing);
    argument: the first argument; fields: the identification fields when they
    are not those of image (see fields_of); stop: why the extraction leaves
    nothing to check (see extraction_stop), or None; store_fails: original.tmp
    can be read but not written."""
    lines = [BANNER, b"", b"", b"We will extract the ORIGINAL.TMP file now."]
    if stop is not None:
        return Run(lines + [extraction_stop(stop)], [bytes(image)], [], 1)
    name = argument.rsplit(b"/", 1)[-1] if len(argument) <= 260 else b""
    f = fields if fields is not None else fields_of(image)
    lines += [b"Performing checks and fixes for " + name, b"",
              b"BIOS String:  " + f[0], b"BIOS ID:      " + f[1], b"BIOS Message: " + f[2], b""]
    module = bytearray(image)
    states = [bytes(module)]
    performed = []
    incomplete = False

    def state_of(block_name):
        if block_name in blocks:
            return "ready" if blocks[block_name] else "empty"
        return "unreadable" if block_name in unreadable else "missing"

    for r, (heading, not_found, located, fixing, summary, guard, offset) in enumerate(ROWS):
        lines.append(heading)
        search_name, replacement_name = BLOCK_NAMES[2 * r], BLOCK_NAMES[2 * r + 1]
        search = blocks.get(search_name, b"")
        match = last_block_quick(bytes(module), search)
        applies = match != 0 and match + offset >= 1
        if applies and guard is not None and match >= 2 and module[match - 2] == guard:
            applies = False
        if not module:
            lines.append(b"Not checked: original.tmp is empty.")
            incomplete = True
        elif state_of(search_name) != "ready":
            lines.append(b"Not checked: " + search_name.encode() + b" " + STATE_TEXT[state_of(search_name)])
            incomplete = True
        elif not applies:
            lines.append(not_found)
        else:
            lines += [located + hex_text(match), fixing]
            replacement = blocks.get(replacement_name, b"")
            write = match + offset
            if state_of(replacement_name) != "ready":
                lines.append(b"Not fixed: " + replacement_name.encode() + b" " +
                             STATE_TEXT[state_of(replacement_name)])
                incomplete = True
            elif store_fails:
                lines.append(b"Not fixed: original.tmp could not be written.")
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
    lines += [b"", b"--", b"SUMMARY:", b""] + [ROWS[r][4] for r in performed]
    if not performed:
        lines.append(b"No fixes performed.")
    lines += [b"", DONE]
    return Run(lines, states, performed, 1 if incomplete else 0)
