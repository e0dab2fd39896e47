"""A full disk while the log is written: the working folder on a small tmpfs
filled to the last page. Needs root and a mount; skipped where neither is."""
import contextlib
import errno
import os
import subprocess
import tempfile

from expected_run import MODULE_NAME
from scenario_registry import Skip, scenario
from scenarios.common import expected_run, snapshot, working
from working_folder import AS_ROOT, check


@contextlib.contextmanager
def small_tmpfs():
    if not AS_ROOT:
        raise Skip("mounting a tmpfs needs root")
    point = tempfile.mkdtemp(prefix="korvane-tmpfs-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=0755", "tmpfs", point],
                             capture_output=True)
    if mounted.returncode != 0:
        os.rmdir(point)
        raise Skip(f"cannot mount a tmpfs here: {mounted.stderr.decode().strip()}")
    try:
        yield point
    finally:
        subprocess.run(["umount", "-l", point])
        os.rmdir(point)


def fill(folder):
    """Fills the disk to its last byte, from outside the working folder."""
    with open(folder.parent / "filler.bin", "wb", buffering=0) as filler:
        for chunk in (1 << 16, 1 << 12, 1):
            try:
                while True:
                    filler.write(b"\0" * chunk)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise


@scenario("disk")
def log_on_a_full_disk(bin_dir):
    # The module is patched in place, which needs no new space; the log gets
    # what fits, whole lines or nothing, and the run ends as usual.
    with small_tmpfs() as point, working(bin_dir, rk=False, base=point) as folder:
        folder.extraction_that_keeps_the_module()
        module = folder.put(MODULE_NAME, folder.sample()).read_bytes()
        run = expected_run(module, folder.blocks(), b"image.rom")
        fill(folder)
        before = snapshot(folder.path)
        outcome = folder.run(["image.rom"])
        return check(folder, before, outcome, module=[run.module], log_lines_of=run.log,
                     exit_status=run.exit_code)


@scenario("disk")
def extraction_on_a_full_disk(bin_dir):
    # rk.com cannot write the module and removes the stale one, which frees
    # space: the first lines of the log are lost, the later ones are written,
    # and nothing is checked, since there is no module.
    with small_tmpfs() as point, working(bin_dir, base=point) as folder:
        folder.put("sample.bin", folder.sample())
        folder.put(MODULE_NAME, folder.sample())
        fill(folder)
        before = snapshot(folder.path)
        names = folder.names_without_module()
        outcome = folder.run(["sample.bin"])
        run = expected_run(b"", folder.blocks(), b"sample.bin", stop="rk_failed:1")
        return check(folder, before, outcome, module=[None], names=names, log_lines_of=run.log,
                     exit_status=run.exit_code)
