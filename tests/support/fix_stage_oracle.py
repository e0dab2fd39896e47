"""What korvane's fixes stage must print and leave, as the model of it in
tests/support/fix_stage_oracle.hpp works it out: the build's
fix_stage_oracle program, which the C++ tests' model is built into.

    stage = expected_fix_stage(module, {"block1.bin": b"...", ...})
    stage.lines, stage.states, stage.performed, stage.incomplete

blocks: name -> bytes of each block file that is a plain readable file
(b"" for an empty one); unreadable: names that are there but cannot be
read; every other block file is missing. store_fails: the module can be
read but not written back.
"""
import os
import subprocess
from types import SimpleNamespace


def _program(build):
    build = os.path.abspath(build or os.environ.get("KORVANE_BUILD_DIR") or ".")
    program = os.path.join(build, "fix_stage_oracle")
    if not os.path.exists(program):
        raise FileNotFoundError(f"{program} is not built (cmake --build {build})")
    return program


def _record(content):
    return content.hex() or "-"


def _content(value):
    return b"" if value == "-" else bytes.fromhex(value)


def expected_fix_stage(module, blocks, unreadable=(), store_fails=False, build=None):
    records = [f"module {_record(bytes(module))}"]
    records += [f"file {name} {_record(content)}" for name, content in blocks.items()]
    records += [f"file {name} unreadable" for name in unreadable if name not in blocks]
    if store_fails:
        records.append("store_fails")
    done = subprocess.run([_program(build)], input="\n".join(records).encode() + b"\n",
                          stdout=subprocess.PIPE, check=True)
    stage = SimpleNamespace(lines=[], states=[], performed=[], incomplete=False)
    for record in done.stdout.decode("ascii").splitlines():
        kind, value = record.split(" ", 1)
        if kind == "line":
            stage.lines.append(_content(value))
        elif kind == "module":
            stage.states.append(_content(value))
        elif kind == "performed":
            stage.performed.append(int(value))
        elif kind == "incomplete":
            stage.incomplete = value == "1"
    return stage
