#!/usr/bin/env python3
"""korvane-fix.exe under Wine, in a private prefix of its own: --check says
what the Linux build says, the fix run writes the same image, an image
with nothing to fix is refused, and no window waits for a key. Images
named beyond ASCII (in the ANSI code page and beyond it; under the Japanese
and the Cyrillic ANSI code page too; with a temporary folder and a program
folder of such names) are fixed under their own names into the files the
Linux build writes, and their names show on a console as given.

  wine_fix_test.py --win BUILD_WIN --bits 32|64 --native BUILD [--roms ROMS]

Exits 77 (a skip) without Wine or without the real images.
"""
import argparse
import contextlib
import fcntl
import os
import pty
import re
import struct
import termios
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from facts import korvane_facts, text  # noqa: E402
from real_images import real_images  # noqa: E402
from wine_start import LOADERS, WINESERVER, first_found, fixed_address_space  # noqa: E402

SKIP = 77
# One image of each set the run picks (form A or B with ab, form C with c),
# and one that needs nothing.
FIXED = ["ym430tx__YM430TX.003", "p55t2p4__0207_j2.bin"]
UNAFFECTED = "nupro592__np590b10.bin"
# Names and OUTPUTs beyond ASCII: in code page 1252 (Wine's ANSI code page
# here), and beyond it.
NAMED_IMAGE = FIXED[0]
NAMED = [("Mein BIOS é.BIN", None), ("Mein BIOS é.BIN", "ü.bin"), ("Прошивка.bin", None), ("固件.bin", None)]
# Under an ANSI code page that holds the name: the double-byte one of
# Japanese, the Cyrillic one; Wine takes it from the locale.
ANSI_CODE_PAGES = [("ja_JP", "cp932", "固件.bin"), ("ru_RU", "cp1251", "Прошивка.bin")]
# A temporary folder whose name no ANSI code page holds (korvane-fix must
# not need it), and a folder of the program of that kind.
TEMP_FOLDER = "Тёмп 固件"
PROGRAM_FOLDER = "Программы ü"


class Wine:
    def __init__(self, bits, root):
        self.loader = first_found(LOADERS[bits])
        self.server = first_found(WINESERVER)
        self.prefix = root / "prefix"
        # C.UTF-8: Wine reads the Linux names and arguments as UTF-8, and its
        # ANSI code page is 1252.
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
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

    def run(self, program, arguments, cwd, env=None):
        return subprocess.run([self.loader, str(program)] + arguments, cwd=cwd, env=dict(self.env, **(env or {})),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)

    def registry(self, *command):
        return subprocess.run([self.loader, "reg"] + list(command), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, check=True, timeout=300).stdout

    @contextlib.contextmanager
    def temp_folder(self, folder):
        """TEMP and TMP of the Windows processes started meanwhile (Wine takes
        them from the registry, not from the Linux environment)."""
        key = r"HKCU\Environment"
        # Lines "    TEMP    REG_SZ    C:\users\...\Temp".
        before = [line.split(None, 2) for line in self.registry("query", key).splitlines()
                  if line.split(None, 1)[:1] in (["TEMP"], ["TMP"])]
        try:
            for name in ("TEMP", "TMP"):
                self.registry("add", key, "/v", name, "/t", "REG_SZ", "/d", folder, "/f")
            yield
        finally:
            for name, kind, value in before:
                self.registry("add", key, "/v", name, "/t", kind, "/d", value, "/f")

    def temporary_leftovers(self):
        """Files of korvane-fix's in a temporary folder (it writes none)."""
        return sorted(p.name for p in (self.prefix / "drive_c").rglob("korvane-fix-*"))


def own_console_waits_for_a_key(wine, program, root, prompt):
    """Started on a terminal of its own (Wine's console then holds only this
    process, as a window opened by Explorer does), it waits for a key: it is
    still there when its prompt shows, and ends after the key.
    No clock: a program that never ends is ctest's timeout to stop."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(root)
        os.execve(wine.loader, [wine.loader, str(program), "--version"], wine.env)
    seen, ended, faults = b"", False, []
    try:
        while not ended and prompt not in letters(seen):
            chunk = read_some(fd)
            seen, ended = seen + chunk, not chunk
        if ended or os.waitpid(pid, os.WNOHANG)[0] != 0:
            ended = True
            return ["ended on a console of its own without waiting for a key"]
        os.write(fd, b"x")
        while not ended:  # drain until the program ends
            chunk = read_some(fd)
            ended = not chunk
    finally:
        if not ended:
            os.kill(pid, 9)
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass
        os.close(fd)
    return faults


def letters(shown):
    """What a Wine console showed, as its letters: Wine draws the screen with
    escapes and moves over blanks."""
    return re.sub(r"\s", "", re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown).decode("utf-8", "replace"))


def read_some(fd):
    try:
        return os.read(fd, 4096)
    except OSError:  # the terminal's other end is gone: the program has ended
        return b""


def on_own_console(wine, program, arguments, cwd, prompt):
    """What the program shows on a terminal of its own (where it waits for a
    key at its end): read up to the wait's line, press a key, read to the end."""
    pid, fd = pty.fork()
    if pid == 0:
        # Rows enough that nothing scrolls: Wine draws a scrolled screen anew.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 200, 160, 0, 0))
        os.chdir(cwd)
        os.execve(wine.loader, [wine.loader, str(program)] + arguments, wine.env)
    seen, ended = b"", False
    try:
        while not ended and prompt not in letters(seen):
            chunk = read_some(fd)
            seen, ended = seen + chunk, not chunk
        if not ended:
            os.write(fd, b"x")
        while not ended:
            chunk = read_some(fd)
            seen, ended = seen + chunk, not chunk
    finally:
        if not ended:
            os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(fd)
    return seen


def ansi_code_page(wine, root, language, codec, name):
    """The environment under which Wine's ANSI code page is the language's,
    from a locale made with localedef in the test's folder (Wine takes the
    code page from it); or the reason there is none."""
    localedef = shutil.which("localedef")
    if not localedef:
        return None, "no localedef"
    folder = root / "locales"
    folder.mkdir(exist_ok=True)
    locale = f"{language}.UTF-8"
    subprocess.run([localedef, "-i", language, "-f", "UTF-8", str(folder / locale)], capture_output=True)
    if not (folder / locale / "LC_CTYPE").is_file():
        return None, f"localedef could not make {locale}"
    env = {"LOCPATH": str(folder), "LC_ALL": locale}
    # cmd's echo into a pipe writes the code page's bytes.
    echo = wine.run("cmd", ["/c", "echo", name], root, env)
    if not echo.stdout.startswith(name.encode(codec)):
        return None, f"Wine under {locale} echoes {echo.stdout!r}, not code page {codec}"
    return env, None


def native(build, arguments, cwd):
    return subprocess.run([str(Path(build) / "korvane-fix")] + arguments, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


def files(folder):
    return {path.name: path.read_bytes() for path in Path(folder).iterdir()}


def cases(wine, options, root):
    # The line korvane-fix waits under, as the console's letters show it.
    prompt = re.sub(r"\s", "", text(korvane_facts(options.native).close_prompt))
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

    images = [image.file for image in real_images(roms)]
    windows = wine.run(program, ["--check"] + images, roms)
    linux = native(options.native, ["--check"] + images, roms)
    expect(windows.returncode == 0, f"--check ended with {windows.returncode}: {windows.stderr[-300:]}")
    expect(windows.stdout.replace(b"\r\n", b"\n") == linux.stdout,
           "--check under Wine says other things than the Linux build")

    version = wine.run(program, ["--version"], root)
    expect(version.stdout.replace(b"\r\n", b"\n") == native(options.native, ["--version"], root).stdout,
           f"--version: {version.stdout!r}")

    faults += own_console_waits_for_a_key(wine, program, root, prompt)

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

    def fixed_under_its_name(label, name, output=None, env=None, fixer=program):
        """The new image and its log appear under the names the Linux build
        gives them, with its bytes, and the run prints what the Linux build prints."""
        user, by_linux = root / label / "user", root / label / "linux"
        for folder in (user, by_linux):
            folder.mkdir(parents=True)
            shutil.copy2(roms / NAMED_IMAGE, folder / name)
        arguments = [name] + ([output] if output else [])
        result = wine.run(fixer, arguments, user, env)
        linux = native(options.native, arguments, by_linux)
        stem, ext = os.path.splitext(output or name)
        new = [output, stem + ".log"] if output else [f"{stem}-fixed{ext}", f"{stem}-fixed.log"]
        expect(result.returncode == 0 and linux.returncode == 0,
               f"{label}: exit {result.returncode} (Linux {linux.returncode}): {result.stderr.decode(errors='replace')}")
        expect(sorted(files(user)) == sorted([name] + new), f"{label}: the folder holds {sorted(files(user))}")
        expect(files(user) == files(by_linux), f"{label}: {new} differ from what the Linux build writes")
        expect((result.stdout.replace(b"\r\n", b"\n"), result.stderr) == (linux.stdout, linux.stderr),
               f"{label}: prints other lines than the Linux build: {result.stdout[-400:].decode(errors='replace')}")

    for number, (name, output) in enumerate(NAMED):
        fixed_under_its_name(f"named-{number}", name, output)
    for language, codec, name in ANSI_CODE_PAGES:
        env, why_not = ansi_code_page(wine, root, language, codec, name)
        if env:
            fixed_under_its_name(f"named-{language}", name, env=env)
        else:
            print(f"skipped: {name} under code page {codec} ({why_not})")
    (wine.prefix / "drive_c" / TEMP_FOLDER).mkdir()
    with wine.temp_folder("C:\\" + TEMP_FOLDER):
        fixed_under_its_name("named-temp", NAMED[0][0])
    programs = root / PROGRAM_FOLDER
    programs.mkdir()
    # korvane-fix needs nothing beside it but its sets: korvane and readd run inside it.
    shutil.copy2(Path(options.win) / "korvane-fix.exe", programs)
    shutil.copytree(Path(options.win) / "sets", programs / "sets")
    fixed_under_its_name("named-programs", NAMED[2][0], fixer=programs / "korvane-fix.exe")

    # --check, into a pipe (UTF-8, as the Linux build writes) and on a console.
    checked = ["Прошивка.bin", "固件.bin", "nosuch-é.bin"]
    user = root / "named-check"
    user.mkdir()
    for name in checked[:2]:
        shutil.copy2(roms / NAMED_IMAGE, user / name)
    result = wine.run(program, ["--check"] + checked, user)
    linux = native(options.native, ["--check"] + checked, user)
    expect((result.returncode, result.stdout.replace(b"\r\n", b"\n"), result.stderr.replace(b"\r\n", b"\n")) ==
           (linux.returncode, linux.stdout, linux.stderr),
           f"--check {checked}: {result.returncode} {result.stdout[:200]!r} {result.stderr!r}")
    shown = on_own_console(wine, program, ["--check"] + checked, user, prompt)
    expect(letters(linux.stdout + linux.stderr) in letters(shown),
           f"--check {checked} on a console shows {letters(shown)[:300]!r}")

    user = root / "unaffected"
    user.mkdir()
    shutil.copy2(roms / UNAFFECTED, user)
    result = wine.run(program, [UNAFFECTED], user)
    expect(result.returncode == 1, f"{UNAFFECTED}: exit {result.returncode}")
    expect(b"nothing to fix" in result.stderr, f"{UNAFFECTED}: {result.stderr!r}")
    expect(sorted(files(user)) == [UNAFFECTED], f"{UNAFFECTED}: the folder holds {sorted(files(user))}")
    expect(wine.temporary_leftovers() == [], f"left in a temporary folder: {wine.temporary_leftovers()}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win", required=True)
    parser.add_argument("--bits", choices=sorted(LOADERS), required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--roms", default=str(Path(__file__).resolve().parents[3] / "shared" / "roms"))
    options = parser.parse_args()
    options.win, options.native = str(Path(options.win).resolve()), str(Path(options.native).resolve())
    fixed_address_space()  # before any Wine starts
    if not real_images(options.roms):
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
