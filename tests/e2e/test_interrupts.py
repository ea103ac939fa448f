"""Interrupts: every signal that ends a process by default ends the run by
itself after its temporary files are gone, and leaves a region old or new,
never a mix; a signal the run inherited as ignored stays ignored; a write
that a signal would have stopped (a closed pipe, a file beyond its size
limit) fails as a write. On the Windows build (under Wine, where SIGINT is
the console's Ctrl+C) the run ends with STATUS_CONTROL_C_EXIT.

The run is held at a known point by a FIFO of the test's folder, with a pipe
of 4096 bytes that the test does not read: a cell's file (held while the
region's files are written) or a map (held after the renames, which come
before the maps). The renames themselves are caught as they happen through
inotify; wherever in them the signal lands, the outcome is the same."""

import ctypes
import fcntl
import os
import resource
import select
import signal
import stat
import subprocess
import sys
import unittest

import harness

F_SETPIPE_SZ = 1031
IN_MOVED_TO = 0x80
STATUS_CONTROL_C_EXIT = 0xC000013A
LINUX = sys.platform.startswith("linux")
posix_only = unittest.skipIf(harness.WINDOWS, "POSIX signals")
linux_only = unittest.skipUnless(LINUX and not harness.WINDOWS, "Linux: /proc, inotify, FIFO sizes")


def ending_signals():
    """The signals that end a process by default and come from outside it."""
    if harness.WINDOWS:
        return [signal.SIGINT]
    names = ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGALRM", "SIGUSR1", "SIGUSR2", "SIGVTALRM", "SIGPROF",
             "SIGXCPU", "SIGIO", "SIGPWR", "SIGSTKFLT", "SIGRTMIN", "SIGRTMAX"]
    return [getattr(signal, name) for name in names if hasattr(signal, name)]


def ended_by(sent):
    """The exit status a run ended by `sent` has, as the test sees it."""
    return STATUS_CONTROL_C_EXIT & 0xFF if harness.WINDOWS else -sent


def name_of(number):
    return signal.Signals(number).name


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class InterruptTest(harness.ScratchTestCase):
    # A region of 1,000 cells into out/, in the run's order x fastest:
    # cell number HELD is grid_5_100.asm.
    REGION = ["--cells", "0-39,100-124", "-o", "out/grid.asm"]
    HELD = 5
    HELD_CELL = "grid_5_100.asm"

    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", b"")
        self.expected = None
        self.readers = set()
        self.addCleanup(lambda: [os.close(reader) for reader in self.readers])

    # -- helpers ----------------------------------------------------------

    def new_files(self):
        """The bytes of the region's files as a whole run writes them, by name."""
        if self.expected is None:
            os.makedirs(self.path("ref", "out"))
            self.write("ref/latmesh.ini", b"")
            result = harness.run(self.REGION, self.path("ref"))
            self.assertEqual(result.status, 0, result)
            self.expected = {name: self.read(os.path.join("ref", "out", name))
                             for name in os.listdir(self.path("ref", "out"))}
            self.assertEqual(len(self.expected), 1000)
            self.reset({}, keep=["latmesh.ini"])
        return self.expected

    def old_bytes(self, name):
        return ("old %s\r\n" % name).encode("latin-1")

    def prepare(self, fifos=()):
        """out/ with an old file for every cell of the region, and the FIFOs
        `fifos` (names in out/), each with its read end open; returns those."""
        for reader in self.readers:
            os.close(reader)
        self.readers.clear()
        if os.path.isdir(self.path("out")):
            for name in os.listdir(self.path("out")):
                os.remove(self.path("out", name))
        else:
            os.mkdir(self.path("out"))
        for name in self.new_files():
            if name not in fifos:
                self.write(os.path.join("out", name), self.old_bytes(name))
        readers = {}
        for name in fifos:
            os.mkfifo(self.path("out", name))
            reader = os.open(self.path("out", name), os.O_RDONLY | os.O_NONBLOCK)
            self.readers.add(reader)
            if LINUX:
                fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
            readers[name] = reader
        return readers

    def start(self, args, **popen):
        child = subprocess.Popen(harness.EMULATOR + [harness.PROGRAM] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)
        self.addCleanup(harness.end_child, child)
        return child


    def wait_readable(self, child, fd):
        """Until `fd` can be read: the run has reached the point it holds it at."""
        waiting = select.poll()
        waiting.register(fd, select.POLLIN)
        while not waiting.poll(100):
            if child.poll() is not None:
                self.fail("the run ended before the point it is held at: %r" % (child.communicate(timeout=60),))

    def pending(self):
        return sorted(name for name in os.listdir(self.path("out")) if name.startswith("~latmesh-"))

    def state_of_region(self, skip=()):
        """"old" or "new" when every file of the region is, else the names of each kind."""
        kinds = {"old": [], "new": [], "other": []}
        for name, data in self.new_files().items():
            if name in skip:
                continue
            found = self.read(os.path.join("out", name))
            kinds["new" if found == data else "old" if found == self.old_bytes(name) else "other"].append(name)
        for kind in ("old", "new"):
            if len(kinds[kind]) == len(self.new_files()) - len(skip):
                return kind
        return {kind: len(names) for kind, names in kinds.items()}

    def assert_ended_by(self, child, sent):
        stdout, stderr = child.communicate(timeout=60)
        self.assertEqual((child.returncode, stdout, stderr), (ended_by(sent), b"", b""))

    # -- the moments ------------------------------------------------------

    def interrupt_while_writing(self, sent):
        """Held at the cell HELD while the files before it are pending."""
        readers = self.prepare(fifos=[self.HELD_CELL])
        child = self.start(["-j", "1"] + self.REGION, preexec_fn=no_core_dump)
        self.wait_readable(child, readers[self.HELD_CELL])
        self.assertEqual(len(self.pending()), self.HELD)
        child.send_signal(sent)
        self.assert_ended_by(child, sent)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("out", self.HELD_CELL)).st_mode))
        return self.state_of_region(skip=[self.HELD_CELL])

    def interrupt_while_renaming(self, sent):
        """At the first rename of the region, caught by inotify; the map after
        the renames holds the run, so that it cannot end before the signal."""
        readers = self.prepare(fifos=["map.svg"])
        libc = ctypes.CDLL(None, use_errno=True)
        watch = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        self.assertGreaterEqual(watch, 0)
        self.addCleanup(os.close, watch)
        self.assertGreaterEqual(libc.inotify_add_watch(watch, self.path("out").encode(), IN_MOVED_TO), 0)
        child = self.start(["-j", "8", "--svg", "out/map.svg"] + self.REGION, preexec_fn=no_core_dump)
        self.wait_readable(child, watch)
        child.send_signal(sent)
        self.assert_ended_by(child, sent)
        return self.state_of_region()

    def interrupt_after_renaming(self, sent):
        """Held at the map, which is written after every rename."""
        readers = self.prepare(fifos=["map.svg"])
        child = self.start(["-j", "8", "--svg", "out/map.svg"] + self.REGION, preexec_fn=no_core_dump)
        self.wait_readable(child, readers["map.svg"])
        child.send_signal(sent)
        self.assert_ended_by(child, sent)
        return self.state_of_region()

    # -- the tests --------------------------------------------------------

    def test_an_interrupt_removes_the_temporary_files_and_leaves_the_region_old_or_new(self):
        moments = [("writing", self.interrupt_while_writing, "old"),
                   ("after renaming", self.interrupt_after_renaming, "new")]
        if LINUX:
            moments.insert(1, ("renaming", self.interrupt_while_renaming, "new"))
        for moment, interrupt, expected in moments:
            for sent in ending_signals():
                with self.subTest(moment=moment, signal=name_of(sent)):
                    self.assertEqual(interrupt(sent), expected)
                    self.assertEqual(self.pending(), [])

    @linux_only
    def test_signals_are_waited_for_by_a_thread_and_never_handled(self):
        # Two jobs, each held at a cell of its own: no thread ends while the
        # threads are looked at.
        held = [self.HELD_CELL, "grid_6_100.asm"]
        readers = self.prepare(fifos=held)
        child = self.start(["-j", "2"] + self.REGION)
        for name in held:
            self.wait_readable(child, readers[name])
        ending = 0
        for sent in ending_signals():
            ending |= 1 << (sent - 1)
        broken = (1 << (signal.SIGPIPE - 1)) | (1 << (signal.SIGXFSZ - 1))
        tasks = os.listdir("/proc/%d/task" % child.pid)
        # The main thread, the two that write the cells, and the one that waits for the signals.
        self.assertEqual(len(tasks), 4)
        blocking = []
        for task in tasks:
            with open("/proc/%d/task/%s/status" % (child.pid, task)) as status:
                fields = dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)
            masks = {key: int(fields[key], 16) for key in ("SigBlk", "SigIgn", "SigCgt")}
            # No handler for any of them; the pipe and file size signals ignored.
            self.assertEqual((masks["SigCgt"] & ending, masks["SigIgn"] & broken), (0, broken), task)
            # Blocked, but for the thread that waits for them: while it does, they are not.
            self.assertIn(masks["SigBlk"] & ending, (0, ending), task)
            blocking.append(masks["SigBlk"] & ending == ending)
        self.assertLessEqual(blocking.count(False), 1)
        # The first thread, main's, is among those that block them.
        self.assertTrue(blocking[tasks.index(str(child.pid))])
        child.send_signal(signal.SIGTERM)
        self.assert_ended_by(child, signal.SIGTERM)

    @linux_only
    def test_a_single_run_takes_its_signals_without_a_thread(self):
        # Held while it writes its cell into a FIFO, which it does in place:
        # no file of it is pending, so a signal ends it where it is.
        child, _ = self.start_held_at_fifo(self.path("one.asm"), ["-x", "400", "-y", "100", "-o", "one.asm"],
                                           preexec_fn=no_core_dump)
        self.assertEqual(os.listdir("/proc/%d/task" % child.pid), [str(child.pid)])
        with open("/proc/%d/status" % child.pid) as status:
            fields = dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)
        masks = {key: int(fields[key], 16) for key in ("SigBlk", "SigIgn", "SigCgt")}
        ending = 0
        for sent in ending_signals():
            ending |= 1 << (sent - 1)
        broken = (1 << (signal.SIGPIPE - 1)) | (1 << (signal.SIGXFSZ - 1))
        self.assertEqual((masks["SigBlk"] & ending, masks["SigCgt"] & ending, masks["SigIgn"] & broken),
                         (0, 0, broken))
        child.send_signal(signal.SIGTERM)
        self.assert_ended_by(child, signal.SIGTERM)
        self.assertEqual(self.files(), ["latmesh.ini", "one.asm"])

    @posix_only
    def test_a_signal_inherited_as_ignored_stays_ignored(self):
        held = self.path("out", self.HELD_CELL)
        for ignored in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1):
            with self.subTest(signal=name_of(ignored)):
                readers = self.prepare(fifos=[self.HELD_CELL])
                child = self.start(["-j", "1"] + self.REGION,
                                   preexec_fn=lambda: signal.signal(ignored, signal.SIG_IGN))
                reader = readers[self.HELD_CELL]
                self.wait_readable(child, reader)
                if LINUX:
                    with open("/proc/%d/status" % child.pid) as status:
                        fields = dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)
                    # Ignored, and not blocked either, so that the system drops it.
                    bit = 1 << (ignored - 1)
                    self.assertEqual((int(fields["SigIgn"], 16) & bit, int(fields["SigBlk"], 16) & bit), (bit, 0))
                child.send_signal(ignored)
                # The run goes on once the FIFO is read, to its end.
                received = harness.read_to_end(reader)
                stdout, stderr = child.communicate(timeout=60)
                self.assertEqual((child.returncode, stdout, stderr), (0, b"", b""))
                self.assertEqual(received, self.new_files()[self.HELD_CELL])
                self.assertEqual(self.state_of_region(skip=[self.HELD_CELL]), "new")
                self.assertEqual(self.pending(), [])
                self.assertTrue(stat.S_ISFIFO(os.lstat(held).st_mode))

    @posix_only
    def test_a_closed_pipe_is_a_failed_write(self):
        readers = self.prepare(fifos=[self.HELD_CELL])
        child = self.start(["-j", "1"] + self.REGION)
        reader = readers[self.HELD_CELL]
        self.wait_readable(child, reader)
        # Some of the cell's bytes are taken, then the reader goes.
        self.assertEqual(len(os.read(reader, 100)), 100)
        os.close(reader)
        self.readers.remove(reader)
        stdout, stderr = child.communicate(timeout=60)
        self.assertEqual((child.returncode, stdout.decode("latin-1"), stderr), (
            harness.FAILED,
            "Can't write output file out/%s: Broken pipe\nStop\nNo file of the region was replaced\n" % self.HELD_CELL,
            b""))
        self.assertEqual(self.pending(), [])
        self.assertEqual(self.state_of_region(skip=[self.HELD_CELL]), "old")

    @linux_only
    def test_standard_output_closed_early_is_a_failed_write(self):
        # As `latmesh ... -d 1 | head -c 100`: the run's traces fill a pipe of
        # 4096 bytes, and the reader takes 100 of them and goes.
        reader, writer = os.pipe()
        fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        child = subprocess.Popen([harness.PROGRAM, "--cells", "400-420,100", "-o", "g.asm", "-d", "1"], cwd=self.dir,
                                 stdin=subprocess.DEVNULL, stdout=writer, stderr=subprocess.PIPE)
        self.addCleanup(harness.end_child, child)
        os.close(writer)
        self.assertEqual(len(os.read(reader, 100)), 100)
        os.close(reader)
        _, stderr = child.communicate(timeout=60)
        self.assertEqual((child.returncode, stderr), (harness.FAILED, b"latmesh: write error: Broken pipe\n"))
        # The files are written whole; no temporary file stays.
        reference = self.path("ref")
        os.mkdir(reference)
        self.write("ref/latmesh.ini", b"")
        result = harness.run(["--cells", "400-420,100", "-o", "g.asm", "-d", "1"], reference)
        self.assertEqual(result.status, 0, result)
        expected = sorted(os.listdir(reference))
        self.assertEqual(sorted(name for name in self.files() if name != "ref"), expected)
        for name in expected:
            self.assertEqual(self.read(name), self.read(os.path.join("ref", name)), name)

    @posix_only
    def test_a_file_beyond_the_size_limit_is_a_failed_write(self):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, resource.RLIM_INFINITY))

        child = self.start(["--cells", "400-409,100", "-o", "g.asm", "-s", "1"], preexec_fn=limited)
        stdout, stderr = child.communicate(timeout=60)
        self.assertEqual((child.returncode, stdout.decode("latin-1"), stderr), (
            harness.FAILED,
            "Can't write output file g_400_100.asm: File too large\nStop\nNo file of the region was replaced\n", b""))
        self.assertEqual(self.files(), ["latmesh.ini"])


if __name__ == "__main__":
    harness.main()
