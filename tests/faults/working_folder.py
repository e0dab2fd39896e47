"""A fresh working folder set up as a user's, a run of korvane in it (plain,
as an unprivileged user, or on a terminal), and the invariants every
scenario checks afterwards."""
import fcntl
import hashlib
import os
import re
import select
import shutil
import stat
import struct
import subprocess
import tempfile
import termios
import time
from pathlib import Path

from expected_run import BLOCK_NAMES, LEFTOVER_NAME, LOG_NAME, MODULE_NAME, RK_NAME
from program_copies import copy_program, write_program  # scenarios run side by side in threads
from search_path import environment_without

NOBODY = 65534
AS_ROOT = os.geteuid() == 0
WHOLE_CONTENT_UP_TO = 64 << 20  # larger files are compared by their metadata and first MiB
# How long a wait for something that must happen may take before the run
# is ended as a failure that says what never came: a net for a hung run,
# far beyond anything a loaded machine needs, never a verdict on speed.
NET_SECONDS = 60
# The only rk.com a run may find is the one its folder holds.
KORVANE_ENVIRONMENT = environment_without(RK_NAME)

# Lines of a stand-in rk.com (Folder.script) for meeting the test, through
# files in the folder's parent, which no run looks at:
# it holds the lock rk-running for as long as it, or anything it starts,
# runs (Folder.rk_has_ended waits for that; shared, so that stand-ins of
# two runs hold it at once); it tells the test a word (Folder.told); it
# waits for the test's go (Folder.let_go).
HOLDS_THE_LOCK = "exec 9>>../rk-running\nflock -s 9\n"
WAITS_FOR_GO = "read go < ../rk-go\n"


def tells(word):
    return f"echo {word} > ../rk-tells\n"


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
        # Both ends open here for reading and writing: a stand-in never
        # blocks opening them, and what one side writes waits for the other.
        self.fifos = {}
        for name in ("rk-tells", "rk-go"):
            os.mkfifo(self.parent / name)
            self.fifos[name] = os.open(self.parent / name, os.O_RDWR | os.O_NONBLOCK)
        self.heard = []      # the words told so far, not yet waited for
        self.partial = b""

    def told(self, word, process, seconds=NET_SECONDS):
        """Waits until the stand-in rk.com tells word (see tells()). False
        when korvane ended without that: nothing more will tell it then."""
        end = time.monotonic() + seconds
        while not self.has_told(word):
            if process.ended():
                # What it wrote before korvane's end is in the pipe by now.
                return self.has_told(word)
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{RK_NAME} did not tell {word!r} within {seconds} s")
            select.select([self.fifos["rk-tells"], process.exit_fd], [], [], left)
        return True

    def has_told(self, word):
        """Whether the stand-in has told word by now (taking it, and the
        words before it, as heard)."""
        try:
            self.partial += os.read(self.fifos["rk-tells"], 4096)
        except BlockingIOError:
            pass
        *lines, self.partial = self.partial.split(b"\n")
        self.heard += [line.decode() for line in lines]
        if word not in self.heard:
            return False
        del self.heard[:self.heard.index(word) + 1]
        return True

    def let_go(self):
        """The go a stand-in waits for (WAITS_FOR_GO); one line each."""
        os.write(self.fifos["rk-go"], b"go\n")

    def rk_has_ended(self, seconds=NET_SECONDS):
        """Waits until no stand-in that took the lock (HOLDS_THE_LOCK), nor
        anything it started, runs any more: then nothing changes the folder."""
        held = subprocess.run(["flock", "-w", str(seconds), str(self.parent / "rk-running"), "true"],
                              stdin=subprocess.DEVNULL)
        if held.returncode != 0:
            raise AssertionError(f"{RK_NAME} or what it started still ran after {seconds} s")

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
        for fd in self.fifos.values():
            os.close(fd)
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
            self.process = subprocess.Popen(command, cwd=cwd, env=KORVANE_ENVIRONMENT,
                                            stdin=slave, stdout=slave, stderr=slave)
            os.close(slave)
        else:
            self.process = subprocess.Popen(command, cwd=cwd, env=KORVANE_ENVIRONMENT,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        # Readable once the process has ended: a wait for "this, or the end".
        self.exit_fd = os.pidfd_open(self.process.pid)
        self.result = None

    def type(self, keys):
        os.write(self.master, keys)

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def signal(self, number):
        os.kill(self.process.pid, number)

    def _read(self, seconds):
        """Reads what the terminal has, waiting up to seconds for it (or
        for the end): "read", "nothing", or "closed" once every other end
        of the terminal is."""
        watched = [self.master] + ([self.exit_fd] if self.exit_fd is not None else [])
        ready, _, _ = select.select(watched, [], [], seconds)
        if self.master not in ready:
            return "nothing"
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return "closed"
        self.output += chunk
        return "read" if chunk else "closed"

    def shown(self, text, after=0, seconds=NET_SECONDS):
        """Reads the terminal until its text from offset after holds text
        (escapes and carriage returns left out); returns the offset reached,
        or None when korvane ended without showing it. Fails when it never
        comes."""
        end = time.monotonic() + seconds
        while text not in re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", self.output[after:]):
            if self.result is not None:
                return None
            if self._poll():
                # What it wrote before its end can still be read.
                while self._read(0) == "read":
                    pass
                continue
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"korvane did not show {text!r} within {seconds} s")
            self._read(left)
        return len(self.output)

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
        os.close(self.exit_fd)
        self.exit_fd = None
        return True

    def finish(self, timeout=NET_SECONDS):
        end = time.monotonic() + timeout
        while not self._poll():
            left = end - time.monotonic()
            if left <= 0:
                self.process.kill()
                self.process.wait()
                raise AssertionError(f"korvane still running after {timeout} s")
            if self.master is not None:
                self._read(left)
            else:
                select.select([self.exit_fd], [], [], left)
        if self.master is not None:
            # Everything korvane wrote, up to the terminal's close (a stand-in
            # it started may still hold the terminal: then for a while only).
            drain_end = time.monotonic() + 5
            while time.monotonic() < drain_end and self._read(drain_end - time.monotonic()) != "closed":
                pass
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
