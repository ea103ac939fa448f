"""The hardening of an optimised build, as Debian's hardening-check reads
it: the installed program (the Debian package's) has each feature that
dpkg-buildflags gives a package; the static program of the build tree,
whose imports hardening-check cannot read since it has none, is compiled
with the stack protector and the checked string and memory functions,
which hardening-check finds in its objects taken together."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

CMAKE = os.environ.get("LATMESH_CMAKE", "")
BUILD_DIR = os.environ.get("LATMESH_BUILD_DIR", "")
BUILD_TYPE = os.environ.get("LATMESH_BUILD_TYPE", "")
COMPILER_ID = os.environ.get("LATMESH_CXX_COMPILER_ID", "")
STATIC = os.environ.get("LATMESH_STATIC_PROGRAM", "") in ("1", "ON", "TRUE", "true")
# The objects and libraries of the program's link, one a line.
PARTS_FILE = os.environ.get("LATMESH_PROGRAM_PARTS", "")

STACK = " Stack protected: yes"
# "some": the program also calls functions that the compiler could prove safe.
FORTIFY = re.compile(r"^ Fortify Source functions: yes( \(some protected functions found\))?$")
# What hardening-check says of each feature of an installed program.
INSTALLED = [
    " Position Independent Executable: yes",
    STACK,
    FORTIFY,
    " Read-only relocations: yes",
    " Immediate binding: yes",
]


def report(path):
    """hardening-check's lines for `path`, without the first, which names it."""
    done = subprocess.run(["hardening-check", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, LANG="C"))
    return done.stdout.decode().splitlines()[1:]


def assertLines(test, lines, expected):
    for want in expected:
        with test.subTest(feature=want if isinstance(want, str) else want.pattern):
            if isinstance(want, str):
                test.assertIn(want, lines)
            else:
                test.assertTrue(any(want.match(line) for line in lines), lines)


@unittest.skipUnless(shutil.which("hardening-check"), "hardening-check (devscripts) is not installed")
@unittest.skipUnless(BUILD_TYPE in ("Release", "RelWithDebInfo", "MinSizeRel"),
                     "only an optimised build is hardened: the checked functions need the compiler's sizes")
class HardeningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="latmesh-hardening-")
        cls.prefix = os.path.join(cls.work, "prefix")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix, "--strip"], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def expected(self, lines):
        if COMPILER_ID == "Clang":
            # clang makes no call a checked one (see test_deb.py).
            return [line for line in lines if line is not FORTIFY]
        return lines

    def test_installed_program_has_every_feature(self):
        assertLines(self, report(os.path.join(self.prefix, "bin", "latmesh")), self.expected(INSTALLED))

    def test_built_program_is_stack_protected_and_fortified(self):
        if not STATIC:
            assertLines(self, report(harness.PROGRAM), self.expected(INSTALLED))
            return
        # Every object of the link in one archive, judged as one program.
        with open(PARTS_FILE, encoding="utf-8") as f:
            parts = [line for line in f.read().splitlines() if line]
        objects = []
        for index, part in enumerate(parts):
            if part.endswith(".a"):
                folder = os.path.join(self.work, "parts", str(index))
                os.makedirs(folder)
                subprocess.run(["ar", "x", part], cwd=folder, check=True)
                objects += sorted(os.path.join(folder, name) for name in os.listdir(folder))
            else:
                objects.append(part)
        combined = os.path.join(self.work, "program.a")
        subprocess.run(["ar", "qc", combined] + objects, check=True)
        assertLines(self, report(combined), self.expected([STACK, FORTIFY]))
        # Its relocations are read-only all the same.
        self.assertIn(" Read-only relocations: yes", report(harness.PROGRAM))


if __name__ == "__main__":
    harness.main()
