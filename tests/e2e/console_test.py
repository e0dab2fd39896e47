#!/usr/bin/env python3
"""korvane on a real terminal (a pty): what the screen shows, the key wait,
Ctrl+C, and the terminal modes it leaves behind.

  console_test.py BUILD_DIR
"""
import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

from terminal_model import render

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from facts import korvane_facts, text  # noqa: E402

BUILD = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else Path("build")
# A net for a hung run, far beyond what a loaded machine needs; never a verdict on speed.
NET_SECONDS = 60
# Reads of the empty input after which a key wait that ends by itself has ended.
EMPTY_READS = 300
# The terminal's echo of a key once its signal has gone out (ECHOCTL).
ECHOES = {b"\x03": b"^C", b"\x1c": b"^\\"}
FACTS = korvane_facts(BUILD)
LOG = text(FACTS.file_names.run_log)
BIOS_STRING = FACTS.identification_fields[0]


def reads(pid):
    """The read calls the process has made so far."""
    for line in Path(f"/proc/{pid}/io").read_text().splitlines():
        if line.startswith("syscr:"):
            return int(line.split()[1])
    raise AssertionError(f"no syscr in /proc/{pid}/io")


class Terminal:
    """A pty of a given size with korvane started on it as the controlling terminal."""

    def __init__(self, folder, args, columns=80, rows=25, stdout=None):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.output = b""

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            ["./korvane", *args], cwd=folder, stdin=self.slave,
            stdout=stdout if stdout is not None else self.slave, stderr=self.slave,
            preexec_fn=take_terminal)

    def type(self, keys: bytes):
        os.write(self.master, keys)

    def _read(self, seconds):
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                pass

    def read_until(self, text: bytes, after=0, seconds=NET_SECONDS):
        """Reads the terminal until its bytes from offset after hold text;
        returns the offset reached. Fails when korvane ends first."""
        end = time.monotonic() + seconds
        while text not in self.output[after:]:
            if self.process.poll() is not None:
                self.drain()
                if text in self.output[after:]:
                    break
                raise AssertionError(f"korvane ended (exit {self.process.returncode}) without showing {text!r}")
            if time.monotonic() > end:
                raise AssertionError(f"korvane did not show {text!r} within {seconds} s")
            self._read(0.05)
        return len(self.output)

    def in_key_wait(self):
        """Waits until korvane has put the terminal into its key wait's mode
        (no line input), then until it has read the empty input a few
        hundred times: a wait that ended by itself has ended by then."""
        end = time.monotonic() + NET_SECONDS
        while termios.tcgetattr(self.slave)[3] & termios.ICANON:
            if self.process.poll() is not None:
                raise AssertionError(f"korvane ended (exit {self.process.returncode}) before its key wait")
            if time.monotonic() > end:
                raise AssertionError(f"korvane did not start its key wait within {NET_SECONDS} s")
            self._read(0.001)  # polled: nothing tells of a change of modes
        start = reads(self.process.pid)
        while reads(self.process.pid) < start + EMPTY_READS:
            if self.process.poll() is not None:
                return False
            if time.monotonic() > end:
                raise AssertionError(f"korvane did not read its input within {NET_SECONDS} s")
            self._read(0.001)
        return self.process.poll() is None

    def drain(self):
        """Reads everything written to the terminal so far: a marker written
        through the terminal now comes out after all of it."""
        marker = b"\x00end of output %d\x00" % id(self)
        os.write(self.slave, marker)
        end = time.monotonic() + NET_SECONDS
        while not self.output.endswith(marker) and time.monotonic() < end:
            self._read(0.05)
        self.output = self.output.replace(marker, b"")

    def finish(self, timeout=NET_SECONDS):
        end = time.monotonic() + timeout
        while self.process.poll() is None:  # reading on: a full terminal would stop korvane
            if time.monotonic() > end:
                self.process.kill()
                raise AssertionError(f"korvane did not end within {timeout} s")
            self._read(0.05)
        self.drain()
        return self.process.returncode

    def leftover_input(self):
        """Bytes still waiting on the terminal's input after korvane ended."""
        modes = termios.tcgetattr(self.slave)
        modes[3] &= ~termios.ICANON
        modes[6][termios.VMIN] = 0
        modes[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, modes)
        try:
            return os.read(self.slave, 100)
        except BlockingIOError:
            return b""

    def close(self):
        os.close(self.master)
        os.close(self.slave)


USAGE = [
    text(FACTS.run_texts.banner), "",
    "usage: korvane.exe <file>", "", "File must be the extracted Main BIOS!",
    "You can use AWDBEDIT to extract something", "that it calls 'System BIOS'. Run this patcher",
    "on it, replace the system bios with the file", "and the 32GB bug should be fixed. Have fun!", "",
]


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="korvane-console-"))
        for name in ["korvane", text(FACTS.extraction.program), "sample.bin"] + \
                [text(name) for name in FACTS.block_names]:
            shutil.copy2(BUILD / name, self.folder / name)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def start(self, args, **options):
        terminal = Terminal(self.folder, args, **options)
        self.addCleanup(terminal.close)
        return terminal

    def test_usage_screen_waits_for_a_key_and_restores_the_terminal(self):
        for key in (b"a", b"\x03", b"\x1b", b"\x1bOP", b"\x1b[A", b"\x1b[15~"):
            with self.subTest(key=key):
                terminal = self.start([])
                self.assertTrue(terminal.in_key_wait(), "the wait must not end by itself")
                terminal.type(key)
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(render(terminal.output, 80), USAGE + [""])
                self.assertEqual(termios.tcgetattr(terminal.slave), terminal.modes_before)
                self.assertEqual(terminal.leftover_input(), b"", "the key's bytes are all consumed")
        self.assertFalse((self.folder / LOG).exists())

    def test_a_key_typed_before_the_wait_counts_and_only_one_is_taken(self):
        terminal = self.start([])
        terminal.type(b"xy")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.leftover_input(), b"y")

    def test_working_path_wraps_and_leaves_an_empty_row_after_a_full_line(self):
        # "Performing checks and fixes for " is 32 bytes: with an 8-byte name
        # the line is exactly as wide as a 40-column terminal.
        shutil.copy2(self.folder / "sample.bin", self.folder / "abcd.bin")
        terminal = self.start(["abcd.bin"], columns=40)
        self.assertEqual(terminal.finish(), 0)
        screen = render(terminal.output, 40)
        at = screen.index("Performing checks and fixes for abcd.bin")
        string_line = text(BIOS_STRING.line_start) + "KORVANE SAMPLE BIOS 1.0"
        self.assertEqual(screen[at + 1 : at + 4], ["", "", string_line])
        banner = text(FACTS.run_texts.banner)
        self.assertGreater(len(banner), 40)
        self.assertIn(banner[:40], screen)  # wrapped at the 40th column
        self.assertIn(banner[40:], screen)
        log = (self.folder / LOG).read_bytes().split(b"\r\n")
        self.assertIn(b"Performing checks and fixes for abcd.bin", log)
        self.assertIn(string_line.encode().ljust(len(BIOS_STRING.line_start) + BIOS_STRING.length), log)

    def test_control_bytes_from_the_module_are_shown_as_glyphs(self):
        # A module just long enough for every field.
        module = bytearray(b"\xcc" * max(f.position - 1 + f.length for f in FACTS.identification_fields))
        at = BIOS_STRING.position - 1
        module[at:at + BIOS_STRING.length] = b"\x1b[2J\x07\x00\x01\xb0 tail".ljust(BIOS_STRING.length)
        (self.folder / "odd.bin").write_bytes(bytes(module))
        terminal = self.start(["odd.bin"])
        self.assertEqual(terminal.finish(), 0)
        screen = render(terminal.output, 80)  # raises on any raw control byte
        self.assertIn(text(BIOS_STRING.line_start) + "\u2190[2J\u2022 \u263a\u2591 tail", screen)
        line = BIOS_STRING.line_start + bytes(module[at:at + BIOS_STRING.length])
        self.assertIn(line, (self.folder / LOG).read_bytes().split(b"\r\n"))

    def test_ctrl_c_and_ctrl_backslash_do_not_stop_a_run(self):
        # In the pause: the keys go out once the line before it shows, each
        # after the terminal has sent the one before.
        terminal = self.start(["sample.bin"])
        at = terminal.read_until(FACTS.run_texts.extraction_notice)
        for key in (b"\x03", b"\x1c", b"\x03"):
            terminal.type(key)
            at = terminal.read_until(ECHOES[key], after=at)
        self.assertEqual(terminal.finish(), 0)
        log = (self.folder / LOG).read_bytes()
        self.assertTrue(log.endswith(FACTS.run_texts.done_notice + b"\r\n"))

    def test_redirected_stdout_gets_the_log_lines_as_plain_text(self):
        with open(self.folder / "out.txt", "wb") as redirected:
            terminal = self.start(["sample.bin"], stdout=redirected)
            self.assertEqual(terminal.finish(), 0)
        log = (self.folder / LOG).read_bytes()
        self.assertTrue(log.isascii())  # the sample's fields are plain text
        self.assertEqual((self.folder / "out.txt").read_bytes(), log.replace(b"\r\n", b"\n"))
        # The lines are not drawn a second time on the terminal behind it.
        self.assertNotIn("DONE.", render(terminal.output, 80))


if __name__ == "__main__":
    unittest.main(verbosity=2)
