#!/usr/bin/env python3
"""Reads the text of an 80-column screen from an 86Box screenshot.

86Box draws text mode cell by cell from the font the VGA BIOS loaded, so
every character cell of a screenshot is that font's glyph in two colours,
pixel for pixel; in the graphics modes of a POST screen with a logo
(640 x 480, or 640 x 350 with the 14-row font) the BIOS writes its text
with the ROM's font too, 8 dots wide. The glyphs
are read from the same VGA ROM the boots use; a cell is the glyph whose
pixels it shows, in either colour order (a cell with the cursor in it is
matched on the rows above the cursor; a piece of a logo, or a glyph of a
font the board brings itself, reads as "?"). A screenshot of another size
gives None.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
VGA_ROM = os.path.join(os.environ.get(
    "KORVANE_86BOX_ROMS", os.path.join(ROOT, "..", "shared", "86box", "roms")),
    "video", "vga", "ibm_vga.bin")
COLUMNS, GLYPH_COLUMNS = 80, 8
# (width, height) of a screenshot: (dots per cell, glyph rows, screen rows).
# Text mode 3 has 9-dot cells; logo screens are graphics mode 12h or 10h.
LAYOUTS = {(720, 400): (9, 16, 25), (640, 480): (8, 16, 30), (640, 350): (8, 14, 25)}
# The cursor covers a glyph's bottom rows.
CURSOR_ROWS = 3
UNKNOWN = "?"


def read_png(path):
    """(width, height, rows): rows of bytes, 3 per pixel (8-bit RGB, as 86Box writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    at, idat, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError(path + ": not an 8-bit RGB PNG without interlacing")
    raw = zlib.decompress(b"".join(idat))
    stride = width * 3
    rows, previous = [], bytes(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 3] if x >= 3 else 0
            up = previous[x]
            corner = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + guess) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def font_glyphs(rom_path=VGA_ROM, nine_dots=True, rows=16):
    """The VGA ROM's 8 x `rows` font: 256 glyphs of `rows` row bytes. Found
    by what every such font holds: glyphs 00 and 20 blank, DB a full block.
    For 9-dot cells the BIOS loads the glyphs of the table that follows it
    (code, the rows; up to a code 0) over those of the font."""
    with open(rom_path, "rb") as f:
        rom = f.read()
    blank, full = bytes(rows), b"\xff" * rows
    for start in range(len(rom) - 256 * rows + 1):
        def glyph(code):
            return rom[start + code * rows:start + (code + 1) * rows]
        if glyph(0x00) == blank and glyph(0x20) == blank and glyph(0xDB) == full:
            glyphs = [glyph(code) for code in range(256)]
            at = start + 256 * rows
            while nine_dots and at < len(rom) and rom[at] != 0:
                glyphs[rom[at]] = rom[at + 1:at + 1 + rows]
                at += 1 + rows
            return glyphs
    raise ValueError("%s: no 8 x %d font found" % (rom_path, rows))


def _lookups(glyphs):
    """{rows: character} for whole glyphs and for the rows above the cursor;
    printable ASCII wins where glyphs look alike (20 over 00 and FF)."""
    order = list(range(0x20, 0x7F)) + [c for c in range(256) if not 0x20 <= c < 0x7F]
    whole, above = {}, {}
    for code in order:
        character = bytes([code]).decode("cp437")
        whole.setdefault(glyphs[code], character)
        above.setdefault(glyphs[code][:-CURSOR_ROWS], character)
    return whole, above


_LOOKUPS = {}


def _cell(rows, x0, y0, height, whole, above):
    """(character, paper): the glyph a cell shows and its background colour."""
    pixels = [[rows[y0 + y][(x0 + x) * 3:(x0 + x) * 3 + 3] for x in range(GLYPH_COLUMNS)]
              for y in range(height)]
    colours = {}
    for line in pixels:
        for p in line:
            colours[p] = colours.get(p, 0) + 1
    if len(colours) == 1:
        return " ", next(iter(colours))
    # The glyph's colour is usually the rarer one; try both.
    by_count = sorted(colours, key=colours.get)
    for table, used in ((whole, height), (above, height - CURSOR_ROWS)):
        for ink in by_count:
            bits = bytes(sum(0x80 >> x for x in range(GLYPH_COLUMNS) if line[x] == ink)
                         for line in pixels[:used])
            if bits in table:
                paper = [c for c in by_count if c != ink]
                return table[bits], paper[-1] if paper else ink
    return UNKNOWN, by_count[-1]


def read_screen(png_path):
    """{'lines': the lines of text (trailing blanks cut), 'paper': per line 80
    background colours}, or None for a screenshot of no known layout."""
    width, height, rows = read_png(png_path)
    if (width, height) not in LAYOUTS:
        return None
    cell_width, glyph_rows, screen_rows = LAYOUTS[width, height]
    if (cell_width, glyph_rows) not in _LOOKUPS:
        _LOOKUPS[cell_width, glyph_rows] = _lookups(
            font_glyphs(nine_dots=cell_width == 9, rows=glyph_rows))
    whole, above = _LOOKUPS[cell_width, glyph_rows]
    cells = [[_cell(rows, column * cell_width, row * glyph_rows, glyph_rows, whole, above)
              for column in range(COLUMNS)] for row in range(screen_rows)]
    return {"lines": ["".join(c for c, _ in line).rstrip() for line in cells],
            "paper": [[paper for _, paper in line] for line in cells]}


def screen_text(png_path):
    """The lines of an 80-column screenshot (trailing blanks cut), or None."""
    screen = read_screen(png_path)
    return screen["lines"] if screen else None


def is_highlighted(screen, text):
    """Does `text` stand on the screen on a background other than the
    screen's usual one (a menu's selection bar)?"""
    counts = {}
    for row in screen["paper"]:
        for paper in row:
            counts[paper] = counts.get(paper, 0) + 1
    usual = max(counts, key=counts.get)
    for row, line in enumerate(screen["lines"]):
        column = line.find(text)
        if column >= 0 and all(paper != usual
                               for paper in screen["paper"][row][column:column + len(text)]):
            return True
    return False


if __name__ == "__main__":
    for name in sys.argv[1:]:
        lines = screen_text(name)
        print("\n".join(lines) if lines is not None else "%s: not a text screen" % name)
