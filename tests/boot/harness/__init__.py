"""The boot bench's harness: korvane's fixes proven by booting the real
BIOS images, in QEMU (qemu_boot) and on each board's own chipset in 86Box
(box86_boot), with what the tests share (boot_common). tests/boot/README.md
tells what each test proves.

Imported as the package `harness` with tests/boot on the path (a test file
there has it). The facts of korvane's code and the helpers every Python
test shares live in tests/support, which goes on the path here.
"""
import os
import sys

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "support")
if SUPPORT not in sys.path:
    sys.path.insert(0, SUPPORT)
