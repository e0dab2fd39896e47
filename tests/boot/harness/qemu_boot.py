#!/usr/bin/env python3
"""Boots a BIOS image in QEMU and tells what it did.

One boot: a sparse IDE disk of a given size (optionally with a forced
geometry), keys pressed at given times or after given POST codes, code
patched into guest RAM the first time it is about to run, and as the
outcome the POST codes written to port 0x80, the text screen, the drive
table behind INT 41h and, when the CPU is caught in a divide-fault loop,
the CS:IP of the faulting DIV.

Every limit and time of a boot is in guest seconds: the instructions the
guest has executed (QEMU's -icount count, read over QMP), 2**SHIFT ns each.
A slow or loaded host makes a boot take longer, never look different.

Many boots run side by side with boot_many (a process pool).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

if not __package__:  # run as a file: its package is harness, beside the tests
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness.gdb_remote import GdbRemote  # noqa: E402
from harness.hmp import Monitor, accept_from, listen_unix  # noqa: E402
from harness.qmp import Qmp, QmpError  # noqa: E402

QEMU = "qemu-system-i386"
# The images' own self test needs an old CPU, and without a fixed
# instruction clock many of them time the CPU with a division that
# overflows and stop at random. sleep=off: a halted CPU's wait is skipped
# to the next timer instead of taking host time, so what the guest sees
# does not depend on the host either. The real-time clock runs on the same
# guest clock, from a fixed date: QEMU's default follows the host's, and a
# BIOS that waits on it or times with it would see a loaded host.
SHIFT = 5  # each instruction takes 2**SHIFT ns of guest time
MACHINE = ["-M", "pc", "-cpu", "486", "-m", "32", "-icount", "shift=%d,sleep=off" % SHIFT,
           "-rtc", "base=1999-01-01T00:00:00,clock=vm"]
SCREEN_BASE, SCREEN_BYTES = 0xB8000, 4000
# How long the guest may take from the DIV to the INT 0 handler and back:
# guest seconds (the 86Box engine's clock counts its CPU seconds).
DIVIDE_FAULT_WAIT = 1.0
POLL = 0.1  # host seconds between looks at a running guest; never a limit
# QEMU connects to these sockets of the harness as it starts.
SOCKETS = ("mon.sock", "qmp.sock", "gdb.sock")


# Put before an emulator's command: it is killed when the thread that
# started it ends (a test run killed, say), though it is in a session of its
# own. A command, not a preexec_fn: Python code in the child of a process
# with threads can deadlock before the exec.
DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "KILL", "--"]


def qemu_available():
    return shutil.which(QEMU) is not None


def parse_size(text):
    """'33G', '2G', '512M' or a byte count."""
    if isinstance(text, int):
        return text
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}
    text = str(text).strip().upper()
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text, 0)


def parse_address(text):
    """'E000:2F1A' (segment:offset) or a linear address."""
    if isinstance(text, int):
        return text
    if ":" in text:
        segment, offset = text.split(":")
        return int(segment, 16) * 16 + int(offset, 16)
    return int(text, 0)


def boot_spec(image, disk=None, geometry=None, keys=(), patches=(), duration=30.0,
              until_post=None, settle=3.0, stall=None, label=None, disk_file=None,
              disk_writes=False):
    """A boot to run: plain data, so that it crosses process boundaries.

    disk_file: a prepared disk image to attach instead of a fresh sparse
    disk of size `disk` (snapshot=on: boots side by side share it unchanged).
    disk_writes: the boot's writes go into disk_file itself, to be looked
    at afterwards (a file of its own for each boot).

    Every time is in guest seconds (GuestClock); duration bounds the run.
    keys: (when, key) with when a number of seconds after start or
    'post:XX[+S]' (S seconds after POST code XX first appears); a key goes
    at the first look at the guest after that.
    patches: (linear address, bytes): written when the CPU first reaches
    an address inside them, before that instruction runs.
    until_post: end the run `settle` seconds after this POST code appears.
    stall: once no POST code came for this many seconds, look for a
    divide-fault loop (and again each time after as long); end if caught.
    A run also ends once the CPU halts with interrupts off ('frozen').
    """
    return {
        "image": os.path.abspath(image),
        "disk": parse_size(disk) if disk is not None else None,
        "geometry": list(geometry) if geometry else None,
        "keys": [list(k) for k in keys],
        "patches": [[parse_address(a), bytes(b).hex()] for a, b in patches],
        "duration": duration,
        "until_post": until_post,
        "settle": settle,
        "stall": stall,
        "label": label or os.path.basename(image),
        "disk_file": os.path.abspath(disk_file) if disk_file else None,
        "disk_writes": disk_writes,
    }


def qemu_command(plan, work):
    """The command line of a boot in folder work. The monitor, QMP and the
    gdb stub connect to the harness's sockets there (listening before QEMU
    starts), so that nothing waits for QEMU to open a socket of its own."""
    monitor, qmp, gdb = (os.path.join(work, name) for name in SOCKETS)
    command = [QEMU] + MACHINE + [
        "-bios", plan["image"], "-display", "none", "-serial", "none",
        "-parallel", "none", "-net", "none", "-S",
        "-monitor", "unix:" + monitor, "-qmp", "unix:" + qmp,
        "-chardev", "socket,id=gdb0,path=" + gdb, "-gdb", "chardev:gdb0",
        "-chardev", "file,id=pc80,path=%s" % os.path.join(work, "post.bin"),
        "-device", "isa-debugcon,iobase=0x80,chardev=pc80",
    ]
    disk = plan.get("disk_file")
    if disk is None and plan["disk"] is not None:
        disk = os.path.join(work, "disk.img")
        with open(disk, "wb") as f:
            f.truncate(plan["disk"])
    if disk is not None:
        snapshot = "" if plan.get("disk_writes") else ",snapshot=on"
        if plan["geometry"]:
            cyls, heads, secs = plan["geometry"]
            command += ["-drive", "file=%s,format=raw,if=none,id=d0%s" % (disk, snapshot),
                        "-device", "ide-hd,drive=d0,bus=ide.0,unit=0,cyls=%d,heads=%d,secs=%d"
                        % (cyls, heads, secs)]
        else:
            command += ["-drive", "file=%s,format=raw,if=ide,index=0%s" % (disk, snapshot)]
    return command


def parse_key(when):
    """(kind, value, delay): ('time', seconds, 0) or ('post', code, seconds)."""
    if isinstance(when, (int, float)):
        return ("time", float(when), 0.0)
    text = str(when)
    if text.startswith("post:"):
        code, _, delay = text[5:].partition("+")
        return ("post", int(code, 16), float(delay or 0))
    return ("time", float(text), 0.0)


def read_post(work):
    try:
        with open(os.path.join(work, "post.bin"), "rb") as f:
            return f.read()
    except OSError:
        return b""


def is_divide(code):
    """Is `code` (bytes at CS:IP) a DIV or IDIV, after any prefixes?"""
    i = 0
    while i < len(code) and code[i] in (0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67):
        i += 1
    return i + 1 < len(code) and code[i] in (0xF6, 0xF7) and (code[i + 1] >> 3) & 7 in (6, 7)


def guest_seconds(instructions):
    return instructions * (1 << SHIFT) / 1e9


class GuestClock:
    """The guest's time: the instructions it executed, 2**SHIFT ns each.

    It stands still while the guest is stopped or halted, and for good once
    the CPU halts with interrupts off (frozen()): nothing runs after that.
    """

    def __init__(self, qmp, monitor):
        self.qmp, self.monitor = qmp, monitor

    def instructions(self):
        return self.qmp.command("query-replay")["icount"]

    def seconds(self):
        return guest_seconds(self.instructions())

    def frozen(self):
        """Is the CPU halted with interrupts off (nothing but NMI wakes it)?"""
        state = self.monitor.command("info registers")
        flags = re.search(r"EFL=([0-9a-f]+)", state)
        return "HLT=1" in state and flags is not None and not int(flags.group(1), 16) & 0x200

    def wait_stop(self, gdb, seconds):
        """gdb's stop reply, or None once the guest ran `seconds` more
        without stopping or froze."""
        end, last = self.seconds() + seconds, None
        while True:
            reply = gdb.wait_stop(timeout=POLL)
            if reply is not None:
                return reply
            count = self.instructions()
            if guest_seconds(count) >= end or (count == last and self.frozen()):
                return None
            last = count


def divide_fault_loop(gdb, clock, on_other_stop=lambda regs: False, hardware=False):
    """Catches an endless divide fault: the INT 0 handler entered from a
    DIV, the handler returning to that DIV, and the DIV faulting into the
    handler again. That DIV, or None.

    A stop elsewhere goes to on_other_stop (a patch breakpoint), which says
    whether it dealt with it. Leaves the guest stopped. hardware: hardware
    breakpoints (a stub that cannot write INT 3 into ROM). clock bounds
    each wait to DIVIDE_FAULT_WAIT of its seconds: GuestClock, or the 86Box
    engine's clock of its CPU time.

    QEMU's stub reports a breakpoint at the address it resumes from again
    at once, without running it: the guest never resumes from an address
    with one set, so each catch is a step the guest took.
    """
    vector = gdb.read_memory(0, 4)
    handler = (vector[2] | vector[3] << 8) * 16 + (vector[0] | vector[1] << 8)

    def run_to(address):
        """Resumes the guest until it reaches address; its registers, or None."""
        gdb.set_breakpoint(address, hardware)
        try:
            while True:
                gdb.resume()
                stop = clock.wait_stop(gdb, DIVIDE_FAULT_WAIT)
                if stop is None:
                    gdb.interrupt()
                    return None
                regs = gdb.registers()
                if regs["cs"] * 16 + regs["eip"] == address:
                    return regs
                if not on_other_stop(regs):
                    return None
        finally:
            gdb.clear_breakpoint(address, hardware)

    def returns_to(regs):
        """The CS:IP the handler's frame returns to, at its first instruction."""
        stack = regs["ss"] * 16 + (regs["esp"] & 0xFFFF)
        frame = gdb.read_memory(stack, 4)
        return frame[2] | frame[3] << 8, frame[0] | frame[1] << 8

    entered = run_to(handler)
    if entered is None:
        return None
    cs, ip = returns_to(entered)
    if not is_divide(gdb.read_memory(cs * 16 + ip, 6)):
        return None
    if run_to(cs * 16 + ip) is None:
        return None
    again = run_to(handler)
    if again is None or returns_to(again) != (cs, ip):
        return None
    return {
        "at": "%04X:%04X" % (cs, ip),
        "linear": cs * 16 + ip,
        "registers": {k: entered[k] for k in ("eax", "ecx", "edx", "ebx", "esi", "edi")},
    }


def drive_table(gdb):
    """The fixed-disk parameter table behind INT 41h, and the BDA disk count."""
    vector = gdb.read_memory(0x41 * 4, 4)
    table = gdb.read_memory((vector[2] | vector[3] << 8) * 16 + (vector[0] | vector[1] << 8), 16)
    info = {"raw": table.hex(), "cylinders": table[0] | table[1] << 8, "heads": table[2],
            "sectors": table[14], "disks": gdb.read_memory(0x475, 1)[0]}
    if table[3] == 0xA0:  # translated table: physical geometry behind the logical one
        info["physical"] = {"cylinders": table[9] | table[10] << 8, "heads": table[11],
                            "sectors": table[4]}
    return info


def screen_text(raw):
    rows = []
    for r in range(25):
        row = raw[r * 160:(r + 1) * 160:2]
        rows.append(bytes(row).decode("cp437").rstrip())
    return rows


def run_boot(plan):
    """Runs one boot_spec; returns the outcome as plain data."""
    work = tempfile.mkdtemp(prefix="boot-")
    result = {"label": plan["label"], "image": plan["image"], "disk": plan["disk"],
              "geometry": plan["geometry"], "patched": [], "keys": []}
    proc = None
    gdb = monitor = qmp = clock = None
    post_seen_at = {}
    started = time.monotonic()
    try:
        listeners = [listen_unix(os.path.join(work, name)) for name in SOCKETS]
        try:
            with open(os.path.join(work, "qemu.log"), "wb") as log:
                # A session of its own: no terminal's hang-up and no signal
                # to the suite's process group reaches it.
                proc = subprocess.Popen(DIE_WITH_PARENT + qemu_command(plan, work), stdout=log,
                                        stderr=log, start_new_session=True)
            monitor_sock, qmp_sock, gdb_sock = (accept_from(listener, proc.pid)
                                                for listener in listeners)
        finally:
            for listener in listeners:
                listener.close()
        monitor = Monitor(monitor_sock)
        qmp = Qmp(qmp_sock)
        clock = GuestClock(qmp, monitor)
        gdb = GdbRemote(gdb_sock)
        pending = []
        for start, data in plan["patches"]:
            data = bytes.fromhex(data)
            pending.append((start, data))
            for address in range(start, start + len(data)):
                gdb.set_breakpoint(address)

        def apply_patch(regs):
            """Writes the patch whose breakpoint stopped the guest, if any."""
            pc = regs["cs"] * 16 + regs["eip"]
            for start, data in list(pending):
                if start <= pc < start + len(data):
                    gdb.write_memory(start, data)
                    for address in range(start, start + len(data)):
                        gdb.clear_breakpoint(address)
                    pending.remove((start, data))
                    result["patched"].append({
                        "linear": start, "bytes": data.hex(),
                        "at": "%04X:%04X" % (regs["cs"], regs["eip"]),
                        "time": round(clock.seconds(), 2)})
                    return True
            return False

        # Guest seconds from here on: the guest starts at instruction 0.
        keys = [(parse_key(when), key) for when, key in plan["keys"]]
        key_done = [False] * len(keys)
        last_growth, last_len, last_count = 0.0, 0, None
        end = plan["duration"]
        gdb.resume()
        while True:
            count = clock.instructions()
            now = guest_seconds(count)
            post = read_post(work)
            for code in set(post) - set(post_seen_at):
                post_seen_at[code] = now
            if len(post) != last_len:
                last_len, last_growth = len(post), now
            for i, ((kind, value, delay), key) in enumerate(keys):
                if key_done[i]:
                    continue
                due = value if kind == "time" else (
                    post_seen_at[value] + delay if value in post_seen_at else None)
                if due is not None and now >= due:
                    monitor.command("sendkey " + key)
                    key_done[i] = True
                    result["keys"].append({"key": key, "at": round(now, 2)})
            if now >= end:
                break
            if plan["until_post"] is not None and plan["until_post"] in post_seen_at \
                    and now >= post_seen_at[plan["until_post"]] + plan["settle"]:
                break
            if plan["stall"] is not None and post and now - last_growth >= plan["stall"]:
                gdb.interrupt()
                result["divide_fault"] = divide_fault_loop(gdb, clock, apply_patch)
                if result["divide_fault"]:
                    break
                gdb.resume()
                last_growth = clock.seconds()
                continue
            # A guest that halted with interrupts off has its last word said.
            if count == last_count and clock.frozen():
                result["frozen"] = True
                break
            last_count = count
            if gdb.wait_stop(timeout=POLL) is not None:
                apply_patch(gdb.registers())
                gdb.resume()
        gdb.interrupt()
        regs = gdb.registers()
        result["stopped_at"] = "%04X:%04X" % (regs["cs"], regs["eip"] & 0xFFFF)
        result["drive_table"] = drive_table(gdb)
        if not result.get("divide_fault"):
            result["divide_fault"] = divide_fault_loop(gdb, clock, apply_patch)
        screen_file = os.path.join(work, "screen.bin")
        monitor.command('pmemsave 0x%x %d "%s"' % (SCREEN_BASE, SCREEN_BYTES, screen_file))
        with open(screen_file, "rb") as f:
            result["screen"] = screen_text(f.read())
    except Exception as error:  # the outcome says what went wrong
        result["error"] = "%s: %s" % (type(error).__name__, error)
        try:
            with open(os.path.join(work, "qemu.log"), "rb") as f:
                result["qemu_log"] = f.read()[-2000:].decode("latin-1")
        except OSError:
            pass
    finally:
        if clock:
            try:
                result["guest_seconds"] = round(clock.seconds(), 2)
            except (OSError, ValueError):
                pass
        if gdb:
            gdb.close()
        quit_sent = False
        if qmp:
            try:
                qmp.command("quit")  # answered before QEMU goes; the monitor's is not
                quit_sent = True
            except (OSError, ValueError, QmpError):
                pass
            qmp.close()
        if monitor:
            if not quit_sent:
                try:
                    monitor.command("quit")
                except OSError:
                    pass
            monitor.close()
        if proc:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        post = read_post(work)
        result["post"] = post.hex(" ")
        result["last_post"] = "%02x" % post[-1] if post else None
        result["seconds"] = round(time.monotonic() - started, 1)  # host time, only to tell
        result["post_times"] = {"%02x" % c: round(t, 2) for c, t in post_seen_at.items()}
        shutil.rmtree(work, ignore_errors=True)
    return result


def boot_many(specs, workers=None):
    """Runs boots side by side; results in the order of specs."""
    workers = workers or min(len(specs), len(os.sched_getaffinity(0))) or 1
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(run_boot, specs))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image")
    parser.add_argument("--disk", help="disk size, e.g. 33G")
    parser.add_argument("--disk-file", help="a prepared disk image instead of --disk")
    parser.add_argument("--geometry", help="forced CYLS,HEADS,SECS")
    parser.add_argument("--key", action="append", default=[],
                        help="WHEN=KEY, WHEN guest seconds or post:XX[+S], e.g. post:4e+1=f1")
    parser.add_argument("--patch", action="append", default=[],
                        help="ADDRESS=HEX, ADDRESS E000:2F1A or linear")
    parser.add_argument("--blocks", help="block-set folder: patch in what korvane writes with it")
    parser.add_argument("--build", default=os.environ.get("KORVANE_BUILD_DIR"),
                        help="the build whose korvane and rk.com run (with --blocks; "
                             "default KORVANE_BUILD_DIR)")
    parser.add_argument("--duration", type=float, default=30.0, help="guest seconds")
    parser.add_argument("--until-post", help="stop a few seconds after this POST code (hex)")
    parser.add_argument("--stall", type=float,
                        help="stop once POST codes stop for S guest seconds and a DIV faults")
    args = parser.parse_args(argv)
    patches = []
    for item in args.patch:
        address, _, data = item.partition("=")
        patches.append((address, bytes.fromhex(data)))
    if args.blocks:
        from harness.korvane_patches import run_korvane
        if not args.build:
            parser.error("--blocks needs --build or KORVANE_BUILD_DIR")
        patches += run_korvane(args.build, args.image, args.blocks).ram_patches()
    plan = boot_spec(args.image, args.disk,
                     [int(x) for x in args.geometry.split(",")] if args.geometry else None,
                     [tuple(k.split("=", 1)) for k in args.key], patches, args.duration,
                     int(args.until_post, 16) if args.until_post else None, stall=args.stall,
                     disk_file=args.disk_file)
    json.dump(run_boot(plan), sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
