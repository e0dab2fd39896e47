"""original.tmp read-only, held by another process, a directory, a FIFO,
missing. rk.com ends well and leaves the folder as it is."""
import os

from expected_run import MODULE_NAME
from scenario_registry import scenario
from scenarios.common import expected_run, run_and_check, working


@scenario("module")
def read_only_module(bin_dir):
    # Opened for reading only: the fixes are found and reported, each store
    # fails, and that is said in place of a write.
    with working(bin_dir, rk=False) as folder:
        folder.extraction_that_keeps_the_module()
        module = folder.sample()
        folder.put(MODULE_NAME, module, 0o444)
        folder.give_to_nobody()
        run = expected_run(module, folder.blocks(), b"image.rom", store_fails=True)
        return run_and_check(folder, ["image.rom"], run, module="unchanged",
                             run_options={"unprivileged": True})


def unreadable_module_case(name, arrange):
    # A module that cannot be read is named so, and nothing is checked.
    def case(bin_dir):
        with working(bin_dir, rk=False) as folder:
            folder.extraction_that_keeps_the_module()
            arrange(folder)
            run = expected_run(b"", folder.blocks(), b"image.rom", stop="unreadable")
            return run_and_check(folder, ["image.rom"], run, module="unchanged")
    case.__name__ = name
    return case


def locked(folder):
    folder.put(MODULE_NAME, folder.sample())
    folder.hold_lock(MODULE_NAME)


def directory(folder):
    (folder.path / "original.tmp").mkdir()
    folder.put("original.tmp/inside.bin", folder.sample())


def fifo(folder):
    # Nobody writes to it: an open that waited for a writer would hang the run.
    os.mkfifo(folder.path / MODULE_NAME)


scenario("module")(unreadable_module_case("module_locked_by_another_process", locked))
scenario("module")(unreadable_module_case("module_is_a_directory", directory))
scenario("module")(unreadable_module_case("module_is_a_fifo", fifo))


@scenario("module")
def module_missing(bin_dir):
    # Nothing is made up in its place: no original.tmp appears.
    with working(bin_dir, rk=False) as folder:
        folder.extraction_that_keeps_the_module()
        run = expected_run(b"", folder.blocks(), b"image.rom", stop="missing")
        return run_and_check(folder, ["image.rom"], run, module="unchanged",
                             names=folder.names_without_module())


@scenario("module")
def module_empty(bin_dir):
    with working(bin_dir, rk=False) as folder:
        folder.extraction_that_keeps_the_module()
        folder.put("original.tmp", b"")
        run = expected_run(b"", folder.blocks(), b"image.rom", stop="empty")
        return run_and_check(folder, ["image.rom"], run, module="unchanged")
