"""What a console screen buffer must hold after korvane wrote lines into it:
one cell per byte, attribute 0x07, wrap at the right edge, a scroll of the
whole buffer at the bottom with a pending scroll when text fills the last
cell. Written from the rules, not from the program, to check it cell by cell."""

GREY = 0x07
BLANK = (0x20, GREY)
FILL_ATTRIBUTE = 0x1E


def filled(width, height):
    """The probe's fill: row r holds 'A'+r%26 in yellow on blue."""
    return [[(ord("A") + row % 26, FILL_ATTRIBUTE)] * width for row in range(height)]


class Screen:
    def __init__(self, cells, cursor):
        self.cells = [list(row) for row in cells]
        self.height = len(cells)
        self.width = len(cells[0])
        self.x, self.y = cursor
        self.scroll_pending = False

    def scroll(self):
        self.scroll_pending = False
        del self.cells[0]
        self.cells.append([BLANK] * self.width)

    def line(self, text: bytes):
        last = self.height - 1
        if text:
            x, y = min(self.x, self.width), self.y
            at = 0
            while at < len(text):
                if self.scroll_pending:
                    self.scroll()
                piece = text[at:at + self.width - x]
                for offset, byte in enumerate(piece):
                    self.cells[y][x + offset] = (byte, GREY)
                x += len(piece)
                at += len(piece)
                if x >= self.width:
                    x = 0
                    if y >= last:
                        self.scroll_pending = True
                    else:
                        y += 1
            self.x, self.y = x, y
        if self.y < last:
            self.scroll_pending = False
            self.x, self.y = 0, self.y + 1
            return
        if self.scroll_pending:
            self.scroll()
        self.scroll()
        self.x, self.y = 0, last


def differences(got_cells, got_cursor, want: Screen, limit=6):
    """Readable list of the cells (and the cursor) that differ."""
    faults = []
    if got_cursor != (want.x, want.y):
        faults.append(f"cursor {got_cursor}, expected {(want.x, want.y)}")
    for y, (got_row, want_row) in enumerate(zip(got_cells, want.cells)):
        for x, (got, wanted) in enumerate(zip(got_row, want_row)):
            if got != wanted:
                faults.append(f"cell {x},{y}: {got[0]:02X}/{got[1]:02X}, "
                              f"expected {wanted[0]:02X}/{wanted[1]:02X}")
                if len(faults) >= limit:
                    return faults
    return faults
