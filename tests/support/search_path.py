"""An environment whose PATH finds every program it found before but one.

korvane looks for rk.com as Windows does: in its own folder, the current
folder, then PATH. A test of a folder without rk.com must not meet the one
a korvane package put in /usr/bin, and taking /usr/bin off PATH would lose
the tools the test and its stand-ins start. So each PATH folder holding
the program is replaced by a folder of links to everything else in it.
Where no PATH folder holds it (the usual machine) the environment is the
test's own, unchanged.
"""
import atexit
import os
import shutil
import tempfile
import threading

_lock = threading.Lock()
_shadows = {}  # (PATH folder, hidden name) -> its folder of links


def _shadow_of(folder, name):
    with _lock:
        key = (folder, name)
        if key not in _shadows:
            shadow = tempfile.mkdtemp(prefix="korvane-path-")
            atexit.register(shutil.rmtree, shadow, True)
            for entry in os.listdir(folder):
                if entry != name:
                    os.symlink(os.path.join(folder, entry), os.path.join(shadow, entry))
            _shadows[key] = shadow
        return _shadows[key]


def environment_without(name, environment=None):
    """A copy of environment (os.environ by default) on whose PATH no
    program called name is found."""
    environment = dict(os.environ if environment is None else environment)
    if "PATH" not in environment:
        return environment
    folders = environment.get("PATH", "").split(os.pathsep)
    environment["PATH"] = os.pathsep.join(
        _shadow_of(folder, name) if folder and os.path.exists(os.path.join(folder, name)) else folder
        for folder in folders)
    return environment
