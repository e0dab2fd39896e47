"""A hung 86Box is told from a slow one by its emulation thread's CPU time:
one that spends none for HUNG_AFTER host seconds is hung, however little
the rest of the process spends; one that spends any is not."""
import subprocess
import sys
import unittest

from harness.boot_common import main
from harness import box86_boot

# A process whose thread is named as 86Box's emulation thread: asleep (no
# CPU time, as in the deadlock) or busy.
NAMED = "open('/proc/self/comm', 'w').write('main_thread')\n"
ASLEEP = NAMED + "import time\ntime.sleep(600)\n"
BUSY = NAMED + "while True:\n    pass\n"


class FakeClock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


class Liveness(unittest.TestCase):
    def start(self, code):
        process = subprocess.Popen([sys.executable, "-c", code])
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        # Named once the interpreter has run the first line.
        while box86_boot.emulation_cpu_seconds(process.pid) is None:
            self.assertIsNone(process.poll())
        return process

    def test_a_thread_that_spends_nothing_is_hung_after_the_net(self):
        process = self.start(ASLEEP)
        clock = FakeClock()
        alive = box86_boot.Liveness(process.pid, clock)
        alive.check()
        clock.now = box86_boot.HUNG_AFTER - 1
        alive.check()
        clock.now = box86_boot.HUNG_AFTER
        with self.assertRaises(box86_boot.EmulatorHung):
            alive.check()

    def test_a_thread_that_spends_any_is_alive(self):
        process = self.start(BUSY)
        clock = FakeClock()
        alive = box86_boot.Liveness(process.pid, clock)
        alive.check()
        before = box86_boot.emulation_cpu_seconds(process.pid)
        while box86_boot.emulation_cpu_seconds(process.pid) == before:
            pass  # until the thread has spent a clock tick
        clock.now = 10 * box86_boot.HUNG_AFTER
        alive.check()

    def test_a_process_without_an_emulation_thread_is_never_called_hung(self):
        process = subprocess.Popen(["sleep", "600"])
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.assertIsNone(box86_boot.emulation_cpu_seconds(process.pid))
        clock = FakeClock()
        alive = box86_boot.Liveness(process.pid, clock)
        clock.now = 10 * box86_boot.HUNG_AFTER
        alive.check()


if __name__ == "__main__":
    main()
