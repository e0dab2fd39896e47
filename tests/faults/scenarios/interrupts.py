"""Ctrl+C and Ctrl+\\ on the terminal, during the pause and during the
extraction command; hang-ups at any moment. A key stops nothing; a hang-up
ends the run where it is, with the log whole up to its last line and the
module in the state the log tells of."""
import random
import signal
import time

from expected_run import FACTS, LOG_NAME, MODULE_NAME, RK_NAME
from scenario_registry import scenario
from scenarios.common import expected_run, snapshot, working
from working_folder import check

SLOW_RK = f'sleep 2\ncp "$2" {MODULE_NAME}\n'


def start_sample_run(folder, slow_rk):
    """korvane on the sample, on a terminal; rk.com slow when asked.
    Returns the expected run, the folder before it, and the process."""
    if slow_rk:
        folder.script(RK_NAME, SLOW_RK)
    sample = folder.put("sample.bin", folder.sample()).read_bytes()
    run = expected_run(sample, folder.blocks(), b"sample.bin")
    before = snapshot(folder.path)
    return run, before, folder.start(["sample.bin"], terminal=True)


def keys_case(name, slow_rk, keys_at):
    def case(bin_dir):
        with working(bin_dir, rk=not slow_rk) as folder:
            run, before, process = start_sample_run(folder, slow_rk)
            for at, key in keys_at:
                process.until(at)
                process.type(key)
            outcome = process.finish()
            return check(folder, before, outcome, log=run.log, module=[run.module])
    case.__name__ = name
    return case


scenario("signals")(keys_case("ctrl_c_and_quit_during_the_pause", False,
                              [(0.3, b"\x03"), (0.5, b"\x1c"), (0.7, b"\x03")]))
scenario("signals")(keys_case("ctrl_c_and_quit_during_extraction", True,
                              [(1.5, b"\x03"), (1.8, b"\x1c"), (2.2, b"\x03")]))


def told_states(run, log):
    """The module states a log cut at this point allows: the fixes it reports
    as written, and the next one, stored just before its report line."""
    written = log.count(b"\r\n" + FACTS.wrote_line.start) if log else 0
    return run.states[written:written + 2]


def interrupted_faults(folder, before, outcome, run, statuses):
    """The invariants after a run that may have been cut short anywhere."""
    time.sleep(0.3)  # whatever rk.com still does is done
    log_path = folder.path / LOG_NAME
    log = log_path.read_bytes() if log_path.is_file() else None
    names = {n for n in before if "/" not in n} | {LOG_NAME}
    if (folder.path / MODULE_NAME).exists():
        names.add(MODULE_NAME)
    faults = check(folder, before, outcome, exit_status=outcome.status, names=names,
                   log_prefix_of=run.log, module=[None] + told_states(run, log))
    if outcome.status not in statuses:
        faults.append(f"exit status {outcome.status}, expected one of {statuses}")
    return faults


def hang_up_case(name, slow_rk, at):
    def case(bin_dir):
        with working(bin_dir, rk=not slow_rk) as folder:
            run, before, process = start_sample_run(folder, slow_rk)
            process.until(at)
            process.hang_up()
            outcome = process.finish()
            return interrupted_faults(folder, before, outcome, run, [-signal.SIGHUP])
    case.__name__ = name
    return case


scenario("signals")(hang_up_case("hang_up_during_the_pause", False, 0.4))
scenario("signals")(hang_up_case("hang_up_during_extraction", True, 1.5))


# Tells the test the moment the extraction ends and the fixes begin.
TELLING_RK = f'cp "$2" {MODULE_NAME}\n: > ../rk-done\n'


def sighup_case(index):
    def case(bin_dir):
        # A hang-up a random few milliseconds after the extraction, while
        # the identification and the fixes write their lines and the module.
        with working(bin_dir, rk=False) as folder:
            folder.script(RK_NAME, TELLING_RK)
            sample = folder.put("sample.bin", folder.sample()).read_bytes()
            run = expected_run(sample, folder.blocks(), b"sample.bin")
            before = snapshot(folder.path)
            process = folder.start(["sample.bin"])
            done = folder.parent / "rk-done"
            while not done.exists() and not process.ended() and time.monotonic() < process.started + 30:
                time.sleep(0.0002)
            time.sleep(random.Random(index).random() * 0.0025)
            if not process.ended():
                process.signal(signal.SIGHUP)
            outcome = process.finish()
            return interrupted_faults(folder, before, outcome, run, [-signal.SIGHUP, 0])
    case.__name__ = f"sighup_at_a_random_moment_{index}"
    return case


for n in range(8):
    scenario("signals")(sighup_case(n))
