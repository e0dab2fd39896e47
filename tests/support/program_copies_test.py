#!/usr/bin/env python3
"""program_copies: a copy is never open for writing in this process, so a
thread that starts it can never meet ETXTBSY, however many others fork."""
import errno
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_copies import copy_program, write_program  # noqa: E402

_opened_for_writing = []


def _audit(event, arguments):
    # open(path, mode, flags): mode is None for os.open, the flags tell.
    if event == "open" and isinstance(arguments[0], (str, bytes, os.PathLike)):
        path, mode, flags = arguments
        writes = (mode is not None and any(c in mode for c in "wax+")) or \
            (mode is None and flags & (os.O_WRONLY | os.O_RDWR))
        if writes:
            _opened_for_writing.append(os.fsdecode(path))


sys.addaudithook(_audit)


class ProgramCopies(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-program-copies-")
        self.source = os.path.join(self.folder, "program")
        with open(self.source, "w") as f:
            f.write("#!/bin/sh\nexit 3\n")
        os.chmod(self.source, 0o750)
        os.utime(self.source, ns=(1_000_000_000, 2_000_000_000))
        del _opened_for_writing[:]

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_this_process_never_opens_a_copy_for_writing(self):
        into = os.path.join(self.folder, "into")
        os.mkdir(into)
        copies = [copy_program(self.source, os.path.join(self.folder, "copy")),
                  copy_program(self.source, into),
                  write_program(os.path.join(self.folder, "script"), "#!/bin/sh\nexit 3\n")]
        self.assertEqual([p for p in _opened_for_writing if p in map(os.fspath, copies)], [])
        for copy in copies:
            self.assertEqual(subprocess.run([copy]).returncode, 3, copy)

    def test_a_copy_keeps_mode_and_times_as_shutil_copy2(self):
        copy = copy_program(self.source, os.path.join(self.folder, "copy"))
        kept, got = os.stat(self.source), os.stat(copy)
        self.assertEqual(stat.S_IMODE(got.st_mode), 0o750)
        self.assertEqual(got.st_mtime_ns, kept.st_mtime_ns)
        self.assertEqual(stat.S_IMODE(os.stat(write_program(
            os.path.join(self.folder, "script"), b"#!/bin/sh\n", 0o700)).st_mode), 0o700)

    def test_copies_started_from_many_threads_at_once(self):
        # The way the fault scenarios and the patch runs use it.
        def one(i):
            folder = os.path.join(self.folder, str(i))
            os.mkdir(folder)
            try:
                return subprocess.run([copy_program(self.source, folder)]).returncode
            except OSError as error:
                return errno.errorcode.get(error.errno, error.errno)
        with ThreadPoolExecutor(max_workers=12) as pool:
            outcomes = list(pool.map(one, range(240)))
        self.assertEqual([o for o in outcomes if o != 3], [])


if __name__ == "__main__":
    unittest.main()
