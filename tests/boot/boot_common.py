"""What the boot tests share: where the images and the build are, decoding
a system module with lhasa, and skipping cleanly when a tool, the build or
the images are absent."""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "boot", "harness"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from korvane_patches import programs_built  # noqa: E402
from real_images import real_images  # noqa: E402

ROMS = os.environ.get("KORVANE_ROMS", os.path.join(ROOT, "..", "shared", "roms"))
BUILD = os.environ.get("KORVANE_BUILD_DIR", "")
SETS = os.path.join(ROOT, "data", "sets")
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
