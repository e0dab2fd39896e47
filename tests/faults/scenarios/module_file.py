"""original.tmp read-only, held by another process, a directory, a FIFO, missing."""
import os

from expected_run import MODULE_NAME
from scenario_registry import scenario
from scenarios.common import expected_run, fields_of, run_and_check, working

UNOPENABLE = fields_of(None)  # every field spaces


@scenario("module")
def read_only_module(bin_dir):
    # Opened for reading only: the fixes are found and reported, the store fails quietly.
    with working(bin_dir, rk=False) as folder:
        module = folder.sample()
        folder.put(MODULE_NAME, module, 0o444)
        folder.give_to_nobody()
        run = expected_run(module, folder.blocks(), b"image.rom")
        return run_and_check(folder, ["image.rom"], run, module="unchanged",
                             run_options={"unprivileged": True})


@scenario("module")
def module_locked_by_another_process(bin_dir):
    with working(bin_dir, rk=False) as folder:
        folder.put(MODULE_NAME, folder.sample())
        folder.hold_lock(MODULE_NAME)
        run = expected_run(b"", folder.blocks(), b"image.rom", fields=UNOPENABLE)
        return run_and_check(folder, ["image.rom"], run, module="unchanged")


@scenario("module")
def module_is_a_directory(bin_dir):
    with working(bin_dir, rk=False) as folder:
        (folder.path / MODULE_NAME).mkdir()
        folder.put(MODULE_NAME + "/inside.bin", folder.sample())
        run = expected_run(b"", folder.blocks(), b"image.rom", fields=UNOPENABLE)
        return run_and_check(folder, ["image.rom"], run, module="unchanged")


@scenario("module")
def module_is_a_fifo(bin_dir):
    # Nobody writes to it: an open that waited for a writer would hang the run.
    with working(bin_dir, rk=False) as folder:
        os.mkfifo(folder.path / MODULE_NAME)
        run = expected_run(b"", folder.blocks(), b"image.rom", fields=UNOPENABLE)
        return run_and_check(folder, ["image.rom"], run, module="unchanged")


@scenario("module")
def module_missing(bin_dir):
    with working(bin_dir, rk=False) as folder:
        run = expected_run(b"", folder.blocks(), b"image.rom")
        return run_and_check(folder, ["image.rom"], run, module=[b""])
