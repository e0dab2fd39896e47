"""The real BIOS images of a folder as its MANIFEST.tsv lists them.

    for image in real_images(roms): image.file, image.module_header_offset, ...
    FORM_C: the images whose 32GB code is form C

As a program, prints the listed file names, one a line (for the scripts).
"""
import os
import sys
from types import SimpleNamespace

# The images whose 32GB code is form C, the vendor's partial repair (255
# sectors a track from 33.8 GB on; data/sets/README.md): the one list of them.
FORM_C = ("p55t2p4__0207_j2.bin", "p55tvp4__0204_128.BIN")

COLUMNS = ("file", "size", "module_header_offset", "module_size", "crc16", "module_sha256")
NUMBERS = {"size": 10, "module_header_offset": 16, "module_size": 10, "crc16": 16}


def manifest_path(roms):
    return os.path.join(roms, "MANIFEST.tsv")


def real_images(roms):
    """One record per listed image, in the manifest's order; [] without a manifest."""
    path = manifest_path(roms)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        if tuple(header) != COLUMNS:
            raise ValueError(f"{path}: columns {header}, expected {list(COLUMNS)}")
        images = []
        for line in f:
            values = line.rstrip("\n").split("\t")
            if len(values) != len(COLUMNS):
                continue
            row = dict(zip(COLUMNS, values))
            for column, base in NUMBERS.items():
                row[column] = int(row[column], base)
            row["path"] = os.path.join(roms, row["file"])
            images.append(SimpleNamespace(**row))
    return images


if __name__ == "__main__":
    for image in real_images(sys.argv[1]):
        print(image.file)
