#!/usr/bin/env python3
"""The Windows build under Wine: console, keys, command tails, files, and the
working-folder runs compared with the Linux build.

  wine_suite.py --state DIR setup | teardown
  wine_suite.py --state DIR --build CROSS_BUILD --bits 32|64 [--native BUILD]
                [--e2e E2E_FOLDER] [--roms ROMS_FOLDER] GROUP

setup makes a private Wine prefix under DIR (and, as root, one for an
unprivileged user), keeps its wineserver alive and warms both loaders up;
teardown stops the servers. A group exits 0 when every case passed, 1 when
one failed, 77 when it cannot run here (a skip).

Console cases run the probe (programs/console_probe.cpp) on a pty of 80x25:
it fills the screen, starts korvane.exe on the same console with an exact
command line, injects keys and reads every cell back.
"""
import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import screen_model  # noqa: E402
from facts import extraction_command, korvane_facts, text  # noqa: E402
from program_copies import copy_program, write_program  # noqa: E402  cases run in threads
from real_images import real_images  # noqa: E402
from search_path import environment_without  # noqa: E402
from wine_start import LOADERS, WINESERVER, first_found, fixed_address_space  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 80, 25
UNPRIVILEGED = 65534  # nobody: exists everywhere, owns nothing of ours
FIELD_LINE = b"Performing checks and fixes for "
# The probe's net for something that must happen (a program's end, a line on
# the screen): far beyond what a loaded machine needs, never a verdict on speed.
NET_MS = 20000
PROBE_NET_S = 60  # the same kind of net for the probe's own end
TIMED_OUT = 124  # timeout(1)'s exit code when it ended the program
# The code's facts, as the native build's korvane_facts prints them (use_facts).
FACTS = BLOCKS = MODULE = LOG = LEFTOVER = RK = None


def use_facts(native):
    global FACTS, BLOCKS, MODULE, LOG, LEFTOVER, RK
    if native is None or not (native / "korvane_facts").exists():
        raise Skip("needs --native: a Linux build with korvane_facts, for the code's facts")
    FACTS = korvane_facts(native)
    BLOCKS = [text(name) for name in FACTS.block_names]
    MODULE, LOG = text(FACTS.file_names.module), text(FACTS.file_names.run_log)
    LEFTOVER, RK = text(FACTS.file_names.leftover), text(FACTS.extraction.program)


class Skip(Exception):
    pass


# ---------------------------------------------------------------- Wine itself

def found(names):
    path = first_found(names)
    if not path:
        raise Skip(f"none of {names} found")
    return path


def loader(bits):
    return found(LOADERS[bits])


def wineserver():
    return found(WINESERVER)


def wine_env(prefix, home=None):
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    if home:
        env["HOME"] = str(home)
    return env


def as_user(command, user_root):
    """The command as the unprivileged user, with that user's own prefix."""
    return ["setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}", "--clear-groups",
            "env", f"HOME={user_root}",
            f"WINEPREFIX={user_root}/prefix", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="
            ] + command


def make_unprivileged_user():
    """Root ignores read-only files; the read-only cases need someone else."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    # Wine wants a prefix its user owns: one under /tmp, which nobody can reach.
    root = Path(tempfile.mkdtemp(prefix="korvane-wine-nobody-"))
    root.chmod(0o755)
    os.chown(root, UNPRIVILEGED, UNPRIVILEGED)
    return root


def setup(state):
    teardown(state)
    shutil.rmtree(state, ignore_errors=True)
    (state / "work").mkdir(parents=True)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # One server per prefix for the whole suite, started before anything runs
    # in it, with no output of ours: one that wineboot started could end in
    # the moment before -p120 reached it, and the server -p120 then started
    # held the test's output open (ctest waited for it until its timeout),
    # with the first server's system processes left behind. The servers stay
    # up between the tests; they end by themselves when idle.
    (state / "prefix").mkdir()
    subprocess.run([wineserver(), "-p120"], env=wine_env(state / "prefix"), **quiet)
    user_root = make_unprivileged_user()
    if user_root:
        (state / "user-root").write_text(str(user_root))
        (user_root / "prefix").mkdir()
        os.chown(user_root / "prefix", UNPRIVILEGED, UNPRIVILEGED)
        subprocess.run(as_user([wineserver(), "-p120"], user_root), **quiet)
    boots = [subprocess.Popen([loader("64"), "wineboot", "-i"], env=wine_env(state / "prefix"),
                              **quiet)]
    if user_root:
        boots.append(subprocess.Popen(as_user([loader("64"), "wineboot", "-i"], user_root),
                                      **quiet))
    if any(boot.wait() != 0 for boot in boots):
        print("wineboot failed")
        return 1
    for bits in LOADERS:
        subprocess.run([loader(bits), "cmd", "/c", "exit"], env=wine_env(state / "prefix"), **quiet)
        if user_root:
            subprocess.run(as_user([loader(bits), "cmd", "/c", "exit"], user_root), **quiet)
    print("prefix ready" + (", unprivileged user ready" if user_root else ""))
    return 0


def remove_server_folder(prefix):
    """Wine leaves /tmp/wine-*/server-DEV-INODE of a prefix behind."""
    status = prefix.stat()
    for folder in Path(tempfile.gettempdir()).glob(f"wine-*/server-{status.st_dev:x}-{status.st_ino:x}"):
        shutil.rmtree(folder, ignore_errors=True)
        try:
            folder.parent.rmdir()
        except OSError:
            pass


def teardown(state):
    prefix = state / "prefix"
    if prefix.is_dir():
        subprocess.run([wineserver(), "-k"], env=wine_env(prefix))
        remove_server_folder(prefix)
    user_file = state / "user-root"
    if user_file.exists():
        user_root = Path(user_file.read_text())
        if (user_root / "prefix").is_dir():
            subprocess.run(as_user([wineserver(), "-k"], user_root))
            remove_server_folder(user_root / "prefix")
        shutil.rmtree(user_root, ignore_errors=True)
        user_file.unlink()
    shutil.rmtree(prefix, ignore_errors=True)
    return 0


# ------------------------------------------------------------ test machinery

class Suite:
    def __init__(self, options):
        self.options = options
        self.bits = options.bits
        self.build = options.build
        self.state = options.state
        self.loader = loader(options.bits)
        if not (self.state / "prefix").is_dir():
            raise Skip("no Wine prefix: the setup test has not run")
        self.probe = self.build / "tests/win32/programs/console_probe.exe"
        user_file = self.state / "user-root"
        self.user_root = Path(user_file.read_text()) if user_file.exists() else None

    def folder(self, group, name, unprivileged=False):
        base = self.user_root / "work" if unprivileged else self.state / "work"
        folder = base / f"win{self.bits}-{group}" / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        return folder

    def put(self, folder, *names, rk="probe", blocks=True):
        """Copies programs of the cross build in; rk.com is the recording
        probe (which ends with 0 and leaves a small original.tmp where there
        is none, as a working extraction does), "real" our rk.com, None none
        at all; and the shipped block files, unless blocks is false."""
        for name in names:
            shutil.copy2(self.build / name, folder / name)
        if blocks:
            for name in BLOCKS:
                if not (folder / name).exists():
                    shutil.copy2(self.build / name, folder / name)
        if rk == "real":
            shutil.copy2(self.build / RK, folder / RK)
        elif rk == "probe":
            shutil.copy2(self.probe, folder / RK)

    def probe_command(self, ops):
        return [self.loader, "console_probe.exe", "out", "probe-report.txt"] + [str(op) for op in ops]

    def run_probe(self, folder, ops, console=False, unprivileged=False):
        shutil.copy2(self.probe, folder / "console_probe.exe")
        command = self.probe_command(ops)
        env = wine_env(self.state / "prefix")
        if unprivileged:
            for item in [folder, *folder.rglob("*")]:
                os.chown(item, UNPRIVILEGED, UNPRIVILEGED)
            command = as_user(command, self.user_root)
        if console:
            # A console exists only on a terminal; stdin is a FIFO that never
            # delivers a byte (/dev/null would inject a stray key).
            fifo = folder / "probe-stdin"
            os.mkfifo(fifo)
            fd = os.open(fifo, os.O_RDWR)
            # timeout ends the probe alone (--foreground), so what it started
            # is still there to be listed.
            inner = (f"stty rows {HEIGHT} cols {WIDTH}; exec timeout --foreground {PROBE_NET_S} "
                     + shlex.join(command))
            try:
                ended = subprocess.run(["script", "-qec", inner, "/dev/null"], stdin=fd, cwd=folder,
                                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       timeout=2 * PROBE_NET_S)
            finally:
                os.close(fd)
                fifo.unlink()
            if ended.returncode == TIMED_OUT:
                raise probe_overran(processes_in(folder))
        else:
            # What Wine itself says (its loader warns even under WINEDEBUG=-all)
            # is kept beside the case's folder, for a case that fails.
            said = self.state / "wine-said" / f"{folder.parent.name}-{folder.name}.txt"
            said.parent.mkdir(exist_ok=True)
            with open(said, "wb") as stderr:
                probe = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=stderr)
                try:
                    probe.wait(timeout=PROBE_NET_S)
                except subprocess.TimeoutExpired:
                    # Where each program of the case stood, for a case that hung.
                    stuck = processes_in(folder)
                    probe.kill()
                    probe.wait()
                    raise probe_overran(stuck)
        report = Report(folder / "probe-report.txt")
        if not console:
            report.wine_said = said.read_bytes().decode("utf-8", "replace").strip()
        return report

    def banner(self):
        return FACTS.run_texts.banner

    def in_key_wait(self):
        """Probe ops that wait until the usage screen shows its last line,
        which korvane draws just before it waits for a key."""
        last = next(line for line in reversed(self.usage_lines()) if line)
        return ["shown", last.hex(), NET_MS]

    def before_the_pause(self):
        """Probe ops that wait until the line korvane shows just before its pause shows."""
        return ["shown", FACTS.run_texts.extraction_notice.hex(), NET_MS]

    def usage_lines(self):
        return [self.banner(), b"", b"usage: korvane.exe <file>", b"",
                b"File must be the extracted Main BIOS!",
                b"You can use AWDBEDIT to extract something",
                b"that it calls 'System BIOS'. Run this patcher",
                b"on it, replace the system bios with the file",
                b"and the 32GB bug should be fixed. Have fun!", b""]


class Report:
    def __init__(self, path):
        self.wine_said = ""
        self.lines = path.read_bytes().decode("latin-1").splitlines() if path.exists() else []
        self.cells = []
        self.cursor = None
        self.size = None
        for line in self.lines:
            word, _, rest = line.partition(" ")
            if word == "row":
                cells = bytes.fromhex(rest.split(" ", 1)[1])
                self.cells.append([(cells[i], cells[i + 1]) for i in range(0, len(cells), 2)])
            elif word == "cursor":
                self.cursor = tuple(int(v) for v in rest.split())
            elif word == "size":
                self.size = tuple(int(v) for v in rest.split())

    def values(self, word):
        return [line.split(" ", 1)[1] for line in self.lines if line.startswith(word + " ")]

    def problems(self):
        """Lines in which the probe itself reports trouble."""
        bad = [line for line in self.lines if "failed" in line or line.startswith("unknown")]
        if "done" not in self.lines:
            bad.append("the probe did not finish")
        return bad


def shown_faults(report):
    if "0" in report.values("shown"):
        return ["the line korvane was waited for never showed"]
    return []


def run_cases(cases, check):
    """Runs the cases side by side; prints one line per case."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda case: (case, guarded(check, case)), cases))
    failed = 0
    for case, faults in results:
        name = case[0]
        if faults:
            failed += 1
            for fault in faults:
                print(f"FAIL {name}: {fault}")
        else:
            print(f"ok   {name}")
    return 1 if failed else 0


class Failed(Exception):
    pass


def probe_overran(programs):
    """The failure of a probe that did not end within its net, with where
    the programs of its case stood."""
    return Failed(f"the probe did not end in {PROBE_NET_S} s; its programs: "
                  + ("; ".join(programs) or "none left"))


def processes_in(folder):
    """Each process working in folder: its command line, state, kernel wait
    and system call, as /proc shows them."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if not entry.name.isdigit() or Path(os.readlink(entry / "cwd")) != folder:
                continue
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("latin-1").strip()
            state = (entry / "stat").read_text().rpartition(")")[2].split()[0]
            wchan = (entry / "wchan").read_text()
            call = (entry / "syscall").read_text().split(" ")[0]
            found.append(f"{entry.name} {command!r} state {state} wchan {wchan or '-'} syscall {call.strip()}")
        except OSError:
            continue
    return found


def guarded(check, case):
    try:
        return check(case)
    except Exception as error:  # a broken case is a failed case, not a crashed suite
        return [f"{type(error).__name__}: {error}"]


def log_lines(folder):
    log = folder / LOG
    if not log.exists():
        return None
    content = log.read_bytes()
    assert content.endswith(b"\r\n") or not content, "the run log does not end with CR LF"
    return content.split(b"\r\n")[:-1]


# Key records for the probe: virtual key, scan code, character, down.
def key(vk, scan, char=0, down=True):
    return f"{vk:x}:{scan:x}:{char:x}:{int(down)}"


def press(vk, scan, char=0):
    return key(vk, scan, char, True) + "/" + key(vk, scan, char, False)


LETTER_A = press(0x41, 0x1E, 0x61)
MODIFIERS = [(0x11, 0x1D), (0x10, 0x2A), (0x10, 0x36), (0x12, 0x38), (0x14, 0x3A), (0x90, 0x45),
             (0x91, 0x46)]


# ------------------------------------------------------------------- groups

def group_imports(suite):
    objdump = next((tool for tool in ("x86_64-w64-mingw32-objdump", "i686-w64-mingw32-objdump",
                                      "objdump") if shutil.which(tool)), None)
    if not objdump:
        raise Skip("no objdump")
    want_format = "pei-i386" if suite.bits == "32" else "pei-x86-64"
    cases = [(name,) for name in ("korvane.exe", RK)]

    def check(case):
        dump = subprocess.run([objdump, "-p", str(suite.build / case[0])], capture_output=True,
                              text=True, check=True).stdout
        faults = []
        dlls = sorted(set(re.findall(r"DLL Name: (\S+)", dump)), key=str.lower)
        if [dll.lower() for dll in dlls] != ["kernel32.dll", "msvcrt.dll"]:
            faults.append(f"imports {dlls}, expected only KERNEL32.dll and msvcrt.dll")
        if f"file format {want_format}" not in dump:
            faults.append(f"not {want_format}")
        return faults

    return run_cases(cases, check)


def group_screen(suite):
    """Lines as cells: wrap, pending scroll at the last cell, scroll at the
    bottom with a blank grey row, every byte one cell, attribute 0x07."""
    banner = suite.banner()
    # Every byte value from 00 on: control bytes in the string, high ones at the end.
    fields = bytearray(max(f.position - 1 + f.length for f in FACTS.identification_fields))
    values = iter([*range(0x00, 0x1C), *range(0x7C, 0x84), *range(0xD8, 0x100)])
    for field in FACTS.identification_fields:
        at = field.position - 1
        fields[at:at + field.length] = bytes(next(values) for _ in range(field.length))
    cases = [
        # name, cursor, argument tail (None: usage), original.tmp
        ("usage_at_top", (0, 0), None, None),
        ("usage_at_bottom_scrolls", (0, HEIGHT - 1), None, None),
        ("usage_from_mid_row_wraps", (30, 5), None, None),
        ("usage_banner_fills_last_cell", (WIDTH - len(banner), HEIGHT - 1), None, None),
        ("line_wider_than_screen", (0, 0), b"w" * 70 + b".bin", None),
        ("line_exactly_screen_wide", (0, 0), b"e" * (WIDTH - len(FIELD_LINE)), None),
        ("control_and_high_bytes", (0, 3), b"fields.bin", bytes(fields)),
    ]

    def check(case):
        name, cursor, tail, module = case
        folder = suite.folder("screen", name)
        suite.put(folder, "korvane.exe")  # no rk.com: nothing else writes to the console
        if module is not None:
            (folder / MODULE).write_bytes(module)
        command = b"korvane.exe" + (b" " + tail if tail else b"")
        ops = ["fill", "cursor", cursor[0], cursor[1], "run", command.hex()]
        ops += suite.in_key_wait() + ["keys", LETTER_A] if tail is None else []
        report = suite.run_probe(folder, ops + ["wait", NET_MS, "screen"], console=True)
        faults = report.problems() + shown_faults(report)
        if report.values("exit") != ["0"]:
            return faults + [f"exit {report.values('exit')}"]
        lines = suite.usage_lines() if tail is None else log_lines(folder)
        if lines is None:
            return faults + ["no run log"]
        want = screen_model.Screen(screen_model.filled(WIDTH, HEIGHT), cursor)
        for line in lines:
            want.line(line)
        if report.size != (WIDTH, HEIGHT):
            return faults + [f"screen {report.size}"]
        return faults + screen_model.differences(report.cells, report.cursor, want)

    return run_cases(cases, check)


def group_key_wait(suite):
    """The usage screen's key wait: modifiers, key releases and the mouse
    do not end it; a character, Esc, F1, an arrow or Ctrl+C does, type-ahead
    included; the release of the ending key stays in the input."""
    not_ending = "/".join([press(vk, scan) for vk, scan in MODIFIERS]
                          + ["mouse", key(0x41, 0x1E, 0x61, down=False)])
    cases = [
        # name, keys before the start, keys while it waits (must not end it), ending keys
        ("modifiers_release_mouse_do_not_end", None, not_ending, LETTER_A),
        ("letter", None, None, LETTER_A),
        ("escape_as_windows_sends_it", None, None, press(0x1B, 0x01, 0x1B)),
        ("escape_without_character", None, None, press(0x1B, 0x01, 0)),
        ("f1", None, None, press(0x70, 0x3B)),
        ("arrow_up", None, None, press(0x26, 0x48)),
        ("ctrl_c_as_character_3", None, None,
         key(0x11, 0x1D) + "/" + press(0x43, 0x2E, 0x03) + "/" + key(0x11, 0x1D, down=False)),
        ("type_ahead", LETTER_A, None, None),
    ]

    def check(case):
        name, before, waiting, ending = case
        folder = suite.folder("key_wait", name)
        suite.put(folder, "korvane.exe")
        ops = ["keys", before] if before else []
        ops += ["run", b"korvane.exe".hex()]
        if before is None:
            # In the wait: it does not end by itself.
            ops += ["ready", NET_MS] + suite.in_key_wait() + ["alive", 400]
        if waiting:
            # Read, every one of them, and still waiting; should one have
            # ended the wait, the events after it are left (drained 0), or
            # the ending key's too (pending).
            ops += ["keys", waiting, "drained", NET_MS, "alive", 300]
        if ending:
            ops += ["keys", ending]
        report = suite.run_probe(folder, ops + ["wait", NET_MS, "pending"], console=True)
        faults = report.problems() + shown_faults(report)
        if "0" in report.values("drained"):
            faults.append("keys that must not end the wait were left unread: it ended on one")
        if before is None and report.values("alive") != ["1"] * len(report.values("alive")):
            faults.append(f"the wait ended early: alive {report.values('alive')}")
        if "0" in report.values("ready"):
            faults.append("korvane never set its console input mode to 0")
        if report.values("exit") != ["0"]:
            faults.append(f"exit {report.values('exit')} after the key")
        # The key-up of the ending key (and of Ctrl after Ctrl+C) is left behind.
        left = {"ctrl_c_as_character_3": "2"}.get(name, "1")
        if report.values("pending") != [left]:
            faults.append(f"pending events {report.values('pending')}, expected {left}")
        return faults

    return run_cases(cases, check)


def group_redirect(suite):
    """Standard output redirected to a file: the file stays empty and the
    lines reach the console through standard error."""
    cases = [("usage", None), ("working_path", b"img.bin")]

    def check(case):
        name, tail = case
        folder = suite.folder("redirect", name)
        suite.put(folder, "korvane.exe")
        command = b"korvane.exe" + (b" " + tail if tail else b"")
        ops = ["fill", "stdout", "redirected.txt", "run", command.hex()]
        ops += suite.in_key_wait() + ["keys", LETTER_A] if tail is None else []
        report = suite.run_probe(folder, ops + ["wait", NET_MS, "screen"], console=True)
        faults = report.problems() + shown_faults(report)
        if report.values("exit") != ["0"]:
            faults.append(f"exit {report.values('exit')}")
        redirected = folder / "redirected.txt"
        if not redirected.exists():
            faults.append("the redirection target was not made")
        elif redirected.stat().st_size:
            faults.append(f"{redirected.stat().st_size} bytes went to the redirected stdout")
        lines = suite.usage_lines() if tail is None else log_lines(folder)
        want = screen_model.Screen(screen_model.filled(WIDTH, HEIGHT), (0, 0))
        for line in lines or []:
            want.line(line)
        return faults + screen_model.differences(report.cells, report.cursor, want)

    return run_cases(cases, check)


def group_control_events(suite):
    """Ctrl+C from the console (a control event, as typed on a terminal)
    stops neither the working path, here in the pause before the extraction,
    nor the key wait. Wine 8 cannot generate Ctrl+Break (error 6)."""
    cases = [("ctrl_c_working", [0], True), ("ctrl_c_during_key_wait", [0, 0], False)]

    def check(case):
        name, events, working = case
        folder = suite.folder("control_events", name)
        suite.put(folder, "korvane.exe")
        # Ready: the input mode reads 0, set after the handler; an event sent
        # before that would test Wine's default handler, not korvane.
        # Then the events go out in the pause (once the line before it
        # shows), or in the key wait (once the usage screen is drawn).
        ops = ["run", (b"korvane.exe img.bin" if working else b"korvane.exe").hex(), "ready", NET_MS]
        ops += suite.before_the_pause() if working else suite.in_key_wait()
        for event in events:
            ops += ["control", event]
        if not working:
            ops += ["alive", 300, "keys", LETTER_A]
        report = suite.run_probe(folder, ops + ["wait", NET_MS], console=True)
        faults = report.problems() + shown_faults(report)
        if report.values("ready") != ["1"]:
            faults.append("korvane never set its console input mode to 0")
        if not working and report.values("alive") != ["1"]:
            faults.append("the key wait ended on a control event")
        if report.values("exit") != ["0"]:
            faults.append(f"exit {report.values('exit')}")
        lines = log_lines(folder)
        if working and (not lines or lines[-1] != FACTS.run_texts.done_notice):
            faults.append(f"the run did not reach its end: {lines[-1:] if lines else lines}")
        return faults

    return run_cases(cases, check)


def extraction_line(argument):
    return extraction_command(FACTS, argument)


def group_command_tail(suite):
    """Exact command lines through CreateProcessA; rk.com is the probe,
    which records the extraction command line it gets. No console here, so
    the usage path ends at once."""
    long_235 = b"L" * 235
    cases = [
        # name, command line, first argument (None: usage path), name in the log
        ("bare_name", b"korvane.exe", None, None),
        ("only_spaces", b"korvane.exe    ", None, None),
        ("one_word", b"korvane.exe img.bin", b"img.bin", b"img.bin"),
        ("trailing_spaces", b"korvane.exe img.bin   ", b"img.bin", b"img.bin"),
        ("quoted_name_glued_to_argument", b'"korvane.exe"img.bin', b"img.bin", b"img.bin"),
        ("quoted_full_path_glued", b'"{folder}\\korvane.exe"img.bin', b"img.bin", b"img.bin"),
        ("quoted_full_path_spaced", b'"{folder}\\korvane.exe"   img.bin', b"img.bin", b"img.bin"),
        ("tab_after_name", b"korvane.exe\timg.bin", b"\timg.bin", b"\timg.bin"),
        ("empty_pair", b'korvane.exe ""', b"", b""),
        ("single_quotation_mark", b'korvane.exe "', b"", b""),
        ("quoted_with_spaces", b'korvane.exe "my bios.rom" second', b"my bios.rom", b"my bios.rom"),
        ("pair_glued_to_word", b'korvane.exe ""img.bin', b"img.bin", b"img.bin"),
        ("pair_space_word", b'korvane.exe "" img.bin', b"img.bin", b"img.bin"),
        ("quoted_then_text", b'korvane.exe "abc"def', b"abc", b"abc"),
        ("quote_inside_word", b'korvane.exe ab"c d"', b'ab"c', b'ab"c'),
        ("unclosed_quote", b'korvane.exe "abc def ', b"abc def ", b"abc def "),
        ("comma_joins", b"korvane.exe a,b c", b"a,b", b"a,b"),
        ("drive_and_folders", b"korvane.exe C:\\roms\\x.bin", b"C:\\roms\\x.bin", b"x.bin"),
        ("slashes_only", b"korvane.exe roms/x.bin", b"roms/x.bin", b"roms/x.bin"),
        ("drive_colon_name", b"korvane.exe C:x.bin", b"C:x.bin", b"C:x.bin"),
        ("ends_with_backslash", b"korvane.exe roms\\", b"roms\\", b""),
        ("high_bytes", b"korvane.exe \xe9t\xe9.bin", b"\xe9t\xe9.bin", b"\xe9t\xe9.bin"),
        ("argument_of_235_bytes", b"korvane.exe " + long_235, long_235, long_235),
        ("argument_of_300_bytes", b"korvane.exe " + b"M" * 300, b"M" * 300, b""),
    ]

    def check(case):
        name, command, argument, shown = case
        folder = suite.folder("command_tail", name.replace("_", " ", 1))  # a space in the path
        suite.put(folder, "korvane.exe", rk="probe")
        command = command.replace(b"{folder}", dos_path(folder))
        report = suite.run_probe(folder, ["run", command.hex(), "wait", NET_MS])
        faults = report.problems()
        if report.values("exit") != ["0"]:
            faults.append(f"exit {report.values('exit')}")
        recorded = folder / "rk-command-line.txt"
        lines = log_lines(folder)
        if argument is None:
            if lines is not None or recorded.exists():
                faults.append("the usage path made a run log or started rk.com")
            return faults
        if not recorded.exists():
            # Wine's loader may say why a start failed (its own lines, under any WINEDEBUG).
            said = f"; Wine said: {report.wine_said}" if report.wine_said else ""
            return faults + ["rk.com was not started" + said]
        if recorded.read_bytes() != extraction_line(argument):
            faults.append(f"rk.com got {recorded.read_bytes()!r}, "
                          f"expected {extraction_line(argument)!r}")
        if (folder / "rk-log-open.txt").read_text() != "32":
            faults.append("the run log could be opened while korvane held it: error "
                          + (folder / "rk-log-open.txt").read_text())
        if not lines or len(lines) < 5 or lines[4] != FIELD_LINE + shown:
            faults.append(f"log line 5 is {lines[4] if lines and len(lines) > 4 else None!r}")
        return faults

    return run_cases(cases, check)


def dos_path(path):
    return ("Z:" + str(path).replace("/", "\\")).encode()


def group_files(suite):
    """BIOS.ROM at the end of a run, and files another process holds."""
    rom = LEFTOVER
    cases = [
        # name, files to make, attributes to set, argument, names that must remain;
        # "rk-leaves-bios-rom.txt" has the extraction leave a BIOS.ROM
        ("bios_rom_left_by_the_extraction_deleted", ["rk-leaves-bios-rom.txt"], {}, b"img.bin", []),
        ("bios_rom_there_before_kept", [rom], {}, b"img.bin", [rom]),
        ("lower_case_bios_rom_there_before_kept", [rom.lower()], {}, b"img.bin", [rom.lower()]),
        ("hidden_bios_rom_kept", [rom], {rom: 0x02}, b"img.bin", [rom]),
        ("system_bios_rom_kept", [rom], {rom: 0x04}, b"img.bin", [rom]),
        ("read_only_bios_rom_kept", [rom], {rom: 0x01}, b"img.bin", [rom]),
        ("bios_rom_folder_kept", [rom + "/"], {}, b"img.bin", [rom]),
        ("argument_names_it", [rom], {}, rom.encode(), [rom]),
        ("argument_names_it_in_lower_case", [rom], {}, rom.lower().encode(), [rom]),
        ("argument_names_it_by_full_path", [rom], {}, b"{folder}\\" + rom.encode(), [rom]),
        ("argument_names_it_from_here", [rom], {}, b".\\" + rom.encode(), [rom]),
        ("argument_names_other_file", [rom, "other.rom"], {}, b"other.rom", [rom, "other.rom"]),
        ("no_bios_rom", [], {}, b"img.bin", []),
    ]
    # What the run and the probe standing in for rk.com make themselves.
    made = {"korvane.exe", "console_probe.exe", "probe-report.txt", LOG, MODULE,
            "rk.com", "rk-command-line.txt", "rk-log-open.txt", "rk-leaves-bios-rom.txt"} | set(BLOCKS)

    def check(case):
        name, files, attributes, argument, remain = case
        folder = suite.folder("files", name)
        suite.put(folder, "korvane.exe")
        for file in files:
            if file.endswith("/"):
                (folder / file).mkdir()
            else:
                (folder / file).write_bytes(b"image " + file.encode())
        ops = []
        for file, value in attributes.items():
            ops += ["attrib", file, f"{value:x}"]
        argument = argument.replace(b"{folder}", dos_path(folder))
        report = suite.run_probe(folder, ops + ["run", (b"korvane.exe " + argument).hex(),
                                                "wait", NET_MS])
        faults = report.problems()
        if report.values("exit") != ["0"]:
            faults.append(f"exit {report.values('exit')}")
        left = sorted(p.name for p in folder.iterdir() if p.name not in made)
        if left != sorted(remain):
            faults.append(f"left {left}, expected {sorted(remain)}")
        return faults

    def check_held(case):
        name, held = case
        folder = suite.folder("files", name)
        suite.put(folder, "korvane.exe", *BLOCKS)
        module = (suite.options.native / "sample.bin").read_bytes()
        (folder / MODULE).write_bytes(module)
        (folder / LOG).write_bytes(b"an old log\r\n")
        (folder / "rk-leaves-bios-rom.txt").write_bytes(b"")
        report = suite.run_probe(folder, ["hold", held, "run", b"korvane.exe img.bin".hex(),
                                          "wait", NET_MS])
        faults = report.problems()
        # A held module cannot be read: nothing is checked, and the exit code says so.
        want_exit = "0" if held == LOG else "1"
        if report.values("exit") != [want_exit]:
            faults.append(f"exit {report.values('exit')}, expected {want_exit}")
        if (folder / LEFTOVER).exists():
            faults.append("the run did not reach its end: the extraction's BIOS.ROM is still there")
        lines = log_lines(folder)
        if held == LOG:
            if lines != [b"an old log"]:
                faults.append(f"the held run log became {lines!r}")
            if (folder / MODULE).read_bytes() == module:
                faults.append("without its log the run must still patch the module")
        else:
            if (folder / MODULE).read_bytes() != module:
                faults.append(f"{MODULE} was changed although another process held it")
            if not lines or lines[-1] != MODULE.encode() + b" cannot be read. Nothing was checked or fixed.":
                faults.append(f"a held module must be named as unreadable, and nothing checked: {lines!r}")
        return faults

    status = run_cases(cases, check)
    if not (suite.options.native / "sample.bin").exists():
        print("skip held files: no sample.bin in the native build")
        return status
    return max(status, run_cases([("module_held_by_another_process", MODULE),
                                  ("log_held_by_another_process", LOG)], check_held))


def group_read_only(suite):
    """As an unprivileged user (root ignores read-only files): a read-only
    module opens for reading and is never written; a read-only run log stays."""
    if not suite.user_root:
        raise Skip("needs root to run as an unprivileged user")
    sample = suite.options.native / "sample.bin"
    if not sample.exists():
        raise Skip("no sample.bin in the native build")
    module = sample.read_bytes()
    cases = [("writable_module", False, False), ("read_only_module", True, False),
             ("read_only_log", False, True)]

    def run(case):
        name, module_read_only, log_read_only = case
        folder = suite.folder("read_only", name, unprivileged=True)
        suite.put(folder, "korvane.exe", *BLOCKS)
        (folder / MODULE).write_bytes(module)
        if log_read_only:
            (folder / LOG).write_bytes(b"an old log\r\n")
        ops = []
        if module_read_only:
            ops += ["attrib", MODULE, "1"]
        if log_read_only:
            ops += ["attrib", LOG, "1"]
        report = suite.run_probe(folder, ops + ["run", b"korvane.exe img.bin".hex(), "wait", NET_MS],
                                 unprivileged=True)
        return folder, report

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        runs = dict(zip((case[0] for case in cases), pool.map(run, cases)))

    def check(case):
        name = case[0]
        folder, report = runs[name]
        faults = report.problems()
        # A module that cannot be written is not fixed, and the exit code says so.
        want_exit = "1" if name == "read_only_module" else "0"
        if report.values("exit") != [want_exit]:
            faults.append(f"exit {report.values('exit')}, expected {want_exit}")
        patched = (runs["writable_module"][0] / MODULE).read_bytes()
        reference = log_lines(runs["writable_module"][0])
        if name == "writable_module":
            if patched == module or sum(line.startswith(FACTS.wrote_line.start) for line in reference) != 3:
                faults.append("the writable sample was not patched three times")
        elif name == "read_only_module":
            if (folder / MODULE).read_bytes() != module:
                faults.append("the read-only module was written")
            lines = log_lines(folder)
            if lines[:10] != reference[:10]:
                faults.append("the identification differs from the writable run's (reads must still work)")
            not_fixed = b"Not fixed: original.tmp could not be written."
            if any(line.startswith(FACTS.wrote_line.start) for line in lines) or lines.count(not_fixed) != 3:
                faults.append(f"a store that failed must be told, never a write: {lines!r}")
        else:
            if log_lines(folder) != [b"an old log"]:
                faults.append(f"the read-only log became {log_lines(folder)!r}")
            if (folder / MODULE).read_bytes() != patched:
                faults.append("the run did not go on to patch the module")
        return faults

    return run_cases(cases, check)


def native_run(suite, folder, argument, with_rk):
    """The Linux build on a copy of the folder: the reference result. It
    finds rk.com in its own folder, so without rk it runs from a copy, and
    never on PATH."""
    program = suite.options.native / "korvane"
    if not with_rk:
        program = copy_program(program, folder / "korvane")
    return subprocess.run([str(program), argument], cwd=folder, env=environment_without(RK),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=60).returncode


def group_working_folder(suite):
    """Whole runs in a working folder as a user sets it up (korvane.exe,
    rk.com, the block files, the image): VRXLOG.TXT and original.tmp must be
    byte for byte those of the Linux build on the same folder."""
    native = suite.options.native
    needed = [native / name for name in ("korvane", "sample.bin", "sample.rom")] if native else []
    if not needed or not all(path.exists() for path in needed):
        raise Skip("needs the native build's korvane, sample.bin and sample.rom")
    module = (native / "sample.bin").read_bytes()
    image = (native / "sample.rom").read_bytes()
    patched = patched_sample(suite, module)
    cases = [
        # name, files (name -> bytes), argument, rk.com present, fixes the log must show
        ("sample_image_all_three_fixes", {"sample.rom": image}, "sample.rom", True, 3),
        ("spaced_image_name", {"my sample.rom": image}, "my sample.rom", True, 3),
        ("image_missing", {MODULE: module}, "nothere.rom", True, None),
        ("rk_missing_stale_module", {MODULE: module}, "sample.rom", False, 0),
        ("rk_missing_patched_module", {MODULE: patched}, "sample.rom", False, 0),
        ("empty_folder", {}, "nothing.rom", False, 0),
    ]
    roms = suite.options.roms
    images = real_images(roms) if roms else []
    if images:
        cases += [(f"rom_{image.file}", {image.file: Path(image.path).read_bytes()}, image.file,
                   True, None) for image in images[::suite.options.rom_step]]
    else:
        print("skip the real images: no roms folder")

    def check(case):
        name, files, argument, with_rk, fixes = case
        runs = {}
        for side in ("wine", "linux"):
            folder = suite.folder("working_folder", f"{name}-{side}")
            for file_name, content in files.items():
                (folder / file_name).write_bytes(content)
            for block in BLOCKS:
                shutil.copy2(suite.build / block, folder / block)
            runs[side] = folder
        suite.put(runs["wine"], "korvane.exe", rk="real" if with_rk else None)
        report = suite.run_probe(runs["wine"], ["run", f"korvane.exe \"{argument}\"".encode().hex(),
                                                "wait", NET_MS])
        native_exit = native_run(suite, runs["linux"], argument, with_rk)
        faults = report.problems()
        if report.values("exit") != [str(native_exit)]:
            faults.append(f"exit {report.values('exit')}, the Linux run's {native_exit}")
        for file_name in (LOG, MODULE):
            got, want = runs["wine"] / file_name, runs["linux"] / file_name
            if got.exists() != want.exists() or (got.exists() and got.read_bytes() != want.read_bytes()):
                faults.append(f"{file_name} differs from the Linux run's ({runs['wine']})")
        wrote = sum(line.startswith(FACTS.wrote_line.start) for line in log_lines(runs["wine"]) or [])
        if fixes is not None and wrote != fixes:
            faults.append(f"{wrote} fixes in the log, expected {fixes}")
        return faults

    return run_cases(cases, check)


def patched_sample(suite, module):
    folder = suite.folder("working_folder", "make-patched")
    (folder / MODULE).write_bytes(module)
    for block in BLOCKS:
        shutil.copy2(suite.build / block, folder / block)
    # An extraction that leaves the module as it is.
    write_program(folder / "rk.com", "#!/bin/sh\nexit 0\n")
    native_run(suite, folder, "x", with_rk=False)
    patched = (folder / MODULE).read_bytes()
    assert patched != module, "the Linux build did not patch the sample module"
    return patched


def group_scenarios(suite):
    """The Linux end-to-end scenarios under Wine: the same expected files,
    apart from the line naming the image (only '\\' separates folders)."""
    e2e = suite.options.e2e
    if not e2e or not (e2e / "run_scenario.py").exists() or not (e2e / "scenarios").is_dir():
        raise Skip("no end-to-end scenarios")
    sys.path.insert(0, str(e2e))
    import run_scenario  # the scenarios' own preparation and checks
    native = suite.options.native
    programs = suite.folder("scenarios", "programs")
    for name in ["korvane.exe", RK] + BLOCKS:
        shutil.copy2(suite.build / name, programs / name)
    for sample in ("sample.bin", "sample.rom"):  # made by the native build only
        if native and (native / sample).exists():
            shutil.copy2(native / sample, programs / sample)
    options = argparse.Namespace(bin=programs, exe_suffix=".exe", launcher=[suite.loader],
                                 record=False, facts_build=native)
    scenarios = sorted(path for path in (e2e / "scenarios").iterdir() if path.is_dir())

    def check(case):
        scenario = case[1]
        work = suite.folder("scenarios", scenario.name)
        program, config = run_scenario.prepare(scenario, work, options)
        before = run_scenario.snapshot(work)
        command = [suite.loader, program] + [arg.encode() for arg in config.get("args", [])]
        result = subprocess.run(command, cwd=work, env=wine_env(suite.state / "prefix"),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        faults = []
        if result.stdout:
            faults.append(f"{len(result.stdout)} bytes on stdout")
        faults += name_line_only(scenario, work)
        # The listings name the program as Linux calls it.
        (work / program).rename(work / Path(program).stem)
        return faults + run_scenario.check(scenario, work, before, result.returncode, config,
                                           options)

    return run_cases([(scenario.name, scenario) for scenario in scenarios], check)


def name_line_only(scenario, work):
    """Takes the expected log's image-name line over when it is the only
    difference, so the byte-for-byte check sees the rest."""
    want_file, got_file = scenario / "expected" / LOG, work / LOG
    if not want_file.exists() or not got_file.exists():
        return []
    want, got = want_file.read_bytes().split(b"\r\n"), got_file.read_bytes().split(b"\r\n")
    if want == got or len(want) != len(got):
        return []
    differing = [i for i, (a, b) in enumerate(zip(want, got)) if a != b]
    if all(want[i].startswith(FIELD_LINE) and got[i].startswith(FIELD_LINE) for i in differing):
        print(f"note {scenario.name}: image name {got[differing[0]][len(FIELD_LINE):]!r} "
              f"here, {want[differing[0]][len(FIELD_LINE):]!r} on Linux")
        got_file.write_bytes(b"\r\n".join(want))
    return []


GROUPS = {
    "imports": group_imports,
    "screen": group_screen,
    "key_wait": group_key_wait,
    "redirect": group_redirect,
    "control_events": group_control_events,
    "command_tail": group_command_tail,
    "files": group_files,
    "read_only": group_read_only,
    "working_folder": group_working_folder,
    "scenarios": group_scenarios,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", type=Path, required=True)
    parser.add_argument("--build", type=Path)
    parser.add_argument("--bits", choices=["32", "64"])
    parser.add_argument("--native", type=Path)
    parser.add_argument("--e2e", type=Path)
    parser.add_argument("--roms", type=Path)
    parser.add_argument("--rom-step", type=int, default=4, help="every n-th real image")
    parser.add_argument("action", choices=["setup", "teardown"] + list(GROUPS))
    options = parser.parse_args()
    options.state = options.state.resolve()
    fixed_address_space()  # before any Wine starts
    try:
        if options.action == "setup":
            return setup(options.state)
        if options.action == "teardown":
            return teardown(options.state)
        if options.action == "imports":
            use_facts(options.native)
            return group_imports(argparse.Namespace(bits=options.bits, build=options.build))
        use_facts(options.native)
        return GROUPS[options.action](Suite(options))
    except Skip as why:
        print(f"skipped: {why}")
        return SKIP


if __name__ == "__main__":
    sys.exit(main())
