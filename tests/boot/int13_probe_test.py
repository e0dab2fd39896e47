"""The probe's harness (harness/int13_probe.py) against BIOSes simulated here,
no emulator: a disk is prepared as for a boot, a simulated INT 13h takes
the table out of the prepared boot sector, does each operation on the disk
file as its behaviour says and leaves the status record in the layout of
int13_probe.asm; then the verdicts must say what the behaviour did.

The simulation follows the boot sector's order (41h, 48h, every read, then
every write, the record saved after each) and its record layout, both read
from the .asm through int13_probe.LAYOUT.
"""
import os
import re
import shutil
import tempfile
import unittest

from harness.boot_common import main, require
from harness import box86_board
from harness import int13_probe as probe

L = probe.LAYOUT
SECTOR = probe.SECTOR
HEADS, SECTORS = box86_board.HEADS, box86_board.SECTORS
TRACK = HEADS * SECTORS
CAPPED_SECTORS = 65535 * TRACK  # the drive table's 65,535 cylinders of 16 x 63
# Disks: below 65,536 cylinders, above them, and the largest a 28-bit LBA reaches.
DISKS = {"31 GB": box86_board.disk_of(31), "66 GB": box86_board.disk_of(66),
         "largest": ((1 << 28) // TRACK, HEADS, SECTORS)}
NOT_THERE = 0x04  # INT 13h status: sector not found
JUNK = b"\xa5" * SECTOR


def sectors_of(geometry):
    cylinders, heads, sectors = geometry
    return cylinders * heads * sectors


# Behaviours: where an operation of `kind` on `lba` lands (None: refused),
# on a disk of `disk` sectors, and what 48h reports (None: it fails).
def right(kind, lba, disk):
    return lba if lba < disk else None


def cylinder_in_16_bits(kind, lba, disk):
    cylinder, rest = divmod(lba, TRACK)
    landing = (cylinder & 0xFFFF) * TRACK + rest
    return landing if landing < disk else None


def capped(kind, lba, disk):
    return lba if lba < min(disk, CAPPED_SECTORS) else None


def lba_28_bits(kind, lba, disk):
    landing = lba & ((1 << 28) - 1)
    return landing if landing < disk else None


BEHAVIOURS = {
    "right up to the end, refused beyond": dict(lands=right),
    "the cylinder kept in 16 bits": dict(lands=cylinder_in_16_bits,
                                          size=lambda disk: min(disk, CAPPED_SECTORS)),
    "the cylinder kept in 16 bits, 48h the whole disk": dict(lands=cylinder_in_16_bits),
    "refused beyond 33.8 GB": dict(lands=capped, size=lambda disk: min(disk, CAPPED_SECTORS)),
    "the LBA taken modulo 2^28": dict(lands=lba_28_bits),
    "hangs in the second read": dict(lands=right, hang_in=1),
    "hangs in the first write": dict(lands=right, hang_in="first write"),
    "a write done, and another sector changed": dict(lands=right, also_changes=True),
    "a write reported done and lost": dict(lands=right, loses_writes=True),
    "a read reported done that moved nothing": dict(lands=right, moves_nothing=True),
    "48h fails": dict(lands=right, size=lambda disk: None),
    "no extensions": dict(lands=right, extensions=False),
}


def table_of(boot):
    """[(kind byte, dword)] of the prepared boot sector's table, empty entries left out."""
    entries = []
    for index in range(L["TABLE_ENTRIES"]):
        at = L["TABLE_OFFSET"] + index * L["ENTRY_SIZE"]
        kind = boot[at]
        if kind:
            entries.append((index, kind, int.from_bytes(boot[at + 1:at + 5], "little")))
    return entries


def simulate(disk_path, behaviour):
    """Runs the boot sector's table on the disk file as a BIOS with this
    behaviour would; what it did, for the expected verdicts: {index: (lba,
    landing)} of the operations it ran (landing None: refused), and the
    sectors it left holding junk."""
    lands = behaviour["lands"]
    disk = os.path.getsize(disk_path) // SECTOR
    did, junk = {}, set()
    with open(disk_path, "r+b") as f:
        def sector(lba):
            f.seek(lba * SECTOR)
            return f.read(SECTOR).ljust(SECTOR, b"\0")

        def put(lba, data):
            f.seek(lba * SECTOR)
            f.write(data)

        boot = sector(0)
        status = bytearray(SECTOR)
        status[L["ST_MAGIC"]:L["ST_MAGIC"] + 8] = L["STATUS_MAGIC"]

        def save():
            put(probe.STATUS_LBA, bytes(status))

        def field(at, value, size):
            status[at:at + size] = value.to_bytes(size, "little")

        extensions = behaviour.get("extensions", True)
        field(L["ST_EXT_CF"], 0 if extensions else 1, 1)
        field(L["ST_EXT_AH"], 0x21 if extensions else 0x01, 1)
        field(L["ST_EXT_BX"], 0xAA55 if extensions else 0x55AA, 2)
        field(L["ST_EXT_CX"], 1 if extensions else 0, 2)
        if extensions:
            size = behaviour.get("size", lambda d: d)(disk)
            field(L["ST_SIZE_CF"], 0 if size is not None else 1, 1)
            field(L["ST_SIZE_AH"], 0 if size is not None else 0x01, 1)
            params = L["ST_PARAMS"]
            field(params, L["PARAMS_ASKED"], 2)
            if size is not None:
                field(params + 4, min(size // TRACK, 0xFFFFFFFF), 4)
                field(params + 8, HEADS, 4)
                field(params + 12, SECTORS, 4)
                field(params + L["PARAMS_SIZE"], size, 8)
            save()
            buffer = bytearray(SECTOR)
            ran = 0
            for kind in (L["OP_READ"], L["OP_WRITE"]):
                for index, code, value in table_of(boot):
                    if code & L["OP_MASK"] != kind:
                        continue
                    lba = value
                    if code & L["OP_RELATIVE"]:
                        if size is None:
                            continue
                        lba = size + (value - (1 << 32) if value >> 31 else value)
                    result = L["ST_RESULTS"] + index * L["RESULT_SIZE"]
                    field(result + L["R_LBA"], lba, 8)
                    if lba >> 32:
                        field(result + L["R_STATE"], L["ABOVE_32_BITS"], 1)
                        save()
                        continue
                    hang = behaviour.get("hang_in")
                    if hang == ran or (hang == "first write" and kind == L["OP_WRITE"]):
                        return did, junk  # what was saved before it stays on the disk
                    ran += 1
                    landing = lands(kind, lba, disk)
                    did[index] = (lba, landing)
                    field(result + L["R_STATE"], L["RUN"], 1)
                    field(result + L["R_CF"], landing is None, 1)
                    field(result + L["R_AH"], NOT_THERE if landing is None else 0, 1)
                    if kind == L["OP_READ"]:
                        buffer[:L["UNREAD_BYTES"]] = bytes([L["UNREAD"]]) * L["UNREAD_BYTES"]
                        if landing is not None and not behaviour.get("moves_nothing"):
                            buffer[:] = sector(landing)
                    elif landing is not None and not behaviour.get("loses_writes"):
                        put(landing, (L["WRITE_MARKER"] + lba.to_bytes(8, "little"))
                            .ljust(SECTOR, b"\0"))
                        junk.discard(landing)
                        if behaviour.get("also_changes") and landing + 1 < disk:
                            put(landing + 1, JUNK)
                            junk.add(landing + 1)
                    status[result + L["R_DATA"]:result + L["R_DATA"] + L["DATA_BYTES"]] = \
                        buffer[:L["DATA_BYTES"]]
                    save()
        field(L["ST_FINISHED"], 1, 1)
        save()
    return did, junk


def expected(behaviour, plan, sectors, did):
    """{index: (outcome, the LBA it reached or None)} as the behaviour makes them."""
    marked = {lba for lba, data in sectors.items() if data.startswith(probe.READ_MARKER)}
    outcomes = {}
    for index, op in enumerate(plan["operations"]):
        if index not in did:
            outcomes[index] = ("not run", None)
            continue
        lba, landing = did[index]
        if landing is None:
            outcomes[index] = ("failed", None)
        elif op["op"] == "read":
            if behaviour.get("moves_nothing"):
                outcomes[index] = ("WRONG", None)
            elif landing == lba:
                outcomes[index] = ("ok", lba)
            else:
                outcomes[index] = ("WRONG", landing if landing in marked else None)
        elif behaviour.get("loses_writes"):
            outcomes[index] = ("WRONG", None)
        elif landing == lba:
            outcomes[index] = ("ok", lba)
        else:
            outcomes[index] = ("WRONG", landing)
    return outcomes


class ProbeHarness(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("nasm", images=False)
        cls.folder = tempfile.mkdtemp(prefix="korvane-int13-probe-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def prepared(self, geometry, name):
        disk = sectors_of(geometry)
        plan = probe.probe_plan(disk)
        sectors = probe.probe_sectors(plan)
        path = os.path.join(self.folder, name.replace(" ", "-") + ".img")
        probe.write_disk(path, disk, sectors)
        return path, plan, sectors

    def test_the_boot_sector_holds_the_plan(self):
        empty = probe.assemble()
        self.assertEqual(table_of(empty), [])
        for name, geometry in DISKS.items():
            with self.subTest(disk=name):
                path, plan, sectors = self.prepared(geometry, "plan " + name)
                with open(path, "rb") as f:
                    boot = f.read(SECTOR)
                self.assertEqual(boot, sectors[0])
                self.assertEqual(boot[-2:], b"\x55\xaa")
                table = table_of(boot)
                self.assertEqual(len(table), len(plan["operations"]))
                for (index, code, value), op in zip(table, plan["operations"]):
                    kind = L["OP_READ"] if op["op"] == "read" else L["OP_WRITE"]
                    self.assertEqual(code & L["OP_MASK"], kind, op)
                    self.assertEqual(bool(code & L["OP_RELATIVE"]), op["base"] == "size", op)
                    self.assertEqual(value, op["offset"] % (1 << 32), op)
                # The partition covers the disk from its start.
                entry = boot[L["PARTITION_ENTRY"]:L["PARTITION_ENTRY"] + 16]
                self.assertEqual(entry[0], 0x80)
                self.assertEqual(int.from_bytes(entry[8:12], "little"), L["PARTITION_START"])
                self.assertEqual(int.from_bytes(entry[12:16], "little"),
                                 sectors_of(geometry) - L["PARTITION_START"])
                # Every read on the disk finds a marker naming its own sector,
                # and so does every sector a wrapped read lands on.
                disk = sectors_of(geometry)
                for op in plan["operations"]:
                    if op["op"] == "read" and op["offset"] < disk:
                        self.assertEqual(probe.what_it_holds(sectors[op["offset"]])[1],
                                         op["offset"])
                for behaviour in (cylinder_in_16_bits, lba_28_bits):
                    for op in plan["operations"]:
                        landing = behaviour("read", op["offset"], disk)
                        if op["op"] == "read" and landing not in (None, op["offset"]):
                            self.assertEqual(probe.what_it_holds(sectors[landing])[1], landing)
                # Above 65,536 cylinders only where the disk reaches there.
                far = [op for op in plan["operations"] if op["offset"] == probe.ABOVE_33_8_GB]
                self.assertEqual(bool(far), disk > (1 << 16) * TRACK, name)

    def test_each_behaviour_gets_its_verdicts(self):
        for name, geometry in DISKS.items():
            for behaviour_name, behaviour in BEHAVIOURS.items():
                with self.subTest(disk=name, behaviour=behaviour_name):
                    self.check(geometry, behaviour_name, behaviour)

    def check(self, geometry, name, behaviour):
        path, plan, sectors = self.prepared(geometry, "%s %d" % (name, geometry[0]))
        did, junk = simulate(path, behaviour)
        record = probe.inspect(path, plan, sectors)
        line = probe.describe(record)
        self.assertEqual(record["scan"], "made")
        self.assertTrue(record["status_written"])
        if not behaviour.get("extensions", True):
            self.assertFalse(record["extensions"])
            self.assertTrue(record["finished"])
            self.assertEqual(line, "no INT 13h extensions")
            self.assertTrue(probe.never_wrong(record), line)
            return
        outcomes = expected(behaviour, plan, sectors, did)
        got = {e["index"]: (e["outcome"], e["reached"]) for e in record["operations"]}
        self.assertEqual(got, outcomes, line)
        for entry in record["operations"]:
            if entry["index"] in did:
                self.assertEqual(entry["lba"], did[entry["index"]][0])
        hang = behaviour.get("hang_in")
        if hang is not None:
            self.assertFalse(record["finished"])
            run_order = [i for kind in ("read", "write")
                         for i, op in enumerate(plan["operations"]) if op["op"] == kind]
            stopped = run_order[len(did)]
            self.assertEqual(record["stopped_in"], stopped)
            self.assertIn("stopped in %s %d" % (plan["operations"][stopped]["op"],
                                                plan["operations"][stopped]["offset"]), line)
        else:
            self.assertTrue(record["finished"])
            self.assertIsNone(record["stopped_in"])
        self.assertEqual([c["lba"] for c in record["changed"]], sorted(junk), line)
        if behaviour.get("also_changes"):
            self.assertTrue(junk)
            self.assertIn("other sectors changed: %d (" % min(junk), line)
        size = behaviour.get("size", lambda d: d)(sectors_of(geometry))
        if size is None:
            self.assertTrue(line.startswith("48h failed"), line)
            for entry in record["operations"]:
                if entry["base"] == "size":
                    self.assertEqual(entry["detail"], "48h gave no size")
        else:
            self.assertEqual(record["size"], size)
            self.assertTrue(line.startswith("48h: %d sectors" % size), line)
            # Each operation the line names stands on the side of 48h's size
            # it was aimed at, run or not.
            up_to, beyond = line.split("; beyond: ", 1)
            beyond = beyond.split("; ", 1)[0]  # the tail: what else changed, where it stopped
            for index, op in enumerate(plan["operations"]):
                aimed = did[index][0] if index in did else \
                    op["offset"] + (size if op["base"] == "size" else 0)
                name = probe._name(record["operations"][index])
                side = up_to if aimed < size else beyond
                other = beyond if aimed < size else up_to
                if re.search(re.escape(name) + r"\b", line):
                    self.assertRegex(side, re.escape(name) + r"\b", line)
                    self.assertNotRegex(other, re.escape(name) + r"\b", line)
        wrong = [i for i, (outcome, _) in outcomes.items() if outcome == "WRONG"]
        self.assertEqual("WRONG SECTOR" in line, bool(wrong), line)
        for index in wrong:
            lba, landing = did[index]
            if outcomes[index][1] is not None:
                self.assertIn("%s %d -> %d" % (plan["operations"][index]["op"], lba, landing),
                              line)
        clean = not wrong and hang is None and not junk
        self.assertEqual(probe.never_wrong(record), clean, line)

    def test_the_wrapping_boards_are_caught_where_the_disk_is_big_enough(self):
        # The fault this probe is for: above 65,536 cylinders a read returns
        # a sector 33.8 GB lower and a write lands there.
        path, plan, sectors = self.prepared(DISKS["66 GB"], "wrap")
        simulate(path, BEHAVIOURS["the cylinder kept in 16 bits"])
        record = probe.inspect(path, plan, sectors)
        aimed = {"read": probe.ABOVE_33_8_GB, "write": probe.ABOVE_33_8_GB + probe.WRITE_APART}
        far = {e["op"]: e for e in record["operations"]
               if e["base"] == "absolute" and e["offset"] == aimed[e["op"]]}
        self.assertEqual(far["read"]["outcome"], "WRONG")
        self.assertEqual(far["read"]["reached"], far["read"]["lba"] - (1 << 16) * TRACK)
        self.assertEqual(far["write"]["outcome"], "WRONG")
        self.assertEqual(far["write"]["reached"], far["write"]["lba"] - (1 << 16) * TRACK)
        self.assertFalse(probe.never_wrong(record))

    def test_a_disk_the_probe_never_ran_on(self):
        path, plan, sectors = self.prepared(DISKS["66 GB"], "never booted")
        record = probe.inspect(path, plan, sectors)
        self.assertFalse(record["status_written"])
        self.assertEqual(probe.describe(record), "no status sector written")
        self.assertFalse(probe.never_wrong(record))
        self.assertEqual({e["outcome"] for e in record["operations"]}, {"not run"})
        # A blank disk of that size: every prepared sector is a hole now.
        probe.write_disk(path, plan["disk_sectors"], {})
        record = probe.inspect(path, plan, sectors)
        self.assertEqual([c["lba"] for c in record["changed"]], sorted(sectors))
        self.assertFalse(probe.never_wrong(record))

    def test_a_changed_sector_anywhere_on_the_disk_is_found(self):
        path, plan, sectors = self.prepared(DISKS["largest"], "anywhere")
        simulate(path, BEHAVIOURS["right up to the end, refused beyond"])
        far = sectors_of(DISKS["largest"]) // 3
        with open(path, "r+b") as f:
            f.seek(far * SECTOR)
            f.write(JUNK)
            f.seek(0)
            f.write(bytes(SECTOR))  # the boot sector wiped: a hole is no excuse
        record = probe.inspect(path, plan, sectors)
        self.assertEqual([c["lba"] for c in record["changed"]], [0, far])
        self.assertFalse(probe.never_wrong(record))


if __name__ == "__main__":
    main()
