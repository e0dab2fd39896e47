"""Proves the big disk is usable once the image is fixed, not only detected:
our INT 13h probe (int13_probe.asm) at LBA 0 of a 66G disk reads and writes
through the INT 13h extensions, a read far above the 33.8 GB line among
them, and leaves what it got in a status sector; after the boot the whole
disk is scanned for what changed.

Each image is the one korvane-fix writes (with `--set ab255` on the boards
whose summary routine it fixes, the set that reaches 136.9 GB; its own
choice on the rest) and is booted once, on a disk of its own: every read
and write reaches the sector asked for or is refused, nothing else
changes, the read above 33.8 GB is right, and what it did is the line
data/sets/README.md keeps for that board. The one image that shows its
screen here shows the probe's line as its record implies. An unpatched
image of form A on the same disk is the control: it hangs in drive
detection and never runs the sector. A BIOS without the extensions can
only show that it booted the sector, and the test says so.
"""
import os
import shutil
import tempfile
import unittest

from harness.boot_common import fix_with_korvane_fix, main, readme_table, require, require_build
import fixes_boot_test as ram_patched
from harness import int13_probe
import rebuilt_boot_test as rebuilt
from harness.qemu_boot import boot_many, boot_spec, parse_size, qemu_available

F1, IMAGES, SCREEN_IMAGE = rebuilt.F1, rebuilt.IMAGES, rebuilt.SCREEN_IMAGE
CONTROL = "ym430tx__YM430TX.003"  # form A: hangs on 33G and above
DISK = "66G"


def expected_lines():
    """{image: (set, what INT 13h did)} from README's table of these boots."""
    _, rows = readme_table(
        r"^\| image \| disk \| set \| INT 13h after korvane-fix, QEMU \(int13_probe.asm\) \|$")
    return {image: tuple(cells[1:]) for (image, _), cells in rows.items()}


def screen_line(record):
    """The line the probe teletypes, as its record says: the tag, NOEXT or
    each operation's carry in the order it ran them, and the carry of the
    last write of the record (0: the record is on the disk)."""
    if not record["extensions"]:
        return "KRVPROBE NOEXT 0"
    ran = [e for kind in ("read", "write") for e in record["operations"]
           if e["op"] == kind and e["outcome"] not in ("not run", "not asked")]
    return "KRVPROBE " + "".join("1" if e["outcome"] == "failed" else "0" for e in ran) + " 0"


class BigDiskReads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("nasm")
        if not qemu_available():
            raise unittest.SkipTest("qemu-system-i386 is not installed")
        require_build()
        if not os.path.exists(os.path.join(rebuilt.BUILD, "korvane-fix")):
            raise unittest.SkipTest("set KORVANE_BUILD_DIR to a build with korvane-fix")
        cls.folder = tempfile.mkdtemp(prefix="korvane-disk-read-")
        cls.plan = int13_probe.probe_plan(parse_size(DISK) // int13_probe.SECTOR)
        cls.sectors = int13_probe.probe_sectors(cls.plan)
        # The shipped ab set caps forms A and B at 33.8 GB for INT 13h; the
        # boards whose summary routine korvane fixes take ab255, which reaches
        # 136.9 GB, and that is what a read above 33.8 GB proves.
        sets = {image: "ab255" if row[0] == "ab" else None for image, row in IMAGES.items()}
        sets[SCREEN_IMAGE] = None
        cls.fixed = {image: fix_with_korvane_fix(image, cls.folder, set_name)
                     for image, set_name in sets.items()}
        paths = dict((image, fixed["image"]) for image, fixed in cls.fixed.items())
        paths[CONTROL + " unpatched"] = os.path.join(rebuilt.ROMS, CONTROL)
        cls.disks, plans = {}, []
        for name, path in paths.items():
            cls.disks[name] = os.path.join(cls.folder, name.replace(" ", "-") + ".disk")
            int13_probe.write_disk(cls.disks[name], cls.plan["disk_sectors"], cls.sectors)
            plans.append(boot_spec(path, DISK, None, F1, (), 90, settle=1, stall=6,
                                   until_post=int13_probe.LAYOUT["DONE"], label=name,
                                   disk_file=cls.disks[name], disk_writes=True))
        results = dict(zip(paths, boot_many(plans)))
        cls.control = results.pop(CONTROL + " unpatched")
        cls.control_record = int13_probe.inspect(cls.disks[CONTROL + " unpatched"], cls.plan,
                                                 cls.sectors)
        cls.results = results
        cls.records = {image: int13_probe.inspect(cls.disks[image], cls.plan, cls.sectors)
                       for image in results}
        for image, record in cls.records.items():
            print("%s: %s" % (image, int13_probe.describe(record)), flush=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_fixed_images_reach_only_the_sectors_asked_for(self):
        for image, record in self.records.items():
            with self.subTest(image=image):
                self.assertNotIn("error", self.results[image])
                refused = self.fixed[image]["refused"]
                self.assertTrue(int13_probe.never_wrong(record), "%s: %s%s" % (
                    image, int13_probe.describe(record),
                    "; korvane-fix refused it: " + refused if refused else ""))

    def test_the_fixed_images_read_above_33_8_GB(self):
        for image, record in self.records.items():
            with self.subTest(image=image):
                if record["status_written"] and not record["extensions"]:
                    print(f"{image}: no INT 13h extensions; it booted our sector, "
                          "so nothing above 8.4 GB can be read through this BIOS")
                    self.skipTest(int13_probe.describe(record))
                [far] = [e for e in record["operations"] if e["op"] == "read"
                         and e["offset"] == int13_probe.ABOVE_33_8_GB]
                self.assertEqual(far["outcome"], "ok", int13_probe.describe(record))

    def test_what_int13h_did_is_what_readme_says(self):
        expected = expected_lines()
        for image, record in self.records.items():
            with self.subTest(image=image):
                self.assertEqual(expected.get(image),
                                 (self.fixed[image]["set"], int13_probe.describe(record)))

    def test_the_screen_shows_what_the_record_says(self):
        record = self.records[SCREEN_IMAGE]
        self.assertTrue(record["finished"], int13_probe.describe(record))
        self.assertIn(screen_line(record), "\n".join(self.results[SCREEN_IMAGE]["screen"]))

    def test_an_unpatched_image_never_reaches_the_boot_sector(self):
        ram_patched.FixesBoot.assertHangsAt(self, self.control, IMAGES[CONTROL][2])
        self.assertEqual(self.control["last_post"], "42")
        self.assertFalse(self.control_record["status_written"])
        self.assertEqual(self.control_record["changed"], [])


if __name__ == "__main__":
    main()
