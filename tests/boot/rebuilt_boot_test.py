"""The proof of the shipped block sets as a user gets it: each hanging image
fixed the way README says, with korvane-fix, and booted from the file it
wrote, against the unpatched image on the same disk. That file is the one
the classic way makes (rk.com and korvane with the image's block set, then
readd) with korvane-fix's INT 13h patches more, which tests/fix/fix_test.py
shows byte for byte; they change nothing POST runs, so the boot proves
both.

An unpatched image hangs in its divide-fault loop at the known DIV; the
rebuilt one reaches POST 0xFF with the drive in its INT 41h table. With a
disk both handle, both take the same POST path to the same screen and drive
table. Every boot of this file runs side by side with the others.

KORVANE_FULL_BOOTS=1 adds the rest of the disk sizes (2G, 33G, 66G, 140G).
"""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness.boot_common import BUILD, FULL_BOOTS, ROMS, SETS, main, require, require_build
from facts import korvane_facts, text
from program_copies import copy_program
import fixes_boot_test as ram_patched
from harness.qemu_boot import boot_many, boot_spec, qemu_available

F1, FORCED, IMAGES = ram_patched.F1, ram_patched.FORCED, ram_patched.IMAGES
SCREEN_IMAGE = "6dxp__6DXP_11.BIN"  # the one image that shows its screen here
# The other images that get past their boot block here: p5vxb's Setup
# routine is patched, nupro592 holds none of the routines.
PATCHED_ELSEWHERE = "p5vxb__P5VXB10.BIN"
UNTOUCHED = "nupro592__np590b10.bin"
SETUP_AUTO_DETECT = (("post:4e+1", "delete"), ("post:4e+6", "right"), ("post:4e+7", "down"),
                     ("post:4e+8", "down"), ("post:4e+9", "down"), ("post:4e+10", "ret"))


def fix_image(image, set_name, folder):
    """rk.com, korvane and readd in a working folder of their own; the path of the new image."""
    facts = korvane_facts(BUILD)
    work = os.path.join(folder, image)
    os.mkdir(work)
    for program in ("korvane", text(facts.extraction.program), "readd"):
        copy_program(os.path.join(BUILD, program), work)
    for name in map(text, facts.block_names):
        shutil.copy2(os.path.join(SETS, set_name, name), work)
    source = os.path.join(ROMS, image)
    subprocess.run(["./korvane", source], cwd=work, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
    with open(os.path.join(work, text(facts.file_names.run_log)), "rb") as f:
        log = f.read().split(b"\r\n")
    if not any(row.summary_line in log for row in facts.fix_table):
        raise AssertionError(f"{image}: korvane patched nothing")
    fixed = os.path.join(work, "fixed.rom")
    readd = subprocess.run(["./readd", source, "fixed.rom"], cwd=work, capture_output=True,
                           timeout=120)
    if readd.returncode != 0:
        raise AssertionError(f"{image}: readd refused: {readd.stderr.decode()}")
    return fixed


def plan(path, disk, geometry=None, keys=F1, duration=90, until_post=0xFF):
    return boot_spec(path, disk, geometry, keys, (), duration, until_post=until_post, stall=6,
                     label=f"{os.path.basename(path)} {disk} {geometry or ''}")


def fix_with_korvane_fix(image, set_name, folder):
    """korvane-fix on a copy of the image in a folder of its own; the path of the new image."""
    work = os.path.join(folder, "korvane-fix-" + image)
    os.mkdir(work)
    shutil.copy2(os.path.join(ROMS, image), work)
    subprocess.run([os.path.join(BUILD, "korvane-fix"), image, "--set", set_name], cwd=work,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True, timeout=120)
    stem, extension = os.path.splitext(image)
    return os.path.join(work, stem + "-fixed" + extension)


class RebuiltImagesBoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require()
        if not qemu_available():
            raise unittest.SkipTest("qemu-system-i386 is not installed")
        require_build()
        if not os.path.exists(os.path.join(BUILD, "readd")):
            raise unittest.SkipTest("set KORVANE_BUILD_DIR to a build with readd")
        cls.folder = tempfile.mkdtemp(prefix="korvane-rebuilt-")
        cls.fixed = {}
        for image, row in IMAGES.items():
            cls.fixed[image] = fix_with_korvane_fix(image, row[0], cls.folder)
        cls.fixed[SCREEN_IMAGE] = fix_image(SCREEN_IMAGE, "ab", cls.folder)
        cls.fixed[PATCHED_ELSEWHERE] = fix_image(PATCHED_ELSEWHERE, "ab", cls.folder)

        # (name of the check, image, disk, geometry, keys): each booted unpatched and rebuilt.
        cls.cases = []
        for image, (_, disk, _, summary) in IMAGES.items():
            big_disks = ("33G", "66G", "140G") if FULL_BOOTS else (disk,)
            cls.cases += [("big", image, d, None, F1) for d in big_disks]
            if summary:
                cls.cases.append(("summary", image, "66G", FORCED, F1))
            small_disks = ("2G", "31G") if FULL_BOOTS else ("31G",)
            cls.cases += [("small", image, d, None, F1) for d in small_disks]
        cls.cases += [("small", PATCHED_ELSEWHERE, d, None, F1)
                      for d in (("2G", "31G") if FULL_BOOTS else ("31G",))]
        cls.cases += [("screen", SCREEN_IMAGE, "66G", FORCED, F1),
                      ("setup", SCREEN_IMAGE, "66G", FORCED, SETUP_AUTO_DETECT)]
        specs = []
        for check, image, disk, geometry, keys in cls.cases:
            setup = check == "setup"
            for path in (os.path.join(ROMS, image), cls.fixed[image]):
                specs.append(plan(path, disk, geometry, keys, 30 if setup else 90,
                                  None if setup else 0xFF))
        results = boot_many(specs)
        cls.results = {case: (results[2 * i], results[2 * i + 1]) for i, case in enumerate(cls.cases)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def each(self, check):
        for case, (before, after) in self.results.items():
            if case[0] == check:
                with self.subTest(image=case[1], disk=case[2]):
                    yield case, before, after

    def test_a_disk_that_hangs_the_image_boots_once_it_is_fixed(self):
        for (_, image, disk, _, _), before, after in self.each("big"):
            ram_patched.FixesBoot.assertPassed(self, after)
            if disk == IMAGES[image][1]:
                ram_patched.FixesBoot.assertHangsAt(self, before, IMAGES[image][2])

    def test_the_summary_size_no_longer_hangs(self):
        for (_, image, _, _, _), before, after in self.each("summary"):
            ram_patched.FixesBoot.assertHangsAt(self, before, IMAGES[image][3])
            ram_patched.FixesBoot.assertPassed(self, after)
            self.assertEqual(after["drive_table"]["physical"], before["drive_table"]["physical"])

    def test_small_disks_take_the_unpatched_path(self):
        for _, before, after in self.each("small"):
            ram_patched.FixesBoot.assertPassed(self, before)
            ram_patched.FixesBoot.assertPassed(self, after)
            self.assertEqual(after["post"], before["post"])
            self.assertEqual(after["screen"], before["screen"])
            self.assertEqual(after["drive_table"], before["drive_table"])

    def test_korvane_patches_nothing_where_no_routine_is(self):
        with self.assertRaisesRegex(AssertionError, "korvane patched nothing"):
            fix_image(UNTOUCHED, "ab", self.folder)

    def test_the_screen_and_setup_show_what_the_original_shows(self):
        [(_, summary, summary_fixed)] = list(self.each("screen"))
        self.assertIn("34225MB", "\n".join(summary["screen"]))
        self.assertEqual(summary_fixed["post"], summary["post"])
        self.assertEqual(summary_fixed["screen"], summary["screen"])
        [(_, setup, setup_fixed)] = list(self.each("setup"))
        self.assertIn("Select Primary Master", "\n".join(setup["screen"]))
        self.assertEqual(setup_fixed["screen"], setup["screen"])


if __name__ == "__main__":
    main()
