"""Standard output that cannot take what the run prints: the run ends with a
message on standard error and -1, whatever else it did, as the file tools of
a POSIX system do. The child's standard output is /dev/full, a device that
refuses every write, or a descriptor that is closed; the tests only pass it
on, nothing is written to a file outside their folders."""

import os
import subprocess
import unittest

import harness
from harness import FAILED
from scenery import Source, summary

CELL = Source(400, 100, 32, 0, 11)  # cell 400, 100 at step 5
# The Windows C library writes to a device at once, without a buffer: the
# reason of a write that failed before the last one is gone by the end.
FULL = "latmesh: write error\n" if harness.WINDOWS else "latmesh: write error: No space left on device\n"
CLOSED = "latmesh: write error: Bad file descriptor\n"

# (about, arguments, standard error, exit status, {output file: what it says})
FULL_DEVICE = [
    ("help", ["-h"], FULL, FAILED, {}),
    ("version", ["-v"], FULL, FAILED, {}),
    ("where", ["-x", "400", "-y", "100", "--where"], FULL, FAILED, {}),
    ("where for a region", ["--cells", "400-409,100", "--where"], FULL, FAILED, {}),
    ("the traces of a run whose file was written", ["-x", "400", "-y", "100", "-d", "1", "-o", "out.asm"], FULL,
     FAILED, {"out.asm": CELL}),
    ("a refusal", ["-s", "0"], FULL, FAILED, {}),
    ("a run that prints nothing", ["-x", "400", "-y", "100", "-o", "out.asm"], "", 0, {"out.asm": CELL}),
]

CLOSED_DESCRIPTOR = [
    ("help", ["-h"], CLOSED, FAILED, {}),
    ("the traces of a run whose file was written", ["-x", "400", "-y", "100", "-d", "1", "-o", "out.asm"], CLOSED,
     FAILED, {"out.asm": CELL}),
    ("a run that prints nothing", ["-x", "400", "-y", "100", "-o", "out.asm"], "", 0, {"out.asm": CELL}),
]


class ConsoleTest(harness.ScratchTestCase):
    def run_with_stdout(self, args, stdout, preexec_fn=None):
        """(exit status, standard error) of the program run with `stdout` as its standard output."""
        done = subprocess.run(harness.EMULATOR + [harness.PROGRAM] + list(args), cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec_fn, timeout=60, env=harness.environment_of_run())
        errors = done.stderr.replace(b"\r\n", b"\n") if harness.WINDOWS else done.stderr
        return done.returncode, errors.decode("latin-1")

    def check(self, cases, stdout, preexec_fn=None):
        for about, args, stderr, status, outputs in cases:
            with self.subTest(about):
                self.reset({"latmesh.ini": b""})
                self.assertEqual(self.run_with_stdout(args, stdout, preexec_fn), (status, stderr))
                self.assertEqual(self.tree(), sorted(["latmesh.ini"] + list(outputs)))
                for name, expected in outputs.items():
                    self.assertEqual(summary(self.read(name)), expected, name)

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_a_full_device_as_standard_output(self):
        with open("/dev/full", "wb") as full:
            self.check(FULL_DEVICE, full)

    @unittest.skipIf(harness.WINDOWS, "Wine itself needs the descriptors it starts with")
    def test_a_closed_standard_output(self):
        self.check(CLOSED_DESCRIPTOR, None, preexec_fn=lambda: os.close(1))


if __name__ == "__main__":
    harness.main()
