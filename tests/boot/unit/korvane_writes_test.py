"""What the harness makes of a korvane run without running one: the writes
its log reports (in the "Wrote" line's shape, from korvane_facts), where
they land in a board's memory, that every changed byte is one of them, and
where a search block occurs in a module."""
import unittest

from harness.boot_common import BUILD, main
from harness.korvane_patches import KorvaneRun, check_changes_reported, log_writes, module_base
from harness.set_matches import address, occurrences
from facts import korvane_facts


def facts():
    try:
        return korvane_facts(BUILD or None)
    except FileNotFoundError as missing:
        raise unittest.SkipTest(str(missing))


class Writes(unittest.TestCase):
    def test_the_log_lines_that_report_writes(self):
        told = facts().wrote_line
        log = [b"32GB Bug Block located at 2F1A",
               told.start + b"26 66 83" + told.separator + b"2F1A",
               told.start + b"B9 A1 07" + told.separator + b"1",
               b"", told.start + b"no position"]
        self.assertEqual(log_writes(facts(), log), [(0x2F19, b"\x26\x66\x83"), (0, b"\xb9\xa1\x07")])

    def test_where_a_module_runs(self):
        known = facts()
        for size, base, where in ((0x20000, 0xE0000, "E000:0000"), (0x10000, 0xF0000, "F000:0000")):
            with self.subTest(size=size):
                self.assertEqual(module_base(known, bytes(size)), base)
                self.assertEqual(address(base), where)
        base = module_base(known, bytes(0x20000))
        for offset, where in ((0x2F29, "E000:2F29"), (0xFFFF, "E000:FFFF"), (0x10000, "F000:0000"),
                              (0x1FFF0, "F000:FFF0")):
            with self.subTest(offset=offset):
                self.assertEqual(address(base + offset), where)

    def test_every_changed_byte_must_be_a_reported_write(self):
        module = bytes(range(256)) * 4
        patched = bytearray(module)
        patched[0x10:0x13] = b"\x90\x90\x90"
        run = KorvaneRun(module, bytes(patched), [(0x10, b"\x90\x90\x90")], [], None, 0xE0000)
        check_changes_reported(run)
        self.assertEqual(run.ram_patches(), [(0xE0010, b"\x90\x90\x90")])
        # a write reported past the end is cut to the module
        run = KorvaneRun(module, bytes(patched), [(0x10, b"\x90\x90\x90"), (0x3FE, b"\1\2\3\4")],
                         [], None, 0xE0000)
        self.assertEqual(run.patches(), [(0x10, b"\x90\x90\x90"), (0x3FE, module[0x3FE:])])
        patched[0x20] ^= 1
        for writes, message in (([(0x10, b"\x90\x90\x90")], "from offset 0x20"),
                                ([], "from offset 0x10")):
            with self.subTest(writes=writes):
                with self.assertRaisesRegex(AssertionError, message):
                    check_changes_reported(KorvaneRun(module, bytes(patched), writes, [], None, 0))
        with self.assertRaisesRegex(AssertionError, "size"):
            check_changes_reported(KorvaneRun(module, module + b"\0", [], [], None, 0))

    def test_occurrences_of_a_block(self):
        module = b"\x90\xb9\x84\x1e\xf7\xf1\xb9\x84\x1e\xb9\x84\x1e\xf7\xf1"
        for block, starts in ((b"\xb9\x84\x1e\xf7\xf1", [1, 9]), (b"\xb9\x84\x1e", [1, 6, 9]),
                              (b"\x1e\xb9", [8]), (b"\xcc", []), (b"", [])):
            with self.subTest(block=block.hex()):
                self.assertEqual(occurrences(module, block), starts)


if __name__ == "__main__":
    main()
