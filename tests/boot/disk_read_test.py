"""Proves the big disk is usable once the image is fixed, not only detected:
a boot sector of ours (disk_marker.asm) at LBA 0 of a 66G disk reads a
marker sector above the 33.8 GB line through the INT 13h extensions and
writes what it read to port 0x80, and on the screen of the one image that
shows it.

Each image is fixed as a user fixes it (rebuilt_boot_test.fix_image) and
booted once; an unpatched image of form A on the same disk is the control:
it hangs in drive detection and never runs the sector. A BIOS without the
extensions can only show that it booted the sector, and the test says so.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

from boot_common import HERE, ROMS, main, require, require_build
import fixes_boot_test as ram_patched
import rebuilt_boot_test as rebuilt
from qemu_boot import boot_many, boot_spec, qemu_available

F1, IMAGES, SCREEN_IMAGE = rebuilt.F1, rebuilt.IMAGES, rebuilt.SCREEN_IMAGE
CONTROL = "ym430tx__YM430TX.003"  # form A: hangs on 33G and above
DISK = "66G"
MARKER_LBA = 70_000_000  # 35.8 GB, above 65,536 cylinders of 16 x 63
MARKER = b"KRVMARK1"
# Where a read lands when the BIOS keeps the cylinder in 16 bits over 16 x 63.
WRAPPED_LBA = MARKER_LBA - 65536 * 16 * 63
WRAPPED = b"KRVWRAP1"
DONE = 0xEE  # the boot sector's last byte to port 0x80 on every path


def marker_sectors(folder):
    """{LBA: sector}: our boot sector at LBA 0, the marker far above 33.8 GB,
    and where a wrapped read would land, a sector saying so."""
    sector = os.path.join(folder, "disk_marker.bin")
    subprocess.run(["nasm", "-f", "bin", "-Werror", "-D", f"MARKER_LBA={MARKER_LBA}",
                    "-o", sector, os.path.join(HERE, "disk_marker.asm")], check=True)
    with open(sector, "rb") as f:
        boot = f.read()
    assert len(boot) == 512 and MARKER not in boot
    return {0: boot, MARKER_LBA: MARKER.ljust(512, b"\0"), WRAPPED_LBA: WRAPPED.ljust(512, b"\0")}


def make_disk(folder):
    """A sparse 66G disk holding the marker_sectors."""
    disk = os.path.join(folder, "disk.img")
    with open(disk, "wb") as f:
        f.truncate(66 << 30)
        for lba, data in marker_sectors(folder).items():
            f.seek(lba * 512)
            f.write(data)
    return disk


def boot_sector_output(post):
    """What the boot sector wrote after the BIOS's POST codes, or None if it never ran."""
    start = post.find(b"BOOT:")
    if start < 0:
        return None
    out = post[start + 5:]
    found = {"before": post[:start], "done": out.endswith(bytes([DONE])),
             "extensions": None, "sectors": None, "read": None, "status": None}
    if out.startswith(b"EXT") and len(out) >= 13:
        found["extensions"] = "%d.%d, functions 0x%02x" % (out[3] >> 4, out[3] & 15, out[4])
        found["sectors"] = int.from_bytes(out[5:13], "little")
        rest = out[13:]
        if rest.startswith(b"RDERR"):
            found["status"] = rest[5] if len(rest) > 5 else None
        else:
            found["read"] = rest[:8]
    return found


def screen_text_expected(found):
    """The text the sector teletyped: its tags, the size in hex, the marker."""
    if found["extensions"] is None:
        return "BOOT:NOEXT"
    size = "BOOT:EXT[%016X]" % found["sectors"]
    if found["read"] is None:
        return size + "RDERR"
    return size + found["read"].decode("latin-1") + "END"


def summary(image, found):
    if found is None:
        return f"{image}: never ran the boot sector"
    if found["extensions"] is None:
        return f"{image}: no INT 13h extensions"
    size = "%d sectors (%.1f GB)" % (found["sectors"], found["sectors"] * 512 / 1e9)
    head = f"{image}: extensions {found['extensions']}, function 48h reports {size}"
    if found["read"] is None:
        return f"{head}, read of LBA {MARKER_LBA} failed with status {found['status']}"
    if found["read"] == MARKER:
        return f"{head}, marker read at LBA {MARKER_LBA}"
    if found["read"] == WRAPPED:
        return (f"{head}, read of LBA {MARKER_LBA} returned LBA {WRAPPED_LBA} instead "
                "(the cylinder wrapped at 65,536 over 16 x 63)")
    return f"{head}, read of LBA {MARKER_LBA} returned {found['read'].hex(' ')}"


class BigDiskReads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("nasm")
        if not qemu_available():
            raise unittest.SkipTest("qemu-system-i386 is not installed")
        require_build()
        if not os.path.exists(os.path.join(rebuilt.BUILD, "readd")):
            raise unittest.SkipTest("set KORVANE_BUILD_DIR to a build with readd")
        cls.folder = tempfile.mkdtemp(prefix="korvane-disk-read-")
        disk = make_disk(cls.folder)
        # The shipped ab set caps forms A and B at 33.8 GB for INT 13h; the
        # boards whose summary routine korvane fixes take ab255, which reaches
        # 136.9 GB, and that is what a read above 33.8 GB proves.
        sets = {image: "ab255" if row[0] == "ab" else row[0] for image, row in IMAGES.items()}
        sets[SCREEN_IMAGE] = "ab"
        fixed = {image: rebuilt.fix_image(image, set_name, cls.folder)
                 for image, set_name in sets.items()}
        plans = [boot_spec(path, DISK, None, F1, (), 90, until_post=DONE, settle=1, stall=6,
                           label=f"{image} fixed", disk_file=disk)
                 for image, path in fixed.items()]
        plans.append(boot_spec(os.path.join(ROMS, CONTROL), DISK, None, F1, (), 90,
                               until_post=DONE, settle=1, stall=6, label=f"{CONTROL} unpatched",
                               disk_file=disk))
        results = boot_many(plans)
        cls.control = results.pop()
        cls.results = dict(zip(fixed, results))
        for image, result in cls.results.items():
            print(summary(image, boot_sector_output(bytes.fromhex(result["post"]))), flush=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_fixed_images_read_the_marker_above_33_8_GB(self):
        for image, result in self.results.items():
            with self.subTest(image=image):
                self.assertNotIn("error", result)
                found = boot_sector_output(bytes.fromhex(result["post"]))
                self.assertIsNotNone(found, f"{image}: never ran the boot sector "
                                     f"(POST codes end {result['post'][-30:]})")
                self.assertIn(0xFF, found["before"], f"{image}: booted before POST ended")
                self.assertTrue(found["done"], summary(image, found))
                if found["extensions"] is None:
                    print(f"{image}: no INT 13h extensions; it booted our sector, "
                          "so nothing above 8.4 GB can be read through this BIOS")
                    self.skipTest(summary(image, found))
                self.assertEqual(found["read"], MARKER, summary(image, found))

    def test_the_screen_shows_what_port_80_got(self):
        result = self.results[SCREEN_IMAGE]
        found = boot_sector_output(bytes.fromhex(result["post"]))
        self.assertIsNotNone(found)
        self.assertIn(screen_text_expected(found), "\n".join(result["screen"]))

    def test_an_unpatched_image_never_reaches_the_boot_sector(self):
        ram_patched.FixesBoot.assertHangsAt(self, self.control, IMAGES[CONTROL][2])
        self.assertEqual(self.control["last_post"], "42")
        self.assertIsNone(boot_sector_output(bytes.fromhex(self.control["post"])))


if __name__ == "__main__":
    main()
