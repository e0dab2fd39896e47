"""Block files missing, empty, directories, FIFOs, held by another process,
longer than the module. The real rk.com extracts the sample module."""
import os

from expected_run import BLOCK_NAMES, LOG_NAME, MODULE_NAME
from scenario_registry import scenario
from scenarios.common import expected_run, run_and_check, working


def remove(*names):
    def arrange(folder):
        for name in names:
            os.remove(folder.path / name)
    return arrange


def replace_all(make):
    def arrange(folder):
        for name in BLOCK_NAMES:
            os.remove(folder.path / name)
            make(folder.path / name)
    return arrange


def lock(*names):
    def arrange(folder):
        for name in names:
            folder.hold_lock(name)
        return set(names)
    return arrange


def content(name, make):
    def arrange(folder):
        folder.put(name, make(folder.sample()))
    return arrange


CASES = {
    **{f"block{n}_missing": remove(f"block{n}.bin") for n in range(1, 7)},
    "all_missing": remove(*BLOCK_NAMES),
    "all_empty": replace_all(lambda path: path.write_bytes(b"")),
    "all_directories": replace_all(lambda path: path.mkdir()),
    "all_fifos": replace_all(os.mkfifo),
    "search_and_replacement_locked": lock(BLOCK_NAMES[2], BLOCK_NAMES[1]),
    "search_longer_than_module": content(BLOCK_NAMES[2], lambda module: module + b"x"),
    "search_is_the_whole_module": content(BLOCK_NAMES[4], lambda module: module),
}


def block_case(name, arrange):
    def case(bin_dir):
        with working(bin_dir) as folder:
            sample = folder.put("sample.bin", folder.sample()).read_bytes()
            locked = arrange(folder) or set()
            blocks = {n: b for n, b in folder.blocks().items() if n not in locked}
            present = {p.name for p in folder.path.iterdir()}
            # There but no plain file we may read: a directory, a FIFO, a held file.
            unreadable = (present & set(BLOCK_NAMES)) - set(blocks)
            run = expected_run(sample, blocks, b"sample.bin", unreadable=unreadable)
            # A missing block file stays missing: nothing is created in its place.
            names = present | {LOG_NAME, MODULE_NAME}
            return run_and_check(folder, ["sample.bin"], run, names=names)
    case.__name__ = name
    return case


for case_name, case_arrange in CASES.items():
    scenario("blocks")(block_case(case_name, case_arrange))
