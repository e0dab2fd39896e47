"""Where the unpatched boards hang, read through 86Box's gdb stub: each of
the shipped-set boards only 86Box boots, at 34 GB, sits in an endless
divide fault whose DIV is one of the bytes korvane rewrites there (its run
log's writes, from a real korvane run with the shipped set); and 6bx.31a at
130 GB divides by 7812 in code copied to RAM, outside the system module,
which is why no search block reaches its summary screen.

The gdb-stub build is a second 86Box build (its CPU waits for a debugger),
so this runs with KORVANE_FULL_BOOTS=1 only.
"""
import os
import unittest

from harness.boot_common import ROMS, SETS, main, require_build, require_full_boots
from harness import box86_board
import box86_rebuilt_test as rebuilt
from harness.box86_boot import Unavailable, boot_many, boot_spec, build_emulator, keys_available
from harness.korvane_patches import run_korvane
from facts import korvane_facts, summary_divisor

HANG = 34  # GB
SUMMARY_HANG = ("686bx__6bx.31a", 130)


class HangSites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_full_boots()
        if not os.path.isdir(ROMS):
            raise unittest.SkipTest("no BIOS images at " + ROMS)
        require_build()
        if not keys_available():
            raise unittest.SkipTest("Xvfb and xdotool are needed to answer the F1 prompt")
        try:
            cls.emulator = build_emulator(rebuilt.BUILD, variant="gdbstub")
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        cls.images = [image for image, set_name in rebuilt.IMAGES.items() if set_name == "ab"]
        cases = [(image, HANG) for image in cls.images] + [SUMMARY_HANG]
        specs = [boot_spec(os.path.join(ROMS, image), box86_board.disk_of(size), rebuilt.F1,
                           until_post=0xFF, stall=rebuilt.STALL, divide_fault=True,
                           board=box86_board.board_of(image), label="%s %d GB" % (image, size))
                 for image, size in cases]
        cls.results = dict(zip(cases, boot_many(specs, cls.emulator)))
        cls.runs = {image: run_korvane(rebuilt.BUILD, os.path.join(ROMS, image),
                                       os.path.join(SETS, "ab"))
                    for image in cls.images}

    def test_each_hang_is_at_a_div_korvane_rewrites(self):
        for image in self.images:
            with self.subTest(image=image):
                result = self.results[image, HANG]
                self.assertEqual(result["verdict"], "hangs at 42")
                self.assertIsNotNone(result.get("divide_fault"), result.get("error"))
                # the 32GB fault's division: by heads x sectors of the drive
                self.assertEqual(result["divide_fault"]["registers"]["ecx"] & 0xFFFF,
                                 box86_board.HEADS * box86_board.SECTORS)
                run = self.runs[image]
                at = result["divide_fault"]["linear"] - run.base
                self.assertTrue(any(start <= at < start + len(data)
                                    for start, data in run.patches()),
                                "%s: the DIV at %s is not among korvane's writes %s" % (
                                    image, result["divide_fault"]["at"], run.writes))

    def test_6bx_31a_divides_by_7812_outside_the_system_module(self):
        result = self.results[SUMMARY_HANG]
        self.assertEqual(result["verdict"], "hangs at 61")
        fault = result["divide_fault"]
        self.assertIsNotNone(fault, result.get("error"))
        facts = korvane_facts(rebuilt.BUILD)
        # the summary's division, heads x sectors x 4 x cylinders / CX, as korvane looks for it
        self.assertEqual(fault["registers"]["ecx"] & 0xFFFF,
                         summary_divisor(facts, os.path.join(SETS, "ab")))
        # below the shadowed module (E000-F000)
        self.assertLess(fault["linear"], facts.module_run_end - facts.module_size, fault["at"])


if __name__ == "__main__":
    main()
