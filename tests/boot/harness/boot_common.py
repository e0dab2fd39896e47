"""What the boot tests share: where the images and the build are, decoding
a system module with lhasa, and skipping cleanly when a tool, the build or
the images are absent."""
import os
import re
import shutil
import subprocess
import sys
import unittest

from harness.korvane_patches import programs_built
from real_images import real_images  # tests/support

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # tests/boot
ROOT = os.path.dirname(os.path.dirname(HERE))

ROMS = os.environ.get("KORVANE_ROMS", os.path.join(ROOT, "..", "shared", "roms"))
BUILD = os.environ.get("KORVANE_BUILD_DIR", "")
SETS = os.path.join(ROOT, "data", "sets")
README = os.path.join(SETS, "README.md")
SKIPPED = 77  # ctest SKIP_RETURN_CODE
# The whole matrix of boots takes long on a small machine; by default only
# the boots that prove each claim once run.
FULL_BOOTS = os.environ.get("KORVANE_FULL_BOOTS") == "1"


def require(*tools, images=True):
    if images and not os.path.isdir(ROMS):
        raise unittest.SkipTest("no BIOS images at " + ROMS)
    for tool in tools:
        if shutil.which(tool) is None:
            raise unittest.SkipTest(tool + " is not installed")


def require_build():
    """korvane, rk.com and korvane_facts of the build in KORVANE_BUILD_DIR."""
    if not programs_built(BUILD):
        raise unittest.SkipTest("set KORVANE_BUILD_DIR to a build with korvane, rk.com "
                                "and korvane_facts")


def require_full_boots():
    if not FULL_BOOTS:
        raise unittest.SkipTest("set KORVANE_FULL_BOOTS=1 for the whole matrix of boots")


def manifest():
    """{image name: (module header offset, module sha256)}"""
    return {image.file: (image.module_header_offset, image.module_sha256)
            for image in real_images(ROMS)}


_modules = {}


def decoded_module(name):
    """The image's system module, decoded by lhasa from its member."""
    if name not in _modules:
        offset, _ = manifest()[name]
        with open(os.path.join(ROMS, name), "rb") as f:
            f.seek(offset)
            member = f.read()
        _modules[name] = subprocess.run(["lhasa", "-pq", "/dev/stdin"], input=member,
                                        stdout=subprocess.PIPE, check=True).stdout
    return _modules[name]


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


def fix_with_korvane_fix(image, folder, set_name=None):
    """korvane-fix on a copy of the image in a folder of its own, as README.md
    gives it (set_name: its --set, else the set it picks): {'image': the file
    it wrote, 'set': the set it took, 'refused': None, or why it would not
    write the image}. An image it refuses for the sectors its board would
    reach is written with the option it names for that, so that the boot
    shows what the board does."""
    work = os.path.join(folder, image + ".korvane-fix")
    os.mkdir(work)
    shutil.copy2(os.path.join(ROMS, image), work)

    def run(*options):
        given = ["--set", set_name] if set_name else []
        return subprocess.run([os.path.join(BUILD, "korvane-fix"), image] + given + list(options),
                              cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=180)
    done, refused = run(), None
    if done.returncode != 0:
        refused = done.stderr.decode(errors="replace").strip()
        risk = re.search(r"(--risk-[\w-]+)", refused)
        if not risk:
            raise AssertionError("%s: korvane-fix refused: %s" % (image, refused))
        done = run(risk.group(1))
    out = done.stdout.decode("latin-1")
    if done.returncode != 0:
        raise AssertionError("%s: korvane-fix ended with %d:\n%s%s" % (
            image, done.returncode, out, done.stderr.decode(errors="replace")))
    written = re.search(r"^wrote: (.+)$", out, re.M)
    chosen = re.search(r"^fixing .* with set (\S+) \(korvane's", out, re.M)
    if not written or not chosen or not os.path.isfile(os.path.join(work, written.group(1))):
        raise AssertionError("%s: korvane-fix names no image it wrote:\n%s" % (image, out))
    return {"image": os.path.join(work, written.group(1)), "set": chosen.group(1),
            "refused": refused}


class _CountingResult(unittest.TextTestResult):
    passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1


def main():
    """unittest main that exits SKIPPED when nothing ran but skips."""
    runner = unittest.TextTestRunner(resultclass=_CountingResult, verbosity=2)
    result = unittest.main(exit=False, testRunner=runner).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.passed == 0 and result.skipped else 0)
