"""Runs the built latmesh in scratch directories for the end-to-end tests.

The program comes from LATMESH_PROGRAM; LATMESH_EMULATOR (Wine for the
Windows build) is put in front of it when set. Every test compares exact
bytes: the output file as stored, standard output with its line ends as the
program wrote them (CR LF from a Windows console is folded to LF), and the
exit status as a POSIX shell sees it (-1 is 255).
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("LATMESH_PROGRAM", "")
EMULATOR = shlex.split(os.environ.get("LATMESH_EMULATOR", ""))
WINDOWS = os.environ.get("LATMESH_WINDOWS", "0") in ("1", "ON", "TRUE", "true")
MAINTAINER_MAIL = os.environ.get("LATMESH_MAINTAINER_MAIL", "")

FAILED = 255  # exit status -1

# The keys of the settings file, in the order the program reads them.
SETTINGS_KEYS = ["cellx", "celly", "step", "textureid", "layerid", "debug", "inputfile", "outputfile",
                 "bglcpath", "bglc_arguments", "compile_bgl"]


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return "Result(status=%r, stdout=%r, stderr=%r)" % (self.status, self.stdout, self.stderr)


def run(args, cwd, program=None, timeout=60, stdin=subprocess.DEVNULL):
    """Runs the program with `args` in `cwd`; returns its Result (stdout as text)."""
    command = EMULATOR + [program or PROGRAM] + list(args)
    done = subprocess.run(command, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    out = done.stdout.replace(b"\r\n", b"\n") if WINDOWS else done.stdout
    return Result(done.returncode, out.decode("latin-1"), done.stderr.decode("latin-1"))


def crlf(text):
    """The bytes of `text` (written with LF line ends) as the program stores them."""
    return text.replace("\n", "\r\n").encode("latin-1")


class ScratchTestCase(unittest.TestCase):
    """A test case with a fresh empty directory, self.dir, for every test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="latmesh-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_latmesh(self, *args, **kwargs):
        return run(args, self.dir, **kwargs)

    def files(self):
        return sorted(os.listdir(self.dir))


def main():
    if not PROGRAM:
        raise SystemExit("LATMESH_PROGRAM is not set: run these tests through ctest")
    unittest.main(verbosity=2)
