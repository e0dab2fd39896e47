"""The screenshot reader's PNG decoding: every row filter PNG has (none,
sub, up, average, Paeth), and the files it must refuse."""
import os
import struct
import tempfile
import unittest
import zlib

from harness.boot_common import main
from harness.box86_screen import read_png


def paeth(left, up, corner):
    p = left + up - corner
    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
    return left if pa <= pb and pa <= pc else up if pb <= pc else corner


def filtered(kind, line, previous):
    """line (3 bytes a pixel) as PNG filter `kind` writes it, after the row above."""
    out = bytearray()
    for x, value in enumerate(line):
        left = line[x - 3] if x >= 3 else 0
        up = previous[x]
        corner = previous[x - 3] if x >= 3 else 0
        guess = (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]
        out.append((value - guess) & 0xFF)
    return bytes(out)


def png(width, height, rows, kinds, depth=8, colour=2, interlace=0):
    raw, previous = b"", bytes(width * 3)
    for y, line in enumerate(rows):
        kind = kinds[y % len(kinds)]
        raw += bytes([kind]) + filtered(kind, line, previous)
        previous = line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + \
        chunk(b"IEND", b"")


class PngReader(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, data):
        path = os.path.join(self.folder.name, "shot.png")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_every_filter_gives_back_the_pixels(self):
        width, height = 7, 10
        rows = [bytes((x * 37 + y * 91 + c * 53) * (x + 1) & 0xFF for x in range(width) for c in range(3))
                for y in range(height)]
        for kinds in ((0,), (1,), (2,), (3,), (4,), (0, 1, 2, 3, 4)):
            with self.subTest(kinds=kinds):
                self.assertEqual(read_png(self.write(png(width, height, rows, kinds))),
                                 (width, height, rows))

    def test_what_is_not_an_8_bit_rgb_png_is_refused(self):
        rows = [bytes(6)] * 2
        for data in (b"GIF89a" + bytes(20), png(2, 2, rows, (0,), depth=16),
                     png(2, 2, rows, (0,), colour=6), png(2, 2, rows, (0,), interlace=1)):
            with self.subTest(data=data[:16]):
                with self.assertRaises(ValueError):
                    read_png(self.write(data))


if __name__ == "__main__":
    main()
