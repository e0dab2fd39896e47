"""What the 86Box engine's verdict makes of POST codes, and the few words
the census writes for a boot."""
import unittest

from harness.boot_common import main
from harness.box86_boot import summary, verdict


class Verdict(unittest.TestCase):
    BIOS = [(0xC0, "F000:E0A1"), (0x42, "E000:54EA"), (0x4E, "E000:5612")]

    def test_a_pass_is_ff_from_the_system_bios_after_its_prompt(self):
        cases = [
            ("passes", [(0xFF, "F000:4EEE")], False),
            # code copied to RAM posts FF, then the board loops at its summary
            ("hangs at FF", [(0x61, "E000:80BC"), (0xFF, "9F44:9CF8")], True),
            # our boot sector's text after FF holds "N" (4E): not a prompt
            ("passes", [(0xFF, "F000:4EEE"), (0x4E, "0000:7CAA"), (0xEE, "0000:7C99")], False),
            ("hangs at 42", [(0x42, "E000:54EA")], True),
            ("runs at 61", [(0x61, "E000:80BC")], False),
        ]
        for expected, tail, stalled in cases:
            with self.subTest(expected=expected, tail=tail):
                self.assertEqual(verdict(self.BIOS + tail, stalled), expected)

    def test_a_boot_that_never_reaches_the_system_module_says_so(self):
        self.assertEqual(verdict([(0xC0, "F000:E0A1"), (0xAA, "F000:BD5D")], True),
                         "stops at AA before the system BIOS")
        self.assertEqual(verdict([], True), "no POST code")


class Summary(unittest.TestCase):
    def test_the_census_words(self):
        for result, words in (
                ({"verdict": "passes", "last_at": "F000:4EEE"}, "passes"),
                ({"verdict": "hangs at 42", "last_at": "E000:54EA"}, "hangs at 42 (E000:54EA)"),
                ({"verdict": "no POST code", "last_at": None}, "no POST code"),
                ({"verdict": "runs at 61", "error": "TimeoutError: slow"}, "runs at 61 (TimeoutError: slow)")):
            with self.subTest(words=words):
                self.assertEqual(summary(result), words)


if __name__ == "__main__":
    main()
