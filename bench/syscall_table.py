#!/usr/bin/env python3
"""System calls of one korvane run, from `strace -f -y -o TRACE`.

    syscall_table.py TRACE WORKING_FOLDER

Prints Markdown tables: the calls of the korvane process by name, the
traffic on each file of the working folder, and the checks that a run makes
one read per whole-file load, one write per store and two writes per
non-empty log line (one per empty line). Exits 1 when a check fails.
"""

import collections
import os
import re
import sys

CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)$")
FD_PATH = re.compile(r"^(\d+)<([^>]*)>")
RESULT = re.compile(r"=\s+(-?\d+)")


def parse(trace):
    """(pid, name, args, result) per call; a call split by another process counts once."""
    calls = []
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = CALL.match(line)
            if not match:
                continue  # signals, exits and "<... resumed>" halves
            pid, name, rest = match.groups()
            result = RESULT.search(rest.rsplit(")", 1)[-1]) if "unfinished" not in rest else None
            calls.append((pid, name, rest, int(result.group(1)) if result else None))
    return calls


def main():
    trace, folder = sys.argv[1], os.path.realpath(sys.argv[2])
    calls = parse(trace)
    korvane = calls[0][0]
    own = [c for c in calls if c[0] == korvane]
    others = [c for c in calls if c[0] != korvane]

    print("Calls of the korvane process, by name (the extraction command's process not counted):\n")
    print("| call | count |")
    print("|---|---:|")
    for name, count in collections.Counter(c[1] for c in own).most_common():
        print(f"| {name} | {count} |")
    print(f"\nThe extraction command (rk.com, its own process) made {len(others)} calls.\n")

    traffic = collections.defaultdict(collections.Counter)
    for _, name, args, result in own:
        target = FD_PATH.match(args)
        if name == "openat":
            path = re.search(r'"([^"]*)"', args).group(1)
            if not path.startswith("/"):
                traffic[path]["open"] += 1
            continue
        if not target or not target.group(2).startswith(folder + "/"):
            continue
        file = os.path.relpath(target.group(2), folder)
        if name == "read":
            traffic[file]["read"] += 1
            traffic[file]["bytes read"] += max(result or 0, 0)
        elif name == "write":
            traffic[file]["write"] += 1
            traffic[file]["bytes written"] += max(result or 0, 0)
        elif name == "lseek":
            traffic[file]["lseek"] += 1
        else:
            traffic[file]["other"] += 1

    print("Traffic on the working folder's files (other = fstat, flock, fcntl, ftruncate, close):\n")
    print("| file | opens | reads | bytes read | writes | bytes written | lseek | other |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for file in sorted(traffic):
        t = traffic[file]
        print(f"| {file} | {t['open']} | {t['read']} | {t['bytes read']} | {t['write']} | "
              f"{t['bytes written']} | {t['lseek']} | {t['other']} |")

    with open(os.path.join(folder, "VRXLOG.TXT"), "rb") as log:
        lines = log.read().split(b"\r\n")[:-1]
    module_size = os.path.getsize(os.path.join(folder, "original.tmp"))
    fixes = sum(1 for line in lines if line.startswith(b"Wrote "))
    passes = 3
    module = traffic["original.tmp"]
    checks = [
        ("log: two writes per non-empty line, one per empty line",
         2 * sum(1 for l in lines if l) + sum(1 for l in lines if not l), traffic["VRXLOG.TXT"]["write"]),
        ("original.tmp: three field reads and one whole read per fix pass",
         3 + passes, module["read"]),
        ("original.tmp: whole reads of the full size",
         passes, sum(1 for _, n, a, r in own if n == "read" and "original.tmp>" in a and r == module_size)),
        ("original.tmp: one write of the whole module per fix applied", fixes, module["write"]),
    ]
    for n in range(1, 7):
        name = f"block{n}.bin"
        if traffic[name]["open"]:
            checks.append((f"{name}: one read per load", traffic[name]["open"], traffic[name]["read"]))
    def path_of(call):
        target = FD_PATH.match(call[2])
        return target.group(2) if target else ""

    transfers = [c for c in own if c[1] in ("read", "write", "pread64", "pwrite64")]
    # The console: a terminal, or the plain lines korvane writes into a
    # redirected standard output (here /dev/null).
    console = [c for c in transfers if path_of(c).startswith(("/dev/pts/", "/dev/null"))]
    stray = [c for c in transfers if not path_of(c).startswith((folder + "/", "/dev/pts/", "/dev/null"))
             and ".so" not in path_of(c)]
    checks.append(("reads and writes elsewhere, besides the loader's and the console's", 0, len(stray)))
    print(f"\nWrites to the console (a terminal): {len(console)} for {len(lines)} lines.")

    print("\nChecks:\n")
    print("| check | expected | measured | |")
    print("|---|---:|---:|---|")
    failed = False
    for what, expected, measured in checks:
        ok = expected == measured
        failed |= not ok
        print(f"| {what} | {expected} | {measured} | {'ok' if ok else 'FAILED'} |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
