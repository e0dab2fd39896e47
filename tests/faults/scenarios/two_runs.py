"""Two runs at once in one folder, and a log another program holds: the
second run is refused the files the first holds; no module is corrupted and
no log interleaved or lost."""
import shlex
import subprocess

from expected_run import BANNER, DONE, FACTS, LOG_NAME, MODULE_NAME, RK_NAME, ROWS
from facts import extraction_command
from scenario_registry import scenario
from scenarios.common import expected_run, snapshot, working
from working_folder import check

# The first rk.com to start takes a while; any later one copies at once.
FIRST_ONE_SLOW = f'if mkdir ../first-rk 2>/dev/null; then sleep 3; fi\ncp "$2" {MODULE_NAME}\n'


@scenario("two_runs")
def second_run_while_the_first_holds_the_log(bin_dir):
    with working(bin_dir, rk=False) as folder:
        folder.script(RK_NAME, FIRST_ONE_SLOW)
        sample = folder.put("sample.bin", folder.sample()).read_bytes()
        run = expected_run(sample, folder.blocks(), b"sample.bin")
        folder.put("other.bin", sample)  # the second run's log names this image
        before = snapshot(folder.path)
        first = folder.start(["sample.bin"])
        first.until(0.5)
        second = folder.start(["other.bin"])
        second_outcome = second.finish()
        outcome = first.finish()
        faults = check(folder, before, outcome, log=run.log, module=[run.module])
        if second_outcome.status != 0:
            faults.append(f"the second run ended with {second_outcome.status}")
        return faults


def one_whole_log(log):
    """A log of exactly one run: banner first, DONE last, each heading once, whole lines."""
    lines = log.split(b"\r\n")
    if not log.endswith(b"\r\n") or lines[0] != BANNER or lines[-2] != DONE:
        return False
    return all(lines.count(row.heading) == 1 for row in ROWS) and lines.count(BANNER) == 1


@scenario("two_runs")
def two_runs_started_together(bin_dir):
    # No rk.com: both work on the module already there, at the same moments.
    # Whichever pass holds it, the other is refused it. A pass refused the
    # read-write open may get the read-only retry once the other lets go, and
    # then cannot store its fix: a fix may be missing, but no module is ever
    # a mixture of two stores.
    with working(bin_dir, rk=False) as folder:
        module = folder.put(MODULE_NAME, folder.sample()).read_bytes()
        run = expected_run(module, folder.blocks(), b"one.rom")
        before = snapshot(folder.path)
        runs = [folder.start([name]) for name in ("one.rom", "two.rom")]
        outcomes = [r.finish() for r in runs]
        log_path = folder.path / LOG_NAME
        log = log_path.read_bytes() if log_path.is_file() else b""
        faults = check(folder, before, outcomes[0], module=run.states, log_prefix_of=log)
        if outcomes[1].status != 0:
            faults.append(f"the other run ended with {outcomes[1].status}")
        if not one_whole_log(log):
            faults.append(f"{LOG_NAME} is not the whole log of one run")
        return faults


@scenario("rk_twice")
def rk_run_twice_at_once(bin_dir):
    # Two extractions at once in one folder, as two korvane runs started
    # together make them: both must leave the module, neither may remove it.
    with working(bin_dir, korvane=False) as folder:
        sample = folder.put("sample.bin", folder.sample()).read_bytes()
        names = {p.name for p in folder.path.iterdir()} | {MODULE_NAME}
        rk = "./" + shlex.join(extraction_command(FACTS, b"sample.bin").decode().split(" "))
        faults = []
        for attempt in range(20):
            pair = subprocess.run(["sh", "-c", f"{rk} & {rk} & wait"], cwd=folder.path,
                                  capture_output=True)
            module = folder.path / MODULE_NAME
            if not module.is_file() or module.read_bytes() != sample:
                faults.append(f"attempt {attempt + 1}: {MODULE_NAME} is not the extracted module; "
                              f"{RK_NAME} said {pair.stderr.decode().strip()!r}")
            found = {p.name for p in folder.path.iterdir()}
            if found - names:
                faults.append(f"attempt {attempt + 1}: left behind {sorted(found - names)}")
        return faults


@scenario("two_runs")
def log_held_by_another_program(bin_dir):
    with working(bin_dir, rk=False) as folder:
        folder.put(LOG_NAME, b"another program's log\r\n")
        module = folder.put(MODULE_NAME, folder.sample()).read_bytes()
        folder.hold_lock(LOG_NAME)
        run = expected_run(module, folder.blocks(), b"image.rom")
        before = snapshot(folder.path)
        outcome = folder.run(["image.rom"])
        return check(folder, before, outcome, log=None, module=[run.module])
