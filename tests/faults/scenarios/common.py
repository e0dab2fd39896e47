"""What many scenarios share: a folder that is cleaned up, and the usual run."""
import contextlib

from expected_run import expected_run, fields_of
from working_folder import Folder, check, snapshot


@contextlib.contextmanager
def working(bin_dir, **options):
    folder = Folder(bin_dir, **options)
    try:
        yield folder
    finally:
        folder.cleanup()


def run_and_check(folder, args, expected=None, run_options=None, **wanted):
    """Runs korvane once and checks the invariants; expected is the Run the
    log and module are compared with unless wanted says otherwise."""
    before = snapshot(folder.path)
    outcome = folder.run(args, **(run_options or {}))
    if expected is not None:
        wanted.setdefault("log", expected.log)
        wanted.setdefault("module", [expected.module])
        wanted.setdefault("exit_status", expected.exit_code)
    return check(folder, before, outcome, **wanted)


__all__ = ["working", "run_and_check", "expected_run", "fields_of", "snapshot", "check"]
