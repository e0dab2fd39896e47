"""A fresh working folder set up as a user's, a run of korvane in it (plain,
as an unprivileged user, or on a terminal), and the invariants every
scenario checks afterwards."""
import fcntl
import hashlib
import os
import select
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import time
from pathlib import Path

from expected_run import BLOCK_NAMES, LEFTOVER_NAME, LOG_NAME, MODULE_NAME, RK_NAME
from program_copies import copy_program, write_program  # scenarios run side by side in threads

NOBODY = 65534
AS_ROOT = os.geteuid() == 0
WHOLE_CONTENT_UP_TO = 64 << 20  # larger files are compared by their metadata and first MiB


class Entry:
    """What is known of one name in the folder, enough to see any change."""

    def __init__(self, path):
        info = os.lstat(path)
        self.kind = stat.S_IFMT(info.st_mode)
        self.mode = stat.S_IMODE(info.st_mode)
        self.size = info.st_size
        self.content = None
        self.digest = None
        if stat.S_ISREG(info.st_mode):
            if info.st_size <= WHOLE_CONTENT_UP_TO:
                self.content = Path(path).read_bytes()
            else:
                with open(path, "rb") as f:
                    self.digest = (hashlib.sha256(f.read(1 << 20)).hexdigest(),
                                   info.st_mtime_ns, info.st_blocks)
        elif stat.S_ISDIR(info.st_mode):
            self.content = tuple(sorted(os.listdir(path)))

    def same(self, other):
        return (self.kind, self.mode, self.size, self.content, self.digest) == \
               (other.kind, other.mode, other.size, other.content, other.digest)


def snapshot(folder):
    entries = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = Path(root) / name
            entries[path.relative_to(folder).as_posix()] = Entry(path)
    return entries


class Outcome:
    def __init__(self, status, peak_rss_kib, console):
        self.status = status            # as os.waitstatus_to_exitcode: -N when killed by signal N
        self.peak_rss_kib = peak_rss_kib
        self.console = console


class Folder:
    """parent/work is the working folder; parent also holds a neighbour file
    that no run may touch, and whatever a stand-in wants to leave outside."""

    def __init__(self, bin_dir, rk=True, blocks=True, korvane=True, base=None):
        self.bin = Path(bin_dir)
        self.parent = Path(tempfile.mkdtemp(prefix="korvane-faults-", dir=base))
        os.chmod(self.parent, 0o755)
        self.path = self.parent / "work"
        self.path.mkdir()
        self.neighbour = os.urandom(4096)
        (self.parent / "neighbour.bin").write_bytes(self.neighbour)
        if korvane:
            copy_program(self.bin / "korvane", self.path / "korvane")
        if rk:
            copy_program(self.bin / RK_NAME, self.path / RK_NAME)
        if blocks:
            for name in BLOCK_NAMES:
                shutil.copy2(self.bin / name, self.path / name)
        self.helpers = []

    def blocks(self):
        """The block files as the program will find them: name -> bytes."""
        found = {}
        for name in BLOCK_NAMES:
            path = self.path / name
            if path.is_file() and not path.is_symlink():
                found[name] = path.read_bytes()
        return found

    def put(self, name, content, mode=None):
        path = self.path / name
        path.write_bytes(content)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def script(self, name, text):
        """A stand-in program: a shell script under the name given."""
        return write_program(self.path / name, "#!/bin/sh\n" + text)

    def extraction_that_keeps_the_module(self):
        """An rk.com that ends well and leaves original.tmp as it is."""
        return self.script("rk.com", "exit 0\n")

    def names_without_module(self):
        """The names the folder holds after a run that made no original.tmp."""
        return {p.name for p in self.path.iterdir() if p.name != "original.tmp"} | {"VRXLOG.TXT"}

    def sample(self):
        return (self.bin / "sample.bin").read_bytes()

    def hold_lock(self, name):
        """Another process opens name and holds an exclusive flock on it until cleanup."""
        holder = subprocess.Popen(
            ["python3", "-c",
             "import fcntl, sys\n"
             "f = open(sys.argv[1], 'rb')\n"
             "fcntl.flock(f, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "sys.stdin.read()\n", str(self.path / name)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert holder.stdout.readline() == b"held\n"
        self.helpers.append(holder)

    def give_to_nobody(self):
        """Everything in the folder, and the folder, belongs to the unprivileged user."""
        if not AS_ROOT:
            return  # already the user's own
        for root, dirs, files in os.walk(self.path):
            for name in dirs + files:
                os.lchown(Path(root) / name, NOBODY, NOBODY)
        os.chown(self.path, NOBODY, NOBODY)

    def start(self, args, unprivileged=False, terminal=False, pre_command=()):
        command = list(pre_command)
        if unprivileged and AS_ROOT:
            command += ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        command += ["./korvane"] + [a if isinstance(a, bytes) else a.encode() for a in args]
        return Process(command, self.path, terminal)

    def run(self, args, timeout=60, **options):
        process = self.start(args, **options)
        return process.finish(timeout)

    def cleanup(self):
        for holder in self.helpers:
            holder.stdin.close()
            holder.wait()
        for root, dirs, files in os.walk(self.parent):
            os.chmod(root, 0o755)
        shutil.rmtree(self.parent, ignore_errors=True)


class Process:
    """korvane running; on a terminal it is the session leader of a fresh pty."""

    def __init__(self, command, cwd, terminal):
        self.master = None
        self.output = b""
        out = subprocess.DEVNULL
        if terminal:
            self.master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            # setsid --ctty: a new session whose controlling terminal is the pty.
            command = ["setsid", "--ctty"] + command
            self.process = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave, stderr=slave)
            os.close(slave)
        else:
            self.process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=out)
        self.started = time.monotonic()
        self.result = None

    def type(self, keys):
        os.write(self.master, keys)

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def signal(self, number):
        os.kill(self.process.pid, number)

    def _read(self, seconds):
        if self.master is None:
            time.sleep(seconds)
            return
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                pass

    def until(self, seconds_after_start):
        """Waits (reading the terminal) until this long after the start."""
        while time.monotonic() < self.started + seconds_after_start and self.result is None:
            self._poll()
            self._read(0.02)

    def ended(self):
        return self._poll()

    def _poll(self):
        if self.result is not None:
            return True
        pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
        if pid == 0:
            return False
        self.process.returncode = os.waitstatus_to_exitcode(status)
        self.result = Outcome(self.process.returncode, usage.ru_maxrss, self.output)
        return True

    def finish(self, timeout=60):
        end = time.monotonic() + timeout
        while not self._poll():
            if time.monotonic() > end:
                self.process.kill()
                self.process.wait()
                raise AssertionError(f"korvane still running after {timeout} s")
            self._read(0.02)
        if self.master is not None:
            self._read(0.05)
            self.result.console = self.output
            os.close(self.master)
            self.master = None
        return self.result


def log_prefix_faults(log, full):
    """An interrupted run: the log is the full log cut after a whole line,
    or after a line's bytes and before its CR LF: a line goes out as two
    writes, and the process may end between them."""
    if log is None:
        return []
    if not full.startswith(log):
        return [f"{LOG_NAME} is not the start of the run's log"]
    if log and not log.endswith(b"\r\n") and not full[len(log):].startswith(b"\r\n"):
        return [f"{LOG_NAME} ends inside a line"]
    return []


def log_lines_faults(log, full):
    """A log some of whose writes failed (a full disk): whole lines of the
    full log, in order, with some left out."""
    if log is None:
        return [f"no {LOG_NAME}"]
    if log and not log.endswith(b"\r\n"):
        return [f"{LOG_NAME} ends inside a line"]
    wanted = iter(full.split(b"\r\n")[:-1])
    if all(any(line == w for w in wanted) for line in log.split(b"\r\n")[:-1]):
        return []
    return [f"{LOG_NAME} holds lines that are not the run's, or out of order"]


def check(folder, before, outcome, names=None, module=None, log=None, exit_status=0,
          log_prefix_of=None, log_lines_of=None, changeable=(), peak_rss_kib=None):
    """The invariants of every scenario, all at once; returns the faults found.
    names: the exact set of names the folder holds afterwards (default: those
    before, VRXLOG.TXT and original.tmp); module: the contents original.tmp may
    have (a list; None: no check, "unchanged": as before); log: the exact run
    log, or None for no VRXLOG.TXT file (the old entry, if any, unchanged);
    log_prefix_of: the full log of which an interrupted run leaves a start;
    log_lines_of: the full log of which a run on a full disk leaves some lines;
    changeable: further names whose content may change."""
    faults = []
    if outcome.status != exit_status:
        faults.append(f"exit status {outcome.status}, expected {exit_status}")
    after = snapshot(folder.path)
    top = lambda entries: {n for n in entries if "/" not in n}
    want_names = names if names is not None else top(before) | {LOG_NAME, MODULE_NAME}
    if top(after) != set(want_names):
        faults.append(f"folder holds {sorted(top(after))}, expected {sorted(want_names)}")
    log_path = folder.path / LOG_NAME
    got_log = log_path.read_bytes() if log_path.is_file() else None
    if log_prefix_of is not None:
        faults += log_prefix_faults(got_log, log_prefix_of)
    elif log_lines_of is not None:
        faults += log_lines_faults(got_log, log_lines_of)
    elif log is None:
        if LOG_NAME in before and LOG_NAME in after and not before[LOG_NAME].same(after[LOG_NAME]):
            faults.append(f"{LOG_NAME} that could not be the run log was changed")
        elif LOG_NAME not in before and got_log is not None:
            faults.append("a run log was written where none could be")
    elif got_log != log:
        faults.append(f"{LOG_NAME} differs from the expected log" +
                      ("" if got_log is None else first_difference(got_log, log)))
    module_path = folder.path / MODULE_NAME
    if module == "unchanged":
        if (MODULE_NAME in before) != (MODULE_NAME in after) or \
                (MODULE_NAME in before and not before[MODULE_NAME].same(after[MODULE_NAME])):
            faults.append(f"{MODULE_NAME} was changed")
    elif module is not None:
        got = module_path.read_bytes() if module_path.is_file() else None
        if got not in module:
            faults.append(f"{MODULE_NAME} is neither untouched nor the expected patch" +
                          (" (missing)" if got is None else f" ({len(got)} bytes)"))
    skip = {MODULE_NAME, LOG_NAME, LEFTOVER_NAME, *changeable}
    for name, entry in before.items():
        if name in skip or name not in after:
            continue
        if not entry.same(after[name]):
            faults.append(f"{name} was changed")
    for name in before:
        if name not in after and name not in skip:
            faults.append(f"{name} was removed")
    neighbour = folder.parent / "neighbour.bin"
    if not neighbour.is_file() or neighbour.read_bytes() != folder.neighbour:
        faults.append("a file outside the working folder was changed")
    if peak_rss_kib is not None and outcome.peak_rss_kib > peak_rss_kib:
        faults.append(f"peak RSS {outcome.peak_rss_kib} KiB, over {peak_rss_kib} KiB")
    return faults


def first_difference(got, want):
    got_lines, want_lines = got.split(b"\r\n"), want.split(b"\r\n")
    for i, (g, w) in enumerate(zip(got_lines, want_lines)):
        if g != w:
            return f": line {i + 1} is {g!r}, expected {w!r}"
    return f": {len(got_lines)} lines, expected {len(want_lines)}"
