"""VRXLOG.TXT that cannot be created: a directory of that name, a read-only
working folder, a read-only old log."""
import os

from expected_run import LOG_NAME, MODULE_NAME
from scenario_registry import scenario
from scenarios.common import expected_run, run_and_check, working
from working_folder import AS_ROOT


@scenario("log")
def log_is_a_directory(bin_dir):
    with working(bin_dir, rk=False) as folder:
        folder.extraction_that_keeps_the_module()
        (folder.path / LOG_NAME).mkdir()
        folder.put(LOG_NAME + "/inside.txt", b"not the log\r\n")
        module = folder.put(MODULE_NAME, folder.sample()).read_bytes()
        run = expected_run(module, folder.blocks(), b"image.rom")
        return run_and_check(folder, ["image.rom"], run, log=None)


@scenario("log")
def read_only_working_folder(bin_dir):
    # Nothing can be created: no log, and rk.com cannot write its module, says
    # so and fails; the module already there is from another run and stays
    # as it is.
    with working(bin_dir) as folder:
        folder.put("sample.bin", folder.sample())
        module = folder.put(MODULE_NAME, folder.sample(), 0o666).read_bytes()
        folder.give_to_nobody()
        if AS_ROOT:
            os.chown(folder.path, 0, 0)
        os.chmod(folder.path, 0o555)
        run = expected_run(module, folder.blocks(), b"sample.bin", stop="rk_failed:1")
        names = {p.name for p in folder.path.iterdir()}
        return run_and_check(folder, ["sample.bin"], run, log=None, names=names, module="unchanged",
                             run_options={"unprivileged": True})


@scenario("log")
def old_log_read_only(bin_dir):
    with working(bin_dir, rk=False) as folder:
        folder.extraction_that_keeps_the_module()
        folder.put(LOG_NAME, b"an old run\r\n", 0o444)
        module = folder.put(MODULE_NAME, folder.sample()).read_bytes()
        folder.give_to_nobody()
        run = expected_run(module, folder.blocks(), b"image.rom")
        return run_and_check(folder, ["image.rom"], run, log=None,
                             run_options={"unprivileged": True})
