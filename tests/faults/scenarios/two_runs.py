"""Two runs at once in one folder, and a log another program holds: the
second run is refused the files the first holds; no module is corrupted and
no log interleaved or lost."""
import shlex
import subprocess

from expected_run import BANNER, DONE, FACTS, LOG_NAME, MODULE_NAME, RK_NAME, ROWS, extraction_stop
from facts import extraction_command, wrote_report
from scenario_registry import scenario
from scenarios.common import expected_run, snapshot, working
from working_folder import HOLDS_THE_LOCK, WAITS_FOR_GO, check, tells

# The first rk.com to start tells the test and waits for its go; any later
# one copies at once.
FIRST_ONE_HELD = (f'{HOLDS_THE_LOCK}if mkdir ../first-rk 2>/dev/null; then {tells("started")}{WAITS_FOR_GO}'
                  f'fi\ncp "$2" {MODULE_NAME}\n')


@scenario("two_runs")
def second_run_while_the_first_holds_the_log(bin_dir):
    with working(bin_dir, rk=False) as folder:
        folder.script(RK_NAME, FIRST_ONE_HELD)
        sample = folder.put("sample.bin", folder.sample()).read_bytes()
        run = expected_run(sample, folder.blocks(), b"sample.bin")
        folder.put("other.bin", sample)  # the second run's log names this image
        before = snapshot(folder.path)
        first = folder.start(["sample.bin"])
        # The first run holds its log from before its extraction to its end:
        # the second runs from start to end while the first's extraction is held.
        faults = [] if folder.told("started", first) else ["the first run ended before its rk.com started"]
        second = folder.start(["other.bin"])
        second_outcome = second.finish()
        folder.let_go()
        outcome = first.finish()
        faults += check(folder, before, outcome, log=run.log, module=[run.module])
        if second_outcome.status != 0:
            faults.append(f"the second run ended with {second_outcome.status}")
        return faults


STOPPED = extraction_stop("unreadable")


def one_whole_log(log):
    """A log of exactly one run: banner first, DONE last (or the line that
    says the module could not be read), each heading at most once, whole lines."""
    lines = log.split(b"\r\n")
    if not log.endswith(b"\r\n") or lines[0] != BANNER or lines[-2] not in (DONE, STOPPED):
        return False
    return all(lines.count(row.heading) <= 1 for row in ROWS) and lines.count(BANNER) == 1


def every_mix_of_whole_fixes(states):
    """Each fix's bytes whole or not at all, in any combination: what two runs
    that each store some of the fixes may leave between them."""
    patches = []
    for before, after in zip(states, states[1:]):
        patches.append({i: b for i, (a, b) in enumerate(zip(before, after)) if a != b})
    mixes = []
    for chosen in range(1 << len(patches)):
        module = bytearray(states[0])
        for n, patch in enumerate(patches):
            if chosen & (1 << n):
                for at, byte in patch.items():
                    module[at] = byte
        mixes.append(bytes(module))
    return mixes


def unstored_writes(log, module):
    """The "Wrote" lines of the log whose bytes are not in the module where they say."""
    wrong = []
    for line in log.split(b"\r\n"):
        told = wrote_report(FACTS, line)
        if told is None:
            continue
        written, position = told
        at = position - 1
        if module[at:at + len(written)] != written:
            wrong.append(line)
    return wrong


@scenario("two_runs")
def two_runs_started_together(bin_dir):
    # Both work on the module already there, at the same moments, many times.
    # Whichever pass holds it, the other is refused it: refused at the start,
    # the run says it could not read the module; refused the read-write open
    # later, it gets the read-only retry and says its store failed. A fix may
    # be missing, but no module is a mixture of two stores, and no log claims
    # a write that is not in the module.
    faults = []
    for attempt in range(8):
        with working(bin_dir, rk=False) as folder:
            folder.extraction_that_keeps_the_module()
            module = folder.put(MODULE_NAME, folder.sample()).read_bytes()
            run = expected_run(module, folder.blocks(), b"one.rom")
            before = snapshot(folder.path)
            runs = [folder.start([name]) for name in ("one.rom", "two.rom")]
            outcomes = [r.finish() for r in runs]
            log_path = folder.path / LOG_NAME
            log = log_path.read_bytes() if log_path.is_file() else b""
            found = check(folder, before, outcomes[0], module=every_mix_of_whole_fixes(run.states),
                          log_prefix_of=log,
                          exit_status=outcomes[0].status)
            found += [f"a run ended with {o.status}" for o in outcomes if o.status not in (0, 1)]
            if not one_whole_log(log):
                found.append(f"{LOG_NAME} is not the whole log of one run")
            stored = (folder.path / MODULE_NAME).read_bytes()
            found += [f"claimed but not stored: {line!r}" for line in unstored_writes(log, stored)]
            faults += [f"attempt {attempt + 1}: {fault}" for fault in found]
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
        folder.extraction_that_keeps_the_module()
        folder.put(LOG_NAME, b"another program's log\r\n")
        module = folder.put(MODULE_NAME, folder.sample()).read_bytes()
        folder.hold_lock(LOG_NAME)
        run = expected_run(module, folder.blocks(), b"image.rom")
        before = snapshot(folder.path)
        outcome = folder.run(["image.rom"])
        return check(folder, before, outcome, log=None, module=[run.module],
                     exit_status=run.exit_code)
