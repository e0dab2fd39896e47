"""How a divide-fault loop is told from other stops, against a guest
simulated here behind the calls the harness makes of a gdb stub: one that,
like QEMU's, reports a breakpoint at the address it resumes from again
without running it. And how the guest clock ends a wait."""
import unittest

from harness.boot_common import main
from harness.qemu_boot import GuestClock, divide_fault_loop, drive_table

HANDLER = (0xF000, 0xEF6F)
DIV = (0xE000, 0x2F69)
STACK = (0x0030, 0x0100)


def linear(at):
    return at[0] * 16 + at[1]


class Guest:
    """A guest of a few instructions, each {address: what it does}: 'div'
    (faults into INT 0 when `faults` says so, else goes on to its next),
    'iret' (returns to the frame's CS:IP, plus `skip`), 'jmp' (to its target)."""

    def __init__(self, program, at, faults=lambda count: True, skip=0, code=b"\xf7\xf1"):
        self.program, self.at, self.faults, self.skip = program, at, faults, skip
        self.memory = {0: bytes([HANDLER[1] & 0xFF, HANDLER[1] >> 8, HANDLER[0] & 0xFF, HANDLER[0] >> 8])}
        self.memory[linear(DIV)] = code + b"\0" * 4
        self.frame, self.divisions, self.breakpoints, self.stopped_by = None, 0, set(), None
        self.steps = 0

    # what the harness asks of the stub
    def read_memory(self, address, length):
        if address == linear(STACK):
            cs, ip = self.frame
            return bytes([ip & 0xFF, ip >> 8, cs & 0xFF, cs >> 8])
        for start, data in self.memory.items():
            if start <= address and address + length <= start + len(data):
                return data[address - start:address - start + length]
        return bytes(length)

    def set_breakpoint(self, address, hardware=False):
        self.breakpoints.add(address)

    def clear_breakpoint(self, address, hardware=False):
        self.breakpoints.discard(address)

    def resume(self):
        self.running = True

    def interrupt(self):
        self.running = False

    def registers(self):
        return {"cs": self.at[0], "eip": self.at[1], "ss": STACK[0], "esp": STACK[1],
                "eax": 1, "ecx": 0x1E84, "edx": 3, "ebx": 4, "esi": 5, "edi": 6}

    def run(self, budget):
        """Runs up to budget instructions; 'stop' at a breakpoint, else None."""
        if linear(self.at) in self.breakpoints:
            return "stop"  # reported again at once, as QEMU's stub does
        for _ in range(budget):
            self.step()
            if linear(self.at) in self.breakpoints:
                return "stop"
        return None

    def step(self):
        self.steps += 1
        kind, target = self.program[self.at]
        if kind == "div":
            self.divisions += 1
            if self.faults(self.divisions):
                self.frame, self.at = self.at, HANDLER
            else:
                self.at = target
        elif kind == "iret":
            cs, ip = self.frame
            self.at = (cs, ip + self.skip)
        else:
            self.at = target


class Clock:
    """Each wait may run the guest `budget` instructions."""

    def __init__(self, budget=50):
        self.budget = budget

    def wait_stop(self, gdb, seconds):
        return gdb.run(self.budget)


ENDLESS = {DIV: ("div", None), HANDLER: ("iret", None)}


class DivideFaultLoop(unittest.TestCase):
    def catch(self, guest, on_other_stop=lambda regs: False):
        return divide_fault_loop(guest, Clock(), on_other_stop)

    def test_an_endless_fault_is_caught_at_its_div(self):
        for start in (DIV, HANDLER, (0xE000, 0x2F60)):
            with self.subTest(start="%04X:%04X" % start):
                program = {**ENDLESS, (0xE000, 0x2F60): ("jmp", DIV)}
                guest = Guest(program, start)
                if start == HANDLER:
                    guest.frame, guest.divisions = DIV, 1  # stopped as the handler begins
                fault = self.catch(guest)
                self.assertEqual(fault["at"], "E000:2F69")
                self.assertEqual(fault["linear"], linear(DIV))
                self.assertEqual(fault["registers"]["ecx"], 0x1E84)
                self.assertGreaterEqual(guest.divisions, 2)  # it faulted again, not a report twice
                self.assertEqual(guest.breakpoints, set())

    def test_a_fault_the_handler_recovers_from_is_not_a_loop(self):
        program = {DIV: ("div", (0xE000, 0x2F6B)), HANDLER: ("iret", None),
                   (0xE000, 0x2F6B): ("jmp", (0xE000, 0x2F6B))}
        self.assertIsNone(self.catch(Guest(program, DIV, faults=lambda count: count == 1)))

    def test_a_handler_that_returns_past_the_div_is_not_a_loop(self):
        program = {**ENDLESS, (0xE000, 0x2F6B): ("jmp", (0xE000, 0x2F6B))}
        self.assertIsNone(self.catch(Guest(program, DIV, skip=2)))

    def test_the_handler_entered_from_other_code_is_not_a_fault(self):
        self.assertIsNone(self.catch(Guest(ENDLESS, DIV, code=b"\xf7\xe1")))  # mul cx

    def test_a_guest_that_never_faults_is_not_a_loop(self):
        idle = {(0xF000, 0x1000): ("jmp", (0xF000, 0x1000))}
        self.assertIsNone(self.catch(Guest(idle, (0xF000, 0x1000))))

    def test_a_stop_at_a_patch_goes_on_once_it_is_dealt_with(self):
        patch = (0xE000, 0x2F00)
        program = {**ENDLESS, patch: ("jmp", DIV)}
        guest = Guest(program, (0xE000, 0x2EFF))
        program[(0xE000, 0x2EFF)] = ("jmp", patch)
        guest.set_breakpoint(linear(patch))
        seen = []

        def apply_patch(regs):
            seen.append((regs["cs"], regs["eip"]))
            guest.clear_breakpoint(linear(patch))
            return True
        self.assertEqual(self.catch(guest, apply_patch)["at"], "E000:2F69")
        self.assertEqual(seen, [patch])
        guest = Guest(dict(program), (0xE000, 0x2EFF))
        guest.set_breakpoint(linear(patch))
        self.assertIsNone(self.catch(guest))  # a stop nobody deals with ends the search


class Replies:
    """A QMP and a monitor that give counts and register dumps from lists."""

    def __init__(self, counts, halted=False):
        self.counts, self.halted = list(counts), halted

    def command(self, name):
        if name == "query-replay":
            return {"icount": self.counts.pop(0) if len(self.counts) > 1 else self.counts[0]}
        return "EIP=00001000 EFL=00000002 [-------] CPL=0 II=0 A20=1 SMM=0 HLT=%d" % self.halted


class NeverStops:
    def wait_stop(self, timeout=None):
        return None


class GuestClockWaits(unittest.TestCase):
    def test_a_wait_ends_once_the_guest_ran_its_seconds(self):
        per_second = 10 ** 9 >> 5
        replies = Replies([0, per_second // 2, per_second, per_second * 2])
        clock = GuestClock(replies, replies)
        self.assertIsNone(clock.wait_stop(NeverStops(), 1.5))
        self.assertEqual(replies.counts, [per_second * 2])

    def test_a_guest_halted_with_interrupts_off_ends_the_wait(self):
        replies = Replies([7, 7], halted=True)
        self.assertTrue(GuestClock(replies, replies).frozen())
        self.assertIsNone(GuestClock(replies, replies).wait_stop(NeverStops(), 1000))
        running = Replies([7], halted=False)
        self.assertFalse(GuestClock(running, running).frozen())


class DriveTable(unittest.TestCase):
    def test_a_translated_table_gives_the_drive_behind_it(self):
        class Memory:
            def read_memory(self, address, length):
                data = {0x41 * 4: bytes.fromhex("3d00 00f0"),  # F000:003D
                        0xF003D: bytes.fromhex("a721ffa0ff000000087d841083843f3b"),
                        0x475: b"\x01"}[address]
                return data[:length]
        table = drive_table(Memory())
        self.assertEqual((table["cylinders"], table["heads"], table["sectors"], table["disks"]),
                         (8615, 255, 63, 1))
        self.assertEqual(table["physical"], {"cylinders": 33917, "heads": 16, "sectors": 255})


if __name__ == "__main__":
    main()
