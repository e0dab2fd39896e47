"""Boots the real images with big disks, before and after the candidate
block sets are patched into the decoded code in guest RAM: the bytes the
built korvane writes into the image's module with the set, where it writes
them.

An unpatched image must hang in its divide-fault loop at the known DIV,
the patched one must reach POST 0xFF with a drive in the INT 41h table,
and with small disks both must take the same POST path to the same
screen and drive table. Each image is set up once; all boots of a test
run side by side.
"""
import os
import unittest

from harness.boot_common import BUILD, ROMS, SETS, main, require, require_build, require_full_boots
from harness.korvane_patches import run_korvane
from harness.qemu_boot import boot_many, boot_spec, qemu_available
from facts import korvane_facts, summary_divisor

F1 = (("post:4e+1", "f1"),)  # the CMOS is empty: every image waits at its F1 prompt
FORCED = (16383, 16, 255)    # detection passes on 66G, the MB size overflows

# image: (set, disk that hangs unpatched, DIV of the 32GB fault, DIV of the summary)
IMAGES = {
    "ym430tx__YM430TX.003": ("ab", "33G", "E000:2F29", None),
    "p65up5__TD5I0201.AWD": ("ab", "33G", "E000:3189", "E000:8B76"),
    "txp4x__XE5L0108.AWD": ("ab", "66G", "E000:2F69", "E000:8B32"),
    "p65up5__NDKN0218.AWD": ("ab", "33G", "E000:367C", "E000:8B5E"),
    "p55t2p4__0207_j2.bin": ("c", "140G", "E000:2FBC", None),
    "p55tvp4__0204_128.BIN": ("c", "140G", "E000:2F4C", None),
}


def patches(image, set_name):
    return run_korvane(BUILD, os.path.join(ROMS, image), os.path.join(SETS, set_name)).ram_patches()


def boot(image, disk, set_name=None, geometry=None):
    return boot_spec(os.path.join(ROMS, image), disk, geometry, F1,
                     patches(image, set_name) if set_name else (), duration=90,
                     until_post=0xFF, stall=6, label="%s %s %s" % (image, disk, set_name))


class FixesBoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_full_boots()
        require()
        require_build()
        if not qemu_available():
            raise unittest.SkipTest("qemu-system-i386 is not installed")

    def assertPassed(self, result):
        self.assertNotIn("error", result)
        self.assertEqual(result["last_post"], "ff", result["label"])
        self.assertIsNone(result["divide_fault"], result["label"])
        self.assertEqual(result["drive_table"]["disks"], 1, result["label"])

    def assertHangsAt(self, result, where):
        self.assertNotIn("error", result)
        self.assertIsNotNone(result["divide_fault"], result["label"])
        self.assertEqual(result["divide_fault"]["at"], where, result["label"])

    def test_big_disk_hangs_unpatched_and_boots_patched(self):
        specs = []
        for image, (set_name, disk, _, _) in IMAGES.items():
            specs += [boot(image, disk), boot(image, disk, set_name)]
        results = boot_many(specs)
        for (image, (_, _, site, _)), before, after in zip(IMAGES.items(), results[::2],
                                                           results[1::2]):
            with self.subTest(image=image):
                self.assertHangsAt(before, site)
                self.assertEqual(before["last_post"], "42")
                self.assertPassed(after)
                self.assertEqual(len(after["patched"]) >= 1, True)

    def test_summary_size_hangs_unpatched_and_boots_patched(self):
        images = [i for i, row in IMAGES.items() if row[3]]
        specs = []
        for image in images:
            specs += [boot(image, "66G", None, FORCED), boot(image, "66G", IMAGES[image][0], FORCED)]
        results = boot_many(specs)
        for image, before, after in zip(images, results[::2], results[1::2]):
            with self.subTest(image=image):
                self.assertHangsAt(before, IMAGES[image][3])
                self.assertEqual(before["divide_fault"]["registers"]["ecx"] & 0xFFFF,
                                 summary_divisor(korvane_facts(BUILD),
                                                 os.path.join(SETS, IMAGES[image][0])))
                self.assertPassed(after)
                self.assertEqual(after["drive_table"]["physical"],
                                 before["drive_table"]["physical"])

    def test_small_disks_take_the_unpatched_path(self):
        cases = [(image, disk) for image in IMAGES for disk in ("2G", "31G")]
        specs = []
        for image, disk in cases:
            specs += [boot(image, disk), boot(image, disk, IMAGES[image][0])]
        results = boot_many(specs)
        for (image, disk), before, after in zip(cases, results[::2], results[1::2]):
            with self.subTest(image=image, disk=disk):
                self.assertPassed(before)
                self.assertPassed(after)
                self.assertTrue(after["patched"], "the patched code never ran")
                self.assertEqual(after["post"], before["post"])
                self.assertEqual(after["screen"], before["screen"])
                self.assertEqual(after["drive_table"], before["drive_table"])


class ScreenShowsTheSameSizes(unittest.TestCase):
    """6dxp shows its screen: the patched size code prints what the original does."""
    IMAGE = "6dxp__6DXP_11.BIN"
    SETUP_AUTO_DETECT = (("post:4e+1", "delete"), ("post:4e+6", "right"), ("post:4e+7", "down"),
                         ("post:4e+8", "down"), ("post:4e+9", "down"), ("post:4e+10", "ret"))

    @classmethod
    def setUpClass(cls):
        FixesBoot.setUpClass()

    def test_summary_and_setup_auto_detection(self):
        image = os.path.join(ROMS, self.IMAGE)
        fixes = patches(self.IMAGE, "ab")
        specs = [boot_spec(image, "66G", FORCED, F1, p, 90, until_post=0xFF, stall=6)
                 for p in ((), fixes)]
        specs += [boot_spec(image, "66G", FORCED, self.SETUP_AUTO_DETECT, p, 30)
                  for p in ((), fixes)]
        summary, summary_fixed, setup, setup_fixed = boot_many(specs)
        self.assertIn("34225MB", "\n".join(summary["screen"]))
        self.assertEqual(summary_fixed["screen"], summary["screen"])
        self.assertEqual(summary_fixed["post"], summary["post"])
        self.assertIn("Select Primary Master", "\n".join(setup["screen"]))
        self.assertEqual([p["at"] for p in setup_fixed["patched"]], ["F000:52C4"])
        self.assertEqual(setup_fixed["screen"], setup["screen"])


if __name__ == "__main__":
    main()
