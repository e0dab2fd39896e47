"""The shipped fixes proven on each board's own emulated chipset (86Box),
for the boards QEMU cannot boot: each image fixed as a user fixes it
(korvane with the set beside it, then readd), booted from the file readd
wrote, against the unpatched image on the same disk.

The unpatched image hangs at 34 GB where the census in data/sets/README.md
says; the fixed one passes (POST FF after its F1 prompt) at 34, 66 and 130
GB and on the largest disk 86Box's IDE drive can be, and its summary screen
shows the drive at the size of 65,535 cylinders; at 2 GB and 31 GB both
pass with the same POST codes written from the same CS:IPs, to the same
screen. On the 66 GB disk our boot sector (disk_marker.asm) reads a sector
above 33.8 GB through INT 13h, and what it gets is what README says.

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

from boot_common import FULL_BOOTS, ROMS, SETS, main, require
import box86_board
import disk_read_test as marker
from box86_boot import Unavailable, boot_many, boot_spec, build_emulator, keys_available, summary

BUILD = os.environ.get("KORVANE_BUILD_DIR", "")
README = os.path.join(SETS, "README.md")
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
FORM_C = ("p55t2p4__0207_j2.bin", "p55tvp4__0204_128.BIN")  # 255 sectors from 33.8 GB on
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
MARKER_DISK = 66  # GB: its "passes" boot also runs our boot sector
# The summary's size: heads x sectors x 4 x cylinders / 7812, with the
# cylinders capped where the fixed detection caps them.
CAPPED_MB = 65535 * box86_board.HEADS * box86_board.SECTORS * 4 // 7812
# What the boot sector's screen line says it read, as README writes it.
READS = {marker.MARKER.decode() + "END": "reads the marker",
         marker.WRAPPED.decode() + "END": "reads the sector 65,536 cylinders lower",
         "RDERR": "the read fails"}
BOOT_LINE = re.compile(r"BOOT:EXT\[([0-9A-F]{16})\](.*)$")


def readme_table(header_pattern):
    """The README table under the header line that matches: (header match, {first cell: cells})."""
    with open(README) as f:
        text = f.read()
    header = re.search(header_pattern, text, re.M)
    if not header:
        raise AssertionError("no table %r in %s" % (header_pattern, README))
    rows = {}
    for line in text[header.end():].splitlines()[2:]:
        if not line.startswith("| "):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows[cells[0].strip("`"), cells[1]] = cells[1:]
    return header, rows


def census():
    """{image: {GB: cell}} from the census table of data/sets/README.md."""
    header, rows = readme_table(r"^\| image \| board \| (.+) \|$")
    sizes = [int(re.match(r"(\d+) GB", cell).group(1)) for cell in header.group(1).split(" | ")]
    return {image: dict(zip(sizes, cells[1:])) for (image, _), cells in rows.items()}


def expected_reads():
    """{(image, set): what our boot sector reads above 33.8 GB} from README."""
    _, rows = readme_table(r"^\| image \| set \| INT 13h read of LBA [\d,]+ .*\|$")
    return {key: cells[1] for key, cells in rows.items()}


def what_was_read(result):
    """The boot sector's outcome, read off the screen, in README's words:
    what the read of the marker gave, and the disk size function 48h told."""
    screen = result.get("screen") or []
    for line in screen:
        if line == "BOOT:NOEXT":
            return "no INT 13h extensions"
        found = BOOT_LINE.match(line)
        if found:
            sectors = int(found.group(1), 16)
            return "%s; 48h: %d sectors (%.1f GB)" % (
                READS.get(found.group(2), "reads " + found.group(2)), sectors, sectors * 512 / 1e9)
        if line.startswith("BOOT:"):
            return "reads " + line
    if any("DISK BOOT FAILURE" in line for line in screen):
        return "boots no disk"
    return "never ran the boot sector"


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
        shutil.copy2(os.path.join(BUILD, program), work)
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
        if not all(os.path.exists(os.path.join(BUILD, p)) for p in ("korvane", "rk.com", "readd")):
            raise unittest.SkipTest(
                "set KORVANE_BUILD_DIR to a build with korvane, rk.com and readd")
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
            cls.fixed = {image: future.result() for image, future in fixed.items()}

        # (check, image, size, fixed?): one boot each.
        cls.cases = [("stops", NO_SYSTEM_BIOS, 2, False)] if FULL_BOOTS else []
        for image in cls.images:
            hang = "largest" if image in FORM_C else HANG
            cls.cases.append(("hangs", image, hang, False))
            cls.cases += [("passes", image, size, True) for size in BIG]
            cls.cases += [("small", image, size, fixed)
                          for size in SMALL for fixed in (False, True)]
        sectors = marker.marker_sectors(cls.folder)
        specs = []
        for check, image, size, fixed in cls.cases:
            path = cls.fixed[image] if fixed else os.path.join(ROMS, image)
            reads = check == "passes" and size == MARKER_DISK
            specs.append(boot_spec(path, cls.disks[size], F1, settle=SETTLE, stall=STALL,
                                   until_post=marker.DONE if reads else 0xFF,
                                   sectors=sectors if reads else None, screen=True,
                                   board=box86_board.board_of(image),
                                   label="%s %s GB%s" % (image, size, " fixed" if fixed else "")))
        # A boot leaves its core idle now and then (start, keys, the end): one more than the cores.
        workers = min(8, len(os.sched_getaffinity(0)) + 1)
        cls.results = dict(zip(cls.cases, boot_many(specs, cls.emulator, workers)))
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
                    self.assertIn("%dMB" % CAPPED_MB, summary_line(result) or "no summary")

    def test_our_boot_sector_reads_what_readme_says_above_33_8_gb(self):
        expected = expected_reads()
        for image, size, _, result in self.each("passes"):
            if size == MARKER_DISK:
                with self.subTest(image=image):
                    self.assertEqual(what_was_read(result), expected[image, self.images[image]])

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
