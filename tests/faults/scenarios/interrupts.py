"""Ctrl+C and Ctrl+\\ on the terminal, during the pause and during the
extraction command; hang-ups at any moment. A key stops nothing; a hang-up
ends the run where it is, with the log whole up to its last line and the
module in the state the log tells of.

No clock decides where a key or a hang-up lands: the pause is found by the
line korvane shows just before it, the extraction by the stand-in rk.com,
which tells when it has started and holds the extraction until the test
lets it go."""
import random
import signal
import time

from expected_run import FACTS, LOG_NAME, MODULE_NAME, RK_NAME
from program_copies import copy_program
from scenario_registry import scenario
from scenarios.common import expected_run, snapshot, working
from working_folder import HOLDS_THE_LOCK, WAITS_FOR_GO, check, tells

# The line korvane shows just before its pause.
BEFORE_THE_PAUSE = FACTS.run_texts.extraction_notice
# Our rk.com, run under another name by a stand-in that says when it starts.
REAL_RK = "real-" + RK_NAME
TELLING_REAL_RK = f'{HOLDS_THE_LOCK}{tells("started")}exec ./{REAL_RK} "$@"\n'
# An extraction that lasts until the test lets it go.
HELD_RK = f'{HOLDS_THE_LOCK}{tells("started")}{WAITS_FOR_GO}cp "$2" {MODULE_NAME}\n'
# The terminal's echo of each key once its signal has gone out (ECHOCTL).
ECHOES = {b"\x03": b"^C", b"\x1c": b"^\\"}
KEYS = [b"\x03", b"\x1c", b"\x03"]
ATTEMPTS = 5


def start_sample_run(folder, held_rk):
    """korvane on the sample, on a terminal; rk.com held when asked, else
    ours behind a stand-in that tells when it starts. Returns the expected
    run, the folder before it, and the process."""
    if held_rk:
        folder.script(RK_NAME, HELD_RK)
    else:
        copy_program(folder.bin / RK_NAME, folder.path / REAL_RK)
        folder.script(RK_NAME, TELLING_REAL_RK)
    sample = folder.put("sample.bin", folder.sample()).read_bytes()
    run = expected_run(sample, folder.blocks(), b"sample.bin")
    before = snapshot(folder.path)
    return run, before, folder.start(["sample.bin"], terminal=True)


def type_keys(process):
    """Types the keys and reads the terminal until each has been echoed,
    which the terminal does once it has sent the key's signal."""
    at = len(process.output)
    for key in KEYS:
        process.type(key)
        at = process.shown(ECHOES[key], after=at)
        if at is None:
            return  # korvane ended: the checks tell how


def ctrl_c_and_quit_during_the_pause(bin_dir):
    # The keys go out as soon as the line before the pause shows. Should
    # rk.com have started before their signals went out (a machine that
    # stalled just then), they did not land in the pause: the run is made again.
    for attempt in range(ATTEMPTS):
        with working(bin_dir, rk=False) as folder:
            run, before, process = start_sample_run(folder, held_rk=False)
            process.shown(BEFORE_THE_PAUSE)
            type_keys(process)
            in_the_pause = not folder.has_told("started")
            outcome = process.finish()
            faults = check(folder, before, outcome, log=run.log, module=[run.module])
            if faults or in_the_pause:
                return faults
    return [f"in {ATTEMPTS} runs the keys never went out before {RK_NAME} started"]


def ctrl_c_and_quit_during_extraction(bin_dir):
    with working(bin_dir, rk=False) as folder:
        run, before, process = start_sample_run(folder, held_rk=True)
        if folder.told("started", process):
            type_keys(process)
        folder.let_go()
        outcome = process.finish()
        return check(folder, before, outcome, log=run.log, module=[run.module])


scenario("signals")(ctrl_c_and_quit_during_the_pause)
scenario("signals")(ctrl_c_and_quit_during_extraction)


def told_states(run, log):
    """The module states a log cut at this point allows: the fixes it reports
    as written, and the next one, stored just before its report line."""
    written = log.count(b"\r\n" + FACTS.wrote_line.start) if log else 0
    return run.states[written:written + 2]


def interrupted_faults(folder, before, outcome, run, statuses):
    """The invariants after a run that may have been cut short anywhere,
    once whatever rk.com still does is done."""
    folder.rk_has_ended()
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


def hang_up_during_the_pause(bin_dir):
    with working(bin_dir, rk=False) as folder:
        run, before, process = start_sample_run(folder, held_rk=False)
        process.shown(BEFORE_THE_PAUSE)
        process.hang_up()
        outcome = process.finish()
        return interrupted_faults(folder, before, outcome, run, [-signal.SIGHUP])


def hang_up_during_extraction(bin_dir):
    with working(bin_dir, rk=False) as folder:
        run, before, process = start_sample_run(folder, held_rk=True)
        folder.told("started", process)
        process.hang_up()
        # The kernel sends a hang-up's SIGHUP a moment after the close: a go
        # before it could start rk.com's copy, and the SIGHUP then cut it
        # short. korvane's end shows that it has gone out.
        outcome = process.finish()
        folder.let_go()  # should rk.com have outlived the hang-up
        return interrupted_faults(folder, before, outcome, run, [-signal.SIGHUP])


scenario("signals")(hang_up_during_the_pause)
scenario("signals")(hang_up_during_extraction)


# Tells the test the moment the extraction ends and the fixes begin.
TELLING_RK = f'{HOLDS_THE_LOCK}cp "$2" {MODULE_NAME}\n{tells("done")}'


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
            if folder.told("done", process):
                # Not a wait: the moment itself, chosen at random within
                # the fixes' few milliseconds; whenever it lands (or after
                # the end), the invariants hold.
                time.sleep(random.Random(index).random() * 0.0025)
            if not process.ended():
                process.signal(signal.SIGHUP)
            outcome = process.finish()
            return interrupted_faults(folder, before, outcome, run, [-signal.SIGHUP, 0])
    case.__name__ = f"sighup_at_a_random_moment_{index}"
    return case


for n in range(8):
    scenario("signals")(sighup_case(n))
