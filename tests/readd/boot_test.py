#!/usr/bin/env python3
"""Boots 6dxp__6DXP_11.BIN in QEMU as it is, rebuilt with its module
unchanged (by readd's rebuild itself: readd refuses to write an image that
fixes nothing), rebuilt by readd with one character of its BIOS ID text
changed, and, as the control that shows the test can fail, rebuilt with C1
broken.

The rebuilt images must take the original's POST-code path to the F1
prompt and show its screen there (the second with the changed character);
the control must take the boot block's recovery path. Exit code 77 skips
(no image, no QEMU, no boot harness).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HARNESS = os.path.join(HERE, "..", "boot", "harness")
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from facts import korvane_facts, text  # noqa: E402

SKIP = 77

ID_TEXT = b"6DXP VER:1.1 (20/04/97)"  # the start of the BIOS message, inside M1's and M2's range
CHANGED = ID_TEXT.index(b"1.1") + 2   # the second "1" of "1.1"
F1_PROMPT = 0x4E
RECOVERY = "c5 01 05 0c 0d 41"


def run(command, folder):
    done = subprocess.run(command, cwd=folder, capture_output=True)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr.decode(errors="replace")))
    return done.stdout.decode(errors="replace")


def c1_place(image):
    header_size = image[0] + 2
    packed = int.from_bytes(image[7:11], "little")
    return header_size + packed + 1


def make_images(args, work):
    """The rebuilt images: unchanged, with the changed character, with C1 broken."""
    # rk.com sits in the build folder with korvane_facts.
    facts = korvane_facts(os.path.dirname(os.path.abspath(args.rk)))
    e, module_name = facts.extraction, text(facts.file_names.module)
    image = os.path.join(work, os.path.basename(args.image))
    shutil.copyfile(args.image, image)
    run([args.rk, text(e.tool), image, text(e.keys)], work)
    module = open(os.path.join(work, module_name), "rb").read()
    print(run([args.rebuild_unchanged, image, "same.bin"], work), end="")

    message = facts.identification_fields[2]
    id_text_at = message.position - 1
    changed = bytearray(module)
    assert changed[id_text_at:id_text_at + len(ID_TEXT)] == ID_TEXT, "not the expected ID text"
    changed[id_text_at + CHANGED] = ord("9")
    with open(os.path.join(work, module_name), "wb") as f:
        f.write(changed)
    print(run([args.readd, image, "changed.bin"], work), end="")

    broken = bytearray(open(os.path.join(work, "same.bin"), "rb").read())
    broken[c1_place(broken)] ^= 0xFF
    with open(os.path.join(work, "broken-c1.bin"), "wb") as f:
        f.write(broken)
    return {name: os.path.join(work, name) for name in ("same.bin", "changed.bin", "broken-c1.bin")} | {"original": image}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readd", required=True)
    parser.add_argument("--rk", required=True)
    parser.add_argument("--rebuild-unchanged", required=True)
    parser.add_argument("--image", required=True)
    args = parser.parse_args()
    if not os.path.exists(args.image):
        print("skipped: no image at %s" % args.image)
        return SKIP
    sys.path.insert(0, HARNESS)
    try:
        import qemu_boot
    except ImportError:
        print("skipped: no boot harness at %s" % HARNESS)
        return SKIP
    if not qemu_boot.qemu_available():
        print("skipped: no %s (Debian qemu-system-x86)" % qemu_boot.QEMU)
        return SKIP

    work = tempfile.mkdtemp(prefix="readd-boot-")
    try:
        images = make_images(args, work)
        specs = [qemu_boot.boot_spec(images[name], duration=40, until_post=F1_PROMPT, settle=2.0, label=name)
                 for name in ("original", "same.bin", "changed.bin")]
        specs.append(qemu_boot.boot_spec(images["broken-c1.bin"], duration=15, stall=4.0, label="broken-c1.bin"))
        results = {r["label"]: r for r in qemu_boot.boot_many(specs)}
    finally:
        shutil.rmtree(work, ignore_errors=True)

    faults = []
    for name, r in results.items():
        print("%-14s %5.1fs  %d POST codes, last %s%s" % (name, r["seconds"], len(r["post"].split()), r["last_post"],
                                                      "  error: " + r["error"] if r.get("error") else ""))
    original = results["original"]
    if original.get("error") or original["last_post"] != "%02x" % F1_PROMPT:
        faults.append("the original image did not reach the F1 prompt: %s" % original["post"])
    screen = original.get("screen", [])
    if not any("Press F1" in row for row in screen):
        faults.append("the original's screen shows no F1 prompt")
    id_rows = [i for i, row in enumerate(screen) if "6DXP VER:1.1" in row]
    if not id_rows:
        faults.append("the original's screen shows no BIOS ID line")

    expected_changed = list(screen)
    for i in id_rows:
        expected_changed[i] = expected_changed[i].replace("6DXP VER:1.1", "6DXP VER:1.9")
    for name, expected in (("same.bin", screen), ("changed.bin", expected_changed)):
        r = results[name]
        if r["post"] != original["post"]:
            faults.append("%s took another POST-code path: %s" % (name, r["post"]))
        if r.get("screen") != expected:
            faults.append("%s shows another screen:\n  %s" % (name, "\n  ".join(r.get("screen", []))))

    control = results["broken-c1.bin"]
    if RECOVERY not in control["post"] or control["post"] == original["post"]:
        faults.append("the control with C1 broken did not take the recovery path: %s" % control["post"])
    if any(row.strip("\x00 ") for row in control.get("screen", [])):
        faults.append("the control with C1 broken shows a screen")

    for fault in faults:
        print("FAIL: " + fault)
    if not faults:
        print("passed: both rebuilt images boot like the original; the changed character shows; C1 broken boots to recovery")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
