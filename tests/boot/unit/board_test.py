"""Which 86Box board an image boots on, where the board loads its BIOS
from and which disks its IDE drive takes, read from a source tree shaped
like 86Box's (written here); and the disks of a given size."""
import os
import tempfile
import unittest

from harness.boot_common import main
from harness import box86_board

CONFIG_C = """
    switch (bus) {
        case HDD_BUS_IDE:
            max_spt = 63;
            max_hpc = 16;
            max_tracks = 266305;
            break;
"""
MACHINE_C = """
    ret = bios_load_linear("roms/machines/686bx/6BX.F2a", 0x000c0000, 262144, 0);
    ret = bios_load_linear("roms/machines/686bx/686bx.bin", 0x000e0000, 131072, 0);
    ret = bios_load_linear("roms/machines/686bx/6BX.F2a", 0x000c0000, 262144, 0);
    ret = bios_load_linear("roms/machines/686bxx/other.bin", 0x000e0000, 131072, 0);
"""
TABLE_C = """
    { .name = "[i440BX] ABIT BF6", .internal_name = "bf6", },
    { .name = "[i440BX] ABIT BX6", .internal_name  =  "686bx", },
"""


class Board(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.source = cls.folder.name
        os.makedirs(os.path.join(cls.source, "src", "machine"))
        for name, text in (("config.c", CONFIG_C), ("machine/m_at_slot1.c", MACHINE_C),
                           ("machine/machine_table.c", TABLE_C)):
            with open(os.path.join(cls.source, "src", name), "w") as f:
                f.write(text)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_board_of_an_image(self):
        for image, board in (("686bx__6bx.211", ("686bx", "686bx")),
                             ("hot433__2A4X5H21.BIN", ("hot433", "hot433a")),
                             ("p65up5__NDKN0218.AWD", ("p65up5", "p65up5_cpknd")),
                             ("p65up5__TD5I0201.AWD", ("p65up5", "p65up5_cp55t2d"))):
            with self.subTest(image=image):
                self.assertEqual(box86_board.board_of(image), board)
        with self.assertRaises(ValueError):
            box86_board.board_of("6bx.211")

    def test_bios_paths_and_machines(self):
        self.assertEqual(box86_board.rom_paths(self.source, "686bx"),
                         ["machines/686bx/6BX.F2a", "machines/686bx/686bx.bin"])
        with self.assertRaisesRegex(ValueError, "names no BIOS"):
            box86_board.rom_paths(self.source, "p55t2p4")
        self.assertEqual(box86_board.machine_names(self.source), {"bf6", "686bx"})

    def test_disks_within_the_drive_limits(self):
        self.assertEqual(box86_board.ide_limits(self.source), (266305, 16, 63))
        self.assertEqual(box86_board.largest_disk(self.source), (266305, 16, 63))
        box86_board.check_geometry(self.source, (266305, 16, 63))
        for geometry in ((266306, 16, 63), (1000, 17, 63), (1000, 16, 64), (0, 16, 63)):
            with self.subTest(geometry=geometry):
                with self.assertRaisesRegex(ValueError, "beyond 86Box's IDE limits"):
                    box86_board.check_geometry(self.source, geometry)

    def test_a_disk_of_a_size(self):
        # 16 heads x 63 sectors x 512 bytes a cylinder, never more than the size
        for gigabytes, cylinders in ((2, 3875), (34, 65879), (66, 127883), (130, 251891)):
            with self.subTest(gigabytes=gigabytes):
                self.assertEqual(box86_board.disk_of(gigabytes), (cylinders, 16, 63))
                self.assertLessEqual(cylinders * 16 * 63 * 512, gigabytes * 10 ** 9)
                self.assertGreater((cylinders + 1) * 16 * 63 * 512, gigabytes * 10 ** 9)


if __name__ == "__main__":
    main()
