"""The shipped fixes proven on each board's own emulated chipset (86Box),
for the boards QEMU cannot boot: each image fixed as a user fixes it
(korvane with the set beside it, then readd), booted from the file readd
wrote, against the unpatched image on the same disk.

The unpatched image hangs at 34 GB where the census in data/sets/README.md
says; the fixed one passes (POST FF after its F1 prompt) at 34, 66 and 130
GB and on the largest disk 86Box's IDE drive can be, and its summary screen
shows the drive at the size of 65,535 cylinders; at 2 GB and 31 GB the
image korvane-fix writes and the unpatched one both pass with the same POST
codes written from the same CS:IPs, to the same screen. On the 66 GB and the largest disk the image is the one korvane-fix
writes (its own set, and its INT 13h patches), and our boot sector
(int13_probe.asm) reads and writes through INT 13h's extensions: every
read and write reaches the sector asked for or is refused, nothing else on
the disk changes, and what it did is the line README keeps for that board
and disk.

KORVANE_FULL_BOOTS=1 adds the images QEMU already proves (form A/B boards
with the same set, the two form C boards with `c/`, whose fault needs the
largest disk) and bx6's image, which the set also fixes and which stops in
its boot block here, as the census says.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness.boot_common import FULL_BOOTS, ROMS, SETS, fix_with_korvane_fix, main, readme_table, require
from harness import box86_board
from facts import korvane_facts, summary_divisor
from program_copies import copy_program
from real_images import FORM_C  # 255 sectors from 33.8 GB on
from harness import int13_probe
from harness.box86_boot import Unavailable, boot_many, boot_spec, build_emulator, keys_available, summary

BUILD = os.environ.get("KORVANE_BUILD_DIR", "")
F1 = (("post:4e+0.5", "F1"),)  # a fresh CMOS: every one of these waits at its prompt
# image: set. The boards only 86Box boots, fixed with the shipped set.
IMAGES = {
    "686bx__6bx.211": "ab",
    "ax6bc__ax6bc110.bin": "ab",
    "p54sps__35s106.bin": "ab",
    "m5ata__ATA1223.BIN": "ab",
    "4saw2__4saw0911.bin": "ab",
    "k6bv3p_a__KB3A0805.BIN": "ab",
    "ms5164__W564MS43.005": "ab",
}
# The rest of the images our sets fix at drive detection, which QEMU boots too.
QEMU_PROVEN = {
    "ym430tx__YM430TX.003": "ab",
    "p65up5__TD5I0201.AWD": "ab",
    "p65up5__NDKN0218.AWD": "ab",
    "txp4x__XE5L0108.AWD": "ab",
    "p55t2p4__0207_j2.bin": "c",
    "p55tvp4__0204_128.BIN": "c",
}
SUMMARY_GONE = "ym430tx__YM430TX.003"  # its summary screen is cleared by the end of POST
# The POST screen of a board that hangs in drive detection, but where the
# board writes it with a font of its own.
DETECTING = "Primary Master  ... [Press F4 to skip]"  # after "Detecting IDE" or "Detecting HDD"
OWN_FONT = ("ax6bc__ax6bc110.bin",)
NO_SYSTEM_BIOS = "bx6__BX6_JL.BIN"  # fixed by `ab/`, but 86Box never leaves its boot block
BIG, SMALL, HANG = (34, 66, 130, "largest"), (2, 31), 34
# These boards wait at most a few CPU seconds between two codes (checked
# below), so a hang shows far sooner than the engine's default allows for.
STALL = 10.0
# After FF some post a few codes more within a fifth of a CPU second.
SETTLE = 0.6
# GB: their "passes" boots run korvane-fix's image with our INT 13h probe on the disk.
PROBE_DISKS = (66, "largest")
# Boards korvane-fix offers ab255 to since it fixes their summary routine in
# awardext.rom: with KORVANE_FULL_BOOTS=1 the probe boots their image fixed
# with --set ab255 on the largest disk too (p54sps has no extensions).
AB255_PROBED = ("686bx__6bx.211", "ax6bc__ax6bc110.bin", "m5ata__ATA1223.BIN",
                "4saw2__4saw0911.bin", "k6bv3p_a__KB3A0805.BIN", "ms5164__W564MS43.005")


def capped_mb():
    """The summary's size, heads x sectors x 4 x cylinders / the divisor of
    the code korvane looks for there, with the cylinders capped where the
    fixed detection caps them."""
    divisor = summary_divisor(korvane_facts(BUILD), os.path.join(SETS, "ab"))
    return 65535 * box86_board.HEADS * box86_board.SECTORS * 4 // divisor


def census():
    """{image: {GB: cell}} from the census table of data/sets/README.md."""
    header, rows = readme_table(r"^\| image \| board \| (.+) \|$")
    sizes = [int(re.match(r"(\d+) GB", cell).group(1)) for cell in header.group(1).split(" | ")]
    return {image: dict(zip(sizes, cells[1:])) for (image, _), cells in rows.items()}


def int13_table(header=r"INT 13h after korvane-fix \(int13_probe.asm\)"):
    """{(image, disk): (set, what INT 13h did)} from README's table of the probe boots."""
    _, rows = readme_table(r"^\| image \| disk \| set \| %s \|$" % header)
    return {key: tuple(cells[1:]) for key, cells in rows.items()}


AB255_TABLE = r"INT 13h after korvane-fix --set ab255 \(int13_probe.asm\)"


def disk_name(geometry):
    cylinders, heads, sectors = geometry
    return "%.1f GB" % (cylinders * heads * sectors * 512 / 1e9)


def save_results(results):
    """Every outcome, {case: result}, into KORVANE_BOOT_RESULTS when set: for README's tables."""
    if os.environ.get("KORVANE_BOOT_RESULTS"):
        with open(os.environ["KORVANE_BOOT_RESULTS"], "w") as f:
            json.dump([dict(result, case=list(case)) for case, result in results.items()],
                      f, indent=1)


def summary_line(result):
    """The summary screen's line for the primary master, or None."""
    return next((line for line in result.get("screen") or [] if "Pri. Master" in line), None)


def fix_as_a_user(image, set_name, folder, without=None):
    """korvane, then readd, in a folder of their own with rk.com, the set and the image;
    the path of the image readd wrote. without: a block file left out of the
    folder, so that its fault stays (korvane then says so and ends with 1)."""
    work = os.path.join(folder, "%s.%s%s" % (image, set_name, ".without-" + without if without else ""))
    os.mkdir(work)
    for program in ("korvane", "rk.com", "readd"):
        copy_program(os.path.join(BUILD, program), work)  # started from threads: see program_copies
    for n in range(1, 7):
        if "block%d.bin" % n != without:
            shutil.copy2(os.path.join(SETS, set_name, "block%d.bin" % n), work)
    shutil.copy2(os.path.join(ROMS, image), work)
    korvane = subprocess.run(["./korvane", image], cwd=work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if korvane.returncode != (1 if without else 0):
        raise AssertionError("%s: korvane ended with %d:\n%s" % (
            image, korvane.returncode, korvane.stdout.decode(errors="replace")))
    readd = subprocess.run(["./readd", image, "fixed.bin"], cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if readd.returncode != 0:
        raise AssertionError("%s: readd refused:\n%s" % (
            image, readd.stdout.decode(errors="replace")))
    return os.path.join(work, "fixed.bin")


class RebuiltImagesBootOnTheirBoards(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(ROMS):
            raise unittest.SkipTest("no BIOS images at " + ROMS)
        if not all(os.path.exists(os.path.join(BUILD, p))
                   for p in ("korvane", "rk.com", "readd", "korvane-fix")):
            raise unittest.SkipTest(
                "set KORVANE_BUILD_DIR to a build with korvane, rk.com, readd and korvane-fix")
        if not keys_available():
            raise unittest.SkipTest("Xvfb and xdotool are needed to answer the F1 prompt")
        require("nasm")
        try:
            cls.emulator = build_emulator(BUILD)
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        source = os.path.join(cls.emulator, "source")
        cls.disks = {size: box86_board.disk_of(size) for size in BIG + SMALL if size != "largest"}
        cls.disks["largest"] = box86_board.largest_disk(source)
        cls.images = dict(IMAGES, **(QEMU_PROVEN if FULL_BOOTS else {}))
        cls.census = census()
        cls.folder = tempfile.mkdtemp(prefix="korvane-box86-")
        with concurrent.futures.ThreadPoolExecutor() as pool:
            fixed = {image: pool.submit(fix_as_a_user, image, set_name, cls.folder)
                     for image, set_name in cls.images.items()}
            by_fix = {image: pool.submit(fix_with_korvane_fix, image, cls.folder)
                      for image in cls.images}
            ab255_folder = os.path.join(cls.folder, "ab255")
            os.mkdir(ab255_folder)
            by_ab255 = {image: pool.submit(fix_with_korvane_fix, image, ab255_folder, "ab255")
                        for image in (AB255_PROBED if FULL_BOOTS else ())}
            cls.fixed = {image: future.result() for image, future in fixed.items()}
            cls.by_fix = {image: future.result() for image, future in by_fix.items()}
            cls.by_ab255 = {image: future.result() for image, future in by_ab255.items()}

        # (check, image, size, fixed?): one boot each.
        cls.cases = [("stops", NO_SYSTEM_BIOS, 2, False)] if FULL_BOOTS else []
        for image in cls.images:
            hang = "largest" if image in FORM_C else HANG
            cls.cases.append(("hangs", image, hang, False))
            cls.cases += [("passes", image, size, True) for size in BIG]
            cls.cases += [("small", image, size, fixed)
                          for size in SMALL for fixed in (False, True)]
        cls.cases += [("ab255", image, "largest", True) for image in cls.by_ab255]
        probes = {}
        for size in PROBE_DISKS:
            cylinders, heads, sectors = cls.disks[size]
            plan = int13_probe.probe_plan(cylinders * heads * sectors)
            probes[size] = plan, int13_probe.probe_sectors(plan)
        specs = []
        for check, image, size, fixed in cls.cases:
            probe = (check == "passes" and size in PROBE_DISKS) or check == "ab255"
            # korvane-fix's image where the probe runs, and on the small disks,
            # where it must take the unpatched path with its INT 13h patches too.
            by_fix = probe or (check == "small" and fixed)
            path = (cls.by_ab255[image]["image"] if check == "ab255" else
                    cls.by_fix[image]["image"] if by_fix else cls.fixed[image] if fixed
                    else os.path.join(ROMS, image))
            specs.append(boot_spec(
                path, cls.disks[size], F1, settle=SETTLE, stall=STALL, screen=True,
                until_post=int13_probe.LAYOUT["DONE"] if probe else 0xFF,
                sectors=probes[size][1] if probe else None,
                disk_out=os.path.join(cls.folder, "%s.%s.%s.disk" % (image, size, check)) if probe else None,
                board=box86_board.board_of(image),
                label="%s %s GB%s" % (image, size, " korvane-fix --set ab255" if check == "ab255" else
                                      " korvane-fix" if by_fix else " fixed" if fixed else "")))
        # A boot leaves its core idle now and then (start, keys, the end): one more than the cores.
        workers = min(8, len(os.sched_getaffinity(0)) + 1)
        cls.results = dict(zip(cls.cases, boot_many(specs, cls.emulator, workers)))
        # What the probe did, from the disk each probe boot left; the disks go.
        cls.int13, cls.int13_ab255 = {}, {}
        for (check, image, size, _), result in cls.results.items():
            if (check == "passes" and size in PROBE_DISKS) or check == "ab255":
                disk = result.get("disk_out")
                record = int13_probe.inspect(disk, *probes[size]) if disk else None
                (cls.int13_ab255 if check == "ab255" else cls.int13)[image, size] = record
                result["int13"] = int13_probe.describe(record) if record else None
                result["korvane_fix"] = dict((cls.by_ab255 if check == "ab255" else cls.by_fix)[image])
                if disk:
                    os.remove(disk)
        save_results(cls.results)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def each(self, check):
        return [(image, size, fixed, result)
                for (kind, image, size, fixed), result in self.results.items() if kind == check]

    def assertOutcome(self, result, verdict):
        self.assertNotIn("error", result, result["label"])
        self.assertEqual(result["verdict"], verdict, result["label"])

    def test_unpatched_images_hang_where_the_census_says(self):
        for image, size, _, result in self.each("hangs"):
            with self.subTest(image=image, disk=size):
                self.assertOutcome(result, "hangs at 42")
                if image not in FORM_C:  # its fault needs more than the census's disks
                    self.assertEqual(summary(result), self.census[image][size])
                if image not in OWN_FONT:
                    self.assertIn(DETECTING, "\n".join(result["screen"] or []), result["label"])

    def test_fixed_images_pass_on_every_big_disk_at_the_capped_size(self):
        for image, size, _, result in self.each("passes"):
            with self.subTest(image=image, disk=size):
                self.assertOutcome(result, "passes")
                if image not in FORM_C + (SUMMARY_GONE,):  # form C: 255 sectors, its own size
                    self.assertIn("%dMB" % capped_mb(), summary_line(result) or "no summary")

    def probe_boots(self):
        return [(image, size, result) for image, size, _, result in self.each("passes")
                if size in PROBE_DISKS]

    def test_int13h_after_korvane_fix_reaches_only_the_sectors_asked_for(self):
        for image, size, result in self.probe_boots():
            with self.subTest(image=image, disk=size):
                self.assertNotIn("error", result, result["label"])
                record = self.int13[image, size]
                self.assertIsNotNone(record, "%s: no disk came back" % result["label"])
                refused = self.by_fix[image]["refused"]
                self.assertTrue(int13_probe.never_wrong(record), "%s: %s%s" % (
                    result["label"], int13_probe.describe(record),
                    "; korvane-fix refused it: " + refused if refused else ""))

    def test_int13h_after_korvane_fix_does_what_readme_says(self):
        expected = int13_table()
        for image, size, result in self.probe_boots():
            with self.subTest(image=image, disk=size):
                record = self.int13[image, size]
                self.assertIsNotNone(record, "%s: no disk came back" % result["label"])
                got = (self.by_fix[image]["set"], int13_probe.describe(record))
                self.assertEqual(expected.get((image, disk_name(self.disks[size]))), got,
                                 result["label"])

    def test_int13h_with_ab255_where_korvane_fix_offers_it_reaches_only_the_sectors_asked_for(self):
        if not FULL_BOOTS:
            self.skipTest("set KORVANE_FULL_BOOTS=1 for the ab255 probe boots")
        expected = int13_table(AB255_TABLE)
        for (image, size), record in self.int13_ab255.items():
            with self.subTest(image=image, disk=size):
                self.assertIsNotNone(record, "%s: no disk came back" % image)
                self.assertTrue(int13_probe.never_wrong(record), int13_probe.describe(record))
                self.assertEqual(expected.get((image, disk_name(self.disks[size]))),
                                 ("ab255", int13_probe.describe(record)))

    def test_small_disks_take_the_unpatched_path(self):
        boots = {(image, size, fixed): result for image, size, fixed, result in self.each("small")}
        for (image, size, fixed), after in boots.items():
            if not fixed:
                continue
            with self.subTest(image=image, disk=size):
                before = boots[image, size, False]
                self.assertOutcome(before, "passes")
                self.assertOutcome(after, "passes")
                self.assertEqual(after["post"], before["post"])
                self.assertEqual(after["post_at"], before["post_at"])
                if image != SUMMARY_GONE:
                    self.assertIsNotNone(summary_line(before), before["label"])
                self.assertEqual(after["screen"], before["screen"])
                if size in self.census[image]:
                    self.assertEqual(summary(before), self.census[image][size])

    def test_an_image_86box_cannot_run_stops_where_the_census_says(self):
        if not FULL_BOOTS:
            self.skipTest("set KORVANE_FULL_BOOTS=1 for the image 86Box cannot run")
        [(image, size, _, result)] = self.each("stops")
        self.assertIn("before the system BIOS", result["verdict"])
        self.assertEqual(summary(result), self.census[image][size])

    def test_the_stall_that_makes_a_hang_is_twice_any_wait_of_a_passing_boot(self):
        for _, _, _, result in self.each("passes") + self.each("small"):
            times = result["post_cpu"]
            longest = max(b - a for a, b in zip(times, times[1:]))
            self.assertLess(longest * 2, STALL, result["label"])

if __name__ == "__main__":
    main()
