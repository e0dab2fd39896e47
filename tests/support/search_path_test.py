#!/usr/bin/env python3
"""search_path: on a machine where a package put rk.com on PATH, a run
without rk.com in its folder finds none, and every other program still."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from search_path import environment_without  # noqa: E402


def write_program(path, content):
    with open(path, "w") as f:
        f.write(content)
    os.chmod(path, 0o755)


class SearchPath(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-search-path-")
        self.installed = os.path.join(self.folder, "bin")  # as /usr/bin with the package
        self.other = os.path.join(self.folder, "other")
        for folder in (self.installed, self.other):
            os.mkdir(folder)
        write_program(os.path.join(self.installed, "rk.com"), "#!/bin/sh\nexit 1\n")
        write_program(os.path.join(self.installed, "tool"), "#!/bin/sh\necho tool\n")
        write_program(os.path.join(self.other, "rk.com"), "#!/bin/sh\nexit 2\n")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_the_name_is_found_nowhere_and_the_rest_as_before(self):
        path = os.pathsep.join([self.installed, self.other, os.environ["PATH"]])
        environment = environment_without("rk.com", {"PATH": path, "KEPT": "yes"})
        self.assertIsNone(shutil.which("rk.com", path=environment["PATH"]))
        self.assertEqual(environment["KEPT"], "yes")
        run = subprocess.run(["tool"], env=environment, capture_output=True)
        self.assertEqual(run.stdout, b"tool\n")
        # The folders keep their places: what came after them still comes after.
        folders = environment["PATH"].split(os.pathsep)
        self.assertEqual(folders[2:], os.environ["PATH"].split(os.pathsep))
        self.assertNotIn(self.installed, folders)

    def test_a_path_without_the_name_stays_as_it_was(self):
        path = os.pathsep.join([self.other, "", "/nowhere"])
        self.assertEqual(environment_without("tool", {"PATH": path})["PATH"], path)
        self.assertNotIn("PATH", environment_without("rk.com", {"HOME": "/"}))


if __name__ == "__main__":
    unittest.main()
