"""A small model of a terminal screen, enough to see what korvane's output
looks like: printable cells, CR, LF, cursor-forward, colours ignored, and
the deferred wrap of a line that fills the last column."""
import re

_SEQUENCE = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])")


def render(output: bytes, width: int):
    text = output.decode("utf-8")
    rows = [[]]
    column = 0
    wrap_pending = False
    at = 0
    while at < len(text):
        match = _SEQUENCE.match(text, at)
        if match:
            if match.group(2) == "C":
                column = min(width - 1, column + int(match.group(1) or 1))
                wrap_pending = False
            elif match.group(2) != "m":
                raise AssertionError(f"unexpected control sequence {match.group(0)!r}")
            at = match.end()
            continue
        char = text[at]
        at += 1
        if char == "\r":
            column, wrap_pending = 0, False
        elif char == "\n":
            rows.append([])
            wrap_pending = False
        elif ord(char) < 0x20 or char == "\x7f":
            raise AssertionError(f"raw control byte {char!r} reached the terminal")
        else:
            if wrap_pending:
                rows.append([])
                column, wrap_pending = 0, False
            row = rows[-1]
            row.extend(" " * (column + 1 - len(row)))
            row[column] = char
            column += 1
            if column == width:
                column, wrap_pending = width - 1, True
    return ["".join(row).rstrip() for row in rows]
