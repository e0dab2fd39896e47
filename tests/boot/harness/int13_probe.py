"""What a board's INT 13h reads and writes, sector for sector.

The boot sector tests/boot/int13_probe.asm runs a table of one-sector
reads and writes and leaves what it got in a status sector (LBA 1). Here:
the table for a disk (probe_plan), the sectors to put on the disk before
the boot (probe_sectors: our boot sector with the table filled in, and a
marker naming its own LBA in every sector a read may reach), and after the
boot, the verdict (inspect): what each operation did, and every sector of
the whole disk that changed, found through the sparse file's data extents.

Everything the record layout needs is read from the assembler source
(its equ's and %define's), so the two cannot drift apart.
"""
import errno
import functools
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ASM = os.path.join(os.path.dirname(HERE), "int13_probe.asm")
SECTOR = 512
ZERO = bytes(SECTOR)
READ_MARKER = b"KRVREAD!"
# Where a BIOS that keeps the cylinder in 16 bits lands: LBA modulo 65,536
# cylinders of 16 heads x 63 sectors (33.8 GB) or of 16 x 255 (136.9 GB),
# and where one that takes only LBA bits 0-27 into the drive registers does.
CYLINDER_WRAP_63 = 65536 * 16 * 63
CYLINDER_WRAP_255 = 65536 * 16 * 255
LBA28 = 1 << 28
WRAPS = (CYLINDER_WRAP_63, CYLINDER_WRAP_255, LBA28)
LOW_READ, LOW_WRITE = 1000, 2000
# The write beyond 2^28 aims at 2^28 + this: a sector nobody marks, so a
# wrapped write shows as a change there.
LOW_WRAPPED_WRITE = 3000
ABOVE_33_8_GB = 70_000_000
ABOVE_136_9_GB = 268_000_000
WRITE_APART = 8  # a write target this far from the read target beside it
# Scanning more data than this means the file system shows no holes.
SCAN_LIMIT = 1 << 30


def read_layout(path=ASM):
    """{name: value}: the source's `NAME equ NUMBER` and `%define NAME 'TEXT'` lines."""
    layout = {}
    with open(path) as f:
        for line in f:
            line = line.split(";")[0].strip()
            equ = re.match(r"^(\w+)\s+equ\s+(\S+)$", line)
            define = re.match(r"^%define\s+(\w+)\s+'([^']*)'$", line)
            if equ:
                layout[equ.group(1)] = int(equ.group(2), 0)
            elif define:
                layout[define.group(1)] = define.group(2).encode()
    return layout


LAYOUT = read_layout()
STATUS_LBA = LAYOUT["STATUS_SECTOR"] - 1  # CHS sector numbers start at 1


@functools.lru_cache(maxsize=None)
def assemble(path=ASM):
    """The probe sector as nasm assembles it (the table empty)."""
    with tempfile.TemporaryDirectory(prefix="int13-probe-") as folder:
        out = os.path.join(folder, "int13_probe.bin")
        subprocess.run(["nasm", "-f", "bin", "-Werror", "-o", out, path], check=True)
        with open(out, "rb") as f:
            sector = f.read()
    if len(sector) != SECTOR or sector[-2:] != b"\x55\xaa":
        raise ValueError("%s: not a 512-byte boot sector" % path)
    return sector


def read_marker(lba):
    return (READ_MARKER + lba.to_bytes(8, "little")).ljust(SECTOR, b"\0")


def write_marker(lba):
    return (LAYOUT["WRITE_MARKER"] + lba.to_bytes(8, "little")).ljust(SECTOR, b"\0")


def operation(op, offset, why, base="absolute"):
    return {"op": op, "base": base, "offset": offset, "why": why}


def probe_plan(disk_sectors):
    """The table for a disk of this many sectors, as plain data: reads first
    (their targets marked), then writes (their targets left empty), each in
    ascending order, so that a BIOS that hangs on a far sector has done
    the near ones. No LBA of 2^32 or more: see run_one in the asm."""
    reads = [operation("read", LOW_READ, "below 33.8 GB")]
    writes = [operation("write", LOW_WRITE, "below 33.8 GB")]
    for lba, why in ((ABOVE_33_8_GB, "above 33.8 GB"), (ABOVE_136_9_GB, "above 136.9 GB")):
        if lba + WRITE_APART < disk_sectors:
            reads.append(operation("read", lba, why))
            writes.append(operation("write", lba + WRITE_APART, why))
    reads += [operation("read", disk_sectors - 1, "the disk's last sector"),
              operation("read", disk_sectors, "one beyond the disk")]
    # 48h's size is known only once the BIOS tells it: targets counted from
    # it are writes, which need nothing prepared.
    writes += [operation("write", d, "48h's size %+d" % d, base="size") for d in (-1, 0, 1)]
    reads.append(operation("read", LBA28 + LOW_READ, "2^28 above a marked read"))
    writes.append(operation("write", LBA28 + LOW_WRAPPED_WRITE, "2^28 above an empty sector"))
    operations = reads + writes
    if len(operations) > LAYOUT["TABLE_ENTRIES"]:
        raise ValueError("%d operations, the sector holds %d" % (
            len(operations), LAYOUT["TABLE_ENTRIES"]))
    read_targets = {op["offset"] for op in reads}
    # Where a wrapped read lands, a marker names that sector: the read then
    # tells where it went. Where a wrapped write lands stays empty for it.
    witnesses = sorted({landing for landing in wrapped(read_targets)
                        if landing < disk_sectors} - read_targets - {0, STATUS_LBA})
    write_targets = {op["offset"] for op in writes if op["base"] == "absolute"}
    assert not (wrapped(write_targets) | write_targets) & (set(witnesses) | read_targets)
    return {"disk_sectors": disk_sectors, "operations": operations, "witnesses": witnesses}


def wrapped(lbas):
    """Every sector these LBAs land on through one of the WRAPS."""
    return {lba % wrap for lba in lbas for wrap in WRAPS if lba >= wrap}


def probe_sectors(plan, boot_sector=None):
    """{LBA: 512 bytes} to write into the disk before the boot: our boot
    sector with the table and the partition's size filled in, a marker at
    every read target on the disk and at every witness, nothing at writes."""
    boot = bytearray(boot_sector or assemble())
    entry = LAYOUT["TABLE_OFFSET"]
    for op in plan["operations"]:
        kind = LAYOUT["OP_READ"] if op["op"] == "read" else LAYOUT["OP_WRITE"]
        if op["base"] == "size":
            kind |= LAYOUT["OP_RELATIVE"]
            offset = op["offset"].to_bytes(4, "little", signed=True)
        else:
            offset = op["offset"].to_bytes(4, "little")
        boot[entry:entry + LAYOUT["ENTRY_SIZE"]] = bytes([kind]) + offset
        entry += LAYOUT["ENTRY_SIZE"]
    count = LAYOUT["PARTITION_ENTRY"] + 12
    start = LAYOUT["PARTITION_START"]
    boot[count:count + 4] = min(plan["disk_sectors"] - start, 0xFFFFFFFF).to_bytes(4, "little")
    sectors = {0: bytes(boot)}
    for op in plan["operations"]:
        if op["op"] == "read" and op["base"] == "absolute" and op["offset"] < plan["disk_sectors"]:
            sectors[op["offset"]] = read_marker(op["offset"])
    for lba in plan["witnesses"]:
        sectors[lba] = read_marker(lba)
    return sectors


def write_disk(path, disk_sectors, sectors):
    """A sparse disk of that many sectors holding these {LBA: bytes}."""
    with open(path, "wb") as f:
        f.truncate(disk_sectors * SECTOR)
        for lba, data in sorted(sectors.items()):
            f.seek(lba * SECTOR)
            f.write(data)


def changed_sectors(disk_path, sectors):
    """({LBA: bytes} of every sector that differs from the prepared ones
    (the rest of the disk zero), None) or ({}, why the scan was not made).
    Only the file's data extents are read: a hole is zeros."""
    changed, seen, scanned = {}, set(), 0
    fd = os.open(disk_path, os.O_RDONLY)
    try:
        size = os.fstat(fd).st_size
        position = 0
        while position < size:
            try:
                start = os.lseek(fd, position, os.SEEK_DATA)
            except OSError as error:
                if error.errno == errno.ENXIO:  # no data after this
                    break
                return {}, "the file system tells no data extents (%s)" % error
            end = os.lseek(fd, start, os.SEEK_HOLE)
            scanned += end - start
            if scanned > SCAN_LIMIT:
                return {}, "over %d MiB of data: the file system shows no holes" % (
                    SCAN_LIMIT >> 20)
            first, stop = start // SECTOR, (end + SECTOR - 1) // SECTOR
            for chunk in range(first, stop, 2048):
                count = min(2048, stop - chunk)
                data = os.pread(fd, count * SECTOR, chunk * SECTOR)
                for i in range(count):
                    lba = chunk + i
                    got = data[i * SECTOR:(i + 1) * SECTOR].ljust(SECTOR, b"\0")
                    seen.add(lba)
                    if got != sectors.get(lba, ZERO):
                        changed[lba] = got
            position = end
        for lba, data in sectors.items():
            if lba not in seen and data != ZERO:
                changed[lba] = ZERO  # prepared, now a hole
    finally:
        os.close(fd)
    return changed, None


def _word(data, at, size):
    return int.from_bytes(data[at:at + size], "little")


def _status_fields(status):
    """The record the asm wrote, as a dict (None: no record there)."""
    L = LAYOUT
    if status[L["ST_MAGIC"]:L["ST_MAGIC"] + 8] != L["STATUS_MAGIC"]:
        return None
    bx, cx = _word(status, L["ST_EXT_BX"], 2), _word(status, L["ST_EXT_CX"], 2)
    ext_cf = status[L["ST_EXT_CF"]]
    # The asm's test at has_extensions.
    extensions = ext_cf == 0 and bx == 0xAA55 and cx & 1 == 1
    record = {"extensions": extensions,
              "41h": {"cf": ext_cf, "ah": status[L["ST_EXT_AH"]], "bx": bx, "cx": cx},
              "48h": None, "size": None,
              "failed_saves": status[L["ST_FAILED_SAVES"]],
              "finished": status[L["ST_FINISHED"]] == 1}
    if extensions:
        params = L["ST_PARAMS"]
        record["48h"] = {"cf": status[L["ST_SIZE_CF"]], "ah": status[L["ST_SIZE_AH"]],
                         "buffer": _word(status, params, 2),
                         "flags": _word(status, params + 2, 2),
                         "cylinders": _word(status, params + 4, 4),
                         "heads": _word(status, params + 8, 4),
                         "sectors_per_track": _word(status, params + 12, 4),
                         "sectors": _word(status, params + L["PARAMS_SIZE"], 8)}
        if record["48h"]["cf"] == 0:
            record["size"] = record["48h"]["sectors"]
    return record


def _result(status, index):
    L = LAYOUT
    at = L["ST_RESULTS"] + index * L["RESULT_SIZE"]
    return {"state": status[at + L["R_STATE"]], "cf": status[at + L["R_CF"]],
            "ah": status[at + L["R_AH"]], "lba": _word(status, at + L["R_LBA"], 8),
            "data": status[at + L["R_DATA"]:at + L["R_DATA"] + L["DATA_BYTES"]]}


def what_it_holds(data):
    """A sector's (or a read's first bytes') content in words, and the LBA its marker names."""
    if data[:8] == READ_MARKER and len(data) >= 16:
        lba = _word(data, 8, 8)
        return "the marker of LBA %d" % lba, lba
    if data[:8] == LAYOUT["WRITE_MARKER"] and len(data) >= 16:
        lba = _word(data, 8, 8)
        return "the write aimed at LBA %d" % lba, lba
    if data[:LAYOUT["UNREAD_BYTES"]] == bytes([LAYOUT["UNREAD"]]) * LAYOUT["UNREAD_BYTES"]:
        return "no data", None
    if not any(data):
        return "an unmarked sector", None
    return "bytes " + data[:16].hex(" "), None


def _judge_read(result, disk_sectors):
    if result["cf"]:
        return "failed", "refused (status %02Xh)" % result["ah"], None
    lba = result["lba"]
    if lba < disk_sectors and result["data"] == read_marker(lba)[:LAYOUT["DATA_BYTES"]]:
        return "ok", "read its own marker", lba
    holds, named = what_it_holds(result["data"])
    return "WRONG", "returned " + holds, named


def _judge_write(result, disk_sectors, disk, changed, sectors):
    lba = result["lba"]
    landed = sorted(at for at, data in changed.items() if at != lba
                    and data == write_marker(lba))
    on_disk = lba < disk_sectors
    there = disk(lba) if on_disk else None
    right = there == write_marker(lba)
    where = landed[0] if landed else None
    if result["cf"] == 0:
        if right and not landed:
            return "ok", "its target holds it", lba
        if right:
            return "WRONG", "written, and also at LBA %s" % ", ".join(map(str, landed)), where
        if landed:
            return "WRONG", "reported done, landed at LBA %s" % ", ".join(map(str, landed)), where
        if not on_disk:
            return "WRONG", "reported done beyond the disk; found nowhere", None
        return "WRONG", "reported done, but its target does not hold it (lost)", None
    refused = "refused (status %02Xh)" % result["ah"]
    if landed:
        return "WRONG", refused + ", yet landed at LBA %s" % ", ".join(map(str, landed)), where
    if on_disk and there != sectors.get(lba, ZERO):
        return "WRONG", refused + ", yet its target changed", lba
    return "failed", refused, None


def inspect(disk_path, plan, sectors):
    """What the boot did to the disk, as a plain record (see describe)."""
    disk_sectors = plan["disk_sectors"]
    with open(disk_path, "rb") as f:
        def disk(lba):
            f.seek(lba * SECTOR)
            return f.read(SECTOR).ljust(SECTOR, b"\0")
        status = disk(STATUS_LBA)
        changed, not_scanned = changed_sectors(disk_path, sectors)
        changed.pop(STATUS_LBA, None)
        fields = _status_fields(status)
        record = {"status_written": fields is not None, "disk_sectors": disk_sectors,
                  "scan": not_scanned or "made", "extensions": False, "41h": None,
                  "48h": None, "size": None, "finished": False, "failed_saves": None}
        record.update(fields or {})
        operations, explained = [], set()
        for index, op in enumerate(plan["operations"]):
            entry = dict(op, index=index, lba=None, outcome="not run", detail=None, reached=None)
            result = _result(status, index) if fields else None
            if result and result["state"] == LAYOUT["ABOVE_32_BITS"]:
                entry.update(lba=result["lba"], outcome="not asked", detail="LBA of 2^32 or more")
            elif result and result["state"] == LAYOUT["RUN"]:
                entry["lba"] = result["lba"]
                if op["op"] == "read":
                    verdict = _judge_read(result, disk_sectors)
                else:
                    verdict = _judge_write(result, disk_sectors, disk, changed, sectors)
                    explained.add(result["lba"])
                entry["outcome"], entry["detail"], entry["reached"] = verdict
            else:
                entry["detail"] = _why_not_run(record, op)
            operations.append(entry)
    record["operations"] = operations
    record["stopped_in"] = _stopped_in(record)
    # A sector holding the marker of a write that ran is told by that
    # write's verdict (its target, or where it landed); the rest is news.
    record["changed"] = [{"lba": lba, "holds": what_it_holds(data)[0]}
                         for lba, data in sorted(changed.items())
                         if not any(data == write_marker(asked) for asked in explained)]
    return record


def _why_not_run(record, op):
    if not record["status_written"]:
        return "no status sector"
    if not record["extensions"]:
        return "no extensions"
    if op["base"] == "size" and record["size"] is None:
        return "48h gave no size"
    return "the probe stopped before it"


def _stopped_in(record):
    """The operation the probe was in when it stopped, in the order it runs
    them (reads, then writes); None when it finished or never began."""
    if record["finished"] or not record["extensions"]:
        return None
    for kind in ("read", "write"):
        for entry in record["operations"]:
            if entry["op"] == kind and entry["detail"] == "the probe stopped before it":
                return entry["index"]
    return None


def never_wrong(record):
    """True when every operation ran or was refused, none reached a wrong
    sector, nothing else on the disk changed, and all of it was checked."""
    return (record["status_written"] and record["finished"] and record["scan"] == "made"
            and not record["changed"]
            and all(entry["outcome"] != "WRONG" for entry in record["operations"]))


def _aimed_at(entry, size):
    """The LBA an operation asked for, or would have asked for had it run."""
    if entry["lba"] is not None:
        return entry["lba"]
    return entry["offset"] + (size if entry["base"] == "size" else 0)


def _name(entry):
    lba = entry["lba"] if entry["lba"] is not None else "size%+d" % entry["offset"] \
        if entry["base"] == "size" else entry["offset"]
    return "%s %s" % (entry["op"], lba)


def _group_text(entries):
    wrong = [e for e in entries if e["outcome"] == "WRONG"]
    ok = [e for e in entries if e["outcome"] == "ok"]
    failed = [e for e in entries if e["outcome"] == "failed"]
    parts = []
    if wrong:
        parts.append("WRONG SECTOR at " + ", ".join(
            "%s -> %s" % (_name(e), e["reached"] if e["reached"] is not None else e["detail"])
            for e in wrong))
    if ok and (failed or wrong):
        parts.append("right at " + ", ".join(_name(e) for e in ok))
    elif ok:
        parts.append("right")
    if failed and (ok or wrong):
        parts.append("refused at " + ", ".join(_name(e) for e in failed))
    elif failed:
        parts.append("refused")
    rest = [e for e in entries if e["outcome"] in ("not run", "not asked")]
    if rest:
        parts.append("not run: " + ", ".join(_name(e) for e in rest))
    return ", ".join(parts) if parts else "nothing asked"


def describe(record):
    """One line in words, for README's tables."""
    tail = []
    if record["changed"]:
        shown = ", ".join("%d (%s)" % (c["lba"], c["holds"]) for c in record["changed"][:3])
        more = len(record["changed"]) - 3
        tail.append("other sectors changed: " + shown + (" and %d more" % more if more > 0 else ""))
    if record["scan"] != "made":
        tail.append("the disk was not scanned: " + record["scan"])
    if record["stopped_in"] is not None:
        tail.append("stopped in %s (no result from it on)" % _name(
            record["operations"][record["stopped_in"]]))
    if not record["status_written"]:
        return "; ".join(["no status sector written"] + tail)
    if record["failed_saves"]:
        tail.append("%d writes of the status sector failed" % record["failed_saves"])
    if not record["extensions"]:
        return "; ".join(["no INT 13h extensions"] + tail)
    entries = record["operations"]
    size = record["size"]
    if size is None:
        head = "48h failed (status %02Xh)" % record["48h"]["ah"]
        body = ["all: " + _group_text(entries)]
    else:
        head = "48h: %d sectors (%.1f GB)" % (size, size * SECTOR / 1e9)
        below = [e for e in entries if _aimed_at(e, size) < size]
        beyond = [e for e in entries if e not in below]
        body = ["up to it: " + _group_text(below), "beyond: " + _group_text(beyond)]
    return "; ".join([head] + body + tail)
