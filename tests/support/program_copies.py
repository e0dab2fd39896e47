"""Copies of programs, made so that a test may start them at once, from any
thread.

Linux refuses to start a file that any process holds open for writing
(ETXTBSY). A copy written by this process is open for writing while it is
made, and a process another thread forks in that moment inherits the
descriptor until it runs its program (O_CLOEXEC closes it only then), which
on a loaded machine can be after the copy is done and started. Renaming a
finished copy does not help: the descriptor is on the file, not the name.
So the copies are written by a child of their own (cp, sh): the descriptor
that writes a program never exists in the test's process, and once the
child has ended nothing holds it.
"""
import os
import subprocess


def copy_program(source, target):
    """shutil.copy2 for a file to be started: mode and times kept; target
    may be a folder. Returns the copy's path."""
    source, target = os.fspath(source), os.fspath(target)
    if os.path.isdir(target):
        target = os.path.join(target, os.path.basename(source))
    subprocess.run(["cp", "--preserve=mode,timestamps", "--", source, target],
                   stdin=subprocess.DEVNULL, check=True)
    return target


def write_program(path, content, mode=0o755):
    """A program (a script) with this content and mode, written by a child."""
    if isinstance(content, str):
        content = content.encode()
    subprocess.run(["sh", "-c", 'cat > "$1" && chmod "$2" "$1"', "sh", os.fspath(path),
                    "%o" % mode], input=content, check=True)
    return path
