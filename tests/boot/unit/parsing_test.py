"""How the harness reads what it is told and what an emulator tells it:
sizes, addresses, key times, DIV opcodes, the guest clock, 86Box's POST
card log and QEMU's text screen."""
import os
import tempfile
import unittest

from harness.boot_common import main
from harness.box86_boot import is_script_step, parse_when, read_post
from harness.qemu_boot import (SHIFT, guest_seconds, is_divide, parse_address, parse_key, parse_size,
                               screen_text)


class Parsing(unittest.TestCase):
    def test_sizes(self):
        for text, size in (("33G", 33 << 30), ("512M", 512 << 20), ("2g", 2 << 30), ("1.5K", 1536),
                           ("0x200", 512), ("4096", 4096), (70866960384, 70866960384)):
            with self.subTest(text=text):
                self.assertEqual(parse_size(text), size)

    def test_addresses(self):
        for text, linear in (("E000:2F29", 0xE2F29), ("f000:fff0", 0xFFFF0), ("0xF0000", 0xF0000),
                             ("9F44:9CF8", 0x9F44 * 16 + 0x9CF8), (0x7C00, 0x7C00)):
            with self.subTest(text=text):
                self.assertEqual(parse_address(text), linear)

    def test_key_times(self):
        for when, parsed in ((3, ("time", 3.0, 0.0)), ("2.5", ("time", 2.5, 0.0)),
                             ("post:4e", ("post", 0x4E, 0.0)), ("post:4e+1", ("post", 0x4E, 1.0)),
                             ("post:7F+0.5", ("post", 0x7F, 0.5))):
            with self.subTest(when=when):
                self.assertEqual(parse_key(when), parsed)
                self.assertEqual(parse_when(when), parsed)
        self.assertEqual(parse_when("every:0.25"), ("every", 0.25, 0.0))
        self.assertTrue(is_script_step("screen:Select Primary Master"))
        self.assertTrue(is_script_step("select:IDE HDD AUTO DETECTION"))
        self.assertFalse(is_script_step("post:4e"))
        self.assertFalse(is_script_step(1.0))

    def test_divides_after_any_prefixes(self):
        for code, divide in ((b"\xf7\xf1", True),          # div cx
                             (b"\xf7\xf9", True),          # idiv cx
                             (b"\x26\x66\xf7\x35", True),  # es: div dword [di]
                             (b"\xf6\xf3", True),          # div bl
                             (b"\xf7\xe1", False),         # mul cx
                             (b"\xf7\xd1", False),         # not cx
                             (b"\x66\x66", False),         # prefixes only
                             (b"\x90\x90", False)):
            with self.subTest(code=code.hex()):
                self.assertEqual(is_divide(code), divide)

    def test_guest_seconds_count_instructions(self):
        self.assertEqual(guest_seconds(10 ** 9 >> SHIFT), 1.0)
        self.assertEqual(guest_seconds(0), 0.0)


class EmulatorOutput(unittest.TestCase):
    def test_post_card_log(self):
        log = (b"[0000:00000000] other line\n"
               b"[F000:000FE0A1] POST: C0 (something)\n"
               b"[E000:000E54EA] POST: 42 \n"
               b"[9F44:0009F44F] POST: FF \n"
               b"POST: 11 without a place\n")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "log.txt")
            with open(path, "wb") as f:
                f.write(log)
            self.assertEqual(read_post(path), [(0xC0, "F000:E0A1"), (0x42, "E000:54EA"),
                                               (0xFF, "9F44:F44F")])
            self.assertEqual(read_post(os.path.join(folder, "none.txt")), [])

    def test_text_screen(self):
        raw = bytearray(b" \x07" * 2000)
        for i, character in enumerate(b"Press F1 \xcd"):
            raw[160 * 3 + 2 * i] = character
            raw[160 * 3 + 2 * i + 1] = 0x4F  # attributes are not text
        lines = screen_text(bytes(raw))
        self.assertEqual(len(lines), 25)
        self.assertEqual(lines[3], "Press F1 ═")
        self.assertEqual(lines[:3] + lines[4:], [""] * 24)


if __name__ == "__main__":
    main()
