"""data/sets/sets.tsv, the one list of our block sets and their facts, read
for the tests: one dict per set, in the table's order (the shipped set
first), - read as an empty field."""
import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "sets", "sets.tsv")


def block_sets():
    with open(TABLE, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    header = rows[0]
    return [{column: "" if field == "-" else field for column, field in zip(header, row)} for row in rows[1:]]


def set_names():
    return [row["name"] for row in block_sets()]


def sets_for_form(form):
    """The sets whose detection blocks fix this code form of the 32GB bug."""
    return [row["name"] for row in block_sets() if row["fixes_form"] == form]


def spoken(names, last_joint):
    """A list of names as korvane-fix says it: "ab", "ab or ab255", "ab, c or ab255"."""
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + f" {last_joint} " + names[-1]


if __name__ == "__main__":
    # The names, one a line, for the tests outside Python (tests/web).
    print("\n".join(set_names()))
