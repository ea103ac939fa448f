"""scripts/format.sh and scripts/check-format.sh over small trees of their own: each tree is written
into a scratch folder with the project's .clang-format, the scripts are run on it, and their exit
statuses, every line they print and the bytes of the files are compared. Skipped (77) without
Debian's clang-format 14."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
CONFIG = os.path.join(os.path.dirname(SCRIPTS), ".clang-format")
FORMATTED = "int x = 1;\n"
UNFORMATTED = "int  x=1;\n"


def run(script, root, environment=None):
    return subprocess.run(["bash", os.path.join(SCRIPTS, script), root], capture_output=True, text=True,
                          env=dict(os.environ, **(environment or {})), timeout=120)


class FormatScriptsTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp(prefix="format-scripts-")
        self.addCleanup(shutil.rmtree, root)
        shutil.copy(CONFIG, os.path.join(root, ".clang-format"))
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        return root

    def read(self, root, path):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            return f.read()

    def test_the_check_lists_each_unformatted_file_and_format_makes_it_pass(self):
        # Build folders and hidden folders are no part of the tree; other files are not C++.
        left = {"build/x.cpp": UNFORMATTED, "build-win/x.h": UNFORMATTED, ".git/x.cpp": UNFORMATTED,
                "m/notes.txt": UNFORMATTED}
        root = self.tree({"m/a.cpp": FORMATTED, "m/b.h": UNFORMATTED, "c.cpp": UNFORMATTED, **left})
        check = run("check-format.sh", root)
        self.assertEqual((check.returncode, check.stdout, check.stderr), (1, "c.cpp\nm/b.h\n", ""))
        formatted = run("format.sh", root)
        self.assertEqual((formatted.returncode, formatted.stdout, formatted.stderr), (0, "", ""))
        for path in ("m/a.cpp", "m/b.h", "c.cpp"):
            self.assertEqual(self.read(root, path), FORMATTED, path)
        for path, text in left.items():
            self.assertEqual(self.read(root, path), text, path)
        again = run("check-format.sh", root)
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, "", ""))

    def test_another_version_of_clang_format_is_refused(self):
        root = self.tree({"a.cpp": UNFORMATTED})
        fake = os.path.join(root, "clang-format-15")
        with open(fake, "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\necho 'Debian clang-format version 15.0.7'\n")
        os.chmod(fake, 0o755)
        for script in ("check-format.sh", "format.sh"):
            result = run(script, root, {"CLANG_FORMAT": fake})
            self.assertEqual(result.returncode, 2, script)
            self.assertEqual(result.stdout, "", script)
            self.assertIn(f"{fake} is version 15, not 14 as CI installs", result.stderr, script)
        self.assertEqual(self.read(root, "a.cpp"), UNFORMATTED)


if __name__ == "__main__":
    if shutil.which("clang-format-14") is None and shutil.which(os.environ.get("CLANG_FORMAT", "clang-format")) is None:
        print("clang-format is not installed: skipped")
        sys.exit(77)
    unittest.main()
