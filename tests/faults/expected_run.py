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
             b"Performing checks and fixes for " + name, b"",
             b"BIOS String:  " + f[0], b"BIOS ID:      " + f[1], b"BIOS Message: " + f[2], b""]
    module = bytearray(image)
    states = [bytes(module)]
    performed = []
    for r, (heading, not_found, located, fixing, summary, guard, offset) in enumerate(ROWS):
        lines.append(heading)
        search = blocks.get(BLOCK_NAMES[2 * r], b"")
        match = last_block_quick(bytes(module), search)
        applies = match != 0 and match + offset >= 1
        if applies and guard is not None and match >= 2 and module[match - 2] == guard:
            applies = False
        if not applies:
            lines.append(not_found)
        else:
            performed.append(r)
            replacement = blocks.get(BLOCK_NAMES[2 * r + 1], b"")
            write = match + offset
            for i, byte in enumerate(replacement):
                if 1 <= write + i <= len(module):
                    module[write + i - 1] = byte
            states.append(bytes(module))
            lines += [located + hex_text(match), fixing,
                      b"Wrote " + b"".join(b"%02X " % byte for byte in replacement) + b" to " + hex_text(write),
                      b""]
        if r + 1 < len(ROWS):
            lines.append(b"")
    lines += [b"", b"--", b"SUMMARY:", b""] + [ROWS[r][4] for r in performed]
    if not performed:
        lines.append(b"No fixes performed.")
    lines += [b"", DONE]
    return Run(lines, states, performed)
