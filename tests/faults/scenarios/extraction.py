"""rk.com missing, failing, hanging, killed, writing garbage, not a program,
and what it is given: no open file of korvane's."""
import os
import select
import time
from pathlib import Path

from scenario_registry import scenario
from expected_run import BLOCK_NAMES, LOG_NAME, MODULE_NAME, RK_NAME, fields_of
from scenarios.common import check, expected_run, run_and_check, snapshot, working
from working_folder import HOLDS_THE_LOCK, NET_SECONDS, WAITS_FOR_GO, tells


def with_stale_module(folder):
    """A module left by an earlier run: what the fixes work on when rk.com does nothing."""
    return folder.put(MODULE_NAME, folder.sample()).read_bytes()


@scenario("rk")
def rk_missing_no_module(bin_dir):
    with working(bin_dir, rk=False) as folder:
        run = expected_run(b"", folder.blocks(), b"image.rom", stop="rk_missing")
        return run_and_check(folder, ["image.rom"], run, module="unchanged",
                             names=folder.names_without_module())


def failing_rk_case(name, script, stop):
    # An rk.com that failed leaves nothing to trust: the stale module is
    # neither checked nor touched.
    def case(bin_dir):
        with working(bin_dir, rk=False) as folder:
            folder.script(RK_NAME, script)
            module = with_stale_module(folder)
            run = expected_run(module, folder.blocks(), b"image.rom", stop=stop)
            return run_and_check(folder, ["image.rom"], run, module="unchanged")
    case.__name__ = name
    return case


scenario("rk")(failing_rk_case("rk_fails", "exit 1\n", "rk_failed:1"))
scenario("rk")(failing_rk_case("rk_killed_by_a_signal", "kill -KILL $$\n", "rk_failed:137"))


# wait4 and waitid on x86-64, as /proc/PID/syscall numbers them.
WAIT_SYSCALLS = {"61", "247"}


def in_a_wait(pid):
    """Whether the process sleeps in a wait for a child: the kernel's
    do_wait as its wchan, or, where a kernel hides that, a wait call as its
    current system call."""
    try:
        if Path(f"/proc/{pid}/wchan").read_text() == "do_wait":
            return True
        return Path(f"/proc/{pid}/syscall").read_text().split(" ", 1)[0] in WAIT_SYSCALLS
    except OSError:
        return False


def waiting_for_a_child(process):
    """Waits until korvane sleeps in a wait for a child, which it does for
    as long as rk.com runs; False when it ends first. Polled: nothing tells
    of that state by itself."""
    end = time.monotonic() + NET_SECONDS
    while not process.ended():
        if in_a_wait(process.process.pid):
            return True
        if time.monotonic() > end:
            raise AssertionError(f"korvane was not seen waiting for {RK_NAME} in {NET_SECONDS} s")
        select.select([process.exit_fd], [], [], 0.001)
    return False


@scenario("rk")
def rk_hangs_for_a_while(bin_dir):
    # korvane waits for it, however long, then works on what it left: it is
    # seen waiting while rk.com is held, and only then is rk.com let go.
    with working(bin_dir, rk=False) as folder:
        folder.script(RK_NAME, f'{tells("started")}{WAITS_FOR_GO}cp "$2" {MODULE_NAME}\n')
        sample = folder.put("sample.bin", folder.sample()).read_bytes()
        run = expected_run(sample, folder.blocks(), b"sample.bin")
        before = snapshot(folder.path)
        process = folder.start(["sample.bin"])
        faults = []
        if not folder.told("started", process) or not waiting_for_a_child(process):
            faults.append("the run did not wait for rk.com")
        folder.let_go()
        outcome = process.finish()
        return faults + check(folder, before, outcome, log=run.log, module=[run.module],
                              exit_status=run.exit_code)


def garbage_case(name, shell, holds_a_block=False):
    def case(bin_dir):
        # What rk.com wrote is kept outside the folder, for the prediction.
        with working(bin_dir, rk=False) as folder:
            folder.script(RK_NAME, f"{{ {shell}; }} > {MODULE_NAME}\ncp {MODULE_NAME} ../rk-wrote.bin\n")
            before = snapshot(folder.path)
            outcome = folder.run(["image.rom"])
            run = expected_run((folder.parent / "rk-wrote.bin").read_bytes(), folder.blocks(), b"image.rom")
            faults = check(folder, before, outcome, log=run.log, module=[run.module],
                           exit_status=run.exit_code)
            if holds_a_block and not run.performed:
                faults.append("the block put into the garbage was not found")
            return faults
    case.__name__ = name
    return case


scenario("rk")(garbage_case("rk_writes_garbage", "head -c 150000 /dev/urandom"))
scenario("rk")(garbage_case("rk_writes_garbage_around_a_block",
                            f"head -c 100000 /dev/urandom; cat {BLOCK_NAMES[2]}; head -c 30000 /dev/urandom",
                            holds_a_block=True))
scenario("rk")(garbage_case("rk_writes_a_short_module", "head -c 123080 /dev/urandom"))


@scenario("rk")
def rk_not_executable(bin_dir):
    with working(bin_dir) as folder:
        os.chmod(folder.path / RK_NAME, 0o644)
        module = with_stale_module(folder)
        run = expected_run(module, folder.blocks(), b"image.rom", stop="rk_not_started")
        return run_and_check(folder, ["image.rom"], run, module="unchanged")


@scenario("rk")
def rk_is_a_directory(bin_dir):
    with working(bin_dir, rk=False) as folder:
        (folder.path / RK_NAME).mkdir()
        module = with_stale_module(folder)
        run = expected_run(module, folder.blocks(), b"image.rom", stop="rk_not_started")
        return run_and_check(folder, ["image.rom"], run, module="unchanged")


@scenario("rk")
def rk_gets_no_open_file(bin_dir):
    # The run log is open while rk.com runs; no handle of korvane's may reach it.
    with working(bin_dir, rk=False) as folder:
        folder.script(RK_NAME, f'ls -l /proc/$$/fd/ > ../rk-fds.txt 2>&1\ncp "$2" {MODULE_NAME}\n')
        sample = folder.put("sample.bin", folder.sample()).read_bytes()
        faults = run_and_check(folder, ["sample.bin"], expected_run(sample, folder.blocks(), b"sample.bin"))
        seen = (folder.parent / "rk-fds.txt").read_text()
        for name in (LOG_NAME, MODULE_NAME, "block"):
            if name in seen:
                faults.append(f"{RK_NAME} was handed an open {name}: {seen}")
        return faults


@scenario("rk")
def rk_leaves_the_module_locked(bin_dir):
    # A helper rk.com started still holds original.tmp: it cannot be opened at all.
    # rk.com ends once the helper holds the lock; the helper lets go when
    # the test has seen the run, and the folder goes when the helper has.
    with working(bin_dir, rk=False) as folder:
        os.mkfifo(folder.parent / "helper-locked")
        helper = f'echo > ../helper-locked; {WAITS_FOR_GO.strip()}'
        folder.script(RK_NAME, f'{HOLDS_THE_LOCK}cp "$2" {MODULE_NAME}\n'
                                f"flock {MODULE_NAME} sh -c '{helper}' </dev/null >/dev/null 2>&1 &\n"
                                "read locked < ../helper-locked\n")
        sample = folder.put("sample.bin", folder.sample()).read_bytes()
        run = expected_run(b"", folder.blocks(), b"sample.bin", stop="unreadable")
        faults = run_and_check(folder, ["sample.bin"], run, module=[sample])
        folder.let_go()
        folder.rk_has_ended()
        return faults


@scenario("rk")
def rk_leaves_a_bios_rom(bin_dir):
    # What the extraction leaves behind goes; a BIOS.ROM that was there
    # before the run is the user's and stays (the end-to-end scenarios).
    with working(bin_dir, rk=False) as folder:
        folder.script("rk.com", 'cp "$2" original.tmp\necho leftover > BIOS.ROM\n')
        sample = folder.put("sample.bin", folder.sample()).read_bytes()
        run = expected_run(sample, folder.blocks(), b"sample.bin")
        return run_and_check(folder, ["sample.bin"], run)
