"""The boot harness itself, on the one image that shows its screen."""
import os
import signal
import threading
import unittest

from harness.boot_common import ROMS, main, require, require_full_boots
from harness import qemu_boot
from harness.qemu_boot import boot_many, boot_spec, qemu_available, run_boot

IMAGE = "6dxp__6DXP_11.BIN"


class LimitsAreGuestTime(unittest.TestCase):
    """A host too busy to run the emulator for a while must not end a boot
    early: the emulator is stopped (SIGSTOP) for longer than the boot's
    whole budget, soon after it starts, as a starved host stops it."""
    STOPPED = 12.0  # host seconds, more than the budget below
    BUDGET = 10.0   # guest seconds; the F1 prompt comes at about 7

    @classmethod
    def setUpClass(cls):
        require()
        if not qemu_available():
            raise unittest.SkipTest("qemu-system-i386 is not installed")

    def test_a_stopped_emulator_spends_none_of_the_budget(self):
        real_popen, timers = qemu_boot.subprocess.Popen, []

        def popen(command, *arguments, **options):
            process = real_popen(command, *arguments, **options)
            if qemu_boot.QEMU in command:
                # Stopped once the guest runs (or is about to), and let go.
                timers.append(threading.Timer(0.5, os.kill, (process.pid, signal.SIGSTOP)))
                timers.append(threading.Timer(0.5 + self.STOPPED, os.kill,
                                              (process.pid, signal.SIGCONT)))
                for timer in timers:
                    timer.start()
            return process
        qemu_boot.subprocess.Popen = popen
        try:
            result = run_boot(boot_spec(os.path.join(ROMS, IMAGE), "2G", duration=self.BUDGET,
                                        until_post=0x4E, settle=0.5))
        finally:
            qemu_boot.subprocess.Popen = real_popen
            for timer in timers:
                timer.join()
        self.assertNotIn("error", result)
        self.assertGreaterEqual(result["seconds"], self.STOPPED, "the stop fell outside the run")
        self.assertEqual(result["last_post"], "4e", result["post"])
        self.assertLess(result["post_times"]["4e"], self.BUDGET)


class Harness(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_full_boots()
        require()
        if not qemu_available():
            raise unittest.SkipTest("qemu-system-i386 is not installed")

    def test_key_post_codes_screen_and_drive_table(self):
        image = os.path.join(ROMS, IMAGE)
        waiting, booted = boot_many([
            boot_spec(image, "2G", duration=25, stall=6),
            boot_spec(image, "2G", keys=(("post:4e+1", "f1"),), duration=60, until_post=0xFF),
        ])
        self.assertEqual(waiting["last_post"], "4e")  # the F1 prompt: waiting, not hung
        self.assertIsNone(waiting["divide_fault"])
        self.assertIn("Press F1", "\n".join(waiting["screen"]))
        self.assertEqual(booted["last_post"], "ff")
        screen = "\n".join(booted["screen"])
        self.assertIn("2147MB", screen)
        self.assertIn("DISK BOOT FAILURE", screen)
        self.assertEqual(booted["post"][:len(waiting["post"])], waiting["post"])
        self.assertEqual(booted["drive_table"]["physical"],
                         {"cylinders": 4161, "heads": 16, "sectors": 63})


if __name__ == "__main__":
    main()
