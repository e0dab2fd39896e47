"""A huge sparse original.tmp, or image: nothing is loaded from a file over
0x7FFFFFFF bytes (positions are 32-bit signed), so it is never patched or
cut, the run says it could not check it, and memory stays small."""
import os

from expected_run import BLOCK_NAMES, MODULE_NAME
from scenario_registry import scenario
from scenarios.common import expected_run, run_and_check, working

GIB = 1 << 30
# A run that loaded the file would need gigabytes; the sanitizer build alone needs tens of MiB.
PEAK_RSS_KIB = 256 * 1024


def sparse(path, size, blocks_at):
    with open(path, "wb") as f:
        for offset, content in blocks_at:
            f.seek(offset)
            f.write(content)
        f.truncate(size)


def huge_module_case(size):
    def case(bin_dir):
        with working(bin_dir, rk=False) as folder:
            folder.extraction_that_keeps_the_module()
            blocks = folder.blocks()
            # Blocks a loaded module would be patched at, early and past 2 GiB.
            sparse(folder.path / MODULE_NAME, size,
                   [(0x1000, blocks[BLOCK_NAMES[2]]), (size - 0x1000, blocks[BLOCK_NAMES[4]])])
            run = expected_run(b"", blocks, b"image.rom", stop="too_large")
            return run_and_check(folder, ["image.rom"], run, module="unchanged", peak_rss_kib=PEAK_RSS_KIB)
    case.__name__ = f"sparse_module_{size // GIB}_gib"
    return case


scenario("huge")(huge_module_case(3 * GIB))
scenario("huge")(huge_module_case(5 * GIB))


@scenario("huge")
def sparse_image_5_gib(bin_dir):
    # rk.com refuses an image that large and leaves no module; the image stays as it was.
    with working(bin_dir) as folder:
        sparse(folder.path / "huge.rom", 5 * GIB, [(0, folder.sample())])
        run = expected_run(b"", folder.blocks(), b"huge.rom", stop="rk_failed:1")
        return run_and_check(folder, ["huge.rom"], run, module="unchanged",
                             names=folder.names_without_module(), peak_rss_kib=PEAK_RSS_KIB)
