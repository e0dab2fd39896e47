#!/usr/bin/env python3
"""korvane-fix.exe under Wine, in a private prefix of its own: --check says
what the Linux build says, the fix run writes the same image, an image
with nothing to fix is refused, and no window waits for a key.

  wine_fix_test.py --win BUILD_WIN --bits 32|64 --native BUILD [--roms ROMS]

Exits 77 (a skip) without Wine or without the real images.
"""
import argparse
import os
import pty
import re
import select
import time
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP = 77
LOADERS = {"32": ["wine", "/usr/lib/wine/wine"], "64": ["/usr/lib/wine/wine64", "wine64"]}
WINESERVER = ["wineserver", "/usr/lib/wine/wineserver"]
# One image of each set the run picks (form A or B with ab, form C with c),
# and one that needs nothing.
FIXED = ["ym430tx__YM430TX.003", "p55t2p4__0207_j2.bin"]
UNAFFECTED = "nupro592__np590b10.bin"


def first_found(names):
    return next((shutil.which(name) for name in names if shutil.which(name)), None)


class Wine:
    def __init__(self, bits, root):
        self.loader = first_found(LOADERS[bits])
        self.server = first_found(WINESERVER)
        self.prefix = root / "prefix"
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)

    def start(self):
        subprocess.run([self.loader, "wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=300)

    def stop(self):
        subprocess.run([self.server, "-k"], env=self.env)
        # Wine leaves /tmp/wine-*/server-DEV-INODE of the prefix behind.
        status = self.prefix.stat()
        for folder in Path(tempfile.gettempdir()).glob(f"wine-*/server-{status.st_dev:x}-{status.st_ino:x}"):
            shutil.rmtree(folder, ignore_errors=True)

    def run(self, program, arguments, cwd):
        return subprocess.run([self.loader, str(program)] + arguments, cwd=cwd, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)

    def private_folders(self):
        return sorted(p.name for p in (self.prefix / "drive_c").rglob("korvane-fix-*"))


def own_console_waits_for_a_key(wine, program, root):
    """Started on a terminal of its own (Wine's console then holds only this
    process, as a window opened by Explorer does), it waits for a key."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(root)
        os.execve(wine.loader, [wine.loader, str(program), "--version"], wine.env)
    seen, faults = b"", []
    try:
        deadline = time.monotonic() + 120
        # Wine draws the screen with escapes and moves over blanks: compare the letters.
        while b"Pressakeytoclosethiswindow." not in re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\s", b"", seen):
            if time.monotonic() > deadline or not select.select([fd], [], [], 5)[0]:
                if time.monotonic() > deadline:
                    return ["no 'Press a key' line on a console of its own"]
                continue
            try:
                seen += os.read(fd, 4096)
            except OSError:
                return ["ended on a console of its own without waiting for a key"]
        time.sleep(0.5)  # a program that does not wait has ended by now
        if os.waitpid(pid, os.WNOHANG)[0] != 0:
            return ["ended on a console of its own without waiting for a key"]
        os.write(fd, b"x")
        while True:  # drain until the program ends
            if not select.select([fd], [], [], 30)[0]:
                faults.append("still running after the key")
                break
            try:
                if not os.read(fd, 4096):
                    break
            except OSError:
                break
    finally:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    return faults


def native(build, arguments, cwd):
    return subprocess.run([str(Path(build) / "korvane-fix")] + arguments, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


def files(folder):
    return {path.name: path.read_bytes() for path in Path(folder).iterdir()}


def cases(wine, options, root):
    program = Path(options.win) / "korvane-fix.exe"
    roms = Path(options.roms)
    faults = []

    def expect(condition, what):
        if not condition:
            faults.append(what)

    # Like the other programs: nothing but what Windows XP has.
    objdump = first_found(["x86_64-w64-mingw32-objdump", "i686-w64-mingw32-objdump", "objdump"])
    if objdump:
        dump = subprocess.run([objdump, "-p", str(program)], capture_output=True, text=True).stdout
        dlls = sorted({dll.lower() for dll in re.findall(r"DLL Name: (\S+)", dump)})
        expect(dlls == ["kernel32.dll", "msvcrt.dll"], f"imports {dlls}")

    images = [line.split("\t")[0] for line in (roms / "MANIFEST.tsv").read_text().splitlines()[1:] if line]
    windows = wine.run(program, ["--check"] + images, roms)
    linux = native(options.native, ["--check"] + images, roms)
    expect(windows.returncode == 0, f"--check ended with {windows.returncode}: {windows.stderr[-300:]}")
    expect(windows.stdout.replace(b"\r\n", b"\n") == linux.stdout,
           "--check under Wine says other things than the Linux build")

    version = wine.run(program, ["--version"], root)
    expect(version.stdout.replace(b"\r\n", b"\n") == native(options.native, ["--version"], root).stdout,
           f"--version: {version.stdout!r}")

    faults += own_console_waits_for_a_key(wine, program, root)

    for image in FIXED:
        user, by_linux = root / image / "user", root / image / "linux"
        user.mkdir(parents=True)
        by_linux.mkdir()
        shutil.copy2(roms / image, user)
        shutil.copy2(roms / image, by_linux)
        result = wine.run(program, [image], user)
        native(options.native, [image], by_linux)
        stem, ext = os.path.splitext(image)
        expect(result.returncode == 0, f"{image}: exit {result.returncode}: {result.stderr!r}")
        written = files(user)
        expect(sorted(written) == sorted([image, f"{stem}-fixed{ext}", f"{stem}-fixed.log"]),
               f"{image}: the folder holds {sorted(written)}")
        expect(written.get(f"{stem}-fixed{ext}") == files(by_linux).get(f"{stem}-fixed{ext}"),
               f"{image}: the image differs from the one the Linux build writes")
        expect(b"\r\nfixed: 32GB bug (" in result.stdout, f"{image}: no 32GB fix reported")

    user = root / "unaffected"
    user.mkdir()
    shutil.copy2(roms / UNAFFECTED, user)
    result = wine.run(program, [UNAFFECTED], user)
    expect(result.returncode == 1, f"{UNAFFECTED}: exit {result.returncode}")
    expect(b"nothing to fix" in result.stderr, f"{UNAFFECTED}: {result.stderr!r}")
    expect(sorted(files(user)) == [UNAFFECTED], f"{UNAFFECTED}: the folder holds {sorted(files(user))}")
    expect(wine.private_folders() == [], f"private folders left: {wine.private_folders()}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win", required=True)
    parser.add_argument("--bits", choices=sorted(LOADERS), required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--roms", default=str(Path(__file__).resolve().parents[3] / "shared" / "roms"))
    options = parser.parse_args()
    options.win, options.native = str(Path(options.win).resolve()), str(Path(options.native).resolve())
    if not (Path(options.roms) / "MANIFEST.tsv").is_file():
        print(f"no real images at {options.roms}")
        return SKIP
    if not (Path(options.win) / "korvane-fix.exe").is_file():
        print(f"no korvane-fix.exe in {options.win}")
        return SKIP
    root = Path(tempfile.mkdtemp(prefix="korvane-fix-wine-"))
    wine = Wine(options.bits, root)
    if not wine.loader or not wine.server:
        print("Wine not found")
        shutil.rmtree(root)
        return SKIP
    try:
        wine.start()
        faults = cases(wine, options, root)
    finally:
        if wine.prefix.is_dir():
            wine.stop()
        shutil.rmtree(root, ignore_errors=True)
    for fault in faults:
        print("FAIL:", fault)
    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
