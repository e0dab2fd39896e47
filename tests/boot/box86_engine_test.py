"""The 86Box engine without booting: every image names a board that the
pinned 86Box has and a BIOS path it loads, the census in
data/sets/README.md covers every image on that board, and a disk 86Box
would silently cut down is refused before the emulator starts. (What the
verdict makes of POST codes: unit/verdict_test.py.)"""
import os
import unittest

from harness.boot_common import ROMS, main
from harness import box86_board
from harness.box86_boot import Unavailable, boot_spec, build_emulator, run_boot
from box86_rebuilt_test import BUILD, census


class Box86Engine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(ROMS):
            raise unittest.SkipTest("no BIOS images at " + ROMS)
        if not BUILD:
            raise unittest.SkipTest("set KORVANE_BUILD_DIR to the build folder")
        try:
            cls.emulator = build_emulator(BUILD)
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        cls.source = os.path.join(cls.emulator, "source")
        cls.images = sorted(name for name in os.listdir(ROMS) if "__" in name)

    def test_every_image_has_a_board_and_a_bios_path(self):
        machines = box86_board.machine_names(self.source)
        for image in self.images:
            with self.subTest(image=image):
                folder, machine = box86_board.board_of(image)
                self.assertIn(machine, machines)
                self.assertTrue(box86_board.rom_paths(self.source, folder))

    def test_the_census_covers_every_image_on_its_board(self):
        rows = census()
        self.assertEqual(sorted(rows), self.images)
        for image, cells in rows.items():
            with self.subTest(image=image):
                self.assertEqual(sorted(cells), [2, 34, 66, 130])

    def test_a_disk_beyond_the_drive_limits_is_refused(self):
        cylinders, heads, sectors = box86_board.largest_disk(self.source)
        self.assertLess(cylinders * heads * sectors, 1 << 28)  # IDENTIFY's 28-bit count
        image = os.path.join(ROMS, self.images[0])
        result = run_boot(boot_spec(image, (cylinders + 1, heads, sectors)), self.emulator)
        self.assertIn("beyond 86Box's IDE limits", result.get("error", ""))
        self.assertEqual(result["post"], "")


if __name__ == "__main__":
    main()
