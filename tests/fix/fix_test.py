#!/usr/bin/env python3
"""korvane-fix as a user runs it: --check on every real image against what
our proofs say each one holds, and the fix run end to end on the images
that hang and on ones that need nothing.

  fix_test.py --build BUILD [--roms ROMS] [unittest options]

BUILD holds korvane-fix, korvane, rk.com, readd, sets/ and sample.rom. The
real-image cases skip when ROMS is absent.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "boot"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import fixes_boot_test  # noqa: E402  the six hanging images and their sets
from facts import korvane_facts, text  # noqa: E402
from program_copies import copy_program  # noqa: E402  the fixes run side by side in threads
from real_images import FORM_C, real_images as listed_images  # noqa: E402  MANIFEST.tsv
from set_table import set_names, sets_for_form, spoken  # noqa: E402  data/sets/sets.tsv

BUILD = ROMS = None

# What each real image holds, from the match lists and proof tables of
# data/sets/README.md (code forms of the 32GB bug; the modules where the
# summary-size and Setup-size routines match).
FORMS = {
    "A": ["4saw2__4saw0911.bin", "p65up5__TD5I0201.AWD", "ym430tx__YM430TX.003"],
    "B": ["686bx__6bx.211", "ax6bc__ax6bc110.bin", "bx6__BX6_JL.BIN", "k6bv3p_a__KB3A0805.BIN",
          "m5ata__ATA1223.BIN", "ms5164__W564MS43.005", "p54sps__35s106.bin",
          "p65up5__NDKN0218.AWD", "txp4x__XE5L0108.AWD"],
    "C": list(FORM_C),
}
SUMMARY_ROW = {"6dxp__6DXP_11.BIN", "p65up5__NDKN0218.AWD", "p65up5__TD5I0201.AWD",
               "txp4x__XE5L0108.AWD", "ym430tx__YM430TX.003"}
SETUP_ROW = {"4saw2__4saw0911.bin", "686bx__6bx.211", "686bx__6bx.31a", "6dxp__6DXP_11.BIN",
             "ap5s__ap5s120.bin", "ax6bc__ax6bc110.bin", "m5ata__ATA1223.BIN",
             "p55t2p4__0207_j2.bin", "p55tvp4__0204_128.BIN", "p5vxb__P5VXB10.BIN",
             "p65up5__NDKN0218.AWD", "p65up5__TD5I0201.AWD", "r418__r418i.bin",
             "txp4x__XE5L0108.AWD", "ym430tx__YM430TX.003"}
# The boards that keep those routines in awardext.rom instead, where
# korvane-fix fixes them (data/sets/README.md, "Faults in another member").
MEMBER_SUMMARY_ROW = {"4saw2__4saw0911.bin", "686bx__6bx.211", "686bx__6bx.31a", "ax6bc__ax6bc110.bin",
                      "bx6__BX6_JL.BIN", "k6bv3p_a__KB3A0805.BIN", "m5ata__ATA1223.BIN",
                      "ms5164__W564MS43.005", "p54sps__35s106.bin"}
MEMBER_SETUP_ROW = {"bx6__BX6_JL.BIN", "k6bv3p_a__KB3A0805.BIN", "ms5164__W564MS43.005",
                    "p54sps__35s106.bin"}
HANGING = fixes_boot_test.IMAGES            # image: (set, ...)
UNAFFECTED = ["5ax__5AX.F3", "nupro592__np590b10.bin"]
FAULTS = None  # the fix table's fault names, from the build (main)
FORM_AB_SETS, FORM_C_SETS = sets_for_form("A or B"), sets_for_form("C")


def form_of(image):
    return next((form for form, images in FORMS.items() if image in images), None)


def real_images():
    return [image.file for image in listed_images(ROMS)] if ROMS else []


def require_real_images(test):
    if not real_images():
        test.skipTest(f"no real images at {ROMS}")


def program(name="korvane-fix"):
    return str(Path(BUILD) / name)


def run(arguments, cwd, tmp=None, fix=None):
    env = dict(os.environ)
    if tmp:
        env["TMPDIR"] = str(tmp)
    return subprocess.run([fix or program()] + [str(a) for a in arguments], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=180)


def listing(folder):
    return {path.name: path.read_bytes() for path in Path(folder).iterdir()}


def check_blocks(stdout):
    """--check output: image name -> its lines (without the leading blanks)."""
    blocks = {}
    for block in stdout.decode("latin-1").strip("\n").split("\n\n"):
        lines = block.split("\n")
        blocks[lines[0]] = [line.strip() for line in lines[1:]]
    return blocks


def fault_line(lines, fault):
    return next(line for line in lines if line.startswith(fault + " ("))


def decoded_module(image, folder):
    """The system module of an image, as rk.com leaves it."""
    folder.mkdir()
    copy_program(program("rk.com"), folder)
    shutil.copy2(image, folder / image.name)
    facts = korvane_facts(BUILD)
    subprocess.run(["./rk.com", "modbin", image.name, text(facts.extraction.keys)], cwd=folder,
                   stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=60)
    return (folder / text(facts.file_names.module)).read_bytes()


def own_patch_places(stdout):
    """{module offset: patch} of the "patched: NAME at module offset XXh" lines."""
    by_name = {text(patch.name): patch for patch in korvane_facts(BUILD).own_patches}
    return {int(at, 16): by_name[name] for name, at in
            re.findall(r"^patched: (.+) at module offset ([0-9A-F]+)h of the system module$",
                       stdout, re.M)}


def own_patch_places_in(module):
    """Where the CHS routine of our first patch matches in a module, by its pattern."""
    pattern = korvane_facts(BUILD).own_patches[0].code.split()
    first = bytes.fromhex(text(pattern[0]))
    return [at for at in range(len(module) - len(pattern))
            if module[at:at + 1] == first and all(
                token == b".." or module[at + i] == int(token, 16) for i, token in enumerate(pattern))]


def fixed_by_hand(image, set_name, folder, own_patches_from=None, places=()):
    """The procedure README gives: rk.com and korvane with the set's blocks, then readd;
    with own_patches_from (a module) and places, the bytes of those routines taken
    from that module into korvane's before readd, as korvane-fix's own patches."""
    folder.mkdir()
    for name in ("korvane", "rk.com", "readd"):
        copy_program(program(name), folder)
    for n in range(1, 7):
        shutil.copy2(Path(BUILD) / "sets" / set_name / f"block{n}.bin", folder)
    shutil.copy2(image, folder / image.name)
    subprocess.run(["./korvane", image.name], cwd=folder, stdin=subprocess.DEVNULL,
                   capture_output=True, check=True, timeout=60)
    module_file = folder / text(korvane_facts(BUILD).file_names.module)
    module = bytearray(module_file.read_bytes())
    for at, patch in places:
        length = len(patch.code.split())
        module[at:at + length] = own_patches_from[at:at + length]
    module_file.write_bytes(module)
    subprocess.run(["./readd", image.name, "new-" + image.name], cwd=folder,
                   capture_output=True, check=True, timeout=120)
    return (folder / ("new-" + image.name)).read_bytes(), (folder / "VRXLOG.TXT").read_bytes()


class Folders(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="korvane-fix-test-"))
        self.user = self.root / "user"
        self.tmp = self.root / "tmp"
        self.user.mkdir()
        self.tmp.mkdir()

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def assertNothingInTemp(self, tmp=None):
        self.assertEqual(list(Path(tmp or self.tmp).iterdir()), [], "korvane-fix wrote into the temporary folder")


class Check(Folders):
    def test_every_real_image_shows_what_our_proofs_say_it_holds(self):
        require_real_images(self)
        images = real_images()
        result = run(["--check"] + [Path(ROMS) / image for image in images], self.user, self.tmp)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        blocks = check_blocks(result.stdout)
        self.assertEqual(len(blocks), len(images))
        for image in images:
            with self.subTest(image=image):
                lines = blocks[str(Path(ROMS) / image)]
                form = form_of(image)
                detection = fault_line(lines, FAULTS[0])
                if form in ("A", "B"):
                    self.assertIn(f"present, code form A or B; set {spoken(FORM_AB_SETS, 'or')} fixes it", detection)
                elif form == "C":
                    self.assertIn("present, code form C (the vendor's partial repair", detection)
                    self.assertTrue(detection.endswith(f"set {spoken(FORM_C_SETS, 'or')} fixes it"), detection)
                else:
                    self.assertTrue(detection.endswith(": not found in the system module"), detection)
                for fault, row, member_row in ((FAULTS[1], SUMMARY_ROW, MEMBER_SUMMARY_ROW),
                                               (FAULTS[2], SETUP_ROW, MEMBER_SETUP_ROW)):
                    line = fault_line(lines, fault)
                    if image in row:
                        self.assertTrue(line.endswith(f"present; set {spoken(set_names(), 'or')} fixes it"), line)
                    elif image in member_row:
                        self.assertTrue(line.endswith(
                            ": present in awardext.rom, not in the system module; set "
                            f"{spoken(set_names(), 'or')} fixes it there (korvane-fix patches that member)"), line)
                    else:
                        self.assertTrue(line.endswith(": not found in the system module"), line)
                safe = "set ab255: safe on this board (korvane fixes its summary routine too)"
                self.assertEqual(safe in lines, image in SUMMARY_ROW)
                safe_there = ("set ab255: safe on this board (korvane-fix fixes its summary routine "
                              "in the member that holds it)")
                self.assertEqual(safe_there in lines, image in MEMBER_SUMMARY_ROW)
                expected = ("c" if form == "C" else
                            "ab" if form or image in SUMMARY_ROW | SETUP_ROW | MEMBER_SUMMARY_ROW
                            | MEMBER_SETUP_ROW else None)
                to_fix = next(line for line in lines if line.startswith("to fix: "))
                if expected:
                    self.assertTrue(to_fix.startswith(f"to fix: set {expected}"), to_fix)
                else:
                    self.assertEqual(to_fix, "to fix: nothing, no set of ours fixes a fault here")
        self.assertEqual(listing(self.user), {})
        self.assertNothingInTemp()

    def test_the_fields_are_the_ones_korvane_shows(self):
        require_real_images(self)
        for image in ("ym430tx__YM430TX.003", "p55t2p4__0207_j2.bin", "5ax__5AX.F3"):
            with self.subTest(image=image):
                work = self.root / image
                work.mkdir()
                copy_program(program("korvane"), work)
                copy_program(program("rk.com"), work)
                # Without block files korvane checks no fault; it still shows the fields.
                subprocess.run(["./korvane", str(Path(ROMS) / image)], cwd=work, capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=60)
                log = (work / "VRXLOG.TXT").read_bytes().decode("latin-1")
                shown = {key: value.replace("\0", " ").rstrip(" ")
                         for key, value in re.findall(r"(BIOS String|BIOS ID): +(.*)\r\n", log)}
                lines = check_blocks(run(["--check", Path(ROMS) / image], self.user).stdout)
                lines = lines[str(Path(ROMS) / image)]
                self.assertIn("BIOS string: " + shown["BIOS String"], lines)
                self.assertIn("BIOS ID:     " + shown["BIOS ID"], lines)

    def test_a_file_that_is_not_an_image_gets_one_line_and_the_others_are_still_checked(self):
        (self.user / "notes.txt").write_bytes(b"not a BIOS\n" * 100)
        (self.user / "empty.bin").write_bytes(b"")
        shutil.copy2(Path(BUILD) / "sample.rom", self.user)
        before = listing(self.user)
        result = run(["--check", "notes.txt", "sample.rom", "empty.bin", "missing.bin"], self.user)
        self.assertEqual(result.returncode, 1)
        errors = result.stderr.decode().splitlines()
        self.assertEqual(errors, [
            "korvane-fix: notes.txt: not a BIOS image of the kind korvane-fix reads: "
            "no LZH member at offset 0 or 20000h",
            "korvane-fix: empty.bin: not a BIOS image of the kind korvane-fix reads: the file is empty",
            "korvane-fix: missing.bin: no such file"])
        self.assertEqual(list(check_blocks(result.stdout)), ["sample.rom"])
        self.assertEqual(listing(self.user), before)

    def test_help_and_version(self):
        version = re.search(r"project\(korvane VERSION ([0-9.]+)",
                            (ROOT / "CMakeLists.txt").read_text()).group(1)
        result = run(["--version"], self.user)
        self.assertEqual((result.returncode, result.stdout), (0, f"korvane-fix {version}\n".encode()))
        result = run(["--help"], self.user)
        self.assertEqual(result.returncode, 0)
        risk = korvane_facts(BUILD).risk_option
        self.assertTrue(result.stdout.startswith(
            b"usage: korvane-fix IMAGE [OUTPUT] [--set NAME] [" + risk + b"]\n"))
        result = run([], self.user)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, run(["--help"], self.user).stdout)
        result = run(["--set", "ab"], self.user)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"usage: korvane-fix IMAGE [OUTPUT]", result.stderr)


class Fix(Folders):
    def fix_one(self, image, set_name, folder):
        """korvane-fix on a copy of the image in a user's folder of its own; what to compare."""
        user, tmp = folder / "user", folder / "tmp"
        user.mkdir(parents=True)
        tmp.mkdir()
        shutil.copy2(Path(ROMS) / image, user / image)
        result = run([image], user, tmp)
        stem, ext = os.path.splitext(image)
        fixed = user / f"{stem}-fixed{ext}"
        places = own_patch_places(result.stdout.decode("latin-1"))
        module = decoded_module(fixed, folder / "decoded") if fixed.exists() else b""
        by_hand = fixed_by_hand(Path(ROMS) / image, set_name, folder / "by-hand", module, places.items())
        return result, listing(user), list(tmp.iterdir()), by_hand, places, module

    def test_each_hanging_image_is_fixed_as_by_hand_and_nothing_else_is_written(self):
        require_real_images(self)
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            runs = {image: pool.submit(self.fix_one, image, row[0], self.root / image)
                    for image, row in HANGING.items()}
        for image, future in runs.items():
            with self.subTest(image=image):
                result, files, left, (new_image, korvane_log), places, module = future.result()
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                stem, ext = os.path.splitext(image)
                self.assertEqual(sorted(files), sorted([image, f"{stem}-fixed{ext}", f"{stem}-fixed.log"]))
                self.assertEqual(files[image], (Path(ROMS) / image).read_bytes())
                # What korvane does by hand, and only the routines of our own patches more.
                self.assertEqual(files[f"{stem}-fixed{ext}"], new_image)
                self.assertTrue(places, "no INT 13h patch reported")
                for at, patch in places.items():
                    self.assertOwnPatch(module, at, patch)
                self.assertEqual(left, [], "korvane-fix wrote into the temporary folder")
                log = files[f"{stem}-fixed.log"]
                self.assertTrue(log.startswith(korvane_log))
                self.assertTrue(log.endswith(b"\r\n"))
                self.assertNotIn(b"\n", log.replace(b"\r\n", b""))
                out = result.stdout.decode("latin-1")
                self.assertIn(f"\nfixing {image} with set {HANGING[image][0]} (korvane's and readd's lines go into the log)\n", out)
                # korvane's and readd's lines are in the log only, readd's after korvane's.
                banner = korvane_log.split(b"\r\n", 1)[0]
                self.assertNotIn(banner, result.stdout)
                self.assertNotIn(b"\nwrote new-", result.stdout)
                self.assertIn(b"\r\nwrote new-", log[len(korvane_log):])
                for fault in FAULTS[:1] + [f for f, row in zip(FAULTS[1:], (SUMMARY_ROW, SETUP_ROW))
                                           if image in row]:
                    self.assertIn(f"\nfixed: {fault} (", out)
                self.assertIn("\nstill to do: flash ", out)
                # The new image: nothing left for any set, the 32GB routine ours.
                check = run(["--check", self.root / image / "user" / f"{stem}-fixed{ext}"], self.user)
                lines = list(check_blocks(check.stdout).values())[0]
                self.assertFalse([line for line in lines if ": present" in line], lines)
                self.assertIn(f"already patched by korvane (set {HANGING[image][0]})",
                              fault_line(lines, FAULTS[0]))

    def assertOwnPatch(self, module, at, patch):
        """The routine at `at` holds the patch's source as nasm assembles it, its
        jump leading to the board's packet refusal."""
        start = at + patch.replaced_at
        replacement = patch.replacement.split()
        written = module[start:start + len(replacement)]
        with tempfile.TemporaryDirectory() as work:
            out = Path(work) / "patch.bin"
            subprocess.run(["nasm", "-f", "bin", "-Werror", "-o", out, ROOT / text(patch.source)],
                           check=True)
            assembled = out.read_bytes()
        worked_out = [i for i, token in enumerate(replacement) if token == b"??"]
        self.assertEqual(len(worked_out), 2)
        keep = [i for i in range(len(replacement)) if i not in worked_out]
        self.assertEqual([written[i] for i in keep], [assembled[i] for i in keep])
        end = start + worked_out[-1] + 1
        target = end // 0x10000 * 0x10000 + (end + int.from_bytes(module[end - 2:end], "little")) % 0x10000
        refusal = bytes.fromhex(text(korvane_facts(BUILD).packet_refusal))
        self.assertEqual(module[target:target + len(refusal)], refusal)

    def test_an_image_with_nothing_to_fix_is_refused_and_nothing_written(self):
        require_real_images(self)
        for image in UNAFFECTED:
            with self.subTest(image=image):
                shutil.copy2(Path(ROMS) / image, self.user / image)
                before = listing(self.user)
                result = run([image], self.user, self.tmp)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"korvane-fix: nothing to fix: no set of ours "
                                 f"fixes a fault in {image}; nothing written\n")
                self.assertEqual(listing(self.user), before)
                self.assertNothingInTemp()
                (self.user / image).unlink()

    def test_a_board_that_would_reach_wrong_sectors_is_written_only_when_asked(self):
        """ym430tx with its CHS routine changed in one byte before the divide: the
        divide that keeps 16 bits of the cylinder is still there, the code around
        it is not what our patch expects."""
        require_real_images(self)
        image = "ym430tx__YM430TX.003"
        module = bytearray(decoded_module(Path(ROMS) / image, self.root / "decoded"))
        [at] = own_patch_places_in(module)
        module[at] ^= 0x01
        work = self.root / "changed"
        work.mkdir()
        for name in ("rk.com", "readd"):
            copy_program(program(name), work)
        shutil.copy2(Path(ROMS) / image, work / image)
        (work / text(korvane_facts(BUILD).file_names.module)).write_bytes(module)
        subprocess.run(["./readd", image, "changed.rom"], cwd=work, capture_output=True,
                       check=True, timeout=120)
        shutil.copy2(work / "changed.rom", self.user / "changed.rom")
        before = listing(self.user)
        result = run(["changed.rom"], self.user, self.tmp)
        self.assertEqual(result.returncode, 1)
        self.assertIn("the fixed board would read and write wrong sectors through INT 13h "
                      "(up to 33.8 GB; beyond, WRONG SECTORS", result.stderr.decode())
        self.assertEqual(listing(self.user), before)
        self.assertNothingInTemp()
        risk = text(korvane_facts(BUILD).risk_option)
        result = run(["changed.rom", risk], self.user, self.tmp)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        warning = ("written all the same, as asked by " + risk +
                   ": never give this board a disk larger than the size above")
        self.assertIn(warning, result.stdout.decode())
        self.assertIn(warning.encode() + b"\r\n", (self.user / "changed-fixed.log").read_bytes())

    def test_refusals_write_nothing(self):
        shutil.copy2(Path(BUILD) / "sample.rom", self.user)
        (self.user / "taken.rom").write_bytes(b"mine")
        (self.user / "log-taken-fixed.log").write_bytes(b"mine too")
        shutil.copy2(Path(BUILD) / "sample.rom", self.user / "log-taken.rom")
        cases = [
            (["sample.rom", "taken.rom"], "taken.rom exists already; it is never replaced"),
            (["log-taken.rom"], "log-taken-fixed.log exists already; it is never replaced"),
            (["sample.rom", "sample.rom"], "OUTPUT is the image itself"),
            (["sample.rom", "--set", "x"], f"no block set named x (the sets are {spoken(set_names(), 'and')})"),
            (["sample.rom", "--bogus"], "unknown option --bogus"),
            (["sample.rom", "nowhere/new.rom"], "to write OUTPUT into"),
            (["sample.rom", "new.log"], "OUTPUT may not end in .log"),
            (["sample.rom", "a.rom", "b.rom"], "usage: korvane-fix IMAGE [OUTPUT]"),
        ]
        before = listing(self.user)
        for arguments, why in cases:
            with self.subTest(arguments=arguments):
                result = run(arguments, self.user, self.tmp)
                self.assertEqual(result.returncode, 1)
                self.assertIn(why, result.stderr.decode())
                self.assertEqual(len(result.stderr.decode().splitlines()), 1)
                self.assertEqual(listing(self.user), before)
                self.assertNothingInTemp()

    def test_routines_in_another_member_are_fixed_there_and_the_rest_of_the_image_kept(self):
        """bx6 keeps both size routines in awardext.rom: with ab255 (safe there
        only so) korvane-fix fixes them in that member; the new image's other
        members are the ones readd wrote, byte for byte."""
        require_real_images(self)
        image = "bx6__BX6_JL.BIN"
        shutil.copy2(Path(ROMS) / image, self.user)
        result = run([image, "--set", "ab255"], self.user, self.tmp)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        out = result.stdout.decode("latin-1")
        for fault in FAULTS[1:]:
            self.assertIn(f"\nfixed: {fault} (", out)
            self.assertIn(f"{fault} (", out)
        self.assertEqual(out.count("): in awardext.rom\n"), 2)
        self.assertIn("\nchecked: awardext.rom packed again and the image rebuilt around it", out)
        stem, ext = os.path.splitext(image)
        check = run(["--check", self.user / f"{stem}-fixed{ext}"], self.user)
        lines = list(check_blocks(check.stdout).values())[0]
        self.assertFalse([line for line in lines if ": present" in line], lines)
        for fault in FAULTS[1:]:
            self.assertIn("already patched in awardext.rom by korvane-fix", fault_line(lines, fault))
        self.assertNothingInTemp()

    def test_a_set_that_leaves_a_fault_is_refused_and_says_which_set_fixes_it(self):
        require_real_images(self)
        for image, set_name, fixing in (
                ("ym430tx__YM430TX.003", FORM_C_SETS[0], FORM_AB_SETS),
                ("p55t2p4__0207_j2.bin", FORM_AB_SETS[0], FORM_C_SETS)):
            why = (f"set {set_name} does not fix the 32GB bug of this image (its code form); set "
                   f"{spoken(fixing, 'or')} does (--set {fixing[0]}); nothing written")
            with self.subTest(image=image):
                shutil.copy2(Path(ROMS) / image, self.user)
                before = listing(self.user)
                result = run([image, "mine.bin", "--set", set_name], self.user, self.tmp)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "korvane-fix: " + why + "\n")
                self.assertEqual(listing(self.user), before)
                self.assertNothingInTemp()

    def test_an_image_readd_cannot_rebuild_is_offered_no_fix(self):
        require_real_images(self)
        image = (Path(ROMS) / "ym430tx__YM430TX.003").read_bytes()
        cases = {"cut.bin": (image[:100000], "it is 100000 bytes, not a whole number of 64 KiB: "
                                             "truncated?")}
        for name, (data, why) in cases.items():
            with self.subTest(image=name):
                (self.user / name).write_bytes(data)
                check = run(["--check", name], self.user)
                self.assertEqual(check.returncode, 0, check.stderr.decode())
                lines = check_blocks(check.stdout)[name]
                self.assertEqual([line for line in lines if line.startswith("to fix:")],
                                 ["to fix: nothing can be, readd could not rebuild this image: " + why])
                before = listing(self.user)
                result = run([name], self.user, self.tmp)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"korvane-fix: readd could not rebuild {name} "
                                 f"({why}); nothing written\n")
                self.assertNotIn(b"fixing ", result.stdout)
                self.assertEqual(listing(self.user), before)
                self.assertNothingInTemp()

    def test_a_folder_that_takes_no_new_file_is_refused_before_any_work(self):
        require_real_images(self)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            self.skipTest("root writes into a read-only folder")
        image = "ym430tx__YM430TX.003"
        shutil.copy2(Path(ROMS) / image, self.user)
        locked = self.root / "locked"
        locked.mkdir()
        locked.chmod(0o555)
        try:
            result = run([image, str(locked / "new.rom")], self.user, self.tmp)
        finally:
            locked.chmod(0o755)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"cannot write {locked / 'new.rom'}", result.stderr.decode())
        self.assertNotIn(b"fixing ", result.stdout)
        self.assertEqual(list(locked.iterdir()), [])

    def test_spaces_in_the_name_and_the_installed_layout(self):
        # bin/ with the programs, share/korvane/sets/ with the sets, as installed.
        prefix = self.root / "prefix"
        (prefix / "bin").mkdir(parents=True)
        shutil.copy2(program("korvane-fix"), prefix / "bin")
        shutil.copytree(Path(BUILD) / "sets", prefix / "share" / "korvane" / "sets")
        shutil.copy2(Path(BUILD) / "sample.rom", self.user / "my 'old' bios.rom")
        result = run(["my 'old' bios.rom"], self.user, self.tmp, fix=str(prefix / "bin" / "korvane-fix"))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(sorted(listing(self.user)),
                         ["my 'old' bios-fixed.log", "my 'old' bios-fixed.rom", "my 'old' bios.rom"])
        self.assertNothingInTemp()

    def test_without_set_c_form_c_is_the_vendors_own_repair(self):
        require_real_images(self)
        alone = self.root / "alone"
        alone.mkdir()
        shutil.copy2(program(), alone)
        for name in FORM_AB_SETS:
            shutil.copytree(Path(BUILD) / "sets" / name, alone / "sets" / name)
        image = Path(ROMS) / "p55t2p4__0207_j2.bin"
        result = run(["--check", image], self.user, fix=str(alone / "korvane-fix"))
        lines = check_blocks(result.stdout)[str(image)]
        self.assertEqual(fault_line(lines, FAULTS[0]),
                         "32GB bug (hangs after the memory test): the vendor's own repair, left alone")
        self.assertIn("to fix: set ab", lines)

    def test_an_image_named_as_a_file_of_the_working_folder(self):
        for name in ("block1.bin", "original.tmp", "VRXLOG.TXT"):
            with self.subTest(name=name):
                user = self.root / name
                user.mkdir()
                shutil.copy2(Path(BUILD) / "sample.rom", user / name)
                result = run([name], user, self.tmp)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                stem, ext = os.path.splitext(name)
                self.assertEqual(sorted(listing(user)), sorted([name, f"{stem}-fixed{ext}", f"{stem}-fixed.log"]))
                self.assertIn(b"\nfixed: 32GB bug", result.stdout)

    def test_alone_with_its_sets_it_fixes_as_beside_the_other_programs(self):
        """korvane and readd run inside korvane-fix: it needs only its sets."""
        alone = self.root / "alone"
        alone.mkdir()
        shutil.copy2(program("korvane-fix"), alone)
        shutil.copytree(Path(BUILD) / "sets", alone / "sets")
        shutil.copy2(Path(BUILD) / "sample.rom", self.user)
        result = run(["sample.rom"], self.user, self.tmp, fix=str(alone / "korvane-fix"))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        beside = self.root / "beside"
        beside.mkdir()
        shutil.copy2(Path(BUILD) / "sample.rom", beside)
        self.assertEqual(run(["sample.rom"], beside, self.tmp).returncode, 0)
        self.assertEqual(listing(self.user), listing(beside))
        self.assertNothingInTemp()
        (alone / "sets" / set_names()[0]).rename(alone / "sets" / "gone")  # the shipped set
        result = run(["--check", "sample.rom"], self.user, self.tmp, fix=str(alone / "korvane-fix"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("no block sets found: looked in ", result.stderr.decode())


def main():
    global BUILD, ROMS, FAULTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--roms", default=str(ROOT.parent / "shared" / "roms"))
    options, rest = parser.parse_known_args()
    BUILD, ROMS = str(Path(options.build).resolve()), options.roms
    FAULTS = [text(row.name) for row in korvane_facts(BUILD).fix_table]
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
