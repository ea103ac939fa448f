"""The output file is written whole or not at all."""

import glob
import os
import shutil
import subprocess
import time
import unittest

import harness
import messages

OLD = b"old bytes that must survive\r\n"


needs_small_folder = unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("mount"),
                                         "needs root to mount a small tmpfs")


class SafeOutputTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def small_folder(self, name="full"):
        """A folder of 8 kB (two pages), mounted for this test."""
        full = self.path(name)
        os.mkdir(full)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", full],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", full], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return full

    def temporaries(self, directory=None):
        return glob.glob(os.path.join(directory or self.dir, "~latmesh-*.tmp"))

    def as_nobody_when_root(self):
        """The words to run the program as nobody when the suite runs as root,
        whom no folder mode stops, with the scratch folder opened to nobody;
        none otherwise."""
        if os.geteuid() != 0:
            return []
        if not shutil.which("setpriv"):
            self.skipTest("needs setpriv to run as another user")
        os.chmod(self.dir, 0o755)
        return harness.AS_NOBODY

    @unittest.skipIf(harness.WINDOWS, "folder permissions are those of POSIX")
    def test_a_file_that_cannot_be_opened_is_told_with_the_systems_reason(self):
        """The message keeps its start and ends with why: a folder not there,
        a folder for a file, a folder one may not write (as nobody: root may),
        a file where a folder should be. Nothing is written."""
        prefix = self.as_nobody_when_root()
        os.mkdir(self.path("adir"))
        os.mkdir(self.path("ro"))
        os.chmod(self.path("ro"), 0o555)
        self.addCleanup(os.chmod, self.path("ro"), 0o755)
        self.write("afile", OLD)
        cases = [("nodir/g.asm", "No such file or directory"), ("adir", "Is a directory"),
                 ("ro/g.asm", "Permission denied"), ("afile/g.asm", "Not a directory")]
        for target, reason in cases:
            with self.subTest(target=target):
                done = harness.run(["-o", target], self.dir, prefix=prefix)
                self.assertEqual((done.stdout, done.status),
                                 ("Can't open output file %s: %s\nStop\n" % (target, reason), harness.FAILED))
        self.assertEqual(sorted(os.listdir(self.dir)), ["adir", "afile", "latmesh.ini", "ro"])
        self.assertEqual(os.listdir(self.path("adir")) + os.listdir(self.path("ro")), [])
        self.assertEqual(self.read("afile"), OLD)

    @unittest.skipIf(harness.WINDOWS, "folder permissions are those of POSIX")
    def test_a_folder_that_may_be_written_but_not_read_takes_every_file(self):
        """A folder of mode 0333 takes new files and renames, but cannot be
        opened to sync it: a single file and a region, each made new and then
        replaced, end with 0 and no message, and hold the bytes they hold in a
        folder that may be read. Root may open any folder: the run is nobody's."""
        prefix = self.as_nobody_when_root()
        for folder in ("wx", "rx"):
            os.mkdir(self.path(folder))
            if prefix:
                os.chown(self.path(folder), 65534, 65534)
        os.chmod(self.path("wx"), 0o333)
        self.addCleanup(os.chmod, self.path("wx"), 0o755)
        runs = (["-x", "400", "-y", "100", "-o", "%s/g.asm"], ["--cells", "400-404,100", "-o", "%s/r.asm", "-j", "2"])
        for arguments in runs:
            for turn in ("new", "replaced"):
                for folder in ("wx", "rx"):
                    with self.subTest(arguments=arguments[0], turn=turn, folder=folder):
                        done = harness.run([a.replace("%s", folder) for a in arguments], self.dir, prefix=prefix)
                        self.assertEqual((done.stdout, done.status), ("", 0), done)
        os.chmod(self.path("wx"), 0o755)
        written = sorted(os.listdir(self.path("rx")))
        self.assertEqual(written, ["g.asm"] + ["r_%d_100.asm" % x for x in range(400, 405)])
        self.assertEqual(sorted(os.listdir(self.path("wx"))), written)
        for name in written:
            self.assertEqual(self.read("wx/" + name), self.read("rx/" + name), name)

    def test_replaces_an_existing_file_and_leaves_no_temporary(self):
        self.write("grid.asm", OLD)
        result = self.run_latmesh("-o", "grid.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertTrue(self.read("grid.asm").endswith(b"LatmeshEnd\t0, 0\r\n\r\n"))
        self.assertEqual(self.files(), ["grid.asm", "latmesh.ini"])

    @unittest.skipIf(harness.WINDOWS, "POSIX permission bits")
    def test_replaced_file_keeps_its_permissions(self):
        self.write("grid.asm", OLD)
        os.chmod(self.path("grid.asm"), 0o640)
        result = self.run_latmesh("-o", "grid.asm")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(os.stat(self.path("grid.asm")).st_mode & 0o777, 0o640)
        self.assertNotEqual(self.read("grid.asm"), OLD)

    def test_output_path_naming_a_folder_fails_cleanly(self):
        os.mkdir(self.path("grid.asm"))
        result = self.run_latmesh("-o", "grid.asm")
        self.assertEqual(result.status, harness.FAILED)
        self.assertEqual(result.stdout, "Can't open output file grid.asm%s\nStop\n" % messages.reason("Is a directory"))
        self.assertEqual(os.listdir(self.path("grid.asm")), [])
        self.assertEqual(self.files(), ["grid.asm", "latmesh.ini"])

    @needs_small_folder
    def test_full_folder_keeps_the_old_file_and_leaves_no_temporary(self):
        full = self.small_folder()
        target = os.path.join(full, "grid.asm")
        with open(target, "wb") as f:
            f.write(OLD)
        # Cell 400, 100 at step 1 writes about 17 kB, more than the folder takes.
        result = self.run_latmesh("-x", "400", "-y", "100", "-s", "1", "-o", target, "-c")
        self.assertEqual(result.status, harness.FAILED)
        self.assertEqual(result.stdout, "Can't write output file %s%s\nStop\n" % (target, messages.FULL_DISK))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.assertEqual(sorted(os.listdir(full)), ["grid.asm"])

    @needs_small_folder
    def test_settings_file_that_cannot_be_written_is_reported_and_kept(self):
        """On a full disk -b fails and leaves latmesh.ini as it was, on both builds: the Windows
        build's profile function, which rewrites a file in place and cuts it short where the disk
        ends, writes into a copy, which is refused when it is not whole."""
        # (latmesh.ini, a filler that takes the rest of the disk but for a page, or None)
        cases = [(b"[latmesh]\r\nstep=5\r\n", b"f" * 4096),
                 # a file of one page, which grows past it
                 (b"[latmesh]\r\nstep=5\r\n; " + b"n" * 4050 + b"\r\n[other]\r\nx=1\r\n", None)]
        for index, (settings, filler) in enumerate(cases):
            with self.subTest(size=len(settings)):
                full = self.small_folder("full%d" % index)
                files = {"latmesh.ini": settings, "bglc.exe": b""}
                if filler is not None:
                    files["filler"] = filler
                for name, data in files.items():
                    with open(os.path.join(full, name), "wb") as f:
                        f.write(data)
                result = harness.run(["-b", "bglc.exe"], full)
                path = os.path.join(os.path.realpath(full), "latmesh.ini")
                if harness.WINDOWS:
                    path = "Z:" + path.replace("/", "\\")
                self.assertEqual((result.stdout, result.status), ("Can't write settings file %s%s\nStop\n" % (path, messages.FULL_DISK),
                                                                  harness.FAILED), result)
                with open(os.path.join(full, "latmesh.ini"), "rb") as f:
                    self.assertEqual(f.read(), settings)
                self.assertEqual(sorted(os.listdir(full)), sorted(files))

    @unittest.skipIf(harness.WINDOWS, "stops the native program in a debugger")
    @unittest.skipUnless(shutil.which("gdb"), "needs gdb")
    def test_run_killed_before_the_rename_leaves_the_old_file(self):
        self.write("grid.asm", OLD)
        command = ["gdb", "-nx", "-batch", "-ex", "set breakpoint pending on", "-ex", "break rename",
                   "-ex", "run", "-ex", "kill", "--args", harness.PROGRAM, "-o", "grid.asm"]
        done = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120, env=harness.environment_of_run())
        self.assertIn(b"Breakpoint 1", done.stdout, done.stdout)
        self.assertEqual(self.read("grid.asm"), OLD)
        # The stopped run had written its whole file under the temporary name.
        [temporary] = self.temporaries()
        with open(temporary, "rb") as f:
            self.assertTrue(f.read().endswith(b"LatmeshEnd\t0, 0\r\n\r\n"))


CELL_TEXT = b"Gridcell 400, 100\r\n"


class CollisionTest(harness.ScratchTestCase):
    """No file the run writes is a file it reads or another file it writes,
    however the two names are spelled: such a run is refused before it writes
    anything, and no compiler starts."""

    def setUp(self):
        super().setUp()
        self.files_before = {
            "cell.txt": CELL_TEXT,
            "cell.asm": CELL_TEXT,
            "x.asm": OLD,
            "latmesh.ini": b"[latmesh]\r\nbglcpath=bglc.exe\r\n",
        }
        self.reset(self.files_before)
        shutil.copy2(os.environ["LATMESH_FAKEBGLC"], self.path("bglc.exe"))
        os.mkdir(self.path("dir"))
        # Other names of existing files.
        os.symlink("x.asm", self.path("link.asm"))
        os.symlink("cell.txt", self.path("link.txt"))
        os.link(self.path("x.asm"), self.path("hard.asm"))
        os.link(self.path("latmesh.ini"), self.path("hard.ini"))
        self.links = {"bglc.exe": self.read("bglc.exe"), "link.asm": OLD, "link.txt": CELL_TEXT, "hard.asm": OLD,
                      "hard.ini": self.files_before["latmesh.ini"]}

    def test_a_file_the_run_reads_or_writes_is_not_written_again(self):
        cases = [
            # a map over the input file or the settings file
            (("cell.txt", "--svg", "cell.txt"), "The SVG file cell.txt is also the input file of this run\n"),
            (("-x", "1", "-y", "2", "--kml", "latmesh.ini"),
             "The KML file latmesh.ini is also the settings file of this run\n"),
            (("-x", "1", "-y", "2", "--svg", "hard.ini"),
             "The SVG file hard.ini is also the settings file of this run\n"),
            # a map over the scenery file, by another spelling or another name
            (("-o", "x.asm", "--svg", "./x.asm", "-c"), "The SVG file ./x.asm is also the output file of this run\n"),
            (("-o", "x.asm", "--svg", "dir/../x.asm"),
             "The SVG file dir/../x.asm is also the output file of this run\n"),
            (("-o", "x.asm", "--kml", "link.asm", "-c"), "The KML file link.asm is also the output file of this run\n"),
            (("-o", "hard.asm", "--svg", "x.asm"), "The SVG file x.asm is also the output file of this run\n"),
            # ... and of a file that is not there yet
            (("-o", "new.asm", "--kml", "dir/../new.asm"),
             "The KML file dir/../new.asm is also the output file of this run\n"),
            # the scenery file over the input file: also the default name of an input file ending in .asm
            (("cell.asm",), "The output file cell.asm is also the input file of this run\n"),
            (("cell.asm", "-c"), "The output file cell.asm is also the input file of this run\n"),
            (("cell.txt", "-o", "link.txt"), "The output file link.txt is also the input file of this run\n"),
            (("cell.txt", "-o", "dir/../cell.txt"),
             "The output file dir/../cell.txt is also the input file of this run\n"),
            (("-o", "hard.ini"), "The output file hard.ini is also the settings file of this run\n"),
            # a region's cell file over a map
            (("--cells", "400-401,100", "-o", "g.asm", "--svg", "g_400_100.asm", "-c"),
             "The SVG file g_400_100.asm is also the output file of this run\n"),
            # over the compiler of a compiling run
            (("-o", "bglc.exe", "-c"), "The output file bglc.exe is also the compiler of this run\n"),
            (("-o", "x.asm", "--kml", "./bglc.exe", "-c"),
             "The KML file ./bglc.exe is also the compiler of this run\n"),
        ]
        present = self.tree()
        for args, message in cases:
            with self.subTest(args=args):
                self.reset(self.files_before, keep=self.links)
                self.assert_run(args, message, harness.FAILED, present=present,
                                kept=dict(self.files_before, **self.links))

    def test_a_run_whose_files_are_all_distinct_writes_them_all(self):
        self.add_macro_files()
        self.assert_run(("-x", "400", "-y", "100", "-o", "ref.asm", "--svg", "ref.svg", "--kml", "ref.kml"), "", 0)
        expected = {name: self.read("ref." + name.split(".")[1]) for name in ("x.asm", "m.svg", "m.kml")}
        self.assert_run(("cell.txt", "-o", "x.asm", "--svg", "m.svg", "--kml", "m.kml", "-c"), "", 0,
                        outputs=expected,
                        kept={"cell.txt": CELL_TEXT, "latmesh.ini": self.files_before["latmesh.ini"]})
        # The compiler starts detached on the scenery file and leaves its record.
        deadline = time.monotonic() + 20
        while not os.path.exists(self.path("fakebglc.rec")) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertIn(b"x.asm", self.read("fakebglc.rec"))

ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def snapshot(folder):
    """Every entry below `folder` as it is: a link's text, a file's bytes, a folder."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[relative] = ("folder",)
            else:
                with open(path, "rb") as f:
                    found[relative] = ("file", f.read())
    return found


class IdentityTest(harness.ScratchTestCase):
    """Two names of one file are one file however they are reached: a name
    with no file yet is known by its folder (found as the system finds it)
    and its name, a link that points to no file by the name it reaches; the
    scenery files of a region are compared with each other, and the
    program's own file is among the files the run reads. Such a run is
    refused before it writes anything."""

    def case_folder(self, name, setup):
        """A folder of its own for one case, with an empty settings file, made ready by setup(folder)."""
        folder = self.path(name)
        os.mkdir(folder)
        with open(os.path.join(folder, "latmesh.ini"), "wb"):
            pass
        setup(folder)
        return folder

    def assert_refused(self, folder, args, message, program=None):
        before = snapshot(folder)
        result = harness.run(args, folder, program=program)
        self.assertEqual((result.stdout, result.status), (message, harness.FAILED), result)
        self.assertEqual(snapshot(folder), before)

    def test_names_of_one_file_are_refused(self):
        def link(target, name):
            return lambda folder: os.symlink(target, os.path.join(folder, name))

        def files(*names):
            def make(folder):
                for name in names:
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(OLD)
            return make

        def both(*steps):
            return lambda folder: [step(folder) for step in steps]

        def linked_folder(folder):
            os.makedirs(os.path.join(folder, "other", "deep"))
            os.symlink(os.path.join("other", "deep"), os.path.join(folder, "link"))

        def hard_link(folder):
            files("g_400_100.asm")(folder)
            os.link(os.path.join(folder, "g_400_100.asm"), os.path.join(folder, "g_401_100.asm"))

        region = ["--cells", "400-402,100", "-o", "g.asm"]
        cells = "The output file g_401_100.asm is also the output file g_400_100.asm of this run\n"
        cases = [
            ("hard-linked cell files", hard_link, region, cells),
        ]
        if not harness.WINDOWS:
            cases += [
                ("a map linked to the scenery file not made yet", link("out.asm", "a.svg"),
                 ["-x", "400", "-y", "100", "-o", "out.asm", "--svg", "a.svg"],
                 "The SVG file a.svg is also the output file of this run\n"),
                ("a link between two maps", link("m.kml", "m.svg"),
                 ["-x", "400", "-y", "100", "-o", "x.asm", "--svg", "m.svg", "--kml", "m.kml"],
                 "The KML file m.kml is also the SVG file of this run\n"),
                ("a map linked to a cell file of the region", link("g_401_100.asm", "m.svg"),
                 region + ["--svg", "m.svg"], "The SVG file m.svg is also the output file of this run\n"),
                (".. after a linked folder", linked_folder,
                 ["-x", "400", "-y", "100", "-o", "link/../a.asm", "--svg", "other/a.asm"],
                 "The SVG file other/a.asm is also the output file of this run\n"),
                ("a cell file linked to an earlier one", both(files("g_400_100.asm"), link("g_400_100.asm", "g_401_100.asm")),
                 region, cells),
                ("a cell file linked to a later one not made yet", link("g_401_100.asm", "g_400_100.asm"), region, cells),
                ("a cell file linked to a later one", both(files("g_401_100.asm"), link("g_401_100.asm", "g_400_100.asm")),
                 region + ["-j", "3"], cells),
            ]
        for index, (name, setup, args, message) in enumerate(cases):
            with self.subTest(case=name):
                self.assert_refused(self.case_folder("case%d" % index, setup), args, message)

    def test_the_programs_own_file_is_not_written(self):
        name = "prog.exe" if harness.WINDOWS else "prog"
        program = self.path(name)
        shutil.copy2(harness.PROGRAM, program)
        self.write("latmesh.ini", b"")
        for args, message in (
                (["--svg", name], "The SVG file %s is also the program file of this run\n" % name),
                (["-o", name, "-c"], "The output file %s is also the program file of this run\n" % name),
                (["--cells", "400-401,100", "-o", "g.asm", "--kml", "./" + name],
                 "The KML file ./%s is also the program file of this run\n" % name)):
            with self.subTest(args=args):
                self.assert_refused(self.dir, ["-x", "400", "-y", "100"] + args, message, program=program)

    @unittest.skipUnless(ROOT and shutil.which("mount") and not harness.WINDOWS, "needs root to bind a folder")
    def test_a_folder_bound_to_another_is_one_folder(self):
        for name in ("a", "b"):
            os.mkdir(self.path(name))
        self.write("latmesh.ini", b"")
        if subprocess.run(["mount", "--bind", self.path("a"), self.path("b")], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot bind a folder here")
        self.addCleanup(subprocess.run, ["umount", self.path("b")])
        self.assert_refused(self.dir, ["-x", "400", "-y", "100", "-o", "a/x.asm", "--svg", "b/x.asm"],
                            "The SVG file b/x.asm is also the output file of this run\n")


if __name__ == "__main__":
    harness.main()
