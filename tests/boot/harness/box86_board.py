"""Which 86Box board boots an image, where 86Box loads its BIOS from, and
which disks its IDE drive can be: read from the pinned 86Box source."""
import glob
import os
import re

# An image is named ROMFOLDER__FILE; the board (86Box's machine) is usually
# the ROM folder. These are not.
MACHINE_OF_FOLDER = {"hot433": "hot433a"}
MACHINE_OF_FILE = {"NDKN0218.AWD": "p65up5_cpknd", "TD5I0201.AWD": "p65up5_cp55t2d"}


def board_of(image_name):
    """(ROM folder, machine) of an image named ROMFOLDER__FILE."""
    folder, separator, file = image_name.partition("__")
    if not separator:
        raise ValueError("%s: not named ROMFOLDER__FILE" % image_name)
    return folder, MACHINE_OF_FILE.get(file, MACHINE_OF_FOLDER.get(folder, folder))


def _machine_sources(source):
    return sorted(glob.glob(os.path.join(source, "src", "machine", "*.c")))


def rom_paths(source, folder):
    """Every BIOS file the board code names under roms/machines/FOLDER/, relative
    to the ROM folder: the image is copied to each, so that the board finds it
    whichever of its BIOS choices it takes by default."""
    pattern = re.compile(r'"roms/(machines/%s/[^"]+)"' % re.escape(folder))
    paths = []
    for name in _machine_sources(source):
        with open(name, encoding="latin-1") as f:
            for path in pattern.findall(f.read()):
                if path not in paths:
                    paths.append(path)
    if not paths:
        raise ValueError("86Box names no BIOS under roms/machines/%s" % folder)
    return paths


def machine_names(source):
    """The internal names of 86Box's machines."""
    with open(os.path.join(source, "src", "machine", "machine_table.c"), encoding="latin-1") as f:
        return set(re.findall(r'\.internal_name\s*=\s*"([^"]+)"', f.read()))


def ide_limits(source):
    """(cylinders, heads, sectors) at most for an IDE disk; 86Box cuts a larger
    value down without a word, so a boot must not ask for one."""
    with open(os.path.join(source, "src", "config.c"), encoding="latin-1") as f:
        text = f.read()
    case = re.search(r"case HDD_BUS_IDE:\s*max_spt\s*=\s*(\d+);\s*max_hpc\s*=\s*(\d+);"
                     r"\s*max_tracks\s*=\s*(\d+);", text)
    if not case:
        raise ValueError("86Box's IDE disk limits not found in config.c")
    sectors, heads, cylinders = (int(x) for x in case.groups())
    return cylinders, heads, sectors


def check_geometry(source, geometry):
    limits = ide_limits(source)
    if any(value < 1 or value > limit for value, limit in zip(geometry, limits)):
        raise ValueError("disk %s beyond 86Box's IDE limits %s" % (tuple(geometry), limits))


# Disks as drives of these sizes report themselves: 16 heads, 63 sectors.
HEADS, SECTORS = 16, 63


def disk_of(gigabytes):
    """(cylinders, heads, sectors) of a disk of this many GB (10^9 bytes), at most."""
    return int(gigabytes * 10 ** 9) // (HEADS * SECTORS * 512), HEADS, SECTORS


def largest_disk(source):
    """The largest 16 x 63 disk 86Box's IDE drive can be (137.4 GB, under the 28-bit LBA limit)."""
    return ide_limits(source)[0], HEADS, SECTORS
