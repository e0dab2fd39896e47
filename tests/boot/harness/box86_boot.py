#!/usr/bin/env python3
"""Boots a BIOS image in 86Box, on its own emulated board, and tells what it did.

The second engine beside qemu_boot.py, driven the same way: an image, a
disk (cylinders, heads, sectors), keys at POST codes, a time limit; back
come the POST codes (from the emulated POST card's log, with the CS:IP of
each OUT) and a verdict: passes, hangs at a code, or stops before the
system BIOS.

One boot: a fresh ROM folder (the image copied to the paths 86Box loads for
its board) and a fresh VM folder (config, sparse disk, NVR), the monitor on
a pty (fast-forward on, `exit` at the end), and for keys a private Xvfb
display that xdotool types into. Many boots run side by side with
boot_many.
"""
import argparse
import concurrent.futures
import errno
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

if not __package__:  # run as a file: its package is harness, beside the tests
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import box86_board, box86_screen  # noqa: E402
from harness.gdb_remote import GdbRemote  # noqa: E402
# Keys are written the same for both engines, and a divide fault is caught the same way.
from harness.qemu_boot import DIE_WITH_PARENT, divide_fault_loop, parse_key  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SHARED = os.path.join(ROOT, "..", "shared", "86box")
TARBALL = os.environ.get("KORVANE_86BOX_TARBALL", os.path.join(SHARED, "86Box-c23ad1be.tar.xz"))
# The ROMs 86Box needs beside the board's own: the generic VGA card's.
EXTRA_ROMS = os.environ.get("KORVANE_86BOX_ROMS", os.path.join(SHARED, "roms"))
BUILD_SCRIPT = os.path.join(ROOT, "scripts", "build_86box.sh")
SKIPPED = 77
SECTOR = 512
MEMORY_KIB = 32768
# The prompt "CMOS checksum error - Press F1" with a fresh CMOS: 4.51PG
# boards post 4E, the 6.0 generation 7F. Drive detection comes before it,
# and some boards post FF before detection, so a pass counts only after it.
PROMPT_CODES = (0x4E, 0x7F)
PASS_CODE = 0xFF
# CPU seconds of the emulator without a new code that make a hang (under
# fast-forward it runs flat out); the longest wait of a passing boot seen is
# p5vxb's 16 at 42 (a slave-drive probe).
STALL = 40.0
# A prompt may not take a key the moment it appears: try again while it waits.
KEY_REPEAT, KEY_TRIES = 3.0, 3
# A script step looks at the screen this many CPU seconds after the last
# key, so that the board has drawn what the key did.
SCREEN_POLL = 0.5
# A menu is at most this many presses long.
SELECT_TRIES = 30
# CPU seconds the emulator may spend before a screenshot asked for is there.
SCREENSHOT_WAIT = 5.0
# Host seconds: safety nets that end a hung emulator as an error that says
# so, never a verdict (every limit of a boot is in the emulator's CPU time).
HOST_LIMIT_PER_CPU_SECOND = 20.0
GDB_CONNECT_LIMIT = 300.0
# Host seconds in which 86Box's emulation thread must spend some CPU time.
# Once it did not, for good: it waited for a blit that its idle blit thread
# never finished, holding the lock the monitor's screenshot command then
# waited for (86Box's own deadlock; the process as a whole still spent a
# little, in its event loop). A hung emulator says nothing of the image, so
# its boot is run again, HUNG_TRIES times in all; however loaded the host,
# a thread that can run gets some CPU time within a minute.
HUNG_AFTER = 60.0
HUNG_TRIES = 3
POLL = 0.2  # host seconds between looks at a running boot; never a limit
# A key pressed again and again ('every:S') must not miss a short window.
POLL_PRESSING = 0.02
POST_LINE = re.compile(rb"^\[([0-9A-F]{4}):([0-9A-F]{8})\] POST: ([0-9A-F]{2}) ")


class Unavailable(Exception):
    """86Box cannot be built or run here (the tests skip)."""


class EmulatorHung(Exception):
    """86Box's emulation thread stopped running: no verdict, the boot is run again."""


def emulator_folder(build_dir, variant=None):
    return os.path.join(build_dir, "86box" + ("-" + variant if variant else ""))


def build_emulator(build_dir, jobs=None, variant=None):
    """Builds 86Box once into BUILD/86box (reused while its stamp matches); its folder.
    variant 'gdbstub': the build with the gdb stub, in BUILD/86box-gdbstub."""
    folder = os.path.abspath(emulator_folder(build_dir, variant))
    jobs = jobs or min(8, len(os.sched_getaffinity(0)))
    command = [BUILD_SCRIPT, TARBALL, folder, str(jobs)] + ([variant] if variant else [])
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode == SKIPPED:
        raise Unavailable(done.stdout.decode(errors="replace").strip())
    if done.returncode != 0:
        raise RuntimeError("86Box build failed:\n" + done.stdout.decode(errors="replace"))
    return folder


def keys_available():
    return all(shutil.which(tool) for tool in ("Xvfb", "xdotool"))


def boot_spec(image, geometry, keys=(), duration=240.0, until_post=None, settle=1.5,
              stall=STALL, label=None, board=None, fast_forward=True, keep=None,
              screen=False, sectors=None, divide_fault=False, disk_out=None):
    """A boot to run: plain data.

    geometry: (cylinders, heads, sectors) of the IDE primary master, a sparse
    file of exactly that size.
    sectors: {LBA: bytes} written into that disk (a boot sector, a marker).
    disk_out: a path the disk is moved to once 86Box has ended, to be
    looked at after the boot (result 'disk_out', None if there was none).
    Every time and limit is in seconds of the emulator's CPU time (so that a
    loaded machine makes a boot slower, never different): duration bounds
    the boot ('runs at XX' once it is spent).
    keys: (when, key): when seconds after start or 'post:XX[+S]': S seconds
    after POST code XX appeared, and only while
    XX is still the last code (a board that runs through XX gets no key
    there); sent again every KEY_REPEAT CPU seconds, KEY_TRIES times in all,
    while the board stays at XX; or 'every:S': every S CPU seconds from the
    start until the script below has begun. key: an X keysym name ('F1'), or
    'monitor:COMMAND' for the monitor ('monitor:screenshot').
    A script of steps on the screen runs beside those keys, in order, one
    step at a time: 'screen:TEXT' sends its key once TEXT is on the screen
    (key None: only waits for it); 'select:TEXT' presses its key until TEXT
    stands highlighted (a menu item). Post keys are not repeated once the
    script has begun. A step not done within `stall` CPU seconds is a hang;
    the boot ends when the script is done, unless until_post says otherwise.
    screen: read the text screen when the boot ends (result 'screen').
    divide_fault: on a hang, catch the endless divide fault and say which
    DIV it returns to (result 'divide_fault'); needs the gdb-stub build,
    whose CPU starts only once the engine has connected to it.
    until_post: end once this POST code has appeared after the board's
    prompt code and the last key sent (some boards post FF before
    detection), and no new code came for `settle` CPU seconds (some post
    FF, then a few codes more, then FF again).
    keep: a folder to copy the boot's screenshots into.
    stall: end once no new POST code came while the emulator ran this many
    seconds of CPU time (a hang; CPU time, so that a loaded machine does not
    make a slow boot look like one).
    board: (rom folder, machine) when not told by the image's name.
    """
    return {
        "image": os.path.abspath(image),
        "geometry": [int(x) for x in geometry],
        "keys": [list(k) for k in keys],
        "duration": duration,
        "until_post": until_post,
        "settle": settle,
        "stall": stall,
        "label": label or os.path.basename(image),
        "board": list(board) if board else None,
        "fast_forward": fast_forward,
        "keep": os.path.abspath(keep) if keep else None,
        "screen": screen,
        "sectors": {int(lba): bytes(data).hex() for lba, data in (sectors or {}).items()},
        "divide_fault": divide_fault,
        "disk_out": os.path.abspath(disk_out) if disk_out else None,
    }


def parse_when(when):
    """parse_key's (kind, value, delay), and ('every', S, 0) for 'every:S'."""
    if isinstance(when, str) and when.startswith("every:"):
        return ("every", float(when[len("every:"):]), 0.0)
    return parse_key(when)


def is_script_step(when):
    return isinstance(when, str) and when.startswith(("screen:", "select:"))


def config_text(machine, geometry, disk, gdb_port=None):
    cylinders, heads, sectors = geometry
    return "\n".join([
        # A half-size window: less to draw on the X display that takes the keys.
        "[General]", "scale = 0", "confirm_exit = 0", "confirm_reset = 0", "confirm_save = 0"] +
        (["gdbstub_port = %d" % gdb_port] if gdb_port else []) + [
        "[Machine]", "machine = " + machine, "mem_size = %d" % MEMORY_KIB,
        "cpu_use_dynarec = 0", "time_sync = disabled",
        "[Video]", "gfxcard = vga",
        "[Input devices]", "mouse_type = none",
        "[Sound]", "sndcard = none",
        "[Hard disks]", "hdd_01_parameters = %d, %d, %d, 0, ide" % (sectors, heads, cylinders),
        "hdd_01_fn = " + disk, "hdd_01_ide_channel = 0:0",
        "[Other peripherals]", "postcard_enabled = 1", ""])


def read_post(log_path):
    """[(code, 'CS:IP')] from the POST card's log lines, in order."""
    codes = []
    try:
        with open(log_path, "rb") as f:
            for line in f:
                match = POST_LINE.match(line)
                if match:
                    codes.append((int(match.group(3), 16), "%s:%04X" % (
                        match.group(1).decode(), int(match.group(2), 16) & 0xFFFF)))
    except OSError:
        pass
    return codes


def is_system_bios(at):
    return at.startswith(("E000:", "F000:"))


def verdict(codes, stalled):
    """'passes', 'hangs at XX', 'stops at XX before the system BIOS',
    or 'runs at XX' (time ran out). A pass is FF written by the system BIOS
    itself after the prompt: code copied to RAM posts FF too, and a board
    can hang after that (an endless divide fault at the summary screen)."""
    if not codes:
        return "no POST code"
    values = [c for c, _ in codes]
    prompts = [i for i, (c, at) in enumerate(codes) if c in PROMPT_CODES and is_system_bios(at)]
    if prompts and any(code == PASS_CODE and is_system_bios(at)
                       for code, at in codes[prompts[-1]:]):
        return "passes"
    last = "%02X" % values[-1]
    if not any(at.startswith("E000:") for _, at in codes):  # the system module runs from E000
        return "stops at %s before the system BIOS" % last
    if stalled:
        return "hangs at " + last
    return "runs at " + last


def stat_cpu_seconds(stat_path):
    """User and system time in a /proc stat file (a process's or a thread's)."""
    with open(stat_path) as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    try:
        return stat_cpu_seconds("/proc/%d/stat" % pid)
    except OSError:
        return 0.0


def summary(result):
    """The outcome in a few words, as the census writes it: 'passes', or the
    verdict with the CS:IP of the last code's OUT."""
    if result.get("error"):
        return "%s (%s)" % (result["verdict"], result["error"])
    if result["verdict"] == "passes" or not result.get("last_at"):
        return result["verdict"]
    return "%s (%s)" % (result["verdict"], result["last_at"])


class Display:
    """A private Xvfb display, for typing keys into one 86Box window."""

    def __init__(self, work):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            DIE_WITH_PARENT + ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                               "-nolisten", "tcp", "-auth", os.path.join(work, "xauth")],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def key(self, key):
        subprocess.run(["xdotool", "key", key], env=dict(os.environ, DISPLAY=self.name),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def emulation_cpu_seconds(pid):
    """CPU seconds of 86Box's emulation thread (main_thread), or None while
    there is none."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return None
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                if f.read().strip() != "main_thread":
                    continue
            return stat_cpu_seconds("/proc/%d/task/%s/stat" % (pid, task))
        except OSError:
            continue
    return None


class Liveness:
    """Raises EmulatorHung once the emulation thread spent no CPU time in
    HUNG_AFTER host seconds."""

    def __init__(self, pid, clock=time.monotonic):
        self.pid, self.clock = pid, clock
        self.seen, self.since = None, clock()

    def check(self):
        spent, now = emulation_cpu_seconds(self.pid), self.clock()
        if spent is None or spent != self.seen:
            self.seen, self.since = spent, now
        elif now - self.since >= HUNG_AFTER:
            raise EmulatorHung("86Box's emulation thread spent no CPU time in %.0f host seconds "
                               "(at %.2f)" % (now - self.since, spent))


class CpuClock:
    """The emulator's clock for divide_fault_loop: its CPU seconds."""

    def __init__(self, pid):
        self.pid = pid

    def wait_stop(self, gdb, seconds):
        """gdb's stop reply, or None once the emulator spent `seconds` more
        CPU seconds without stopping."""
        end = cpu_seconds(self.pid) + seconds
        while True:
            reply = gdb.wait_stop(timeout=POLL)
            if reply is not None:
                return reply
            if cpu_seconds(self.pid) >= end:
                return None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def connect_gdb(port, proc, wait=GDB_CONNECT_LIMIT):
    """The gdb stub of the 86Box just started, once it listens: a try every
    tenth of a second until it does (nothing is decided by how long that
    takes; wait is a safety net)."""
    deadline = time.monotonic() + wait
    while True:
        try:
            gdb = GdbRemote(("127.0.0.1", port), linear_eip=True)
            gdb.sock.sendall(b"+")  # as gdb does first: 86Box's stub answers only after it
            return gdb
        except OSError:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("86Box's gdb stub did not answer on port %d" % port)
            time.sleep(0.1)


def prepare(plan, emulator, work, gdb_port=None):
    """The ROM folder and the VM folder of one boot, made fresh in `work`."""
    source = os.path.join(emulator, "source")
    folder, machine = plan["board"] or box86_board.board_of(os.path.basename(plan["image"]))
    box86_board.check_geometry(source, plan["geometry"])
    roms = os.path.join(work, "roms")
    shutil.copytree(EXTRA_ROMS, roms, ignore=shutil.ignore_patterns("LICENSE"))
    for path in box86_board.rom_paths(source, folder):
        target = os.path.join(roms, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(plan["image"], target)
    vm = os.path.join(work, "vm")
    os.makedirs(vm)
    os.makedirs(os.path.join(work, "home"))
    cylinders, heads, sectors = plan["geometry"]
    with open(os.path.join(vm, "disk.img"), "wb") as f:
        f.truncate(cylinders * heads * sectors * SECTOR)
        for lba, data in plan["sectors"].items():
            if (int(lba) + 1) * SECTOR > cylinders * heads * sectors * SECTOR:
                raise ValueError("sector %s lies beyond the disk" % lba)
            f.seek(int(lba) * SECTOR)
            f.write(bytes.fromhex(data))
    with open(os.path.join(vm, "86box.cfg"), "w") as f:
        f.write(config_text(machine, plan["geometry"], "disk.img", gdb_port))
    return roms, vm


def take_screen(master, vm, proc, alive):
    """Asks the monitor for a screenshot; the screen read from it (None if
    not text, or if none came within SCREENSHOT_WAIT CPU seconds: a board
    stopped before its video BIOS)."""
    shots = os.path.join(vm, "screenshots")
    before = set(os.listdir(shots)) if os.path.isdir(shots) else set()
    os.write(master, b"screenshot\n")
    deadline = cpu_seconds(proc.pid) + SCREENSHOT_WAIT
    while cpu_seconds(proc.pid) < deadline and proc.poll() is None:
        alive.check()
        drain(master)
        new = sorted(set(os.listdir(shots)) - before) if os.path.isdir(shots) else []
        if new:
            try:
                return box86_screen.read_screen(os.path.join(shots, new[0]))
            except (ValueError, OSError, IndexError, struct.error, zlib.error):
                pass  # still being written
        time.sleep(POLL)
    return None


def run_boot(plan, emulator):
    """Runs one boot_spec on the 86Box in folder `emulator`; the outcome as plain data."""
    work = tempfile.mkdtemp(prefix="box86-")
    result = {"label": plan["label"], "image": plan["image"], "geometry": plan["geometry"],
              "engine": "86box", "keys": []}
    proc = display = gdb = None
    master = None
    started = time.monotonic()
    stalled = False
    spent = 0.0
    cpu_at = []  # the emulator's CPU seconds when each code was seen
    seen_at = {}
    log = os.path.join(work, "vm", "log.txt")
    try:
        gdb_port = free_port() if plan["divide_fault"] else None
        roms, vm = prepare(plan, emulator, work, gdb_port)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", HOME=os.path.join(work, "home"))
        if any(key and not key.startswith("monitor:") for _, key in plan["keys"]):
            display = Display(work)
            env.update(SDL_VIDEODRIVER="x11", DISPLAY=display.name)
        else:
            env.update(SDL_VIDEODRIVER="dummy")
            env.pop("DISPLAY", None)
        # The monitor reads commands only when stdin and stdout are a terminal.
        master, slave = pty.openpty()
        with open(os.path.join(work, "86box.out"), "wb") as errors:
            proc = subprocess.Popen(
                DIE_WITH_PARENT + [os.path.join(emulator, "86Box"), "-R", roms, "-P", vm, "-L", log,
                                   "-O", os.path.join(work, "home", "global.cfg")],
                stdin=slave, stdout=slave, stderr=errors, env=env, cwd=work, start_new_session=True)
        os.close(slave)
        if gdb_port:
            gdb = connect_gdb(gdb_port, proc)
            gdb.resume()
        if plan["fast_forward"]:
            os.write(master, b"fastfwd\n")
        keys = [(parse_when(when), key) for when, key in plan["keys"] if not is_script_step(when)]
        script = [(when, key) for when, key in plan["keys"] if is_script_step(when)]
        step, step_tries, next_look = 0, 0, 0.0
        result["script"] = []
        key_tries = [0] * len(keys)
        key_due = [None] * len(keys)
        last_growth, last_len = 0.0, 0
        codes_at_last_key = 0
        host_limit = started + HOST_LIMIT_PER_CPU_SECOND * plan["duration"]
        alive = Liveness(proc.pid)
        while proc.poll() is None:
            alive.check()
            drain(master)
            now = time.monotonic()
            spent = cpu_seconds(proc.pid)
            codes = read_post(log)
            for code, _ in codes:
                seen_at.setdefault(code, now)
            if len(codes) != last_len:
                cpu_at += [round(spent, 2)] * (len(codes) - last_len)
                last_len, last_growth = len(codes), spent
            current = codes[-1][0] if codes else None
            for i, ((kind, value, delay), key) in enumerate(keys):
                if kind == "every":
                    if not result["script"] and spent >= (key_due[i] or 0.0):
                        display.key(key)
                        key_due[i] = spent + value
                    continue
                once = kind == "time" or key.startswith("monitor:")
                if key_tries[i] >= (1 if once or result["script"] else KEY_TRIES):
                    continue
                if kind == "time":
                    due = spent >= value
                elif current != value:
                    key_due[i] = None
                    due = False
                else:
                    if key_due[i] is None:
                        key_due[i] = spent + delay
                    due = spent >= key_due[i]
                if due:
                    if key.startswith("monitor:"):
                        os.write(master, key[len("monitor:"):].encode() + b"\n")
                    else:
                        display.key(key)
                        codes_at_last_key = len(codes)
                    key_tries[i] += 1
                    key_due[i] = spent + KEY_REPEAT
                    result["keys"].append({"key": key, "at": round(now - started, 2),
                                           "cpu": round(spent, 2)})
            if step < len(script) and spent >= next_look:
                when, key = script[step]
                screen = take_screen(master, vm, proc, alive)
                lines = screen["lines"] if screen else []
                kind, _, text = when.partition(":")
                done = False
                if kind == "screen" and any(text in line for line in lines):
                    if key:
                        display.key(key)
                    done = True
                elif kind == "select" and screen and box86_screen.is_highlighted(screen, text):
                    done = True
                elif kind == "select" and step_tries < SELECT_TRIES:
                    display.key(key)
                    step_tries += 1
                    last_growth = spent  # a menu moving is progress; its length is bounded
                if done:
                    result["script"].append({"step": when, "key": key, "cpu": round(spent, 2),
                                             "screen": lines})
                    step, step_tries, last_growth = step + 1, 0, spent
                next_look = spent + SCREEN_POLL
            if script and step == len(script) and plan["until_post"] is None:
                break
            if spent >= plan["duration"]:
                break
            if now >= host_limit:
                raise TimeoutError("86Box spent %.1f CPU seconds in %d host seconds: too slow a "
                                   "host, or a hung emulator" % (spent, now - started))
            if plan["until_post"] is not None:
                prompts = [i for i, (c, at) in enumerate(codes)
                           if c in PROMPT_CODES and is_system_bios(at)]
                after = codes[max(codes_at_last_key, prompts[-1]):] if prompts else []
                goal = any(code == plan["until_post"] and (code != PASS_CODE or is_system_bios(at))
                           for code, at in after)
                if goal and spent - last_growth >= plan["settle"]:
                    break
            if plan["stall"] is not None and codes and spent - last_growth >= plan["stall"]:
                stalled = True
                if gdb:
                    gdb.interrupt()
                    result["divide_fault"] = divide_fault_loop(gdb, CpuClock(proc.pid),
                                                               hardware=True)
                    gdb.resume()
                break
            # Nothing above waits: a look at the boot, then the next one.
            pressing = any(kind == "every" for (kind, _, _), _ in keys) and not result["script"]
            time.sleep(POLL_PRESSING if pressing else POLL)
        if proc.poll() is not None:
            result["exit"] = proc.returncode
        elif plan["screen"]:
            screen = take_screen(master, vm, proc, alive)
            result["screen"] = screen["lines"] if screen else None
        result["script_done"] = step
    except Exception as error:  # the outcome says what went wrong
        result["error"] = "%s: %s" % (type(error).__name__, error)
        result["hung"] = isinstance(error, EmulatorHung)
    finally:
        if gdb:
            gdb.close()
        if proc:
            stop(proc, master)
        if master is not None:
            os.close(master)
        if display:
            display.close()
        if plan["keep"]:
            shots = os.path.join(work, "vm", "screenshots")
            if os.path.isdir(shots):
                os.makedirs(plan["keep"], exist_ok=True)
                result["screenshots"] = []
                for name in sorted(os.listdir(shots)):
                    target = os.path.join(plan["keep"], name)
                    shutil.copyfile(os.path.join(shots, name), target)
                    result["screenshots"].append(target)
        if plan.get("disk_out"):
            try:
                result["disk_out"] = keep_disk(os.path.join(work, "vm", "disk.img"),
                                               plan["disk_out"])
            except OSError as error:
                result["disk_out"] = None
                result.setdefault("error", "disk_out: %s" % error)
        codes = read_post(log)
        result["post"] = " ".join("%02x" % c for c, _ in codes)
        result["post_at"] = [at for _, at in codes]
        result["post_cpu"] = cpu_at[:len(codes)]
        result["last_post"] = "%02x" % codes[-1][0] if codes else None
        result["last_at"] = codes[-1][1] if codes else None
        result["verdict"] = verdict(codes, stalled)
        result["seconds"] = round(time.monotonic() - started, 1)
        result["cpu_seconds"] = round(spent, 1)
        result["post_times"] = {"%02x" % c: round(t - started, 2) for c, t in seen_at.items()}
        if "error" in result or "exit" in result:
            try:
                with open(os.path.join(work, "86box.out"), "rb") as f:
                    result["86box_output"] = f.read()[-2000:].decode("latin-1")
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)
    return result


def keep_disk(disk, target):
    """Moves the boot's disk to target (the emulator has ended); target, or
    None when the boot made no disk. Across file systems only the data
    extents are copied, so that the copy stays as sparse as the disk."""
    if not os.path.exists(disk):
        return None
    try:
        os.replace(disk, target)
        return target
    except OSError as error:
        if error.errno != errno.EXDEV:
            raise
    with open(disk, "rb") as source, open(target, "wb") as copy:
        size = os.fstat(source.fileno()).st_size
        copy.truncate(size)
        position = 0
        while position < size:
            try:
                start = os.lseek(source.fileno(), position, os.SEEK_DATA)
            except OSError as end:
                if end.errno == errno.ENXIO:
                    break
                raise
            stop = os.lseek(source.fileno(), start, os.SEEK_HOLE)
            for at in range(start, stop, 1 << 20):
                copy.seek(at)
                copy.write(os.pread(source.fileno(), min(1 << 20, stop - at), at))
            position = stop
    os.remove(disk)
    return target


def drain(master):
    """Reads what the monitor printed, so that its terminal never fills up."""
    while select.select([master], [], [], 0)[0]:
        try:
            if not os.read(master, 4096):
                return
        except OSError:
            return


def stop(proc, master):
    if proc.poll() is None and master is not None:
        try:
            os.write(master, b"exit\n")
        except OSError:
            pass
    try:
        proc.wait(timeout=5)
        return
    except subprocess.TimeoutExpired:
        pass
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=5)
            return
        except subprocess.TimeoutExpired:
            continue


def boot_many(specs, emulator, workers=None):
    """Runs boots side by side (each is a process of its own); results in
    the order of specs. A boot whose emulator hung is run again (each
    result's "hung_tries" counts those that hung before it)."""
    workers = workers or min(len(specs), len(os.sched_getaffinity(0))) or 1

    def boot(plan):
        for tries in range(HUNG_TRIES):
            result = run_boot(plan, emulator)
            if not result.get("hung") or tries == HUNG_TRIES - 1:
                break
            print("%s: %s; booted again" % (plan["label"], result["error"]), file=sys.stderr)
        result["hung_tries"] = tries
        return result

    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(boot, specs))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image")
    parser.add_argument("--geometry", default="4161,16,63", help="CYLINDERS,HEADS,SECTORS")
    parser.add_argument("--build-dir", default=os.environ.get("KORVANE_BUILD_DIR",
                                                              os.path.join(ROOT, "build")))
    parser.add_argument("--key", action="append", default=[],
                        help="WHEN=KEY, WHEN seconds, post:XX[+S], screen:TEXT or select:TEXT, "
                        "e.g. post:4e+1=F1")
    parser.add_argument("--duration", type=float, default=120.0, help="emulator CPU seconds")
    parser.add_argument("--until-post", help="stop a second after this POST code (hex)")
    parser.add_argument("--stall", type=float, default=STALL,
                        help="stop once POST codes stop for S seconds of emulator CPU time")
    parser.add_argument("--board", help="ROMFOLDER,MACHINE when not told by the image's name")
    parser.add_argument("--no-fast-forward", action="store_true")
    parser.add_argument("--keep", help="copy the boot's screenshots into this folder")
    parser.add_argument("--screen", action="store_true", help="read the text screen at the end")
    parser.add_argument("--disk-out", help="move the disk here after the boot")
    args = parser.parse_args(argv)
    try:
        emulator = build_emulator(args.build_dir)
    except Unavailable as why:
        print(why, file=sys.stderr)
        return SKIPPED
    plan = boot_spec(args.image, [int(x) for x in args.geometry.split(",")],
                     [tuple(k.split("=", 1)) for k in args.key], args.duration,
                     int(args.until_post, 16) if args.until_post else None, stall=args.stall,
                     board=args.board.split(",") if args.board else None,
                     fast_forward=not args.no_fast_forward, keep=args.keep, screen=args.screen,
                     disk_out=args.disk_out)
    json.dump(run_boot(plan, emulator), sys.stdout, indent=1)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
