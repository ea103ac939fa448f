"""What a run's temporary files are, and what a run that is killed leaves.

A region is held at a known point by a gate the test controls: its last cell
file is a FIFO whose pipe holds one page, which the test does not read. With
one job every earlier cell is made (and waits for the renames) before the run
writes into the FIFO, and the run then waits in that write until it is killed.
"""

import fcntl
import os
import re
import resource
import select
import signal
import socket
import subprocess
import tempfile
import shutil
import unittest

import harness

OLD = b"old bytes that must survive\r\n"
REGION = ["--cells", "400-409,100", "-s", "1", "-j", "1", "-o", "out/g.asm"]
CELLS = ["g_%d_100.asm" % x for x in range(400, 410)]
GATE = CELLS[-1]
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
# The descriptors a run keeps besides its unnamed files (as the store counts them).
OTHER_DESCRIPTORS = 320

posix_only = unittest.skipIf(harness.WINDOWS, "the native build on Linux")


def host_part():
    """The machine part of the temporary files' names of a native run here: the
    host name, and a process namespace of its own where there is one; None when
    the host name is one the program changes."""
    host = socket.gethostname()
    if not re.fullmatch(r"[A-Za-z0-9._-]{1,32}", host):
        return None
    try:
        namespace = os.readlink("/proc/self/ns/pid")
    except OSError:
        namespace = ""
    match = re.fullmatch(r"pid:\[(\d+)\]", namespace)
    if match and match.group(1) != "4026531836":
        host += ".ns" + match.group(1)
    return host


def name_pattern(host, pid):
    return re.compile(r"~latmesh-%s-%d-[0-9a-f]{16}\.tmp" % (re.escape(host), pid))


def ended_process():
    """The id of a process that has ended and been waited for."""
    pid = os.fork()
    if pid == 0:
        os._exit(0)
    os.waitpid(pid, 0)
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return pid
    raise unittest.SkipTest("the id of an ended process was given out again")


@posix_only
class KilledRunTest(harness.ScratchTestCase):
    def folders(self):
        """(name, folder of its own) for each file system to try: the scratch
        folder's (ext4 here) and a tmpfs, where there is one."""
        found = [("scratch", self.dir)]
        with open("/proc/mounts") as mounts:
            tmpfs = any(line.split()[1:3] == ["/dev/shm", "tmpfs"] for line in mounts)
        if tmpfs:
            folder = tempfile.mkdtemp(prefix="latmesh-e2e-", dir="/dev/shm")
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
            found.append(("tmpfs", folder))
        return found

    def run_to_the_gate(self, folder, limit=None):
        """Starts the region in `folder`, whose out/ holds the gate, and returns
        the process once it waits in the gate, every earlier cell made."""
        with open(os.path.join(folder, "latmesh.ini"), "wb"):
            pass
        gate = os.path.join(folder, "out", GATE)
        os.mkfifo(gate)
        reader = os.open(gate, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)

        def limited():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

        child = subprocess.Popen(harness.EMULATOR + [harness.PROGRAM] + REGION, cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=limited,
                                 env=harness.environment_of_run())
        self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
        # The first page of the last cell's text is the sign; the run never ends
        # on its own while the pipe is not read, so this waits for nothing else.
        while not select.select([reader], [], [], 1)[0]:
            self.assertIsNone(child.poll(), "the run ended before it reached the gate")
        return child

    def kill(self, child):
        child.send_signal(signal.SIGKILL)
        self.assertEqual(child.wait(60), -signal.SIGKILL)

    def unnamed_files(self, child, folder):
        """The files the run holds open in `folder` that have no name."""
        real = os.path.realpath(os.path.join(folder, "out"))
        held = []
        for fd in os.listdir("/proc/%d/fd" % child.pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (child.pid, fd))
            except OSError:
                continue
            if target.startswith(real + "/") and target.endswith(" (deleted)"):
                held.append(target)
        return held

    def test_a_region_killed_before_its_renames_leaves_no_file(self):
        for name, folder in self.folders():
            with self.subTest(file_system=name):
                os.mkdir(os.path.join(folder, "out"))
                with open(os.path.join(folder, "out", "keep.txt"), "wb") as f:
                    f.write(OLD)
                child = self.run_to_the_gate(folder)
                # Every earlier cell waits, whole, in a file without a name.
                self.assertEqual(len(self.unnamed_files(child, folder)), len(CELLS) - 1)
                self.kill(child)
                self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))), sorted([GATE, "keep.txt"]))

    def test_what_a_run_beyond_the_open_files_leaves_the_next_run_removes(self):
        # A limit of open files that leaves room for three unnamed files: the
        # other cells wait in files named for this machine and the process.
        host = host_part()
        if host is None:
            self.skipTest("a host name that the program changes")
        folder = self.dir
        os.mkdir(self.path("out"))
        child = self.run_to_the_gate(folder, limit=OTHER_DESCRIPTORS + 3)
        self.assertEqual(len(self.unnamed_files(child, folder)), 3)
        self.kill(child)
        left = sorted(set(os.listdir(self.path("out"))) - {GATE})
        self.assertEqual(len(left), len(CELLS) - 1 - 3, left)
        pattern = name_pattern(host, child.pid)
        for name in left:
            self.assertTrue(pattern.fullmatch(name), name)
        os.remove(self.path("out", GATE))
        result = self.run_latmesh(*REGION)
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertEqual(sorted(os.listdir(self.path("out"))), CELLS)


@posix_only
class TemporaryNamesTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", b"")
        os.mkdir(self.path("out"))

    def test_stale_names_of_the_process_id_do_not_stop_a_run(self):
        # The run's process id is known before it starts: the child waits
        # until the names of that id are there. The names that a run of the
        # program before tried, and as many of this one's scheme.
        self.write("out/old.asm", OLD)
        host = host_part() or "unknown"
        read_end, write_end = os.pipe()
        log = os.open(self.path("stdout.txt"), os.O_WRONLY | os.O_CREAT, 0o644)
        environment = harness.environment_of_run()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(write_end)
                os.read(read_end, 1)
                os.chdir(self.dir)
                os.dup2(log, 1)
                os.execve(harness.PROGRAM, [harness.PROGRAM, "-x", "400", "-y", "100", "-o", "out/old.asm",
                                            "--svg", "out/new.svg"], environment)
            finally:
                os._exit(127)
        os.close(read_end)
        os.close(log)
        stale = ["~latmesh-%d-%d.tmp" % (pid, n) for n in range(1000)]
        stale += ["~latmesh-%s-%d-%016x.tmp" % (host, pid, n) for n in range(100)]
        for name in stale:
            self.write(os.path.join("out", name), OLD)
        os.write(write_end, b"go")
        os.close(write_end)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, self.read("stdout.txt"))
        self.assertEqual(self.read("stdout.txt"), b"")
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(stale + ["old.asm", "new.svg"]))
        self.assertNotEqual(self.read("out/old.asm"), OLD)

    def test_what_ended_runs_of_this_machine_left_is_removed_from_the_folders_written(self):
        host = host_part()
        if host is None:
            self.skipTest("a host name that the program changes")
        ended = ended_process()
        left = ["~latmesh-%s-%d-%016x.tmp" % (host, ended, n) for n in range(3)]
        kept = [
            "~latmesh-%s-%d-%016x.tmp" % (host, os.getpid(), 1),  # a process that runs
            "~latmesh-otherhost-%d-%016x.tmp" % (ended, 2),        # another machine's
            "~latmesh-%d-0.tmp" % ended,                           # the names of before
            "grid.asm",
        ]
        for name in left + kept:
            self.write(os.path.join("out", name), OLD)
            self.write(name, OLD)  # a folder the run does not write keeps them all
        os.mkdir(self.path("out", "~latmesh-%s-%d-%016x.tmp" % (host, ended, 9)))
        result = self.run_latmesh("-x", "400", "-y", "100", "-o", "out/new.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         sorted(kept + ["new.asm", "~latmesh-%s-%d-%016x.tmp" % (host, ended, 9)]))
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(left + kept + ["latmesh.ini", "out"]))
        for name in kept:
            self.assertEqual(self.read(os.path.join("out", name)), OLD)

    def test_what_a_process_left_that_ended_and_was_not_waited_for_is_removed(self):
        # A run killed a moment ago is such a process until its parent waits
        # for it: its id still names a process, which runs no more.
        host = host_part()
        if host is None:
            self.skipTest("a host name that the program changes")
        pid = os.fork()
        if pid == 0:
            os._exit(0)
        self.addCleanup(os.waitpid, pid, 0)
        # Until it has ended, without waiting for it.
        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
        left = ["~latmesh-%s-%d-%016x.tmp" % (host, pid, n) for n in range(2)]
        for name in left:
            self.write(os.path.join("out", name), OLD)
        result = self.run_latmesh("-x", "400", "-y", "100", "-o", "out/new.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["new.asm"])

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root and unshare for a process namespace of its own")
    def test_a_run_in_a_namespace_of_its_own_keeps_the_files_of_processes_outside(self):
        # In a container the process ids are those of its own namespace: the
        # test's own id names no process there, yet the test runs.
        host = host_part()
        if host is None:
            self.skipTest("a host name that the program changes")
        outside = "~latmesh-%s-%d-%016x.tmp" % (host, os.getpid(), 1)
        self.write(os.path.join("out", outside), OLD)
        done = subprocess.run(["unshare", "--pid", "--fork", harness.PROGRAM, "-x", "400", "-y", "100", "-o",
                               "out/new.asm"], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60, env=harness.environment_of_run())
        if done.returncode != 0 and b"unshare" in done.stderr:
            self.skipTest("no process namespace here: %s" % done.stderr.decode("latin-1").strip())
        self.assertEqual((done.returncode, done.stdout), (0, b""), done.stderr)
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted([outside, "new.asm"]))

    def test_a_file_made_meanwhile_under_a_new_files_name_is_kept(self):
        # The gate of the killed runs holds the region while the test makes a
        # file under the name of its first cell, which was not there before.
        with open(self.path("latmesh.ini"), "wb"):
            pass
        # The gate's pipe holds less than a cell, so the run waits there, every
        # earlier cell made and none renamed, until the test has read it all.
        child, reader = self.start_held_at_fifo(self.path("out", GATE), REGION)
        self.write(os.path.join("out", CELLS[0]), OLD)
        fcntl.fcntl(reader, fcntl.F_SETFL, 0)
        while os.read(reader, 65536):
            pass
        stdout, _ = child.communicate(timeout=60)
        self.assertEqual(child.returncode, harness.FAILED)
        self.assertEqual(stdout.decode("latin-1"),
                         "Can't write output file out/%s: another file took its name while it was written\nStop\n"
                         "0 of 10 files of the region were replaced; out/%s and those after it were not\n"
                         % (CELLS[0], CELLS[0]))
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted([CELLS[0], GATE]))
        self.assertEqual(self.read(os.path.join("out", CELLS[0])), OLD)


@posix_only
class MovedFolderTest(harness.ScratchTestCase):
    """The output folder moved while the region waits in its gate: every old
    cell's replacement waits in a named temporary file, which goes with the
    run, through the folder it was made in, wherever that folder now is."""

    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", b"")
        os.mkdir(self.path("out"))
        for name in CELLS[:-1]:
            self.write(os.path.join("out", name), OLD)
        os.mkfifo(self.path("out", GATE))

    def test_a_moved_folder_keeps_no_temporary_file(self):
        # (how the run ends after the move, its exit status, its messages)
        # The folder is gone from its name: its files are not found there.
        moved = ("Can't write output file out/%s: No such file or directory\nStop\n"
                   "0 of 10 files of the region were replaced; out/%s and those after it were not\n"
                   % (CELLS[0], CELLS[0]))
        cases = [
            ("goes on", ["--no-sync"], harness.FAILED, moved),
            ("goes on to its sync", [], harness.FAILED,
             "Can't sync the files of the region to the disk: No such file or directory\nStop\n"
             "No file of the region was replaced\n"),
            ("interrupted", ["--no-sync"], -signal.SIGTERM, ""),
        ]
        for ending, extra, status, stdout in cases:
            with self.subTest(ending=ending):
                self.reset_folder()
                reader = os.open(self.path("out", GATE), os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, reader)
                fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
                child = subprocess.Popen(harness.EMULATOR + [harness.PROGRAM] + REGION + extra, cwd=self.dir,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, env=harness.environment_of_run())
                self.addCleanup(lambda: child.poll() is None and (child.kill(), child.wait()))
                # The first page of the last cell: every earlier cell waits, named, in out/.
                while not select.select([reader], [], [], 1)[0]:
                    self.assertIsNone(child.poll(), "the run ended before it reached the gate")
                waiting = [name for name in os.listdir(self.path("out")) if name.startswith("~latmesh-")]
                self.assertEqual(len(waiting), len(CELLS) - 1, waiting)
                os.rename(self.path("out"), self.path("moved"))
                if status < 0:
                    child.send_signal(-status)
                else:
                    fcntl.fcntl(reader, fcntl.F_SETFL, 0)
                    while os.read(reader, 65536):
                        pass
                out, _ = child.communicate(timeout=60)
                self.assertEqual((child.returncode, out.decode("latin-1")), (status, stdout))
                self.assertEqual(sorted(os.listdir(self.path("moved"))), sorted(CELLS))
                for name in CELLS[:-1]:
                    self.assertEqual(self.read(os.path.join("moved", name)), OLD)

    def reset_folder(self):
        """Puts the folder back where the run looks for it, as setUp made it."""
        if os.path.isdir(self.path("moved")):
            os.rename(self.path("moved"), self.path("out"))
            for name in os.listdir(self.path("out")):
                if name not in CELLS:
                    os.remove(self.path("out", name))


@posix_only
class InPlaceMemoryTest(harness.ScratchTestCase):
    def peak(self, args):
        """The peak resident memory in kB of a run of `args`, which must succeed."""
        child = subprocess.Popen([harness.PROGRAM] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=harness.environment_of_run())
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(child.returncode, 0)
        return usage.ru_maxrss

    def test_hard_linked_files_of_a_region_need_no_more_memory_than_others(self):
        # 2,000 cells at step 1, about 38 MB of text: each file with a second
        # name is written in place at the end, from a temporary file.
        self.write("latmesh.ini", b"")
        for folder in ("plain", "linked", "names"):
            os.mkdir(self.path(folder))
        region = ["--cells", "400-449,100-139", "-s", "1", "--no-sync"]
        self.peak(region + ["-o", "plain/g.asm"])
        for name in os.listdir(self.path("plain")):
            self.write(os.path.join("linked", name), OLD)
            os.link(self.path("linked", name), self.path("names", name))
        plain = self.peak(region + ["-o", "plain/g.asm"])
        linked = self.peak(region + ["-o", "linked/g.asm"])
        self.assertLess(linked, plain + 10 * 1024, (linked, plain))
        for name in os.listdir(self.path("plain")):
            self.assertEqual(self.read(os.path.join("names", name)), self.read(os.path.join("plain", name)))
        self.assertEqual(sorted(os.listdir(self.path("linked"))), sorted(os.listdir(self.path("plain"))))


if __name__ == "__main__":
    harness.main()
