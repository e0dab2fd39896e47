"""The sizes the boards show, on their own emulated chipset (86Box): Setup's
IDE HDD AUTO DETECTION and the summary screen, before and after the fix.

Both 64GB faults are a size in MB above 65,535 overflowing `div cx` with
CX = 7812. 86Box's drive reports 16 heads x 63 sectors, so they appear
where detection switches to 255 sectors above 33.8 GB, all at 130 GB:

- Setup, the unpatched image's own fault: 6bx.31a and the form C boards
  (p55t2p4; p55tvp4 too in the full run) detect 255 sectors themselves;
  unpatched, Setup's auto-detection never draws its table; fixed (`ab`,
  `c`) it shows 65,535 MB.
- Summary screen (TD5I0201; NDKN0218 and XE5L0108 too in the full run):
  `ab255` switches to 255 sectors; fixed with it but with block3.bin left
  out of the working folder (korvane says "Not checked" and leaves that
  fault), the summary is drawn with the size field empty and POST never
  ends; with the whole set it shows 65535MB, and our boot sector reads its
  marker above 33.8 GB through INT 13h.
- Summary screen, the routine in awardext.rom (6bx.31a with its own set,
  ax6bc with `ab255`; the other seven boards that keep it there in the
  full run): korvane leaves that member alone, and ax6bc fixed the classic
  way with `ab255` hangs at its summary; korvane-fix fixes the routine in
  that member and the summary shows 65535MB.
- The shipped set on the boards only 86Box boots (6bx.211 and 4saw2; all
  seven in the full run): Setup shows the capped size (65,535 cylinders of
  16 x 63).

KORVANE_FULL_BOOTS=1 adds p55tvp4; the unpatched 6bx.211, which enters
Setup before drive detection and hangs in Setup's own; Setup on the rest of
the shipped-set boards; ym430tx and the summary boards fixed with `ab255`,
with and without block5.bin; and, unpatched and fixed, Setup at 130 GB on
ap5s, p5vxb and r418 (which cap at 8455 MB) and at 31 GB on four boards:
the fixed Setup must draw the unpatched one's table.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness.boot_common import FULL_BOOTS, HERE, ROMS, fix_with_korvane_fix, main, readme_table, require
from harness import box86_board
import box86_rebuilt_test as rebuilt
from harness.box86_boot import (Unavailable, boot_many, boot_spec, build_emulator, is_script_step,
                        keys_available)

BIG, SMALL = 130, 31  # GB
# Setup is entered with Del, pressed until Setup shows: most of these boards
# take it at 41 or 42, before drive detection, and the 686bx boards, which
# do not wait at their prompt, only then.
DELETE = (("every:0.05", "Delete"),)
AUTO_DETECTION = "IDE HDD AUTO DETECTION"
DETECTING = "Auto-Detecting Primary Master"
TABLE = "Select Primary Master"
SETUP = DELETE + (("screen:CMOS SETUP UTILITY", "Right"), ("select:" + AUTO_DETECTION, "Down"),
                  ("screen:" + AUTO_DETECTION, "Return"), ("screen:" + TABLE, None))
STALL = 15.0
SETUP_TRIES = 3  # boots of one case, while Setup never comes up
# The largest size a 16-bit quotient can give: what the fixed routines show.
SATURATED_MB = 0xFFFF
# image: set. Boards whose own detection gives 255 sectors, so that their
# unpatched Setup overflows (the first two in every run).
SETUP_FAULT = {"686bx__6bx.31a": "ab", "p55t2p4__0207_j2.bin": "c", "p55tvp4__0204_128.BIN": "c"}
# The boards whose summary routine korvane fixes and that hang there with
# 255 sectors (the first in every run).
SUMMARY_BOARDS = ("p65up5__TD5I0201.AWD", "p65up5__NDKN0218.AWD", "txp4x__XE5L0108.AWD")
AB255_SETUP = ("ym430tx__YM430TX.003",) + SUMMARY_BOARDS
# Of the shipped-set boards, those whose Setup routine korvane patches (the
# first two, forms B and A, in every run).
SETUP_PATCHED = ("686bx__6bx.211", "4saw2__4saw0911.bin", "ax6bc__ax6bc110.bin",
                 "m5ata__ATA1223.BIN")
ENTERS_SETUP_BEFORE_DETECTION = "686bx__6bx.211"
# Boards that keep their summary routine in awardext.rom, which korvane
# leaves alone and korvane-fix fixes there: image -> the set asked for
# (None: the one korvane-fix picks). 6bx.31a's own detection gives 255
# sectors; the others get them from ab255 (the first two in every run).
MEMBER_SUMMARY = {"686bx__6bx.31a": None, "ax6bc__ax6bc110.bin": "ab255",
                  "686bx__6bx.211": "ab255", "bx6__BX6_JL.BIN": "ab255",
                  "k6bv3p_a__KB3A0805.BIN": "ab255", "m5ata__ATA1223.BIN": "ab255",
                  "ms5164__W564MS43.005": "ab255", "4saw2__4saw0911.bin": "ab255",
                  "p54sps__35s106.bin": "ab255"}
# The same board fixed the classic way with ab255: it hangs at its summary.
MEMBER_SUMMARY_CLASSIC = "ax6bc__ax6bc110.bin"
# Their Setup routine is patched, their detection needs no fix and caps at 8455 MB.
SETUP_CAPPED = ("ap5s__ap5s120.bin", "p5vxb__P5VXB10.BIN", "r418__r418i.bin")
# The summary boots fixed with the whole set run our boot sector
# (disk_marker.asm), which reads a marker above 33.8 GB through INT 13h.
MARKER_LBA = 70_000_000  # 35.8 GB, above 65,536 cylinders of 16 x 63
MARKER = b"KRVMARK1"
# Where a read lands when the BIOS keeps the cylinder in 16 bits over 16 x 63.
WRAPPED_LBA = MARKER_LBA - 65536 * 16 * 63
WRAPPED = b"KRVWRAP1"
DONE = 0xEE  # the boot sector's last byte to port 0x80 on every path


def marker_sectors(folder):
    """{LBA: sector}: our boot sector at LBA 0, the marker far above 33.8 GB,
    and where a wrapped read would land, a sector saying so."""
    sector = os.path.join(folder, "disk_marker.bin")
    subprocess.run(["nasm", "-f", "bin", "-Werror", "-D", f"MARKER_LBA={MARKER_LBA}",
                    "-o", sector, os.path.join(HERE, "disk_marker.asm")], check=True)
    with open(sector, "rb") as f:
        boot = f.read()
    assert len(boot) == 512 and MARKER not in boot
    return {0: boot, MARKER_LBA: MARKER.ljust(512, b"\0"), WRAPPED_LBA: WRAPPED.ljust(512, b"\0")}


# What the boot sector's screen line says it read, as README writes it.
READS = {MARKER.decode() + "END": "reads the marker",
         WRAPPED.decode() + "END": "reads the sector 65,536 cylinders lower",
         "RDERR": "the read fails"}
BOOT_LINE = re.compile(r"BOOT:EXT\[([0-9A-F]{16})\](.*)$")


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


def expected_setup_mb(image, set_name):
    """What the fixed Setup shows at 130 GB: the capped size where our
    detection fix caps at 65,535 cylinders of 16 x 63, else the saturated one."""
    return rebuilt.capped_mb() if image in rebuilt.IMAGES and set_name == "ab" else SATURATED_MB


def setup_size(result):
    """The size in MB of the auto-detection's LBA row, or None when the table never came."""
    for line in (result.get("script") or [{}])[-1].get("screen") or []:
        found = re.search(r"2\(Y\)\s+(\d+)\s", line)
        if found:
            return int(found.group(1))
    return None


def table(result):
    """Setup's auto-detection screen without its prompt line, whose default
    answer appears a moment after the table."""
    return [line for line in result["script"][-1]["screen"] if TABLE not in line]


class SizesOnScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(ROMS):
            raise unittest.SkipTest("no BIOS images at " + ROMS)
        if not all(os.path.exists(os.path.join(rebuilt.BUILD, p))
                   for p in ("korvane", "rk.com", "readd")):
            raise unittest.SkipTest(
                "set KORVANE_BUILD_DIR to a build with korvane, rk.com and readd")
        if not keys_available():
            raise unittest.SkipTest("Xvfb and xdotool are needed to drive Setup")
        require("nasm")
        try:
            cls.emulator = build_emulator(rebuilt.BUILD)
        except Unavailable as why:
            raise unittest.SkipTest(str(why))
        cls.folder = tempfile.mkdtemp(prefix="korvane-box86-sizes-")
        big, small = box86_board.disk_of(BIG), box86_board.disk_of(SMALL)
        sectors = marker_sectors(cls.folder)
        # (check, image, set, block left out or None; None for the unpatched image, disk)
        summary_boards = SUMMARY_BOARDS if FULL_BOOTS else SUMMARY_BOARDS[:1]
        cases = [("summary", image, "ab255", without, big)
                 for image in summary_boards for without in (None, "block3.bin")]
        faults = list(SETUP_FAULT.items())[:None if FULL_BOOTS else 2]
        cases += [("setup", image, set_name, None, big)
                  for image, fix in faults for set_name in (None, fix)]
        cases += [("setup", image, "ab", None, big) for image in SETUP_PATCHED[:2]]
        if FULL_BOOTS:
            cases.append(("setup", ENTERS_SETUP_BEFORE_DETECTION, None, None, big))
            cases += [("setup", image, "ab", None, big)
                      for image in rebuilt.IMAGES if image not in SETUP_PATCHED[:2]]
            cases += [("setup", image, "ab255", without, big)
                      for image in AB255_SETUP for without in (None, "block5.bin")]
            cases += [("setup", image, set_name, None, big)
                      for image in SETUP_CAPPED for set_name in (None, "ab")]
            cases += [("setup", image, set_name, None, small)
                      for image in SETUP_PATCHED for set_name in (None, "ab")]
        members = list(MEMBER_SUMMARY.items())[:None if FULL_BOOTS else 2]
        cases += [("member", image, set_name, "korvane-fix", big) for image, set_name in members]
        cases.append(("member", MEMBER_SUMMARY_CLASSIC, "ab255", "classic", big))
        specs, fixed = [], {}
        for check, image, set_name, without, disk in cases:
            if check == "member":
                path = (fix_with_korvane_fix(image, cls.folder, set_name)["image"]
                        if without == "korvane-fix" else rebuilt.fix_as_a_user(image, set_name, cls.folder))
                specs.append(boot_spec(path, disk, rebuilt.F1, stall=STALL, screen=True, until_post=0xFF,
                                       label="%s %s, %s" % (image, set_name or "its set", without),
                                       board=box86_board.board_of(image)))
                continue
            if set_name and (image, set_name, without) not in fixed:
                fixed[image, set_name, without] = rebuilt.fix_as_a_user(
                    image, set_name, cls.folder, without)
            path = fixed[image, set_name, without] if set_name else os.path.join(ROMS, image)
            whole = set_name and not without
            label = "%s %s%s %d cyl" % (image, set_name or "unpatched",
                                        " without " + without if without else "", disk[0])
            if check == "summary":
                specs.append(boot_spec(path, disk, rebuilt.F1, stall=STALL, screen=True,
                                       until_post=DONE if whole else 0xFF,
                                       sectors=sectors if whole else None, label=label,
                                       board=box86_board.board_of(image)))
            else:
                # In real time: a Del under fast-forward now and then misses the
                # moment the BIOS looks for it (and it costs more CPU time).
                specs.append(boot_spec(path, disk, SETUP, stall=STALL, label=label, screen=True,
                                       fast_forward=False, board=box86_board.board_of(image)))
        workers = min(8, len(os.sched_getaffinity(0)) + 1)
        results = boot_many(specs, cls.emulator, workers)
        # Boards that do not wait at their prompt take Del only at one moment,
        # which a press now and then misses: a boot that never showed Setup
        # proves nothing either way, and is booted again.
        for _ in range(SETUP_TRIES - 1):
            again = [i for i, (case, result) in enumerate(zip(cases, results))
                     if case[0] == "setup" and not result.get("script")]
            if not again:
                break
            for i, result in zip(again, boot_many([specs[i] for i in again], cls.emulator,
                                                  workers)):
                result["tries"] = results[i].get("tries", 1) + 1
                results[i] = result
        cls.results = dict(zip(cases, results))
        rebuilt.save_results(cls.results)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def each(self, check):
        return [(image, set_name, without, disk, result)
                for (kind, image, set_name, without, disk), result in self.results.items()
                if kind == check]

    def assertTableShown(self, result):
        self.assertNotIn("error", result, result["label"])
        self.assertEqual(result["script_done"], len([w for w, _ in SETUP if is_script_step(w)]),
                         result["label"])

    def test_the_summary_screen_shows_the_saturated_size_only_when_fixed(self):
        for image, _, without, _, result in self.each("summary"):
            with self.subTest(image=image, without=without):
                self.assertNotIn("error", result)
                line = rebuilt.summary_line(result)
                self.assertIsNotNone(line, result["label"])
                if without:
                    self.assertTrue(result["verdict"].startswith("hangs at"), result["verdict"])
                    self.assertNotIn("MB", line)
                else:
                    self.assertEqual(result["verdict"], "passes")
                    self.assertIn("%dMB" % SATURATED_MB, line)
                    self.assertEqual(what_was_read(result), expected_reads()[image, "ab255"])

    def test_a_summary_routine_in_awardext_is_fixed_there_by_korvane_fix(self):
        for image, set_name, by, _, result in self.each("member"):
            with self.subTest(image=image, set=set_name, by=by):
                self.assertNotIn("error", result)
                line = rebuilt.summary_line(result)
                self.assertIsNotNone(line, result["label"])
                if by == "classic":
                    self.assertTrue(result["verdict"].startswith("hangs at"), result["verdict"])
                    self.assertNotIn("MB", line)
                else:
                    self.assertEqual(result["verdict"], "passes")
                    self.assertIn("%dMB" % SATURATED_MB, line)

    def test_setup_auto_detection_shows_the_size_only_when_fixed(self):
        for image, set_name, without, disk, result in self.each("setup"):
            if disk[0] != box86_board.disk_of(BIG)[0] or image in SETUP_CAPPED:
                continue
            with self.subTest(image=image, set=set_name, without=without):
                if without or not set_name:
                    self.assertNotIn("error", result)
                    self.assertTrue(result["verdict"].startswith("hangs at"), result["verdict"])
                    self.assertIsNone(setup_size(result))
                    self.assertIn(DETECTING, "\n".join(result["screen"] or []))
                else:
                    self.assertTableShown(result)
                    self.assertEqual(setup_size(result), expected_setup_mb(image, set_name))

    def test_setup_shows_what_the_unpatched_setup_shows_where_it_did_not_overflow(self):
        if not FULL_BOOTS:
            self.skipTest("set KORVANE_FULL_BOOTS=1 for Setup on the unaffected disks and boards")
        boots = {(image, set_name, disk): result
                 for image, set_name, _, disk, result in self.each("setup")}
        for (image, set_name, disk), after in boots.items():
            small = disk[0] == box86_board.disk_of(SMALL)[0]
            if set_name != "ab" or not (small or image in SETUP_CAPPED):
                continue
            with self.subTest(image=image, disk=disk[0]):
                before = boots[image, None, disk]
                self.assertTableShown(before)
                self.assertTableShown(after)
                self.assertEqual(table(after), table(before))


if __name__ == "__main__":
    main()
