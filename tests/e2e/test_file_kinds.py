"""What each kind of target is given: a link keeps pointing at a file with
the new bytes, a stream or device is written into, a hard-linked file and a
file in a folder that takes no new file are written in place, owner and group
stay, a read-only file, a dangling link and a line break in the -b path are
refused, and an interrupted run leaves no temporary file."""

import glob
import os
import shutil
import signal
import stat
import subprocess
import threading
import time
import unittest

import harness

OLD = b"old bytes that must survive\r\n"
ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
posix_only = unittest.skipIf(harness.WINDOWS, "POSIX files: links, FIFOs, devices, owners and signals")


class FileKindsTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def temporaries(self, folder=None):
        return glob.glob(os.path.join(folder or self.dir, "~latmesh-*.tmp"))

    def reference(self, *args):
        """The bytes a run with `args` writes to a plain new file ref.asm (its --svg to ref.svg)."""
        reference = self.path("ref")
        os.mkdir(reference)
        result = harness.run(list(args) + ["-o", "ref.asm"], reference)
        self.assertEqual(result.status, 0, result)
        with open(os.path.join(reference, "ref.asm"), "rb") as f:
            data = f.read()
        shutil.rmtree(reference)
        return data

    @posix_only
    def test_output_through_a_link_replaces_its_target_and_keeps_the_link(self):
        expected = self.reference()
        os.mkdir(self.path("real"))
        for link, target in (("grid.asm", "real/grid.asm"), ("chain.asm", "grid.asm")):
            with self.subTest(link=link):
                self.write("real/grid.asm", OLD)
                if not os.path.islink(self.path("grid.asm")):
                    os.symlink("real/grid.asm", self.path("grid.asm"))
                if link == "chain.asm":
                    os.symlink("grid.asm", self.path("chain.asm"))
                self.assert_run(["-o", link], "", 0)
                self.assertEqual(os.readlink(self.path(link)), target)
                self.assertEqual(self.read("real/grid.asm"), expected)
                self.assertEqual(self.temporaries() + self.temporaries(self.path("real")), [])

    @posix_only
    def test_settings_file_through_a_link_gets_the_path_and_stays_a_link(self):
        os.mkdir(self.path("conf"))
        os.remove(self.path("latmesh.ini"))
        self.write("conf/latmesh.ini", b"[latmesh]\r\nstep=1\r\n")
        os.symlink("conf/latmesh.ini", self.path("latmesh.ini"))
        self.write("bglc.exe", b"")
        result = self.run_latmesh("-b", "bglc.exe", "-v")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(os.readlink(self.path("latmesh.ini")), "conf/latmesh.ini")
        self.assertEqual(self.read("conf/latmesh.ini"), b"[latmesh]\r\nstep=1\r\nbglcpath=bglc.exe\r\n")
        self.assertEqual(self.temporaries() + self.temporaries(self.path("conf")), [])

    @posix_only
    def test_a_link_that_points_to_no_file_is_refused(self):
        os.symlink("missing/grid.asm", self.path("grid.asm"))
        self.assert_run(["-o", "grid.asm"],
                        "Can't write output file grid.asm: the symbolic link points to no file\nStop\n",
                        harness.FAILED, present=["grid.asm", "latmesh.ini"])
        self.assertEqual(os.readlink(self.path("grid.asm")), "missing/grid.asm")

    def test_read_only_target_is_refused_and_kept(self):
        self.write("grid.asm", OLD)
        os.chmod(self.path("grid.asm"), 0o444)
        self.addCleanup(os.chmod, self.path("grid.asm"), 0o644)
        self.assert_run(["-o", "grid.asm"], "Can't write output file grid.asm: the file is read-only\nStop\n",
                        harness.FAILED, present=["grid.asm", "latmesh.ini"], kept={"grid.asm": OLD})
        self.assertEqual(stat.S_IMODE(os.stat(self.path("grid.asm")).st_mode) & 0o222, 0)
        # A read-only map is refused the same way.
        self.write("map.svg", OLD)
        os.chmod(self.path("map.svg"), 0o444)
        self.addCleanup(os.chmod, self.path("map.svg"), 0o644)
        self.assert_run(["-o", "new.asm", "--svg", "map.svg"],
                        "Can't write SVG file map.svg: the file is read-only\nStop\n", harness.FAILED,
                        kept={"grid.asm": OLD, "map.svg": OLD})

    @posix_only
    def test_read_only_settings_file_is_refused_and_kept(self):
        self.write("latmesh.ini", b"[latmesh]\r\n")
        self.write("bglc.exe", b"")
        os.chmod(self.path("latmesh.ini"), 0o444)
        self.assert_run(["-b", "bglc.exe"],
                        "Can't write settings file %s: the file is read-only\nStop\n" % self.path("latmesh.ini"),
                        harness.FAILED, present=["bglc.exe", "latmesh.ini"], kept={"latmesh.ini": b"[latmesh]\r\n"})

    def test_compiler_path_with_a_line_break_is_refused_before_anything_is_written(self):
        settings = b"[latmesh]\r\nstep=1\r\n"
        for path, shown in (("bglc\nstep=60\n[x]", "bglc\\nstep=60\\n[x]"), ("bglc.exe\r", "bglc.exe\\r")):
            with self.subTest(path=shown):
                self.reset({"latmesh.ini": settings})
                if not harness.WINDOWS:
                    self.write(path, b"")  # the name of an existing file, where the system allows it
                self.assert_run(["-b", path, "-o", "grid.asm"],
                                "%s : Invalid path to bglc.exe: it holds a line break\n" % shown, harness.FAILED,
                                kept={"latmesh.ini": settings})
                self.assertNotIn("grid.asm", self.files())

    @posix_only
    def test_fifo_gets_the_bytes_and_stays_a_fifo(self):
        expected = self.reference()
        os.mkfifo(self.path("grid.asm"))
        received = []

        def read_fifo():
            with open(self.path("grid.asm"), "rb") as fifo:
                received.append(fifo.read())

        reader = threading.Thread(target=read_fifo, daemon=True)
        reader.start()
        self.assert_run(["-o", "grid.asm"], "", 0, present=["grid.asm", "latmesh.ini"])
        reader.join(30)
        self.assertEqual(received, [expected])
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("grid.asm")).st_mode))

    @posix_only
    def test_devices_are_written_into_and_stay_devices(self):
        expected = self.reference()
        before = os.stat("/dev/null")
        self.assert_run(["-o", "/dev/null"], "", 0, present=["latmesh.ini"])
        after = os.stat("/dev/null")
        self.assertTrue(stat.S_ISCHR(after.st_mode))
        self.assertEqual((after.st_rdev, after.st_ino, after.st_mode), (before.st_rdev, before.st_ino, before.st_mode))
        # Standard output here is a pipe: the file comes out on it.
        self.assert_run(["-o", "/dev/stdout"], expected.decode("latin-1"), 0, present=["latmesh.ini"])
        if os.path.exists("/dev/full"):
            self.assert_run(["-o", "/dev/full"], "Can't write output file /dev/full\nStop\n", harness.FAILED)

    @posix_only
    def test_map_to_standard_output(self):
        self.assert_run(["--svg", "map.svg", "-o", "grid.asm"], "", 0)
        svg = self.read("map.svg")
        self.assert_run(["--svg", "/dev/stdout", "-o", "grid.asm"], svg.decode("latin-1"), 0,
                        present=["grid.asm", "latmesh.ini", "map.svg"])

    @posix_only
    def test_a_descriptor_the_run_holds_is_written_where_it_stands(self):
        """/dev/stdout and its like name a descriptor the run holds: the bytes go
        into it, at its position and in its append mode, whatever file it stands
        for; that file is not replaced. Standard output is always a file of the
        test's own folder, never the real one."""
        expected = self.reference()
        filler = b"x" * (len(expected) + 10)
        os.symlink("/dev/stdout", self.path("out.asm"))
        cases = [
            # name, the descriptor it stands for, appended (or written at the position after "keep\n")
            ("/dev/stdout", 1, True),
            ("/dev/stdout", 1, False),
            ("/dev/fd/1", 1, True),
            ("/proc/self/fd/1", 1, False),
            ("out.asm", 1, True),  # a link of this folder to /dev/stdout
            ("/dev/stderr", 2, True),
            ("/dev/fd/%d", None, False),  # a descriptor handed to the run, as 3>file does
        ]
        for name, descriptor, appended in cases:
            with self.subTest(name=name, appended=appended):
                self.write("log.txt", b"keep\n" if appended else b"keep\n" + filler)
                inode = os.stat(self.path("log.txt")).st_ino
                with open(self.path("log.txt"), "ab" if appended else "r+b") as log, \
                        open(self.path("console.txt"), "wb") as console:
                    log.seek(5)
                    streams = {"stdout": console, "stderr": subprocess.DEVNULL, "pass_fds": ()}
                    if descriptor == 1:
                        streams["stdout"] = log
                    elif descriptor == 2:
                        streams["stderr"] = log
                    else:
                        name = name % log.fileno()
                        streams["pass_fds"] = (log.fileno(),)
                    done = subprocess.run(harness.EMULATOR + [harness.PROGRAM, "-o", name], cwd=self.dir,
                                          stdin=subprocess.DEVNULL, timeout=60, **streams)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(self.read("log.txt"), b"keep\n" + expected + (b"" if appended else b"x" * 10))
                self.assertEqual(os.stat(self.path("log.txt")).st_ino, inode)
                self.assertEqual(self.read("console.txt") if descriptor != 1 else b"", b"")
                self.assertEqual(self.temporaries(), [])
                self.assertEqual(os.readlink(self.path("out.asm")), "/dev/stdout")

    @unittest.skipUnless(harness.WINDOWS, "the device names of Windows")
    def test_windows_device_names_are_written_as_devices(self):
        for args in (["-o", "NUL"], ["-o", "nul"], ["-o", "grid.asm", "--svg", "NUL"]):
            with self.subTest(args=args):
                made = ["grid.asm"] if "grid.asm" in args else []
                self.assert_run(["-x", "400", "-y", "100"] + args, "", 0, present=["latmesh.ini"] + made)
                for name in made:
                    os.remove(self.path(name))

    @posix_only
    def test_console_text_and_a_map_on_standard_output_keep_their_order(self):
        described = self.run_latmesh("-x", "400", "-y", "100", "--where")
        self.assertEqual(described.status, 0, described)
        self.assert_run(["-x", "400", "-y", "100", "--where", "--svg", "m.svg"], described.stdout, 0)
        svg = self.read("m.svg")
        with open(self.path("both.txt"), "wb") as both:
            done = subprocess.run(harness.EMULATOR + [harness.PROGRAM, "-x", "400", "-y", "100", "--where", "--svg",
                                                      "/dev/stdout"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                  stdout=both, stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.read("both.txt"), described.stdout.encode("latin-1") + svg)

    @posix_only
    def test_hard_linked_file_is_written_in_place(self):
        expected = self.reference()
        self.write("grid.asm", OLD * 500)
        os.link(self.path("grid.asm"), self.path("other.asm"))
        inode = os.stat(self.path("grid.asm")).st_ino
        self.assert_run(["-o", "grid.asm"], "", 0, present=["grid.asm", "latmesh.ini", "other.asm"],
                        outputs={"grid.asm": expected, "other.asm": expected})
        self.assertEqual((os.stat(self.path("grid.asm")).st_ino, os.stat(self.path("grid.asm")).st_nlink), (inode, 2))

    @posix_only
    @unittest.skipUnless(ROOT and shutil.which("mount"), "needs root to mount a small tmpfs")
    def test_hard_linked_file_on_a_full_disk_keeps_its_bytes(self):
        full = self.path("full")
        os.mkdir(full)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", full], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", full])
        self.write("full/grid.asm", OLD)
        os.link(self.path("full/grid.asm"), self.path("full/other.asm"))
        # Cell 400, 100 at step 1 writes about 17 kB, more than the folder takes.
        self.assert_run(["-x", "400", "-y", "100", "-s", "1", "-o", "full/grid.asm"],
                        "Can't write output file full/grid.asm\nStop\n", harness.FAILED,
                        kept={"full/grid.asm": OLD, "full/other.asm": OLD})
        self.assertEqual(sorted(os.listdir(full)), ["grid.asm", "other.asm"])

    @posix_only
    @unittest.skipUnless(ROOT, "needs root to give a file to another user")
    def test_replaced_file_keeps_its_owner_and_group(self):
        self.write("grid.asm", OLD)
        os.chown(self.path("grid.asm"), 4321, 4322)
        os.chmod(self.path("grid.asm"), 0o640)
        self.assert_run(["-o", "grid.asm"], "", 0, present=["grid.asm", "latmesh.ini"])
        info = os.stat(self.path("grid.asm"))
        self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (4321, 4322, 0o640))
        self.assertNotEqual(self.read("grid.asm"), OLD)

    def locked_folder(self):
        """A folder that takes no new file, holding grid.asm, which may be
        written; returns the path of the file whose bytes grid.asm shows. As
        an ordinary user the folder has no write permission; root, whom that
        does not stop, gets a read-only file system with a writable file
        mounted over grid.asm."""
        folder = self.path("locked")
        os.mkdir(folder)
        if not ROOT:
            self.write("locked/grid.asm", OLD)
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            return os.path.join(folder, "grid.asm")
        if not shutil.which("mount"):
            self.skipTest("needs mount, as root")
        self.write("real.asm", OLD)

        def mount(*args):
            done = subprocess.run(["mount"] + list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode != 0:
                self.skipTest("cannot mount here")
            self.addCleanup(subprocess.run, ["umount", args[-1]])

        mount("-t", "tmpfs", "tmpfs", folder)
        with open(os.path.join(folder, "grid.asm"), "wb"):
            pass
        mount("--bind", self.path("real.asm"), os.path.join(folder, "grid.asm"))
        done = subprocess.run(["mount", "-o", "remount,ro", folder], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            self.skipTest("cannot make the folder read-only")
        return self.path("real.asm")

    @posix_only
    def test_writable_file_in_a_folder_that_takes_no_new_file_is_written_in_place(self):
        expected = self.reference()
        shown = self.locked_folder()
        self.assert_run(["-o", "locked/grid.asm"], "", 0)
        with open(shown, "rb") as f:
            self.assertEqual(f.read(), expected)
        self.assertEqual(os.listdir(self.path("locked")), ["grid.asm"])
        self.assert_run(["-o", "locked/new.asm"], "Can't open output file locked/new.asm\nStop\n", harness.FAILED)

    @posix_only
    def test_interrupted_region_leaves_no_temporary_file(self):
        os.mkdir(self.path("out"))
        # A file of another run, named as this program names its temporary files.
        foreign = self.path("out", "~latmesh-1-0.tmp")
        self.write("out/~latmesh-1-0.tmp", OLD)
        command = harness.EMULATOR + [harness.PROGRAM, "--cells", "0-199,0-99", "--force", "-o", "out/grid.asm"]
        for sent in (signal.SIGINT, signal.SIGTERM, signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sent.name):
                for name in os.listdir(self.path("out")):
                    if name != "~latmesh-1-0.tmp":
                        os.remove(self.path("out", name))
                child = subprocess.Popen(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                try:
                    # Until the files are being written.
                    deadline = time.monotonic() + 30
                    while len(os.listdir(self.path("out"))) < 3 and child.poll() is None:
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.002)
                    child.send_signal(sent)
                    status = child.wait(60)
                finally:
                    if child.poll() is None:
                        child.kill()
                        child.wait()
                self.assertEqual(status, -sent)
                self.assertEqual([name for name in self.temporaries(self.path("out")) if name != foreign], [])
                with open(foreign, "rb") as f:
                    self.assertEqual(f.read(), OLD)


if __name__ == "__main__":
    harness.main()
