"""Where Debian's Wine is, and the one setting every Wine start of the tests needs."""
import ctypes
import os
import shutil
import sys

# Debian's loaders; the "wine" package adds /usr/bin/wine and wineserver on PATH.
LOADERS = {"32": ["wine", "/usr/lib/wine/wine"], "64": ["/usr/lib/wine/wine64", "wine64"]}
WINESERVER = ["wineserver", "/usr/lib/wine/wineserver"]
ADDR_NO_RANDOMIZE = 0x0040000


def first_found(names):
    """The first of names found on PATH (or as a path), or None."""
    return next((shutil.which(name) for name in names if shutil.which(name)), None)


def fixed_address_space():
    """Turns address randomization off for this process and all it starts.

    Debian ships Wine without its preloader: wine64 is a program linked at
    0x7d000000 whose heap the kernel starts anywhere in the GiB above it. Now
    and then (about once in five thousand starts under load, as measured with
    strace) the heap covers 0x7ffe0000, the page Wine must map for the data
    every Windows process shares; its mmap fails, and the process ends at once
    with exit code 1 and no word. Its parent then sees CreateProcess fail
    (error 1359) or a program never start, which is no fault of the program
    under test. Without randomization the heap starts right after the loader,
    48 MB below that page, every time. (A 32-bit heap starts within 32 MiB.)"""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.personality.argtypes = [ctypes.c_ulong]
    current = libc.personality(0xFFFFFFFF)  # asks, changes nothing
    if current == -1 or libc.personality(current | ADDR_NO_RANDOMIZE) == -1:
        # A container's seccomp filter may refuse it: the tests still run.
        print("note: address randomization stays on (personality: %s); a Wine start "
              "may fail now and then" % os.strerror(ctypes.get_errno()), file=sys.stderr)
