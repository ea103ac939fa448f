"""Two runs that write into one folder take turns: the second waits, says so
on standard error, and starts only when the first has ended, however it
ended. Each run is held at a gate the test controls: the region's last cell
file is a FIFO whose pipe holds one page, so a run waits in its write with
every earlier cell made and none renamed, until the test reads it."""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import unittest

import harness

CELLS = ["g_%d_100.asm" % x for x in range(400, 410)]
GATE = CELLS[-1]
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
DEADLINE = 60  # seconds any one wait may take before the test fails
OLD = b"old bytes\r\n"

posix_only = unittest.skipIf(harness.WINDOWS, "the native build on Linux")


def region(step, output="out/g.asm"):
    return ["--cells", "400-409,100", "-s", str(step), "-j", "1", "-o", output]


class FolderLockTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", b"")
        # The bytes of each step's cells, made where nothing waits.
        self.expected = {}
        for step in (1, 2):
            os.mkdir(self.path("ref%d" % step))
            done = self.run_latmesh(*region(step, "ref%d/g.asm" % step))
            self.assertEqual((done.status, done.stdout), (0, ""))
            self.expected[step] = {name: self.read(os.path.join("ref%d" % step, name)) for name in CELLS}

    def prepare(self):
        """out/ with the old cells and the gate; the test's end of the gate."""
        os.mkdir(self.path("out"))
        for name in CELLS[:-1]:
            self.write(os.path.join("out", name), OLD)
        os.mkfifo(self.path("out", GATE))
        reader = os.open(self.path("out", GATE), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
        # A writer of the test's own, so that the gate never reads as ended
        # between two runs: each run's bytes are counted instead.
        keeper = os.open(self.path("out", GATE), os.O_WRONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, keeper)
        return reader

    def start(self, args, prefix=()):
        child = subprocess.Popen(list(prefix) + harness.EMULATOR + [harness.PROGRAM] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=harness.environment_of_run())
        self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
        return child

    def wait_readable(self, fd, what):
        ready, _, _ = select.select([fd], [], [], DEADLINE)
        self.assertTrue(ready, "no %s within %d s" % (what, DEADLINE))

    def pass_gate(self, reader, count):
        """Reads `count` bytes from the gate: the run that writes them goes on; the bytes."""
        data = b""
        while len(data) < count:
            self.wait_readable(reader, "%d bytes of the gate" % count)
            data += os.read(reader, count - len(data))
        return data

    def wait_for_turn(self, child):
        """The first line on the waiting run's standard error, which it prints before it waits."""
        line = b""
        while not line.endswith(b"\n"):
            self.wait_readable(child.stderr.fileno(), "word from the waiting run")
            piece = os.read(child.stderr.fileno(), 1)
            self.assertTrue(piece, "the second run ended without waiting: %r" % line)
            line += piece
        return line.replace(b"\r\n", b"\n").decode("latin-1")

    def cells(self):
        return {name: self.read(os.path.join("out", name)) for name in CELLS[:-1]}

    def assert_cells_of(self, step):
        self.assertEqual(self.cells(), {name: self.expected[step][name] for name in CELLS[:-1]})

    def test_a_second_run_into_the_folder_waits_for_the_first(self):
        # (how the second run names the folder, how the first ends, who runs them)
        cases = [
            ("out/g.asm", "finishes", "self"),
            ("alias/g.asm", "finishes", "self"),
            ("out/../out/g.asm", "is killed", "self"),
            # A folder they may write but not read: the lock is a file in it.
            ("out/g.asm", "finishes", "nobody"),
        ]
        os.symlink("out", self.path("alias"))
        for output, ending, user in cases:
            with self.subTest(output=output, first=ending, user=user):
                if harness.WINDOWS and (user == "nobody" or ending == "is killed"):
                    # A kill of the emulator's command does not reach the Windows program.
                    self.skipTest("POSIX users and kill -9")
                if user == "nobody" and (os.geteuid() != 0 or not shutil.which("setpriv")):
                    self.skipTest("needs root and setpriv to run as another user")
                shutil.rmtree(self.path("out"), ignore_errors=True)
                reader = self.prepare()
                prefix, options = (), []
                if user == "nobody":
                    # Synced, the region would fail: its folder cannot be opened to sync it.
                    prefix, options = harness.AS_NOBODY, ["--no-sync"]
                    os.chmod(self.dir, 0o755)
                    for name in CELLS:
                        os.chmod(self.path("out", name), 0o666)
                    os.chmod(self.path("out"), 0o333)
                first = self.start(region(1) + options, prefix)
                self.wait_readable(reader, "first page of the first run")
                second = self.start(region(2, output) + options, prefix)
                folder = output[:output.rindex("/") + 1]
                self.assertEqual(self.wait_for_turn(second),
                                 "Another run is writing into %s: waiting until it ends\n" % folder)
                if user == "nobody":
                    self.assertIn("~latmesh.lock", os.listdir(self.path("out")))
                if ending == "finishes":
                    self.assertEqual(self.pass_gate(reader, len(self.expected[1][GATE])), self.expected[1][GATE])
                    out, err = first.communicate(timeout=DEADLINE)
                    self.assertEqual((first.returncode, out, err), (0, b"", b""))
                    # The second run is at the gate now: the region is the first run's, whole.
                    self.wait_readable(reader, "first page of the second run")
                    self.assert_cells_of(1)
                else:
                    first.send_signal(signal.SIGKILL)
                    self.assertEqual(first.wait(DEADLINE), -signal.SIGKILL)
                    # The killed run filled the pipe's one page; the second run comes after it.
                    self.assertEqual(self.pass_gate(reader, 4096), self.expected[1][GATE][:4096])
                    self.wait_readable(reader, "first page of the second run")
                    self.assertEqual(self.cells(), {name: OLD for name in CELLS[:-1]})
                gate = self.pass_gate(reader, len(self.expected[2][GATE]))
                out, err = second.communicate(timeout=DEADLINE)
                self.assertEqual((second.returncode, out, err), (0, b"", b""))
                self.assert_cells_of(2)
                self.assertEqual(gate, self.expected[2][GATE])
                if ending == "is killed":
                    # What the killed run left waiting is removed by a run after it,
                    # once its process is known to have ended.
                    done = self.run_latmesh("--cells", "400-408,100", "-s", "2", "-o", "out/g.asm")
                    self.assertEqual((done.status, done.stdout, done.stderr), (0, "", ""))
                self.assertEqual(sorted(os.listdir(self.path("out"))), CELLS)

    @posix_only
    def test_a_run_that_writes_a_stream_takes_no_turn(self):
        # A single run held in its write to a FIFO of out/: a run that replaces
        # a file of out/ meanwhile does not wait for it.
        os.mkdir(self.path("out"))
        os.mkfifo(self.path("out", "stream.asm"))
        reader = os.open(self.path("out", "stream.asm"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
        held = self.start(["-x", "400", "-y", "100", "-s", "1", "-o", "out/stream.asm"])
        self.wait_readable(reader, "first page of the stream")
        done = self.run_latmesh("-x", "400", "-y", "100", "-s", "1", "-o", "out/file.asm", timeout=DEADLINE)
        self.assertEqual((done.status, done.stdout, done.stderr), (0, "", ""))
        self.assertIsNone(held.poll())
        data = b""
        while True:
            self.wait_readable(reader, "the end of the stream")
            piece = os.read(reader, 65536)
            if not piece:
                break
            data += piece
        out, err = held.communicate(timeout=DEADLINE)
        self.assertEqual(data, self.read("out/file.asm"))
        self.assertEqual((held.returncode, out, err), (0, b"", b""))


if __name__ == "__main__":
    harness.main()
