"""The screenshot reader on screens drawn here from the same VGA ROM font,
as 86Box draws them: 9-dot text cells (with the glyphs the BIOS swaps in
for them), the logo screens' 8-dot text (16 and 14 rows a glyph), colours both ways
round, a highlighted menu item, the cursor, and sizes it must not read."""
import os
import struct
import sys
import tempfile
import unittest
import zlib

from harness.boot_common import main
from harness import box86_screen

BLUE, GREY, WHITE, RED, BLACK = (0, 0, 170), (170, 170, 170), (255, 255, 255), (170, 0, 0), (0, 0, 0)


def write_png(path, width, height, pixel):
    """An 8-bit RGB PNG; pixel(x, y) gives the colour. Sub filter on odd rows,
    so that the reader's filters are used as well."""
    raw = bytearray()
    for y in range(height):
        line = b"".join(bytes(pixel(x, y)) for x in range(width))
        if y % 2:
            raw.append(1)
            raw += bytes((line[i] - (line[i - 3] if i >= 3 else 0)) & 0xFF
                         for i in range(len(line)))
        else:
            raw.append(0)
            raw += line

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height,
                                                                    8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def draw(path, cells, size, nine_dots, cursor=None, rows=16):
    """cells: {(row, column): (character, ink, paper)}; the rest blank on BLUE.
    cursor: (row, column) drawn as the bottom two glyph rows in ink."""
    glyphs = box86_screen.font_glyphs(nine_dots=nine_dots, rows=rows)
    cell_width = 9 if nine_dots else 8

    def pixel(x, y):
        row, column = y // rows, x // cell_width
        character, ink, paper = cells.get((row, column), (" ", GREY, BLUE))
        dot = x % cell_width
        if dot == 8:
            return paper
        line = y % rows
        if cursor == (row, column) and line >= rows - 2:
            return ink
        on = glyphs[character.encode("cp437")[0]][line] & (0x80 >> dot)
        return ink if on else paper
    write_png(path, size[0], size[1], pixel)


def text_cells(row, column, text, ink=GREY, paper=BLUE):
    return {(row, column + i): (c, ink, paper) for i, c in enumerate(text)}


class ScreenReader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(box86_screen.VGA_ROM):
            raise unittest.SkipTest("no VGA ROM at " + box86_screen.VGA_ROM)
        cls.folder = tempfile.mkdtemp(prefix="korvane-screen-")

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_text_mode_reads_every_character_in_either_colour_order(self):
        # M, W, m, w, 0 are among the glyphs the BIOS swaps in for 9-dot cells.
        nine, eight = (box86_screen.font_glyphs(nine_dots=n) for n in (True, False))
        self.assertNotEqual(nine[ord("M")], eight[ord("M")])
        cells = text_cells(0, 0, "Pri. Master  Disk : LBA ,UDMA 5,33824MB")
        cells.update(text_cells(3, 10, "MTVWXYZmvwx 0123456789", BLACK, GREY))
        cells.update(text_cells(24, 60, "╔═╗║╚╝ ESC : Skip", WHITE, RED))
        draw(self.path("text.png"), cells, (720, 400), nine_dots=True)
        lines = box86_screen.screen_text(self.path("text.png"))
        self.assertEqual(len(lines), 25)
        self.assertEqual(lines[0], "Pri. Master  Disk : LBA ,UDMA 5,33824MB")
        self.assertEqual(lines[3], " " * 10 + "MTVWXYZmvwx 0123456789")
        self.assertEqual(lines[24], " " * 60 + "╔═╗║╚╝ ESC : Skip")
        self.assertEqual(lines[1:3] + lines[4:24], [""] * 22)

    def test_the_highlighted_item_is_told_from_the_others(self):
        cells = text_cells(4, 4, "STANDARD CMOS SETUP")
        cells.update(text_cells(8, 44, "IDE HDD AUTO DETECTION", WHITE, RED))
        draw(self.path("menu.png"), cells, (720, 400), nine_dots=True)
        screen = box86_screen.read_screen(self.path("menu.png"))
        self.assertTrue(box86_screen.is_highlighted(screen, "IDE HDD AUTO DETECTION"))
        self.assertFalse(box86_screen.is_highlighted(screen, "STANDARD CMOS SETUP"))
        self.assertFalse(box86_screen.is_highlighted(screen, "SAVE & EXIT SETUP"))

    def test_a_cell_under_the_cursor_still_reads(self):
        draw(self.path("cursor.png"), text_cells(10, 0, "Option (N=Skip) : N"), (720, 400),
             nine_dots=True, cursor=(10, 18))
        self.assertEqual(box86_screen.screen_text(self.path("cursor.png"))[10],
                         "Option (N=Skip) : N")

    def test_the_logo_screens_read_their_8_dot_text(self):
        text = "  Detecting IDE Primary Master  ... [Press F4 to skip]"
        for size, rows, lines_on_screen in (((640, 480), 16, 30), ((640, 350), 14, 25)):
            with self.subTest(size=size):
                name = self.path("logo%d.png" % size[1])
                draw(name, text_cells(12, 0, text), size, nine_dots=False, rows=rows)
                lines = box86_screen.screen_text(name)
                self.assertEqual(len(lines), lines_on_screen)
                self.assertEqual(lines[12], text)

    def test_other_sizes_are_not_read(self):
        write_png(self.path("small.png"), 320, 200, lambda x, y: BLACK)
        self.assertIsNone(box86_screen.screen_text(self.path("small.png")))


if __name__ == "__main__":
    sys.exit(main())
