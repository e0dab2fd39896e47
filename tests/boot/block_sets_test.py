"""The candidate block sets, checked on every real image (no boot).

Each search block must occur only in the routine it was made for, korvane
run with the set on an image must write where the set was designed to, a
second run on the module it patched must write nothing, and the block
files must be what their sources assemble to.
"""
import concurrent.futures
import hashlib
import os
import subprocess
import tempfile
import unittest

from harness.boot_common import BUILD, ROMS, SETS, decoded_module, main, manifest, require, require_build
from facts import korvane_facts, text
from harness.korvane_patches import run_korvane
from real_images import FORM_C
from harness.set_matches import occurrences
from set_table import set_names, sets_for_form

# Module offsets of the one occurrence of each row's search block, per set
# of data/sets/sets.tsv; every other module holds none.
EXPECTED = {
    "ab": {
        1: {"4saw2__4saw0911.bin": 0x01B69, "686bx__6bx.211": 0x00C04,
            "ax6bc__ax6bc110.bin": 0x00BE5, "bx6__BX6_JL.BIN": 0x0115C,
            "k6bv3p_a__KB3A0805.BIN": 0x00F0C, "m5ata__ATA1223.BIN": 0x00EE4,
            "ms5164__W564MS43.005": 0x01DEC, "p54sps__35s106.bin": 0x00D1C,
            "p55t2p4__0207_j2.bin": 0x02FAD, "p55tvp4__0204_128.BIN": 0x02F3D,
            "p65up5__NDKN0218.AWD": 0x0366D, "p65up5__TD5I0201.AWD": 0x0317A,
            "txp4x__XE5L0108.AWD": 0x02F5A, "ym430tx__YM430TX.003": 0x02F1A},
    },
    "c": {
        1: {"p55t2p4__0207_j2.bin": 0x02FA5, "p55tvp4__0204_128.BIN": 0x02F35},
    },
}
EXPECTED["ab255"] = {1: EXPECTED["ab"][1]}  # the same search blocks, another 32GB replacement
SUMMARY = {"6dxp__6DXP_11.BIN": 0x0909F, "p65up5__NDKN0218.AWD": 0x08B38,
           "p65up5__TD5I0201.AWD": 0x08B50, "txp4x__XE5L0108.AWD": 0x08B0C,
           "ym430tx__YM430TX.003": 0x08B06}
SETUP = {"4saw2__4saw0911.bin": 0x17A59, "686bx__6bx.211": 0x17D62, "686bx__6bx.31a": 0x17F4B,
         "6dxp__6DXP_11.BIN": 0x152C4, "ap5s__ap5s120.bin": 0x14F65,
         "ax6bc__ax6bc110.bin": 0x1763D, "m5ata__ATA1223.BIN": 0x18478,
         "p55t2p4__0207_j2.bin": 0x1489D, "p55tvp4__0204_128.BIN": 0x148BD,
         "p5vxb__P5VXB10.BIN": 0x150F1, "p65up5__NDKN0218.AWD": 0x149CD,
         "p65up5__TD5I0201.AWD": 0x14C1D, "r418__r418i.bin": 0x14F25,
         "txp4x__XE5L0108.AWD": 0x149FD, "ym430tx__YM430TX.003": 0x149FD}
for rows in EXPECTED.values():
    rows[2], rows[3] = SUMMARY, SETUP


def load_block_set(folder, facts):
    """The six blocks of a folder by name; a missing file is an empty block."""
    blocks = {}
    for name in facts.block_names:
        path = os.path.join(folder, text(name))
        blocks[name] = b""
        if os.path.exists(path):
            with open(path, "rb") as f:
                blocks[name] = f.read()
    return blocks


class BlockSetsOnEveryModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("lhasa")
        require_build()
        cls.facts = korvane_facts(BUILD)
        cls.modules = {name: decoded_module(name) for name in manifest()}

    def test_modules_decode_to_the_listed_contents(self):
        for name, (_, sha) in manifest().items():
            self.assertEqual(hashlib.sha256(self.modules[name]).hexdigest(), sha, name)

    def test_each_search_block_matches_only_its_routine(self):
        for set_name, rows in EXPECTED.items():
            blocks = load_block_set(os.path.join(SETS, set_name), self.facts)
            for row, fix in enumerate(self.facts.fix_table, 1):
                for name, module in self.modules.items():
                    expected = [rows[row][name]] if name in rows[row] else []
                    with self.subTest(set=set_name, row=row, module=name):
                        self.assertEqual(occurrences(module, blocks[fix.search_file]), expected)

    def test_korvane_writes_where_designed_and_a_second_run_writes_nothing(self):
        cases = [(set_name, name) for set_name in EXPECTED for name in self.modules]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            runs = pool.map(lambda case: run_korvane(BUILD, os.path.join(ROMS, case[1]),
                                                     os.path.join(SETS, case[0]), again=True),
                            cases)
            for (set_name, name), run in zip(cases, runs):
                rows = EXPECTED[set_name]
                blocks = load_block_set(os.path.join(SETS, set_name), self.facts)
                expected = []
                for row, fix in enumerate(self.facts.fix_table, 1):
                    if name not in rows[row]:
                        continue
                    if set_name in sets_for_form("A or B") and row == 1 and name in FORM_C:
                        continue  # the vendor's own repair ends in 0x90: refused
                    expected.append((rows[row][name] + fix.write_offset,
                                     blocks[fix.replacement_file]))
                with self.subTest(set=set_name, module=name):
                    self.assertEqual(run.module[:len(self.modules[name])], self.modules[name])
                    self.assertEqual(run.writes, expected)
                    self.assertEqual(run.again, [])


class TheTableOfSets(unittest.TestCase):
    def test_data_holds_the_first_set_as_the_shipped_one(self):
        for n in range(1, 7):
            with open(os.path.join(SETS, "..", f"block{n}.bin"), "rb") as shipped, \
                    open(os.path.join(SETS, set_names()[0], f"block{n}.bin"), "rb") as first:
                self.assertEqual(shipped.read(), first.read(), f"block{n}.bin")

    def test_every_set_has_its_expectations_and_sources(self):
        self.assertEqual(sorted(EXPECTED), sorted(set_names()))
        for block, by_set in BlockFilesAreTheirSources.SOURCES.items():
            self.assertEqual(sorted(by_set), sorted(set_names()), block)


class BlockFilesAreTheirSources(unittest.TestCase):
    SOURCES = {"block2.bin": {"ab": "detect_ab.asm", "ab255": "detect_ab255.asm",
                              "c": "detect_c.asm"},
               "block4.bin": {"ab": "summary.asm", "ab255": "summary.asm", "c": "summary.asm"},
               "block6.bin": {"ab": "setup_size.asm", "ab255": "setup_size.asm",
                              "c": "setup_size.asm"}}

    def test_replacements_assemble_from_the_sources(self):
        require("nasm", images=False)
        with tempfile.TemporaryDirectory() as work:
            for block, by_set in self.SOURCES.items():
                for set_name, source in by_set.items():
                    out = os.path.join(work, set_name + block)
                    subprocess.run(["nasm", "-f", "bin", "-o", out,
                                    os.path.join(SETS, "asm", source)], check=True)
                    with open(out, "rb") as a, open(os.path.join(SETS, set_name, block), "rb") as b:
                        self.assertEqual(a.read(), b.read(), set_name + "/" + block)


if __name__ == "__main__":
    main()
