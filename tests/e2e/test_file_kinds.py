"""What each kind of target is given: a link keeps pointing at a file with
the new bytes, a stream or device is written into, a hard-linked file and a
file in a folder that takes no new file are written in place, owner and group
stay, a read-only file, a dangling link and a -b path that the settings file
cannot give back (a line break, blanks at its ends, enclosing quotes) are
refused, and an interrupted run leaves no temporary file.

No run is pointed at a file outside the test's own folder: a stream or a
device is reached through a link or a device node of that folder, so that a
run that took it for a file to replace could replace only that."""

import glob
import os
import resource
import shutil
import signal
import stat
import subprocess
import threading
import unittest

import harness
import messages

OLD = b"old bytes that must survive\r\n"
ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
posix_only = unittest.skipIf(harness.WINDOWS, "POSIX files: links, FIFOs, devices, owners and signals")
# This process's standard output, as the program that opens it sees its own.
OWN_STDOUT = "/proc/self/fd/1" if os.path.exists("/proc/self/fd/1") else "/dev/fd/1"


class FileKindsTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def temporaries(self, folder=None):
        return glob.glob(os.path.join(folder or self.dir, "~latmesh-*.tmp"))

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
    def test_a_chain_of_links_through_other_folders_replaces_its_last_file(self):
        """long.asm -> a/one.asm -> ../b/two.asm -> <absolute>/c/three.asm -> deep/real.asm: each
        relative link read from its own folder; the file at the end is replaced, every link stays."""
        expected = self.reference()
        for folder in ("a", "b", "c", "c/deep"):
            os.mkdir(self.path(folder))
        links = {"long.asm": "a/one.asm", "a/one.asm": "../b/two.asm", "b/two.asm": self.path("c", "three.asm"),
                 "c/three.asm": "deep/real.asm"}
        for link, target in links.items():
            os.symlink(target, self.path(link))
        for about, end in (("its end a file", OLD), ("its end no file", None)):
            with self.subTest(about):
                if end is not None:
                    self.write("c/deep/real.asm", end)
                    self.assert_run(["-o", "long.asm"], "", 0)
                    self.assertEqual(self.read("c/deep/real.asm"), expected)
                else:
                    os.remove(self.path("c/deep/real.asm"))
                    self.assert_run(["-o", "long.asm"],
                                    "Can't write output file long.asm: the symbolic link points to no file\nStop\n",
                                    harness.FAILED)
                    # The file the chain would make is known by the name it reaches: a map of that name is it.
                    self.assert_run(["-o", "long.asm", "--svg", "c/deep/real.asm"],
                                    "The SVG file c/deep/real.asm is also the output file of this run\n",
                                    harness.FAILED)
                    self.assertFalse(os.path.lexists(self.path("c/deep/real.asm")))
                for link, target in links.items():
                    self.assertEqual(os.readlink(self.path(link)), target, link)
                for folder in (".", "a", "b", "c", "c/deep"):
                    self.assertEqual(self.temporaries(self.path(folder)), [], folder)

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

    def test_compiler_path_the_settings_file_cannot_give_back_is_refused(self):
        # The settings file would give back the path without its blanks or
        # quotes: a later run would start "bglc", not the file checked here.
        settings = b"[latmesh]\r\nstep=1\r\n"
        blank = "it begins or ends with a blank"
        cases = [
            ("a trailing blank", "bglc ", blank),
            ("a leading blank", " bglc", blank),
            ("a trailing TAB", "bglc\t", blank),
            ("a leading TAB", "\tbglc", blank),
            ("a trailing form feed", "bglc\f", blank),
            ("a trailing Ctrl-Z", "bglc\x1a", blank),
            ("an absolute path with a trailing blank", self.path("bglc "), blank),
            ("double quotes", '"bglc"', "it is enclosed in double quotes"),
            ("blanks inside double quotes", '" bglc "', "it is enclosed in double quotes"),
            ("single quotes", "'bglc'", "it is enclosed in single quotes"),
        ]
        for about, path, problem in cases:
            with self.subTest(about):
                self.reset({"latmesh.ini": settings, "bglc": b""})
                if not harness.WINDOWS:
                    self.write(path, b"")  # the name of an existing file, where the system allows it
                self.assert_run(["-b", path, "-o", "grid.asm"],
                                "%s : Invalid path to bglc.exe: %s\n" % (path, problem), harness.FAILED,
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

    def device(self, name, major, minor, system_path):
        """A character device reached through `name` in this test's folder: as
        root, a device node of the folder's own; as another user, who cannot
        replace the system's node, a link to `system_path`."""
        path = self.path(name)
        if not ROOT:
            os.symlink(system_path, path)
            return name
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(major, minor))
        try:
            with open(path, "wb"):
                pass
        except OSError:
            self.skipTest("device nodes cannot be opened in %s" % self.dir)
        return name

    def assert_same_node(self, name, before):
        """`name` is still the node or the link it was (`before`, from os.lstat)."""
        after = os.lstat(self.path(name))
        self.assertEqual((after.st_ino, after.st_mode, after.st_rdev), (before.st_ino, before.st_mode, before.st_rdev))

    @posix_only
    def test_devices_are_written_into_and_stay_devices(self):
        expected = self.reference()
        null = self.device("null", 1, 3, "/dev/null")
        before = os.lstat(self.path(null))
        self.assert_run(["-o", null], "", 0, present=["latmesh.ini", null])
        self.assertTrue(stat.S_ISCHR(os.stat(self.path(null)).st_mode))
        self.assert_same_node(null, before)
        # Standard output here is a pipe: the file comes out on it.
        os.symlink(OWN_STDOUT, self.path("stdout"))
        before = os.lstat(self.path("stdout"))
        self.assert_run(["-o", "stdout"], expected.decode("latin-1"), 0, present=["latmesh.ini", null, "stdout"])
        self.assert_same_node("stdout", before)
        self.assertEqual(os.readlink(self.path("stdout")), OWN_STDOUT)
        if os.path.exists("/dev/full"):
            full = self.device("full", 1, 7, "/dev/full")
            before = os.lstat(self.path(full))
            self.assert_run(["-o", full], "Can't write output file full%s\nStop\n" % messages.reason(
                "No space left on device"), harness.FAILED,
                            present=["latmesh.ini", null, "stdout", full])
            self.assert_same_node(full, before)

    @posix_only
    def test_map_to_standard_output(self):
        self.assert_run(["--svg", "map.svg", "-o", "grid.asm"], "", 0)
        svg = self.read("map.svg")
        os.symlink(OWN_STDOUT, self.path("stdout"))
        self.assert_run(["--svg", "stdout", "-o", "grid.asm"], svg.decode("latin-1"), 0,
                        present=["grid.asm", "latmesh.ini", "map.svg", "stdout"])
        self.assertEqual(os.readlink(self.path("stdout")), OWN_STDOUT)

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
            ("/proc/thread-self/fd/1", 1, True),  # the folder of a thread, .../task/<tid>/fd
            ("out.asm", 1, True),  # a link of this folder to /dev/stdout
            ("/dev/stderr", 2, True),
            ("/dev/fd/%d", None, False),  # a descriptor handed to the run, as 3>file does
            # descriptors of two and three digits, as 10>file does
            ("/dev/fd/%d", 10, False),
            ("/dev/fd/%d", 123, True),
            ("/proc/self/fd/%d", 17, False),
        ]
        # The last place of the table of open files, which the store grows at
        # its start to the limit of open files or 4096, whichever is less.
        limit = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
        table_end = min(4096 if limit == resource.RLIM_INFINITY else limit, 4096) - 1
        if table_end > 123:
            cases.append(("/dev/fd/%d", table_end, False))
        cases = [case for case in cases if not case[0].startswith("/proc/") or os.path.isdir("/proc/self/fd")]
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
                        number = log.fileno() if descriptor is None else os.dup2(log.fileno(), descriptor)
                        name = name % number
                        streams["pass_fds"] = (number,)
                    try:
                        done = subprocess.run(harness.EMULATOR + [harness.PROGRAM, "-o", name], cwd=self.dir,
                                              stdin=subprocess.DEVNULL, timeout=60, **streams)
                    finally:
                        if descriptor not in (None, 1, 2):
                            os.close(descriptor)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(self.read("log.txt"), b"keep\n" + expected + (b"" if appended else b"x" * 10))
                self.assertEqual(os.stat(self.path("log.txt")).st_ino, inode)
                self.assertEqual(self.read("console.txt") if descriptor != 1 else b"", b"")
                self.assertEqual(self.temporaries(), [])
                self.assertEqual(os.readlink(self.path("out.asm")), "/dev/stdout")

    @posix_only
    def test_a_descriptor_held_for_reading_only_is_refused_before_any_file_is_written(self):
        """-o /dev/fd/3 3<file: the run cannot write through it, and says so before it writes anything."""
        self.write("grid.asm", OLD)
        for args, message in (
                (["-x", "400", "-y", "100", "-o", "/dev/fd/%d"], "Can't open output file /dev/fd/%d\nStop\n"),
                (["-x", "400", "-y", "100", "-o", "grid.asm", "--svg", "/dev/fd/%d"],
                 "Can't open SVG file /dev/fd/%d\nStop\n"),
                (["--cells", "400-401,100", "-o", "grid.asm", "--kml", "/dev/fd/%d"],
                 "Can't open KML file /dev/fd/%d\nStop\nNo file of the region was replaced\n")):
            with self.subTest(args=args):
                self.write("held.txt", b"keep\n")
                with open(self.path("held.txt"), "rb") as held, open(self.path("console.txt"), "wb") as console:
                    number = held.fileno()
                    done = subprocess.run(harness.EMULATOR + [harness.PROGRAM] +
                                          [arg % number if "%d" in arg else arg for arg in args],
                                          cwd=self.dir, stdin=subprocess.DEVNULL, stdout=console,
                                          stderr=subprocess.DEVNULL, pass_fds=(number,), timeout=60)
                self.assertEqual((self.read("console.txt").decode("latin-1"), done.returncode),
                                 (message % number, harness.FAILED))
                self.assertEqual(self.read("held.txt"), b"keep\n")
                self.assertEqual(self.files(), ["console.txt", "grid.asm", "held.txt", "latmesh.ini"])
                self.assertEqual(self.read("grid.asm"), OLD)

    @unittest.skipUnless(harness.WINDOWS, "the device names of Windows")
    def test_windows_device_names_are_written_as_devices(self):
        for args in (["-o", "NUL"], ["-o", "nul"], ["-o", "grid.asm", "--svg", "NUL"]):
            with self.subTest(args=args):
                made = ["grid.asm"] if "grid.asm" in args else []
                self.assert_run(["-x", "400", "-y", "100"] + args, "", 0, present=["latmesh.ini"] + made)
                for name in made:
                    os.remove(self.path(name))

    @unittest.skipUnless(harness.WINDOWS, "the names Windows refuses")
    def test_names_windows_refuses_are_refused_before_any_file_is_written(self):
        character = "Windows takes none of < > : \" | ? * or a control character in a name; choose another name"
        end = "Windows drops a dot or blank at the end of a name and would write another file; choose another name"
        region = "Stop\nNo file of the region was replaced\n"
        cases = [
            (["-x", "400", "-y", "100", "-o", "grid.asm", "--svg", "bad*.svg"],
             "Can't write SVG file bad*.svg: %s\nStop\n" % character),
            (["-x", "400", "-y", "100", "-o", "grid.asm", "--kml", "b|d.kml"],
             "Can't write KML file b|d.kml: %s\nStop\n" % character),
            (["-x", "400", "-y", "100", "-o", "grid.asm", "--svg", "bad<.svg"],
             "Can't write SVG file bad<.svg: %s\nStop\n" % character),
            (["-x", "400", "-y", "100", "-o", "grid.asm", "--svg", "m.svg."],
             "Can't write SVG file m.svg.: %s\nStop\n" % end),
            (["-x", "400", "-y", "100", "-o", "what?.asm"], "Can't write output file what?.asm: %s\nStop\n" % character),
            (["--cells", "400-401,100", "-o", "grid.asm", "--geojson", "m.json "],
             "Can't write GeoJSON file m.json : %s\n%s" % (end, region)),
            (["--cells", "400-401,100", "-o", "g>.asm"], "Can't write output file g>_400_100.asm: %s\n%s" % (character, region)),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.write("grid.asm", OLD)
                self.assert_run(args, message, harness.FAILED, present=["grid.asm", "latmesh.ini"],
                                kept={"grid.asm": OLD})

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

    def mount(self, *args):
        """Mounts as `mount args` does until the test ends, or until the function it returns is called;
        skips the test where that cannot be done."""
        if not ROOT or not shutil.which("mount"):
            self.skipTest("needs mount, as root")
        done = subprocess.run(["mount"] + list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            self.skipTest("cannot mount here")

        def unmount():
            subprocess.run(["umount", args[-1]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        self.addCleanup(unmount)
        return unmount

    @posix_only
    def test_file_mounted_over_its_name_is_written_in_place(self):
        # No rename can replace a mount point: the file bound there takes the
        # bytes, as a file with other names does, alone or in a region.
        os.mkdir(self.path("out"))
        expected = {cell: self.reference("-x", cell, "-y", "100", "-s", "1") for cell in ("400", "401")}
        for args, bound, cell in ((["-x", "401", "-y", "100", "-o", "out/one.asm"], "out/one.asm", "401"),
                                  (["--cells", "400-401,100", "-o", "out/g.asm"], "out/g_401_100.asm", "401"),
                                  (["--cells", "400-401,100", "-o", "out/g.asm"], "out/g_400_100.asm", "400")):
            with self.subTest(bound=bound):
                self.write("real.asm", OLD)
                self.write(bound, b"")
                unmount = self.mount("--bind", self.path("real.asm"), self.path(bound))
                self.assert_run(args + ["-s", "1"], "", 0)
                self.assertEqual(self.read("real.asm"), expected[cell])
                self.assertEqual(self.temporaries(self.path("out")), [])
                unmount()

    @posix_only
    @unittest.skipUnless(ROOT and shutil.which("mount"), "needs root to mount a small tmpfs")
    def test_hard_linked_file_on_a_full_disk_keeps_its_bytes(self):
        full = self.path("full")
        os.mkdir(full)
        self.mount("-t", "tmpfs", "-o", "size=8k", "tmpfs", full)
        self.write("full/grid.asm", OLD)
        os.link(self.path("full/grid.asm"), self.path("full/other.asm"))
        # Cell 400, 100 at step 1 writes about 17 kB, more than the folder takes.
        self.assert_run(["-x", "400", "-y", "100", "-s", "1", "-o", "full/grid.asm"],
                        "Can't write output file full/grid.asm%s\nStop\n" % messages.reason("No space left on device"),
                        harness.FAILED,
                        kept={"full/grid.asm": OLD, "full/other.asm": OLD})
        self.assertEqual(sorted(os.listdir(full)), ["grid.asm", "other.asm"])

    @posix_only
    @unittest.skipUnless(ROOT, "needs root to give a file to another user")
    def test_replaced_file_keeps_its_owner_and_group(self):
        # (case, mode, owner, group): the set-user-ID and set-group-ID bits
        # survive the change of owner, which clears them, as the other bits do.
        cases = [
            ("another user's file", 0o640, 4321, 4322),
            ("set-user-ID and set-group-ID", 0o6755, 4321, 4322),
            ("set-group-ID of root's file", 0o2750, 0, 4322),
            ("set-user-ID and sticky", 0o5711, 4321, 0),
        ]
        for case, mode, owner, group in cases:
            with self.subTest(case):
                self.write("grid.asm", OLD)
                os.chown(self.path("grid.asm"), owner, group)
                os.chmod(self.path("grid.asm"), mode)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("grid.asm")).st_mode), mode)
                self.assert_run(["-o", "grid.asm"], "", 0, present=["grid.asm", "latmesh.ini"])
                info = os.stat(self.path("grid.asm"))
                self.assertEqual((info.st_uid, info.st_gid, oct(stat.S_IMODE(info.st_mode))), (owner, group, oct(mode)))
                self.assertNotEqual(self.read("grid.asm"), OLD)

    @posix_only
    def test_a_file_that_only_its_group_may_write_is_replaced(self):
        # Not read-only: someone may write it, so it is replaced and keeps its mode.
        expected = self.reference()
        for mode in (0o464, 0o060, 0o420):
            with self.subTest(mode=oct(mode)):
                # A new file each time: the last one may not be written by its owner.
                if os.path.exists(self.path("grid.asm")):
                    os.remove(self.path("grid.asm"))
                self.write("grid.asm", OLD)
                os.chmod(self.path("grid.asm"), mode)
                self.addCleanup(os.chmod, self.path("grid.asm"), 0o644)
                self.assert_run(["-o", "grid.asm"], "", 0, present=["grid.asm", "latmesh.ini"],
                                outputs={"grid.asm": expected})
                self.assertEqual(oct(stat.S_IMODE(os.stat(self.path("grid.asm")).st_mode)), oct(mode))
                self.assertEqual(self.temporaries(), [])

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
        self.write("real.asm", OLD)
        self.mount("-t", "tmpfs", "tmpfs", folder)
        with open(os.path.join(folder, "grid.asm"), "wb"):
            pass
        self.mount("--bind", self.path("real.asm"), os.path.join(folder, "grid.asm"))
        done = subprocess.run(["mount", "-o", "remount,ro", folder], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            self.skipTest("cannot make the folder read-only")
        return self.path("real.asm")

    @staticmethod
    def locked_reason():
        """Why locked_folder() takes no new file, as the system says it."""
        return "Read-only file system" if ROOT else "Permission denied"

    @posix_only
    def test_writable_file_in_a_folder_that_takes_no_new_file_is_written_in_place(self):
        expected = self.reference()
        shown = self.locked_folder()
        self.assert_run(["-o", "locked/grid.asm"], "", 0)
        with open(shown, "rb") as f:
            self.assertEqual(f.read(), expected)
        self.assertEqual(os.listdir(self.path("locked")), ["grid.asm"])
        self.assert_run(["-o", "locked/new.asm"], "Can't open output file locked/new.asm%s\nStop\n" %
                        messages.reason(self.locked_reason()), harness.FAILED)

    # A region of ten cells at step 1, one job, into out/, whose cell number
    # HELD (from 0) is a FIFO of this folder with a pipe of 4096 bytes, which
    # this test reads only when it lets the run go on. A cell's text at step 1
    # (about 17 kB) does not fit, so the run is held there, deterministically:
    # the cells before it are in their temporary files, the ones after it not
    # yet begun.
    HELD = 5
    HELD_REGION = ["--cells", "0-9,100", "-s", "1", "-j", "1", "-o", "out/grid.asm"]
    OLD_CELLS = ["grid_%d_100.asm" % x for x in (0, 1, 2, 3, 4, 6, 7, 8, 9)]  # every cell but HELD

    def start_held_region(self, **popen):
        """Starts the held region; returns the process and the FIFO's read end
        once the run has begun to write into the FIFO, and holds there."""
        os.makedirs(self.path("out"), exist_ok=True)
        # The other cells' files are there before the run, so that each cell
        # before the held one waits in a named temporary file of its own (a
        # file that is not there yet would wait in a file without a name).
        for name in self.OLD_CELLS:
            self.write(os.path.join("out", name), OLD)
        return self.start_held_at_fifo(self.path("out", "grid_%d_100.asm" % self.HELD), self.HELD_REGION, **popen)

    def pending(self):
        """The temporary files of the run in out/, without the file of another run."""
        return sorted(name for name in os.listdir(self.path("out")) if name.startswith("~latmesh-") and
                      name != "~latmesh-1-0.tmp")

    @posix_only
    def test_interrupted_region_leaves_no_temporary_file(self):
        os.mkdir(self.path("out"))
        # A file of another run, named as this program names its temporary files.
        foreign = self.path("out", "~latmesh-1-0.tmp")
        self.write("out/~latmesh-1-0.tmp", OLD)
        for sent in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sent.name):
                self.reset({"out/~latmesh-1-0.tmp": OLD}, keep=["latmesh.ini", "out"])
                child, _ = self.start_held_region()
                self.assertEqual(len(self.pending()), self.HELD)
                child.send_signal(sent)
                child.communicate(timeout=60)
                self.assertEqual(child.returncode, -sent)
                self.assertEqual(self.pending(), [])
                self.assertEqual(sorted(os.listdir(self.path("out"))),
                                 sorted(self.OLD_CELLS + ["grid_5_100.asm", "~latmesh-1-0.tmp"]))
                for name in self.OLD_CELLS:
                    self.assertEqual(self.read(os.path.join("out", name)), OLD, name)
                self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("out", "grid_5_100.asm")).st_mode))
                with open(foreign, "rb") as f:
                    self.assertEqual(f.read(), OLD)

    @posix_only
    def test_region_started_with_the_signal_ignored_writes_every_file(self):
        # As nohup or a shell's background job starts it: the signal ignored,
        # which the run keeps so, and the signal coming while files are pending.
        expected = {}
        os.makedirs(self.path("ref", "out"))
        self.write("ref/latmesh.ini", b"")
        result = harness.run(self.HELD_REGION, self.path("ref"))
        self.assertEqual(result.status, 0, result)
        for name in os.listdir(self.path("ref", "out")):
            expected[name] = self.read(os.path.join("ref", "out", name))
        self.assertEqual(len(expected), 10)
        shutil.rmtree(self.path("ref"))
        for ignored in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=ignored.name):
                self.reset({}, keep=["latmesh.ini"])
                shutil.rmtree(self.path("out"), ignore_errors=True)
                child, reader = self.start_held_region(preexec_fn=lambda: signal.signal(ignored, signal.SIG_IGN))
                self.assertEqual(len(self.pending()), self.HELD)
                if os.path.exists("/proc/%d/status" % child.pid):
                    # The run has not taken the signal back from being ignored.
                    with open("/proc/%d/status" % child.pid) as status:
                        fields = dict(line.rstrip("\n").split(":\t", 1) for line in status)
                    self.assertTrue(int(fields["SigIgn"], 16) & (1 << (ignored - 1)), fields["SigIgn"])
                child.send_signal(ignored)
                # The run goes on once the FIFO is read, to its end.
                received = harness.read_to_end(reader)
                stdout, stderr = child.communicate(timeout=60)
                self.assertEqual((child.returncode, stdout, stderr), (0, b"", b""))
                held = "grid_%d_100.asm" % self.HELD
                self.assertEqual(received, expected[held])
                self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(expected))
                self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("out", held)).st_mode))
                for name, data in expected.items():
                    if name != held:
                        self.assertEqual(self.read(os.path.join("out", name)), data, name)

if __name__ == "__main__":
    harness.main()
