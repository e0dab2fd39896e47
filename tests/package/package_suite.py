#!/usr/bin/env python3
"""The release packages as a user takes them: made by cpack from the builds,
then looked into, unpacked, installed and run. Every run on a real image must
leave what the build tree's programs leave, byte for byte.

  package_suite.py OPTIONS make      cpack for the Linux build and the cross builds
  package_suite.py OPTIONS contents  --system Linux|win32|win64
  package_suite.py OPTIONS zip       --system win32|win64 --wine-state DIR
  package_suite.py OPTIONS tarball
  package_suite.py OPTIONS deb
  package_suite.py OPTIONS lintian   the .deb: no lintian error

deb installs with dpkg -i into a private dpkg root (--root), or, with
KORVANE_DPKG_INSTALL=1 as root (CI), into the machine itself, and removes the
package again. A check exits 0 when it passed, 1 when it failed, 77 when it
cannot run here (a skip).
"""
import argparse
import concurrent.futures
import gzip
import io
import os
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from facts import korvane_facts  # noqa: E402
from real_images import real_images  # noqa: E402
from set_table import set_names  # noqa: E402  data/sets/sets.tsv
from wine_start import LOADERS, first_found, fixed_address_space  # noqa: E402

SKIP = 77
BLOCKS = [f"block{n}.bin" for n in range(1, 7)]
OBJDUMPS = {"win32": "i686-w64-mingw32-objdump", "win64": "x86_64-w64-mingw32-objdump"}
PE_FORMATS = {"win32": "pei-i386", "win64": "pei-x86-64"}
WINDOWS_DLLS = ["kernel32.dll", "msvcrt.dll"]  # the only ones allowed: Windows XP has both
BACKGROUND = concurrent.futures.ThreadPoolExecutor(max_workers=1)  # the build tree's runs
RUN_FILES = ["VRXLOG.TXT", "original.tmp", "out.bin"]


class Skip(Exception):
    pass


class Failed(Exception):
    pass


# ------------------------------------------------------------------ names

def package_names(version, arch):
    return {"Linux": [f"korvane-{version}-Linux.tar.gz", f"korvane_{version}_{arch}.deb"],
            "win32": [f"korvane-{version}-win32.zip"], "win64": [f"korvane-{version}-win64.zip"]}


def debian_arch():
    if shutil.which("dpkg"):
        return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
    machine = platform.machine()  # as cmake/packaging.cmake names it without dpkg
    return {"x86_64": "amd64", "aarch64": "arm64", "i686": "i386"}.get(machine, machine)


def package_path(options, system, kind):
    names = package_names(options.version, options.arch)[system]
    name = next(name for name in names if name.endswith(kind))
    path = options.packages / system / name
    if not path.exists():
        made = sorted(p.name for p in (options.packages / system).glob("*")) \
            if (options.packages / system).is_dir() else []
        raise Failed(f"{name} was not made (found {made})")
    return path


def programs(options, windows):
    names = ["korvane", "rk.com", "readd"] + (["korvane-fix"] if options.with_fix else [])
    return [name if name.endswith(".com") or not windows else name + ".exe" for name in names]


# --------------------------------------------------------------- making

def make(options):
    builds = {"Linux": options.build, "win32": options.win32, "win64": options.win64}
    builds = {system: folder for system, folder in builds.items() if folder}

    def run_cpack(system):
        out = options.packages / system
        shutil.rmtree(out, ignore_errors=True)
        run = subprocess.run([options.cpack, "--config", str(builds[system] / "CPackConfig.cmake"),
                              "-B", str(out)], capture_output=True, text=True)
        return system, run

    failed = 0
    with concurrent.futures.ThreadPoolExecutor() as pool:
        for system, run in pool.map(run_cpack, builds):
            if run.returncode != 0:
                failed += 1
                print(f"FAIL cpack for {system}:\n{run.stdout}{run.stderr}")
            else:
                print(f"ok   cpack for {system}: " + ", ".join(
                    sorted(p.name for p in (options.packages / system).glob("korvane*"))))
    return 1 if failed else 0


# ------------------------------------------------------------- contents

def manual_pages(options):
    """docs/man/: name -> the page as written."""
    return {page.name: page.read_bytes() for page in sorted((options.source / "docs/man").glob("*.1"))}


def expected_tree(options, windows, deb=False):
    """Relative path -> bytes, or None for what is checked apart: a program,
    the zip's README.txt, the .deb's compressed manual pages and changelog."""
    source = options.source
    prefix = {"programs": "", "blocks": "", "doc": "doc/"} if windows else \
        {"programs": "bin/", "blocks": "share/korvane/", "doc": "share/doc/korvane/"}
    tree = {prefix["programs"] + name: None for name in programs(options, windows)}
    for block in BLOCKS:
        tree[prefix["blocks"] + block] = (source / "data" / block).read_bytes()
    for set_name in set_names():
        for block in BLOCKS:
            tree[f"{prefix['blocks']}sets/{set_name}/{block}"] = (source / "data/sets" / set_name / block).read_bytes()
    for doc in ["README.md", "CHANGELOG.md", "data/README.md", "data/sets/README.md"]:
        tree[prefix["doc"] + doc] = (source / doc).read_bytes()
    if windows:
        for name, text in [("CHANGELOG.txt", "CHANGELOG.md"), ("LICENSE.txt", "LICENSE")]:
            tree[name] = (source / text).read_bytes().replace(b"\n", b"\r\n")
        tree["README.txt"] = None  # generated; checked apart
        return tree
    tree[prefix["doc"] + "LICENSE"] = (source / "LICENSE").read_bytes()
    for name, page in manual_pages(options).items():
        if deb:
            tree[f"share/man/man1/{name}.gz"] = None
        else:
            tree[f"share/man/man1/{name}"] = page
    if deb:
        tree[prefix["doc"] + "copyright"] = (source / "packaging/debian/copyright").read_bytes()
        tree[prefix["doc"] + "changelog.gz"] = None
    return tree


def gzip_faults(name, data):
    """Compressed as Debian wants it, gzip -9n: no file name, no time stamp."""
    if data[:3] != b"\x1f\x8b\x08":
        return [f"{name} is not gzip data"]
    faults = []
    if data[3] & 0x08 or data[4:8] != b"\0\0\0\0":
        faults.append(f"{name} keeps a file name or time stamp (not gzip -n)")
    if data[8] != 2:
        faults.append(f"{name} is not compressed with -9")
    return faults


def deb_extra_faults(options, label, name, data):
    """The .deb's files that are not as in the source tree: the compressed
    manual pages and the Debian changelog."""
    faults = gzip_faults(f"{label}: {name}", data)
    if faults:
        return faults
    text = gzip.decompress(data)
    if name.startswith("share/man/man1/"):
        page = name[len("share/man/man1/"):-len(".gz")]
        if text != manual_pages(options)[page]:
            faults.append(f"{label}: {name} is not docs/man/{page} as written")
    elif not text.startswith(f"korvane ({options.version}) ".encode()):
        faults.append(f"{label}: {name} does not start with korvane's Debian changelog entry for "
                      f"{options.version}: {text[:40]!r}")
    return faults


def manual_page_faults(label, files, options):
    """Each program in bin/ has its page."""
    pages = {re.sub(r"\.1(\.gz)?$", "", name[len("share/man/man1/"):])
             for name in files if name.startswith("share/man/man1/")}
    lacking = [name for name in programs(options, False) if name not in pages]
    return [f"{label}: no manual page for {lacking}"] if lacking else []


def read_zip(path, top):
    with zipfile.ZipFile(path) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        stray = [name for name in names if not name.startswith(top)]
        if stray:
            raise Failed(f"{path.name}: files outside {top}: {stray}")
        return {name[len(top):]: archive.read(name) for name in names}


def read_tar(data, top):
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        files = {}
        for member in archive.getmembers():
            name = member.name[2:] if member.name.startswith("./") else member.name
            if not member.isfile():
                continue
            if not name.startswith(top):
                raise Failed(f"{name} is outside {top}")
            files[name[len(top):]] = archive.extractfile(member).read()
            if name[len(top):].startswith("bin/") and not member.mode & 0o111:
                raise Failed(f"{name} is not executable")
        return files


def deb_files(path):
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(path)], capture_output=True,
                          check=True).stdout
    return read_tar(data, "usr/")


def elf_faults(name, data):
    with tempfile.NamedTemporaryFile() as copy:
        copy.write(data)
        copy.flush()
        sections = subprocess.run(["readelf", "-S", "-W", copy.name], capture_output=True,
                                  text=True, check=True).stdout
    if not data.startswith(b"\x7fELF"):
        return [f"{name} is not an ELF program"]
    names = re.findall(r"\]\s+(\.\S+)", sections)
    kept = [s for s in names if s == ".symtab" or s.startswith(".debug")]
    return [f"{name} is not stripped: {kept}"] if kept else []


def pe_faults(name, data, system):
    objdump = OBJDUMPS[system]
    if not shutil.which(objdump):
        raise Skip(f"no {objdump}")
    with tempfile.NamedTemporaryFile() as copy:
        copy.write(data)
        copy.flush()
        dump = subprocess.run([objdump, "-p", "-h", copy.name], capture_output=True, text=True,
                              check=True).stdout
    faults = []
    if f"file format {PE_FORMATS[system]}" not in dump:
        faults.append(f"{name} is not {PE_FORMATS[system]}")
    dlls = sorted({dll.lower() for dll in re.findall(r"DLL Name: (\S+)", dump)})
    if dlls != WINDOWS_DLLS:
        faults.append(f"{name} imports {dlls}, expected only {WINDOWS_DLLS}")
    if "symbols stripped" not in dump or re.search(r"\s\.debug", dump):
        faults.append(f"{name} is not stripped")
    return faults


def banner_credit(options):
    """The credit of the banner (after its " by "), the first line of a run's log."""
    wanted = korvane_facts(options.build).run_texts.banner
    with tempfile.TemporaryDirectory(prefix="korvane-banner-") as folder:
        run([str(options.build / "korvane"), "missing.rom"], folder)
        banner = (Path(folder) / "VRXLOG.TXT").read_bytes().split(b"\r\n", 1)[0]
    if banner != wanted or b" by " not in banner:
        raise Failed(f"the log does not start with the banner {wanted!r}: {banner!r}")
    return banner.split(b" by ", 1)[1].decode()


def deb_fields(path):
    fields = subprocess.run(["dpkg-deb", "-f", str(path)], capture_output=True, text=True,
                            check=True).stdout
    return dict(re.findall(r"^(\S+): (.*)$", fields, re.M))


def check_tree(label, files, expected, binary_faults):
    faults = []
    missing = sorted(set(expected) - set(files))
    extra = sorted(set(files) - set(expected))
    if missing:
        faults.append(f"{label} lacks {missing}")
    if extra:
        faults.append(f"{label} holds what it should not: {extra}")
    for name, want in expected.items():
        if name not in files:
            continue
        if want is None:
            faults += binary_faults(name, files[name])
        elif files[name] != want:
            faults.append(f"{label}: {name} differs from the source tree's")
    return faults


def contents(options):
    system = options.system
    faults = []
    if system == "Linux":
        tar = package_path(options, system, ".tar.gz")
        top = tar.name[:-len(".tar.gz")] + "/"
        files = read_tar(tar.read_bytes(), top)
        faults += check_tree(tar.name, files, expected_tree(options, False),
                             lambda name, data: elf_faults(name, data) if name.startswith("bin/") else [])
        faults += manual_page_faults(tar.name, files, options)
        if shutil.which("dpkg-deb"):
            deb = package_path(options, system, ".deb")
            files = deb_files(deb)

            def deb_binary(name, data):
                if name.startswith("bin/"):
                    return elf_faults(name, data)
                return deb_extra_faults(options, deb.name, name, data)
            faults += check_tree(deb.name, files, expected_tree(options, False, deb=True), deb_binary)
            faults += manual_page_faults(deb.name, files, options)
            fields = deb_fields(deb)
            want = {"Package": "korvane", "Version": options.version,
                    "Architecture": options.arch, "Maintainer": banner_credit(options)}
            for field, value in want.items():
                if fields.get(field) != value:
                    faults.append(f"{deb.name}: {field} is {fields.get(field)!r}, expected {value!r}")
        else:
            print("skip the .deb: no dpkg-deb")
    else:
        archive = package_path(options, system, ".zip")
        files = read_zip(archive, archive.name[:-len(".zip")] + "/")

        def binary(name, data):
            if name == "README.txt":
                return readme_faults(options, data)
            return pe_faults(name, data, system)
        faults += check_tree(archive.name, files, expected_tree(options, True), binary)
    changelog = (options.source / "CHANGELOG.md").read_text()
    if not re.search(rf"^## {re.escape(options.version)}\b", changelog, re.M):
        faults.append(f"CHANGELOG.md has no section for {options.version}")
    return report(faults)


# What the zip's README.txt says first, under its title, and which Windows
# it names for each zip's programs.
README_LEAD = "Drop your BIOS image onto korvane-fix.exe in Explorer"
README_WINDOWS = {"win32": "These are 32-bit programs: they run on Windows XP to Windows 11, 32-bit or 64-bit.",
                  "win64": "These are 64-bit programs: they run on 64-bit Windows only"}


def readme_faults(options, data):
    faults = []
    if re.search(rb"(?<!\r)\n", data) or not data.endswith(b"\r\n"):
        faults.append("README.txt has lines that do not end in CR LF")
    lines = data.decode("latin-1").split("\r\n")
    if options.version not in lines[0]:
        faults.append("README.txt's first line does not name the version")
    if len(lines) < 4 or set(lines[1]) != {"="} or lines[2] != "" or not lines[3].startswith(README_LEAD):
        faults.append(f"README.txt does not start, under its title, with {README_LEAD!r}: {lines[:4]}")
    if README_WINDOWS[options.system] not in " ".join(data.decode("latin-1").split()):
        faults.append(f"README.txt does not say {README_WINDOWS[options.system]!r}")
    return faults


def report(faults):
    for fault in faults:
        print(f"FAIL {fault}")
    if not faults:
        print("ok")
    return 1 if faults else 0


# ----------------------------------------------------------------- runs

def real_image(options):
    listed = [image.file for image in real_images(options.roms)] if options.roms else []
    if not listed:
        raise Skip(f"no real images in {options.roms}")
    if options.image not in listed or not (options.roms / options.image).exists():
        raise Skip(f"{options.image} is not in {options.roms}")
    return options.roms / options.image


def run(command, folder, env=None, windows=False):
    # Under Wine without a console the screen lines go nowhere (the log holds
    # them), and the Wine services it starts would hold a pipe open for seconds.
    output = subprocess.DEVNULL if windows else subprocess.PIPE
    done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=output,
                          stderr=output, timeout=60)
    return done.returncode, (done.stdout or b"")


def classic_run(folder, image, korvane, readd, env=None, windows=False):
    """A working folder as README tells: korvane, then readd, on a copy of
    the image. What the run leaves: exit codes, output, the files."""
    shutil.copy(image, folder / image.name)
    result = {"korvane": run(korvane + [image.name], folder, env, windows),
              "readd": run(readd + [image.name, "out.bin"], folder, env, windows)}
    for name in RUN_FILES:
        path = folder / name
        result[name] = path.read_bytes() if path.exists() else None
    return result


def fix_run(folder, image, program, env=None, windows=False):
    """korvane-fix on a copy of the image in an otherwise empty folder:
    its exit code, output and every file the folder then holds."""
    shutil.copy(image, folder / image.name)
    result = {"korvane-fix": run(program + [image.name], folder, env, windows)}
    for path in sorted(folder.rglob("*")):
        if path.is_file():
            result[str(path.relative_to(folder))] = path.read_bytes()
    return result


def build_tree_runs(options, image, work):
    """The reference: the build tree's programs, the blocks it copied beside them."""
    folder = work / "build-tree"
    folder.mkdir()
    for block in BLOCKS:
        shutil.copy(options.build / block, folder / block)
    runs = {"classic": classic_run(folder, image, [str(options.build / "korvane")],
                                   [str(options.build / "readd")])}
    if options.with_fix:
        fix_folder = work / "build-tree-fix"
        fix_folder.mkdir()
        runs["fix"] = fix_run(fix_folder, image, [str(options.build / "korvane-fix")])
    return runs


def compare(label, got, want):
    faults = []
    for key in want:
        if got.get(key) != want[key]:
            faults.append(f"{label}: {key} differs from the build tree's run")
    for key in sorted(set(got) - set(want)):
        faults.append(f"{label}: left {key}, which the build tree's run did not")
    return faults


def version_faults(label, command, version, env=None):
    """A program that links korvane_version shows it on --version."""
    with tempfile.TemporaryFile() as output:  # a file: Wine's services would hold a pipe
        done = subprocess.run(command + ["--version"], env=env, stdin=subprocess.DEVNULL,
                              stdout=output, stderr=subprocess.DEVNULL, timeout=60)
        output.seek(0)
        first = output.read().decode("latin-1").splitlines()[:1]
    if done.returncode != 0 or not first or version not in first[0].split():
        return [f"{label} --version: exit {done.returncode}, {first}; expected {version}"]
    return []


def compare_runs(label, runs, reference, options):
    if isinstance(reference, concurrent.futures.Future):
        reference = reference.result()
    classic = reference["classic"]
    if classic["korvane"][0] != 0 or any(classic[name] is None for name in RUN_FILES):
        missing = [name for name in RUN_FILES if classic[name] is None]
        return [f"the build tree's run failed: korvane exit {classic['korvane'][0]}, "
                f"nothing left of {missing}"]
    faults = compare(f"{label} korvane and readd", runs["classic"], classic)
    if options.with_fix:
        if "fix" in runs:
            faults += compare(f"{label} korvane-fix", runs["fix"], reference["fix"])
        else:
            faults.append(f"{label}: the package has no korvane-fix")
    else:
        print("skip korvane-fix: this tree does not build it")
    if not faults:
        print(f"ok   {label}: {', '.join(sorted(reference))} runs leave what the build tree's leave")
    return faults


def zip_check(options):
    system = options.system
    image = real_image(options)
    wine = first_found(LOADERS[system.removeprefix("win")])
    fixed_address_space()  # before any Wine starts
    prefix = options.wine_state / "prefix" if options.wine_state else None
    if not wine or not prefix or not prefix.is_dir():
        raise Skip("no Wine or no Wine prefix (the win.wine_prefix test makes it)")
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    archive = package_path(options, system, ".zip")
    top = archive.name[:-len(".zip")]
    with tempfile.TemporaryDirectory(prefix=f"korvane-{system}-") as work:
        work = Path(work)
        reference = BACKGROUND.submit(build_tree_runs, options, image, work)

        def unpacked(name):
            folder = work / name
            folder.mkdir()
            with zipfile.ZipFile(archive) as files:
                files.extractall(folder)
            return folder / top
        # The unpacked folder is the working folder, as README.txt says.
        folder = unpacked("classic")
        runs = {"classic": classic_run(folder, image, [wine, "korvane.exe"], [wine, "readd.exe"],
                                       env, windows=True)}
        if (folder / "korvane-fix.exe").exists():
            fix_folder = work / "fix-work"
            fix_folder.mkdir()
            program = unpacked("fix") / "korvane-fix.exe"
            runs["fix"] = fix_run(fix_folder, image, [wine, str(program)], env, windows=True)
        # No screen output to compare under Wine.
        reference = reference.result()
        for kind in reference:
            for key, value in reference[kind].items():
                if isinstance(value, tuple):
                    reference[kind][key] = (value[0], b"")
        faults = compare_runs(archive.name, runs, reference, options)
        for name in options.versioned:
            faults += version_faults(f"{archive.name} {name}.exe", [wine, str(folder / f"{name}.exe")],
                                     options.version, env)
    return report(faults)


def tarball_check(options):
    image = real_image(options)
    archive = package_path(options, "Linux", ".tar.gz")
    with tempfile.TemporaryDirectory(prefix="korvane-tarball-") as work:
        work = Path(work)
        # The programs are unpacked by this process: a program the background
        # starts meanwhile would inherit a descriptor that writes one of them,
        # and starting that one would fail (ETXTBSY). So the reference runs
        # start once the files are closed.
        with tarfile.open(archive) as files:
            files.extractall(work / "unpacked", **extract_filter())
        reference = BACKGROUND.submit(build_tree_runs, options, image, work)
        root = work / "unpacked" / archive.name[:-len(".tar.gz")]
        runs = {"classic": unpacked_classic_run(work, image, root / "bin", root / "share/korvane")}
        if (root / "bin/korvane-fix").exists():
            (work / "fix-work").mkdir()
            runs["fix"] = fix_run(work / "fix-work", image, [str(root / "bin/korvane-fix")])
        faults = compare_runs(archive.name, runs, reference, options)
        for name in options.versioned:
            faults += version_faults(f"{archive.name} {name}", [str(root / "bin" / name)],
                                     options.version)
    return report(faults)


def extract_filter():
    """Newer Pythons want to be told that the archive is plain data."""
    return {"filter": "data"} if hasattr(tarfile, "data_filter") else {}


def unpacked_classic_run(work, image, bin_folder, share_folder, env=None, from_path=False):
    """The working folder of a Linux user: the shipped blocks copied in from
    share/korvane, the programs from bin/ (or from PATH)."""
    folder = work / "classic"
    folder.mkdir()
    for block in BLOCKS:
        shutil.copy(share_folder / block, folder / block)
    korvane = ["korvane"] if from_path else [str(bin_folder / "korvane")]
    readd = ["readd"] if from_path else [str(bin_folder / "readd")]
    return classic_run(folder, image, korvane, readd, env)


def deb_check(options):
    if not shutil.which("dpkg"):
        raise Skip("no dpkg")
    image = real_image(options)
    deb = package_path(options, "Linux", ".deb")
    machine = os.environ.get("KORVANE_DPKG_INSTALL") == "1"
    if machine and os.geteuid() != 0:
        raise Skip("KORVANE_DPKG_INSTALL=1 needs root")
    with tempfile.TemporaryDirectory(prefix="korvane-deb-") as work:
        work = Path(work)
        if machine:
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "korvane"],
                                    capture_output=True, text=True).stdout
            if "installed" in status.split():
                raise Skip("a korvane package is installed here already; it is left alone")
            root, dpkg = Path("/"), ["dpkg"]
        else:
            # A dpkg root of its own: the machine's packages are not in it.
            root = work / "root"
            for folder in ("var/lib/dpkg/updates", "var/lib/dpkg/info"):
                (root / folder).mkdir(parents=True)
            (root / "var/lib/dpkg/status").touch()
            dpkg = ["dpkg", f"--root={root}", "--force-depends", "--force-not-root"]
        bin_folder = root / "usr/bin"
        print(f"dpkg -i into {root}")
        install = subprocess.run(dpkg + ["-i", str(deb)], capture_output=True, text=True)
        if install.returncode != 0:
            raise Failed(f"dpkg -i failed:\n{install.stdout}{install.stderr}")
        try:
            env = dict(os.environ, PATH=f"{bin_folder}:{os.environ.get('PATH', '/usr/bin:/bin')}")
            faults = []
            found = shutil.which("korvane", path=env["PATH"])
            if found != str(bin_folder / "korvane"):
                faults.append(f"korvane on PATH is {found}, not the package's")
            reference = BACKGROUND.submit(build_tree_runs, options, image, work)
            runs = {"classic": unpacked_classic_run(work, image, bin_folder,
                                                    root / "usr/share/korvane", env, from_path=True)}
            if (bin_folder / "korvane-fix").exists():
                (work / "fix-work").mkdir()
                runs["fix"] = fix_run(work / "fix-work", image, ["korvane-fix"], env)
            faults += compare_runs(deb.name, runs, reference, options)
            for name in options.versioned:
                faults += version_faults(f"{deb.name} {name}", [name], options.version, env)
        finally:
            remove = subprocess.run(dpkg + ["-r", "korvane"], capture_output=True, text=True)
        if remove.returncode != 0:
            faults.append(f"dpkg -r failed:\n{remove.stdout}{remove.stderr}")
        left = [str(p) for p in (bin_folder / "korvane", root / "usr/share/korvane") if p.exists()]
        if left:
            faults.append(f"dpkg -r left {left}")
    return report(faults)


def lintian_check(options):
    """Debian's checks of the .deb: an error fails, the rest is shown."""
    if not shutil.which("lintian"):
        raise Skip("no lintian")
    deb = package_path(options, "Linux", ".deb")
    done = subprocess.run(["lintian", "--fail-on", "error", "--display-info", str(deb)],
                          capture_output=True, text=True)
    tags = [line for line in done.stdout.splitlines() if re.match(r"[EWIXPO]: ", line)]
    for line in tags:
        print(line)
    errors = [line for line in tags if line.startswith("E: ")]
    if errors or done.returncode != 0:
        faults = errors or [f"lintian exit {done.returncode}: {done.stderr.strip()[-300:]}"]
        return report([f"{deb.name}: lintian: {fault}" for fault in faults])
    print(f"ok   {deb.name}: no lintian error ({len(tags)} other tags)")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--packages", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--win32", type=Path)
    parser.add_argument("--win64", type=Path)
    parser.add_argument("--system", choices=["Linux", "win32", "win64"], default="Linux")
    parser.add_argument("--roms", type=Path)
    parser.add_argument("--image", default="686bx__6bx.211", help="a real image that hangs")
    parser.add_argument("--wine-state", type=Path)
    parser.add_argument("--with-fix", action="store_true", help="the tree builds korvane-fix")
    parser.add_argument("--versioned", default="", help="programs that show --version, comma-separated")
    parser.add_argument("action", choices=["make", "contents", "zip", "tarball", "deb", "lintian"])
    options = parser.parse_args()
    for name in ("source", "build", "packages", "win32", "win64", "roms", "wine_state"):
        if getattr(options, name):
            setattr(options, name, getattr(options, name).resolve())
    options.versioned = [name for name in options.versioned.split(",") if name]
    options.arch = debian_arch()
    actions = {"make": make, "contents": contents, "zip": zip_check, "tarball": tarball_check,
               "deb": deb_check, "lintian": lintian_check}
    try:
        return actions[options.action](options)
    except Skip as why:
        print(f"skipped: {why}")
        return SKIP
    except Failed as why:
        print(f"FAIL {why}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
