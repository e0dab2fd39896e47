"""Where korvane would write a block set into a decoded system module.

Mirrors the fix rows: the last occurrence of each search block (an
occurrence ending on the module's last byte is not examined), the 32GB
row's guard byte and write offset, and each row seeing the module as the
rows before it left it.
"""
import os

# (search file, replacement file, guard byte, write offset), in row order.
ROWS = (("block1.bin", "block2.bin", 0x90, -16),
        ("block3.bin", "block4.bin", None, 0),
        ("block5.bin", "block6.bin", None, 0))


def load_block_set(folder):
    """The six blocks of a folder; a missing file is an empty block."""
    blocks = {}
    for search, replacement, _, _ in ROWS:
        for name in (search, replacement):
            path = os.path.join(folder, name)
            blocks[name] = b""
            if os.path.exists(path):
                with open(path, "rb") as f:
                    blocks[name] = f.read()
    return blocks


def find_last(module, block):
    """0-based start of the last examined occurrence, or None."""
    starts = find_all(module, block) if block else []
    return starts[-1] if starts else None


def find_all(module, block):
    """Every examined occurrence (0-based starts), for specificity checks."""
    module = bytes(module)
    limit = len(module) - len(block)  # the start that ends on the last byte is not examined
    starts, at = [], module.find(block) if block else -1
    while 0 <= at < limit:
        starts.append(at)
        at = module.find(block, at + 1)
    return starts


def korvane_writes(module, blocks):
    """[(module offset, bytes)] that a run with these blocks writes, in order."""
    module = bytearray(module)
    writes = []
    for search, replacement, guard, offset in ROWS:
        match = find_last(module, blocks[search])
        if match is None or match == 0 and guard is not None:
            continue
        if guard is not None and module[match - 1] == guard:
            continue
        at = match + offset
        data = blocks[replacement]
        if at < 0:  # bytes that would fall before the module are dropped
            data, at = data[-at:], 0
        data = data[:max(0, len(module) - at)]
        module[at:at + len(data)] = data
        writes.append((at, bytes(data)))
    return writes


def patched_module(module, blocks):
    module = bytearray(module)
    for at, data in korvane_writes(module, blocks):
        module[at:at + len(data)] = data
    return bytes(module)


def module_base(module):
    """Linear address of module offset 0: a 128 KiB module fills E000-F000."""
    return 0x100000 - len(module)
